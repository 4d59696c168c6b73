// Times as text: measure:beat:tick through the meter map, or SMPTE time code
// through the tempo map.
#include "song/timefmt.h"

#include <cstdio>

#include "song/errors.h"

namespace melo {

static const char kModule[] = "meter";

namespace {

int g_format = kFormatMbt;

// One buffer per format, so that a caller may hold an mbt text and an SMPTE
// text at the same time.
char g_buffers[5][kTimeTextSize];

// The frame rate code each format sets; 0 for none.
constexpr int kFormatFrameRate[5] = {0, 24, 25, 29, 30};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads text the way a "%u" conversion followed by "%c" conversions would,
// without ever reading past the terminating zero and without overflow.
struct Scanner {
  const char* p;

  // Blanks, an optional plus sign and digits. A number too large for 32 bits
  // saturates. A minus sign is not a number here: a time is never negative.
  bool Number(uint32_t& value) {
    const char* q = p;
    while (IsBlank(*q)) ++q;
    if (*q == '+') ++q;
    if (!IsDigit(*q)) return false;
    uint32_t v = 0;
    for (; IsDigit(*q); ++q) {
      const uint32_t digit = uint32_t(*q - '0');
      v = v > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : v * 10 + digit;
    }
    value = v;
    p = q;
    return true;
  }

  // Any one character, blanks included; false at the end of the text.
  bool AnyChar() {
    if (*p == '\0') return false;
    ++p;
    return true;
  }
};

// Reads up to `n` numbers, each after the first preceded by any one
// character; stops at the first part that is missing, leaving the rest of
// `values` as they were.
void ScanFields(const char* text, uint32_t* values, int n) {
  if (text == nullptr) return;
  Scanner s{text};
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !s.AnyChar()) return;
    if (!s.Number(values[i])) return;
  }
}

// The song's SMPTE offset is a time code: it keeps its hours, minutes,
// seconds and frames at the new rate. The tempo map's start frames are
// counted at the rate, so they are derived again (SetSmpteOffset does it).
void ChangeFrameRate(int rate) {
  const SmpteTime offset = FramesToSmpte(SmpteOffset());
  SetFrameRate(rate);
  const uint32_t frames = SmpteToFrames(offset, false);
  if (frames != SmpteOffset()) {
    SetSmpteOffset(frames);
  } else {
    RecomputeTempoMap(g_tempo, 0);
  }
}

}  // namespace

int CurrentTimeFormat() { return g_format; }

bool SelectTimeFormat(int format) {
  if (format < kFormatMbt || format > kFormatSmpte30) {
    MELO_INTERNAL_ERROR("Unknown time format");
    return false;
  }
  // Measure:beat:tick leaves the frame rate of the song as it is.
  const int rate = kFormatFrameRate[format];
  if (rate != 0 && rate != FrameRateCode()) ChangeFrameRate(rate);
  g_format = format;
  return true;
}

void FormatTimeTo(const TempoMap& tempo, const MeterMap& meter, uint32_t t, char out[kTimeTextSize]) {
  if (g_format == kFormatMbt) {
    const MeasureBeatTick m = TimeToMbt(meter, t);
    std::snprintf(out, kTimeTextSize, "%5u:%02u:%03u", unsigned(m.measure), unsigned(m.beat), unsigned(m.tick));
  } else {
    const SmpteTime s = FramesToSmpte(TickToFrame(tempo, t));
    std::snprintf(out, kTimeTextSize, " %02u:%02u:%02u:%02u", unsigned(s.hours), unsigned(s.minutes),
                  unsigned(s.seconds), unsigned(s.frames));
  }
}

const char* FormatTime(const TempoMap& tempo, const MeterMap& meter, uint32_t t) {
  char* out = g_buffers[g_format];
  FormatTimeTo(tempo, meter, t, out);
  return out;
}

MeasureBeatTick ParseTime(const TempoMap& tempo, const MeterMap& meter, const char* text) {
  if (g_format == kFormatMbt) {
    uint32_t v[3] = {1, 1, 0};
    ScanFields(text, v, 3);
    // Measures and beats count from 1; a typed 0 means the first.
    return MeasureBeatTick{v[0] == 0 ? 1 : v[0], v[1] == 0 ? 1 : v[1], v[2]};
  }
  uint32_t v[4] = {0, 0, 0, 0};
  ScanFields(text, v, 4);
  // A time before the song's start (the SMPTE offset) is its start.
  const uint32_t frames = SmpteToFrames(SmpteTime{v[0], v[1], v[2], v[3]}, true);
  return TimeToMbt(meter, FrameToTick(tempo, frames));
}

}  // namespace melo
