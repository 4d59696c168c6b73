#include "shell/synccmds.h"

#include <cstring>

#include "midi/playback.h"
#include "midi/sync.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr int kChaseRows = 3;
constexpr int kChaseCols = 40;

Window* g_chase_window = nullptr;

void PrintCentred(Window* window, int row, const char* text) {
  const int length = int(std::strlen(text));
  SetWindowCursor(window, row, 0);
  ClearToEndOfLine(window);
  PrintAt(window, row, (kChaseCols - length) / 2, "%s", text);
}

void ShowChaseState(const char* state) {
  if (!g_chase_window) return;
  PrintCentred(g_chase_window, 1, state);
  ShowWindow(g_chase_window);
}

}  // namespace

void ChaseModeCommand() {
  if (g_song.playing) StopPlaying(StopCause::kCommand);
  if (!BeginChaseMode()) return;
  g_chase_window = OpenWindow(kChaseRows, kChaseCols, (ScreenRows() - kChaseRows) / 2, (ScreenCols() - kChaseCols) / 2);
  if (g_chase_window) {
    const RoleColours& colours = Colours(kDialogColours);
    SetWindowColours(g_chase_window, colours.foreground, colours.background);
    ClearWindow(g_chase_window);
    PrintCentred(g_chase_window, 0, "CHASE MODE");
    ShowWindow(g_chase_window);
  }
  RunChaseMode(ShowChaseState);
  if (g_chase_window) CloseWindow(g_chase_window);
  g_chase_window = nullptr;
  EndChaseMode();
  RequestRedraw(kRedrawAll);
}

}  // namespace melo
