// The card-to-back-end queue and the sending thread of the back ends that
// write to a device (ALSA, raw, log).
#include "platform/midibackend_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace melo {

bool MidiQueue::Allocate(size_t bytes) {
  // A power of two lets CopyIn and CopyOut turn a running count into a ring position with a mask:
  // a request for 100 bytes gives 128.
  size_t size = 64;
  while (size < bytes) size <<= 1;
  // Zeroed, so that every page is there before the first message.
  ring_.reset(new (std::nothrow) uint8_t[size]());
  if (!ring_) return false;
  // Kept in memory where the system allows it (a real-time thread reads it).
  mlock(ring_.get(), size);
  size_ = size;
  written_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
  return true;
}

// The header takes 16 bytes, so a ring of 1048576 bytes holds a message of at most 1048560. Before
// Allocate succeeds this is 0.
size_t MidiQueue::Largest() const { return size_ > sizeof(QueuedMidi) ? size_ - sizeof(QueuedMidi) : 0; }

void MidiQueue::CopyIn(size_t at, const void* from, size_t length) {
  size_t start = at & (size_ - 1);
  // A piece that crosses the ring's end is split: with size 64, at 120 and length 16, start is 56,
  // so 8 bytes go to the end and 8 to the beginning.
  size_t first = std::min(length, size_ - start);
  std::memcpy(ring_.get() + start, from, first);
  if (length > first) std::memcpy(ring_.get(), static_cast<const uint8_t*>(from) + first, length - first);
}

void MidiQueue::CopyOut(size_t at, void* to, size_t length) const {
  size_t start = at & (size_ - 1);
  size_t first = std::min(length, size_ - start);
  std::memcpy(to, ring_.get() + start, first);
  if (length > first) std::memcpy(static_cast<uint8_t*>(to) + first, ring_.get(), length - first);
}

bool MidiQueue::Push(int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  size_t written = written_.load(std::memory_order_relaxed);
  // Pairs with the release stores on the consumer's side: space counts as free only once its old
  // bytes have been copied out.
  size_t read = read_.load(std::memory_order_acquire);
  // The counts run on without being masked, so their difference is the number of bytes in use.
  // Testing against Largest() first keeps a huge length from overflowing the sum.
  if (!ring_ || length > Largest() || sizeof(QueuedMidi) + length > size_ - (written - read)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  QueuedMidi header{time_ns, static_cast<uint32_t>(length), static_cast<uint32_t>(port)};
  CopyIn(written, &header, sizeof header);
  CopyIn(written + sizeof header, bytes, length);
  // The consumer sees the header only with its bytes.
  written_.store(written + sizeof header + length, std::memory_order_release);
  return true;
}

bool MidiQueue::Front(QueuedMidi* header) const {
  size_t read = read_.load(std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) == read) return false;
  CopyOut(read, header, sizeof *header);
  return true;
}

bool MidiQueue::Pop(QueuedMidi* header, uint8_t* bytes) {
  if (!Front(header)) return false;
  size_t read = read_.load(std::memory_order_relaxed);
  CopyOut(read + sizeof *header, bytes, header->length);
  // One store frees header and bytes together, after both copies; any earlier, the producer could
  // overwrite them.
  read_.store(read + sizeof *header + header->length, std::memory_order_release);
  return true;
}

// From here until Take has removed all the message's bytes, Front and Pop would read those bytes
// as a header, so the caller must remember the length.
void MidiQueue::TakeHeader() {
  read_.store(read_.load(std::memory_order_relaxed) + sizeof(QueuedMidi), std::memory_order_release);
}

void MidiQueue::Take(uint8_t* bytes, size_t length) {
  size_t read = read_.load(std::memory_order_relaxed);
  CopyOut(read, bytes, length);
  read_.store(read + length, std::memory_order_release);
}

// ---------------------------------------------------------------------------

bool MidiSender::Start(size_t queue_bytes, MidiDeliver deliver, void* self) {
  if (!queue_.Allocate(queue_bytes)) return false;
  // Sized for the longest message Push accepts, so Pop in Run needs no check.
  message_.reset(new (std::nothrow) uint8_t[queue_.Largest()]);
  if (!message_) return false;
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return false;
  // Set before the thread exists, because Run reads both without a lock.
  deliver_ = deliver;
  self_ = self;
  try {
    thread_ = std::thread(&MidiSender::Run, this);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void MidiSender::Wake() {
  uint64_t one = 1;
  // Never blocks: the counter only saturates, and then a wake-up is due anyway.
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

bool MidiSender::Queue(int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  if (!queue_.Push(port, bytes, length, time_ns)) return false;
  // Wake follows Push: if Run has just found the queue empty, the eventfd's count stays above zero
  // and its poll returns at once.
  Wake();
  return true;
}

void MidiSender::Run() {
  QueuedMidi header;
  for (;;) {
    while (queue_.Pop(&header, message_.get())) deliver_(self_, header, message_.get());
    if (stopping_.load(std::memory_order_acquire)) {
      // Whatever came between the last look and the stop.
      while (queue_.Pop(&header, message_.get())) deliver_(self_, header, message_.get());
      return;
    }
    pollfd wait{wake_fd_, POLLIN, 0};
    if (poll(&wait, 1, -1) > 0) {
      uint64_t count;
      // Resets the count, or poll would return immediately forever. The queue is looked at again
      // afterwards, so no message is missed.
      ssize_t ignored = read(wake_fd_, &count, sizeof count);
      (void)ignored;
    }
  }
}

void MidiSender::Stop() {
  if (thread_.joinable()) {
    // The flag is set before the wake-up, so the woken thread finds it.
    stopping_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
  }
  // Closed only after the join, since Run polls it. A second Stop, as from the destructor, finds
  // nothing left to do.
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

}  // namespace melo
