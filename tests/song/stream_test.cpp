#include "song/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "song/heapmem.h"
#include "support/error_capture.h"

namespace melo {
namespace {

using testing::ErrorCapture;

// The duration doubles as a tag that tells events apart.
Event Tagged(uint32_t tick, uint16_t tag) { return MakeEvent(tick, uint8_t(0x90 | (tag & 15)), uint8_t(tag & 127), 64, tag); }

std::vector<Event> Events(const Stream& s) {
  const Event* e = StreamEvents(s);
  return e == nullptr ? std::vector<Event>{} : std::vector<Event>(e, e + s.count);
}

std::vector<uint32_t> Times(const Stream& s) {
  std::vector<uint32_t> out;
  for (const Event& e : Events(s)) out.push_back(EventTime(e));
  return out;
}

std::vector<uint16_t> Tags(const Stream& s) {
  std::vector<uint16_t> out;
  for (const Event& e : Events(s)) out.push_back(EventDuration(e));
  return out;
}

std::vector<uint8_t> Bytes(const Stream& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(StreamEvents(s));
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + s.count * sizeof(Event));
}

std::vector<uint8_t> Bytes(const std::vector<Event>& events) {
  const auto* p = reinterpret_cast<const uint8_t*>(events.data());
  return std::vector<uint8_t>(p, p + events.size() * sizeof(Event));
}

// A stream holding `times` in order, tagged 0, 1, 2, ... from `first_tag`.
Stream Make(const std::vector<uint32_t>& times, uint16_t first_tag = 0) {
  Stream s;
  if (times.empty()) return s;
  Event* e = AllocStream(s, uint32_t(times.size()));
  EXPECT_NE(e, nullptr);
  if (e == nullptr) return s;
  for (size_t i = 0; i < times.size(); ++i) e[i] = Tagged(times[i], uint16_t(first_tag + i));
  return s;
}

// `n` events at non-decreasing random times, with runs of equal times.
std::vector<uint32_t> RandomTimes(std::mt19937& rng, uint32_t n, uint32_t step) {
  std::vector<uint32_t> times(n);
  uint32_t t = rng() % 50;
  for (uint32_t i = 0; i < n; ++i) {
    t += rng() % (step + 1);
    times[i] = t;
  }
  return times;
}

class StreamTest : public ::testing::Test {
 protected:
  // A small heap (64 KiB) unless a test asks for more.
  void SetUp() override { MakeHeap(4096); }
  void TearDown() override { EXPECT_TRUE(errors_.empty()) << Joined(); }

  void MakeHeap(uint32_t paragraphs) {
    HeapSetDosMemory(paragraphs);
    ASSERT_TRUE(HeapCreate(16, kNoMaximum, 0));
  }
  // Takes the recorded errors' messages and forgets them.
  std::vector<std::string> TakeErrors() {
    auto m = errors_.messages();
    errors_.clear();
    return m;
  }
  std::string Joined() const {
    std::string out;
    for (const auto& m : errors_.messages()) out += "[" + m + "] ";
    return out;
  }

  ErrorCapture errors_;
};

// ---------------------------------------------------------------- events

TEST(StreamEventTest, MakeEventLaysOutTheEightBytes) {
  Event e = MakeEvent(0x123456, 0x93, 60, 100, 0xBEEF);
  const uint8_t expected[8] = {0x56, 0x34, 0x12, 0x93, 60, 100, 0xEF, 0xBE};
  EXPECT_EQ(std::memcmp(&e, expected, 8), 0);
  EXPECT_EQ(EventTime(e), 0x123456u);
  EXPECT_EQ(EventKindOf(e), kNote);
  EXPECT_EQ(EventChannel(e), 3);
  EXPECT_EQ(EventDuration(e), 0xBEEF);
}

TEST(StreamEventTest, MakeEventKeepsOnlyTwentyFourBitsOfTime) {
  EXPECT_EQ(EventTime(MakeEvent(0x1000005, 0xB0, 7, 100)), 5u);
}

TEST(StreamEventTest, KindsHaveDisplayAndScriptNames) {
  struct Case {
    int kind;
    const char* name;
    const char* script;
  } cases[] = {
      {kNote, "Note", "NOTE"},          {kKeyAft, "KeyAft", "KEYAFT"}, {kControl, "Contrl", "CONTROL"},
      {kPatch, "Patch", "PATCH"},       {kChanAft, "ChnAft", "CHANAFT"}, {kWheel, "Wheel", "WHEEL"},
      {kSysx, "Sysx", "SYSX"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(EventKindName(c.kind), nullptr) << c.kind;
    EXPECT_STREQ(EventKindName(c.kind), c.name);
    EXPECT_STREQ(EventKindScriptName(c.kind), c.script);
  }
}

TEST(StreamEventTest, CodesThatAreNoKindHaveNoName) {
  for (int code : {-1, 0, 8, 16, 255}) {
    EXPECT_EQ(EventKindName(code), nullptr) << code;
    EXPECT_EQ(EventKindScriptName(code), nullptr) << code;
  }
}

TEST(StreamEventTest, WheelValueSplitsIntoTwoSevenBitBytes) {
  for (int v : {0, 1, 127, 128, 8192, 16383}) {
    EXPECT_EQ(Join14(Low7(v), High7(v)), v);
  }
  EXPECT_EQ(Low7(8192), 0);
  EXPECT_EQ(High7(8192), 64);
}

// ---------------------------------------------------------------- allocation

TEST_F(StreamTest, AllocStreamGivesTheEventsAndFreeStreamGivesTheMemoryBack) {
  const uint32_t free_before = HeapFreeTotal();
  Stream s;
  Event* e = AllocStream(s, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(s.count, 10);
  EXPECT_NE(s.handle, kNullHandle);
  EXPECT_EQ(e, StreamEvents(s));
  EXPECT_GE(HeapBlockBytes(s.handle), 80u);
  FreeStream(s);
  EXPECT_EQ(s.handle, kNullHandle);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(StreamEvents(s), nullptr);
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST_F(StreamTest, AllocStreamRefusesANonEmptyStreamOrNoEvents) {
  Stream full = Make({1, 2});
  const Stream before = full;
  EXPECT_EQ(AllocStream(full, 3), nullptr);
  EXPECT_EQ(full.handle, before.handle);
  EXPECT_EQ(full.count, 2);
  Stream empty;
  EXPECT_EQ(AllocStream(empty, 0), nullptr);
  EXPECT_EQ(empty.handle, kNullHandle);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"AllocStream", "AllocStream"}));
  FreeStream(full);
}

TEST_F(StreamTest, AllocStreamFailsQuietlyWhenMemoryIsShort) {
  Stream s;
  EXPECT_EQ(AllocStream(s, HeapFreeTotal() / 8 + 1), nullptr);
  EXPECT_EQ(s.handle, kNullHandle);
  EXPECT_EQ(s.count, 0);
}

TEST_F(StreamTest, FreeStreamOfACountWithoutABlockIsReportedAndClearsTheCount) {
  Stream s;
  FreeStream(s);  // an empty stream is fine
  EXPECT_TRUE(errors_.empty());
  s.count = 3;
  FreeStream(s);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{"FreeStream"});
}

TEST_F(StreamTest, ResizeStreamKeepsTheEventsThatStillFit) {
  Stream s = Make({1, 2, 3});
  ASSERT_NE(ResizeStream(s, 5), nullptr);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(Tags(s)[2], 2);
  ASSERT_NE(ResizeStream(s, 2), nullptr);
  EXPECT_EQ(Times(s), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(ResizeStream(s, 0), nullptr);
  EXPECT_EQ(s.handle, kNullHandle);
  EXPECT_EQ(s.count, 0);
}

TEST_F(StreamTest, ResizeStreamOfAnEmptyStreamAllocatesIt) {
  Stream s;
  ASSERT_NE(ResizeStream(s, 4), nullptr);
  EXPECT_EQ(s.count, 4);
  EXPECT_NE(s.handle, kNullHandle);
  FreeStream(s);
}

TEST_F(StreamTest, ResizeStreamThatCannotGrowLeavesTheStreamAsItWas) {
  Stream s = Make({1, 2, 3});
  const auto bytes = Bytes(s);
  const Handle h = s.handle;
  EXPECT_EQ(ResizeStream(s, HeapFreeTotal() / 8 + 10), nullptr);
  EXPECT_EQ(s.handle, h);
  EXPECT_EQ(Bytes(s), bytes);
  FreeStream(s);
}

TEST_F(StreamTest, CloneStreamCopiesIntoEmptyAndNonEmptyDestinations) {
  Stream source = Make({5, 6, 7}, 100);
  for (const std::vector<uint32_t>& old : {std::vector<uint32_t>{}, {1}, {1, 2, 3, 4, 5, 6, 7, 8}}) {
    Stream destination = Make(old);
    ASSERT_TRUE(CloneStream(source, destination));
    EXPECT_EQ(Bytes(destination), Bytes(source));
    EXPECT_NE(destination.handle, source.handle);
    EXPECT_EQ(Tags(source), (std::vector<uint16_t>{100, 101, 102}));
    FreeStream(destination);
  }
  FreeStream(source);
}

TEST_F(StreamTest, CloneStreamOfAnEmptySourceIsReportedAndChangesNothing) {
  Stream source;
  Stream destination = Make({9});
  const auto bytes = Bytes(destination);
  EXPECT_TRUE(CloneStream(source, destination));
  EXPECT_EQ(Bytes(destination), bytes);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{"CloneStream"});
  FreeStream(destination);
}

TEST_F(StreamTest, CloneStreamFailsQuietlyWhenMemoryIsShort) {
  Stream source;
  ASSERT_NE(AllocStream(source, (HeapFreeTotal() / 8) * 2 / 3), nullptr);
  Stream destination = Make({9});
  const auto bytes = Bytes(destination);
  EXPECT_FALSE(CloneStream(source, destination));
  EXPECT_EQ(Bytes(destination), bytes);
  FreeStream(source);
  FreeStream(destination);
}

// ---------------------------------------------------------------- insert / delete

TEST_F(StreamTest, InsertEventPutsTheEventBeforeTheIndex) {
  struct Case {
    uint32_t index;
    std::vector<uint16_t> tags;
  } cases[] = {{0, {9, 0, 1, 2}}, {1, {0, 9, 1, 2}}, {2, {0, 1, 9, 2}}, {3, {0, 1, 2, 9}}};
  for (const Case& c : cases) {
    Stream s = Make({10, 20, 30});
    ASSERT_TRUE(InsertEvent(s, c.index, Tagged(20, 9)));
    EXPECT_EQ(Tags(s), c.tags) << c.index;
    EXPECT_EQ(EventTime(Events(s)[c.index]), 20u);
    FreeStream(s);
  }
}

TEST_F(StreamTest, InsertEventIntoAnEmptyStreamAllocatesIt) {
  Stream s;
  ASSERT_TRUE(InsertEvent(s, 0, Tagged(42, 7)));
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(Bytes(s), Bytes(std::vector<Event>{Tagged(42, 7)}));
  FreeStream(s);
}

TEST_F(StreamTest, InsertEventGrowsTheBlockInPlaceWhenTheSpaceAfterItIsFree) {
  Stream s = Make({0});
  const Event* address = StreamEvents(s);
  for (uint16_t i = 1; i < 500; ++i) ASSERT_TRUE(InsertEvent(s, s.count, Tagged(i, i)));
  EXPECT_EQ(StreamEvents(s), address);
  EXPECT_EQ(s.count, 500);
  EXPECT_EQ(Tags(s)[499], 499);
  FreeStream(s);
}

TEST_F(StreamTest, InsertEventMovesTheStreamWhenItCannotGrowInPlace) {
  Stream s = Make({1, 2});
  Stream after = Make({100});  // sits right after s
  ASSERT_TRUE(InsertEvent(s, 1, StreamEvents(s)[1]));
  EXPECT_EQ(Times(s), (std::vector<uint32_t>{1, 2, 2}));
  EXPECT_EQ(Tags(s), (std::vector<uint16_t>{0, 1, 1}));
  EXPECT_EQ(Times(after), std::vector<uint32_t>{100});
  FreeStream(s);
  FreeStream(after);
}

TEST_F(StreamTest, InsertEventBeyondTheCountIsARangeError) {
  Stream s = Make({10, 20});
  const auto bytes = Bytes(s);
  EXPECT_FALSE(InsertEvent(s, 3, Tagged(5, 5)));
  EXPECT_EQ(Bytes(s), bytes);
  Stream empty;
  EXPECT_FALSE(InsertEvent(empty, 1, Tagged(5, 5)));
  EXPECT_EQ(empty.handle, kNullHandle);
  Stream broken;
  broken.count = 2;
  EXPECT_FALSE(InsertEvent(broken, 0, Tagged(5, 5)));
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"range error", "range error", "range error"}));
  FreeStream(s);
}

TEST_F(StreamTest, InsertEventFailsQuietlyWhenMemoryIsShort) {
  Stream s = Make({10});
  Stream filler;
  ASSERT_NE(AllocStream(filler, HeapFreeTotal() / 8), nullptr);
  ASSERT_EQ(HeapFreeTotal(), 0u);
  // Fill s's paragraph first so the next event needs a new one.
  ASSERT_TRUE(InsertEvent(s, 1, Tagged(11, 1)));
  const auto bytes = Bytes(s);
  EXPECT_FALSE(InsertEvent(s, 0, Tagged(5, 5)));
  EXPECT_EQ(Bytes(s), bytes);
  EXPECT_EQ(s.count, 2);
  FreeStream(s);
  FreeStream(filler);
}

TEST_F(StreamTest, DeleteEventClosesTheGap) {
  struct Case {
    uint32_t index;
    std::vector<uint16_t> tags;
  } cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
  for (const Case& c : cases) {
    Stream s = Make({10, 20, 30});
    DeleteEvent(s, c.index);
    EXPECT_EQ(Tags(s), c.tags) << c.index;
    EXPECT_EQ(s.count, 2);
    FreeStream(s);
  }
}

TEST_F(StreamTest, DeleteEventShrinksTheBlock) {
  std::vector<uint32_t> times(10);
  Stream s = Make(times);
  const uint32_t bytes = HeapBlockBytes(s.handle);
  for (int i = 0; i < 4; ++i) DeleteEvent(s, 0);
  EXPECT_EQ(s.count, 6);
  EXPECT_LT(HeapBlockBytes(s.handle), bytes);
  EXPECT_GE(HeapBlockBytes(s.handle), 6 * 8u);
  FreeStream(s);
}

TEST_F(StreamTest, DeletingTheOnlyEventFreesTheBlock) {
  const uint32_t free_before = HeapFreeTotal();
  Stream s = Make({10});
  DeleteEvent(s, 0);
  EXPECT_EQ(s.handle, kNullHandle);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST_F(StreamTest, DeleteEventAtOrBeyondTheCountIsARangeError) {
  Stream s = Make({10, 20});
  const auto bytes = Bytes(s);
  DeleteEvent(s, 2);
  EXPECT_EQ(Bytes(s), bytes);
  Stream empty;
  DeleteEvent(empty, 0);
  Stream broken;
  broken.count = 1;
  DeleteEvent(broken, 0);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"range error", "range error", "range error"}));
  FreeStream(s);
}

TEST_F(StreamTest, InsertStreamPutsAllSourceEventsBeforeTheIndex) {
  struct Case {
    std::vector<uint32_t> target;
    uint32_t index;
    std::vector<uint16_t> tags;
  } cases[] = {
      {{}, 0, {100, 101}},
      {{1, 2}, 0, {100, 101, 0, 1}},
      {{1, 2}, 1, {0, 100, 101, 1}},
      {{1, 2}, 2, {0, 1, 100, 101}},
  };
  for (const Case& c : cases) {
    Stream s = Make(c.target);
    Stream source = Make({5, 5}, 100);
    const auto source_bytes = Bytes(source);
    ASSERT_TRUE(InsertStream(s, c.index, source));
    EXPECT_EQ(Tags(s), c.tags) << c.index;
    EXPECT_EQ(Bytes(source), source_bytes);
    FreeStream(s);
    FreeStream(source);
  }
}

TEST_F(StreamTest, InsertStreamIntoItselfDoublesTheEvents) {
  for (uint32_t index = 0; index <= 3; ++index) {
    Stream s = Make({1, 2, 3});
    ASSERT_TRUE(InsertStream(s, index, s));
    std::vector<uint16_t> expected = {0, 1, 2};
    expected.insert(expected.begin() + index, {0, 1, 2});
    EXPECT_EQ(Tags(s), expected) << index;
    FreeStream(s);
  }
}

TEST_F(StreamTest, InsertStreamOfAnEmptySourceChangesNothing) {
  Stream s = Make({1, 2});
  const auto bytes = Bytes(s);
  EXPECT_TRUE(InsertStream(s, 1, Stream{}));
  EXPECT_EQ(Bytes(s), bytes);
  FreeStream(s);
}

TEST_F(StreamTest, InsertStreamBeyondTheCountIsARangeError) {
  Stream s = Make({1, 2});
  Stream source = Make({3});
  const auto bytes = Bytes(s);
  EXPECT_FALSE(InsertStream(s, 3, source));
  EXPECT_EQ(Bytes(s), bytes);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{"range error"});
  FreeStream(s);
  FreeStream(source);
}

TEST_F(StreamTest, InsertStreamFailsQuietlyWhenMemoryIsShort) {
  Stream source;
  ASSERT_NE(AllocStream(source, (HeapFreeTotal() / 8) * 2 / 3), nullptr);
  Stream s = Make({1, 2});
  const auto bytes = Bytes(s);
  EXPECT_FALSE(InsertStream(s, 1, source));
  EXPECT_EQ(Bytes(s), bytes);
  FreeStream(source);
  FreeStream(s);
}

TEST_F(StreamTest, DeleteEventsRemovesTheHalfOpenRange) {
  struct Case {
    uint32_t first, end;
    std::vector<uint16_t> tags;
  } cases[] = {
      {0, 2, {2, 3, 4}}, {1, 4, {0, 4}}, {3, 5, {0, 1, 2}}, {2, 2, {0, 1, 2, 3, 4}}, {5, 5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Stream s = Make({1, 2, 3, 4, 5});
    DeleteEvents(s, c.first, c.end);
    EXPECT_EQ(Tags(s), c.tags) << c.first << ".." << c.end;
    FreeStream(s);
  }
}

TEST_F(StreamTest, DeleteEventsOfEverythingFreesTheBlock) {
  const uint32_t free_before = HeapFreeTotal();
  Stream s = Make({1, 2, 3});
  DeleteEvents(s, 0, 3);
  EXPECT_EQ(s.handle, kNullHandle);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(HeapFreeTotal(), free_before);
}

TEST_F(StreamTest, DeleteEventsOutsideTheStreamIsARangeError) {
  Stream s = Make({1, 2, 3});
  const auto bytes = Bytes(s);
  DeleteEvents(s, 2, 4);
  DeleteEvents(s, 2, 1);
  EXPECT_EQ(Bytes(s), bytes);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"range error", "range error"}));
  Stream empty;
  DeleteEvents(empty, 0, 0);
  EXPECT_TRUE(errors_.empty());
  FreeStream(s);
}

// ---------------------------------------------------------------- searching

TEST_F(StreamTest, FindTimeGivesTheFirstEventAtOrAfterTheTime) {
  Stream s = Make({10, 20, 20, 20, 30});
  struct Case {
    uint32_t tick, find, find_end;
  } cases[] = {
      {0, 0, 0}, {10, 0, 1}, {11, 1, 1}, {20, 1, 4}, {21, 4, 4}, {30, 4, 5}, {31, 5, 5}, {kMaxTick + 5, 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTime(s, c.tick), c.find) << c.tick;
    EXPECT_EQ(FindTimeEnd(s, c.tick), c.find_end) << c.tick;
  }
  FreeStream(s);
}

TEST_F(StreamTest, FindTimeOnAnEmptyStreamIsZero) {
  Stream s;
  EXPECT_EQ(FindTime(s, 0), 0u);
  EXPECT_EQ(FindTime(s, 100), 0u);
  EXPECT_EQ(FindTimeEnd(s, 100), 0u);
}

TEST_F(StreamTest, FindTimeFindsTheFirstOfLongRunsOfEqualTimes) {
  std::mt19937 rng(1234);
  std::vector<uint32_t> times = RandomTimes(rng, 3000, 3);
  Stream s = Make(times);
  for (uint32_t tick = 0; tick <= times.back() + 1; ++tick) {
    const auto lower = std::lower_bound(times.begin(), times.end(), tick) - times.begin();
    const auto upper = std::upper_bound(times.begin(), times.end(), tick) - times.begin();
    ASSERT_EQ(FindTime(s, tick), uint32_t(lower)) << tick;
    ASSERT_EQ(FindTimeEnd(s, tick), uint32_t(upper)) << tick;
  }
  FreeStream(s);
}

TEST_F(StreamTest, StreamRangeFromEqualToThruSelectsEveryEventAtThatTime) {
  Stream s = Make({5, 20, 20, 20, 40});
  uint32_t first = 99, end = 99;
  const Event* e = StreamRange(s, 20, 20, &first, &end);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(e, StreamEvents(s) + 1);
  FreeStream(s);
}

TEST_F(StreamTest, StreamRangeWithoutEventsIsEmpty) {
  Stream s = Make({5, 20, 40});
  struct Case {
    uint32_t from, thru, first;
  } cases[] = {{6, 19, 1}, {41, 100, 3}, {30, 10, 2}};
  for (const Case& c : cases) {
    uint32_t first = 99, end = 99;
    EXPECT_EQ(StreamRange(s, c.from, c.thru, &first, &end), nullptr) << c.from << ".." << c.thru;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, first);
  }
  Stream empty;
  uint32_t first = 99, end = 99;
  EXPECT_EQ(StreamRange(empty, 0, kMaxTick, &first, &end), nullptr);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 0u);
  FreeStream(s);
}

// ---------------------------------------------------------------- rewriting times

TEST_F(StreamTest, ShiftTimesMovesTheEventsFromTheTimeOn) {
  struct Case {
    uint32_t tick;
    int32_t delta;
    std::vector<uint32_t> times;
  } cases[] = {
      {0, 5, {15, 25, 25, 35}},
      {20, 100, {10, 120, 120, 130}},
      {21, -11, {10, 20, 20, 19}},  // the order is not checked again
      {31, 7, {10, 20, 20, 30}},
      {0, -11, {kMaxTick, 9, 9, 19}},
  };
  for (const Case& c : cases) {
    Stream s = Make({10, 20, 20, 30});
    ShiftTimes(s, c.tick, c.delta);
    EXPECT_EQ(Times(s), c.times) << c.tick << " " << c.delta;
    EXPECT_EQ(Tags(s), (std::vector<uint16_t>{0, 1, 2, 3}));
    FreeStream(s);
  }
}

TEST_F(StreamTest, ShiftTimesPastTheLastTickWrapsToZeroInPlace) {
  Stream s = Make({100, kMaxTick});
  std::vector<Event> before = Events(s);
  ShiftTimes(s, kMaxTick, 1);
  std::vector<Event> after = Events(s);
  EXPECT_EQ(Times(s), (std::vector<uint32_t>{100, 0}));
  // Status, data and duration are kept.
  EXPECT_EQ(std::memcmp(&before[1].status, &after[1].status, 5), 0);
  FreeStream(s);
}

TEST_F(StreamTest, SlideTimesEarlierMovesEventsBackAndKeepsTheOrder) {
  struct Case {
    std::vector<uint32_t> times;
    uint32_t tick, delta;
    std::vector<uint32_t> result;
    std::vector<uint16_t> tags;
  } cases[] = {
      {{10, 20, 30}, 20, 5, {10, 15, 25}, {0, 1, 2}},
      // Landing before its predecessor: placed after the events of its new time.
      {{10, 12, 50, 60}, 50, 40, {10, 10, 12, 20}, {0, 2, 1, 3}},
      {{5, 5, 100, 100}, 100, 95, {5, 5, 5, 5}, {0, 1, 2, 3}},
      {{8, 9, 30, 31, 40}, 30, 25, {5, 6, 8, 9, 15}, {2, 3, 0, 1, 4}},
      // Below zero wraps to the end of time, and later events then go before it.
      {{0, 5}, 0, 3, {2, kMaxTick - 2}, {1, 0}},
      {{10, 20}, 50, 5, {10, 20}, {0, 1}},
  };
  for (const Case& c : cases) {
    Stream s = Make(c.times);
    const Handle h = s.handle;
    SlideTimesEarlier(s, c.tick, c.delta);
    EXPECT_EQ(Times(s), c.result) << c.tick << " " << c.delta;
    EXPECT_EQ(Tags(s), c.tags) << c.tick << " " << c.delta;
    EXPECT_EQ(s.handle, h);
    EXPECT_EQ(s.count, c.times.size());
    FreeStream(s);
  }
}

TEST_F(StreamTest, SortStreamOrdersByTime) {
  Stream s = Make({5, 3, 5, 1});
  SortStream(s);
  EXPECT_EQ(Times(s), (std::vector<uint32_t>{1, 3, 5, 5}));
  std::vector<uint16_t> tags = Tags(s);
  EXPECT_EQ(tags[0], 3);
  EXPECT_EQ(tags[1], 1);
  FreeStream(s);
}

TEST_F(StreamTest, SortStreamKeepsEveryEventOfARandomStream) {
  std::mt19937 rng(77);
  for (uint32_t n : {1u, 2u, 17u, 1000u}) {
    std::vector<uint32_t> times(n);
    for (uint32_t& t : times) t = rng() % 300 + ((rng() & 1) ? 0x800000u : 0u);
    Stream s = Make(times);
    std::vector<Event> before = Events(s);
    SortStream(s);
    std::vector<uint32_t> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Times(s), sorted) << n;
    // Same events, each with its own time.
    std::vector<Event> after = Events(s);
    auto by_tag = [](const Event& x, const Event& y) { return EventDuration(x) < EventDuration(y); };
    std::sort(after.begin(), after.end(), by_tag);
    EXPECT_EQ(Bytes(after), Bytes(before)) << n;
    FreeStream(s);
  }
}

TEST_F(StreamTest, EventRoomKeepsTheReserveFree) {
  EXPECT_EQ(FreeEventRoom(), (HeapFreeTotal() - kEventRoomReserveBytes) / 8);
  EXPECT_EQ(LargestEventRoom(false), (HeapLargestFree(false) - kEventRoomReserveBytes) / 8);
  // Two free blocks: the largest one counts alone until compaction joins them.
  Stream a = Make(std::vector<uint32_t>(1000));
  Stream b = Make(std::vector<uint32_t>(1000));
  FreeStream(a);
  ASSERT_LT(HeapLargestFree(false), HeapFreeTotal());
  EXPECT_EQ(LargestEventRoom(false), (HeapLargestFree(false) - kEventRoomReserveBytes) / 8);
  const uint32_t room = LargestEventRoom(true);
  EXPECT_EQ(HeapLargestFree(false), HeapFreeTotal());
  EXPECT_EQ(room, (HeapFreeTotal() - kEventRoomReserveBytes) / 8);
  FreeStream(b);
}

TEST_F(StreamTest, EventRoomIsZeroWhenTheReserveIsNotFree) {
  Stream filler;
  ASSERT_NE(AllocStream(filler, (HeapFreeTotal() - 2000) / 8), nullptr);
  ASSERT_LE(HeapFreeTotal(), kEventRoomReserveBytes);
  EXPECT_EQ(FreeEventRoom(), 0u);
  EXPECT_EQ(LargestEventRoom(true), 0u);
  FreeStream(filler);
}

// ---------------------------------------------------------------- the 65,535-event limit

class StreamLimitTest : public StreamTest {
 protected:
  void SetUp() override { MakeHeap(kDefaultDosParagraphs); }
};

TEST_F(StreamLimitTest, AllocAndResizeStopAtTheLimit) {
  Stream s;
  EXPECT_EQ(AllocStream(s, kMaxStreamEvents + 1), nullptr);
  EXPECT_EQ(s.handle, kNullHandle);
  ASSERT_NE(AllocStream(s, kMaxStreamEvents), nullptr);
  EXPECT_EQ(s.count, kMaxStreamEvents);
  ASSERT_NE(ResizeStream(s, 10), nullptr);
  const Handle h = s.handle;
  EXPECT_EQ(ResizeStream(s, kMaxStreamEvents + 1), nullptr);
  EXPECT_EQ(s.handle, h);
  EXPECT_EQ(s.count, 10);
  FreeStream(s);
}

TEST_F(StreamLimitTest, InsertEventIntoAFullStreamFails) {
  Stream s;
  ASSERT_NE(AllocStream(s, kMaxStreamEvents - 1), nullptr);
  ASSERT_TRUE(InsertEvent(s, 0, Tagged(0, 1)));
  EXPECT_EQ(s.count, kMaxStreamEvents);
  const auto bytes = Bytes(s);
  EXPECT_FALSE(InsertEvent(s, 0, Tagged(0, 2)));
  EXPECT_FALSE(InsertEvent(s, s.count, Tagged(0, 2)));
  EXPECT_EQ(s.count, kMaxStreamEvents);
  EXPECT_EQ(Bytes(s), bytes);
  FreeStream(s);
}

TEST_F(StreamLimitTest, InsertStreamPastTheLimitFails) {
  Stream s, source;
  ASSERT_NE(AllocStream(s, 40000), nullptr);
  ASSERT_NE(AllocStream(source, 25535), nullptr);
  ASSERT_TRUE(InsertStream(s, 0, source));
  EXPECT_EQ(s.count, kMaxStreamEvents);
  ResizeStream(s, 40000);
  Stream one = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(InsertStream(source, 5, one));  // 40000 + 25545 > 65535
  const auto bytes = Bytes(s);
  const auto source_bytes = Bytes(source);
  EXPECT_FALSE(InsertStream(s, 100, source));
  EXPECT_EQ(Bytes(s), bytes);
  EXPECT_EQ(Bytes(source), source_bytes);
  FreeStream(s);
  FreeStream(source);
  FreeStream(one);
}

TEST_F(StreamLimitTest, CloneStreamCopiesAFullStream) {
  Stream source;
  Event* e = AllocStream(source, kMaxStreamEvents);
  ASSERT_NE(e, nullptr);
  for (uint32_t i = 0; i < kMaxStreamEvents; ++i) e[i] = Tagged(i, uint16_t(i));
  Stream destination = Make({1});
  ASSERT_TRUE(CloneStream(source, destination));
  EXPECT_EQ(destination.count, kMaxStreamEvents);
  EXPECT_EQ(Bytes(destination), Bytes(source));
  FreeStream(source);
  FreeStream(destination);
}

// ---------------------------------------------------------------- MergeStreams

class MergeStreamsTest : public StreamTest {};

// The merge as designed, forwards: A's next event first only when it is
// strictly earlier than B's next plus the offset.
std::vector<Event> ReferenceMerge(const std::vector<Event>& a, const std::vector<Event>& b, int32_t offset) {
  std::vector<Event> out;
  size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    if (ia < a.size() && (ib == b.size() || int64_t(EventTime(a[ia])) < int64_t(EventTime(b[ib])) + offset)) {
      out.push_back(a[ia++]);
    } else {
      Event e = b[ib++];
      SetEventTime(e, uint32_t(int64_t(EventTime(e)) + offset) & kMaxTick);
      out.push_back(e);
    }
  }
  return out;
}

// The merge of two ordered lists with B first on equal times, by the library.
std::vector<Event> StableMerge(const std::vector<Event>& a, const std::vector<Event>& b, int32_t offset) {
  struct Keyed {
    int64_t key;
    Event e;
  };
  std::vector<Keyed> ka, kb, out;
  for (const Event& e : a) ka.push_back({int64_t(EventTime(e)), e});
  for (Event e : b) {
    const int64_t key = int64_t(EventTime(e)) + offset;
    SetEventTime(e, uint32_t(key) & kMaxTick);
    kb.push_back({key, e});
  }
  // std::merge takes from its first range on ties.
  std::merge(kb.begin(), kb.end(), ka.begin(), ka.end(), std::back_inserter(out),
             [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
  std::vector<Event> events;
  for (const Keyed& k : out) events.push_back(k.e);
  return events;
}

struct Consume {
  bool a, b;
};
const Consume kAllConsumes[] = {{false, false}, {true, false}, {false, true}, {true, true}};

TEST_F(MergeStreamsTest, BEventGoesBeforeAnAEventAtTheSameTime) {
  for (const Consume& c : kAllConsumes) {
    Stream a = Make({0, 10}, 1);
    Stream b = Make({0}, 100);
    Stream d;
    ASSERT_TRUE(MergeStreams(d, a, c.a, b, c.b, 10));
    EXPECT_EQ(Times(d), (std::vector<uint32_t>{0, 10, 10})) << c.a << c.b;
    EXPECT_EQ(Tags(d), (std::vector<uint16_t>{1, 100, 2})) << c.a << c.b;
    FreeStream(a);
    FreeStream(b);
    FreeStream(d);
  }
}

TEST_F(MergeStreamsTest, WithAEmptyTheDestinationTakesBWithTheOffset) {
  for (bool consume_b : {false, true}) {
    Stream a;
    Stream b = Make({5});
    Stream d;
    ASSERT_TRUE(MergeStreams(d, a, true, b, consume_b, 3));
    EXPECT_EQ(Times(d), std::vector<uint32_t>{8});
    EXPECT_EQ(Times(b), consume_b ? std::vector<uint32_t>{} : std::vector<uint32_t>{5});
    if (!consume_b) {
      EXPECT_NE(d.handle, b.handle);
    }
    FreeStream(b);
    FreeStream(d);
  }
}

TEST_F(MergeStreamsTest, WithBEmptyTheDestinationTakesAWithoutTheOffset) {
  for (bool consume_a : {false, true}) {
    Stream a = Make({5, 6});
    const Handle ha = a.handle;
    Stream b;
    Stream d;
    ASSERT_TRUE(MergeStreams(d, a, consume_a, b, true, 3));
    EXPECT_EQ(Times(d), (std::vector<uint32_t>{5, 6}));
    if (consume_a) {
      EXPECT_EQ(a.handle, kNullHandle);
      EXPECT_EQ(d.handle, ha);  // the block moved over, not copied
    } else {
      EXPECT_EQ(Times(a), (std::vector<uint32_t>{5, 6}));
    }
    FreeStream(a);
    FreeStream(d);
  }
}

TEST_F(MergeStreamsTest, TwoEmptySourcesGiveAnEmptyDestination) {
  Stream a, b;
  Stream d = Make({1, 2});
  const uint32_t free_before = HeapFreeTotal();
  EXPECT_TRUE(MergeStreams(d, a, true, b, false, 0));
  EXPECT_EQ(d.handle, kNullHandle);
  EXPECT_EQ(d.count, 0);
  EXPECT_GT(HeapFreeTotal(), free_before);  // the old destination was freed
}

TEST_F(MergeStreamsTest, EveryConsumeChoiceGivesTheOrderedMergeOfRandomStreams) {
  MakeHeap(1u << 16);  // 1 MiB
  std::mt19937 rng(20240601);
  const int32_t offsets[] = {0, 1, 7, -3, -200, 1000};
  for (int round = 0; round < 12; ++round) {
    const uint32_t na = 1 + rng() % 400, nb = 1 + rng() % 400;
    const std::vector<uint32_t> ta = RandomTimes(rng, na, 20), tb = RandomTimes(rng, nb, 20);
    const int32_t offset = offsets[round % 6];
    std::vector<Event> expected;
    for (const Consume& c : kAllConsumes) {
      Stream a = Make(ta, 0);
      Stream b = Make(tb, 1000);
      const std::vector<Event> ea = Events(a), eb = Events(b);
      if (expected.empty()) expected = StableMerge(ea, eb, offset);
      Stream d = Make({1, 2, 3});
      ASSERT_TRUE(MergeStreams(d, a, c.a, b, c.b, offset));
      EXPECT_EQ(d.count, na + nb);
      EXPECT_EQ(Bytes(Events(d)), Bytes(expected)) << "round " << round << " consume " << c.a << c.b;
      // Consumed sources end empty; the others are untouched.
      if (c.a) {
        EXPECT_EQ(a.handle, kNullHandle);
        EXPECT_EQ(a.count, 0);
      } else {
        EXPECT_EQ(Bytes(Events(a)), Bytes(ea));
      }
      if (c.b) {
        EXPECT_EQ(b.handle, kNullHandle);
        EXPECT_EQ(b.count, 0);
      } else {
        EXPECT_EQ(Bytes(Events(b)), Bytes(eb));
      }
      FreeStream(a);
      FreeStream(b);
      FreeStream(d);
    }
  }
  EXPECT_TRUE(HeapCheck());
}

TEST_F(MergeStreamsTest, EveryConsumeChoiceMergesUnorderedStreamsTheSameWay) {
  // Streams out of order (after a shift that wrapped): every way of
  // merging must still take the events in the same forward order.
  const std::vector<uint32_t> ta = {50, 10, 60, 20, kMaxTick, 0};
  const std::vector<uint32_t> tb = {30, 5, 55, 5};
  for (const Consume& c : kAllConsumes) {
    Stream a = Make(ta, 0);
    Stream b = Make(tb, 100);
    const auto expected = ReferenceMerge(Events(a), Events(b), 8);
    Stream d;
    ASSERT_TRUE(MergeStreams(d, a, c.a, b, c.b, 8));
    EXPECT_EQ(Bytes(Events(d)), Bytes(expected)) << c.a << c.b;
    FreeStream(a);
    FreeStream(b);
    FreeStream(d);
  }
}

TEST_F(MergeStreamsTest, OffsetTimesWrapWhenStoredButOrderUnwrapped) {
  struct Case {
    std::vector<uint32_t> a, b;
    int32_t offset;
    std::vector<uint32_t> times;
    std::vector<uint16_t> tags;
  } cases[] = {
      // B lands past the last tick: it sorts after A but is stored wrapped.
      {{100, kMaxTick}, {kMaxTick - 5}, 10, {100, kMaxTick, 4}, {0, 1, 100}},
      // B lands before zero: it sorts first, stored at the end of time.
      {{0, 1}, {2}, -5, {kMaxTick - 2, 0, 1}, {100, 0, 1}},
  };
  for (const Case& c : cases) {
    for (const Consume& k : kAllConsumes) {
      Stream a = Make(c.a, 0);
      Stream b = Make(c.b, 100);
      Stream d;
      ASSERT_TRUE(MergeStreams(d, a, k.a, b, k.b, c.offset));
      EXPECT_EQ(Times(d), c.times) << c.offset << " " << k.a << k.b;
      EXPECT_EQ(Tags(d), c.tags) << c.offset << " " << k.a << k.b;
      FreeStream(a);
      FreeStream(b);
      FreeStream(d);
    }
  }
}

// Allocates a filler, then the streams in the order given, so that about
// `free_bytes` stay free after the last one.
struct Layout {
  Stream filler, a, b;
};
void BuildLayout(Layout& l, uint32_t na, uint32_t nb, bool a_last, uint32_t free_bytes) {
  const uint32_t need = (na * 8 + 16) + (nb * 8 + 16) + 16 + free_bytes;
  ASSERT_GT(HeapFreeTotal(), need);
  ASSERT_NE(AllocStream(l.filler, (HeapFreeTotal() - need) / 8), nullptr);
  std::vector<uint32_t> ta(na), tb(nb);
  for (uint32_t i = 0; i < na; ++i) ta[i] = i * 2;
  for (uint32_t i = 0; i < nb; ++i) tb[i] = i * 3;
  if (a_last) {
    l.b = Make(tb, 30000);
    l.a = Make(ta, 0);
  } else {
    l.a = Make(ta, 0);
    l.b = Make(tb, 30000);
  }
  ASSERT_EQ(l.a.count, na);
  ASSERT_EQ(l.b.count, nb);
}

TEST_F(MergeStreamsTest, ConsumedSourcesMergeInLessFreeMemoryThanTheirSum) {
  struct Case {
    Consume consume;
    bool a_last;
  } cases[] = {{{true, true}, true}, {{true, false}, true}, {{false, true}, false}};
  const uint32_t na = 3000, nb = 1000;
  for (const Case& c : cases) {
    MakeHeap(8192);  // 128 KiB
    Layout l;
    // Room for the smaller stream again, far from room for both.
    const uint32_t grow = c.a_last ? nb : na;
    BuildLayout(l, na, nb, c.a_last, grow * 8 + 256);
    if (HasFatalFailure()) return;
    ASSERT_LT(HeapFreeTotal(), (na + nb) * 8);
    ASSERT_GE(HeapFreeTotal(), grow * 8);
    const auto expected = StableMerge(Events(l.a), Events(l.b), 1);
    const auto ea = Events(l.a), eb = Events(l.b);
    Stream d;
    ASSERT_TRUE(MergeStreams(d, l.a, c.consume.a, l.b, c.consume.b, 1)) << c.consume.a << c.consume.b;
    EXPECT_EQ(Bytes(Events(d)), Bytes(expected));
    EXPECT_EQ(l.a.count, c.consume.a ? 0 : na);
    EXPECT_EQ(l.b.count, c.consume.b ? 0 : nb);
    if (!c.consume.a) {
      EXPECT_EQ(Bytes(Events(l.a)), Bytes(ea));
    }
    if (!c.consume.b) {
      EXPECT_EQ(Bytes(Events(l.b)), Bytes(eb));
    }
    EXPECT_TRUE(HeapCheck());
  }
}

TEST_F(MergeStreamsTest, AMergeWithoutMemoryLeavesTheSourcesAsTheyWere) {
  for (const Consume& c : kAllConsumes) {
    MakeHeap(8192);
    Layout l;
    BuildLayout(l, 3000, 1000, true, 64);
    if (HasFatalFailure()) return;
    ASSERT_LT(HeapFreeTotal(), 1000u * 8);
    const Handle ha = l.a.handle, hb = l.b.handle;
    const auto ea = Events(l.a), eb = Events(l.b);
    Stream d = Make({7});
    EXPECT_FALSE(MergeStreams(d, l.a, c.a, l.b, c.b, 5)) << c.a << c.b;
    EXPECT_EQ(d.handle, kNullHandle);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(l.a.handle, ha);
    EXPECT_EQ(l.b.handle, hb);
    EXPECT_EQ(Bytes(Events(l.a)), Bytes(ea));
    EXPECT_EQ(Bytes(Events(l.b)), Bytes(eb));
    EXPECT_TRUE(HeapCheck());
  }
}

TEST_F(MergeStreamsTest, AMergePastTheLimitFailsAndKeepsTheSources) {
  MakeHeap(kDefaultDosParagraphs);
  struct Case {
    uint32_t na, nb;
  } sizes[] = {{40000, 25536}, {kMaxStreamEvents, kMaxStreamEvents}};
  for (const Case& size : sizes) {
    for (const Consume& c : kAllConsumes) {
      Stream a, b;
      ASSERT_NE(AllocStream(a, size.na), nullptr);
      ASSERT_NE(AllocStream(b, size.nb), nullptr);
      Event* pa = StreamEvents(a);
      for (uint32_t i = 0; i < size.na; ++i) pa[i] = Tagged(i, uint16_t(i));
      Event* pb = StreamEvents(b);
      for (uint32_t i = 0; i < size.nb; ++i) pb[i] = Tagged(i, uint16_t(i + 7));
      const auto ea = Events(a), eb = Events(b);
      Stream d = Make({3});
      EXPECT_FALSE(MergeStreams(d, a, c.a, b, c.b, 0)) << size.na << "+" << size.nb;
      EXPECT_EQ(d.handle, kNullHandle);
      EXPECT_EQ(Bytes(Events(a)), Bytes(ea));
      EXPECT_EQ(Bytes(Events(b)), Bytes(eb));
      FreeStream(a);
      FreeStream(b);
    }
  }
}

TEST_F(MergeStreamsTest, AMergeAtTheLimitSucceeds) {
  MakeHeap(kDefaultDosParagraphs);
  Stream a, b;
  ASSERT_NE(AllocStream(a, 40000), nullptr);
  ASSERT_NE(AllocStream(b, 25535), nullptr);
  std::memset(StreamEvents(a), 0, 40000 * 8);
  std::memset(StreamEvents(b), 0, 25535 * 8);
  Stream d;
  ASSERT_TRUE(MergeStreams(d, a, true, b, true, 0));
  EXPECT_EQ(d.count, kMaxStreamEvents);
  FreeStream(d);
}

TEST_F(MergeStreamsTest, ADestinationThatIsASourceTakesTheMerge) {
  Stream a = Make({10, 30}, 0);
  Stream b = Make({20}, 100);
  ASSERT_TRUE(MergeStreams(a, a, false, b, false, 0));
  EXPECT_EQ(Tags(a), (std::vector<uint16_t>{0, 100, 1}));
  EXPECT_EQ(Tags(b), std::vector<uint16_t>{100});
  ASSERT_TRUE(MergeStreams(b, a, false, b, false, 1));
  EXPECT_EQ(Tags(b), (std::vector<uint16_t>{0, 100, 100, 1}));
  EXPECT_EQ(a.count, 3);
  FreeStream(a);
  FreeStream(b);
}

TEST_F(MergeStreamsTest, AStreamMergedWithItselfDoublesItsEvents) {
  for (const Consume& c : kAllConsumes) {
    Stream a = Make({10, 20}, 0);
    Stream d;
    ASSERT_TRUE(MergeStreams(d, a, c.a, a, c.b, 0));
    EXPECT_EQ(Tags(d), (std::vector<uint16_t>{0, 0, 1, 1}));
    EXPECT_EQ(a.count, (c.a || c.b) ? 0 : 2);
    FreeStream(a);
    FreeStream(d);
  }
  EXPECT_TRUE(HeapCheck());
}

}  // namespace
}  // namespace melo
