// Following another machine on the emulated card's manual clock, with the
// other machine's MIDI clock, Start, Continue, Stop, Song Position Pointer
// and MIDI Time Code played into MIDI In while the standby waits: where
// play and record start, what stops them, chase mode and its clock source,
// the song position sent as the master, and the time code at every rate.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/midihooks.h"
#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "midi/record.h"
#include "midi/sync.h"
#include "platform/process.h"
#include "platform/virtualterm.h"
#include "shell/synccmds.h"
#include "ui/screen.h"
#include "song/markers.h"
#include "song/midivars.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/midi_hook_log.h"

namespace melo {
namespace {

using testing::Note;
using testing::SetTrack;
using Lines = std::vector<std::string>;
using namespace testing::midi_hook_log;

// Each wait of the standby is one step of the other machine.
std::function<void()> g_world;
uint32_t g_pauses = 0;
int g_key_at_pause = -1;  // a key typed once this many waits have passed

void Busy(bool) {}
// What each wait asked for, and whether the card's interrupt during the
// step before it woke the wait for input.
struct Wait {
  int ms;
  bool woken;
};
std::vector<Wait> g_waits;

bool TakeInputWake() {
  pollfd wake = {SignalWakeFd(), POLLIN, 0};
  const bool woken = ::poll(&wake, 1, 0) > 0;
  DrainSignalWake();
  return woken;
}

void Pause(int ms) {
  ++g_pauses;
  if (g_world) g_world();
  else AdvanceMidiCard(1);
  g_waits.push_back({ms, TakeInputWake()});
}
int TakeKey() {
  if (g_key_at_pause < 0 || g_pauses < uint32_t(g_key_at_pause)) return -1;
  g_key_at_pause = -1;
  return 'x';
}
constexpr MidiHooks kScripted = {ShowLine, Bell, NoDelay, Answer, Busy, Pause, TakeKey};

// The program's cue: the tempo map rounds the frame up to a sixteenth note.
uint32_t CueAtSixteenth(int32_t* frame) {
  uint32_t frames = uint32_t(std::max(*frame, 0));
  const uint32_t position = SongPositionForFrame(g_tempo, frames);
  *frame = int32_t(frames);
  return position;
}

const MpuCallbacks kCallbacks = {PlaybackRequest, LiveRecordByte, nullptr, PlaybackClock, PlaybackMeasureEnd,
                                 CueAtSixteenth};

bool Shown(const std::string& line) { return std::find(g_shown.begin(), g_shown.end(), line) != g_shown.end(); }

class SyncTest : public testing::PlayOnCardTest {
 protected:
  void SetUp() override {
    PlayOnCardTest::SetUp();
    if (HasFatalFailure()) return;
    g_shown.clear();
    g_answers.clear();
    g_world = nullptr;
    g_pauses = 0;
    g_key_at_pause = -1;
    g_waits.clear();
    TakeInputWake();
    ResetRecording();
    SetMidiHooks(&kScripted);
    g_midi.count_in = 0;
    StartSyncEngine();
  }
  void TearDown() override {
    StopRecording(RecordStop::kAbort);
    ResetRecording();
    g_world = nullptr;
    SetMidiHooks(nullptr);
    InstallUserHooks();
    SetFrameRate(30);
    SetSmpteOffset(0);
    PlayOnCardTest::TearDown();
  }

  // The card as the program finds it, with the program's cue, and (with
  // `clock_out`) the real-time messages at its outputs.
  void StartSyncCard(bool clock_out = false) {
    backend_ = std::make_unique<testing::ScriptedBackend>(1);
    StartManualMidiCard(backend_->backend());
    MpuInit(&EmulatedCardPorts(), 2, 0x330, kCallbacks);
    MpuSetSwitch32(1);
    MpuSetSwitch31(clock_out ? 1 : 0);
    ASSERT_TRUE(DetectMidiInterface());
    StartPlaybackEngine();
    SendTransportSettings();
    backend_->Take();
  }

  void UseSource(int source) {
    ASSERT_EQ(MpuSetClockSource(source), 1);
    g_midi.clock_source = uint8_t(source);
  }

  // The other machine plays `bytes` into MIDI In after `pauses` waits.
  void Master(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> script) {
    auto steps = std::make_shared<std::deque<std::pair<uint32_t, std::vector<uint8_t>>>>(script.begin(), script.end());
    g_world = [this, steps] {
      while (!steps->empty() && steps->front().first <= g_pauses) {
        backend_->Inject(steps->front().second);
        steps->pop_front();
      }
      AdvanceMidiCard(1);
    };
  }

  // n MIDI clocks, each taken with the transport check after it.
  void Clocks(int n) {
    for (int i = 0; i < n; ++i) {
      backend_->Inject({0xF8});
      AdvanceMidiCard(1);
      TransportCheck();
    }
  }

  Lines NoteOns() {
    Lines on;
    for (const std::string& line : Heard())
      if (line.find(" 90 ") != std::string::npos && line.substr(line.size() - 2) != "00")
        on.push_back(line.substr(line.find(' ') + 1));
    return on;
  }
};

// ------------------------------------------------- MIDI clock standby

TEST_F(SyncTest, APointerOf16AtTimeBase120PutsNowAt480AndContinuePlaysFromThere) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(480, 0, 62, 100, 10), Note(600, 0, 64, 100, 10)});
  Master({{2, {0xF2, 16, 0}}, {6, {0xFB}}});
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_TRUE(g_song.playing);
  EXPECT_EQ(g_song.settings.now, 480u);
  EXPECT_TRUE(Shown(std::string("line:") + kStandbyMidiText));
  EXPECT_EQ(g_shown.back(), "line:");  // the message line cleared at the start
  start_ = MidiCardTicks();
  Clocks(30);  // 150 ticks at 5 ticks a clock
  EXPECT_EQ(NoteOns(), (Lines{"90 3E 64", "90 40 64"}));
  EXPECT_EQ(g_song.settings.now, 480u + 150u - 1u);  // the first clock after the start is skipped
}

TEST_F(SyncTest, TheStandbyWaitsForTheCardsInterruptOrAKeyAndOnlyItsInterruptsWakeTheWait) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(480, 0, 62, 100, 10)});
  Master({{3, {0xF2, 16, 0}}, {7, {0xFB}}});
  ASSERT_TRUE(PlayStopToggle());
  ASSERT_TRUE(g_song.playing);
  ASSERT_EQ(g_waits.size(), 7u);
  for (size_t i = 0; i < g_waits.size(); ++i) {
    EXPECT_EQ(g_waits[i].ms, kPauseUntilInput) << "wait " << i;  // never a fixed period
    // Only the steps whose bytes reached the host (the pointer, the
    // Continue) interrupted it.
    EXPECT_EQ(g_waits[i].woken, i == 2 || i == 6) << "wait " << i;
  }
  // Once the standby is over, the interrupts of playing wake nothing.
  Clocks(30);
  EXPECT_FALSE(NoteOns().empty());
  EXPECT_FALSE(TakeInputWake());
}

TEST_F(SyncTest, AStartAfterThePointerPlaysFromTheBeginning) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(480, 0, 62, 100, 10)});
  Master({{2, {0xF2, 16, 0}}, {6, {0xFA}}});
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_EQ(g_song.settings.now, 0u);
  Clocks(4);
  EXPECT_EQ(NoteOns(), (Lines{"90 3C 64"}));
}

TEST_F(SyncTest, NothingHappensBeforeTheStartAndAKeyGivesTheStandbyUpWithNothingLeftPlaying) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(0, {Note(0, 0, 60, 100, 10)});
  Master({{1, {0xF8, 0xF8, 0xF8}}});  // clocks without a start move nothing
  g_key_at_pause = 20;
  ASSERT_TRUE(PlayStopToggle());
  EXPECT_FALSE(g_song.playing);
  EXPECT_FALSE(PlayContextActive());
  EXPECT_EQ(g_song.settings.now, 0u);
  EXPECT_EQ(g_shown.back(), "line:");
  // The card no longer follows: a Continue now starts nothing.
  backend_->Inject({0xFB});
  Clocks(10);
  EXPECT_EQ(NoteOns(), Lines{});
  EXPECT_FALSE(g_song.playing);
}

TEST_F(SyncTest, AMidiStopStopsPlayingAndSilencesWhatSounded) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(0, {Note(0, 0, 60, 100, 400)});
  Master({{2, {0xFB}}});
  ASSERT_TRUE(PlayStopToggle());
  Clocks(10);
  EXPECT_EQ(NoteOns(), (Lines{"90 3C 64"}));
  backend_->Inject({0xFC});
  Clocks(1);
  EXPECT_FALSE(g_song.playing);
  const Lines after = Heard();
  EXPECT_NE(std::find_if(after.begin(), after.end(),
                         [](const std::string& l) { return l.find("80 3C") != std::string::npos; }),
            after.end());
  Clocks(100);  // the note's end never comes: nothing plays any more
  EXPECT_EQ(Heard(), Lines{});
}

// ------------------------------------------------------ recording

TEST_F(SyncTest, RecordingUnderTheMidiClockStartsAtThePointerAndStopsAtTheMastersStop) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  Master({{2, {0xF2, 8, 0}}, {5, {0xFB}}});  // sixteenth 8: tick 240
  ASSERT_TRUE(RecordToggle(1));
  ASSERT_TRUE(g_song.recording);
  EXPECT_EQ(g_song.settings.now, 240u);
  Clocks(20);  // 100 ticks
  backend_->Inject({0x90, 60, 100});
  Clocks(12);  // 60 ticks
  backend_->Inject({0x80, 60, 0});
  Clocks(2);
  g_answers = {1};
  backend_->Inject({0xFC});
  Clocks(1);
  EXPECT_FALSE(g_song.recording);
  EXPECT_TRUE(Shown("ask:Keep take?"));
  const Stream& take = g_song.tracks[1].events;
  ASSERT_EQ(take.count, 1u);
  const Event e = StreamEvents(take)[0];
  EXPECT_NEAR(double(EventTime(e)), 340.0, 5.0);
  EXPECT_NEAR(double(EventDuration(e)), 60.0, 5.0);
  EXPECT_EQ(e.data1, 60);
}

TEST_F(SyncTest, AKeyDuringTheRecordStandbyAbandonsTheTakeWithoutAQuestion) {
  StartSyncCard();
  UseSource(kMpuMidiClock);
  SetTrack(1, {Note(0, 0, 48, 80, 60)});
  g_key_at_pause = 5;
  EXPECT_FALSE(RecordToggle(1));
  EXPECT_FALSE(g_song.recording);
  EXPECT_FALSE(Shown("ask:Keep take?"));
  EXPECT_EQ(g_song.tracks[1].events.count, 1u);
  backend_->Inject({0xFB, 0x90, 61, 100});
  Clocks(10);
  EXPECT_FALSE(g_song.recording);
}

// ---------------------------------------------------------- chase mode

TEST_F(SyncTest, ChaseModeAsksForTheMidiClockFollowsAndPutsBackTheSourceItFound) {
  for (int found : {int(kMpuInternal), int(kMpuFsk)}) {
    SCOPED_TRACE(found);
    StartSyncCard();
    UseSource(found);
    SetTrack(0, {Note(0, 0, 60, 100, 10)});
    g_song.changed = false;
    g_shown.clear();
    g_answers = {1};
    ASSERT_TRUE(BeginChaseMode());
    EXPECT_TRUE(Shown("ask:Change the Source Clock to MIDI?"));
    EXPECT_EQ(MpuGetClockSource(), kMpuMidiClock);
    EXPECT_EQ(g_midi.clock_source, kClockMidi);
    EXPECT_TRUE(g_song.changed);
    // Continue and clocks, a Stop (standby again), then a key.
    static std::vector<std::string> states;
    states.clear();
    g_pauses = 0;
    Master({{2, {0xFB, 0xF8, 0xF8}}, {6, {0xFC}}});
    g_key_at_pause = 12;
    RunChaseMode([](const char* state) { states.push_back(state); });
    EXPECT_EQ(states, (std::vector<std::string>{kChaseStandbyText, kChasePlayingText, kChaseStandbyText}));
    EXPECT_FALSE(g_song.playing);
    EXPECT_EQ(NoteOns(), (Lines{"90 3C 64"}));
    EXPECT_EQ(MpuGetClockSource(), kMpuMidiClock);  // until the end
    EndChaseMode();
    EXPECT_EQ(MpuGetClockSource(), found);
    EXPECT_EQ(g_midi.clock_source, found);
    MpuShutdown();
    StopMidiCard();
  }
}

// The rows of the screen (one CP437 byte a cell) from the one that shows
// `text`, as many as asked.
std::vector<std::string> RowsFrom(const std::string& text, int count) {
  for (int r = 0; r < VirtualRows(); ++r) {
    if (VirtualRowCp437(r).find(text) == std::string::npos) continue;
    std::vector<std::string> rows;
    for (int i = 0; i < count && r + i < VirtualRows(); ++i) rows.push_back(VirtualRowCp437(r + i));
    return rows;
  }
  return {};
}

TEST_F(SyncTest, TheChaseWindowSaysStandbyThenPlayingCentredAndGoesWithTheKey) {
  StartSyncCard();
  UseSource(kMpuInternal);
  SetTrack(0, {Note(0, 0, 60, 100, 10)});
  g_answers = {1};
  std::vector<std::vector<std::string>> looks;
  Master({{3, {0xFB, 0xF8}}});
  auto master = g_world;
  g_world = [&] {
    master();
    if (g_pauses == 2 || g_pauses == 8) looks.push_back(RowsFrom("CHASE MODE", 2));
  };
  g_key_at_pause = 10;
  ChaseModeCommand();
  ASSERT_EQ(looks.size(), 2u);
  ASSERT_EQ(looks[0].size(), 2u);
  // 40 columns in the middle of the 80: the texts centred in them.
  EXPECT_EQ(looks[0][0].substr(20, 40), std::string(15, ' ') + "CHASE MODE" + std::string(15, ' '));
  EXPECT_EQ(looks[0][1].substr(20, 40), std::string(15, ' ') + " Standby " + std::string(16, ' '));
  ASSERT_EQ(looks[1].size(), 2u);
  EXPECT_EQ(looks[1][1].substr(20, 40), std::string(15, ' ') + "\x1APLAYING\x1A" + std::string(16, ' '));
  RefreshScreen();  // as the main loop's redraw does
  EXPECT_TRUE(RowsFrom("CHASE MODE", 1).empty());  // closed
  EXPECT_FALSE(g_song.playing);
  EXPECT_EQ(MpuGetClockSource(), kMpuInternal);
}

TEST_F(SyncTest, ChaseModeAnsweredNoChangesNothingAndAnExternalSourceIsNotAsked) {
  StartSyncCard();
  UseSource(kMpuInternal);
  g_song.changed = false;
  g_answers = {0};
  EXPECT_FALSE(BeginChaseMode());
  EXPECT_EQ(MpuGetClockSource(), kMpuInternal);
  EXPECT_FALSE(g_song.changed);
  UseSource(kMpuSmpte);
  g_shown.clear();
  EXPECT_TRUE(BeginChaseMode());
  EXPECT_FALSE(Shown("ask:Change the Source Clock to MIDI?"));
  EndChaseMode();
  EXPECT_EQ(MpuGetClockSource(), kMpuSmpte);
}

// ------------------------------------------------------------ master

TEST_F(SyncTest, AsMasterAtTimeBase96Now100TheSlavesGetPointer4AndPlayStartsAt96) {
  StartSyncCard(true);
  ASSERT_TRUE(SetTimeBase(96, false));
  MpuSetTimeBase(96);
  g_midi.send_song_position = true;
  g_midi.send_continue = true;
  SetTrack(0, {Note(96, 0, 60, 100, 10), Note(384, 0, 62, 100, 10)});
  SetNowMarker(100);
  Play();
  EXPECT_EQ(g_song.settings.now, 96u);
  Run(2);
  Lines heard;
  for (const std::string& line : Heard())
    if (line.substr(line.size() - 2) != "F8") heard.push_back(line);  // the clock to the slaves
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard[0], "@0 F2 04 00");
  EXPECT_EQ(heard[1], "@0 FB");  // from a place other than 0: Continue
  EXPECT_EQ(heard[2], "@0 90 3C 64");
}

// -------------------------------------------------------------- SMPTE

// MIDI Time Code at `rate` (0 24, 1 25, 2 30 drop-frame, 3 30 fps) from a
// real frame on, as quarter frames in real time on the manual clock.
class TimeCodeSource {
 public:
  TimeCodeSource(testing::ScriptedBackend* backend, uint8_t rate, uint32_t first)
      : backend_(backend), rate_(rate), frame_(first) {}
  // Sends what is due by the card's time `ns` after the first quarter frame.
  void RunTo(uint64_t ns) {
    const uint64_t quarter_ns = 250'000'000ull / Fps();
    while (sent_ * quarter_ns <= ns) {
      const int piece = int(sent_ % 8);
      if (piece == 0) Split(frame_ + uint32_t(sent_ / 4));
      backend_->Inject({0xF1, uint8_t(piece << 4 | Nibble(piece))});
      ++sent_;
    }
  }
  uint32_t Fps() const { return rate_ == 0 ? 24 : rate_ == 1 ? 25 : 30; }
  // The code's frame now (real frames), a quarter frame's precision.
  double FrameAt(uint64_t ns) const { return frame_ + double(ns) * Fps() / 1e9; }

 private:
  void Split(uint32_t real) {
    const MpuTimeCode code = MpuSplitRealFrame(real, MpuFrameRate(rate_));
    code_[0] = code.hours & 0x1F;
    code_[1] = code.minutes;
    code_[2] = code.seconds;
    code_[3] = code.frames;
  }
  uint8_t Nibble(int piece) const {
    const uint8_t value = code_[3 - piece / 2];
    if (piece % 2 == 0) return value & 0x0F;
    return piece == 7 ? uint8_t((value >> 4) | rate_ << 1) : uint8_t(value >> 4);
  }
  testing::ScriptedBackend* backend_;
  uint8_t rate_;
  uint32_t frame_;
  uint64_t sent_ = 0;
  uint8_t code_[4] = {};
};

struct RateCase {
  int song_rate;  // SetFrameRate's value
  uint8_t code_rate;
};

// At each rate: the standby shows "Chasing...", the cue is the first full
// code plus one second at a sixteenth note, the card locks the lock delay
// after the cue, and the song plays from the cue's position in step with
// the code; half a second without code stops it.
TEST_F(SyncTest, AtEachFrameRateTheTimeCodeCuesLocksPlaysInStepAndADropoutStops) {
  const RateCase kCases[] = {{24, 0}, {25, 1}, {29, 2}, {30, 3}};
  for (const RateCase& rc : kCases) {
    SCOPED_TRACE(rc.song_rate);
    StartSyncCard();
    ASSERT_TRUE(SetFrameRate(rc.song_rate));
    const uint32_t offset = SmpteToFrames(SmpteTime{1, 0, 0, 0}, false);
    SetSmpteOffset(offset);
    MpuSetSmpteStart(offset);
    UseSource(kMpuSmpte);
    // A note on every sixteenth note for four measures: key 40 + sixteenth.
    std::vector<Event> notes;
    for (uint32_t s = 0; s < 64; ++s) notes.push_back(Note(s * 30, 0, int(40 + s % 64), 100, 10));
    SetTrack(0, notes);
    SetNowMarker(0);
    g_shown.clear();
    const uint32_t first = offset + 3;  // the code starts 3 frames past the offset
    TimeCodeSource code(backend_.get(), rc.code_rate, first);
    const uint64_t t0 = 0;
    uint64_t elapsed = 0;
    const uint64_t step = 1'000'000;  // a millisecond per wait
    g_world = [&] {
      elapsed += step;
      code.RunTo(elapsed - t0);
      AdvanceMidiCardTime(step);
    };
    code.RunTo(0);
    ASSERT_TRUE(PlayStopToggle());
    ASSERT_TRUE(g_song.playing);
    EXPECT_TRUE(Shown(std::string("line:") + kStandbySmpteText));
    // The first full code is read from its eight quarter frames, the frame
    // after the first; the cue one second later, up to the next sixteenth.
    uint32_t cue_frames = first + 1 + code.Fps();
    const uint32_t sixteenth = SongPositionForFrame(g_tempo, cue_frames);
    EXPECT_EQ(g_song.settings.now, sixteenth * 30);
    EXPECT_TRUE(std::any_of(g_shown.begin(), g_shown.end(), [](const std::string& l) {
      return l.find("Chasing...") != std::string::npos;
    }));
    // The lock: the lock delay after the cue point.
    const double lock_frame = cue_frames + 0.6 * code.Fps();
    EXPECT_NEAR(code.FrameAt(elapsed), lock_frame, 1.5);
    const uint64_t elapsed_at_lock = elapsed;
    // Playing on: each note sounds when the code reaches its frame (the
    // ones the lead passed at once, at the start).
    std::vector<std::pair<int, double>> heard;  // key, code frame when sent
    auto listen = [&] {
      for (const testing::SentMessage& m : backend_->Take())
        if (m.bytes.size() == 3 && m.bytes[0] == 0x90 && m.bytes[2] != 0)
          heard.push_back({m.bytes[1], code.FrameAt(m.time_ns)});
    };
    listen();
    for (int ms = 0; ms < 1500; ++ms) {
      elapsed += step;
      code.RunTo(elapsed);
      AdvanceMidiCardTime(step);
      TransportCheck();
      listen();
    }
    ASSERT_GE(heard.size(), 8u);
    EXPECT_EQ(heard.front().first, int(40 + sixteenth));  // from the cue's position
    const double frames_per_tick = double(code.Fps()) * 60.0 / (100.0 * 120.0);
    int in_step = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
      const int s = heard[i].first - 40;
      EXPECT_EQ(s, int(sixteenth + i));
      const double due = offset + s * 30 * frames_per_tick;
      if (due < code.FrameAt(elapsed_at_lock)) continue;  // passed by the lead: sounded at the start
      EXPECT_NEAR(heard[i].second, due, 0.25) << "sixteenth " << s;
      ++in_step;
    }
    EXPECT_GE(in_step, 6);
    // The code stops: half a second later playing stops.
    for (int ms = 0; ms < 700 && g_song.playing; ++ms) {
      AdvanceMidiCardTime(step);
      TransportCheck();
    }
    EXPECT_FALSE(g_song.playing);
    g_world = nullptr;
    MpuShutdown();
    StopMidiCard();
  }
}

TEST_F(SyncTest, RecordingUnderSmpteStartsAtTheLockFromTheCuesPlaceAndADropoutEndsTheTake) {
  StartSyncCard();
  ASSERT_TRUE(SetFrameRate(25));
  const uint32_t offset = SmpteToFrames(SmpteTime{1, 0, 0, 0}, false);
  SetSmpteOffset(offset);
  MpuSetSmpteStart(offset);
  UseSource(kMpuSmpte);
  TimeCodeSource code(backend_.get(), 1, offset);
  uint64_t elapsed = 0;
  constexpr uint64_t kStep = 1'000'000;
  bool code_runs = true;
  g_world = [&] {
    elapsed += kStep;
    if (code_runs) code.RunTo(elapsed);
    AdvanceMidiCardTime(kStep);
  };
  code.RunTo(0);
  ASSERT_TRUE(RecordToggle(1));
  ASSERT_TRUE(g_song.recording);
  // The first code read is 01:00:00:01; one second on is 1.04 s into the
  // song, 208 ticks at 200 a second: the sixteenth at 210.
  EXPECT_EQ(g_song.settings.now, 210u);
  // A note played when the code is 2 s into the song (tick 400), a quarter
  // of a second long (50 ticks).
  auto run_to = [&](double seconds) {
    while (code.FrameAt(elapsed) < offset + seconds * 25) {
      g_world();
      TransportCheck();
    }
  };
  run_to(2.0);
  backend_->Inject({0x90, 60, 100});
  run_to(2.25);
  backend_->Inject({0x80, 60, 0});
  run_to(2.5);
  // The code stops: half a second later the dropout ends the take.
  code_runs = false;
  g_answers = {1};
  for (int ms = 0; ms < 1000 && g_song.recording; ++ms) {
    g_world();
    TransportCheck();
  }
  EXPECT_FALSE(g_song.recording);
  EXPECT_TRUE(Shown("ask:Keep take?"));
  const Stream& take = g_song.tracks[1].events;
  ASSERT_EQ(take.count, 1u);
  const Event e = StreamEvents(take)[0];
  // The cue point is the sixteenth's frame, to the nearest frame: the take
  // may lie up to half a frame (4 ticks) off the code, and a tick more for
  // the input's next tick.
  EXPECT_NEAR(double(EventTime(e)), 400.0, 5.0);
  EXPECT_NEAR(double(EventDuration(e)), 50.0, 2.0);
  g_world = nullptr;
}

}  // namespace
}  // namespace melo
