// Playback in real time: the card on its own thread answers its requests
// from the song while the main program changes the tracks' play parameters
// as the Track menu, the selection and solo may while playing. Every note
// still ends, and (in the ThreadSanitizer build) the two threads never meet
// on a parameter unordered.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "edit/trackcmds.h"
#include "shell/trackmenu.h"
#include "midi/play_fixture.h"
#include "platform/virtualterm.h"
#include "song/tempo.h"

namespace melo {
namespace {

using testing::Note;
using testing::SetTrack;

class PlaybackThreadsTest : public testing::PlaybackFixture {
 protected:
  std::unique_ptr<testing::ScriptedBackend> backend_;
};

// A number for the next prompt: the digits, then Return.
void Type(const std::string& text) {
  for (char c : text) VirtualScriptKey(static_cast<uint8_t>(c));
  VirtualScriptKey(kKeyEnter);
}

TEST_F(PlaybackThreadsTest, TrackChangesWhileTheCardsThreadPlaysKeepEveryNoteEnded) {
  backend_ = std::make_unique<testing::ScriptedBackend>(1);
  StartRealTimeCard(*backend_);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SetTempo(g_tempo, 0, 250, false));
  // Eight tracks of short notes on their own channels, about half a second.
  for (int t = 0; t < 8; ++t) {
    std::vector<Event> notes;
    for (uint32_t tick = uint32_t(t); tick < 240; tick += 12) notes.push_back(Note(tick, t, 48 + t, 90, 6));
    SetTrack(t, notes);
  }
  ASSERT_TRUE(PlayFromNow());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int round = 0;
  while (g_song.playing && std::chrono::steady_clock::now() < limit) {
    const int track = round % 8;
    g_song.current_track = uint16_t(track);
    switch (round++ % 9) {
      case 0: SoloTrack(track); break;
      case 1: UnsoloTracks(); break;
      case 2: ToggleTrackSelection(track); break;
      case 3: TrackStatusCommand(); break;
      case 4: Type(std::to_string(track % 3 - 1)); TrackKeyPlusCommand(); break;
      case 5: Type(std::to_string(track * 5)); TrackVelPlusCommand(); break;
      case 6: Type(std::to_string(track % 2 ? track + 1 : 0)); TrackChannelCommand(); break;
      case 7: Type("2"); TrackLoopCommand(); break;
      case 8: SelectAllTracks(round % 2 == 0); break;
    }
    TransportCheck();
  }
  ASSERT_FALSE(g_song.playing) << "the song did not end";
  // Every note-on the card sent has its note-off, whatever changed meanwhile.
  std::map<std::pair<int, int>, int> sounding;
  int note_ons = 0;
  for (const testing::SentMessage& m : backend_->Take()) {
    if (m.bytes.size() != 3) continue;
    const int kind = m.bytes[0] & 0xF0;
    const std::pair<int, int> note{m.bytes[0] & 15, m.bytes[1]};
    if (kind == 0x90 && m.bytes[2] != 0) {
      ++sounding[note];
      ++note_ons;
    } else if (kind == 0x80 || kind == 0x90) {
      --sounding[note];
    }
  }
  EXPECT_GT(note_ons, 0);
  for (const auto& [note, count] : sounding)
    EXPECT_EQ(count, 0) << "channel " << note.first + 1 << " key " << note.second;
  EXPECT_GT(round, 9);
}

}  // namespace
}  // namespace melo
