// The ALSA sequencer back end, through RtMidi: four output ports and one
// input port that the user connects with aconnect or a patchbay. RtMidi is
// held to its ALSA interface (it would otherwise try JACK too), its errors
// come to a callback, and alsa-lib's own messages to a handler, so that
// nothing reaches the screen. Messages go out as they are handed over (the
// card hands each over at its due time), written by the back end's own
// thread: RtMidi allocates and alsa-lib may wait for the sequencer.
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/midibackend.h"
#include "platform/midibackend_queue.h"

namespace melo {
namespace {

__attribute__((format(printf, 5, 6))) void KeepAlsaError(const char* file, int line, const char* function, int error,
                                                          const char* format, ...) {
  (void)file;
  (void)line;
  char text[200];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  char whole[240];
  if (error != 0)
    std::snprintf(whole, sizeof whole, "%s: %s (%s)", function ? function : "", text, snd_strerror(error));
  else
    std::snprintf(whole, sizeof whole, "%s: %s", function ? function : "", text);
  KeepLibraryMessage("ALSA", whole);
}

void InstallAlsaHandler() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(KeepAlsaError); });
}

// user_data: an int counting the errors that are not warnings.
void KeepRtMidiError(RtMidiError::Type type, const std::string& text, void* user_data) {
  KeepLibraryMessage("RtMidi", text.c_str());
  if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING && user_data) ++*static_cast<int*>(user_data);
}

// RtMidi writes to std::cerr when it fails before its error callback can be
// installed (inside its constructors): while one is built, std::cerr writes
// into a string instead.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(std::cerr.rdbuf(kept_.rdbuf())) {}
  ~QuietStandardError() {
    std::cerr.rdbuf(saved_);
    std::string text = kept_.str();
    if (text.find_first_not_of("\n ") != std::string::npos) KeepLibraryMessage("RtMidi", text.c_str());
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  std::ostringstream kept_;
  std::streambuf* saved_;
};

struct AlsaBackend {
  MidiBackend base{};
  std::unique_ptr<RtMidiOut> out[kMidiBackendPorts];
  std::unique_ptr<RtMidiIn> in;
  std::mutex receive_lock;
  uint8_t running_status[kMidiBackendPorts] = {};
  int errors = 0;  // RtMidi's, counted by its callback
  // Bytes RtMidi's input thread handed over, not yet received (from
  // pending_at on), under receive_lock; room for kPendingLimit is kept
  // from the open on, so that the lock is never held over an allocation
  // (the card's thread takes it).
  std::vector<unsigned char> pending;
  size_t pending_at = 0;
  // Last, so that it stops before the ports go.
  MidiSender sender;

  // The input's thread, which calls AlsaArrived, ends before the rest goes.
  ~AlsaBackend() { in.reset(); }
};

// On the back end's thread: one whole message.
void SendMessage(void* self, const QueuedMidi& message, const uint8_t* bytes) {
  auto* b = static_cast<AlsaBackend*>(self);
  try {
    b->out[message.port]->sendMessage(bytes, message.length);
  } catch (const std::exception& e) {
    KeepLibraryMessage("RtMidi", e.what());
  }
}

void AlsaSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<AlsaBackend*>(self);
  if (port < 0 || port >= kMidiBackendPorts || !bytes || length == 0) return;
  ForEachMidiMessage(bytes, length, &b->running_status[port], [&](const uint8_t* message, size_t n) {
    b->sender.Queue(port, message, n, time_ns);
  });
}

// More than the card takes in many ticks; a message that does not fit is
// dropped whole.
constexpr size_t kPendingLimit = size_t{1} << 16;

// RtMidi's input thread, for each message: kept for AlsaReceive, and the
// card told.
void AlsaArrived(double, std::vector<unsigned char>* message, void* self) {
  auto* b = static_cast<AlsaBackend*>(self);
  if (!message || message->empty()) return;
  {
    std::lock_guard<std::mutex> hold(b->receive_lock);
    if (b->pending.size() + message->size() > kPendingLimit && b->pending_at > 0) {
      b->pending.erase(b->pending.begin(), b->pending.begin() + std::ptrdiff_t(b->pending_at));  // in place
      b->pending_at = 0;
    }
    if (b->pending.size() + message->size() > kPendingLimit) return;
    b->pending.insert(b->pending.end(), message->begin(), message->end());
  }
  MidiInputArrived();
}

size_t AlsaReceive(void* self, uint8_t* bytes, size_t capacity) {
  auto* b = static_cast<AlsaBackend*>(self);
  if (!bytes || capacity == 0) return 0;
  std::lock_guard<std::mutex> hold(b->receive_lock);
  const size_t written = std::min(capacity, b->pending.size() - b->pending_at);
  std::copy_n(b->pending.begin() + std::ptrdiff_t(b->pending_at), written, bytes);
  b->pending_at += written;
  if (b->pending_at == b->pending.size()) {
    b->pending.clear();
    b->pending_at = 0;
  }
  return written;
}

void AlsaClose(void* self) {
  auto* b = static_cast<AlsaBackend*>(self);
  b->sender.Stop();  // what is queued goes out first
  delete b;
}

// Whether the sequencer is there at all, asked of alsa-lib directly: RtMidi
// would report its absence on standard error.
int ProbeSequencer() {
  snd_seq_t* sequencer = nullptr;
  int error = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (error >= 0) snd_seq_close(sequencer);
  return error;
}

bool AlsaCompiledIn() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api api : apis)
    if (api == RtMidi::LINUX_ALSA) return true;
  return false;
}

}  // namespace

MidiBackend* OpenAlsaBackend(std::string* notice, BackendFailure* failure) {
  BackendFailure ignored;
  if (!failure) failure = &ignored;
  *failure = BackendFailure::kFailed;
  InstallAlsaHandler();

  if (!AlsaCompiledIn()) {
    *failure = BackendFailure::kAbsent;
    *notice = "ALSA: this RtMidi library has no ALSA support";
    return nullptr;
  }
  int error = ProbeSequencer();
  if (error < 0) {
    // No sequencer device, or no sequencer in the kernel.
    if (error == -ENOENT || error == -ENODEV || error == -ENXIO) *failure = BackendFailure::kAbsent;
    *notice = std::string("ALSA: the MIDI sequencer cannot be opened (") + snd_strerror(error) + ")";
    return nullptr;
  }

  auto b = std::make_unique<AlsaBackend>();
  try {
    b->pending.reserve(kPendingLimit);
    for (int p = 0; p < kMidiBackendPorts; ++p) {
      {
        QuietStandardError quiet;
        b->out[p] = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Melodeck");
      }
      b->out[p]->setErrorCallback(KeepRtMidiError, &b->errors);
      if (b->out[p]->getCurrentApi() != RtMidi::LINUX_ALSA) throw RtMidiError("not the ALSA interface");
      b->out[p]->openVirtualPort("Melodeck out " + std::to_string(p + 1));
    }
    {
      QuietStandardError quiet;
      b->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Melodeck", 1024);
    }
    b->in->setErrorCallback(KeepRtMidiError, &b->errors);
    if (b->in->getCurrentApi() != RtMidi::LINUX_ALSA) throw RtMidiError("not the ALSA interface");
    // Everything the card may need: SysEx, clock and time code, sensing.
    b->in->ignoreTypes(false, false, false);
    b->in->setCallback(AlsaArrived, b.get());
    b->in->openVirtualPort("Melodeck in");
  } catch (const std::exception& e) {
    *notice = std::string("ALSA: the MIDI ports could not be created (") + e.what() + ")";
    return nullptr;
  }
  if (b->errors != 0) {
    *notice = "ALSA: the MIDI ports could not be created (" + NewestLibraryMessage(0) + ")";
    return nullptr;
  }

  if (!b->sender.Start(kMidiQueueBytes, SendMessage, b.get())) {
    *notice = "ALSA: not enough memory for the MIDI queue";
    return nullptr;
  }

  b->base.name = "alsa";
  b->base.output_ports = kMidiBackendPorts;
  b->base.self = b.get();
  b->base.send = AlsaSend;
  b->base.receive = AlsaReceive;
  b->base.close = AlsaClose;
  *failure = BackendFailure::kNone;
  notice->clear();
  return &b.release()->base;
}

uint64_t AlsaBackendDropped(const MidiBackend* alsa) {
  return static_cast<const AlsaBackend*>(alsa->self)->sender.Dropped();
}

}  // namespace melo
