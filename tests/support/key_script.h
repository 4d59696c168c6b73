// The keyboard-macro tests' common ground: the virtual screen with an empty
// song, the message line and the key layers installed; keys scripted in
// parts, each handed over when the program has used up the one before and
// waits; and what the screen showed the first time it waited so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/virtualterm.h"
#include "shell/keylayer.h"
#include "shell/macros.h"
#include "support/error_capture.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo::testing {

struct SeenScreen {
  std::vector<std::string> rows;  // UTF-8
  std::string message;            // the message line's text
  bool taken = false;
  bool Shows(const std::string& text) const {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
};
inline SeenScreen g_seen_screen;
inline std::vector<std::vector<uint16_t>> g_script_parts;

// Keys handed over once the program waits with the script used up.
inline void Then(const std::vector<uint16_t>& keys) { g_script_parts.push_back(keys); }

// The idle hook: looks at the screen the first time the program starves,
// then hands over the next part.
inline void WatchScreenAndFeed() {
  if (VirtualScriptLeft() > 0) return;
  if (!g_script_parts.empty()) {
    for (uint16_t key : g_script_parts.front()) VirtualScriptKey(key);
    g_script_parts.erase(g_script_parts.begin());
  }
  if (g_seen_screen.taken) return;
  for (int r = 0; r < VirtualRows(); ++r) g_seen_screen.rows.push_back(VirtualRowText(r));
  g_seen_screen.message = MessageText();
  g_seen_screen.taken = true;
}

inline std::vector<uint16_t> KeysOfText(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}
inline std::vector<int> CodesOf(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

inline void Script(const std::vector<uint16_t>& keys) {
  for (uint16_t key : keys) VirtualScriptKey(key);
}

// The next n keys the program reads.
inline std::vector<int> ReadKeys(size_t n) {
  std::vector<int> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back(WaitForEvent());
  return keys;
}

inline void StoreKeys(uint16_t hotkey, const std::vector<uint16_t>& keys) {
  ASSERT_EQ(StoreMacro(hotkey, keys.data(), keys.size()), MacroStoreStatus::kOk);
}

inline std::vector<uint16_t> MacroKeys(uint16_t hotkey) {
  std::vector<uint16_t> keys;
  GetMacroKeys(hotkey, keys);
  return keys;
}

class KeyScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartVirtualScreen());
    ASSERT_TRUE(StartEmptySong());
    ASSERT_TRUE(InitialiseMessages(24, "idle"));
    InitMacros();
    SetMacrosChanged(false);
    InstallKeyLayer();
    SetIdleHook(WatchScreenAndFeed);
    g_seen_screen = SeenScreen{};
    g_script_parts.clear();
  }
  void TearDown() override {
    SetHelpKeyHandler(nullptr);
    RemoveKeyLayer();
    ResetKeyLayer();
    ClearMacros();
    SetMacrosChanged(false);
    ShutdownMessages();
    ResetInput();
    ShutdownScreen();
    SetClockSource(nullptr);
    unsetenv("MELOTERM");
  }
  ErrorCapture errors_;
};

// The test runs in a scratch directory of its own.
class KeyScriptInDirTest : public KeyScriptTest {
 protected:
  void SetUp() override {
    KeyScriptTest::SetUp();
    previous_ = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
  }
  void TearDown() override {
    ChangeDirectory(previous_);
    KeyScriptTest::TearDown();
  }
  std::string File(const std::string& name) const {
    std::ifstream in(dir_.path() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ScratchDir dir_;
  std::string previous_;
};

}  // namespace melo::testing
