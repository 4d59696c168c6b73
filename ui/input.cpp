#include "ui/input.h"

#include <climits>
#include <deque>

#include "platform/clock.h"

namespace melo {
namespace {

// What the idle hook asked for in its run: kNotSaid, kIdleNothingDue, or
// milliseconds.
constexpr int kNotSaid = -2;
// Events kept for later; more than a typist gets ahead by.
constexpr size_t kPendingLimit = 64;
constexpr int kMaskStackDepth = 8;

struct ButtonState {
  int presses, releases;
  int press_row, press_col;
  int release_row, release_col;
  uint32_t last_press, previous_press;  // BIOS ticks of the two last presses
  int unpaired;                         // presses not yet used by a double click, up to 2
};

std::deque<InputEvent> g_pending;  // keys and mouse events in arrival order

uint16_t g_mask = kEventKey;
uint16_t g_mask_stack[kMaskStackDepth];
int g_mask_depth = 0;

KeyAvailableHook g_key_available = nullptr;
ReadKeyHook g_read_key = nullptr;
IdleHook g_idle = nullptr;
int g_pushed_back_key = -1;
int g_idle_due = kNotSaid;
MenuHelpHook g_menu_help = nullptr;
TerminationCheck g_termination_check = nullptr;

bool g_mouse = false;
int g_buttons = 0;
int g_pointer_row = 0, g_pointer_col = 0;
int g_motion_row = 0, g_motion_col = 0;  // the pointer at the last MouseMotion
ButtonState g_button[2];
MouseReport g_last_mouse = {0, -1, -1};

bool g_sounding = false;

void SleepMs(int ms) {
  if (ms > 0) SleepNanoseconds(static_cast<uint64_t>(ms) * 1000000u);
}

void ResetMouseState() {
  g_buttons = 0;
  g_pointer_row = g_pointer_col = 0;
  g_motion_row = g_motion_col = 0;
  g_button[0] = g_button[1] = ButtonState{};
  g_last_mouse = {0, -1, -1};
}

// The mask bit of a mouse event, 0 for a button the program does not use.
uint16_t MouseKind(const MouseEvent& mouse) {
  if (mouse.action == MouseAction::kMotion) return kEventMove;
  if (mouse.button != 1 && mouse.button != 2) return 0;
  bool press = mouse.action == MouseAction::kPress;
  if (mouse.button == 1) return press ? kEventPress1 : kEventRelease1;
  return press ? kEventPress2 : kEventRelease2;
}

void FollowMouse(const MouseEvent& mouse) {
  g_pointer_row = mouse.row;
  g_pointer_col = mouse.col;
  if (mouse.action == MouseAction::kMotion || (mouse.button != 1 && mouse.button != 2)) return;
  ButtonState& b = g_button[mouse.button - 1];
  int bit = mouse.button == 1 ? 1 : 2;
  if (mouse.action == MouseAction::kPress) {
    g_buttons |= bit;
    ++b.presses;
    b.press_row = mouse.row;
    b.press_col = mouse.col;
    b.previous_press = b.last_press;
    b.last_press = BiosTicks();
    if (b.unpaired < 2) ++b.unpaired;
  } else {
    g_buttons &= ~bit;
    ++b.releases;
    b.release_row = mouse.row;
    b.release_col = mouse.col;
  }
}

void Keep(const InputEvent& event) {
  if (g_pending.size() >= kPendingLimit) {
    // Make room by dropping the oldest mouse event; keys go only when the
    // queue holds nothing else, as with a full keyboard buffer.
    bool dropped = false;
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
      if (it->kind == InputKind::kMouse) {
        g_pending.erase(it);
        dropped = true;
        break;
      }
    }
    if (!dropped) return;
  }
  g_pending.push_back(event);
}

// While the terminal is too small to show the screen, keys and mouse
// events are dropped: what they would do could not be seen. A dropped key
// rings the bell, as a refused key does.
void Accept(const InputEvent& event) {
  switch (event.kind) {
    case InputKind::kKey:
      if (TerminalTooSmall()) {
        Beep();
        break;
      }
      Keep(event);
      break;
    case InputKind::kMouse:
      // Without the mouse its reports mean nothing to the program.
      if (!g_mouse || TerminalTooSmall()) break;
      FollowMouse(event.mouse);
      Keep(event);
      break;
    case InputKind::kResize:
      RedrawAfterResize();
      break;
    case InputKind::kNone:
      break;
  }
}

// Takes everything the driver has ready, without waiting.
void Drain() {
  const TerminalDriver* driver = ScreenDriver();
  if (!driver) return;
  for (;;) {
    InputEvent event = driver->poll(0);
    if (event.kind == InputKind::kNone) return;
    Accept(event);
  }
}

// Waits up to timeout_ms (negative: until something comes) for one event
// from the driver.
void PollOnce(int timeout_ms) {
  if (g_termination_check) g_termination_check();
  const TerminalDriver* driver = ScreenDriver();
  if (!driver) {
    // Nothing can come: only a bounded wait makes sense.
    SleepMs(timeout_ms < 0 ? kIdlePollMs : timeout_ms);
    return;
  }
  Accept(driver->poll(timeout_ms));
}

// Runs the idle hook; how long the next wait may last.
int RunIdleHook() {
  if (!g_idle) return kIdleNothingDue;
  g_idle_due = kNotSaid;
  g_idle();
  const int due = g_idle_due;
  g_idle_due = kNotSaid;
  return due == kNotSaid ? kIdlePollMs : due;
}

bool PendingKey() {
  for (const InputEvent& event : g_pending)
    if (event.kind == InputKind::kKey) return true;
  return false;
}

int TakePendingKey() {
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
    if (it->kind != InputKind::kKey) continue;
    int key = it->key;
    g_pending.erase(it);
    return key;
  }
  return 0;
}

// One check of WaitForEvent: the key or kMouseEventKey in *result when an
// event of the mask has come. Mouse events outside the mask are dropped;
// keys wait for a mask that wants them.
bool TakeEvent(int* result, bool drain = true) {
  if (drain) Drain();
  // Nothing is handed out, not even a keyboard macro's keys, until the
  // screen can be seen again.
  if (TerminalTooSmall()) return false;
  if (g_pushed_back_key >= 0 && (g_mask & kEventKey)) {
    *result = g_pushed_back_key;
    g_pushed_back_key = -1;
    return true;
  }
  bool hooked = g_key_available || g_read_key;
  if (hooked && (g_mask & kEventKey) && (g_key_available ? g_key_available() : KeyWaiting())) {
    *result = g_read_key ? g_read_key() : ReadKey();
    return true;
  }
  for (auto it = g_pending.begin(); it != g_pending.end();) {
    if (it->kind == InputKind::kKey) {
      if (hooked || !(g_mask & kEventKey)) {
        ++it;
        continue;
      }
      *result = it->key;
      g_pending.erase(it);
      return true;
    }
    MouseEvent mouse = it->mouse;
    it = g_pending.erase(it);
    uint16_t kind = MouseKind(mouse);
    if (kind & g_mask) {
      g_last_mouse = {kind, mouse.row, mouse.col};
      *result = kMouseEventKey;
      return true;
    }
  }
  return false;
}

int CountAndClear(int* count) {
  int n = *count;
  *count = 0;
  return n;
}

void Report(int value_row, int value_col, int* row, int* col) {
  if (row) *row = value_row;
  if (col) *col = value_col;
}

}  // namespace

void ResetInput() {
  g_pending.clear();
  g_mask = kEventKey;
  g_mask_depth = 0;
  g_key_available = nullptr;
  g_read_key = nullptr;
  g_idle = nullptr;
  g_pushed_back_key = -1;
  g_idle_due = kNotSaid;
  g_menu_help = nullptr;
  g_termination_check = nullptr;
  g_mouse = false;
  ResetMouseState();
  g_sounding = false;
}

bool KeyWaiting() {
  Drain();
  return PendingKey();
}

bool WaitForKey(int milliseconds) {
  Drain();
  if (PendingKey()) return true;
  PollOnce(milliseconds);
  Drain();
  return PendingKey();
}

int ReadKey() {
  for (;;) {
    Drain();
    if (PendingKey()) return TakePendingKey();
    PollOnce(kIdleNothingDue);
  }
}

uint8_t ShiftState() { return 0; }

int WaitForEvent() {
  int result = 0;
  for (;;) {
    if (TakeEvent(&result)) return result;
    const int wait = RunIdleHook();
    // The hook may have changed the mask or brought a key: look at what is
    // there before a wait that may last until input comes.
    if (TakeEvent(&result, false)) return result;
    PollOnce(wait);
  }
}

uint16_t EventMask() { return g_mask; }
void SetEventMask(uint16_t mask) { g_mask = mask; }

void PushEventMask(uint16_t mask) {
  if (g_mask_depth < kMaskStackDepth) g_mask_stack[g_mask_depth++] = g_mask;
  g_mask = mask;
}

void PopEventMask() {
  if (g_mask_depth > 0) g_mask = g_mask_stack[--g_mask_depth];
}

int EventMaskDepth() { return g_mask_depth; }

void SetKeyAvailableHook(KeyAvailableHook hook) { g_key_available = hook; }
void SetReadKeyHook(ReadKeyHook hook) { g_read_key = hook; }
void SetIdleHook(IdleHook hook) { g_idle = hook; }
IdleHook CurrentIdleHook() { return g_idle; }

void PushBackKey(int key) { g_pushed_back_key = key; }

void IdleDueIn(int ms) {
  if (ms < 0) {
    if (g_idle_due == kNotSaid) g_idle_due = kIdleNothingDue;
    return;
  }
  if (g_idle_due < 0 || ms < g_idle_due) g_idle_due = ms;
}
void SetMenuHelpHook(MenuHelpHook hook) { g_menu_help = hook; }
void SetTerminationCheck(TerminationCheck check) { g_termination_check = check; }

void MenuHelp(int title, int item) {
  if (g_menu_help) g_menu_help(title, item);
}

bool StartMouse(bool available) {
  ResetMouseState();
  g_mouse = available && ScreenDriver() != nullptr;
  return g_mouse;
}

bool MouseInUse() { return g_mouse; }

void ShowMousePointer() {}
void HideMousePointer() {}

int MouseButtons(int* row, int* col) {
  if (!g_mouse) {
    Report(-1, -1, row, col);
    return 0;
  }
  Report(g_pointer_row, g_pointer_col, row, col);
  return g_buttons;
}

int MousePresses(int button, int* row, int* col) {
  if (!g_mouse || (button != 1 && button != 2)) return 0;
  ButtonState& b = g_button[button - 1];
  if (b.presses > 0) Report(b.press_row, b.press_col, row, col);
  return CountAndClear(&b.presses);
}

int MouseReleases(int button, int* row, int* col) {
  if (!g_mouse || (button != 1 && button != 2)) return 0;
  ButtonState& b = g_button[button - 1];
  if (b.releases > 0) Report(b.release_row, b.release_col, row, col);
  return CountAndClear(&b.releases);
}

bool MouseDoubleClick(int button, uint32_t interval) {
  if (!g_mouse || (button != 1 && button != 2)) return false;
  ButtonState& b = g_button[button - 1];
  // Unsigned difference: right across the wrap of the tick counter.
  if (b.unpaired < 2 || b.last_press - b.previous_press > interval) return false;
  b.unpaired = 0;
  return true;
}

bool MouseInWindow(const Window* window) {
  if (!g_mouse || !window) return false;
  int row = g_pointer_row - window->screen_row;
  int col = g_pointer_col - window->screen_col;
  return row >= 0 && row <= window->last_row && col >= 0 && col <= window->last_col;
}

int MouseWindowRow(const Window* window) {
  return MouseInWindow(window) ? g_pointer_row - window->screen_row : -1;
}

int MouseWindowCol(const Window* window) {
  return MouseInWindow(window) ? g_pointer_col - window->screen_col : -1;
}

bool MouseMotion(int* rows, int* cols) {
  if (!g_mouse) {
    Report(0, 0, rows, cols);
    return false;
  }
  int dr = g_pointer_row - g_motion_row;
  int dc = g_pointer_col - g_motion_col;
  g_motion_row = g_pointer_row;
  g_motion_col = g_pointer_col;
  Report(dr, dc, rows, cols);
  return dr != 0 || dc != 0;
}

MouseReport LastMouseEvent() { return g_mouse ? g_last_mouse : MouseReport{0, -1, -1}; }

void Tone(int frequency) {
  if (frequency <= 0) {
    Silence();
    return;
  }
  if (!g_sounding) {
    if (const TerminalDriver* driver = ScreenDriver()) driver->bell();
  }
  g_sounding = true;
}

void Silence() { g_sounding = false; }

// The two pitches of the error beep sound as one bell.
void Beep() {
  Silence();
  Tone(528);
  Tone(440);
  Silence();
}

uint32_t ClockTicks() { return BiosTicks(); }

void Delay(uint32_t ticks) {
  uint64_t now = ClockNanoseconds();
  uint64_t target = TicksToNanoseconds(NanosecondsToTicks(now) + ticks);
  while (now < target) {
    uint64_t wait_ms = (target - now + 999999) / 1000000;
    int timeout = wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms);
    if (!ScreenDriver()) {
      // Nothing to poll: sleep the rest at once.
      SleepNanoseconds(target - now);
      return;
    }
    PollOnce(timeout);
    now = ClockNanoseconds();
  }
}

}  // namespace melo
