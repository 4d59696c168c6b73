// The track commands: whole tracks and their playback parameters. Except
// for Clone and Solo each acts on the track criterion: every selected track
// and the current track. The menu handlers ask with the one-value prompts;
// the routines below them are what the Track view's in-place editing, Ins,
// Del and the sort share.
//
// After a change the commands set the work-changed flag and ask for the
// redraws (kRedrawView for the view's rows, kRedrawFileName, kRedrawSolo,
// kRedrawEventCounts as they apply).
#pragma once

#include <cstdint>

namespace melo {

// The track criterion: selected, or the current track.
bool TrackChosen(int track);

// Menu handlers (Track menu).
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

// A track's patch goes out at once (Program Change on the track's port, on
// its forced channel or else the channel of its first event) after it
// changed; nothing without a patch, nor for an empty track without a forced
// channel.
void SendTrackPatch(int track);

// Solo: only the track sounds; the other tracks' mute flags are kept for
// Unsolo. The solo state travels with the track records when they move.
void SoloTrack(int track);
void UnsoloTracks();
int SoloTrackNumber();  // -1 when no solo is active
bool SavedMuteFlag(int track);

// Frees names and events and gives the track the defaults (Kill).
void ClearTrackRecord(int track);
// Ins: the records from position on move down one; track 256 must be empty
// and unnamed (false, nothing moved, otherwise). Del: the records below
// move up and an empty track enters at the end.
bool InsertEmptyTrack(int position);
void DeleteTrackRecord(int position);
// Whether a track has neither events nor names (Del asks no question then).
bool TrackIsBlank(int track);

enum class TrackSortKey : uint8_t { kName, kName2, kEvents, kPort, kChannel, kSelected };
void SortTracks(TrackSortKey key, bool descending);

}  // namespace melo
