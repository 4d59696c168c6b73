// The settings file MELODECK.INI: the machine's defaults known before
// anything else starts (the MIDI interface's port and interrupt, the work
// directory, the screen colours). 97 bytes, little-endian, no header:
//   0  u16       interface base port
//   2  u8        interface interrupt (IRQ)
//   3  66 bytes  work directory, zero-terminated ("" = the current one)
//  69  24 bytes  colours: 8 roles x (highlight, foreground, background)
//  93  4 bytes   kept as read and written back unchanged
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melo {

constexpr char kSettingsFileName[] = "MELODECK.INI";
constexpr size_t kSettingsFileSize = 97;
constexpr size_t kWorkDirectoryField = 66;
constexpr uint16_t kDefaultInterfacePort = 0x330;
constexpr uint8_t kDefaultInterfaceIrq = 2;

// The built-in defaults, the colour set included.
void ResetSettings();

enum class SettingsRead : uint8_t {
  kNotFound,  // no file, or it cannot be opened: the defaults stay
  kRead,      // every field taken
  kShort,     // the fields read whole were taken, the rest kept
};

// Finds MELODECK.INI with the data file finder and reads it. A short file
// prints "Error reading MELODECK.INI.  Press a key...\a" on standard output
// and waits for a key (WaitForConsoleKey).
SettingsRead ReadSettings();

// Takes the fields that `size` bytes hold whole, in file order; true when
// all five were there. Colours are kept to their ranges (foregrounds 0-15,
// backgrounds 0-7).
bool DecodeSettings(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeSettings();

// Where WriteSettings writes: the file the finder found, else MELODECK.INI
// in the user's configuration directory ("" when there is none).
std::string SettingsWritePath();
// Replaces the file as a whole, creating the configuration directory when
// needed. On failure the previous file is left as it was and "Error writing
// MELODECK.INI.  Press a key..." is shown in the background window (on
// standard output without a screen) until a key is pressed.
bool WriteSettings();

uint16_t InterfacePort();
void SetInterfacePort(uint16_t port);
uint8_t InterfaceIrq();
void SetInterfaceIrq(uint8_t irq);
// The directory start-up changes to; "" for the current one.
const char* SettingsWorkDirectory();
// False (unchanged) when it does not fit the field with its terminator.
bool SetSettingsWorkDirectory(const char* directory);

}  // namespace melo
