// The Settings menu's MIDI dialogs, the Tempo/Offsets window and the
// Auto-shuttle settings through the virtual terminal, against the scripted card: what each dialog shows,
// what Okay stores and sends, what Cancel leaves alone, and the refusals.
#include "shell/settingscmds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/workfile.h"
#include "midi/driver.h"
#include "midi/scripted_port.h"
#include "shell/tempowin.h"
#include "platform/virtualterm.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "support/dialog_watch.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "ui/input.h"

namespace melo {
namespace {

using testing::Card;
using testing::Written;
using testing::g_requested;
using testing::g_seen;
using testing::Keys;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartEmptySong());
    ResetTransportSettings();
    g_midi.clock_source = kClockInternal;
    testing::ResetScriptedCard();
    MpuInit(&testing::ScriptedPorts(), 2, 0x330, MpuCallbacks{});
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
    ASSERT_EQ(MpuReset(), 1);
    g_song.changed = false;
    ASSERT_TRUE(testing::StartDialogWatch());
  }
  void TearDown() override {
    testing::StopDialogWatch();
    MpuShutdown();
    g_midi = MidiSettings{};
    SelectTimeFormat(kFormatMbt);
    SetFrameRate(30);
    SetSmpteOffset(0);
    SetKeySignature(0);
    InitTrackTable();
  }

  static void ExpectShown(std::initializer_list<const char*> texts) {
    for (const char* text : texts) EXPECT_NE(g_seen.find(text), std::string::npos) << text << "\n" << g_seen;
  }
  static void ExpectStored(bool stored) {
    EXPECT_EQ(g_song.changed, stored);
    EXPECT_EQ((g_requested & kRedrawFileName) != 0, stored);
  }
  // A card of four ports, as the card's revision and port requests say.
  static void FourPortCard() {
    Card().request_answers[0xAD] = 0x08;
    Card().request_answers[0xAE] = 15;
    ASSERT_EQ(MpuReset(), 1);
    ASSERT_EQ(MpuPortCount(), 4);
  }
};

TEST_F(SettingsCommandsTest, TheClockDialogSetsTheSourceTheCardTakes) {
  struct Case {
    const char* what;
    bool four_ports;
    uint8_t before;
    const char* keys;
    uint8_t want;
    bool stored;
  };
  const Case cases[] = {
      {"MIDI", false, kClockInternal, "M\r", kClockMidi, true},
      {"FSK on one port", false, kClockMidi, "F\r", kClockFsk, true},
      {"SMPTE", true, kClockInternal, "S\r", kClockSmpte, true},
      {"back to internal", false, kClockSmpte, "I\r", kClockInternal, true},
      {"cancelled", false, kClockInternal, "M\x1b", kClockInternal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ResetScriptedCard();
    if (c.four_ports) FourPortCard();
    ASSERT_EQ(MpuReset(), 1);
    MpuSetClockSource(c.before);
    g_midi.clock_source = c.before;
    g_song.changed = false;
    g_requested = 0;
    testing::ErrorCapture errors;
    Keys(c.keys);
    ClockCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(g_midi.clock_source, c.want);
    EXPECT_EQ(MpuGetClockSource(), c.want);
    ExpectStored(c.stored);
  }
}

TEST_F(SettingsCommandsTest, FskOnACardOfSeveralPortsIsRefusedAndTheSourceStays) {
  FourPortCard();
  MpuSetClockSource(kClockMidi);
  g_midi.clock_source = kClockMidi;
  testing::ErrorCapture errors;
  Keys("F\r");
  ClockCommand();
  ExpectShown({"Clock", "Clock Source", "Internal", "MIDI", "FSK", "SMPTE", "(*) MIDI"});
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Not a valid clock source.");
  EXPECT_EQ(errors.errors()[0].line2, "Nothing changed.");
  EXPECT_EQ(g_midi.clock_source, kClockMidi);
  EXPECT_EQ(MpuGetClockSource(), kMpuMidiClock);
  ExpectStored(false);
}

TEST_F(SettingsCommandsTest, TheMetronomeDialogStoresItsFourValues) {
  // Defaults: recording on, playback off, accent off, count-in 1.
  Keys("\x1b");
  MetronomeCommand();
  ExpectShown({"Metronome", "[X] Recording", "[ ] Playback", "[ ] Accent primary beats", "Count-in:"});
  Keys(" \t \t \t16\r");
  MetronomeCommand();
  EXPECT_FALSE(g_midi.metronome_record);
  EXPECT_TRUE(g_midi.metronome_play);
  EXPECT_TRUE(g_midi.metronome_accent);
  EXPECT_EQ(g_midi.count_in, 16);
  ExpectStored(true);
  // 17 is beyond the count-in's range: the field refuses it.
  g_song.changed = false;
  g_requested = 0;
  testing::ErrorCapture errors;
  Keys("\t\t\t17\r\x1b");
  MetronomeCommand();
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is 0 thru 16");
  EXPECT_EQ(g_midi.count_in, 16);
  ExpectStored(false);
}

TEST_F(SettingsCommandsTest, MidiInSetsThruAndTheRecordChannelsOnTheCard) {
  Card().ForgetTraffic();
  // Thru off, channel 1 and channel 16 off.
  Keys(" \t \t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \r");
  MidiInCommand();
  ExpectShown({"MIDI In/Thru", "[X] Use MIDI In --> MIDI Out", "[X] A: Record channel 1", "[X] P: Record channel 16"});
  EXPECT_FALSE(g_midi.thru);
  EXPECT_EQ(g_midi.record_channels, 0x7FFE);
  EXPECT_EQ(Written(), "C88 CEE FE CEF 7F");  // thru off
  ExpectStored(true);
}

TEST_F(SettingsCommandsTest, MidiOutStoresItsFiveValues) {
  Keys("\x1b");
  MidiOutCommand();
  ExpectShown({"MIDI Out", "[X] Send Song Position Pointers", "Locate delay amount:", "[X] MIDI Continues sent",
               "[ ] Zero continuous controllers", "[ ] Patch/controller search-back"});
  Keys(" \t1000\t \t \t \r");
  MidiOutCommand();
  EXPECT_FALSE(g_midi.send_song_position);
  EXPECT_EQ(g_midi.locate_delay, 1000);
  EXPECT_FALSE(g_midi.send_continue);
  EXPECT_TRUE(g_midi.zero_controllers);
  EXPECT_TRUE(g_midi.patch_search_back);
  ExpectStored(true);
}

TEST_F(SettingsCommandsTest, OnlyNoteOnsTickedInTheRecordFilterGivesMaskTwo) {
  struct Case {
    const char* what;
    uint8_t before;
    const char* keys;
    uint8_t want;
  };
  const Case cases[] = {
      {"only B", 0x00, "\t \r", 0x02},
      {"B from the default", kDefaultRecordFilter, " \t\t\t \t \t\t \r", 0x02},
      {"all seven: bit 7 stays clear", 0x80, " \t \t \t \t \t \t \r", 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_midi.record_filter = c.before;
    MpuSetRecordFilter(c.before);
    Keys(c.keys);
    RecordFilterCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_EQ(g_midi.record_filter, c.want);
    EXPECT_EQ(MpuGetRecordFilter(), c.want);
  }
  ExpectShown({"Record filter", "A: Allow Note-offs", "B: Allow Note-ons", "G: Allow Pitch-wheel changes"});
}

TEST_F(SettingsCommandsTest, KeySignatureAndMeterChangeTheSong) {
  // A letter chooses the first name it starts: Bb; End goes on to B.
  Keys("B\r");
  KeySignatureCommand();
  EXPECT_EQ(KeySignature(), 10);
  VirtualScriptTicks(1);
  VirtualScriptKey(kKeyEnd);
  VirtualScriptKey(kKeyEnter);
  KeySignatureCommand();
  EXPECT_EQ(KeySignature(), 11);
  EXPECT_NE(g_requested & kRedrawKey, 0);
  ExpectShown({"Key Signature", "Tonic", "Db", "Bb"});

  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  g_song.settings.now = 0;
  g_seen.clear();
  g_requested = 0;
  Keys("7\tD\r");
  MeterCommand();
  ExpectShown({"Meter", "Numerator (BPM):", "Denominator", "(*) C: 4", "F: 32"});
  EXPECT_EQ(BeatsPerMeasureAt(g_meter, 0), 7);
  EXPECT_EQ(BeatUnitAt(g_meter, 0), 3);
  EXPECT_NE(g_requested & kRedrawMeter, 0);
}

TEST_F(SettingsCommandsTest, TheTimeFormatReadsTheOffsetAtTheChosenFormatsRate) {
  struct Case {
    const char* what;
    int before;
    const char* format_key;
    const char* typed;
    int want_format;
    uint32_t want_frames;
  };
  const Case cases[] = {
      {"any separators, missing parts 0", kFormatSmpte25, "C", "1:2:3:4", kFormatSmpte25,
       (3600u + 120u + 3u) * 25u + 4u},
      {"hours only", kFormatSmpte24, "B", "1", kFormatSmpte24, 3600u * 24u},
      // From 30 frames to 25: one hour is 90000 frames, not 108000.
      {"the new rate, not the old", kFormatSmpte30, "C", "01.00.00.00", kFormatSmpte25, 90000u},
      {"measures keep the rate", kFormatSmpte30, "A", "0:0:1:0", kFormatMbt, 30u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectTimeFormat(c.before);
    SetSmpteOffset(0);
    std::string keys = std::string(c.format_key) + "\t" + std::string(11, '\b') + c.typed + "\r";
    Keys(keys.c_str());
    TimeFormatCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_EQ(CurrentTimeFormat(), c.want_format);
    EXPECT_EQ(SmpteOffset(), c.want_frames);
    EXPECT_EQ(MpuGetSmpteStart(), c.want_frames);
  }
  // The offset typed as 1:2:3:4 comes back as 01:02:03:04.
  SelectTimeFormat(kFormatSmpte25);
  SetSmpteOffset((3600u + 120u + 3u) * 25u + 4u);
  g_seen.clear();
  Keys("\x1b");
  TimeFormatCommand();
  ExpectShown({"Time Format", "(*) C: SMPTE 25 Frame", "E: SMPTE 30 Frame Non-Drop", "Offset (SMPTE):",
               "01:02:03:04"});
}

TEST_F(SettingsCommandsTest, TheChannelTableShowsTracksFromOneAndStoresThemFromZero) {
  for (int c = 0; c < 16; ++c) g_midi.translation[c] = uint8_t(c);
  g_midi.use_translation = false;
  Keys(" \t256\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t9\r");
  ChannelTableCommand();
  ExpectShown({"Channel to Track Translation Table", "[ ] Use translation table", "A: Channel 1", "P: Channel 16"});
  EXPECT_TRUE(g_midi.use_translation);
  EXPECT_EQ(g_midi.translation[0], 255);
  EXPECT_EQ(g_midi.translation[1], 1);
  EXPECT_EQ(g_midi.translation[15], 8);
  ExpectStored(true);
}

TEST_F(SettingsCommandsTest, TheAutoSavePromptTakesZeroToTwoHundredFiftyFive) {
  Keys("45\r");
  AutoSaveCommand();
  ExpectShown({"Enter minutes between saves (zero disables):"});
  EXPECT_EQ(g_midi.autosave_minutes, 45);
  ExpectStored(true);
  g_song.changed = false;
  g_requested = 0;
  testing::ErrorCapture errors;
  Keys("256\r\x1b");
  AutoSaveCommand();
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line2, "Acceptable range is 0 thru 255");
  EXPECT_EQ(g_midi.autosave_minutes, 45);
  ExpectStored(false);
}

TEST_F(SettingsCommandsTest, CancelLeavesEverySettingAsItWas) {
  void (*const commands[])() = {ClockCommand,        MetronomeCommand, MidiInCommand,     MidiOutCommand,
                                RecordFilterCommand, KeySignatureCommand, MeterCommand, TimeFormatCommand,
                                ChannelTableCommand, AutoShuttleCommand};
  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  const MidiSettings before = g_midi;
  for (auto command : commands) {
    // Change the first field, then Escape.
    Keys(" 5\x1b\x1b");
    command();
    while (VirtualScriptLeft() > 0) KeyWaiting();
    while (KeyWaiting()) ReadKey();
  }
  EXPECT_EQ(g_midi.clock_source, before.clock_source);
  EXPECT_EQ(g_midi.metronome_record, before.metronome_record);
  EXPECT_EQ(g_midi.thru, before.thru);
  EXPECT_EQ(g_midi.send_song_position, before.send_song_position);
  EXPECT_EQ(g_midi.record_filter, before.record_filter);
  EXPECT_EQ(g_midi.use_translation, before.use_translation);
  EXPECT_EQ(g_song.settings.shuttle_flags, 0);
  EXPECT_EQ(BeatsPerMeasureAt(g_meter, 0), 4);
  EXPECT_EQ(KeySignature() % 12, 0);
  ExpectStored(false);
}

TEST_F(SettingsCommandsTest, AutoShuttleRefusesARewindTimeNotBeforeTheStopTime) {
  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  struct Case {
    const char* what;
    const char* keys;
    int errors;
    uint8_t flags;
    uint32_t rewind, stop;
  };
  // Time fields take measure:beat:tick; at 120 ticks a quarter, measure 3
  // is 960 and measure 2 is 480.
  const Case cases[] = {
      {"rewind 960, stop 480: refused, then cancelled", " \t3\t \t2\r\x1b", 1, 0, 0, kDefaultStopTime},
      {"refused, then mended", " \t3\t \t2\r\t\t\t5\r", 1, kShuttleRewind | kShuttleStop, 960, 1920},
      {"all three", " \t2\t \t3\t \r", 0, kShuttleRewind | kShuttleStop | kShuttleRestart, 480, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ErrorCapture errors;
    g_song.settings.shuttle_flags = 0;
    g_song.settings.rewind_time = 0;
    g_song.settings.stop_time = kDefaultStopTime;
    g_song.changed = false;
    Keys(c.keys);
    AutoShuttleCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    ASSERT_EQ(int(errors.errors().size()), c.errors);
    for (const testing::ReportedError& e : errors.errors())
      EXPECT_EQ(e.line1, "Rewind time must be less than Stop time");
    EXPECT_EQ(g_song.settings.shuttle_flags, c.flags);
    EXPECT_EQ(g_song.settings.rewind_time, c.rewind);
    EXPECT_EQ(g_song.settings.stop_time, c.stop);
  }
  ExpectShown({"Auto-shuttle settings", "Rewind", "X:Time", "Stop", "Y:Time", "Z:Restart"});
}


// ---------------------------------------------------------------- the Tempo/Offsets window

// Every screen the window's waits for a key saw, in order.
std::vector<std::string> g_screens;
void TakeEveryScreen() {
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += VirtualRowCp437(r) + "\n";
  g_screens.push_back(screen);
}

class TempoWindowTest : public SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    g_screens.clear();
    SetIdleHook(TakeEveryScreen);
    // Tempo 100 from the start, `kLater` from measure 2; Now inside it.
    ASSERT_TRUE(AddTempoChange(g_tempo, kLaterStart, 120, false));
    g_song.settings.now = kNow;
    g_song.settings.tempo_ratio_preset = 1;
    const uint8_t ratios[3] = {32, 64, 128};
    for (int i = 0; i < 3; ++i) g_song.settings.tempo_ratios[i] = ratios[i];
    Card().ForgetTraffic();
  }
  static constexpr uint32_t kLaterStart = 480;
  static constexpr uint32_t kNow = 600;

  // The data bytes of every relative tempo command written, in order.
  static std::vector<int> RatiosSent() {
    std::vector<int> sent;
    const std::vector<int>& w = Card().written;
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == testing::Cmd(0xE1)) sent.push_back(w[i + 1]);
    return sent;
  }
  static int Count(int command) {
    int n = 0;
    for (int b : Card().written) n += b == command;
    return n;
  }
};

TEST_F(TempoWindowTest, ShowsTheTempoAtNowAndThePresetsAsRatiosInACentredWindow) {
  g_song.settings.tempo_ratios[0] = 100;
  g_song.settings.tempo_ratios[1] = 255;
  g_song.settings.tempo_ratios[2] = 64;
  Keys("\x1b");
  TempoCommand();
  ASSERT_FALSE(g_screens.empty());
  const std::string& shown = g_screens.front();
  for (const char* text : {"Tempo: 120", "Offset 1: 1.56", "Offset 2: 3.98", "Offset 3: 1.00"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  // 10 rows x 40 columns in the middle of 25 x 80: the title on row 7
  // between the box characters 180 and 195, the frame from column 20.
  const std::string row = shown.substr(7 * 81, 80);
  EXPECT_EQ(row.substr(33, 15), "\xb4Tempo/Offsets\xc3") << row;
  EXPECT_EQ(uint8_t(row[20]), 0xC9) << row;  // the double frame's corner
  EXPECT_EQ(uint8_t(row[59]), 0xBB) << row;
  // Escape with nothing changed: the work is as it was.
  ExpectStored(false);
}

TEST_F(TempoWindowTest, TheTempoStepsWithinEightTo240AndIsWrittenAtNow) {
  struct Case {
    const char* what;
    int before;
    const char* keys;
    int want;
    int beeps;
  };
  const Case cases[] = {
      {"+ at 240 stays 240", 238, "+++", 240, 1},
      {"] past 240 is refused", 235, "]", 235, 1},
      {"- at 8 stays 8", 10, "---", 8, 1},
      {"[ below 8 is refused", 15, "[", 15, 1},
      {"tens and ones", 100, "]]-", 119, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetTempo(g_tempo, kNow, c.before, true));
    g_song.changed = false;
    const int bells = VirtualBellCount();
    Keys((std::string(c.keys) + "\r").c_str());
    TempoCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_EQ(VirtualBellCount() - bells, c.beeps);
    EXPECT_EQ(TempoAt(g_tempo, kNow), c.want);
    EXPECT_EQ(TempoAt(g_tempo, kLaterStart), c.want);  // the entry in effect at Now
    EXPECT_EQ(TempoAt(g_tempo, 0), 100);               // and no other
    EXPECT_EQ(g_tempo.count, 2);
    EXPECT_EQ(MpuGetTempo(), c.want);
    EXPECT_EQ(g_song.changed, c.want != c.before);
  }
}

TEST_F(TempoWindowTest, APresetStepsWithin0To255AndIsSentAtOnce) {
  struct Case {
    const char* what;
    uint8_t before;
    const char* keys;
    uint8_t want;
    int beeps;
    std::vector<int> sent;  // each step kept, sent as it was made
  };
  const Case cases[] = {
      {"up ten and one", 64, "]]+", 85, 0, {74, 84, 85}},
      {"+ at 255 stays", 254, "++", 255, 1, {255}},
      {"] past 255 is refused", 250, "]", 250, 1, {}},
      {"- at 0 stays", 1, "--", 0, 1, {0}},
      {"[ below 0 is refused", 5, "[", 5, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_song.settings.tempo_ratios[1] = c.before;
    MpuSetRelativeTempo(c.before);
    Card().ForgetTraffic();
    const int bells = VirtualBellCount();
    Keys((std::string("\t") + c.keys + "\r").c_str());
    TempoCommand();
    EXPECT_EQ(VirtualScriptLeft(), 0);
    EXPECT_EQ(VirtualBellCount() - bells, c.beeps);
    EXPECT_EQ(g_song.settings.tempo_ratios[1], c.want);
    EXPECT_EQ(MpuGetRelativeTempo(), c.want);
    EXPECT_EQ(TempoAt(g_tempo, kNow), 120);  // the tempo column was left alone
    EXPECT_EQ(RatiosSent(), c.sent);
  }
}

TEST_F(TempoWindowTest, UpAndDownSelectThePreviousOrNextPresetAtOnceAndWrap) {
  g_song.settings.tempo_ratios[0] = 40;
  g_song.settings.tempo_ratios[1] = 64;
  g_song.settings.tempo_ratios[2] = 100;
  Keys("");
  VirtualScriptKey(kKeyDown);  // 2 -> 3
  VirtualScriptKey(kKeyDown);  // 3 -> 1
  VirtualScriptKey(kKeyUp);    // 1 -> 3
  VirtualScriptKey(kKeyUp);    // 3 -> 2
  VirtualScriptKey(kKeyUp);    // 2 -> 1
  VirtualScriptText("\t+\r");  // and the selected one is the one stepped
  TempoCommand();
  EXPECT_EQ(RatiosSent(), (std::vector<int>{100, 40, 100, 64, 40, 41}));
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 0);
  EXPECT_EQ(g_song.settings.tempo_ratios[0], 41);
  EXPECT_EQ(g_song.settings.tempo_ratios[1], 64);
  EXPECT_EQ(g_song.settings.tempo_ratios[2], 100);
  ExpectStored(true);
  // The selected preset is marked.
  g_screens.clear();
  g_song.settings.tempo_ratio_preset = 2;
  Keys("\x1b");
  TempoCommand();
  ASSERT_FALSE(g_screens.empty());
  EXPECT_NE(g_screens[0].find("\x10 Offset 3: 1.56"), std::string::npos) << g_screens[0];
  EXPECT_EQ(g_screens[0].find("\x10 Offset 1"), std::string::npos) << g_screens[0];
}

TEST_F(TempoWindowTest, EscapeRestoresTheTempoThePresetsAndTheSelectedPreset) {
  Keys("]\t+");
  VirtualScriptKey(kKeyDown);
  VirtualScriptText("][\x1b");
  TempoCommand();
  EXPECT_EQ(VirtualScriptLeft(), 0);
  EXPECT_EQ(TempoAt(g_tempo, kNow), 120);
  EXPECT_EQ(MpuGetTempo(), 120);
  EXPECT_EQ(g_song.settings.tempo_ratios[0], 32);
  EXPECT_EQ(g_song.settings.tempo_ratios[1], 64);
  EXPECT_EQ(g_song.settings.tempo_ratios[2], 128);
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 1);
  EXPECT_EQ(MpuGetRelativeTempo(), 64);
  ExpectStored(false);
  // While it was open the changes were heard: 130, then 65 and 138.
  const std::vector<int> sent = RatiosSent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), 65), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), 138), sent.end());
}

TEST_F(TempoWindowTest, TheMetronomeClicksWhileTheWindowIsOpenAndTheTransportStandsStill) {
  Keys("\x1b");
  TempoCommand();
  const std::vector<int>& w = Card().written;
  const auto on = std::find(w.begin(), w.end(), testing::Cmd(0x83));
  const auto off = std::find(w.begin(), w.end(), testing::Cmd(0x84));
  ASSERT_NE(on, w.end()) << testing::Written();
  ASSERT_NE(off, w.end()) << testing::Written();
  EXPECT_LT(on, off);
  // While the song plays, the metronome stays as the transport set it.
  g_song.playing = true;
  Card().ForgetTraffic();
  Keys("\x1b");
  TempoCommand();
  g_song.playing = false;
  EXPECT_EQ(Count(testing::Cmd(0x83)) + Count(testing::Cmd(0x84)) + Count(testing::Cmd(0x85)), 0)
      << testing::Written();
}


// ---------------------------------------------------------------- kept with the work

TEST_F(TempoWindowTest, WhatTheDialogsSetIsSavedWithTheWorkAndReadBack) {
  g_song.settings.now = 0;
  const std::string offset = std::string(11, '\b') + "01:00:00:00";
  struct Step {
    void (*command)();
    std::string keys;
  };
  const Step steps[] = {
      {ClockCommand, "M\r"},
      {MetronomeCommand, " \t \t \t5\r"},
      {MidiInCommand, " \t \r"},
      {MidiOutCommand, " \t500\t \t \t \r"},
      {RecordFilterCommand, " \r"},
      {KeySignatureCommand, "G\r"},
      {MeterCommand, "3\tB\r"},
      {ChannelTableCommand, " \t9\r"},
      {AutoSaveCommand, "10\r"},
      {TempoCommand, "]\t+\r"},
      {AutoShuttleCommand, " \t2\t \t3\t \r"},  // times in measures
      {TimeFormatCommand, "C\t" + offset + "\r"},
  };
  for (const Step& step : steps) {
    Keys(step.keys.c_str());
    step.command();
    ASSERT_EQ(VirtualScriptLeft(), 0) << step.keys;
  }
  std::vector<uint8_t> bytes;
  EncodeWorkFile(bytes);

  // Everything back to the defaults of a fresh start, then the work again.
  g_midi = MidiSettings{};
  SetKeySignature(0);
  SelectTimeFormat(kFormatMbt);
  SetFrameRate(30);
  SetSmpteOffset(0);
  ASSERT_EQ(ReadWorkFileBytes(bytes.data(), bytes.size()).status, WorkFileStatus::kOk);

  const MidiSettings& m = g_midi;
  EXPECT_EQ(m.clock_source, kClockMidi);
  EXPECT_FALSE(m.metronome_record);
  EXPECT_TRUE(m.metronome_play);
  EXPECT_TRUE(m.metronome_accent);
  EXPECT_EQ(m.count_in, 5);
  EXPECT_FALSE(m.thru);
  EXPECT_EQ(m.record_channels, 0xFFFE);
  EXPECT_FALSE(m.send_song_position);
  EXPECT_EQ(m.locate_delay, 500);
  EXPECT_FALSE(m.send_continue);
  EXPECT_TRUE(m.zero_controllers);
  EXPECT_TRUE(m.patch_search_back);
  EXPECT_EQ(m.record_filter, kDefaultRecordFilter & 0x7E);
  EXPECT_EQ(KeySignature() % 12, 6);  // Gb, the first name with G
  EXPECT_EQ(BeatsPerMeasureAt(g_meter, 0), 3);
  EXPECT_EQ(BeatUnitAt(g_meter, 0), 1);
  // The work keeps the frame rate and the offset; the format shown starts
  // as measures again.
  EXPECT_EQ(FrameRateCode(), 25);
  EXPECT_EQ(SmpteOffset(), 90000u);
  EXPECT_EQ(CurrentTimeFormat(), kFormatMbt);
  EXPECT_TRUE(m.use_translation);
  EXPECT_EQ(m.translation[0], 8);
  EXPECT_EQ(m.autosave_minutes, 10);
  EXPECT_EQ(TempoAt(g_tempo, 0), 110);
  EXPECT_EQ(g_song.settings.tempo_ratios[1], 65);
  EXPECT_EQ(g_song.settings.tempo_ratio_preset, 1);
  EXPECT_EQ(g_song.settings.shuttle_flags & (kShuttleRewind | kShuttleStop | kShuttleRestart),
            kShuttleRewind | kShuttleStop | kShuttleRestart);
  // Measures 2 and 3 of the 3/2 meter set before.
  EXPECT_EQ(g_song.settings.rewind_time, 720u);
  EXPECT_EQ(g_song.settings.stop_time, 1440u);
}

}  // namespace
}  // namespace melo
