// Cut, Copy and Paste between the song's tracks and the clipboard: one
// clipboard stream per track number, with times counted from the From of
// the cut or copy that filled it. The workers take every choice as a
// parameter; what they ask or show goes through edit/edithooks.h. Each works
// on the tracks of the track criterion (edit/criteria.h) and refuses nothing
// itself: the commands above them are not offered while the transport runs.
#pragma once

#include <cstdint>

#include "edit/criteria.h"

namespace melo {

enum class EdgeKind : uint8_t {
  kJagged,  // notes keep their durations
  kSharp,   // a note sounding past Thru is cut there
};

enum class CutHole : uint8_t {
  kLeave,        // the time stays, empty
  kDelete,       // the later events of every chosen track move back
  kUseFilter,    // the time stays; only the events the filter passes go
};

enum class PasteHole : uint8_t {
  kChosenTracks,  // the selected tracks and the current track make room
  kAllTracks,     // every track makes room
  kNone,          // merged with the events already there
};

// Moves the events from..thru of every chosen track into the clipboard
// (emptied first) and notes the cut for Undo. The filter (null: every
// event in range) counts with kUseFilter only: a deleted hole takes the
// whole range. When memory is short for a track, asks once whether to
// go on event by event; No stops there, keeping the tracks done.
void CutRange(uint32_t from, uint32_t thru, CutHole hole, EdgeKind edge, const EventFilter* filter);

// Copies the events from..thru of every chosen track into the clipboard
// (emptied first) and clears undo. Short of memory, the tracks copied so
// far stay in the clipboard ("Some or all tracks not copied").
void CopyRange(uint32_t from, uint32_t thru, EdgeKind edge, const EventFilter* filter);

// Merges every clipboard track into the track of the same number, or into
// target (0..255) when it is not -1, `repetitions` times from `time`. With
// align each repetition starts on a measure. Prepares undo first (under the
// name "Paste", or "Paste to One track" with a target).
void PasteClipboard(uint32_t time, int repetitions, bool align, PasteHole hole, int target);

// The length of a clipboard repetition: the greatest time of a clipboard
// stream's last event, or with align the start of the measure after it.
uint32_t ClipboardLength(bool align);

}  // namespace melo
