/*
 * Shows the song's state in a three-row window with Play, Record and Rewind buttons. Drawing takes
 * a set of redraw bits and repaints just the fields they name, reading the values afresh from the
 * song, meter and tempo data. One window pointer is shared by all of this and is null while no
 * window exists, which turns drawing, hit tests and destruction into no-ops.
 */
#include "shell/statuswin.h"

#include <cstdio>
#include <string>

#include "files/workname.h"
#include "platform/cp437.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/dialog.h"

namespace melo {

namespace {

constexpr uint8_t kArrow = 0x10;  // between a field's label and its value

// Plain one-row buttons in the free middle of row 1, clear of every field.
DialogButton g_buttons[] = {
    {"Play", 0, kStatusButtonRow, kPlayButtonCol, 0, nullptr, 0, 0},
    {"Record", 0, kStatusButtonRow, kRecordButtonCol, 0, nullptr, 0, 0},
    {"Rewind", 2, kStatusButtonRow, kRewindButtonCol, 0, nullptr, 0, 0},
};
// Must match both the button array and the letters in StatusButtonAt.
constexpr int kButtonCount = 3;

Window* g_window = nullptr;

uint32_t EventsInTracks() {
  uint32_t total = 0;
  for (const Track& t : g_song.tracks) total += t.events.count;
  return total;
}

uint32_t EventsInClipboard() {
  uint32_t total = 0;
  for (const Stream& s : g_song.clipboard) total += s.count;
  return total;
}

// The file name field of row 2, up to the event counts.
constexpr int kFileNameCols = 16;

// The base name as it is, cut to the field only when it is longer.
std::string FileNameField() {
  if (!HasWorkFileName()) return "<NoName>";
  const char* base = WorkFileName();
  // Moves the start past each separator found, leaving the part after the last one; both slash
  // styles count.
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // Converted before it is cut, so that one byte is one column: an accented letter can take two
  // bytes in UTF-8 but takes one in code page 437.
  return FitToWidth(Utf8ToCp437(base), kFileNameCols);
}

// Picks a code page 437 arrow: both ways for restart with rewind (flags 10), right for restart
// alone (8), left for rewind alone (2).
char ShuttleMark(uint8_t flags) {
  bool restart = flags & 8, rewind = flags & 2;
  if (restart && rewind) return 0x1D;
  if (restart) return 0x1A;
  if (rewind) return 0x1B;
  return ' ';
}

}  // namespace

bool CreateStatusWindow(int screen_row) {
  // A second call replaces the window instead of leaving the old one open.
  DestroyStatusWindow();
  Window* w = OpenWindow(3, 78, screen_row, 1);
  if (!w) return false;
  const RoleColours& colours = Colours(kStatusColours);
  SetWindowColours(w, colours.foreground, colours.background);
  w->flags |= kWindowLeaveCursor;
  ClearWindow(w);
  if (!CreateButtons(w, g_buttons, kButtonCount, RoleAttribute(kStatusColours),
                     RoleHighlightAttribute(kStatusColours))) {
    CloseWindow(w);
    return false;
  }
  // Set only once window and buttons both exist, so a failed creation leaves the pointer null.
  g_window = w;
  return true;
}

void DestroyStatusWindow() {
  if (!g_window) return;
  DestroyButtons(g_buttons, kButtonCount);
  CloseWindow(g_window);
  g_window = nullptr;
}

Window* StatusWindow() { return g_window; }

void DrawStatus(uint16_t bits) {
  Window* w = g_window;
  if (!w) return;
  const uint32_t now = g_song.settings.now;
  if (bits & kRedrawEventCounts) {
    PrintAt(w, 0, 66, "Main%c%5u", kArrow, unsigned(EventsInTracks()));
    PrintAt(w, 1, 66, "Scrap%c%5u", kArrow, unsigned(EventsInClipboard()));
    PrintAt(w, 2, 66, " Free%c%5u", kArrow, unsigned(FreeEventRoom()));
  }
  if (bits & kRedrawKey) PrintAt(w, 2, 3, "Key%c%2s", kArrow, kTonicNames[KeySignature() % 12]);
  if (bits & kRedrawMeter) {
    char meter[16];
    // The beat unit is a power of two: 6 beats with unit 3 print as "6/8".
    std::snprintf(meter, sizeof meter, "%d/%d", BeatsPerMeasureAt(g_meter, now), 1 << BeatUnitAt(g_meter, now));
    // Padding to six columns wipes what a longer meter such as "12/16" left behind.
    PrintAt(w, 1, 1, "Meter%c%-6s", kArrow, meter);
  }
  if (bits & kRedrawTempo) {
    char ratio[8];
    const SongSettings& s = g_song.settings;
    FormatTempoRatio(s.tempo_ratios[s.tempo_ratio_preset % 3], ratio);
    PrintAt(w, 0, 1, "Tempo%c%03u x%s", kArrow, unsigned(TempoAt(g_tempo, now)), ratio);
  }
  if (bits & kRedrawTransport) {
    // The highlight applies to this one character; the old attribute is put back for the fields
    // drawn after it.
    const uint8_t attr = w->attr;
    w->attr = RoleHighlightAttribute(kStatusColours);
    PrintAt(w, 2, 46, "%c", g_song.recording ? 'R' : g_song.playing ? 'P' : ' ');
    w->attr = attr;
  }
  if (bits & kRedrawFileName)
    PrintAt(w, 2, 48, "%c%-*s", g_song.changed ? '*' : ' ', kFileNameCols, FileNameField().c_str());
  if (bits & kRedrawPunch) PrintAt(w, 1, 51, "%s", g_punch.enabled ? "\x19\x18" : "  ");
  if (bits & kRedrawShuttle) {
    const uint8_t flags = g_song.settings.shuttle_flags;
    PrintAt(w, 1, 48, "%c%c", ShuttleMark(flags), (flags & 4) ? '|' : ' ');
  }
  // A negative track number means no solo, and the blanks erase the word.
  if (bits & kRedrawSolo) PrintAt(w, 0, 48, "%s", g_song.settings.solo_track >= 0 ? "SOLO" : "    ");
}

int StatusButtonAt(int screen_row, int screen_col) {
  if (!g_window) return 0;
  int index = ButtonAt(g_buttons, kButtonCount, screen_row, screen_col);
  if (index < 0) return 0;
  // Letters in button order; Rewind answers with 'W', its highlighted third letter, since 'R'
  // belongs to Record.
  return "PRW"[index];
}

}  // namespace melo
