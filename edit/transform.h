// The transforms that rewrite events in place: Quantize, Slide, Velocity
// scale, Controller fill, Transpose, Change event times, Retrograde and Fit
// improvisation. Each worker takes its settings, the time range (both ends
// inclusive) and a filter or none, works on the tracks of the track
// criterion (edit/criteria.h) under an undo snapshot named after its menu
// item, and knows no screen: questions go through edit/edithooks.h, error
// boxes through the song model's error sink. The commands above them are
// not offered while the transport runs.
#pragma once

#include <cstdint>

#include "edit/criteria.h"

namespace melo {

// Quantize ------------------------------------------------------------------

// The resolutions the Quantize dialog lists, as divisors of a whole note
// (NoteValueTicks): whole, half, quarter, quarter triplet, eighth, eighth
// triplet, sixteenth, sixteenth triplet, thirty-second, its triplet.
constexpr int kQuantizeDivisors[] = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48};
constexpr int kQuantizeResolutions = sizeof kQuantizeDivisors / sizeof kQuantizeDivisors[0];

struct QuantizeSettings {
  uint32_t resolution;  // ticks, at least 1
  bool starting_times;
  bool durations;
  int strength;  // percent, 1..100
};

// A time moved toward the nearer grid point (halfway goes to the later one)
// by strength percent of the way; never past the largest tick.
uint32_t QuantizeTime(uint32_t time, uint32_t resolution, int strength);
// A duration rounded to the grid (ties up, at least one step) less one tick.
uint16_t QuantizeDuration(uint16_t duration, uint32_t resolution);

// Without a filter only notes move; with one, every event it passes
// (durations stay a note's own).
void QuantizeRange(uint32_t from, uint32_t thru, const QuantizeSettings& settings, const EventFilter* filter);

// Slide ---------------------------------------------------------------------

enum class SlideUnits : uint8_t { kMeasures, kTicks };

// The one delta a slide applies, worked out from `from`: never before the
// song's start, and in measures never before measure 1.
int32_t SlideDelta(uint32_t from, int amount, SlideUnits units);
void SlideRange(uint32_t from, uint32_t thru, int amount, SlideUnits units, const EventFilter* filter);

// Velocity scale ------------------------------------------------------------

// Note velocities ramped from start at `from` to end at `thru`.
void ScaleVelocities(uint32_t from, uint32_t thru, int start, int end, const EventFilter* filter);

// Controller fill -----------------------------------------------------------

constexpr int kFillWheel = -1;

struct ControllerFill {
  int controller;  // 0..127, or kFillWheel
  int channel;     // 0..15
  int start;       // controller 0..127; wheel -8192..8192 around its centre
  int end;
};

// What the dialog must ask again for: a controller value outside 0..127.
bool ControllerFillValuesValid(const ControllerFill& fill);

// Replaces the events of that kind, channel and controller in from..thru of
// every chosen track with a ramp: one event where the computed time moves
// on, and always the first and the last value.
void FillControllers(uint32_t from, uint32_t thru, const ControllerFill& fill);

// Transpose -----------------------------------------------------------------

// Scale steps upward from each pitch class of the major scale on the tonic.
constexpr int kHarmonicSteps[12] = {2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// A key moved by `amount` semitones, or with harmonic math by `amount`
// scale steps of the major scale on `tonic`; a result below 0 keeps the
// pitch class of the key in the lowest octave, one above 127 goes to the
// top octave.
int TransposeKey(int key, int amount, bool harmonic, int tonic);
// Notes only; the tonic is the song's key signature.
void TransposeRange(uint32_t from, uint32_t thru, int amount, bool harmonic, const EventFilter* filter);

// Change event times --------------------------------------------------------

// Stretches or shrinks the times from `from` (and note durations) to
// percent of what they were, rounding halves up.
void ChangeEventTimes(uint32_t from, uint32_t thru, bool starting_times, bool durations, int percent,
                      const EventFilter* filter);

// Retrograde ----------------------------------------------------------------

// Every passing event mirrored inside from..thru; durations stay.
void RetrogradeRange(uint32_t from, uint32_t thru, const EventFilter* filter);

// Fit improvisation ---------------------------------------------------------

// Fits the tempo map to the command track, played freely as one event per
// beat, and moves every other track's events onto those beats. Not undoable:
// asks first. Nothing happens without a command track.
void FitImprovisation();

}  // namespace melo
