// The queue between the card and a back end, alone and behind the raw and
// log back ends: the card's side never waits for a reader that has stopped
// reading, a full queue drops and counts, and in normal use nothing is lost.
#include "platform/midibackend_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/midibackend.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

// A SysEx whose data bytes carry the number n (seven bits at a time) and
// then filler, `length` bytes in all.
std::vector<uint8_t> Numbered(uint32_t n, size_t length) {
  std::vector<uint8_t> m(length, 0x55);
  m[0] = 0xF0;
  for (int i = 0; i < 4; ++i) m[size_t(1 + i)] = uint8_t((n >> (7 * i)) & 0x7F);
  m[length - 1] = 0xF7;
  return m;
}

uint32_t NumberOf(const uint8_t* m) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 7) | m[1 + i];
  return n;
}

TEST(MidiQueue, KeepsMessagesWholeAndInOrderAcrossTheRingsEndAndDropsWhatDoesNotFit) {
  MidiQueue q;
  ASSERT_TRUE(q.Allocate(100));  // rounded up to 128 bytes
  EXPECT_EQ(q.Largest(), 128u - sizeof(QueuedMidi));
  uint8_t out[128];
  QueuedMidi h;
  EXPECT_FALSE(q.Front(&h));
  EXPECT_FALSE(q.Pop(&h, out));
  // Round after round, so that headers and bytes wrap around the end.
  for (uint32_t round = 0; round < 20; ++round) {
    std::vector<uint8_t> a = Numbered(round, 30), b = Numbered(round + 100, 40);
    ASSERT_TRUE(q.Push(1, a.data(), a.size(), 1000 + round));
    ASSERT_TRUE(q.Push(3, b.data(), b.size(), 2000 + round));
    // 46 + 56 bytes are in; another 40-byte message does not fit.
    EXPECT_FALSE(q.Push(0, b.data(), b.size(), 0));
    EXPECT_EQ(q.Dropped(), round + 1);
    ASSERT_TRUE(q.Front(&h));
    EXPECT_EQ(h.time_ns, 1000 + round);
    ASSERT_TRUE(q.Pop(&h, out));
    EXPECT_EQ(h.port, 1u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + h.length), a);
    ASSERT_TRUE(q.Pop(&h, out));
    EXPECT_EQ(h.port, 3u);
    EXPECT_EQ(h.time_ns, 2000 + round);
    EXPECT_EQ(std::vector<uint8_t>(out, out + h.length), b);
    EXPECT_FALSE(q.Pop(&h, out));
  }
  // Larger than the whole queue: never fits.
  std::vector<uint8_t> huge = Numbered(7, 200);
  EXPECT_FALSE(q.Push(0, huge.data(), huge.size(), 0));
  EXPECT_EQ(q.Dropped(), 21u);
}

TEST(MidiQueue, AMessageCanBeTakenInPiecesAfterItsHeader) {
  MidiQueue q;
  ASSERT_TRUE(q.Allocate(256));
  std::vector<uint8_t> m = Numbered(5, 100);
  ASSERT_TRUE(q.Push(2, m.data(), m.size(), 77));
  QueuedMidi h;
  ASSERT_TRUE(q.Front(&h));
  q.TakeHeader();
  std::vector<uint8_t> got(m.size());
  q.Take(got.data(), 60);
  q.Take(got.data() + 60, 40);
  EXPECT_EQ(got, m);
  EXPECT_FALSE(q.Front(&h));
}

// One producer and one consumer at full speed: every message arrives whole
// and in order, or was dropped and counted.
TEST(MidiQueue, AProducerAndAConsumerOnTwoThreadsLoseNothingUncounted) {
  MidiQueue q;
  ASSERT_TRUE(q.Allocate(4096));
  constexpr uint32_t kCount = 200000;
  std::thread consumer;
  std::vector<uint32_t> seen;
  std::atomic<bool> produced{false};
  consumer = std::thread([&] {
    uint8_t out[4096];
    QueuedMidi h;
    for (;;) {
      bool done = produced.load();
      while (q.Pop(&h, out)) {
        if (h.length != 6 + h.port * 7 || out[0] != 0xF0 || out[h.length - 1] != 0xF7) {
          seen.push_back(~0u);  // a torn message
          continue;
        }
        seen.push_back(NumberOf(out));
      }
      if (done) return;
    }
  });
  for (uint32_t n = 0; n < kCount; ++n) {
    std::vector<uint8_t> m = Numbered(n, 6 + (n % 4) * 7);
    q.Push(int(n % 4), m.data(), m.size(), n);
  }
  produced = true;
  consumer.join();
  EXPECT_EQ(seen.size() + q.Dropped(), kCount);
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << "at " << i;
}

// ---------------------------------------------------------------------------
// The raw and log back ends on a FIFO.

struct FifoCase {
  const char* scheme;
  // The numbers of the messages in what the reader got, in order.
  std::vector<uint32_t> (*numbers)(const std::string& text);
};

std::vector<uint32_t> RawNumbers(const std::string& text) {
  std::vector<uint32_t> numbers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\xF7', at);
    if (text[at] != '\xF0' || end == std::string::npos) {
      numbers.push_back(~0u);
      break;
    }
    numbers.push_back(NumberOf(reinterpret_cast<const uint8_t*>(text.data() + at)));
    at = end + 1;
  }
  return numbers;
}

std::vector<uint32_t> LogNumbers(const std::string& text) {
  std::vector<uint32_t> numbers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    uint64_t time;
    int port;
    fields >> time >> port;
    std::vector<uint8_t> bytes;
    unsigned value;
    while (fields >> std::hex >> value) bytes.push_back(uint8_t(value));
    numbers.push_back(bytes.size() > 5 && bytes[0] == 0xF0 && time == NumberOf(bytes.data()) ? NumberOf(bytes.data())
                                                                                               : ~0u);
  }
  return numbers;
}

const FifoCase kFifoCases[] = {{"raw:", RawNumbers}, {"log:", LogNumbers}};

// Everything the reader end gets until every writer has closed.
std::string ReadToEnd(int fd) {
  std::string all;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 10'000) <= 0) break;  // nothing for ten seconds: stuck
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0)
      all.append(chunk, size_t(n));
    else if (n == 0 || errno != EAGAIN)
      break;
  }
  return all;
}

class FifoBackendTest : public ::testing::Test {
 protected:
  // The back end on a FIFO whose reader is open (and reads nothing yet).
  MidiBackend* Open(const FifoCase& c) {
    fifo_ = dir_.path() + "/midi.fifo";
    unlink(fifo_.c_str());
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader_, 0);
    std::string notice;
    MidiBackend* b = OpenMidiBackend((std::string(c.scheme) + fifo_).c_str(), &notice);
    EXPECT_NE(b, nullptr) << notice;
    return b;
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }

  testing::ScratchDir dir_;
  std::string fifo_;
  int reader_ = -1;
};

void SendNumbered(MidiBackend* b, uint32_t count, size_t length) {
  for (uint32_t n = 0; n < count; ++n) {
    std::vector<uint8_t> m = Numbered(n, length);
    b->send(b->self, 0, m.data(), m.size(), n);
  }
}

TEST_F(FifoBackendTest, AReaderThatReadsAlongGetsEveryMessage) {
  for (const FifoCase& c : kFifoCases) {
    SCOPED_TRACE(c.scheme);
    MidiBackend* b = Open(c);
    ASSERT_NE(b, nullptr);
    std::future<std::string> got = std::async(std::launch::async, ReadToEnd, reader_);
    constexpr uint32_t kCount = 3000;  // 600 KB through a 64 KB pipe
    SendNumbered(b, kCount, 200);
    b->close(b->self);
    std::vector<uint32_t> numbers = c.numbers(got.get());
    ASSERT_EQ(numbers.size(), kCount);
    for (uint32_t n = 0; n < kCount; ++n) ASSERT_EQ(numbers[n], n);
    close(reader_);
    reader_ = -1;
  }
}

TEST_F(FifoBackendTest, AReaderThatStopsReadingNeverHoldsUpTheSenderAndAFullQueueDropsAndCounts) {
  for (const FifoCase& c : kFifoCases) {
    SCOPED_TRACE(c.scheme);
    MidiBackend* b = Open(c);
    ASSERT_NE(b, nullptr);
    // More than the pipe and the queue hold together, while nothing reads.
    constexpr uint32_t kCount = 3000;
    constexpr size_t kLength = 1000;
    std::future<void> sent = std::async(std::launch::async, SendNumbered, b, kCount, kLength);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the sender waited for the reader";
    uint64_t dropped = MidiBackendDropped(b);
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, kCount);
    // The reader comes back: what was queued arrives, whole and in order.
    std::future<std::string> got = std::async(std::launch::async, ReadToEnd, reader_);
    b->close(b->self);
    std::vector<uint32_t> numbers = c.numbers(got.get());
    EXPECT_EQ(numbers.size(), kCount - dropped);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers[0], 0u);
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_LT(numbers[i - 1], numbers[i]) << "at " << i;
    close(reader_);
    reader_ = -1;
  }
}

}  // namespace
}  // namespace melo
