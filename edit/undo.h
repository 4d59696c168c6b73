// One level of undo for the edit commands that rewrite events across
// tracks. Before such a command runs, the streams of the tracks it touches
// are copied aside; Undo swaps the copies with the tracks and a second Undo
// swaps them back. A cut is undone by merging the clipboard back instead.
#pragma once

#include <cstdint>

namespace melo {

enum class UndoState : uint8_t {
  kNothing,   // nothing to undo
  kCut,       // a cut can be undone
  kCommand,   // a command can be undone
  kUndone,    // the command was undone and can be redone
};

// Which tracks a command saves.
enum class UndoTracks : uint8_t {
  kSelectedAndCurrent,  // every selected track plus the current track
  kClipboardTracks,     // every track whose clipboard stream has events (pastes)
};

enum class UndoPrepared : uint8_t {
  kDeclined,       // the user declined: the command must not run
  kPrepared,       // undo is prepared, the command may run
  kWithoutUndo,    // memory was short and the user let the command run anyway
};

// Empty undo; also registers the clearing that a time base change needs,
// and the clearing when the events of a track undo would restore change
// through another command (song/redraw.h, NoteEventsChanged): undo never
// throws away later work.
void InitialiseUndo();
// Frees the saved streams, then as InitialiseUndo (New, the shell, a time
// base change, Copy, a paste run without undo).
void ClearUndo();

// Saves the chosen tracks' streams for command_name (the menu label, e.g.
// "Quantize"). When memory is short, asks whether to run without undo.
UndoPrepared PrepareUndo(UndoTracks which, const char* command_name);
// Records a cut (after its material went to the clipboard): removed_span
// says whether the cut closed the gap of span_length ticks from start, and
// moved_tracks (256 flags) which tracks' later events moved back; null
// means every chosen track. Whatever could be undone before is dropped.
void NoteCut(uint32_t start, bool removed_span, uint32_t span_length, const bool* moved_tracks = nullptr);

// Merge refilled the clipboard: a cut can no longer be undone from it.
void NoteClipboardReplaced();

bool CanUndo();
UndoState CurrentUndoState();
// The Edit menu's first item: "Undo" or "Undo '<name>'".
const char* UndoMenuLabel();
// Whether the track's stream is saved for the undo (for tests and the cut).
bool UndoSavedTrack(int track);

// The Undo command (Edit menu, Alt-F1).
void UndoCommand();

}  // namespace melo
