// The KeyMacro menu (Record, Play, Edit, Delete), the hotkey chooser they
// share, the macro editor's text form of a macro, and the macro file at
// start-up and exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace melo {

// The hotkey chooser: a window of 65 columns at row 0, column 2, titled
// "<command> - Please press a hotkey or <Escape>", listing the hotkeys of
// all macros in four columns; one raw key is read. The key, or 0 when the
// user cancelled (Escape or the help key).
int ChooseHotkey(const char* command);

// Record (Ctrl-R): not recording, choose the hotkey and start; recording,
// stop and store the keys as its macro.
void MacroRecordCommand();
// Record chosen in a menu: as MacroRecordCommand, but a recording it stops
// keeps only its first `recorded_before_menu` keys (RecordedBeforeKey of
// the key or click that opened the menu), so that the keys that opened the
// menu and chose the item are not replayed with the macro.
void MacroRecordFromMenu(uint32_t recorded_before_menu);
// Play: the chosen hotkey's macro runs.
void MacroPlayCommand();
// Edit: the chosen hotkey's macro as keystroke names in the notepad.
void MacroEditCommand();
// Delete: the chosen hotkey's macro is deleted after a question.
void MacroDeleteCommand();

// The text the macro editor shows: the keys' names one after another, a
// line break once a line holds 60 or more characters, two line breaks at
// the end. Keys whose name would read back as something else are written as
// their code in braces ("{123}" for the opening brace).
std::string MacroText(const std::vector<uint16_t>& keys);

enum class MacroTextStatus { kOk, kBadName, kTooManyKeys };
// Reads the editor's text back: line breaks are ignored, an opening brace
// starts a keystroke name that runs to the next closing brace (at most 19
// characters between them), every other character is its own key. On
// kBadName, `bad_name` holds the name as written.
MacroTextStatus ParseMacroText(const char* text, size_t length, std::vector<uint16_t>& keys,
                               std::string& bad_name);

// Start-up: the key layers are installed, the macro file is looked for as a
// data file ("MELODECK.MAC", the current directory first) and loaded, and
// the exit question is registered.
void StartKeyboardMacros();
// The exit step: when the macros changed, "Save macro changes?" (Yes by
// default); Yes writes the file back where it was found, else in the
// current directory. With no one to answer (the program is ending on a
// signal, or has no screen) the default answer is taken.
void OfferToSaveMacros();
// Where the macros are written: the file they were loaded from, else
// "MELODECK.MAC" in the current directory.
std::string MacroSavePath();
// Forgets where the macros came from (tests).
void ForgetMacroFilePath();

}  // namespace melo
