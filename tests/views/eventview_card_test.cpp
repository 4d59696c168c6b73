// The Event view's audition heard from the emulated card on its manual
// clock: what the track's port sends for each held key, and that every way
// out of an audition ends the note it started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/play_fixture.h"
#include "platform/virtualterm.h"
#include "song/tracks.h"
#include "support/starved_input.h"
#include "support/view_input.h"
#include "ui/input.h"
#include "ui/message.h"
#include "views/eventview.h"

namespace melo {
namespace {

constexpr int kEndKey = testing::kViewEndKey;
constexpr int kWindowRow = 2;
constexpr int kRows = 15;

class AuditionOnCardTest : public testing::PlayOnCardTest {
 protected:
  void SetUp() override {
    PlayOnCardTest::SetUp();
    if (HasFatalFailure()) return;
    StartCard(3);
    ASSERT_TRUE(testing::StartViewInput());
    g_song.current_track = 0;
    g_song.settings.now = 0;
    EventViewPosition() = {0, 0};
    SetEventViewSpaceAuditions(false);
    // Two notes on port 3 (2 counted from 0), channel 5 forced to 10, with
    // key+ and vel+.
    Track& t = g_song.tracks[0];
    t.port = 2;
    t.forced_channel = 9;
    t.key_plus = 12;
    t.vel_plus = 20;
    testing::SetTrack(0, {testing::Note(0, 4, 60, 100, 10), testing::Note(120, 4, 62, 110, 10),
                          MakeEvent(240, 0xB4, 7, 90, 0)});
  }
  void TearDown() override {
    testing::StopView(EventViewRoutines(), window_);
    ClearTrackTable();
    PlayOnCardTest::TearDown();
  }

  void Open() {
    window_ = OpenWindow(kRows + 1, 78, kWindowRow, 1);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(EventViewRoutines().open(window_));
    TakeSent();  // what moving Now sent
  }

  // The keys, then the view runs until a key it does not take; that key.
  int Run(const std::vector<int>& keys) {
    for (int key : keys) VirtualScriptKey(static_cast<uint16_t>(key));
    return EventViewRoutines().run();
  }

  // The channel messages the card sent, "pN bytes", in order; the meter
  // and tempo that a move of Now sends are left out.
  std::vector<std::string> Channel() {
    std::vector<std::string> lines;
    for (const testing::SentMessage& m : TakeSent()) {
      if (m.bytes.empty() || m.bytes[0] >= 0xF0) continue;
      lines.push_back("p" + std::to_string(m.port) + " " + testing::HexBytes(m.bytes));
    }
    return lines;
  }

  Window* window_ = nullptr;
};

// The note's on and off: 60 + 12 = 72 (48h), 100 + 20 = 120 (78h), on
// channel 10; then 62 + 12 = 74 (4Ah), 110 + 20 = 130 -> 127 (7Fh).
const char kFirstOn[] = "p2 99 48 78";
const char kFirstOff[] = "p2 99 48 00";
const char kSecondOn[] = "p2 99 4A 7F";
const char kSecondOff[] = "p2 99 4A 00";

TEST_F(AuditionOnCardTest, TheNoteSoundsOnTheTracksPortWithKeyAndVelocityPlusUntilTheRepeatsStop) {
  Open();
  // Tab with no repeat: the note ends once the release time has passed.
  VirtualScriptKey('\t');
  VirtualScriptTicks(kAuditionReleaseTicks + 2);
  EXPECT_EQ(Run({kEndKey}), kEndKey);
  EXPECT_EQ(Channel(), (std::vector<std::string>{kFirstOn, kFirstOff}));
  // Repeats of Tab: off and on again each time, on the same event.
  EXPECT_EQ(Run({'\t', '\t', '\t', kEndKey}), kEndKey);
  EXPECT_EQ(Channel(), (std::vector<std::string>{kFirstOn, kFirstOff, kFirstOn, kFirstOff, kFirstOn, kFirstOff}));
}

TEST_F(AuditionOnCardTest, HeldSpaceWithOptionBPlaysTheEventsOneByOneAndEndsTheLast) {
  SetEventViewSpaceAuditions(true);
  Open();
  VirtualScriptKey(' ');
  VirtualScriptKey(' ');
  VirtualScriptKey(' ');
  VirtualScriptTicks(kAuditionReleaseTicks + 2);
  EXPECT_EQ(Run({kEndKey}), kEndKey);
  EXPECT_EQ(Channel(), (std::vector<std::string>{kFirstOn, kFirstOff, kSecondOn, kSecondOff, "p2 B9 07 5A"}));
  EXPECT_TRUE(EventViewList().end_row);
}

// Every way out of an audition sends the note-off before anything else
// happens: the key that ends it is handled only afterwards.
TEST_F(AuditionOnCardTest, NoWayOutOfAnAuditionLeavesTheNoteSounding) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int left_with;
    std::vector<std::string> want;
  } cases[] = {
      {"a key the view takes", {'\t', kKeyDown, '\t', kEndKey}, kEndKey, {kFirstOn, kFirstOff, kSecondOn, kSecondOff}},
      {"a key that leaves the view", {'\t', kKeyEscape}, kKeyEscape, {kFirstOn, kFirstOff}},
      {"Space without option B leaves", {'\t', ' '}, ' ', {kFirstOn, kFirstOff}},
  };
  Open();
  for (const Case& c : cases) {
    VirtualScriptKey(kKeyHome);
    EXPECT_EQ(Run(c.keys), c.left_with) << c.name;
    EXPECT_EQ(Channel(), c.want) << c.name;
  }
  // A mouse press outside the window while the note sounds: the note ends
  // when no repeat has come for the release time, then the press leaves
  // the view. The idle work says, as the main loop's does when idle, that
  // only input can bring it work: the audition's own wait is bounded.
  SetIdleHook([] {
    IdleDueIn(kIdleNothingDue);
    testing::EndViewWhenStarved();
  });
  VirtualScriptKey('\t');
  VirtualScriptMouse(MouseAction::kPress, 1, 0, 0);
  const uint32_t before = ClockTicks();
  EXPECT_EQ(Run({}), kMouseEventKey);
  const uint32_t waited = ClockTicks() - before;
  EXPECT_GT(waited, kAuditionReleaseTicks);
  EXPECT_LE(waited, kAuditionReleaseTicks + 2);
  EXPECT_EQ(Channel(), (std::vector<std::string>{kFirstOn, kFirstOff}));
}

TEST_F(AuditionOnCardTest, WhileTheSongPlaysNothingIsAuditioned) {
  Open();
  g_song.playing = true;
  EXPECT_EQ(Run({'\t'}), '\t');  // any key leaves the view while playing
  g_song.playing = false;
  EXPECT_TRUE(Channel().empty());
}

}  // namespace
}  // namespace melo
