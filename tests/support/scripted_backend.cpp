#include "support/scripted_backend.h"

#include <algorithm>

namespace melo::testing {

ScriptedBackend::ScriptedBackend(int output_ports)
    : backend_{"scripted", output_ports, this, Send, Receive, Close} {}

void ScriptedBackend::Inject(std::initializer_list<uint8_t> bytes) { Inject(std::vector<uint8_t>(bytes)); }

void ScriptedBackend::Inject(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  MidiInputArrived();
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

size_t ScriptedBackend::Receive(void* self, uint8_t* bytes, size_t capacity) {
  auto* me = static_cast<ScriptedBackend*>(self);
  std::lock_guard<std::mutex> hold(me->lock_);
  size_t count = std::min(capacity, me->input_.size());
  std::copy(me->input_.begin(), me->input_.begin() + static_cast<long>(count), bytes);
  me->input_.erase(me->input_.begin(), me->input_.begin() + static_cast<long>(count));
  return count;
}

void ScriptedBackend::Close(void*) {}

}  // namespace melo::testing
