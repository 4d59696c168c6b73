// A JACK client that plays MIDI into another program at exact frames, for
// the recording tests and the recording benchmark. Not installed.
//
// Two clients: NAME with the output port NAME:out, and NAME-listen with the
// input port NAME-listen:in (two, so that a program that both plays into
// NAME:out's destination and sends to NAME-listen:in makes no loop in the
// graph, which JACK would break by a cycle's delay). Commands, one a line
// on standard input; each answers one line on standard output:
//
//   phrase TPS TICK KEY VELOCITY DURATION ...
//       "armed": waits for a Song Position Pointer (F2) at NAME-listen:in,
//       then "started"; the notes follow at TPS ticks a second counted from
//       the frame of that F2 (each half a tick into its tick), note-on
//       then note-off 80 KEY 40. "played LATE" once all are written, LATE
//       the events that missed their frame.
//   note KEY VELOCITY
//       the note at once, its note-off a tenth of a second later; "played".
//   stream RATE SECONDS
//       RATE messages a second for SECONDS: note-ons and their note-offs in
//       turn, keys 36..95 and velocities 1..127 going round; "played LATE".
//   quit
//
// "ready" once both clients are active. SIGINT closes the clients and
// ends the program (the test's clean stop).
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Timed {
  uint64_t frame;  // from the start frame
  uint8_t bytes[3];
};

enum State : int { kIdle, kArmed, kPlaying, kDone };

jack_client_t* g_out_client = nullptr;
jack_client_t* g_listen_client = nullptr;
jack_port_t* g_out = nullptr;
jack_port_t* g_in = nullptr;
std::vector<Timed> g_events;            // set by the main thread while kIdle
std::atomic<int> g_state{kIdle};
std::atomic<bool> g_start_now{false};   // start at the next cycle, not at an F2
std::atomic<uint64_t> g_start{0};       // the start frame
std::atomic<bool> g_started{false};
std::atomic<size_t> g_next{0};
std::atomic<uint32_t> g_late{0};
volatile sig_atomic_t g_interrupted = 0;

int ProcessOut(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(g_out, frames);
  jack_midi_clear_buffer(buffer);
  const jack_nframes_t first = jack_last_frame_time(g_out_client);
  int state = g_state.load(std::memory_order_acquire);
  if (state == kArmed && g_start_now.load()) {
    g_start.store(first + frames, std::memory_order_relaxed);  // from the next cycle
    g_started.store(true, std::memory_order_release);
    g_state.store(kPlaying, std::memory_order_release);
    return 0;
  }
  if (state != kPlaying) return 0;
  const uint64_t start = g_start.load(std::memory_order_relaxed);
  size_t next = g_next.load(std::memory_order_relaxed);
  jack_nframes_t last_offset = 0;
  while (next < g_events.size()) {
    const Timed& e = g_events[next];
    const uint64_t at = start + e.frame;
    if (at >= uint64_t(first) + frames) break;
    jack_nframes_t offset = at >= first ? jack_nframes_t(at - first) : 0;
    if (at < first) g_late.fetch_add(1);
    if (offset < last_offset) offset = last_offset;
    const size_t length = (e.bytes[0] & 0xF0) == 0xC0 || (e.bytes[0] & 0xF0) == 0xD0 ? 2 : 3;
    if (jack_midi_event_write(buffer, offset, e.bytes, length) != 0) break;  // full: the rest next cycle
    last_offset = offset;
    ++next;
  }
  g_next.store(next, std::memory_order_relaxed);
  if (next == g_events.size()) g_state.store(kDone, std::memory_order_release);
  return 0;
}

int ProcessListen(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(g_in, frames);
  if (g_state.load(std::memory_order_acquire) != kArmed || g_start_now.load()) return 0;
  const jack_nframes_t first = jack_last_frame_time(g_listen_client);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || event.buffer[0] != 0xF2) continue;
    g_start.store(uint64_t(first) + event.time, std::memory_order_relaxed);
    g_started.store(true, std::memory_order_release);
    g_state.store(kPlaying, std::memory_order_release);
    return 0;
  }
  return 0;
}

void Interrupted(int) { g_interrupted = 1; }

void Close() {
  if (g_out_client) jack_client_close(g_out_client);
  if (g_listen_client) jack_client_close(g_listen_client);
  g_out_client = g_listen_client = nullptr;
}

// Waits for the events to be written; false when interrupted.
bool WaitPlayed(bool say_started) {
  bool said = !say_started;
  while (g_state.load() != kDone) {
    if (g_interrupted) return false;
    if (!said && g_started.load()) {
      std::cout << "started" << std::endl;
      said = true;
    }
    usleep(2000);
  }
  if (!said) std::cout << "started" << std::endl;
  return true;
}

void Play(std::vector<Timed> events, bool at_song_position) {
  g_events = std::move(events);
  g_next = 0;
  g_late = 0;
  g_started = false;
  g_start_now = !at_song_position;
  g_state.store(g_events.empty() ? kDone : kArmed, std::memory_order_release);
  if (at_song_position) std::cout << "armed" << std::endl;
}

void Finish(bool say_late) {
  std::cout << "played";
  if (say_late) std::cout << " " << g_late.load();
  std::cout << std::endl;
  g_state = kIdle;
}

uint64_t Frames(double seconds, double rate) { return uint64_t(std::llround(seconds * rate)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: jack_player NAME\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::string listen_name = name + "-listen";
  jack_status_t status;
  g_out_client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  g_listen_client = jack_client_open(listen_name.c_str(), JackNoStartServer, &status);
  if (!g_out_client || !g_listen_client) {
    std::cout << "error: no JACK server" << std::endl;
    Close();
    return 1;
  }
  g_out = jack_port_register(g_out_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  g_in = jack_port_register(g_listen_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!g_out || !g_in || jack_set_process_callback(g_out_client, ProcessOut, nullptr) != 0 ||
      jack_set_process_callback(g_listen_client, ProcessListen, nullptr) != 0 || jack_activate(g_out_client) != 0 ||
      jack_activate(g_listen_client) != 0) {
    std::cout << "error: the clients could not be set up" << std::endl;
    Close();
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const double rate = jack_get_sample_rate(g_out_client);
  std::cout << "ready" << std::endl;

  std::string line;
  while (!g_interrupted && std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "phrase") {
      double tps = 0;
      words >> tps;
      std::vector<Timed> events;
      long tick, key, velocity, duration;
      while (tps > 0 && words >> tick >> key >> velocity >> duration) {
        events.push_back({Frames((tick + 0.5) / tps, rate), {0x90, uint8_t(key), uint8_t(velocity)}});
        events.push_back({Frames((tick + duration + 0.5) / tps, rate), {0x80, uint8_t(key), 0x40}});
      }
      std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
      Play(std::move(events), true);
      if (!WaitPlayed(true)) break;
      Finish(true);
    } else if (command == "note") {
      long key = 60, velocity = 100;
      words >> key >> velocity;
      Play({{0, {0x90, uint8_t(key), uint8_t(velocity)}}, {Frames(0.1, rate), {0x80, uint8_t(key), 0x40}}}, false);
      if (!WaitPlayed(false)) break;
      Finish(false);
    } else if (command == "stream") {
      double per_second = 0, seconds = 0;
      words >> per_second >> seconds;
      std::vector<Timed> events;
      const uint64_t count = per_second > 0 ? uint64_t(per_second * seconds) : 0;
      events.reserve(count);
      for (uint64_t i = 0; i < count; ++i) {
        const uint8_t key = uint8_t(36 + (i / 2) % 60);
        const uint8_t velocity = uint8_t(1 + (i / 2) % 127);
        const uint64_t frame = Frames(double(i) / per_second, rate);
        events.push_back(i % 2 == 0 ? Timed{frame, {0x90, key, velocity}} : Timed{frame, {0x80, key, 0x40}});
      }
      Play(std::move(events), false);
      if (!WaitPlayed(false)) break;
      Finish(true);
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      std::cout << "error: unknown command " << command << std::endl;
    }
  }
  Close();
  return 0;
}
