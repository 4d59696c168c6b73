// The commands of the shell itself: File New and Quit, Settings Timebase,
// the debug memory map (Alt-D), and the notice for a command that is not
// built yet.
#pragma once

namespace melo {

// After the save-changes prompt (cancel: nothing happens): no file name,
// then the new-work reset.
void NewCommand();

// After the save-changes prompt: the current view stores its state and the
// program ends with exit code 0 through its exit steps.
void QuitCommand();
// What ends the process once Quit has run the exit steps; null restores
// EndProcess. A hook that returns lets QuitCommand return (tests).
void SetQuitHook(void (*end_process)(int exit_code));

// The "Timebase" dialog: the nine time bases A:48 .. I:240, the current one
// chosen; a value the interface refuses gives the error box and changes
// nothing.
void TimebaseCommand();

// "See memory map?", then the masked "Password:" entry; only the configured
// password shows the map, in a full-screen window until a key is pressed.
void MemoryMapCommand();

// Any command whose own part is not built yet.
void NotBuiltCommand();

}  // namespace melo
