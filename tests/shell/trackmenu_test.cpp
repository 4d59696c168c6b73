#include "shell/trackmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "edit/trackcmds.h"
#include "edit/undo.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/virtualterm.h"
#include "shell/userhooks.h"
#include "song/heapmem.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/song_recorders.h"
#include "support/starved_input.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

using testing::DriverRecorder;
using testing::ErrorCapture;
using testing::RedrawRecorder;

// A prompt that waits for more than the test scripted fails the test and is
// cancelled, so that a wrong expectation cannot hang the run.
void CancelWhenStarved() {
  if (VirtualScriptLeft() > 0) return;
  testing::EndStarvedWait("a prompt");
}

void Script(const std::vector<int>& keys) {
  for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
}
// The text typed, then Return.
void Type(const std::string& text) {
  for (char c : text) VirtualScriptKey(static_cast<uint8_t>(c));
  VirtualScriptKey(kKeyEnter);
}

void Fill(int track, const std::vector<uint32_t>& times) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  ASSERT_NE(AllocStream(s, static_cast<uint32_t>(times.size())), nullptr);
  Event* e = StreamEvents(s);
  for (size_t i = 0; i < times.size(); ++i) e[i] = MakeEvent(times[i], 0x90, 60, 100, 10);
}

std::vector<uint32_t> Times(int track) {
  std::vector<uint32_t> times;
  const Stream& s = g_song.tracks[track].events;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) times.push_back(EventTime(e[i]));
  return times;
}

std::string NameOf(const char* name) { return name ? name : "(none)"; }

// Every record tagged with its starting position in its time offset, which
// no command below changes, so that moved records can be followed.
void TagRecords() {
  for (int t = 0; t < kTrackCount; ++t) g_song.tracks[t].time_offset = static_cast<int16_t>(1000 + t);
}
int TagAt(int position) { return g_song.tracks[position].time_offset - 1000; }
std::vector<int> Tags(int from, int count) {
  std::vector<int> tags;
  for (int p = from; p < from + count; ++p) tags.push_back(TagAt(p));
  return tags;
}

bool Muted(int track) { return (g_song.tracks[track].flags & kTrackMuted) != 0; }
void SetMuted(int track, bool on) {
  uint8_t& f = g_song.tracks[track].flags;
  f = on ? uint8_t(f | kTrackMuted) : uint8_t(f & ~kTrackMuted);
}

class TrackCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapSetDosMemory(1 << 15);  // 512 KiB
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
    // The streams of an earlier test belong to a heap that is gone.
    InitTrackTable();
    EmptyClipboard();
    InitialiseUndo();
    g_song.current_track = 0;
    g_song.changed = false;
    SetClockSource(VirtualClockNanoseconds);
    VirtualReset(25, 80);
    setenv("MELOTERM", "color", 1);
    ASSERT_NE(InitialiseScreen(&VirtualTerminal(), 25), nullptr);
    ResetInput();
    SetIdleHook(CancelWhenStarved);
    InstallUserHooks();
  }
  void TearDown() override {
    EXPECT_EQ(VirtualScriptLeft(), 0) << "input was left over";
    EXPECT_EQ(PleaseWaitDepth(), 0);
    SetIdleHook(nullptr);
    ResetInput();
    ShutdownScreen();
    unsetenv("MELOTERM");
    SetClockSource(nullptr);
    ClearUndo();
    ClearTrackTable();
  }

  // Tracks 2 and 7 selected, the cursor on unselected track 4: the three
  // chosen tracks. Track 5 stands by.
  static void ChooseTwoSelectedAndTheCurrent() {
    SelectTrack(2, true);
    SelectTrack(7, true);
    g_song.current_track = 4;
  }
  static constexpr int kChosen[] = {2, 4, 7};
  static constexpr int kBystander = 5;

  ErrorCapture errors_;
  RedrawRecorder redraws_;
};

// The parameter prompts ---------------------------------------------------------

// Every parameter set to something other than its default first.
void GiveEveryTrackOtherValues() {
  for (Track& t : g_song.tracks) {
    t.loop_count = 4;
    t.key_plus = 5;
    t.vel_plus = 6;
    t.time_offset = 100;
    t.port = 3;
    t.forced_channel = 4;
    t.patch = 10;
  }
}

struct ParameterCase {
  const char* what;
  void (*command)();
  std::string typed;  // then Return
  int (*field)(const Track&);
  int want;
};

int LoopOf(const Track& t) { return t.loop_count; }
int KeyOf(const Track& t) { return t.key_plus; }
int VelOf(const Track& t) { return t.vel_plus; }
int OffsetOf(const Track& t) { return t.time_offset; }
int PortOf(const Track& t) { return t.port; }
int ChannelOf(const Track& t) { return t.forced_channel; }
int PatchOf(const Track& t) { return t.patch; }

TEST_F(TrackCommandsTest, EachParameterPromptStartsFromItsDefaultAndWritesEveryChosenTrack) {
  const ParameterCase cases[] = {
      {"repetitions offer 1 to a track looping 4 times", TrackLoopCommand, "", LoopOf, 1},
      {"repetitions", TrackLoopCommand, "250", LoopOf, 250},
      {"repetitions at the top", TrackLoopCommand, "9999", LoopOf, 9999},
      {"key+ offers 0", TrackKeyPlusCommand, "", KeyOf, 0},
      {"key+", TrackKeyPlusCommand, "-12", KeyOf, -12},
      {"vel+ offers 0", TrackVelPlusCommand, "", VelOf, 0},
      {"vel+", TrackVelPlusCommand, "127", VelOf, 127},
      {"offset offers 0", TrackOffsetCommand, "", OffsetOf, 0},
      {"offset at the bottom", TrackOffsetCommand, "-32766", OffsetOf, -32766},
      {"port offers 1, stored 0", TrackPortCommand, "", PortOf, 0},
      {"port 8 is stored 7", TrackPortCommand, "8", PortOf, 7},
      {"channel offers none", TrackChannelCommand, "", ChannelOf, -1},
      {"channel 0 is none", TrackChannelCommand, "0", ChannelOf, -1},
      {"channel 1 is stored 0", TrackChannelCommand, "1", ChannelOf, 0},
      {"channel 16 is stored 15", TrackChannelCommand, "16", ChannelOf, 15},
      {"patch offers none", TrackPatchCommand, "", PatchOf, -1},
      {"patch", TrackPatchCommand, "127", PatchOf, 127},
  };
  ChooseTwoSelectedAndTheCurrent();
  for (const ParameterCase& c : cases) {
    GiveEveryTrackOtherValues();
    const int before = c.field(g_song.tracks[kBystander]);
    g_song.changed = false;
    redraws_.clear();
    Type(c.typed);
    c.command();
    for (int t : kChosen) EXPECT_EQ(c.field(g_song.tracks[t]), c.want) << c.what << ", track " << t;
    EXPECT_EQ(c.field(g_song.tracks[kBystander]), before) << c.what;
    EXPECT_TRUE(g_song.changed) << c.what;
    EXPECT_TRUE(redraws_.bits() & kRedrawView) << c.what;
  }
  EXPECT_TRUE(errors_.empty());
}

struct RangeCase {
  void (*command)();
  std::string refused;
  std::string accepted;
  const char* range;
  int (*field)(const Track&);
  int want;
};

TEST_F(TrackCommandsTest, AValueOutsideThePromptsRangeIsRefusedWithTheRangeBox) {
  const RangeCase cases[] = {
      {TrackPortCommand, "9", "2", "Acceptable range is 1 thru 8", PortOf, 1},
      {TrackPortCommand, "0", "8", "Acceptable range is 1 thru 8", PortOf, 7},
      {TrackLoopCommand, "0", "2", "Acceptable range is 1 thru 9999", LoopOf, 2},
      {TrackChannelCommand, "17", "16", "Acceptable range is 0 thru 16", ChannelOf, 15},
      {TrackKeyPlusCommand, "128", "-127", "Acceptable range is -127 thru 127", KeyOf, -127},
      {TrackPatchCommand, "-2", "0", "Acceptable range is -1 thru 127", PatchOf, 0},
      {TrackOffsetCommand, "-32767", "32767", "Acceptable range is -32766 thru 32767", OffsetOf, 32767},
  };
  for (const RangeCase& c : cases) {
    errors_.clear();
    Type(c.refused);
    Type(c.accepted);
    c.command();
    ASSERT_EQ(errors_.errors().size(), 1u) << c.range;
    EXPECT_EQ(errors_.errors()[0].line1, "Invalid number");
    EXPECT_EQ(errors_.errors()[0].line2, c.range);
    EXPECT_EQ(c.field(g_song.tracks[0]), c.want) << c.range;
  }
}

TEST_F(TrackCommandsTest, CancellingAnyPromptChangesNothing) {
  void (*const commands[])() = {TrackNameCommand,    TrackName2Command,  TrackLoopCommand,
                                TrackKeyPlusCommand, TrackVelPlusCommand, TrackOffsetCommand,
                                TrackPortCommand,    TrackChannelCommand, TrackPatchCommand};
  ChooseTwoSelectedAndTheCurrent();
  GiveEveryTrackOtherValues();
  ASSERT_TRUE(SetTrackName(g_song.tracks[4].name, "Keep"));
  ASSERT_TRUE(SetTrackName(g_song.tracks[4].name2, "Me"));
  DriverRecorder driver;
  for (auto command : commands) {
    Script({'7', kKeyEscape});
    command();
  }
  const Track& t = g_song.tracks[4];
  EXPECT_STREQ(t.name, "Keep");
  EXPECT_STREQ(t.name2, "Me");
  EXPECT_EQ(t.loop_count, 4);
  EXPECT_EQ(t.key_plus, 5);
  EXPECT_EQ(t.vel_plus, 6);
  EXPECT_EQ(t.time_offset, 100);
  EXPECT_EQ(t.port, 3);
  EXPECT_EQ(t.forced_channel, 4);
  EXPECT_EQ(t.patch, 10);
  EXPECT_FALSE(g_song.changed);
  EXPECT_TRUE(driver.calls().empty());
}

TEST_F(TrackCommandsTest, NamesAreTrimmedCopiedToEveryChosenTrackAndBlanksLeaveNoName) {
  ChooseTwoSelectedAndTheCurrent();
  Type("  Bass line  ");
  TrackNameCommand();
  Type("  drums ");
  TrackName2Command();
  for (int t : kChosen) {
    EXPECT_EQ(NameOf(g_song.tracks[t].name), "Bass line") << t;
    EXPECT_EQ(NameOf(g_song.tracks[t].name2), "drums") << t;
  }
  // Each track owns its own copy.
  EXPECT_NE(g_song.tracks[2].name, g_song.tracks[4].name);
  EXPECT_EQ(g_song.tracks[kBystander].name, nullptr);
  EXPECT_TRUE(g_song.changed);

  // At most 15 characters go in.
  Type("ABCDEFGHIJKLMNOPQ");
  TrackNameCommand();
  EXPECT_EQ(NameOf(g_song.tracks[4].name), "ABCDEFGHIJKLMNO");

  // Only blanks: the names go.
  Type("   ");
  TrackNameCommand();
  Type(" ");
  TrackName2Command();
  for (int t : kChosen) {
    EXPECT_EQ(g_song.tracks[t].name, nullptr) << t;
    EXPECT_EQ(g_song.tracks[t].name2, nullptr) << t;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TrackCommandsTest, TheTogglesFlipTheMuteAndArchiveFlagsOfEveryChosenTrack) {
  ChooseTwoSelectedAndTheCurrent();
  SetMuted(2, false);  // 4, 5 and 7 keep the default: muted
  g_song.tracks[7].flags |= kTrackArchived;

  TrackStatusCommand();
  EXPECT_TRUE(Muted(2));
  EXPECT_FALSE(Muted(4));
  EXPECT_FALSE(Muted(7));
  EXPECT_TRUE(Muted(kBystander));

  TrackArchiveCommand();
  EXPECT_TRUE(g_song.tracks[2].flags & kTrackArchived);
  EXPECT_TRUE(g_song.tracks[4].flags & kTrackArchived);
  EXPECT_FALSE(g_song.tracks[7].flags & kTrackArchived);
  EXPECT_FALSE(g_song.tracks[kBystander].flags & kTrackArchived);
  // The other flags stay.
  EXPECT_TRUE(g_song.tracks[2].flags & kTrackSelected);
  EXPECT_TRUE(g_song.tracks[7].flags & kTrackSelected);
  EXPECT_FALSE(Muted(7));
  EXPECT_TRUE(g_song.changed);
}

// The Track menu's items that stay enabled while the song plays, and solo,
// change what the card's thread reads: only with the interrupt held, and a
// command's tracks all at once.
TEST_F(TrackCommandsTest, WhatTheCommandsChangeIsWrittenWithTheInterruptHeld) {
  ChooseTwoSelectedAndTheCurrent();
  g_song.playing = true;
  struct Case {
    const char* name;
    void (*command)();
    const char* typed;
    int (*read)(const Track&);
    int expected;
  };
  const Case cases[] = {
      {"status", TrackStatusCommand, nullptr, [](const Track& t) { return int(t.flags & kTrackMuted); }, 0},
      {"loop", TrackLoopCommand, "4", [](const Track& t) { return int(t.loop_count); }, 4},
      {"key+", TrackKeyPlusCommand, "-12", [](const Track& t) { return int(t.key_plus); }, -12},
      {"vel+", TrackVelPlusCommand, "20", [](const Track& t) { return int(t.vel_plus); }, 20},
      {"channel", TrackChannelCommand, "16", [](const Track& t) { return int(t.forced_channel); }, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRecorder driver;
    if (c.typed) Type(c.typed);
    c.command();
    for (int track : kChosen) EXPECT_EQ(c.read(g_song.tracks[track]), c.expected) << track;
    EXPECT_EQ(driver.unheld_changes(), std::vector<std::string>{});
    EXPECT_EQ(driver.holds(), 1);
  }
  // A solo, a second one and their end: each one hold for every mute flag.
  DriverRecorder driver;
  SoloTrack(3);
  SoloTrack(5);
  UnsoloTracks();
  EXPECT_EQ(driver.unheld_changes(), std::vector<std::string>{});
  EXPECT_EQ(driver.holds(), 3);
  EXPECT_FALSE(Muted(4));
  EXPECT_TRUE(Muted(5));
}

// Patches go out at once ----------------------------------------------------------

TEST_F(TrackCommandsTest, AChangedPatchIsSentAtOnceOnEachChosenTracksPortAndForcedChannel) {
  ChooseTwoSelectedAndTheCurrent();
  g_song.tracks[2].forced_channel = 9;
  g_song.tracks[2].port = 2;
  g_song.tracks[7].forced_channel = 0;
  g_song.tracks[7].port = 7;
  // Track 4 has no forced channel: its events carry their own channels.
  DriverRecorder driver;
  Type("5");
  TrackPatchCommand();
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"send 2 201 5", "send 7 192 5"}));

  // No patch: nothing to send.
  driver.clear();
  Type("-1");
  TrackPatchCommand();
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(g_song.tracks[2].patch, -1);

  // The Track view sends the same way after an edit in place.
  g_song.tracks[4].forced_channel = 15;
  g_song.tracks[4].patch = 0;
  SendTrackPatch(4);
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"send 0 207 0"}));
}

// Kill and wipe ----------------------------------------------------------------------

void GiveTracksContent() {
  Fill(2, {0, 480});
  Fill(4, {100, 2000});
  Fill(5, {7000});
  Fill(7, {50});
  for (int t : {2, 4, 5, 7}) {
    Track& track = g_song.tracks[t];
    ASSERT_TRUE(SetTrackName(track.name, "Lead"));
    ASSERT_TRUE(SetTrackName(track.name2, "Synth"));
    track.port = 4;
    track.loop_count = 3;
    track.flags &= uint8_t(~kTrackMuted);
  }
}

TEST_F(TrackCommandsTest, KillAndWipeAnswerNoByDefault) {
  ChooseTwoSelectedAndTheCurrent();
  GiveTracksContent();
  for (auto command : {KillTracksCommand, WipeTracksCommand}) {
    Script({kKeyEnter});
    command();
  }
  for (int t : kChosen) {
    EXPECT_GT(g_song.tracks[t].events.count, 0) << t;
    EXPECT_STREQ(g_song.tracks[t].name, "Lead") << t;
  }
  EXPECT_FALSE(g_song.changed);
}

TEST_F(TrackCommandsTest, KillClearsEveryChosenTrackToTheDefaults) {
  ChooseTwoSelectedAndTheCurrent();
  GiveTracksContent();
  g_song.tracks[4].flags |= kTrackArchived;
  ComputeSongEnd();
  Script({'y'});
  KillTracksCommand();
  for (int t : kChosen) {
    const Track& k = g_song.tracks[t];
    EXPECT_EQ(k.events.count, 0) << t;
    EXPECT_EQ(k.events.handle, kNullHandle) << t;
    EXPECT_EQ(k.name, nullptr) << t;
    EXPECT_EQ(k.name2, nullptr) << t;
    EXPECT_EQ(k.port, 0) << t;
    EXPECT_EQ(k.loop_count, 1) << t;
    EXPECT_EQ(k.flags, kTrackMuted) << t;
  }
  EXPECT_EQ(Times(kBystander), (std::vector<uint32_t>{7000}));
  EXPECT_STREQ(g_song.tracks[kBystander].name, "Lead");
  EXPECT_EQ(g_song.settings.selected_count, 0);
  EXPECT_EQ(g_song.song_end, 7000u);
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(redraws_.bits() & kRedrawEventCounts);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TrackCommandsTest, WipeFreesTheEventsOfEveryChosenTrackAndKeepsTheRest) {
  ChooseTwoSelectedAndTheCurrent();
  GiveTracksContent();
  Fill(7, {9000});
  ComputeSongEnd();
  Script({'Y'});
  WipeTracksCommand();
  for (int t : kChosen) {
    const Track& w = g_song.tracks[t];
    EXPECT_EQ(w.events.count, 0) << t;
    EXPECT_STREQ(w.name, "Lead") << t;
    EXPECT_STREQ(w.name2, "Synth") << t;
    EXPECT_EQ(w.port, 4) << t;
    EXPECT_EQ(w.loop_count, 3) << t;
    EXPECT_FALSE(Muted(t)) << t;
  }
  EXPECT_EQ(g_song.settings.selected_count, 2);
  EXPECT_EQ(Times(kBystander), (std::vector<uint32_t>{7000}));
  EXPECT_EQ(g_song.song_end, 7000u);
  EXPECT_TRUE(g_song.changed);
}

// Clone -----------------------------------------------------------------------------

TEST_F(TrackCommandsTest, CloneCopiesEventsParametersMuteAndBit3ButNotSelectionOrArchive) {
  Track& source = g_song.tracks[3];
  Fill(3, {0, 240, 960});
  ASSERT_TRUE(SetTrackName(source.name, "Piano"));
  ASSERT_TRUE(SetTrackName(source.name2, "Left hand"));
  source.patch = 12;
  source.time_offset = -30;
  source.forced_channel = 6;
  source.key_plus = -5;
  source.vel_plus = 9;
  source.port = 5;
  source.loop_count = 7;
  source.flags = kTrackSelected | kTrackBit3;  // sounding
  g_song.tracks[9].flags = kTrackMuted | kTrackArchived;
  ASSERT_TRUE(SetTrackName(g_song.tracks[9].name, "Old"));
  RecountSelectedTracks();
  g_song.current_track = 3;

  Type("10");
  CloneTrackCommand();

  const Track& clone = g_song.tracks[9];
  EXPECT_EQ(Times(9), (std::vector<uint32_t>{0, 240, 960}));
  EXPECT_NE(clone.events.handle, source.events.handle);
  EXPECT_STREQ(clone.name, "Piano");
  EXPECT_STREQ(clone.name2, "Left hand");
  EXPECT_NE(clone.name, source.name);
  EXPECT_EQ(clone.patch, 12);
  EXPECT_EQ(clone.time_offset, -30);
  EXPECT_EQ(clone.forced_channel, 6);
  EXPECT_EQ(clone.key_plus, -5);
  EXPECT_EQ(clone.vel_plus, 9);
  EXPECT_EQ(clone.port, 5);
  EXPECT_EQ(clone.loop_count, 7);
  // Unmuted like the source, bit 3 copied, still archived, not selected.
  EXPECT_EQ(clone.flags, kTrackBit3 | kTrackArchived);
  EXPECT_EQ(g_song.settings.selected_count, 1);
  EXPECT_TRUE(g_song.changed);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TrackCommandsTest, CloneRefusesEmptySourcesAndNonEmptyTargetsAndRemembersTheTarget) {
  // An empty source: no prompt.
  CloneTrackCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot clone empty track");
  EXPECT_EQ(errors_.errors()[0].line2, "");

  // Onto the source itself.
  errors_.clear();
  Fill(0, {10});
  Type("1");
  CloneTrackCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Cannot clone to non-empty track");
  EXPECT_EQ(errors_.errors()[0].line2, "(We're cloning, not gene-splicing!)");

  // A good clone to track 40; the next prompt offers 40 again, now full.
  errors_.clear();
  Type("40");
  CloneTrackCommand();
  EXPECT_EQ(Times(39), (std::vector<uint32_t>{10}));
  Script({kKeyEnter});
  CloneTrackCommand();
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Cannot clone to non-empty track"}));

  // Cancel ends quietly.
  errors_.clear();
  Script({'5', kKeyEscape});
  CloneTrackCommand();
  EXPECT_EQ(g_song.tracks[4].events.count, 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TrackCommandsTest, CloneDoesNothingWhenSeveralTracksAreSelected) {
  Fill(0, {10});
  SelectTrack(0, true);
  SelectTrack(1, true);
  CloneTrackCommand();  // no prompt scripted: none may open
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(g_song.changed);
}

TEST_F(TrackCommandsTest, ACloneThatDoesNotFitIsNotMade) {
  // 40,000 events take 320,000 bytes of the 512 KiB heap: no room for two.
  Stream& s = g_song.tracks[0].events;
  Event* e = AllocStream(s, 40000);
  ASSERT_NE(e, nullptr);
  for (uint32_t i = 0; i < 40000; ++i) e[i] = MakeEvent(i, 0x90, 60, 100, 1);
  Type("2");
  CloneTrackCommand();
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line1, "Insufficient memory");
  EXPECT_EQ(errors_.errors()[0].line2, "Track not cloned");
  EXPECT_EQ(g_song.tracks[1].events.count, 0);
  EXPECT_EQ(g_song.tracks[1].events.handle, kNullHandle);
}

// Solo ------------------------------------------------------------------------------

// Tracks 0, 3 and 8 sound, the rest are muted.
void SoundZeroThreeAndEight() {
  for (int t : {0, 3, 8}) SetMuted(t, false);
}
std::vector<int> SoundingTracks() {
  std::vector<int> sounding;
  for (int t = 0; t < kTrackCount; ++t)
    if (!Muted(t)) sounding.push_back(t);
  return sounding;
}

TEST_F(TrackCommandsTest, SoloThenAnotherSoloThenUnsoloRestoresTheFlagsFromBeforeTheFirst) {
  SoundZeroThreeAndEight();
  SoloTrack(3);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{3}));
  EXPECT_EQ(SoloTrackNumber(), 3);
  SoloTrack(5);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{5}));
  EXPECT_EQ(SoloTrackNumber(), 5);
  EXPECT_EQ(g_song.settings.solo_track, 5);
  EXPECT_TRUE(SavedMuteFlag(5));
  EXPECT_FALSE(SavedMuteFlag(3));
  EXPECT_TRUE(redraws_.bits() & kRedrawSolo);

  UnsoloTracks();
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{0, 3, 8}));
  EXPECT_EQ(SoloTrackNumber(), -1);

  // Without a solo, Unsolo leaves the flags alone.
  SetMuted(9, false);
  UnsoloTracks();
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{0, 3, 8, 9}));
}

// Sorting -----------------------------------------------------------------------------

struct SortCase {
  const char* what;
  TrackSortKey key;
  bool descending;
  int from;                // the checked positions
  std::vector<int> tags;   // the starting positions found there
};

TEST_F(TrackCommandsTest, SortingByEveryKeyBothWaysOrdersTheWholeRecords) {
  const SortCase cases[] = {
      {"names ascending, unnamed last", TrackSortKey::kName, false, 0, {20, 30, 10, 40}},
      {"unnamed after the names", TrackSortKey::kName, false, 4, {0}},
      {"names descending, unnamed first", TrackSortKey::kName, true, 252, {40, 10, 30, 20}},
      {"secondary names ascending", TrackSortKey::kName2, false, 0, {11, 21}},
      {"secondary names descending", TrackSortKey::kName2, true, 254, {21, 11}},
      {"events ascending", TrackSortKey::kEvents, false, 253, {32, 22, 12}},
      {"events descending", TrackSortKey::kEvents, true, 0, {12, 22, 32}},
      {"ports ascending", TrackSortKey::kPort, false, 254, {33, 13}},
      {"ports descending", TrackSortKey::kPort, true, 0, {13, 33}},
      {"channels ascending, none last", TrackSortKey::kChannel, false, 0, {24, 34, 14}},
      {"channels descending, none first", TrackSortKey::kChannel, true, 253, {14, 34, 24}},
      {"selected ascending, unselected first", TrackSortKey::kSelected, false, 254, {15, 35}},
      {"selected descending", TrackSortKey::kSelected, true, 0, {15, 35}},
  };
  for (const SortCase& c : cases) {
    ClearTrackTable();
    TagRecords();
    // Upper case before lower, bytes compared unsigned (0x84 after 'z').
    ASSERT_TRUE(SetTrackName(g_song.tracks[10].name, "b"));
    ASSERT_TRUE(SetTrackName(g_song.tracks[20].name, "B"));
    ASSERT_TRUE(SetTrackName(g_song.tracks[30].name, "a"));
    ASSERT_TRUE(SetTrackName(g_song.tracks[40].name, "\x84"));
    ASSERT_TRUE(SetTrackName(g_song.tracks[11].name2, "Alto"));
    ASSERT_TRUE(SetTrackName(g_song.tracks[21].name2, "Altos"));
    Fill(12, {1, 2, 3});
    Fill(22, {1, 2});
    Fill(32, {1});
    g_song.tracks[13].port = 7;
    g_song.tracks[33].port = 2;
    g_song.tracks[14].forced_channel = 15;
    g_song.tracks[24].forced_channel = 0;
    g_song.tracks[34].forced_channel = 3;
    SelectTrack(15, true);
    SelectTrack(35, true);
    SortTracks(c.key, c.descending);
    if (c.tags == std::vector<int>{0}) {
      for (int p = c.from; p < kTrackCount; ++p) EXPECT_EQ(g_song.tracks[p].name, nullptr) << c.what << " at " << p;
    } else {
      EXPECT_EQ(Tags(c.from, static_cast<int>(c.tags.size())), c.tags) << c.what;
    }
  }
  // The records moved whole, with their events and names.
  EXPECT_EQ(TagAt(0), 15);
  EXPECT_TRUE(TrackSelected(0));
  EXPECT_EQ(g_song.settings.selected_count, 2);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TrackCommandsTest, TheFirstOfEqualRecordsWinsSoTheSortIsNotStable) {
  // Every track holds 3 events but track 0 and 1 (2 each) and 2 (1).
  TagRecords();
  for (int t = 3; t < kTrackCount; ++t) Fill(t, {1, 2, 3});
  Fill(0, {1, 2});
  Fill(1, {1, 2});
  Fill(2, {1});
  SortTracks(TrackSortKey::kEvents, false);
  // 2 is swapped with 0 first; then 1 stays, as 0 is only equal to it.
  EXPECT_EQ(Tags(0, 5), (std::vector<int>{2, 1, 0, 3, 4}));
}

TEST_F(TrackCommandsTest, TheSoloStateAndTheCursorStayWithTheSortedRecords) {
  TagRecords();
  SoundZeroThreeAndEight();
  ASSERT_TRUE(SetTrackName(g_song.tracks[8].name, "A"));   // sounding: goes to 0
  ASSERT_TRUE(SetTrackName(g_song.tracks[6].name, "B"));   // muted: goes to 1
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name, "C"));   // sounding: goes to 2
  ASSERT_TRUE(SetTrackName(g_song.tracks[50].name, "D"));  // the solo track: goes to 3
  g_song.current_track = 6;
  SoloTrack(50);
  Fill(0, {5});
  ASSERT_EQ(PrepareUndo(UndoTracks::kSelectedAndCurrent, "Quantize"), UndoPrepared::kPrepared);

  ASSERT_TRUE(CanUndo());
  SortTracks(TrackSortKey::kName, false);
  EXPECT_EQ(Tags(0, 4), (std::vector<int>{8, 6, 3, 50}));
  EXPECT_EQ(SoloTrackNumber(), 3);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{3}));
  EXPECT_EQ(g_song.current_track, 6);
  // The saved copies belong to the old track numbers.
  EXPECT_FALSE(CanUndo());

  UnsoloTracks();
  // Each record has its own flag back: tags 8, 3 and 0 sound.
  std::vector<int> sounding_tags;
  for (int p : SoundingTracks()) sounding_tags.push_back(TagAt(p));
  std::sort(sounding_tags.begin(), sounding_tags.end());
  EXPECT_EQ(sounding_tags, (std::vector<int>{0, 3, 8}));
  EXPECT_TRUE(g_song.changed);
}

TEST_F(TrackCommandsTest, TheSortDialogChoosesKeyAndOrderAndKeepsThemForTheRun) {
  TagRecords();
  g_song.tracks[13].port = 7;
  g_song.tracks[33].port = 2;
  // Key: Port (the fourth); Order: Descending.
  Script({AltLetterKey('K'), kKeyHome, kKeyDown, kKeyDown, kKeyDown, AltLetterKey('O'), kKeyHome, kKeyDown,
          kKeyEnter});
  SortTracksCommand();
  EXPECT_EQ(Tags(0, 2), (std::vector<int>{13, 33}));

  // Cancelled: nothing moves.
  const int tag = TagAt(200);
  g_song.tracks[200].port = 6;
  Script({kKeyEscape});
  SortTracksCommand();
  EXPECT_EQ(TagAt(200), tag);

  // The dialog offers the last choices again.
  Script({kKeyEnter});
  SortTracksCommand();
  EXPECT_EQ(Tags(0, 3), (std::vector<int>{13, tag, 33}));
}

// Ins and Del ---------------------------------------------------------------------------

TEST_F(TrackCommandsTest, InsertRefusesWhileTheLastTrackHoldsEventsOrNames) {
  TagRecords();
  Fill(255, {1});
  EXPECT_FALSE(InsertEmptyTrack(10));
  FreeStream(g_song.tracks[255].events);
  ASSERT_TRUE(SetTrackName(g_song.tracks[255].name2, "x"));
  EXPECT_FALSE(InsertEmptyTrack(10));
  EXPECT_EQ(Tags(10, 2), (std::vector<int>{10, 11}));
  EXPECT_FALSE(TrackIsBlank(255));
  SetTrackName(g_song.tracks[255].name2, nullptr);
  EXPECT_TRUE(TrackIsBlank(255));
}

TEST_F(TrackCommandsTest, InsertMovesTheRecordsDownAndTheSoloFollows) {
  TagRecords();
  SoundZeroThreeAndEight();
  Fill(12, {300});
  SelectTrack(255, true);  // blank but selected: falls off the end
  SoloTrack(12);
  ASSERT_TRUE(InsertEmptyTrack(5));
  EXPECT_EQ(TagAt(4), 4);
  EXPECT_EQ(g_song.tracks[5].time_offset, 0);  // a fresh record
  EXPECT_TRUE(TrackIsBlank(5));
  EXPECT_EQ(TagAt(6), 5);
  EXPECT_EQ(TagAt(255), 254);
  EXPECT_EQ(Times(13), (std::vector<uint32_t>{300}));
  EXPECT_EQ(g_song.settings.selected_count, 0);
  EXPECT_EQ(SoloTrackNumber(), 13);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{13}));
  UnsoloTracks();
  // Old 8 is now 9; the fresh track is muted.
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{0, 3, 9}));
}

TEST_F(TrackCommandsTest, DeleteMovesTheRestUpAndAnEmptyTrackEntersAtTheEnd) {
  TagRecords();
  SoundZeroThreeAndEight();
  Fill(4, {900});
  Fill(6, {100});
  ASSERT_TRUE(SetTrackName(g_song.tracks[4].name, "Gone"));
  SelectTrack(4, true);
  ComputeSongEnd();
  SoloTrack(8);
  DeleteTrackRecord(4);
  EXPECT_EQ(Tags(3, 3), (std::vector<int>{3, 5, 6}));
  EXPECT_EQ(Times(5), (std::vector<uint32_t>{100}));
  EXPECT_EQ(TagAt(254), 255);
  EXPECT_TRUE(TrackIsBlank(255));
  EXPECT_EQ(g_song.tracks[255].time_offset, 0);
  EXPECT_EQ(g_song.settings.selected_count, 0);
  EXPECT_EQ(g_song.song_end, 100u);
  EXPECT_EQ(SoloTrackNumber(), 7);
  UnsoloTracks();
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{0, 3, 7}));
  EXPECT_TRUE(g_song.changed);
}

TEST_F(TrackCommandsTest, DeletingTheSoloTrackEndsTheSoloAndGivesTheOthersTheirFlagsBack) {
  TagRecords();
  SoundZeroThreeAndEight();
  SoloTrack(3);
  DeleteTrackRecord(3);
  EXPECT_EQ(SoloTrackNumber(), -1);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{0, 7}));
  EXPECT_TRUE(redraws_.bits() & kRedrawSolo);

  // So does a blank solo track that an insert pushes off the end.
  SoloTrack(255);
  ASSERT_TRUE(InsertEmptyTrack(0));
  EXPECT_EQ(SoloTrackNumber(), -1);
  EXPECT_EQ(SoundingTracks(), (std::vector<int>{1, 8}));
}

TEST_F(TrackCommandsTest, ClearingATrackRecordGivesItTheDefaults) {
  Fill(3, {10, 20});
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name, "x"));
  g_song.tracks[3].port = 6;
  g_song.tracks[3].flags = kTrackSelected | kTrackArchived;
  RecountSelectedTracks();
  ComputeSongEnd();
  ClearTrackRecord(3);
  EXPECT_TRUE(TrackIsBlank(3));
  EXPECT_EQ(g_song.tracks[3].port, 0);
  EXPECT_EQ(g_song.tracks[3].flags, kTrackMuted);
  EXPECT_EQ(g_song.settings.selected_count, 0);
  EXPECT_EQ(g_song.song_end, 0u);
}

}  // namespace
}  // namespace melo
