// Songs saved by the sequencer's writer go to text and back and come out as
// they went in, except for what the text format has no place for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "tools/ascread/ascparser.h"
#include "tools/ascwrite/ascwriter.h"
#include "tools/converter_support.h"

namespace melo {
namespace {

using testing::AnnotatedHexDump;
using testing::AscreadBinary;
using testing::AscwriteBinary;
using testing::BuildDemoSong;
using testing::Bytes;
using testing::ReadBytes;
using testing::RunProgram;
using testing::ScratchDir;
using testing::SetEvents;
using testing::SetMeterMap;
using testing::SetSysx;
using testing::SetTempoMap;
using testing::SongTest;
using testing::WorkRecord;
using testing::WorkRecords;

// Sizes of one entry in the tempo and meter map records. Entries start at byte 2 of the body,
// which is where the loops in Carried begin.
constexpr size_t kTempoEntryBytes = 18;
constexpr size_t kMeterEntryBytes = 12;
// Flag bits that RandomSong sets at random and Carried clears on both sides of the comparison.
constexpr uint8_t kNotCarriedTrackFlags = kTrackBit3 | kTrackArchived;

// The file as the format can carry it: no Comments and Region Memory
// records, no VARS bytes 35-56 (record channels and filter, the channel
// table), no TRACK flag bits 3 and 4, and none of the derived values of the
// maps (readers recompute them).
std::vector<WorkRecord> Carried(const Bytes& file) {
  std::vector<WorkRecord> out;
  // Each record is taken by value, because the cases below change its body.
  for (WorkRecord r : WorkRecords(file)) {
    switch (r.type) {
      case kRecordComments:
      case kRecordRegion:
        continue;
      case kRecordVars:
        // The bytes are zeroed, not removed, so a wrong record length still shows. The second
        // bound protects a body shorter than 57 bytes.
        for (size_t i = 35; i <= 56 && i < r.body.size(); ++i) r.body[i] = 0;
        break;
      case kRecordTrack:
        // The flags are the last byte of the body, after the names of varying length, so they are
        // reached from the end. The other flag bits stay in the comparison.
        if (!r.body.empty()) r.body.back() &= uint8_t(~kNotCarriedTrackFlags);
        break;
      case kRecordTempoMap:
        // A map with one entry has a body of 20 bytes: e = 2 passes, since 2 + 18 is 20, and e =
        // 20 ends the loop. Bytes 4 to 7 and 10 to 17 of each entry are cleared, which leaves 0 to
        // 3 and 8 to 9 to be compared.
        for (size_t e = 2; e + kTempoEntryBytes <= r.body.size(); e += kTempoEntryBytes) {
          std::fill(r.body.begin() + long(e + 4), r.body.begin() + long(e + 8), 0);
          std::fill(r.body.begin() + long(e + 10), r.body.begin() + long(e + 18), 0);
        }
        break;
      case kRecordMeterMap:
        // Here only bytes 4 to 7 of each 12-byte entry remain to be compared.
        for (size_t e = 2; e + kMeterEntryBytes <= r.body.size(); e += kMeterEntryBytes) {
          std::fill(r.body.begin() + long(e), r.body.begin() + long(e + 4), 0);
          std::fill(r.body.begin() + long(e + 8), r.body.begin() + long(e + 12), 0);
        }
        break;
      default:
        break;
    }
    out.push_back(r);
  }
  return out;
}

// Puts the filtered records back into the form of a file and dumps it, so that a mismatch is shown
// as readable lines and not as two blocks of bytes. The header is copied unchanged, as far as the
// file reaches.
std::string CarriedDump(const Bytes& file) {
  Bytes rebuilt(file.begin(), file.begin() + long(std::min(file.size(), kWorkHeaderBytes)));
  for (const WorkRecord& r : Carried(file)) {
    rebuilt.push_back(uint8_t(r.type));
    // The end record is a type byte alone, with no length or body.
    if (r.type == kRecordEnd) continue;
    // The length is written low byte first: a body of 300 bytes gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i) rebuilt.push_back(uint8_t(r.body.size() >> (8 * i)));
    rebuilt.insert(rebuilt.end(), r.body.begin(), r.body.end());
  }
  return AnnotatedHexDump(rebuilt);
}

// ------------------------------------------------------------ random songs

class RandomSong {
 public:
  // All random choices come from this one generator, so the seed named in a failure builds the
  // same song again with the same standard library.
  explicit RandomSong(uint32_t seed) : rng_(seed) {}

  // Fills the global song, so the caller has to reset it first or parts of the previous song would
  // remain.
  void Build() {
    const int bases[] = {48, 72, 96, 120, 144, 168, 192};
    StoreTimeBase(bases[Int(0, 6)]);
    const int rates[] = {24, 25, 29, 30};
    SetFrameRate(rates[Int(0, 3)]);
    SetSmpteOffset(uint32_t(Int(0, 400000)));
    // An index may be drawn more than once, and the later call then sets that track again. The
    // loop therefore fills between 1 and 12 different tracks. The same goes for the sysx slots
    // below.
    for (int n = Int(1, 12); n > 0; --n) Track(Int(0, kTrackCount - 1));
    Maps();
    for (int n = Int(0, 4); n > 0; --n) Sysx(Int(0, kSysxSlotCount - 1));
    Extras();
    Settings();
  }

 private:
  // Both ends are included, so Int(0, 3) can give four values and is a valid index into a table of
  // four.
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }

  // Printable text a quoted name can carry: no double quote, no blank at
  // either end (the reader trims them); semicolons, brackets and asterisks
  // included.
  std::string Name(int max) {
    // Zero is allowed, so empty names are tested too.
    const int n = Int(0, max);
    std::string name;
    for (int i = 0; i < n; ++i) {
      char c = char(Int(' ', '~'));
      if (c == '"') c = ';';
      // A blank is replaced only at the first or last place; blanks inside the name stay and must
      // survive the trip.
      if (c == ' ' && (i == 0 || i == n - 1)) c = Chance(50) ? '*' : '[';
      name += c;
    }
    return name;
  }

  void Track(int index) {
    // The qualifier is needed because inside this class the plain name Track means the method.
    melo::Track& t = g_song.tracks[index];
    // A failed ASSERT in a helper leaves only that helper. The test goes on but is still marked as
    // failed.
    ASSERT_TRUE(SetTrackName(t.name, Chance(80) ? Name(kMaxShortString).c_str() : ""));
    ASSERT_TRUE(SetTrackName(t.name2, Chance(40) ? Name(kMaxShortString).c_str() : ""));
    t.forced_channel = int8_t(Int(-1, 15));
    t.key_plus = int8_t(Int(-127, 127));
    t.vel_plus = int8_t(Int(-127, 127));
    t.port = uint8_t(Int(0, 7));
    t.flags = uint8_t(Int(0, 31) & (kTrackSelected | kTrackMuted | kTrackBit3 | kTrackArchived));
    t.loop_count = uint16_t(Chance(50) ? 1 : Int(2, 9999));
    t.patch = int8_t(Int(-1, 127));
    t.time_offset = int16_t(Chance(50) ? 0 : Int(-32767, 32767));
    std::vector<Event> events;
    uint32_t time = uint32_t(Int(0, 1000));
    for (int n = Chance(10) ? 0 : Int(1, 300); n > 0; --n) {
      // Steps are 0 to 500 ticks, and in about 2 of 100 events up to 4,000,000. Times never go
      // backwards, several events may share one tick, and the cap keeps late ones at kMaxTick.
      time = std::min<uint32_t>(kMaxTick, time + uint32_t(Int(0, Chance(2) ? 4000000 : 500)));
      const int kind = Int(kNote, kSysx);
      // The event kind forms the high four bits of the status byte and a random channel the low
      // four.
      const uint8_t status = uint8_t(kind << 4 | Int(0, 15));
      const uint8_t data1 = uint8_t(Int(0, 255));
      // Only these kinds get a random second data byte, and only notes a duration; the others get
      // 0 there.
      const bool two = kind == kNote || kind == kKeyAft || kind == kControl || kind == kWheel;
      events.push_back(MakeEvent(time, status, data1, two ? uint8_t(Int(0, 255)) : 0,
                                 kind == kNote ? uint16_t(Int(0, 65535)) : 0));
    }
    SetEvents(index, events);
  }

  void Maps() {
    // The first tempo lies at tick 0 and each later one at least one tick further on, so the list
    // is strictly ascending. The meters below follow the same rule from measure 1.
    std::vector<std::pair<uint32_t, int>> tempos = {{0, Int(8, 250)}};
    for (int n = Int(0, 5); n > 0; --n) tempos.push_back({tempos.back().first + uint32_t(Int(1, 5000)), Int(8, 250)});
    SetTempoMap(tempos);
    std::vector<testing::Meter> meters = {{1, Int(1, 32), Int(0, 5)}};
    for (int n = Int(0, 4); n > 0; --n) meters.push_back({meters.back().measure + Int(1, 40), Int(1, 32), Int(0, 5)});
    SetMeterMap(meters);
  }

  void Sysx(int slot) {
    Bytes data;
    // About one slot in five is left empty. The bytes cover the full range 0 to 255, not only
    // 7-bit data.
    for (int n = Chance(20) ? 0 : Int(1, 400); n > 0; --n) data.push_back(uint8_t(Int(0, 255)));
    SetSysx(slot, Name(kMaxShortString).c_str(), data, Chance(50));
  }

  // What the text does not carry, so that leaving it out is seen.
  void Extras() {
    const std::string comments = Name(60) + "\n" + Name(60) + "\n";
    ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(comments.data()), uint32_t(comments.size())));
    const int region = Int(0, kRegionCount - 1);
    ASSERT_TRUE(SetTrackName(g_regions[region].name, Name(20).c_str()));
    g_regions[region].from = uint32_t(Int(0, 10000));
    // The lower bound of 1 keeps this field and the filter from being zero, so the saved file
    // really holds something there that the text leaves out.
    g_midi.record_channels = uint16_t(Int(1, 65535));
    g_midi.record_filter = uint8_t(Int(1, 255));
    g_midi.use_translation = Chance(50);
    for (uint8_t& track : g_midi.translation) track = uint8_t(Int(0, 255));
  }

  void Settings() {
    SongSettings& s = g_song.settings;
    s.now = uint32_t(Int(0, int(kMaxTick)));
    g_song.from = uint32_t(Int(0, 100000));
    // The end is drawn as a distance from the start, so it never comes before it. The punch times
    // are made the same way.
    g_song.thru = g_song.from + uint32_t(Int(0, 100000));
    s.stop_time = uint32_t(Int(0, int(kMaxTick)));
    s.rewind_time = uint32_t(Int(0, 100000));
    s.shuttle_flags = uint8_t(Int(0, 15) & (kShuttleRewind | kShuttleStop | kShuttleRestart));
    s.tempo_ratio_preset = uint8_t(Int(0, 2));
    for (uint8_t& ratio : s.tempo_ratios) ratio = uint8_t(Int(1, 255));
    SetKeySignature(Int(0, 12));
    MidiSettings& m = g_midi;
    m.clock_source = uint8_t(Int(0, 3));
    m.autosave_minutes = uint8_t(Int(0, 60));
    m.locate_delay = uint16_t(Int(0, 1000));
    m.zero_controllers = Chance(50);
    m.send_song_position = Chance(50);
    m.send_continue = Chance(50);
    m.patch_search_back = Chance(50);
    m.metronome_play = Chance(50);
    m.metronome_record = Chance(50);
    m.metronome_accent = Chance(50);
    m.count_in = uint8_t(Int(0, 16));
    m.thru = Chance(50);
    g_punch.enabled = uint16_t(Chance(50));
    g_punch.in_time = uint32_t(Int(0, 100000));
    g_punch.out_time = g_punch.in_time + uint32_t(Int(0, 100000));
  }

  std::mt19937 rng_;
};

// Fills both callback places of AscWriteNotices, so notices from 40 songs do not flood the test
// output.
void Ignore(const char*, void*) {}

class RoundTrip : public SongTest {};

TEST_F(RoundTrip, RandomSongsComeBackByteForByteInWhatTheTextCarries) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Clears what the previous seed left in the global song.
    ASSERT_TRUE(ResetSong(false));
    RandomSong(seed).Build();
    Bytes saved;
    EncodeWorkFile(saved);

    std::string text;
    const AscWriteNotices quiet{Ignore, Ignore, nullptr};
    ASSERT_EQ(WorkToAscii(saved.data(), saved.size(), "RANDOM.WRK", text, quiet), AscWriteStatus::kOk);
    std::string messages;
    // The lambda captures nothing, so it can serve as a plain function pointer; the string it adds
    // to arrives through the context argument.
    const AscReadMessages collect{[](const char* m, void* c) { *static_cast<std::string*>(c) += m; }, &messages};
    Bytes back;
    const AscReadResult read = AsciiToWork(text, back, collect);
    ASSERT_EQ(read.status, AscReadStatus::kOk);
    // The collected messages are printed on failure, so the lines the reader refused can be seen.
    EXPECT_EQ(read.syntax_errors, 0) << messages;
    EXPECT_TRUE(read.has_end);

    // Both sides pass through the same filter, so what is compared is exactly the part the text
    // can carry.
    EXPECT_EQ(CarriedDump(back), CarriedDump(saved));
    // And what the text does not carry is really left out, not kept by chance.
    EXPECT_NE(Carried(saved).size(), WorkRecords(saved).size());
  }
}

// The user's road: save, ascwrite, ascread, load.
TEST_F(RoundTrip, TheTwoProgramsTakeASavedSongThereAndBack) {
  BuildDemoSong();
  ScratchDir scratch;
  ASSERT_EQ(WriteWorkFile(scratch.path() + "/DEMO.WRK").status, WorkFileStatus::kOk);
  const Bytes saved = ReadBytes(scratch.path() + "/DEMO.WRK");

  // The name is given without an extension: the program has to find DEMO.WRK for it.
  const auto to_text = RunProgram(AscwriteBinary(), {"DEMO"}, {}, scratch.path(), "\n");
  ASSERT_EQ(to_text.exit_code, 0) << to_text.err;
  // This program gets no arguments and reads both names from standard input, first the text to
  // read, then the file to make, which becomes BACK.WRK.
  const auto to_work = RunProgram(AscreadBinary(), {}, {}, scratch.path(), "DEMO\nBACK\n");
  ASSERT_EQ(to_work.exit_code, 0) << to_work.err;
  const Bytes back = ReadBytes(scratch.path() + "/BACK.WRK");
  EXPECT_EQ(CarriedDump(back), CarriedDump(saved));

  // The sequencer loads it as the same song, the comments and regions apart.
  ASSERT_EQ(ReadWorkFile(scratch.path() + "/BACK.WRK").status, WorkFileStatus::kOk);
  // The reloaded song must be encoded before the next load replaces it in the global state.
  Bytes reloaded;
  EncodeWorkFile(reloaded);
  // The original takes the same road of loading and encoding, so anything that road itself changes
  // affects both sides alike.
  ASSERT_EQ(ReadWorkFileBytes(saved.data(), saved.size()).status, WorkFileStatus::kOk);
  Bytes original;
  EncodeWorkFile(original);
  EXPECT_EQ(CarriedDump(reloaded), CarriedDump(original));
}

}  // namespace
}  // namespace melo
