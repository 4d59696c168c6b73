// Events and event streams.
//
// An event is 8 bytes, the same layout in memory and in work files: a 24-bit
// tick time (low byte first), the status byte (kind in the high nibble,
// channel in the low), two data bytes and a 16-bit note duration. A stream
// is a time-ordered array of events in one handle-heap block; an empty
// stream has no block. Internal errors name the module "stream".
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

constexpr uint32_t kMaxTick = 0xFFFFFF;
// The count is 16-bit in memory and in the work file.
constexpr uint32_t kMaxStreamEvents = 65535;
// Kept free by the event-room estimates.
constexpr uint32_t kEventRoomReserveBytes = 4096;

enum EventKind : uint8_t {
  kNote = 9,
  kKeyAft = 10,
  kControl = 11,
  kPatch = 12,
  kChanAft = 13,
  kWheel = 14,
  kSysx = 15,
};

struct Event {
  uint8_t time[3];
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t duration[2];
};
static_assert(sizeof(Event) == 8);

inline uint32_t EventTime(const Event& e) {
  return e.time[0] | (uint32_t(e.time[1]) << 8) | (uint32_t(e.time[2]) << 16);
}
inline void SetEventTime(Event& e, uint32_t tick) {
  e.time[0] = uint8_t(tick);
  e.time[1] = uint8_t(tick >> 8);
  e.time[2] = uint8_t(tick >> 16);
}
inline uint16_t EventDuration(const Event& e) { return uint16_t(e.duration[0] | (e.duration[1] << 8)); }
inline void SetEventDuration(Event& e, uint16_t ticks) {
  e.duration[0] = uint8_t(ticks);
  e.duration[1] = uint8_t(ticks >> 8);
}
inline int EventKindOf(const Event& e) { return e.status >> 4; }
inline int EventChannel(const Event& e) { return e.status & 15; }
Event MakeEvent(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2, uint16_t duration = 0);

// Display name ("Note", "KeyAft", "Contrl", ...) and script name ("NOTE",
// "KEYAFT", "CONTROL", ...) of a kind; null for a code that is no kind.
const char* EventKindName(int kind);
const char* EventKindScriptName(int kind);

// A 14-bit value (the wheel) and its two 7-bit bytes.
inline int Join14(uint8_t low, uint8_t high) { return (high & 127) * 128 + (low & 127); }
inline uint8_t Low7(int value) { return uint8_t(value & 127); }
inline uint8_t High7(int value) { return uint8_t((value >> 7) & 127); }

struct Stream {
  Handle handle = kNullHandle;
  uint16_t count = 0;
};

// Address of the stream's events, valid until the heap next moves blocks;
// null for an empty stream.
Event* StreamEvents(const Stream& s);

// Allocation. Memory shortage and the 65,535-event limit are not reported:
// the call fails and the stream is unchanged.
Event* AllocStream(Stream& s, uint32_t n);
void FreeStream(Stream& s);
Event* ResizeStream(Stream& s, uint32_t n);
bool CloneStream(const Stream& source, Stream& destination);
// destination = time-ordered merge of a and of b with `offset` added to every
// b time (modulo 2^24); on equal times the b event comes first. A consumed
// source is emptied. On failure (memory, or more than 65,535 events) the
// destination is empty and both sources are exactly as they were. A
// destination that is also a source is consumed into the result, and keeps
// its events when the merge fails.
bool MergeStreams(Stream& destination, Stream& a, bool consume_a, Stream& b, bool consume_b, int32_t offset);

// Editing by index.
bool InsertEvent(Stream& s, uint32_t index, const Event& e);
void DeleteEvent(Stream& s, uint32_t index);
bool InsertStream(Stream& s, uint32_t index, const Stream& source);
void DeleteEvents(Stream& s, uint32_t first, uint32_t end);

// Searching by time.
uint32_t FindTime(const Stream& s, uint32_t tick);
uint32_t FindTimeEnd(const Stream& s, uint32_t tick);
// The events of a stream from `from` to `thru` inclusive: [*first, *end).
// Returns the address of event *first when the range is not empty, else null.
Event* StreamRange(const Stream& s, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end);

// Rewriting times.
void ShiftTimes(Stream& s, uint32_t tick, int32_t delta);
void SlideTimesEarlier(Stream& s, uint32_t tick, uint32_t delta);
void SortStream(Stream& s);

// How many events fit into free memory, keeping kEventRoomReserveBytes.
uint32_t FreeEventRoom();
uint32_t LargestEventRoom(bool compact_first);

}  // namespace melo
