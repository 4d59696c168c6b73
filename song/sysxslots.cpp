/*
 * Each slot owns one heap block for its bytes, replaced as a whole when the data changes and freed
 * when the slot is cleared.
 */
#include "song/sysxslots.h"

#include <cstring>

#include "song/tracks.h"

namespace melo {

SysxSlot g_sysx[kSysxSlotCount];

void InitSysxSlots() {
  // Overwrites the handles, so blocks still held here would be lost.
  for (SysxSlot& s : g_sysx) s = SysxSlot{};
}

void ClearSysxSlot(int slot) {
  SysxSlot& s = g_sysx[slot];
  if (s.data != kNullHandle) HeapFree(s.data);
  SetTrackName(s.name, nullptr);
  s = SysxSlot{};
}

void ClearSysxSlots() {
  for (int i = 0; i < kSysxSlotCount; ++i) ClearSysxSlot(i);
}

bool SetSysxSlotData(int slot, const uint8_t* bytes, uint32_t size) {
  SysxSlot& s = g_sysx[slot];
  if (size > kMaxSysxSlotBytes) return false;
  // Only the data goes; name and flags stay, unlike in ClearSysxSlot.
  if (size == 0) {
    if (s.data != kNullHandle) HeapFree(s.data);
    s.data = kNullHandle;
    s.size = 0;
    return true;
  }
  // The old block is freed only after the copy, so both must fit in the heap at once.
  Handle block = HeapAlloc(size);
  if (block == kNullHandle) return false;
  std::memcpy(HeapAddress(block), bytes, size);
  if (s.data != kNullHandle) HeapFree(s.data);
  s.data = block;
  s.size = uint16_t(size);
  return true;
}

const uint8_t* SysxSlotBytes(int slot) {
  const SysxSlot& s = g_sysx[slot];
  if (s.data == kNullHandle) return nullptr;
  return static_cast<const uint8_t*>(HeapAddress(s.data));
}

}  // namespace melo
