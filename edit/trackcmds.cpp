// The track commands: parameters, toggles, kill, wipe, clone, solo, the
// sort and the record moves of the Track view's Ins and Del.
#include "edit/trackcmds.h"

#include <cstring>
#include <utility>

#include "edit/criteria.h"
#include "edit/edithooks.h"
#include "edit/undo.h"
#include "song/driverlink.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tracks.h"

namespace melo {

namespace {

static const char kModule[] = "trackcmds";

constexpr uint16_t kChangeRedraws = kRedrawView | kRedrawFileName | kRedrawEventCounts;

// The mute flags from before the solo, one per track position; meaningful
// only while a solo is active (g_song.settings.solo_track >= 0).
bool g_saved_mute[kTrackCount];

bool ValidTrack(int track) { return track >= 0 && track < kTrackCount; }

bool SoloActive() { return ValidTrack(g_song.settings.solo_track); }

void NoteChanged(uint16_t redraws) {
  g_song.changed = true;
  RequestRedraw(redraws);
}

// The song after a change to streams or to the order of the records.
void NoteStreamsChanged() {
  RecountSelectedTracks();
  ComputeSongEnd();
  NoteTracksChanged();
  NoteChanged(kChangeRedraws);
}

template <typename Apply>
void ForEachChosen(Apply apply) {
  for (int t = 0; t < kTrackCount; ++t) {
    if (TrackChosen(t)) apply(g_song.tracks[t], t);
  }
}

void ToggleFlag(uint8_t flag) {
  TrackChangesHeld held;  // the handler sees every chosen track change at once
  ForEachChosen([&](Track& t, int track) { SetTrackFlag(track, flag, !(t.flags & flag)); });
  NoteChanged(kRedrawView | kRedrawFileName);
}

void EndSoloIfOn(int track) {
  if (g_song.settings.solo_track == track) UnsoloTracks();
}

// A record leaving position `from` for `to`, keeping its solo state.
void MoveRecord(int from, int to) {
  g_song.tracks[to] = g_song.tracks[from];
  g_saved_mute[to] = g_saved_mute[from];
  if (g_song.settings.solo_track == from) g_song.settings.solo_track = static_cast<int16_t>(to);
}

void SwapRecords(int a, int b) {
  std::swap(g_song.tracks[a], g_song.tracks[b]);
  std::swap(g_saved_mute[a], g_saved_mute[b]);
  int16_t& solo = g_song.settings.solo_track;
  if (solo == a) {
    solo = static_cast<int16_t>(b);
  } else if (solo == b) {
    solo = static_cast<int16_t>(a);
  }
}

// A fresh record at a position whose old record has moved away or been
// freed. Within a solo it is muted like every other silent track, and
// muted is also its own flag.
void PutEmptyRecord(int position) {
  g_song.tracks[position] = Track{};
  g_saved_mute[position] = true;
}

// Moved records take the undo copies' track numbers away from them.
void AfterRecordsMoved() {
  ClearUndo();
  NoteStreamsChanged();
}

int CompareNames(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a == nullptr) - (b == nullptr);
  return std::strcmp(a, b);  // compares as unsigned characters
}

int CompareUnsigned(unsigned a, unsigned b) { return (a > b) - (a < b); }

int CompareRecords(const Track& j, const Track& d, TrackSortKey key) {
  switch (key) {
    case TrackSortKey::kName:
      return CompareNames(j.name, d.name);
    case TrackSortKey::kName2:
      return CompareNames(j.name2, d.name2);
    case TrackSortKey::kEvents:
      return CompareUnsigned(j.events.count, d.events.count);
    case TrackSortKey::kPort:
      return CompareUnsigned(j.port, d.port);
    case TrackSortKey::kChannel:
      // Sign-extended to 16 bits, so "none" sorts above every channel.
      return CompareUnsigned(static_cast<uint16_t>(int16_t{j.forced_channel}),
                             static_cast<uint16_t>(int16_t{d.forced_channel}));
    case TrackSortKey::kSelected:
      return CompareUnsigned(j.flags & kTrackSelected, d.flags & kTrackSelected);
  }
  return 0;
}

}  // namespace

// Parameter workers ---------------------------------------------------------

void NameChosenTracks(bool secondary, const char* text) {
  char* Track::*field = secondary ? &Track::name2 : &Track::name;
  ForEachChosen([&](Track& t, int) {
    if (!SetTrackName(t.*field, text)) ReportError("Insufficient memory", "Name not changed");
  });
  NoteChanged(kRedrawView | kRedrawFileName);
}

void ToggleChosenTracksMuted() { ToggleFlag(kTrackMuted); }
void ToggleChosenTracksArchived() { ToggleFlag(kTrackArchived); }

void SetChosenTracksParameter(TrackParameter which, int value) {
  {
    TrackChangesHeld held;  // the handler sees every chosen track change at once
    ForEachChosen([&](Track&, int track) {
      switch (which) {
        case TrackParameter::kLoopCount: SetTrackLoopCount(track, static_cast<uint16_t>(value)); break;
        case TrackParameter::kKeyPlus: SetTrackKeyPlus(track, static_cast<int8_t>(value)); break;
        case TrackParameter::kVelPlus: SetTrackVelPlus(track, static_cast<int8_t>(value)); break;
        case TrackParameter::kTimeOffset: SetTrackTimeOffset(track, static_cast<int16_t>(value)); break;
        case TrackParameter::kPort: SetTrackPort(track, static_cast<uint8_t>(value & 7)); break;
        case TrackParameter::kForcedChannel: SetTrackForcedChannel(track, static_cast<int8_t>(value)); break;
        case TrackParameter::kPatch:
          SetTrackPatch(track, static_cast<int8_t>(value));
          SendTrackPatch(track);
          break;
      }
    });
  }
  NoteChanged(kRedrawView | kRedrawFileName);
}

// Without a forced channel the patch goes on the channel of the track's
// first event, as at the start of playback; an empty track has none.
void SendTrackPatch(int track) {
  if (!ValidTrack(track)) return;
  const Track& t = g_song.tracks[track];
  if (t.patch < 0) return;
  int channel = t.forced_channel;
  if (channel < 0) {
    const Event* events = StreamEvents(t.events);
    if (events == nullptr || t.events.count == 0) return;
    channel = EventChannel(events[0]);
  }
  const uint8_t bytes[2] = {static_cast<uint8_t>(0xC0 | (channel & 15)), static_cast<uint8_t>(t.patch & 127)};
  Driver().send_now(t.port & 7, bytes, 2);
}

// Kill, wipe, clone ----------------------------------------------------------

void ClearTrackRecord(int track) {
  if (!ValidTrack(track)) return;
  Track& t = g_song.tracks[track];
  SetTrackName(t.name, nullptr);
  SetTrackName(t.name2, nullptr);
  FreeStream(t.events);
  PutEmptyRecord(track);
  RecountSelectedTracks();
  ComputeSongEnd();
  NoteEventsChanged(track);
}

void KillChosenTracks() {
  EditPleaseWait(true);
  ForEachChosen([](Track&, int track) { ClearTrackRecord(track); });
  EditPleaseWait(false);
  NoteStreamsChanged();
}

void WipeChosenTracks() {
  EditPleaseWait(true);
  ForEachChosen([](Track& t, int track) {
    FreeStream(t.events);
    NoteEventsChanged(track);
  });
  EditPleaseWait(false);
  NoteStreamsChanged();
}

bool CloneTrackTo(int source, int target) {
  if (!ValidTrack(source) || !ValidTrack(target)) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  Track& to = g_song.tracks[target];
  const Track& from = g_song.tracks[source];
  if (to.events.count > 0) {
    ReportError("Cannot clone to non-empty track", "(We're cloning, not gene-splicing!)");
    return false;
  }
  if (!CloneStream(from.events, to.events)) {
    ReportError("Insufficient memory", "Track not cloned");
    return false;
  }
  to.patch = from.patch;
  to.time_offset = from.time_offset;
  to.forced_channel = from.forced_channel;
  to.key_plus = from.key_plus;
  to.vel_plus = from.vel_plus;
  to.port = from.port;
  to.loop_count = from.loop_count;
  constexpr uint8_t kCopied = kTrackMuted | kTrackBit3;
  to.flags = static_cast<uint8_t>((to.flags & ~kCopied) | (from.flags & kCopied));
  // The clone's own mute flag is the source's, also when a solo ends.
  g_saved_mute[target] = g_saved_mute[source];
  if (!SetTrackName(to.name, from.name) || !SetTrackName(to.name2, from.name2))
    ReportError("Insufficient memory", "Names not copied");
  NoteEventsChanged(target);
  NoteStreamsChanged();
  return true;
}

// Solo ------------------------------------------------------------------------

// The mute flags change together: the handler never plays a moment of
// everything muted, or of the old and the new solo track at once.
void SoloTrack(int track) {
  if (!ValidTrack(track)) return;
  TrackChangesHeld held;
  if (!SoloActive()) {
    for (int t = 0; t < kTrackCount; ++t) {
      g_saved_mute[t] = (g_song.tracks[t].flags & kTrackMuted) != 0;
      SetTrackFlag(t, kTrackMuted, true);
    }
  } else {
    SetTrackFlag(g_song.settings.solo_track, kTrackMuted, true);
  }
  SetTrackFlag(track, kTrackMuted, false);
  g_song.settings.solo_track = static_cast<int16_t>(track);
  RequestRedraw(kRedrawView | kRedrawSolo);
}

void UnsoloTracks() {
  if (SoloActive()) {
    TrackChangesHeld held;
    for (int t = 0; t < kTrackCount; ++t) SetTrackFlag(t, kTrackMuted, g_saved_mute[t]);
  }
  g_song.settings.solo_track = -1;
  RequestRedraw(kRedrawView | kRedrawSolo);
}

int SoloTrackNumber() { return SoloActive() ? g_song.settings.solo_track : -1; }

bool SavedMuteFlag(int track) { return ValidTrack(track) && g_saved_mute[track]; }

// Moving records ---------------------------------------------------------------

bool TrackIsBlank(int track) {
  if (!ValidTrack(track)) return false;
  const Track& t = g_song.tracks[track];
  return t.events.count == 0 && t.name == nullptr && t.name2 == nullptr;
}

bool InsertEmptyTrack(int position) {
  if (!ValidTrack(position)) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  if (!TrackIsBlank(kTrackCount - 1)) return false;
  // The blank last record drops off the end; a solo on it ends first.
  EndSoloIfOn(kTrackCount - 1);
  for (int t = kTrackCount - 1; t > position; --t) MoveRecord(t - 1, t);
  PutEmptyRecord(position);
  AfterRecordsMoved();
  return true;
}

void DeleteTrackRecord(int position) {
  if (!ValidTrack(position)) {
    MELO_INTERNAL_ERROR("range error");
    return;
  }
  // Deleting the one sounding track ends the solo: every other track gets
  // its own mute flag back.
  EndSoloIfOn(position);
  Track& gone = g_song.tracks[position];
  SetTrackName(gone.name, nullptr);
  SetTrackName(gone.name2, nullptr);
  FreeStream(gone.events);
  for (int t = position; t < kTrackCount - 1; ++t) MoveRecord(t + 1, t);
  PutEmptyRecord(kTrackCount - 1);
  AfterRecordsMoved();
}

// Sorting ----------------------------------------------------------------------

void SortTracks(TrackSortKey key, bool descending) {
  EditPleaseWait(true);
  for (int i = 0; i < kTrackCount; ++i) {
    int best = i;
    for (int j = i + 1; j < kTrackCount; ++j) {
      const int c = CompareRecords(g_song.tracks[j], g_song.tracks[best], key);
      if (descending ? c > 0 : c < 0) best = j;
    }
    if (best != i) SwapRecords(i, best);
  }
  EditPleaseWait(false);
  AfterRecordsMoved();
}

}  // namespace melo
