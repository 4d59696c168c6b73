#include "shell/settings.h"

#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "shell/errorbox.h"
#include "shell/finddata.h"
#include "song/bytes.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace melo {
namespace {

constexpr size_t kPortOffset = 0;
constexpr size_t kIrqOffset = 2;
constexpr size_t kDirectoryOffset = 3;
constexpr size_t kColoursOffset = kDirectoryOffset + kWorkDirectoryField;
constexpr size_t kColourBytes = 3 * kColourRoleCount;
constexpr size_t kKeptOffset = kColoursOffset + kColourBytes;
constexpr size_t kKeptBytes = 4;
static_assert(kKeptOffset + kKeptBytes == kSettingsFileSize);

constexpr uint8_t kDefaultKept[kKeptBytes] = {0, 1, 2, 3};
// Anything much larger is not a settings file; the first 97 bytes are all
// that is read of a longer one.
constexpr uint64_t kLargestSettingsFile = 1 << 20;

constexpr char kReadError[] = "Error reading MELODECK.INI.  Press a key...\a";
constexpr char kWriteError[] = "Error writing MELODECK.INI.  Press a key...";

uint16_t g_port = kDefaultInterfacePort;
uint8_t g_irq = kDefaultInterfaceIrq;
char g_directory[kWorkDirectoryField] = "";
uint8_t g_kept[kKeptBytes] = {0, 1, 2, 3};
std::string g_found_path;  // where the file was read from

// The message in the background window's last row until a key comes; the
// row is put back afterwards.
void ShowWriteError() {
  Window* background = BackgroundWindow();
  if (!background) {
    ConsoleWrite(kWriteError);
    WaitForConsoleKey();
    ConsoleWrite("\n");
    return;
  }
  int row = background->last_row;
  Cell saved[256];
  int cols = background->last_col + 1;
  if (cols > 256) cols = 256;
  for (int c = 0; c < cols; ++c) saved[c] = background->rows[row][c];
  SetWindowCursor(background, row, 0);
  ClearToEndOfLine(background);
  PrintAt(background, row, 0, "%s", kWriteError);
  RefreshScreen();
  PushEventMask(kEventKey);
  WaitForEvent();
  PopEventMask();
  for (int c = 0; c < cols; ++c) background->rows[row][c] = saved[c];
  RefreshScreen();
}

}  // namespace

void ResetSettings() {
  g_port = kDefaultInterfacePort;
  g_irq = kDefaultInterfaceIrq;
  g_directory[0] = 0;
  std::memcpy(g_kept, kDefaultKept, kKeptBytes);
  ResetColourSet();
  g_found_path.clear();
}

bool DecodeSettings(const uint8_t* data, size_t size) {
  if (size < kIrqOffset) return false;
  g_port = Le16(data + kPortOffset);
  if (size < kDirectoryOffset) return false;
  g_irq = data[kIrqOffset];
  if (size < kColoursOffset) return false;
  // A field without its terminator is cut to leave room for one.
  size_t length = strnlen(reinterpret_cast<const char*>(data + kDirectoryOffset), kWorkDirectoryField - 1);
  std::memcpy(g_directory, data + kDirectoryOffset, length);
  g_directory[length] = 0;
  if (size < kKeptOffset) return false;
  RoleColours* colours = ColourSet();
  for (int role = 0; role < kColourRoleCount; ++role) {
    const uint8_t* p = data + kColoursOffset + 3 * role;
    colours[role] = {static_cast<uint8_t>(p[0] & 15), static_cast<uint8_t>(p[1] & 15),
                     static_cast<uint8_t>(p[2] & 7)};
  }
  if (size < kSettingsFileSize) return false;
  std::memcpy(g_kept, data + kKeptOffset, kKeptBytes);
  return true;
}

std::vector<uint8_t> EncodeSettings() {
  std::vector<uint8_t> out(kSettingsFileSize, 0);
  SetLe16(out.data() + kPortOffset, g_port);
  out[kIrqOffset] = g_irq;
  std::memcpy(out.data() + kDirectoryOffset, g_directory, std::strlen(g_directory));
  const RoleColours* colours = ColourSet();
  for (int role = 0; role < kColourRoleCount; ++role) {
    uint8_t* p = out.data() + kColoursOffset + 3 * role;
    p[0] = colours[role].highlight;
    p[1] = colours[role].foreground;
    p[2] = colours[role].background;
  }
  std::memcpy(out.data() + kKeptOffset, g_kept, kKeptBytes);
  return out;
}

SettingsRead ReadSettings() {
  std::string path;
  if (!FindDataFile(kSettingsFileName, path)) return SettingsRead::kNotFound;
  std::vector<uint8_t> bytes;
  int error = 0;
  if (!ReadWholeFile(path, bytes, kLargestSettingsFile, &error)) return SettingsRead::kNotFound;
  // Kept by its full name: start-up changes to the work directory later.
  g_found_path = path[0] == '/' ? path : JoinPath(CurrentDirectory(), path);
  if (DecodeSettings(bytes.data(), bytes.size())) return SettingsRead::kRead;
  ConsoleWrite(kReadError);
  WaitForConsoleKey();
  return SettingsRead::kShort;
}

std::string SettingsWritePath() {
  if (!g_found_path.empty()) return g_found_path;
  std::string path;
  if (FindDataFile(kSettingsFileName, path)) return path;
  std::string config = UserConfigDirectory();
  return config.empty() ? "" : JoinPath(config, kSettingsFileName);
}

bool WriteSettings() {
  std::string path = SettingsWritePath();
  std::vector<uint8_t> bytes = EncodeSettings();
  int error = 0;
  bool written = !path.empty() && MakeDirectories(DirectoryOf(path)) &&
                 WriteFileAtomically(path, bytes.data(), bytes.size(), &error);
  if (!written) {
    ShowWriteError();
    return false;
  }
  g_found_path = path;
  return true;
}

uint16_t InterfacePort() { return g_port; }
void SetInterfacePort(uint16_t port) { g_port = port; }
uint8_t InterfaceIrq() { return g_irq; }
void SetInterfaceIrq(uint8_t irq) { g_irq = irq; }
const char* SettingsWorkDirectory() { return g_directory; }

bool SetSettingsWorkDirectory(const char* directory) {
  if (!directory) return false;
  size_t length = std::strlen(directory);
  if (length >= kWorkDirectoryField) return false;
  std::memcpy(g_directory, directory, length + 1);
  return true;
}

}  // namespace melo
