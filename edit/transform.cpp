// The transforms. Most rewrite the events of a range in place, which
// allocates nothing, so an event address stays valid while one track is
// walked; Controller fill and Fit improvisation build what they insert
// first and fetch addresses again after every allocation.
#include "edit/transform.h"

#include <cmath>
#include <vector>

#include "edit/editframe.h"
#include "edit/edithooks.h"
#include "edit/undo.h"
#include "song/errors.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {

namespace {

constexpr int kFitTempoLow = 8;
constexpr int kFitTempoHigh = 240;
constexpr int kWheelCentre = 8192;
constexpr int kWheelTop = 16383;

// A null filter passes every event, so each transform can hand its filter straight on without
// testing it first.
bool Passes(const Event& e, const EventFilter* filter) { return filter == nullptr || EventPassesFilter(e, *filter); }
bool PassingNote(const Event& e, const EventFilter* filter) { return EventKindOf(e) == kNote && Passes(e, filter); }

// Callers compute in 64 bits and clamp here, so an overshoot stops at 0 or kMaxTick and does not
// wrap round in the 32-bit tick.
uint32_t ClampTick(int64_t t) { return t < 0 ? 0 : t > kMaxTick ? kMaxTick : static_cast<uint32_t>(t); }
uint16_t ClampDuration(int64_t d) { return d < 0 ? 0 : d > 65535 ? 65535 : static_cast<uint16_t>(d); }

}  // namespace

// Quantize ------------------------------------------------------------------

uint32_t QuantizeTime(uint32_t time, uint32_t resolution, int strength) {
  // The grid is counted from tick 0, not from the start of the range. With resolution 120, time
  // 100 lies between 0 and 120 and aims at 120; at strength 50 it covers 10 of the 20 ticks and
  // lands on 110. The division drops fractions toward zero, so a partial strength falls short of
  // the grid point and does not overshoot it.
  if (resolution == 0) return time;
  const int64_t low = int64_t(time / resolution) * resolution;
  const int64_t high = low + resolution;
  const int64_t target = time - low >= high - time ? high : low;
  if (strength >= 100) return ClampTick(target);
  const int64_t distance = target - int64_t(time);
  return ClampTick(int64_t(time) + distance * strength / 100);
}

// The tick taken off at the end lets a note stop just before the next grid point. With resolution
// 120, duration 130 gives 119, the halfway case 180 gives 239, and 30, shorter than one step, is
// raised to 119.
uint16_t QuantizeDuration(uint16_t duration, uint32_t resolution) {
  if (resolution == 0) return duration;
  int64_t q = resolution;
  if (duration >= resolution) {
    const int64_t lower = int64_t(duration / resolution) * resolution;
    const int64_t upper = lower + resolution;
    q = duration - lower < upper - duration ? lower : upper;
    // Past the largest duration the grid point below still fits.
    if (q - 1 > 65535) q = lower;
  }
  return ClampDuration(q - 1);
}

void QuantizeRange(uint32_t from, uint32_t thru, const QuantizeSettings& s, const EventFilter* filter) {
  if (!s.starting_times && !s.durations) return;
  // A resolution of 0 becomes 1, which leaves starting times where they are.
  const uint32_t r = s.resolution > 0 ? s.resolution : 1;
  RewriteRanges("Quantize", from, thru, EventTimes::kRewritten, [&](Event& e) {
    // Without a filter only notes are quantized.
    if (filter == nullptr ? EventKindOf(e) != kNote : !EventPassesFilter(e, *filter)) return false;
    // Starting times apply to whatever event got this far, durations to notes only, since a filter
    // may also let other kinds through.
    if (s.starting_times) SetEventTime(e, QuantizeTime(EventTime(e), r, s.strength));
    if (s.durations && EventKindOf(e) == kNote) SetEventDuration(e, QuantizeDuration(EventDuration(e), r));
    return true;
  });
}

// Slide ---------------------------------------------------------------------

int32_t SlideDelta(uint32_t from, int amount, SlideUnits units) {
  // A slide further back than `from` is cut to exactly -from: with from 100 and amount -300 the
  // delta is -100, so the range begins at tick 0.
  if (units == SlideUnits::kTicks) return int64_t(from) + amount < 0 ? -static_cast<int32_t>(from) : amount;
  // Only the measure number changes; beat and tick are carried over and the meter map turns the
  // result back into ticks. From measure 3 an amount of -5 would give -2, which is raised to 1.
  MeasureBeatTick mbt = TimeToMbt(g_meter, from);
  const int64_t measure = int64_t(mbt.measure) + amount;
  mbt.measure = static_cast<uint32_t>(measure < 1 ? 1 : measure);
  return static_cast<int32_t>(int64_t(MbtToTime(g_meter, mbt)) - int64_t(from));
}

void SlideRange(uint32_t from, uint32_t thru, int amount, SlideUnits units, const EventFilter* filter) {
  // The delta is worked out once, so the events keep their distances from each other even where
  // the meter changes inside the range.
  const int32_t delta = SlideDelta(from, amount, units);
  RewriteRanges("Slide", from, thru, EventTimes::kRewritten, [&](Event& e) {
    if (!Passes(e, filter)) return false;
    SetEventTime(e, static_cast<uint32_t>(int64_t(EventTime(e)) + delta) & kMaxTick);
    return true;
  });
}

// Velocity scale ------------------------------------------------------------

void ScaleVelocities(uint32_t from, uint32_t thru, int start, int end, const EventFilter* filter) {
  RewriteRanges("Velocity scale", from, thru, EventTimes::kKept, [&](Event& e) {
    if (!PassingNote(e, filter)) return false;
    int64_t v = start;
    if (start != end) {
      // Linear in time: with from 0, thru 100, start 40 and end 80, a note at tick 25 gets 40 + 25
      // * 40 / 100 = 50. A range of a single tick would divide by zero, so it takes the midpoint
      // of start and end instead.
      v = thru == from ? start + (end - start) / 2
                       : start + int64_t(EventTime(e) - from) * (end - start) / int64_t(thru - from);
    }
    e.data2 = static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v);
    return true;
  });
}

// Controller fill -----------------------------------------------------------

bool ControllerFillValuesValid(const ControllerFill& f) {
  // Wheel values are not checked here; FillEvent limits the one value above the top that the
  // documented range can produce.
  if (f.controller == kFillWheel) return true;
  return f.start >= 0 && f.start <= 127 && f.end >= 0 && f.end <= 127;
}

namespace {

// The status byte settles both kind and channel. data1 is compared for controllers only, where it
// is the controller number; in a wheel event it holds part of the value, so comparing it would
// miss most wheel events.
bool IsFilled(const Event& e, const Event& like) {
  return e.status == like.status && (EventKindOf(like) != kControl || e.data1 == like.data1);
}

Event FillEvent(const Event& like, uint32_t time, int value) {
  Event e = like;
  SetEventTime(e, time);
  if (EventKindOf(like) == kWheel) {
    // The wheel's upper limit 8192 plus the centre 8192 makes 16384, one more than 14 bits hold,
    // so it is stored as 16383.
    const int stored = value > kWheelTop ? kWheelTop : value;
    e.data1 = Low7(stored);
    e.data2 = High7(stored);
  } else {
    e.data2 = static_cast<uint8_t>(value);
  }
  return e;
}

// The track's events of the filled kind in from..thru go.
void DeleteFilled(Stream& s, uint32_t from, uint32_t thru, const Event& like) {
  // Compacts the stream in place: the survivors of the range slide down, then the events after the
  // range close the gap. The write index never passes the read index, so nothing is overwritten
  // before it has been read, and the time order is kept.
  uint32_t first = 0, end = 0;
  Event* e = StreamRange(s, from, thru, &first, &end);
  if (e == nullptr) return;
  Event* all = StreamEvents(s);
  uint32_t kept = first;
  for (uint32_t i = first; i < end; ++i)
    if (!IsFilled(all[i], like)) all[kept++] = all[i];
  // Nothing was removed, so neither the tail nor the block needs touching.
  if (kept == end) return;
  for (uint32_t i = end; i < s.count; ++i) all[kept++] = all[i];
  if (kept == 0)
    FreeStream(s);
  else
    ResizeStream(s, kept);  // shrinking a block does not fail
}

// The ramp after the events already there at equal times; false when
// memory is short (the track then keeps what it had).
bool InsertRamp(Stream& track, const std::vector<Event>& ramp) {
  // Each track gets its own stream made from the shared ramp, because the vector is used again for
  // the next track.
  Stream fill;
  Event* e = AllocStream(fill, static_cast<uint32_t>(ramp.size()));
  if (e == nullptr) return false;
  for (size_t i = 0; i < ramp.size(); ++i) e[i] = ramp[i];
  // MergeStreams puts the second source first on equal times.
  if (MergeStreams(track, fill, true, track, true, 0)) return true;
  FreeStream(fill);
  return false;
}

}  // namespace

void FillControllers(uint32_t from, uint32_t thru, const ControllerFill& f) {
  // These tests come before PrepareUndo, so a rejected call leaves the previous command's undo as
  // it was.
  if (!ControllerFillValuesValid(f) || thru < from || f.channel < 0 || f.channel > 15) return;
  // Only a refusal stops the fill; kWithoutUndo means the user agreed to go on without a snapshot.
  if (PrepareUndo(UndoTracks::kSelectedAndCurrent, "Controller fill") == UndoPrepared::kDeclined) return;
  const bool wheel = f.controller == kFillWheel;
  // Bytes 6-7 of a filled event are 1, as the fill has always written them.
  const Event like = MakeEvent(from, static_cast<uint8_t>((wheel ? 0xE0 : 0xB0) | f.channel),
                               static_cast<uint8_t>(wheel ? 0 : f.controller), 0, 1);
  // From here on wheel values are counted from 0 with the centre at 8192, so the ramp arithmetic
  // is the same for both kinds.
  const int start = wheel ? f.start + kWheelCentre : f.start;
  const int end = wheel ? f.end + kWheelCentre : f.end;

  std::vector<Event> ramp;
  if (start == end) {
    ramp.push_back(FillEvent(like, from, start));
  } else {
    // Walks the values one by one and computes a tick for each. From 0 to 100 over ticks 0 to 10,
    // values 1 to 9 still fall on tick 0 and are skipped, and 10 is the first on tick 1. When from
    // equals thru every value falls on one tick, and just the first and last are written. A
    // falling ramp works too: both differences are negative and their quotient is positive.
    const int step = end > start ? 1 : -1;
    int64_t previous = -1;
    for (int v = start;; v += step) {
      // 64 bits: a long span times a wheel ramp passes 32.
      const int64_t time = int64_t(from) + int64_t(thru - from) * (v - start) / (end - start);
      if (time != previous || v == start || v == end) ramp.push_back(FillEvent(like, static_cast<uint32_t>(time), v));
      previous = time;
      if (v == end) break;
    }
  }

  EditPleaseWait(true);
  for (int t = 0; t < kTrackCount; ++t) {
    if (!TrackChosen(t)) continue;
    Stream& s = g_song.tracks[t].events;
    // The old events must go before the ramp comes in, as DeleteFilled would otherwise match the
    // new ones and remove them too.
    DeleteFilled(s, from, thru, like);
    if (InsertRamp(s, ramp)) continue;
    // A single-value fill reports the failure and still tries the remaining tracks. A ramp stops
    // at the first failure, so the later tracks keep their old events.
    if (start == end) {
      ReportError("Not enough memory", "");
      continue;
    }
    ReportError("Not enough memory", "Incomplete fill");
    break;
  }
  EditPleaseWait(false);
  AfterEventsChanged();
}

// Transpose -----------------------------------------------------------------

int TransposeKey(int key, int amount, bool harmonic, int tonic) {
  int result = key + amount;
  if (harmonic) {
    const int down = amount < 0 ? 1 : 0;
    const int base = ((tonic % 12) + 12) % 12;
    result = key;
    // One table lookup per scale step. On tonic 0, key 60 up two steps goes 60, 62, 64. Going
    // down, the index is one lower so that it finds the step that leads up to the present key: 60
    // looks up entry 11, which is 1, and goes to 59. The added 24 keeps the index from going
    // negative.
    for (int n = amount < 0 ? -amount : amount; n > 0; --n) {
      const int r = (((result % 12) + 12) % 12 - down - base + 24) % 12;
      result += down ? -kHarmonicSteps[r] : kHarmonicSteps[r];
    }
  }
  // The two ends differ. Below 0 the pitch class comes from the key passed in: 5 moved by -7
  // returns 5. Above 127 it comes from the result: 125 moved by 5 gives 130, and 10 + 108 = 118.
  if (result < 0) return key % 12;
  if (result > 127) return result % 12 + 108;
  return result;
}

void TransposeRange(uint32_t from, uint32_t thru, int amount, bool harmonic, const EventFilter* filter) {
  // Returning here avoids taking an undo snapshot for a command that would change nothing.
  if (amount == 0) return;
  const int tonic = KeySignature();
  RewriteRanges("Pitch transpose", from, thru, EventTimes::kKept, [&](Event& e) {
    if (!PassingNote(e, filter)) return false;
    e.data1 = static_cast<uint8_t>(TransposeKey(e.data1, amount, harmonic, tonic));
    return true;
  });
}

// Change event times --------------------------------------------------------

void ChangeEventTimes(uint32_t from, uint32_t thru, bool starting_times, bool durations, int percent,
                      const EventFilter* filter) {
  if (!starting_times && !durations) return;
  const double factor = percent / 100.0;
  // With durations alone no event moves, so the times are declared as kept.
  const EventTimes times = starting_times ? EventTimes::kRewritten : EventTimes::kKept;
  // Without a filter a shrink keeps the order, and so does a stretch of a
  // track with nothing after Thru.
  auto order_may_change = [&](int t, uint32_t end) {
    // A filter leaves some events standing while their neighbours move, so either direction can
    // change the order.
    return filter != nullptr || (percent > 100 && end < g_song.tracks[t].events.count);
  };
  RewriteRanges("Length", from, thru, times, [&](Event& e) {
    if (!Passes(e, filter)) return false;
    // The distance from `from` is scaled, not the absolute time, so an event at `from` stays put.
    // At 150 percent with from 100, tick 103 becomes 100 + floor(4.5 + 0.5) = 105.
    if (starting_times) SetEventTime(e, ClampTick(int64_t(from) + int64_t(std::floor((EventTime(e) - from) * factor + 0.5))));
    if (durations && EventKindOf(e) == kNote)
      SetEventDuration(e, ClampDuration(int64_t(std::floor(EventDuration(e) * factor + 0.5))));
    return true;
  }, order_may_change);
}

// Retrograde ----------------------------------------------------------------

void RetrogradeRange(uint32_t from, uint32_t thru, const EventFilter* filter) {
  RewriteRanges("Retrograde", from, thru, EventTimes::kRewritten, [&](Event& e) {
    if (!Passes(e, filter)) return false;
    // Mirrors the start, not the end, of an event: with from 100 and thru 200, tick 130 becomes
    // 170. Events at the two ends trade places.
    SetEventTime(e, (from + thru - EventTime(e)) & kMaxTick);
    return true;
  });
}

// Fit improvisation ---------------------------------------------------------

namespace {

// A fit that failed leaves the single default tempo.
void FitFailed(const char* line1, const char* line2) {
  ResetTempoMap(g_tempo, true);
  RequestRedraw(kRedrawTempo);
  ReportError(line1, line2);
}

// The reference's beats: event k is beat k from the first one. An event
// before the first keeps its time; one at or after the last continues
// after the last beat by its own distance, unscaled.
void RemapTrack(Stream& s, const std::vector<uint32_t>& beats, uint32_t beat_ticks) {
  // With beats at 100, 200 and 300 and 120 ticks per beat, an event at 150 goes to 50 * 120 / 100
  // = 60, one at 250 to 180, and one at 310 to 240 + 10 = 250. A note's duration is scaled by the
  // interval it starts in.
  Event* e = StreamEvents(s);
  const size_t last = beats.size() - 1;
  size_t k = 1;
  bool moved = false;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t t = EventTime(e[i]);
    if (t < beats[0]) continue;
    moved = true;
    if (t >= beats[last]) {
      SetEventTime(e[i], ClampTick(int64_t(last) * beat_ticks + (t - beats[last])));
      continue;
    }
    while (t >= beats[k]) ++k;  // the stream is in time order
    // The search has left beats[k - 1] <= t < beats[k], so the interval is at least 1 and can be
    // divided by.
    const int64_t interval = beats[k] - beats[k - 1];
    SetEventTime(e[i], ClampTick(int64_t(k - 1) * beat_ticks + int64_t(t - beats[k - 1]) * beat_ticks / interval));
    if (EventKindOf(e[i]) == kNote)
      SetEventDuration(e[i], ClampDuration(int64_t(EventDuration(e[i])) * beat_ticks / interval));
  }
  // Events before the first beat stay while the later ones move toward tick 0, so the two groups
  // can end up interleaved.
  if (moved) SortStream(s);
}

}  // namespace

void FitImprovisation() {
  const int reference = CommandTrack();
  if (reference < 0) return;
  const Stream& ref = g_song.tracks[reference].events;
  if (ref.count < 2) {
    ReportError("Reference track must have at least two events", "");
    return;
  }
  if (EditAskYesNo("Command cannot be \"Undone\" later - do it anyway?", 1) != 1) return;

  // Tempo and beat length are read before the map is reset, since the new tempos are worked out
  // relative to the old one at tick 0.
  const int64_t tempo0 = TempoAt(g_tempo, 0);
  const uint32_t beat = TicksPerBeatAt(g_meter, 0);
  std::vector<uint32_t> beats(ref.count);
  const Event* r = StreamEvents(ref);
  for (uint32_t i = 0; i < ref.count; ++i) beats[i] = EventTime(r[i]);

  EditPleaseWait(true);
  ResetTempoMap(g_tempo, false);
  std::vector<TempoEntry> tempos;
  for (size_t k = 1; k < beats.size(); ++k) {
    const uint32_t delta = beats[k] - beats[k - 1];
    if (delta == 0) {
      EditPleaseWait(false);
      FitFailed("Reference track has two events on same tick", "");
      return;
    }
    // A beat played in fewer ticks needs a faster tempo: at tempo 100 with 96 ticks per beat, a
    // gap of 48 gives 200. A gap of 2000 would give 4 and is raised to 8.
    int64_t t = tempo0 * beat / delta;
    t = t < kFitTempoLow ? kFitTempoLow : t > kFitTempoHigh ? kFitTempoHigh : t;
    // An entry holds until the next one, so a beat with an unchanged tempo needs none.
    if (!tempos.empty() && tempos.back().tempo == t) continue;
    const uint32_t at = static_cast<uint32_t>((k - 1) * beat);
    if (at > kMaxTick) break;  // beyond the last tick a song can hold
    TempoEntry entry{};
    entry.start_tick = at;
    entry.tempo = static_cast<uint16_t>(t);
    tempos.push_back(entry);
  }
  // The map is replaced before any track is touched, so every failure up to here leaves the events
  // unmoved.
  if (!ReplaceTempoMap(g_tempo, tempos.data(), static_cast<uint32_t>(tempos.size()))) {
    EditPleaseWait(false);
    FitFailed("Not enough memory", "");
    return;
  }

  for (int t = 0; t < kTrackCount; ++t) {
    Stream& s = g_song.tracks[t].events;
    // The reference keeps its own times; the beats were copied from it beforehand.
    if (t == reference || s.count == 0) continue;
    RemapTrack(s, beats, beat);
    // Undo cannot restore a fitted track.
    NoteEventsChanged(t);
  }
  EditPleaseWait(false);
  SendTempoAt(g_tempo, g_song.settings.now, true);
  RequestRedraw(kRedrawTempo);
  AfterEventsChanged();
}

}  // namespace melo
