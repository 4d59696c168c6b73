// The built-in synthesizer playing live through a private PulseAudio
// server's null sink, recorded from the sink's monitor: a held scale must
// sound without a gap of exact silence (the sign of a buffer that ran dry),
// and MELOAUDIOBUF chooses the buffer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/midibackend.h"
#include "support/pulse_server.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

using testing::kPulseRate;

constexpr uint64_t kMs = 1'000'000;

uint64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

void SleepUntil(uint64_t ns) {
  timespec t{time_t(ns / 1'000'000'000u), long(ns % 1'000'000'000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

// MELOAUDIOBUF for one test, put back afterwards.
class AudioBufferSetting {
 public:
  explicit AudioBufferSetting(const char* value) {
    if (const char* old = getenv("MELOAUDIOBUF")) old_ = old, had_ = true;
    if (value)
      setenv("MELOAUDIOBUF", value, 1);
    else
      unsetenv("MELOAUDIOBUF");
  }
  ~AudioBufferSetting() {
    if (had_)
      setenv("MELOAUDIOBUF", old_.c_str(), 1);
    else
      unsetenv("MELOAUDIOBUF");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Gaps of exact silence (both channels zero for 0.5 ms or more) in the
// frames [from, to) of interleaved stereo samples, and the longest one.
struct Gaps {
  int count = 0;
  double longest_ms = 0;
};

Gaps SilentGaps(const std::vector<int16_t>& samples, size_t from, size_t to) {
  constexpr size_t kShortest = kPulseRate / 2000;  // 0.5 ms
  Gaps gaps;
  size_t run = 0;
  auto end_run = [&] {
    if (run >= kShortest) {
      ++gaps.count;
      gaps.longest_ms = std::max(gaps.longest_ms, run * 1000.0 / kPulseRate);
    }
    run = 0;
  };
  for (size_t frame = from; frame < to && 2 * frame + 1 < samples.size(); ++frame) {
    if (samples[2 * frame] == 0 && samples[2 * frame + 1] == 0)
      ++run;
    else
      end_run();
  }
  end_run();
  return gaps;
}

class SynthAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(pulse_.Start(dir_.path(), &why)) << why;
  }
  void TearDown() override {
    if (backend_) backend_->close(backend_->self);
    pulse_.Stop();
  }

  MidiBackend* OpenLive(std::string* notice) {
    SynthOptions live;  // no file: the system's audio
    return backend_ = OpenSynthBackend(live, notice, nullptr);
  }

  void Send(std::initializer_list<uint8_t> bytes, uint64_t due) {
    std::vector<uint8_t> b(bytes);
    SleepUntil(due);  // handed over at its due time, as the card does
    backend_->send(backend_->self, 0, b.data(), b.size(), due);
  }

  testing::ScratchDir dir_;
  testing::PulseServer pulse_;
  MidiBackend* backend_ = nullptr;
};

TEST_F(SynthAudioTest, AHeldScaleThroughPulseAudioSoundsWithoutGaps) {
  AudioBufferSetting setting(nullptr);  // the default buffer
  std::string notice;
  ASSERT_NE(OpenLive(&notice), nullptr) << notice << "\n" << MidiLibraryMessages();
  EXPECT_NE(MidiBackendInUse(backend_).find("PulseAudio"), std::string::npos) << MidiBackendInUse(backend_);
  std::string recording = dir_.path() + "/heard.raw";
  std::string why;
  ASSERT_TRUE(pulse_.StartRecording(recording, &why)) << why;

  // An organ (it sounds as long as a key is held), eight notes of half a
  // second, each taken over by the next without a break: four seconds.
  constexpr int kNotes = 8;
  constexpr uint64_t kNoteNs = 500 * kMs;
  const uint8_t keys[kNotes] = {60, 62, 64, 65, 67, 69, 71, 72};
  uint64_t start = Now() + 200 * kMs;
  Send({0xC0, 19}, start - 100 * kMs);
  for (int i = 0; i < kNotes; ++i) {
    uint64_t on = start + uint64_t(i) * kNoteNs;
    Send({0x90, keys[i], 100}, on);
    if (i > 0) Send({0x80, keys[i - 1], 64}, on + 5 * kMs);
  }
  Send({0x80, keys[kNotes - 1], 64}, start + kNotes * kNoteNs);
  SleepUntil(start + kNotes * kNoteNs + 500 * kMs);
  backend_->close(backend_->self);
  backend_ = nullptr;
  pulse_.StopRecording();

  std::vector<int16_t> samples = testing::ReadRawSamples(recording);
  size_t frames = samples.size() / 2;
  size_t first = 0;
  while (first < frames && std::abs(int(samples[2 * first])) < 64) ++first;
  ASSERT_LT(first, frames) << "nothing was heard at the sink";
  // While keys are held: from 100 ms after the first sound to 100 ms
  // before the last key is let go.
  size_t from = first + kPulseRate / 10;
  size_t to = first + size_t(kNotes * kNoteNs / kMs) * kPulseRate / 1000 - kPulseRate / 10;
  ASSERT_LE(to, frames) << "the recording ends before the scale does (sound from frame " << first << " of " << frames << ")";
  Gaps gaps = SilentGaps(samples, from, to);
  EXPECT_EQ(gaps.count, 0) << "the longest gap: " << gaps.longest_ms << " ms";
  // And it sounds throughout: every 50 ms slice holds a loud sample.
  for (size_t slice = from; slice + kPulseRate / 20 <= to; slice += kPulseRate / 20) {
    int peak = 0;
    for (size_t f = slice; f < slice + kPulseRate / 20; ++f) peak = std::max(peak, std::abs(int(samples[2 * f])));
    ASSERT_GE(peak, 500) << "silent at " << (slice - first) * 1000 / kPulseRate << " ms";
  }
}

TEST_F(SynthAudioTest, MeloaudiobufChoosesTheBufferAndABadValueIsSaidSo) {
  const struct {
    const char* value;
    bool opens;
  } cases[] = {
      {"", true},           {"512x8", true},     {"64x16", true},   {"1024", true},  {"8192x64", true},
      {"abc", false},       {"512x", false},     {"32x8", false},   {"512x1", false}, {"9000x8", false},
      {"512x8 ", false},    {"-512x8", false},   {"512*8", false},  {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MELOAUDIOBUF=") + c.value);
    AudioBufferSetting setting(c.value);
    std::string notice;
    MidiBackend* b = OpenLive(&notice);
    if (c.opens) {
      EXPECT_NE(b, nullptr) << notice;
    } else {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(notice, std::string("Synthesizer: MELOAUDIOBUF=") + c.value +
                            " is not an audio buffer: use FRAMESxPERIODS, for example 512x8 (64 to 8192 frames, 2 "
                            "to 64 periods)");
    }
    if (b) b->close(b->self);
    backend_ = nullptr;
  }
}

}  // namespace
}  // namespace melo
