// Keyboard macros: the table of recorded macros and the macro file, shared by
// the sequencer and keyblend.
//
// A macro is a hotkey and the keys it expands into. The table has 64 slots;
// each macro lives in its own handle-heap block (hotkey, count, keys, 16 bits
// each). A hotkey has at most one macro.
//
// The macro file ("MELODECK.MAC"), little-endian: the letters "TOLVEX-MACRO",
// 0x1A, a version word whose high byte must be 1, a word readers ignore, then
// records (hotkey, count n, n keys) to the end of the file. Records with
// n = 0 are skipped. Writers put the used slots in slot order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melo {

constexpr int kMacroSlots = 64;
constexpr char kMacroFileName[] = "MELODECK.MAC";
constexpr size_t kMacroHeaderBytes = 17;
constexpr uint16_t kMacroFileVersion = 0x0100;
// Far more than 64 macros of 65,535 keys; larger files are not macro files.
constexpr uint64_t kMaxMacroFileBytes = 16u << 20;

// Forgets the table without freeing its blocks: after a new heap is created.
void InitMacros();
// Frees every macro; the changed flag is left as it was.
void ClearMacros();

// Slot of the hotkey's macro, -1 when it has none.
int FindMacroSlot(uint16_t hotkey);

enum class MacroStoreStatus {
  kOk,
  kTableFull,    // no macro of that hotkey and all 64 slots used
  kOutOfMemory,  // the heap has no block for the keys
};

// Replaces the hotkey's macro in its slot, else takes the first free slot.
// No keys deletes the hotkey's macro and stores nothing. On failure the table
// is as it was (an older macro of the hotkey stays). Sets the changed flag.
MacroStoreStatus StoreMacro(uint16_t hotkey, const uint16_t* keys, size_t count);
// False when the hotkey has no macro. Sets the changed flag.
bool DeleteMacro(uint16_t hotkey);
int CountMacros();
// The hotkeys of the used slots, in slot order.
std::vector<uint16_t> ListHotkeys();
// The keys of the hotkey's macro; false (and `keys` empty) when it has none.
bool GetMacroKeys(uint16_t hotkey, std::vector<uint16_t>& keys);

// Set when a macro is stored or deleted, not while a file is loading.
bool MacrosChanged();
void SetMacrosChanged(bool changed);

enum class MacroFileStatus {
  kOk,
  kCannotRead,   // the file cannot be opened or read (`error` says why)
  kBadHeader,    // not a macro file, or a version this program cannot read
  kTruncated,    // a record runs past the end of the file
  kTableFull,    // more macros than the table holds
  kOutOfMemory,  // the heap has no block for a macro
  kNoAnswer,     // the duplicate handler gave up
  kCannotWrite,  // the file cannot be written (`error` says why)
};

// What to do with a record whose hotkey already has a macro.
enum class DuplicateChoice { kKeepTable, kTakeRecord, kGiveUp };

struct MacroReadOptions {
  // Null: the record replaces the table's macro.
  DuplicateChoice (*on_duplicate)(uint16_t hotkey, void* context) = nullptr;
  void* context = nullptr;
};

// Adds the file's macros to the table, without clearing it and without
// setting the changed flag. The whole layout is checked before anything is
// stored, so a truncated or foreign file changes nothing; a table that
// fills up or memory that runs out fails with the macros before it stored.
MacroFileStatus ReadMacroBytes(const uint8_t* data, size_t size, const MacroReadOptions& options = {});
// The table in the file layout.
void EncodeMacroFile(std::vector<uint8_t>& out);

// The sequencer's load: clears the table and reads the file. A missing file
// is not an error (kCannotRead with ENOENT, no message); any other failure
// reports "Error loading macro file." / "File not valid." and leaves the
// table empty. Clears the changed flag.
MacroFileStatus LoadMacroFile(const std::string& path);
// Replaces the file atomically: on failure the previous file is as it was
// and `*error` holds the errno value.
MacroFileStatus SaveMacroFile(const std::string& path, int* error);

}  // namespace melo
