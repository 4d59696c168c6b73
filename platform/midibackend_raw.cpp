// The raw back end: one MIDI cable as a device file (/dev/midi1,
// /dev/snd/midiC1D0, a serial port) or a FIFO that a synthesizer reads.
// Bytes go out as they are handed over and come in as they arrive. A FIFO
// only carries Melodeck's output: reading it would return Melodeck's own
// bytes. Regular files are refused, so that a mistyped name never
// overwrites a song. The bytes are written by the back end's own thread,
// which waits for a device that is full; the card never does.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/midibackend.h"
#include "platform/midibackend_queue.h"

namespace melo {
namespace {

// A device that takes no byte for this long is given up on: the rest of the
// message is dropped, and so is every later message that finds it still
// full, until it takes bytes again (nothing reads it).
constexpr int kStalledMs = 2000;
constexpr int kPollMs = 100;

// Input waiting for receive, at most: a message that does not fit is lost.
constexpr size_t kPendingLimit = size_t{1} << 16;

struct RawBackend {
  MidiBackend base{};
  int fd = -1;
  bool readable = false;  // a device, not a FIFO
  bool stalled = false;
  // A device's input is read by its own thread as it arrives, kept for
  // receive (under receive_lock, room reserved at the open so that the
  // lock is never held over an allocation), and the card told; the pipe
  // stops it.
  std::mutex receive_lock;
  std::vector<uint8_t> pending;
  std::thread reader;
  int stop_pipe[2] = {-1, -1};
  MidiSender sender;
};

// On the back end's thread.
void WriteBytes(void* self, const QueuedMidi& message, const uint8_t* bytes) {
  auto* b = static_cast<RawBackend*>(self);
  size_t length = message.length;
  size_t done = 0;
  int stalled_ms = 0;
  while (done < length) {
    ssize_t n = write(b->fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stalled_ms = 0;
      b->stalled = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      KeepLibraryMessage("raw", SystemErrorText(errno).c_str());
      return;
    }
    // Full: wait until the device takes bytes again.
    if (b->stalled || stalled_ms >= kStalledMs) {
      b->stalled = true;
      return;
    }
    pollfd wait{b->fd, POLLOUT, 0};
    if (poll(&wait, 1, kPollMs) == 0) stalled_ms += kPollMs;
  }
}

void RawSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<RawBackend*>(self);
  if (port != 0 || !bytes || length == 0) return;
  b->sender.Queue(port, bytes, length, time_ns);
}

void ReadInput(RawBackend* b) {
  pollfd watch[2] = {{b->fd, POLLIN, 0}, {b->stop_pipe[0], POLLIN, 0}};
  uint8_t bytes[1024];
  for (;;) {
    if (poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watch[1].revents || (watch[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    ssize_t n = read(b->fd, bytes, sizeof bytes);
    if (n <= 0) continue;
    {
      std::lock_guard<std::mutex> hold(b->receive_lock);
      if (b->pending.size() + size_t(n) <= kPendingLimit) b->pending.insert(b->pending.end(), bytes, bytes + n);
    }
    MidiInputArrived();
  }
}

size_t RawReceive(void* self, uint8_t* bytes, size_t capacity) {
  auto* b = static_cast<RawBackend*>(self);
  if (!bytes || capacity == 0) return 0;
  std::lock_guard<std::mutex> hold(b->receive_lock);
  const size_t n = std::min(capacity, b->pending.size());
  std::copy_n(b->pending.begin(), n, bytes);
  b->pending.erase(b->pending.begin(), b->pending.begin() + std::ptrdiff_t(n));
  return n;
}

void RawClose(void* self) {
  auto* b = static_cast<RawBackend*>(self);
  if (b->reader.joinable()) {
    const uint8_t stop = 1;
    while (write(b->stop_pipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    b->reader.join();
  }
  for (int end : b->stop_pipe)
    if (end >= 0) close(end);
  b->sender.Stop();  // what is queued goes out first
  close(b->fd);
  delete b;
}

}  // namespace

MidiBackend* OpenRawBackend(const std::string& path, std::string* notice) {
  // Read and write: a FIFO opened so has no need of a reader yet (its bytes
  // wait in the pipe), and a device gives its input. A device that cannot
  // be read is still written.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *notice = "MIDI device " + path + ": " + SystemErrorText(errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
    close(fd);
    *notice = "MIDI device " + path + ": not a device or FIFO";
    return nullptr;
  }
  int mode = fcntl(fd, F_GETFL);
  // A serial port or terminal passes every byte unchanged.
  if (isatty(fd)) {
    termios settings;
    if (tcgetattr(fd, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(fd, TCSANOW, &settings);
    }
  }

  auto* b = new RawBackend;
  b->fd = fd;
  b->readable = S_ISCHR(info.st_mode) && (mode & O_ACCMODE) == O_RDWR;
  if (!b->sender.Start(kMidiQueueBytes, WriteBytes, b)) {
    RawClose(b);
    *notice = "MIDI device " + path + ": not enough memory for its queue";
    return nullptr;
  }
  if (b->readable && pipe2(b->stop_pipe, O_CLOEXEC) == 0) {
    try {
      b->pending.reserve(kPendingLimit);
      b->reader = std::thread(ReadInput, b);
    } catch (...) {
      b->readable = false;  // written only
    }
  } else {
    b->readable = false;
  }
  b->base.name = "raw";
  b->base.output_ports = 1;
  b->base.self = b;
  b->base.send = RawSend;
  b->base.receive = RawReceive;
  b->base.close = RawClose;
  notice->clear();
  return &b->base;
}

uint64_t RawBackendDropped(const MidiBackend* raw) {
  return static_cast<const RawBackend*>(raw->self)->sender.Dropped();
}

}  // namespace melo
