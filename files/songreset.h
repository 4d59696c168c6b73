// The new-work reset of everything a song holds: tracks, clipboard, tempo
// and meter maps, transport settings, comments, System Exclusive slots and
// region memory. Shared by the sequencer's New and the work file readers.
#pragma once

namespace melo {

// False when the maps or the comments cannot be allocated (memory is
// exhausted); the song is then empty but incomplete. `send` gives the reset
// maps to the interface.
bool ResetSong(bool send);

// Start-up: the comments, the System Exclusive slots and the regions exist
// from here on. False when the comments cannot be allocated.
bool InitSongExtras();

}  // namespace melo
