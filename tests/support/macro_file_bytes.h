// Builds macro files byte by byte for the tests, independently of the
// program's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace melo::testing {

class MacroFileBytes {
 public:
  // The letters, 0x1A and the two words.
  explicit MacroFileBytes(uint16_t version = 0x0100, uint16_t second = 0x0100) {
    bytes_.assign({'T', 'O', 'L', 'V', 'E', 'X', '-', 'M', 'A', 'C', 'R', 'O', 0x1A});
    Word(version);
    Word(second);
  }
  // No header at all.
  static MacroFileBytes Raw() { return MacroFileBytes(std::vector<uint8_t>{}); }

  MacroFileBytes& Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  MacroFileBytes& Word(uint16_t value) {
    bytes_.push_back(uint8_t(value & 0xFF));
    bytes_.push_back(uint8_t(value >> 8));
    return *this;
  }
  MacroFileBytes& Record(uint16_t hotkey, const std::vector<uint16_t>& keys) {
    return RecordClaiming(hotkey, uint16_t(keys.size()), keys);
  }
  // A record whose count says `count` whatever keys follow.
  MacroFileBytes& RecordClaiming(uint16_t hotkey, uint16_t count, const std::vector<uint16_t>& keys) {
    Word(hotkey);
    Word(count);
    for (uint16_t key : keys) Word(key);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  explicit MacroFileBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<uint8_t> bytes_;
};

// Keys of a text, one per character.
inline std::vector<uint16_t> KeysOf(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}

}  // namespace melo::testing
