// The meter map: measures and beats over ticks. Module "meter".
//
// One heap block of entries in ascending measure order; there is always at
// least one, starting at measure 1, tick 0. Only measure, beats and unit
// carry information; the rest is derived and recomputed on every change and
// after loading. Ticks per beat is kept wider here than in the work file's
// byte, so that whole- and half-note beats at large time bases stay right.
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

constexpr int kMaxBeatUnit = 5;  // 0 whole .. 5 thirty-second

struct MeterEntry {
  uint32_t start_time;         // derived
  uint16_t measure;            // counted from 1
  uint8_t beats;               // beats per measure, 1..255
  uint8_t unit;                // beat unit as a power of two, 0..5
  uint16_t ticks_per_beat;     // derived: 4 x time base / 2^unit
  uint16_t unused;
  uint32_t ticks_per_measure;  // derived
};

struct MeterMap {
  Handle handle = kNullHandle;
  uint16_t count = 0;
};

// The song's meter map.
extern MeterMap g_meter;

struct MeasureBeatTick {
  uint32_t measure;  // from 1
  uint32_t beat;     // from 1
  uint32_t tick;     // from 0
};

// Entries (valid until the heap next moves blocks); null for an empty map.
MeterEntry* MeterEntries(const MeterMap& map);

// One entry at measure 1, tick 0; selects time format 0. Beats of 0 become 1
// and a unit beyond 5 becomes 5. False when the block cannot be allocated.
bool InitMeterMap(MeterMap& map, int beats, int unit, bool send);
// Frees the block and initialises with 4/4.
bool ResetMeterMap(MeterMap& map, bool send);
void FreeMeterMap(MeterMap& map);
// Clamps every entry's beats and unit, puts the first at measure 1 and
// derives the rest from entry `from` on (after loading or any change).
void RecomputeMeterMap(MeterMap& map, int from = 0);

int MeterEntryAtTime(const MeterMap& map, uint32_t t);
int MeterEntryAtMeasure(const MeterMap& map, uint32_t measure);
int BeatsPerMeasureAt(const MeterMap& map, uint32_t t);
int BeatUnitAt(const MeterMap& map, uint32_t t);
uint32_t TicksPerBeatAt(const MeterMap& map, uint32_t t);
uint32_t TicksPerMeasureAt(const MeterMap& map, uint32_t t);

// Changes the entry in effect at t.
void SetMeterAtTime(MeterMap& map, uint32_t t, int beats, int unit, bool send);
// Inserts an entry at the measure containing t unless one starts exactly at
// t, then sets it. False when the block cannot grow.
bool AddMeterChangeAtTime(MeterMap& map, uint32_t t, int beats, int unit, bool send);
// Inserts or replaces the entry starting at measure m, and sends the meter.
bool AddMeterChangeAtMeasure(MeterMap& map, uint32_t measure, int beats, int unit);

// Gives the interface beats per measure and MIDI clocks per beat at t;
// without force nothing is sent when both equal what was sent last.
void SendMeterAt(const MeterMap& map, uint32_t t, bool force);

MeasureBeatTick TimeToMbt(const MeterMap& map, uint32_t t);
uint32_t MbtToTime(const MeterMap& map, const MeasureBeatTick& mbt);

uint32_t MeasureOf(const MeterMap& map, uint32_t t);
uint32_t MeasureStart(const MeterMap& map, uint32_t t);
uint32_t MeasureEnd(const MeterMap& map, uint32_t t);
uint32_t NextMeasureStart(const MeterMap& map, uint32_t t);
uint32_t PreviousMeasureStart(const MeterMap& map, uint32_t t);
uint32_t NextBeat(const MeterMap& map, uint32_t t);
uint32_t PreviousBeat(const MeterMap& map, uint32_t t);

// Every start time x new / old, then the derived fields for the new base
// (the time base has already changed).
void RescaleMeterMap(MeterMap& map, int new_base, int old_base);

}  // namespace melo
