#include "song/region.h"

#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

Region g_regions[kRegionCount];
PunchSettings g_punch;

void ClearRegions() {
  for (Region& r : g_regions) {
    SetTrackName(r.name, nullptr);
    r = Region{};
  }
  g_punch = PunchSettings{};
}

bool RegionTrackSelected(const Region& region, int track) {
  return (region.tracks[track / 16] >> (track % 16)) & 1;
}

void SetRegionTrackSelected(Region& region, int track, bool selected) {
  uint16_t bit = uint16_t(1u << (track % 16));
  if (selected)
    region.tracks[track / 16] |= bit;
  else
    region.tracks[track / 16] &= uint16_t(~bit);
}

void RescaleRegions(int new_base, int old_base) {
  for (Region& r : g_regions) {
    r.from = RescaleTicks(r.from, new_base, old_base);
    r.thru = RescaleTicks(r.thru, new_base, old_base);
  }
  g_punch.in_time = RescaleTicks(g_punch.in_time, new_base, old_base);
  g_punch.out_time = RescaleTicks(g_punch.out_time, new_base, old_base);
}

}  // namespace melo
