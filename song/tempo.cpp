// The tempo map, SMPTE frames and frame numbering, and the tempo ratio.
#include "song/tempo.h"

#include <cstdio>
#include <limits>

#include "song/driverlink.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

static const char kModule[] = "tempo";

TempoMap g_tempo;

namespace {

constexpr uint32_t kEntryBytes = sizeof(TempoEntry);
constexpr uint32_t kMaxFrame = std::numeric_limits<uint32_t>::max();
constexpr uint16_t kMaxEntries = std::numeric_limits<uint16_t>::max();

// Drop-frame numbering: 17,982 real frames per ten minutes carry 18,000
// labels. A real remainder up to each limit is shifted by the paired amount.
constexpr uint32_t kRealPerTenMinutes = 17982;
constexpr uint32_t kLabelsPerTenMinutes = 18000;
struct DropStep {
  uint32_t last;  // the step applies to remainders up to this one
  uint32_t shift;
};
constexpr DropStep kRealToLabel[] = {
    {1799, 0}, {3597, 2}, {5395, 4}, {7193, 6}, {8991, 8}, {10789, 10}, {12587, 12}, {14385, 14}, {16183, 16},
};
constexpr DropStep kLabelToReal[] = {
    {1801, 0}, {3601, 2}, {5401, 4}, {7201, 6}, {9001, 8}, {10801, 10}, {12601, 12}, {14401, 14}, {16201, 16},
};
constexpr uint32_t kLastDropShift = 18;

FrameRate g_rate;
uint32_t g_smpte_offset = 0;
int g_sent_tempo = -1;  // none sent yet

int ClampTempo(int tempo) { return tempo < kMinTempo ? kMinTempo : tempo > kMaxTempo ? kMaxTempo : tempo; }

// round(x) = x + 0.5 truncated, saturated to the frame and tick range.
uint32_t RoundToU32(double x) {
  if (!(x > 0.0)) return 0;  // also catches NaN
  const double r = x + 0.5;
  if (r >= 4294967296.0) return kMaxFrame;
  return uint32_t(r);
}

uint32_t ClampToU32(uint64_t v) { return v > kMaxFrame ? kMaxFrame : uint32_t(v); }

// The time base as a divisor: TimeBase() only gives supported values, but
// a zero here would divide by zero.
int SafeTimeBase() {
  const int base = TimeBase();
  return base > 0 ? base : kInitialTimebase;
}

double UsPerTick(int tempo) { return 60000000.0 / (double(ClampTempo(tempo)) * SafeTimeBase()); }

// A map that was never initialised (or was freed): nothing to derive.
bool Unallocated(const TempoMap& map) { return map.handle == kNullHandle && map.count == 0; }

// The entries, or null (reported) when the map has none: a map always has one.
TempoEntry* Entries(const TempoMap& map) {
  TempoEntry* e = map.count == 0 ? nullptr : TempoEntries(map);
  if (e == nullptr) MELO_INTERNAL_ERROR("Empty tempo map");
  return e;
}

// Last index in [0, n) whose key is <= value; 0 when even the first is later.
template <typename Key>
int LastAtOrBefore(const TempoEntry* e, int n, uint32_t value, Key key) {
  int lo = 1, hi = n;  // the answer lies in [lo - 1, hi)
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (key(e[mid]) <= value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

void SendTempo(int tempo) {
  Driver().set_tempo(tempo);
  g_sent_tempo = tempo;
  RequestRedraw(kRedrawTempo);
}

uint64_t DropLabel64(uint32_t real) {
  const uint32_t q = real / kRealPerTenMinutes;
  uint32_t r = real % kRealPerTenMinutes;
  uint32_t shift = kLastDropShift;
  for (const DropStep& s : kRealToLabel) {
    if (r <= s.last) {
      shift = s.shift;
      break;
    }
  }
  return uint64_t(q) * kLabelsPerTenMinutes + r + shift;
}

uint64_t DropReal64(uint64_t label) {
  const uint64_t q = label / kLabelsPerTenMinutes;
  uint32_t r = uint32_t(label % kLabelsPerTenMinutes);
  uint32_t shift = kLastDropShift;
  for (const DropStep& s : kLabelToReal) {
    if (r <= s.last) {
      shift = s.shift;
      break;
    }
  }
  return q * kRealPerTenMinutes + (r - shift);
}

}  // namespace

// ---------------------------------------------------------------- frames

const FrameRate& CurrentFrameRate() { return g_rate; }

bool SetFrameRate(int rate) {
  if (rate != 24 && rate != 25 && rate != 29 && rate != 30) return false;
  const uint32_t f = rate == 29 ? 30 : uint32_t(rate);
  g_rate.per_second = f;
  g_rate.per_minute = 60 * f;
  g_rate.per_hour = 3600 * f;
  g_rate.drop_frame = rate == 29;
  g_rate.us_per_frame = 1000000.0 / f;
  return true;
}

int FrameRateCode() { return g_rate.drop_frame ? 29 : int(g_rate.per_second); }

uint32_t SmpteOffset() { return g_smpte_offset; }

void SetSmpteOffset(uint32_t frames) {
  g_smpte_offset = frames;
  Driver().set_smpte_offset(frames);
  RecomputeTempoMap(g_tempo, 0);
}

uint32_t DropFrameLabel(uint32_t real_frames) { return ClampToU32(DropLabel64(real_frames)); }

uint32_t DropFrameReal(uint32_t label_frames) { return ClampToU32(DropReal64(label_frames)); }

SmpteTime FramesToSmpte(uint32_t frames) {
  // Near the top of the range a drop-frame label needs more than 32 bits.
  const uint64_t n = g_rate.drop_frame ? DropLabel64(frames) : frames;
  SmpteTime t;
  t.hours = uint32_t(n / g_rate.per_hour);
  const uint32_t in_hour = uint32_t(n % g_rate.per_hour);
  t.minutes = in_hour / g_rate.per_minute;
  const uint32_t in_minute = in_hour % g_rate.per_minute;
  t.seconds = in_minute / g_rate.per_second;
  t.frames = in_minute % g_rate.per_second;
  return t;
}

uint32_t SmpteToFrames(const SmpteTime& time, bool clamp) {
  // Typed fields can be large; 64 bits so that nothing wraps before clamping.
  const uint64_t n = uint64_t(time.hours) * g_rate.per_hour + uint64_t(time.minutes) * g_rate.per_minute +
                     uint64_t(time.seconds) * g_rate.per_second + time.frames;
  uint32_t frames = ClampToU32(g_rate.drop_frame ? DropReal64(n) : n);
  if (clamp && frames < g_smpte_offset) frames = g_smpte_offset;
  return frames;
}

// ---------------------------------------------------------------- the map

TempoEntry* TempoEntries(const TempoMap& map) {
  if (map.handle == kNullHandle) return nullptr;
  return static_cast<TempoEntry*>(HeapAddress(map.handle));
}

bool InitTempoMap(TempoMap& map, int tempo, bool send) {
  const Handle h = HeapAlloc(kEntryBytes);
  if (h == kNullHandle) return false;
  map.handle = h;
  map.count = 1;
  TempoEntry* e = TempoEntries(map);
  e[0] = TempoEntry{};
  e[0].tempo = uint16_t(ClampTempo(tempo));
  RecomputeTempoMap(map, 0);
  if (send) SendTempo(e[0].tempo);
  return true;
}

bool ResetTempoMap(TempoMap& map, bool send) {
  if (map.handle == kNullHandle) return InitTempoMap(map, kInitialTempo, send);
  // Shrinking in place cannot fail and keeps a locked block where it is.
  if (!HeapResize(map.handle, kEntryBytes)) return false;
  map.count = 1;
  TempoEntry* e = TempoEntries(map);
  e[0] = TempoEntry{};
  e[0].tempo = kInitialTempo;
  RecomputeTempoMap(map, 0);
  if (send) SendTempo(kInitialTempo);
  return true;
}

void FreeTempoMap(TempoMap& map) {
  if (map.handle != kNullHandle) HeapFree(map.handle);
  map = TempoMap{};
}

void RecomputeTempoMap(TempoMap& map, int from) {
  // Settings can arrive before the song model has a map.
  if (Unallocated(map)) return;
  TempoEntry* e = Entries(map);
  if (e == nullptr) return;
  const int n = map.count;
  if (from < 0 || from > n) {
    MELO_INTERNAL_ERROR("range error");
    return;
  }
  // A map read from a file may carry any tempo and any order of ticks:
  // tempos are clamped (0 would divide by zero), the first entry starts at
  // 0 and no entry starts before the one in front of it. Whatever this
  // changes is recomputed too, even in front of `from`.
  int start = from;
  for (int k = 0; k < n; ++k) {
    const uint16_t tempo = uint16_t(ClampTempo(e[k].tempo));
    const uint32_t earliest = k == 0 ? 0 : e[k - 1].start_tick;
    const uint32_t tick = k == 0 ? 0 : (e[k].start_tick < earliest ? earliest : e[k].start_tick);
    if (tempo != e[k].tempo || tick != e[k].start_tick) {
      e[k].tempo = tempo;
      e[k].start_tick = tick;
      if (k < start) start = k;
    }
  }
  if (start == 0) {
    e[0].start_frame = g_smpte_offset;
    e[0].us_per_tick = UsPerTick(e[0].tempo);
    start = 1;
  }
  for (int k = start; k < n; ++k) {
    const TempoEntry& p = e[k - 1];
    e[k].us_per_tick = UsPerTick(e[k].tempo);
    const double frames = double(e[k].start_tick - p.start_tick) * p.us_per_tick / g_rate.us_per_frame;
    e[k].start_frame = RoundToU32(double(p.start_frame) + RoundToU32(frames));
  }
}

int TempoEntryAtTick(const TempoMap& map, uint32_t t) {
  const TempoEntry* e = Entries(map);
  if (e == nullptr) return -1;
  return LastAtOrBefore(e, map.count, t, [](const TempoEntry& x) { return x.start_tick; });
}

int TempoEntryAtFrame(const TempoMap& map, uint32_t f) {
  const TempoEntry* e = Entries(map);
  if (e == nullptr) return -1;
  return LastAtOrBefore(e, map.count, f, [](const TempoEntry& x) { return x.start_frame; });
}

int TempoAt(const TempoMap& map, uint32_t t) {
  const int i = TempoEntryAtTick(map, t);
  if (i < 0) return kInitialTempo;
  return TempoEntries(map)[i].tempo;
}

bool SetTempo(TempoMap& map, uint32_t t, int tempo, bool send) {
  if (tempo < kMinTempo || tempo > kMaxTempo) return false;
  const int i = TempoEntryAtTick(map, t);
  if (i < 0) return false;
  TempoEntries(map)[i].tempo = uint16_t(tempo);
  RecomputeTempoMap(map, i);
  if (send) SendTempo(tempo);
  return true;
}

bool AddTempoChange(TempoMap& map, uint32_t t, int tempo, bool send) {
  tempo = ClampTempo(tempo);
  const int i = TempoEntryAtTick(map, t);
  if (i < 0) return false;
  if (TempoEntries(map)[i].start_tick != t) {
    // The count is 16-bit: a full map cannot grow either.
    if (map.count == kMaxEntries) return false;
    if (!HeapResize(map.handle, (uint32_t(map.count) + 1) * kEntryBytes)) return false;
    TempoEntry* e = TempoEntries(map);  // the block may have moved
    const int at = i + 1;
    if (at < map.count) FarMove(e + at + 1, e + at, (uint32_t(map.count) - at) * kEntryBytes);
    e[at] = TempoEntry{};
    e[at].start_tick = t;
    e[at].tempo = uint16_t(tempo);
    ++map.count;
  }
  return SetTempo(map, t, tempo, send);
}

bool ReplaceTempoMap(TempoMap& map, const TempoEntry* entries, uint32_t count) {
  if (count == 0 || count > kMaxEntries || entries[0].start_tick != 0 || map.handle == kNullHandle) return false;
  for (uint32_t i = 1; i < count; ++i) {
    if (entries[i].start_tick <= entries[i - 1].start_tick) return false;
  }
  if (!HeapResize(map.handle, count * kEntryBytes)) return false;
  TempoEntry* e = TempoEntries(TempoMap{map.handle, uint16_t(count)});
  for (uint32_t i = 0; i < count; ++i) {
    e[i] = TempoEntry{};
    e[i].start_tick = entries[i].start_tick;
    e[i].tempo = uint16_t(ClampTempo(entries[i].tempo));
  }
  map.count = uint16_t(count);
  RecomputeTempoMap(map, 0);
  return true;
}

void SendTempoAt(const TempoMap& map, uint32_t t, bool force) {
  const int tempo = TempoAt(map, t);
  if (force || tempo != g_sent_tempo) {
    SendTempo(tempo);
  } else {
    // The display follows the position even when the interface needs nothing.
    RequestRedraw(kRedrawTempo);
  }
}

uint32_t TickToFrame(const TempoMap& map, uint32_t t) {
  const int i = TempoEntryAtTick(map, t);
  if (i < 0) return g_smpte_offset;
  const TempoEntry& e = TempoEntries(map)[i];
  const double frames = double(t - e.start_tick) * e.us_per_tick / g_rate.us_per_frame;
  return RoundToU32(double(e.start_frame) + RoundToU32(frames));
}

uint32_t FrameToTick(const TempoMap& map, uint32_t f) {
  const int i = TempoEntryAtFrame(map, f);
  if (i < 0) return 0;
  const TempoEntry& e = TempoEntries(map)[i];
  // Before the SMPTE offset the song has not started yet.
  if (f <= e.start_frame) return e.start_tick;
  const double ticks = double(f - e.start_frame) * g_rate.us_per_frame / e.us_per_tick;
  return RoundToU32(double(e.start_tick) + RoundToU32(ticks));
}

uint32_t SongPositionForFrame(const TempoMap& map, uint32_t& frames) {
  const uint32_t ticks = FrameToTick(map, frames);
  const int base = SafeTimeBase();
  const uint32_t unit = base >= 4 ? uint32_t(base / 4) : 1;  // ticks per sixteenth
  uint32_t q = ticks / unit;
  uint64_t boundary = ticks;
  if (ticks % unit != 0) {
    ++q;
    boundary = uint64_t(unit) * q;
  }
  frames = TickToFrame(map, ClampToU32(boundary));
  return q;
}

void RescaleTempoMap(TempoMap& map, int new_base, int old_base) {
  if (Unallocated(map)) return;
  TempoEntry* e = Entries(map);
  if (e == nullptr) return;
  if (new_base <= 0 || old_base <= 0) {
    MELO_INTERNAL_ERROR("Bad time base");
    return;
  }
  for (int k = 0; k < map.count; ++k) {
    e[k].start_tick = ClampToU32(uint64_t(e[k].start_tick) * uint32_t(new_base) / uint32_t(old_base));
  }
  RecomputeTempoMap(map, 0);
}

// ---------------------------------------------------------------- ratio

void SelectTempoRatioPreset(int index) {
  if (index < 0 || index > 2) return;
  g_song.settings.tempo_ratio_preset = uint8_t(index);
  Driver().set_relative_tempo(g_song.settings.tempo_ratios[index]);
  RequestRedraw(kRedrawTempo);
}

void FormatTempoRatio(uint8_t ratio, char out[8]) {
  std::snprintf(out, 8, "%d.%02d", ratio >> 6, ((ratio & 63) * 25) / 16);
}

}  // namespace melo
