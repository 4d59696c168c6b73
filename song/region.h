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

// Memorize: the slot takes the current From, Thru and every track's
// selected flag. Recall: From and Thru come back as they were stored (no
// marker correction), exactly the memorized tracks are selected and the
// selection is recounted. Slots outside 0..9 are ignored.
void MemorizeRegion(int slot);
void RecallRegion(int slot);
// The name with leading and trailing blanks trimmed, cut to
// kRegionNameLength; an empty name clears it. False when memory is short.
constexpr int kRegionNameLength = 35;
bool SetRegionName(int slot, const char* text);

// Punch-in times are usable when punch is off, or the in time is earlier
// than the out time.
bool PunchTimesValid(bool enabled, uint32_t in_time, uint32_t out_time);

// Every region time and the punch times x new / old.
void RescaleRegions(int new_base, int old_base);

}  // namespace melo
