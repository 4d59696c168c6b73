// Pitch names spelled by the key signature, and their parser.
#include "song/pitch.h"

#include "song/redraw.h"

namespace melo {

const char* const kTonicNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

namespace {

constexpr int kMaxTonic = 12;        // 12 is C again, spelled with sharps
constexpr int kMaxPitch = 127;
constexpr int kMaxAnyOctave = kAnyOctave + 11;
// One character holds the octave: digits for 0..9 and the Roman ten for the
// top octave (120..127), which is neither a digit nor a note letter.
constexpr char kOctaveTen = 'X';

int g_tonic = 0;
bool g_flats = false;

const char kSharpNames[12][3] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
const char kFlatNames[12][3] = {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "};

// Semitones above C of the letters A..G.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

char g_text[4];

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

int KeySignature() { return g_tonic; }

bool KeySignatureUsesFlats() { return g_flats; }

bool SetKeySignature(int tonic) {
  if (tonic < 0 || tonic > kMaxTonic) return false;
  g_tonic = tonic;
  g_flats = tonic == 1 || tonic == 3 || tonic == 5 || tonic == 6 || tonic == 8 || tonic == 10;
  RequestRedraw(kRedrawKey);
  return true;
}

void PitchToTextTo(int pitch, char out[4]) {
  if (pitch < 0 || pitch > kMaxAnyOctave || (pitch > kMaxPitch && pitch < kAnyOctave)) {
    out[0] = out[1] = out[2] = '?';
    out[3] = '\0';
    return;
  }
  // An any-octave value names its pitch class, not (value mod 12).
  const bool any_octave = pitch >= kAnyOctave;
  const int pitch_class = any_octave ? pitch - kAnyOctave : pitch % 12;
  const char* name = (g_flats ? kFlatNames : kSharpNames)[pitch_class];
  out[0] = name[0];
  out[1] = name[1];
  if (any_octave) {
    out[2] = '?';
  } else {
    const int octave = pitch / 12;
    out[2] = octave < 10 ? char('0' + octave) : kOctaveTen;
  }
  out[3] = '\0';
}

const char* PitchToText(int pitch) {
  PitchToTextTo(pitch, g_text);
  return g_text;
}

int TextToPitch(const char* text, bool wildcard_allowed) {
  if (text == nullptr) return -1;
  const char* p = text;
  while (*p == ' ') ++p;
  const char letter = Upper(*p);
  if (letter < 'A' || letter > 'G') return -1;
  ++p;
  if (*p == '\0') return -1;
  int semitone = kLetterSemitone[letter - 'A'];
  // The accidental; any other character is already the octave.
  const char accidental = Upper(*p);
  if (accidental == 'B') {
    --semitone;
    ++p;
  } else if (accidental == '#') {
    ++semitone;
    ++p;
  } else if (accidental == ' ') {
    ++p;
  }
  // Cb is the B below, B# the C above.
  int octave_adjust = 0;
  if (semitone < 0) {
    semitone += 12;
    octave_adjust = -1;
  } else if (semitone > 11) {
    semitone -= 12;
    octave_adjust = 1;
  }
  int octave;
  if (*p >= '0' && *p <= '9') {
    octave = *p - '0';
  } else if (*p == kOctaveTen) {
    octave = 10;
  } else if (*p == '?' && wildcard_allowed) {
    return kAnyOctave + semitone;
  } else {
    return -1;
  }
  const int pitch = (octave + octave_adjust) * 12 + semitone;
  return pitch >= 0 && pitch <= kMaxPitch ? pitch : -1;
}

}  // namespace melo
