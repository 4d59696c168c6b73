// The work file reader and writer.
//
// Writing builds the whole file in memory and hands it to the atomic file
// writer, so that a failed save never leaves half a file behind. Reading
// takes the whole file into memory and parses it with a bounded cursor; the
// first short read throws an abort that only the public functions catch.
#include "files/workfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/comments.h"
#include "files/songreset.h"
#include "platform/files.h"
#include "song/bytes.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/pitch.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

static const char kModule[] = "workfile";

namespace {

constexpr uint8_t kMagic[9] = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A};
constexpr size_t kEventBytes = sizeof(Event);
constexpr size_t kTempoEntryBytes = 18;
constexpr size_t kMeterEntryBytes = 12;
constexpr size_t kRegionTrackBytes = 32;
constexpr uint8_t kFileLooped = 4;  // TRACK flag bit 2
constexpr uint8_t kKeptTrackFlags = kTrackSelected | kTrackMuted | kTrackBit3 | kTrackArchived;
constexpr uint16_t kLoopedCount = 9999;
constexpr int kMaxPort = 7;
constexpr int kMaxCountIn = 16;
constexpr uint16_t kMaxLocateDelay = 1000;

// VARS offsets.
enum VarsOffset : size_t {
  kVarNow = 0,
  kVarFrom = 4,
  kVarThru = 8,
  kVarKeySig = 12,
  kVarClock = 13,
  kVarAutoSave = 14,
  kVarPlayDelay = 15,
  kVarZeroCtrls = 17,
  kVarSendSpp = 18,
  kVarSendCont = 19,
  kVarPatchSearch = 20,
  kVarAutoStop = 21,
  kVarStopTime = 22,
  kVarAutoRewind = 26,
  kVarRewindTime = 27,
  kVarMetroPlay = 31,
  kVarMetroRecord = 32,
  kVarMetroAccent = 33,
  kVarCountIn = 34,
  kVarRecordChannels = 35,
  kVarThruOn = 37,
  kVarRecordFilter = 38,
  kVarUseTranslation = 40,
  kVarTranslation = 41,
  kVarAutoRestart = 57,
  kVarTempoPreset = 58,
  kVarTempoRatios = 59,
  kVarPunchEnabled = 64,
  kVarPunchIn = 65,
  kVarPunchOut = 69,
  kVarEndAllTime = 73,
};

bool ValidIndex(int value, int count) {
  if (value < 0 || value >= count) {
    MELO_INTERNAL_ERROR("range error");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- writing

void Put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutDouble(std::vector<uint8_t>& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t n) {
  if (n == 0) return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), b, b + n);
}
// Longer names are cut to what every reader accepts.
void PutString(std::vector<uint8_t>& out, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, kMaxShortString) : 0;
  Put8(out, uint8_t(n));
  PutBytes(out, text, n);
}

// Returns where the length goes; EndRecord patches it.
size_t BeginRecord(std::vector<uint8_t>& out, uint8_t type) {
  Put8(out, type);
  const size_t at = out.size();
  PutLe32(out, 0);
  return at;
}
void EndRecord(std::vector<uint8_t>& out, size_t at) { SetLe32(out.data() + at, uint32_t(out.size() - at - 4)); }

bool TrackQualifies(const Track& t) { return t.events.count > 0 || t.name != nullptr || t.name2 != nullptr; }
bool SysxQualifies(const SysxSlot& s) { return (s.data != kNullHandle && s.size > 0) || s.name != nullptr; }

// Enough for everything but the events, the SysEx data and the maps.
size_t EstimatedFileBytes() {
  size_t n = 64u << 10;
  for (const Track& t : g_song.tracks) n += t.events.count * kEventBytes;
  for (const SysxSlot& s : g_sysx) n += s.size;
  n += g_comments.length + size_t(g_tempo.count) * kTempoEntryBytes + size_t(g_meter.count) * kMeterEntryBytes;
  return n;
}

// ---------------------------------------------------------------- reading

// Thrown inside this file only; the public functions turn it into a status.
struct ReadAbort {
  WorkFileStatus status;
};

[[noreturn]] void Abort(WorkFileStatus status) { throw ReadAbort{status}; }

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos;

  const uint8_t* Take(size_t n) {
    if (n > size - pos) Abort(WorkFileStatus::kUnexpectedEnd);
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  uint8_t U8() { return *Take(1); }
  uint16_t U16() { return Le16(Take(2)); }
  uint32_t U32() { return Le32(Take(4)); }
  // Past the body of a record that starts at `body` (a length beyond the
  // file is a short read).
  void Skip(size_t body, uint32_t length) {
    if (length > size - body) Abort(WorkFileStatus::kUnexpectedEnd);
    pos = body + length;
  }
};

WorkFileStatus CheckHeader(const uint8_t* data, size_t size) {
  const size_t have = std::min(size, sizeof kMagic);
  if (have > 0 && std::memcmp(data, kMagic, have) != 0) return WorkFileStatus::kNotWorkFile;
  // A file that matches as far as it goes was cut short.
  if (size < kWorkHeaderBytes) return WorkFileStatus::kUnexpectedEnd;
  if (Le16(data + sizeof kMagic) == 0) return WorkFileStatus::kNotWorkFile;
  return WorkFileStatus::kOk;
}

// A short string into `field`; text beyond kMaxShortString is dropped.
void GetString(Cursor& in, char*& field) {
  const uint8_t n = in.U8();
  const uint8_t* bytes = in.Take(n);
  char text[kMaxShortString + 1];
  const size_t keep = std::min<size_t>(n, kMaxShortString);
  std::memcpy(text, bytes, keep);
  text[keep] = '\0';
  if (!SetTrackName(field, text)) Abort(WorkFileStatus::kNoMemory);
}

bool EarlierTime(const Event& a, const Event& b) { return EventTime(a) < EventTime(b); }

// Replaces the stream with the record's events, put in time order if the
// file had them out of order (equal times keep their order).
void GetEvents(Cursor& in, Stream& stream) {
  const uint16_t n = in.U16();
  const uint8_t* bytes = in.Take(size_t(n) * kEventBytes);
  FreeStream(stream);
  if (n == 0) return;
  Event* events = AllocStream(stream, n);
  if (events == nullptr) Abort(WorkFileStatus::kNoMemory);
  std::memcpy(events, bytes, size_t(n) * kEventBytes);
  if (!std::is_sorted(events, events + n, EarlierTime)) std::stable_sort(events, events + n, EarlierTime);
}

template <typename T>
T Clamped(int value, int low, int high) {
  return T(std::clamp(value, low, high));
}

void ReadTrack(Cursor& in, Track& t) {
  GetString(in, t.name);
  GetString(in, t.name2);
  const int channel = int8_t(in.U8());
  const int key_plus = int8_t(in.U8());
  const int vel_plus = int8_t(in.U8());
  const int port = in.U8();
  const uint8_t flags = in.U8();
  t.forced_channel = int8_t(channel >= -1 && channel <= 15 ? channel : -1);
  t.key_plus = Clamped<int8_t>(key_plus, -127, 127);
  t.vel_plus = Clamped<int8_t>(vel_plus, -127, 127);
  t.port = uint8_t(port <= kMaxPort ? port : 0);
  t.flags = uint8_t((t.flags & ~kKeptTrackFlags) | (flags & kKeptTrackFlags));
  t.loop_count = (flags & kFileLooped) ? kLoopedCount : 1;
}

void SetShuttleFlag(uint8_t flag, bool on) {
  uint8_t& flags = g_song.settings.shuttle_flags;
  flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag);
}

void ReadVars(Cursor& in) {
  const uint8_t* v = in.Take(kVarsBytes);
  SongSettings& s = g_song.settings;
  MidiSettings& m = g_midi;
  s.now = Le32(v + kVarNow);
  g_song.from = Le32(v + kVarFrom);
  g_song.thru = Le32(v + kVarThru);
  SetKeySignature(v[kVarKeySig]);  // ignores what is no key
  m.clock_source = v[kVarClock] <= kClockSmpte ? v[kVarClock] : uint8_t(kClockInternal);
  m.autosave_minutes = v[kVarAutoSave];
  m.locate_delay = std::min(Le16(v + kVarPlayDelay), kMaxLocateDelay);
  m.zero_controllers = v[kVarZeroCtrls] != 0;
  m.send_song_position = v[kVarSendSpp] != 0;
  m.send_continue = v[kVarSendCont] != 0;
  m.patch_search_back = v[kVarPatchSearch] != 0;
  SetShuttleFlag(kShuttleStop, v[kVarAutoStop] != 0);
  s.stop_time = Le32(v + kVarStopTime);
  SetShuttleFlag(kShuttleRewind, v[kVarAutoRewind] != 0);
  s.rewind_time = Le32(v + kVarRewindTime);
  m.metronome_play = v[kVarMetroPlay] != 0;
  m.metronome_record = v[kVarMetroRecord] != 0;
  m.metronome_accent = v[kVarMetroAccent] != 0;
  m.count_in = std::min<uint8_t>(v[kVarCountIn], kMaxCountIn);
  m.thru = v[kVarThruOn] != 0;
  // No channel and no kind is what a writer leaves when it sets neither:
  // recording would take nothing, so the current choice stays.
  const uint16_t channels = Le16(v + kVarRecordChannels);
  if (channels != 0 || v[kVarRecordFilter] != 0) {
    m.record_channels = channels;
    m.record_filter = v[kVarRecordFilter];
    m.use_translation = v[kVarUseTranslation] != 0;
    std::memcpy(m.translation, v + kVarTranslation, sizeof m.translation);
  }
  SetShuttleFlag(kShuttleRestart, v[kVarAutoRestart] != 0);
  // All four zero: the file does not set them.
  if (v[kVarTempoPreset] != 0 || v[kVarTempoRatios] != 0 || v[kVarTempoRatios + 1] != 0 ||
      v[kVarTempoRatios + 2] != 0) {
    // Clamped rather than ignored, so that what is stored loads the same.
    s.tempo_ratio_preset = std::min<uint8_t>(v[kVarTempoPreset], 2);
    for (int i = 0; i < 3; ++i) s.tempo_ratios[i] = v[kVarTempoRatios + i];
  }
  g_punch.enabled = v[kVarPunchEnabled] != 0 ? 1 : 0;
  g_punch.in_time = Le32(v + kVarPunchIn);
  g_punch.out_time = Le32(v + kVarPunchOut);
  // EndAllTime is recomputed from the events after loading.
}

// A new block for a map of `bytes`; when memory is short the old map goes
// first (the caller frees it either way).
template <typename Map, typename FreeMap>
Handle NewMapBlock(Map& map, uint32_t bytes, FreeMap free_map) {
  Handle h = HeapAlloc(bytes);
  if (h == kNullHandle) {
    free_map(map);
    h = HeapAlloc(bytes);
  }
  return h;
}

void ReadTempoMap(Cursor& in) {
  const uint16_t n = in.U16();
  const uint8_t* bytes = in.Take(size_t(n) * kTempoEntryBytes);
  if (n == 0) return;  // never an empty map: the current one stays
  const Handle h = NewMapBlock(g_tempo, uint32_t(n) * sizeof(TempoEntry), FreeTempoMap);
  if (h == kNullHandle) {
    if (g_tempo.handle == kNullHandle) InitTempoMap(g_tempo, kInitialTempo, false);
    Abort(WorkFileStatus::kNoMemory);
  }
  FreeTempoMap(g_tempo);
  auto* entries = static_cast<TempoEntry*>(HeapAddress(h));
  for (uint32_t i = 0; i < n; ++i, bytes += kTempoEntryBytes) {
    entries[i] = TempoEntry{};
    entries[i].start_tick = Le32(bytes);
    entries[i].tempo = Le16(bytes + 8);
  }
  g_tempo.handle = h;
  g_tempo.count = n;
}

void ReadMeterMap(Cursor& in) {
  const uint16_t n = in.U16();
  const uint8_t* bytes = in.Take(size_t(n) * kMeterEntryBytes);
  if (n == 0) return;
  const Handle h = NewMapBlock(g_meter, uint32_t(n) * sizeof(MeterEntry), FreeMeterMap);
  if (h == kNullHandle) {
    if (g_meter.handle == kNullHandle) InitMeterMap(g_meter, 4, 2, false);
    Abort(WorkFileStatus::kNoMemory);
  }
  FreeMeterMap(g_meter);
  auto* entries = static_cast<MeterEntry*>(HeapAddress(h));
  for (uint32_t i = 0; i < n; ++i, bytes += kMeterEntryBytes) {
    entries[i] = MeterEntry{};
    entries[i].measure = Le16(bytes + 4);
    entries[i].beats = bytes[6];
    entries[i].unit = bytes[7];
  }
  g_meter.handle = h;
  g_meter.count = n;
}

void ReadSysx(Cursor& in, int slot) {
  const uint16_t size = in.U16();
  const uint8_t flags = in.U8();
  GetString(in, g_sysx[slot].name);
  const uint8_t* bytes = in.Take(size);
  if (!SetSysxSlotData(slot, bytes, size)) Abort(WorkFileStatus::kNoMemory);
  g_sysx[slot].flags = flags & kSysxAuto;
}

void ReadRegion(Cursor& in, Region& r) {
  GetString(in, r.name);
  r.from = in.U32();
  r.thru = in.U32();
  const uint8_t* bits = in.Take(kRegionTrackBytes);
  for (int j = 0; j < 16; ++j) r.tracks[j] = Le16(bits + 2 * j);
}

void ReadComments(Cursor& in) {
  const uint16_t n = in.U16();
  const uint8_t* bytes = in.Take(n);
  if (!SetCommentsText(bytes, n)) Abort(WorkFileStatus::kNoMemory);
}

void ReadTimeFormat(Cursor& in) {
  const uint16_t rate = in.U16();
  const uint32_t offset = in.U32();
  SetFrameRate(rate);  // any other rate leaves it as it is
  SetSmpteOffset(offset);
}

void ReadTrackIndexed(Cursor& in, uint8_t type, Track& t) {
  switch (type) {
    case kRecordTrack:
      ReadTrack(in, t);
      break;
    case kRecordStream:
      GetEvents(in, t.events);
      break;
    case kRecordTrackOffset:
      t.time_offset = Clamped<int16_t>(int16_t(in.U16()), -32767, 32767);
      break;
    case kRecordTrackReps:
      t.loop_count = Clamped<uint16_t>(in.U16(), 1, kLoopedCount);
      break;
    case kRecordTrackPatch: {
      const uint8_t patch = uint8_t(in.U16());
      t.patch = int8_t(patch <= 127 ? patch : -1);
      break;
    }
    default:
      break;
  }
}

bool Ignored(const WorkReadOptions& options, uint8_t type) { return type < 32 && ((options.ignored_types >> type) & 1); }

// Skips a record the reader does not take, telling the caller.
void SkipUnhandled(Cursor& in, const WorkReadOptions& options, uint8_t type, size_t body, uint32_t length) {
  if (options.unknown_record != nullptr) options.unknown_record(type, length, options.context);
  in.Skip(body, length);
}

// Reads one record; false when it was skipped rather than taken.
bool ReadRecord(Cursor& in, const WorkReadOptions& options, uint8_t type, size_t body, uint32_t length) {
  if (Ignored(options, type)) {
    SkipUnhandled(in, options, type, body, length);
    return false;
  }
  switch (type) {
    case kRecordTrack:
    case kRecordStream:
    case kRecordTrackOffset:
    case kRecordTrackReps:
    case kRecordTrackPatch: {
      const uint16_t track = in.U16();
      if (track >= kTrackCount) break;
      ReadTrackIndexed(in, type, g_song.tracks[track]);
      return true;
    }
    case kRecordVars:
      ReadVars(in);
      return true;
    case kRecordTempoMap:
      ReadTempoMap(in);
      return true;
    case kRecordMeterMap:
      ReadMeterMap(in);
      return true;
    case kRecordSysx: {
      const uint8_t slot = in.U8();
      if (slot >= kSysxSlotCount) break;
      ReadSysx(in, slot);
      return true;
    }
    case kRecordRegion: {
      const uint8_t region = in.U8();
      if (region >= kRegionCount) break;
      ReadRegion(in, g_regions[region]);
      return true;
    }
    case kRecordComments:
      ReadComments(in);
      return true;
    case kRecordTimeBase:
      StoreTimeBase(in.U16());  // refuses what the interface cannot do
      return true;
    case kRecordTimeFormat:
      ReadTimeFormat(in);
      return true;
    default:
      SkipUnhandled(in, options, type, body, length);
      return false;
  }
  // An index beyond the table: skipped quietly, as a record of a known type.
  in.Skip(body, length);
  return false;
}

void ReadRecords(Cursor& in, const WorkReadOptions& options) {
  for (;;) {
    const uint8_t type = in.U8();
    if (type == kRecordEnd) return;
    const uint32_t length = in.U32();
    const size_t body = in.pos;
    // The bytes the reader took, which may be fewer than the length says
    // (never more than the file holds).
    if (ReadRecord(in, options, type, body, length) && options.record_read != nullptr) {
      options.record_read(type, in.data + body, uint32_t(in.pos - body), options.context);
    }
  }
}

void MergeRecords(Cursor& in) {
  for (;;) {
    const uint8_t type = in.U8();
    if (type == kRecordEnd) return;
    const uint32_t length = in.U32();
    const size_t body = in.pos;
    if (type != kRecordStream) {
      in.Skip(body, length);
      continue;
    }
    const uint16_t track = in.U16();
    if (track >= kTrackCount) {
      in.Skip(body, length);
    } else {
      GetEvents(in, g_song.clipboard[track]);
    }
  }
}

// Whatever was loaded, the derived values follow the final time base, the
// maps are sound and the song counts as unchanged.
void FinishLoad() {
  RecomputeTempoMap(g_tempo, 0);
  RecomputeMeterMap(g_meter, 0);
  ComputeSongEnd();
  RecountSelectedTracks();
  g_song.changed = false;
}

}  // namespace

// ---------------------------------------------------------------- records

void AppendWorkHeader(std::vector<uint8_t>& out) {
  PutBytes(out, kMagic, sizeof kMagic);
  PutLe16(out, kWorkFileVersion);
}

void AppendTimeBaseRecord(std::vector<uint8_t>& out) {
  const size_t at = BeginRecord(out, kRecordTimeBase);
  PutLe16(out, uint16_t(TimeBase()));
  EndRecord(out, at);
}

void AppendVarsRecord(std::vector<uint8_t>& out) {
  const SongSettings& s = g_song.settings;
  const MidiSettings& m = g_midi;
  uint8_t v[kVarsBytes] = {};
  SetLe32(v + kVarNow, s.now);
  SetLe32(v + kVarFrom, g_song.from);
  SetLe32(v + kVarThru, g_song.thru);
  v[kVarKeySig] = uint8_t(KeySignature());
  v[kVarClock] = m.clock_source;
  v[kVarAutoSave] = m.autosave_minutes;
  SetLe16(v + kVarPlayDelay, m.locate_delay);
  v[kVarZeroCtrls] = m.zero_controllers;
  v[kVarSendSpp] = m.send_song_position;
  v[kVarSendCont] = m.send_continue;
  v[kVarPatchSearch] = m.patch_search_back;
  v[kVarAutoStop] = (s.shuttle_flags & kShuttleStop) != 0;
  SetLe32(v + kVarStopTime, s.stop_time);
  v[kVarAutoRewind] = (s.shuttle_flags & kShuttleRewind) != 0;
  SetLe32(v + kVarRewindTime, s.rewind_time);
  v[kVarMetroPlay] = m.metronome_play;
  v[kVarMetroRecord] = m.metronome_record;
  v[kVarMetroAccent] = m.metronome_accent;
  v[kVarCountIn] = m.count_in;
  SetLe16(v + kVarRecordChannels, m.record_channels);
  v[kVarThruOn] = m.thru;
  v[kVarRecordFilter] = m.record_filter;
  v[kVarUseTranslation] = m.use_translation;
  std::memcpy(v + kVarTranslation, m.translation, sizeof m.translation);
  v[kVarAutoRestart] = (s.shuttle_flags & kShuttleRestart) != 0;
  v[kVarTempoPreset] = s.tempo_ratio_preset;
  for (int i = 0; i < 3; ++i) v[kVarTempoRatios + i] = s.tempo_ratios[i];
  v[kVarPunchEnabled] = g_punch.enabled != 0;
  SetLe32(v + kVarPunchIn, g_punch.in_time);
  SetLe32(v + kVarPunchOut, g_punch.out_time);
  SetLe32(v + kVarEndAllTime, ComputeSongEnd());
  const size_t at = BeginRecord(out, kRecordVars);
  PutBytes(out, v, sizeof v);
  EndRecord(out, at);
}

void AppendCommentsRecord(std::vector<uint8_t>& out) {
  static const uint8_t kEmpty[2] = {'\n', '\0'};
  const uint8_t* text = CommentsBytes();
  const uint16_t n = text != nullptr ? g_comments.length : uint16_t(sizeof kEmpty);
  if (text == nullptr) text = kEmpty;
  const size_t at = BeginRecord(out, kRecordComments);
  PutLe16(out, n);
  PutBytes(out, text, n);
  EndRecord(out, at);
}

void AppendTrackRecord(std::vector<uint8_t>& out, int track) {
  if (!ValidIndex(track, kTrackCount)) return;
  const Track& t = g_song.tracks[track];
  const size_t at = BeginRecord(out, kRecordTrack);
  PutLe16(out, uint16_t(track));
  PutString(out, t.name);
  PutString(out, t.name2);
  Put8(out, uint8_t(t.forced_channel));
  Put8(out, uint8_t(t.key_plus));
  Put8(out, uint8_t(t.vel_plus));
  Put8(out, t.port);
  Put8(out, uint8_t((t.flags & kKeptTrackFlags) | (t.loop_count > 1 ? kFileLooped : 0)));
  EndRecord(out, at);
}

void AppendStreamRecord(std::vector<uint8_t>& out, int track) {
  if (!ValidIndex(track, kTrackCount)) return;
  const Stream& s = g_song.tracks[track].events;
  const Event* events = StreamEvents(s);
  const uint16_t n = events != nullptr ? s.count : 0;
  const size_t at = BeginRecord(out, kRecordStream);
  PutLe16(out, uint16_t(track));
  PutLe16(out, n);
  PutBytes(out, events, size_t(n) * kEventBytes);
  EndRecord(out, at);
}

void AppendTempoMapRecord(std::vector<uint8_t>& out) {
  const TempoEntry* entries = TempoEntries(g_tempo);
  const uint16_t n = entries != nullptr ? g_tempo.count : 0;
  const size_t at = BeginRecord(out, kRecordTempoMap);
  PutLe16(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    PutLe32(out, entries[i].start_tick);
    PutLe32(out, entries[i].start_frame);
    PutLe16(out, entries[i].tempo);
    PutDouble(out, entries[i].us_per_tick);
  }
  EndRecord(out, at);
}

void AppendMeterMapRecord(std::vector<uint8_t>& out) {
  const MeterEntry* entries = MeterEntries(g_meter);
  const uint16_t n = entries != nullptr ? g_meter.count : 0;
  const size_t at = BeginRecord(out, kRecordMeterMap);
  PutLe16(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    PutLe32(out, entries[i].start_time);
    PutLe16(out, entries[i].measure);
    Put8(out, entries[i].beats);
    Put8(out, entries[i].unit);
    Put8(out, uint8_t(entries[i].ticks_per_beat));  // the byte readers ignore
    Put8(out, 0);
    PutLe16(out, uint16_t(entries[i].ticks_per_measure));
  }
  EndRecord(out, at);
}

void AppendSysxRecord(std::vector<uint8_t>& out, int slot) {
  if (!ValidIndex(slot, kSysxSlotCount)) return;
  const SysxSlot& s = g_sysx[slot];
  const uint8_t* bytes = SysxSlotBytes(slot);
  const uint16_t n = bytes != nullptr ? s.size : 0;
  const size_t at = BeginRecord(out, kRecordSysx);
  Put8(out, uint8_t(slot));
  PutLe16(out, n);
  Put8(out, s.flags & kSysxAuto);
  PutString(out, s.name);
  PutBytes(out, bytes, n);
  EndRecord(out, at);
}

void AppendRegionRecord(std::vector<uint8_t>& out, int region) {
  if (!ValidIndex(region, kRegionCount)) return;
  const Region& r = g_regions[region];
  const size_t at = BeginRecord(out, kRecordRegion);
  Put8(out, uint8_t(region));
  PutString(out, r.name);
  PutLe32(out, r.from);
  PutLe32(out, r.thru);
  for (uint16_t word : r.tracks) PutLe16(out, word);
  EndRecord(out, at);
}

void AppendTrackOffsetRecord(std::vector<uint8_t>& out, int track) {
  if (!ValidIndex(track, kTrackCount)) return;
  const size_t at = BeginRecord(out, kRecordTrackOffset);
  PutLe16(out, uint16_t(track));
  PutLe16(out, uint16_t(g_song.tracks[track].time_offset));
  EndRecord(out, at);
}

void AppendTrackRepsRecord(std::vector<uint8_t>& out, int track) {
  if (!ValidIndex(track, kTrackCount)) return;
  const size_t at = BeginRecord(out, kRecordTrackReps);
  PutLe16(out, uint16_t(track));
  PutLe16(out, g_song.tracks[track].loop_count);
  EndRecord(out, at);
}

void AppendTrackPatchRecord(std::vector<uint8_t>& out, int track) {
  if (!ValidIndex(track, kTrackCount)) return;
  const size_t at = BeginRecord(out, kRecordTrackPatch);
  PutLe16(out, uint16_t(track));
  PutLe16(out, uint16_t(uint8_t(g_song.tracks[track].patch)));
  EndRecord(out, at);
}

void AppendTimeFormatRecord(std::vector<uint8_t>& out) {
  const size_t at = BeginRecord(out, kRecordTimeFormat);
  // 29 for drop-frame, so that it survives a save and a load.
  PutLe16(out, uint16_t(FrameRateCode()));
  PutLe32(out, SmpteOffset());
  EndRecord(out, at);
}

void AppendEndRecord(std::vector<uint8_t>& out) { Put8(out, kRecordEnd); }

void AppendRawRecord(std::vector<uint8_t>& out, uint8_t type, const uint8_t* body, uint32_t length) {
  const size_t at = BeginRecord(out, type);
  PutBytes(out, body, length);
  EndRecord(out, at);
}

// ---------------------------------------------------------------- whole files

void EncodeWorkFile(std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(EstimatedFileBytes());
  AppendWorkHeader(out);
  AppendTimeBaseRecord(out);
  AppendVarsRecord(out);
  AppendCommentsRecord(out);
  for (int t = 0; t < kTrackCount; ++t) {
    if (!TrackQualifies(g_song.tracks[t])) continue;
    AppendTrackRecord(out, t);
    AppendStreamRecord(out, t);
  }
  AppendTempoMapRecord(out);
  AppendMeterMapRecord(out);
  for (int s = 0; s < kSysxSlotCount; ++s) {
    if (SysxQualifies(g_sysx[s])) AppendSysxRecord(out, s);
  }
  for (int r = 0; r < kRegionCount; ++r) AppendRegionRecord(out, r);
  for (int t = 0; t < kTrackCount; ++t) {
    if (g_song.tracks[t].time_offset != 0) AppendTrackOffsetRecord(out, t);
  }
  for (int t = 0; t < kTrackCount; ++t) {
    if (g_song.tracks[t].loop_count > 1) AppendTrackRepsRecord(out, t);
  }
  for (int t = 0; t < kTrackCount; ++t) {
    const int patch = g_song.tracks[t].patch;
    if (patch >= 0 && patch <= 127) AppendTrackPatchRecord(out, t);
  }
  AppendTimeFormatRecord(out);
  AppendEndRecord(out);
}

WorkFileResult WriteWorkFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    EncodeWorkFile(bytes);
  } catch (const std::bad_alloc&) {
    return {WorkFileStatus::kNoMemory, 0};
  }
  int error = 0;
  if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &error)) return {WorkFileStatus::kSystemError, error};
  return {};
}

WorkFileResult ReadWorkFileBytes(const uint8_t* data, size_t size, const WorkReadOptions& options) {
  const WorkFileStatus header = CheckHeader(data, size);
  if (header != WorkFileStatus::kOk) return {header, 0};
  WorkFileResult result;
  try {
    if (!ResetSong(false)) Abort(WorkFileStatus::kNoMemory);
    StoreTimeBase(kInitialTimebase);
    Cursor in{data, size, kWorkHeaderBytes};
    ReadRecords(in, options);
  } catch (const ReadAbort& abort) {
    result.status = abort.status;
  } catch (const std::bad_alloc&) {
    result.status = WorkFileStatus::kNoMemory;
  }
  FinishLoad();
  return result;
}

WorkFileResult MergeWorkFileBytes(const uint8_t* data, size_t size) {
  const WorkFileStatus header = CheckHeader(data, size);
  if (header != WorkFileStatus::kOk) return {header, 0};
  WorkFileResult result;
  try {
    EmptyClipboard();
    Cursor in{data, size, kWorkHeaderBytes};
    MergeRecords(in);
  } catch (const ReadAbort& abort) {
    result.status = abort.status;
  } catch (const std::bad_alloc&) {
    result.status = WorkFileStatus::kNoMemory;
  }
  return result;
}

namespace {

// The whole file, or the status that says why not.
WorkFileResult LoadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  int error = 0;
  try {
    if (!ReadWholeFile(path, bytes, kMaxWorkFileBytes, &error)) return {WorkFileStatus::kSystemError, error};
  } catch (const std::bad_alloc&) {
    return {WorkFileStatus::kNoMemory, 0};
  }
  return {};
}

}  // namespace

WorkFileResult ReadWorkFile(const std::string& path, const WorkReadOptions& options) {
  std::vector<uint8_t> bytes;
  const WorkFileResult loaded = LoadBytes(path, bytes);
  if (loaded.status != WorkFileStatus::kOk) return loaded;
  return ReadWorkFileBytes(bytes.data(), bytes.size(), options);
}

WorkFileResult MergeWorkFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const WorkFileResult loaded = LoadBytes(path, bytes);
  if (loaded.status != WorkFileStatus::kOk) return loaded;
  return MergeWorkFileBytes(bytes.data(), bytes.size());
}

namespace {

// A file opened for reading, closed when it goes out of scope.
struct InputFile {
  std::FILE* file;
  ~InputFile() {
    if (file) std::fclose(file);
  }
  bool Read(void* out, size_t n) { return std::fread(out, 1, n, file) == n; }
};

}  // namespace

WorkCommentStatus ReadWorkCommentLine(const std::string& path, std::string* line) {
  line->clear();
  // Only a regular file: opening a FIFO or a device could wait for ever.
  if (!IsRegularFile(path)) return WorkCommentStatus::kNotWorkFile;
  InputFile in{std::fopen(NormalizeSeparators(path).c_str(), "rb")};
  if (!in.file) return WorkCommentStatus::kNotWorkFile;
  uint8_t header[kWorkHeaderBytes];
  if (!in.Read(header, sizeof header) || CheckHeader(header, sizeof header) != WorkFileStatus::kOk)
    return WorkCommentStatus::kNotWorkFile;
  // Every record but END has a length, so the others are skipped by it; a
  // length past the end of the file shows as the failed read that follows.
  for (;;) {
    uint8_t type;
    uint8_t field[4];
    if (!in.Read(&type, 1)) return WorkCommentStatus::kNotWorkFile;
    if (type == kRecordEnd) return WorkCommentStatus::kNoComments;
    if (!in.Read(field, 4)) return WorkCommentStatus::kNotWorkFile;
    const uint32_t length = Le32(field);
    if (type == kRecordComments) {
      if (!in.Read(field, 2)) return WorkCommentStatus::kNotWorkFile;
      const size_t n = std::min<size_t>(Le16(field), kWorkCommentLineBytes);
      char text[kWorkCommentLineBytes];
      if (!in.Read(text, n)) return WorkCommentStatus::kNotWorkFile;
      size_t keep = 0;
      while (keep < n && text[keep] != '\n' && text[keep] != '\0') ++keep;
      line->assign(text, keep);
      return WorkCommentStatus::kComment;
    }
    if (std::fseek(in.file, static_cast<long>(length), SEEK_CUR) != 0) return WorkCommentStatus::kNotWorkFile;
  }
}

}  // namespace melo
