// How exactly note-ons played through the card and the driver reach JACK: a
// dense passage at 192 ticks per quarter note and 250 beats per minute (one
// tick every 1.25 ms) is answered, item by item, to the data requests of
// three play tracks by a minimal host in the driver's request callback; the
// real-time card (its own thread on CLOCK_MONOTONIC, real-time priority when
// the system grants it) plays it on the JACK back end, each track on its own
// port. A private jackd (dummy driver, 48 kHz, 256-frame periods) runs the
// back end, and one jack_midi_dump, connected to the three ports, records
// the frame of every event. The timing error of a note-on is how far its
// frame lies from the ideal schedule: frames against due times are fitted
// with the server's rate (least squares) and a constant latency (the
// median), and the rest is the error. Reported in microseconds: mean, 99th
// percentile and maximum, with the machine idle and with every core busy,
// and with the server running without real-time scheduling (as the tests
// run it) and with it (as a musician runs it).
//
// The first note of a start: many starts, each at a random moment between
// two of the card's ticks and half of them just after a new tempo (as the
// program sets the tempo of the start position), each playing four notes
// 8 ticks (10 ms) apart from the first tick on, one right after another. The first gap (first to second
// note) against the later gaps of the same start tells whether the first
// note lies on the grid of the rest; reported in microseconds, worst and
// mean, beside the largest difference between the later gaps themselves.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/jack_card.h"
#include "bench/jack_capture.h"
#include "midi/driver.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"

namespace melo {
namespace {

constexpr int kTempo = 250;
constexpr int kTimeBase = 192;
constexpr double kTickSeconds = 60.0 / (kTempo * kTimeBase);  // 1.25 ms
constexpr uint32_t kTicks = kTimeBase * 4 * 2;                  // two measures of 4/4
constexpr int kVoices = 3;                                      // play tracks 0-2, ports 1-3
constexpr uint8_t kDataEnd = 0xFC;
constexpr uint8_t kNothingFor240 = 0xF8;  // instead of a timing byte: 240 ticks pass

struct Message {
  uint32_t tick;  // after the lead-in
  uint8_t bytes[3];
};

// Three voices, one per play track and port, each on its own channel: 16th
// notes, four-note chords in eighths (four items due in one tick), and a
// note every 7 ticks, so that messages fall at every position within the
// server's periods.
std::vector<Message> Voice(int voice) {
  std::vector<Message> m;
  auto add = [&](uint32_t tick, uint8_t status, uint8_t key, uint8_t velocity) {
    m.push_back({tick, {status, key, velocity}});
  };
  static const uint8_t kChord[] = {48, 52, 55, 59};
  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    if (voice == 0) {
      const uint8_t key = uint8_t(60 + (tick / 48) % 12);
      if (tick % 48 == 0) add(tick, 0x90, key, 100);
      if (tick % 48 == 24) add(tick, 0x80, key, 0);
    } else if (voice == 1) {
      for (uint8_t key : kChord) {
        if (tick % 96 == 0) add(tick, 0x91, key, 80);
        if (tick % 96 == 72) add(tick, 0x81, key, 0);
      }
    } else {
      const uint8_t key = uint8_t(72 + (tick / 7) % 5);
      if (tick % 7 == 0) add(tick, 0x92, key, 90);
      if (tick % 7 == 3) add(tick, 0x82, key, 0);
    }
  }
  return m;
}

// The host: each play track's answers in order, a lead-in of 240 ticks
// first (so that the first notes are not answered at the moment play
// starts), then the data end; every other track and the conductor end at
// once. Touched only inside the handler or a command exchange.
std::vector<Message> g_voices[kVoices];
size_t g_next[9];
bool g_lead_in_given[kVoices];

void AnswerRequest(uint8_t which) {
  const int track = which == 0xF9 ? 8 : which - 0xF0;
  if (track < 0 || track >= kVoices) {
    MpuReplyTrackData(track, 0, 1, kDataEnd, 0, 0);
    return;
  }
  if (!g_lead_in_given[track]) {
    g_lead_in_given[track] = true;
    MpuReplyTrackData(track, kNothingFor240, 0, 0, 0, 0);
    return;
  }
  const std::vector<Message>& voice = g_voices[track];
  size_t& next = g_next[track];
  if (next >= voice.size()) {
    MpuReplyTrackData(track, 0, 1, kDataEnd, 0, 0);
    return;
  }
  const uint32_t previous = next == 0 ? 0 : voice[next - 1].tick;
  const Message& m = voice[next++];
  MpuReplyTrackData(track, uint8_t(m.tick - previous), 3, m.bytes[0], m.bytes[1], m.bytes[2]);
}

// A private jackd, the back end, the card on it and the driver on the
// card, and one jack_midi_dump on "Melodeck out 1" to "3".
struct Rig {
  bench::JackCapture capture;
  bench::JackCard jack;
  std::string error;

  bool Start(bool real_time_server, void (*request)(uint8_t) = AnswerRequest) {
    if (!capture.Start("card-bench", real_time_server, 256, "benchdump")) return Fail(capture.error());
    if (!jack.OpenBackend(error)) return false;
    for (int port = 1; port <= kVoices; ++port)
      if (!capture.ConnectToDump("Melodeck:Melodeck out " + std::to_string(port))) return Fail(capture.error());
    if (!jack.StartCard({request, nullptr, nullptr, nullptr, nullptr, nullptr}, error)) return false;
    if (MpuPortCount() < kVoices) return Fail("fewer than three ports");
    if (!MpuSetTempo(kTempo) || !MpuSetTimeBase(kTimeBase)) return Fail("tempo or time base refused");
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StopAll() {
    jack.Stop();
    if (!capture.Stop()) std::fprintf(stderr, "jackd did not end cleanly\n");
  }
};

struct Captured {
  unsigned long long frame;
  unsigned bytes[3];
};

// jack_midi_dump -a: "FRAME: 90 3c 64 note on ...". The channel messages
// of each voice (its channel), in order; MIDI clock, Start and Stop left out.
std::vector<Captured> CapturedVoice(const std::vector<std::string>& lines, int voice) {
  std::vector<Captured> out;
  for (const std::string& line : lines) {
    Captured c{};
    if (std::sscanf(line.c_str(), " %llu: %x %x %x", &c.frame, &c.bytes[0], &c.bytes[1], &c.bytes[2]) != 4) continue;
    if (c.bytes[0] < 0xF0 && int(c.bytes[0] & 0x0F) == voice) out.push_back(c);
  }
  return out;
}

size_t MessagesOfPassage() {
  size_t n = 0;
  for (const std::vector<Message>& v : g_voices) n += v.size();
  return n;
}

void BM_CardNoteOnTiming(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  for (int v = 0; v < kVoices; ++v) g_voices[v] = Voice(v);
  Rig rig;
  if (!rig.Start(state.range(1) != 0)) {
    state.SkipWithError(rig.error.c_str());
    rig.StopAll();
    return;
  }
  const size_t expected = MessagesOfPassage();
  for (auto _ : state) {
    std::fill(std::begin(g_next), std::end(g_next), size_t{0});
    std::fill(std::begin(g_lead_in_given), std::end(g_lead_in_given), false);
    bench::BusyCores load(busy);
    MpuClearAllEnd();
    MpuPrepareStart(0);
    MpuStartPlay(0);
    const bool ended = bench::PollFor(30, [] { return MpuAllEnd() != 0; });
    MpuStopPlay();
    auto channel_lines = [&] {
      size_t n = 0;
      for (int v = 0; v < kVoices; ++v) n += CapturedVoice(rig.capture.DumpLines(), v).size();
      return n;
    };
    bench::PollFor(3, [&] { return channel_lines() >= expected; });  // what is lost stays lost
    load.Stop();

    const std::vector<std::string> lines = rig.capture.DumpLines();
    std::vector<double> due_s, frames;
    size_t wrong = 0, lost = 0;
    for (int v = 0; v < kVoices; ++v) {
      const std::vector<Captured> got = CapturedVoice(lines, v);
      const std::vector<Message>& want = g_voices[v];
      lost += want.size() - std::min(want.size(), got.size());
      for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        const Message& m = want[i];
        const Captured& c = got[i];
        if (c.bytes[0] != m.bytes[0] || c.bytes[1] != m.bytes[1] || c.bytes[2] != m.bytes[2]) {
          ++wrong;
          continue;
        }
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0) {
          due_s.push_back(m.tick * kTickSeconds);
          frames.push_back(double(c.frame));
        }
      }
    }
    const bench::TimingErrors e = bench::MeasureTimingErrors(due_s, frames);
    state.counters["mean_us"] = e.mean_us;
    state.counters["p99_us"] = e.p99_us;
    state.counters["max_us"] = e.max_us;
    state.counters["note_ons"] = double(e.notes);
    state.counters["lost_or_wrong"] = double(lost + wrong);
    state.counters["all_ended"] = ended ? 1 : 0;
    state.counters["frames_per_s"] = e.rate;
    state.counters["realtime_card"] = MidiCardHasRealTimePriority() ? 1 : 0;
  }
  rig.StopAll();
}
BENCHMARK(BM_CardNoteOnTiming)
    ->ArgNames({"all_cores_busy", "realtime_server"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);


// Four note-ons on play track 0, the first at the start's first tick, then
// every 8 ticks (10 ms at 250 beats per minute, two periods of the server),
// so that a hundred starts fit in a few seconds; every other track and the
// conductor end at once. Each start's velocity tells its notes from the
// others' in the dump.
constexpr int kStartNotes = 4;
constexpr uint8_t kStartGap = 8;
int g_start_next = 0;
uint8_t g_start_velocity = 1;

void AnswerStartRequest(uint8_t which) {
  const int track = which == 0xF9 ? 8 : which - 0xF0;
  if (track != 0 || g_start_next >= kStartNotes) {
    MpuReplyTrackData(track, 0, 1, kDataEnd, 0, 0);
    return;
  }
  const int note = g_start_next++;
  MpuReplyTrackData(track, note == 0 ? 0 : kStartGap, 3, 0x90, uint8_t(60 + note), g_start_velocity);
}

// The note-ons of channel 1 in the dump, in order.
std::vector<Captured> NoteOns(const std::vector<std::string>& lines) {
  std::vector<Captured> notes;
  for (const Captured& c : CapturedVoice(lines, 0))
    if (c.bytes[0] == 0x90 && c.bytes[2] != 0) notes.push_back(c);
  return notes;
}

// A start's four note-ons at consecutive places in the dump, with its
// velocity and keys 60 to 63 in order.
bool WholeStartAt(const std::vector<Captured>& notes, size_t at, unsigned velocity) {
  if (at + kStartNotes > notes.size()) return false;
  for (int i = 0; i < kStartNotes; ++i) {
    const Captured& c = notes[at + size_t(i)];
    if (c.bytes[1] != unsigned(60 + i) || c.bytes[2] != velocity) return false;
  }
  return true;
}

void BM_FirstNoteOfEachStart(benchmark::State& state) {
  const int starts = int(state.range(1));
  Rig rig;
  if (!rig.Start(state.range(0) != 0, AnswerStartRequest)) {
    state.SkipWithError(rig.error.c_str());
    rig.StopAll();
    return;
  }
  std::mt19937 random(19);
  // Up to two and a half ticks at the faster tempo: a start at any moment
  // between two of the card's ticks.
  std::uniform_int_distribution<int> pause_us(0, 3125);
  for (auto _ : state) {
    const size_t before = NoteOns(rig.capture.DumpLines()).size();
    bool all_ended = true;
    for (int start = 0; start < starts; ++start) {
      if (start % 2) MpuSetTempo(100);  // another tempo while stopped
      const timespec pause{0, long(pause_us(random)) * 1000};
      nanosleep(&pause, nullptr);
      g_start_next = 0;
      g_start_velocity = uint8_t(1 + start % 127);
      MpuClearAllEnd();
      MpuPrepareStart(0);
      MpuSetTempo(kTempo);
      MpuStartPlay(0);
      all_ended = bench::PollFor(5, [] { return MpuAllEnd() != 0; }, 1) && all_ended;
      MpuStopPlay();
    }
    const size_t expected = before + size_t(kStartNotes) * size_t(starts);
    bench::PollFor(3, [&] { return NoteOns(rig.capture.DumpLines()).size() >= expected; });
    const std::vector<Captured> notes = NoteOns(rig.capture.DumpLines());
    double worst_first = 0, sum_first = 0, worst_later = 0;
    int measured = 0, lost = 0;
    size_t at = before;
    for (int start = 0; start < starts; ++start) {
      const unsigned velocity = unsigned(1 + start % 127);
      // A start whose notes did not all arrive is counted, not measured.
      size_t found = at;
      while (found < notes.size() && !WholeStartAt(notes, found, velocity)) ++found;
      if (found >= notes.size()) {
        ++lost;
        continue;
      }
      at = found;
      const double frame[] = {double(notes[at].frame), double(notes[at + 1].frame), double(notes[at + 2].frame),
                              double(notes[at + 3].frame)};
      at += kStartNotes;
      const double first_gap = frame[1] - frame[0];
      const double second_gap = frame[2] - frame[1];
      const double third_gap = frame[3] - frame[2];
      const double first_error_us = std::fabs(first_gap - (second_gap + third_gap) / 2) / 48000.0 * 1e6;
      worst_first = std::max(worst_first, first_error_us);
      sum_first += first_error_us;
      worst_later = std::max(worst_later, std::fabs(second_gap - third_gap) / 48000.0 * 1e6);
      ++measured;
    }
    state.counters["starts"] = measured;
    state.counters["starts_lost"] = lost;
    state.counters["first_gap_max_us"] = worst_first;
    state.counters["first_gap_mean_us"] = measured ? sum_first / measured : 0;
    state.counters["later_gaps_max_us"] = worst_later;
    state.counters["all_ended"] = all_ended ? 1 : 0;
    state.counters["realtime_card"] = MidiCardHasRealTimePriority() ? 1 : 0;
  }
  rig.StopAll();
}
BENCHMARK(BM_FirstNoteOfEachStart)
    ->ArgNames({"realtime_server", "starts"})
    ->ArgsProduct({{0, 1}, {100}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace melo
