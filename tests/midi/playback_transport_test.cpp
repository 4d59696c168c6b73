// What playback answers the card byte for byte (a scripted card: running
// status, the note-off forms, the conductor's order), what Play and Stop
// send and in which order, the song position for the slaves with its
// locate delay, and the transport on the emulated card: the transport
// check, auto-stop, auto-rewind and restart, the toggle and the rewinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/interface.h"
#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "midi/scripted_port.h"
#include "platform/virtualterm.h"
#include "shell/exitsteps.h"
#include "shell/startup.h"
#include "shell/statuswin.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

using testing::Card;
using testing::CardSends;
using testing::Note;
using testing::SetTrack;
using testing::Written;
using Lines = std::vector<std::string>;

uint16_t g_redrawn = 0;
void CollectRedraws(uint16_t bits) { g_redrawn = uint16_t(g_redrawn | bits); }

// ------------------------------------------------------ a scripted card

class PlaybackAnswersTest : public testing::PlaybackFixture {
 protected:
  void SetUp() override {
    heap_paragraphs_ = 1u << 14;
    PlaybackFixture::SetUp();
    if (HasFatalFailure()) return;
    StartScriptedCard();
    SendMidiSettings();
    StartPlaybackEngine();
    Card().ForgetTraffic();
    g_redrawn = 0;
  }

  // The start context at `start`, installed; then only the answers count.
  static void Install(uint32_t start) {
    LockSongBlocks();
    PreparePlayContext(StartContext(), start);
    InstallPlayContext(StartContext());
    UnlockSongBlocks();
    Card().ForgetTraffic();
  }

  // The card asks (0xF0 + play track, or 0xF9); the answer as text.
  static std::string Ask(uint8_t which) {
    Card().ForgetTraffic();
    CardSends({which});
    Card().handler();
    return Written();
  }
  static Lines AskTimes(uint8_t which, int times) {
    Lines answers;
    for (int i = 0; i < times; ++i) answers.push_back(Ask(which));
    return answers;
  }
};

TEST_F(PlaybackAnswersTest, NotesOnOneChannelSendTheirStatusOnceUnderRunningStatus) {
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(20, 0, 62, 100, 10)});
  Install(0);
  EXPECT_EQ(AskTimes(0xF0, 6), (Lines{"00 90 3C 64", "0A 3C 00", "0A 3E 64", "0A 3E 00", "00 FC", "00 FC"}));
}

TEST_F(PlaybackAnswersTest, TheOptionsSendEveryStatusOrEndNotesWithNoteOff) {
  struct Case {
    PlaybackOptions options;
    Lines answers;
  };
  const Case cases[] = {
      {{false, true, false}, {"00 90 3C 64", "0A 90 3C 00", "0A 90 3E 64", "0A 90 3E 00", "00 FC"}},
      {{true, false, false}, {"00 90 3C 64", "0A 80 3C 00", "0A 90 3E 64", "0A 80 3E 00", "00 FC"}},
      {{true, true, false}, {"00 90 3C 64", "0A 80 3C 00", "0A 90 3E 64", "0A 80 3E 00", "00 FC"}},
  };
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(20, 0, 62, 100, 10)});
  for (const Case& c : cases) {
    SetPlaybackOptions(c.options);
    Install(0);
    EXPECT_EQ(AskTimes(0xF0, 5), c.answers);
  }
}

TEST_F(PlaybackAnswersTest, AMutedEventAnswersANothingMarkAndLongWaitsAreOverflows) {
  SetTrack(0, {Note(0, 0, 60, 100, 10)}, kTrackMuted);
  SetTrack(8, {MakeEvent(500, 0xC0, 5, 0)});
  Install(0);
  EXPECT_EQ(AskTimes(0xF0, 5), (Lines{"00 F8", "F8", "F8", "14 C0 05", "00 FC"}));
}

TEST_F(PlaybackAnswersTest, TheConductorSendsAMeterChangeAsBeatsClocksAndAMeasureEndAfterItsWait) {
  ASSERT_TRUE(AddTempoChange(g_tempo, 200, 120, false));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 2, 3, 2));  // 3/4 from 480
  ASSERT_TRUE(AddTempoChange(g_tempo, 480, 90, false));
  Install(0);
  SetRedrawHandler(CollectRedraws);
  EXPECT_EQ(AskTimes(0xF9, 10), (Lines{"C8 F8", "00 E0 78", "F8", "28 F8", "00 E6 03", "00 E4 18", "00 F9",
                                       "00 E0 5A", "00 FC", "00 FC"}));
  // The tempo and meter shown follow in the transport check, not in the
  // handler.
  EXPECT_EQ(g_redrawn, 0);
  TransportCheck();
  EXPECT_EQ(g_redrawn & (kRedrawTempo | kRedrawMeter), kRedrawTempo | kRedrawMeter);
}

TEST_F(PlaybackAnswersTest, AStartAfterTheChangesSetsTheMeterAndTempoInEffectAndTheConductorHasNothingLeft) {
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 2, 3, 3));  // 3/8 from 480
  ASSERT_TRUE(AddTempoChange(g_tempo, 480, 90, false));
  LockSongBlocks();
  PreparePlayContext(StartContext(), 600);
  Card().ForgetTraffic();
  InstallPlayContext(StartContext());
  UnlockSongBlocks();
  EXPECT_EQ(Written(), "CE4 0C CE6 03 CE0 5A");
  EXPECT_EQ(Ask(0xF9), "00 FC");
}

TEST_F(PlaybackAnswersTest, PlayAndStopSendTheirCommandsInOrder) {
  g_midi.send_song_position = true;
  g_midi.metronome_play = true;
  SetTrack(0, {Note(0, 0, 60, 100, 10)});
  g_song.tracks[0].patch = 5;
  ASSERT_TRUE(PlayFromNow());
  EXPECT_EQ(Written(), "CDF F2 00 00 CD0 C0 05 CE4 18 CE6 04 CE0 64 CB8 C0A CE1 40 C83 C95");
  EXPECT_TRUE(g_song.playing);
  EXPECT_FALSE(PlayFromNow());  // playing already
  Card().ForgetTraffic();
  StopPlaying();
  EXPECT_EQ(Written(), "C94 C05 C84 CE0 64 CE6 04 CE4 18");
  EXPECT_FALSE(g_song.playing);

  // From inside the song with MIDI Continue, the metronome accented.
  g_midi.metronome_accent = true;
  SetNowMarker(480);
  SetTrack(1, {Note(960, 0, 60, 100, 10)});
  Card().ForgetTraffic();
  ASSERT_TRUE(PlayFromNow());
  EXPECT_EQ(Written(), "CDF F2 10 00 CD0 C0 05 CE4 18 CE6 04 CE0 64 CB8 C0B CE1 40 C85 C95");
  StopPlaying();
  g_midi.send_continue = false;
  Card().ForgetTraffic();
  ASSERT_TRUE(PlayFromNow());
  EXPECT_NE(Written().find("CB8 C0A CE1 40"), std::string::npos) << Written();
}

TEST_F(PlaybackAnswersTest, TheSongPositionRoundsNowDownToASixteenthAndTheLocateDelayCountsClockTicks) {
  ASSERT_TRUE(SetTimeBase(96, false));
  g_midi.send_song_position = true;
  g_midi.locate_delay = 7;
  SetTrack(0, {Note(1000, 0, 60, 100, 10)});
  SetNowMarker(100);
  Card().ForgetTraffic();
  const uint32_t before = BiosTicks();
  ASSERT_TRUE(PlayFromNow());
  EXPECT_EQ(BiosTicks() - before, 7u);
  EXPECT_EQ(g_song.settings.now, 96u);
  EXPECT_EQ(Written().rfind("CDF F2 04 00 ", 0), 0u) << Written();
  StopPlaying();

  // Past 16383 sixteenths the pointer stays at its largest value.
  SetTrack(0, {Note(2000000, 0, 60, 100, 10)});
  SetNowMarker(24 * 20000 + 5);
  g_midi.locate_delay = 0;
  Card().ForgetTraffic();
  ASSERT_TRUE(PlayFromNow());
  EXPECT_EQ(g_song.settings.now, 24u * 20000);
  EXPECT_EQ(Written().rfind("CDF F2 7F 7F ", 0), 0u) << Written();
  StopPlaying();

  // As the slave of a MIDI clock, nothing is sent and Now stays.
  MpuSetClockSource(kMpuMidiClock);
  SetNowMarker(100);
  Card().ForgetTraffic();
  SendSongPosition();
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(g_song.settings.now, 100u);
}

TEST_F(PlaybackAnswersTest, WithAnExternalClockPlayWaitsForItsStartInstead) {
  MpuSetClockSource(kMpuMidiClock);
  Card().ForgetTraffic();
  EXPECT_FALSE(PlayFromNow());
  EXPECT_FALSE(PlayStopToggle());  // no external start to run
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(Written(), "");
  static int starts = 0;
  SetExternalPlayStart([] {
    ++starts;
    return true;
  });
  EXPECT_TRUE(PlayStopToggle());
  EXPECT_EQ(starts, 1);
}

TEST_F(PlaybackAnswersTest, WithoutTheCardThePlayKeysOnlyBeep) {
  LoseTheScriptedCard();
  const int bells = VirtualBellCount();
  EXPECT_FALSE(PlayFromNow());
  EXPECT_TRUE(PlayStopToggle());
  EXPECT_TRUE(RewindAndPlay());
  EXPECT_EQ(VirtualBellCount(), bells + 3);
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(Card().writes, 0);
}

// -------------------------------------------------------- on the card

class TransportTest : public testing::PlayOnCardTest {
 protected:
  static Lines NoteOns(const Lines& heard) {
    Lines on;
    for (const std::string& line : heard)
      if (line.substr(line.size() - 2) != "00") on.push_back(line);
    return on;
  }
};

TEST_F(TransportTest, TheTransportCheckShowsNowAsTheClockCountsIt) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(1000, 0, 60, 100, 10)});
  SetRedrawHandler(CollectRedraws);
  Play();
  g_redrawn = 0;
  AdvanceMidiCard(100);
  // The first clock after a start is skipped; Now moves in the check.
  EXPECT_EQ(PlaybackNow(), 99u);
  EXPECT_EQ(g_song.settings.now, 0u);
  TransportCheck();
  EXPECT_EQ(g_song.settings.now, 99u);
  EXPECT_TRUE(g_redrawn & kRedrawMarkers);
  SetRedrawHandler(nullptr);
}

// The main loop waits for input without a timeout unless the transport
// check has something to follow: the song playing, to its end.
TEST_F(TransportTest, TheTransportCheckIsDueOnlyWhileTheSongPlays) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10)});
  TransportCheck();
  EXPECT_EQ(TransportCheckDueMs(), -1) << "stopped";
  Play();
  const int playing = TransportCheckDueMs();
  EXPECT_GT(playing, 0);
  EXPECT_LE(playing, 20) << "often enough for Now to move smoothly";
  Run(200);
  EXPECT_FALSE(g_song.playing) << "the song ended by itself";
  EXPECT_EQ(TransportCheckDueMs(), -1) << "stopped at its end";
}

// What the status window shows of the tempo and the meter.
std::string StatusText(int row, int col, int length) {
  const Window* w = StatusWindow();
  std::string text;
  for (int c = col; c < col + length; ++c) text.push_back(char(w->rows[row][c].ch));
  return text;
}
std::string ShownTempo() { return StatusText(0, 7, 3); }
std::string ShownMeter() { return StatusText(1, 7, 3); }

TEST_F(TransportTest, TheStatusWindowShowsTheTempoAndMeterInEffectAtNowWhilePlaying) {
  StartCard();
  ASSERT_TRUE(SetTempo(g_tempo, 0, 120, false));
  ASSERT_TRUE(AddTempoChange(g_tempo, 240, 60, false));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 2, 3, 2));  // 3/4 from 480
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(900, 0, 62, 100, 10)});
  ASSERT_TRUE(CreateStatusWindow(19));
  SetRedrawHandler([](uint16_t bits) { DrawStatus(bits); });
  RequestRedraw(kRedrawAll);
  EXPECT_EQ(ShownTempo(), "120");
  EXPECT_EQ(ShownMeter(), "4/4");
  Play();
  struct Step {
    uint32_t ticks;
    const char* tempo;
    const char* meter;
  };
  // Each step runs the card tick by tick with the transport check between.
  const Step steps[] = {{200, "120", "4/4"}, {60, "060", "4/4"}, {300, "060", "3/4"}};
  for (const Step& step : steps) {
    Run(step.ticks);
    SCOPED_TRACE("Now " + std::to_string(g_song.settings.now));
    EXPECT_EQ(ShownTempo(), step.tempo);
    EXPECT_EQ(ShownMeter(), step.meter);
  }
  // A stop that rewinds before the changes shows what is in effect there.
  g_song.settings.shuttle_flags = kShuttleRewind;
  g_song.settings.rewind_time = 0;
  StopPlaying();
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_EQ(ShownTempo(), "120");
  EXPECT_EQ(ShownMeter(), "4/4");
  SetRedrawHandler(nullptr);
  DestroyStatusWindow();
}

// When the first exit step runs (the driver's shut-down is one), the song
// has stopped as Stop stops it, and the sounding note has ended.
bool g_playing_at_exit = true;
std::vector<std::vector<uint8_t>> g_heard_at_exit;
testing::ScriptedBackend* g_exit_backend = nullptr;

TEST_F(TransportTest, EveryWayOutStopsPlayingWithTheNoteOffsBeforeTheExitSteps) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(10, 1, 48, 90, 5000), Note(6000, 0, 62, 100, 10)});
  Play();
  Run(100);
  ASSERT_TRUE(g_song.playing);
  g_exit_backend = backend_.get();
  RegisterExitStep([] {
    g_playing_at_exit = g_song.playing;
    g_heard_at_exit = g_exit_backend->TakeBytes();
  });
  SetExitTransportStop(StopTransportAtExit);
  RunExitSteps();
  SetExitTransportStop(nullptr);
  EXPECT_FALSE(g_playing_at_exit);
  // The long note's end, from the card's stop (0x80, release velocity 64).
  const std::vector<uint8_t> long_note_off = {0x81, 0x30, 0x40};
  EXPECT_NE(std::find(g_heard_at_exit.begin(), g_heard_at_exit.end(), long_note_off), g_heard_at_exit.end());
}

TEST_F(TransportTest, AutoStopStopsAtTheStopTimeAndLeavesNowThere) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(240, 0, 62, 100, 10), Note(600, 0, 64, 100, 10)});
  g_song.settings.shuttle_flags = kShuttleStop;
  g_song.settings.stop_time = 480;
  Play();
  Run(700, 10);
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(NoteOns(Heard()), (Lines{"@0 90 3C 64", "@240 90 3E 64"}));
  EXPECT_EQ(g_song.settings.now, 480u);
}

TEST_F(TransportTest, AutoRewindTakesNowBackToTheRewindTimeAtEveryStop) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(2000, 0, 62, 100, 10)});
  g_song.settings.shuttle_flags = kShuttleRewind;
  g_song.settings.rewind_time = 240;
  Play();
  Run(300, 10);
  StopPlaying();
  EXPECT_EQ(g_song.settings.now, 240u);
  // Without it Now stays where playing stopped.
  g_song.settings.shuttle_flags = 0;
  Play();
  Run(100);
  StopPlaying();
  EXPECT_EQ(g_song.settings.now, 339u);
}

TEST_F(TransportTest, AutoStopWithRewindAndRestartLoopsFromTheRewindTime) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(240, 0, 62, 100, 10), Note(600, 0, 64, 100, 10)});
  g_song.settings.shuttle_flags = kShuttleRewind | kShuttleStop | kShuttleRestart;
  g_song.settings.rewind_time = 240;
  g_song.settings.stop_time = 480;
  start_ = MidiCardTicks();
  ASSERT_TRUE(PlayStopToggle());
  ASSERT_TRUE(RewindContext().prepared);
  EXPECT_EQ(RewindContext().start_time, 240u);
  Run(490, 10);
  // Stopped at 480 and started again from 240, as often as it gets there.
  EXPECT_TRUE(g_song.playing);
  EXPECT_EQ(g_song.settings.now, 240u);
  Run(250, 10);
  EXPECT_TRUE(g_song.playing);
  const Lines on = NoteOns(Heard());
  ASSERT_EQ(on.size(), 4u);
  EXPECT_EQ(on[0], "@0 90 3C 64");
  EXPECT_EQ(on[1], "@240 90 3E 64");
  EXPECT_EQ(on[2].substr(on[2].find(' ')), " 90 3E 64");
  EXPECT_EQ(on[3].substr(on[3].find(' ')), " 90 3E 64");
  // A key stops it for good.
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(g_song.settings.now, 240u);
}

TEST_F(TransportTest, RestartWithoutRewindPlaysTheSongAgainFromItsBeginning) {
  StartCard();
  SetTrack(0, {Note(100, 0, 60, 100, 10)});
  g_song.settings.shuttle_flags = kShuttleRestart;
  Play();
  Run(130);
  EXPECT_TRUE(g_song.playing);
  EXPECT_EQ(NoteOns(Heard()).size(), 1u);
  Run(100);
  EXPECT_EQ(NoteOns(Heard()).size(), 1u);  // the second time round
  // A stop from a key does not restart.
  StopPlaying();
  EXPECT_FALSE(g_song.playing);
}

TEST_F(TransportTest, TheToggleStopsWhatPlaysAndRewindAndPlayStartsFromTheBeginning) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(500, 0, 62, 100, 10), Note(3000, 0, 64, 100, 10)});
  SetNowMarker(400);
  start_ = MidiCardTicks();
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_TRUE(g_song.playing);
  Run(150);
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(NoteOns(Heard()), (Lines{"@100 90 3E 64"}));

  start_ = MidiCardTicks();
  ASSERT_TRUE(RewindAndPlay());
  EXPECT_TRUE(g_song.playing);
  EXPECT_EQ(NoteOns(Heard()), (Lines{"@0 90 3C 64"}));
  ASSERT_TRUE(RewindAndPlay());  // while playing it stops
  EXPECT_FALSE(g_song.playing);
}

TEST_F(TransportTest, RewindStopsAndGoesToTheRewindTimeOrTheStart) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(2000, 0, 62, 100, 10)});
  SetNowMarker(700);
  Play();
  Run(50);
  RewindTransport();
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(g_song.settings.now, 0u);
  g_song.settings.shuttle_flags = kShuttleRewind;
  g_song.settings.rewind_time = 960;
  SetNowMarker(5);
  RewindTransport();
  EXPECT_EQ(g_song.settings.now, 960u);
}

TEST_F(TransportTest, PlayingFromAfterTheSongEndStartsAtTheBeginning) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(300, 0, 62, 100, 10)});
  SetNowMarker(301);
  Play();
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_EQ(NoteOns(Heard()), (Lines{"@0 90 3C 64"}));
}

TEST_F(TransportTest, TheSongBlocksStayLockedExactlyWhilePlaying) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(900, 0, 62, 100, 10)});
  SetTrack(17, {Note(5, 0, 60, 100, 10)});
  struct Count {
    static void Visit(const HeapBlockInfo& block, void* context) {
      if (block.handle != kNullHandle && block.lock_count > 0) ++*static_cast<int*>(context);
    }
  };
  int locked = 0;
  HeapWalk(Count::Visit, &locked);
  EXPECT_EQ(locked, 0);
  Play();
  locked = 0;
  HeapWalk(Count::Visit, &locked);
  EXPECT_EQ(locked, 4);  // two streams and the two maps
  StopPlaying();
  locked = 0;
  HeapWalk(Count::Visit, &locked);
  EXPECT_EQ(locked, 0);
}

}  // namespace
}  // namespace melo
