/*
 * Plays a terminal entirely in memory. The screen manager's side goes through kDriver: Present
 * copies changed cells into g_shown, and Poll takes events from the front of g_script. The Virtual
 * functions are the test's side, which fills the script and reads the results back. Both share the
 * file's single set of variables, so there is one virtual terminal per process and VirtualReset
 * gives a test a fresh start.
 */
#include "platform/virtualterm.h"

#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace melo {
namespace {

struct ScriptEntry {
  InputEvent event;
  uint32_t ticks;  // for a kNone entry: the ticks that pass
};

constexpr Cell kBlank = {' ', 7};

bool g_open = false;
int g_rows = 0, g_cols = 0;
std::vector<Cell> g_shown;
bool g_valid = false;  // false: the next present writes every cell
// What Size reports, kept apart from g_rows and g_cols, the dimensions given to Open.
TerminalSize g_size = {25, 80};
std::deque<ScriptEntry> g_script;
uint64_t g_clock_ns = 0;
std::vector<int> g_poll_timeouts;
VirtualCursor g_cursor = {0, 0, true, false};
int g_written = 0, g_presents = 0, g_bells = 0;

bool Open(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return false;
  g_open = true;
  g_rows = rows;
  g_cols = cols;
  g_shown.assign(static_cast<size_t>(rows) * cols, kBlank);
  g_valid = true;  // opening clears the terminal, so blanks are known
  return true;
}

// The cells stay, so a test can still read the last screen after closing.
void Close() { g_open = false; }

// Counts the call and zeroes g_written even when closed.
void Present(const Cell* cells, int rows, int cols) {
  ++g_presents;
  g_written = 0;
  if (!g_open) return;
  for (int r = 0; r < rows && r < g_rows; ++r) {
    for (int c = 0; c < cols && c < g_cols; ++c) {
      // The two arrays may have different widths, so each index uses its own. With 80 columns open
      // and a 40-column array, row 1 column 0 goes from cells[40] to g_shown[80]. Whatever doesn't
      // fit is clipped.
      Cell& shown = g_shown[static_cast<size_t>(r) * g_cols + c];
      Cell cell = cells[static_cast<size_t>(r) * cols + c];
      // After Invalidate equal cells are written and counted too: a full 25 x 80 present then
      // reports 2000.
      if (g_valid && shown == cell) continue;
      shown = cell;
      ++g_written;
    }
  }
  g_valid = true;
}

void Invalidate() { g_valid = false; }

void SetCursor(int row, int col, bool visible, bool big) { g_cursor = {row, col, visible, big}; }

InputEvent Poll(int timeout_ms) {
  // Bounds the record in long runs. Dropping the older half at once avoids shifting the vector on
  // every poll.
  if (g_poll_timeouts.size() >= 4096) g_poll_timeouts.erase(g_poll_timeouts.begin(), g_poll_timeouts.begin() + 2048);
  g_poll_timeouts.push_back(timeout_ms);
  if (g_script.empty()) {
    // A 50 ms timeout adds 50,000,000 ns. Zero and negative timeouts add nothing, and even a
    // negative one returns at once, since no input could arrive during the call.
    if (timeout_ms > 0) g_clock_ns += static_cast<uint64_t>(timeout_ms) * 1000000u;
    return {InputKind::kNone, 0, {}};
  }
  ScriptEntry entry = g_script.front();
  g_script.pop_front();
  // A tick entry is handed out as an event of kind kNone, and its ticks pass whatever the timeout
  // was.
  if (entry.event.kind == InputKind::kNone) g_clock_ns += TicksToNanoseconds(entry.ticks);
  // The size changes when the entry is polled, not when it is scripted; the open screen keeps its
  // dimensions until the next Open.
  if (entry.event.kind == InputKind::kResize) g_size = {entry.event.mouse.row, entry.event.mouse.col};
  return entry.event;
}

void Bell() { ++g_bells; }

TerminalSize Size() { return g_size; }

constexpr TerminalDriver kDriver = {Open, Close, Present, Invalidate, SetCursor, Poll, Bell, Size};

}  // namespace

const TerminalDriver& VirtualTerminal() { return kDriver; }

void VirtualReset(int rows, int cols) {
  g_open = false;
  g_rows = g_cols = 0;
  g_shown.clear();
  g_valid = false;
  g_size = {rows, cols};
  g_script.clear();
  g_clock_ns = 0;
  g_poll_timeouts.clear();
  g_cursor = {0, 0, true, false};
  g_written = g_presents = g_bells = 0;
}

void VirtualScriptKey(uint16_t key) { g_script.push_back({{InputKind::kKey, key, {}}, 0}); }

void VirtualScriptText(const char* text) {
  // Through uint8_t, so that where char is signed byte 0xE9 becomes key 233 and not 65513.
  for (; *text; ++text) VirtualScriptKey(static_cast<uint8_t>(*text));
}

void VirtualScriptMouse(MouseAction action, int button, int row, int col) {
  MouseEvent mouse = {action, static_cast<uint8_t>(button), row, col};
  g_script.push_back({{InputKind::kMouse, 0, mouse}, 0});
}

// The new size travels in the mouse fields of the entry; poll applies it.
void VirtualScriptResize(int rows, int cols) {
  g_script.push_back({{InputKind::kResize, 0, {MouseAction::kMotion, 0, rows, cols}}, 0});
}

void VirtualScriptTicks(uint32_t ticks) { g_script.push_back({{InputKind::kNone, 0, {}}, ticks}); }

int VirtualScriptLeft() { return static_cast<int>(g_script.size()); }

uint64_t VirtualClockNanoseconds() { return g_clock_ns; }

std::vector<int> VirtualTakePollTimeouts() {
  std::vector<int> taken;
  taken.swap(g_poll_timeouts);
  return taken;
}

bool VirtualIsOpen() { return g_open; }
int VirtualRows() { return g_rows; }
int VirtualCols() { return g_cols; }

Cell VirtualCell(int row, int col) {
  if (row < 0 || row >= g_rows || col < 0 || col >= g_cols) return kBlank;
  return g_shown[static_cast<size_t>(row) * g_cols + col];
}

std::string VirtualRowCp437(int row) {
  std::string text;
  for (int c = 0; c < g_cols; ++c) text.push_back(static_cast<char>(VirtualCell(row, c).ch));
  return text;
}

// Characters beyond ASCII take several bytes here, so a byte offset is not a column;
// VirtualRowCp437 keeps one byte per column.
std::string VirtualRowText(int row) {
  std::string text;
  for (int c = 0; c < g_cols; ++c) AppendUtf8(&text, Cp437ToUnicode(VirtualCell(row, c).ch));
  return text;
}

VirtualCursor VirtualCursorState() { return g_cursor; }
int VirtualCellsWritten() { return g_written; }
int VirtualPresentCount() { return g_presents; }
int VirtualBellCount() { return g_bells; }

}  // namespace melo
