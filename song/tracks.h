// The track table and the song-level values every part of the program shares.
//
// 256 tracks (0-255 inside, shown 1-256), each with its event stream and
// playback parameters, followed by the song settings that are reset with the
// tracks. Part of module "stream".
#pragma once

#include <cstdint>

#include "song/stream.h"

namespace melo {

constexpr int kTrackCount = 256;

enum TrackFlag : uint8_t {
  kTrackSelected = 1,
  kTrackMuted = 2,
  kTrackBit3 = 8,  // kept and copied with the track; no command tests it
  kTrackArchived = 16,
};

struct Track {
  Stream events;
  int16_t time_offset = 0;    // -32767..32767 ticks added at playback
  char* name = nullptr;       // null = no name
  char* name2 = nullptr;      // shown as "Name2"
  int8_t forced_channel = -1; // -1 = events keep their channels; 0-15
  int8_t key_plus = 0;        // -127..127 semitones
  int8_t vel_plus = 0;        // -127..127
  uint8_t port = 0;           // 0..7, shown 1-8
  uint8_t flags = kTrackMuted;
  uint16_t loop_count = 1;    // 1..9999
  int8_t patch = -1;          // -1 = none; 0..127
};

constexpr uint32_t kDefaultStopTime = 0xFFFFFF;

// Reset together with the tracks.
struct SongSettings {
  int16_t solo_track = -1;
  uint32_t now = 0;
  uint32_t edit_position = 0;  // of the Measure and Note views and step recording
  uint8_t tempo_ratio_preset = 1;
  uint8_t tempo_ratios[3] = {32, 64, 128};
  uint32_t rewind_time = 0;
  uint32_t stop_time = kDefaultStopTime;
  uint16_t selected_count = 0;
  uint8_t shuttle_flags = 0;  // bit 1 rewind, bit 2 stop, bit 3 restart
};

struct Song {
  Track tracks[kTrackCount];
  SongSettings settings;
  uint16_t current_track = 0;
  uint32_t from = 0;
  uint32_t thru = 0;       // inclusive
  uint32_t song_end = 0;   // time of the latest last event over all tracks
  bool changed = false;    // the work-changed flag
  bool playing = false;
  bool recording = false;
  // One stream per track position, filled by cut and copy and by merging a
  // work file; emptied by a new work.
  Stream clipboard[kTrackCount];
};

// The song being edited.
extern Song g_song;

void InitTrackTable();   // defaults for every track, then the song settings
void ClearTrackTable();  // frees every stream and name, then initialises
void EmptyClipboard();

// Frees the old string; an empty or absent text leaves null. False when the
// copy cannot be allocated (the field is then null).
bool SetTrackName(char*& field, const char* text);

// The play parameters the interface's interrupt handler reads while the
// song plays: each field has its one setter, which writes it with the
// interrupt held (Driver().hold_interrupt), so that the handler reads the
// value before or after, and the change reaches its thread. Every change
// the transport allows while playing (the Track view's cells and keys, the
// Track menu, the selection, solo) goes through them. Whole records move
// only while the song is idle (sort, insert, delete, loading). An invalid
// track is an internal error and changes nothing.
void SetTrackFlag(int track, uint8_t flag, bool on);  // kTrackMuted, kTrackSelected, ...
void SetTrackLoopCount(int track, uint16_t count);
void SetTrackKeyPlus(int track, int8_t key_plus);
void SetTrackVelPlus(int track, int8_t vel_plus);
void SetTrackTimeOffset(int track, int16_t offset);
void SetTrackPort(int track, uint8_t port);
void SetTrackForcedChannel(int track, int8_t channel);
void SetTrackPatch(int track, int8_t patch);

// Keeps the interrupt held while it lives, so that the handler sees several
// changes at once (a solo, the whole selection); the setters nest inside.
class TrackChangesHeld {
 public:
  TrackChangesHeld();
  ~TrackChangesHeld();
  TrackChangesHeld(const TrackChangesHeld&) = delete;
  TrackChangesHeld& operator=(const TrackChangesHeld&) = delete;
};

void SelectTrack(int track, bool on);
void ToggleTrackSelection(int track);
void SelectAllTracks(bool on);
void InvertTrackSelection();
uint16_t RecountSelectedTracks();
inline bool TrackSelected(int track) { return g_song.tracks[track].flags & kTrackSelected; }

// The track single-track commands act on: the current track when none is
// selected or only it is; otherwise -1 (the caller refuses).
int CommandTrack();

uint32_t ComputeSongEnd();  // also stores it in g_song.song_end

Event* TrackRange(int track, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end);

// An optional + or - followed only by digits (a sign alone counts, and so
// does an empty text); false for null.
bool IsNumericText(const char* text);
// Removes leading and trailing blanks in place.
void TrimText(char* text);

}  // namespace melo
