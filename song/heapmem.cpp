#include "song/heapmem.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/errors.h"

static const char kModule[] = "heapmem";

namespace melo {
namespace {

// The header paragraph of every block. Besides the size, the free-list link
// and the lock count, free blocks carry a mark and a back link in the spare
// bytes, so that growing into a free right neighbour needs no list walk.
struct Header {
  uint32_t size;      // data paragraphs, header not counted
  uint32_t next;      // next free block (free blocks only), 0 ends the list
  int8_t lock;        // 0 when allocated
  uint8_t reserved;   // 0 when allocated
  uint8_t is_free;    // 1 for a block on the free list
  uint8_t unused;
  uint32_t prev;      // previous free block (free blocks only), 0 at the head
};
static_assert(sizeof(Header) == kParagraphBytes);
static_assert(alignof(std::max_align_t) >= kParagraphBytes, "the arena must be paragraph aligned");

struct UsedBlock {
  uint32_t segment;
  Handle handle;
};

// Paragraph 0 of the arena is never part of the region, so that segment 0
// can mean "none" in the free list and in the handle table.
constexpr uint32_t kBase = 1;

unsigned char* g_arena = nullptr;
uint32_t g_dos_paragraphs = kDefaultDosParagraphs;
uint32_t g_end = kBase;  // one past the last paragraph of the region
uint32_t g_free_head = 0;
uint32_t g_handles[kHandleCount] = {};
int g_high_water = 0;
bool g_checking = false;
UsedBlock g_sorted[kHandleCount];

Header Read(uint32_t segment) {
  Header h;
  std::memcpy(&h, g_arena + size_t(segment) * kParagraphBytes, sizeof h);
  return h;
}

void Write(uint32_t segment, const Header& h) {
  std::memcpy(g_arena + size_t(segment) * kParagraphBytes, &h, sizeof h);
}

unsigned char* Data(uint32_t segment) { return g_arena + (size_t(segment) + 1) * kParagraphBytes; }

Header AllocatedHeader(uint32_t size) { return Header{size, 0, 0, 0, 0, 0, 0}; }

Header FreeHeader(uint32_t size, uint32_t prev, uint32_t next) { return Header{size, next, 0, 0, 1, 0, prev}; }

uint32_t ParagraphsFor(uint32_t bytes) { return uint32_t((uint64_t(bytes) + kParagraphBytes - 1) / kParagraphBytes); }

uint32_t SaturatedBytes(uint64_t paragraphs) {
  uint64_t bytes = paragraphs * kParagraphBytes;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

void SetNext(uint32_t segment, uint32_t next) {
  if (segment == 0) {
    g_free_head = next;
    return;
  }
  Header h = Read(segment);
  h.next = next;
  Write(segment, h);
}

void SetPrev(uint32_t segment, uint32_t prev) {
  if (segment == 0) return;
  Header h = Read(segment);
  h.prev = prev;
  Write(segment, h);
}

// Points the neighbours of a free block that has just been placed at
// `segment` (its header already written) at it.
void LinkIn(uint32_t segment, uint32_t prev, uint32_t next) {
  SetNext(prev, segment);
  SetPrev(next, segment);
}

void Unlink(const Header& h) {
  SetNext(h.prev, h.next);
  SetPrev(h.next, h.prev);
}

// Makes [segment, segment + size + 1) a free block, kept in address order
// and merged with free neighbours on both sides.
void InsertFree(uint32_t segment, uint32_t size) {
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t after = segment + size + 1;
  Header right{};
  if (after < g_end && (right = Read(after)).is_free) {
    // The right neighbour's list position is ours; no walk needed.
    prev = right.prev;
    next = right.next;
    size += right.size + 1;
  } else {
    next = g_free_head;
    while (next != 0 && next < segment) {
      prev = next;
      next = Read(next).next;
    }
  }
  if (prev != 0) {
    Header left = Read(prev);
    if (prev + left.size + 1 == segment) {
      left.size += size + 1;
      left.next = next;
      Write(prev, left);
      SetPrev(next, prev);
      return;
    }
  }
  Write(segment, FreeHeader(size, prev, next));
  LinkIn(segment, prev, next);
}

// First fit over the free list. 0 when nothing fits; `bad` is set when the
// chosen block would leave the region.
uint32_t CarveFirstFit(uint32_t paragraphs, bool* bad) {
  for (uint32_t segment = g_free_head; segment != 0;) {
    Header h = Read(segment);
    if (h.size >= paragraphs) {
      if (uint64_t(segment) + paragraphs + 1 > g_end) {
        MELO_INTERNAL_ERROR("bad allocB()");
        *bad = true;
        return 0;
      }
      if (h.size == paragraphs) {
        Unlink(h);
      } else {
        uint32_t rest = segment + paragraphs + 1;
        Write(rest, FreeHeader(h.size - paragraphs - 1, h.prev, h.next));
        LinkIn(rest, h.prev, h.next);
      }
      Write(segment, AllocatedHeader(paragraphs));
      return segment;
    }
    segment = h.next;
  }
  return 0;
}

void Compact();

// A block without a handle; the caller stores the segment where it belongs.
uint32_t AllocBlock(uint32_t paragraphs) {
  bool bad = false;
  uint32_t segment = CarveFirstFit(paragraphs, &bad);
  if (segment == 0 && !bad) {
    Compact();
    segment = CarveFirstFit(paragraphs, &bad);
  }
  return segment;
}

// The used handles in address order.
int SortUsed() {
  int n = 0;
  for (int i = 0; i < g_high_water; ++i) {
    if (g_handles[i] != 0) g_sorted[n++] = UsedBlock{g_handles[i], Handle(i)};
  }
  std::sort(g_sorted, g_sorted + n, [](const UsedBlock& a, const UsedBlock& b) { return a.segment < b.segment; });
  return n;
}

void Compact() {
  int n = SortUsed();
  g_free_head = 0;
  uint32_t last = 0;
  auto append = [&last](uint32_t segment, uint32_t size) {
    Write(segment, FreeHeader(size, last, 0));
    SetNext(last, segment);
    last = segment;
  };
  uint32_t position = kBase;
  for (int i = 0; i < n; ++i) {
    uint32_t segment = g_sorted[i].segment;
    Header h = Read(segment);
    if (segment > position) {
      if (h.lock < 1) {
        std::memmove(g_arena + size_t(position) * kParagraphBytes, g_arena + size_t(segment) * kParagraphBytes,
                     (size_t(h.size) + 1) * kParagraphBytes);
        g_handles[g_sorted[i].handle] = position;
        segment = position;
      } else {
        append(position, segment - position - 1);
      }
    }
    position = segment + h.size + 1;
  }
  if (position < g_end) append(position, g_end - position - 1);
}

// Grows the block at `segment` to `paragraphs` from its free right neighbour.
bool GrowInPlace(uint32_t segment, uint32_t paragraphs) {
  Header h = Read(segment);
  uint32_t after = segment + h.size + 1;
  if (after >= g_end) return false;
  Header right = Read(after);
  uint32_t need = paragraphs - h.size;
  if (!right.is_free || uint64_t(right.size) + 1 < need) return false;
  if (right.size + 1 == need) {
    Unlink(right);
  } else {
    uint32_t rest = after + need;
    Write(rest, FreeHeader(right.size - need, right.prev, right.next));
    LinkIn(rest, right.prev, right.next);
  }
  h.size = paragraphs;
  Write(segment, h);
  return true;
}

// For a block that cannot grow in place and cannot move: after compacting,
// shifts the unlocked blocks between it and the next free block up by that
// free block's length, so that the free space lies right after it.
bool GrowByMovingUp(Handle handle, uint32_t paragraphs) {
  Compact();
  uint32_t segment = g_handles[handle];
  Header h = Read(segment);
  uint32_t first = segment + h.size + 1;
  uint32_t free_segment = g_free_head;
  while (free_segment != 0 && free_segment < segment) free_segment = Read(free_segment).next;
  if (free_segment == 0) return false;
  Header f = Read(free_segment);
  uint32_t shift = f.size + 1;
  if (shift < paragraphs - h.size) return false;
  for (uint32_t s = first; s < free_segment; s += Read(s).size + 1) {
    if (Read(s).lock > 0) return false;
  }
  if (free_segment > first) {
    std::memmove(g_arena + (size_t(first) + shift) * kParagraphBytes, g_arena + size_t(first) * kParagraphBytes,
                 size_t(free_segment - first) * kParagraphBytes);
    for (int i = 0; i < g_high_water; ++i) {
      if (g_handles[i] >= first && g_handles[i] < free_segment) g_handles[i] += shift;
    }
    Write(first, f);
    LinkIn(first, f.prev, f.next);
  }
  if (!GrowInPlace(segment, paragraphs)) {
    MELO_INTERNAL_ERROR("");
    return false;
  }
  return true;
}

// shrinkBlock: the last n paragraphs of the block become free.
void Shrink(uint32_t segment, uint32_t n) {
  if (n == 0) return;
  Header h = Read(segment);
  if (n > h.size) {
    MELO_INTERNAL_ERROR("Excessive shrink");
    return;
  }
  if (n == h.size) ReportError("shrinkBlock()", "warning: Total shrink");
  h.size -= n;
  Write(segment, h);
  InsertFree(segment + h.size + 1, n - 1);
}

// The segment of a handle in use, else 0 after reporting the misuse.
uint32_t SegmentOf(Handle handle) {
  if (handle == kNullHandle) {
    MELO_INTERNAL_ERROR("Attempt to use null handle");
    return 0;
  }
  if (handle < 0 || handle >= kHandleCount || g_handles[handle] == 0) {
    MELO_INTERNAL_ERROR("Attempt to access null segment");
    return 0;
  }
  return g_handles[handle];
}

void ClearHeap() {
  std::free(g_arena);
  g_arena = nullptr;
  g_end = kBase;
  g_free_head = 0;
  std::fill(g_handles, g_handles + kHandleCount, 0u);
  g_high_water = 0;
}

}  // namespace

void HeapSetDosMemory(uint32_t paragraphs) { g_dos_paragraphs = paragraphs; }

bool HeapCreate(uint32_t minimum_paragraphs, uint32_t maximum_paragraphs, uint32_t reserve_paragraphs) {
  ClearHeap();
  uint64_t largest = g_dos_paragraphs;
  if (largest < uint64_t(minimum_paragraphs) + reserve_paragraphs) return false;
  uint64_t length = std::min<uint64_t>(largest - reserve_paragraphs, maximum_paragraphs);
  // Room for one header, and segments that stay below 2^32.
  length = std::min<uint64_t>(length, 0xFFFFFFFFu - kBase);
  if (length == 0) return false;
  g_arena = static_cast<unsigned char*>(std::calloc(size_t(kBase + length), kParagraphBytes));
  if (g_arena == nullptr) return false;
  g_end = uint32_t(kBase + length);
  Write(kBase, FreeHeader(uint32_t(length - 1), 0, 0));
  g_free_head = kBase;
  return true;
}

Handle HeapAlloc(uint32_t bytes) {
  int handle = 0;
  while (handle < kHandleCount && g_handles[handle] != 0) ++handle;
  if (handle == kHandleCount) {
    MELO_INTERNAL_ERROR("Out of handles");
    return kNullHandle;
  }
  uint32_t segment = AllocBlock(ParagraphsFor(bytes));
  if (segment == 0) return kNullHandle;
  g_handles[handle] = segment;
  g_high_water = std::max(g_high_water, handle + 1);
  return Handle(handle);
}

void* HeapAllocLock(uint32_t bytes) {
  Handle handle = HeapAlloc(bytes);
  if (handle == kNullHandle) return nullptr;
  return HeapLock(handle);
}

void HeapFree(Handle handle) {
  uint32_t segment = SegmentOf(handle);
  if (segment == 0) return;
  InsertFree(segment, Read(segment).size);
  g_handles[handle] = 0;
}

void HeapFreeAddress(void* address) {
  for (int i = 0; i < g_high_water; ++i) {
    if (g_handles[i] != 0 && Data(g_handles[i]) == address) {
      HeapFree(Handle(i));
      return;
    }
  }
  MELO_INTERNAL_ERROR("Bad free");
}

bool HeapResize(Handle handle, uint32_t bytes) {
  uint32_t segment = SegmentOf(handle);
  if (segment == 0) return false;
  uint32_t paragraphs = ParagraphsFor(bytes);
  Header h = Read(segment);
  uint32_t old_paragraphs = h.size;
  if (paragraphs < old_paragraphs) {
    Shrink(segment, old_paragraphs - paragraphs);
    return true;
  }
  if (paragraphs == old_paragraphs) return true;
  if (g_free_head == 0) return false;
  if (GrowInPlace(segment, paragraphs)) return true;
  if (h.lock <= 0) {
    // The new block needs no handle of its own, so a full handle table
    // does not stop a block from moving.
    uint32_t moved = AllocBlock(paragraphs);
    if (moved != 0) {
      segment = g_handles[handle];  // compaction may have moved the block
      std::memmove(Data(moved), Data(segment), size_t(old_paragraphs) * kParagraphBytes);
      InsertFree(segment, old_paragraphs);
      g_handles[handle] = moved;
      return true;
    }
  }
  return GrowByMovingUp(handle, paragraphs);
}

void HeapDropFront(Handle handle, uint32_t bytes) {
  uint32_t segment = SegmentOf(handle);
  if (segment == 0) return;
  uint32_t size = Read(segment).size;
  uint32_t drop = ParagraphsFor(bytes);
  if (drop > size) {
    MELO_INTERNAL_ERROR("Excessive shrink");
    return;
  }
  if (drop == 0) return;
  std::memmove(Data(segment), Data(segment) + size_t(drop) * kParagraphBytes, size_t(size - drop) * kParagraphBytes);
  Shrink(segment, drop);
}

void* HeapLock(Handle handle) {
  uint32_t segment = SegmentOf(handle);
  if (segment == 0) return nullptr;
  Header h = Read(segment);
  // A wrapped count would let compaction move a block whose address is held.
  if (h.lock == INT8_MAX) {
    MELO_INTERNAL_ERROR("Too many locks");
    return nullptr;
  }
  ++h.lock;
  Write(segment, h);
  return Data(segment);
}

void HeapUnlock(Handle handle) {
  uint32_t segment = SegmentOf(handle);
  if (segment == 0) return;
  Header h = Read(segment);
  if (h.lock <= 0) MELO_INTERNAL_ERROR("Unlock of unlocked block");
  if (h.lock > INT8_MIN) --h.lock;
  Write(segment, h);
}

void* HeapAddress(Handle handle) {
  uint32_t segment = SegmentOf(handle);
  return segment == 0 ? nullptr : Data(segment);
}

uint32_t HeapBlockBytes(Handle handle) {
  uint32_t segment = SegmentOf(handle);
  return segment == 0 ? 0 : SaturatedBytes(Read(segment).size);
}

uint32_t HeapFreeTotal() {
  uint64_t paragraphs = 0;
  for (uint32_t s = g_free_head; s != 0;) {
    Header h = Read(s);
    paragraphs += h.size;
    s = h.next;
  }
  return SaturatedBytes(paragraphs);
}

uint32_t HeapLargestFree(bool compact_first) {
  if (compact_first) Compact();
  uint32_t largest = 0;
  for (uint32_t s = g_free_head; s != 0;) {
    Header h = Read(s);
    largest = std::max(largest, h.size);
    s = h.next;
  }
  return SaturatedBytes(largest);
}

void HeapCompact() { Compact(); }

bool HeapReleaseForShell() { return true; }

bool HeapReclaimAfterShell() { return true; }

bool HeapCheck() {
  if (g_checking) return true;
  g_checking = true;
  bool ok = true;
  for (int i = 0; i < g_high_water; ++i) {
    uint32_t segment = g_handles[i];
    if (segment == 0) continue;
    if (segment < kBase) {
      MELO_INTERNAL_ERROR("chkheap");
      ok = false;
    } else if (segment >= g_end || uint64_t(segment) + Read(segment).size + 1 > g_end) {
      char message[64];
      std::snprintf(message, sizeof message, "chkheap handle %d seg %u out of range", i, segment);
      MELO_INTERNAL_ERROR(message);
      ok = false;
    }
  }
  uint64_t position = kBase;
  while (position < g_end) position += uint64_t(Read(uint32_t(position)).size) + 1;
  if (position != g_end) MELO_INTERNAL_ERROR("contiguity test failed");
  g_checking = false;
  return ok;
}

void FarMove(void* destination, const void* source, uint32_t bytes) {
  if (bytes != 0) std::memmove(destination, source, bytes);
}

int HeapWalk(void (*visit)(const HeapBlockInfo& block, void* context), void* context) {
  int used = SortUsed();
  int next_used = 0;
  int count = 0;
  uint64_t position = kBase;
  while (position < g_end) {
    uint32_t segment = uint32_t(position);
    Header h = Read(segment);
    while (next_used < used && g_sorted[next_used].segment < segment) ++next_used;
    HeapBlockInfo info{segment, h.size, kNullHandle, 0};
    if (next_used < used && g_sorted[next_used].segment == segment) {
      info.handle = g_sorted[next_used].handle;
      info.lock_count = h.lock;
    }
    visit(info, context);
    ++count;
    position += uint64_t(h.size) + 1;
  }
  return count;
}

void HeapMemoryMap(void (*line)(const char* text, void* context), void* context) {
  struct Sink {
    void (*line)(const char*, void*);
    void* context;
  } sink{line, context};
  line("\nMemory Control Block Map\n", context);
  HeapWalk(
      [](const HeapBlockInfo& b, void* c) {
        const Sink& s = *static_cast<const Sink*>(c);
        char text[128];
        unsigned long bytes = static_cast<unsigned long>(b.paragraphs) * kParagraphBytes;
        if (b.handle != kNullHandle) {
          std::snprintf(text, sizeof text, "Handle %3u: %5u/%4xh, %5u pars/%6lu bytes, %d locks\n",
                        unsigned(b.handle), b.segment, b.segment, b.paragraphs, bytes, b.lock_count);
        } else {
          std::snprintf(text, sizeof text, "            %5u/%4xh, %5u pars/%6lu bytes\n", b.segment, b.segment,
                        b.paragraphs, bytes);
        }
        s.line(text, s.context);
      },
      &sink);
  line("\nEnd. Press a key to continue....\n", context);
}

}  // namespace melo
