#include "midi/sysxsend.h"

#include "midi/driver.h"
#include "midi/midihooks.h"
#include "midi/playback.h"
#include "song/heapmem.h"
#include "song/sysxslots.h"

namespace melo {
namespace {

constexpr uint8_t kSysxStart = 0xF0;
constexpr uint8_t kSysxEnd = 0xF7;
// With the slow option, a clock tick's pause whenever this many bytes are
// left, so that slow instruments keep up.
constexpr uint32_t kSlowChunk = 128;

bool SlotFilled(int slot) {
  return slot >= 0 && slot < kSysxSlotCount && g_sysx[slot].data != kNullHandle && g_sysx[slot].size > 0;
}

void SendSlotBytes(int slot) {
  const SysxSlot& s = g_sysx[slot];
  MidiMessage("Sending System Exclusive slot %d: %u bytes. . .", slot, unsigned(s.size));
  // The pauses read the keyboard: the block must not move meanwhile.
  const auto* bytes = static_cast<const uint8_t*>(HeapLock(s.data));
  const uint32_t size = s.size;
  const bool slow = CurrentPlaybackOptions().slow_sysx;
  auto send = [&](uint32_t i) {
    MpuSendByte(bytes[i]);
    const uint32_t left = size - i - 1;
    if (slow && left > 0 && left % kSlowChunk == 0) MidiDelay(1);
  };
  uint32_t i = 0;
  // Messages back to back; anything else where one should begin ends it.
  while (bytes && i < size && bytes[i] == kSysxStart) {
    MpuBeginSystem();
    while (i < size && bytes[i] != kSysxEnd) send(i++);
    if (i < size) send(i++);  // the F7
  }
  if (bytes) HeapUnlock(s.data);
  MidiClearMessage();
}

}  // namespace

bool SendSysxSlot(int slot) {
  if (!MpuPresent()) {
    MidiBeep();
    return false;
  }
  if (SlotFilled(slot)) SendSlotBytes(slot);
  return true;
}

void SendAllSysxSlots() {
  if (!MpuPresent()) {
    MidiBeep();
    return;
  }
  for (int slot = 0; slot < kSysxSlotCount; ++slot)
    if (SlotFilled(slot)) SendSlotBytes(slot);
}

void SendAutoSysxSlots() {
  if (!MpuPresent()) {
    MidiBeep();
    return;
  }
  for (int slot = 0; slot < kSysxSlotCount; ++slot)
    if (SlotFilled(slot) && (g_sysx[slot].flags & kSysxAuto)) SendSlotBytes(slot);
}

void SendQueuedSysxSlot(int slot) {
  if (MpuPresent() && SlotFilled(slot)) SendSlotBytes(slot);
}

}  // namespace melo
