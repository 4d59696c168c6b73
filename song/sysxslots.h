// The song's 64 System Exclusive slots: raw message bytes in heap blocks,
// a name and the Auto flag. Module "sysx". The librarian that sends,
// receives and edits them sits in the MIDI engine.
#pragma once

#include <cstdint>

#include "song/heapmem.h"

namespace melo {

constexpr int kSysxSlotCount = 64;
constexpr uint32_t kMaxSysxSlotBytes = 65535;  // the size is 16-bit
constexpr uint8_t kSysxAuto = 1;

struct SysxSlot {
  Handle data = kNullHandle;  // kNullHandle = empty
  uint16_t size = 0;
  uint8_t flags = 0;          // kSysxAuto
  char* name = nullptr;       // null = no name
};

extern SysxSlot g_sysx[kSysxSlotCount];

void InitSysxSlots();   // all empty, without freeing (start-up)
void ClearSysxSlots();  // frees every block and name (new work)
void ClearSysxSlot(int slot);

// Replaces the slot's bytes (size 0 empties it); `bytes` must not lie in
// the handle heap, which the allocation may move. False when the block cannot
// be allocated; the slot is then unchanged.
bool SetSysxSlotData(int slot, const uint8_t* bytes, uint32_t size);
// The slot's bytes, valid until the heap next moves blocks; null when empty.
const uint8_t* SysxSlotBytes(int slot);

}  // namespace melo
