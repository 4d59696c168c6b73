#include "support/song_recorders.h"

#include "song/driverlink.h"
#include "song/redraw.h"

namespace melo::testing {
namespace {

std::vector<std::string>* g_calls = nullptr;
uint16_t* g_bits = nullptr;

void Add(const std::string& line) {
  if (g_calls) g_calls->push_back(line);
}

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
};

}  // namespace

DriverRecorder::DriverRecorder() {
  g_calls = &calls_;
  SetDriverLink(&kRecorder);
}

DriverRecorder::~DriverRecorder() {
  SetDriverLink(nullptr);
  g_calls = nullptr;
}

RedrawRecorder::RedrawRecorder() {
  g_bits = &bits_;
  SetRedrawHandler([](uint16_t bits) {
    if (g_bits) *g_bits |= bits;
  });
}

RedrawRecorder::~RedrawRecorder() {
  SetRedrawHandler(nullptr);
  g_bits = nullptr;
}

}  // namespace melo::testing
