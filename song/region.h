// Region memory and punch settings. Module "region".
//
// Ten named slots that remember a From/Thru range with the track selection,
// and the punch-in settings that recording uses. Both travel with the work
// file and are cleared by a new work.
#pragma once

#include <cstdint>

namespace melo {

constexpr int kRegionCount = 10;

struct Region {
  char* name = nullptr;  // null = no name
  uint32_t from = 0;
  uint32_t thru = 0;
  uint16_t tracks[16] = {};  // bit k of word j = track 16 j + k selected
};

struct PunchSettings {
  uint16_t enabled = 0;
  uint32_t in_time = 0;
  uint32_t out_time = 0;
};

extern Region g_regions[kRegionCount];
extern PunchSettings g_punch;

// Frees the names and clears every slot and the punch settings.
void ClearRegions();

bool RegionTrackSelected(const Region& region, int track);
void SetRegionTrackSelected(Region& region, int track, bool selected);

// Every region time and the punch times x new / old.
void RescaleRegions(int new_base, int old_base);

}  // namespace melo
