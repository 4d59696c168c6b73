// The virtual terminal: a TerminalDriver over an in-memory screen, for
// headless tests of everything drawn through the terminal. Tests script the
// input (keys, mouse events, resizes and the passing of clock ticks) and
// read back the screen as text and attributes, the cursor, the bells, and
// how many cells each present wrote.
//
// Its clock is VirtualClockNanoseconds: install it with SetClockSource.
// Time passes only by script: a scripted tick entry advances it, and a poll
// that finds the script empty lets its whole timeout pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace melo {

const TerminalDriver& VirtualTerminal();

// Empties the script and the screen, closes the terminal, sets the clock to
// 0 and gives the terminal the size reported by size().
void VirtualReset(int rows, int cols);

// Script entries, taken by poll in the order they were added.
void VirtualScriptKey(uint16_t key);
void VirtualScriptText(const char* text);  // one key per byte
void VirtualScriptMouse(MouseAction action, int button, int row, int col);
void VirtualScriptResize(int rows, int cols);
// Poll answers nothing once and the clock advances by that many ticks.
void VirtualScriptTicks(uint32_t ticks);
int VirtualScriptLeft();  // entries not yet taken
// The timeouts the polls were given since the reset or the last call
// (negative: wait until input comes), oldest first (the last few thousand);
// forgets them.
std::vector<int> VirtualTakePollTimeouts();

uint64_t VirtualClockNanoseconds();

// What the screen shows (row and column from 0; outside it a blank cell).
bool VirtualIsOpen();
int VirtualRows();
int VirtualCols();
Cell VirtualCell(int row, int col);
std::string VirtualRowText(int row);   // UTF-8, trailing blanks kept
std::string VirtualRowCp437(int row);  // the CP437 bytes

struct VirtualCursor {
  int row;
  int col;
  bool visible;
  bool big;
};
VirtualCursor VirtualCursorState();

int VirtualCellsWritten();  // by the last present
int VirtualPresentCount();
int VirtualBellCount();

}  // namespace melo
