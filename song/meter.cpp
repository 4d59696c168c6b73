// The meter map: measures and beats over ticks.
#include "song/meter.h"

#include <algorithm>
#include <limits>

#include "song/driverlink.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/timebase.h"
#include "song/timefmt.h"
#include "song/tracks.h"

namespace melo {

static const char kModule[] = "meter";

MeterMap g_meter;

namespace {

static_assert(sizeof(MeterEntry) == 16, "entries are 16 bytes in memory");

constexpr uint32_t kEntryBytes = sizeof(MeterEntry);
constexpr uint32_t kMaxMeasure = 0xFFFF;
constexpr uint32_t kMaxTime = std::numeric_limits<uint32_t>::max();

// What the interface was given last; -1 before anything is sent.
int g_sent_beats = -1;
int g_sent_clocks = -1;

// Times are 32-bit; a result beyond that stays at the largest time.
uint32_t SaturatedTime(uint64_t t) { return t > kMaxTime ? kMaxTime : uint32_t(t); }

uint8_t ClampBeats(int beats) { return uint8_t(std::clamp(beats, 1, 255)); }
uint8_t ClampUnit(int unit) { return uint8_t(std::clamp(unit, 0, kMaxBeatUnit)); }

// Ticks per beat and per measure for the current time base.
void DeriveLengths(MeterEntry& e) {
  const uint32_t per_beat = (4u * uint32_t(std::max(TimeBase(), 1))) >> e.unit;
  e.ticks_per_beat = uint16_t(std::clamp<uint32_t>(per_beat, 1, 0xFFFF));
  e.ticks_per_measure = uint32_t(e.ticks_per_beat) * e.beats;
}

MeterEntry MakeEntry(uint16_t measure, int beats, int unit) {
  MeterEntry e{};
  e.measure = measure;
  e.beats = ClampBeats(beats);
  e.unit = ClampUnit(unit);
  DeriveLengths(e);
  return e;
}

// An empty map (before initialisation) reads as 4/4 from tick 0.
MeterEntry DefaultEntry() { return MakeEntry(1, 4, 2); }

// The entry in effect at t, or the default for an empty map.
MeterEntry EffectiveAtTime(const MeterMap& map, uint32_t t) {
  const MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return DefaultEntry();
  return entries[MeterEntryAtTime(map, t)];
}

MeterEntry EffectiveAtMeasure(const MeterMap& map, uint32_t measure) {
  const MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return DefaultEntry();
  return entries[MeterEntryAtMeasure(map, measure)];
}

// Start of the measure containing t within entry e (e in effect at t).
uint32_t MeasureStartIn(const MeterEntry& e, uint32_t t) {
  return t - (t - e.start_time) % e.ticks_per_measure;
}

// A block of exactly one entry with the given meter.
bool FillSingle(MeterMap& map, Handle handle, int beats, int unit, bool send) {
  auto* entry = static_cast<MeterEntry*>(HeapAddress(handle));
  if (entry == nullptr) return false;
  *entry = MakeEntry(1, beats, unit);
  map.handle = handle;
  map.count = 1;
  SelectTimeFormat(kFormatMbt);
  // A fresh map may differ from whatever the interface held.
  if (send) SendMeterAt(map, 0, true);
  return true;
}

// Sends the meter in effect at the song position, where the interface is.
void SendAfterChange(const MeterMap& map) { SendMeterAt(map, g_song.settings.now, false); }

// Inserts an entry starting at `measure`, or changes the one that starts
// there. False (map unchanged) when the measure does not fit the entry's
// 16 bits or the block cannot grow.
bool PutAtMeasure(MeterMap& map, uint64_t measure, int beats, int unit) {
  MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) {
    MELO_INTERNAL_ERROR("Meter map not initialised");
    return false;
  }
  if (measure > kMaxMeasure) return false;
  if (measure < 1) measure = 1;
  const int i = MeterEntryAtMeasure(map, uint32_t(measure));
  if (entries[i].measure == measure) {
    entries[i].beats = ClampBeats(beats);
    entries[i].unit = ClampUnit(unit);
    RecomputeMeterMap(map, i);
    return true;
  }
  if (map.count == std::numeric_limits<uint16_t>::max()) return false;
  if (!HeapResize(map.handle, (uint32_t(map.count) + 1) * kEntryBytes)) return false;
  entries = MeterEntries(map);  // the block may have moved
  const int at = i + 1;
  FarMove(entries + at + 1, entries + at, (uint32_t(map.count) - uint32_t(at)) * kEntryBytes);
  entries[at] = MakeEntry(uint16_t(measure), beats, unit);
  ++map.count;
  RecomputeMeterMap(map, at);
  return true;
}

}  // namespace

MeterEntry* MeterEntries(const MeterMap& map) {
  if (map.handle == kNullHandle || map.count == 0) return nullptr;
  return static_cast<MeterEntry*>(HeapAddress(map.handle));
}

bool InitMeterMap(MeterMap& map, int beats, int unit, bool send) {
  const Handle handle = HeapAlloc(kEntryBytes);
  if (handle == kNullHandle) return false;
  return FillSingle(map, handle, beats, unit, send);
}

bool ResetMeterMap(MeterMap& map, bool send) {
  // Shrinking the block to one entry cannot fail, so New never loses the map.
  if (map.handle != kNullHandle && HeapResize(map.handle, kEntryBytes)) {
    return FillSingle(map, map.handle, 4, 2, send);
  }
  FreeMeterMap(map);
  return InitMeterMap(map, 4, 2, send);
}

void FreeMeterMap(MeterMap& map) {
  if (map.handle != kNullHandle) HeapFree(map.handle);
  map.handle = kNullHandle;
  map.count = 0;
}

void RecomputeMeterMap(MeterMap& map, int from) {
  MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return;
  const uint32_t room = HeapBlockBytes(map.handle) / kEntryBytes;
  if (map.count > room) {
    MELO_INTERNAL_ERROR("Meter map count beyond its block");
    map.count = uint16_t(room);
    if (map.count == 0) return;
  }
  // Values from a file may be anything: the fields that carry information
  // are made sound first, for every entry, and the derivation then starts
  // at the first entry that had to change.
  int first = std::clamp(from, 0, int(map.count));
  for (int i = 0; i < map.count; ++i) {
    MeterEntry& e = entries[i];
    const uint16_t lowest = i == 0 ? 1 : entries[i - 1].measure;
    const uint16_t measure = i == 0 ? 1 : std::max(e.measure, lowest);
    const uint8_t beats = ClampBeats(e.beats);
    const uint8_t unit = ClampUnit(e.unit);
    if (measure != e.measure || beats != e.beats || unit != e.unit) first = std::min(first, i);
    e.measure = measure;
    e.beats = beats;
    e.unit = unit;
  }
  for (int i = first; i < map.count; ++i) {
    MeterEntry& e = entries[i];
    DeriveLengths(e);
    e.unused = 0;
    if (i == 0) {
      e.start_time = 0;
    } else {
      const MeterEntry& p = entries[i - 1];
      const uint64_t span = uint64_t(e.measure - p.measure) * p.ticks_per_measure;
      e.start_time = SaturatedTime(p.start_time + span);
    }
  }
}

int MeterEntryAtTime(const MeterMap& map, uint32_t t) {
  const MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return -1;
  // The first entry whose start is after t, less one; entry 0 starts at 0.
  int lo = 1, hi = map.count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (entries[mid].start_time <= t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

int MeterEntryAtMeasure(const MeterMap& map, uint32_t measure) {
  const MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return -1;
  int lo = 1, hi = map.count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (entries[mid].measure <= measure) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

int BeatsPerMeasureAt(const MeterMap& map, uint32_t t) { return EffectiveAtTime(map, t).beats; }

int BeatUnitAt(const MeterMap& map, uint32_t t) { return EffectiveAtTime(map, t).unit; }

uint32_t TicksPerBeatAt(const MeterMap& map, uint32_t t) { return EffectiveAtTime(map, t).ticks_per_beat; }

uint32_t TicksPerMeasureAt(const MeterMap& map, uint32_t t) { return EffectiveAtTime(map, t).ticks_per_measure; }

void SetMeterAtTime(MeterMap& map, uint32_t t, int beats, int unit, bool send) {
  MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) {
    MELO_INTERNAL_ERROR("Meter map not initialised");
    return;
  }
  const int i = MeterEntryAtTime(map, t);
  entries[i].beats = ClampBeats(beats);
  entries[i].unit = ClampUnit(unit);
  RecomputeMeterMap(map, i);
  if (send) SendAfterChange(map);
}

bool AddMeterChangeAtTime(MeterMap& map, uint32_t t, int beats, int unit, bool send) {
  if (MeterEntries(map) == nullptr) {
    MELO_INTERNAL_ERROR("Meter map not initialised");
    return false;
  }
  // A change inside a measure applies from that measure's start; one inside
  // the first measure of an entry changes that entry rather than doubling it.
  const MeterEntry e = EffectiveAtTime(map, t);
  const uint64_t measure = uint64_t(e.measure) + (t - e.start_time) / e.ticks_per_measure;
  if (!PutAtMeasure(map, measure, beats, unit)) return false;
  if (send) SendAfterChange(map);
  return true;
}

bool AddMeterChangeAtMeasure(MeterMap& map, uint32_t measure, int beats, int unit) {
  if (!PutAtMeasure(map, measure, beats, unit)) return false;
  SendAfterChange(map);
  return true;
}

void SendMeterAt(const MeterMap& map, uint32_t t, bool force) {
  const MeterEntry e = EffectiveAtTime(map, t);
  const int beats = e.beats;
  const int clocks = int(e.ticks_per_beat / uint32_t(std::max(TimeBase() / 24, 1)));
  if (!force && beats == g_sent_beats && clocks == g_sent_clocks) return;
  g_sent_beats = beats;
  g_sent_clocks = clocks;
  Driver().set_meter(beats, clocks);
  RequestRedraw(kRedrawMeter);
}

MeasureBeatTick TimeToMbt(const MeterMap& map, uint32_t t) {
  const MeterEntry e = EffectiveAtTime(map, t);
  const uint32_t d = t - e.start_time;
  const uint32_t in_measure = d % e.ticks_per_measure;
  return {e.measure + d / e.ticks_per_measure, in_measure / e.ticks_per_beat + 1, in_measure % e.ticks_per_beat};
}

uint32_t MbtToTime(const MeterMap& map, const MeasureBeatTick& mbt) {
  // Measure and beat 0 read as 1, as typed times do.
  const uint32_t measure = std::max(mbt.measure, 1u);
  const uint32_t beat = std::max(mbt.beat, 1u);
  const MeterEntry e = EffectiveAtMeasure(map, measure);
  const uint64_t t = uint64_t(e.start_time) + uint64_t(measure - e.measure) * e.ticks_per_measure +
                     uint64_t(beat - 1) * e.ticks_per_beat + mbt.tick;
  return SaturatedTime(t);
}

uint32_t MeasureOf(const MeterMap& map, uint32_t t) { return TimeToMbt(map, t).measure; }

uint32_t MeasureStart(const MeterMap& map, uint32_t t) { return MeasureStartIn(EffectiveAtTime(map, t), t); }

uint32_t MeasureEnd(const MeterMap& map, uint32_t t) {
  const uint32_t next = NextMeasureStart(map, t);
  return next == kMaxTime ? kMaxTime : next - 1;
}

uint32_t NextMeasureStart(const MeterMap& map, uint32_t t) {
  const MeterEntry e = EffectiveAtTime(map, t);
  return SaturatedTime(uint64_t(MeasureStartIn(e, t)) + e.ticks_per_measure);
}

uint32_t PreviousMeasureStart(const MeterMap& map, uint32_t t) {
  const uint32_t start = MeasureStart(map, t);
  if (start == t && t > 0) return MeasureStart(map, t - 1);
  return start;
}

uint32_t NextBeat(const MeterMap& map, uint32_t t) {
  const MeterEntry e = EffectiveAtTime(map, t);
  const uint32_t tick = (t - e.start_time) % e.ticks_per_measure % e.ticks_per_beat;
  return SaturatedTime(uint64_t(t - tick) + e.ticks_per_beat);
}

uint32_t PreviousBeat(const MeterMap& map, uint32_t t) {
  const uint32_t tick = TimeToMbt(map, t).tick;
  if (tick != 0) return t - tick;
  if (t == 0) return 0;
  // The beat that holds the tick before, in whatever meter that tick has.
  return t - 1 - TimeToMbt(map, t - 1).tick;
}

void RescaleMeterMap(MeterMap& map, int new_base, int old_base) {
  MeterEntry* entries = MeterEntries(map);
  if (entries == nullptr) return;
  for (int i = 0; i < map.count; ++i) entries[i].start_time = RescaleTicks(entries[i].start_time, new_base, old_base);
  // The start times follow from the measures again, in the new base.
  RecomputeMeterMap(map, 0);
}

}  // namespace melo
