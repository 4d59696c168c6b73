// Playback under load, on the emulated card: more pending note-offs than a
// play track has room for, more System Exclusive events than the queue
// holds, and a dense song of 256 tracks and 100,000 events in chords of 32
// long notes, played through and stopped in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "song/markers.h"
#include "song/sysxslots.h"
#include "song/tracks.h"

namespace melo {
namespace {

using testing::Note;
using testing::SentMessage;
using testing::SetTrack;
using Lines = std::vector<std::string>;

bool IsNoteOn(const SentMessage& m) { return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0; }
bool IsNoteOff(const SentMessage& m) {
  return m.bytes.size() == 3 && ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0));
}

class PlaybackStressTest : public testing::PlayOnCardTest {
 protected:
  PlaybackStressTest() { heap_paragraphs_ = 1u << 18; }  // 4 MiB
};

TEST_F(PlaybackStressTest, WhenEveryNoteOffPlaceIsTakenTheEarliestNoteEndsEarlyAndNoneIsLost) {
  StartCard();
  constexpr uint32_t kNotes = kNoteOffRoom + 8;
  constexpr uint16_t kLong = 6000;
  std::vector<Event> events;
  auto channel = [](uint32_t i) { return int((i / 128) % 16); };
  for (uint32_t i = 0; i < kNotes; ++i) events.push_back(Note(i, channel(i), int(i % 128), 100, kLong));
  SetTrack(0, events);
  Play();
  Run(kNotes + kLong + 100, 100);
  EXPECT_FALSE(g_song.playing);

  Lines expected;
  auto on = [&](uint32_t i, uint32_t tick) {
    char text[32];
    std::snprintf(text, sizeof text, "@%u 9%X %02X 64", tick, channel(i), i % 128);
    expected.push_back(text);
  };
  auto off = [&](uint32_t i, uint32_t tick) {
    char text[32];
    std::snprintf(text, sizeof text, "@%u 9%X %02X 00", tick, channel(i), i % 128);
    expected.push_back(text);
  };
  for (uint32_t i = 0; i < kNoteOffRoom; ++i) on(i, i);
  for (uint32_t i = kNoteOffRoom; i < kNotes; ++i) {
    off(i - kNoteOffRoom, i);  // no room: the earliest pending note ends first
    on(i, i);
  }
  for (uint32_t i = kNotes - kNoteOffRoom; i < kNotes; ++i) off(i, i + kLong);
  EXPECT_EQ(Heard(), expected);
}

TEST_F(PlaybackStressTest, AFullSysxQueueHoldsItsPlayTrackBackAndLosesNothing) {
  StartCard();
  constexpr int kBanks = 20;
  std::vector<Event> events;
  for (int bank = 0; bank < kBanks; ++bank) {
    const uint8_t message[] = {0xF0, 0x7D, uint8_t(bank), 0xF7};
    ASSERT_TRUE(SetSysxSlotData(bank, message, sizeof message));
    events.push_back(MakeEvent(uint32_t(bank), 0xF0, uint8_t(bank), 0));
  }
  events.push_back(Note(30, 0, 60, 100, 5));
  SetTrack(0, events);
  Play();
  AdvanceMidiCard(40);  // no transport check meanwhile: nothing sends the banks
  EXPECT_EQ(QueuedSysxBanks(), kSysxQueueSize);
  EXPECT_EQ(Heard(), Lines{});  // the note waits behind the bank that found no room

  TransportCheck();
  Lines first;
  for (int bank = 0; bank < int(kSysxQueueSize); ++bank) {
    char text[32];
    std::snprintf(text, sizeof text, "@40 F0 7D %02X F7", bank);
    first.push_back(text);
  }
  EXPECT_EQ(Heard(), first);
  EXPECT_EQ(QueuedSysxBanks(), 0u);

  AdvanceMidiCard(10);
  TransportCheck();
  Lines rest, notes;
  for (const std::string& line : Heard()) (line.find(" F0 ") != std::string::npos ? rest : notes).push_back(line);
  Lines banks;
  for (const std::string& line : rest) banks.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(banks, (Lines{"F0 7D 10 F7", "F0 7D 11 F7", "F0 7D 12 F7", "F0 7D 13 F7"}));
  // The note comes, late but once, and ends.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].substr(notes[0].find(' ')), " 90 3C 64");
  EXPECT_EQ(notes[1].substr(notes[1].find(' ')), " 90 3C 00");
}

TEST_F(PlaybackStressTest, AQueuedBankThatIsEmptyOrNoSlotSendsNothing) {
  StartCard();
  const uint8_t message[] = {0xF0, 0x7D, 0x01, 0xF7};
  ASSERT_TRUE(SetSysxSlotData(1, message, sizeof message));
  SetTrack(0, {MakeEvent(0, 0xF0, 5, 0), MakeEvent(1, 0xF0, 99, 0), MakeEvent(2, 0xF0, 1, 0)});
  Play();
  Run(5);
  EXPECT_EQ(Heard().size(), 1u);
}

// The dense song: track t holds chords of 32 notes every 96 ticks, from tick
// t mod 96, on channel t mod 16, each note four to seven chords long, so
// that a play track has more notes pending than it has room for; 100,000
// events in all.
struct DenseSong {
  std::vector<std::tuple<uint32_t, int, int, int>> note_ons;  // tick, channel, key, velocity
  uint32_t end = 0;
  // The most notes sounding at once on the first play track (tracks 0, 8,
  // 16, ...), which has to end them all.
  uint32_t most_pending = 0;
};

DenseSong BuildDenseSong() {
  DenseSong song;
  constexpr int kChord = 32, kTotal = 100000;
  const int chords = kTotal / kChord;  // 3125
  for (int t = 0; t < kTrackCount; ++t) {
    const int count = chords / kTrackCount + (t < chords % kTrackCount ? 1 : 0);
    std::vector<Event> events;
    for (int c = 0; c < count; ++c) {
      const uint32_t tick = uint32_t(c * 96 + t % 96);
      for (int j = 0; j < kChord; ++j) {
        const int key = 30 + j + t % 5, velocity = 1 + (t * 7 + j) % 127, channel = t % 16;
        const uint16_t duration = uint16_t(400 + (t % 7) * 50 + j);
        events.push_back(Note(tick, channel, key, velocity, duration));
        song.note_ons.emplace_back(tick, channel, key, velocity);
        song.end = std::max(song.end, tick + duration);
      }
    }
    SetTrack(t, events);
  }
  std::sort(song.note_ons.begin(), song.note_ons.end());
  std::vector<int> pending(song.end + 2, 0);
  for (int t = 0; t < kTrackCount; t += kPlayTracks) {
    const Event* e = StreamEvents(g_song.tracks[t].events);
    for (uint16_t i = 0; i < g_song.tracks[t].events.count; ++i)
      for (uint32_t tick = EventTime(e[i]); tick < EventTime(e[i]) + EventDuration(e[i]); ++tick) ++pending[tick];
  }
  song.most_pending = uint32_t(*std::max_element(pending.begin(), pending.end()));
  return song;
}

TEST_F(PlaybackStressTest, ADenseSongPlaysEveryNoteOnTimeAndEndsEveryOneInOrder) {
  StartCard();
  const DenseSong song = BuildDenseSong();
  ASSERT_EQ(song.note_ons.size(), 100000u);
  ASSERT_GT(song.most_pending, kNoteOffRoom);  // notes end early to make room
  Play();
  Run(song.end + 200, 50);
  EXPECT_FALSE(g_song.playing);

  std::vector<std::tuple<uint32_t, int, int, int>> heard_ons;
  std::map<std::pair<int, int>, int> sounding;  // channel and key: note-ons not yet ended
  bool order_kept = true;
  size_t offs = 0;
  for (const SentMessage& m : TakeSent()) {
    const int channel = m.bytes[0] & 15, key = m.bytes.size() > 1 ? m.bytes[1] : -1;
    if (IsNoteOn(m)) {
      heard_ons.emplace_back(uint32_t(m.tick - start_), channel, key, m.bytes[2]);
      ++sounding[{channel, key}];
    } else if (IsNoteOff(m)) {
      ++offs;
      if (--sounding[{channel, key}] < 0) order_kept = false;  // an end before its note
    } else {
      ADD_FAILURE() << "unexpected " << testing::HexBytes(m.bytes);
    }
  }
  std::sort(heard_ons.begin(), heard_ons.end());
  EXPECT_TRUE(heard_ons == song.note_ons) << heard_ons.size() << " note-ons heard";
  EXPECT_TRUE(order_kept);
  EXPECT_EQ(offs, song.note_ons.size());
  for (const auto& [note, count] : sounding) EXPECT_EQ(count, 0) << note.first << " " << note.second;
}

TEST_F(PlaybackStressTest, StoppingADenseSongInTheMiddleLeavesNoNoteSounding) {
  StartCard();
  BuildDenseSong();
  Play();
  Run(600, 50);
  StopPlaying();
  Run(100, 50);
  std::set<std::pair<int, int>> sounding;
  size_t ons = 0;
  for (const SentMessage& m : TakeSent()) {
    const std::pair<int, int> note{m.bytes[0] & 15, m.bytes.size() > 1 ? m.bytes[1] : -1};
    if (IsNoteOn(m)) {
      sounding.insert(note);
      ++ons;
    } else if (IsNoteOff(m)) {
      sounding.erase(note);
    }
  }
  EXPECT_GT(ons, 10000u);
  EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes left sounding";
}

}  // namespace
}  // namespace melo
