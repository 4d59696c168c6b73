/*
 * Keeps one level of undo for event edits, as a snapshot of whole tracks or, after a cut, as a
 * record of how to put the clipboard back. PrepareUndo must run before a command changes events;
 * UndoCommand then swaps the saved streams with the song's, and a second call swaps them again,
 * which makes it a redo. A cut copies no streams and can be undone once. The state variable
 * decides which of these applies, and changes to the events concerned, to the time base or, after
 * a cut, to the clipboard discard what is held.
 */
#include "edit/undo.h"

#include <cstdio>
#include <cstring>

#include "edit/criteria.h"
#include "edit/edithooks.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

namespace {

static const char kModule[] = "undo";

constexpr int kNameSize = 40;

// Where the clipboard's events belong: start is added to their times when they are merged back.
// span_length counts only if removed_span is set.
struct CutRecord {
  uint32_t start;
  bool removed_span;
  uint32_t span_length;
};

// Holds the events from before the command, or after an undo the command's result.
Stream g_streams[kTrackCount];
// For a command it marks the tracks with a saved stream, empty ones included; for a cut, the
// tracks whose later events moved up.
bool g_saved[kTrackCount];
char g_name[kNameSize];
// The 8 extra bytes cover the word, space and quotes (7) and the terminator, so a full name of 39
// characters still fits.
char g_label[kNameSize + 8] = "Undo";
UndoState g_state = UndoState::kNothing;
CutRecord g_cut;
bool g_rescaler_registered = false;

// What undo would restore: the saved tracks, or with a cut every track
// (the clipboard goes back into any of them).
void OnEventsChanged(int track) {
  if (g_state == UndoState::kNothing) return;
  if (g_state == UndoState::kCut || track < 0 || track >= kTrackCount || g_saved[track]) ClearUndo();
}

void SetLabel(bool with_name) {
  if (with_name)
    snprintf(g_label, sizeof g_label, "Undo '%s'", g_name);
  else
    snprintf(g_label, sizeof g_label, "Undo");
}

// Does not free the saved streams; ClearUndo does that first.
void Reset() {
  for (bool& saved : g_saved) saved = false;
  g_name[0] = 0;
  SetLabel(false);
  g_state = UndoState::kNothing;
  g_cut = CutRecord{};
}

void FreeSavedStreams() {
  for (Stream& s : g_streams) FreeStream(s);
}

// Saved copies would hold times of the old base.
void ClearOnTimeBaseChange(int, int) { ClearUndo(); }

bool ChosenTrack(UndoTracks which, int track) {
  if (which == UndoTracks::kClipboardTracks) return g_song.clipboard[track].count > 0;
  return TrackChosen(track);
}

// Swaps the streams without cloning, so undo and redo need no new memory. A track saved while
// empty takes part too and becomes empty again.
void ExchangeSavedStreams() {
  for (int t = 0; t < kTrackCount; ++t) {
    if (!g_saved[t]) continue;
    Stream kept = g_song.tracks[t].events;
    g_song.tracks[t].events = g_streams[t];
    g_streams[t] = kept;
  }
}

void UndoCut() {
  for (int t = 0; t < kTrackCount; ++t) {
    Stream& events = g_song.tracks[t].events;
    // The gap is opened before the clipboard is merged in; the other way round the returned events
    // would be shifted as well. With start 1000 and span 480, an event that followed the cut goes
    // from 1000 back to 1480, and a clipboard event at 20 returns to 1020.
    if (g_cut.removed_span && g_saved[t]) ShiftTimes(events, g_cut.start, static_cast<int32_t>(g_cut.span_length));
    Stream& clip = g_song.clipboard[t];
    if (clip.count == 0) continue;
    Stream merged;
    if (!MergeStreams(merged, events, true, clip, true, static_cast<int32_t>(g_cut.start))) {
      MELO_INTERNAL_ERROR("Unpredicted lack of memory");
      break;
    }
    events = merged;
  }
  for (bool& saved : g_saved) saved = false;
  g_name[0] = 0;
  SetLabel(false);
  g_state = UndoState::kNothing;
}

}  // namespace

void InitialiseUndo() {
  if (!g_rescaler_registered) g_rescaler_registered = AddTimeBaseRescaler(ClearOnTimeBaseChange);
  SetEventsChangedHandler(OnEventsChanged);
  Reset();
}

void ClearUndo() {
  FreeSavedStreams();
  Reset();
}

UndoPrepared PrepareUndo(UndoTracks which, const char* command_name) {
  bool short_of_memory = false;
  for (int t = 0; t < kTrackCount; ++t) {
    // Old copies are released as the loop goes, which frees memory for the new ones.
    FreeStream(g_streams[t]);
    g_saved[t] = false;
    if (short_of_memory || !ChosenTrack(which, t)) continue;
    const Stream& events = g_song.tracks[t].events;
    // An empty track needs no copy but is still marked, so undo can remove what the command puts
    // there.
    if (events.count > 0 && !CloneStream(events, g_streams[t])) {
      short_of_memory = true;
      continue;
    }
    g_saved[t] = true;
  }
  if (short_of_memory) {
    // A partial snapshot would restore only some of the tracks, so it is dropped whole. The
    // earlier undo is gone by now even if the user declines.
    ClearUndo();
    EditBeep();
    return EditAskYesNo("Command cannot be \"Undone\" later -- do it anyway?", 1) ? UndoPrepared::kWithoutUndo
                                                                               : UndoPrepared::kDeclined;
  }
  snprintf(g_name, sizeof g_name, "%s", command_name ? command_name : "");
  SetLabel(true);
  g_state = UndoState::kCommand;
  return UndoPrepared::kPrepared;
}

void NoteCut(uint32_t start, bool removed_span, uint32_t span_length, const bool* moved_tracks) {
  // The saved flags of an earlier command must not make Undo shift tracks
  // this cut never touched.
  FreeSavedStreams();
  g_cut = CutRecord{start, removed_span, span_length};
  for (int t = 0; t < kTrackCount; ++t)
    g_saved[t] = removed_span && (moved_tracks ? moved_tracks[t] : TrackChosen(t));
  snprintf(g_name, sizeof g_name, "Cut");
  SetLabel(true);
  g_state = UndoState::kCut;
}

void NoteClipboardReplaced() {
  // Undoing a cut takes its events from the clipboard; a snapshot does not depend on it and stays
  // valid.
  if (g_state == UndoState::kCut) ClearUndo();
}

bool CanUndo() { return g_state != UndoState::kNothing; }

UndoState CurrentUndoState() { return g_state; }

const char* UndoMenuLabel() { return g_label; }

bool UndoSavedTrack(int track) { return track >= 0 && track < kTrackCount && g_saved[track]; }

void UndoCommand() {
  if (g_state == UndoState::kNothing) {
    ReportError("Nothing to Undo!", "");
    return;
  }
  EditPleaseWait(true);
  switch (g_state) {
    case UndoState::kCut:
      UndoCut();
      break;
    case UndoState::kCommand:
      ExchangeSavedStreams();
      SetLabel(false);
      g_state = UndoState::kUndone;
      break;
    case UndoState::kUndone:
      ExchangeSavedStreams();
      SetLabel(true);
      g_state = UndoState::kCommand;
      break;
    case UndoState::kNothing:
      break;
  }
  NoteTracksChanged();
  // Runs after the exchange, since the song's end depends on the events now in the tracks.
  ComputeSongEnd();
  // The events differ from what was saved, either way round.
  g_song.changed = true;
  RequestRedraw(kRedrawEventCounts | kRedrawView | kRedrawFileName | kRedrawMarkers);
  EditPleaseWait(false);
}

}  // namespace melo
