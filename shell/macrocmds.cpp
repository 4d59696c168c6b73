#include "shell/macrocmds.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"
#include "shell/exitsteps.h"
#include "shell/filecmds.h"
#include "shell/finddata.h"
#include "shell/keylayer.h"
#include "shell/keynames.h"
#include "shell/macros.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "song/redraw.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/notepad.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kChooserCols = 65;
constexpr int kChooserRow = 0;
constexpr int kChooserCol = 2;
constexpr int kChooserColumns = 4;
constexpr int kChooserColumnWidth = 15;
constexpr uint8_t kLeftTee = 181;
constexpr uint8_t kRightTee = 198;

constexpr size_t kTextLineBreakAt = 60;
constexpr size_t kMaxNameInside = 19;
constexpr size_t kShownNameLength = 40;
// A text block's length is 16 bits and counts the closing NUL.
constexpr size_t kMaxTextBytes = 0xFFFF;
constexpr int kEditorRow = 0;
constexpr int kEditorRows = 20;

std::string g_loaded_from;  // full path of the file the macros came from

// The name of a key in the editor's text, chosen so that it reads back as
// the same key.
std::string TextName(uint16_t key) {
  const std::string name = KeyName(key);
  if (key != 0 && (key == '{' || ParseKeyName(name) != key)) {
    char code[16];
    std::snprintf(code, sizeof code, "{%u}", unsigned(key));
    return code;
  }
  return name;
}

void ReportStoreFailure(MacroStoreStatus status) {
  if (status == MacroStoreStatus::kTableFull)
    ReportError("All 64 macro hotkeys are in use.", "Macro could not be saved.");
  else if (status == MacroStoreStatus::kOutOfMemory)
    ReportError("Not enough memory", "Macro could not be saved.");
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return JoinPath(CurrentDirectory(), path);
}

std::string CurrentDirectoryMacroFile() {
  const std::string dir = CurrentDirectory();
  const std::string existing = FindInDirectory(dir, kMacroFileName);
  return existing.empty() ? JoinPath(dir, kMacroFileName) : existing;
}

// Edits the text in the notepad until it is given up or reads as keys.
// True with the keys when the user wants them saved.
bool EditMacroText(const std::string& text, std::vector<uint16_t>& keys) {
  const Handle block = HeapAlloc(static_cast<uint32_t>(text.size() + 1));
  if (block == kNullHandle) {
    ReportError("Not enough memory", "(Conversion to ASCII)");
    return false;
  }
  std::memcpy(HeapAddress(block), text.c_str(), text.size() + 1);
  uint16_t length = static_cast<uint16_t>(text.size() + 1);
  bool save = false;
  for (;;) {
    length = EditNotepad(block, length, kEditorRow, kEditorRows, "Macro Edit");
    if (AskYesNo("Save your changes?", 1) != 1) break;
    // The text ends in NUL, which is not part of it.
    const char* edited = static_cast<const char*>(HeapAddress(block));
    const size_t size = strnlen(edited, length > 0 ? length - 1u : 0u);
    std::string bad;
    const MacroTextStatus status = ParseMacroText(edited, size, keys, bad);
    if (status == MacroTextStatus::kOk) {
      save = true;
      break;
    }
    if (status == MacroTextStatus::kBadName)
      ReportError("Not a valid keystroke name", bad.c_str());
    else
      ReportError("Not enough memory", "Cannot save your edit");
  }
  HeapFree(block);
  return save;
}

bool SaveMacrosTo(const std::string& path, int* error) {
  return SaveMacroFile(path, error) == MacroFileStatus::kOk;
}

}  // namespace

int ChooseHotkey(const char* command) {
  const std::vector<uint16_t> hotkeys = ListHotkeys();
  const int count = static_cast<int>(hotkeys.size());
  Window* window = OpenWindow(count / kChooserColumns + 5, kChooserCols, kChooserRow, kChooserCol);
  if (window) {
    const RoleColours& colours = Colours(kDialogColours);
    SetWindowColours(window, colours.foreground, colours.background);
    window->flags = static_cast<uint8_t>((window->flags | kWindowLeaveCursor) & ~kWindowScroll);
    ClearWindow(window);
    DrawBox(window, 'd');
    PrintAt(window, 0, 2, "%c%s - Please press a hotkey or <Escape>%c", kLeftTee, command, kRightTee);
    PrintAt(window, 1, 1, "There are %d existing macro hotkeys:", count);
    for (int i = 0; i < count; ++i) {
      PrintAt(window, i / kChooserColumns + 2, (i % kChooserColumns) * kChooserColumnWidth + 1, "%.*s",
              kChooserColumnWidth - 1, KeyName(hotkeys[i]).c_str());
    }
    ShowWindow(window);
  } else {
    Message("Please press a hotkey...");
  }
  const int key = RawKey(kEventKey);
  if (window) {
    CloseWindow(window);
    RefreshScreen();
  }
  ClearMessage();
  if (key == kKeyEscape || key <= 0) return 0;
  return key;
}

namespace {

// Starts a recording, or stops the one in progress keeping its first
// `keep` keys.
void ToggleRecording(uint32_t keep) {
  if (!MacroRecording()) {
    const int hotkey = ChooseHotkey("Record Macro");
    if (hotkey == 0 || hotkey == kCtrlRKey) return;
    if (!StartMacroRecording(static_cast<uint16_t>(hotkey))) {
      ReportError("Cannot start macro recording", "");
      return;
    }
  } else {
    ReportStoreFailure(StopMacroRecordingKeeping(keep));
  }
  RequestRedraw(kRedrawAll);
}

}  // namespace

void MacroRecordCommand() { ToggleRecording(RecordedKeyCount()); }

void MacroRecordFromMenu(uint32_t recorded_before_menu) { ToggleRecording(recorded_before_menu); }

void MacroPlayCommand() {
  const int hotkey = ChooseHotkey("Play Macro");
  if (hotkey == 0) return;
  if (FindMacroSlot(static_cast<uint16_t>(hotkey)) < 0) {
    ReportError("Not a macro hotkey!", "");
    return;
  }
  PlayMacro(static_cast<uint16_t>(hotkey));
}

void MacroDeleteCommand() {
  const int hotkey = ChooseHotkey("Delete macro");
  if (hotkey == 0) return;
  if (FindMacroSlot(static_cast<uint16_t>(hotkey)) < 0) {
    ReportError("Not a macro hotkey!", KeyName(static_cast<uint16_t>(hotkey)).c_str());
    return;
  }
  if (AskYesNo("Are you sure you want to delete the macro?", 1) == 1) DeleteMacro(static_cast<uint16_t>(hotkey));
}

void MacroEditCommand() {
  const int hotkey = ChooseHotkey("Edit macro");
  if (hotkey == 0) return;
  std::vector<uint16_t> keys;
  std::string text;
  if (GetMacroKeys(static_cast<uint16_t>(hotkey), keys)) {
    text = MacroText(keys);
    if (text.size() + 1 > kMaxTextBytes) {
      ReportError("Not enough memory", "(Conversion to ASCII)");
      return;
    }
  } else {
    if (AskYesNo("Hotkey has no macro.  Enter one using the notepad?", 1) != 1) return;
    text = "\n";
  }
  if (!EditMacroText(text, keys)) return;
  const MacroStoreStatus status = StoreMacro(static_cast<uint16_t>(hotkey), keys.data(), keys.size());
  ReportStoreFailure(status);
}

std::string MacroText(const std::vector<uint16_t>& keys) {
  std::string text;
  size_t line = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (line >= kTextLineBreakAt) {
      text += '\n';
      line = 0;
    }
    const std::string name = TextName(keys[i]);
    text += name;
    line += name.size();
  }
  text += "\n\n";
  return text;
}

MacroTextStatus ParseMacroText(const char* text, size_t length, std::vector<uint16_t>& keys,
                               std::string& bad_name) {
  keys.clear();
  bad_name.clear();
  std::string plain;
  plain.reserve(length);
  for (size_t i = 0; i < length; ++i)
    if (text[i] != '\n') plain += text[i];
  for (size_t i = 0; i < plain.size();) {
    uint16_t key = static_cast<uint8_t>(plain[i]);
    if (plain[i] == '{') {
      const size_t close = plain.find('}', i + 1);
      const size_t end = close == std::string::npos ? plain.size() : close + 1;
      const std::string name = plain.substr(i, end - i);
      key = close == std::string::npos || close - i - 1 > kMaxNameInside ? 0 : ParseKeyName(name);
      if (key == 0) {
        bad_name = name.substr(0, kShownNameLength);
        return MacroTextStatus::kBadName;
      }
      i = end;
    } else {
      ++i;
    }
    if (keys.size() >= kMaxMacroKeys) return MacroTextStatus::kTooManyKeys;
    keys.push_back(key);
  }
  return MacroTextStatus::kOk;
}

void StartKeyboardMacros() {
  InstallKeyLayer();
  std::string path;
  g_loaded_from.clear();
  if (FindDataFile(kMacroFileName, path)) {
    // Kept by its full name: start-up changes to the work directory later.
    g_loaded_from = AbsolutePath(path);
    LoadMacroFile(path);
  } else {
    ClearMacros();
    SetMacrosChanged(false);
  }
  RegisterExitStep(OfferToSaveMacros);
}

void OfferToSaveMacros() {
  if (!MacrosChanged()) return;
  // Nobody can answer while the program ends on a signal or without its
  // screen: the question's default, Yes, stands.
  const bool can_ask = ScreenDriver() && !PendingTerminationSignal();
  if (can_ask && AskYesNo("Save macro changes?", 1) != 1) return;
  const std::string path = MacroSavePath();
  int error = 0;
  std::string tried = path;
  bool saved = SaveMacrosTo(path, &error);
  if (!saved) {
    // A file found elsewhere may not be writable here: the current
    // directory keeps the changes then.
    const std::string here = CurrentDirectoryMacroFile();
    if (here != path) {
      tried = here;
      saved = SaveMacrosTo(here, &error);
    }
  }
  if (saved) {
    SetMacrosChanged(false);
    return;
  }
  if (IsOpenError(error)) {
    ReportError("Cannot open file", PathWithReason(tried, error, kErrorLineChars).c_str());
  } else {
    ReportError("Cannot write macro file", SystemErrorText(error).c_str());
  }
}

std::string MacroSavePath() {
  if (!g_loaded_from.empty()) return g_loaded_from;
  return CurrentDirectoryMacroFile();
}

void ForgetMacroFilePath() { g_loaded_from.clear(); }

}  // namespace melo
