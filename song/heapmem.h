// The handle heap: the program's movable-memory manager.
//
// One arena ("DOS memory") is taken at start-up and handed out in blocks that
// are named by small handles, so that blocks can move to close gaps. Sizes
// inside the heap are paragraphs of 16 bytes; a block is a one-paragraph
// header followed by its data, and blocks tile the region without gaps.
// Segments are 32-bit paragraph indices into the arena; 0 means "none".
//
// An address fetched from a handle is valid only until the next operation
// that may move blocks (allocate, resize, compact), unless the block is
// locked. Only the main program calls these; the heap has no lock.
#pragma once

#include <cstdint>

namespace melo {

using Handle = int16_t;
constexpr Handle kNullHandle = -1;
constexpr int kHandleCount = 2048;
constexpr uint32_t kParagraphBytes = 16;
// The "DOS memory" the heap is carved from, unless set otherwise: 64 MiB.
constexpr uint32_t kDefaultDosParagraphs = (64u << 20) / kParagraphBytes;
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;

// Size of the simulated DOS memory for the next HeapCreate (tests make it small).
void HeapSetDosMemory(uint32_t paragraphs);

// Takes the largest DOS block less the reserve, capped at the maximum, as one
// free block. Fails when that is smaller than minimum + reserve. Calling it
// again discards the previous heap (tests do so).
bool HeapCreate(uint32_t minimum_paragraphs, uint32_t maximum_paragraphs, uint32_t reserve_paragraphs);

// First-fit allocation, compacting once when nothing fits. -1 when no block
// is large enough or no handle is free ("Out of handles").
Handle HeapAlloc(uint32_t bytes);
// Allocates and locks; for clients that keep raw addresses. Null on failure.
void* HeapAllocLock(uint32_t bytes);
void HeapFree(Handle handle);
// Frees the block whose data address is `address` ("Bad free" when none).
void HeapFreeAddress(void* address);
// Grows in place when it can; on failure the block is unchanged.
bool HeapResize(Handle handle, uint32_t bytes);
// Removes `bytes`, rounded up to whole paragraphs, from the front of the block.
void HeapDropFront(Handle handle, uint32_t bytes);

void* HeapLock(Handle handle);
void HeapUnlock(Handle handle);
// Data address without locking; null for a bad handle.
void* HeapAddress(Handle handle);

// Bytes of data the block holds (its paragraphs x 16); 0 for a bad handle.
uint32_t HeapBlockBytes(Handle handle);
// Bytes in all free blocks (their data, headers not counted).
uint32_t HeapFreeTotal();
// Bytes in the largest free block, optionally after compacting.
uint32_t HeapLargestFree(bool compact_first);
void HeapCompact();

// Before and after the DOS shell; no-ops on this platform (the child process
// has its own memory), kept so that the shell's order of steps stays whole.
bool HeapReleaseForShell();
bool HeapReclaimAfterShell();

// Handle-range and contiguity checks; 1 when no handle is out of range.
bool HeapCheck();

// Copies any range of bytes, correct for overlapping ranges.
void FarMove(void* destination, const void* source, uint32_t bytes);

// One block of the heap in address order, for the memory map and tests.
struct HeapBlockInfo {
  uint32_t segment;     // header paragraph
  uint32_t paragraphs;  // data paragraphs, header not counted
  Handle handle;        // kNullHandle for a free block
  int lock_count;
};
// Calls `visit` for every block from the base to the end; returns the count.
int HeapWalk(void (*visit)(const HeapBlockInfo& block, void* context), void* context);

// The text of the debug memory map, one line at a time (each ends in "\n"):
// the title, every block in address order, and the closing line.
void HeapMemoryMap(void (*line)(const char* text, void* context), void* context);

}  // namespace melo
