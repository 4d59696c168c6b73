#include "midi/liverec.h"

#include <atomic>
#include <cstring>

#include "midi/driver.h"
#include "song/errors.h"
#include "song/heapmem.h"

namespace melo {
namespace {

static const char kModule[] = "liverec";

constexpr uint8_t kTimingOverflow = 0xF8;
constexpr uint8_t kDataEnd = 0xFC;
constexpr uint32_t kOverflowTicks = 240;
constexpr int kChannels = 16;
constexpr int kKeys = 128;

enum ParseState : uint8_t { kExpectTiming, kAfterTiming, kFirstData, kSecondData, kFinished };

// The note table holds, for each channel and key, the index + 1 of the
// recorded note still waiting for its note-off; 0 for none.
using NoteTable = uint32_t[kChannels][kKeys];

struct LiveRecord {
  ParseState state = kFinished;
  uint32_t time = 0;
  uint8_t running_status = 0;
  uint8_t data_left = 0;
  uint8_t first_data = 0;
  uint32_t capacity = 0;
  bool step_mode = false;
  uint32_t step_time = 0;
  uint16_t step_duration = 0;
  Event* events = nullptr;     // the locked record stream
  NoteTable* notes = nullptr;  // locked heap block; null in step mode
  // Set by Begin, cleared by End: the main program's own sign of a live
  // record (the interrupt reads `state` instead, and writes it).
  Stream* stream = nullptr;
  // Read by the main program while the interrupt writes them.
  std::atomic<uint32_t> count{0};
  std::atomic<bool> data_end{false};
  std::atomic<uint32_t> shown_time{0};
};

LiveRecord g_live;

uint16_t DurationTo(uint32_t now, uint32_t start) {
  const uint32_t ticks = now - start;
  return uint16_t(ticks > kMaxRecordedDuration ? kMaxRecordedDuration : ticks);
}

void CloseNote(uint8_t channel, uint8_t key) {
  uint32_t& entry = (*g_live.notes)[channel][key & 127];
  if (entry == 0) return;  // a note-off nobody waits for
  Event& note = g_live.events[entry - 1];
  SetEventDuration(note, DurationTo(g_live.time, EventTime(note)));
  entry = 0;
}

void Write(uint8_t status, uint8_t data1, uint8_t data2) {
  const uint32_t n = g_live.count.load(std::memory_order_relaxed);
  if (n >= g_live.capacity) return;
  const uint32_t at = g_live.step_mode ? g_live.step_time : g_live.time;
  const bool note_on = (status & 0xF0) == 0x90;
  uint16_t duration = 0;
  if (note_on && g_live.step_mode) {
    duration = g_live.step_duration;
  } else if (note_on) {
    CloseNote(status & 15, data1);
    (*g_live.notes)[status & 15][data1 & 127] = n + 1;
  }
  g_live.events[n] = MakeEvent(at & kMaxTick, status, data1, data2, duration);
  g_live.count.store(n + 1, std::memory_order_release);
}

void SecondData(uint8_t data2) {
  const uint8_t status = g_live.running_status;
  const uint8_t kind = status & 0xF0;
  if (kind == 0x80 || (kind == 0x90 && data2 == 0)) {
    if (!g_live.step_mode) CloseNote(status & 15, g_live.first_data);
    return;
  }
  // All Notes Off on channel 1 is what a keyboard sends when it stops, not
  // music.
  if (status == 0xB0 && g_live.first_data == 123) return;
  Write(status, g_live.first_data, data2);
}

void FirstData(uint8_t byte) {
  if (g_live.data_left == 0) {  // no channel message to attach it to
    g_live.state = kExpectTiming;
    return;
  }
  --g_live.data_left;
  if (g_live.data_left > 0) {
    g_live.first_data = byte;
    g_live.state = kSecondData;
    return;
  }
  Write(g_live.running_status, byte, 0);
  g_live.state = kExpectTiming;
}

void Advance(uint32_t ticks) {
  if (g_live.step_mode) return;
  g_live.time += ticks;
  g_live.shown_time.store(g_live.time, std::memory_order_relaxed);
}

bool Begin(Stream& stream, int32_t size, bool with_table) {
  if (g_live.stream) MELO_INTERNAL_ERROR("Live record already running");
  // The table's block first, so that the largest room is what is left.
  if (with_table) {
    g_live.notes = static_cast<NoteTable*>(HeapAllocLock(sizeof(NoteTable)));
    if (!g_live.notes) return false;
  }
  uint32_t capacity = uint32_t(size);
  if (size < 0) {
    capacity = LargestEventRoom(true);
    if (capacity > kMaxStreamEvents) capacity = kMaxStreamEvents;
    if (capacity < kMinRecordEvents) capacity = kMinRecordEvents;
  }
  FreeStream(stream);
  if (capacity == 0 || !AllocStream(stream, capacity)) {
    if (g_live.notes) HeapFreeAddress(g_live.notes);
    g_live.notes = nullptr;
    return false;
  }
  if (g_live.notes) std::memset(g_live.notes, 0, sizeof(NoteTable));
  MpuDisableIrq();
  g_live.events = static_cast<Event*>(HeapLock(stream.handle));
  g_live.stream = &stream;
  g_live.capacity = capacity;
  g_live.count.store(0);
  g_live.data_end.store(false);
  g_live.step_mode = !with_table;
  g_live.state = kExpectTiming;
  MpuRestoreIrq();
  return true;
}

}  // namespace

bool BeginLiveRecord(Stream& stream, int32_t size, uint32_t start_time, uint8_t running_status) {
  g_live.time = start_time;
  g_live.shown_time.store(start_time);
  g_live.running_status = running_status;
  g_live.data_left = uint8_t(MpuDataLength(running_status));
  return Begin(stream, size, true);
}

bool BeginStepRecord(Stream& stream, int32_t size, uint32_t time, uint16_t duration) {
  g_live.time = time;
  g_live.shown_time.store(time);
  g_live.running_status = 0;
  g_live.data_left = 0;
  g_live.step_time = time;
  g_live.step_duration = duration;
  return Begin(stream, size, false);
}

void SetStepPosition(uint32_t time, uint16_t duration) {
  if (!g_live.step_mode || !g_live.stream) {
    MELO_INTERNAL_ERROR("Not in step mode");
    return;
  }
  MpuDisableIrq();
  g_live.step_time = time;
  g_live.step_duration = duration;
  MpuRestoreIrq();
}

void LiveRecordByte(uint8_t byte) {
  switch (g_live.state) {
    case kExpectTiming:
      if (byte == kTimingOverflow) {
        Advance(kOverflowTicks);
      } else {
        Advance(byte);
        g_live.state = kAfterTiming;
      }
      return;
    case kAfterTiming:
      if (byte == kDataEnd) {
        g_live.data_end.store(true, std::memory_order_release);
        g_live.state = kExpectTiming;
      } else if (byte >= 0x80 && byte < 0xF0) {
        g_live.running_status = byte;
        g_live.data_left = uint8_t(MpuDataLength(byte));
        g_live.state = kFirstData;
      } else if (byte >= 0xF0) {  // nothing, a measure end, a filtered message
        g_live.state = kExpectTiming;
      } else {
        g_live.data_left = uint8_t(MpuDataLength(g_live.running_status));
        FirstData(byte);
      }
      return;
    case kFirstData:
      FirstData(byte);
      return;
    case kSecondData:
      SecondData(byte);
      g_live.state = kExpectTiming;
      return;
    case kFinished:
      return;
  }
}

uint32_t EndLiveRecord() {
  if (!g_live.stream) return 0;
  MpuDisableIrq();
  const uint32_t n = g_live.count.load();
  if (g_live.notes) {
    for (int channel = 0; channel < kChannels; ++channel) {
      for (int key = 0; key < kKeys; ++key) CloseNote(uint8_t(channel), uint8_t(key));
    }
  }
  g_live.state = kFinished;
  Stream& stream = *g_live.stream;
  g_live.stream = nullptr;
  g_live.events = nullptr;
  MpuRestoreIrq();
  if (g_live.notes) HeapFreeAddress(g_live.notes);
  g_live.notes = nullptr;
  HeapUnlock(stream.handle);
  if (n == 0) {
    FreeStream(stream);
  } else if (n < stream.count && !ResizeStream(stream, n)) {
    stream.count = uint16_t(n);  // the larger block keeps the take
  }
  return n;
}

bool LiveRecordActive() { return g_live.stream != nullptr; }
bool LiveRecordFull() { return g_live.count.load(std::memory_order_acquire) >= g_live.capacity; }
bool LiveRecordDataEnd() { return g_live.data_end.load(std::memory_order_acquire); }
uint32_t LiveRecordCount() { return g_live.count.load(std::memory_order_acquire); }
uint32_t LiveRecordCapacity() { return g_live.capacity; }
uint32_t LiveRecordTime() { return g_live.shown_time.load(std::memory_order_relaxed); }

void TruncateLiveRecord(uint32_t n) {
  MpuDisableIrq();
  if (n < g_live.count.load()) {
    g_live.count.store(n);
    if (g_live.notes) {  // waiting notes past the cut are gone
      for (auto& channel : *g_live.notes) {
        for (uint32_t& entry : channel) {
          if (entry > n) entry = 0;
        }
      }
    }
  }
  MpuRestoreIrq();
}

void RestartLiveRecordAt(uint32_t start_time) {
  if (!g_live.stream) return;
  TruncateLiveRecord(0);
  MpuDisableIrq();
  g_live.time = start_time;
  g_live.shown_time.store(start_time, std::memory_order_relaxed);
  g_live.state = kExpectTiming;
  MpuRestoreIrq();
}

void ClearLiveRecordDataEnd() { g_live.data_end.store(false); }

}  // namespace melo
