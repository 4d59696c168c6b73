// Pitch names and the key signature. Part of the song model.
#pragma once

#include <cstdint>

namespace melo {

// A pitch value with bit 7 set (128 + pitch class) stands for that pitch
// class in any octave; only pattern fields use it.
constexpr int kAnyOctave = 128;

int KeySignature();            // tonic 0..12 (0 C, 1 Db, ... 11 B, 12 C)
bool KeySignatureUsesFlats();  // tonics 1, 3, 5, 6, 8, 10
// Values outside 0..12 are ignored (false); requests the Key redraw.
bool SetKeySignature(int tonic);

// The names the Settings dialog offers for tonics 0..11.
extern const char* const kTonicNames[12];

// Three characters: the name in the current spelling and the octave
// character; "?" as the octave of an any-octave value. Into `out`
// (4 bytes), or into a buffer that the next call overwrites.
void PitchToTextTo(int pitch, char out[4]);
const char* PitchToText(int pitch);

// 0..127, 128 + pitch class for "?" when wildcards are allowed, or -1.
int TextToPitch(const char* text, bool wildcard_allowed);

}  // namespace melo
