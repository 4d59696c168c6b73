// Shared by the converter tests: hex dumps, files, the programs under test,
// a fresh song, and songs built the way the sequencer holds them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/pitch.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo::testing {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ hex dumps

// Two hex digits a byte, separated by white space; '#' starts a comment.
inline Bytes ParseHexDump(const std::string& text) {
  Bytes out;
  // Holds a first digit until its partner comes. White space and comments do not reset it, so "4
  // D" still reads as the one byte 0x4D.
  std::string digits;
  bool comment = false;
  for (char c : text) {
    // The line end closes a comment before the test below, and is then passed over as white space.
    if (c == '\n') comment = false;
    if (comment) continue;
    if (c == '#') {
      comment = true;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
      if (digits.size() == 2) {
        out.push_back(uint8_t(std::stoi(digits, nullptr, 16)));
        digits.clear();
      }
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      throw std::runtime_error(std::string("not a hex dump character: ") + c);
    }
  }
  // A lone last digit means the dump is damaged, so it is refused instead of dropped.
  if (!digits.empty()) throw std::runtime_error("odd number of hex digits");
  return out;
}

// Sixteen bytes a line.
inline std::string HexDump(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    // A line ends after its sixteenth byte and after the last byte of all, so 17 bytes give two
    // lines and no bytes give an empty string.
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

// A work file as a hex dump with a comment line before each record.
inline std::string AnnotatedHexDump(const Bytes& file) {
  // Indexed by record type. The table has 15 entries, and the test for `type < 15` below has to
  // grow with it.
  static const char* const kNames[] = {"",          "TRACK",      "STREAM",     "VARS",      "TEMPOMAP",
                                       "METERMAP",  "SYSX",       "Region Memory", "Comments", "TRACKOFFSET",
                                       "TIMEBASE",  "TIMEFORMAT", "TRACKREPS",  "type 13",   "TRACKPATCH"};
  // A file shorter than the header is dumped as far as it goes, and the loop below then does not
  // run.
  std::string out = "# header\n" + HexDump(Bytes(file.begin(), file.begin() + long(std::min(file.size(), kWorkHeaderBytes))));
  size_t at = kWorkHeaderBytes;
  while (at < file.size()) {
    const int type = file[at];
    size_t end = at + 1;
    if (type != kRecordEnd && at + 5 <= file.size()) {
      const uint32_t length = file[at + 1] | (file[at + 2] << 8) | (file[at + 3] << 16) | (uint32_t(file[at + 4]) << 24);
      // A record whose length runs past the end is shown up to the last byte there is. Unlike
      // WorkRecords, the dump leaves nothing out, so ParseHexDump gives back the same file from
      // it.
      end = std::min<size_t>(file.size(), at + 5 + length);
    } else if (type != kRecordEnd) {
      // Too few bytes are left for a length, so the rest of the file is dumped as this record.
      end = file.size();
    }
    out += std::string("# ") + (type == kRecordEnd ? "END" : type < 15 ? kNames[type] : "type " + std::to_string(type)) + "\n";
    out += HexDump(Bytes(file.begin() + long(at), file.begin() + long(end)));
    at = end;
  }
  return out;
}

// ------------------------------------------------------------ files

inline std::string ReadText(const std::string& path) {
  // Binary mode keeps CR LF as it is, which the comparisons of converted text depend on.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return Bytes(text.begin(), text.end());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string Binary(const char* variable) {
  const char* bin = std::getenv(variable);
  // An empty variable counts as unset. The exception fails the test with the variable's name
  // instead of trying to start a program without one.
  if (bin == nullptr || *bin == '\0') throw std::runtime_error(std::string(variable) + " is not set");
  return bin;
}
inline std::string AscwriteBinary() { return Binary("ASCWRITE_BIN"); }
inline std::string AscreadBinary() { return Binary("ASCREAD_BIN"); }

// ------------------------------------------------------------ work files

struct WorkRecord {
  int type;
  // The content alone, without the type byte and the four length bytes.
  Bytes body;
};

// The records after the header, END included (with an empty body); a cut
// record ends the list.
inline std::vector<WorkRecord> WorkRecords(const Bytes& file) {
  std::vector<WorkRecord> out;
  size_t at = kWorkHeaderBytes;
  while (at < file.size()) {
    const int type = file[at++];
    if (type == kRecordEnd) {
      out.push_back({type, {}});
      // The walk goes on behind an end record, so anything written after it appears in the list as
      // well.
      continue;
    }
    if (at + 4 > file.size()) break;
    const uint32_t length = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (uint32_t(file[at + 3]) << 24);
    at += 4;
    // Checked before the copy, since a length beyond the data would make the range below invalid.
    if (at + length > file.size()) break;
    out.push_back({type, Bytes(file.begin() + long(at), file.begin() + long(at + length))});
    at += length;
  }
  return out;
}

// ------------------------------------------------------------ the song

// A heap and an empty song, as the converters have them.
class SongTest : public ::testing::Test {
 protected:
  // The song lives in globals, so it is set up anew before each test. A failed ASSERT here makes
  // GoogleTest skip the test body.
  void SetUp() override {
    // The heap is sized in paragraphs, so the 32 MiB are divided by the size of one.
    HeapSetDosMemory((32u << 20) / kParagraphBytes);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
    ASSERT_TRUE(InitSongExtras());
    ASSERT_TRUE(ResetSong(false));
    StoreTimeBase(kInitialTimebase);
    SetFrameRate(30);
    SetSmpteOffset(0);
  }
};

inline void SetEvents(int track, const std::vector<Event>& events) {
  Stream& s = g_song.tracks[track].events;
  // The old events are released first, so a track can be set again; an empty list leaves it
  // without any.
  FreeStream(s);
  if (events.empty()) return;
  Event* stored = AllocStream(s, uint32_t(events.size()));
  // On failure this returns from the helper only; the calling test carries on with the failure
  // recorded.
  ASSERT_NE(stored, nullptr);
  std::copy(events.begin(), events.end(), stored);
}

inline void SetTempoMap(const std::vector<std::pair<uint32_t, int>>& changes) {
  FreeTempoMap(g_tempo);
  const Handle h = HeapAlloc(uint32_t(changes.size() * sizeof(TempoEntry)));
  ASSERT_NE(h, kNullHandle);
  auto* entries = static_cast<TempoEntry*>(HeapAddress(h));
  for (size_t i = 0; i < changes.size(); ++i) {
    // Clears the entry so that the fields not set here start at zero instead of holding whatever
    // the heap had there.
    entries[i] = TempoEntry{};
    entries[i].start_tick = changes[i].first;
    entries[i].tempo = uint16_t(changes[i].second);
  }
  g_tempo = {h, uint16_t(changes.size())};
  // Works on g_tempo, so the handle and the count have to be stored before it.
  RecomputeTempoMap(g_tempo, 0);
}

struct Meter {
  int measure, beats, unit;
};
inline void SetMeterMap(const std::vector<Meter>& changes) {
  FreeMeterMap(g_meter);
  const Handle h = HeapAlloc(uint32_t(changes.size() * sizeof(MeterEntry)));
  ASSERT_NE(h, kNullHandle);
  auto* entries = static_cast<MeterEntry*>(HeapAddress(h));
  for (size_t i = 0; i < changes.size(); ++i) {
    entries[i] = MeterEntry{};
    entries[i].measure = uint16_t(changes[i].measure);
    entries[i].beats = uint8_t(changes[i].beats);
    // Stored as given, so callers pass the unit in the form MeterEntry uses.
    entries[i].unit = uint8_t(changes[i].unit);
  }
  g_meter = {h, uint16_t(changes.size())};
  RecomputeMeterMap(g_meter, 0);
}

inline void SetSysx(int slot, const char* name, const Bytes& data, bool automatic) {
  ASSERT_TRUE(SetTrackName(g_sysx[slot].name, name));
  ASSERT_TRUE(SetSysxSlotData(slot, data.data(), uint32_t(data.size())));
  // Assigns the flags, so any others the slot had are cleared.
  g_sysx[slot].flags = automatic ? kSysxAuto : 0;
}

// A small song with a bit of everything a work file holds.
inline void BuildDemoSong() {
  // Needs the heap that SongTest::SetUp creates. The golden file saved_by_melodeck.hex must match
  // this song byte for byte, so after a change here it has to be written anew with
  // MELO_UPDATE_GOLDEN.
  StoreTimeBase(96);
  SetFrameRate(25);
  SetSmpteOffset(90000);
  Track& bass = g_song.tracks[0];
  // The semicolon is deliberate input: in the text form it starts a comment unless it stands
  // inside quotes.
  ASSERT_TRUE(SetTrackName(bass.name, "Bass; fretless"));
  bass.flags = kTrackSelected;
  bass.forced_channel = -1;
  bass.key_plus = -12;
  bass.port = 1;
  bass.patch = 33;
  bass.loop_count = 4;
  SetEvents(0, {MakeEvent(0, 0x91, 40, 100, 90), MakeEvent(96, 0xB1, 7, 110), MakeEvent(192, 0xE1, 0, 64),
                MakeEvent(384, 0x91, 43, 90, 45)});
  Track& drums = g_song.tracks[9];
  ASSERT_TRUE(SetTrackName(drums.name, "Drums"));
  ASSERT_TRUE(SetTrackName(drums.name2, "kit 2"));
  drums.flags = kTrackMuted;
  drums.forced_channel = 9;
  drums.vel_plus = 5;
  drums.time_offset = -3;
  // Together with the bass events this covers the status kinds 0x9 to 0xF.
  SetEvents(9, {MakeEvent(0, 0xC9, 5, 0), MakeEvent(0, 0x99, 36, 127, 10), MakeEvent(48, 0xA9, 36, 20),
                MakeEvent(96, 0xD9, 64, 0), MakeEvent(100, 0xF9, 2, 0)});
  SetTempoMap({{0, 120}, {384, 90}});
  SetMeterMap({{1, 4, 2}, {3, 6, 3}});
  SetSysx(2, "Reverb", {0xF0, 0x43, 0x10, 0x4C, 0xF7}, true);
  ASSERT_TRUE(SetTrackName(g_regions[1].name, "chorus"));
  g_regions[1].from = 384;
  g_regions[1].thru = 767;
  const char comments[] = "A demo song\nfor the converters\n";
  // One less than the array size, so that the terminating zero is not stored as part of the text.
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(comments), sizeof comments - 1));
  // The ascwrite tests look for this value as Now=480.
  g_song.settings.now = 480;
  g_song.from = 96;
  g_song.thru = 767;
  g_punch.enabled = 1;
  g_punch.in_time = 192;
  g_punch.out_time = 384;
  ComputeSongEnd();
}

}  // namespace melo::testing
