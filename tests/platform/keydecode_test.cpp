#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace melo {
namespace {

// Feeds every byte and, when the input pauses with a sequence unfinished,
// times out as the back end does.
std::vector<uint16_t> Decode(const std::string& bytes, bool meta_bit = false, bool pause = true) {
  KeyDecoder decoder = MakeKeyDecoder(meta_bit);
  std::vector<uint16_t> keys;
  uint16_t out[2];
  for (char byte : bytes) {
    int n = KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte), out);
    keys.insert(keys.end(), out, out + n);
  }
  if (pause && KeyDecoderWaiting(&decoder)) {
    int n = KeyDecoderTimeout(&decoder, out);
    keys.insert(keys.end(), out, out + n);
  }
  return keys;
}

struct NamedSequence {
  const char* name;
  const char* bytes;
  uint16_t key;
};

// What xterm (and tmux with its default xterm-keys) sends for each key:
// SS3 P-S for F1-F4, CSI n ~ for F5-F10 and the editing keys, CSI 1 ; m X
// for modified F1-F4 and cursor keys, modifier m = 1 + (1 Shift, 2 Alt,
// 4 Ctrl); cursor keys in both normal (CSI) and application (SS3) mode.
const NamedSequence kTerminalKeys[] = {
    {"F1", "\x1bOP", 315},          {"F2", "\x1bOQ", 316},
    {"F3", "\x1bOR", 317},          {"F4", "\x1bOS", 318},
    {"F5", "\x1b[15~", 319},        {"F6", "\x1b[17~", 320},
    {"F7", "\x1b[18~", 321},        {"F8", "\x1b[19~", 322},
    {"F9", "\x1b[20~", 323},        {"F10", "\x1b[21~", 324},
    {"Shift-F1", "\x1b[1;2P", 340}, {"Shift-F4", "\x1b[1;2S", 343},
    {"Shift-F5", "\x1b[15;2~", 344}, {"Shift-F10", "\x1b[21;2~", 349},
    {"Ctrl-F1", "\x1b[1;5P", 350},  {"Ctrl-F2", "\x1b[1;5Q", 351},
    {"Ctrl-F5", "\x1b[15;5~", 354}, {"Ctrl-F10", "\x1b[21;5~", 359},
    {"Alt-F1", "\x1b[1;3P", 360},   {"Alt-F3", "\x1b[1;3R", 362},
    {"Alt-F6", "\x1b[17;3~", 365},  {"Alt-F10", "\x1b[21;3~", 369},
    {"Shift-F2 in the older SS3 form", "\x1bO2Q", 341},
    {"F1 in the VT220 form", "\x1b[11~", 315},
    {"Up", "\x1b[A", 328},          {"Down", "\x1b[B", 336},
    {"Right", "\x1b[C", 333},       {"Left", "\x1b[D", 331},
    {"Up in application mode", "\x1bOA", 328},
    {"Left in application mode", "\x1bOD", 331},
    {"Home", "\x1b[H", 327},        {"End", "\x1b[F", 335},
    {"Home in application mode", "\x1bOH", 327},
    {"End in application mode", "\x1bOF", 335},
    {"Home from tmux", "\x1b[1~", 327}, {"End from tmux", "\x1b[4~", 335},
    {"Insert", "\x1b[2~", 338},     {"Delete", "\x1b[3~", 339},
    {"PgUp", "\x1b[5~", 329},       {"PgDn", "\x1b[6~", 337},
    {"Shift-Tab", "\x1b[Z", 271},
    {"Ctrl-Left", "\x1b[1;5D", 371}, {"Ctrl-Right", "\x1b[1;5C", 372},
    {"Ctrl-End", "\x1b[1;5F", 373}, {"Ctrl-Home", "\x1b[1;5H", 375},
    {"Ctrl-PgDn", "\x1b[6;5~", 374}, {"Ctrl-PgUp", "\x1b[5;5~", 388},
    {"Ctrl-Home from tmux", "\x1b[1;5~", 375},
    {"Shift-Up as Up", "\x1b[1;2A", 328},
    {"Alt-Q", "\x1bq", 272},        {"Alt-P", "\x1bp", 281},
    {"Alt-A", "\x1b" "a", 286},     {"Alt-L", "\x1bl", 294},
    {"Alt-Z", "\x1bz", 300},        {"Alt-M", "\x1bm", 306},
    {"Alt-X upper case", "\x1bX", 301},
    {"Alt-1", "\x1b" "1", 376},     {"Alt-9", "\x1b" "9", 384},
    {"Alt-0", "\x1b" "0", 385},
    {"Enter", "\r", 13},            {"Tab", "\t", 9},
    {"Backspace", "\x7f", 8},       {"Ctrl-Z", "\x1a", 26},
    {"Escape after the pause", "\x1b", 27},
    {"Alt-O after the pause", "\x1bO", 280},
};

TEST(KeyDecoder, TurnsEveryTerminalSequenceIntoItsKeyCode) {
  for (const NamedSequence& entry : kTerminalKeys) {
    EXPECT_EQ(Decode(entry.bytes), std::vector<uint16_t>{entry.key}) << entry.name;
  }
}

// The bytes tmux 3.3a (default-terminal tmux-256color) delivered to a raw
// terminal for `send-keys F1 F2 F5 F10 S-F1 S-F10 C-F1 C-F10 M-F1 M-F10 Up
// Down Left Right Home End PPage NPage IC DC C-Left C-Right C-Home C-End
// C-PPage C-NPage BTab M-a M-z M-1 M-0 Escape`, each followed by a typed
// '|', captured once with od and kept here as one stream. The lone Escape
// comes last: only the pause after it tells it from Alt + the next key.
TEST(KeyDecoder, DecodesTheStreamTmuxSendsForEachNamedKey) {
  const std::string captured =
      "\x1bOP|\x1bOQ|\x1b[15~|\x1b[21~|\x1b[1;2P|\x1b[21;2~|\x1b[1;5P|\x1b[21;5~|\x1b[1;3P|\x1b[21;3~|"
      "\x1b[A|\x1b[B|\x1b[D|\x1b[C|\x1b[1~|\x1b[4~|\x1b[5~|\x1b[6~|\x1b[2~|\x1b[3~|"
      "\x1b[1;5D|\x1b[1;5C|\x1b[1;5H|\x1b[1;5F|\x1b[5;5~|\x1b[6;5~|\x1b[Z|\x1b" "a|\x1bz|\x1b" "1|\x1b" "0|\x1b";
  const uint16_t keys[] = {315, 316, 319, 324, 340, 349, 350, 359, 360, 369, 328, 336, 331, 333, 327, 335,
                           329, 337, 338, 339, 371, 372, 375, 373, 388, 374, 271, 286, 300, 376, 385, 27};
  std::vector<uint16_t> expected;
  for (uint16_t key : keys) {
    expected.push_back(key);
    if (key != 27) expected.push_back('|');
  }
  const std::vector<uint16_t> decoded = Decode(captured);
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(decoded[i], expected[i]) << "key " << i / 2;
}

TEST(KeyDecoder, WaitsInTheMiddleOfASequenceAndGivesNothingEarly) {
  const std::string f5 = "\x1b[15;5~";
  KeyDecoder decoder = MakeKeyDecoder(false);
  uint16_t out[2];
  for (size_t i = 0; i + 1 < f5.size(); ++i) {
    EXPECT_EQ(KeyDecoderFeed(&decoder, static_cast<uint8_t>(f5[i]), out), 0) << i;
    EXPECT_TRUE(KeyDecoderWaiting(&decoder)) << i;
  }
  ASSERT_EQ(KeyDecoderFeed(&decoder, '~', out), 1);
  EXPECT_EQ(out[0], 354);
  EXPECT_FALSE(KeyDecoderWaiting(&decoder));
}

TEST(KeyDecoder, EscapeBeforeAnotherKeyWithoutAPauseIsAlt) {
  EXPECT_EQ(Decode("\x1bqa"), (std::vector<uint16_t>{272, 'a'}));
  // Two escapes: Escape, then the second one starts a sequence.
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<uint16_t>{27, 328}));
  // Alt with a key that has no Alt code gives the key alone.
  EXPECT_EQ(Decode("\x1b-"), std::vector<uint16_t>{'-'});
}

TEST(KeyDecoder, LoneEscapeOnlyAppearsAfterThePause) {
  EXPECT_TRUE(Decode("\x1b", false, false).empty());
  EXPECT_EQ(Decode("\x1b[", false, true), (std::vector<uint16_t>{27, '['}));
  // A longer unfinished sequence is dropped at the pause.
  EXPECT_TRUE(Decode("\x1b[15;", false, true).empty());
}

TEST(KeyDecoder, MetaBitIsAltOnlyWhenAskedFor) {
  EXPECT_EQ(Decode("\xf1\xb1", true), (std::vector<uint16_t>{272, 376}));
  EXPECT_EQ(Decode("\x82", false), std::vector<uint16_t>{0x82});
}

TEST(KeyDecoder, DropsUnknownSequencesWithoutEatingTheKeysAfterThem) {
  const NamedSequence cases[] = {
      {"unknown final byte", "\x1b[99zx", 'x'},
      {"unknown number", "\x1b[99~x", 'x'},
      {"private marker", "\x1b[?1;2cx", 'x'},
      {"wheel report", "\x1b[<64;1;1Mx", 'x'},
      {"too many parameters", "\x1b[1;2;3;4;5;6Px", 'x'},
      {"unknown SS3 key", "\x1bOzx", 'x'},
      {"control byte cuts a sequence", "\x1b[1\rx", 13},
  };
  for (const NamedSequence& entry : cases) {
    std::vector<uint16_t> keys = Decode(entry.bytes);
    ASSERT_FALSE(keys.empty()) << entry.name;
    EXPECT_EQ(keys.front(), entry.key) << entry.name;
    EXPECT_EQ(keys.back(), 'x') << entry.name;
  }
}

TEST(KeyDecoder, ReadsXtermMouseReportsBetweenKeys) {
  const struct {
    const char* bytes;
    MouseAction action;
    int button, row, col;
  } cases[] = {
      {"\x1b[<0;10;5M", MouseAction::kPress, 1, 4, 9},
      {"\x1b[<0;10;5m", MouseAction::kRelease, 1, 4, 9},
      {"\x1b[<2;80;25M", MouseAction::kPress, 2, 24, 79},
      {"\x1b[<2;1;1m", MouseAction::kRelease, 2, 0, 0},
      {"\x1b[<32;3;2M", MouseAction::kMotion, 1, 1, 2},
      {"\x1b[<35;3;2M", MouseAction::kMotion, 0, 1, 2},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder = MakeKeyDecoder(false);
    uint16_t out[2];
    MouseEvent event{};
    std::string bytes = std::string(c.bytes) + "x";
    std::vector<uint16_t> keys;
    for (char byte : bytes) {
      int n = KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte), out);
      keys.insert(keys.end(), out, out + n);
    }
    EXPECT_EQ(keys, std::vector<uint16_t>{'x'}) << c.bytes;
    ASSERT_TRUE(KeyDecoderTakeMouse(&decoder, &event)) << c.bytes;
    EXPECT_FALSE(KeyDecoderTakeMouse(&decoder, &event)) << c.bytes;
    EXPECT_EQ(event.action, c.action) << c.bytes;
    EXPECT_EQ(event.button, c.button) << c.bytes;
    EXPECT_EQ(event.row, c.row) << c.bytes;
    EXPECT_EQ(event.col, c.col) << c.bytes;
  }
}

TEST(KeyCodes, AltLettersFollowThePcScanCodes) {
  const char* row1 = "QWERTYUIOP";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(AltLetterKey(row1[i]), 272 + i) << row1[i];
  const char* row2 = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) EXPECT_EQ(AltLetterKey(row2[i]), 286 + i) << row2[i];
  const char* row3 = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(AltLetterKey(row3[i]), 300 + i) << row3[i];
  EXPECT_EQ(AltLetterKey('1'), 0);
}

}  // namespace
}  // namespace melo
