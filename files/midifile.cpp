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
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <queue>

#include "files/songreset.h"
#include "platform/files.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/sysxslots.h"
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
// A file without a tempo at its start plays at the standard's default.
constexpr int kDefaultFileTempo = 120;
constexpr uint32_t kMaxMeasure = 65535;
constexpr uint16_t kMaxTempoChanges = 65535;
constexpr size_t kMaxSysxNameChars = 25;
constexpr size_t kSysxNameFileChars = 8;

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
constexpr uint8_t kMetaLastText = 0x0F;  // 0x01..0x0F are texts of some kind

// Sharps (positive) or flats (negative) of the major key on each tonic.
constexpr int kKeySharps[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

int g_key = 0;

// The last MIDI file imported whose times had to be scaled, "" when none.
std::string g_scaled_path;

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
  // One System Exclusive message, F0 .. F7, as an F0 event. Like a meta
  // event, it cancels the running status for the standard's readers.
  void Sysex(uint32_t time, const uint8_t* message, size_t n) {
    Delta(time);
    out.push_back(kSysexStart);
    PutVarLen(out, uint32_t(n - 1));
    out.insert(out.end(), message + 1, message + n);
    last_status = 0;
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

// A Sysx event's slot as its messages, each from an F0 to the next F7 (one
// the slot lacks at its end is added); bytes where no F0 begins a message
// end the slot, as sending it does.
void WriteSysx(ChunkWriter& chunk, uint32_t time, int slot) {
  if (slot < 0 || slot >= kSysxSlotCount) return;
  const uint8_t* bytes = SysxSlotBytes(slot);
  if (bytes == nullptr) return;
  const size_t size = g_sysx[slot].size;
  std::vector<uint8_t> message;
  size_t i = 0;
  while (i < size && bytes[i] == kSysexStart) {
    message.assign(1, kSysexStart);
    for (++i; i < size && bytes[i] != kSysexContinue; ++i) message.push_back(bytes[i]);
    if (i < size) ++i;  // the F7
    message.push_back(kSysexContinue);
    chunk.Sysex(time, message.data(), message.size());
  }
}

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
      if (kind == kSysx) {
        WriteSysx(chunk, EventTime(e), e.data1);
        continue;
      }
      if (kind < kNote || kind > kWheel) continue;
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
  // Whether the chunk header at the cursor gives a length past the end.
  bool ChunkRunsPastEnd() const {
    const uint8_t* p = data + pos + 4;
    const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return length > end - pos - 8;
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
  std::string file_name;  // names the SysEx slots; may be empty
  TimeScale scale;
  MidiFileResult result;
  // The events of the chunk being read, and per channel and key the indices
  // of its notes that are still open, latest last.
  std::vector<Event> events;
  std::vector<uint32_t> open[16][128];
  // A System Exclusive message that continues in F7 packets, and its time.
  std::vector<uint8_t> sysex;
  bool sysex_open = false;
  uint32_t sysex_time = 0;
  bool sysex_moved = false;
  // The first chunk's names, for track 0 unless the chunk after it names it.
  std::string first_name, first_name2;
  bool first_named = false, first_named2 = false;
  // Every tempo change read, in the order read; the first is the default.
  std::vector<TempoEntry> tempos;

  MidiImportChanges& Changes() { return result.changes; }

  static std::string NameText(const uint8_t* text, uint32_t n) {
    std::string name;
    while (name.size() < n && name.size() < kMaxNameChars && text[name.size()] != 0)
      name.push_back(char(text[name.size()]));
    return name;
  }

  void SetName(char*& field, const std::string& name, int track) {
    if (!SetTrackName(field, name.c_str())) Abort(MidiFileStatus::kNoMemory, track);
  }

  // A time limited to the song's 24 bits; an event kept there was moved.
  uint32_t Kept(uint64_t scaled, bool* moved = nullptr) {
    if (scaled <= kMaxTick) return uint32_t(scaled);
    if (moved != nullptr) {
      *moved = true;
    } else {
      ++Changes().events_moved;
    }
    return kMaxTick;
  }

  void Tempo(const uint8_t* p, uint64_t scaled) {
    const uint32_t us = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    // The nearest whole tempo; no time per beat at all is as fast as it goes.
    const uint32_t bpm = us == 0 ? uint32_t(kMaxTempo) + 1 : (kMicrosecondsPerMinute + us / 2) / us;
    if (bpm < uint32_t(kMinTempo) || bpm > uint32_t(kMaxTempo)) ++Changes().tempos_limited;
    TempoEntry change{};
    change.start_tick = Kept(scaled);
    change.tempo = uint16_t(std::clamp<uint32_t>(bpm, kMinTempo, kMaxTempo));
    tempos.push_back(change);
    if (tempos.size() >= 2 * size_t(kMaxTempoChanges)) CompactTempos();
  }

  // The tempo changes read so far in time order, one for each time: at
  // equal times the one read last holds. More than a map holds stop the
  // import; compacting on the way keeps the list from outgrowing that.
  void CompactTempos() {
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoEntry& a, const TempoEntry& b) { return a.start_tick < b.start_tick; });
    size_t kept = 0;
    for (const TempoEntry& e : tempos) {
      if (kept > 0 && tempos[kept - 1].start_tick == e.start_tick) {
        tempos[kept - 1] = e;
      } else {
        tempos[kept++] = e;
      }
    }
    tempos.resize(kept);
    if (kept > kMaxTempoChanges) Abort(MidiFileStatus::kTooManyTempos);
  }

  void BuildTempoMap() {
    CompactTempos();
    if (!ReplaceTempoMap(g_tempo, tempos.data(), uint32_t(tempos.size()))) Abort(MidiFileStatus::kNoMemory);
  }

  void TimeSignature(const uint8_t* p, uint64_t scaled) {
    const int beats = std::max<int>(p[0], 1);
    const int unit = std::min<int>(p[1], kMaxBeatUnit);
    const uint32_t time = Kept(scaled);
    if (MeasureOf(g_meter, time) > kMaxMeasure) Abort(MidiFileStatus::kMeterPastLimit);
    if (!AddMeterChangeAtTime(g_meter, time, beats, unit, false)) Abort(MidiFileStatus::kNoMemory);
  }

  void Meta(Cursor& in, bool first_chunk, int track, uint64_t scaled, uint64_t file_time, bool* ended) {
    const uint8_t type = in.U8();
    const uint32_t n = in.VarLen();
    const uint8_t* p = in.Take(n);
    Track& t = g_song.tracks[track];
    switch (type) {
      case kMetaEndOfTrack:
        *ended = true;
        return;
      case kMetaTempo:
        // Several programs keep the tempo map in a later chunk.
        if (n >= 3) Tempo(p, scaled);
        return;
      case kMetaTimeSignature:
        if (first_chunk && n >= 2) TimeSignature(p, scaled);
        return;
      case kMetaKeySignature:
        if (first_chunk && n >= 1) {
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
      case kMetaInstrument:
        if (file_time == 0) {
          const bool second = type == kMetaInstrument;
          if (first_chunk) {
            (second ? first_name2 : first_name) = NameText(p, n);
            (second ? first_named2 : first_named) = true;
          } else {
            SetName(second ? t.name2 : t.name, NameText(p, n), track);
          }
          return;
        }
        ++Changes().texts_dropped;
        return;
      default:
        // Lyrics, markers, copyright and the like have no place in the song.
        if (type >= kMetaText && type <= kMetaLastText) ++Changes().texts_dropped;
        return;  // skipped by its length
    }
  }

  void Add(const Event& e, int track) {
    if (g_song.tracks[track].events.count + events.size() >= kMaxStreamEvents)
      Abort(MidiFileStatus::kTooManyEvents, track);
    events.push_back(e);
  }

  // A slot's name: the file's name without its extension, then the first
  // bytes of the message in hexadecimal, as many whole bytes as fit.
  std::string SlotName(const std::vector<uint8_t>& message) const {
    std::string base = file_name.substr(file_name.find_last_of("/\\") + 1);
    base = base.substr(0, std::min(base.find('.'), kSysxNameFileChars));
    std::string name = base;
    for (uint8_t b : message) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      const size_t need = (name.empty() ? 0 : 1) + 2;
      if (name.size() + need > kMaxSysxNameChars) break;
      if (!name.empty()) name += ' ';
      name += hex;
    }
    return name;
  }

  // One complete message: the slot that already holds the same bytes, or a
  // free one, and a Sysx event for it.
  void SysexMessage(const std::vector<uint8_t>& message, uint32_t time, bool moved, int track) {
    int slot = -1;
    int free_slot = -1;
    for (int i = 0; i < kSysxSlotCount && slot < 0; ++i) {
      const uint8_t* bytes = SysxSlotBytes(i);
      if (bytes == nullptr) {
        if (free_slot < 0 && g_sysx[i].name == nullptr) free_slot = i;
      } else if (g_sysx[i].size == message.size() && std::memcmp(bytes, message.data(), message.size()) == 0) {
        slot = i;
      }
    }
    if (slot < 0) {
      if (free_slot < 0 || message.size() > kMaxSysxSlotBytes) {
        ++Changes().sysex_without_slot;
        return;
      }
      slot = free_slot;
      if (!SetSysxSlotData(slot, message.data(), uint32_t(message.size())) ||
          !SetTrackName(g_sysx[slot].name, SlotName(message).c_str()))
        Abort(MidiFileStatus::kNoMemory);
    }
    if (moved) ++Changes().events_moved;
    Add(MakeEvent(time, kSysexStart, uint8_t(slot), 0), track);
  }

  // F0 starts a message, which F7 packets may continue; an F7 packet on its
  // own is kept only when it holds a whole message.
  void Sysex(Cursor& in, uint8_t kind, uint64_t scaled, int track) {
    const uint32_t n = in.VarLen();
    const uint8_t* p = in.Take(n);
    if (kind == kSysexStart) {
      if (sysex_open) ++Changes().sysex_without_slot;  // never finished
      sysex.assign(1, kSysexStart);
      sysex_moved = false;
      sysex_time = Kept(scaled, &sysex_moved);
      sysex_open = true;
    } else if (!sysex_open) {
      if (n >= 2 && p[0] == kSysexStart && p[n - 1] == kSysexContinue) {
        bool moved = false;
        const uint32_t time = Kept(scaled, &moved);
        SysexMessage(std::vector<uint8_t>(p, p + n), time, moved, track);
      } else {
        ++Changes().events_dropped;
      }
      return;
    }
    sysex.insert(sysex.end(), p, p + n);
    if (!sysex.empty() && sysex.back() == kSysexContinue) {
      sysex_open = false;
      SysexMessage(sysex, sysex_time, sysex_moved, track);
    }
  }

  void ChannelEvent(Cursor& in, uint8_t status, uint8_t first, int track, uint64_t scaled) {
    const int kind = status >> 4;
    const int channel = status & 15;
    const uint8_t data1 = first & 0x7F;
    const uint8_t data2 = (kind == kPatch || kind == kChanAft) ? 0 : uint8_t(in.U8() & 0x7F);
    if (kind == kNote && data2 > 0) {
      open[channel][data1].push_back(uint32_t(events.size()));
      Add(MakeEvent(Kept(scaled), status, data1, data2, kOpenDuration), track);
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
      const uint64_t length = scaled - EventTime(note);
      if (length > kOpenDuration) ++Changes().notes_shortened;
      SetEventDuration(note, uint16_t(std::min<uint64_t>(length, kOpenDuration)));
      return;
    }
    Add(MakeEvent(Kept(scaled), status, data1, data2), track);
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

  // One track chunk. It ends at its end-of-track event or at the end its
  // length gives, whichever comes first, as other readers take it.
  void TrackChunk(Cursor& in, bool first_chunk, int track) {
    events.clear();
    for (auto& channel : open)
      for (auto& notes : channel) notes.clear();
    sysex_open = false;
    uint64_t file_time = 0;
    uint8_t running = 0;
    bool ended = false;
    while (!ended && !in.AtEnd()) {
      // Far beyond any song, and small enough to scale without overflow.
      file_time = std::min<uint64_t>(file_time + in.VarLen(), uint64_t(1) << 40);
      const uint64_t scaled = scale.Scale(file_time);
      const uint8_t b = in.U8();
      if (b == kMeta) {
        Meta(in, first_chunk, track, scaled, file_time, &ended);
      } else if (b == kSysexStart || b == kSysexContinue) {
        Sysex(in, b, scaled, track);
      } else if (b > 0xF0) {
        // Not allowed in a file; skipped with the data bytes it carries.
        in.Take(b == 0xF2 ? 2 : (b == 0xF1 || b == 0xF3) ? 1 : 0);
        ++Changes().events_dropped;
      } else if (b & 0x80) {
        running = b;
        ChannelEvent(in, running, in.U8(), track, scaled);
      } else if (running != 0) {
        ChannelEvent(in, running, b, track, scaled);
      }
      // A data byte before any status is dropped.
    }
    if (sysex_open) ++Changes().sysex_without_slot;
    for (auto& channel : open)
      for (auto& notes : channel) Changes().notes_unended += int(notes.size());
    g_song.tracks[track].flags = uint8_t(g_song.tracks[track].flags & ~kTrackMuted);
    Keep(track);
  }

  // The first chunk's names go to track 0 where the chunk after it gave none.
  void NameTrack0() {
    Track& t = g_song.tracks[0];
    if (first_named && t.name == nullptr) SetName(t.name, first_name, 0);
    if (first_named2 && t.name2 == nullptr) SetName(t.name2, first_name2, 0);
  }

  void Run() {
    Cursor in{data, 0, size};
    if (size < 8 || std::memcmp(data, kHeaderChunk, 4) != 0) Abort(MidiFileStatus::kNotMidiFile);
    in.pos = 4;
    const uint32_t header_length = in.Be32();
    if (header_length < kHeaderLength) Abort(MidiFileStatus::kNotMidiFile);
    const uint32_t format = in.Be16();
    const uint32_t chunks = in.Be16();
    const uint32_t division = in.Be16();
    in.Take(header_length - kHeaderLength);  // a longer header's further bytes
    if (format > 1) Abort(MidiFileStatus::kWrongFormat);
    const bool smpte = (division & 0x8000) != 0;
    if (!smpte && division != 0) StoreTimeBase(int(division));  // refused values leave it
    if (!ResetSong(false)) Abort(MidiFileStatus::kNoMemory);
    tempos.assign(1, TempoEntry{0, 0, kDefaultFileTempo, 0.0});
    const uint32_t base = uint32_t(TimeBase());
    if (smpte) {
      // Frames per second (29 stands for 29.97) times ticks per frame, taken
      // at 120 beats per minute: half a second per quarter note.
      const int fps = -int(int8_t(division >> 8));
      const uint32_t per_frame = division & 0xFF;
      const uint64_t fps100 = fps == 29 ? 2997 : uint64_t(std::max(fps, 1)) * 100;
      scale.multiplier = uint64_t(base) * 200;
      scale.divisor = std::max<uint64_t>(fps100 * std::max<uint32_t>(per_frame, 1), 1);
      result.scaled = true;
    } else if (division != 0 && division != base) {
      scale.multiplier = base;
      scale.divisor = division;
      result.scaled = true;
    }
    uint32_t read = 0;
    for (;;) {
      // Chunks past the header's count are read too while they are whole.
      const bool promised = read < chunks;
      if (!promised && (in.end - in.pos < 8 || in.ChunkRunsPastEnd())) break;
      const uint8_t* type = in.Take(4);
      const uint32_t length = in.Be32();
      if (length > in.end - in.pos) Abort(MidiFileStatus::kUnexpectedEnd);
      Cursor chunk{data, in.pos, in.pos + length};
      in.pos += length;
      if (std::memcmp(type, kTrackChunk, 4) != 0) continue;
      const uint32_t index = read++;
      // The first chunk's channel events go to track 0 too.
      const int track = index == 0 ? 0 : int(index - 1);
      if (track >= kTrackCount) {
        ++Changes().track_chunks_ignored;
        continue;
      }
      TrackChunk(chunk, index == 0, track);
      if (index == 1) NameTrack0();
    }
    if (read == 1) NameTrack0();
    BuildTempoMap();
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
      return "";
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
    case MidiFileStatus::kMeterPastLimit:
      return "Meter change past measure 65,535";
    case MidiFileStatus::kTooManyTempos:
      return "More than 65,535 tempo changes";
  }
  return "";
}

std::string MidiFileMessageDetail(const MidiFileResult& result, const std::string& path) {
  switch (result.status) {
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
    case MidiFileStatus::kOk:
    case MidiFileStatus::kNotMidiFile:
    case MidiFileStatus::kNoMemory:
    case MidiFileStatus::kMeterPastLimit:
    case MidiFileStatus::kTooManyTempos:
      return "";
  }
  return "";
}

std::string MidiImportSummary(const MidiFileResult& result) {
  const MidiImportChanges& c = result.changes;
  const struct {
    int count;
    const char* one;
    const char* many;
  } parts[] = {
      {c.tempos_limited, "tempo limited", "tempos limited"},
      {c.notes_shortened, "long note shortened", "long notes shortened"},
      {c.notes_unended, "unended note closed", "unended notes closed"},
      {c.events_moved, "late event moved", "late events moved"},
      {c.texts_dropped, "text dropped", "texts dropped"},
      {c.sysex_without_slot, "SysEx without a slot", "SysEx without a slot"},
      {c.events_dropped, "other event dropped", "other events dropped"},
      {c.track_chunks_ignored, "track past 256 dropped", "tracks past 256 dropped"},
  };
  std::string text;
  for (const auto& part : parts) {
    if (part.count <= 0) continue;
    text += text.empty() ? "Imported with changes: " : ", ";
    text += std::to_string(part.count) + " " + (part.count == 1 ? part.one : part.many);
  }
  return text;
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

MidiFileResult ImportMidiBytes(const uint8_t* data, size_t size, const std::string& file_name) {
  MidiFileResult result;
  try {
    auto importer = std::make_unique<Importer>();
    importer->data = data;
    importer->size = size;
    importer->file_name = file_name;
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
  g_scaled_path.clear();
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
  result = ImportMidiBytes(bytes.data(), bytes.size(), path);
  if (result.status == MidiFileStatus::kOk && result.scaled) g_scaled_path = path;
  return result;
}

bool MidiFileWasScaled(const std::string& path) { return !g_scaled_path.empty() && SameFile(path, g_scaled_path); }

int MidiFileKey() { return g_key; }
void SetMidiFileKey(int tonic) {
  if (tonic >= 0 && tonic < 12) g_key = tonic;
}

}  // namespace melo
