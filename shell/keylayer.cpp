#include "shell/keylayer.h"

#include <csignal>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "shell/macrocmds.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kRepetitionDigits = 3;
constexpr int kDumpNameLength = 32;

// One running macro: a copy of its keys, so that a macro stored or deleted
// while it runs cannot pull the keys from under it.
struct Level {
  std::vector<uint16_t> keys;
  size_t next = 0;
};

Level g_stack[kMacroStackDepth];
int g_depth = 0;

bool g_installed = false;
// Above 0 while the layers are at work: a key read meanwhile (by an error
// box, a prompt of the layers, the hotkey chooser) comes straight from the
// keyboard, so that a box is answered by the key the user pressed.
int g_busy = 0;

bool g_recording = false;
uint16_t g_recording_hotkey = 0;
Handle g_recording_block = kNullHandle;  // 16-bit keys
uint32_t g_recorded = 0;
uint32_t g_recording_room = 0;  // keys the block holds
// The key GetCommandKey delivered last, and the recording's length when
// it began to read it.
int g_last_delivered = 0;
uint32_t g_recorded_before_key = 0;

uint32_t g_repetitions = 0;
uint16_t g_repeat_key = 0;
// The repetitions come before the keys of the macros that were running
// when they were asked for, but after the macros the repeated key starts.
int g_repeat_depth = 0;

bool g_has_pushed_back = false;
uint16_t g_pushed_back = 0;
bool g_expansion = true;
bool g_pause = false;
bool g_quote_next = false;

volatile std::sig_atomic_t g_stop_requested = 0;
void (*g_open_help)() = nullptr;

struct Busy {
  Busy() { ++g_busy; }
  ~Busy() { --g_busy; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

void TakeStopRequest() {
  if (!g_stop_requested) return;
  g_stop_requested = 0;
  StopKeyboardMacros();
}

// One event of the mask from the keyboard or the mouse, with the idle work
// running meanwhile. The mask is set and put back directly: the mask stack
// is shallow and must stay for the readers' own pushes.
int ReadKeyboard(uint16_t mask) {
  Busy busy;
  const uint16_t saved = EventMask();
  SetEventMask(static_cast<uint16_t>(mask | kEventKey));
  const int key = WaitForEvent();
  SetEventMask(saved);
  return key;
}

void DropRecording() {
  if (g_recording && g_recording_block != kNullHandle) HeapFree(g_recording_block);
  g_recording = false;
  g_recording_block = kNullHandle;
  g_recorded = g_recording_room = 0;
  g_recorded_before_key = 0;
}

// A typed key goes into the recording; when the buffer cannot grow the key
// is dropped.
void Record(int key) {
  if (!g_recording || key <= 0 || g_recorded >= kMaxMacroKeys) return;
  if (g_recorded == g_recording_room) {
    const uint32_t room = g_recording_room + kRecordingChunk;
    if (!HeapResize(g_recording_block, room * 2)) return;
    g_recording_room = room;
  }
  const uint16_t value = static_cast<uint16_t>(key);
  std::memcpy(static_cast<uint8_t*>(HeapAddress(g_recording_block)) + 2 * g_recorded, &value, 2);
  ++g_recorded;
}

// A level leaves the stack when a key is wanted after its last one, not as
// its last key is taken: a macro that ends in its own hotkey then nests
// until the stack is full instead of expanding for ever.
void PopFinishedLevels() {
  while (g_depth > 0 && g_stack[g_depth - 1].next >= g_stack[g_depth - 1].keys.size()) {
    g_stack[g_depth - 1] = Level{};
    --g_depth;
  }
}

int NextMacroKey() {
  Level& top = g_stack[g_depth - 1];
  return top.keys[top.next++];
}

std::vector<uint8_t> ScreenBytes() {
  std::vector<uint8_t> bytes;
  const int rows = ScreenRows();
  const int cols = ScreenCols();
  bytes.reserve(static_cast<size_t>(rows) * cols * 2);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell cell = ScreenCell(r, c);
      bytes.push_back(cell.ch);
      bytes.push_back(cell.attr);
    }
  }
  return bytes;
}

// Shift-F1: the screen as it was when the key came (rows x columns cells,
// a character and an attribute byte each), under the name the user gives;
// an older file of that name is replaced only once the dump is written.
void DumpScreen() {
  if (!ScreenDriver()) return;
  const std::vector<uint8_t> bytes = ScreenBytes();
  char name[kDumpNameLength + 1] = "";
  if (!PromptText("Dump filename?", name, kDumpNameLength, 0)) return;
  size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
  if (length == 0) return;
  int error = 0;
  if (!WriteFileAtomically(name, bytes.data(), bytes.size(), &error))
    ReportError("Cannot open file", PathWithReason(name, error, kErrorLineChars).c_str());
}

void OpenHelp() {
  if (g_open_help)
    g_open_help();
  else
    NotYetImplemented();
}

// The macro layer: one call yields one key.
int MacroLayerKey(uint16_t mask) {
  for (;;) {
    TakeStopRequest();
    PopFinishedLevels();
    int key = 0;
    bool typed = false;
    if (g_repetitions > 0 && g_depth <= g_repeat_depth) {
      key = RawKey(mask);  // a repetition, not typed
    } else if (g_depth > 0) {
      key = NextMacroKey();
    } else {
      key = RawKey(mask);
      typed = true;
    }
    if (key == kMouseEventKey || key == kCtrlRKey) return key;
    if (g_quote_next) {
      g_quote_next = false;
      if (typed) Record(key);
      return key;
    }
    if (key == kQuoteKey) {
      if (typed) Record(key);
      g_quote_next = true;
      continue;
    }
    if (typed) Record(key);
    if (!g_expansion || key <= 0 || FindMacroSlot(static_cast<uint16_t>(key)) < 0) return key;
    // On an overflow every macro has stopped: the next key is the user's.
    PlayMacro(static_cast<uint16_t>(key));
  }
}

// Ctrl-Q: "Key Reps?" with up to three digits; the key that ends the prompt
// is the one to repeat. The keys come from where the next key would come
// from (a running macro replays its own count), without expansion.
void RepetitionPrompt() {
  char digits[kRepetitionDigits + 1] = "";
  int count = 0;
  const bool expansion = g_expansion;
  g_expansion = false;
  for (;;) {
    Message("Key Reps? %-3s", digits);
    const int key = g_pause ? RawKey(kEventKey) : MacroLayerKey(kEventKey);
    if (key >= '0' && key <= '9') {
      if (count < kRepetitionDigits) {
        digits[count++] = static_cast<char>(key);
        digits[count] = '\0';
      } else {
        Beep();
      }
      continue;
    }
    if (key == kKeyBackspace) {
      if (count > 0) digits[--count] = '\0';
      continue;
    }
    // The help key (0) leaves the prompt as it is.
    if (key == 0 || key == kMouseEventKey) continue;
    if (key != kKeyEscape) {
      int value = 0;
      for (int i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
      if (value > 0) {
        PopFinishedLevels();
        g_repetitions = static_cast<uint32_t>(value);
        g_repeat_key = static_cast<uint16_t>(key);
        g_repeat_depth = g_depth;
      }
    }
    break;
  }
  g_expansion = expansion;
  ClearMessage();
}

bool LayerKeyAvailable() {
  if (g_busy > 0) return KeyWaiting();
  return CommandKeyAvailable();
}

int LayerReadKey() {
  // Only asked after LayerKeyAvailable said a key is there.
  if (g_busy > 0) return ReadKey();
  return GetCommandKey();
}

}  // namespace

void InstallKeyLayer() {
  ResetKeyLayer();
  SetKeyAvailableHook(LayerKeyAvailable);
  SetReadKeyHook(LayerReadKey);
  g_installed = true;
}

void RemoveKeyLayer() {
  if (!g_installed) return;
  SetKeyAvailableHook(nullptr);
  SetReadKeyHook(nullptr);
  g_installed = false;
}

void ResetKeyLayer() {
  for (Level& level : g_stack) level = Level{};
  g_depth = 0;
  g_busy = 0;
  g_recording = false;
  g_recording_hotkey = 0;
  g_recording_block = kNullHandle;
  g_recorded = g_recording_room = 0;
  g_recorded_before_key = 0;
  g_last_delivered = 0;
  g_repetitions = 0;
  g_repeat_key = 0;
  g_repeat_depth = 0;
  g_has_pushed_back = false;
  g_pushed_back = 0;
  g_expansion = true;
  g_pause = false;
  g_quote_next = false;
  g_stop_requested = 0;
}

namespace {

// The command key layer's loop.
int NextCommandKey(uint16_t mask) {
  for (;;) {
    TakeStopRequest();
    int key = 0;
    if (g_pause) {
      key = RawKey(mask);
    } else if (g_has_pushed_back) {
      g_has_pushed_back = false;
      key = g_pushed_back;
    } else {
      key = MacroLayerKey(mask);
    }
    if (key == kMouseEventKey) return key;
    if (key == kCtrlRKey) {
      MacroRecordCommand();
      continue;
    }
    if (g_pause && key == kKeyEnter) {
      g_pause = false;
      return key;
    }
    if (key == kCtrlPKey) {
      g_pause = true;
      continue;
    }
    if (key == kCtrlQKey) {
      RepetitionPrompt();
      continue;
    }
    return key;
  }
}

}  // namespace

int GetCommandKey() {
  Busy busy;
  const uint16_t mask = static_cast<uint16_t>(EventMask() | kEventKey);
  // A recording that Ctrl-R starts meanwhile starts the mark again at 0.
  g_recorded_before_key = g_recording ? g_recorded : 0;
  const int key = NextCommandKey(mask);
  g_last_delivered = key;
  return key;
}

bool CommandKeyAvailable() {
  TakeStopRequest();
  PopFinishedLevels();
  if (g_repetitions > 0) return true;
  if (!g_pause && (g_has_pushed_back || g_depth > 0)) return true;
  return KeyWaiting();
}

void PushBackKey(uint16_t key) {
  g_pushed_back = key;
  g_has_pushed_back = true;
}

void SetMacroExpansion(bool on) { g_expansion = on; }
bool MacroExpansion() { return g_expansion; }
void CancelRepetitions() { g_repetitions = 0; }

void TerminateAllMacros() {
  for (int i = 0; i < g_depth; ++i) g_stack[i] = Level{};
  g_depth = 0;
}

int MacroDepth() {
  PopFinishedLevels();
  return g_depth;
}
bool PauseMode() { return g_pause; }
int PendingRepetitions() { return static_cast<int>(g_repetitions); }

void StopKeyboardMacros() {
  TerminateAllMacros();
  g_repetitions = 0;
  g_pause = false;
  g_quote_next = false;
  DropRecording();
}

void StopKeyboardMacrosFromSignal() { g_stop_requested = 1; }

void BeginRawKeys() { ++g_busy; }
void EndRawKeys() {
  if (g_busy > 0) --g_busy;
}

bool PlayMacro(uint16_t hotkey) {
  std::vector<uint16_t> keys;
  if (!GetMacroKeys(hotkey, keys) || keys.empty()) return false;
  if (g_depth >= kMacroStackDepth) {
    TerminateAllMacros();
    ReportError("Macro execution stack overflow.", "All macros terminated.");
    return false;
  }
  g_stack[g_depth].keys = std::move(keys);
  g_stack[g_depth].next = 0;
  ++g_depth;
  return true;
}

bool StartMacroRecording(uint16_t hotkey) {
  DropRecording();
  const Handle block = HeapAlloc(kRecordingChunk * 2);
  if (block == kNullHandle) return false;
  g_recording_block = block;
  g_recording_room = kRecordingChunk;
  g_recorded = 0;
  g_recorded_before_key = 0;
  g_recording_hotkey = hotkey;
  g_recording = true;
  return true;
}

MacroStoreStatus StopMacroRecording() { return StopMacroRecordingKeeping(g_recorded); }

MacroStoreStatus StopMacroRecordingKeeping(uint32_t keep) {
  if (!g_recording) return MacroStoreStatus::kOk;
  const uint32_t count = keep < g_recorded ? keep : g_recorded;
  std::vector<uint16_t> keys(count);
  if (count > 0) std::memcpy(keys.data(), HeapAddress(g_recording_block), 2 * size_t(count));
  const uint16_t hotkey = g_recording_hotkey;
  DropRecording();
  return StoreMacro(hotkey, keys.data(), keys.size());
}

bool MacroRecording() { return g_recording; }
uint16_t RecordingHotkey() { return g_recording_hotkey; }
uint32_t RecordedKeyCount() { return g_recording ? g_recorded : 0; }
uint32_t RecordedBeforeKey(int key) {
  if (!g_recording) return 0;
  return key == g_last_delivered ? g_recorded_before_key : g_recorded;
}

int RawKey(uint16_t mask) {
  Busy busy;
  if (g_repetitions > 0) {
    --g_repetitions;
    return g_repeat_key;
  }
  for (;;) {
    const int key = ReadKeyboard(mask);
    if (key == kKeyShiftF1) {
      DumpScreen();
      continue;
    }
    if (key == kKeyF1) {
      OpenHelp();
      return 0;
    }
    return key;
  }
}

void SetHelpKeyHandler(void (*open_help)()) { g_open_help = open_help; }

}  // namespace melo
