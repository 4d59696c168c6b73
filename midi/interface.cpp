#include "midi/interface.h"

#include <cstdint>
#include <limits>

#include "midi/driver.h"
#include "midi/liverec.h"
#include "midi/playback.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {
namespace {

MidiBackend* g_backend = nullptr;
bool g_card_running = false;

// The tempo map's rounding of a cue up to the next sixteenth note.
uint32_t CueAtSixteenth(int32_t* frame) {
  uint32_t frames = *frame < 0 ? 0 : uint32_t(*frame);
  const uint32_t position = SongPositionForFrame(g_tempo, frames);
  constexpr uint32_t kMax = uint32_t(std::numeric_limits<int32_t>::max());
  *frame = int32_t(frames > kMax ? kMax : frames);
  return position;
}

// Playback answers the data requests and counts the clock; the record data
// goes to live recording, which ignores it while nothing records; the
// librarian gives its routine as it comes, and until then what the card
// sends it is dropped.
const MpuCallbacks kProgramCallbacks = {PlaybackRequest, LiveRecordByte, nullptr, PlaybackClock, PlaybackMeasureEnd,
                                        CueAtSixteenth};

}  // namespace

void StartMidiInterface(const char* choice, int line, int base, std::string* notice) {
  std::string reason;
  g_backend = OpenMidiBackend(choice, &reason);
  if (notice) *notice = g_backend ? "" : reason;
  g_card_running = StartMidiCard(g_backend);
  MpuInit(&EmulatedCardPorts(), line, base, kProgramCallbacks);
}

std::string MidiInterfaceBackend() { return MidiBackendInUse(g_backend); }

void StopMidiInterface() {
  MpuShutdown();
  if (g_card_running) StopMidiCard();
  g_card_running = false;
  if (g_backend && g_backend->close) g_backend->close(g_backend->self);
  g_backend = nullptr;
}

void SuspendMidiInterface() { MpuShutdown(); }

void ResumeMidiInterface(int line, int base) { MpuInit(&EmulatedCardPorts(), line, base, kProgramCallbacks); }

bool DetectMidiInterface() {
  for (int attempt = 0; attempt < kInterfaceResetAttempts; ++attempt) {
    if (MpuReset()) return true;
  }
  return false;
}

void SendTransportSettings() {
  const int preset = g_song.settings.tempo_ratio_preset <= 2 ? g_song.settings.tempo_ratio_preset : 1;
  MpuSetRelativeTempo(g_song.settings.tempo_ratios[preset]);
  MpuSetThru(g_midi.thru);
  MpuSetChannelMask(g_midi.record_channels);
  MpuSetRecordFilter(g_midi.record_filter);
  MpuSetTimeBase(TimeBase());
  MpuSetClockSource(g_midi.clock_source);
}

void SendMidiSettings() {
  const uint32_t now = g_song.settings.now;
  SendTempoAt(g_tempo, now, true);
  SendMeterAt(g_meter, now, true);
  SendTransportSettings();
}

bool RouteThruPorts(uint8_t mask) { return MpuSetThruPorts(mask, 1) != 0; }

}  // namespace melo
