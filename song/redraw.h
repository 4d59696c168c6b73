// Redraw requests: the song model says which parts of the status display
// its changes touch; the main loop installs the handler that collects them.
#pragma once

#include <cstdint>

namespace melo {

enum RedrawBits : uint16_t {
  kRedrawEventCounts = 1,
  kRedrawKey = 2,
  kRedrawMeter = 4,
  kRedrawTempo = 8,
  kRedrawTransport = 16,
  kRedrawFileName = 32,
  kRedrawPunch = 64,
  kRedrawShuttle = 128,
  kRedrawSolo = 512,
  // Not a status field: the position window's From, Now and Thru.
  kRedrawMarkers = 1024,
  // Not a status field: the current view's contents (track rows, events).
  kRedrawView = 2048,
  kRedrawAll = 0xFFFF,
};

// Null restores the default, which ignores requests.
void SetRedrawHandler(void (*handler)(uint16_t bits));
void RequestRedraw(uint16_t bits);

// Edits that rewrite track streams behind the transport's back tell it here,
// so that playback re-reads the tracks before it goes on. Null: ignored.
void SetTracksChangedHandler(void (*handler)());
void NoteTracksChanged();

// The one mark for a change to the events of a track (-1: of any track)
// made by anything but the undoable edit command that is running: Kill,
// Wipe, Clone, and later recording, the views' event edits, step recording
// and MSL. It tells the transport (NoteTracksChanged) and the handler, with
// which undo drops what it could no longer restore. Null: ignored.
void SetEventsChangedHandler(void (*handler)(int track));
void NoteEventsChanged(int track);

}  // namespace melo
