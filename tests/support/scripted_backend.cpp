/*
 * Stands in for a MIDI device in memory, through static callbacks that find their object in the
 * self pointer. Input passes from Inject through Add into a queue of arrivals that Receive and
 * ReceiveTimed drain; output passes from Send into sent_. One mutex guards both lists. backend_
 * holds this object's address, so the object must outlive the use of it.
 */
#include "support/scripted_backend.h"

#include <algorithm>

namespace melo::testing {

ScriptedBackend::ScriptedBackend(int output_ports, bool timed)
    : backend_{"scripted", output_ports, this, Send, Receive, Close, timed ? ReceiveTimed : nullptr} {}

void ScriptedBackend::Add(uint64_t time_ns, const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Bytes with the same time join the last arrival: two Inject calls of 1 and 2 bytes leave one
    // arrival of 3.
    if (!input_.empty() && input_.back().time_ns == time_ns) {
      input_.back().bytes.insert(input_.back().bytes.end(), bytes, bytes + length);
    } else {
      input_.push_back({time_ns, std::vector<uint8_t>(bytes, bytes + length)});
    }
  }
  // Called with the lock released, since taking input locks the same mutex, which is not
  // recursive.
  MidiInputArrived();
}

void ScriptedBackend::Inject(std::initializer_list<uint8_t> bytes) {
  Add(kMidiTimeUnknown, bytes.begin(), bytes.size());
}

void ScriptedBackend::Inject(const std::vector<uint8_t>& bytes) {
  Add(kMidiTimeUnknown, bytes.data(), bytes.size());
}

void ScriptedBackend::InjectAt(uint64_t time_ns, std::initializer_list<uint8_t> bytes) {
  Add(time_ns, bytes.begin(), bytes.size());
}

std::vector<SentMessage> ScriptedBackend::Sent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}

std::vector<SentMessage> ScriptedBackend::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<SentMessage> taken;
  taken.swap(sent_);
  return taken;
}

std::vector<std::vector<uint8_t>> ScriptedBackend::TakeBytes() {
  std::vector<std::vector<uint8_t>> bytes;
  for (SentMessage& message : Take()) bytes.push_back(std::move(message.bytes));
  return bytes;
}

void ScriptedBackend::Send(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* me = static_cast<ScriptedBackend*>(self);
  SentMessage message;
  message.port = port;
  message.bytes.assign(bytes, bytes + length);
  message.time_ns = time_ns;
  message.tick = MidiCardTicks();
  std::lock_guard<std::mutex> hold(me->lock_);
  me->sent_.push_back(std::move(message));
}

size_t ScriptedBackend::ReceiveTimed(void* self, uint8_t* bytes, size_t capacity, uint64_t* time_ns) {
  auto* me = static_cast<ScriptedBackend*>(self);
  std::lock_guard<std::mutex> hold(me->lock_);
  *time_ns = kMidiTimeUnknown;
  if (me->input_.empty()) return 0;
  Arrival& first = me->input_.front();
  // One call stays within one arrival, because it reports one time. With room for 3 of 5 bytes, it
  // gives 3 and leaves 2 at the front with their time unchanged.
  size_t count = std::min(capacity, first.bytes.size());
  std::copy(first.bytes.begin(), first.bytes.begin() + static_cast<long>(count), bytes);
  first.bytes.erase(first.bytes.begin(), first.bytes.begin() + static_cast<long>(count));
  *time_ns = first.time_ns;
  if (first.bytes.empty()) me->input_.pop_front();
  return count;
}

size_t ScriptedBackend::Receive(void* self, uint8_t* bytes, size_t capacity) {
  size_t got = 0;
  uint64_t ignored;
  // Unlike ReceiveTimed, this runs on across arrivals until the buffer is full or the queue empty,
  // and drops the times.
  while (got < capacity) {
    size_t n = ReceiveTimed(self, bytes + got, capacity - got, &ignored);
    if (n == 0) break;
    got += n;
  }
  return got;
}

void ScriptedBackend::Close(void*) {}

}  // namespace melo::testing
