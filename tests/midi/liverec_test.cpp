// Live recording: the record data stream byte by byte into events (timing
// bytes and overflows, running status, notes paired with their note-offs,
// the full stream, step mode), and the same on the emulated card's manual
// clock with MIDI played into its input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/liverec.h"
#include "midi/play_fixture.h"
#include "song/heapmem.h"
#include "song/midivars.h"
#include "song/stream.h"
#include "support/error_capture.h"

namespace melo {
namespace {

using Lines = std::vector<std::string>;

// "time status data1 data2 duration" for every event of a stream.
Lines Events(const Stream& s) {
  Lines lines;
  const Event* e = StreamEvents(s);
  for (uint32_t i = 0; i < s.count; ++i) {
    char text[48];
    std::snprintf(text, sizeof text, "%u %02X %u %u %u", EventTime(e[i]), e[i].status, e[i].data1, e[i].data2,
                  EventDuration(e[i]));
    lines.push_back(text);
  }
  return lines;
}

class LiveRecordTest : public testing::PlaybackFixture {
 protected:
  void TearDown() override {
    if (LiveRecordActive()) EndLiveRecord();
    FreeStream(take_);
    PlaybackFixture::TearDown();
  }
  static void Feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) LiveRecordByte(b);
  }
  Stream take_;
};

TEST_F(LiveRecordTest, RecordDataBecomesNotesWithDurationsAndOtherMessagesAsTheyCame) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Lines events;
  };
  const Case cases[] = {
      {"note-off", {100, 0x90, 60, 90, 120, 0x80, 60, 40}, {"100 90 60 90 120"}},
      {"velocity 0", {100, 0x90, 60, 90, 120, 0x90, 60, 0}, {"100 90 60 90 120"}},
      {"a second note-on of the key ends the first",
       {100, 0x90, 60, 90, 20, 0x90, 60, 70, 30, 0x80, 60, 0},
       {"100 90 60 90 20", "120 90 60 70 30"}},
      {"running status", {10, 0x91, 60, 90, 5, 62, 91, 5, 60, 0, 5, 62, 0}, {"10 91 60 90 10", "15 91 62 91 10"}},
      {"overflows add 240 ticks", {0xF8, 0xF8, 4, 0x90, 60, 1, 0xF8, 10, 0x80, 60, 0}, {"484 90 60 1 250"}},
      {"one-data-byte messages", {7, 0xC2, 5, 1, 0xD2, 64, 1, 50}, {"7 C2 5 0 0", "8 D2 64 0 0", "9 D2 50 0 0"}},
      {"All Notes Off on channel 1 only is dropped",
       {3, 0xB0, 123, 0, 0, 0xB1, 123, 0, 0, 0xB0, 7, 100},
       {"3 B1 123 0 0", "3 B0 7 100 0"}},
      {"marks and filtered messages", {5, 0xF8, 5, 0xF9, 5, 0xFC, 5, 0x90, 60, 9}, {"20 90 60 9 0"}},
      {"a note-off nobody waits for", {5, 0x80, 61, 0, 5, 0x90, 61, 0, 5, 0x90, 62, 1}, {"15 90 62 1 0"}},
      {"data before any status", {5, 60, 5, 61, 2, 0x93, 60, 1}, {"12 93 60 1 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BeginLiveRecord(take_, -1, 0, 0));
    Feed(c.bytes);
    const uint32_t n = EndLiveRecord();
    EXPECT_EQ(n, c.events.size());
    EXPECT_EQ(Events(take_), c.events);
    FreeStream(take_);
  }
}

TEST_F(LiveRecordTest, ANoteStillHeldAtTheEndLastsToTheTimeReachedAndLongNotesAreHeldAt65535) {
  ASSERT_TRUE(BeginLiveRecord(take_, -1, 1000, 0x90));
  Feed({10, 60, 100});  // running status from the start
  for (int i = 0; i < 300; ++i) Feed({0xF8});
  Feed({20, 62, 100, 40});  // ends after the time reached at the end
  EXPECT_EQ(LiveRecordTime(), 1000u + 10 + 300 * 240 + 20 + 40);
  EXPECT_EQ(EndLiveRecord(), 2u);
  EXPECT_EQ(Events(take_), (Lines{"1010 90 60 100 65535", "73030 90 62 100 40"}));
  Feed({5, 0x90, 64, 1});  // late bytes do nothing
  EXPECT_EQ(take_.count, 2);
}

TEST_F(LiveRecordTest, AFullStreamDropsFurtherEventsButStillEndsTheNotesItHolds) {
  ASSERT_TRUE(BeginLiveRecord(take_, 2, 0, 0));
  EXPECT_EQ(LiveRecordCapacity(), 2u);
  Feed({1, 0x90, 60, 1, 1, 0x90, 61, 1});
  EXPECT_TRUE(LiveRecordFull());
  Feed({1, 0x90, 62, 1, 1, 0x80, 60, 0, 1, 0x80, 62, 0});
  EXPECT_EQ(EndLiveRecord(), 2u);
  EXPECT_EQ(Events(take_), (Lines{"1 90 60 1 3", "2 90 61 1 3"}));
}

TEST_F(LiveRecordTest, TheLargestRoomTakesWhatIsFreeAtLeastAHundredAndATightHeapRefuses) {
  ASSERT_TRUE(BeginLiveRecord(take_, -1, 0, 0));
  EXPECT_GE(LiveRecordCapacity(), kMinRecordEvents);
  EXPECT_GE(LiveRecordCapacity() * sizeof(Event) + 8192 + kEventRoomReserveBytes, HeapFreeTotal() / 2);
  EXPECT_EQ(EndLiveRecord(), 0u);
  EXPECT_EQ(take_.handle, kNullHandle);  // nothing recorded, nothing kept

  // No room for the note table or for a stream: nothing is kept.
  const uint32_t free_before = HeapFreeTotal();
  std::vector<Handle> fill;
  for (Handle h; (h = HeapAlloc(4096)) != kNullHandle;) fill.push_back(h);
  EXPECT_FALSE(BeginLiveRecord(take_, -1, 0, 0));
  EXPECT_FALSE(LiveRecordActive());
  EXPECT_EQ(take_.handle, kNullHandle);
  for (Handle h : fill) HeapFree(h);
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST_F(LiveRecordTest, StepModeStampsTheStepTimeAndDurationAndIgnoresTimingAndNoteOffs) {
  ASSERT_TRUE(BeginStepRecord(take_, 10, 480, 60));
  Feed({50, 0x90, 60, 90, 50, 0x80, 60, 0});
  SetStepPosition(540, 30);
  Feed({7, 0x90, 62, 80, 0, 0xB2, 7, 1});
  EXPECT_EQ(EndLiveRecord(), 3u);
  EXPECT_EQ(Events(take_), (Lines{"480 90 60 90 60", "540 90 62 80 30", "540 B2 7 1 0"}));

  testing::ErrorCapture errors;
  SetStepPosition(0, 1);  // outside step mode
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].line1, "Not in step mode");
  EXPECT_EQ(errors.errors()[0].module, "liverec");
}

// ------------------------------------------------------ on the card

class LiveRecordOnCardTest : public testing::PlayOnCardTest {
 protected:
  void TearDown() override {
    if (LiveRecordActive()) EndLiveRecord();
    FreeStream(take_);
    MpuSetChannelMask(kAllRecordChannels);  // the driver keeps them
    MpuSetRecordFilter(kDefaultRecordFilter);
    PlayOnCardTest::TearDown();
  }
  // Plays `phrase`: each entry waits its ticks, then the bytes go to MIDI In.
  struct Step {
    uint32_t wait;
    std::vector<uint8_t> bytes;
  };
  Lines Record(const std::vector<Step>& phrase) {
    EXPECT_TRUE(BeginLiveRecord(take_, -1, 0, uint8_t(MpuRunningStatus())));
    MpuStartRecord(0);
    for (const Step& s : phrase) {
      Run(s.wait);
      backend_->Inject(s.bytes);
    }
    Run(5);
    MpuStopRecord();
    for (int i = 0; i < 100 && !LiveRecordDataEnd(); ++i) Run(1);
    EXPECT_TRUE(LiveRecordDataEnd());
    EndLiveRecord();
    return Events(take_);
  }
  Stream take_;
};

TEST_F(LiveRecordOnCardTest, NotesPlayedIntoTheCardGetTheirTimesAndDurations) {
  StartCard();
  const Lines got = Record({{100, {0x90, 60, 90}}, {120, {0x80, 60, 0}}, {30, {0x91, 64, 70}}, {15, {64, 0}}});
  ASSERT_EQ(got.size(), 2u);
  const uint32_t first = std::stoul(got[0]);
  EXPECT_NEAR(first, 100, 1);
  EXPECT_EQ(got[0], std::to_string(first) + " 90 60 90 120");
  EXPECT_EQ(got[1], std::to_string(first + 150) + " 91 64 70 15");
}

TEST_F(LiveRecordOnCardTest, TheRecordChannelsAndTheRecordFilterChooseWhatIsRecorded) {
  StartCard();
  MpuSetChannelMask(0x0002);  // channel 2 only
  Lines got = Record({{10, {0x90, 60, 90, 0x91, 61, 90}}, {10, {0x80, 60, 0, 0x81, 61, 0}}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" 91 61 90 10"), std::string::npos) << got[0];
  FreeStream(take_);

  MpuSetChannelMask(kAllRecordChannels);
  MpuSetRecordFilter(0x02);  // note-ons only
  got = Record({{10, {0xB0, 7, 100, 0x90, 60, 90, 0xE0, 0, 64, 0xC0, 3}}, {10, {0x90, 60, 0}}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" 90 60 90 10"), std::string::npos) << got[0];
}


TEST_F(LiveRecordOnCardTest, WithOnlyNoteOnsAllowedANoteEndsAtTheNextNoteOnOfItsKeyOrAtTheStop) {
  StartCard();
  MpuSetRecordFilter(0x02);  // the record filter's "B: Allow Note-ons" alone
  // The note-off of the first 60 is dropped: that note lasts until the
  // next note-on of 60; the second 60 lasts until the stop; a note-on of
  // velocity 0 still ends 62.
  const Lines got = Record({{10, {0x90, 60, 90}},
                            {10, {0x80, 60, 0}},
                            {20, {0x90, 60, 80}},
                            {10, {0x90, 62, 70}},
                            {10, {0x90, 62, 0}}});
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  const uint32_t first = std::stoul(got[0]);
  EXPECT_EQ(got[0], std::to_string(first) + " 90 60 90 30");
  const std::string second = std::to_string(first + 30) + " 90 60 80 ";
  ASSERT_EQ(got[1].substr(0, second.size()), second) << got[1];
  EXPECT_GE(std::stoul(got[1].substr(second.size())), 25u) << got[1];  // held to the stop
  EXPECT_EQ(got[2], std::to_string(first + 40) + " 90 62 70 10");
}

}  // namespace
}  // namespace melo
