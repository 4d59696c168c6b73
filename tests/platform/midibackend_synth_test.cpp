// The built-in synthesizer rendering into a WAV file on a test clock: the
// card plays through it, and the file is read back and listened to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/midibackend.h"
#include "platform/midicard.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

constexpr int kRate = 44100;
// The card's tick at tempo 100 and time base 120.
constexpr uint64_t kTickNs = 5'000'000;
constexpr uint64_t kMs = 1'000'000;

// The clock the file follows: the test moves it along with the card.
std::atomic<uint64_t> g_now{0};
uint64_t TestClock() { return g_now.load(); }

const MidiPortIo& Io() { return EmulatedCardPorts(); }

// n ticks of the card, and the test clock after them.
void Advance(uint32_t ticks) {
  AdvanceMidiCard(ticks);
  g_now += ticks * kTickNs;
}

// The host's side of the card, small: every track data request it reads is
// answered from the track's script (a data end when it is empty).
std::vector<std::vector<uint8_t>> g_answers[8];

void AnswerRequests() {
  Io().mask_line(true);
  while (!(Io().read_status() & 0x80)) {
    uint8_t b = Io().read_data();
    if (b >= 0xF0 && b <= 0xF7) {
      std::vector<uint8_t> answer = {0x00, 0xFC};
      auto& script = g_answers[b - 0xF0];
      if (!script.empty()) {
        answer = script.front();
        script.erase(script.begin());
      }
      for (uint8_t d : answer) Io().write_data(d);
    }
  }
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().end_of_interrupt();
  Io().enable_interrupts();
}

// A command with its data, the line masked meanwhile; true when the card
// acknowledged it.
bool Command(uint8_t command, std::initializer_list<uint8_t> data = {}) {
  Io().disable_interrupts();
  Io().mask_line(true);
  Io().enable_interrupts();
  Io().write_command(command);
  bool acknowledged = false;
  for (int reads = 0; reads < 64 && !(Io().read_status() & 0x80); ++reads)
    if (Io().read_data() == 0xFE) {
      acknowledged = true;
      break;
    }
  if (acknowledged)
    for (uint8_t d : data) Io().write_data(d);
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().enable_interrupts();
  return acknowledged;
}

struct Wav {
  bool valid = false;
  std::string why;
  std::vector<int16_t> left, right;
  double Seconds() const { return double(left.size()) / kRate; }
};

uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
  return v;
}

// The file as a 44-byte-header PCM WAV whose RIFF sizes match its length.
Wav ReadWav(const std::string& path) {
  Wav w;
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string s = all.str();
  if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 8, "WAVEfmt ") != 0 ||
      s.compare(36, 4, "data") != 0) {
    w.why = "not a WAV header";
    return w;
  }
  if (Le(s, 4, 4) != s.size() - 8 || Le(s, 40, 4) != s.size() - 44) {
    w.why = "RIFF sizes " + std::to_string(Le(s, 4, 4)) + "/" + std::to_string(Le(s, 40, 4)) + " for " +
            std::to_string(s.size()) + " bytes";
    return w;
  }
  if (Le(s, 20, 2) != 1 || Le(s, 22, 2) != 2 || Le(s, 24, 4) != kRate || Le(s, 34, 2) != 16) {
    w.why = "not 44100 Hz 16-bit stereo PCM";
    return w;
  }
  for (size_t at = 44; at + 4 <= s.size(); at += 4) {
    w.left.push_back(int16_t(Le(s, at, 2)));
    w.right.push_back(int16_t(Le(s, at + 2, 2)));
  }
  w.valid = true;
  return w;
}

// The loudest sample in [from_ns, to_ns) of the file.
int Peak(const Wav& w, uint64_t from_ns, uint64_t to_ns) {
  size_t from = size_t(from_ns * kRate / 1'000'000'000), to = size_t(to_ns * kRate / 1'000'000'000);
  int peak = 0;
  for (size_t i = from; i < to && i < w.left.size(); ++i)
    peak = std::max({peak, std::abs(int(w.left[i])), std::abs(int(w.right[i]))});
  return peak;
}

// Quieter than this is silence; a note at velocity 100 is far louder.
constexpr int kSilence = 16;
constexpr int kSound = 500;

class SynthBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    for (auto& script : g_answers) script.clear();
    wav_ = dir_.path() + "/out.wav";
  }
  void TearDown() override {
    Io().install_handler(nullptr);
    Io().mask_line(true);
    StopMidiCard();
    if (backend_) backend_->close(backend_->self);
  }

  MidiBackend* Open() {
    SynthOptions options;
    options.wav_path = wav_;
    options.clock_ns = TestClock;
    std::string notice;
    backend_ = OpenSynthBackend(options, &notice, nullptr);
    EXPECT_NE(backend_, nullptr) << notice;
    return backend_;
  }

  // The card on the synth, tempo 100 at time base 120 (a tick is 5 ms), the
  // host answering on the unmasked line.
  void StartCard() {
    ASSERT_NE(Open(), nullptr);
    StartManualMidiCard(backend_);
    Io().install_handler(AnswerRequests);
    Io().mask_line(false);
    ASSERT_TRUE(Command(0xC5));
    ASSERT_TRUE(Command(0xE0, {100}));
  }

  // Closes the back end (the card stopped first) and reads the file.
  Wav Finish() {
    Io().install_handler(nullptr);
    StopMidiCard();
    backend_->close(backend_->self);
    backend_ = nullptr;
    return ReadWav(wav_);
  }

  void Send(int port, std::initializer_list<uint8_t> bytes, uint64_t time_ns) {
    std::vector<uint8_t> b(bytes);
    backend_->send(backend_->self, port, b.data(), b.size(), time_ns);
  }

  testing::ScratchDir dir_;
  std::string wav_;
  MidiBackend* backend_ = nullptr;
};

struct ScaleNote {
  int key;
  uint64_t on_ns, off_ns;
};

// C major up one octave: half a second of rest, then each note 400 ms with
// 100 ms between, then two seconds for the release.
const int kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};
constexpr uint32_t kRestTicks = 100, kNoteTicks = 80, kGapTicks = 20, kTailTicks = 400;

// Plays the scale through the card (each note as data sent at once) and
// returns where each note sounded.
std::vector<ScaleNote> PlayScale() {
  std::vector<ScaleNote> notes;
  Advance(kRestTicks);
  for (int key : kScale) {
    uint64_t on = g_now;
    EXPECT_TRUE(Command(0xD0, {0x90, uint8_t(key), 100}));
    Advance(kNoteTicks);
    EXPECT_TRUE(Command(0xD0, {0x80, uint8_t(key), 64}));
    notes.push_back({key, on, g_now.load()});
    Advance(kGapTicks);
  }
  Advance(kTailTicks);
  return notes;
}

TEST_F(SynthBackendTest, AScaleThroughTheCardSoundsInEachNotesWindowAndNowhereElse) {
  StartCard();
  std::vector<ScaleNote> notes = PlayScale();
  uint64_t end = g_now;
  Wav w = Finish();
  ASSERT_TRUE(w.valid) << w.why;
  EXPECT_NEAR(w.Seconds(), double(end) / 1e9, 0.001) << "the file lasts as long as the clock ran";
  EXPECT_LE(Peak(w, 0, notes.front().on_ns), kSilence) << "silence before the first note";
  for (const ScaleNote& n : notes)
    EXPECT_GE(Peak(w, n.on_ns + 20 * kMs, n.off_ns), kSound) << "key " << n.key;
  EXPECT_LE(Peak(w, notes.back().off_ns + 1500 * kMs, end), kSilence) << "silence after the release";
  // The first note starts at its own frame, not a period later.
  uint64_t first = notes.front().on_ns;
  EXPECT_LE(Peak(w, first - 5 * kMs, first), kSilence);
  EXPECT_GE(Peak(w, first, first + 10 * kMs), kSound / 4);
}

// aubionotes (installed by the setup) hears the scale's pitches in order.
TEST_F(SynthBackendTest, AubioHearsTheScalesPitches) {
  ASSERT_EQ(access("/usr/bin/aubionotes", X_OK), 0) << "aubionotes (aubio-tools) is not installed: run scripts/test";
  StartCard();
  PlayScale();
  ASSERT_TRUE(Finish().valid);
  std::string command = "/usr/bin/aubionotes -i '" + wav_ + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<int> heard;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    double pitch = 0, start = 0, stop = 0;
    if (std::sscanf(line, "%lf %lf %lf", &pitch, &start, &stop) == 3) heard.push_back(int(std::lround(pitch)));
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::vector<int> expected(std::begin(kScale), std::end(kScale));
  EXPECT_EQ(heard, expected);
}

TEST_F(SynthBackendTest, StoppingDuringAHeldChordSilencesTheSynth) {
  const struct {
    const char* how;
    bool stop_command;  // the stop command, else the card stopping
  } cases[] = {{"stop command", true}, {"card stopped", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SetUp();
    StartCard();
    ASSERT_TRUE(Command(0x31));  // no real-time messages
    ASSERT_TRUE(Command(0xEC, {0x01}));
    // A chord on a track, held far longer than the test plays.
    g_answers[0] = {{0x00, 0x90, 0x3C, 0x64}, {0x00, 0x40, 0x64}, {0x00, 0x43, 0x64}, {0xF8}, {0xF8}, {0xF8}, {0xF8}};
    Advance(20);
    ASSERT_TRUE(Command(0x0A));
    uint64_t start = g_now;
    Advance(200);
    uint64_t stop = g_now;
    if (c.stop_command) {
      ASSERT_TRUE(Command(0x05));
      Advance(400);
    } else {
      Io().install_handler(nullptr);
      StopMidiCard();
      g_now += 2'000 * kMs;
    }
    uint64_t end = g_now;
    Wav w = Finish();
    ASSERT_TRUE(w.valid) << w.why;
    EXPECT_GE(Peak(w, start + 100 * kMs, stop), kSound) << "the chord sounds";
    EXPECT_LE(Peak(w, stop + 1500 * kMs, end), kSilence) << "and ends with the stop";
  }
}

TEST_F(SynthBackendTest, EachPortIsItsOwnBankOfSixteenChannels) {
  const struct {
    int off_port;  // where the note-off for port 1's note goes
    bool sounds_on;
  } cases[] = {{0, false}, {1, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.off_port);
    SetUp();
    ASSERT_NE(Open(), nullptr);
    Send(0, {0xC0, 0x13}, 0);  // church organ: it sounds as long as it is held
    Send(0, {0x90, 0x45, 0x64}, 100 * kMs);
    Send(c.off_port, {0x80, 0x45, 0x40}, 500 * kMs);
    Send(c.off_port, {0xB0, 0x7B, 0x00}, 500 * kMs);  // all notes off, on that port's channel 1
    g_now = 3'000 * kMs;
    backend_->close(backend_->self);
    backend_ = nullptr;
    Wav w = ReadWav(wav_);
    ASSERT_TRUE(w.valid) << w.why;
    EXPECT_GE(Peak(w, 200 * kMs, 500 * kMs), kSound);
    if (c.sounds_on)
      EXPECT_GE(Peak(w, 2'800 * kMs, 3'000 * kMs), kSound) << "another port's channel 1 leaves it alone";
    else
      EXPECT_LE(Peak(w, 2'800 * kMs, 3'000 * kMs), kSilence);
  }
}

TEST_F(SynthBackendTest, TheMetronomeIsHeardOnEveryBeat) {
  StartCard();
  Advance(60);
  uint64_t start = g_now;
  ASSERT_TRUE(Command(0x85));  // metronome on, accented: a beat is 120 ticks
  Advance(480);
  ASSERT_TRUE(Command(0x84));
  Advance(200);
  Wav w = Finish();
  ASSERT_TRUE(w.valid) << w.why;
  EXPECT_LE(Peak(w, 0, start), kSilence);
  for (uint64_t beat = 0; beat < 4; ++beat) {
    uint64_t at = start + beat * 120 * kTickNs;
    EXPECT_GE(Peak(w, at, at + 50 * kMs), kSound) << "beat " << beat;
  }
}

TEST_F(SynthBackendTest, MessagesUnderRunningStatusSoundAtTheirTimes) {
  ASSERT_NE(Open(), nullptr);
  Send(0, {0x90, 0x3C, 0x64, 0x40, 0x64}, 200 * kMs);  // two notes, the second under running status
  Send(0, {0x3C, 0x00, 0x40, 0x00}, 600 * kMs);        // both off as note-ons of velocity 0
  g_now = 2'500 * kMs;
  backend_->close(backend_->self);
  backend_ = nullptr;
  Wav w = ReadWav(wav_);
  ASSERT_TRUE(w.valid) << w.why;
  EXPECT_LE(Peak(w, 0, 200 * kMs), kSilence);
  EXPECT_GE(Peak(w, 200 * kMs, 210 * kMs), kSound / 4);
  EXPECT_GE(Peak(w, 250 * kMs, 600 * kMs), kSound);
  EXPECT_LE(Peak(w, 2'100 * kMs, 2'500 * kMs), kSilence);
  EXPECT_NEAR(w.Seconds(), 2.5, 0.001);
}

// A clock that the render thread can be held in, as a slow disk would hold
// it in a write: while g_held, whoever asks the time waits.
std::mutex g_hold_lock;
std::condition_variable g_hold_changed;
bool g_held = false;
int g_held_callers = 0;

uint64_t HoldingClock() {
  std::unique_lock<std::mutex> hold(g_hold_lock);
  ++g_held_callers;
  g_hold_changed.notify_all();
  g_hold_changed.wait(hold, [] { return !g_held; });
  --g_held_callers;
  return g_now.load();
}

TEST_F(SynthBackendTest, ARenderThreadThatIsHeldUpNeverHoldsUpTheSenderAndAFullQueueDropsAndCounts) {
  SynthOptions options;
  options.wav_path = wav_;
  options.clock_ns = HoldingClock;
  std::string notice;
  backend_ = OpenSynthBackend(options, &notice, nullptr);
  ASSERT_NE(backend_, nullptr) << notice;
  {
    std::unique_lock<std::mutex> hold(g_hold_lock);
    g_held = true;
    ASSERT_TRUE(g_hold_changed.wait_for(hold, std::chrono::seconds(10), [] { return g_held_callers > 0; }))
        << "the render thread never asked the time";
  }
  // Far more than the queue holds, while the render thread is held: SysEx
  // for no one (the non-commercial manufacturer), a kilobyte each.
  constexpr int kMessages = 3000;
  auto send_all = [this] {
    std::vector<uint8_t> sysex(1000, 0x11);
    sysex.front() = 0xF0;
    sysex[1] = 0x7D;
    sysex.back() = 0xF7;
    for (int i = 0; i < kMessages; ++i) backend_->send(backend_->self, 0, sysex.data(), sysex.size(), 0);
  };
  std::future<void> sent = std::async(std::launch::async, send_all);
  bool finished = sent.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "the sender waited for the render thread";
  uint64_t dropped = MidiBackendDropped(backend_);
  {
    std::lock_guard<std::mutex> hold(g_hold_lock);
    g_held = false;
  }
  g_hold_changed.notify_all();
  sent.wait();
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, uint64_t(kMessages));
  g_now = 1'000 * kMs;
  backend_->close(backend_->self);
  backend_ = nullptr;
  EXPECT_TRUE(ReadWav(wav_).valid);
}

TEST_F(SynthBackendTest, ADenseStreamInRealTimeIsNeverDropped) {
  // On the real clock: a controller every 50 microseconds for three
  // seconds, more bytes than the queue holds, handed over at their times.
  SynthOptions options;
  options.wav_path = wav_;
  std::string notice;
  backend_ = OpenSynthBackend(options, &notice, nullptr);
  ASSERT_NE(backend_, nullptr) << notice;
  constexpr uint64_t kEveryNs = 50'000;
  constexpr int kCount = 60'000;
  auto now = [] { return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()); };
  uint64_t start = now();
  for (int i = 0; i < kCount;) {
    uint64_t due = start + uint64_t(i) * kEveryNs;
    if (now() < due) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    Send(0, {0xB0, 0x01, uint8_t(i % 128)}, due);
    ++i;
  }
  EXPECT_EQ(MidiBackendDropped(backend_), 0u);
  backend_->close(backend_->self);
  backend_ = nullptr;
}

TEST_F(SynthBackendTest, ASoundfontThatCannotBeUsedIsSaidSo) {
  std::string not_a_font = dir_.Write("font.sf2", "this is no soundfont");
  const struct {
    std::string melosf2;
    std::string notice;
  } cases[] = {
      {dir_.path() + "/missing.sf2", "Synthesizer: the soundfont MELOSF2=" + dir_.path() + "/missing.sf2 cannot be read"},
      {not_a_font, "Synthesizer: the soundfont " + not_a_font + " could not be loaded"},
  };
  const char* old = std::getenv("MELOSF2");
  std::string saved = old ? old : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.melosf2);
    setenv("MELOSF2", c.melosf2.c_str(), 1);
    SynthOptions options;
    options.wav_path = wav_;
    options.clock_ns = TestClock;
    std::string notice;
    BackendFailure failure = BackendFailure::kNone;
    EXPECT_EQ(OpenSynthBackend(options, &notice, &failure), nullptr);
    EXPECT_EQ(failure, BackendFailure::kFailed);
    EXPECT_EQ(notice.find(c.notice), 0u) << notice;
  }
  if (old)
    setenv("MELOSF2", saved.c_str(), 1);
  else
    unsetenv("MELOSF2");
}

TEST_F(SynthBackendTest, AMissingSynthesizerLibraryIsSaidSoAndTheAutomaticChoiceMovesOn) {
  const struct {
    const char* file;
    std::string notice;
  } cases[] = {
      {"libmelo-no-such-synth.so.3",
       "Synthesizer: the FluidSynth library cannot be loaded (libmelo-no-such-synth.so.3: cannot open shared object "
       "file"},
      {"libz.so.1", "Synthesizer: the FluidSynth library cannot be loaded (libz.so.1 has no new_fluid_settings)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    UseFluidSynthLibraryForTesting(c.file);
    SynthOptions options;
    options.wav_path = wav_;
    options.clock_ns = TestClock;
    std::string notice;
    BackendFailure failure = BackendFailure::kNone;
    EXPECT_EQ(OpenSynthBackend(options, &notice, &failure), nullptr);
    EXPECT_EQ(failure, BackendFailure::kAbsent);
    EXPECT_EQ(notice.find(c.notice), 0u) << notice;
    // The explicit choice says why; the automatic one goes on to the next.
    EXPECT_EQ(OpenMidiBackend("synth", &notice), nullptr);
    EXPECT_EQ(notice.find(c.notice), 0u) << notice;
    MidiBackend* automatic = OpenMidiBackend("", &notice);
    if (automatic) {
      EXPECT_STRNE(automatic->name, "synth");
      automatic->close(automatic->self);
    }
  }
  UseFluidSynthLibraryForTesting("libfluidsynth.so.3");
  ASSERT_NE(Open(), nullptr) << "the real library loads again";
}

// MIDI In behind the synth, as a JACK or ALSA back end would give it: a
// note-on for every arrival the feeder makes, and whether it was closed.
struct FedInput {
  MidiBackend backend{};
  std::atomic<int> waiting{0};
  std::atomic<int> handed{0};
  std::atomic<bool> closed{false};
  FedInput() {
    backend.name = "alsa";
    backend.output_ports = 1;
    backend.self = this;
    backend.receive = [](void* self, uint8_t* bytes, size_t capacity) -> size_t {
      auto* in = static_cast<FedInput*>(self);
      if (capacity < 3 || in->waiting.load() == 0) return 0;
      in->waiting.fetch_sub(1);
      bytes[0] = 0x90, bytes[1] = 0x3C, bytes[2] = 0x64;
      in->handed.fetch_add(1, std::memory_order_relaxed);
      return 3;
    };
    backend.close = [](void* self) { static_cast<FedInput*>(self)->closed = true; };
  }
};

// What MIDI In brought the host (read with the interrupts disabled).
std::vector<uint8_t> g_host_bytes;

void KeepHostBytes() {
  Io().mask_line(true);
  while (!(Io().read_status() & 0x80)) g_host_bytes.push_back(Io().read_data());
  Io().disable_interrupts();
  Io().mask_line(false);
  Io().end_of_interrupt();
  Io().enable_interrupts();
}

// The input is attached while the card's thread reads MIDI In through the
// synth again and again: it takes the input whole (ThreadSanitizer sees
// no race) and its bytes reach the host; a second input is not taken.
TEST_F(SynthBackendTest, AnInputAttachedWhileTheCardReadsMidiInReachesTheHost) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(StartMidiCard(backend_));
  g_host_bytes.clear();
  Io().install_handler(KeepHostBytes);
  Io().mask_line(false);
  ASSERT_TRUE(Command(0x88));  // thru off
  ASSERT_TRUE(Command(0x8B));  // data in stop mode: MIDI In reaches the host
  FedInput input, second;
  std::atomic<bool> feeding{true};
  std::atomic<int> arrivals{0};
  std::thread feeder([&] {
    while (feeding.load(std::memory_order_relaxed)) {
      input.waiting.fetch_add(1);
      MidiInputArrived();
      arrivals.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The card has been woken to read the synth's (empty) input by now.
  for (int poll = 0; poll < 10'000 && arrivals.load(std::memory_order_relaxed) < 20; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  AttachSynthInput(backend_, &input.backend);
  // Relaxed looks only, so that nothing but the attach itself can make
  // the card's thread see the input.
  for (int poll = 0; poll < 10'000 && input.handed.load(std::memory_order_relaxed) < 5; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feeding = false;
  feeder.join();
  EXPECT_GE(input.handed.load(), 5) << "the card never read the attached input";
  bool heard = false;
  for (int poll = 0; poll < 5000 && !heard; ++poll) {
    Io().disable_interrupts();
    heard = std::find(g_host_bytes.begin(), g_host_bytes.end(), 0x3C) != g_host_bytes.end();
    Io().enable_interrupts();
    if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(heard) << "no note of the input reached the host";
  AttachSynthInput(backend_, &second.backend);
  EXPECT_TRUE(second.closed.load());
  EXPECT_FALSE(input.closed.load());
  EXPECT_NE(MidiBackendInUse(backend_).find(", input from ALSA"), std::string::npos);
  Finish();
  EXPECT_TRUE(input.closed.load());
}

TEST_F(SynthBackendTest, TheMessageLineNamesTheSoundfontAndTheFile) {
  ASSERT_NE(Open(), nullptr);
  std::string text = MidiBackendInUse(backend_);
  EXPECT_EQ(text.rfind("MIDI: the built-in synthesizer (", 0), 0u) << text;
  EXPECT_NE(text.find(".sf"), std::string::npos) << text;
  EXPECT_NE(text.find(") into out.wav"), std::string::npos) << text;
  EXPECT_LE(text.size(), 80u);
}

}  // namespace
}  // namespace melo
