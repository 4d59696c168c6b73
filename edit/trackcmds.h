// The track commands' workers: whole tracks and their playback parameters.
// Except for Clone and Solo each acts on the track criterion: every selected
// track and the current track. The Track menu's commands ask for the values
// (shell/trackmenu.h); the Track view's in-place editing, Ins and Del share
// the routines here.
//
// After a change the commands set the work-changed flag and ask for the
// redraws (kRedrawView for the view's rows, kRedrawFileName, kRedrawSolo,
// kRedrawEventCounts as they apply).
#pragma once

#include <cstdint>

namespace melo {

// Workers of the Track menu, each on every chosen track (the criterion of
// edit/criteria.h). The values are the stored ones: port 0..7, forced
// channel -1 (none) or 0..15, patch -1 (none) or 0..127.
void NameChosenTracks(bool secondary, const char* text);  // empty or null: no name
void ToggleChosenTracksMuted();
void ToggleChosenTracksArchived();
enum class TrackParameter : uint8_t { kLoopCount, kKeyPlus, kVelPlus, kTimeOffset, kPort, kForcedChannel, kPatch };
// A new patch is also sent at once.
void SetChosenTracksParameter(TrackParameter which, int value);
void KillChosenTracks();
void WipeChosenTracks();
// Events, parameters, names, mute and bit 3 of source onto an empty target
// (an error box, false, otherwise; also when memory is short).
bool CloneTrackTo(int source, int target);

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
