// Event streams: time-ordered event arrays in handle-heap blocks.
#include "song/stream.h"

#include "song/errors.h"

namespace melo {

static const char kModule[] = "stream";

namespace {

constexpr uint32_t kEventBytes = sizeof(Event);

// A count without a block is misuse; reports it and says so.
bool CountWithoutBlock(const Stream& s) {
  if (s.handle == kNullHandle && s.count != 0) {
    MELO_INTERNAL_ERROR("range error");
    return true;
  }
  return false;
}

// First index in [0, n) whose time is >= tick (events sorted).
uint32_t LowerBound(const Event* events, uint32_t n, uint32_t tick) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (EventTime(events[mid]) < tick) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// First index in [0, n) whose time is > tick (events sorted).
uint32_t UpperBound(const Event* events, uint32_t n, uint32_t tick) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (EventTime(events[mid]) <= tick) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

uint32_t WrapTick(int64_t tick) { return uint32_t(tick) & kMaxTick; }

// The forward merge: A's next event goes first only when it is strictly
// earlier than B's next event plus the offset, compared without wrapping.
// `out` may be the block that holds `a` when a lies at out + nb or later,
// or the block that holds `b` when b lies at out + na or later: the write
// index never passes the unread part of that source.
void MergeForward(Event* out, const Event* a, uint32_t na, const Event* b, uint32_t nb, int32_t offset) {
  uint32_t ia = 0, ib = 0, w = 0;
  while (ia < na && ib < nb) {
    int64_t tb = int64_t(EventTime(b[ib])) + offset;
    if (int64_t(EventTime(a[ia])) < tb) {
      Event e = a[ia++];
      out[w++] = e;
    } else {
      Event e = b[ib++];
      SetEventTime(e, WrapTick(tb));
      out[w++] = e;
    }
  }
  while (ib < nb) {
    Event e = b[ib++];
    SetEventTime(e, WrapTick(int64_t(EventTime(e)) + offset));
    out[w++] = e;
  }
  if (ia < na && out + w != a + ia) FarMove(out + w, a + ia, (na - ia) * kEventBytes);
}

// The destination takes a whole source: its block when consumed, else a copy.
bool TakeWhole(Stream& destination, Stream& source, bool consume) {
  if (consume) {
    Stream moved = source;
    source = Stream{};
    destination = moved;
    return true;
  }
  return CloneStream(source, destination);
}

}  // namespace

Event MakeEvent(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2, uint16_t duration) {
  Event e{};
  SetEventTime(e, tick & kMaxTick);
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  SetEventDuration(e, duration);
  return e;
}

const char* EventKindName(int kind) {
  static const char* const kNames[] = {"Note", "KeyAft", "Contrl", "Patch", "ChnAft", "Wheel", "Sysx"};
  if (kind < kNote || kind > kSysx) return nullptr;
  return kNames[kind - kNote];
}

const char* EventKindScriptName(int kind) {
  static const char* const kNames[] = {"NOTE", "KEYAFT", "CONTROL", "PATCH", "CHANAFT", "WHEEL", "SYSX"};
  if (kind < kNote || kind > kSysx) return nullptr;
  return kNames[kind - kNote];
}

Event* StreamEvents(const Stream& s) {
  if (s.handle == kNullHandle) return nullptr;
  return static_cast<Event*>(HeapAddress(s.handle));
}

Event* AllocStream(Stream& s, uint32_t n) {
  if (s.handle != kNullHandle || s.count != 0 || n == 0) {
    MELO_INTERNAL_ERROR("AllocStream");
    return nullptr;
  }
  if (n > kMaxStreamEvents) return nullptr;
  Handle h = HeapAlloc(n * kEventBytes);
  if (h == kNullHandle) return nullptr;
  s.handle = h;
  s.count = uint16_t(n);
  return StreamEvents(s);
}

void FreeStream(Stream& s) {
  if (s.handle == kNullHandle) {
    if (s.count != 0) MELO_INTERNAL_ERROR("FreeStream");
    s.count = 0;
    return;
  }
  HeapFree(s.handle);
  s = Stream{};
}

Event* ResizeStream(Stream& s, uint32_t n) {
  if (CountWithoutBlock(s)) return nullptr;
  if (n == 0) {
    FreeStream(s);
    return nullptr;
  }
  if (n > kMaxStreamEvents) return nullptr;
  if (s.handle == kNullHandle) return AllocStream(s, n);
  if (!HeapResize(s.handle, n * kEventBytes)) return nullptr;
  s.count = uint16_t(n);
  return StreamEvents(s);
}

bool CloneStream(const Stream& source, Stream& destination) {
  if (CountWithoutBlock(source) || CountWithoutBlock(destination)) return false;
  if (source.count == 0) {
    MELO_INTERNAL_ERROR("CloneStream");
    return true;
  }
  if (&source == &destination) return true;
  uint32_t n = source.count;
  if (destination.handle == kNullHandle) {
    Handle h = HeapAlloc(n * kEventBytes);
    if (h == kNullHandle) return false;
    destination.handle = h;
  } else if (!HeapResize(destination.handle, n * kEventBytes)) {
    return false;
  }
  destination.count = uint16_t(n);
  // Fetched after the allocation, which may have moved the source.
  FarMove(StreamEvents(destination), StreamEvents(source), n * kEventBytes);
  return true;
}

bool MergeStreams(Stream& destination, Stream& a, bool consume_a, Stream& b, bool consume_b, int32_t offset) {
  if (CountWithoutBlock(a) || CountWithoutBlock(b)) return false;
  // A destination that is also a source hands its events to the result; it
  // is not freed first, so that a failure loses nothing.
  const bool dest_is_source = &destination == &a || &destination == &b;
  if (&destination == &a) consume_a = true;
  if (&destination == &b) consume_b = true;
  if (!dest_is_source) FreeStream(destination);

  if (a.count == 0 && b.count == 0) return true;
  if (a.count == 0) {
    if (!TakeWhole(destination, b, consume_b)) return false;
    if (offset != 0) ShiftTimes(destination, 0, offset);
    return true;
  }
  if (b.count == 0) return TakeWhole(destination, a, consume_a);

  const uint32_t na = a.count, nb = b.count, n = na + nb;
  if (n > kMaxStreamEvents) return false;

  // A stream merged with itself has one block: merge into a new one.
  const bool same = &a == &b;
  const bool free_after = same && (consume_a || consume_b);
  if (same) consume_a = consume_b = false;

  Stream out;
  if (consume_a || consume_b) {
    // Grow a consumed source's own block and merge into it; the larger one
    // first, as it needs the smaller growth.
    Stream* grown = nullptr;
    Stream* candidates[2] = {nullptr, nullptr};
    if (consume_a && consume_b) {
      candidates[0] = na >= nb ? &a : &b;
      candidates[1] = na >= nb ? &b : &a;
    } else {
      candidates[0] = consume_a ? &a : &b;
    }
    for (Stream* c : candidates) {
      if (c != nullptr && HeapResize(c->handle, n * kEventBytes)) {
        grown = c;
        break;
      }
    }
    if (grown == nullptr) return false;
    Event* base = StreamEvents(*grown);
    if (grown == &a) {
      // A moves to the top of its block and the merge fills it from the
      // bottom: a forward merge, so that even streams out of order come out
      // exactly as when nothing is consumed.
      FarMove(base + nb, base, na * kEventBytes);
      MergeForward(base, base + nb, na, StreamEvents(b), nb, offset);
    } else {
      FarMove(base + na, base, nb * kEventBytes);
      MergeForward(base, StreamEvents(a), na, base + na, nb, offset);
    }
    out.handle = grown->handle;
    out.count = uint16_t(n);
    *grown = Stream{};
    if (consume_a && a.handle != kNullHandle) FreeStream(a);
    if (consume_b && b.handle != kNullHandle) FreeStream(b);
  } else {
    Handle h = HeapAlloc(n * kEventBytes);
    if (h == kNullHandle) return false;
    out.handle = h;
    out.count = uint16_t(n);
    // Fetched after the allocation, which may have compacted the heap.
    MergeForward(StreamEvents(out), StreamEvents(a), na, StreamEvents(b), nb, offset);
    if (free_after) FreeStream(a);
  }
  destination = out;
  return true;
}

bool InsertEvent(Stream& s, uint32_t index, const Event& e) {
  if (CountWithoutBlock(s)) return false;
  if (index > s.count) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  if (s.count >= kMaxStreamEvents) return false;
  // `e` may lie in this stream's block, which the resize may move.
  const Event copy = e;
  const uint32_t n = s.count;
  if (s.handle == kNullHandle) {
    Handle h = HeapAlloc(kEventBytes);
    if (h == kNullHandle) return false;
    s.handle = h;
  } else if (!HeapResize(s.handle, (n + 1) * kEventBytes)) {
    return false;
  }
  Event* base = StreamEvents(s);
  if (index < n) FarMove(base + index + 1, base + index, (n - index) * kEventBytes);
  base[index] = copy;
  s.count = uint16_t(n + 1);
  return true;
}

void DeleteEvent(Stream& s, uint32_t index) {
  if (CountWithoutBlock(s)) return;
  if (index >= s.count) {
    MELO_INTERNAL_ERROR("range error");
    return;
  }
  const uint32_t n = s.count;
  if (n == 1) {
    FreeStream(s);
    return;
  }
  Event* base = StreamEvents(s);
  if (index + 1 < n) FarMove(base + index, base + index + 1, (n - index - 1) * kEventBytes);
  // Shrinking never fails; the count is what matters.
  HeapResize(s.handle, (n - 1) * kEventBytes);
  s.count = uint16_t(n - 1);
}

bool InsertStream(Stream& s, uint32_t index, const Stream& source) {
  if (CountWithoutBlock(s) || CountWithoutBlock(source)) return false;
  if (index > s.count) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  const uint32_t n = s.count, m = source.count;
  if (m == 0) return true;
  if (n + m > kMaxStreamEvents) return false;
  if (n == 0) {
    if (AllocStream(s, m) == nullptr) return false;
    FarMove(StreamEvents(s), StreamEvents(source), m * kEventBytes);
    return true;
  }
  if (!HeapResize(s.handle, (n + m) * kEventBytes)) return false;
  Event* base = StreamEvents(s);
  if (index < n) FarMove(base + index + m, base + index, (n - index) * kEventBytes);
  // Fetched after the resize. A stream inserted into itself still reads
  // right: the tail went to index + n or above, past the n events copied.
  FarMove(base + index, StreamEvents(source), m * kEventBytes);
  s.count = uint16_t(n + m);
  return true;
}

void DeleteEvents(Stream& s, uint32_t first, uint32_t end) {
  if (CountWithoutBlock(s)) return;
  if (first == end || s.count == 0) return;
  const uint32_t n = s.count;
  if (first > end || end > n) {
    MELO_INTERNAL_ERROR("range error");
    return;
  }
  const uint32_t left = n - (end - first);
  if (left == 0) {
    FreeStream(s);
    return;
  }
  Event* base = StreamEvents(s);
  if (end < n) FarMove(base + first, base + end, (n - end) * kEventBytes);
  HeapResize(s.handle, left * kEventBytes);
  s.count = uint16_t(left);
}

uint32_t FindTime(const Stream& s, uint32_t tick) {
  const Event* events = StreamEvents(s);
  if (events == nullptr || s.count == 0) return 0;
  const uint32_t n = s.count;
  if (tick > EventTime(events[n - 1])) return n;
  return LowerBound(events, n, tick);
}

uint32_t FindTimeEnd(const Stream& s, uint32_t tick) {
  uint32_t i = FindTime(s, tick);
  const Event* events = StreamEvents(s);
  while (i < s.count && EventTime(events[i]) == tick) ++i;
  return i;
}

Event* StreamRange(const Stream& s, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end) {
  *first = FindTime(s, from);
  *end = FindTimeEnd(s, thru);
  // Thru before From is an empty range, never a negative one.
  if (*end <= *first) {
    *end = *first;
    return nullptr;
  }
  return StreamEvents(s) + *first;
}

void ShiftTimes(Stream& s, uint32_t tick, int32_t delta) {
  Event* events = StreamEvents(s);
  if (events == nullptr) return;
  for (uint32_t i = FindTime(s, tick); i < s.count; ++i) {
    SetEventTime(events[i], WrapTick(int64_t(EventTime(events[i])) + delta));
  }
}

void SlideTimesEarlier(Stream& s, uint32_t tick, uint32_t delta) {
  Event* events = StreamEvents(s);
  if (events == nullptr) return;
  // The events before i stay in order; an event that lands before its
  // predecessor moves down within the block (after the events of its new
  // time), so nothing is freed or allocated and nothing can be lost.
  for (uint32_t i = FindTime(s, tick); i < s.count; ++i) {
    Event e = events[i];
    const uint32_t t = WrapTick(int64_t(EventTime(e)) - int64_t(delta));
    SetEventTime(e, t);
    if (i > 0 && t < EventTime(events[i - 1])) {
      const uint32_t j = UpperBound(events, i, t);
      FarMove(events + j + 1, events + j, (i - j) * kEventBytes);
      events[j] = e;
    } else {
      events[i] = e;
    }
  }
}

void SortStream(Stream& s) {
  Event* events = StreamEvents(s);
  if (events == nullptr) return;
  const uint32_t n = s.count;
  for (uint32_t gap = n / 2; gap > 0; gap /= 2) {
    for (uint32_t i = gap; i < n; ++i) {
      const Event e = events[i];
      const uint32_t t = EventTime(e);
      uint32_t j = i;
      while (j >= gap && EventTime(events[j - gap]) > t) {
        events[j] = events[j - gap];
        j -= gap;
      }
      events[j] = e;
    }
  }
}

uint32_t FreeEventRoom() {
  const uint32_t bytes = HeapFreeTotal();
  return bytes > kEventRoomReserveBytes ? (bytes - kEventRoomReserveBytes) / kEventBytes : 0;
}

uint32_t LargestEventRoom(bool compact_first) {
  const uint32_t bytes = HeapLargestFree(compact_first);
  return bytes > kEventRoomReserveBytes ? (bytes - kEventRoomReserveBytes) / kEventBytes : 0;
}

}  // namespace melo
