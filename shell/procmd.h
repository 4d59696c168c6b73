// The command spine: the main loop that runs the current view, the dispatch
// of every key or mouse action the view hands back, the switching between
// the four views, the redraw handler behind RequestRedraw and the
// save-changes prompt.
#pragma once

#include <cstdint>

namespace melo {

// Installs the hooks and runs the current view forever; the program ends
// through Quit, a fatal error or a termination signal.
[[noreturn]] void MainLoop();

// How long the main loop may wait for input before its idle work is due
// (the transport check while the song plays or records, the next auto-save
// while the work has changed), in milliseconds; kIdleNothingDue when only
// input (a key, a mouse event, a resize, a signal) can bring any.
int MainLoopWaitMs();

// One key (or kMouseEventKey) that the view did not handle: true when it
// was handled, false when it only earned the error beep.
bool Dispatch(int key);

// The redraw handler installed at start-up: draws the status fields of
// bits (and the position window for kRedrawMarkers), then refreshes.
void InstallRedrawHandler();
// The same drawing without the screen refresh.
void RedrawNow(uint16_t bits);

// The current view (ViewNumber); starts as the Track view.
int CurrentView();
// Opens view n after the current one has stored its state; when n cannot
// open, the previous view is opened again and stays current.
void SwitchView(int n);
// The current view's routines, where it has them (an empty frame stands for
// a view that is not built).
void OpenCurrentView();
void LeaveCurrentView();
void RefreshCurrentView();
void RefreshCurrentViewPosition();

// "Work has changed since last saved.  Save it now?" when the work-changed
// flag is set: true to go on (unchanged, saved, or No), false to cancel.
bool SaveChangesPrompt();
// What Yes runs: true when the work was saved. Null restores the default,
// which answers NotYetImplemented and counts as failed, so nothing is lost.
void SetSaveWorkHook(bool (*save)());

// Alt-1 .. Alt-8 ask for the MIDI thru to go to one port alone; the mask
// (1, 2, 4, ... 128) is kept here until the interface driver takes it.
uint8_t RequestedThruPorts();

// The menu help hook the main loop installs: names the topic of the
// highlighted item.
void MenuItemHelp(int title, int item);
// The help topic of the highlighted menu item: the menu title, a blank and
// the item's label ("File New"), "" before any menu was opened.
const char* MenuHelpTopic();

// Forgets the loop's state: the Track view current, no thru request, the
// default save hook (for tests and start-up).
void ResetCommandState();

}  // namespace melo
