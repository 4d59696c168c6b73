// The JACK back end: Melodeck's own JACK client with four MIDI output ports
// and one input port. The card puts time-stamped messages into a wait-free
// queue (a full one drops them: the card never waits for JACK); the
// process callback (JACK's real-time thread) writes each one at
// its exact frame, a constant latency (one period and half a millisecond,
// JackFrameOffset) after its due time, so that a message handed over at its
// due time is never rounded to a period boundary. Input events go into a
// second ring, each with the time its frame stands for on the card's clock
// (JackInputTimeNs), for receive_timed (receive reads the bytes alone).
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
#include "platform/midibackend_queue.h"

namespace melo {
namespace {

// Input: far more than a cycle's worth.
constexpr size_t kIncomingBytes = size_t{1} << 16;
// A SysEx larger than a port's buffer (32 KiB with JACK 2) goes out in
// pieces of at most this.
constexpr size_t kPieceBytes = 65536;

struct JackBackend {
  MidiBackend base{};
  jack_client_t* client = nullptr;
  jack_port_t* out[kMidiBackendPorts] = {};
  jack_port_t* in = nullptr;
  MidiQueue outgoing;
  jack_ringbuffer_t* incoming = nullptr;
  std::mutex receive_lock;  // the input ring has one reader
  // The reader's: bytes of the message being read that are still in the
  // ring (a SysEx longer than a read), and its time.
  uint32_t unread = 0;
  uint64_t unread_time = 0;
  uint8_t running_status[kMidiBackendPorts] = {};
  std::atomic<bool> server_gone{false};
  std::atomic<uint32_t> dropped{0};  // input, and output JACK refused
  std::atomic<uint64_t> cycles{0};   // process callbacks that have ended
  // The process callback's own: the message being written, whose header
  // has left the ring and whose bytes (`left` of them) have not all.
  bool holding = false;
  bool started = false;
  QueuedMidi held{};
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

// Each input event in the ring: this header, then its bytes.
struct IncomingHeader {
  uint64_t time_ns;
  uint32_t length;
};

// JACK's times (jack_get_time and the cycle times) run on JACK's own clock,
// which need not be the card's CLOCK_MONOTONIC: JACK2 on Linux reads
// CLOCK_MONOTONIC_RAW, found 123 ms apart from it here, and further apart
// as NTP slews the other. The difference, measured again every cycle,
// takes JACK's times onto the card's clock.
int64_t MonotonicMinusJackNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t monotonic = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  return monotonic - int64_t(jack_get_time()) * 1000;
}

// The current cycle's start and length on the card's clock; false when
// JACK cannot say.
bool CycleOnCardClock(JackBackend* b, uint64_t* start_ns, uint64_t* cycle_ns) {
  jack_nframes_t cycle_frame;
  jack_time_t cycle_start_us, next_start_us;
  float period_us;
  if (jack_get_cycle_times(b->client, &cycle_frame, &cycle_start_us, &next_start_us, &period_us) != 0) return false;
  *start_ns = uint64_t(int64_t(cycle_start_us) * 1000 + MonotonicMinusJackNs());
  *cycle_ns = next_start_us > cycle_start_us ? (next_start_us - cycle_start_us) * 1000 : 0;
  return true;
}

void TakeInput(JackBackend* b, jack_nframes_t frames) {
  void* buffer = jack_port_get_buffer(b->in, frames);
  uint32_t count = jack_midi_get_event_count(buffer);
  if (count == 0) return;
  uint64_t cycle_start_ns = 0, cycle_ns = 0;
  if (!CycleOnCardClock(b, &cycle_start_ns, &cycle_ns)) cycle_start_ns = 0;
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    IncomingHeader header{kMidiTimeUnknown, static_cast<uint32_t>(event.size)};
    if (cycle_start_ns != 0) header.time_ns = JackInputTimeNs(event.time, cycle_start_ns, cycle_ns, frames);
    // A message that does not fit whole is dropped whole.
    if (jack_ringbuffer_write_space(b->incoming) < sizeof header + event.size) {
      b->dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    jack_ringbuffer_write(b->incoming, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(b->incoming, reinterpret_cast<const char*>(event.buffer), event.size);
  }
  if (count > 0) MidiInputArrived();  // the card's thread sleeps until told
}

void WriteOutput(JackBackend* b, jack_nframes_t frames) {
  void* buffers[kMidiBackendPorts];
  for (int p = 0; p < kMidiBackendPorts; ++p) {
    buffers[p] = jack_port_get_buffer(b->out[p], frames);
    jack_midi_clear_buffer(buffers[p]);
  }
  uint64_t cycle_start_ns = 0, cycle_ns = 0;
  if (!CycleOnCardClock(b, &cycle_start_ns, &cycle_ns)) return;
  size_t whole_buffer = jack_midi_max_event_size(buffers[0]);
  jack_nframes_t last_offset[kMidiBackendPorts] = {};

  for (;;) {
    if (!b->holding) {
      QueuedMidi next;
      if (!b->outgoing.Front(&next)) return;
      if (JackFrameOffset(next.time_ns, cycle_start_ns, cycle_ns, frames) >= frames) return;
      b->outgoing.TakeHeader();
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
    b->outgoing.Take(b->piece, piece);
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
  b->cycles.fetch_add(1, std::memory_order_release);
  return 0;
}

void ServerGone(jack_status_t, const char* reason, void* self) {
  static_cast<JackBackend*>(self)->server_gone.store(true);
  KeepLibraryMessage("JACK", reason);
}

void JackSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<JackBackend*>(self);
  if (port < 0 || port >= kMidiBackendPorts || !bytes || length == 0 || b->server_gone.load()) return;
  ForEachMidiMessage(bytes, length, &b->running_status[port], [&](const uint8_t* message, size_t n) {
    b->outgoing.Push(port, message, n, time_ns);
  });
}

// The oldest message's bytes (or as many as fit) and its time.
size_t ReadIncomingLocked(JackBackend* b, uint8_t* bytes, size_t capacity, uint64_t* time_ns) {
  if (b->unread == 0) {
    IncomingHeader header;
    if (jack_ringbuffer_read_space(b->incoming) < sizeof header) return 0;
    jack_ringbuffer_read(b->incoming, reinterpret_cast<char*>(&header), sizeof header);
    b->unread = header.length;
    b->unread_time = header.time_ns;
  }
  size_t n = jack_ringbuffer_read(b->incoming, reinterpret_cast<char*>(bytes), std::min<size_t>(capacity, b->unread));
  b->unread -= static_cast<uint32_t>(n);
  *time_ns = b->unread_time;
  return n;
}

size_t JackReceiveTimed(void* self, uint8_t* bytes, size_t capacity, uint64_t* time_ns) {
  auto* b = static_cast<JackBackend*>(self);
  if (!bytes || capacity == 0 || !time_ns) return 0;
  std::lock_guard<std::mutex> hold(b->receive_lock);
  return ReadIncomingLocked(b, bytes, capacity, time_ns);
}

size_t JackReceive(void* self, uint8_t* bytes, size_t capacity) {
  auto* b = static_cast<JackBackend*>(self);
  if (!bytes) return 0;
  std::lock_guard<std::mutex> hold(b->receive_lock);
  size_t got = 0;
  uint64_t ignored;
  while (got < capacity) {
    size_t n = ReadIncomingLocked(b, bytes + got, capacity - got, &ignored);
    if (n == 0) break;
    got += n;
  }
  return got;
}

void Destroy(JackBackend* b) {
  if (b->client) jack_client_close(b->client);
  if (b->incoming) jack_ringbuffer_free(b->incoming);
  delete b;
}

// What is still queued (the last note-offs of a stop) goes out first: the
// queue empties and the cycle that took the last of it ends, unless the
// server is gone or takes longer than kDrainMs.
constexpr int kDrainMs = 1000;

void JackClose(void* self) {
  auto* b = static_cast<JackBackend*>(self);
  uint64_t empty_at = 0;
  bool empty = false;
  for (int waited = 0; waited < kDrainMs && !b->server_gone.load(); ++waited) {
    if (!empty && b->outgoing.Empty()) {
      empty = true;
      empty_at = b->cycles.load(std::memory_order_acquire);
    }
    if (empty && b->cycles.load(std::memory_order_acquire) >= empty_at + 2) break;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  Destroy(b);
}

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
  b->incoming = jack_ringbuffer_create(kIncomingBytes);
  if (!b->outgoing.Allocate(kMidiQueueBytes) || !b->incoming) {
    *notice = "JACK: not enough memory for the MIDI queues";
    Destroy(b);
    return nullptr;
  }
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
  b->base.receive_timed = JackReceiveTimed;
  b->base.close = JackClose;
  *failure = BackendFailure::kNone;
  notice->clear();
  return &b->base;
}

uint64_t JackBackendDropped(const MidiBackend* jack) {
  const auto* b = static_cast<const JackBackend*>(jack->self);
  return b->outgoing.Dropped() + b->dropped.load(std::memory_order_relaxed);
}

}  // namespace melo
