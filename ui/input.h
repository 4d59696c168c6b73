// The input side of the screen manager: the keyboard, the mouse and the
// speaker, all reached through the terminal driver of the screen
// (ScreenDriver). Events the driver delivers are kept in one pending queue in
// arrival order; the mouse state (buttons, counts, pointer) follows every
// mouse event as it arrives, as an interrupt-driven mouse driver would.
//
// Waiting never spins: between checks the application's idle hook runs,
// which is the only way other work runs while the program waits for input,
// and then the driver is polled for as long as that work allows: until its
// next due time when it named one (IdleDueIn), else until input comes (a
// key, a mouse event, a resize, or a signal that asks for something).
#pragma once

#include <cstdint>

#include "ui/screen.h"

namespace melo {

// What WaitForEvent waits for.
enum : uint16_t {
  kEventKey = 1,
  kEventPress1 = 2,
  kEventRelease1 = 4,
  kEventPress2 = 8,
  kEventRelease2 = 16,
  kEventMove = 32,
  kEventMouse = kEventPress1 | kEventRelease1 | kEventPress2 | kEventRelease2 | kEventMove,
};

// WaitForEvent's answer for a mouse event; the event is in LastMouseEvent.
constexpr int kMouseEventKey = -1;

// Forgets pending input, the hooks, the mask stack (the mask becomes
// kEventKey) and the mouse, which is then out of use until StartMouse.
void ResetInput();

// Keyboard ----------------------------------------------------------------

// Whether a key is waiting in the driver's input (the built-in keyboard, not
// the hooks). Does not wait.
bool KeyWaiting();
// Waits up to that many milliseconds for input (keeping it): true when a
// key waits.
bool WaitForKey(int milliseconds);
// Puts a key back: WaitForEvent hands it out first (one key; a second
// replaces it). For a wait that read a key it leaves to the next editor.
void PushBackKey(int key);
// The next key code of the built-in keyboard, waiting for one.
int ReadKey();
// The shift-key flags. A terminal does not report them: always 0.
uint8_t ShiftState();

// Waits until an event of the current mask occurs: a key through the
// key-available and read-key hooks (the built-in keyboard where none is
// installed), or a mouse event. Returns the key code, or kMouseEventKey.
// Calls the idle hook between checks, so the hook may change the mask.
int WaitForEvent();

uint16_t EventMask();
void SetEventMask(uint16_t mask);
// Saves the current mask and sets a new one; the stack holds 8 masks, and a
// push onto a full stack still sets the mask but keeps nothing to restore.
void PushEventMask(uint16_t mask);
// Restores the last saved mask; nothing changes when none is saved.
void PopEventMask();
int EventMaskDepth();

using KeyAvailableHook = bool (*)();
using ReadKeyHook = int (*)();
using IdleHook = void (*)();
using MenuHelpHook = void (*)(int title, int item);

// Null puts the built-in behaviour back (built-in keyboard, no idle work, no
// menu help).
//
// The idle hook says, while it runs, when it must run again: IdleDueIn(ms)
// (the shortest of its calls in one run counts), or IdleDueIn(
// kIdleNothingDue) when only input can bring it work; the wait for input
// then lasts that long at most. A hook that says nothing is run again after
// kIdlePollMs.
void SetKeyAvailableHook(KeyAvailableHook hook);
void SetReadKeyHook(ReadKeyHook hook);
void SetIdleHook(IdleHook hook);
IdleHook CurrentIdleHook();
constexpr int kIdleNothingDue = -1;
constexpr int kIdlePollMs = 10;
void IdleDueIn(int ms);
void SetMenuHelpHook(MenuHelpHook hook);
// Tells the menu help hook, when there is one, which menu item is current.
void MenuHelp(int title, int item);

// Runs before every wait for the driver's input (ReadKey, WaitForEvent,
// Delay), whoever waits: the program ends there on SIGTERM, SIGHUP or a
// terminal that has gone, whatever dialog or box is waiting. Null: none.
using TerminationCheck = void (*)();
void SetTerminationCheck(TerminationCheck check);

// Mouse -------------------------------------------------------------------
//
// Every operation answers "no" (false, 0 or -1) when the mouse is not in use.
// Buttons are 1 and 2; positions are screen cells from 0.

// Starts the mouse when available is true: the user has not switched it off
// and the driver delivers mouse reports. Needs the screen to be open. True
// when the mouse is in use.
bool StartMouse(bool available);
bool MouseInUse();

// The pointer is drawn by the terminal itself: nothing to do.
void ShowMousePointer();
void HideMousePointer();

// Bit 0 button 1 down, bit 1 button 2 down; the pointer's position in row
// and col (-1 without a mouse). Either pointer may be null.
int MouseButtons(int* row, int* col);
// Presses (releases) of a button since the last call for it, with the
// pointer's position at the last of them (unchanged when there was none).
int MousePresses(int button, int* row, int* col);
int MouseReleases(int button, int* row, int* col);
// Whether the last press of the button came within interval clock ticks of
// the one before it. A true answer uses up that pair, so a third press
// starts a new click.
bool MouseDoubleClick(int button, uint32_t interval);

// The pointer's row or column inside the window, -1 when it is outside.
int MouseWindowRow(const Window* window);
int MouseWindowCol(const Window* window);
bool MouseInWindow(const Window* window);
// Rows and columns the pointer moved since the last call; false when it did
// not move. Either pointer may be null.
bool MouseMotion(int* rows, int* cols);

struct MouseReport {
  uint16_t kind;  // one of the kEventPress1 .. kEventMove bits
  int row;
  int col;
};
// The mouse event WaitForEvent answered last with kMouseEventKey.
MouseReport LastMouseEvent();

// Speaker -----------------------------------------------------------------

// A tone rings the terminal bell when the speaker was silent; silence ends
// it. The terminal cannot hold a pitch, so the frequency only needs to be
// positive.
void Tone(int frequency);
void Silence();
// The error beep: one bell.
void Beep();
// Waits for that many ticks of the BIOS clock, keeping the input that
// arrives meanwhile.
void Delay(uint32_t ticks);
// The BIOS clock's ticks (18.2 a second), for waits that end early on input.
uint32_t ClockTicks();

}  // namespace melo
