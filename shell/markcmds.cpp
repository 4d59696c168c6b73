#include "shell/markcmds.h"

#include <cstdint>

#include "shell/regionwin.h"
#include "song/errors.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/tracks.h"
#include "ui/dialog.h"

namespace melo {

namespace {

uint32_t Now() { return g_song.settings.now; }

// A time entry that starts from the given time; false when cancelled. The
// entry field holds 31 bits, so a larger start shows as the largest it can.
bool AskTime(const char* prompt, uint32_t start, uint32_t* result) {
  int32_t t = start > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(start);
  if (!PromptTime(&t, prompt)) return false;
  *result = uint32_t(t < 0 ? 0 : t);
  return true;
}

// The Punch-In settings dialog: the check box, then the in and out times
// one above the other with their frames in line.
DialogItem g_punch_items[] = {
    {2, 4, "Enabled", DI_CHECK, 0, 1, nullptr},
    {5, 4, "In time:", DI_TIME, 0, 0, nullptr},
    {8, 3, "Out time:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_punch_dialog = {"Punch-In settings", 15, 30, 3, g_punch_items};

}  // namespace

void FromValueCommand() {
  uint32_t t;
  if (AskTime("Enter value for From marker:", g_song.from, &t)) SetFromMarker(t);
}

void ThruValueCommand() {
  uint32_t t;
  if (AskTime("Enter value for Thru marker:", g_song.thru, &t)) SetThruMarker(t);
}

void FromIsNowCommand() { SetFromMarker(Now()); }
void ThruIsNowCommand() { SetThruMarker(Now()); }
void FromIsStartCommand() { SetFromMarker(0); }
void ThruIsEndCommand() { SetThruMarker(ComputeSongEnd()); }

void RegionMemoryCommand() { RunRegionWindow(); }

void GotoTimeCommand() {
  uint32_t t;
  if (AskTime("Goto time:", Now(), &t)) GoToTime(t);
}

void GotoFromCommand() { GoToTime(g_song.from); }
void GotoThruCommand() { GoToTime(g_song.thru); }
void GotoBeginningCommand() { GoToTime(0); }
void GotoEndCommand() { GoToTime(ComputeSongEnd()); }
void PreviousMeasureCommand() { GoToTime(PreviousMeasureTarget(Now())); }
void NextMeasureCommand() { GoToTime(NextMeasureTarget(Now())); }
void PreviousBeatCommand() { GoToTime(PreviousBeat(g_meter, Now())); }
void NextBeatCommand() { GoToTime(NextBeat(g_meter, Now())); }

void PunchInCommand() {
  // The dialog edits copies: Cancel keeps the settings, and a refused entry
  // comes back with what the user typed.
  int16_t enabled = g_punch.enabled ? 1 : 0;
  int32_t in_time = g_punch.in_time > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(g_punch.in_time);
  int32_t out_time = g_punch.out_time > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(g_punch.out_time);
  while (RunDialog(&g_punch_dialog, &enabled, &in_time, &out_time) == kDialogAccepted) {
    const uint32_t in = uint32_t(in_time < 0 ? 0 : in_time);
    const uint32_t out = uint32_t(out_time < 0 ? 0 : out_time);
    if (!PunchTimesValid(enabled != 0, in, out)) {
      ReportError("Punch-in time must be less than Punch-out time", "");
      continue;
    }
    g_punch.enabled = enabled != 0;
    g_punch.in_time = in;
    g_punch.out_time = out;
    g_song.changed = true;
    RequestRedraw(kRedrawFileName);
    break;
  }
  RequestRedraw(kRedrawPunch);
}

}  // namespace melo
