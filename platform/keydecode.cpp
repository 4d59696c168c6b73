#include "platform/keydecode.h"

#include "platform/terminal.h"

namespace melo {
namespace {

enum State : uint8_t { kGround, kEsc, kCsi, kSs3 };

// The one table of escape sequences. A sequence is CSI (ESC [) or SS3
// (ESC O), optional numeric parameters, and a final byte; for '~' the first
// parameter names the key. xterm adds the modifier as the next parameter:
// 1 + (1 Shift, 2 Alt, 4 Ctrl). A code of 0 falls back to the plain key.
struct SequenceKey {
  char final_byte;
  uint8_t number;  // first parameter of a '~' sequence, else 0
  uint16_t plain, shift, alt, ctrl;
};

constexpr SequenceKey kSequences[] = {
    {'P', 0, 315, 340, 360, 350},  // F1
    {'Q', 0, 316, 341, 361, 351},  // F2
    {'R', 0, 317, 342, 362, 352},  // F3
    {'S', 0, 318, 343, 363, 353},  // F4
    {'~', 11, 315, 340, 360, 350},  // F1-F4 in the older VT220 form
    {'~', 12, 316, 341, 361, 351},
    {'~', 13, 317, 342, 362, 352},
    {'~', 14, 318, 343, 363, 353},
    {'~', 15, 319, 344, 364, 354},  // F5
    {'~', 17, 320, 345, 365, 355},
    {'~', 18, 321, 346, 366, 356},
    {'~', 19, 322, 347, 367, 357},
    {'~', 20, 323, 348, 368, 358},
    {'~', 21, 324, 349, 369, 359},  // F10
    {'A', 0, kKeyUp, 0, 0, 0},
    {'B', 0, kKeyDown, 0, 0, 0},
    {'C', 0, kKeyRight, 0, 0, kKeyCtrlRight},
    {'D', 0, kKeyLeft, 0, 0, kKeyCtrlLeft},
    {'H', 0, kKeyHome, 0, 0, kKeyCtrlHome},
    {'F', 0, kKeyEnd, 0, 0, kKeyCtrlEnd},
    {'~', 1, kKeyHome, 0, 0, kKeyCtrlHome},  // tmux and the Linux console
    {'~', 7, kKeyHome, 0, 0, kKeyCtrlHome},  // rxvt
    {'~', 4, kKeyEnd, 0, 0, kKeyCtrlEnd},
    {'~', 8, kKeyEnd, 0, 0, kKeyCtrlEnd},
    {'~', 2, kKeyInsert, 0, 0, 0},
    {'~', 3, kKeyDelete, 0, 0, 0},
    {'~', 5, kKeyPgUp, 0, 0, kKeyCtrlPgUp},
    {'~', 6, kKeyPgDn, 0, 0, kKeyCtrlPgDn},
    {'Z', 0, kKeyShiftTab, kKeyShiftTab, kKeyShiftTab, kKeyShiftTab},
};

// The key of a finished sequence, 0 when the table has none.
uint16_t LookUp(const KeyDecoder& d, uint8_t final_byte) {
  unsigned number = 0, modifier = 1;
  if (final_byte == '~') {
    if (d.count < 1) return 0;
    number = d.params[0];
    if (d.count > 1) modifier = d.params[1];
  } else if (d.count > 0) {
    // CSI 1 ; m P is xterm's form, SS3 m P (one parameter) an older one.
    modifier = d.params[d.count - 1];
  }
  if (modifier == 0) modifier = 1;
  unsigned bits = modifier - 1;
  for (const SequenceKey& entry : kSequences) {
    if (entry.final_byte != final_byte || entry.number != number) continue;
    // Ctrl wins over Alt, Alt over Shift, when several are held.
    uint16_t key = (bits & 4) ? entry.ctrl : (bits & 2) ? entry.alt : (bits & 1) ? entry.shift : 0;
    return key ? key : entry.plain;
  }
  return 0;
}

// A plain byte as a key: DEL is the PC's backspace.
uint16_t PlainKey(uint8_t byte) { return byte == 0x7F ? uint16_t{kKeyBackspace} : uint16_t{byte}; }

// Alt + the byte; other keys with Alt held give the key alone.
uint16_t AltKey(uint8_t byte) {
  char c = static_cast<char>(byte);
  if (uint16_t key = AltLetterKey(c)) return key;
  if (uint16_t key = AltDigitKey(c)) return key;
  return PlainKey(byte);
}

void Reset(KeyDecoder* d) {
  d->state = kGround;
  d->overflow = false;
  d->mouse_marker = false;
  d->count = 0;
}

// A finished SGR mouse report; false for those we do not use.
bool MouseReport(const KeyDecoder& d, uint8_t final_byte, MouseEvent* event) {
  if (d.overflow || d.count != 3 || d.params[1] == 0 || d.params[2] == 0) return false;
  unsigned b = d.params[0];
  if (b & 64) return false;  // the wheel
  unsigned which = b & 3;
  if (which == 1) return false;  // the middle button
  uint8_t button = which == 0 ? 1 : which == 2 ? 2 : 0;
  MouseAction action = (b & 32) ? MouseAction::kMotion
                       : final_byte == 'M' ? MouseAction::kPress
                                           : MouseAction::kRelease;
  if (action != MouseAction::kMotion && button == 0) return false;
  *event = {action, button, d.params[2] - 1, d.params[1] - 1};
  return true;
}

}  // namespace

KeyDecoder MakeKeyDecoder(bool meta_bit) {
  KeyDecoder d{};
  d.meta_bit = meta_bit;
  return d;
}

bool KeyDecoderTakeMouse(KeyDecoder* decoder, MouseEvent* event) {
  if (!decoder->mouse_ready) return false;
  decoder->mouse_ready = false;
  *event = decoder->mouse;
  return true;
}

bool KeyDecoderWaiting(const KeyDecoder* decoder) { return decoder->state != kGround; }

int KeyDecoderFeed(KeyDecoder* d, uint8_t byte, uint16_t out[2]) {
  switch (d->state) {
    case kGround:
      if (byte == 0x1B) {
        d->state = kEsc;
        return 0;
      }
      if (byte >= 0x80 && d->meta_bit) {
        out[0] = AltKey(byte & 0x7F);
        return 1;
      }
      out[0] = PlainKey(byte);
      return 1;
    case kEsc:
      if (byte == '[' || byte == 'O') {
        d->state = byte == '[' ? kCsi : kSs3;
        d->count = 0;
        d->overflow = false;
        return 0;
      }
      if (byte == 0x1B) {
        // ESC ESC: the first is Escape, the second may start a sequence.
        out[0] = kKeyEscape;
        return 1;
      }
      Reset(d);
      out[0] = AltKey(byte);
      return 1;
    case kCsi:
    case kSs3:
      break;
  }
  // Inside a sequence: parameters, then a final byte 0x40-0x7E.
  if (byte >= '0' && byte <= '9') {
    if (d->count == 0) d->params[d->count++] = 0;
    uint16_t& p = d->params[d->count - 1];
    p = static_cast<uint16_t>(p < 1000 ? p * 10 + (byte - '0') : p);
    return 0;
  }
  if (byte == ';') {
    if (d->count == 0) d->params[d->count++] = 0;
    if (d->count < 4) {
      d->params[d->count++] = 0;
    } else {
      d->overflow = true;
    }
    return 0;
  }
  if (byte == '<' && d->state == kCsi && d->count == 0 && !d->mouse_marker) {
    d->mouse_marker = true;
    return 0;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    // Private markers and intermediates: no key of ours has them.
    d->overflow = true;
    return 0;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    if (d->mouse_marker) {
      d->mouse_ready = (byte == 'M' || byte == 'm') && MouseReport(*d, byte, &d->mouse);
      Reset(d);
      return 0;
    }
    uint16_t key = d->overflow ? 0 : LookUp(*d, byte);
    Reset(d);
    if (key == 0) return 0;  // unknown: dropped whole
    out[0] = key;
    return 1;
  }
  // A control byte cannot be part of a sequence: drop the partial one and
  // take the byte afresh, so that no key that follows is lost.
  Reset(d);
  return KeyDecoderFeed(d, byte, out);
}

int KeyDecoderTimeout(KeyDecoder* d, uint16_t out[2]) {
  int n = 0;
  if (d->state == kEsc) {
    out[n++] = kKeyEscape;
  } else if (d->state == kSs3 && d->count == 0) {
    out[n++] = AltLetterKey('O');
  } else if (d->state == kCsi && d->count == 0 && !d->overflow && !d->mouse_marker) {
    out[n++] = kKeyEscape;
    out[n++] = '[';
  }
  Reset(d);
  return n;
}

}  // namespace melo
