// melodeck --convert IN OUT: the program started as a user starts it, its
// files read back with the song model of this test program.
#include "shell/convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/comments.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::MelodeckBinary;
using testing::ProgramResult;
using testing::RunProgram;
using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------ MIDI file builder

void Put16Be(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32Be(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

Bytes MidiHeader(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes b = {'M', 'T', 'h', 'd'};
  Put32Be(b, 6);
  Put16Be(b, format);
  Put16Be(b, tracks);
  Put16Be(b, division);
  return b;
}

void AppendTrackChunk(Bytes& file, const Bytes& events) {
  const char kType[] = "MTrk";
  file.insert(file.end(), kType, kType + 4);
  Put32Be(file, uint32_t(events.size()));
  file.insert(file.end(), events.begin(), events.end());
}

// ------------------------------------------------------------ Release 1 file builder

// The fixed block of the earlier layout with every track unnamed and
// playing, then 10-byte events.
struct OldFile {
  Bytes bytes = Bytes(6744, 0);

  OldFile() {
    bytes[0] = 0x11;
    bytes[18] = 120;  // tempo
    bytes[19] = 4;    // 4/4
    bytes[20] = 4;
    for (int t = 0; t < 256; ++t) {
      uint8_t* entry = bytes.data() + 86 + 26 * t;
      entry[0] = 0xFF;  // no forced channel
      entry[3] = 1;     // plays
      std::memset(entry + 10, '-', 15);
    }
  }
  OldFile& Event(uint32_t time, int track, int status, int d1, int d2, int duration) {
    const uint8_t e[10] = {uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), 0, uint8_t(track),
                           uint8_t(status), uint8_t(d1), uint8_t(d2), uint8_t(duration), uint8_t(duration >> 8)};
    bytes.insert(bytes.end(), e, e + 10);
    const uint16_t count = uint16_t((bytes[6742] | (bytes[6743] << 8)) + 1);
    bytes[6742] = uint8_t(count);
    bytes[6743] = uint8_t(count >> 8);
    return *this;
  }
};

// ------------------------------------------------------------ the song read back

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

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartSongWithExtras((8u << 20) / kParagraphBytes));
    ASSERT_TRUE(ResetSong(false));
    StoreTimeBase(120);
  }
  void TearDown() override {
    ResetSong(false);
    StoreTimeBase(120);
  }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  // The program in the scratch directory, so that the messages show the
  // names as given.
  ProgramResult Convert(const std::string& in, const std::string& out) const {
    return RunProgram(MelodeckBinary(), {"--convert", in, out}, {}, dir_.path());
  }

  // A song of two playing tracks (one named), a muted one and a tempo
  // change, saved as a work file.
  void WriteSong(const std::string& name) {
    StoreTimeBase(192);
    ASSERT_TRUE(SetTrackName(g_song.tracks[0].name, "Piano"));
    Event* piano = AllocStream(g_song.tracks[0].events, 3);
    ASSERT_NE(piano, nullptr);
    piano[0] = MakeEvent(0, 0x90, 60, 100, 96);
    piano[1] = MakeEvent(96, 0x90, 64, 90, 192);
    piano[2] = MakeEvent(384, 0xB0, 7, 80, 0);
    Event* bass = AllocStream(g_song.tracks[3].events, 2);
    ASSERT_NE(bass, nullptr);
    bass[0] = MakeEvent(0, 0x92, 36, 120, 768);
    bass[1] = MakeEvent(768, 0x92, 38, 1, 0);  // duration 0: one tick in a MIDI file
    // A track stays muted until it plays; a muted track is not exported.
    g_song.tracks[0].flags = uint8_t(g_song.tracks[0].flags & ~kTrackMuted);
    g_song.tracks[3].flags = uint8_t(g_song.tracks[3].flags & ~kTrackMuted);
    Event* muted = AllocStream(g_song.tracks[5].events, 1);
    ASSERT_NE(muted, nullptr);
    muted[0] = MakeEvent(0, 0x95, 50, 50, 50);
    ASSERT_TRUE(AddTempoChange(g_tempo, 768, 90, false));
    ComputeSongEnd();
    ASSERT_EQ(WriteWorkFile(Path(name)).status, WorkFileStatus::kOk);
    ASSERT_TRUE(ResetSong(false));
    StoreTimeBase(120);
  }

  // The work file read into this test's song.
  void ReadBack(const std::string& name) {
    ASSERT_EQ(ReadWorkFile(Path(name)).status, WorkFileStatus::kOk) << name;
  }

  ScratchDir dir_;
};

TEST_F(ConvertTest, AWorkFileBecomesAMidiFileAndComesBackWithEveryNote) {
  WriteSong("SONG.WRK");
  ProgramResult r = Convert("SONG.WRK", "song.mid");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string mid = FileText(Path("song.mid"));
  // Format 1, the tempo track and the two playing tracks, the song's time
  // base.
  ASSERT_GE(mid.size(), 14u);
  EXPECT_EQ(mid.substr(0, 14), std::string("MThd\0\0\0\6\0\1\0\3\0\xC0", 14));
  EXPECT_NE(mid.find("Piano"), std::string::npos);

  r = Convert("song.mid", "BACK.WRK");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ReadBack("BACK.WRK");
  EXPECT_EQ(TimeBase(), 192);
  EXPECT_STREQ(g_song.tracks[0].name, "Piano");
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "0/144/60/100/96 96/144/64/90/192 384/176/7/80/0 ");
  // The MIDI file's tracks follow one another: the fourth track is the second.
  EXPECT_EQ(EventsText(g_song.tracks[1].events), "0/146/36/120/768 768/146/38/1/1 ");
  EXPECT_EQ(TempoText(), "0:100 768:90 ");
  EXPECT_EQ(g_song.tracks[2].events.count, 0u);
}

TEST_F(ConvertTest, AFormat0MidiFileBecomesAWorkFileAtItsDivision) {
  Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // 600000 us: 100 bpm
                  0x00, 0x91, 60,   100,                     // note-on
                  0x30, 64,   90,                            // running status, 48 ticks later
                  0x30, 60,   0,                             // note-off by velocity 0
                  0x60, 0x81, 64,   0,                       // note-off
                  0x00, 0x91, 67,   80,                      // never ended
                  0x00, 0xFF, 0x2F, 0x00};
  Bytes file = MidiHeader(0, 1, 96);
  AppendTrackChunk(file, events);
  dir_.Write("ZERO.MID", AsText(file));

  // The note never ended is said in the summary, and the conversion goes on.
  ProgramResult r = Convert("ZERO.MID", "zero.wrk");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Imported with changes: 1 unended note closed\n");
  ReadBack("zero.wrk");
  EXPECT_EQ(TimeBase(), 96);
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "0/145/60/100/96 48/145/64/90/144 192/145/67/80/65535 ");
}

TEST_F(ConvertTest, WhatAnImportChangedIsSummedUpOnStandardErrorAndTheConversionSucceeds) {
  Bytes file = MidiHeader(1, 2, 120);
  AppendTrackChunk(file, {0x00, 0xFF, 0x51, 0x03, 0x7F, 0xFF, 0xFF,  // slower than 8
                          0x00, 0xFF, 0x05, 0x02, 'l', 'a', 0x00, 0xFF, 0x2F, 0x00});
  AppendTrackChunk(file, {0x00, 0xC0, 5, 0x00, 0xFF, 0x06, 0x01, 'A', 0x00, 0xFF, 0x2F, 0x00});
  dir_.Write("CHANGED.MID", AsText(file));
  ProgramResult r = Convert("CHANGED.MID", "changed.wrk");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Imported with changes: 1 tempo limited, 2 texts dropped\n");
  EXPECT_EQ(r.out, "");
  ReadBack("changed.wrk");
  EXPECT_EQ(TempoText(), "0:8 ");
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "0/192/5/0/0 ");
}

TEST_F(ConvertTest, ARelease1FileBecomesAWorkFileWithTheCommentsBesideIt) {
  OldFile f;
  f.Event(0, 2, 0x90, 60, 100, 120).Event(240, 2, 0x90, 62, 90, 60);
  dir_.Write("OLD.WRK", AsText(f.bytes));
  dir_.Write("old.not", "First take\r\n");

  ProgramResult r = Convert("OLD.WRK", "NEW.WRK");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ReadBack("NEW.WRK");
  EXPECT_EQ(EventsText(g_song.tracks[2].events), "0/144/60/100/120 240/144/62/90/60 ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CommentsBytes()), g_comments.length),
            std::string("First take\n\0", 12));
}

TEST_F(ConvertTest, ANameWithoutAnExtensionIsAWorkFoundInAnyCase) {
  WriteSong("TUNE.WRK");
  ProgramResult r = Convert("tune", "TUNE.MID");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FileText(Path("TUNE.MID")).substr(0, 4), "MThd");
}

// Each failure ends with code 1, the message box's lines on standard error,
// and no output file.
TEST_F(ConvertTest, FailuresAreReportedWithTheTextsOfLoadAndSave) {
  Bytes format2 = MidiHeader(2, 1, 120);
  AppendTrackChunk(format2, {0x00, 0xFF, 0x2F, 0x00});
  dir_.Write("TWO.MID", AsText(format2));
  dir_.Write("NOTES.TXT", "text");
  dir_.Write("JUNK.WRK", "not a song at all");
  WriteSong("GOOD.WRK");
  const std::string good = FileText(Path("GOOD.WRK"));
  dir_.Write("SHORT.WRK", good.substr(0, good.size() / 2));

  const struct {
    const char* in;
    const char* out;
    const char* err;
  } cases[] = {
      {"NOTES.TXT", "OUT.WRK", "Not a work file or a MIDI file\nNothing loaded\n"},
      {"GOOD.WRK", "OUT.TXT", "Not a work file or a MIDI file\nNothing saved\n"},
      {"GOOD.WRK", "OUT", "Not a work file or a MIDI file\nNothing saved\n"},
      {"MISSING.WRK", "OUT.MID", "Cannot open file\nMISSING.WRK\n"},
      {"missing", "OUT.MID", "Cannot open file\nmissing.WRK\n"},
      {"MISSING.MID", "OUT.WRK", "Cannot open file\nMISSING.MID\n"},
      {"TWO.MID", "OUT.WRK", "Can only read Format 0 and 1 MIDI Files\nSorry!\n"},
      {"JUNK.WRK", "OUT.MID", "Not a Melodeck work file\nNothing loaded\n"},
      {"SHORT.WRK", "OUT.MID", "Cannot load\nUnexpected end-of-file\n"},
      {"GOOD.WRK", "NO/SUCH/DIR/OUT.WRK", "Cannot open file\nNO/SUCH/DIR/OUT.WRK (No such file or directory)\n"},
      {"GOOD.WRK", "NO/SUCH/DIR/OUT.MID", "Cannot open file\nNO/SUCH/DIR/OUT.MID (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
    ProgramResult r = Convert(c.in, c.out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::ifstream(Path(c.out)).good());
  }
}

TEST_F(ConvertTest, AFailedLoadLeavesAnExistingTargetAsItWas) {
  dir_.Write("JUNK.MID", "MThd but nothing more");
  dir_.Write("KEEP.WRK", "the old file");
  ProgramResult r = Convert("JUNK.MID", "KEEP.WRK");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(FileText(Path("KEEP.WRK")), "the old file");
}

// chmod 444 is the user's word that the file stays, root included.
TEST_F(ConvertTest, AReadOnlyTargetIsRefusedAndKept) {
  WriteSong("GOOD.WRK");
  for (const char* target : {"KEEP.WRK", "KEEP.MID"}) {
    SCOPED_TRACE(target);
    dir_.Write(target, "the old file");
    ASSERT_EQ(chmod(Path(target).c_str(), 0444), 0);
    ProgramResult r = Convert("GOOD.WRK", target);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Cannot open file\n" + std::string(target) + " (Permission denied)\n");
    EXPECT_EQ(FileText(Path(target)), "the old file");
  }
}

TEST_F(ConvertTest, TheCommandLineWantsExactlyTwoNames) {
  ProgramResult r = RunProgram(MelodeckBinary(), {"--convert", "A.WRK"}, {}, dir_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "--convert needs two file names: --convert IN OUT\n");
  r = RunProgram(MelodeckBinary(), {"--convert", "A.WRK", "B.MID", "C.MID"}, {}, dir_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "--convert takes two file names and nothing after them\n");
  EXPECT_FALSE(std::ifstream(Path("B.MID")).good());
  // Options before it still count: -Q72 is the time base a MIDI file whose
  // division the interface cannot run is scaled to.
  Bytes file = MidiHeader(1, 2, 1920);
  AppendTrackChunk(file, {0x00, 0xFF, 0x2F, 0x00});
  AppendTrackChunk(file, {0x87, 0x40, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  dir_.Write("FINE.MID", AsText(file));
  r = RunProgram(MelodeckBinary(), {"-q72", "--convert", "FINE.MID", "FINE.WRK"}, {}, dir_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ReadBack("FINE.WRK");
  EXPECT_EQ(TimeBase(), 72);
  // 960 ticks at 1920 per quarter is 36 at 72; 480 long is 18.
  EXPECT_EQ(EventsText(g_song.tracks[0].events), "36/144/60/100/18 ");
}

TEST_F(ConvertTest, TheHelpNamesTheConversion) {
  ProgramResult r = RunProgram(MelodeckBinary(), {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("--convert IN OUT"), std::string::npos);
}

}  // namespace
}  // namespace melo
