// keyblend: adds the keyboard macros of one macro file to another.
//
// File 1 is read first, then file 2, into one table; the table is written
// back to file 2. A hotkey both define is settled by asking the user, so
// answer 1 keeps file 1's (new) macro and answer 2 the one file 2 had.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "shell/keynames.h"
#include "shell/macros.h"
#include "song/heapmem.h"

namespace melo {
namespace {

const char kTitle[] =
    "KEYBLEND  Melodeck macro file merge utility\n"
    "Adds the keyboard macros of one .MAC file to another.\n";

const char kUsage[] =
    "\nUsage: KEYBLEND <file1> <file2>\n"
    " Adds macros from <file1> to <file2>.\n"
    " (The resulting combination is put in <file2>)\n"
    " If duplicate hotkeys, asks you which file's version to use.\n"
    "\n Example:\n"
    "\tKEYBLEND NEW.MAC MELODECK.MAC\n"
    " adds macros from NEW.MAC to MELODECK.MAC.\n";

const char kOptions[] =
    "\n --help     show this text\n"
    " --version  show the version\n";

constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMergeFailed = 2;
constexpr int kExitCannotWrite = 3;

constexpr uint32_t kMinimumHeapParagraphs = 250;

struct Names {
  std::string file1;
  std::string file2;
};

void Error(const std::string& what, const std::string& item) {
  ConsoleWriteError(("\nERROR: " + what + ", " + item + "\n").c_str());
}

// ------------------------------------------------------------ one key

// The terminal as it was while a key is read without waiting for Enter, so
// that a signal that ends the program can put it back.
termios g_saved_terminal;
volatile sig_atomic_t g_terminal_raw = 0;

void RestoreTerminalAndDie(int signal_number) {
  if (g_terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

int ReadByte() {
  unsigned char c = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// One key from standard input, -1 at its end. A terminal gives the key at
// once; from a pipe or a file it is the next byte.
int ReadKey() {
  termios raw;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return ReadByte();
  raw = g_saved_terminal;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : signals) std::signal(s, RestoreTerminalAndDie);
  g_terminal_raw = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const int key = ReadByte();
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  g_terminal_raw = 0;
  for (int s : signals) std::signal(s, SIG_DFL);
  return key;
}

// ------------------------------------------------------------ merging

DuplicateChoice AskWhichVersion(uint16_t hotkey, void* context) {
  const Names& names = *static_cast<const Names*>(context);
  ConsoleWrite(("Duplicate hotkey `" + KeyName(hotkey) + "'\a\n").c_str());
  ConsoleWrite(("Use version from (1) " + names.file1 + " OR (2) " + names.file2 + "?\n").c_str());
  ConsoleWrite("Press 1 or 2: ");
  for (;;) {
    const int key = ReadKey();
    if (key < 0) {
      ConsoleWrite("\n");
      return DuplicateChoice::kGiveUp;
    }
    // The ends of answers typed as lines are not keys.
    if (key == '\r' || key == '\n') continue;
    const bool printable = key >= 32 && key < 127;
    ConsoleWrite(((printable ? std::string(1, char(key)) : std::string()) + "\n").c_str());
    if (key == '1') return DuplicateChoice::kKeepTable;
    if (key == '2') return DuplicateChoice::kTakeRecord;
    ConsoleWrite("Press 1 or 2: ");
  }
}

// Adds one file's macros to the table; false when the merge must stop.
bool ReadOne(const std::string& name, bool is_result, Names& names) {
  std::vector<uint8_t> bytes;
  int error = 0;
  if (!ReadWholeFile(name, bytes, kMaxMacroFileBytes, &error)) {
    Error("Cannot open file", name);
    // A result file that exists but cannot be read would be lost if the
    // merge went on and replaced it.
    return !is_result || error == ENOENT;
  }
  MacroReadOptions options;
  options.on_duplicate = AskWhichVersion;
  options.context = &names;
  switch (ReadMacroBytes(bytes.data(), bytes.size(), options)) {
    case MacroFileStatus::kOk:
      return true;
    case MacroFileStatus::kBadHeader:
      return false;
    case MacroFileStatus::kTruncated:
      Error("File not valid", name);
      return false;
    case MacroFileStatus::kTableFull:
      Error("Too many macros", "");
      return false;
    case MacroFileStatus::kOutOfMemory:
      Error("Out of memory", "");
      return false;
    case MacroFileStatus::kNoAnswer:
      Error("No answer to the duplicate hotkey question", name);
      return false;
    case MacroFileStatus::kCannotRead:
    case MacroFileStatus::kCannotWrite:
      break;
  }
  return false;
}

// Errors that mean the file could not be created at all, rather than that
// writing it failed partway.
bool IsOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EROFS:
    case ENAMETOOLONG:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      ConsoleWrite((std::string(kUsage + 1) + kOptions).c_str());
      return kExitDone;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      ConsoleWrite("keyblend, " MELO_VERSION_TEXT "\n");
      return kExitDone;
    }
  }
  ConsoleWrite(kTitle);
  if (argc < 3) {
    ConsoleWrite(kUsage);
    return kExitUsage;
  }
  Names names{argv[1], argv[2]};

  // A file-size limit must fail the write, not end the program mid-way.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, 1)) {
    Error("Out of memory", "");
    return kExitMergeFailed;
  }
  InitMacros();
  if (!ReadOne(names.file1, false, names) || !ReadOne(names.file2, true, names)) return kExitMergeFailed;

  std::vector<uint8_t> bytes;
  EncodeMacroFile(bytes);
  int error = 0;
  if (!WriteFileAtomically(names.file2, bytes.data(), bytes.size(), &error)) {
    if (IsOpenError(error)) {
      Error("Cannot open file", PathWithReason(names.file2, error));
    } else {
      Error("Cannot write file", names.file2 + " (" + SystemErrorText(error) + ")");
    }
    return kExitCannotWrite;
  }
  ConsoleWrite(("Done: Merged " + names.file1 + " into " + names.file2 + "\n").c_str());
  return kExitDone;
}

}  // namespace
}  // namespace melo

int main(int argc, char** argv) { return melo::Run(argc, argv); }
