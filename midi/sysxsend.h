// Sending the song's System Exclusive slots to the card: one slot, all of
// them, the ones marked Auto (after a work file was loaded), and the slots
// that played tracks queued. Part of module "sysx".
#pragma once

namespace melo {

// The slot's messages, each as one system message (F0 ... F7), with
// "Sending System Exclusive slot %d: %u bytes. . ." on the message line
// meanwhile. Without the card: the error beep, nothing sent (false). An
// empty slot sends nothing.
bool SendSysxSlot(int slot);
// Every slot that is not empty, in order.
void SendAllSysxSlots();
// Every slot that is not empty and marked Auto, in order.
void SendAutoSysxSlots();
// A slot a Sysx event played: sent when it exists and is not empty; without
// the card nothing happens.
void SendQueuedSysxSlot(int slot);

}  // namespace melo
