// The log back end: every message with its due time appended to a file,
// one line each (MidiLogLine), for tests and for looking at what the card
// sent. It has four output ports and receives nothing. The lines are
// written by the back end's own thread, so that a slow disk or a FIFO
// nobody reads never holds up the card.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/midibackend.h"
#include "platform/midibackend_queue.h"

namespace melo {
namespace {

struct LogBackend {
  MidiBackend base{};
  int fd = -1;
  bool failed = false;  // a write failed; the reason is kept once
  MidiSender sender;
};

// On the back end's thread.
void WriteLine(void* self, const QueuedMidi& message, const uint8_t* bytes) {
  auto* b = static_cast<LogBackend*>(self);
  std::string line = MidiLogLine(message.time_ns, static_cast<int>(message.port), bytes, message.length);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(b->fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (!b->failed) KeepLibraryMessage("log", SystemErrorText(n < 0 ? errno : EIO).c_str());
      b->failed = true;
      return;
    }
  }
}

void LogSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<LogBackend*>(self);
  if (port < 0 || port >= kMidiBackendPorts || !bytes || length == 0) return;
  b->sender.Queue(port, bytes, length, time_ns);
}

size_t LogReceive(void*, uint8_t*, size_t) { return 0; }

void LogClose(void* self) {
  auto* b = static_cast<LogBackend*>(self);
  b->sender.Stop();  // every line queued is written first
  close(b->fd);
  delete b;
}

}  // namespace

MidiBackend* OpenLogBackend(const std::string& path, std::string* notice) {
  // Not blocking while opening (a FIFO with no reader fails at once instead
  // of waiting); every line is then written whole, waiting if need be.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *notice = "MIDI log " + path + ": " + (errno == ENXIO ? std::string("nothing reads the FIFO") : SystemErrorText(errno));
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    *notice = "MIDI log " + path + ": not a file";
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  auto* b = new LogBackend;
  b->fd = fd;
  if (!b->sender.Start(kMidiQueueBytes, WriteLine, b)) {
    LogClose(b);
    *notice = "MIDI log " + path + ": not enough memory for its queue";
    return nullptr;
  }
  b->base.name = "log";
  b->base.output_ports = kMidiBackendPorts;
  b->base.self = b;
  b->base.send = LogSend;
  b->base.receive = LogReceive;
  b->base.close = LogClose;
  notice->clear();
  return &b->base;
}

uint64_t LogBackendDropped(const MidiBackend* log) {
  return static_cast<const LogBackend*>(log->self)->sender.Dropped();
}

}  // namespace melo
