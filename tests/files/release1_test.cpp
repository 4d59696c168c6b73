#include "files/release1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::ErrorCapture;
using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ file builder

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A Release 1 file: the fixed block with every track unnamed (15 dashes),
// playing, on its own channels; then the events added.
struct OldFile {
  Bytes bytes = Bytes(6744, 0);

  explicit OldFile(int version) {
    bytes[0] = uint8_t(version);
    bytes[18] = 120;  // tempo
    bytes[19] = 4;    // 4/4
    bytes[20] = 4;
    for (int t = 0; t < 256; ++t) {
      Entry(t)[0] = 0xFF;  // no forced channel
      Entry(t)[3] = 1;     // plays
      Name(t, std::string(15, '-'));
    }
  }
  uint8_t* Entry(int track) { return bytes.data() + 86 + 26 * track; }
  // The 16-byte field: the text, then NULs (none when it fills the field).
  OldFile& Name(int track, const std::string& text) {
    std::memset(Entry(track) + 10, 0, 16);
    std::memcpy(Entry(track) + 10, text.data(), std::min<size_t>(text.size(), 16));
    return *this;
  }
  OldFile& Event(uint32_t time, int track, int status, int d1, int d2, int duration = 0) {
    const uint8_t e[10] = {uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), 0, uint8_t(track),
                           uint8_t(status), uint8_t(d1), uint8_t(d2), uint8_t(duration), uint8_t(duration >> 8)};
    bytes.insert(bytes.end(), e, e + 10);
    Put16(bytes, 6742, uint16_t(((bytes[6742] | (bytes[6743] << 8)) + 1)));
    return *this;
  }
};

// ------------------------------------------------------------ song state

std::string Text(const char* s) { return s == nullptr ? "(null)" : std::string("\"") + s + "\""; }

std::string EventsText(const Stream& s) {
  std::string out;
  const melo::Event* e = StreamEvents(s);
  for (uint32_t i = 0; e != nullptr && i < s.count; ++i) {
    out += std::to_string(EventTime(e[i])) + "/" + std::to_string(e[i].status) + "/" + std::to_string(e[i].data1) +
           "/" + std::to_string(e[i].data2) + "/" + std::to_string(EventDuration(e[i])) + " ";
  }
  return out;
}

std::string TempoText() {
  std::string out;
  const TempoEntry* t = TempoEntries(g_tempo);
  for (int i = 0; i < g_tempo.count; ++i) out += std::to_string(t[i].start_tick) + ":" + std::to_string(t[i].tempo) + " ";
  return out;
}

std::string CommentsText() {
  return std::string(reinterpret_cast<const char*>(CommentsBytes()), g_comments.length);
}

// What the report hooks were given.
struct Shown {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> boxes;

  Release1Report Report() {
    Release1Report r;
    r.message_line = [](const char* text, void* context) { static_cast<Shown*>(context)->lines.push_back(text); };
    r.message_box = [](const char* first, const char* second, void* context) {
      static_cast<Shown*>(context)->boxes.emplace_back(first, second);
    };
    r.context = this;
    return r;
  }
};

// Everything a test could have changed goes back to a fresh start-up state.
void ResetEverything() {
  ASSERT_TRUE(ResetSong(false));
  StoreTimeBase(120);
  SetKeySignature(0);
  g_midi = MidiSettings{};
}

class Release1Test : public ::testing::Test {
 protected:
  void SetUp() override { StartHeap((2u << 20) / kParagraphBytes); }
  void TearDown() override {
    EXPECT_TRUE(HeapCheck());
    ResetEverything();
    EXPECT_TRUE(errors_.empty()) << errors_.messages()[0];
  }

  // A fresh heap with an empty song. The blocks of an earlier heap are gone;
  // only the names live outside it.
  void StartHeap(uint32_t paragraphs) {
    ASSERT_TRUE(testing::StartSongWithExtras(paragraphs));
    ResetEverything();
  }

  // A song that a failed translation must either keep or lose whole.
  static void BuildSong() {
    ASSERT_TRUE(SetTrackName(g_song.tracks[2].name, "Strings"));
    ASSERT_NE(AllocStream(g_song.tracks[2].events, 1), nullptr);
    StreamEvents(g_song.tracks[2].events)[0] = MakeEvent(240, 0x90, 60, 100, 120);
    ASSERT_TRUE(AddTempoChange(g_tempo, 480, 90, false));
    const std::string text = "old comment\n";
    ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    g_song.settings.now = 77;
    g_song.changed = true;
  }
  static bool SongAsBuilt() {
    return Text(g_song.tracks[2].name) == "\"Strings\"" && EventsText(g_song.tracks[2].events) == "240/144/60/100/120 " &&
           TempoText() == "0:100 480:90 " && CommentsText() == std::string("old comment\n\0", 13) &&
           g_song.settings.now == 77 && g_song.changed;
  }
  static bool SongIsNewWork() {
    for (const Track& t : g_song.tracks)
      if (t.name != nullptr || t.events.count != 0) return false;
    return TempoText() == "0:100 " && CommentsText() == std::string("\n\0", 2) && g_song.settings.now == 0;
  }

  static Release1Status Translate(const OldFile& f, const Release1Report& report = {}) {
    return TranslateRelease1(f.bytes.data(), f.bytes.size(), report);
  }

  ErrorCapture errors_;
  ScratchDir dir_;
};

// ------------------------------------------------------------ fixed block

TEST_F(Release1Test, AnEmptyRelease10FileLoadsItsSettingsTracksAndNames) {
  BuildSong();
  OldFile f(0x10);
  Put32(f.bytes, 2, 960);   // Now
  Put32(f.bytes, 6, 240);   // From
  Put32(f.bytes, 10, 720);  // Thru
  Put32(f.bytes, 14, 5000); // EndAllTime: no events, so the song ends at 0
  f.bytes[18] = 132;
  f.bytes[19] = 3;
  f.bytes[20] = 8;
  f.bytes[25] = 7;
  // Release 1.1 fields hold values that a 1.0 file must not take.
  Put32(f.bytes, 26, 1000);
  Put32(f.bytes, 30, 100);
  Put16(f.bytes, 34, 0x0003);
  Put16(f.bytes, 36, 50);
  for (int i = 38; i <= 41; ++i) f.bytes[i] = 1;
  uint8_t* piano = f.Entry(0);
  piano[0] = 3;
  piano[1] = uint8_t(-12);
  piano[2] = 10;
  piano[4] = 1;
  f.Name(0, "Piano");
  f.Entry(5)[3] = 0;  // muted
  f.Name(5, "Bass");
  ASSERT_EQ(f.bytes.size(), 6744u);

  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(g_song.settings.now, 960u);
  EXPECT_EQ(g_song.from, 240u);
  EXPECT_EQ(g_song.thru, 720u);
  EXPECT_EQ(g_song.song_end, 0u);
  EXPECT_EQ(TempoText(), "0:132 ");
  EXPECT_EQ(BeatsPerMeasureAt(g_meter, 0), 3);
  EXPECT_EQ(BeatUnitAt(g_meter, 0), 3);
  EXPECT_EQ(KeySignature(), 7);

  const Track& t0 = g_song.tracks[0];
  EXPECT_EQ(Text(t0.name), "\"Piano\"");
  EXPECT_EQ(t0.forced_channel, 3);
  EXPECT_EQ(t0.key_plus, -12);
  EXPECT_EQ(t0.vel_plus, 10);
  EXPECT_EQ(t0.flags, kTrackSelected);
  EXPECT_EQ(Text(g_song.tracks[5].name), "\"Bass\"");
  EXPECT_EQ(g_song.tracks[5].flags, kTrackMuted);
  EXPECT_EQ(g_song.tracks[5].forced_channel, -1);
  EXPECT_EQ(g_song.settings.selected_count, 1);
  for (int t = 0; t < kTrackCount; ++t) {
    if (t == 0 || t == 5) continue;
    EXPECT_EQ(g_song.tracks[t].name, nullptr) << t;
    EXPECT_EQ(g_song.tracks[t].flags, 0) << t;
  }
  // The old song is gone, and the Release 1.1 settings keep the defaults.
  EXPECT_EQ(g_song.tracks[2].events.count, 0);
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
  EXPECT_EQ(g_song.settings.stop_time, kDefaultStopTime);
  EXPECT_EQ(g_song.settings.rewind_time, 0u);
  EXPECT_EQ(g_song.settings.shuttle_flags, 0);
  const MidiSettings defaults;
  EXPECT_EQ(g_midi.record_channels, defaults.record_channels);
  EXPECT_EQ(g_midi.locate_delay, defaults.locate_delay);
  EXPECT_EQ(g_midi.zero_controllers, defaults.zero_controllers);
  EXPECT_EQ(g_midi.send_song_position, defaults.send_song_position);
  EXPECT_EQ(g_midi.send_continue, defaults.send_continue);
  EXPECT_FALSE(g_song.changed);
}

TEST_F(Release1Test, ARelease11FileTakesItsTransportSettings) {
  g_song.settings.shuttle_flags = kShuttleStop | kShuttleRestart;
  OldFile f(0x11);
  Put32(f.bytes, 26, 1000);
  Put32(f.bytes, 30, 100);
  Put16(f.bytes, 34, 0x0005);
  Put16(f.bytes, 36, 300);
  f.bytes[38] = 0xFF;  // bit 0: auto-rewind on
  f.bytes[39] = 1;
  f.bytes[40] = 0;
  f.bytes[41] = 0;
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(g_song.settings.stop_time, 1000u);
  EXPECT_EQ(g_song.settings.rewind_time, 100u);
  EXPECT_EQ(g_midi.record_channels, 0x0005);
  EXPECT_EQ(g_midi.locate_delay, 300);
  EXPECT_EQ(g_song.settings.shuttle_flags, kShuttleRewind);  // auto-stop off
  EXPECT_TRUE(g_midi.zero_controllers);
  EXPECT_FALSE(g_midi.send_song_position);
  EXPECT_FALSE(g_midi.send_continue);

  f.bytes[38] = 0xFE;
  f.bytes[40] = 2;
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(g_song.settings.shuttle_flags, 0);
  EXPECT_TRUE(g_midi.send_song_position);
}

TEST_F(Release1Test, TheAutoStopTimeStaysWithinTwentyFourBits) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {16777215, 16777215}, {16777216, 16777215}, {0xFFFFFFFF, 16777215}};
  for (const auto& [stored, taken] : cases) {
    OldFile f(0x11);
    Put32(f.bytes, 26, stored);
    ASSERT_EQ(Translate(f), Release1Status::kLoaded);
    EXPECT_EQ(g_song.settings.stop_time, taken) << stored;
  }
}

TEST_F(Release1Test, FifteenDashesOrBlanksMeanNoName) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(15, '-'), "(null)"},
      {std::string(15, ' '), "(null)"},
      {"", "(null)"},
      {std::string(14, '-'), "\"" + std::string(14, '-') + "\""},
      {std::string(7, '-') + std::string(8, ' '), "\"" + std::string(7, '-') + std::string(8, ' ') + "\""},
      {"Lead", "\"Lead\""},
      // A name that fills the field has no NUL: it ends with the field.
      {"Sixteen letters!", "\"Sixteen letters!\""},
  };
  for (const auto& [field, name] : cases) {
    OldFile f(0x10);
    f.Name(9, field);
    ASSERT_EQ(Translate(f), Release1Status::kLoaded);
    EXPECT_EQ(Text(g_song.tracks[9].name), name) << "[" << field << "]";
  }
}

TEST_F(Release1Test, TheBeatUnitBecomesItsPowerOfTwo) {
  // Other values are taken as the power, within what the meter holds.
  const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5},
                                       {3, 3}, {0, 0}, {5, 5}, {200, kMaxBeatUnit}};
  for (const auto& [value, power] : cases) {
    OldFile f(0x10);
    f.bytes[20] = uint8_t(value);
    ASSERT_EQ(Translate(f), Release1Status::kLoaded);
    EXPECT_EQ(BeatUnitAt(g_meter, 0), power) << value;
  }
}

TEST_F(Release1Test, TheTempoAndTheMarkersStaySound) {
  struct Case {
    int tempo, taken;
    uint32_t from, thru, taken_from, taken_thru;
  } cases[] = {
      {0, 8, 100, 900, 100, 900},
      {255, 250, 900, 100, 100, 100},
      {60, 60, 500, 500, 500, 500},
  };
  for (const Case& c : cases) {
    OldFile f(0x10);
    f.bytes[18] = uint8_t(c.tempo);
    Put32(f.bytes, 6, c.from);
    Put32(f.bytes, 10, c.thru);
    ASSERT_EQ(Translate(f), Release1Status::kLoaded);
    EXPECT_EQ(TempoText(), "0:" + std::to_string(c.taken) + " ") << c.tempo;
    EXPECT_EQ(g_song.from, c.taken_from) << c.from;
    EXPECT_EQ(g_song.thru, c.taken_thru) << c.thru;
    EXPECT_LE(g_song.from, g_song.thru);
  }
}

// ------------------------------------------------------------ events

TEST_F(Release1Test, EventsAreAppendedToTheirTracks) {
  OldFile f(0x10);
  f.Event(0, 0, 0xC1, 5, 0)
      .Event(0, 3, 0x92, 64, 90, 240)
      .Event(120, 0, 0x91, 60, 100, 60)
      .Event(120, 3, 0xB2, 7, 127)
      .Event(480, 255, 0xE0, 0, 64)
      .Event(500, 0, 0xF0, 12, 0);
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "0/193/5/0/0 120/145/60/100/60 500/240/12/0/0 ");
  EXPECT_EQ(EventsText(g_song.tracks[3].events), "0/146/64/90/240 120/178/7/127/0 ");
  EXPECT_EQ(EventsText(g_song.tracks[255].events), "480/224/0/64/0 ");
  EXPECT_EQ(g_song.song_end, 500u);
  EXPECT_FALSE(g_song.changed);
}

TEST_F(Release1Test, TempoChangesCountOnlyOnPlayingTracks) {
  OldFile f(0x10);
  f.Entry(4)[3] = 0;  // muted
  f.Event(480, 1, 0x10, 140, 0).Event(960, 4, 0x10, 60, 0).Event(1440, 1, 0x1F, 255, 0);
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(TempoText(), "0:120 480:140 1440:250 ");
  for (const Track& t : g_song.tracks) EXPECT_EQ(t.events.count, 0);
  EXPECT_EQ(TempoAt(g_tempo, 1000), 140);
}

TEST_F(Release1Test, DroppedEntriesAndUnknownKindsLeaveNoEvent) {
  OldFile f(0x10);
  f.Event(0, 2, 0x20, 1, 2, 3)
      .Event(10, 2, 0x2F, 1, 2, 3)
      .Event(20, 2, 0x00, 1, 2, 3)
      .Event(30, 2, 0x35, 1, 2, 3)
      .Event(40, 2, 0x80, 60, 0, 0)
      .Event(50, 2, 0x90, 60, 100, 10);
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(EventsText(g_song.tracks[2].events), "50/144/60/100/10 ");
}

TEST_F(Release1Test, EventsOutOfOrderInTheFileAreStoredInTimeOrder) {
  OldFile f(0x10);
  f.Event(300, 0, 0x90, 1, 1).Event(100, 0, 0x90, 2, 1).Event(300, 0, 0x90, 3, 1).Event(200, 0, 0x90, 4, 1);
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "100/144/2/1/0 200/144/4/1/0 300/144/1/1/0 300/144/3/1/0 ");
}

TEST_F(Release1Test, TheMessageLineFollowsTheTranslation) {
  OldFile f(0x11);
  for (int i = 0; i < 250; ++i) f.Event(uint32_t(i), 0, 0x90, 60, 64, 10);
  Shown shown;
  ASSERT_EQ(Translate(f, shown.Report()), Release1Status::kLoaded);
  const std::vector<std::string> expected = {
      "File is a Release 1.0/1.1 file. . .translating. . .",
      "Translating old format file. . .200 events left. . .",
      "Translating old format file. . .100 events left. . .",
      "Translating old format file. . .0 events left. . .",
  };
  EXPECT_EQ(shown.lines, expected);
  EXPECT_EQ(g_song.tracks[0].events.count, 250);
}

TEST_F(Release1Test, ATranslatedSongIsSavedAndLoadedAsItWas) {
  OldFile f(0x11);
  f.Name(1, "Drums");
  f.Event(0, 1, 0x99, 36, 100, 30).Event(480, 1, 0x10, 90, 0).Event(960, 1, 0x99, 38, 90, 30);
  ASSERT_EQ(Translate(f), Release1Status::kLoaded);
  std::vector<uint8_t> written;
  EncodeWorkFile(written);
  const std::string events = EventsText(g_song.tracks[1].events);
  const std::string tempo = TempoText();
  ASSERT_EQ(ReadWorkFileBytes(written.data(), written.size()).status, WorkFileStatus::kOk);
  EXPECT_EQ(EventsText(g_song.tracks[1].events), events);
  EXPECT_EQ(TempoText(), tempo);
  EXPECT_EQ(Text(g_song.tracks[1].name), "\"Drums\"");
}

// ------------------------------------------------------------ failures

TEST_F(Release1Test, WhatIsNoRelease1FileLeavesTheSongUntouched) {
  BuildSong();
  OldFile good(0x10);
  Bytes short_file(good.bytes.begin(), good.bytes.end() - 1);
  EXPECT_EQ(TranslateRelease1(short_file.data(), short_file.size()), Release1Status::kNotRelease1);
  EXPECT_EQ(TranslateRelease1(nullptr, 0), Release1Status::kNotRelease1);
  for (int version : {0x00, 0x01, 0x0F, 0x12, 0x20, int('M'), 0xFF}) {
    OldFile f(version);
    EXPECT_EQ(Translate(f), Release1Status::kNotRelease1) << version;
  }
  EXPECT_TRUE(SongAsBuilt());
}

TEST_F(Release1Test, AnEventListCutShortLeavesANewWork) {
  BuildSong();
  OldFile f(0x10);
  f.Name(0, "Lost");
  f.Event(0, 0, 0x90, 60, 100, 10).Event(10, 0, 0x90, 62, 100, 10);
  f.bytes.resize(f.bytes.size() - 1);
  EXPECT_EQ(Translate(f), Release1Status::kUnexpectedEnd);
  EXPECT_TRUE(SongIsNewWork());
  // An event count far past the end of the file.
  OldFile empty(0x10);
  Put16(empty.bytes, 6742, 0xFFFF);
  BuildSong();
  EXPECT_EQ(Translate(empty), Release1Status::kUnexpectedEnd);
  EXPECT_TRUE(SongIsNewWork());
}

TEST_F(Release1Test, RunningOutOfMemoryLeavesANewWork) {
  StartHeap((64u << 10) / kParagraphBytes);
  BuildSong();
  OldFile f(0x10);
  f.Name(0, "Too many");
  for (int i = 0; i < 10000; ++i) f.Event(uint32_t(i), 0, 0x90, 60, 64, 10);  // 80 KB of events
  EXPECT_EQ(Translate(f), Release1Status::kNoMemory);
  EXPECT_TRUE(SongIsNewWork());
}

// ------------------------------------------------------------ from a file

TEST_F(Release1Test, AFileLoadsWithTheCommentsOfItsNotFile) {
  OldFile f(0x11);
  f.Name(0, "Melody");
  const std::string path = dir_.Write("SONG.WRK", std::string(f.bytes.begin(), f.bytes.end()));
  dir_.Write("song.not", "Take\tone\r\nwith feeling\r\n");
  Shown shown;
  ASSERT_EQ(TranslateRelease1File(path, shown.Report()), Release1Status::kLoaded);
  EXPECT_EQ(Text(g_song.tracks[0].name), "\"Melody\"");
  EXPECT_EQ(CommentsText(), std::string("Take one\nwith feeling\n\0", 23));
  EXPECT_TRUE(shown.boxes.empty());
  ASSERT_GE(shown.lines.size(), 2u);
  EXPECT_EQ(shown.lines[shown.lines.size() - 2], "Loading comments from SONG.NOT file. . . .");
  EXPECT_EQ(shown.lines.back(), "Release 1.1 file loaded OK.");
  EXPECT_FALSE(g_song.changed);
}

TEST_F(Release1Test, TheNotFileIsFoundBesideTheWorkFileInAnyCase) {
  const struct {
    std::string work, notes, base;
  } cases[] = {
      {"sub/tune.wrk", "sub/TUNE.NOT", "TUNE"},
      {"sub/Mixed.Wrk", "sub/mixed.Not", "MIXED"},
      {"sub/my.song.wrk", "sub/MY.SONG.not", "MY.SONG"},
      {"sub/noext", "sub/noext.not", "NOEXT"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string work = dir.Write(c.work);
    dir.Write(c.notes, "found\n");
    dir.Write("elsewhere/" + c.base + ".NOT", "wrong\n");
    ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>("\n"), 1));
    Shown shown;
    const TextLoadResult r = LoadNotFileComments(work, shown.Report());
    EXPECT_EQ(r.status, TextLoadStatus::kLoaded) << c.work;
    EXPECT_EQ(CommentsText(), std::string("found\n\0", 7)) << c.work;
    ASSERT_EQ(shown.lines.size(), 1u);
    EXPECT_EQ(shown.lines[0], "Loading comments from " + c.base + ".NOT file. . . .");
  }
}

TEST_F(Release1Test, WithoutANotFileTheCommentStaysEmpty) {
  OldFile f(0x10);
  const std::string path = dir_.Write("BARE.WRK", std::string(f.bytes.begin(), f.bytes.end()));
  dir_.Write("OTHER.NOT", "not ours\n");
  Shown shown;
  ASSERT_EQ(TranslateRelease1File(path, shown.Report()), Release1Status::kLoaded);
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
  for (const std::string& line : shown.lines) EXPECT_EQ(line.find("Loading comments"), std::string::npos) << line;
  EXPECT_EQ(shown.lines.back(), "Release 1.1 file loaded OK.");
  // A directory of that name is no comments file either.
  dir_.MakeDir("BARE.NOT");
  EXPECT_EQ(LoadNotFileComments(path).status, TextLoadStatus::kNoFile);
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
}

TEST_F(Release1Test, AHugeNotFileIsCutToTheLargestComment) {
  OldFile f(0x10);
  const std::string path = dir_.Write("BIG.WRK", std::string(f.bytes.begin(), f.bytes.end()));
  std::string notes;
  while (notes.size() < 200000) notes += "a line of the comments\n";
  dir_.Write("BIG.NOT", notes);
  Shown shown;
  ASSERT_EQ(TranslateRelease1File(path, shown.Report()), Release1Status::kLoaded);
  EXPECT_EQ(g_comments.length, kMaxCommentsBytes - 1);  // 61,437 characters, LF and NUL
  const std::string text = CommentsText();
  EXPECT_EQ(text.substr(0, text.size() - 2), notes.substr(0, kMaxCommentsBytes - 3));
  EXPECT_EQ(text.substr(text.size() - 2), std::string("\n\0", 2));
  const std::vector<std::pair<std::string, std::string>> boxes = {{"Notepad file was too big.", "It was truncated."}};
  EXPECT_EQ(shown.boxes, boxes);
}

TEST_F(Release1Test, ANotFileLargerThanTheHeapCanHoldIsCutToWhatItGives) {
  StartHeap((32u << 10) / kParagraphBytes);
  const std::string work = dir_.Write("TIGHT.WRK");
  const std::string notes(40000, 'n');
  dir_.Write("TIGHT.NOT", notes);
  Shown shown;
  const TextLoadResult r = LoadNotFileComments(work, shown.Report());
  EXPECT_EQ(r.status, TextLoadStatus::kTruncated);
  EXPECT_GT(g_comments.length, 1000);
  EXPECT_LT(g_comments.length, 32u << 10);
  EXPECT_EQ(CommentsText(), std::string(g_comments.length - 2, 'n') + std::string("\n\0", 2));
  EXPECT_EQ(shown.boxes.size(), 1u);
  // What the heap gave back is free again.
  EXPECT_GE(HeapBlockBytes(g_comments.handle), g_comments.length);
  EXPECT_LT(HeapBlockBytes(g_comments.handle), uint32_t(g_comments.length) + kParagraphBytes);
}

TEST_F(Release1Test, AFileThatCannotBeReadOrIsFarTooLargeIsNoRelease1File) {
  BuildSong();
  OldFile f(0x10);
  std::string big(f.bytes.begin(), f.bytes.end());
  big.resize(kMaxRelease1FileBytes + 1, '\0');
  const std::string paths[] = {dir_.path() + "/MISSING.WRK", dir_.MakeDir("DIR.WRK"), dir_.Write("BIG.WRK", big)};
  for (const std::string& path : paths) EXPECT_EQ(TranslateRelease1File(path), Release1Status::kNotRelease1) << path;
  EXPECT_TRUE(SongAsBuilt());
}

}  // namespace
}  // namespace melo
