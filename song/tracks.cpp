// The track table, its selection and the small text helpers of the song model.
#include "song/tracks.h"

#include <cstring>
#include <new>

#include "song/driverlink.h"
#include "song/errors.h"

namespace melo {

static const char kModule[] = "stream";

Song g_song;

namespace {

// Valid indices are 0 to 255, so -1 and 256 both raise the error. A caller has to return on false
// before it indexes the table.
bool ValidTrack(int track) {
  if (track < 0 || track >= kTrackCount) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The assignments overwrite stream handles and name pointers without freeing them, so a table that
// still owns memory goes through ClearTrackTable. The current track, From, Thru and the clipboard
// keep their values.
void InitTrackTable() {
  for (Track& t : g_song.tracks) t = Track{};
  g_song.settings = SongSettings{};
}

void ClearTrackTable() {
  for (Track& t : g_song.tracks) {
    // Passing null frees the old string and leaves a null pointer. The names and streams must go
    // before InitTrackTable, which would otherwise drop the last references to them.
    SetTrackName(t.name, nullptr);
    SetTrackName(t.name2, nullptr);
    FreeStream(t.events);
  }
  InitTrackTable();
}

void EmptyClipboard() {
  for (Stream& s : g_song.clipboard) FreeStream(s);
}

bool SetTrackName(char*& field, const char* text) {
  // Copied before the old string goes, in case the text is that string.
  char* copy = nullptr;
  bool ok = true;
  if (text != nullptr && text[0] != '\0') {
    const size_t n = std::strlen(text);
    copy = new (std::nothrow) char[n + 1];
    if (copy != nullptr) {
      std::memcpy(copy, text, n + 1);
    } else {
      ok = false;
    }
  }
  delete[] field;
  field = copy;
  return ok;
}

namespace {

// One field of a track, written with the interrupt held.
template <typename T>
void SetHeld(int track, T Track::*field, T value) {
  if (!ValidTrack(track)) return;
  // The hold begins after the index check, so a refused track never touches the driver. It ends at
  // the closing brace, once the value is written.
  TrackChangesHeld held;
  g_song.tracks[track].*field = value;
}

}  // namespace

TrackChangesHeld::TrackChangesHeld() { Driver().hold_interrupt(true); }
TrackChangesHeld::~TrackChangesHeld() { Driver().hold_interrupt(false); }

void SetTrackFlag(int track, uint8_t flag, bool on) {
  if (!ValidTrack(track)) return;
  const uint8_t flags = g_song.tracks[track].flags;
  // The other bits are kept: selecting a muted track turns 2 into 3, and deselecting it gives 2
  // again.
  SetHeld(track, &Track::flags, on ? uint8_t(flags | flag) : uint8_t(flags & ~flag));
}

void SetTrackLoopCount(int track, uint16_t count) { SetHeld(track, &Track::loop_count, count); }
void SetTrackKeyPlus(int track, int8_t key_plus) { SetHeld(track, &Track::key_plus, key_plus); }
void SetTrackVelPlus(int track, int8_t vel_plus) { SetHeld(track, &Track::vel_plus, vel_plus); }
void SetTrackTimeOffset(int track, int16_t offset) { SetHeld(track, &Track::time_offset, offset); }
void SetTrackPort(int track, uint8_t port) { SetHeld(track, &Track::port, port); }
void SetTrackForcedChannel(int track, int8_t channel) { SetHeld(track, &Track::forced_channel, channel); }
void SetTrackPatch(int track, int8_t patch) { SetHeld(track, &Track::patch, patch); }

void SelectTrack(int track, bool on) {
  if (!ValidTrack(track)) return;
  SetTrackFlag(track, kTrackSelected, on);
  RecountSelectedTracks();
}

void ToggleTrackSelection(int track) {
  // TrackSelected indexes the table unchecked, so the test has to come before it.
  if (!ValidTrack(track)) return;
  SetTrackFlag(track, kTrackSelected, !TrackSelected(track));
  RecountSelectedTracks();
}

void SelectAllTracks(bool on) {
  {
    // One hold spans the 256 setter calls, and the inner braces release it before the count, which
    // the handler need not wait for.
    TrackChangesHeld held;
    for (int t = 0; t < kTrackCount; ++t) SetTrackFlag(t, kTrackSelected, on);
  }
  RecountSelectedTracks();
}

void InvertTrackSelection() {
  {
    TrackChangesHeld held;
    for (int t = 0; t < kTrackCount; ++t) SetTrackFlag(t, kTrackSelected, !TrackSelected(t));
  }
  RecountSelectedTracks();
}

// Counting is cheap and stays exact even after flags were set directly (a
// loaded song, a copied track).
uint16_t RecountSelectedTracks() {
  // Sixteen bits are needed because a full selection counts 256.
  uint16_t n = 0;
  for (const Track& t : g_song.tracks) n += (t.flags & kTrackSelected) ? 1 : 0;
  g_song.settings.selected_count = n;
  return n;
}

int CommandTrack() {
  const int current = g_song.current_track;
  const uint16_t selected = RecountSelectedTracks();
  if (selected == 0) return current;
  // With current track 7, a selection of just 7 gives 7, while just 3, or 3 and 7 together, gives
  // -1.
  if (selected == 1 && current >= 0 && current < kTrackCount && TrackSelected(current)) return current;
  return -1;
}

uint32_t ComputeSongEnd() {
  uint32_t end = 0;
  for (const Track& t : g_song.tracks) {
    const Event* events = StreamEvents(t.events);
    if (events == nullptr || t.events.count == 0) continue;
    // Reading one event per track relies on streams being sorted by time. Durations are not added,
    // and a song without events ends at 0.
    const uint32_t last = EventTime(events[t.events.count - 1]);
    if (last > end) end = last;
  }
  g_song.song_end = end;
  return end;
}

Event* TrackRange(int track, uint32_t from, uint32_t thru, uint32_t* first, uint32_t* end) {
  if (!ValidTrack(track)) {
    *first = *end = 0;
    return nullptr;
  }
  return StreamRange(g_song.tracks[track].events, from, thru, first, end);
}

bool IsNumericText(const char* text) {
  if (text == nullptr) return false;
  if (*text == '+' || *text == '-') ++text;
  // One sign at most is skipped: "-12" passes, "+-5" and "1.5" do not.
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

void TrimText(char* text) {
  if (text == nullptr) return;
  const char* start = text;
  while (IsBlank(*start)) ++start;
  size_t n = std::strlen(start);
  while (n > 0 && IsBlank(start[n - 1])) --n;
  // Source and target overlap, hence memmove. For " ab " the start is 1 and n drops from 3 to 2,
  // so the zero goes to index 2.
  std::memmove(text, start, n);
  text[n] = '\0';
}

}  // namespace melo
