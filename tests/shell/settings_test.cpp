#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/clock.h"
#include "platform/virtualterm.h"
#include "shell/errorbox.h"
#include "shell/finddata.h"
#include "support/file_limits.h"
#include "support/scratch_dir.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

// The built-in defaults as the file holds them.
std::vector<uint8_t> DefaultBytes() {
  std::vector<uint8_t> bytes(3 + 66, 0);
  bytes[0] = 0x30;
  bytes[1] = 0x03;
  bytes[2] = 0x02;
  for (uint8_t b : {0x09, 0x07, 0x00, 0x0E, 0x07, 0x00, 0x0F, 0x03, 0x00, 0x0F, 0x0F, 0x05,
                    0x00, 0x00, 0x05, 0x0F, 0x03, 0x00, 0x0F, 0x0F, 0x04, 0x0E, 0x0F, 0x01})
    bytes.push_back(b);
  for (uint8_t b : {0, 1, 2, 3}) bytes.push_back(b);
  return bytes;
}

// A file whose every field differs from the defaults.
std::vector<uint8_t> CustomBytes() {
  std::vector<uint8_t> bytes = {0x00, 0x03, 0x05};  // port 300h, IRQ 5
  std::string dir = "C:\\MUSIC\\SONGS";
  bytes.insert(bytes.end(), dir.begin(), dir.end());
  bytes.resize(3 + 66, 0);
  for (int i = 0; i < 24; ++i) bytes.push_back(static_cast<uint8_t>(i % 3 == 2 ? i % 8 : i % 16));
  for (uint8_t b : {9, 8, 7, 6}) bytes.push_back(b);
  return bytes;
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int g_key_waits = 0;
void CountKeyWait() { ++g_key_waits; }

// Each test runs in its own directory with a controlled search environment.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"MELO", "PATH", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    old_cwd_ = CurrentDirectory();
    cwd_ = root_.MakeDir("cwd");
    ASSERT_TRUE(ChangeDirectory(cwd_));
    SetProgramPath(root_.MakeDir("prefix/bin") + "/melodeck");
    ResetSettings();
    g_key_waits = 0;
    SetConsoleKeyWait(CountKeyWait);
  }
  void TearDown() override {
    SetConsoleKeyWait(nullptr);
    ResetSettings();
    ChangeDirectory(old_cwd_);
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  testing::ScratchDir root_;
  std::string cwd_;
  std::string old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(SettingsTest, WithoutAFileTheBuiltInDefaultsStayAndNothingIsSaid) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ReadSettings(), SettingsRead::kNotFound);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(InterfacePort(), 0x330);
  EXPECT_EQ(InterfaceIrq(), 2);
  EXPECT_STREQ(SettingsWorkDirectory(), "");
  EXPECT_EQ(EncodeSettings(), DefaultBytes());
  EXPECT_EQ(g_key_waits, 0);
}

TEST_F(SettingsTest, AWholeFileSetsEveryFieldAndIsWrittenBackByteForByte) {
  root_.Write("cwd/MELODECK.INI", AsString(CustomBytes()));
  EXPECT_EQ(ReadSettings(), SettingsRead::kRead);
  EXPECT_EQ(InterfacePort(), 0x300);
  EXPECT_EQ(InterfaceIrq(), 5);
  EXPECT_STREQ(SettingsWorkDirectory(), "C:\\MUSIC\\SONGS");
  // The colour bytes land in the colour set, role by role.
  EXPECT_EQ(Colours(kMenuColours).highlight, 0);
  EXPECT_EQ(Colours(kMenuColours).foreground, 1);
  EXPECT_EQ(Colours(kMenuColours).background, 2);
  EXPECT_EQ(Colours(kHelpColours).highlight, 21 % 16);
  EXPECT_EQ(Colours(kHelpColours).background, 23 % 8);
  EXPECT_EQ(EncodeSettings(), CustomBytes());
}

struct ShortCase {
  size_t size;
  bool port, irq, directory, colours;
};

TEST_F(SettingsTest, AShortFileKeepsTheFieldsReadWholeAndAsksForAKey) {
  const ShortCase cases[] = {
      {0, false, false, false, false},  {1, false, false, false, false}, {2, true, false, false, false},
      {3, true, true, false, false},    {50, true, true, false, false},  {68, true, true, false, false},
      {69, true, true, true, false},    {92, true, true, true, false},   {93, true, true, true, true},
      {96, true, true, true, true},
  };
  std::vector<uint8_t> custom = CustomBytes();
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.size);
    ResetSettings();
    g_key_waits = 0;
    root_.Write("cwd/MELODECK.INI", AsString({custom.begin(), custom.begin() + c.size}));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ReadSettings(), SettingsRead::kShort);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error reading MELODECK.INI.  Press a key...\a");
    EXPECT_EQ(g_key_waits, 1);
    EXPECT_EQ(InterfacePort(), c.port ? 0x300 : 0x330);
    EXPECT_EQ(InterfaceIrq(), c.irq ? 5 : 2);
    EXPECT_STREQ(SettingsWorkDirectory(), c.directory ? "C:\\MUSIC\\SONGS" : "");
    EXPECT_EQ(Colours(kMenuColours).foreground, c.colours ? 1 : 7);
    // The four kept bytes are never half-read: a short file keeps 00 01 02 03.
    std::vector<uint8_t> encoded = EncodeSettings();
    EXPECT_EQ(std::vector<uint8_t>(encoded.end() - 4, encoded.end()), (std::vector<uint8_t>{0, 1, 2, 3}));
  }
}

TEST_F(SettingsTest, UntrustedFieldsAreKeptToTheirLimits) {
  std::vector<uint8_t> bytes = DefaultBytes();
  for (int i = 3; i < 3 + 66; ++i) bytes[i] = 'D';  // no terminator
  for (int i = 69; i < 93; ++i) bytes[i] = 0xFF;
  root_.Write("cwd/MELODECK.INI", AsString(bytes));
  EXPECT_EQ(ReadSettings(), SettingsRead::kRead);
  EXPECT_EQ(std::string(SettingsWorkDirectory()), std::string(65, 'D'));
  EXPECT_EQ(Colours(kDialogColours).highlight, 15);
  EXPECT_EQ(Colours(kDialogColours).foreground, 15);
  EXPECT_EQ(Colours(kDialogColours).background, 7);
}

TEST_F(SettingsTest, TheWorkDirectoryMustFitItsFieldWithTheTerminator) {
  EXPECT_TRUE(SetSettingsWorkDirectory(std::string(65, 'x').c_str()));
  EXPECT_FALSE(SetSettingsWorkDirectory(std::string(66, 'y').c_str()));
  EXPECT_EQ(std::string(SettingsWorkDirectory()), std::string(65, 'x'));
  SetInterfacePort(0x320);
  SetInterfaceIrq(7);
  std::vector<uint8_t> bytes = EncodeSettings();
  EXPECT_EQ(bytes.size(), kSettingsFileSize);
  EXPECT_EQ(bytes[0], 0x20);
  EXPECT_EQ(bytes[1], 0x03);
  EXPECT_EQ(bytes[2], 7);
  EXPECT_EQ(bytes[3 + 64], 'x');
  EXPECT_EQ(bytes[3 + 65], 0);
}

TEST_F(SettingsTest, AFileFoundInAPathDirectoryIsRewrittenThere) {
  std::string path_dir = root_.MakeDir("path");
  setenv("PATH", ("/nonexistent:" + path_dir).c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_.path() + "/config").c_str(), 1);
  std::string file = root_.Write("path/MELODECK.INI", AsString(DefaultBytes()));
  ASSERT_EQ(ReadSettings(), SettingsRead::kRead);
  SetInterfacePort(0x300);
  // Start-up changes to the work directory before the setup can save.
  ASSERT_TRUE(ChangeDirectory(root_.path()));
  EXPECT_TRUE(WriteSettings());
  std::vector<uint8_t> expected = DefaultBytes();
  expected[0] = 0x00;
  EXPECT_EQ(FileBytes(file), expected);
  EXPECT_FALSE(PathExists(cwd_ + "/MELODECK.INI"));
  EXPECT_FALSE(PathExists(root_.path() + "/MELODECK.INI"));
  EXPECT_FALSE(PathExists(root_.path() + "/config"));
}

TEST_F(SettingsTest, WithoutAFileTheSettingsGoToTheUserConfigurationDirectory) {
  struct Case {
    const char* variable;
    const char* value;     // below the scratch directory
    const char* expected;  // below the scratch directory
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "xdg", "xdg/melodeck/MELODECK.INI"},
      {"HOME", "home", "home/.config/melodeck/MELODECK.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    setenv(c.variable, (root_.path() + "/" + c.value).c_str(), 1);
    ResetSettings();
    ASSERT_EQ(ReadSettings(), SettingsRead::kNotFound);
    SetInterfaceIrq(3);
    EXPECT_TRUE(WriteSettings());
    std::vector<uint8_t> expected = DefaultBytes();
    expected[2] = 3;
    EXPECT_EQ(FileBytes(root_.path() + "/" + c.expected), expected);
    EXPECT_FALSE(PathExists(cwd_ + "/MELODECK.INI"));
  }
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFileAndSaysSoOnStandardOutput) {
  std::vector<uint8_t> old_bytes = CustomBytes();
  std::string file = root_.Write("cwd/MELODECK.INI", AsString(old_bytes));
  ASSERT_EQ(ReadSettings(), SettingsRead::kRead);
  SetInterfacePort(0x320);
  ::testing::internal::CaptureStdout();
  bool written;
  {
    testing::FileSizeLimit limit(64);  // room for the message in the captured output
    written = WriteSettings();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error writing MELODECK.INI.  Press a key...\n");
  EXPECT_FALSE(written);
  EXPECT_EQ(g_key_waits, 1);
  EXPECT_EQ(FileBytes(file), old_bytes);
  // No temporary file is left beside it.
  int entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(cwd_)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, AReadOnlySettingsFileIsKeptWhoeverRunsTheProgram) {
  std::vector<uint8_t> old_bytes = CustomBytes();
  std::string file = root_.WriteReadOnly("cwd/MELODECK.INI", AsString(old_bytes));
  ASSERT_EQ(ReadSettings(), SettingsRead::kRead);
  SetInterfacePort(0x320);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteSettings());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error writing MELODECK.INI.  Press a key...\n");
  EXPECT_EQ(FileBytes(file), old_bytes);
}

TEST_F(SettingsTest, AConfigurationDirectoryThatCannotBeMadeIsAFailedWrite) {
  root_.Write("blocker");  // a file where a directory would have to be
  setenv("XDG_CONFIG_HOME", (root_.path() + "/blocker").c_str(), 1);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteSettings());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error writing MELODECK.INI.  Press a key...\n");
  EXPECT_EQ(g_key_waits, 1);
}

TEST_F(SettingsTest, WithTheScreenUpAFailedWriteIsShownInTheBackgroundWindowUntilAKey) {
  VirtualReset(25, 80);
  SetClockSource(VirtualClockNanoseconds);
  ResetInput();
  Window* background = InitialiseScreen(&VirtualTerminal(), 25);
  ASSERT_NE(background, nullptr);
  PrintAt(background, 24, 0, "%s", "the last row before");
  RefreshScreen();
  root_.Write("blocker");
  setenv("XDG_CONFIG_HOME", (root_.path() + "/blocker").c_str(), 1);

  // The key hook looks at the screen while the message waits.
  static std::string shown;
  SetKeyAvailableHook([] {
    shown = VirtualRowText(24);
    return true;
  });
  SetReadKeyHook([] { return int{'x'}; });
  EXPECT_FALSE(WriteSettings());
  EXPECT_EQ(shown, "Error writing MELODECK.INI.  Press a key..." + std::string(80 - 43, ' '));
  EXPECT_EQ(VirtualRowText(24), "the last row before" + std::string(80 - 19, ' '));
  EXPECT_EQ(g_key_waits, 0);
  ResetInput();
  ShutdownScreen();
  SetClockSource(nullptr);
}

}  // namespace
}  // namespace melo
