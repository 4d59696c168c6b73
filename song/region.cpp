#include "song/region.h"

#include <cstring>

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

void MemorizeRegion(int slot) {
  if (slot < 0 || slot >= kRegionCount) return;
  Region& r = g_regions[slot];
  r.from = g_song.from;
  r.thru = g_song.thru;
  for (int t = 0; t < kTrackCount; ++t) SetRegionTrackSelected(r, t, TrackSelected(t));
}

void RecallRegion(int slot) {
  if (slot < 0 || slot >= kRegionCount) return;
  const Region& r = g_regions[slot];
  g_song.from = r.from;
  g_song.thru = r.thru;
  for (int t = 0; t < kTrackCount; ++t) SelectTrack(t, RegionTrackSelected(r, t));
  RecountSelectedTracks();
}

bool SetRegionName(int slot, const char* text) {
  if (slot < 0 || slot >= kRegionCount) return false;
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') ++text;
  char trimmed[kRegionNameLength + 1];
  size_t length = strnlen(text, kRegionNameLength);
  memcpy(trimmed, text, length);
  trimmed[length] = 0;
  TrimText(trimmed);
  return SetTrackName(g_regions[slot].name, trimmed);
}

bool PunchTimesValid(bool enabled, uint32_t in_time, uint32_t out_time) { return !enabled || in_time < out_time; }

void RescaleRegions(int new_base, int old_base) {
  for (Region& r : g_regions) {
    r.from = RescaleTicks(r.from, new_base, old_base);
    r.thru = RescaleTicks(r.thru, new_base, old_base);
  }
  g_punch.in_time = RescaleTicks(g_punch.in_time, new_base, old_base);
  g_punch.out_time = RescaleTicks(g_punch.out_time, new_base, old_base);
}

}  // namespace melo
