/*
 * Builds songs in the global song state, encodes them as a work file, and checks what loading,
 * merging and failed writes do to that state. A file is an 11-byte header, then records of one
 * type byte, a 32-bit length and a body, closed by a lone 0xFF. Tests start from either end: they
 * fill the globals and inspect the encoded records, or assemble bytes by hand with the builders
 * and load them. State is compared through snapshots taken before and after. The globals outlive a
 * test, so the fixture starts the song anew before it and resets the globals after it.
 */
#include "files/workfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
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
#include "support/error_capture.h"
#include "support/file_limits.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ErrorCapture;
using testing::FileSizeLimit;
using testing::NoNewFiles;
using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ file builder

struct Body {
  // Each call appends to this vector and returns the same object, so a record reads as one chain.
  // A chain begun on a temporary has to be copied within its own statement, as `Body body =
  // Body().U16(7)` does; a reference kept to it would dangle.
  Bytes bytes;
  Body& U8(int v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  // Low byte first: 0x8421 is stored as 21 84. The parameter is an int so that counts up to 65,535
  // and small negative values both fit.
  Body& U16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  // The low half goes out first, so 108,000 (0x0001A5E0) becomes E0 A5 01 00.
  Body& U32(uint32_t v) { return U16(int(v & 0xFFFF)).U16(int(v >> 16)); }
  // A length byte and then the characters, with no NUL. The byte caps the text at 255; a longer
  // one would get a length that is too small.
  Body& Str(const std::string& s) {
    U8(int(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Body& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Eight bytes: three for the tick, low byte first, then the status, two data bytes and a 16-bit
  // duration. The largest tick is thus 0xFFFFFF, which BuildFullSong uses for its last event.
  Body& Event(uint32_t tick, int status, int d1, int d2, int duration = 0) {
    return U8(tick & 0xFF).U8((tick >> 8) & 0xFF).U8((tick >> 16) & 0xFF).U8(status).U8(d1).U8(d2).U16(duration);
  }
};

Bytes Header() { return {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0x00, 0x02}; }

struct FileBuilder {
  Bytes bytes = Header();
  FileBuilder& Record(int type, const Body& body) { return RecordWithLength(type, uint32_t(body.bytes.size()), body); }
  // The stated length is separate from the body, for records whose length is wrong on purpose.
  // Record passes the true size.
  FileBuilder& RecordWithLength(int type, uint32_t length, const Body& body) {
    bytes.push_back(uint8_t(type));
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(length >> (8 * i)));
    bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
    return *this;
  }
  // Works on a copy, so the builder itself stays open. A test that wants a file without END takes
  // `bytes` instead.
  Bytes End() const {
    Bytes out = bytes;
    out.push_back(0xFF);
    return out;
  }
};

// The track number takes two bytes and the last five fields one each, cut to 8 bits: a channel of
// -1 is stored as 0xFF, and a key of 0x83 is read back as -125.
Body TrackBody(int track, const std::string& name, const std::string& name2, int channel, int key, int vel, int port,
               int flags) {
  return Body().U16(track).Str(name).Str(name2).U8(channel).U8(key).U8(vel).U8(port).U8(flags);
}

// The VARS block an ASCII conversion writes when its input sets nothing.
Bytes ConverterVars() {
  Bytes v(kVarsBytes, 0);
  v[18] = 1;  // SendSPP
  v[19] = 1;  // SendCont
  v[32] = 1;  // MetroRecord
  v[34] = 1;  // CountIn
  v[37] = 1;  // ThruOn
  // Bytes 58 to 61 hold the tempo ratio preset and its three ratios. The record channels at 35 and
  // the record filter at 38 stay zero, which a load takes as not given.
  v[58] = 1;
  v[59] = 32;
  v[60] = 64;
  v[61] = 96;
  return v;
}

// Stores the low byte first. The caller must keep the whole field inside `v`, because the index
// operator checks nothing; the same goes for the three helpers below.
void Set16(Bytes& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Set32(Bytes& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
uint16_t Get16(const Bytes& v, size_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }
// The upper half is widened before the shift. Left as a uint16_t it would be promoted to int,
// where 0x8000 shifted up by 16 does not fit.
uint32_t Get32(const Bytes& v, size_t at) { return Get16(v, at) | (uint32_t(Get16(v, at + 2)) << 16); }

// ------------------------------------------------------------ written files

struct RecordView {
  int type;
  Bytes body;
};

// The records of a well-formed file, END included (with an empty body).
std::vector<RecordView> Records(const Bytes& file) {
  std::vector<RecordView> out;
  EXPECT_GE(file.size(), kWorkHeaderBytes);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + kWorkHeaderBytes, Header().begin()));
  // `at` moves past the type byte, the four length bytes and then the body, so a time base record
  // with its two-byte body takes 7 bytes. END has no length, so it is caught before one is read,
  // and it must be the last byte of the file.
  size_t at = kWorkHeaderBytes;
  while (at < file.size()) {
    const int type = file[at++];
    if (type == kRecordEnd) {
      out.push_back({type, {}});
      EXPECT_EQ(at, file.size()) << "bytes after END";
      break;
    }
    const uint32_t length = Get32(file, at);
    at += 4;
    EXPECT_LE(at + length, file.size());
    out.push_back({type, Bytes(file.begin() + long(at), file.begin() + long(at + length))});
    at += length;
  }
  return out;
}

std::vector<int> Types(const Bytes& file) {
  std::vector<int> out;
  for (const RecordView& r : Records(file)) out.push_back(r.type);
  return out;
}

// Gives the first record of the type, or null. The pointer reaches into the caller's vector and is
// good as long as that vector lives; with a temporary from Records that is the end of the
// statement.
const RecordView* Find(const std::vector<RecordView>& records, int type) {
  for (const RecordView& r : records)
    if (r.type == type) return &r;
  return nullptr;
}

Bytes Encoded() {
  Bytes out;
  EncodeWorkFile(out);
  return out;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ song state

std::string Text(const char* s) { return s == nullptr ? "(null)" : std::string("\"") + s + "\""; }

// Writes time/status/data1/data2/duration and a blank for each event, so one note reads
// "480/144/64/90/120 ". A stream without events can have a null handle, hence the null check, and
// gives an empty string.
std::string EventsText(const Stream& s) {
  std::string out;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; e != nullptr && i < s.count; ++i) {
    out += std::to_string(EventTime(e[i])) + "/" + std::to_string(e[i].status) + "/" + std::to_string(e[i].data1) +
           "/" + std::to_string(e[i].data2) + "/" + std::to_string(EventDuration(e[i])) + " ";
  }
  return out;
}

// Covers each track, used or not, so a change to a track that a test did not mean to touch shows
// up in the comparison. A name that is not set prints as (null) and one that is set prints in
// quotes, so null and empty names stay apart.
std::vector<std::string> TracksState() {
  std::vector<std::string> out;
  for (int i = 0; i < kTrackCount; ++i) {
    const Track& t = g_song.tracks[i];
    out.push_back(std::to_string(i) + " " + Text(t.name) + " " + Text(t.name2) + " ch" +
                  std::to_string(t.forced_channel) + " key" + std::to_string(t.key_plus) + " vel" +
                  std::to_string(t.vel_plus) + " port" + std::to_string(t.port) + " flags" + std::to_string(t.flags) +
                  " loops" + std::to_string(t.loop_count) + " patch" + std::to_string(t.patch) + " ofs" +
                  std::to_string(t.time_offset) + " | " + EventsText(t.events));
  }
  return out;
}

// Signed 64-bit items hold the unsigned 32-bit times and the small signed values alike without
// loss. The song end, the selected count and the changed flag are left out; tests that care about
// them check them by name.
std::vector<int64_t> SettingsState() {
  const SongSettings& s = g_song.settings;
  const MidiSettings& m = g_midi;
  std::vector<int64_t> out = {s.now,
                              g_song.from,
                              g_song.thru,
                              s.stop_time,
                              s.rewind_time,
                              s.shuttle_flags,
                              s.tempo_ratio_preset,
                              s.tempo_ratios[0],
                              s.tempo_ratios[1],
                              s.tempo_ratios[2],
                              g_punch.enabled,
                              g_punch.in_time,
                              g_punch.out_time,
                              KeySignature(),
                              TimeBase(),
                              FrameRateCode(),
                              SmpteOffset(),
                              m.clock_source,
                              m.autosave_minutes,
                              m.locate_delay,
                              m.zero_controllers,
                              m.send_song_position,
                              m.send_continue,
                              m.patch_search_back,
                              m.metronome_play,
                              m.metronome_record,
                              m.metronome_accent,
                              m.count_in,
                              m.record_channels,
                              m.thru,
                              m.record_filter,
                              m.use_translation};
  for (uint8_t x : m.translation) out.push_back(x);
  return out;
}

// Besides the stored tempo and meter values this prints the derived ones: start frames,
// microseconds per tick, start times, and ticks per beat and per measure. Comparing the text
// therefore shows whether a load worked them out correctly. std::to_string gives the microseconds
// six decimals, as in 10416.666667.
std::vector<std::string> MapsState() {
  std::vector<std::string> out;
  const TempoEntry* t = TempoEntries(g_tempo);
  for (int i = 0; t != nullptr && i < g_tempo.count; ++i) {
    out.push_back("tempo " + std::to_string(t[i].start_tick) + " " + std::to_string(t[i].tempo) + " frame " +
                  std::to_string(t[i].start_frame) + " us " + std::to_string(t[i].us_per_tick));
  }
  const MeterEntry* m = MeterEntries(g_meter);
  for (int i = 0; m != nullptr && i < g_meter.count; ++i) {
    out.push_back("meter " + std::to_string(m[i].measure) + " " + std::to_string(m[i].beats) + "/" +
                  std::to_string(m[i].unit) + " at " + std::to_string(m[i].start_time) + " beat " +
                  std::to_string(m[i].ticks_per_beat) + " measure " + std::to_string(m[i].ticks_per_measure));
  }
  return out;
}

// Prints the contents behind the handles and not the handles, so a song read into newly allocated
// blocks compares equal to the one it was saved from.
std::vector<std::string> ExtrasState() {
  std::vector<std::string> out;
  for (int i = 0; i < kSysxSlotCount; ++i) {
    const uint8_t* b = SysxSlotBytes(i);
    out.push_back("sysx " + std::to_string(i) + " " + Text(g_sysx[i].name) + " flags" +
                  std::to_string(g_sysx[i].flags) + " " + (b ? std::string(b, b + g_sysx[i].size) : "-"));
  }
  for (int i = 0; i < kRegionCount; ++i) {
    const Region& r = g_regions[i];
    std::string tracks;
    for (uint16_t w : r.tracks) tracks += std::to_string(w) + ",";
    out.push_back("region " + std::to_string(i) + " " + Text(r.name) + " " + std::to_string(r.from) + "-" +
                  std::to_string(r.thru) + " " + tracks);
  }
  const uint8_t* c = CommentsBytes();
  out.push_back("comments " + (c ? std::string(c, c + g_comments.length) : "-"));
  return out;
}

// The length includes the closing NUL, so an empty comment is the two bytes LF and NUL and not an
// empty string.
std::string CommentsText() {
  const uint8_t* c = CommentsBytes();
  return c ? std::string(c, c + g_comments.length) : "";
}

// Frees the old events first, since `s` is about to take a new block. The events are copied in as
// given, without sorting, so callers list them in time order. A failed ASSERT leaves just this
// helper, and the calling function goes on.
void PutEvents(Stream& s, const std::vector<Event>& events) {
  FreeStream(s);
  Event* e = AllocStream(s, uint32_t(events.size()));
  ASSERT_NE(e, nullptr);
  std::copy(events.begin(), events.end(), e);
}

// A song that uses every record type and moves every setting off its default.
void BuildFullSong() {
  // The time base comes first and both maps are recomputed at it, because the tempo and meter
  // changes added further down get start frames and start times that depend on the ticks per beat.
  ASSERT_TRUE(StoreTimeBase(96));
  RecomputeMeterMap(g_meter, 0);
  RecomputeTempoMap(g_tempo, 0);
  Track& a = g_song.tracks[0];
  PutEvents(a.events, {MakeEvent(0, 0x90, 60, 100, 48), MakeEvent(96, 0xB3, 7, 90), MakeEvent(200, 0xE0, 0, 64)});
  ASSERT_TRUE(SetTrackName(a.name, "Piano"));
  ASSERT_TRUE(SetTrackName(a.name2, "Left hand"));
  a.forced_channel = 3;
  a.key_plus = -12;
  a.vel_plus = 20;
  a.port = 2;
  a.flags = kTrackSelected | kTrackBit3;
  a.loop_count = 5;
  // Patch 0 is a real choice, since -1 stands for none. It must still get a patch record of its
  // own when the song is saved.
  a.patch = 0;
  a.time_offset = -30;
  Track& b = g_song.tracks[17];
  ASSERT_TRUE(SetTrackName(b.name2, "only a second name"));
  b.loop_count = 9999;
  b.flags = kTrackArchived;
  Track& c = g_song.tracks[255];
  // 0xFFFFFF is the last tick that 24 bits can hold. The long duration is there to show that the
  // song end is the time of the last event and does not add how long it sounds.
  PutEvents(c.events, {MakeEvent(5000, 0xC1, 12, 0), MakeEvent(0xFFFFFF, 0x9F, 127, 1, 65535)});
  c.patch = 127;
  c.time_offset = 32767;
  // No record of its own, but its offset and patch still travel.
  g_song.tracks[40].time_offset = 7;
  g_song.tracks[40].patch = 5;

  g_song.settings.now = 1234;
  g_song.from = 96;
  g_song.thru = 4000;
  g_song.settings.stop_time = 9600;
  g_song.settings.rewind_time = 48;
  g_song.settings.shuttle_flags = kShuttleRewind | kShuttleStop | kShuttleRestart;
  g_song.settings.tempo_ratio_preset = 2;
  g_song.settings.tempo_ratios[0] = 40;
  g_song.settings.tempo_ratios[1] = 64;
  g_song.settings.tempo_ratios[2] = 200;
  g_punch = {1, 480, 960};
  ASSERT_TRUE(SetKeySignature(5));
  MidiSettings& m = g_midi;
  m.clock_source = kClockSmpte;
  m.autosave_minutes = 10;
  m.locate_delay = 500;
  m.zero_controllers = true;
  m.send_song_position = false;
  m.send_continue = false;
  m.patch_search_back = true;
  m.metronome_play = true;
  m.metronome_record = false;
  m.metronome_accent = true;
  m.count_in = 2;
  m.record_channels = 0x8421;
  m.thru = false;
  m.record_filter = 0x5A;
  m.use_translation = true;
  // The values run 1, 17, 33 and so on up to 241, each different, so a table stored or read one
  // byte off would be noticed.
  for (int i = 0; i < 16; ++i) m.translation[i] = uint8_t(i * 16 + 1);

  ASSERT_TRUE(AddTempoChange(g_tempo, 960, 140, false));
  ASSERT_TRUE(AddTempoChange(g_tempo, 1920, 60, false));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 5, 7, 3));
  ASSERT_TRUE(SetFrameRate(29));
  SetSmpteOffset(108000);

  const uint8_t dump[] = {0xF0, 0x43, 0x10, 0x7F, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(0, dump, sizeof dump));
  g_sysx[0].flags = kSysxAuto;
  ASSERT_TRUE(SetTrackName(g_sysx[0].name, "DX7 voice"));
  ASSERT_TRUE(SetTrackName(g_sysx[63].name, "empty but named"));
  // Slot 10 has data but no name, and slot 63 a name but no data. Either is enough for a record,
  // so slots 0, 10 and 63 give three SYSX records.
  ASSERT_TRUE(SetSysxSlotData(10, dump, 3));

  ASSERT_TRUE(SetTrackName(g_regions[0].name, "Verse"));
  g_regions[0].from = 96;
  g_regions[0].thru = 960;
  SetRegionTrackSelected(g_regions[0], 0, true);
  SetRegionTrackSelected(g_regions[0], 9, true);
  SetRegionTrackSelected(g_regions[0], 255, true);
  g_regions[9].from = 5;
  g_regions[9].thru = 6;
  SetRegionTrackSelected(g_regions[9], 128, true);

  const std::string comments = "First line\nSecond line\n";
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(comments.data()), uint32_t(comments.size())));
  // The track flags were set directly above, so the count of selected tracks has to be brought up
  // to date here.
  RecountSelectedTracks();
}

// Everything a test could have changed goes back to a fresh start-up state.
void ResetEverything() {
  // The lines after the reset restore settings one by one, among them g_midi, whose translation
  // table the reset done by a load leaves alone. A time base or frame rate set in one test must
  // not leak into the next.
  ASSERT_TRUE(ResetSong(false));
  StoreTimeBase(120);
  SetFrameRate(30);
  SetSmpteOffset(0);
  SetKeySignature(0);
  g_midi = MidiSettings{};
}

constexpr uint32_t kTestHeapParagraphs = (2u << 20) / kParagraphBytes;

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blocks of an earlier test belong to a heap that is gone; only the
    // names live outside it.
    ASSERT_TRUE(testing::StartSongWithExtras(kTestHeapParagraphs));
    ResetEverything();
  }
  // The heap is checked before the reset, while it is still as the test left it.
  void TearDown() override {
    EXPECT_TRUE(HeapCheck());
    ResetEverything();
    EXPECT_TRUE(errors_.empty()) << errors_.messages()[0];
  }

  static WorkFileStatus Load(const Bytes& file) { return ReadWorkFileBytes(file.data(), file.size()).status; }

  ErrorCapture errors_;
};

// ------------------------------------------------------------ round trip

TEST_F(WorkFileTest, ASongWrittenAndReadBackIsEqualFieldByField) {
  BuildFullSong();
  ScratchDir dir;
  const std::string path = dir.path() + "/SONG.WRK";
  const auto tracks = TracksState();
  const auto settings = SettingsState();
  const auto maps = MapsState();
  const auto extras = ExtrasState();
  const Bytes first = Encoded();
  ASSERT_EQ(WriteWorkFile(path).status, WorkFileStatus::kOk);

  ResetEverything();
  // Shows that the reset really moved the settings. Without this, the comparison after the load
  // could pass with nothing read. The changed flag is then raised by hand so that the load has to
  // clear it.
  ASSERT_NE(SettingsState(), settings);
  g_song.changed = true;
  const WorkFileResult result = ReadWorkFile(path);

  ASSERT_EQ(result.status, WorkFileStatus::kOk);
  EXPECT_EQ(TracksState(), tracks);
  EXPECT_EQ(SettingsState(), settings);
  EXPECT_EQ(MapsState(), maps);
  EXPECT_EQ(ExtrasState(), extras);
  // Encoding the loaded song again must give the same bytes, which also covers values that the
  // snapshots leave out.
  EXPECT_EQ(Encoded(), first);
  // Derived song values.
  EXPECT_EQ(g_song.song_end, 0xFFFFFFu);
  EXPECT_EQ(g_song.settings.selected_count, 1);
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(TimeBase(), 96);
  EXPECT_TRUE(CurrentFrameRate().drop_frame);
}

TEST_F(WorkFileTest, TheFileOnDiskHoldsExactlyTheEncodedBytes) {
  BuildFullSong();
  ScratchDir dir;
  const std::string path = dir.path() + "/SONG.WRK";
  ASSERT_EQ(WriteWorkFile(path).status, WorkFileStatus::kOk);
  const std::string on_disk = FileText(path);
  const Bytes encoded = Encoded();
  EXPECT_EQ(Bytes(on_disk.begin(), on_disk.end()), encoded);
}

TEST_F(WorkFileTest, RecordsAreWrittenInTheSequencersOrder) {
  BuildFullSong();
  std::vector<int> expected = {kRecordTimeBase, kRecordVars, kRecordComments,
                               kRecordTrack,    kRecordStream,  // track 0
                               kRecordTrack,    kRecordStream,  // track 17
                               kRecordTrack,    kRecordStream,  // track 255
                               kRecordTempoMap, kRecordMeterMap,
                               kRecordSysx,     kRecordSysx,    kRecordSysx};
  // Each region gets a record, although just two of them hold anything here, while tracks and SYSX
  // slots get records according to their content.
  for (int r = 0; r < kRegionCount; ++r) expected.push_back(kRecordRegion);
  // These records go by their own value and not by whether the track has a TRACK record: track 40
  // has neither events nor names, yet its offset and patch are saved.
  for (int n = 0; n < 3; ++n) expected.push_back(kRecordTrackOffset);  // tracks 0, 40, 255
  for (int n = 0; n < 2; ++n) expected.push_back(kRecordTrackReps);    // tracks 0, 17
  for (int n = 0; n < 3; ++n) expected.push_back(kRecordTrackPatch);   // tracks 0, 40, 255
  expected.push_back(kRecordTimeFormat);
  expected.push_back(kRecordEnd);
  EXPECT_EQ(Types(Encoded()), expected);
}

TEST_F(WorkFileTest, RecordBodiesHaveTheirStoredLayout) {
  BuildFullSong();
  const auto records = Records(Encoded());
  std::vector<const RecordView*> tracks, streams, sysx;
  for (const RecordView& r : records) {
    if (r.type == kRecordTrack) tracks.push_back(&r);
    if (r.type == kRecordStream) streams.push_back(&r);
    if (r.type == kRecordSysx) sysx.push_back(&r);
  }
  ASSERT_EQ(tracks.size(), 3u);
  // Track 0: names, channel 3, key -12, vel 20, port 2, selected + bit 3 + looped.
  const Bytes track0 = Body().U16(0).Str("Piano").Str("Left hand").U8(3).U8(0xF4).U8(20).U8(2).U8(1 | 4 | 8).bytes;
  // Key -12 is stored as 0xF4. The flag byte is 1 + 4 + 8, where the 4 comes from the loop count
  // of 5, as the flags in memory were set without it.
  EXPECT_EQ(tracks[0]->body, track0);
  // Track 17 has no events: an empty STREAM follows its TRACK.
  EXPECT_EQ(streams[1]->body, Body().U16(17).U16(0).bytes);
  EXPECT_EQ(streams[0]->body,
            Body().U16(0).U16(3).Event(0, 0x90, 60, 100, 48).Event(96, 0xB3, 7, 90).Event(200, 0xE0, 0, 64).bytes);
  EXPECT_EQ(sysx[0]->body, Body().U8(0).U16(5).U8(1).Str("DX7 voice").Raw({0xF0, 0x43, 0x10, 0x7F, 0xF7}).bytes);
  EXPECT_EQ(sysx[2]->body, Body().U8(63).U16(0).U8(0).Str("empty but named").bytes);

  const RecordView* vars = Find(records, kRecordVars);
  ASSERT_NE(vars, nullptr);
  ASSERT_EQ(vars->body.size(), kVarsBytes);
  EXPECT_EQ(Get32(vars->body, 0), 1234u);
  EXPECT_EQ(vars->body[12], 5);
  EXPECT_EQ(Get16(vars->body, 15), 500);
  EXPECT_EQ(Get32(vars->body, 22), 9600u);
  EXPECT_EQ(Get16(vars->body, 35), 0x8421);
  EXPECT_EQ(vars->body[38], 0x5A);
  // The 16 translation bytes start at offset 41, which puts the last value, 15 x 16 + 1 = 241, at
  // 56 and the switch for the table at 57. VARS has a fixed size and no field marks, so an offset
  // that moves breaks each file already saved.
  EXPECT_EQ(vars->body[41], 1);
  EXPECT_EQ(vars->body[56], 241);
  EXPECT_EQ(vars->body[57], 1);
  EXPECT_EQ(Bytes(vars->body.begin() + 58, vars->body.begin() + 62), (Bytes{2, 40, 64, 200}));
  EXPECT_EQ(Get32(vars->body, 65), 480u);
  EXPECT_EQ(Get32(vars->body, 73), 0xFFFFFFu);  // the latest last event, durations not added

  const RecordView* tempo = Find(records, kRecordTempoMap);
  ASSERT_NE(tempo, nullptr);
  // A count and then 18 bytes per entry: start tick (4), start frame (4), tempo (2) and
  // microseconds per tick as an 8-byte double. The map has three entries, the initial one at tick
  // 0 and the two that BuildFullSong adds.
  ASSERT_EQ(tempo->body.size(), 2 + 3 * 18u);
  EXPECT_EQ(Get16(tempo->body, 0), 3);
  EXPECT_EQ(Get32(tempo->body, 2 + 18), 960u);
  EXPECT_EQ(Get16(tempo->body, 2 + 18 + 8), 140);
  EXPECT_EQ(Get32(tempo->body, 2 + 4), 108000u);  // derived start frame of entry 0
  // The double is put together from its bytes, low byte first, through an integer, so the test
  // does not depend on the machine's byte order or on alignment. At tempo 100 and 96 ticks per
  // beat the value is 60,000,000 / 9,600 = 6,250.
  double us;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(tempo->body[2 + 10 + i]) << (8 * i);
  std::memcpy(&us, &bits, sizeof us);
  EXPECT_DOUBLE_EQ(us, 60000000.0 / (100 * 96));

  // Each entry has 12 bytes: start time (4), measure (2), beats, unit, ticks per beat, a zero byte
  // and ticks per measure (2). So the start time 768 is 00 03 00 00 and the 288 at the end is 20
  // 01.
  const RecordView* meter = Find(records, kRecordMeterMap);
  ASSERT_NE(meter, nullptr);
  // Entry 1: 3/4 from measure 3, start 2 x 384, 96 ticks per beat, 288 per measure.
  EXPECT_EQ(Bytes(meter->body.begin() + 2 + 12, meter->body.begin() + 2 + 24),
            (Bytes{0x00, 0x03, 0, 0, 3, 0, 3, 2, 96, 0, 0x20, 0x01}));

  const RecordView* format = Find(records, kRecordTimeFormat);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->body, Body().U16(29).U32(108000).bytes);
  const RecordView* base = Find(records, kRecordTimeBase);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->body, Body().U16(96).bytes);
}

// A track is saved when it has events or a name. Channel, key, port and flags alone do not count,
// so they are lost on the way and the reset's values come back: channel -1, key and port 0, and
// the muted flag.
TEST_F(WorkFileTest, ATrackWithoutEventsOrNamesIsNotWrittenAndComesBackWithDefaults) {
  Track& t = g_song.tracks[9];
  t.forced_channel = 4;
  t.key_plus = 3;
  t.port = 6;
  t.flags = kTrackSelected;
  const Bytes file = Encoded();
  for (const RecordView& r : Records(file)) {
    EXPECT_NE(r.type, kRecordTrack);
    EXPECT_NE(r.type, kRecordStream);
  }
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(g_song.tracks[9].forced_channel, -1);
  EXPECT_EQ(g_song.tracks[9].key_plus, 0);
  EXPECT_EQ(g_song.tracks[9].port, 0);
  EXPECT_EQ(g_song.tracks[9].flags, kTrackMuted);
}

TEST_F(WorkFileTest, NamesLongerThanAReaderTakesAreWrittenCut) {
  const std::string long_name(120, 'n');
  ASSERT_TRUE(SetTrackName(g_song.tracks[1].name, long_name.c_str()));
  const auto records = Records(Encoded());
  const RecordView* track = Find(records, kRecordTrack);
  ASSERT_NE(track, nullptr);
  // Byte 2 is the length of the first name, right after the two-byte track number. The writer cuts
  // a name to the same limit that the reader keeps, so no part of a saved name is dropped on
  // loading.
  EXPECT_EQ(track->body[2], kMaxShortString);
  ASSERT_EQ(Load(Encoded()), WorkFileStatus::kOk);
  EXPECT_EQ(std::string(g_song.tracks[1].name), long_name.substr(0, kMaxShortString));
}

// ------------------------------------------------------------ reading

TEST_F(WorkFileTest, AFileOfOnlyTheHeaderAndEndLoadsAsAnEmptySongAt120) {
  // The full song is built first so that the load has something to clear. What remains is time
  // base 120 with tempo 100 and four beats, which gives 60,000,000 / (100 x 120) = 5,000
  // microseconds per tick and 4 x 120 = 480 ticks per measure.
  BuildFullSong();
  g_song.changed = true;
  ASSERT_EQ(Load(FileBuilder().End()), WorkFileStatus::kOk);
  EXPECT_EQ(TimeBase(), 120);
  for (const Track& t : g_song.tracks) {
    EXPECT_EQ(t.events.count, 0);
    EXPECT_EQ(t.name, nullptr);
  }
  ASSERT_EQ(g_tempo.count, 1);
  EXPECT_EQ(TempoEntries(g_tempo)[0].tempo, kInitialTempo);
  EXPECT_DOUBLE_EQ(TempoEntries(g_tempo)[0].us_per_tick, 5000.0);
  ASSERT_EQ(g_meter.count, 1);
  EXPECT_EQ(MeterEntries(g_meter)[0].ticks_per_measure, 480u);
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
  EXPECT_EQ(g_sysx[0].data, kNullHandle);
  EXPECT_EQ(g_regions[0].name, nullptr);
  EXPECT_EQ(g_song.song_end, 0u);
  EXPECT_FALSE(g_song.changed);
}

// Flag value 4 sets the count to 9999 and a TRACKREPS record sets it outright, so the record that
// comes later decides. The writer puts TRACKREPS behind the TRACK records, which is what lets a
// count of 5 survive a save; the other way round it would turn into 9999.
TEST_F(WorkFileTest, TheLoopCountFollowsTheLoopedFlagUnlessALaterRecordSetsIt) {
  const Body looped = TrackBody(4, "Drums", "", -1, 0, 0, 0, 4);
  const Body reps = Body().U16(4).U16(5);
  struct Case {
    const char* name;
    Bytes file;
    uint16_t loops;
  };
  const Case cases[] = {
      {"looped flag alone", FileBuilder().Record(kRecordTrack, looped).End(), 9999},
      {"looped flag, then five", FileBuilder().Record(kRecordTrack, looped).Record(kRecordTrackReps, reps).End(), 5},
      {"five, then the looped flag", FileBuilder().Record(kRecordTrackReps, reps).Record(kRecordTrack, looped).End(),
       9999},
      {"no looped flag", FileBuilder().Record(kRecordTrack, TrackBody(4, "Drums", "", -1, 0, 0, 0, 0)).End(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.file), WorkFileStatus::kOk);
    EXPECT_EQ(g_song.tracks[4].loop_count, c.loops);
  }
}

TEST_F(WorkFileTest, ATrackRecordSetsNamesParametersAndTheKeptFlagBits) {
  // The key 0x83 and the velocity 0xFF are signed bytes, -125 and -1. Of the flag byte 0xFF four
  // bits are kept in the flags, the looped bit turns into a loop count of 9999, and the rest are
  // dropped.
  const Bytes file =
      FileBuilder().Record(kRecordTrack, TrackBody(200, "Bass", "Fretless", 15, 0x80 + 3, 0xFF, 7, 0xFF)).End();
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  const Track& t = g_song.tracks[200];
  EXPECT_STREQ(t.name, "Bass");
  EXPECT_STREQ(t.name2, "Fretless");
  EXPECT_EQ(t.forced_channel, 15);
  EXPECT_EQ(t.key_plus, -125);
  EXPECT_EQ(t.vel_plus, -1);
  EXPECT_EQ(t.port, 7);
  EXPECT_EQ(t.flags, kTrackSelected | kTrackMuted | kTrackBit3 | kTrackArchived);
  EXPECT_EQ(t.loop_count, 9999);
  EXPECT_EQ(g_song.settings.selected_count, 1);
}

// Bad values are not errors: each is brought into range or replaced by a default. Signed bytes and
// words stop at -127 and -32767, so 0x80 and 0x8000 move up by one. Channel 16 and patch 200
// become -1 and port 8 becomes 0, while loop counts are held between 1 and 9999.
TEST_F(WorkFileTest, OutOfRangeTrackValuesFromAFileBecomeSound) {
  const Bytes file = FileBuilder()
                         .Record(kRecordTrack, TrackBody(1, "x", "", 16, 0x80, 0x80, 8, 0))
                         .Record(kRecordTrackReps, Body().U16(1).U16(0))
                         .Record(kRecordTrackPatch, Body().U16(1).U16(200))
                         .Record(kRecordTrackOffset, Body().U16(1).U16(0x8000))
                         .Record(kRecordTrack, TrackBody(2, "y", "", -2, 0, 0, 255, 0))
                         .Record(kRecordTrackReps, Body().U16(2).U16(20000))
                         .Record(kRecordTrackPatch, Body().U16(2).U16(0x0140))  // low byte 64
                         .End();
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  const Track& a = g_song.tracks[1];
  EXPECT_EQ(a.forced_channel, -1);
  EXPECT_EQ(a.key_plus, -127);
  EXPECT_EQ(a.vel_plus, -127);
  EXPECT_EQ(a.port, 0);
  EXPECT_EQ(a.loop_count, 1);
  EXPECT_EQ(a.patch, -1);
  EXPECT_EQ(a.time_offset, -32767);
  const Track& b = g_song.tracks[2];
  EXPECT_EQ(b.forced_channel, -1);
  EXPECT_EQ(b.port, 0);
  EXPECT_EQ(b.loop_count, 9999);
  EXPECT_EQ(b.patch, 64);
}

// Four zero bytes together mean that the file gives no tempo ratios, and the song keeps those of
// the reset. One non-zero byte is enough for all four to be taken, zeros included. A preset above
// 2 becomes 2, so {7, 0, 0, 0} counts as given and ends as {2, 0, 0, 0}.
TEST_F(WorkFileTest, VarsWithoutTempoOffsetsKeepTheCurrentOnes) {
  struct Case {
    const char* name;
    Bytes offsets;  // bytes 58-61
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"all four zero", {0, 0, 0, 0}, {1, 32, 64, 128}},
      {"set", {2, 10, 20, 30}, {2, 10, 20, 30}},
      {"only the third offset", {0, 0, 0, 96}, {0, 0, 0, 96}},
      {"a preset beyond the last", {7, 10, 20, 30}, {2, 10, 20, 30}},
      {"a preset beyond the last, no ratios", {7, 0, 0, 0}, {2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes vars = ConverterVars();
    std::copy(c.offsets.begin(), c.offsets.end(), vars.begin() + 58);
    ASSERT_EQ(Load(FileBuilder().Record(kRecordVars, Body().Raw(vars)).End()), WorkFileStatus::kOk);
    const SongSettings& s = g_song.settings;
    EXPECT_EQ((std::vector<int>{s.tempo_ratio_preset, s.tempo_ratios[0], s.tempo_ratios[1], s.tempo_ratios[2]}),
              c.expected);
  }
}

TEST_F(WorkFileTest, VarsWithNoRecordChannelAndNoRecordKindKeepTheRecordSettings) {
  // The table and its switch come from the settings file and survive the reset.
  g_midi.use_translation = true;
  g_midi.translation[3] = 9;
  Bytes vars = ConverterVars();
  // Both the channel word and the filter are zero in this block, so the whole recording group is
  // passed over: the defaults stay, and the table and its switch are not overwritten with the
  // block's zeros.
  ASSERT_EQ(Load(FileBuilder().Record(kRecordVars, Body().Raw(vars)).End()), WorkFileStatus::kOk);
  EXPECT_EQ(g_midi.record_channels, kAllRecordChannels);
  EXPECT_EQ(g_midi.record_filter, kDefaultRecordFilter);
  EXPECT_TRUE(g_midi.use_translation);
  EXPECT_EQ(g_midi.translation[3], 9);

  // One channel with no kind is a choice the file makes.
  Set16(vars, 35, 0x0001);
  // The channel word is now non-zero, so the zeros around it are taken as real values: no filter
  // bits, the switch off and zeros in the table.
  vars[40] = 0;
  vars[41 + 3] = 0;
  ASSERT_EQ(Load(FileBuilder().Record(kRecordVars, Body().Raw(vars)).End()), WorkFileStatus::kOk);
  EXPECT_EQ(g_midi.record_channels, 0x0001);
  EXPECT_EQ(g_midi.record_filter, 0);
  EXPECT_FALSE(g_midi.use_translation);
  EXPECT_EQ(g_midi.translation[3], 0);
}

TEST_F(WorkFileTest, VarsFieldsAreTakenAsStoredWithRangesKept) {
  // Starts from a block of zeros, so a field not set below is read as off or zero; the song
  // position and metronome-on-record switches come back false that way. Numbers past their range
  // are held to it, 5,000 to 1,000 for the locate delay and 40 to 16 for the count-in, while an
  // unknown clock source falls back to the internal one.
  Bytes vars(kVarsBytes, 0);
  Set32(vars, 0, 700);
  Set32(vars, 4, 100);
  Set32(vars, 8, 800);
  vars[12] = 13;  // no key: the current one stays
  vars[13] = 9;   // no clock source
  vars[14] = 15;
  Set16(vars, 15, 5000);
  vars[17] = 1;
  vars[21] = 1;
  Set32(vars, 22, 123456);
  vars[26] = 0;
  Set32(vars, 27, 77);
  vars[31] = 2;  // any non-zero byte is on
  vars[34] = 40;
  Set16(vars, 35, 0x00F0);
  vars[38] = 0x81;
  vars[64] = 1;
  Set32(vars, 65, 10);
  Set32(vars, 69, 20);
  Set32(vars, 73, 999999);  // recomputed from the events instead
  // Set before the load to something other than the start-up 0. Byte 12 holds 13, which is not a
  // key, and the 4 must still be there afterwards, so the load's own reset must not touch the key
  // either.
  SetKeySignature(4);
  ASSERT_EQ(Load(FileBuilder().Record(kRecordVars, Body().Raw(vars)).End()), WorkFileStatus::kOk);
  EXPECT_EQ(g_song.settings.now, 700u);
  EXPECT_EQ(g_song.from, 100u);
  EXPECT_EQ(g_song.thru, 800u);
  EXPECT_EQ(KeySignature(), 4);
  EXPECT_EQ(g_midi.clock_source, kClockInternal);
  EXPECT_EQ(g_midi.autosave_minutes, 15);
  EXPECT_EQ(g_midi.locate_delay, 1000);
  EXPECT_TRUE(g_midi.zero_controllers);
  EXPECT_FALSE(g_midi.send_song_position);
  EXPECT_EQ(g_song.settings.shuttle_flags, kShuttleStop);
  EXPECT_EQ(g_song.settings.stop_time, 123456u);
  EXPECT_EQ(g_song.settings.rewind_time, 77u);
  EXPECT_TRUE(g_midi.metronome_play);
  EXPECT_FALSE(g_midi.metronome_record);
  EXPECT_EQ(g_midi.count_in, 16);
  EXPECT_EQ(g_midi.record_channels, 0x00F0);
  EXPECT_EQ(g_midi.record_filter, 0x81);
  EXPECT_EQ(g_punch.enabled, 1);
  EXPECT_EQ(g_punch.in_time, 10u);
  EXPECT_EQ(g_punch.out_time, 20u);
  EXPECT_EQ(g_song.song_end, 0u);
}

TEST_F(WorkFileTest, OnlySupportedTimeBasesAreTaken) {
  struct Case {
    int stored;
    int expected;
  };
  // The order of the cases matters: 0 follows 96 and 1000 follows 960, so an answer of 120 shows
  // that each load starts from 120 and does not keep the time base of the song before.
  for (const Case& c : {Case{100, 120}, Case{96, 96}, Case{0, 120}, Case{192, 192}, Case{216, 216}, Case{960, 960},
                        Case{1000, 120}, Case{264, 120}}) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(Load(FileBuilder().Record(kRecordTimeBase, Body().U16(c.stored)).End()), WorkFileStatus::kOk);
    EXPECT_EQ(TimeBase(), c.expected);
  }
}

TEST_F(WorkFileTest, TheMapsAreDerivedAtTheFinalTimeBaseWhateverTheOrder) {
  const Bytes file = FileBuilder()
                         .Record(kRecordMeterMap, Body().U16(2).U32(0).U16(1).U8(4).U8(2).U8(0).U8(0).U16(0)
                                                      .U32(0).U16(2).U8(3).U8(2).U8(0).U8(0).U16(0))
                         .Record(kRecordTempoMap, Body().U16(1).U32(0).U32(0).U16(120).Raw(Bytes(8, 0)))
                         .Record(kRecordTimeBase, Body().U16(48))
                         .End();
  // Both maps stand before the time base and carry zeros in their derived fields, so the values
  // must be worked out again once the 48 is known. Tempo 120 then gives 60,000,000 / 5,760 =
  // 10,416.67 microseconds per tick, and a first measure of 4 x 48 = 192 ticks puts measure 2 at
  // 192.
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(MapsState(), (std::vector<std::string>{"tempo 0 120 frame 0 us 10416.666667",
                                                   "meter 1 4/2 at 0 beat 48 measure 192",
                                                   "meter 2 3/2 at 192 beat 48 measure 144"}));
}

TEST_F(WorkFileTest, TicksPerBeatWiderThanTheFilesByteAreRecomputed) {
  // Whole-note beats at 960 ticks per quarter: 3840 ticks a beat, which the
  // file's byte cannot hold (it says 0).
  const Bytes file = FileBuilder()
                         .Record(kRecordTimeBase, Body().U16(960))
                         .Record(kRecordMeterMap, Body().U16(2).U32(0).U16(1).U8(2).U8(0).U8(0).U8(0).U16(7680)
                                                      .U32(0).U16(3).U8(3).U8(1).U8(0x80).U8(0).U16(0))
                         .End();
  // 3,840 is 0x0F00, whose low byte is 0, and 1,920 is 0x0780, whose low byte is 0x80. The loader
  // works from beats and unit instead: two measures of 2 x 3,840 ticks put measure 3 at 15,360.
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(MapsState(), (std::vector<std::string>{"tempo 0 100 frame 0 us 625.000000",
                                                   "meter 1 2/0 at 0 beat 3840 measure 7680",
                                                   "meter 3 3/1 at 15360 beat 1920 measure 5760"}));
  // Written again, the byte is what it can be; read again, the same map.
  const std::vector<std::string> before = MapsState();
  ASSERT_EQ(Load(Encoded()), WorkFileStatus::kOk);
  EXPECT_EQ(MapsState(), before);
}

TEST_F(WorkFileTest, MapValuesFromAFileAreMadeSound) {
  const Bytes file = FileBuilder()
                         .Record(kRecordTempoMap, Body()
                                                      .U16(3)
                                                      .U32(50).U32(7).U16(0).Raw(Bytes(8, 0xFF))
                                                      .U32(10).U32(0).U16(300).Raw(Bytes(8, 0))
                                                      .U32(960).U32(0).U16(120).Raw(Bytes(8, 0)))
                         .Record(kRecordMeterMap, Body()
                                                      .U16(2)
                                                      .U32(99).U16(7).U8(0).U8(9).U8(1).U8(0).U16(1)
                                                      .U32(0).U16(3).U8(255).U8(2).U8(0).U8(0).U16(0))
                         .End();
  // The first entry of each map is forced to the start, tick 0 and measure 1, whatever the file
  // says. Beats 0 become 1 and unit 9 becomes 5, a thirty-second: 480 / 32 = 15 ticks. Two such
  // measures put measure 3 at tick 30. Tempos 0 and 300 are held to the lowest and highest tempo.
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  const TempoEntry* t = TempoEntries(g_tempo);
  ASSERT_EQ(g_tempo.count, 3);
  EXPECT_EQ(t[0].start_tick, 0u);
  EXPECT_EQ(t[0].tempo, kMinTempo);
  EXPECT_EQ(t[1].start_tick, 10u);
  EXPECT_EQ(t[1].tempo, kMaxTempo);
  EXPECT_EQ(t[2].start_tick, 960u);
  EXPECT_GT(t[2].start_frame, t[1].start_frame);
  const MeterEntry* m = MeterEntries(g_meter);
  ASSERT_EQ(g_meter.count, 2);
  EXPECT_EQ(m[0].measure, 1);
  EXPECT_EQ(m[0].beats, 1);
  EXPECT_EQ(m[0].unit, 5);
  EXPECT_EQ(m[0].ticks_per_beat, 15);  // a thirty-second at 120
  EXPECT_EQ(m[1].start_time, 30u);
  EXPECT_EQ(m[1].ticks_per_measure, 255u * 120);
}

TEST_F(WorkFileTest, EmptyMapsInAFileKeepTheResetMaps) {
  // A count of zero would leave a map without its first entry, so such a record is accepted but
  // changes nothing.
  ASSERT_EQ(Load(FileBuilder().Record(kRecordTempoMap, Body().U16(0)).Record(kRecordMeterMap, Body().U16(0)).End()),
            WorkFileStatus::kOk);
  EXPECT_EQ(MapsState(), (std::vector<std::string>{"tempo 0 100 frame 0 us 5000.000000",
                                                   "meter 1 4/2 at 0 beat 120 measure 480"}));
}

TEST_F(WorkFileTest, TheTimeFormatSelectsTheFrameRateAndTheOffset) {
  struct Case {
    int stored;
    int code;
  };
  for (const Case& c : {Case{24, 24}, Case{25, 25}, Case{29, 29}, Case{30, 30}, Case{31, 25}, Case{0, 25}}) {
    SCOPED_TRACE(c.stored);
    // The rate is set to 25 before each load because the codes 31 and 0 are refused and must leave
    // it as it was. The offset in the same record is taken even then, and it becomes the start
    // frame of the first tempo entry.
    ASSERT_TRUE(SetFrameRate(25));  // what the song had before
    ASSERT_EQ(Load(FileBuilder().Record(kRecordTimeFormat, Body().U16(c.stored).U32(5400)).End()),
              WorkFileStatus::kOk);
    EXPECT_EQ(FrameRateCode(), c.code);
    EXPECT_EQ(SmpteOffset(), 5400u);
    EXPECT_EQ(TempoEntries(g_tempo)[0].start_frame, 5400u);
  }
}

TEST_F(WorkFileTest, DropFrameSurvivesASaveAndALoad) {
  ASSERT_EQ(Load(FileBuilder().Record(kRecordTimeFormat, Body().U16(29).U32(0)).End()), WorkFileStatus::kOk);
  EXPECT_TRUE(CurrentFrameRate().drop_frame);
  // Drop frame has 30 per second just like plain 30, so the speed cannot tell the two apart. The
  // code 29 does, which is why the file must store the code, and why 30 is saved as well to see
  // that it stays 30.
  EXPECT_EQ(CurrentFrameRate().per_second, 30u);
  const auto records = Records(Encoded());
  const RecordView* format = Find(records, kRecordTimeFormat);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(Get16(format->body, 0), 29);
  ASSERT_TRUE(SetFrameRate(30));
  EXPECT_EQ(Get16(Find(Records(Encoded()), kRecordTimeFormat)->body, 0), 30);
}

TEST_F(WorkFileTest, RecordsOfUnhandledTypesAreSkippedByTheirLength) {
  struct Seen {
    std::vector<std::pair<int, uint32_t>> records;
  } seen;
  WorkReadOptions options;
  options.context = &seen;
  // The lambda captures nothing; it finds its list through `context`, which the reader hands back
  // with each call.
  options.unknown_record = [](uint8_t type, uint32_t length, void* context) {
    static_cast<Seen*>(context)->records.push_back({type, length});
  };
  // The skipped bodies look like records, so reading into them would show.
  const Body decoy = Body().U8(kRecordTimeBase).U32(2).U16(48).U8(0xFF);
  // The decoy body is 1 + 4 + 2 + 1 = 8 bytes long, a whole time base record of 48 with an END
  // after it. Entering it would set the 48 or stop the load before the patch of track 3 is read.
  // Type 254 has an empty body, so a length of zero has to work as well.
  const Bytes file = FileBuilder()
                         .Record(13, decoy)
                         .Record(kRecordTimeBase, Body().U16(72))
                         .Record(20, decoy)
                         .Record(254, Body())
                         .Record(kRecordTrackPatch, Body().U16(3).U16(9))
                         .End();
  ASSERT_EQ(ReadWorkFileBytes(file.data(), file.size(), options).status, WorkFileStatus::kOk);
  EXPECT_EQ(TimeBase(), 72);
  EXPECT_EQ(g_song.tracks[3].patch, 9);
  EXPECT_EQ(seen.records, (std::vector<std::pair<int, uint32_t>>{{13, 8}, {20, 8}, {254, 0}}));
}

TEST_F(WorkFileTest, IgnoredTypesAreSkippedAsUnhandled) {
  std::vector<std::pair<int, uint32_t>> skipped;
  WorkReadOptions options;
  options.context = &skipped;
  options.unknown_record = [](uint8_t type, uint32_t length, void* context) {
    static_cast<std::vector<std::pair<int, uint32_t>>*>(context)->push_back({type, length});
  };
  // One bit per type number, so the mask is built by shifting. Region and comments records are
  // otherwise understood; here they go to unknown_record with their stated lengths, 1 + 7 + 4 + 4
  // + 32 = 48 and 2 + 4 = 6, and the song keeps its reset values.
  options.ignored_types = (1u << kRecordRegion) | (1u << kRecordComments);
  const Bytes file = FileBuilder()
                         .Record(kRecordRegion, Body().U8(2).Str("Chorus").U32(1).U32(2).Raw(Bytes(32, 0xFF)))
                         .Record(kRecordComments, Body().U16(4).Raw({'a', 'b', '\n', 0}))
                         .Record(kRecordTimeBase, Body().U16(144))
                         .End();
  ASSERT_EQ(ReadWorkFileBytes(file.data(), file.size(), options).status, WorkFileStatus::kOk);
  EXPECT_EQ(skipped, (std::vector<std::pair<int, uint32_t>>{{kRecordRegion, 48}, {kRecordComments, 6}}));
  EXPECT_EQ(g_regions[2].name, nullptr);
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
  EXPECT_EQ(TimeBase(), 144);
}

TEST_F(WorkFileTest, EachRecordTakenIsHandedOverWithTheBytesItWasReadFrom) {
  struct Handed {
    int type;
    Bytes body;
    int time_base;  // what the song held at the call
  };
  std::vector<Handed> handed;
  WorkReadOptions options;
  options.context = &handed;
  // The call comes after the record has been applied: the first one already sees a time base of
  // 96. The length handed over is what the layout used, so the patch record that claims 1,000
  // bytes arrives with 4.
  options.record_read = [](uint8_t type, const uint8_t* body, uint32_t length, void* context) {
    static_cast<std::vector<Handed>*>(context)->push_back({type, Bytes(body, body + length), TimeBase()});
  };
  const Body track = TrackBody(3, "Lead", "", 0, 0, 0, 0, 0);
  const Bytes vars = ConverterVars();
  const Bytes file = FileBuilder()
                         .Record(kRecordTimeBase, Body().U16(96))
                         .Record(kRecordTrack, track)
                         .Record(kRecordStream, Body().U16(256).U16(0))
                         .Record(20, Body().U8(1))
                         .RecordWithLength(kRecordTrackPatch, 1000, Body().U16(3).U16(9))
                         .Record(kRecordVars, Body().Raw(vars))
                         .End();
  ASSERT_EQ(ReadWorkFileBytes(file.data(), file.size(), options).status, WorkFileStatus::kOk);
  // Six records give four calls. The stream for track 256 is out of range and type 20 is unknown,
  // so neither counts as taken.
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed[0].type, kRecordTimeBase);
  EXPECT_EQ(handed[0].body, (Bytes{96, 0}));
  EXPECT_EQ(handed[0].time_base, 96);
  EXPECT_EQ(handed[1].type, kRecordTrack);
  EXPECT_EQ(handed[1].body, track.bytes);
  EXPECT_EQ(handed[2].type, kRecordTrackPatch);
  EXPECT_EQ(handed[2].body, (Bytes{3, 0, 9, 0}));
  EXPECT_EQ(handed[3].type, kRecordVars);
  EXPECT_EQ(handed[3].body, vars);
}

TEST_F(WorkFileTest, ARawRecordCarriesTheCallersBody) {
  Bytes vars = ConverterVars();
  Set32(vars, 0, 4242);
  Bytes file;
  AppendWorkHeader(file);
  AppendRawRecord(file, kRecordVars, vars.data(), uint32_t(vars.size()));
  // A null body goes with a length of 0. The raw writer also accepts type numbers that the loader
  // does not handle, and the load below skips this one.
  AppendRawRecord(file, 40, nullptr, 0);
  AppendEndRecord(file);
  const auto records = Records(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].type, kRecordVars);
  EXPECT_EQ(records[0].body, vars);
  EXPECT_EQ(records[1].type, 40);
  EXPECT_TRUE(records[1].body.empty());
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(g_song.settings.now, 4242u);
}

TEST_F(WorkFileTest, OutOfRangeIndexesAreSkippedAndTheNextRecordIsRead) {
  const Bytes dump = {0xF0, 1, 2, 0xF7};
  struct Case {
    const char* name;
    int type;
    Body body;
  };
  const Case cases[] = {
      {"SYSX slot 64", kRecordSysx, Body().U8(64).U16(4).U8(1).Str("x").Raw(dump)},
      {"region 10", kRecordRegion, Body().U8(10).Str("x").U32(1).U32(2).Raw(Bytes(32, 0xFF))},
      {"TRACK 256", kRecordTrack, TrackBody(256, "x", "y", 1, 1, 1, 1, 1)},
      {"STREAM 256", kRecordStream, Body().U16(256).U16(1).Event(5, 0x90, 1, 2, 3)},
      {"TRACKOFFSET 256", kRecordTrackOffset, Body().U16(256).U16(5)},
      {"TRACKREPS 65535", kRecordTrackReps, Body().U16(65535).U16(5)},
      {"TRACKPATCH 300", kRecordTrackPatch, Body().U16(300).U16(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = TracksState();
    const auto extras = ExtrasState();
    // The time base record behind the bad one shows that the reader found its place again. A
    // record with a bad index is passed by its stated length, so that length has to be right,
    // unlike that of a known record with a good index.
    const Bytes file = FileBuilder().Record(c.type, c.body).Record(kRecordTimeBase, Body().U16(144)).End();
    ASSERT_EQ(Load(file), WorkFileStatus::kOk);
    EXPECT_EQ(TimeBase(), 144);
    EXPECT_EQ(TracksState(), before);
    EXPECT_EQ(ExtrasState(), extras);
  }
}

// A known record ends where its layout ends. The first claims 1,000 bytes and the second none, yet
// both are read whole and whatever follows is looked for right behind them. Records of unknown
// type have no layout to go by and depend on the length.
TEST_F(WorkFileTest, KnownRecordsAreReadByTheirLayoutNotByTheirLength) {
  const Bytes file = FileBuilder()
                         .RecordWithLength(kRecordTrackPatch, 1000, Body().U16(3).U16(9))
                         .RecordWithLength(kRecordTimeBase, 0, Body().U16(168))
                         .End();
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(g_song.tracks[3].patch, 9);
  EXPECT_EQ(TimeBase(), 168);
}

TEST_F(WorkFileTest, AShortStringOverTheLimitIsCutAndTheRestSkipped) {
  // Of the 100 characters 79 are kept, and the other 21 must still be read past; otherwise the
  // second name would begin in the middle of the first.
  const std::string long_name(100, 'a');
  const Bytes file = FileBuilder().Record(kRecordTrack, TrackBody(0, long_name, "Two", 5, 1, 2, 3, 0)).End();
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(std::string(g_song.tracks[0].name), std::string(79, 'a'));
  EXPECT_STREQ(g_song.tracks[0].name2, "Two");
  EXPECT_EQ(g_song.tracks[0].forced_channel, 5);
  EXPECT_EQ(g_song.tracks[0].port, 3);
}

TEST_F(WorkFileTest, AStreamOutOfTimeOrderLoadsSortedKeepingTheOrderOfEqualTimes) {
  // data1 numbers the events in file order.
  const Bytes small = FileBuilder()
                          .Record(kRecordStream, Body()
                                                     .U16(6)
                                                     .U16(6)
                                                     .Event(300, 0x90, 1, 0)
                                                     .Event(100, 0x90, 2, 0)
                                                     .Event(300, 0x90, 3, 0)
                                                     .Event(0, 0x90, 4, 0)
                                                     .Event(100, 0x90, 5, 0)
                                                     .Event(300, 0x90, 6, 0))
                          .End();
  // The events at time 100 are numbered 2 and 5 and those at 300 are 1, 3 and 6. Each group keeps
  // its file order, so the sort has to be stable. The song end is the time of the last event after
  // sorting.
  ASSERT_EQ(Load(small), WorkFileStatus::kOk);
  EXPECT_EQ(EventsText(g_song.tracks[6].events),
            "0/144/4/0/0 100/144/2/0/0 100/144/5/0/0 300/144/1/0/0 300/144/3/0/0 300/144/6/0/0 ");
  EXPECT_EQ(g_song.song_end, 300u);

  // Many events on few times, numbered by data1 and data2.
  constexpr int kCount = 1000;
  Body body = Body().U16(7).U16(kCount);
  // 7919 leaves 4 when divided by 5, so the times run 0, 40, 30, 20, 10 and over again, with 200
  // events on each. The event number is split because a data byte ends at 127: number 999 is
  // stored as 103 and 7.
  for (int i = 0; i < kCount; ++i) body.Event(uint32_t((i * 7919) % 5) * 10, 0x90, i & 127, i >> 7);
  ASSERT_EQ(Load(FileBuilder().Record(kRecordStream, body).End()), WorkFileStatus::kOk);
  const Stream& s = g_song.tracks[7].events;
  ASSERT_EQ(s.count, kCount);
  const Event* e = StreamEvents(s);
  for (int i = 1; i < kCount; ++i) {
    // Puts the two 7-bit parts back into the number from the file. Among events of equal time it
    // must rise; across different times it may fall.
    const int before = e[i - 1].data1 | (e[i - 1].data2 << 7);
    const int now = e[i].data1 | (e[i].data2 << 7);
    ASSERT_LE(EventTime(e[i - 1]), EventTime(e[i])) << i;
    if (EventTime(e[i - 1]) == EventTime(e[i])) {
      ASSERT_LT(before, now) << i;
    }
  }
}

TEST_F(WorkFileTest, ALaterStreamForATrackReplacesItsEvents) {
  const Bytes file = FileBuilder()
                         .Record(kRecordStream, Body().U16(2).U16(2).Event(1, 0x90, 1, 1).Event(2, 0x90, 2, 2))
                         .Record(kRecordStream, Body().U16(2).U16(1).Event(9, 0xC0, 3, 0))
                         .Record(kRecordStream, Body().U16(5).U16(1).Event(9, 0xC0, 3, 0))
                         .Record(kRecordStream, Body().U16(5).U16(0))
                         .End();
  ASSERT_EQ(Load(file), WorkFileStatus::kOk);
  EXPECT_EQ(EventsText(g_song.tracks[2].events), "9/192/3/0/0 ");
  EXPECT_EQ(g_song.tracks[5].events.count, 0);
  // A stream record with no events gives up the earlier block too, and not just the count: the
  // handle is null again.
  EXPECT_EQ(g_song.tracks[5].events.handle, kNullHandle);
  EXPECT_EQ(HeapFreeTotal(), HeapLargestFree(true));
}

// The text ends at its first NUL or at the stated length; then a line feed is added unless it is
// there already, and a NUL. The 7 stored bytes of "ab\0cd\n\0" thus become the 4 of "ab\n\0". The
// loaded lengths count the NUL.
TEST_F(WorkFileTest, CommentsWithoutTheirClosingLineFeedAndNulAreRepaired) {
  struct Case {
    std::string stored;
    std::string loaded;
  };
  const Case cases[] = {
      {"abc", std::string("abc\n\0", 5)},
      {std::string("abc\n\0", 5), std::string("abc\n\0", 5)},
      {std::string("ab\0cd\n\0", 7), std::string("ab\n\0", 4)},
      {"", std::string("\n\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Body body = Body().U16(int(c.stored.size()));
    body.bytes.insert(body.bytes.end(), c.stored.begin(), c.stored.end());
    ASSERT_EQ(Load(FileBuilder().Record(kRecordComments, body).End()), WorkFileStatus::kOk);
    EXPECT_EQ(CommentsText(), c.loaded);
  }
}

// A count or length inside a body has to fit into what is left of the file. The first case claims
// 40,000 events of 8 bytes, which is 320,000 bytes, and holds one event.
TEST_F(WorkFileTest, ARecordThatClaimsMoreThanTheFileHoldsEndsTheLoad) {
  struct Case {
    const char* name;
    int type;
    Body body;
  };
  const Case cases[] = {
      {"STREAM count", kRecordStream, Body().U16(0).U16(40000).Event(0, 0x90, 1, 1)},
      {"TEMPOMAP count", kRecordTempoMap, Body().U16(9)},
      {"METERMAP count", kRecordMeterMap, Body().U16(65535)},
      {"SYSX length", kRecordSysx, Body().U8(0).U16(1000).U8(0).Str("").U8(0xF0)},
      {"comments length", kRecordComments, Body().U16(500).U8('a')},
      {"string length", kRecordRegion, Body().U8(0).U8(50).U8('a')},
      {"short VARS", kRecordVars, Body().Raw(Bytes(40, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The END byte is there, but inside what the record claims.
    EXPECT_EQ(Load(FileBuilder().Record(c.type, c.body).End()), WorkFileStatus::kUnexpectedEnd);
  }
  // An unknown record and an out-of-range one skipped past the end.
  EXPECT_EQ(Load(FileBuilder().RecordWithLength(30, 100, Body().U8(1)).End()), WorkFileStatus::kUnexpectedEnd);
  // Slot 70 is out of range, so the record is passed by its length of 100, which leads past the
  // end of the file just as with the unknown record above.
  EXPECT_EQ(Load(FileBuilder().RecordWithLength(kRecordSysx, 100, Body().U8(70)).End()),
            WorkFileStatus::kUnexpectedEnd);
  // No END at all.
  EXPECT_EQ(Load(FileBuilder().Record(kRecordTimeBase, Body().U16(96)).bytes), WorkFileStatus::kUnexpectedEnd);
}

TEST_F(WorkFileTest, AFileCutAtAnyByteEndsInUnexpectedEndWithoutHarm) {
  BuildFullSong();
  const Bytes file = Encoded();
  ResetEverything();
  // The loop stops one byte short of the whole file, so the longest prefix lacks just END and
  // still counts as cut. With 0 bytes the answer is an unexpected end as well, not a wrong header.
  for (size_t n = 0; n < file.size(); ++n) {
    // Exactly n bytes, so that a read past them is caught.
    const Bytes prefix(file.begin(), file.begin() + long(n));
    ASSERT_EQ(ReadWorkFileBytes(prefix.data(), prefix.size()).status, WorkFileStatus::kUnexpectedEnd) << n;
    ASSERT_EQ(MergeWorkFileBytes(prefix.data(), prefix.size()).status, WorkFileStatus::kUnexpectedEnd) << n;
    ASSERT_TRUE(HeapCheck()) << n;
    // A load that breaks off may leave a partly filled song, yet both maps must still hold at
    // least their first entry, whichever record the cut fell into.
    ASSERT_TRUE(g_tempo.count >= 1 && g_meter.count >= 1) << n;
  }
  EXPECT_EQ(Load(file), WorkFileStatus::kOk);
}

TEST_F(WorkFileTest, AHeaderThatDoesNotMatchLeavesTheSongUntouched) {
  struct Case {
    const char* name;
    Bytes header;
  };
  const Case cases[] = {
      {"other letters", {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'X', 0x1A, 0x00, 0x02}},
      {"lower case", {'m', 'e', 'l', 'o', 'd', 'e', 'c', 'k', 0x1A, 0x00, 0x02}},
      {"no 0x1A", {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x00, 0x00, 0x02}},
      {"version zero", {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A, 0x00, 0x00}},
      {"an older layout", {0x11, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"short and different", {'X'}},
  };
  BuildFullSong();
  // A merge empties the clipboard, so an event is put there to show that the header is checked
  // before anything is cleared.
  ASSERT_TRUE(InsertEvent(g_song.clipboard[3], 0, MakeEvent(1, 0x90, 1, 1)));
  g_song.changed = true;
  const auto tracks = TracksState();
  const auto settings = SettingsState();
  const auto maps = MapsState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.header;
    // The END byte makes the header the one thing wrong with the file. The one-byte case stays as
    // it is: 'X' already differs from the first letter and so is not a work file, whereas a short
    // piece that matches as far as it goes is an unexpected end.
    if (file.size() == kWorkHeaderBytes) file.push_back(0xFF);
    EXPECT_EQ(Load(file), WorkFileStatus::kNotWorkFile);
    EXPECT_EQ(MergeWorkFileBytes(file.data(), file.size()).status, WorkFileStatus::kNotWorkFile);
    EXPECT_EQ(TracksState(), tracks);
    EXPECT_EQ(SettingsState(), settings);
    EXPECT_EQ(MapsState(), maps);
    EXPECT_EQ(g_song.clipboard[3].count, 1);
    EXPECT_TRUE(g_song.changed);
  }
  // Any version other than zero is accepted.
  Bytes other = Header();
  other[9] = 0x34;
  other[10] = 0x12;
  other.push_back(0xFF);
  EXPECT_EQ(Load(other), WorkFileStatus::kOk);
}

// ------------------------------------------------------------ merging

TEST_F(WorkFileTest, MergingFillsTheClipboardFromStreamRecordsOnly) {
  BuildFullSong();
  // No record in the file is for track 9, so the merge has to empty this clipboard entry by itself
  // and not just overwrite the ones it fills.
  ASSERT_TRUE(InsertEvent(g_song.clipboard[9], 0, MakeEvent(1, 0x90, 1, 1)));
  const auto tracks = TracksState();
  const auto settings = SettingsState();
  const auto maps = MapsState();
  const auto extras = ExtrasState();
  const Bytes file = FileBuilder()
                         .Record(kRecordTrack, TrackBody(3, "Ignored", "", 1, 1, 1, 1, 1))
                         .Record(kRecordTimeBase, Body().U16(48))
                         .Record(kRecordStream, Body().U16(3).U16(2).Event(50, 0x91, 60, 1, 10).Event(10, 0x91, 62, 2))
                         .Record(kRecordVars, Body().Raw(Bytes(kVarsBytes, 0)))
                         .Record(kRecordStream, Body().U16(256).U16(1).Event(1, 0x90, 1, 1))
                         .Record(kRecordStream, Body().U16(255).U16(1).Event(7, 0xB0, 7, 100))
                         .Record(13, Body().U16(0))
                         .End();
  ASSERT_EQ(MergeWorkFileBytes(file.data(), file.size()).status, WorkFileStatus::kOk);
  // The two events were stored at 50 and 10 and come out sorted, as in a load. The file's time
  // base of 48 has no effect: the events keep their ticks, and the song keeps its 96.
  EXPECT_EQ(EventsText(g_song.clipboard[3]), "10/145/62/2/0 50/145/60/1/10 ");
  EXPECT_EQ(EventsText(g_song.clipboard[255]), "7/176/7/100/0 ");
  EXPECT_EQ(g_song.clipboard[9].count, 0);
  EXPECT_EQ(TracksState(), tracks);
  EXPECT_EQ(SettingsState(), settings);
  EXPECT_EQ(MapsState(), maps);
  EXPECT_EQ(ExtrasState(), extras);
}

TEST_F(WorkFileTest, MergingAFileFromDiskReadsItsStreams) {
  ASSERT_TRUE(InsertEvent(g_song.tracks[12].events, 0, MakeEvent(480, 0x90, 64, 90, 120)));
  ScratchDir dir;
  const std::string path = dir.path() + "/PART.WRK";
  ASSERT_EQ(WriteWorkFile(path).status, WorkFileStatus::kOk);
  // Clears the track, so the event found in the clipboard must have come from the file.
  ResetEverything();
  ASSERT_EQ(MergeWorkFile(path).status, WorkFileStatus::kOk);
  EXPECT_EQ(EventsText(g_song.clipboard[12]), "480/144/64/90/120 ");
  EXPECT_EQ(g_song.tracks[12].events.count, 0);
}

// ------------------------------------------------------------ files

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // The order of a directory listing is not defined, so the names are sorted before they are
  // compared. Tests use the list to see that a failed write leaves no temporary file beside the
  // old one.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WorkFileTest, AWriteIntoAMissingDirectoryGivesTheSystemError) {
  ScratchDir dir;
  const WorkFileResult result = WriteWorkFile(dir.path() + "/no such dir/SONG.WRK");
  EXPECT_EQ(result.status, WorkFileStatus::kSystemError);
  EXPECT_EQ(result.system_error, ENOENT);
}

TEST_F(WorkFileTest, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
  ScratchDir dir;
  const std::string path = dir.Write("SONG.WRK", "the old song");
  BuildFullSong();
  WorkFileResult result;
  {
    // The limit ends with this block, before the checks run, so that it cannot hit what the test
    // itself writes afterwards.
    FileSizeLimit limit(64);  // the write stops after a few bytes
    result = WriteWorkFile(path);
  }
  EXPECT_EQ(result.status, WorkFileStatus::kSystemError);
  EXPECT_EQ(result.system_error, EFBIG);
  EXPECT_EQ(FileText(path), "the old song");
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"SONG.WRK"});
}

// A folder without a write bit stops every user, root included.
TEST_F(WorkFileTest, AWriteIntoAReadOnlyDirectoryLeavesTheOldFileAsItWas) {
  ScratchDir dir;
  const std::string locked = dir.MakeDir("locked");
  const std::string path = dir.Write("locked/SONG.WRK", "the old song");
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const WorkFileResult result = WriteWorkFile(path);
  // The write bit comes back before the checks, so the scratch directory can be cleared away
  // whatever they find.
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(result.status, WorkFileStatus::kSystemError);
  EXPECT_EQ(result.system_error, EACCES);
  EXPECT_EQ(FileText(path), "the old song");
}

// The directory may be written, but the temporary file cannot be made.
TEST_F(WorkFileTest, AWriteThatCannotCreateItsFileLeavesTheOldFileAsItWas) {
  ScratchDir dir;
  const std::string path = dir.Write("SONG.WRK", "the old song");
  BuildFullSong();
  WorkFileResult result;
  {
    // The guard must be gone before FileText and DirectoryNames open anything. EMFILE is the
    // system's error for a process that has no file descriptor left.
    NoNewFiles no_new_files;
    result = WriteWorkFile(path);
  }
  EXPECT_EQ(result.status, WorkFileStatus::kSystemError);
  EXPECT_EQ(result.system_error, EMFILE);
  EXPECT_EQ(FileText(path), "the old song");
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"SONG.WRK"});
}

TEST_F(WorkFileTest, AReadOnlyFileIsNotReplacedWhoeverWritesIt) {
  ScratchDir dir;
  const std::string path = dir.Write("KEEP.WRK", "the old song");
  // Renaming a new file over an old one needs the write right on the folder, not on the file, so a
  // plain rename would succeed here. The writer therefore has to look at the write bit of the old
  // file itself.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  BuildFullSong();
  const WorkFileResult result = WriteWorkFile(path);
  EXPECT_EQ(result.status, WorkFileStatus::kSystemError);
  EXPECT_EQ(result.system_error, EACCES);
  EXPECT_EQ(FileText(path), "the old song");
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"KEEP.WRK"});
}

TEST_F(WorkFileTest, ReadingAMissingFileGivesTheSystemError) {
  ScratchDir dir;
  BuildFullSong();
  const auto tracks = TracksState();
  // A load normally clears the song, so the file must be opened first: after both failed calls the
  // full song has to be there still.
  for (const WorkFileResult& r : {ReadWorkFile(dir.path() + "/NONE.WRK"), MergeWorkFile(dir.path() + "/NONE.WRK")}) {
    EXPECT_EQ(r.status, WorkFileStatus::kSystemError);
    EXPECT_EQ(r.system_error, ENOENT);
  }
  EXPECT_EQ(TracksState(), tracks);
}

// ------------------------------------------------------------ memory

TEST_F(WorkFileTest, AStreamThatDoesNotFitInMemoryEndsTheLoadWithNoMemory) {
  // 64 KiB of heap cannot hold 30,000 events (240,000 bytes).
  Body body = Body().U16(0).U16(30000);
  for (int i = 0; i < 30000; ++i) body.Event(uint32_t(i), 0x90, 60, 100, 10);
  const Bytes file = FileBuilder().Record(kRecordStream, body).End();
  // The blocks of the old heap are let go while that heap still exists. The globals are then
  // emptied, because a handle kept from it would mean nothing in the new heap or would name some
  // other block there.
  ResetEverything();
  for (Track& t : g_song.tracks) t = Track{};
  g_tempo = TempoMap{};
  g_meter = MeterMap{};
  g_comments = Comments{};
  InitSysxSlots();
  HeapSetDosMemory(4096);
  ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  // The extras and both maps need blocks of their own, so they are made anew on the small heap
  // before the load starts.
  ASSERT_TRUE(InitSongExtras());
  ASSERT_TRUE(InitMeterMap(g_meter, 4, 2, false));
  ASSERT_TRUE(InitTempoMap(g_tempo, kInitialTempo, false));
  EXPECT_EQ(Load(file), WorkFileStatus::kNoMemory);
  // The stream that did not fit leaves its track empty and not half filled, and the tempo map
  // still has its first entry.
  EXPECT_EQ(g_song.tracks[0].events.count, 0);
  EXPECT_EQ(g_tempo.count, 1);
}

// Each writer checks its index before it appends, so a refused record leaves no type byte or
// length behind. 256, 64 and 10 are the first indexes past the tracks, slots and regions, and -1
// tries the other side. The seven calls report one error each, which must be cleared for TearDown.
TEST_F(WorkFileTest, RecordWritersRefuseIndexesOutOfRange) {
  Bytes out;
  AppendTrackRecord(out, 256);
  AppendStreamRecord(out, -1);
  AppendSysxRecord(out, 64);
  AppendRegionRecord(out, 10);
  AppendTrackOffsetRecord(out, 300);
  AppendTrackRepsRecord(out, 256);
  AppendTrackPatchRecord(out, 256);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(errors_.errors().size(), 7u);
  for (const auto& e : errors_.errors()) EXPECT_EQ(e.module, "workfile");
  errors_.clear();
}

}  // namespace
}  // namespace melo
