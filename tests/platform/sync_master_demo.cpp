// A small JACK client for the synchronisation end-to-end tests: another
// machine that Melodeck follows. Its output port "SyncMaster:out" sends
// MIDI clock at a tempo, Song Position Pointer, Start, Continue and Stop,
// or MIDI Time Code quarter frames, each at its exact frame. One command a
// line on standard input, each taken at the next cycle:
//   tempo BPM       MIDI clock from now on at BPM (0: no clock)
//   spp N           a Song Position Pointer of N sixteenth notes
//   start, continue, stop
//   mtc FPS H M S F time code from H:M:S:F at 24, 25 or 30 frames per
//                   second (non-drop), a quarter frame at a time
//   mtc off         no more time code
// It answers "ready" once its port exists and "ok" after each command, and
// ends at the end of its input or at SIGINT (closing its client).
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Command {
  char name[16];
  int values[5];
};

jack_client_t* g_client = nullptr;
jack_port_t* g_out = nullptr;
jack_ringbuffer_t* g_commands = nullptr;
std::atomic<bool> g_quit{false};

// The process callback's own state.
double g_sample_rate = 48000;
double g_clock_frames = 0;     // frames between clocks; 0 none
double g_next_clock = -1;      // frame of the next clock, from the first cycle
double g_quarter_frames = 0;   // frames between quarter frames; 0 none
double g_next_quarter = -1;
int g_fps = 25;
int g_rate_bits = 1;
uint32_t g_code_frame = 0;     // frames since 00:00:00:00 of the code at piece 0
int g_piece = 0;
uint8_t g_code[4] = {};        // hh mm ss ff of g_code_frame

void SplitCode() {
  uint32_t f = g_code_frame;
  g_code[3] = uint8_t(f % uint32_t(g_fps));
  f /= uint32_t(g_fps);
  g_code[2] = uint8_t(f % 60);
  f /= 60;
  g_code[1] = uint8_t(f % 60);
  g_code[0] = uint8_t(f / 60 % 24);
}

uint8_t QuarterData(int piece) {
  const uint8_t value = g_code[3 - piece / 2];
  uint8_t nibble = piece % 2 == 0 ? value & 0x0F : uint8_t(value >> 4);
  if (piece == 7) nibble = uint8_t((value >> 4) | g_rate_bits << 1);
  return uint8_t(piece << 4 | nibble);
}

void Write(void* buffer, jack_nframes_t offset, const uint8_t* bytes, size_t length) {
  jack_midi_data_t* data = jack_midi_event_reserve(buffer, offset, length);
  if (data) std::memcpy(data, bytes, length);
}

int Process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(g_out, frames);
  jack_midi_clear_buffer(buffer);
  const double first = double(jack_last_frame_time(g_client));
  const double end = first + frames;
  Command c;
  while (jack_ringbuffer_read_space(g_commands) >= sizeof c) {
    jack_ringbuffer_read(g_commands, reinterpret_cast<char*>(&c), sizeof c);
    const std::string name = c.name;
    if (name == "tempo") {
      g_clock_frames = c.values[0] > 0 ? g_sample_rate * 60.0 / (c.values[0] * 24.0) : 0;
      // A clock already under way keeps its place; the next one at the new spacing.
      if (g_next_clock < first) g_next_clock = first;
    } else if (name == "spp") {
      const uint8_t m[] = {0xF2, uint8_t(c.values[0] & 127), uint8_t((c.values[0] >> 7) & 127)};
      Write(buffer, 0, m, 3);
    } else if (name == "start" || name == "continue" || name == "stop") {
      const uint8_t m = name == "start" ? 0xFA : name == "continue" ? 0xFB : 0xFC;
      Write(buffer, 0, &m, 1);
    } else if (name == "mtc") {
      g_fps = c.values[0];
      if (g_fps != 24 && g_fps != 25 && g_fps != 30) {
        g_quarter_frames = 0;
        continue;
      }
      g_rate_bits = g_fps == 24 ? 0 : g_fps == 25 ? 1 : 3;
      g_code_frame = uint32_t(((c.values[1] * 60 + c.values[2]) * 60 + c.values[3]) * g_fps + c.values[4]);
      g_piece = 0;
      SplitCode();
      g_quarter_frames = g_sample_rate / (4.0 * g_fps);
      g_next_quarter = first;
    }
  }
  // Events in time order within the cycle: clocks and quarter frames.
  for (;;) {
    const bool clock = g_clock_frames > 0 && g_next_clock < end;
    const bool quarter = g_quarter_frames > 0 && g_next_quarter < end;
    if (!clock && !quarter) break;
    if (clock && (!quarter || g_next_clock <= g_next_quarter)) {
      const uint8_t m = 0xF8;
      Write(buffer, jack_nframes_t(g_next_clock - first), &m, 1);
      g_next_clock += g_clock_frames;
    } else {
      const uint8_t m[] = {0xF1, QuarterData(g_piece)};
      Write(buffer, jack_nframes_t(g_next_quarter - first), m, 2);
      g_next_quarter += g_quarter_frames;
      if (++g_piece == 8) {
        g_piece = 0;
        g_code_frame += 2;  // eight quarter frames are two frames
        SplitCode();
      }
    }
  }
  return 0;
}

void OnSignal(int) { g_quit = true; }

}  // namespace

int main() {
  jack_status_t status;
  g_client = jack_client_open("SyncMaster", JackNoStartServer, &status);
  if (!g_client) {
    std::cout << "error: no JACK server" << std::endl;
    return 1;
  }
  g_sample_rate = jack_get_sample_rate(g_client);
  g_out = jack_port_register(g_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  g_commands = jack_ringbuffer_create(64 * sizeof(Command));
  jack_set_process_callback(g_client, Process, nullptr);
  if (!g_out || jack_activate(g_client) != 0) {
    std::cout << "error: cannot activate" << std::endl;
    return 1;
  }
  // Without SA_RESTART, so that the read of the next command ends.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  std::cout << "ready" << std::endl;
  std::string line;
  while (!g_quit && std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    Command c{};
    if (name == "mtc") {
      std::string first;
      words >> first;
      c.values[0] = first == "off" ? 0 : std::stoi(first);
      for (int i = 1; i < 5; ++i) words >> c.values[i];
    } else {
      words >> c.values[0];
    }
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    while (jack_ringbuffer_write_space(g_commands) < sizeof c) usleep(1000);
    jack_ringbuffer_write(g_commands, reinterpret_cast<const char*>(&c), sizeof c);
    std::cout << "ok" << std::endl;
  }
  jack_deactivate(g_client);
  jack_client_close(g_client);
  jack_ringbuffer_free(g_commands);
  return 0;
}
