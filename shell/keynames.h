// Keystroke names: how keys are shown and typed in the macro editor and in
// keyblend's duplicate prompt. Codes are 16-bit: ASCII for ordinary keys,
// 256 + scan code for extended keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace melo {

// The name of the key: "{ENTER}", "{F5}", "{ALT-Q}", "{CTRL-A}", "{400}",
// a printable character itself, "{?}" for a key without a name.
std::string KeyName(uint16_t code);

// The key a name stands for, 0 when the text is not a keystroke name. A
// single character is itself; other names are read without regard to case.
uint16_t ParseKeyName(std::string_view text);

}  // namespace melo
