#include "shell/macros.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "song/bytes.h"
#include "song/errors.h"
#include "song/heapmem.h"

namespace melo {
namespace {

static const char kModule[] = "macros";

const char kMagic[] = "TOLVEX-MACRO";
constexpr size_t kMagicBytes = 12;
constexpr uint8_t kMagicEnd = 0x1A;
constexpr uint16_t kSecondWord = 0x0100;

// A block holds the hotkey, the count and the keys, 16 bits each.
constexpr uint32_t kBlockHeaderWords = 2;

Handle g_slots[kMacroSlots];
bool g_changed = false;

struct SlotsInit {
  SlotsInit() {
    for (Handle& h : g_slots) h = kNullHandle;
  }
} g_slots_init;

uint16_t BlockWord(Handle handle, uint32_t index) {
  uint16_t value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(HeapAddress(handle)) + 2 * index, 2);
  return value;
}

uint16_t SlotHotkey(int slot) { return BlockWord(g_slots[slot], 0); }
uint16_t SlotCount(int slot) { return BlockWord(g_slots[slot], 1); }

bool HeaderMatches(const uint8_t* data, size_t size) {
  if (size < kMacroHeaderBytes) return false;
  if (std::memcmp(data, kMagic, kMagicBytes) != 0 || data[kMagicBytes] != kMagicEnd) return false;
  return (Le16(data + kMagicBytes + 1) >> 8) == 1;
}

// Every record lies inside the file, and nothing is left over.
bool RecordsFit(const uint8_t* data, size_t size) {
  size_t at = kMacroHeaderBytes;
  while (at < size) {
    if (size - at < 4) return false;
    const size_t keys = Le16(data + at + 2);
    at += 4;
    if ((size - at) / 2 < keys) return false;
    at += 2 * keys;
  }
  return true;
}

// The keys of a record are little-endian bytes; the block wants words.
MacroStoreStatus StoreRecord(uint16_t hotkey, const uint8_t* bytes, size_t count) {
  std::vector<uint16_t> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i] = Le16(bytes + 2 * i);
  return StoreMacro(hotkey, keys.data(), count);
}

}  // namespace

void InitMacros() {
  for (Handle& h : g_slots) h = kNullHandle;
  g_changed = false;
}

void ClearMacros() {
  for (Handle& h : g_slots) {
    if (h != kNullHandle) HeapFree(h);
    h = kNullHandle;
  }
}

int FindMacroSlot(uint16_t hotkey) {
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    if (g_slots[slot] != kNullHandle && SlotHotkey(slot) == hotkey) return slot;
  }
  return -1;
}

MacroStoreStatus StoreMacro(uint16_t hotkey, const uint16_t* keys, size_t count) {
  int slot = FindMacroSlot(hotkey);
  if (count == 0) {
    if (slot >= 0) DeleteMacro(hotkey);
    return MacroStoreStatus::kOk;
  }
  if (count > 0xFFFF) {
    MELO_INTERNAL_ERROR("Macro too long");
    return MacroStoreStatus::kOutOfMemory;
  }
  if (slot < 0) {
    for (slot = 0; slot < kMacroSlots && g_slots[slot] != kNullHandle; ++slot) {
    }
    if (slot == kMacroSlots) return MacroStoreStatus::kTableFull;
  }
  // The new block first, so that a failure keeps the older macro.
  const Handle block = HeapAlloc(uint32_t(2 * (kBlockHeaderWords + count)));
  if (block == kNullHandle) return MacroStoreStatus::kOutOfMemory;
  auto* data = static_cast<uint8_t*>(HeapAddress(block));
  const uint16_t head[kBlockHeaderWords] = {hotkey, uint16_t(count)};
  std::memcpy(data, head, sizeof head);
  std::memcpy(data + sizeof head, keys, 2 * count);
  if (g_slots[slot] != kNullHandle) HeapFree(g_slots[slot]);
  g_slots[slot] = block;
  g_changed = true;
  return MacroStoreStatus::kOk;
}

bool DeleteMacro(uint16_t hotkey) {
  const int slot = FindMacroSlot(hotkey);
  if (slot < 0) return false;
  HeapFree(g_slots[slot]);
  g_slots[slot] = kNullHandle;
  g_changed = true;
  return true;
}

int CountMacros() {
  int count = 0;
  for (Handle h : g_slots) count += h != kNullHandle;
  return count;
}

std::vector<uint16_t> ListHotkeys() {
  std::vector<uint16_t> hotkeys;
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    if (g_slots[slot] != kNullHandle) hotkeys.push_back(SlotHotkey(slot));
  }
  return hotkeys;
}

bool GetMacroKeys(uint16_t hotkey, std::vector<uint16_t>& keys) {
  keys.clear();
  const int slot = FindMacroSlot(hotkey);
  if (slot < 0) return false;
  keys.resize(SlotCount(slot));
  std::memcpy(keys.data(), static_cast<const uint8_t*>(HeapAddress(g_slots[slot])) + 2 * kBlockHeaderWords,
              2 * keys.size());
  return true;
}

bool MacrosChanged() { return g_changed; }
void SetMacrosChanged(bool changed) { g_changed = changed; }

MacroFileStatus ReadMacroBytes(const uint8_t* data, size_t size, const MacroReadOptions& options) {
  if (!HeaderMatches(data, size)) return MacroFileStatus::kBadHeader;
  if (!RecordsFit(data, size)) return MacroFileStatus::kTruncated;
  const bool was_changed = g_changed;
  MacroFileStatus status = MacroFileStatus::kOk;
  size_t at = kMacroHeaderBytes;
  while (at < size && status == MacroFileStatus::kOk) {
    const uint16_t hotkey = Le16(data + at);
    const size_t count = Le16(data + at + 2);
    const uint8_t* keys = data + at + 4;
    at += 4 + 2 * count;
    if (count == 0) continue;
    if (FindMacroSlot(hotkey) >= 0 && options.on_duplicate) {
      const DuplicateChoice choice = options.on_duplicate(hotkey, options.context);
      if (choice == DuplicateChoice::kGiveUp) status = MacroFileStatus::kNoAnswer;
      if (choice != DuplicateChoice::kTakeRecord) continue;
    }
    switch (StoreRecord(hotkey, keys, count)) {
      case MacroStoreStatus::kOk:
        break;
      case MacroStoreStatus::kTableFull:
        status = MacroFileStatus::kTableFull;
        break;
      case MacroStoreStatus::kOutOfMemory:
        status = MacroFileStatus::kOutOfMemory;
        break;
    }
  }
  g_changed = was_changed;
  return status;
}

void EncodeMacroFile(std::vector<uint8_t>& out) {
  out.assign(kMagic, kMagic + kMagicBytes);
  out.push_back(kMagicEnd);
  PutLe16(out, kMacroFileVersion);
  PutLe16(out, kSecondWord);
  std::vector<uint16_t> keys;
  for (uint16_t hotkey : ListHotkeys()) {
    GetMacroKeys(hotkey, keys);
    PutLe16(out, hotkey);
    PutLe16(out, uint16_t(keys.size()));
    for (uint16_t key : keys) PutLe16(out, key);
  }
}

MacroFileStatus LoadMacroFile(const std::string& path) {
  ClearMacros();
  g_changed = false;
  std::vector<uint8_t> bytes;
  int error = 0;
  MacroFileStatus status = MacroFileStatus::kOk;
  if (!ReadWholeFile(path, bytes, kMaxMacroFileBytes, &error)) {
    if (error == ENOENT) return MacroFileStatus::kCannotRead;
    status = MacroFileStatus::kCannotRead;
  } else {
    status = ReadMacroBytes(bytes.data(), bytes.size());
  }
  if (status != MacroFileStatus::kOk) {
    ClearMacros();
    ReportError("Error loading macro file.", "File not valid.");
  }
  return status;
}

MacroFileStatus SaveMacroFile(const std::string& path, int* error) {
  std::vector<uint8_t> bytes;
  EncodeMacroFile(bytes);
  if (!WriteFileAtomically(path, bytes.data(), bytes.size(), error)) return MacroFileStatus::kCannotWrite;
  return MacroFileStatus::kOk;
}

}  // namespace melo
