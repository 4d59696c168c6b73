// Recording as the user does it, on the emulated card's manual clock with
// MIDI played into its input: a take kept into the record track or not,
// punch-in, multi-take mode, the count-in, record-by-channel, and a record
// stream that fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/liverec.h"
#include "midi/midihooks.h"
#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "midi/record.h"
#include "shell/exitsteps.h"
#include "shell/startup.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/midi_hook_log.h"

namespace melo {
namespace {

using testing::Note;
using testing::SetTrack;
using Lines = std::vector<std::string>;
using namespace testing::midi_hook_log;

std::deque<int> g_keys;  // keys typed, one per pause
int g_changed_track = -2;

void Busy(bool on) { g_shown.push_back(on ? "busy" : "done"); }
// A millisecond of waiting is a tick of the card's clock here.
uint32_t g_paused = 0;
void Pause(int) {
  ++g_paused;
  AdvanceMidiCard(1);
}
int TakeKey() {
  if (g_keys.empty()) return -1;
  const int key = g_keys.front();
  g_keys.pop_front();
  return key;
}
constexpr MidiHooks kScripted = {ShowLine, Bell, NoDelay, Answer, Busy, Pause, TakeKey};
void NoteChanged(int track) { g_changed_track = track; }

// "time status data1 data2 duration" of a track's events, times rounded
// to the nearest ten ticks and durations too (the card takes input at the
// next tick).
Lines Rounded(int track) {
  Lines lines;
  const Stream& s = g_song.tracks[track].events;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) {
    char text[48];
    std::snprintf(text, sizeof text, "%u %02X %u %u %u", (EventTime(e[i]) + 5) / 10 * 10, e[i].status, e[i].data1,
                  e[i].data2, (EventDuration(e[i]) + 5u) / 10 * 10);
    lines.push_back(text);
  }
  return lines;
}

std::vector<uint8_t> Bytes(int track) {
  const Stream& s = g_song.tracks[track].events;
  const auto* b = reinterpret_cast<const uint8_t*>(StreamEvents(s));
  return std::vector<uint8_t>(b, b + s.count * sizeof(Event));
}

// Takes every free byte of the heap, the largest blocks first.
std::vector<Handle> FillHeap() {
  std::vector<Handle> fill;
  for (uint32_t size : {65536u, 4096u, 256u, 16u}) {
    for (Handle h; (h = HeapAlloc(size)) != kNullHandle;) fill.push_back(h);
  }
  return fill;
}

// Fills the heap, then gives back blocks until `bytes` fit in one block.
std::vector<Handle> LeaveRoom(uint32_t bytes) {
  std::vector<Handle> fill = FillHeap();
  while (!fill.empty() && HeapLargestFree(true) < bytes) {
    HeapFree(fill.back());
    fill.pop_back();
  }
  return fill;
}

class RecordTest : public testing::PlayOnCardTest {
 protected:
  void SetUp() override {
    PlayOnCardTest::SetUp();
    if (HasFatalFailure()) return;
    g_shown.clear();
    g_answers.clear();
    g_keys.clear();
    g_changed_track = -2;
    ResetRecording();
    SetMidiHooks(&kScripted);
    SetEventsChangedHandler(NoteChanged);
    g_midi.count_in = 0;
    g_midi.metronome_record = false;
    StartCard();
    SendTransportSettings();  // the record channels and filter of a new work
  }
  void TearDown() override {
    StopRecording(RecordStop::kAbort);
    ResetRecording();
    ClearTrackTable();  // the takes' names
    g_punch = PunchSettings{};
    SetEventsChangedHandler(nullptr);
    SetMidiHooks(nullptr);
    InstallUserHooks();
    PlayOnCardTest::TearDown();
  }
  struct Step {
    uint32_t wait;
    std::vector<uint8_t> bytes;
  };
  // Records `phrase` (each entry waits its ticks, then goes to MIDI In) from
  // Now on `track`, then stops with the answers given.
  void Take(int track, const std::vector<Step>& phrase, std::initializer_list<int> answers = {1}) {
    ASSERT_TRUE(RecordToggle(track));
    ASSERT_TRUE(g_song.recording);
    for (const Step& s : phrase) {
      Run(s.wait);
      backend_->Inject(s.bytes);
    }
    Run(10);
    g_answers.assign(answers);
    ASSERT_TRUE(RecordToggle(track));  // R again stops
  }
  static std::vector<Step> Phrase(uint32_t at, int key) {
    return {{at, {0x90, uint8_t(key), 100}}, {100, {0x80, uint8_t(key), 0}}};
  }
};

TEST_F(RecordTest, AKeptTakeJoinsTheRecordTracksEventsAndTheTrackSoundsAndUndoForgetsIt) {
  SetTrack(2, {Note(0, 0, 48, 80, 60), Note(600, 0, 50, 80, 60)}, kTrackMuted);
  g_song.changed = false;
  Take(2, {{300, {0x90, 60, 100}}, {120, {0x90, 60, 0}}, {30, {0x91, 64, 90}}, {40, {64, 0}}});
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(Rounded(2), (Lines{"0 90 48 80 60", "300 90 60 100 120", "450 91 64 90 40", "600 90 50 80 60"}));
  EXPECT_FALSE(g_song.tracks[2].flags & kTrackMuted);
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(g_changed_track, 2);
  EXPECT_NE(std::find(g_shown.begin(), g_shown.end(), "ask:Keep take?"), g_shown.end());
  EXPECT_NEAR(g_song.settings.now, 500, 5);  // where the stop left Now
  EXPECT_FALSE(LiveRecordActive());
}

TEST_F(RecordTest, OnTheWayOutATakeIsKeptWithoutAQuestion) {
  SetTrack(1, {Note(0, 0, 48, 80, 60)});
  g_song.changed = false;
  ASSERT_TRUE(RecordToggle(1));
  Run(100);
  backend_->Inject({0x90, 60, 100});
  Run(20);
  KeepTakeAtExit();
  EXPECT_FALSE(g_song.recording);
  EXPECT_FALSE(LiveRecordActive());
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(Rounded(1), (Lines{"0 90 48 80 60", "100 90 60 100 20"}));
  EXPECT_EQ(std::count(g_shown.begin(), g_shown.end(), "ask:Keep take?"), 0);
  KeepTakeAtExit();  // not recording: nothing
  EXPECT_EQ(g_song.tracks[1].events.count, 2);
}

// Every way out runs the exit's transport stop before its steps: when the
// first step runs (the driver's shut-down is one) the take has ended as a
// stop ends it and is kept, and the note the song played along has ended.
bool g_recording_at_exit = true;
uint16_t g_take_events_at_exit = 0;
std::vector<std::vector<uint8_t>> g_heard_at_exit;
testing::ScriptedBackend* g_exit_backend = nullptr;

TEST_F(RecordTest, EveryWayOutEndsRecordingAsAStopDoesAndKeepsTheTakeBeforeTheExitSteps) {
  SetTrack(0, {Note(0, 1, 48, 90, 5000)});
  ASSERT_TRUE(RecordToggle(1));
  Run(100);
  backend_->Inject({0x90, 60, 100});  // held at the exit
  Run(20);
  ASSERT_TRUE(g_song.recording);
  g_exit_backend = backend_.get();
  RegisterExitStep([] {
    g_recording_at_exit = g_song.recording;
    g_take_events_at_exit = g_song.tracks[1].events.count;
    g_heard_at_exit = g_exit_backend->TakeBytes();
  });
  SetExitTransportStop(StopTransportAtExit);
  RunExitSteps();
  SetExitTransportStop(nullptr);
  EXPECT_FALSE(g_recording_at_exit);
  EXPECT_EQ(g_take_events_at_exit, 1);
  EXPECT_EQ(Rounded(1), (Lines{"100 90 60 100 20"}));
  EXPECT_EQ(std::count(g_shown.begin(), g_shown.end(), "ask:Keep take?"), 0);
  const std::vector<uint8_t> played_along_off = {0x81, 48, 0x40};  // from the card's stop
  EXPECT_NE(std::find(g_heard_at_exit.begin(), g_heard_at_exit.end(), played_along_off), g_heard_at_exit.end());
}

// A termination signal that comes while "Keep take?" waits runs the way out
// from inside the question (its termination check): the take is kept, and
// kept once, whatever the question then answers.
int AnswerAfterTheWayOut(const char* text, int) {
  g_shown.push_back(std::string("ask:") + text);
  KeepTakeAtExit();
  return 0;
}

TEST_F(RecordTest, OnTheWayOutATakeWhoseQuestionWaitsIsKept) {
  static constexpr MidiHooks kWayOut = {ShowLine, Bell, NoDelay, AnswerAfterTheWayOut, Busy, Pause, TakeKey};
  SetTrack(1, {Note(0, 0, 48, 80, 60)});
  g_song.changed = false;
  SetMidiHooks(&kWayOut);
  ASSERT_TRUE(RecordToggle(1));
  Run(100);
  backend_->Inject({0x90, 60, 100});
  Run(20);
  backend_->Inject({0x80, 60, 0});
  Run(10);
  ASSERT_TRUE(RecordToggle(1));  // R stops and asks
  EXPECT_EQ(std::count(g_shown.begin(), g_shown.end(), "ask:Keep take?"), 1);
  EXPECT_EQ(Rounded(1), (Lines{"0 90 48 80 60", "100 90 60 100 20"}));
  EXPECT_TRUE(g_song.changed);
  EXPECT_FALSE(g_song.recording);
  KeepTakeAtExit();  // nothing waits any more
  EXPECT_EQ(g_song.tracks[1].events.count, 2);
}

TEST_F(RecordTest, ATakeAnsweredNoLeavesTheTrackByteForByteAsBeforePunchRegionIncluded) {
  SetTrack(0, {Note(0, 0, 48, 80, 60), Note(1200, 0, 50, 80, 60), Note(2400, 0, 52, 80, 60)}, kTrackMuted);
  const std::vector<uint8_t> before = Bytes(0);
  for (bool punch : {false, true}) {
    SCOPED_TRACE(punch ? "punch-in" : "no punch-in");
    g_punch = PunchSettings{uint16_t(punch), 1000, 2000};
    SetNowMarker(0);
    Take(0, Phrase(1100, 60), {0});
    EXPECT_EQ(Bytes(0), before);
    EXPECT_EQ(g_changed_track, -2);  // nothing changed, undo keeps its step
    EXPECT_EQ(g_song.tracks[0].flags & kTrackMuted, kTrackMuted);
  }
}

TEST_F(RecordTest, PunchInReplacesOnlyTheRegionFromTheInTimeToBeforeTheOutTime) {
  SetTrack(0, {Note(500, 0, 40, 80, 60), Note(1200, 0, 41, 80, 60), Note(1999, 0, 42, 80, 60),
               Note(2000, 0, 43, 80, 60)});
  g_punch = PunchSettings{1, 1000, 2000};
  Take(0, {{500, {0x90, 60, 1, 0x80, 60, 0}}, {1000, {0x90, 61, 1}}, {100, {0x80, 61, 0}}, {900, {0x90, 62, 1}},
           {10, {0x80, 62, 0}}});
  EXPECT_EQ(Rounded(0), (Lines{"500 90 40 80 60", "1500 90 61 1 100", "2000 90 43 80 60"}));
}

TEST_F(RecordTest, MultiTakeModePutsEachKeptTakeOnTheNextEmptyTrackNamedAndMuted) {
  for (int t = 0; t < 3; ++t) SetTrack(t, {Note(0, 0, 40 + t, 80, 60)});
  ASSERT_TRUE(ToggleMultiTakeMode());
  SetNowMarker(0);
  // Kept: take 1 on track 4, and recording goes on at once on track 5 from
  // the same start.
  ASSERT_TRUE(RecordToggle(0));
  EXPECT_EQ(RecordTrack(), 3);
  Run(100);
  backend_->Inject({0x90, 60, 100});
  Run(50);
  g_answers = {1};
  RecordToggle();
  EXPECT_TRUE(g_song.recording);
  EXPECT_EQ(RecordTrack(), 4);
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_EQ(TakeCounter(), 1);
  Run(200);
  backend_->Inject({0x90, 62, 100});
  Run(50);
  g_answers = {1};
  RecordToggle();
  EXPECT_EQ(RecordTrack(), 5);
  // The third take: No, then no other take either.
  Run(100);
  backend_->Inject({0x90, 64, 100});
  Run(10);
  g_answers = {0, 0};
  RecordToggle();
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(TakeCounter(), 0);
  EXPECT_EQ(g_song.settings.now, 0u);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(g_song.tracks[t].name, nullptr);
    EXPECT_EQ(g_song.tracks[t].events.count, 1);
  }
  ASSERT_NE(g_song.tracks[3].name, nullptr);
  EXPECT_STREQ(g_song.tracks[3].name, "take 1");
  ASSERT_NE(g_song.tracks[4].name, nullptr);
  EXPECT_STREQ(g_song.tracks[4].name, "take 2");
  EXPECT_TRUE(g_song.tracks[3].flags & kTrackMuted);
  EXPECT_TRUE(g_song.tracks[4].flags & kTrackMuted);
  EXPECT_EQ(Rounded(3), (Lines{"100 90 60 100 50"}));
  EXPECT_EQ(Rounded(4), (Lines{"200 90 62 100 50"}));
  EXPECT_EQ(g_song.tracks[5].events.count, 0);
  EXPECT_EQ(std::count(g_shown.begin(), g_shown.end(), "ask:Try another take?"), 1);
}

TEST_F(RecordTest, WStopsRecordingCtrlF3StartsAtTheSongsStartAndAutoStopEndsTheTake) {
  // Ctrl-F3 from Now 500: the take starts at 0 on the current track; W
  // stops it and rewinds.
  g_song.current_track = 0;
  SetNowMarker(500);
  ASSERT_TRUE(RewindAndRecord());
  EXPECT_EQ(g_song.settings.now, 0u);
  Run(50);
  backend_->Inject({0x90, 60, 100});
  Run(30);
  RewindTransport();
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_EQ(Rounded(0), (Lines{"50 90 60 100 30"}));

  // Auto-stop at 200: the transport check ends the take there (a note
  // still held ends with it).
  g_song.settings.shuttle_flags = kShuttleStop;
  g_song.settings.stop_time = 200;
  SetNowMarker(100);
  ASSERT_TRUE(RecordToggle(1));
  Run(40);
  backend_->Inject({0x91, 62, 90});
  for (int i = 0; i < 500 && g_song.recording; ++i) Run(1);
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(g_song.settings.now, 200u);
  EXPECT_EQ(Rounded(1), (Lines{"140 91 62 90 60"}));
}

TEST_F(RecordTest, MultiTakeModeWithNoEmptyTrackLeftSaysSo) {
  for (int t = 0; t < kTrackCount; ++t) SetTrack(t, {Note(0, 0, 40, 80, 60)});
  ToggleMultiTakeMode();
  testing::ErrorCapture errors;
  EXPECT_FALSE(RecordToggle(250));
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{"Out of empty tracks"}));
}

TEST_F(RecordTest, ACountInOfTwoMeasuresInThreeFourIs720TicksAndAKeyBreaksItOff) {
  SetMeterAtTime(g_meter, 0, 3, 2, false);  // 3/4
  g_midi.count_in = 2;
  g_paused = 0;
  ASSERT_TRUE(RecordToggle(0));
  EXPECT_TRUE(g_song.recording);
  // 720 ticks of clock; the first clock byte comes a tick after the clock
  // to the host is switched on.
  EXPECT_GE(g_paused, 720u);
  EXPECT_LE(g_paused, 721u);
  EXPECT_EQ(g_song.settings.now, 0u);
  ASSERT_GE(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0], "beep");
  EXPECT_EQ(g_shown[1], "line:\xC4\xC4\x10 2 Measure Count-In. . . .");
  EXPECT_EQ(g_shown.back(), "line:");
  Run(10);
  RecordToggle();  // nothing played: nothing to keep, no question
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(std::count(g_shown.begin(), g_shown.end(), "ask:Keep take?"), 0);

  g_keys = {' '};
  g_paused = 0;
  EXPECT_TRUE(RecordToggle(0));
  EXPECT_FALSE(g_song.recording);
  EXPECT_EQ(g_paused, 0u);  // not even the data-end wait
}

TEST_F(RecordTest, RecordByChannelSendsEachChannelToItsTrackAndATightHeapLosesTheRestWithAMessage) {
  g_midi.use_translation = true;
  for (int c = 0; c < 16; ++c) g_midi.translation[c] = uint8_t(10 + c);
  Take(0, {{100, {0x90, 60, 100, 0x91, 62, 100}}, {50, {0x80, 60, 0, 0x81, 62, 0}}, {10, {0xC2, 5}}});
  EXPECT_EQ(g_song.tracks[0].events.count, 0);
  EXPECT_EQ(Rounded(10), (Lines{"100 90 60 100 50"}));
  EXPECT_EQ(Rounded(11), (Lines{"100 91 62 100 50"}));
  EXPECT_EQ(Rounded(12), (Lines{"160 C2 5 0 0"}));
  for (int t : {10, 11, 12}) EXPECT_FALSE(g_song.tracks[t].flags & kTrackMuted) << t;
  EXPECT_TRUE(g_song.tracks[13].flags & kTrackMuted);

  // Room for the take, none for the tracks to grow.
  SetTrack(10, {});
  std::vector<Handle> fill = LeaveRoom(8192 + 2000 * sizeof(Event));
  ASSERT_TRUE(RecordToggle(0));
  const std::vector<Handle> rest = FillHeap();
  const uint32_t played = LiveRecordCapacity() - 4;
  for (uint32_t i = 0; i < played; ++i) {
    backend_->Inject({uint8_t(0xC0 | (i % 4)), uint8_t(i & 127)});
    Run(1);
  }
  Run(10);
  testing::ErrorCapture errors;
  g_answers = {1};
  RecordToggle();
  EXPECT_FALSE(g_song.recording);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Not enough memory");
  EXPECT_EQ(errors.errors()[0].line2, "Part or all of recorded material lost");
  uint32_t landed = 0;
  for (int t = 10; t < 14; ++t) landed += g_song.tracks[t].events.count;
  EXPECT_LT(landed, played);
  for (Handle h : fill) HeapFree(h);
  for (Handle h : rest) HeapFree(h);
}

TEST_F(RecordTest, AFullRecordStreamBeepsTwiceAndStopsRecording) {
  // A heap where the record stream gets its fewest events.
  const std::vector<Handle> fill = LeaveRoom(8192 + 150 * sizeof(Event) + kEventRoomReserveBytes);
  ASSERT_TRUE(RecordToggle(0));
  const uint32_t capacity = LiveRecordCapacity();
  ASSERT_LT(capacity, 1000u);
  for (uint32_t i = 0; i <= capacity && g_song.recording; ++i) {
    backend_->Inject({0xC0, uint8_t(i & 127)});
    Run(1);
  }
  EXPECT_FALSE(g_song.recording);
  EXPECT_NE(std::search_n(g_shown.begin(), g_shown.end(), 2, std::string("beep")), g_shown.end());
  for (Handle h : fill) HeapFree(h);
  EXPECT_EQ(g_song.tracks[0].events.count, capacity);
}

TEST_F(RecordTest, KeyEntryFromMidiGivesTheLastNotePlayedAndListensOn) {
  ASSERT_TRUE(BeginKeyFromMidi());
  EXPECT_EQ(TakeKeyFromMidi(), -1);
  backend_->Inject({0x90, 64, 100});
  Run(2);
  EXPECT_EQ(TakeKeyFromMidi(), 64);
  EXPECT_EQ(TakeKeyFromMidi(), -1);
  backend_->Inject({0x80, 64, 0, 0xB0, 7, 90, 0x90, 67, 80});
  Run(2);
  EXPECT_EQ(TakeKeyFromMidi(), 67);
  EndKeyFromMidi();
  backend_->Inject({0x90, 69, 80});
  Run(2);
  EXPECT_EQ(TakeKeyFromMidi(), -1);
  EXPECT_EQ(g_song.tracks[0].events.count, 0);  // nothing was recorded anywhere

  // Not while recording; and not without memory.
  ASSERT_TRUE(RecordToggle(0));
  EXPECT_FALSE(BeginKeyFromMidi());
  RecordToggle();
  const std::vector<Handle> fill = FillHeap();
  testing::ErrorCapture errors;
  EXPECT_FALSE(BeginKeyFromMidi());
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{"Not enough memory"}));
  for (Handle h : fill) HeapFree(h);
}

// ------------------------------------------------ the card's own thread

void SleepAMillisecond(int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
int NoKey() { return -1; }
constexpr MidiHooks kRealTimeHooks = {ShowLine, Bell, NoDelay, Answer, Busy, SleepAMillisecond, NoKey};

// Polls `done` with the transport check between, as the main loop does,
// for up to five seconds.
template <typename Done>
bool PollFor(Done done) {
  for (int ms = 0; ms < 5000; ++ms) {
    if (done()) return true;
    TransportCheck();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class RecordRealTimeTest : public testing::PlaybackFixture {
 protected:
  void SetUp() override {
    PlaybackFixture::SetUp();
    if (HasFatalFailure()) return;
    g_shown.clear();
    g_answers.clear();
    ResetRecording();
    SetMidiHooks(&kRealTimeHooks);
    g_midi.count_in = 0;
    g_midi.metronome_record = false;
    backend_ = std::make_unique<testing::ScriptedBackend>(1);
    StartRealTimeCard(*backend_);
    if (HasFatalFailure()) return;
    SendTransportSettings();
  }
  void TearDown() override {
    StopRecording(RecordStop::kAbort);
    ResetRecording();
    ClearTrackTable();
    SetMidiHooks(nullptr);
    InstallUserHooks();
    PlaybackFixture::TearDown();
  }
  std::unique_ptr<testing::ScriptedBackend> backend_;
};

TEST_F(RecordRealTimeTest, ANotePlayedWhileTheCardRunsOnItsThreadIsRecordedWithItsDuration) {
  SetTrack(1, {Note(0, 0, 40, 80, 30), Note(240, 0, 41, 80, 30)});  // played along
  ASSERT_TRUE(RecordToggle(0));
  ASSERT_TRUE(PollFor([] { return LiveRecordTime() >= 20; }));
  backend_->Inject({0x90, 60, 100});
  ASSERT_TRUE(PollFor([] { return LiveRecordCount() >= 1; }));
  const uint32_t on = LiveRecordTime();
  ASSERT_TRUE(PollFor([on] { return LiveRecordTime() >= on + 12; }));
  backend_->Inject({0x80, 60, 0});
  g_answers = {1};
  ASSERT_TRUE(RecordToggle());
  EXPECT_FALSE(g_song.recording);
  const Stream& s = g_song.tracks[0].events;
  ASSERT_EQ(s.count, 1);
  const Event& e = StreamEvents(s)[0];
  EXPECT_EQ(e.status, 0x90);
  EXPECT_EQ(e.data1, 60);
  EXPECT_EQ(e.data2, 100);
  EXPECT_GE(EventTime(e), 20u);
  EXPECT_GE(EventDuration(e), 10);
}

}  // namespace
}  // namespace melo
