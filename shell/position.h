// The position window: From, Now and Thru in the current time format and a
// gauge of Now over the song, two rows above the message line. Values are
// rewritten only when they differ from what is shown.
#pragma once

#include <cstdint>

#include "ui/input.h"
#include "ui/screen.h"

namespace melo {

// Row 0: the values (12 columns each) and the labels, each label led by
// the character 11h.
constexpr int kFromValueCol = 8;
constexpr int kNowValueCol = 30;
constexpr int kThruValueCol = 52;
constexpr int kFromLabelCol = 20;
constexpr int kNowLabelCol = 42;
constexpr int kThruLabelCol = 64;

// Row 1, the gauge, columns 1 to the window's width - 3:
//   1 beginning, 2 previous measure, 3 previous beat,
//   4..74 the track (the mark is Now over 0..song end, or 0..2 for an
//   empty song; a press goes to the time of that cell),
//   75 next beat, 76 next measure, 77 end.
constexpr int kGaugeFirstCol = 1;
constexpr int kGaugeLastCol = 77;
constexpr int kGaugeTrackCol = 4;
constexpr int kGaugeTrackCells = 71;
constexpr uint8_t kGaugeBeginningChar = 0xAE;
constexpr uint8_t kGaugeMeasureBackChar = 0x11;
constexpr uint8_t kGaugeBeatBackChar = 0x1B;
constexpr uint8_t kGaugeTrackChar = 0xB0;
constexpr uint8_t kGaugeMarkChar = 0xDB;
constexpr uint8_t kGaugeBeatForwardChar = 0x1A;
constexpr uint8_t kGaugeMeasureForwardChar = 0x10;
constexpr uint8_t kGaugeEndChar = 0xAF;

// Two presses of a button on the same part within this many clock ticks
// are a double click.
constexpr uint32_t kPositionDoubleClickTicks = 9;

// 2 rows x 80 columns at screen_row, column 0, cleared in the position
// colours with the labels; the next ShowPositions writes every value.
// Opening again replaces the window. False when it cannot be opened.
bool CreatePositionWindow(int screen_row);
void DestroyPositionWindow();
Window* PositionWindow();

// Writes From, Now and Thru and the gauge's mark where what they show has
// changed (the text is compared, so a time format or meter change shows
// too); force rewrites everything. Only the window is written: the caller
// refreshes the screen, as the redraw handler does.
void ShowPositions(bool force = false);

// A mouse press (kEventPress1 or kEventPress2) on the window:
// - From value: a click gives From = Now, a double click From = start;
// - Thru value: a click gives Thru = Now, a double click Thru = end;
// - Now value, only when idle: a click of button 1 goes to From, of button
//   2 to Thru; a double click opens "Goto time:";
// - the gauge, only when idle: its parts above.
// Anything else on the window, or Now and the gauge under the transport,
// beeps. True when the press was on the window (handled, or beeped); false
// for other events and presses elsewhere.
bool PositionWindowMouse(const MouseReport& press);

}  // namespace melo
