/*
 * Tests the macro table and its file format below the level of commands and keys. StoreMacro,
 * DeleteMacro and GetMacroKeys work on a fixed number of slots whose keys are kept in the
 * program's own heap, so the heap has to exist before InitMacros. EncodeMacroFile writes the used
 * slots as bytes and ReadMacroBytes merges such bytes into the table, while SaveMacroFile and
 * LoadMacroFile do the same with a file on disk. One changed flag runs through all of it, and the
 * tests pin which calls set it, clear it or leave it alone.
 */
#include "shell/macros.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "support/error_capture.h"
#include "support/macro_file_bytes.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ErrorCapture;
using testing::KeysOf;
using testing::MacroFileBytes;
using testing::ScratchDir;

constexpr uint16_t kF1 = 315;
constexpr uint16_t kF2 = 316;
constexpr uint16_t kF3 = 317;
constexpr uint16_t kF5 = 319;

// Gives each test a fresh heap and an empty table. Teardown clears the macros while their heap is
// still there and then restores the default memory size, which a test may have lowered through
// NewHeap.
class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override { NewHeap(kDefaultDosParagraphs); }
  void TearDown() override {
    ClearMacros();
    HeapSetDosMemory(kDefaultDosParagraphs);
  }
  void NewHeap(uint32_t paragraphs) {
    HeapSetDosMemory(paragraphs);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    InitMacros();
  }
  // Uses EXPECT because gtest allows ASSERT only in functions that return nothing. An unknown
  // hotkey therefore fails the test but still returns.
  static std::vector<uint16_t> Keys(uint16_t hotkey) {
    std::vector<uint16_t> keys;
    EXPECT_TRUE(GetMacroKeys(hotkey, keys)) << hotkey;
    return keys;
  }
  // A failing ASSERT leaves only this helper, so the calling test goes on.
  static void Store(uint16_t hotkey, const std::string& text) {
    const std::vector<uint16_t> keys = KeysOf(text);
    ASSERT_EQ(StoreMacro(hotkey, keys.data(), keys.size()), MacroStoreStatus::kOk);
  }
  // The default options set no duplicate handler, and then a record replaces a macro that has the
  // same hotkey.
  static MacroFileStatus Read(const MacroFileBytes& file, const MacroReadOptions& options = {}) {
    return ReadMacroBytes(file.bytes().data(), file.bytes().size(), options);
  }
  static std::vector<uint8_t> Encoded() {
    std::vector<uint8_t> out;
    EncodeMacroFile(out);
    return out;
  }
  ErrorCapture errors_;
};

// ------------------------------------------------------------ the store

TEST_F(MacroTest, StoringAnExistingHotkeyReplacesItsMacroInTheSameSlot) {
  Store(kF1, "one");
  Store(kF2, "two");
  Store(kF1, "uno, longer than before");
  EXPECT_EQ(FindMacroSlot(kF1), 0);
  EXPECT_EQ(FindMacroSlot(kF2), 1);
  EXPECT_EQ(CountMacros(), 2);
  EXPECT_EQ(Keys(kF1), KeysOf("uno, longer than before"));
  EXPECT_EQ(Keys(kF2), KeysOf("two"));
  EXPECT_EQ(ListHotkeys(), (std::vector<uint16_t>{kF1, kF2}));
}

TEST_F(MacroTest, ANewHotkeyTakesTheFirstFreeSlot) {
  Store(kF1, "a");
  Store(kF2, "b");
  Store(kF3, "c");
  // This frees slot 1 between two used ones. F5 moves in there, so the list, which follows the
  // slots, shows it before the older F3.
  EXPECT_TRUE(DeleteMacro(kF2));
  Store(kF5, "e");
  EXPECT_EQ(FindMacroSlot(kF5), 1);
  EXPECT_EQ(ListHotkeys(), (std::vector<uint16_t>{kF1, kF5, kF3}));
}

TEST_F(MacroTest, DeletingRemovesOnlyThatHotkeysMacro) {
  Store(kF1, "a");
  Store(kF2, "b");
  EXPECT_TRUE(DeleteMacro(kF1));
  EXPECT_FALSE(DeleteMacro(kF1));
  EXPECT_FALSE(DeleteMacro(kF5));
  EXPECT_EQ(FindMacroSlot(kF1), -1);
  // Filled beforehand to show that a failed lookup empties the vector.
  std::vector<uint16_t> keys = {1, 2};
  EXPECT_FALSE(GetMacroKeys(kF1, keys));
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(Keys(kF2), KeysOf("b"));
  EXPECT_EQ(CountMacros(), 1);
}

// A null pointer is accepted with a count of 0. The call then acts as a delete, and it succeeds
// even when the hotkey had no macro.
TEST_F(MacroTest, StoringNoKeysDeletesTheOlderMacroAndStoresNothing) {
  Store(kF1, "a");
  EXPECT_EQ(StoreMacro(kF1, nullptr, 0), MacroStoreStatus::kOk);
  EXPECT_EQ(FindMacroSlot(kF1), -1);
  EXPECT_EQ(StoreMacro(kF2, nullptr, 0), MacroStoreStatus::kOk);
  EXPECT_EQ(CountMacros(), 0);
}

TEST_F(MacroTest, TheTableHoldsSixtyFourMacrosAndStillReplacesWhenFull) {
  // Hotkeys 1000 to 1063 fill slots 0 to 63, so 1063 sits in the last one. A replacement needs no
  // free slot and still works, while the new hotkey 2000 is refused and leaves the changed flag
  // alone.
  for (uint16_t hotkey = 1000; hotkey < 1000 + kMacroSlots; ++hotkey) Store(hotkey, "k");
  EXPECT_EQ(CountMacros(), kMacroSlots);
  SetMacrosChanged(false);
  const std::vector<uint16_t> keys = KeysOf("new");
  EXPECT_EQ(StoreMacro(2000, keys.data(), keys.size()), MacroStoreStatus::kTableFull);
  EXPECT_FALSE(MacrosChanged());
  EXPECT_EQ(FindMacroSlot(2000), -1);
  EXPECT_EQ(StoreMacro(1063, keys.data(), keys.size()), MacroStoreStatus::kOk);
  EXPECT_EQ(Keys(1063), keys);
  EXPECT_EQ(FindMacroSlot(1063), kMacroSlots - 1);
}

TEST_F(MacroTest, TheChangedFlagFollowsStoresAndDeletesButNotLoading) {
  EXPECT_FALSE(MacrosChanged());
  Store(kF1, "a");
  EXPECT_TRUE(MacrosChanged());
  SetMacrosChanged(false);
  EXPECT_FALSE(DeleteMacro(kF2));
  EXPECT_FALSE(MacrosChanged()) << "deleting nothing changes nothing";
  EXPECT_TRUE(DeleteMacro(kF1));
  EXPECT_TRUE(MacrosChanged());

  SetMacrosChanged(false);
  EXPECT_EQ(Read(MacroFileBytes().Record(kF3, KeysOf("x"))), MacroFileStatus::kOk);
  EXPECT_FALSE(MacrosChanged());
  SetMacrosChanged(true);
  EXPECT_EQ(Read(MacroFileBytes().Record(kF5, KeysOf("y"))), MacroFileStatus::kOk);
  EXPECT_TRUE(MacrosChanged()) << "reading keeps the flag as it was";

  ScratchDir dir;
  const std::string path = dir.Write("m.mac", MacroFileBytes().Record(kF1, KeysOf("z")).text());
  // The flag is still set from the step above, so loading a file clears it, whereas ReadMacroBytes
  // leaves it as it was.
  EXPECT_EQ(LoadMacroFile(path), MacroFileStatus::kOk);
  EXPECT_FALSE(MacrosChanged());
}

TEST_F(MacroTest, RunningOutOfHeapFailsCleanlyAndKeepsTheOlderMacro) {
  // 64 paragraphs of 16 bytes are 1024 bytes, while the 2000 keys below need 4000 at two bytes
  // each. The failed replacement must leave "short" readable.
  NewHeap(64);  // 1 KiB
  Store(kF1, "short");
  std::vector<uint16_t> big(2000, 'x');
  SetMacrosChanged(false);
  EXPECT_EQ(StoreMacro(kF1, big.data(), big.size()), MacroStoreStatus::kOutOfMemory);
  EXPECT_EQ(StoreMacro(kF2, big.data(), big.size()), MacroStoreStatus::kOutOfMemory);
  EXPECT_FALSE(MacrosChanged());
  EXPECT_EQ(Keys(kF1), KeysOf("short"));
  EXPECT_EQ(ListHotkeys(), std::vector<uint16_t>{kF1});
  // Filling the heap with small macros ends the same way.
  MacroStoreStatus status = MacroStoreStatus::kOk;
  uint16_t hotkey = 1000;
  std::vector<uint16_t> some(100, 'y');
  // Each macro takes at least 200 bytes for its 100 keys, so the heap runs out after a handful,
  // long before the 64 slots do. The second condition bounds the loop in case that never happens.
  while (status == MacroStoreStatus::kOk && hotkey < 1000 + kMacroSlots)
    status = StoreMacro(hotkey++, some.data(), some.size());
  EXPECT_EQ(status, MacroStoreStatus::kOutOfMemory);
  // The loop has already stepped past the hotkey that was refused, hence the - 1.
  EXPECT_EQ(FindMacroSlot(uint16_t(hotkey - 1)), -1);
  EXPECT_EQ(Keys(1000), some);
  EXPECT_TRUE(errors_.empty());
}

// ------------------------------------------------------------ the file

TEST_F(MacroTest, TheFileHoldsTheHeaderAndTheUsedSlotsInSlotOrder) {
  // F1, F2 and 400 take slots 0, 1 and 2. After F2 is deleted F5 reuses slot 1, so the file has F5
  // before 400 although it was stored last.
  Store(kF1, "ab");
  Store(kF2, "gone");
  Store(400, "{");
  EXPECT_TRUE(DeleteMacro(kF2));
  // The extreme codes 0 and 0xFFFF must pass through unchanged; neither serves as an end mark.
  const std::vector<uint16_t> wide = {0, 0xFFFF, 328};
  ASSERT_EQ(StoreMacro(kF5, wide.data(), wide.size()), MacroStoreStatus::kOk);
  EXPECT_EQ(Encoded(), MacroFileBytes().Record(kF1, KeysOf("ab")).Record(kF5, wide).Record(400, KeysOf("{")).bytes());
  // An empty table still gives a file, made of the header alone.
  InitMacros();
  EXPECT_EQ(Encoded(), MacroFileBytes().bytes());
}

// A record with no keys creates no macro. The second record for F1 replaces the first one and
// keeps its slot, so F1 is still listed first.
TEST_F(MacroTest, AFileLoadsItsRecordsAndSkipsEmptyOnes) {
  const auto file = MacroFileBytes()
                        .Record(kF1, KeysOf("first"))
                        .Record(kF2, {})
                        .Record(kF3, KeysOf("third"))
                        .Record(kF1, KeysOf("later one wins"));
  EXPECT_EQ(Read(file), MacroFileStatus::kOk);
  EXPECT_EQ(ListHotkeys(), (std::vector<uint16_t>{kF1, kF3}));
  EXPECT_EQ(Keys(kF1), KeysOf("later one wins"));
  EXPECT_EQ(Keys(kF3), KeysOf("third"));
}

// Only the high byte of the first version word counts and it must be 1: 0x0101 and 0x01FF pass,
// 0x0001 and 0x0200 do not. The second word can hold anything.
TEST_F(MacroTest, TheHeaderIsCheckedLetterByLetterAndByTheVersionsHighByte) {
  struct Case {
    const char* what;
    MacroFileBytes file;
    MacroFileStatus status;
  };
  const Case cases[] = {
      {"version 0x0100", MacroFileBytes(0x0100), MacroFileStatus::kOk},
      {"version 0x0101", MacroFileBytes(0x0101), MacroFileStatus::kOk},
      {"version 0x01FF, second word anything", MacroFileBytes(0x01FF, 0xBEEF), MacroFileStatus::kOk},
      {"version 0x0200", MacroFileBytes(0x0200), MacroFileStatus::kBadHeader},
      {"version 0x0001", MacroFileBytes(0x0001), MacroFileStatus::kBadHeader},
      {"lower-case letters",
       MacroFileBytes::Raw().Byte('t').Byte('O').Byte('L').Byte('V').Byte('E').Byte('X').Byte('-').Byte('M').Byte('A').Byte(
           'C').Byte('R').Byte('O').Byte(0x1A).Word(0x100).Word(0x100),
       MacroFileStatus::kBadHeader},
      {"no 0x1A",
       MacroFileBytes::Raw().Byte('T').Byte('O').Byte('L').Byte('V').Byte('E').Byte('X').Byte('-').Byte('M').Byte('A').Byte(
           'C').Byte('R').Byte('O').Byte(0x1B).Word(0x100).Word(0x100),
       MacroFileStatus::kBadHeader},
      {"header cut short", MacroFileBytes::Raw().Byte('T').Byte('O'), MacroFileStatus::kBadHeader},
      {"empty file", MacroFileBytes::Raw(), MacroFileStatus::kBadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMacros();
    // A copy, because Record appends to it and the cases are const. The added record shows whether
    // the read got beyond the header.
    MacroFileBytes file = c.file;
    file.Record(kF1, KeysOf("k"));
    EXPECT_EQ(Read(file), c.status);
    EXPECT_EQ(CountMacros(), c.status == MacroFileStatus::kOk ? 1 : 0);
  }
}

// The good record "ok" in front of a broken one isn't stored either, so the lengths of all records
// must be checked before the first store. The macro that was in the table before stays.
TEST_F(MacroTest, RecordsThatRunPastTheEndFailTheReadAndStoreNothing) {
  struct Case {
    const char* what;
    MacroFileBytes file;
  };
  const Case cases[] = {
      {"count larger than the keys that follow",
       MacroFileBytes().Record(kF1, KeysOf("ok")).RecordClaiming(kF2, 5, KeysOf("abcd"))},
      {"count of 65535 with no keys", MacroFileBytes().RecordClaiming(kF2, 0xFFFF, {})},
      {"half a key left over", MacroFileBytes().Record(kF1, KeysOf("ok")).Byte(1)},
      {"hotkey without a count", MacroFileBytes().Record(kF1, KeysOf("ok")).Word(kF2)},
      {"hotkey and half a count", MacroFileBytes().Record(kF1, KeysOf("ok")).Word(kF2).Byte(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(kF5, "kept");
    EXPECT_EQ(Read(c.file), MacroFileStatus::kTruncated);
    EXPECT_EQ(ListHotkeys(), std::vector<uint16_t>{kF5});
    ClearMacros();
  }
}

// The context is a log whose first entry holds the answer to give, under the dummy hotkey 0. Each
// question appends its hotkey behind it, so a log of two entries means one question.
DuplicateChoice Answer(uint16_t hotkey, void* context) {
  auto* log = static_cast<std::vector<std::pair<uint16_t, DuplicateChoice>>*>(context);
  log->push_back({hotkey, log->front().second});
  return log->front().second;
}

// Whatever the answer, F2 stays in slot 1. Giving up ends the read at the duplicate, so the record
// for F3 that follows it is not stored.
TEST_F(MacroTest, TheDuplicateHandlerDecidesWhichVersionStaysInItsSlot) {
  const auto file = MacroFileBytes().Record(kF2, KeysOf("new two")).Record(kF3, KeysOf("new three"));
  struct Case {
    DuplicateChoice choice;
    MacroFileStatus status;
    std::vector<uint16_t> f2;
    std::vector<uint16_t> f3;
  };
  const Case cases[] = {
      {DuplicateChoice::kKeepTable, MacroFileStatus::kOk, KeysOf("old two"), KeysOf("new three")},
      {DuplicateChoice::kTakeRecord, MacroFileStatus::kOk, KeysOf("new two"), KeysOf("new three")},
      {DuplicateChoice::kGiveUp, MacroFileStatus::kNoAnswer, KeysOf("old two"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    ClearMacros();
    Store(kF1, "old one");
    Store(kF2, "old two");
    std::vector<std::pair<uint16_t, DuplicateChoice>> log = {{0, c.choice}};
    MacroReadOptions options;
    options.on_duplicate = Answer;
    options.context = &log;
    EXPECT_EQ(Read(file, options), c.status);
    ASSERT_EQ(log.size(), 2u) << "asked once, for the shared hotkey";
    EXPECT_EQ(log[1].first, kF2);
    EXPECT_EQ(FindMacroSlot(kF2), 1);
    EXPECT_EQ(Keys(kF2), c.f2);
    std::vector<uint16_t> f3;
    // Called directly because F3 is absent after giving up, and the Keys helper would count that
    // as a failure.
    GetMacroKeys(kF3, f3);
    EXPECT_EQ(f3, c.f3);
  }
}

TEST_F(MacroTest, MoreMacrosThanSlotsFailTheRead) {
  MacroFileBytes file;
  // One macro more than there are slots. Unlike a truncated file, this one is stored up to the
  // point of failure, so the first 64 macros remain in the table.
  for (uint16_t hotkey = 1000; hotkey < 1000 + kMacroSlots + 1; ++hotkey) file.Record(hotkey, KeysOf("k"));
  EXPECT_EQ(Read(file), MacroFileStatus::kTableFull);
  EXPECT_EQ(CountMacros(), kMacroSlots);
}

// LoadMacroFile empties the table first, even when there is no file, so F5 is gone in every case.
// After a failure nothing stays loaded, not even the 64 macros that ReadMacroBytes would leave. A
// missing file is no error to the user, while a directory in its place gives the same status but
// is reported.
TEST_F(MacroTest, LoadingTheProgramsFileReportsOnlyFilesThatAreNotValid) {
  ScratchDir dir;
  MacroFileBytes too_many;
  for (uint16_t hotkey = 1000; hotkey < 1000 + kMacroSlots + 1; ++hotkey) too_many.Record(hotkey, KeysOf("k"));
  struct Case {
    const char* what;
    std::string path;
    MacroFileStatus status;
    bool reported;
    int loaded;
  };
  const Case cases[] = {
      {"missing file", dir.path() + "/none.mac", MacroFileStatus::kCannotRead, false, 0},
      {"good file", dir.Write("good.mac", MacroFileBytes().Record(kF1, KeysOf("a")).Record(kF2, KeysOf("b")).text()),
       MacroFileStatus::kOk, false, 2},
      {"bad header", dir.Write("bad.mac", MacroFileBytes(0x0200).Record(kF1, KeysOf("a")).text()),
       MacroFileStatus::kBadHeader, true, 0},
      {"truncated record", dir.Write("cut.mac", MacroFileBytes().RecordClaiming(kF1, 9, KeysOf("a")).text()),
       MacroFileStatus::kTruncated, true, 0},
      {"too many macros", dir.Write("many.mac", too_many.text()), MacroFileStatus::kTableFull, true, 0},
      {"a directory", dir.MakeDir("folder.mac"), MacroFileStatus::kCannotRead, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.clear();
    Store(kF5, "there before");
    EXPECT_EQ(LoadMacroFile(c.path), c.status);
    EXPECT_EQ(CountMacros(), c.loaded);
    EXPECT_EQ(FindMacroSlot(kF5), -1);
    if (c.reported) {
      ASSERT_EQ(errors_.errors().size(), 1u);
      EXPECT_EQ(errors_.errors()[0].line1, "Error loading macro file.");
      EXPECT_EQ(errors_.errors()[0].line2, "File not valid.");
    } else {
      EXPECT_TRUE(errors_.empty());
    }
  }
}

TEST_F(MacroTest, ASavedFileLoadsBackAsItWas) {
  Store(kF1, "one");
  const std::vector<uint16_t> wide = {27, 328, 0xFFFF, 0};
  ASSERT_EQ(StoreMacro(400, wide.data(), wide.size()), MacroStoreStatus::kOk);
  ScratchDir dir;
  const std::string path = dir.path() + "/MELODECK.MAC";
  int error = 0;
  ASSERT_EQ(SaveMacroFile(path, &error), MacroFileStatus::kOk);
  // Taken before the load, so the last check compares the reloaded table with the one that was
  // saved.
  const std::vector<uint8_t> saved = Encoded();
  std::ifstream in(path, std::ios::binary);
  // The {} is a default iterator, which marks the end of the stream.
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), saved);
  ASSERT_EQ(LoadMacroFile(path), MacroFileStatus::kOk);
  EXPECT_EQ(ListHotkeys(), (std::vector<uint16_t>{kF1, 400}));
  EXPECT_EQ(Keys(400), wide);
  EXPECT_EQ(Encoded(), saved);
}

TEST_F(MacroTest, SavingWhereNoFileCanBeMadeFailsWithTheReason) {
  Store(kF1, "one");
  ScratchDir dir;
  int error = 0;
  EXPECT_EQ(SaveMacroFile(dir.path() + "/no/such/dir/M.MAC", &error), MacroFileStatus::kCannotWrite);
  // The parent directory doesn't exist, and the system's error code for that reaches the caller
  // through the pointer.
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace melo
