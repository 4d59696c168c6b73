// Cut, Copy and Paste. Block addresses are fetched again after every
// allocation, since the heap may move blocks then.
#include "edit/cutpaste.h"

#include <cstdio>

#include "edit/editframe.h"
#include "edit/edithooks.h"
#include "edit/undo.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tracks.h"

namespace melo {

static const char kModule[] = "edit";

namespace {

bool Passes(const Event& e, const EventFilter* filter) { return filter == nullptr || EventPassesFilter(e, *filter); }

// The clipboard's copy of an event: its time counted from `from` and, with a
// sharp edge, a note that sounds past thru cut there.
Event ClipboardEvent(const Event& e, uint32_t from, uint32_t thru, EdgeKind edge) {
  Event c = e;
  const uint32_t t = EventTime(e);
  SetEventTime(c, t - from);
  if (edge == EdgeKind::kSharp && EventKindOf(e) == kNote && t + EventDuration(e) > thru) SetEventDuration(c, static_cast<uint16_t>(thru - t));
  return c;
}

// A stream cut down to the events it holds; freed when it holds none.
void Shrink(Stream& s, uint32_t n) {
  if (n == 0) {
    FreeStream(s);
  } else if (n < s.count) {
    ResizeStream(s, n);  // shrinking a block does not fail
  }
}

// One cut ----------------------------------------------------------------

struct Cut {
  uint32_t from;
  uint32_t thru;
  EdgeKind edge;
  const EventFilter* filter;
  bool asked_slow;  // the slow-method question was answered Yes
};

// The track's whole block becomes the clipboard stream.
void CutWholeTrack(const Cut& cut, int t) {
  Stream& track = g_song.tracks[t].events;
  Stream& clip = g_song.clipboard[t];
  clip = track;
  track = Stream{};
  Event* e = StreamEvents(clip);
  for (uint32_t i = 0; i < clip.count; ++i) e[i] = ClipboardEvent(e[i], cut.from, cut.thru, cut.edge);
}

// A new block for the track and one for the clipboard; false when either
// cannot be had (nothing changed then).
bool CutFast(const Cut& cut, int t, uint32_t first, uint32_t end) {
  Stream& track = g_song.tracks[t].events;
  Stream& clip = g_song.clipboard[t];
  const uint32_t count = track.count;
  if (!AllocStream(clip, end - first)) return false;
  Stream kept;
  if (!AllocStream(kept, count)) {
    FreeStream(clip);
    return false;
  }
  const Event* old = StreamEvents(track);
  Event* to_clip = StreamEvents(clip);
  Event* to_keep = StreamEvents(kept);
  uint32_t n_clip = 0, n_keep = 0;
  for (uint32_t i = 0; i < first; ++i) to_keep[n_keep++] = old[i];
  for (uint32_t i = first; i < end; ++i) {
    if (Passes(old[i], cut.filter))
      to_clip[n_clip++] = ClipboardEvent(old[i], cut.from, cut.thru, cut.edge);
    else
      to_keep[n_keep++] = old[i];
  }
  for (uint32_t i = end; i < count; ++i) to_keep[n_keep++] = old[i];
  Shrink(clip, n_clip);
  Shrink(kept, n_keep);
  FreeStream(track);
  track = kept;
  return true;
}

void ShowSlowProgress(uint32_t left) {
  char line[64];
  std::snprintf(line, sizeof line, "SLOW METHOD: %u left to do....", static_cast<unsigned>(left));
  EditProgress(line);
}

// Event by event: each event that passes is appended to the clipboard
// first and taken from the track only once it is there, so that nothing is
// lost when memory runs out. False when an append failed.
bool CutSlow(const Cut& cut, int t, uint32_t first, uint32_t end) {
  Stream& track = g_song.tracks[t].events;
  Stream& clip = g_song.clipboard[t];
  bool ok = true;
  uint32_t i = first;
  ShowSlowProgress(end - i);
  while (i < end) {
    const uint32_t left = end - i;
    if (left % 100 == 0) ShowSlowProgress(left);
    const Event e = StreamEvents(track)[i];
    if (!Passes(e, cut.filter)) {
      ++i;
      continue;
    }
    if (!InsertEvent(clip, clip.count, ClipboardEvent(e, cut.from, cut.thru, cut.edge))) {
      MELO_INTERNAL_ERROR("Cannot append to the clipboard");
      ok = false;
      break;
    }
    DeleteEvent(track, i);
    --end;
  }
  EditProgress("");
  return ok;
}

enum class TrackCut : uint8_t { kDone, kStopped };

TrackCut CutTrack(Cut& cut, int t) {
  uint32_t first = 0, end = 0;
  if (!EventsInRange(t, cut.from, cut.thru, &first, &end)) return TrackCut::kDone;
  const Stream& track = g_song.tracks[t].events;
  if (cut.filter == nullptr && first == 0 && end == track.count) {
    CutWholeTrack(cut, t);
    return TrackCut::kDone;
  }
  if (CutFast(cut, t, first, end)) return TrackCut::kDone;
  if (!cut.asked_slow) {
    EditBeep();
    if (EditAskYesNo("Low memory: Must use SLOW method. Go ahead?", 1) != 1) return TrackCut::kStopped;
    cut.asked_slow = true;
  }
  return CutSlow(cut, t, first, end) ? TrackCut::kDone : TrackCut::kStopped;
}

// Paste --------------------------------------------------------------------

uint32_t ClipboardTotal() {
  uint32_t total = 0;
  for (const Stream& s : g_song.clipboard) total += s.count;
  return total;
}

bool MakesRoom(PasteHole hole, int t) {
  return hole == PasteHole::kAllTracks || (hole == PasteHole::kChosenTracks && TrackChosen(t));
}

}  // namespace

void CutRange(uint32_t from, uint32_t thru, CutHole hole, EdgeKind edge, const EventFilter* filter) {
  // A range given backwards holds nothing and removes no time.
  const bool backwards = thru < from;
  const bool delete_hole = hole == CutHole::kDelete && !backwards;
  const uint32_t length = backwards ? 0 : thru - from;
  EditPleaseWait(true);
  EmptyClipboard();
  Cut cut = {from, thru, edge, hole == CutHole::kUseFilter ? filter : nullptr, false};
  // Only the tracks whose later events really moved back re-open the gap
  // when the cut is undone.
  bool slid[kTrackCount] = {};
  for (int t = 0; t < kTrackCount && !backwards; ++t) {
    if (!TrackChosen(t)) continue;
    if (CutTrack(cut, t) == TrackCut::kStopped) break;
    if (delete_hole) {
      SlideTimesEarlier(g_song.tracks[t].events, thru, length);
      slid[t] = true;
    }
  }
  NoteCut(from, delete_hole, length, slid);
  AfterEventsChanged();
  EditPleaseWait(false);
}

void CopyRange(uint32_t from, uint32_t thru, EdgeKind edge, const EventFilter* filter) {
  EditPleaseWait(true);
  EmptyClipboard();
  ClearUndo();
  bool short_of_memory = false;
  for (int t = 0; t < kTrackCount && thru >= from; ++t) {
    uint32_t first = 0, end = 0;
    if (!TrackChosen(t) || !EventsInRange(t, from, thru, &first, &end)) continue;
    Stream& clip = g_song.clipboard[t];
    if (!AllocStream(clip, end - first)) {
      short_of_memory = true;
      break;
    }
    const Event* events = StreamEvents(g_song.tracks[t].events);
    Event* copies = StreamEvents(clip);
    uint32_t n = 0;
    for (uint32_t i = first; i < end; ++i)
      if (Passes(events[i], filter)) copies[n++] = ClipboardEvent(events[i], from, thru, edge);
    Shrink(clip, n);
  }
  RequestRedraw(kRedrawEventCounts);
  EditPleaseWait(false);
  if (short_of_memory) ReportError("Not enough memory", "Some or all tracks not copied");
}

uint32_t ClipboardLength(bool align) {
  uint32_t length = 0;
  for (const Stream& s : g_song.clipboard) {
    if (s.count == 0) continue;
    const uint32_t last = EventTime(StreamEvents(s)[s.count - 1]);
    if (last > length) length = last;
  }
  if (!align) return length;
  MeasureBeatTick next = TimeToMbt(g_meter, length);
  next.measure += 1;
  next.beat = 1;
  next.tick = 0;
  return MbtToTime(g_meter, next);
}

void PasteClipboard(uint32_t time, int repetitions, bool align, PasteHole hole, int target) {
  if (repetitions < 1) return;
  if (target >= kTrackCount) {
    MELO_INTERNAL_ERROR("range error");
    return;
  }
  const bool one_track = target >= 0;
  const UndoPrepared undo = PrepareUndo(one_track ? UndoTracks::kSelectedAndCurrent : UndoTracks::kClipboardTracks,
                                        one_track ? "Paste to One track" : "Paste");
  if (undo == UndoPrepared::kDeclined) return;
  const uint32_t total = ClipboardTotal();
  if (undo == UndoPrepared::kPrepared && FreeEventRoom() < uint64_t(repetitions) * total) {
    EditBeep();
    // An undo kept for a paste that did not run would name it wrongly.
    ClearUndo();
    if (EditAskYesNo("Command cannot be \"Undone\" later - do it anyway?", 1) != 1) return;
  }
  const uint32_t length = ClipboardLength(align);
  const uint32_t room = static_cast<uint32_t>(uint64_t(repetitions) * length);
  if (hole != PasteHole::kNone && room > 0) {
    for (int t = 0; t < kTrackCount; ++t)
      if (MakesRoom(hole, t)) ShiftTimes(g_song.tracks[t].events, time, static_cast<int32_t>(room));
  }

  EditPleaseWait(true);
  bool consume = false;
  bool incomplete = false;
  for (int i = 0; i < kTrackCount && !incomplete; ++i) {
    Stream& clip = g_song.clipboard[i];
    if (clip.count == 0) continue;
    Stream& destination = g_song.tracks[one_track ? target : i].events;
    for (int j = 0; j < repetitions; ++j) {
      const int32_t offset = static_cast<int32_t>(time + uint32_t(j) * length);
      if (MergeStreams(destination, destination, true, clip, consume, offset)) continue;
      // Taking the clipboard's block apart as it goes in may leave room.
      consume = true;
      if (!MergeStreams(destination, destination, true, clip, true, offset) || j + 1 < repetitions) {
        incomplete = true;
        break;
      }
    }
  }
  if (consume) EmptyClipboard();
  AfterEventsChanged();
  EditPleaseWait(false);
  if (incomplete) ReportError("Not enough memory", "Incomplete paste");
}

}  // namespace melo
