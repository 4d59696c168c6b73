/*
 * Captures the song model's driver calls as text lines and its redraw requests as or-ed bits. The
 * hooks have no context argument, so they reach the installed recorder through file-wide pointers,
 * which allow one recorder of each kind at a time. Changes outside a hold are found by comparing
 * copies of the track parameters: the outermost release takes a copy, and the next outermost hold
 * compares the tracks with it.
 */
#include "support/song_recorders.h"

#include "song/driverlink.h"
#include "song/redraw.h"
#include "song/tracks.h"

namespace melo::testing {
namespace {

std::vector<std::string>* g_calls = nullptr;
DriverRecorder* g_recorder = nullptr;
uint16_t* g_bits = nullptr;

void Add(const std::string& line) {
  if (g_calls) g_calls->push_back(line);
}

std::vector<DriverRecorder::Parameters> TakeParameters() {
  std::vector<DriverRecorder::Parameters> all;
  for (const Track& t : g_song.tracks)
    all.push_back({t.flags, t.key_plus, t.vel_plus, t.forced_channel, t.patch, t.loop_count, t.time_offset, t.port});
  return all;
}

// What differs between two takes, one line per field.
void Differences(const std::vector<DriverRecorder::Parameters>& before,
                 const std::vector<DriverRecorder::Parameters>& after, std::vector<std::string>* lines) {
  for (size_t t = 0; t < before.size() && t < after.size(); ++t) {
    const DriverRecorder::Parameters& a = before[t];
    const DriverRecorder::Parameters& b = after[t];
    auto check = [&](const char* name, int old_value, int new_value) {
      if (old_value != new_value)
        lines->push_back("track " + std::to_string(t) + " " + name + " " + std::to_string(old_value) + " -> " +
                         std::to_string(new_value));
    };
    check("flags", a.flags, b.flags);
    check("key+", a.key_plus, b.key_plus);
    check("vel+", a.vel_plus, b.vel_plus);
    check("channel", a.forced_channel, b.forced_channel);
    check("patch", a.patch, b.patch);
    check("loop", a.loop_count, b.loop_count);
    check("offset", a.time_offset, b.time_offset);
    check("port", a.port, b.port);
  }
}

}  // namespace

// Outside the unnamed namespace, because DriverRecorder names melo::testing::RecorderLink as its
// friend.
struct RecorderLink {
  static void Hold(bool hold) {
    DriverRecorder* r = g_recorder;
    if (!r) return;
    if (hold) {
      // Holds nest: hold, hold, release, release takes the depth through 1, 2, 1, 0, so the
      // comparison runs at the first step and the new copy is made at the last. A release at depth
      // 0 is ignored.
      if (r->depth_++ == 0) {
        ++r->holds_;
        // Whatever differs now from the last release was changed while no hold was in force. This
        // is the net change, with old and new value.
        Differences(r->released_, TakeParameters(), &r->unheld_);
      }
    } else if (r->depth_ > 0 && --r->depth_ == 0) {
      r->released_ = TakeParameters();
    }
  }
};

namespace {

// The entries are matched to DriverLink's members by position, so their order must follow that
// struct.
const DriverLink kRecorder = {
    [](int beats, int clocks) { Add("meter " + std::to_string(beats) + " " + std::to_string(clocks)); },
    [](int tempo) { Add("tempo " + std::to_string(tempo)); },
    [](uint8_t ratio) { Add("ratio " + std::to_string(ratio)); },
    [](int base) { Add("timebase " + std::to_string(base)); },
    [](uint32_t frames) { Add("offset " + std::to_string(frames)); },
    [](int port, const uint8_t* bytes, int length) {
      std::string line = "send " + std::to_string(port);
      for (int i = 0; i < length; ++i) line += " " + std::to_string(bytes[i]);
      Add(line);
    },
    [](int slot) { Add("sysx " + std::to_string(slot)); },
    RecorderLink::Hold,
};

}  // namespace

DriverRecorder::DriverRecorder() : released_(TakeParameters()) {
  // The pointers are set before the link is installed, so that the first call already finds its
  // recorder; the destructor removes the link first.
  g_calls = &calls_;
  g_recorder = this;
  SetDriverLink(&kRecorder);
}

DriverRecorder::~DriverRecorder() {
  SetDriverLink(nullptr);
  g_calls = nullptr;
  g_recorder = nullptr;
}

std::vector<std::string> DriverRecorder::unheld_changes() const {
  std::vector<std::string> lines = unheld_;
  // Adds what changed since the last release without storing it, so asking twice gives no
  // duplicates. During a hold, differences are allowed and left out.
  if (depth_ == 0) Differences(released_, TakeParameters(), &lines);
  return lines;
}

RedrawRecorder::RedrawRecorder() {
  g_bits = &bits_;
  // A lambda without captures, so the bits go through g_bits.
  SetRedrawHandler([](uint16_t bits) {
    if (g_bits) *g_bits |= bits;
  });
}

RedrawRecorder::~RedrawRecorder() {
  SetRedrawHandler(nullptr);
  g_bits = nullptr;
}

}  // namespace melo::testing
