#include "shell/commentscmd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/comments.h"
#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "song/heapmem.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/starved_input.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

uint16_t g_requested = 0;
void Collect(uint16_t bits) { g_requested |= bits; }

// The screen when the editor had used up the scripted keys; the editor is
// then left with Escape.
std::vector<std::string> g_seen;
std::string g_help;
void LeaveWhenStarved() {
  if (VirtualScriptLeft() > 0) return;
  if (g_seen.empty()) {
    for (int r = 0; r < ScreenRows(); ++r) g_seen.push_back(VirtualRowCp437(r));
    g_help = CurrentHelpTopic() ? CurrentHelpTopic() : "";
  }
  testing::EndStarvedWait("the comments editor", true);
}

std::string CommentsText() {
  return std::string(reinterpret_cast<const char*>(CommentsBytes()), g_comments.length);
}

class CommentsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(25); }
  void Start(int rows) {
    ASSERT_TRUE(testing::StartEmptySong(8192));
    g_comments = Comments{};  // the block of an earlier test's heap is gone
    ASSERT_TRUE(CreateComments());
    g_song.changed = false;
    g_requested = 0;
    SetRedrawHandler(Collect);
    ASSERT_TRUE(testing::StartVirtualScreen(rows));
    g_seen.clear();
    g_help.clear();
    SetIdleHook(LeaveWhenStarved);
  }
  void TearDown() override {
    EXPECT_EQ(FrontWindow(), BackgroundWindow());
    EXPECT_EQ(HelpTopicDepth(), 0);
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
    SetRedrawHandler(nullptr);
    g_comments = Comments{};
    g_song.changed = false;
  }

  testing::ErrorCapture errors;
};

TEST_F(CommentsCommandTest, LeavingWithoutAChangeStillMarksTheWorkChanged) {
  VirtualScriptKey(kKeyEscape);
  CommentsCommand();
  EXPECT_EQ(CommentsText(), std::string("\n\0", 2));
  EXPECT_TRUE(g_song.changed);
  EXPECT_EQ(g_requested & kRedrawFileName, kRedrawFileName);
  EXPECT_EQ(g_requested & kRedrawView, kRedrawView);
  EXPECT_EQ(g_requested, kRedrawAll);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CommentsCommandTest, TheTypedTextAndItsLengthAreKept) {
  VirtualScriptText("Verse");
  VirtualScriptKey(kKeyEnter);
  VirtualScriptText("Chorus");
  CommentsCommand();
  EXPECT_EQ(CommentsText(), std::string("Verse\nChorus\n\0", 14));
  EXPECT_EQ(g_comments.length, 14);
  EXPECT_TRUE(g_song.changed);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_help, "NOTEPAD");
  EXPECT_EQ(g_seen[0].substr(0, 22), "\xc9\xcd\xb5NOTEPAD: Comments\xc6\xcd");
  EXPECT_EQ(g_seen[1].substr(1, 6), "Verse ");
  EXPECT_EQ(g_seen[2].substr(1, 7), "Chorus ");
  EXPECT_EQ(g_seen[3].substr(1, 1), "\x15");
}

TEST_F(CommentsCommandTest, TheCommentsCannotGrowPastWhatAWorkFileKeeps) {
  std::string full(kMaxCommentsBytes - 2, 'c');
  full[10] = '\n';
  full[20] = '\n';
  full.back() = '\n';
  full.push_back('\0');
  ASSERT_TRUE(SetCommentsText(reinterpret_cast<const uint8_t*>(full.data()), full.size()));
  ASSERT_EQ(g_comments.length, kMaxCommentsBytes - 1);
  // One more character fits on the first line; the next line cannot grow.
  VirtualScriptKey('a');
  VirtualScriptKey(kKeyDown);
  VirtualScriptKey('b');
  CommentsCommand();
  EXPECT_EQ(g_comments.length, kMaxCommentsBytes);
  EXPECT_TRUE(CommentsText() == "a" + full);  // not printed: 61,440 bytes
  EXPECT_EQ(errors.messages(), std::vector<std::string>({"Not enough memory"}));
  EXPECT_TRUE(g_song.changed);
}

class CommentsWindowTest : public CommentsCommandTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// The window runs from the top row to five rows above the bottom.
TEST_P(CommentsWindowTest, TheWindowIsFiveRowsShorterThanTheScreen) {
  const int rows = GetParam();
  VirtualScriptKey('x');
  CommentsCommand();
  ASSERT_EQ(static_cast<int>(g_seen.size()), rows);
  EXPECT_EQ(g_seen[0].substr(0, 1), "\xc9");
  EXPECT_EQ(g_seen[0].substr(79, 1), "\xbb");
  const std::string& bottom = g_seen[rows - 6];
  EXPECT_EQ(bottom.substr(0, 1), "\xc8");
  EXPECT_NE(bottom.find("Press ESCAPE or F10 to exit"), std::string::npos);
  EXPECT_EQ(g_seen[rows - 5].substr(0, 1), " ");
  EXPECT_EQ(CommentsText(), std::string("x\n\0", 3));
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, CommentsWindowTest, ::testing::Values(25, 43, 50));

}  // namespace
}  // namespace melo
