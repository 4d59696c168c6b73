// The JACK back end: Melodeck's own JACK client with four MIDI output ports
// and one input port. Senders put time-stamped messages into a lock-free
// ring; the process callback (JACK's real-time thread) writes each one at
// its exact frame, a constant latency (one period and half a millisecond,
// JackFrameOffset) after its due time, so that a message handed over at its
// due time is never rounded to a period boundary. Input events go, as their
// raw bytes, into a second ring for receive().
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/midibackend.h"

namespace melo {
namespace {

// Queued messages waiting for their cycle: room for several large SysEx
// dumps. Input: far more than a cycle's worth.
constexpr size_t kOutgoingBytes = size_t{1} << 20;
constexpr size_t kIncomingBytes = size_t{1} << 16;
// A SysEx larger than a port's buffer (32 KiB with JACK 2) goes out in
// pieces of at most this.
constexpr size_t kPieceBytes = 65536;
// How long a sender waits for room in a full ring before the message is
// dropped (the server has stopped taking messages).
constexpr int kFullRingWaitMs = 200;

struct Queued {
  uint64_t time_ns;
  uint32_t length;
  uint32_t port;
};

struct JackBackend {
  MidiBackend base{};
  jack_client_t* client = nullptr;
  jack_port_t* out[kMidiBackendPorts] = {};
  jack_port_t* in = nullptr;
  jack_ringbuffer_t* outgoing = nullptr;
  jack_ringbuffer_t* incoming = nullptr;
  std::mutex send_lock;     // the ring has one writer: one sender at a time
  std::mutex receive_lock;  // and one reader
  uint8_t running_status[kMidiBackendPorts] = {};
  std::atomic<bool> server_gone{false};
  std::atomic<uint32_t> dropped{0};
  // The process callback's own: the message being written, whose header
  // has left the ring and whose bytes (`left` of them) have not all.
  bool holding = false;
  bool started = false;
  Queued held{};
  uint32_t left = 0;
  uint8_t piece[kPieceBytes];
};

void KeepJackError(const char* text) { KeepLibraryMessage("JACK", text); }
void KeepJackInfo(const char* text) { KeepLibraryMessage("JACK", text); }

void InstallJackHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(KeepJackError);
    jack_set_info_function(KeepJackInfo);
  });
}

void TakeInput(JackBackend* b, jack_nframes_t frames) {
  void* buffer = jack_port_get_buffer(b->in, frames);
  uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    // A message that does not fit whole is dropped whole.
    if (jack_ringbuffer_write_space(b->incoming) < event.size) {
      b->dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    jack_ringbuffer_write(b->incoming, reinterpret_cast<const char*>(event.buffer), event.size);
  }
}

void WriteOutput(JackBackend* b, jack_nframes_t frames) {
  void* buffers[kMidiBackendPorts];
  for (int p = 0; p < kMidiBackendPorts; ++p) {
    buffers[p] = jack_port_get_buffer(b->out[p], frames);
    jack_midi_clear_buffer(buffers[p]);
  }
  jack_nframes_t cycle_frame;
  jack_time_t cycle_start_us, next_start_us;
  float period_us;
  if (jack_get_cycle_times(b->client, &cycle_frame, &cycle_start_us, &next_start_us, &period_us) != 0) return;
  uint64_t cycle_start_ns = cycle_start_us * 1000;
  uint64_t cycle_ns = next_start_us > cycle_start_us ? (next_start_us - cycle_start_us) * 1000 : 0;
  size_t whole_buffer = jack_midi_max_event_size(buffers[0]);
  jack_nframes_t last_offset[kMidiBackendPorts] = {};

  for (;;) {
    if (!b->holding) {
      if (jack_ringbuffer_read_space(b->outgoing) < sizeof(Queued)) return;
      Queued next;
      jack_ringbuffer_peek(b->outgoing, reinterpret_cast<char*>(&next), sizeof next);
      if (JackFrameOffset(next.time_ns, cycle_start_ns, cycle_ns, frames) >= frames) return;
      jack_ringbuffer_read_advance(b->outgoing, sizeof next);
      b->held = next;
      b->left = next.length;
      b->holding = true;
      b->started = false;
    }
    uint32_t port = b->held.port;
    int64_t due = JackFrameOffset(b->held.time_ns, cycle_start_ns, cycle_ns, frames);
    // Late messages take the first free frame; a port's events stay in order.
    jack_nframes_t offset = static_cast<jack_nframes_t>(std::clamp<int64_t>(due, 0, frames - 1));
    offset = std::max(offset, last_offset[port]);
    size_t room = jack_midi_max_event_size(buffers[port]);
    size_t piece = std::min({static_cast<size_t>(b->left), room, kPieceBytes});
    // A message that fits an empty buffer waits for the next cycle rather
    // than being cut; only a larger SysEx goes in pieces.
    if (piece < b->left && !b->started && b->held.length <= std::min(whole_buffer, kPieceBytes)) return;
    if (piece == 0) return;
    jack_ringbuffer_read(b->outgoing, reinterpret_cast<char*>(b->piece), piece);
    if (jack_midi_event_write(buffers[port], offset, b->piece, piece) != 0)
      b->dropped.fetch_add(1, std::memory_order_relaxed);
    last_offset[port] = offset;
    b->left -= static_cast<uint32_t>(piece);
    b->started = true;
    if (b->left == 0) b->holding = false;
  }
}

int Process(jack_nframes_t frames, void* self) {
  auto* b = static_cast<JackBackend*>(self);
  TakeInput(b, frames);
  WriteOutput(b, frames);
  return 0;
}

void ServerGone(jack_status_t, const char* reason, void* self) {
  static_cast<JackBackend*>(self)->server_gone.store(true);
  KeepLibraryMessage("JACK", reason);
}

// Both parts of the ring's free space, filled as one: the reader sees the
// header only together with its bytes.
bool Enqueue(JackBackend* b, const Queued& header, const uint8_t* bytes) {
  size_t total = sizeof header + header.length;
  if (total >= kOutgoingBytes) return false;
  for (int waited = 0; jack_ringbuffer_write_space(b->outgoing) < total; ++waited) {
    if (waited >= kFullRingWaitMs || b->server_gone.load()) return false;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  jack_ringbuffer_data_t parts[2];
  jack_ringbuffer_get_write_vector(b->outgoing, parts);
  auto put = [&](const uint8_t* from, size_t length, size_t at) {
    size_t first = at < parts[0].len ? std::min(length, parts[0].len - at) : 0;
    if (first) std::memcpy(parts[0].buf + at, from, first);
    if (length > first) std::memcpy(parts[1].buf + (at + first - parts[0].len), from + first, length - first);
  };
  put(reinterpret_cast<const uint8_t*>(&header), sizeof header, 0);
  put(bytes, header.length, sizeof header);
  jack_ringbuffer_write_advance(b->outgoing, total);
  return true;
}

void JackSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<JackBackend*>(self);
  if (port < 0 || port >= kMidiBackendPorts || !bytes || length == 0 || b->server_gone.load()) return;
  std::lock_guard<std::mutex> hold(b->send_lock);
  ForEachMidiMessage(bytes, length, &b->running_status[port], [&](const uint8_t* message, size_t n) {
    Queued header{time_ns, static_cast<uint32_t>(n), static_cast<uint32_t>(port)};
    if (!Enqueue(b, header, message)) b->dropped.fetch_add(1, std::memory_order_relaxed);
  });
}

size_t JackReceive(void* self, uint8_t* bytes, size_t capacity) {
  auto* b = static_cast<JackBackend*>(self);
  if (!bytes || capacity == 0) return 0;
  std::lock_guard<std::mutex> hold(b->receive_lock);
  return jack_ringbuffer_read(b->incoming, reinterpret_cast<char*>(bytes), capacity);
}

void Destroy(JackBackend* b) {
  if (b->client) jack_client_close(b->client);
  if (b->outgoing) jack_ringbuffer_free(b->outgoing);
  if (b->incoming) jack_ringbuffer_free(b->incoming);
  delete b;
}

void JackClose(void* self) { Destroy(static_cast<JackBackend*>(self)); }

std::string LatestJackMessage(unsigned since, const char* otherwise) {
  std::string newest = NewestLibraryMessage(since);
  return newest.empty() ? otherwise : newest;
}

}  // namespace

MidiBackend* OpenJackBackend(std::string* notice, BackendFailure* failure) {
  BackendFailure ignored;
  if (!failure) failure = &ignored;
  *failure = BackendFailure::kFailed;
  InstallJackHandlers();
  unsigned messages_before = LibraryMessageCount();

  jack_status_t status{};
  jack_client_t* client = jack_client_open("Melodeck", JackNoStartServer, &status);
  if (!client) {
    if (status & JackServerFailed) {
      *failure = BackendFailure::kAbsent;
      *notice = "JACK: no JACK server is running";
    } else {
      *notice = "JACK: the client could not be opened (" + LatestJackMessage(messages_before, "no reason given") + ")";
    }
    return nullptr;
  }

  auto* b = new JackBackend;
  b->client = client;
  b->outgoing = jack_ringbuffer_create(kOutgoingBytes);
  b->incoming = jack_ringbuffer_create(kIncomingBytes);
  if (!b->outgoing || !b->incoming) {
    *notice = "JACK: not enough memory for the MIDI queues";
    Destroy(b);
    return nullptr;
  }
  jack_ringbuffer_mlock(b->outgoing);
  jack_ringbuffer_mlock(b->incoming);

  for (int p = 0; p < kMidiBackendPorts; ++p) {
    std::string name = "Melodeck out " + std::to_string(p + 1);
    b->out[p] = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  }
  b->in = jack_port_register(client, "Melodeck in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  bool ports = b->in && std::all_of(std::begin(b->out), std::end(b->out), [](jack_port_t* p) { return p; });
  if (!ports || jack_set_process_callback(client, Process, b) != 0) {
    *notice = "JACK: the MIDI ports could not be created (" + LatestJackMessage(messages_before, "no reason given") + ")";
    Destroy(b);
    return nullptr;
  }
  jack_on_info_shutdown(client, ServerGone, b);
  if (jack_activate(client) != 0) {
    *notice = "JACK: the client could not be started (" + LatestJackMessage(messages_before, "no reason given") + ")";
    Destroy(b);
    return nullptr;
  }

  b->base.name = "jack";
  b->base.output_ports = kMidiBackendPorts;
  b->base.self = b;
  b->base.send = JackSend;
  b->base.receive = JackReceive;
  b->base.close = JackClose;
  *failure = BackendFailure::kNone;
  notice->clear();
  return &b->base;
}

}  // namespace melo
