// Shared by the playback tests: songs built event by event, and the
// program's playback on the emulated card with the manual clock, so that
// what each port sends is read back with the tick it was sent at.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/interface.h"
#include "midi/liverec.h"
#include "midi/playback.h"
#include "midi/scripted_port.h"
#include "platform/midicard.h"
#include "shell/userhooks.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "support/fixtures.h"
#include "support/scripted_backend.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
// platform/clock.h's ClockSource clashes with the clock-source enum of
// song/midivars.h: the two functions the tests use, as it declares them.
void SetClockSource(uint64_t (*source)());
uint32_t BiosTicks();
}  // namespace melo

namespace melo::testing {

inline Event Note(uint32_t tick, int channel, int key, int velocity, uint16_t duration) {
  return MakeEvent(tick, uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity), duration);
}

// Track t holds exactly these events (in time order) and sounds.
inline void SetTrack(int t, const std::vector<Event>& events, uint8_t flags = 0) {
  Track& track = g_song.tracks[t];
  FreeStream(track.events);
  if (!events.empty()) {
    Event* e = AllocStream(track.events, uint32_t(events.size()));
    ASSERT_NE(e, nullptr) << "no room for " << events.size() << " events";
    for (size_t i = 0; i < events.size(); ++i) e[i] = events[i];
  }
  track.flags = flags;
  ComputeSongEnd();
}

inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (uint8_t byte : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", text.empty() ? "" : " ", byte);
    text += b;
  }
  return text;
}

inline const MpuCallbacks& PlaybackCallbacks() {
  static const MpuCallbacks callbacks = {PlaybackRequest, LiveRecordByte, nullptr, PlaybackClock, PlaybackMeasureEnd,
                                          nullptr};
  return callbacks;
}

// An empty song on a heap of heap_paragraphs_, the virtual screen, the
// transport defaults (without the song position, which the tests that want
// it switch on) and playback forgotten; at the end everything is put back,
// whichever card the test used.
class PlaybackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartEmptySong(heap_paragraphs_));
    InitSysxSlots();  // the slots of an earlier test lie in a heap that is gone
    ASSERT_TRUE(StartVirtualScreen());
    InstallUserHooks();  // the message line and the beep on the virtual screen
    ResetTransportSettings();
    g_midi.send_song_position = false;
    ResetPlayback();
  }
  void TearDown() override {
    StopPlaying();
    // Back to the time base the next test's song starts with, while this
    // song's maps still exist.
    if (TimeBase() != 120) SetTimeBase(120, false);
    ResetPlayback();
    MpuShutdown();
    StopMidiCard();
    SetRedrawHandler(nullptr);
    g_midi = MidiSettings{};
    InitSysxSlots();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
  }

  // The scripted card of midi/scripted_port.h, found, with playback's
  // callbacks and no switches.
  static void StartScriptedCard() {
    ResetScriptedCard();
    MpuInit(&ScriptedPorts(), 2, 0x330, PlaybackCallbacks());
    MpuSetSwitch31(1);
    MpuSetSwitch32(1);
    ASSERT_EQ(MpuReset(), 1);
  }
  // A card that no longer answers: the driver counts it absent.
  static void LoseTheScriptedCard() {
    ResetScriptedCard();
    ::melo::testing::Card().forced_status = 0x40;
    ASSERT_EQ(MpuReset(), 0);
  }

  // The emulated card on its own thread in real time, on `backend`, found
  // as the program finds it (0x31: no MIDI clock at the outputs), the
  // engine started.
  static void StartRealTimeCard(ScriptedBackend& backend) {
    ASSERT_TRUE(StartMidiCard(backend.backend()));
    MpuInit(&EmulatedCardPorts(), 2, 0x330, PlaybackCallbacks());
    MpuSetSwitch32(1);
    MpuSetSwitch31(0);
    ASSERT_TRUE(DetectMidiInterface());
    StartPlaybackEngine();
  }

  uint32_t heap_paragraphs_ = 1u << 16;  // 1 MiB of song memory
};

// Playback on the emulated card.
class PlayOnCardTest : public PlaybackFixture {
 protected:
  // The card with `ports` outputs found as the program finds it (0x31: no
  // MIDI clock at the outputs), the engine started.
  void StartCard(int ports = 1) {
    backend_ = std::make_unique<ScriptedBackend>(ports);
    StartManualMidiCard(backend_->backend());
    MpuInit(&EmulatedCardPorts(), 2, 0x330, PlaybackCallbacks());
    MpuSetSwitch32(1);
    MpuSetSwitch31(0);
    ASSERT_TRUE(DetectMidiInterface());
    StartPlaybackEngine();
    backend_->Take();
  }

  // Plays from Now; the ticks of what is heard count from here.
  void Play() {
    start_ = MidiCardTicks();
    ASSERT_TRUE(PlayFromNow());
  }

  // Advances the card n ticks, one at a time with the transport check
  // between, as the main loop would.
  void Run(uint32_t ticks, uint32_t step = 1) {
    for (uint32_t done = 0; done < ticks; done += step) {
      AdvanceMidiCard(step);
      TransportCheck();
    }
  }

  // "@tick bytes" (with "pN " first when several ports) for every message
  // sent since the last call.
  std::vector<std::string> Heard(bool with_port = false) {
    std::vector<std::string> lines;
    for (const SentMessage& m : backend_->Take()) {
      std::string line = with_port ? "p" + std::to_string(m.port) + " " : "";
      line += "@" + std::to_string(int64_t(m.tick) - int64_t(start_)) + " " + HexBytes(m.bytes);
      lines.push_back(line);
    }
    return lines;
  }

  std::vector<SentMessage> TakeSent() { return backend_->Take(); }

  std::unique_ptr<ScriptedBackend> backend_;
  uint64_t start_ = 0;
};

}  // namespace melo::testing
