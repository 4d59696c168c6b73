#include "platform/midibackend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/midicard.h"
#include "support/jack_server.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

// Everything written to file descriptor 2 while it lives (the libraries
// write there directly, past any C++ stream).
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    std::snprintf(path_, sizeof path_, "/tmp/melo-stderr-XXXXXX");
    int fd = mkstemp(path_);
    dup2(fd, 2);
    close(fd);
  }
  ~StandardErrorCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    unlink(path_);
  }
  int saved_ = -1;
  char path_[64];
};

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

std::string Hex(const uint8_t* bytes, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", i ? " " : "", bytes[i]);
    text += two;
  }
  return text;
}

void Send(MidiBackend* b, int port, const std::string& hex, uint64_t time_ns = 0) {
  std::vector<uint8_t> bytes = Bytes(hex);
  b->send(b->self, port, bytes.data(), bytes.size(), time_ns);
}

// Reads whatever the descriptor has, waiting (up to five seconds) until at
// least `want` bytes came or the writer closed its end.
std::string ReadAvailable(int fd, size_t want = 1) {
  std::string all;
  for (int tries = 0; tries < 500 && all.size() < want; ++tries) {
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      all.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return all;
}

// An environment variable set for as long as the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The back ends are opened on what this machine has, as the tests run
// here: no ALSA sequencer and no audio device. Unless a test starts its
// own, no JACK server is reachable either (a server name that nothing
// uses), nor any sound server (a PulseAudio server only in a place where
// none is, so that none is found or started for the asking).
class MidiBackendTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;

 private:
  ScopedVariable jack_server_{"JACK_DEFAULT_SERVER", "melo-absent-" + std::to_string(getpid())};
  ScopedVariable pulse_server_{"PULSE_SERVER", "unix:" + dir_.path() + "/no-pulse-server"};
  ScopedVariable pipewire_remote_{"PIPEWIRE_REMOTE", "melo-absent-" + std::to_string(getpid())};
};

// What one MELOMIDI value must open here.
struct OpeningCase {
  std::string choice;
  const char* name;  // the back end opened, or null
  std::string text;  // a part of what the message line says of the one opened, or of the notice
};

void ExpectOpenings(const std::vector<OpeningCase>& cases) {
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.choice);
    StandardErrorCapture standard_error;
    std::string notice = "stale";
    MidiBackend* b = OpenMidiBackend(c.choice.c_str(), &notice);
    EXPECT_EQ(standard_error.Text(), "");
    if (c.name) {
      ASSERT_NE(b, nullptr) << notice;
      EXPECT_STREQ(b->name, c.name);
      EXPECT_EQ(notice, "");
      EXPECT_NE(MidiBackendInUse(b).find(c.text), std::string::npos) << MidiBackendInUse(b);
      b->close(b->self);
    } else {
      EXPECT_EQ(b, nullptr);
      EXPECT_NE(notice.find(c.text), std::string::npos) << notice;
    }
  }
}

TEST_F(MidiBackendTest, EachMelomidiValueOpensItsBackEndOrSaysWhyNot) {
  std::string fifo = dir_.path() + "/synth.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string song = dir_.Write("SONG.WRK", "song");
  std::string log = dir_.path() + "/midi.log";
  std::string wav = dir_.path() + "/out.wav";
  ExpectOpenings({
      {"none", nullptr, "MIDI is switched off (MELOMIDI=none)"},
      {"NONE", nullptr, "switched off"},
      {"synth:" + wav, "synth", "MIDI: the built-in synthesizer ("},
      {"Synth:" + wav, "synth", "MIDI: the built-in synthesizer ("},
      {"synth:", nullptr, "MELOMIDI=synth: needs a file: synth:PATH.wav"},
      {"synth:" + dir_.path() + "/missing/out.wav", nullptr,
       "Synthesizer: " + dir_.path() + "/missing/out.wav: No such file or directory"},
      {"synth", nullptr, "Synthesizer: no audio output opens"},
      {"raw", nullptr, "MELOMIDI=raw needs a device: raw:PATH"},
      {"raw:", nullptr, "raw:PATH"},
      {"log:", nullptr, "MELOMIDI=log needs a file: log:PATH"},
      {"fluid", nullptr, "MELOMIDI=fluid is not a MIDI back end: use jack, alsa, synth, synth:PATH.wav, raw:PATH, log:PATH or none"},
      {"jack:x", nullptr, "not a MIDI back end"},
      {"log:" + log, "log", "MIDI: every message logged to a file"},
      {"  Log:" + log + " ", "log", "MIDI: every message logged to a file"},
      {"raw:" + fifo, "raw", "MIDI: a raw MIDI device"},
      {"raw:" + dir_.path() + "/missing", nullptr, "MIDI device " + dir_.path() + "/missing: No such file or directory"},
      {"raw:" + song, nullptr, ": not a device or FIFO"},
      {"raw:" + dir_.path(), nullptr, "MIDI device " + dir_.path() + ":"},
      {"jack", nullptr, "JACK: no JACK server is running"},
      {"alsa", nullptr, "ALSA: the MIDI sequencer cannot be opened (No such file or directory)"},
      {"", nullptr, "No MIDI: no JACK server, no audio for the synthesizer, no ALSA sequencer"},
      {"  ", nullptr, "No MIDI: no JACK server, no audio for the synthesizer, no ALSA sequencer"},
  });
}

// With a JACK server running, JACK is the automatic choice, and the
// synthesizer plays through it.
TEST_F(MidiBackendTest, WithAJackServerRunningJackAndTheSynthesizerOpenOnIt) {
  testing::PrivateJackServer server;
  ASSERT_TRUE(server.Start("backends"));
  ExpectOpenings({
      {"jack", "jack", "MIDI: JACK (Melodeck out 1..4, Melodeck in)"},
      {"", "jack", "MIDI: JACK (Melodeck out 1..4, Melodeck in)"},
      {"  ", "jack", "MIDI: JACK (Melodeck out 1..4, Melodeck in)"},
      {"synth", "synth", ", JACK)"},
      {"alsa", nullptr, "ALSA: the MIDI sequencer cannot be opened (No such file or directory)"},
  });
  EXPECT_TRUE(server.Stop());
}

TEST_F(MidiBackendTest, AnUnsetChoiceIsTheAutomaticOneAndANullNoticeIsAllowed) {
  StandardErrorCapture standard_error;
  std::string notice;
  EXPECT_EQ(OpenMidiBackend(nullptr, &notice), nullptr);
  EXPECT_EQ(notice, "No MIDI: no JACK server, no audio for the synthesizer, no ALSA sequencer");
  EXPECT_EQ(OpenMidiBackend("none", nullptr), nullptr);
  EXPECT_EQ(standard_error.Text(), "");
}

TEST_F(MidiBackendTest, WithNoJackServerNoneIsStartedAndLibjackSaysNothingOnTheScreen) {
  StandardErrorCapture standard_error;
  std::string notice;
  BackendFailure failure = BackendFailure::kNone;
  unsigned before = LibraryMessageCount();
  EXPECT_EQ(OpenJackBackend(&notice, &failure), nullptr);
  EXPECT_EQ(failure, BackendFailure::kAbsent);
  // Had a server been started for the asking, this one would find it.
  EXPECT_EQ(OpenJackBackend(&notice, &failure), nullptr);
  EXPECT_EQ(failure, BackendFailure::kAbsent);
  EXPECT_EQ(standard_error.Text(), "");
  // What libjack said was kept instead.
  EXPECT_NE(NewestLibraryMessage(before), "");
  EXPECT_NE(MidiLibraryMessages().find("JACK: "), std::string::npos);
}

TEST_F(MidiBackendTest, WithNoAlsaSequencerTheAlsaBackEndFailsCleanly) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    StandardErrorCapture standard_error;
    std::string notice;
    BackendFailure failure = BackendFailure::kNone;
    EXPECT_EQ(OpenAlsaBackend(&notice, &failure), nullptr);
    EXPECT_EQ(failure, BackendFailure::kAbsent);
    EXPECT_EQ(notice, "ALSA: the MIDI sequencer cannot be opened (No such file or directory)");
    EXPECT_EQ(standard_error.Text(), "");
  }
  // alsa-lib's own complaint went to the kept messages.
  EXPECT_NE(MidiLibraryMessages().find("ALSA: "), std::string::npos) << MidiLibraryMessages();
}

// Parses the log: one "TIME PORT BYTES" line per message.
struct LogLine {
  uint64_t time_ns;
  int port;
  std::string bytes;
};

std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    LogLine parsed{};
    fields >> parsed.time_ns >> parsed.port;
    std::getline(fields, parsed.bytes);
    if (!parsed.bytes.empty() && parsed.bytes[0] == ' ') parsed.bytes.erase(0, 1);
    lines.push_back(parsed);
  }
  return lines;
}

TEST_F(MidiBackendTest, TheLogGetsEveryMessageWithItsTimeAndPortThroughAFifo) {
  std::string fifo = dir_.path() + "/log.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string notice;
  MidiBackend* b = OpenMidiBackend(("log:" + fifo).c_str(), &notice);
  ASSERT_NE(b, nullptr) << notice;
  EXPECT_EQ(b->output_ports, 4);
  Send(b, 0, "90 3C 64", 1000);
  Send(b, 3, "F0 7E 7F 06 01 F7", 18446744073709551615u);
  Send(b, 1, "40 00", 2000);  // as handed over: the log adds nothing
  Send(b, 2, "FE", 0);
  Send(b, 4, "90 3C 64", 3000);  // no such port
  uint8_t in[16];
  EXPECT_EQ(b->receive(b->self, in, sizeof in), 0u);
  b->close(b->self);

  std::string text = ReadAvailable(reader, 1000);
  close(reader);
  EXPECT_EQ(text,
            "1000 1 90 3C 64\n"
            "18446744073709551615 4 F0 7E 7F 06 01 F7\n"
            "2000 2 40 00\n"
            "0 3 FE\n");
  std::vector<LogLine> lines = ParseLog(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].time_ns, 18446744073709551615u);
  EXPECT_EQ(lines[1].port, 4);
  EXPECT_EQ(lines[1].bytes, "F0 7E 7F 06 01 F7");
}

TEST_F(MidiBackendTest, TheLogIsAppendedToAndAFifoWithNoReaderIsRefusedAtOnce) {
  std::string path = dir_.Write("midi.log", "12 1 F8\n");
  for (uint64_t time : {100u, 200u}) {
    MidiBackend* b = OpenMidiBackend(("log:" + path).c_str(), nullptr);
    ASSERT_NE(b, nullptr);
    Send(b, 0, "C0 05", time);
    b->close(b->self);
  }
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "12 1 F8\n100 1 C0 05\n200 1 C0 05\n");

  std::string fifo = dir_.path() + "/unread.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string notice;
  EXPECT_EQ(OpenMidiBackend(("log:" + fifo).c_str(), &notice), nullptr);
  EXPECT_EQ(notice, "MIDI log " + fifo + ": nothing reads the FIFO");
  EXPECT_EQ(OpenMidiBackend(("log:" + dir_.path() + "/no/such/dir/midi.log").c_str(), &notice), nullptr);
  EXPECT_NE(notice.find("No such file or directory"), std::string::npos) << notice;
}

TEST_F(MidiBackendTest, RawWritesBytesAsTheyAreToAFifoAndNeverReadsItsOwnBack) {
  std::string fifo = dir_.path() + "/synth.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string notice;
  // Opened before anything reads the FIFO: the bytes wait in it.
  MidiBackend* b = OpenMidiBackend(("raw:" + fifo).c_str(), &notice);
  ASSERT_NE(b, nullptr) << notice;
  EXPECT_EQ(b->output_ports, 1);
  Send(b, 0, "90 3C 64");
  Send(b, 0, "3E 64");  // running status stays as it is
  Send(b, 1, "C0 05");  // a raw cable has one port
  Send(b, 0, "F0 01 02 F7");
  uint8_t in[16];
  EXPECT_EQ(b->receive(b->self, in, sizeof in), 0u);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string text = ReadAvailable(reader, 9);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "90 3C 64 3E 64 F0 01 02 F7");
  b->close(b->self);
  close(reader);
}

TEST_F(MidiBackendTest, RawCarriesEveryByteBothWaysThroughADevice) {
  // A pseudo-terminal stands for a serial MIDI cable; the bytes a terminal
  // would change (CR, LF, Ctrl-C, Ctrl-S) must pass unchanged and unechoed.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string device = ptsname(master);
  std::string notice;
  MidiBackend* b = OpenMidiBackend(("raw:" + device).c_str(), &notice);
  ASSERT_NE(b, nullptr) << notice;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // The card's thread sleeps until the back end says input came.
  static std::atomic<int> arrivals;
  arrivals = 0;
  SetMidiInputHandler([] { ++arrivals; });
  std::vector<uint8_t> incoming = Bytes("90 0D 0A 03 13 7F FF");
  ASSERT_EQ(write(master, incoming.data(), incoming.size()), static_cast<ssize_t>(incoming.size()));
  for (int tries = 0; tries < 500 && arrivals == 0; ++tries) {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  SetMidiInputHandler(nullptr);
  EXPECT_GT(arrivals, 0) << "the input woke nobody";
  std::vector<uint8_t> received;
  for (int tries = 0; tries < 500 && received.size() < incoming.size(); ++tries) {
    uint8_t chunk[64];
    size_t n = b->receive(b->self, chunk, sizeof chunk);
    received.insert(received.end(), chunk, chunk + n);
    if (n == 0) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  EXPECT_EQ(Hex(received.data(), received.size()), "90 0D 0A 03 13 7F FF");

  Send(b, 0, "F0 0A 0D 03 F7");
  std::string out = ReadAvailable(master, 5);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(out.data()), out.size()), "F0 0A 0D 03 F7");
  b->close(b->self);
  close(master);
}

TEST_F(MidiBackendTest, RawRefusesARegularFileAndLeavesItAsItWas) {
  std::string song = dir_.Write("SONG.WRK", "the song");
  std::string notice;
  EXPECT_EQ(OpenMidiBackend(("raw:" + song).c_str(), &notice), nullptr);
  EXPECT_EQ(notice, "MIDI device " + song + ": not a device or FIFO");
  std::ifstream in(song);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "the song");
}

TEST(MidiMessages, AreSplitWholeWithRunningStatusRebuilt) {
  struct Case {
    const char* bytes;
    uint8_t running_before;
    std::vector<std::string> messages;
    uint8_t running_after;
  } cases[] = {
      {"90 3C 64", 0, {"90 3C 64"}, 0x90},
      {"40 00", 0x90, {"90 40 00"}, 0x90},
      {"90 3C 64 3E 64", 0, {"90 3C 64", "90 3E 64"}, 0x90},
      {"C0 05 06", 0, {"C0 05", "C0 06"}, 0xC0},
      {"90 3C F8 64", 0, {"F8", "90 3C 64"}, 0x90},
      {"F0 01 02 F7 40 00", 0x90, {"F0 01 02 F7"}, 0},
      {"F0 01 02", 0x90, {"F0 01 02"}, 0},
      {"F0 01 90 3C 64", 0, {"F0 01", "90 3C 64"}, 0x90},
      {"F2 10 20 F6 F1 31", 0xB0, {"F2 10 20", "F6", "F1 31"}, 0},
      {"40 00", 0, {}, 0},
      {"90 3C", 0, {}, 0x90},
      {"90 3C B0 07 64", 0, {"B0 07 64"}, 0xB0},
      {"FE", 0xE0, {"FE"}, 0xE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> bytes = Bytes(c.bytes);
    uint8_t running = c.running_before;
    std::vector<std::string> messages;
    ForEachMidiMessage(bytes.data(), bytes.size(), &running,
                       [&](const uint8_t* m, size_t n) { messages.push_back(Hex(m, n)); });
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(running, c.running_after);
  }
}

TEST(JackFrames, AMessageGoesOnePeriodAfterItsDueTimeAtItsOwnFrame) {
  // 256 frames at 48 kHz: 5333333 ns a cycle, 20833 ns a frame. `at` is the
  // due time less the allowance for a late hand-over.
  const uint64_t start = 1'000'000'000'000;
  const uint64_t cycle = 5'333'333;
  const uint64_t at = start - kJackHandOverNs;
  struct Case {
    uint64_t due;
    int64_t offset;
  } cases[] = {
      {at - cycle, 0},                   // due as the previous cycle began
      {at - cycle / 2, 128},             // half-way through it
      {at - cycle + 10'000, 0},          // under half a frame: the nearest frame
      {at - cycle + 11'000, 1},          // over half a frame
      {at - 1, 256},                     // rounds to the next cycle's first frame
      {at, 256},                         // due in this cycle: goes in the next
      {at + cycle, 512},
      {at - 2 * cycle, -256},            // late by a period
      {0, -480'000 + 256},               // long ago: late, held to ten seconds
      {18446744073709551615u, 480'000 + 256},  // far ahead: not yet, never "late"
  };
  for (const Case& c : cases) EXPECT_EQ(JackFrameOffset(c.due, start, cycle, 256), c.offset) << c.due;
  EXPECT_EQ(JackFrameOffset(start, start, 0, 256), 0);
}

TEST(JackFrames, AnInputEventIsTimedInThePeriodBeforeItsCycleAtItsFrame) {
  const uint64_t start = 1'000'000'000'000;
  const uint64_t cycle = 5'333'333;
  struct Case {
    uint32_t offset;
    uint64_t time;
  } cases[] = {
      {0, start - cycle},                // the first frame: as the period before began
      {128, start - cycle + 2'666'666},  // half-way through it
      {1, start - cycle + 20'833},       // one frame later, rounded down
      {255, start - 20'834},
  };
  for (const Case& c : cases) EXPECT_EQ(JackInputTimeNs(c.offset, start, cycle, 256), c.time) << c.offset;
  // The inverse of the output's frame: a message due at t, looped back,
  // reads as t plus the hand-over allowance, to within a frame.
  const uint64_t due = start - 3'000'000;
  const int64_t out = JackFrameOffset(due, start - cycle, cycle, 256) - 256;  // in the next cycle
  ASSERT_GE(out, 0);
  const uint64_t back = JackInputTimeNs(uint32_t(out), start, cycle, 256);
  EXPECT_NEAR(double(back), double(due + kJackHandOverNs), 20'834.0);
  EXPECT_EQ(JackInputTimeNs(7, start, cycle, 0), start - cycle) << "no frames: the cycle's own start";
}

TEST(LibraryMessages, TheNewestLinesAreKeptEachOnOneLine) {
  unsigned before = LibraryMessageCount();
  EXPECT_EQ(NewestLibraryMessage(before), "");
  for (int i = 0; i < 10; ++i) KeepLibraryMessage("test", ("line " + std::to_string(i) + "\nmore\n").c_str());
  EXPECT_EQ(LibraryMessageCount(), before + 10);
  EXPECT_EQ(NewestLibraryMessage(before), "test: line 9 more");
  std::string all = MidiLibraryMessages();
  EXPECT_EQ(all.find("test: line 1 "), std::string::npos);
  EXPECT_NE(all.find("test: line 2 more\ntest: line 3 more\n"), std::string::npos);
  EXPECT_EQ(all.substr(all.size() - 18), "test: line 9 more\n");
}

TEST(LogLines, AreTimePortAndHexBytes) {
  uint8_t bytes[] = {0x90, 0x0A, 0xFF};
  EXPECT_EQ(MidiLogLine(42, 0, bytes, 3), "42 1 90 0A FF\n");
  EXPECT_EQ(MidiLogLine(7, 3, bytes, 0), "7 4\n");
}

}  // namespace
}  // namespace melo
