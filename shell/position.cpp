#include "shell/position.h"

#include <cstring>

#include "shell/markcmds.h"
#include "song/markers.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/colours.h"

namespace melo {

namespace {

// Which part of the window a press landed on; a double click needs both
// presses on the same part.
enum Part : int {
  kNoPart,
  kFromValue,
  kNowValue,
  kThruValue,
  kGaugeBeginning,
  kGaugePreviousMeasure,
  kGaugePreviousBeat,
  kGaugeTrack,
  kGaugeNextBeat,
  kGaugeNextMeasure,
  kGaugeEnd,
};

Window* g_window = nullptr;
char g_shown[3][kTimeTextSize];  // From, Now, Thru as last written
int g_shown_mark = -1;           // the gauge cell holding the mark, -1 = gauge not drawn
int g_last_part = kNoPart;

const int kValueCols[3] = {kFromValueCol, kNowValueCol, kThruValueCol};

bool Idle() { return !g_song.playing && !g_song.recording; }

uint32_t GaugeRange() { return g_song.song_end ? g_song.song_end : 2; }

int MarkCell() {
  uint32_t range = GaugeRange();
  uint32_t now = g_song.settings.now;
  if (now >= range) return kGaugeTrackCells - 1;
  return int(uint64_t(now) * (kGaugeTrackCells - 1) / range);
}

void DrawLabels() {
  PrintAt(g_window, 0, kFromLabelCol, "%cFrom", 0x11);
  PrintAt(g_window, 0, kNowLabelCol, "%cNow", 0x11);
  PrintAt(g_window, 0, kThruLabelCol, "%cThru", 0x11);
}

void DrawGauge(int mark) {
  Window* w = g_window;
  PrintAt(w, 1, kGaugeFirstCol, "%c%c%c", kGaugeBeginningChar, kGaugeMeasureBackChar, kGaugeBeatBackChar);
  for (int i = 0; i < kGaugeTrackCells; ++i)
    PrintAt(w, 1, kGaugeTrackCol + i, "%c", i == mark ? kGaugeMarkChar : kGaugeTrackChar);
  PrintAt(w, 1, kGaugeTrackCol + kGaugeTrackCells, "%c%c%c", kGaugeBeatForwardChar, kGaugeMeasureForwardChar,
          kGaugeEndChar);
}

Part PartAt(int row, int col) {
  if (row == 0) {
    if (col >= kFromValueCol && col < kFromValueCol + 12) return kFromValue;
    if (col >= kNowValueCol && col < kNowValueCol + 12) return kNowValue;
    if (col >= kThruValueCol && col < kThruValueCol + 12) return kThruValue;
    return kNoPart;
  }
  if (col < kGaugeFirstCol || col > kGaugeLastCol) return kNoPart;
  if (col >= kGaugeTrackCol && col < kGaugeTrackCol + kGaugeTrackCells) return kGaugeTrack;
  static const Part kEnds[6] = {kGaugeBeginning, kGaugePreviousMeasure, kGaugePreviousBeat,
                                kGaugeNextBeat,  kGaugeNextMeasure,     kGaugeEnd};
  return col < kGaugeTrackCol ? kEnds[col - kGaugeFirstCol] : kEnds[3 + col - kGaugeTrackCol - kGaugeTrackCells];
}

// The time a track cell stands for: its share of the gauge's range.
uint32_t TrackCellTime(int cell) { return uint32_t(uint64_t(GaugeRange()) * cell / (kGaugeTrackCells - 1)); }

}  // namespace

bool CreatePositionWindow(int screen_row) {
  DestroyPositionWindow();
  Window* w = OpenWindow(2, 80, screen_row, 0);
  if (!w) return false;
  const RoleColours& colours = Colours(kPositionColours);
  SetWindowColours(w, colours.foreground, colours.background);
  w->flags |= kWindowLeaveCursor;
  ClearWindow(w);
  g_window = w;
  DrawLabels();
  std::memset(g_shown, 0, sizeof g_shown);
  g_shown_mark = -1;
  g_last_part = kNoPart;
  return true;
}

void DestroyPositionWindow() {
  if (!g_window) return;
  CloseWindow(g_window);
  g_window = nullptr;
}

Window* PositionWindow() { return g_window; }

void ShowPositions(bool force) {
  if (!g_window) return;
  if (force) DrawLabels();
  const uint32_t values[3] = {g_song.from, g_song.settings.now, g_song.thru};
  for (int i = 0; i < 3; ++i) {
    char text[kTimeTextSize];
    FormatTimeTo(g_tempo, g_meter, values[i], text);
    if (!force && std::strcmp(text, g_shown[i]) == 0) continue;
    PrintAt(g_window, 0, kValueCols[i], "%-12s", text);
    std::memcpy(g_shown[i], text, sizeof text);
  }
  const int mark = MarkCell();
  if (force || g_shown_mark < 0) {
    DrawGauge(mark);
  } else if (mark != g_shown_mark) {
    PrintAt(g_window, 1, kGaugeTrackCol + g_shown_mark, "%c", kGaugeTrackChar);
    PrintAt(g_window, 1, kGaugeTrackCol + mark, "%c", kGaugeMarkChar);
  }
  g_shown_mark = mark;
}

bool PositionWindowMouse(const MouseReport& press) {
  Window* w = g_window;
  if (!w || (press.kind != kEventPress1 && press.kind != kEventPress2)) return false;
  const int row = press.row - w->screen_row;
  const int col = press.col - w->screen_col;
  if (row < 0 || row > w->last_row || col < 0 || col > w->last_col) return false;

  const int button = press.kind == kEventPress1 ? 1 : 2;
  const Part part = PartAt(row, col);
  // Always asked, so that every press takes its part in the next pair.
  const bool double_click = MouseDoubleClick(button, kPositionDoubleClickTicks) && part == g_last_part;
  g_last_part = part;

  const uint32_t now = g_song.settings.now;
  switch (part) {
    case kFromValue:
      if (double_click)
        FromIsStartCommand();
      else
        SetFromMarker(now);
      return true;
    case kThruValue:
      if (double_click)
        ThruIsEndCommand();
      else
        SetThruMarker(now);
      return true;
    case kNoPart:
      Beep();
      return true;
    default:
      break;
  }
  // Now and the gauge move the song pointer: not under the transport.
  if (!Idle()) {
    Beep();
    return true;
  }
  switch (part) {
    case kNowValue:
      if (double_click)
        GotoTimeCommand();
      else if (button == 1)
        GotoFromCommand();
      else
        GotoThruCommand();
      break;
    case kGaugeBeginning: GotoBeginningCommand(); break;
    case kGaugePreviousMeasure: PreviousMeasureCommand(); break;
    case kGaugePreviousBeat: PreviousBeatCommand(); break;
    case kGaugeNextBeat: NextBeatCommand(); break;
    case kGaugeNextMeasure: NextMeasureCommand(); break;
    case kGaugeEnd: GotoEndCommand(); break;
    case kGaugeTrack: GoToTime(TrackCellTime(col - kGaugeTrackCol)); break;
    default: break;
  }
  return true;
}

}  // namespace melo
