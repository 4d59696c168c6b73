// Standard MIDI Files.
//
// Export builds the whole file in memory and hands it to the atomic file
// writer, so that a failed save never leaves half a file behind. Import takes
// the whole file into memory and parses it with a cursor bounded by the file
// and by each chunk; the first short read throws an abort that only the
// public functions catch. Every number in the file is big-endian; delta
// times and lengths are variable-length quantities.
#include "files/midifile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <queue>

#include "files/songreset.h"
#include "platform/files.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

namespace {

constexpr uint8_t kHeaderChunk[4] = {'M', 'T', 'h', 'd'};
constexpr uint8_t kTrackChunk[4] = {'M', 'T', 'r', 'k'};
constexpr uint32_t kHeaderLength = 6;
constexpr uint32_t kMicrosecondsPerMinute = 60000000;
constexpr size_t kMaxNameChars = 15;
// Larger files are refused before they are read: a full song exports to
// well under this.
constexpr uint64_t kMaxMidiFileBytes = 256ull << 20;
constexpr uint16_t kOpenDuration = 65535;

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexContinue = 0xF7;
constexpr uint8_t kMetaSequenceName = 0x03;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaInstrument = 0x04;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kMetaKeySignature = 0x59;

// Sharps (positive) or flats (negative) of the major key on each tonic.
constexpr int kKeySharps[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

int g_key = 0;

// ---------------------------------------------------------------- writing

void PutBe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void SetBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(uint8_t(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

// One track chunk being written: delta times from the previous item (an
// item earlier than that gets delta 0) and running status.
struct ChunkWriter {
  std::vector<uint8_t>& out;
  size_t length_at;
  uint32_t last_time = 0;
  uint8_t last_status = 0;

  explicit ChunkWriter(std::vector<uint8_t>& o) : out(o) {
    out.insert(out.end(), kTrackChunk, kTrackChunk + 4);
    length_at = out.size();
    PutBe32(out, 0);
  }
  void Delta(uint32_t time) {
    PutVarLen(out, time > last_time ? time - last_time : 0);
    if (time > last_time) last_time = time;
  }
  void Status(uint8_t status) {
    if (status != last_status) out.push_back(status);
    last_status = status;
  }
  // Meta events do not touch the running status of the channel events.
  void Meta(uint32_t time, uint8_t type, const uint8_t* data, size_t n) {
    Delta(time);
    out.push_back(kMeta);
    out.push_back(type);
    PutVarLen(out, uint32_t(n));
    if (n > 0) out.insert(out.end(), data, data + n);
  }
  void End() {
    Meta(last_time, kMetaEndOfTrack, nullptr, 0);
    SetBe32(out.data() + length_at, uint32_t(out.size() - length_at - 4));
  }
};

bool Exported(const Track& t) { return !(t.flags & kTrackMuted) && t.events.count > 0; }

void WriteTempoTrack(std::vector<uint8_t>& out) {
  ChunkWriter chunk(out);
  const uint8_t key[2] = {uint8_t(int8_t(kKeySharps[g_key])), 0};
  chunk.Meta(0, kMetaKeySignature, key, sizeof key);
  const TempoEntry* tempos = TempoEntries(g_tempo);
  const MeterEntry* meters = MeterEntries(g_meter);
  const int tempo_count = tempos ? g_tempo.count : 0;
  const int meter_count = meters ? g_meter.count : 0;
  int t = 0;
  int m = 0;
  while (t < tempo_count || m < meter_count) {
    if (t < tempo_count && (m >= meter_count || tempos[t].start_tick <= meters[m].start_time)) {
      const uint32_t tempo = std::clamp<uint32_t>(tempos[t].tempo, kMinTempo, kMaxTempo);
      const uint32_t us = kMicrosecondsPerMinute / tempo;
      const uint8_t data[3] = {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
      chunk.Meta(tempos[t].start_tick, kMetaTempo, data, sizeof data);
      ++t;
    } else {
      const uint8_t data[4] = {meters[m].beats, meters[m].unit, 24, 8};
      chunk.Meta(meters[m].start_time, kMetaTimeSignature, data, sizeof data);
      ++m;
    }
  }
  chunk.End();
}

void WriteName(ChunkWriter& chunk, uint8_t type, const char* name) {
  if (name == nullptr || *name == 0) return;
  chunk.Meta(0, type, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
}

struct PendingOff {
  uint32_t time;
  uint32_t order;  // equal times end in the order their notes began
  uint8_t key;
  uint8_t status;
};
struct LaterOff {
  bool operator()(const PendingOff& a, const PendingOff& b) const {
    return a.time != b.time ? a.time > b.time : a.order > b.order;
  }
};

int TransposedKey(int key, int key_plus) {
  const int k = key + key_plus;
  if (k < 0) return ((k % 12) + 12) % 12;
  if (k > 127) return 108 + k % 12;
  return k;
}

bool HasSecondDataByte(int kind) { return kind == kKeyAft || kind == kControl || kind == kWheel; }

void WriteTrack(std::vector<uint8_t>& out, const Track& t) {
  ChunkWriter chunk(out);
  WriteName(chunk, kMetaSequenceName, t.name);
  WriteName(chunk, kMetaInstrument, t.name2);
  // The queue grows as far as the chord needs: no note-off is ever lost.
  std::priority_queue<PendingOff, std::vector<PendingOff>, LaterOff> offs;
  uint32_t order = 0;
  const Event* events = StreamEvents(t.events);
  const uint32_t count = events ? t.events.count : 0;
  uint32_t i = 0;
  while (i < count || !offs.empty()) {
    // At equal times the pending note-off goes first, as playback sends it.
    if (i < count && (offs.empty() || EventTime(events[i]) < offs.top().time)) {
      const Event& e = events[i++];
      const int kind = EventKindOf(e);
      if (kind < kNote || kind > kWheel) continue;  // System Exclusive is not exported
      uint8_t status = e.status;
      if (t.forced_channel >= 0 && t.forced_channel <= 15) status = uint8_t((status & 0xF0) | t.forced_channel);
      const uint32_t time = EventTime(e);
      chunk.Delta(time);
      chunk.Status(status);
      if (kind == kNote) {
        const uint8_t key = uint8_t(TransposedKey(e.data1 & 0x7F, t.key_plus));
        const int velocity = std::clamp(int(e.data2) + t.vel_plus, 1, 127);
        out.push_back(key);
        out.push_back(uint8_t(velocity));
        const uint16_t duration = EventDuration(e);
        offs.push({time + (duration == 0 ? 1u : duration), order++, key, status});
      } else {
        out.push_back(uint8_t(e.data1 & 0x7F));
        if (HasSecondDataByte(kind)) out.push_back(uint8_t(e.data2 & 0x7F));
      }
    } else {
      const PendingOff off = offs.top();
      offs.pop();
      chunk.Delta(off.time);
      chunk.Status(off.status);
      out.push_back(off.key);
      out.push_back(0);
    }
  }
  chunk.End();
}

// Open errors: the file (or the temporary file beside it) could not be made.
bool IsCreateError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- reading

struct ReadAbort {
  MidiFileResult result;
};

[[noreturn]] void Abort(MidiFileStatus status, int track = -1) {
  MidiFileResult r;
  r.status = status;
  r.track = track;
  throw ReadAbort{r};
}

// Bytes [pos, end) of the file or of one chunk.
struct Cursor {
  const uint8_t* data;
  size_t pos;
  size_t end;

  bool AtEnd() const { return pos >= end; }
  const uint8_t* Take(size_t n) {
    if (n > end - pos) Abort(MidiFileStatus::kUnexpectedEnd);
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  uint8_t U8() { return *Take(1); }
  uint32_t Be16() {
    const uint8_t* p = Take(2);
    return uint32_t(p[0] << 8 | p[1]);
  }
  uint32_t Be32() {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  // A variable-length quantity; one too long for 32 bits saturates.
  uint32_t VarLen() {
    uint64_t v = 0;
    uint8_t b;
    do {
      b = U8();
      v = std::min<uint64_t>((v << 7) | (b & 0x7F), 0xFFFFFFFFu);
    } while (b & 0x80);
    return uint32_t(v);
  }
};

// File times to song ticks.
struct TimeScale {
  uint64_t multiplier = 1;  // song ticks ...
  uint64_t divisor = 1;     // ... per file ticks
  // Not yet limited to the song's 24 bits, so that a note's length is
  // right even where its end lies beyond them.
  uint64_t Scale(uint64_t file_time) const {
    return divisor == multiplier ? file_time : file_time * multiplier / divisor;
  }
};

struct Importer {
  const uint8_t* data;
  size_t size;
  TimeScale scale;
  MidiFileResult result;
  // The events of the chunk being read, and per channel and key the indices
  // of its notes that are still open, latest last.
  std::vector<Event> events;
  std::vector<uint32_t> open[16][128];

  void SetName(char*& field, const uint8_t* text, uint32_t n, int track) {
    char name[kMaxNameChars + 1];
    size_t keep = 0;
    while (keep < n && keep < kMaxNameChars && text[keep] != 0) {
      name[keep] = char(text[keep]);
      ++keep;
    }
    name[keep] = 0;
    if (!SetTrackName(field, name)) Abort(MidiFileStatus::kNoMemory, track);
  }

  void Meta(Cursor& in, bool conductor, int track, uint32_t time, uint64_t file_time, bool* ended) {
    const uint8_t type = in.U8();
    const uint32_t n = in.VarLen();
    const uint8_t* p = in.Take(n);
    Track& t = g_song.tracks[track];
    switch (type) {
      case kMetaEndOfTrack:
        t.flags = uint8_t(t.flags & ~kTrackMuted);
        *ended = true;
        return;
      case kMetaTempo:
        if (conductor && n >= 3) {
          const uint32_t us = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          // No time per beat at all is as fast as a tempo goes.
          const uint32_t bpm = us == 0 ? uint32_t(kMaxTempo) : kMicrosecondsPerMinute / us;
          const int tempo = int(std::clamp<uint32_t>(bpm, kMinTempo, kMaxTempo));
          if (!AddTempoChange(g_tempo, time, tempo, false)) Abort(MidiFileStatus::kNoMemory);
        }
        return;
      case kMetaTimeSignature:
        if (conductor && n >= 2) {
          const int beats = std::max<int>(p[0], 1);
          const int unit = std::min<int>(p[1], kMaxBeatUnit);
          if (!AddMeterChangeAtTime(g_meter, time, beats, unit, false)) Abort(MidiFileStatus::kNoMemory);
        }
        return;
      case kMetaKeySignature:
        if (conductor && n >= 1) {
          // Keys of six or seven sharps or flats are taken as the major key
          // of the same sound (F# as Gb, C# as Db, Cb as B).
          const int sharps = int8_t(p[0]);
          int tonic = 0;
          for (int k = 0; k < 12 && sharps >= -7 && sharps <= 7; ++k) {
            if (kKeySharps[k] == sharps || kKeySharps[k] == sharps - 12 || kKeySharps[k] == sharps + 12) {
              tonic = k;
              break;
            }
          }
          g_key = tonic;
        }
        return;
      case kMetaText:
      case kMetaSequenceName:
        if (!conductor && file_time == 0) SetName(t.name, p, n, track);
        return;
      case kMetaInstrument:
        if (!conductor && file_time == 0) SetName(t.name2, p, n, track);
        return;
      default:
        return;  // skipped by its length
    }
  }

  void Add(const Event& e, int track) {
    if (g_song.tracks[track].events.count + events.size() >= kMaxStreamEvents)
      Abort(MidiFileStatus::kTooManyEvents, track);
    events.push_back(e);
  }

  void ChannelEvent(Cursor& in, uint8_t status, uint8_t first, int track, uint64_t scaled) {
    const uint32_t time = uint32_t(std::min<uint64_t>(scaled, kMaxTick));
    const int kind = status >> 4;
    const int channel = status & 15;
    const uint8_t data1 = first & 0x7F;
    const uint8_t data2 = (kind == kPatch || kind == kChanAft) ? 0 : uint8_t(in.U8() & 0x7F);
    if (kind == kNote && data2 > 0) {
      open[channel][data1].push_back(uint32_t(events.size()));
      Add(MakeEvent(time, status, data1, data2, kOpenDuration), track);
      return;
    }
    if (kind == kNote || kind == 8) {
      // A note-off closes the latest open note of its channel and key; one
      // that closes nothing is dropped.
      std::vector<uint32_t>& notes = open[channel][data1];
      if (notes.empty()) return;
      Event& note = events[notes.back()];
      notes.pop_back();
      // A note longer than a duration can say is kept as long as it can be.
      SetEventDuration(note, uint16_t(std::min<uint64_t>(scaled - EventTime(note), kOpenDuration)));
      return;
    }
    Add(MakeEvent(time, status, data1, data2), track);
  }

  // Appends the chunk's events to the track.
  void Keep(int track) {
    if (events.empty()) return;
    Stream& s = g_song.tracks[track].events;
    const uint32_t had = s.count;
    Event* dest = had == 0 ? AllocStream(s, uint32_t(events.size())) : ResizeStream(s, had + uint32_t(events.size()));
    if (dest == nullptr) Abort(MidiFileStatus::kNoMemory, track);
    std::memcpy(dest + had, events.data(), events.size() * sizeof(Event));
  }

  // One track chunk; the chunk's length bounds what is read.
  void TrackChunk(Cursor& in, bool conductor, int track) {
    events.clear();
    for (auto& channel : open)
      for (auto& notes : channel) notes.clear();
    uint64_t file_time = 0;
    uint8_t running = 0;
    bool ended = false;
    while (!ended) {
      if (in.AtEnd()) Abort(MidiFileStatus::kUnexpectedEnd);
      // Far beyond any song, and small enough to scale without overflow.
      file_time = std::min<uint64_t>(file_time + in.VarLen(), uint64_t(1) << 40);
      const uint64_t scaled = scale.Scale(file_time);
      const uint32_t time = uint32_t(std::min<uint64_t>(scaled, kMaxTick));
      const uint8_t b = in.U8();
      if (b == kMeta) {
        Meta(in, conductor, track, time, file_time, &ended);
      } else if (b == kSysexStart || b == kSysexContinue) {
        in.Take(in.VarLen());
      } else if (b > 0xF0) {
        // Not allowed in a file; skipped with the data bytes it carries.
        in.Take(b == 0xF2 ? 2 : (b == 0xF1 || b == 0xF3) ? 1 : 0);
      } else if (b & 0x80) {
        running = b;
        ChannelEvent(in, running, in.U8(), track, scaled);
      } else if (running != 0) {
        ChannelEvent(in, running, b, track, scaled);
      }
      // A data byte before any status is dropped.
    }
    Keep(track);
  }

  void Run() {
    Cursor in{data, 0, size};
    if (size < 8 || std::memcmp(data, kHeaderChunk, 4) != 0) Abort(MidiFileStatus::kNotMidiFile);
    in.pos = 4;
    if (in.Be32() != kHeaderLength) Abort(MidiFileStatus::kNotMidiFile);
    const uint32_t format = in.Be16();
    const uint32_t chunks = in.Be16();
    const uint32_t division = in.Be16();
    if (format > 1) Abort(MidiFileStatus::kWrongFormat);
    const bool smpte = (division & 0x8000) != 0;
    if (!smpte && division != 0) StoreTimeBase(int(division));  // refused values leave it
    if (!ResetSong(false)) Abort(MidiFileStatus::kNoMemory);
    const uint32_t base = uint32_t(TimeBase());
    if (smpte) {
      // Frames per second (29 stands for 29.97) times ticks per frame, taken
      // at 120 beats per minute: half a second per quarter note.
      const int fps = -int(int8_t(division >> 8));
      const uint32_t per_frame = division & 0xFF;
      const uint64_t fps100 = fps == 29 ? 2997 : uint64_t(std::max(fps, 1)) * 100;
      scale.multiplier = uint64_t(base) * 200;
      scale.divisor = std::max<uint64_t>(fps100 * std::max<uint32_t>(per_frame, 1), 1);
      if (!AddTempoChange(g_tempo, 0, 120, false)) Abort(MidiFileStatus::kNoMemory);
    } else if (division != 0 && division != base) {
      scale.multiplier = base;
      scale.divisor = division;
    }
    uint32_t read = 0;
    while (read < chunks) {
      const uint8_t* type = in.Take(4);
      const uint32_t length = in.Be32();
      if (length > in.end - in.pos) Abort(MidiFileStatus::kUnexpectedEnd);
      Cursor chunk{data, in.pos, in.pos + length};
      in.pos += length;
      if (std::memcmp(type, kTrackChunk, 4) != 0) continue;
      const uint32_t index = read++;
      // The conductor chunk's channel events go to track 0 too.
      const int track = index == 0 ? 0 : int(index - 1);
      if (track >= kTrackCount) {
        ++result.track_chunks_ignored;
        continue;
      }
      TrackChunk(chunk, index == 0, track);
    }
    for (Track& t : g_song.tracks) {
      Event* e = StreamEvents(t.events);
      if (e == nullptr) continue;
      const auto earlier = [](const Event& a, const Event& b) { return EventTime(a) < EventTime(b); };
      if (!std::is_sorted(e, e + t.events.count, earlier)) std::stable_sort(e, e + t.events.count, earlier);
    }
    ComputeSongEnd();
    g_song.changed = false;
  }
};

}  // namespace

std::string MidiFileMessage(const MidiFileResult& result, const std::string& path) {
  (void)path;
  switch (result.status) {
    case MidiFileStatus::kOk:
      return result.track_chunks_ignored > 0 ? "Only 256 tracks were loaded" : "";
    case MidiFileStatus::kCannotOpen:
      return "Cannot open file";
    case MidiFileStatus::kSystemError:
      return "File error";
    case MidiFileStatus::kWriteError:
      return "Cannot save:";
    case MidiFileStatus::kNotMidiFile:
      return "Not a Standard MIDI File";
    case MidiFileStatus::kWrongFormat:
      return "Can only read Format 0 and 1 MIDI Files";
    case MidiFileStatus::kUnexpectedEnd:
      return "Cannot load";
    case MidiFileStatus::kTooManyEvents:
      return "Too many events in one track";
    case MidiFileStatus::kNoMemory:
      return "Not enough memory";
  }
  return "";
}

std::string MidiFileMessageDetail(const MidiFileResult& result, const std::string& path) {
  switch (result.status) {
    case MidiFileStatus::kOk:
      return result.track_chunks_ignored > 0
                 ? std::to_string(result.track_chunks_ignored) + " more track chunks were ignored"
                 : "";
    case MidiFileStatus::kCannotOpen:
      return result.saving ? PathWithReason(path, result.system_error, kErrorLineChars) : path;
    case MidiFileStatus::kSystemError:
    case MidiFileStatus::kWriteError:
      return SystemErrorText(result.system_error);
    case MidiFileStatus::kWrongFormat:
      return "Sorry!";
    case MidiFileStatus::kUnexpectedEnd:
      return "Unexpected end-of-file";
    case MidiFileStatus::kTooManyEvents:
      return "Track " + std::to_string(result.track + 1) + " would pass 65535 events";
    case MidiFileStatus::kNotMidiFile:
    case MidiFileStatus::kNoMemory:
      return "";
  }
  return "";
}

void EncodeMidiFile(std::vector<uint8_t>& out) {
  out.clear();
  int exported = 0;
  for (const Track& t : g_song.tracks) exported += Exported(t) ? 1 : 0;
  out.insert(out.end(), kHeaderChunk, kHeaderChunk + 4);
  PutBe32(out, kHeaderLength);
  PutBe16(out, 1);
  PutBe16(out, uint32_t(exported + 1));
  PutBe16(out, uint32_t(TimeBase()));
  WriteTempoTrack(out);
  for (const Track& t : g_song.tracks) {
    if (Exported(t)) WriteTrack(out, t);
  }
}

MidiFileResult ExportMidiFile(const std::string& path) {
  MidiFileResult result;
  result.saving = true;
  std::vector<uint8_t> bytes;
  try {
    EncodeMidiFile(bytes);
  } catch (const std::bad_alloc&) {
    result.status = MidiFileStatus::kNoMemory;
    return result;
  }
  int error = 0;
  if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &error)) {
    result.status = IsCreateError(error) ? MidiFileStatus::kCannotOpen : MidiFileStatus::kWriteError;
    result.system_error = error;
  }
  return result;
}

MidiFileResult ImportMidiBytes(const uint8_t* data, size_t size) {
  MidiFileResult result;
  try {
    auto importer = std::make_unique<Importer>();
    importer->data = data;
    importer->size = size;
    importer->Run();
    result = importer->result;
  } catch (const ReadAbort& abort) {
    result = abort.result;
  } catch (const std::bad_alloc&) {
    result = MidiFileResult{};
    result.status = MidiFileStatus::kNoMemory;
  }
  if (result.status != MidiFileStatus::kOk) ResetSong(false);
  return result;
}

MidiFileResult ImportMidiFile(const std::string& path) {
  MidiFileResult result;
  std::vector<uint8_t> bytes;
  int error = 0;
  bool read = false;
  try {
    read = ReadWholeFile(path, bytes, kMaxMidiFileBytes, &error);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (!read) {
    result.status = error == ENOMEM ? MidiFileStatus::kNoMemory
                    : IsCreateError(error) ? MidiFileStatus::kCannotOpen
                                           : MidiFileStatus::kSystemError;
    result.system_error = error;
    ResetSong(false);
    return result;
  }
  return ImportMidiBytes(bytes.data(), bytes.size());
}

int MidiFileKey() { return g_key; }
void SetMidiFileKey(int tonic) {
  if (tonic >= 0 && tonic < 12) g_key = tonic;
}

}  // namespace melo
