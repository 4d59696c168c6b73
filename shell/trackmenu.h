// The Track menu's commands: each asks with its one-value prompt (or the
// Sort dialog), then runs the worker of edit/trackcmds.h on every chosen
// track. A prompt always starts from its default.
#pragma once

namespace melo {

void TrackNameCommand();      // "New name:"
void TrackName2Command();     // "New secondary name:"
void TrackStatusCommand();    // toggle mute
void TrackArchiveCommand();   // toggle archive
void TrackLoopCommand();      // "Number of repetitions:"
void TrackKeyPlusCommand();   // "Key transposition in half-steps:"
void TrackVelPlusCommand();   // "Velocity transposition:"
void TrackOffsetCommand();    // "Timing offset:"
void TrackPortCommand();      // "Port number:" 1..8
void TrackChannelCommand();   // "Forced MIDI channel (1-16, or 0 for none):"
void TrackPatchCommand();     // "Patch (0..127, or -1 for none):"
void CloneTrackCommand();
void KillTracksCommand();
void WipeTracksCommand();
void SortTracksCommand();

}  // namespace melo
