// The queue between the card and a back end. The card hands every message
// over on its own thread (or, for a message sent at once, on the main
// thread, always under the card's lock, so one at a time); the back end's
// own thread or process callback takes it out and does the slow part
// (JACK's cycle, the synthesizer, a device write). Pushing never waits and
// never allocates: a message that does not fit is dropped and counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace melo {

// What precedes each message's bytes in the queue.
struct QueuedMidi {
  uint64_t time_ns;
  uint32_t length;
  uint32_t port;
};

// One producer at a time and one consumer, in a ring of bytes allocated
// once; the consumer sees a message only together with all its bytes.
class MidiQueue {
 public:
  // bytes: rounded up to a power of two. False when there is no memory.
  bool Allocate(size_t bytes);
  // The longest message that fits an empty queue.
  size_t Largest() const;

  // Producer. False (and counted) when the message does not fit now.
  bool Push(int port, const uint8_t* bytes, size_t length, uint64_t time_ns);
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Whether the consumer has taken everything (from either side).
  bool Empty() const { return written_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire); }

  // Consumer: the oldest message's header, if there is one.
  bool Front(QueuedMidi* header) const;
  // The oldest message whole, into bytes (room for Largest()).
  bool Pop(QueuedMidi* header, uint8_t* bytes);
  // The oldest message in pieces: its header leaves first, then its bytes,
  // `length` at a time (no more than are left of it).
  void TakeHeader();
  void Take(uint8_t* bytes, size_t length);

 private:
  void CopyIn(size_t at, const void* from, size_t length);
  void CopyOut(size_t at, void* to, size_t length) const;

  std::unique_ptr<uint8_t[]> ring_;
  size_t size_ = 0;
  alignas(64) std::atomic<size_t> written_{0};  // bytes ever pushed
  alignas(64) std::atomic<size_t> read_{0};     // bytes ever taken
  std::atomic<uint64_t> dropped_{0};
};

// A back end's own sending thread: it waits for queued messages and hands
// each, in order, to `deliver`, which may take as long as the device needs.
using MidiDeliver = void (*)(void* self, const QueuedMidi& header, const uint8_t* bytes);

class MidiSender {
 public:
  MidiSender() = default;
  MidiSender(const MidiSender&) = delete;
  MidiSender& operator=(const MidiSender&) = delete;
  ~MidiSender() { Stop(); }

  // False when the queue, the wake-up or the thread cannot be had.
  bool Start(size_t queue_bytes, MidiDeliver deliver, void* self);
  // Producer: never waits. False (and counted) when the queue is full.
  bool Queue(int port, const uint8_t* bytes, size_t length, uint64_t time_ns);
  uint64_t Dropped() const { return queue_.Dropped(); }
  // Delivers what is still queued, then the thread ends.
  void Stop();
  // For a deliver that waits on its device: the back end is closing.
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

 private:
  void Run();
  void Wake();

  MidiQueue queue_;
  std::unique_ptr<uint8_t[]> message_;
  MidiDeliver deliver_ = nullptr;
  void* self_ = nullptr;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The size of every back end's queue: several large SysEx dumps.
constexpr size_t kMidiQueueBytes = size_t{1} << 20;

}  // namespace melo
