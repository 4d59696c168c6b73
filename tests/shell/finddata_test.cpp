#include "shell/finddata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/scratch_dir.h"

namespace melo {
namespace {

// Each test runs in its own directory with a controlled environment.
class FindDataFileTest : public ::testing::Test {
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
  }
  void TearDown() override {
    ChangeDirectory(old_cwd_);
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  std::string Find(const std::string& name) {
    std::string path;
    return FindDataFile(name, path) ? path : "";
  }

  testing::ScratchDir root_;
  std::string cwd_;
  std::string old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(FindDataFileTest, LooksInEachPlaceInTurn) {
  std::string melo_dir = root_.MakeDir("melo");
  std::string path_dir = root_.MakeDir("path");
  std::string config_home = root_.MakeDir("config");
  setenv("MELO", ("/nonexistent;" + melo_dir).c_str(), 1);
  setenv("PATH", ("/nonexistent:" + path_dir).c_str(), 1);
  setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  // Each place holds the name; removing the earlier ones reveals the later.
  std::string places[] = {
      root_.Write("cwd/MELODECK.INI"),
      root_.Write("melo/MELODECK.INI"),
      root_.Write("path/MELODECK.INI"),
      root_.Write("prefix/bin/MELODECK.INI"),
      root_.Write("prefix/share/melodeck/MELODECK.INI"),
      root_.Write("config/melodeck/MELODECK.INI"),
  };
  for (const std::string& place : places) {
    EXPECT_EQ(Find("MELODECK.INI"), place);
    std::filesystem::remove(place);
  }
  EXPECT_EQ(Find("MELODECK.INI"), "");
}

TEST_F(FindDataFileTest, NamesMatchWithoutRegardToCase) {
  std::string lower = root_.Write("cwd/melodeck.mac");
  EXPECT_EQ(Find("MELODECK.MAC"), lower);
  std::string upper = root_.Write("prefix/share/melodeck/DUDIVED.HLP");
  EXPECT_EQ(Find("dudived.hlp"), upper);
}

TEST_F(FindDataFileTest, TheHomeConfigurationDirectoryServesWithoutXdg) {
  setenv("HOME", root_.path().c_str(), 1);
  std::string file = root_.Write(".config/melodeck/MELODECK.SXT");
  EXPECT_EQ(Find("MELODECK.SXT"), file);
  EXPECT_EQ(UserConfigDirectory(), root_.path() + "/.config/melodeck");
}

TEST_F(FindDataFileTest, TheRememberedPathIsDroppedWhenItsFileIsGone) {
  std::string first = root_.Write("cwd/MELODECK.INI");
  EXPECT_EQ(Find("MELODECK.INI"), first);
  std::string later = root_.Write("prefix/bin/MELODECK.INI");
  EXPECT_EQ(Find("MELODECK.INI"), first);  // still there: remembered
  std::filesystem::remove(first);
  EXPECT_EQ(Find("MELODECK.INI"), later);
}

TEST_F(FindDataFileTest, AFoundPathStaysRightAfterTheDirectoryChanges) {
  std::string file = root_.Write("cwd/MELODECK.INI");
  ASSERT_EQ(Find("MELODECK.INI"), file);
  ASSERT_TRUE(ChangeDirectory(root_.path()));
  EXPECT_EQ(Find("MELODECK.INI"), file);
}

TEST_F(FindDataFileTest, DirectoriesWithTheNameAreNotFiles) {
  root_.MakeDir("cwd/MELODECK.INI");
  std::string file = root_.Write("prefix/bin/MELODECK.INI");
  EXPECT_EQ(Find("MELODECK.INI"), file);
}

}  // namespace
}  // namespace melo
