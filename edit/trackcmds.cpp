// The track commands: parameters, toggles, kill, wipe, clone, solo, the
// sort and the record moves of the Track view's Ins and Del.
#include "edit/trackcmds.h"

#include <cstring>
#include <utility>

#include "edit/undo.h"
#include "song/driverlink.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tracks.h"
#include "ui/dialog.h"
#include "ui/message.h"

namespace melo {

namespace {

static const char kModule[] = "trackcmds";

constexpr int kNameWidth = 15;
constexpr uint16_t kChangeRedraws = kRedrawView | kRedrawFileName | kRedrawEventCounts;

// The mute flags from before the solo, one per track position; meaningful
// only while a solo is active (g_song.settings.solo_track >= 0).
bool g_saved_mute[kTrackCount];

// Remembered for the run.
int16_t g_clone_target = 1;  // shown 1-256
int16_t g_sort_key = 0;
int16_t g_sort_order = 0;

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

// One number prompt, written to every chosen track; the prompt always
// starts from its default.
template <typename Apply>
void NumberCommand(const char* prompt, int low, int high, int16_t initial, Apply apply) {
  int16_t value = initial;
  if (!PromptNumber(&value, prompt, low, high)) return;
  ForEachChosen([&](Track& t, int track) { apply(t, track, value); });
  NoteChanged(kRedrawView | kRedrawFileName);
}

void NameCommand(const char* prompt, char* Track::*field) {
  char text[kNameWidth + 1] = "";
  if (!PromptText(prompt, text, kNameWidth, 1)) return;
  TrimText(text);
  ForEachChosen([&](Track& t, int) {
    if (!SetTrackName(t.*field, text)) ReportError("Insufficient memory", "Name not changed");
  });
  NoteChanged(kRedrawView | kRedrawFileName);
}

void ToggleFlag(uint8_t flag) {
  ForEachChosen([&](Track& t, int) { t.flags ^= flag; });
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

bool TrackChosen(int track) {
  return ValidTrack(track) && (TrackSelected(track) || track == g_song.current_track);
}

// Parameter commands ---------------------------------------------------------

void TrackNameCommand() { NameCommand("New name:", &Track::name); }
void TrackName2Command() { NameCommand("New secondary name:", &Track::name2); }

void TrackStatusCommand() { ToggleFlag(kTrackMuted); }
void TrackArchiveCommand() { ToggleFlag(kTrackArchived); }

void TrackLoopCommand() {
  NumberCommand("Number of repetitions:", 1, 9999, 1,
                [](Track& t, int, int16_t v) { t.loop_count = static_cast<uint16_t>(v); });
}

void TrackKeyPlusCommand() {
  NumberCommand("Key transposition in half-steps:", -127, 127, 0,
                [](Track& t, int, int16_t v) { t.key_plus = static_cast<int8_t>(v); });
}

void TrackVelPlusCommand() {
  NumberCommand("Velocity transposition:", -127, 127, 0,
                [](Track& t, int, int16_t v) { t.vel_plus = static_cast<int8_t>(v); });
}

void TrackOffsetCommand() {
  NumberCommand("Timing offset:", -32766, 32767, 0, [](Track& t, int, int16_t v) { t.time_offset = v; });
}

// A track's port is 0..7 everywhere: the prompt offers the 8 shown numbers.
void TrackPortCommand() {
  NumberCommand("Port number:", 1, 8, 1, [](Track& t, int, int16_t v) { t.port = static_cast<uint8_t>(v - 1); });
}

void TrackChannelCommand() {
  NumberCommand("Forced MIDI channel (1-16, or 0 for none):", 0, 16, 0,
                [](Track& t, int, int16_t v) { t.forced_channel = static_cast<int8_t>(v - 1); });
}

void TrackPatchCommand() {
  NumberCommand("Patch (0..127, or -1 for none):", -1, 127, -1, [](Track& t, int track, int16_t v) {
    t.patch = static_cast<int8_t>(v);
    SendTrackPatch(track);
  });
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
  NoteTracksChanged();
}

void KillTracksCommand() {
  if (AskYesNo("Kill selected track(s)? (You cannot \"Undo\" later!!!)", 0) != 1) return;
  PleaseWait(true);
  ForEachChosen([](Track&, int track) { ClearTrackRecord(track); });
  PleaseWait(false);
  NoteStreamsChanged();
}

void WipeTracksCommand() {
  if (AskYesNo("Wipe selected track(s)? (You cannot \"Undo\" later!!!)", 0) != 1) return;
  PleaseWait(true);
  ForEachChosen([](Track& t, int) { FreeStream(t.events); });
  PleaseWait(false);
  NoteStreamsChanged();
}

void CloneTrackCommand() {
  const int source = CommandTrack();
  if (source < 0) return;
  if (g_song.tracks[source].events.count == 0) {
    ReportError("Cannot clone empty track", "");
    return;
  }
  int16_t answer = g_clone_target;
  if (!PromptNumber(&answer, "Number of track to put clone on:", 1, kTrackCount)) return;
  g_clone_target = answer;
  const int target = answer - 1;
  Track& to = g_song.tracks[target];
  const Track& from = g_song.tracks[source];
  if (to.events.count > 0) {
    ReportError("Cannot clone to non-empty track", "(We're cloning, not gene-splicing!)");
    return;
  }
  if (!CloneStream(from.events, to.events)) {
    ReportError("Insufficient memory", "Track not cloned");
    return;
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
  NoteStreamsChanged();
}

// Solo ------------------------------------------------------------------------

void SoloTrack(int track) {
  if (!ValidTrack(track)) return;
  if (!SoloActive()) {
    for (int t = 0; t < kTrackCount; ++t) {
      g_saved_mute[t] = (g_song.tracks[t].flags & kTrackMuted) != 0;
      g_song.tracks[t].flags |= kTrackMuted;
    }
  } else {
    g_song.tracks[g_song.settings.solo_track].flags |= kTrackMuted;
  }
  g_song.tracks[track].flags &= static_cast<uint8_t>(~kTrackMuted);
  g_song.settings.solo_track = static_cast<int16_t>(track);
  RequestRedraw(kRedrawView | kRedrawSolo);
}

void UnsoloTracks() {
  if (SoloActive()) {
    for (int t = 0; t < kTrackCount; ++t) {
      uint8_t& flags = g_song.tracks[t].flags;
      flags = g_saved_mute[t] ? uint8_t(flags | kTrackMuted) : uint8_t(flags & ~kTrackMuted);
    }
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
  PleaseWait(true);
  for (int i = 0; i < kTrackCount; ++i) {
    int best = i;
    for (int j = i + 1; j < kTrackCount; ++j) {
      const int c = CompareRecords(g_song.tracks[j], g_song.tracks[best], key);
      if (descending ? c > 0 : c < 0) best = j;
    }
    if (best != i) SwapRecords(i, best);
  }
  PleaseWait(false);
  AfterRecordsMoved();
}

void SortTracksCommand() {
  static DialogItem items[] = {
      {2, 3, "Key\0Name\0Secondary Name\0Events\0Port\0Forced MIDI channel\0Being selected or not\0", DI_CHOICE, 0, 0,
       nullptr},
      {2, 35, "Order\0Ascending\0Descending\0", DI_CHOICE, 0, 0, nullptr},
  };
  static DialogTable table = {"Sort tracks", 15, 60, 2, items};
  int16_t key = g_sort_key;
  int16_t order = g_sort_order;
  if (RunDialog(&table, &key, &order) != kDialogAccepted) return;
  g_sort_key = key;
  g_sort_order = order;
  SortTracks(static_cast<TrackSortKey>(key), order != 0);
}

}  // namespace melo
