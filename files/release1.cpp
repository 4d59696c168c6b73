// The Release 1 translator and the comments file that goes with it.
//
// The file is read into memory whole (it is small: at most 65,535 events of
// 10 bytes after the fixed block) and checked before the song is touched;
// every offset below is inside the fixed block, and the event list is
// checked against the file's size before it is read.
#include "files/release1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
#include "platform/files.h"
#include "song/bytes.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/pitch.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {

namespace {

constexpr uint8_t kVersion10 = 0x10;
constexpr uint8_t kVersion11 = 0x11;

// The fixed block.
enum Release1Offset : size_t {
  kOffVersion = 0,
  kOffNow = 2,
  kOffFrom = 6,
  kOffThru = 10,
  kOffEndAllTime = 14,  // recomputed from the events instead
  kOffTempo = 18,
  kOffBeats = 19,
  kOffBeatUnit = 20,
  kOffKey = 25,
  kOffStopTime = 26,
  kOffRewindTime = 30,
  kOffRecordChannels = 34,
  kOffLocateDelay = 36,
  kOffAutoRewind = 38,
  kOffZeroControllers = 39,
  kOffSendSongPosition = 40,
  kOffSendContinue = 41,
  kOffTracks = 86,
  kOffEventCount = 6742,
};

// One track entry.
constexpr size_t kTrackEntryBytes = 26;
enum TrackEntryOffset : size_t {
  kTrkChannel = 0,
  kTrkKeyPlus = 1,
  kTrkVelPlus = 2,
  kTrkPlays = 3,
  kTrkSelected = 4,
  kTrkName = 10,
};
constexpr size_t kNameBytes = 16;
constexpr size_t kNoNameLength = 15;

// One event entry.
enum EventOffset : size_t {
  kEvtTime = 0,
  kEvtTrack = 4,
  kEvtStatus = 5,
  kEvtData1 = 6,
  kEvtData2 = 7,
  kEvtDuration = 8,
};
constexpr int kKindTempo = 1;
constexpr int kKindDropped = 2;
constexpr uint32_t kProgressEvery = 100;
constexpr uint16_t kMaxLocateDelay = 1000;

static_assert(kOffTracks + kTrackEntryBytes * kTrackCount == kOffEventCount);
static_assert(kOffEventCount + 2 == kRelease1HeaderBytes);
static_assert(kRelease1HeaderBytes + kRelease1EventBytes * 65535 <= kMaxRelease1FileBytes);

void ShowLine(const Release1Report& report, const char* text) {
  if (report.message_line != nullptr) report.message_line(text, report.context);
}

const uint8_t* TrackEntry(const uint8_t* data, int track) { return data + kOffTracks + kTrackEntryBytes * size_t(track); }

// The beat unit as a note value (1 whole .. 64 sixty-fourth) becomes its
// power of two; any other value is taken as the power itself.
int BeatUnitPower(uint8_t note_value) {
  for (int power = 0; power <= 6; ++power)
    if (note_value == (1u << power)) return power;
  return note_value;
}

// 15 dashes or 15 blanks stand for "no name".
bool IsNoName(const char* name, size_t length) {
  if (length != kNoNameLength) return false;
  const char first = name[0];
  if (first != '-' && first != ' ') return false;
  return std::all_of(name, name + length, [first](char c) { return c == first; });
}

void SetShuttleFlag(uint8_t flag, bool on) {
  uint8_t& flags = g_song.settings.shuttle_flags;
  flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag);
}

void TakeRelease11Settings(const uint8_t* data) {
  SongSettings& s = g_song.settings;
  MidiSettings& m = g_midi;
  s.stop_time = std::min(Le32(data + kOffStopTime), kMaxTick);
  s.rewind_time = Le32(data + kOffRewindTime);
  // Recording reads the mask from here when it starts the interface.
  m.record_channels = Le16(data + kOffRecordChannels);
  m.locate_delay = std::min(Le16(data + kOffLocateDelay), kMaxLocateDelay);
  SetShuttleFlag(kShuttleRewind, (data[kOffAutoRewind] & 1) != 0);
  SetShuttleFlag(kShuttleStop, false);
  m.zero_controllers = data[kOffZeroControllers] != 0;
  m.send_song_position = data[kOffSendSongPosition] != 0;
  m.send_continue = data[kOffSendContinue] != 0;
}

// False when a name cannot be allocated.
bool TakeTrack(const uint8_t* entry, Track& t) {
  const int channel = int8_t(entry[kTrkChannel]);
  t.forced_channel = int8_t(channel >= -1 && channel <= 15 ? channel : -1);
  t.key_plus = int8_t(std::max<int>(int8_t(entry[kTrkKeyPlus]), -127));
  t.vel_plus = int8_t(std::max<int>(int8_t(entry[kTrkVelPlus]), -127));
  t.flags = uint8_t(t.flags & ~(kTrackMuted | kTrackSelected));
  if (entry[kTrkPlays] == 0) t.flags |= kTrackMuted;
  if (entry[kTrkSelected] & 1) t.flags |= kTrackSelected;
  // The field need not hold its NUL.
  char name[kNameBytes + 1];
  std::memcpy(name, entry + kTrkName, kNameBytes);
  name[kNameBytes] = '\0';
  const size_t length = std::strlen(name);
  if (IsNoName(name, length)) return true;
  return SetTrackName(t.name, name);
}

constexpr bool KnownKind(int kind) { return kind >= kNote && kind <= kSysx; }
static_assert(!KnownKind(kKindTempo) && !KnownKind(kKindDropped));

bool EarlierTime(const Event& a, const Event& b) { return EventTime(a) < EventTime(b); }

// Reads the events: tempo changes of playing tracks into the tempo map, the
// others into their tracks' streams (each allocated once at its final size,
// then put in time order if the file had them out of order).
bool TakeEvents(const uint8_t* data, uint32_t n, const Release1Report& report) {
  const uint8_t* events = data + kRelease1HeaderBytes;
  uint32_t counts[kTrackCount] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = events + kRelease1EventBytes * i;
    if (KnownKind(e[kEvtStatus] >> 4)) ++counts[e[kEvtTrack]];
  }
  for (int t = 0; t < kTrackCount; ++t)
    if (counts[t] > 0 && AllocStream(g_song.tracks[t].events, counts[t]) == nullptr) return false;

  uint32_t filled[kTrackCount] = {};
  char progress[80];
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = events + kRelease1EventBytes * i;
    const uint32_t time = e[kEvtTime] | (uint32_t(e[kEvtTime + 1]) << 8) | (uint32_t(e[kEvtTime + 2]) << 16);
    const int track = e[kEvtTrack];
    const int kind = e[kEvtStatus] >> 4;
    if (kind == kKindTempo) {
      if (TrackEntry(data, track)[kTrkPlays] != 0 && !AddTempoChange(g_tempo, time, e[kEvtData1], false)) return false;
    } else if (KnownKind(kind)) {
      Event* stream = StreamEvents(g_song.tracks[track].events);  // fetched anew: the tempo map may have moved it
      stream[filled[track]++] =
          MakeEvent(time, e[kEvtStatus], e[kEvtData1], e[kEvtData2], Le16(e + kEvtDuration));
    }
    // kKindDropped and every code that is no event kind: nothing.
    const uint32_t left = n - i - 1;
    if (left % kProgressEvery == 0) {
      std::snprintf(progress, sizeof progress, "Translating old format file. . .%u events left. . .", left);
      ShowLine(report, progress);
    }
  }
  for (Track& t : g_song.tracks) {
    Event* stream = StreamEvents(t.events);
    if (stream != nullptr && !std::is_sorted(stream, stream + t.events.count, EarlierTime))
      std::stable_sort(stream, stream + t.events.count, EarlierTime);
  }
  return true;
}

// Everything after the reset; false when memory ran out.
bool TakeSong(const uint8_t* data, uint32_t n, const Release1Report& report) {
  // EndAllTime is recomputed from the events at the end, as after every load.
  g_song.settings.now = Le32(data + kOffNow);
  SetFromMarker(Le32(data + kOffFrom));
  SetThruMarker(Le32(data + kOffThru));
  // The tempo is clamped into 8..250 (the entry at tick 0 always exists).
  if (!AddTempoChange(g_tempo, 0, data[kOffTempo], false)) return false;
  SetMeterAtTime(g_meter, 0, data[kOffBeats], BeatUnitPower(data[kOffBeatUnit]), false);
  SetKeySignature(data[kOffKey]);  // ignores what is no key
  if (data[kOffVersion] == kVersion11) TakeRelease11Settings(data);
  for (int t = 0; t < kTrackCount; ++t)
    if (!TakeTrack(TrackEntry(data, t), g_song.tracks[t])) return false;
  return TakeEvents(data, n, report);
}

// The last path component without its extension ("" for none).
std::string BaseNameOf(const std::string& path) {
  const std::string p = NormalizeSeparators(path);
  const size_t slash = p.find_last_of('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Grows the block as far as the heap allows, up to `most` bytes; false when
// it cannot grow at all.
bool GrowToLargest(Handle block, uint32_t most) {
  const uint32_t start = HeapBlockBytes(block);
  if (start >= most) return true;
  if (HeapResize(block, most)) return true;
  // Halve the step until it fits: a dozen tries at most for 60 KB.
  uint32_t low = start;
  uint32_t high = most;
  while (high - low > kParagraphBytes) {
    const uint32_t middle = low + (high - low) / 2;
    if (HeapResize(block, middle)) {
      low = HeapBlockBytes(block);
    } else {
      high = middle;
    }
  }
  return HeapBlockBytes(block) > start;
}

}  // namespace

Release1Status TranslateRelease1(const uint8_t* data, size_t size, const Release1Report& report) {
  if (data == nullptr || size < kRelease1HeaderBytes) return Release1Status::kNotRelease1;
  if (data[kOffVersion] != kVersion10 && data[kOffVersion] != kVersion11) return Release1Status::kNotRelease1;
  if (!ResetSong(false)) return Release1Status::kNoMemory;
  ShowLine(report, "File is a Release 1.0/1.1 file. . .translating. . .");
  const uint32_t n = Le16(data + kOffEventCount);
  if (size_t(n) * kRelease1EventBytes > size - kRelease1HeaderBytes) return Release1Status::kUnexpectedEnd;
  bool taken = false;
  try {
    taken = TakeSong(data, n, report);
  } catch (const std::bad_alloc&) {
    taken = false;
  }
  if (!taken) {
    ResetSong(false);
    return Release1Status::kNoMemory;
  }
  RecomputeTempoMap(g_tempo, 0);
  RecomputeMeterMap(g_meter, 0);
  ComputeSongEnd();
  RecountSelectedTracks();
  g_song.changed = false;
  return Release1Status::kLoaded;
}

Release1Status TranslateRelease1File(const std::string& path, const Release1Report& report) {
  std::vector<uint8_t> bytes;
  int error = 0;
  try {
    // A file that cannot be read, or is far larger than the layout allows,
    // is no Release 1 file.
    if (!ReadWholeFile(path, bytes, kMaxRelease1FileBytes, &error)) return Release1Status::kNotRelease1;
  } catch (const std::bad_alloc&) {
    return Release1Status::kNoMemory;
  }
  const Release1Status status = TranslateRelease1(bytes.data(), bytes.size(), report);
  if (status != Release1Status::kLoaded) return status;
  LoadNotFileComments(path, report);
  ShowLine(report, "Release 1.1 file loaded OK.");
  return status;
}

TextLoadResult LoadNotFileComments(const std::string& work_path, const Release1Report& report) {
  const std::string base = UpperCase(BaseNameOf(work_path));
  if (base.empty()) return {TextLoadStatus::kNoFile, 0};
  const std::string found = FindInDirectory(DirectoryOf(work_path), base + ".NOT");
  if (found.empty() || !IsRegularFile(found)) return {TextLoadStatus::kNoFile, 0};

  const std::string line = "Loading comments from " + base + ".NOT file. . . .";
  ShowLine(report, line.c_str());
  if (g_comments.handle == kNullHandle && !CreateComments()) return {TextLoadStatus::kNoMemory, 0};
  const Handle block = g_comments.handle;
  if (!GrowToLargest(block, kMaxCommentsBytes)) return {TextLoadStatus::kNoMemory, 0};
  const uint32_t size = std::min(HeapBlockBytes(block), kMaxCommentsBytes);
  const TextLoadResult result = LoadTextBlock(block, size, found);
  if (result.status == TextLoadStatus::kLoaded || result.status == TextLoadStatus::kTruncated) {
    g_comments.length = result.length;
    if (result.status == TextLoadStatus::kTruncated && report.message_box != nullptr)
      report.message_box("Notepad file was too big.", "It was truncated.", report.context);
  } else {
    HeapResize(block, g_comments.length);  // back to the text it holds
  }
  return result;
}

}  // namespace melo
