// Decodes the bytes a terminal sends for keys into the program's key codes
// (see terminal.h). A pure incremental decoder: feed it one byte at a time;
// while it holds the start of an escape sequence it answers nothing and
// waits. The caller reads the next byte with a short timeout
// (kEscapeDelayMs) while KeyDecoderWaiting is true and calls
// KeyDecoderTimeout when none comes: that is how a lone ESC becomes Escape.
#pragma once

#include <cstdint>

#include "platform/terminal.h"

namespace melo {

constexpr int kEscapeDelayMs = 25;

struct KeyDecoder {
  uint8_t state;       // where in a sequence the decoder is
  bool meta_bit;       // a byte with bit 7 set is Alt + the byte without it
  bool overflow;       // too many parameters: the sequence is dropped
  uint8_t count;       // parameters so far
  bool mouse_marker;    // the sequence began CSI <: an SGR mouse report
  bool mouse_ready;     // a mouse report is waiting in mouse
  uint16_t params[4];  // numeric parameters of the sequence
  MouseEvent mouse;
};

// A decoder in its ground state. With meta_bit, bytes 0x80-0xFF are taken
// as Alt + (byte & 0x7F); without it they are passed through as they are.
KeyDecoder MakeKeyDecoder(bool meta_bit);

// Feeds one byte; writes the completed key codes (0, 1 or 2) to out and
// returns how many.
int KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte, uint16_t out[2]);

// xterm's SGR mouse reports (CSI < b ; col ; row M or m, from modes 1002
// and 1006) are decoded too: a feed that completes one returns 0 keys and
// this then gives the event once (buttons 1 and 3 of xterm are our 1 and 2;
// the wheel and the middle button are dropped).
bool KeyDecoderTakeMouse(KeyDecoder* decoder, MouseEvent* event);

// True while the decoder holds an unfinished sequence.
bool KeyDecoderWaiting(const KeyDecoder* decoder);

// No byte came within the escape delay: a lone ESC is Escape, ESC O is
// Alt-O, ESC [ is Escape followed by '['; a partial sequence beyond that is
// dropped. Returns how many key codes were written (0-2).
int KeyDecoderTimeout(KeyDecoder* decoder, uint16_t out[2]);

}  // namespace melo
