// The key layers between the keyboard and the rest of the program. Every
// reader of keys goes through WaitForEvent (ui/input.h); InstallKeyLayer puts
// the layers behind its key hooks, so that anywhere in the program:
//
// - a hotkey expands into its macro's keys (macros nest up to 8 deep);
// - typed keys are recorded while a macro is being recorded;
// - the backquote passes the next key through unexpanded;
// - Ctrl-Q asks "Key Reps?" and repeats the next key that many times;
// - Ctrl-P lets the keys up to the next Enter come straight from the
//   keyboard (a recorded Ctrl-P makes a replayed macro wait for the user);
// - Ctrl-R starts or stops recording (the Record command, shell/macrocmds.h);
// - Shift-F1 writes the screen to a file, F1 opens the help.
//
// The raw layer reads the keyboard: pending repetitions first, then the
// keyboard, with Shift-F1 and F1 handled there. The macro layer takes the
// running macro's next key, else a raw key (a typed key), and does the
// recording, quoting and expansion. The command key layer adds the
// pushed-back key, pause mode, the Ctrl-R toggle and the repetition prompt.
#pragma once

#include <cstdint>

#include "shell/macros.h"

namespace melo {

constexpr int kMacroStackDepth = 8;
constexpr uint16_t kQuoteKey = '`';
constexpr uint16_t kCtrlPKey = 16;
constexpr uint16_t kCtrlQKey = 17;
constexpr uint16_t kCtrlRKey = 18;
// The recording buffer starts with this many keys and grows by as many.
constexpr uint32_t kRecordingChunk = 50;
// A macro's key count is 16 bits.
constexpr uint32_t kMaxMacroKeys = 0xFFFF;

// Installs the layers as the key-available and read-key hooks of the
// screen manager, and starts with an empty state.
void InstallKeyLayer();
// Puts the built-in keyboard back behind the hooks.
void RemoveKeyLayer();
// Forgets all state (stack, recording, repetitions, pause, pushed-back key,
// expansion on) without freeing heap blocks: after a new heap is created.
void ResetKeyLayer();

// The next key for the program after all the layers; kMouseEventKey when a
// mouse event of the current event mask came first (it is then in
// LastMouseEvent). The read-key hook.
int GetCommandKey();
// Whether a pushed-back key, a pending repetition, a keyboard key or a
// running macro can supply a key. The key-available hook.
bool CommandKeyAvailable();

// The next GetCommandKey returns this key first.
void PushBackKey(uint16_t key);
// Hotkey expansion on or off (a name being typed must not expand).
void SetMacroExpansion(bool on);
bool MacroExpansion();
void CancelRepetitions();
// Empties the execution stack.
void TerminateAllMacros();
int MacroDepth();
bool PauseMode();
int PendingRepetitions();

// Stops what a macro is doing: the execution stack, the repetitions and
// pause mode end, and a recording in progress is dropped. Every error box
// calls it before it is shown.
void StopKeyboardMacros();
// For the Ctrl-Break and Ctrl-C handlers: only sets a flag, which the next
// read of a key turns into StopKeyboardMacros.
void StopKeyboardMacrosFromSignal();

// Between these two, keys are read straight from the keyboard: an error box
// is answered by the key the user pressed, not by a macro or a hotkey's
// expansion. They nest.
void BeginRawKeys();
void EndRawKeys();

// Pushes the hotkey's macro onto the execution stack. False when it has
// none, or when the stack already holds 8 levels: then "Macro execution
// stack overflow." / "All macros terminated." is shown and every macro
// stops.
bool PlayMacro(uint16_t hotkey);

// Recording. Start fails ("Cannot start macro recording", the caller shows
// it) when the buffer cannot be made. Stop stores the keys as the hotkey's
// macro (no keys: the hotkey's older macro is deleted).
bool StartMacroRecording(uint16_t hotkey);
MacroStoreStatus StopMacroRecording();
bool MacroRecording();
uint16_t RecordingHotkey();
// The keys recorded so far.
uint32_t RecordedKeyCount();
// How many keys the recording held before `key`, the key the program has
// just been given, was read. When GetCommandKey delivered it last, the keys
// it took to deliver it (a quote, a repetition prompt) and the key itself
// come after; any other event (a mouse event, which is never recorded, is
// taken without the layers) came after every recorded key. 0 when the
// recording started after it.
uint32_t RecordedBeforeKey(int key);
// Stops the recording and stores only its first `keep` keys: the keys that
// led to a command stopping it from a menu are not part of the macro.
MacroStoreStatus StopMacroRecordingKeeping(uint32_t keep);

// A raw key: a pending repetition, else the keyboard with Shift-F1 and F1
// handled; kMouseEventKey when a mouse event of `mask` came first.
int RawKey(uint16_t mask);

// What F1 opens; null restores the default, which says the help is not
// built yet.
void SetHelpKeyHandler(void (*open_help)());

}  // namespace melo
