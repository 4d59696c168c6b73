// Times as text in the current time format: measure:beat:tick or one of the
// four SMPTE formats. Part of module "meter".
#pragma once

#include <cstdint>

#include "song/meter.h"
#include "song/tempo.h"

namespace melo {

enum TimeFormat : int {
  kFormatMbt = 0,
  kFormatSmpte24 = 1,
  kFormatSmpte25 = 2,
  kFormatSmpte30Drop = 3,
  kFormatSmpte30 = 4,
};

// Room for the largest measure a 32-bit time can reach: "4294967295:255:65535".
constexpr int kTimeTextSize = 24;

int CurrentTimeFormat();
// 0-4; an SMPTE format also sets the frame rate. When the rate changes, the
// SMPTE offset keeps its time code and the song's tempo map (g_tempo) is
// derived again at the new rate. Another value is an internal error
// "Unknown time format" and changes nothing.
bool SelectTimeFormat(int format);

// "%5u:%02u:%03u" or " %02u:%02u:%02u:%02u" into `out`.
void FormatTimeTo(const TempoMap& tempo, const MeterMap& meter, uint32_t t, char out[kTimeTextSize]);
// The same into a buffer per format that the next call of that format
// overwrites.
const char* FormatTime(const TempoMap& tempo, const MeterMap& meter, uint32_t t);

// Never fails: missing parts take their defaults (1:1:0, or 00:00:00:00
// clamped to the SMPTE offset). The result is measure:beat:tick; turn it
// into ticks with MbtToTime.
MeasureBeatTick ParseTime(const TempoMap& tempo, const MeterMap& meter, const char* text);

}  // namespace melo
