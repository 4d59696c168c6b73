// The time base, and changing it with every time in the song following.
#include "song/timebase.h"

#include <algorithm>
#include <limits>

#include "song/driverlink.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {

static const char kModule[] = "meter";

namespace {

constexpr int kMaxRescalers = 16;
constexpr uint32_t kMaxDuration = 0xFFFF;

int g_timebase = kInitialTimebase;

TimeBaseRescaler g_rescalers[kMaxRescalers] = {};
int g_rescaler_count = 0;

// Times and durations of every event. Scaling keeps the order of a stream,
// and clamping (rather than wrapping) keeps it for times that outgrow 24 bits.
void RescaleStream(Stream& s, int new_base, int old_base) {
  Event* events = StreamEvents(s);
  if (events == nullptr) return;
  for (uint32_t i = 0; i < s.count; ++i) {
    Event& e = events[i];
    SetEventTime(e, std::min(RescaleTicks(EventTime(e), new_base, old_base), kMaxTick));
    SetEventDuration(e, uint16_t(std::min(RescaleTicks(EventDuration(e), new_base, old_base), kMaxDuration)));
  }
}

void RescaleTime(uint32_t& t, int new_base, int old_base) { t = RescaleTicks(t, new_base, old_base); }

void RescaleSong(int new_base, int old_base) {
  for (Track& track : g_song.tracks) RescaleStream(track.events, new_base, old_base);
  for (Stream& clip : g_song.clipboard) RescaleStream(clip, new_base, old_base);
  RescaleMeterMap(g_meter, new_base, old_base);
  RescaleTempoMap(g_tempo, new_base, old_base);
  RescaleTime(g_song.from, new_base, old_base);
  RescaleTime(g_song.thru, new_base, old_base);
  RescaleTime(g_song.settings.now, new_base, old_base);
  RescaleTime(g_song.settings.stop_time, new_base, old_base);
  RescaleTime(g_song.settings.rewind_time, new_base, old_base);
  RescaleRegions(new_base, old_base);  // with the punch times
  // Modules above the song model that hold times join here: the Note view's
  // default duration, and undo, which is cleared because its copies are in
  // the old base.
  for (int i = 0; i < g_rescaler_count; ++i) g_rescalers[i](new_base, old_base);
  g_song.changed = true;
  ComputeSongEnd();
  RequestRedraw(kRedrawAll);
}

}  // namespace

int TimeBase() { return g_timebase; }

bool StoreTimeBase(int ticks_per_quarter) {
  if (!TimeBaseSupported(ticks_per_quarter)) return false;
  g_timebase = ticks_per_quarter;
  return true;
}

bool TimeBaseSupported(int ticks_per_quarter) {
  for (int base : kTimeBases) {
    if (base == ticks_per_quarter) return true;
  }
  return false;
}

uint32_t NoteValueTicks(int divisor) { return 4u * uint32_t(g_timebase) / uint32_t(std::max(divisor, 1)); }

uint32_t LargestTickInBeat() { return NoteValueTicks(1) - 1; }

uint32_t RescaleTicks(uint32_t value, int new_base, int old_base) {
  if (new_base <= 0 || old_base <= 0) return value;
  const uint64_t scaled = uint64_t(value) * uint64_t(new_base) / uint64_t(old_base);
  return uint32_t(std::min<uint64_t>(scaled, std::numeric_limits<uint32_t>::max()));
}

bool AddTimeBaseRescaler(TimeBaseRescaler rescaler) {
  if (rescaler == nullptr) {
    MELO_INTERNAL_ERROR("Null time base rescaler");
    return false;
  }
  // Registered twice, a rescaler would scale its times twice.
  for (int i = 0; i < g_rescaler_count; ++i) {
    if (g_rescalers[i] == rescaler) return true;
  }
  if (g_rescaler_count == kMaxRescalers) {
    MELO_INTERNAL_ERROR("Too many time base rescalers");
    return false;
  }
  g_rescalers[g_rescaler_count++] = rescaler;
  return true;
}

bool SetTimeBase(int new_base, bool rescale) {
  if (!TimeBaseSupported(new_base)) return false;
  const int old_base = g_timebase;
  // The maps derive their lengths from the stored value.
  g_timebase = new_base;
  if (new_base != old_base) {
    if (rescale) {
      RescaleSong(new_base, old_base);
    } else {
      RecomputeMeterMap(g_meter);
      RecomputeTempoMap(g_tempo);
    }
  }
  Driver().set_timebase(new_base);
  return true;
}

}  // namespace melo
