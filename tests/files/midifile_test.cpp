/*
 * Builds Standard MIDI Files byte by byte, imports them into the global song, and compares the
 * exporter's bytes with hand-written ones. The small builders nest: events form a body, Track
 * wraps it in a chunk, and Header goes in front. Results are read back from the song as text
 * lines, tempo and meter entries and Sysx slots. Since all tests share that song, the fixture
 * resets it before and after each, and a test has to arrange its tracks before it exports.
 */
#include "files/midifile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/songreset.h"
#include "platform/files.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ErrorCapture;
using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ file builder

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Higher bits are dropped, so a division of 1920 (0x0780) becomes 07 80 and the SMPTE division
// 0xE728 becomes E7 28.
Bytes Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes Chunk(const char* type, const Bytes& body) {
  // The length field counts the body alone, without the eight bytes of type and length.
  return Bytes(type, type + 4) + Be32(uint32_t(body.size())) + body;
}
Bytes Track(const Bytes& body) { return Chunk("MTrk", body); }
Bytes Header(int format, int chunks, int division) {
  return Chunk("MThd", Be16(format) + Be16(chunks) + Be16(uint32_t(division)));
}
// A delta time of 0 followed by the end-of-track meta event, whose length is 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Packs seven bits to a byte, lowest group last, with the high bit set on all bytes but the last.
// For 960 the low group is 0x40 and the rest is 7, giving 87 40; zero still gives one byte.
Bytes VarLen(uint32_t v) {
  Bytes out{uint8_t(v & 0x7F)};
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
  return out;
}
// Has no delta time of its own, so the caller must put one in front.
Bytes TempoMeta(uint32_t us) { return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}; }

// The body of the chunk that starts at `pos`, and pos moved past it.
Bytes NextChunkBody(const Bytes& file, size_t* pos) {
  // Reads the big-endian length that follows the four type bytes. Nothing is checked against the
  // end of the file, so `pos` must stand at a complete chunk.
  const uint32_t length = uint32_t(file[*pos + 4]) << 24 | uint32_t(file[*pos + 5]) << 16 |
                          uint32_t(file[*pos + 6]) << 8 | file[*pos + 7];
  Bytes body(file.begin() + long(*pos + 8), file.begin() + long(*pos + 8 + length));
  *pos += 8 + length;
  return body;
}

// The body of track chunk `n` (0 = tempo track) of an exported song.
Bytes ExportedChunk(int n) {
  Bytes file;
  EncodeMidiFile(file);
  // The header chunk takes 14 bytes, 8 of type and length and 6 of body. The loop then reads n + 1
  // chunks and keeps the last. Chunk 1 is the first track that was exported, whatever its number
  // in the song.
  size_t pos = 14;
  Bytes body;
  for (int i = 0; i <= n; ++i) body = NextChunkBody(file, &pos);
  return body;
}

Event Note(uint32_t tick, int key, int velocity, int duration, int channel = 0) {
  return MakeEvent(tick, uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity), uint16_t(duration));
}

void PutEvents(int track, const std::vector<Event>& events) {
  Stream& s = g_song.tracks[track].events;
  FreeStream(s);
  Event* e = AllocStream(s, uint32_t(events.size()));
  ASSERT_NE(e, nullptr);
  std::memcpy(e, events.data(), events.size() * sizeof(Event));
  // Clears the muted flag, since a muted track is left out of the export. A test that wants a
  // muted track must set the flag after this call.
  g_song.tracks[track].flags = 0;
}

std::vector<Event> EventsOf(int track) {
  const Stream& s = g_song.tracks[track].events;
  const Event* e = StreamEvents(s);
  // Copies the events out, so the result stays valid when the song is reset or imported over. A
  // track without a block gives an empty list.
  return e ? std::vector<Event>(e, e + s.count) : std::vector<Event>{};
}

// Gives tick, status, data1, data2 and duration in decimal: a note on channel 0 at tick 0 with key
// 60, velocity 64 and 16 ticks reads "0 144 60 64 16".
std::string Describe(const Event& e) {
  return std::to_string(EventTime(e)) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) + " " +
         std::to_string(e.data2) + " " + std::to_string(EventDuration(e));
}
std::vector<std::string> Described(int track) {
  std::vector<std::string> out;
  for (const Event& e : EventsOf(track)) out.push_back(Describe(e));
  return out;
}

std::vector<uint8_t> SlotBytes(int slot) {
  const uint8_t* b = SysxSlotBytes(slot);
  return b ? std::vector<uint8_t>(b, b + g_sysx[slot].size) : std::vector<uint8_t>{};
}

bool SongIsEmpty() {
  // The type needs its namespace here because the chunk builder Track hides the plain name.
  for (const melo::Track& t : g_song.tracks)
    if (t.events.count != 0 || t.name != nullptr || t.name2 != nullptr) return false;
  // A reset map is not empty: it keeps one entry for the start of the song.
  return g_tempo.count == 1 && g_meter.count == 1;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ResetEverything() {
  ASSERT_TRUE(ResetSong(false));
  // The time base and the key are set by hand as well, so that a value from one test or case does
  // not leak into the next.
  StoreTimeBase(120);
  SetMidiFileKey(0);
}

constexpr uint32_t kTestHeapParagraphs = (4u << 20) / kParagraphBytes;

class MidiFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartSongWithExtras(kTestHeapParagraphs));
    ResetEverything();
  }
  void TearDown() override {
    // The heap is checked before the reset, while the blocks the test left behind are still in it.
    EXPECT_TRUE(HeapCheck());
    ResetEverything();
    // The first message is read only when the check fails, which means there is at least one.
    EXPECT_TRUE(errors_.empty()) << errors_.messages()[0];
  }

  // Passes no path, so slots filled by such an import get names without a file name in front.
  static MidiFileResult Import(const Bytes& file) { return ImportMidiBytes(file.data(), file.size()); }
  // Something in the song, to see that a failed import resets it.
  static void FillSong() {
    PutEvents(5, {Note(0, 60, 64, 10)});
    ASSERT_TRUE(SetTrackName(g_song.tracks[5].name, "old"));
    g_song.changed = true;
  }

  ErrorCapture errors_;
};

// ------------------------------------------------------------ export

TEST_F(MidiFileTest, ASongWhoseOnlyTrackIsMutedExportsTheTempoTrackAlone) {
  PutEvents(0, {Note(0, 60, 64, 10)});
  g_song.tracks[0].flags = kTrackMuted;
  Bytes file;
  EncodeMidiFile(file);
  // At tick 0 the key comes first, then the tempo, then the meter. The meter's second byte is a
  // power of two, so 04 02 stands for 4/4.
  const Bytes tempo_track = Bytes{0x00, 0xFF, 0x59, 0x02, 0x00, 0x00} +
                            Bytes{0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0} +  // 600,000 us: tempo 100
                            Bytes{0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08} + kEnd;
  EXPECT_EQ(file, Header(1, 1, 120) + Track(tempo_track));
}

struct ExportCase {
  const char* what;
  std::vector<Event> events;
  // A forced channel of -1 lets each event keep its own channel.
  int key_plus, vel_plus, forced_channel;
  Bytes body;  // of the track's chunk
};

// Note-offs are written as note-ons of velocity 0, so running status can carry on through them. In
// the forced-channel case the program change breaks the run, and the note-off needs its 0x93
// again. The skipped Sysx event at tick 3 adds its time to the next delta, which becomes 4.
TEST_F(MidiFileTest, TrackEventsAreWrittenWithNoteOffsRunningStatusAndTheTracksSettings) {
  // Key 120 + 12 = 132 is out of range and comes out as 108, the same pitch class in the octave
  // 108 to 119; 3 - 20 = -17 goes up two octaves to 7. Velocity 100 + 100 stops at 127, and 64 -
  // 100 stops at 1, because a velocity of 0 would read as a note-off.
  const ExportCase cases[] = {
      {"a note of duration 0 ends one tick later",
       {Note(0, 60, 64, 0)}, 0, 0, -1,
       Bytes{0x00, 0x90, 60, 64, 0x01, 60, 0x00} + kEnd},
      {"a repeated key: the first note ends before the second begins",
       {Note(0, 60, 64, 10), Note(10, 60, 70, 10)}, 0, 0, -1,
       Bytes{0x00, 0x90, 60, 64, 0x0A, 60, 0x00, 0x00, 60, 70, 0x0A, 60, 0x00} + kEnd},
      {"a note-off at the time of a controller goes first",
       {Note(0, 62, 64, 5), MakeEvent(5, 0xB1, 7, 100)}, 0, 0, -1,
       Bytes{0x00, 0x90, 62, 64, 0x05, 62, 0x00, 0x00, 0xB1, 7, 100} + kEnd},
      {"key+ above the top keeps the pitch class; velocities are clamped",
       {Note(0, 120, 100, 2), Note(0, 5, 1, 2)}, 12, 100, -1,
       Bytes{0x00, 0x90, 108, 127, 0x00, 17, 101, 0x02, 108, 0x00, 0x00, 17, 0x00} + kEnd},
      {"key- below the bottom keeps the pitch class in the lowest octave",
       {Note(0, 3, 64, 1)}, -20, -100, -1,
       Bytes{0x00, 0x90, 7, 1, 0x01, 7, 0x00} + kEnd},
      {"the forced channel replaces every event's channel",
       {Note(0, 60, 64, 4, 5), MakeEvent(2, 0xC9, 12, 0)}, 0, 0, 3,
       Bytes{0x00, 0x93, 60, 64, 0x02, 0xC3, 12, 0x02, 0x93, 60, 0x00} + kEnd},
      {"one- and two-byte kinds, running status; a Sysx event of an empty slot writes nothing",
       {MakeEvent(0, 0xB0, 7, 100), MakeEvent(0, 0xB0, 10, 64), MakeEvent(3, 0xF0, 2, 0), MakeEvent(4, 0xD0, 50, 9),
        MakeEvent(4, 0xE0, 0, 64), MakeEvent(4, 0xA0, 60, 33)},
       0, 0, -1,
       Bytes{0x00, 0xB0, 7, 100, 0x00, 10, 64, 0x04, 0xD0, 50, 0x00, 0xE0, 0, 64, 0x00, 0xA0, 60, 33} + kEnd},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEverything();
    PutEvents(0, c.events);
    g_song.tracks[0].key_plus = int8_t(c.key_plus);
    g_song.tracks[0].vel_plus = int8_t(c.vel_plus);
    g_song.tracks[0].forced_channel = int8_t(c.forced_channel);
    EXPECT_EQ(ExportedChunk(1), c.body);
  }
}

TEST_F(MidiFileTest, NamesAreWrittenAtTheStartOfTheirTrack) {
  PutEvents(2, {MakeEvent(0, 0xC0, 1, 0)});
  ASSERT_TRUE(SetTrackName(g_song.tracks[2].name, "Bass"));
  ASSERT_TRUE(SetTrackName(g_song.tracks[2].name2, "Fretless"));
  const Bytes expected = Bytes{0x00, 0xFF, 0x03, 4, 'B', 'a', 's', 's', 0x00, 0xFF, 0x04, 8, 'F', 'r', 'e',
                               't',  'l',  'e',  's', 's', 0x00, 0xC0, 1} + kEnd;
  // Track 2 is the only one with events, so it becomes chunk 1; empty tracks get no chunk.
  EXPECT_EQ(ExportedChunk(1), expected);
}

TEST_F(MidiFileTest, TheTempoTrackMergesTempoAndMeterChangesAndWritesTheKey) {
  // A 4/4 measure is 4 * 120 = 480 ticks, so measure 3, counted from 1, starts at 960, which is
  // written as 87 40. Tempo 120 is 500,000 microseconds, or 07 A1 20. At a shared tick the tempo
  // goes before the meter.
  ASSERT_TRUE(AddTempoChange(g_tempo, 960, 120, false));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 3));  // tick 960, with the tempo
  SetMidiFileKey(3);                                       // Eb: three flats
  EXPECT_EQ(ExportedChunk(0), (Bytes{0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00} +
                                  Bytes{0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0} +
                                  Bytes{0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08} +
                                  Bytes{0x87, 0x40, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} +
                                  Bytes{0x00, 0xFF, 0x58, 0x04, 0x03, 0x03, 0x18, 0x08} + kEnd));
}

TEST_F(MidiFileTest, ADenseChordKeepsEveryNoteOff) {
  std::vector<Event> chord;
  // These notes end one by one, from tick 10 for key 0 to tick 137 for key 127. The second chord
  // begins at 500 and ends all at once at 520, so 128 note-offs fall on one tick.
  for (int key = 0; key < 128; ++key) chord.push_back(Note(0, key, 64, 10 + key));
  for (int key = 0; key < 128; ++key) chord.push_back(Note(500, key, 64, 20));
  PutEvents(0, chord);
  const std::vector<std::string> before = Described(0);
  Bytes file;
  EncodeMidiFile(file);
  ASSERT_EQ(Import(file).status, MidiFileStatus::kOk);
  EXPECT_EQ(Described(0), before);
}

TEST_F(MidiFileTest, ASongRoundTripsThroughAMidiFile) {
  // The reset below leaves the time base alone, so 96 is the division the export writes.
  ASSERT_TRUE(StoreTimeBase(96));
  ASSERT_TRUE(ResetSong(false));
  ASSERT_TRUE(AddTempoChange(g_tempo, 0, 90, false));
  ASSERT_TRUE(AddTempoChange(g_tempo, 384, 140, false));
  ASSERT_TRUE(AddTempoChange(g_tempo, 1000, 97, false));
  // With 96 ticks to the quarter, measure 3 starts at 2 * 384 = 768 and measure 5 at 768 + 2 * 288
  // = 1344. The tempo change at 1000 therefore falls inside a measure.
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 3, 3, 2));
  ASSERT_TRUE(AddMeterChangeAtMeasure(g_meter, 5, 6, 3));
  SetMidiFileKey(9);
  PutEvents(0, {Note(0, 60, 100, 96), Note(0, 64, 90, 96), Note(96, 60, 80, 48), MakeEvent(100, 0xB0, 64, 127),
                MakeEvent(120, 0xE0, 0, 80), Note(200, 72, 1, 1)});
  PutEvents(3, {MakeEvent(0, 0xC9, 10, 0), Note(10, 36, 127, 65535, 9), Note(10, 38, 127, 5, 9),
                MakeEvent(50, 0xD9, 30, 0), MakeEvent(60, 0xA9, 38, 20)});
  // This is the last track and a tick near the top of the range, so both ends of the song's limits
  // take part in the trip.
  PutEvents(255, {Note(16000000, 1, 2, 3, 15)});
  ASSERT_TRUE(SetTrackName(g_song.tracks[0].name, "Piano"));
  ASSERT_TRUE(SetTrackName(g_song.tracks[3].name2, "Kit"));
  // Taken now, because the reset below empties the tracks.
  const auto t0 = Described(0), t3 = Described(3), t255 = Described(255);

  ScratchDir dir;
  const std::string path = dir.path() + "/SONG.MID";
  ASSERT_EQ(ExportMidiFile(path).status, MidiFileStatus::kOk);
  ResetEverything();
  // Set so that the cleared flag afterwards has to be the import's doing.
  g_song.changed = true;
  ASSERT_EQ(ImportMidiFile(path).status, MidiFileStatus::kOk);

  EXPECT_EQ(TimeBase(), 96);
  EXPECT_FALSE(g_song.changed);
  EXPECT_EQ(MidiFileKey(), 9);
  // The tempo track's channel events would land on track 0; the song's
  // tracks follow in order, one after the other.
  EXPECT_EQ(Described(0), t0);
  EXPECT_EQ(Described(1), t3);
  EXPECT_EQ(Described(2), t255);
  EXPECT_STREQ(g_song.tracks[0].name, "Piano");
  EXPECT_EQ(g_song.tracks[1].name, nullptr);
  EXPECT_STREQ(g_song.tracks[1].name2, "Kit");
  // Tracks that received events come in unmuted; the first one beyond them is muted.
  for (int t = 0; t < 3; ++t) EXPECT_FALSE(g_song.tracks[t].flags & kTrackMuted) << t;
  EXPECT_TRUE(g_song.tracks[3].flags & kTrackMuted);
  // This is where the last note starts, not where it ends three ticks later.
  EXPECT_EQ(g_song.song_end, 16000000u);
  ASSERT_EQ(g_tempo.count, 3);
  const TempoEntry* tempos = TempoEntries(g_tempo);
  EXPECT_EQ(tempos[0].tempo, 90);
  EXPECT_EQ(tempos[1].start_tick, 384u);
  EXPECT_EQ(tempos[1].tempo, 140);
  EXPECT_EQ(tempos[2].start_tick, 1000u);
  EXPECT_EQ(tempos[2].tempo, 97);
  ASSERT_EQ(g_meter.count, 3);
  const MeterEntry* meters = MeterEntries(g_meter);
  EXPECT_EQ(meters[1].measure, 3);
  EXPECT_EQ(meters[1].beats, 3);
  EXPECT_EQ(meters[2].measure, 5);
  EXPECT_EQ(meters[2].beats, 6);
  EXPECT_EQ(meters[2].unit, 3);

  // And the file written from what was read is the same file.
  Bytes again;
  // The song now has its events on tracks 0, 1 and 2 instead of 0, 3 and 255. The bytes still
  // agree, as chunks carry no track number.
  EncodeMidiFile(again);
  const std::string first = FileText(path);
  EXPECT_EQ(std::string(again.begin(), again.end()), first);
}

TEST_F(MidiFileTest, AFullDiskReportsTheSystemErrorAndKeepsThePreviousFile) {
  ScratchDir dir;
  const std::string path = dir.Write("SONG.MID", "the old song");
  std::vector<Event> many;
  for (uint32_t i = 0; i < 200; ++i) many.push_back(Note(i * 10, 60, 64, 5));
  PutEvents(0, many);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Any file this process writes now stops at 64 bytes, far less than 200 notes need. Only the
  // soft limit is lowered, so it can be raised again afterwards.
  small.rlim_cur = 64;
  // Passing the limit raises SIGXFSZ, which by default ends the process. It has to be ignored
  // before the limit is set, so that the write fails with EFBIG instead.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const MidiFileResult result = ExportMidiFile(path);
  // The limit is lifted before any check runs, since a failing check writes output of its own that
  // might go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result.status, MidiFileStatus::kWriteError);
  EXPECT_EQ(result.system_error, EFBIG);
  EXPECT_EQ(MidiFileMessage(result, path), "Cannot save:");
  EXPECT_EQ(MidiFileMessageDetail(result, path), SystemErrorText(EFBIG));
  EXPECT_EQ(FileText(path), "the old song");
}

TEST_F(MidiFileTest, AFileThatCannotBeMadeOrFoundSaysCannotOpenFile) {
  ScratchDir dir;
  // The directory does not exist, so creating the file fails just as opening it does.
  const std::string path = dir.path() + "/missing/SONG.MID";
  for (const MidiFileResult& r : {ExportMidiFile(path), ImportMidiFile(path)}) {
    EXPECT_EQ(r.status, MidiFileStatus::kCannotOpen);
    EXPECT_EQ(MidiFileMessage(r, path), "Cannot open file");
    EXPECT_EQ(MidiFileMessageDetail(r, path), path);
  }
}

// ------------------------------------------------------------ import

TEST_F(MidiFileTest, AFormat2FileIsRefusedAndLeavesAnEmptySong) {
  FillSong();
  const MidiFileResult r = Import(Header(2, 1, 120) + Track(Bytes{0x00, 0x90, 60, 64} + kEnd));
  EXPECT_EQ(r.status, MidiFileStatus::kWrongFormat);
  EXPECT_EQ(MidiFileMessage(r, ""), "Can only read Format 0 and 1 MIDI Files");
  EXPECT_EQ(MidiFileMessageDetail(r, ""), "Sorry!");
  EXPECT_TRUE(SongIsEmpty());
}

TEST_F(MidiFileTest, AFormat0FileLandsOnTrack0Unmuted) {
  const Bytes body = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 120
                           0x00, 0x91, 60, 64, 0x00, 0xC2, 7, 0x10, 0x91, 60, 0x00} + kEnd;
  ASSERT_EQ(Import(Header(0, 1, 120) + Track(body)).status, MidiFileStatus::kOk);
  // Status 0x91 is 145 and 0xC2 is 194. The note's duration is the 0x10 ticks up to its note-off,
  // and the two events at tick 0 keep the order of the file.
  EXPECT_EQ(Described(0), (std::vector<std::string>{"0 145 60 64 16", "0 194 7 0 0"}));
  EXPECT_FALSE(g_song.tracks[0].flags & kTrackMuted);
  EXPECT_TRUE(g_song.tracks[1].flags & kTrackMuted);
  EXPECT_EQ(TempoAt(g_tempo, 0), 120);
}

TEST_F(MidiFileTest, ANoteThatNeverEndsKeepsTheOpenDuration) {
  const Bytes body = Bytes{0x00, 0x90, 60, 64, 0x05, 0x80, 61, 0x00} + kEnd;  // a note-off of another key
  ASSERT_EQ(Import(Header(1, 2, 120) + Track(kEnd) + Track(body)).status, MidiFileStatus::kOk);
  // The note-off of key 61 leaves key 60 open, and an open note holds 65535, the largest 16-bit
  // duration.
  EXPECT_EQ(Described(0), std::vector<std::string>{"0 144 60 64 65535"});
}

TEST_F(MidiFileTest, NoteOffsCloseTheLatestOpenNoteAndStrayOnesAreIgnored) {
  const Bytes body = Bytes{0x00, 0x80, 60, 0x00,                          // closes nothing
                           0x00, 0x90, 60, 64, 0x0A, 60, 70,              // running status
                           0x0A, 60, 0x00, 0x05, 60, 0x00, 0x00, 0x80, 60, 0x40} + kEnd;
  ASSERT_EQ(Import(Header(1, 2, 120) + Track(kEnd) + Track(body)).status, MidiFileStatus::kOk);
  // The notes start at 0 and 10. The note-off at 20 closes the later one after 10 ticks, the one
  // at 25 closes the earlier after 25, and the last finds nothing open.
  EXPECT_EQ(Described(0), (std::vector<std::string>{"0 144 60 64 25", "10 144 60 70 10"}));
}

TEST_F(MidiFileTest, ANoteLongerThanADurationCanSayKeepsTheLongestDuration) {
  // 70,000 ticks: 0x84 0xA2 0x70.
  const Bytes body = Bytes{0x00, 0x90, 60, 64, 0x84, 0xA2, 0x70, 60, 0x00} + kEnd;
  ASSERT_EQ(Import(Header(1, 2, 120) + Track(kEnd) + Track(body)).status, MidiFileStatus::kOk);
  EXPECT_EQ(Described(0), std::vector<std::string>{"0 144 60 64 65535"});
}

TEST_F(MidiFileTest, TimesOfADivisionTheInterfaceRefusesAreScaledToTheTimeBase) {
  const Bytes body = Bytes{0x87, 0x40, 0x90, 60, 64, 0x83, 0x60, 60, 0x00} + kEnd;  // 960, then 480
  ASSERT_EQ(Import(Header(1, 2, 1920) + Track(kEnd) + Track(body)).status, MidiFileStatus::kOk);
  EXPECT_EQ(TimeBase(), 120);
  // A division of 1920 is 16 times the time base of 120, so tick 960 becomes 60 and the length of
  // 480 becomes 30.
  EXPECT_EQ(Described(0), std::vector<std::string>{"60 144 60 64 30"});
}

TEST_F(MidiFileTest, ADivisionTheInterfaceAcceptsBecomesTheTimeBase) {
  for (int division : {96, 216, 240, 384, 480, 960}) {
    // A note one tick after the first quarter note, lasting one tick.
    const Bytes body = VarLen(uint32_t(division) + 1) + Bytes{0x90, 60, 64, 0x01, 60, 0x00} + kEnd;
    // The odd tick and the one-tick length would not survive a change of scale: at 960 per
    // quarter, tick 961 has no exact place at 120.
    const MidiFileResult r = Import(Header(1, 2, division) + Track(kEnd) + Track(body));
    ASSERT_EQ(r.status, MidiFileStatus::kOk);
    EXPECT_FALSE(r.scaled);
    EXPECT_EQ(TimeBase(), division);
    EXPECT_EQ(Described(0), std::vector<std::string>{std::to_string(division + 1) + " 144 60 64 1"});
    // The beat of the default meter is a quarter note, so its length is the division itself.
    EXPECT_EQ(TicksPerBeatAt(g_meter, 0), uint32_t(division));
    // And the export writes the file's division again.
    EXPECT_EQ(ExportedChunk(1), body);
  }
}

TEST_F(MidiFileTest, AnSmpteDivisionIsReadAtTheTimeBaseAt120BeatsPerMinute) {
  // 25 frames of 40 ticks: 1,000 ticks a second, a quarter note is 500.
  const Bytes body = Bytes{0x87, 0x68, 0x90, 60, 64} + kEnd;  // 1,000
  ASSERT_EQ(Import(Header(1, 2, 0xE728) + Track(kEnd) + Track(body)).status, MidiFileStatus::kOk);
  EXPECT_EQ(TimeBase(), 120);
  EXPECT_EQ(TempoAt(g_tempo, 0), 120);
  // At 500 ticks to the quarter, tick 1,000 is two quarter notes in, which is 240 at a time base
  // of 120.
  EXPECT_EQ(Described(0), std::vector<std::string>{"240 144 60 64 65535"});
}

TEST_F(MidiFileTest, SysexAndUnknownMetaEventsAreReadByTheirLength) {
  const Bytes body = Bytes{0x00, 0x90, 60, 64,
                           0x00, 0xF0, 0x04, 0x43, 0xFF, 0x2F, 0xF7,  // bytes that look like an end
                           0x00, 0xF7, 0x02, 0x90, 0x40,
                           0x00, 0xFF, 0x7F, 0x81, 0x00} + Bytes(128, 0xFF) +  // a 128-byte meta
                     Bytes{0x00, 0x3E, 0x50,                                  // running status survives
                           0x00, 0xFF, 0x00, 0x02, 0x00, 0x01} + kEnd;
  const MidiFileResult r = Import(Header(1, 2, 120) + Track(kEnd) + Track(body));
  ASSERT_EQ(r.status, MidiFileStatus::kOk);
  // The SysEx message becomes an event whose first data byte is the slot number. The last note has
  // no status byte of its own and takes 0x90 from the first, across everything between them.
  EXPECT_EQ(Described(0), (std::vector<std::string>{"0 144 60 64 65535", "0 240 0 0 0", "0 144 62 80 65535"}));
  EXPECT_EQ(SlotBytes(0), (std::vector<uint8_t>{0xF0, 0x43, 0xFF, 0x2F, 0xF7}));
  // The one dropped event is the F7 packet, which continues no open message. The two skipped meta
  // events are not counted.
  EXPECT_EQ(MidiImportSummary(r), "Imported with changes: 2 unended notes closed, 1 other event dropped");
}

TEST_F(MidiFileTest, TheConductorSetsTempoMeterAndKeyAndClampsWhatCannotBe) {
  const Bytes conductor = Bytes{0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,                     // three flats
                                0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,               // no time per beat
                                0x00, 0xFF, 0x58, 0x04, 0x00, 0x09, 0x18, 0x08,         // 0 beats, unit 2^9
                                0x83, 0x60, 0xFF, 0x51, 0x03, 0x7F, 0xFF, 0xFF,          // slower than 8
                                0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08} + kEnd;
  ASSERT_EQ(Import(Header(1, 1, 120) + Track(conductor)).status, MidiFileStatus::kOk);
  EXPECT_EQ(MidiFileKey(), 3);
  ASSERT_EQ(g_tempo.count, 2);
  // A tempo of 0 microseconds has no finite speed and takes the upper limit. 0x7FFFFF microseconds
  // would be about 7 beats a minute and takes the lower one.
  EXPECT_EQ(TempoEntries(g_tempo)[0].tempo, kMaxTempo);
  EXPECT_EQ(TempoEntries(g_tempo)[1].tempo, kMinTempo);
  ASSERT_EQ(g_meter.count, 2);
  // Zero beats are raised to one, and the unit is held at the largest power of two the song takes.
  EXPECT_EQ(MeterEntries(g_meter)[0].beats, 1);
  EXPECT_EQ(MeterEntries(g_meter)[0].unit, kMaxBeatUnit);
  EXPECT_EQ(MeterEntries(g_meter)[1].beats, 3);
}

TEST_F(MidiFileTest, KeysOfSixOrSevenAccidentalsAreTakenAsTheSameSound) {
  // Pairs the accidentals byte with the expected tonic in semitones above C. Each sharp raises the
  // tonic by seven, so 7 sharps give 49 mod 12 = 1, and 0xF9, seven flats, gives 11. Counts of 16
  // either way are no key and give 0.
  const std::pair<int, int> keys[] = {{6, 6}, {0xFA, 6}, {7, 1}, {0xF9, 11}, {2, 2}, {0x10, 0}, {0xF0, 0}};
  for (const auto& [sf, tonic] : keys) {
    // None of the cases expects 5, so a key left unchanged would show.
    SetMidiFileKey(5);
    ASSERT_EQ(Import(Header(1, 1, 120) + Track(Bytes{0x00, 0xFF, 0x59, 0x02, uint8_t(sf), 0x00} + kEnd)).status,
              MidiFileStatus::kOk);
    EXPECT_EQ(MidiFileKey(), tonic) << sf;
  }
}

TEST_F(MidiFileTest, NamesComeFromTimeZeroAndAreCutTo15Characters) {
  const Bytes text = {'A', ' ', 'v', 'e', 'r', 'y', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e', '!', '!'};
  const Bytes t1 = Bytes{0x00, 0xFF, 0x03, uint8_t(text.size())} + text + Bytes{0x00, 0xFF, 0x04, 2, 'X', 'Y'} +
                   Bytes{0x05, 0xFF, 0x03, 3, 'L', 'a', 't'} + kEnd;
  const Bytes t2 = Bytes{0x00, 0xFF, 0x01, 4, 'T', 'e', 'x', 't'} + kEnd;
  const Bytes conductor = Bytes{0x00, 0xFF, 0x03, 4, 'S', 'o', 'n', 'g'} + kEnd;
  ASSERT_EQ(Import(Header(1, 3, 120) + Track(conductor) + Track(t1) + Track(t2)).status, MidiFileStatus::kOk);
  // The track's own name wins over the conductor's "Song", and the one at tick 5 comes too late to
  // count. The second track has a plain text event at tick 0 and takes that as its name.
  EXPECT_STREQ(g_song.tracks[0].name, "A very long nam");
  EXPECT_STREQ(g_song.tracks[0].name2, "XY");
  EXPECT_STREQ(g_song.tracks[1].name, "Text");
}

TEST_F(MidiFileTest, ChunksOfOtherTypesAreSkipped) {
  const Bytes file = Header(1, 2, 120) + Chunk("XFIH", Bytes{1, 2, 3}) + Track(kEnd) +
                     Chunk("MTrx", Bytes{0x00, 0x90}) + Track(Bytes{0x00, 0xC0, 9} + kEnd);
  // The header's count of 2 covers track chunks only, so the skipped ones do not use it up. "MTrx"
  // differs from a track in its last letter alone, and its body would break off inside an event if
  // it were read.
  ASSERT_EQ(Import(file).status, MidiFileStatus::kOk);
  EXPECT_EQ(Described(0), std::vector<std::string>{"0 192 9 0 0"});
}

TEST_F(MidiFileTest, DamagedFilesFailWithTheirMessageAndLeaveANewWork) {
  const Bytes good_track = Track(Bytes{0x00, 0x90, 60, 64} + kEnd);
  struct DamageCase {
    const char* what;
    Bytes file;
    MidiFileStatus status;
  };
  Bytes long_length = Header(1, 2, 120) + Track(kEnd) + good_track;
  // After the 14-byte header and the 12-byte empty track, offset 7 is the low byte of the second
  // track's length. It rises from 8 to 32.
  long_length[14 + 12 + 7] = 0x20;  // the second track claims more than there is
  // A file that does not start with a complete, long enough MThd header is not taken for MIDI.
  // Once the type and length are right, anything that breaks off counts as an unexpected end.
  const DamageCase cases[] = {
      {"no header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 120}, MidiFileStatus::kNotMidiFile},
      {"a header shorter than 6 bytes", Chunk("MThd", Bytes(4, 0)), MidiFileStatus::kNotMidiFile},
      {"too short for a header", Bytes{'M', 'T', 'h'}, MidiFileStatus::kNotMidiFile},
      {"a header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, MidiFileStatus::kUnexpectedEnd},
      {"a chunk length past the end", long_length, MidiFileStatus::kUnexpectedEnd},
      {"a delta time cut short", Header(1, 2, 120) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1, 0x81}),
       MidiFileStatus::kUnexpectedEnd},
      {"a meta length past the chunk", Header(1, 1, 120) + Track(Bytes{0x00, 0xFF, 0x03, 0x40, 'a'} + kEnd),
       MidiFileStatus::kUnexpectedEnd},
      {"a sysex length cut short", Header(1, 1, 120) + Track(Bytes{0x00, 0xF0, 0x83}),
       MidiFileStatus::kUnexpectedEnd},
      {"fewer chunks than the header says", Header(1, 3, 120) + Track(kEnd) + good_track,
       MidiFileStatus::kUnexpectedEnd},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEverything();
    FillSong();
    const MidiFileResult r = Import(c.file);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(SongIsEmpty());
    EXPECT_FALSE(g_song.changed);
    if (c.status == MidiFileStatus::kUnexpectedEnd) {
      EXPECT_EQ(MidiFileMessage(r, ""), "Cannot load");
      EXPECT_EQ(MidiFileMessageDetail(r, ""), "Unexpected end-of-file");
    } else {
      EXPECT_EQ(MidiFileMessage(r, ""), "Not a Standard MIDI File");
      EXPECT_EQ(MidiFileMessageDetail(r, ""), "");
    }
  }
}

TEST_F(MidiFileTest, TrackChunksBeyondTheLastTrackAreIgnoredAndCounted) {
  // One conductor chunk and 258 tracks follow, two more than the song has room for.
  Bytes file = Header(1, 1 + kTrackCount + 2, 120) + Track(kEnd);
  for (int t = 0; t < kTrackCount + 2; ++t) {
    const Bytes chunk = Track(Bytes{0x00, 0xC0, uint8_t(t & 0x7F)} + kEnd);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  const MidiFileResult r = Import(file);
  ASSERT_EQ(r.status, MidiFileStatus::kOk);
  EXPECT_EQ(r.changes.track_chunks_ignored, 2);
  // The program number keeps seven bits of the chunk's index: 255 & 0x7F = 127. This shows that
  // the last track got its own chunk and not one of the two dropped ones.
  EXPECT_EQ(Described(255), std::vector<std::string>{"0 192 127 0 0"});
  // Dropped tracks are no failure, so the message stays empty and the summary alone reports them.
  EXPECT_EQ(MidiFileMessage(r, ""), "");
  EXPECT_EQ(MidiImportSummary(r), "Imported with changes: 2 tracks past 256 dropped");
}

TEST_F(MidiFileTest, ATrackThatWouldPass65535EventsFailsTheImport) {
  Bytes body = {0x00, 0xC0, 0x00};
  // Each round adds a delta and one data byte under running status. With the event already there,
  // the body holds 65,536 events, one too many.
  for (uint32_t i = 1; i < kMaxStreamEvents + 1; ++i) {
    body.push_back(0x00);
    body.push_back(uint8_t(i & 0x7F));
  }
  FillSong();
  const MidiFileResult r = Import(Header(1, 2, 120) + Track(kEnd) + Track(body + kEnd));
  EXPECT_EQ(r.status, MidiFileStatus::kTooManyEvents);
  // The result counts tracks from 0, while the message shown to the user counts from 1.
  EXPECT_EQ(r.track, 0);
  EXPECT_EQ(MidiFileMessageDetail(r, ""), "Track 1 would pass 65535 events");
  EXPECT_TRUE(SongIsEmpty());
  // One event fewer fits.
  body.resize(body.size() - 2);
  ASSERT_EQ(Import(Header(1, 2, 120) + Track(kEnd) + Track(body + kEnd)).status, MidiFileStatus::kOk);
  EXPECT_EQ(g_song.tracks[0].events.count, kMaxStreamEvents);
}

TEST_F(MidiFileTest, TheConductorsChannelEventsJoinTrack0InTimeOrder) {
  const Bytes conductor = Bytes{0x0A, 0xC0, 5} + kEnd;
  const Bytes first = Bytes{0x00, 0xC0, 1, 0x14, 0xC0, 2} + kEnd;
  ASSERT_EQ(Import(Header(1, 2, 120) + Track(conductor) + Track(first)).status, MidiFileStatus::kOk);
  // The conductor's event at tick 10 goes between those at 0 and 20, not before or after the whole
  // track.
  EXPECT_EQ(Described(0), (std::vector<std::string>{"0 192 1 0 0", "10 192 5 0 0", "20 192 2 0 0"}));
}

// ------------------------------------------------------------ files as other programs write them

std::vector<std::pair<uint32_t, int>> TempoMapOf() {
  std::vector<std::pair<uint32_t, int>> out;
  // Lists start tick and tempo in pairs, so a whole map can be compared at once.
  for (int i = 0; i < g_tempo.count; ++i) out.emplace_back(TempoEntries(g_tempo)[i].start_tick, TempoEntries(g_tempo)[i].tempo);
  return out;
}

TEST_F(MidiFileTest, TempoDefaultsTo120AndCountsInAnyChunkRoundedToTheNearest) {
  // Rounding matters for 600,001 microseconds: 99.9998 has to become 100, where cutting off would
  // give 99. A file without a tempo plays at 120, although a reset song holds 100. For the limits,
  // 0x7FFFFF gives about 7 and is raised to 8, and 100,000 gives 600 and is lowered to 250.
  const struct {
    const char* what;
    Bytes file;
    std::vector<std::pair<uint32_t, int>> map;
    std::string summary;
  } cases[] = {
      {"no tempo event plays at 120", Header(1, 2, 120) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1} + kEnd),
       {{0, 120}}, ""},
      {"a tempo map in the second chunk",
       Header(1, 2, 120) + Track(kEnd) + Track(Bytes{0x00} + TempoMeta(500000) + Bytes{0x81, 0x70} + TempoMeta(560748) + kEnd),
       {{0, 120}, {240, 107}}, ""},
      {"tempos of the first and of a later chunk merge",
       Header(1, 3, 120) + Track(Bytes{0x00} + TempoMeta(600000) + kEnd) + Track(kEnd) +
           Track(Bytes{0x83, 0x60} + TempoMeta(428571) + kEnd),
       {{0, 100}, {480, 140}}, ""},
      {"microseconds become the nearest tempo",
       Header(0, 1, 120) + Track(Bytes{0x00} + TempoMeta(560748) + Bytes{0x60} + TempoMeta(600001) + kEnd),
       {{0, 107}, {96, 100}}, ""},
      {"tempos the song cannot hold are limited and counted",
       Header(0, 1, 120) + Track(Bytes{0x00} + TempoMeta(0x7FFFFF) + Bytes{0x60} + TempoMeta(100000) + kEnd),
       {{0, 8}, {96, 250}}, "Imported with changes: 2 tempos limited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MidiFileResult r = Import(c.file);
    ASSERT_EQ(r.status, MidiFileStatus::kOk);
    EXPECT_EQ(TempoMapOf(), c.map);
    EXPECT_EQ(MidiImportSummary(r), c.summary);
  }
}

TEST_F(MidiFileTest, SystemExclusiveMessagesGoIntoSlotsAndComeBackAtTheirTimes) {
  // In a file the length follows F0 and counts the bytes after it, F7 included. The slot holds the
  // message without that length.
  const Bytes gm_reset = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const Bytes gs_part = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const Bytes conductor = Bytes{0x00} + gm_reset + kEnd;
  const Bytes part = Bytes{0x00, 0x90, 60, 64, 0x64} + gs_part + Bytes{0x64} + gm_reset +  // the reset again at 200
                     Bytes{0x64, 0xF0, 0x03, 0x43, 0x10, 0x4C,                          // continued ...
                           0x0A, 0xF7, 0x02, 0x00, 0xF7,                                // ... and ended at 310
                           0x0A, 0x80, 60, 0x00} + kEnd;
  const Bytes file = Header(1, 2, 120) + Track(conductor) + Track(part);
  const MidiFileResult r = ImportMidiBytes(file.data(), file.size(), "music/SONG.MID");
  ASSERT_EQ(r.status, MidiFileStatus::kOk);
  EXPECT_EQ(MidiImportSummary(r), "");
  // Four messages fill three slots, because the repeated reset at 200 shares slot 0. The continued
  // message is placed at 300, where it began, not at 310, where it ended.
  EXPECT_EQ(Described(0), (std::vector<std::string>{"0 240 0 0 0", "0 144 60 64 320", "100 240 1 0 0",
                                                    "200 240 0 0 0", "300 240 2 0 0"}));
  EXPECT_EQ(SlotBytes(0), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(SlotBytes(1), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
  EXPECT_EQ(SlotBytes(2), (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}));
  EXPECT_EQ(SysxSlotBytes(3), nullptr);
  EXPECT_STREQ(g_sysx[0].name, "SONG F0 7E 7F 09 01 F7");
  // "SONG" and seven bytes of three characters each make exactly 25. The directory and the
  // extension are left out.
  EXPECT_STREQ(g_sysx[1].name, "SONG F0 41 10 42 12 40 00");  // as many whole bytes as 25 characters hold
  EXPECT_FALSE(g_sysx[0].flags & kSysxAuto);

  // Each Sysx event is its slot's message again, and a channel event after
  // it has its status byte.
  const Bytes written = Bytes{0x00} + gm_reset + Bytes{0x00, 0x90, 60, 64, 0x64} + gs_part + Bytes{0x64} + gm_reset +
                        Bytes{0x64, 0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7, 0x14, 0x90, 60, 0x00} + kEnd;
  // The conductor's reset has joined track 0 and so is written in this chunk. The two packets come
  // back as one message of length 5, and the note-off follows after 20 ticks with its status byte,
  // as SysEx ends running status.
  EXPECT_EQ(ExportedChunk(1), written);
}

TEST_F(MidiFileTest, ASlotOfSeveralMessagesIsWrittenAsOneEventEachAndJunkIsNot) {
  const uint8_t two[] = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03};  // the second lacks its F7
  const uint8_t junk[] = {0x00, 0xF0, 0x01, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(3, two, sizeof two));
  ASSERT_TRUE(SetSysxSlotData(4, junk, sizeof junk));
  PutEvents(0, {MakeEvent(5, 0xF0, 3, 0), MakeEvent(6, 0xF0, 4, 0), MakeEvent(7, 0xF0, 63, 0), MakeEvent(8, 0xF0, 64, 0),
                MakeEvent(9, 0xC0, 1, 0)});
  // The first slot gives two events at tick 5, and the missing F7 is supplied, so the second has a
  // length of 3. Ticks 6, 7 and 8 write nothing, and the program change at 9 gets a delta of 4.
  EXPECT_EQ(ExportedChunk(1), (Bytes{0x05, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xF0, 0x03, 0x02, 0x03, 0xF7, 0x04, 0xC0, 1} + kEnd));
}

TEST_F(MidiFileTest, MessagesBeyondTheFreeSlotsAreCounted) {
  Bytes body;
  // Runs once more than there are slots. The changing byte makes each message different, so no two
  // can share a slot.
  for (int i = 0; i <= kSysxSlotCount; ++i) {
    const Bytes message = {0x01, 0xF0, 0x03, 0x7D, uint8_t(i), 0xF7};
    body.insert(body.end(), message.begin(), message.end());
  }
  const MidiFileResult r = Import(Header(1, 2, 120) + Track(kEnd) + Track(body + kEnd));
  ASSERT_EQ(r.status, MidiFileStatus::kOk);
  // The message that found no slot leaves no event in the track either.
  EXPECT_EQ(g_song.tracks[0].events.count, uint32_t(kSysxSlotCount));
  EXPECT_EQ(SlotBytes(63), (std::vector<uint8_t>{0xF0, 0x7D, 63, 0xF7}));
  EXPECT_STREQ(g_sysx[63].name, "F0 7D 3F F7");  // no file name
  EXPECT_EQ(MidiImportSummary(r), "Imported with changes: 1 SysEx without a slot");
}

TEST_F(MidiFileTest, WhatAnImportChangesOrDropsIsSummedUpInOneLine) {
  // A private meta event is not counted among the texts, while an empty lyric is. An F0 packet
  // whose F7 never arrives counts as a message without a slot.
  const struct {
    const char* what;
    Bytes body;  // of the chunk after an empty first one
    std::string summary;
  } cases[] = {
      {"nothing", Bytes{0x00, 0x90, 60, 64, 0x10, 60, 0x00} + kEnd, ""},
      {"a note longer than 65,535 ticks", Bytes{0x00, 0x90, 60, 64, 0x84, 0xA2, 0x70, 60, 0x00} + kEnd,
       "Imported with changes: 1 long note shortened"},
      {"notes never ended", Bytes{0x00, 0x90, 60, 64, 0x00, 0x91, 62, 64} + kEnd,
       "Imported with changes: 2 unended notes closed"},
      {"an event past the largest time", VarLen(kMaxTick + 1) + Bytes{0xC0, 1} + kEnd,
       "Imported with changes: 1 late event moved"},
      {"lyrics, a marker and text that names nothing",
       Bytes{0x00, 0xFF, 0x05, 2, 'l', 'a', 0x00, 0xFF, 0x06, 1, 'A', 0x0A, 0xFF, 0x01, 1, 'x',
             0x00, 0xFF, 0x03, 1, 'y', 0x00, 0xFF, 0x7F, 1, 0x00} + kEnd,
       "Imported with changes: 4 texts dropped"},
      {"system bytes and a stray F7 packet", Bytes{0x00, 0xF1, 0x10, 0x00, 0xF7, 0x01, 0xF8} + kEnd,
       "Imported with changes: 2 other events dropped"},
      {"a SysEx message never finished", Bytes{0x00, 0xF0, 0x02, 0x43, 0x10} + kEnd,
       "Imported with changes: 1 SysEx without a slot"},
      {"several kinds at once", Bytes{0x00} + TempoMeta(1) + Bytes{0x00, 0x90, 60, 64, 0x00, 0xFF, 0x05, 0} + kEnd,
       "Imported with changes: 1 tempo limited, 1 unended note closed, 1 text dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MidiFileResult r = Import(Header(1, 2, 120) + Track(kEnd) + Track(c.body));
    ASSERT_EQ(r.status, MidiFileStatus::kOk);
    EXPECT_EQ(MidiImportSummary(r), c.summary);
    EXPECT_EQ(MidiFileMessage(r, ""), "");
  }
  EXPECT_EQ(Described(0), std::vector<std::string>{"0 144 60 64 65535"});  // the last case's note is kept
  Import(Header(1, 2, 120) + Track(kEnd) + Track(VarLen(kMaxTick + 1) + Bytes{0xC0, 1} + kEnd));
  // The event asked for tick 16,777,216 and was moved one tick back to the largest the song can
  // hold.
  EXPECT_EQ(Described(0), std::vector<std::string>{"16777215 192 1 0 0"});
}

TEST_F(MidiFileTest, ChunksAreReadAsOtherReadersReadThem) {
  const Bytes first = Track(Bytes{0x00, 0xC0, 1} + kEnd);
  const Bytes second = Track(Bytes{0x00, 0xC0, 2} + kEnd);
  // The header's count is a minimum: chunks after it are still read. Within the count a chunk that
  // runs past the end fails the import, but after it such a chunk is left out without a word in
  // the summary.
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"a chunk without end-of-track ends at its length",
       Header(1, 3, 120) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1}) + second},
      {"bytes after an early end-of-track are skipped by the length",
       Header(1, 3, 120) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1} + kEnd + Bytes{0x00, 0xC0, 9}) + second},
      {"a header of 10 bytes", Chunk("MThd", Be16(1) + Be16(3) + Be16(120) + Bytes{0, 0, 0, 0}) + Track(kEnd) + first + second},
      {"more track chunks than the header says", Header(1, 1, 120) + Track(kEnd) + first + second},
      {"bytes after the last chunk that make no chunk",
       Header(1, 3, 120) + Track(kEnd) + first + second + Bytes{'M', 'T', 'r', 'k', 0, 0}},
      {"a chunk past the count whose length runs past the end",
       Header(1, 3, 120) + Track(kEnd) + first + second + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0xC0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEverything();
    FillSong();
    const MidiFileResult r = Import(c.file);
    ASSERT_EQ(r.status, MidiFileStatus::kOk);
    EXPECT_EQ(Described(0), std::vector<std::string>{"0 192 1 0 0"});
    EXPECT_EQ(Described(1), std::vector<std::string>{"0 192 2 0 0"});
    EXPECT_TRUE(Described(2).empty());
    EXPECT_FALSE(g_song.tracks[0].flags & kTrackMuted);
    EXPECT_EQ(MidiImportSummary(r), "");
  }
}

TEST_F(MidiFileTest, TheFirstChunksNameNamesTrack0UnlessTheNextChunkDoes) {
  const Bytes song = {0x00, 0xFF, 0x03, 4, 'S', 'o', 'n', 'g', 0x00, 0xFF, 0x04, 3, 'S', 'y', 'n'};
  const Bytes lead = {0x00, 0xFF, 0x03, 4, 'L', 'e', 'a', 'd'};
  // The two names are settled one by one: in the second case "Lead" replaces "Song", while "Syn"
  // stays because the next chunk has no second name.
  const struct {
    const char* what;
    Bytes file;
    const char* name;
    const char* name2;
  } cases[] = {
      {"format 1, the next chunk unnamed", Header(1, 2, 120) + Track(song + kEnd) + Track(Bytes{0x00, 0xC0, 1} + kEnd),
       "Song", "Syn"},
      {"format 1, the next chunk named", Header(1, 2, 120) + Track(song + kEnd) + Track(lead + kEnd), "Lead", "Syn"},
      {"format 0", Header(0, 1, 120) + Track(song + Bytes{0x00, 0xC0, 1} + kEnd), "Song", "Syn"},
      {"a name later than time 0 names nothing",
       Header(0, 1, 120) + Track(Bytes{0x01, 0xFF, 0x03, 1, 'x'} + kEnd), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Import(c.file).status, MidiFileStatus::kOk);
    // A missing name is turned into "-" on both sides, since a string cannot be made from a null
    // pointer.
    EXPECT_EQ(g_song.tracks[0].name ? std::string(g_song.tracks[0].name) : "-", c.name ? c.name : "-");
    EXPECT_EQ(g_song.tracks[0].name2 ? std::string(g_song.tracks[0].name2) : "-", c.name2 ? c.name2 : "-");
    EXPECT_EQ(g_song.tracks[1].name, nullptr);
  }
}

TEST_F(MidiFileTest, LimitsOfTheSongThatStopAnImportNameThemselves) {
  // 1/32 at 120 ticks per quarter: 15 ticks a measure.
  const Bytes tiny = {0x00, 0xFF, 0x58, 0x04, 0x01, 0x05, 0x18, 0x08};
  const Bytes four_four = {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
  // Measures count from 1, so 65,534 whole measures of 15 ticks put the change at the start of
  // measure 65,535. One measure more, as in the next import, is past the limit.
  ASSERT_EQ(Import(Header(0, 1, 120) + Track(tiny + VarLen(65534 * 15) + four_four + kEnd)).status, MidiFileStatus::kOk);
  ASSERT_EQ(g_meter.count, 2);
  EXPECT_EQ(MeterEntries(g_meter)[1].measure, 65535);

  FillSong();
  MidiFileResult r = Import(Header(0, 1, 120) + Track(tiny + VarLen(65535 * 15) + four_four + kEnd));
  EXPECT_EQ(r.status, MidiFileStatus::kMeterPastLimit);
  EXPECT_EQ(MidiFileMessage(r, ""), "Meter change past measure 65,535");
  EXPECT_EQ(MidiFileMessageDetail(r, ""), "");
  EXPECT_TRUE(SongIsEmpty());

  Bytes tempos;
  for (int i = 0; i < 65535; ++i) {
    // The first change is at tick 0 and the others follow one tick apart. 500,000 and 500,001
    // microseconds both round to 120, so the full count shows that equal neighbours are not
    // merged.
    const Bytes change = Bytes{uint8_t(i == 0 ? 0 : 1)} + TempoMeta(500000 + uint32_t(i % 2));
    tempos.insert(tempos.end(), change.begin(), change.end());
  }
  ASSERT_EQ(Import(Header(0, 1, 120) + Track(tempos + kEnd)).status, MidiFileStatus::kOk);
  EXPECT_EQ(g_tempo.count, 65535);
  r = Import(Header(0, 1, 120) + Track(tempos + Bytes{0x01} + TempoMeta(500000) + kEnd));
  EXPECT_EQ(r.status, MidiFileStatus::kTooManyTempos);
  EXPECT_EQ(MidiFileMessage(r, ""), "More than 65,535 tempo changes");
  EXPECT_TRUE(SongIsEmpty());
}

TEST_F(MidiFileTest, AFileWhoseTimesWereScaledIsKnownByItsPath) {
  ScratchDir dir;
  // A division of 1000 is not taken over as the time base, so this import has to scale, while the
  // 96 used further down needs no scaling.
  const Bytes fine = Header(1, 2, 1000) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1} + kEnd);
  const std::string path = dir.Write("FINE.MID", std::string(fine.begin(), fine.end()));
  EXPECT_FALSE(MidiFileWasScaled(path));
  ASSERT_EQ(ImportMidiFile(path).status, MidiFileStatus::kOk);
  EXPECT_TRUE(MidiFileWasScaled(path));
  EXPECT_FALSE(MidiFileWasScaled(dir.path() + "/OTHER.MID"));
  const Bytes exact = Header(1, 2, 96) + Track(kEnd) + Track(Bytes{0x00, 0xC0, 1} + kEnd);
  const std::string other = dir.Write("EXACT.MID", std::string(exact.begin(), exact.end()));
  ASSERT_EQ(ImportMidiFile(other).status, MidiFileStatus::kOk);
  // The answer goes with the latest import: after a file that was read exactly, the earlier path
  // no longer counts as scaled.
  EXPECT_FALSE(MidiFileWasScaled(path));
  EXPECT_FALSE(MidiFileWasScaled(other));
}

}  // namespace
}  // namespace melo
