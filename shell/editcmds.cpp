#include "shell/editcmds.h"

#include <cstdint>

#include "edit/criteria.h"
#include "edit/cutpaste.h"
#include "shell/filterdialog.h"
#include "song/errors.h"
#include "song/tracks.h"
#include "ui/dialog.h"

namespace melo {

namespace {

constexpr int16_t kNoHole = 2;  // "None: merge with existing events"

struct PasteSettings {
  int16_t repetitions = 1;
  int16_t hole = kNoHole;
  int16_t align = 1;
};

struct Settings {
  int16_t cut_edge = 0;
  int16_t cut_hole = 0;
  int16_t copy_edge = 0;
  int16_t copy_filter = 0;
  PasteSettings paste;
  PasteSettings paste_one;
};

Settings g_settings;

const char kEdgeChoices[] = "Edge kind\0Jagged\0Sharp\0";

DialogItem g_cut_items[] = {
    {2, 3, kEdgeChoices, DI_CHOICE, 0, 0, nullptr},
    {2, 25, "Hole\0Leave hole\0Delete hole\0Use event filter...\0", DI_CHOICE, 0, 0, nullptr},
    {9, 3, "From:", DI_TIME, 0, 0, nullptr},
    {9, 25, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_cut_table = {"Cut", 17, 60, 4, g_cut_items};

DialogItem g_copy_items[] = {
    {2, 3, kEdgeChoices, DI_CHOICE, 0, 0, nullptr},
    {2, 25, "Use event filter...", DI_CHECK, 0, 1, nullptr},
    {8, 3, "From:", DI_TIME, 0, 0, nullptr},
    {8, 25, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_copy_table = {"Copy", 15, 50, 4, g_copy_items};

DialogItem g_paste_items[] = {
    {2, 3, "Repetitions:", DI_INT, 1, 32767, nullptr},
    {4, 3, "Hole kind\0Selected track(s)\0All tracks\0None: merge with existing events\0", DI_CHOICE, 0, 0, nullptr},
    {10, 3, "Align repetitions on measures", DI_CHECK, 0, 1, nullptr},
    {13, 3, "Starting at time:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_paste_table = {"Paste", 20, 45, 4, g_paste_items};

// The range from the markers; the markers themselves do not move.
struct Range {
  int32_t from = static_cast<int32_t>(g_song.from);
  int32_t thru = static_cast<int32_t>(g_song.thru);
};

uint32_t Tick(int32_t time) { return static_cast<uint32_t>(time); }

// The dialog, then the worker; false when the user cancelled.
bool AskPaste(const char* title, PasteSettings& kept, int32_t* time) {
  PasteSettings s = kept;
  *time = static_cast<int32_t>(g_song.settings.now);
  g_paste_table.title = title;
  const int result = RunDialog(&g_paste_table, &s.repetitions, &s.hole, &s.align, time);
  if (result != kDialogAccepted) return false;
  kept = s;
  return true;
}

}  // namespace

void ResetEditCommandSettings() { g_settings = Settings{}; }

void CopyCommand() {
  Range range;
  int16_t edge = g_settings.copy_edge;
  int16_t use_filter = g_settings.copy_filter;
  if (RunDialog(&g_copy_table, &edge, &use_filter, &range.from, &range.thru) != kDialogAccepted) return;
  g_settings.copy_edge = edge;
  g_settings.copy_filter = use_filter;
  EventFilter* filter = nullptr;
  if (use_filter) {
    filter = &SharedEditFilter();
    if (EditEventFilter(*filter, "Please enter copy criteria...") != kDialogAccepted) return;
  }
  CopyRange(Tick(range.from), Tick(range.thru), static_cast<EdgeKind>(edge), filter);
}

void CutCommand() {
  Range range;
  int16_t edge = g_settings.cut_edge;
  int16_t hole = g_settings.cut_hole;
  if (RunDialog(&g_cut_table, &edge, &hole, &range.from, &range.thru) != kDialogAccepted) return;
  g_settings.cut_edge = edge;
  g_settings.cut_hole = hole;
  const CutHole kind = static_cast<CutHole>(hole);
  EventFilter* filter = nullptr;
  if (kind == CutHole::kUseFilter) {
    filter = &SharedEditFilter();
    if (EditEventFilter(*filter, "Please enter cut criteria...") != kDialogAccepted) return;
  }
  CutRange(Tick(range.from), Tick(range.thru), kind, static_cast<EdgeKind>(edge), filter);
}

void PasteCommand() {
  int32_t time = 0;
  if (!AskPaste("Paste", g_settings.paste, &time)) return;
  const PasteSettings& s = g_settings.paste;
  PasteClipboard(Tick(time), s.repetitions, s.align != 0, static_cast<PasteHole>(s.hole), -1);
}

void PasteToOneTrackCommand() {
  const int target = CommandTrack();
  if (target < 0) return;
  int32_t time = 0;
  if (!AskPaste("Paste to one track", g_settings.paste_one, &time)) return;
  const PasteSettings& s = g_settings.paste_one;
  if (s.repetitions < 1) {
    ReportError("Repetitions must be greater than zero!", "Nothing done");
    return;
  }
  PasteClipboard(Tick(time), s.repetitions, s.align != 0, static_cast<PasteHole>(s.hole), target);
}

}  // namespace melo
