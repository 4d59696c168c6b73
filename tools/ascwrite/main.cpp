// ascwrite: a work file (.WRK) as an ASCII song file (.ASC).
#include <string>
#include <vector>

#include "files/songreset.h"
#include "files/workfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "song/heapmem.h"
#include "tools/ascwrite/ascformat.h"
#include "tools/ascwrite/ascwriter.h"

namespace melo {
namespace {

const char kUsage[] =
    "Usage: ascwrite [SOURCE [TARGET]]\n"
    "Writes a Melodeck work file (SOURCE, .WRK) as an ASCII song file (TARGET,\n"
    ".ASC). Names that are not given are asked for on standard input. A name\n"
    "without an extension gets .WRK or .ASC; no target name means the source's\n"
    "name with .ASC.\n"
    "  --help    show this text\n"
    "  --version show the version\n";

const char kTitle[] =
    "ASCWRITE  Melodeck work file to ASCII song file converter\n"
    "Writes a .WRK work file as .ASC text.\n"
    "\n";

constexpr uint32_t kMinimumHeapParagraphs = 250;

void ToOut(const char* text, void*) { ConsoleWrite(text); }
void ToErr(const char* text, void*) { ConsoleWriteError(text); }

// Returns the exit code, so that a caller can report and leave in one statement.
int Fatal(const char* message, const std::string& name) {
  ConsoleWriteError(("ERROR: " + std::string(message) + " " + name + "\a\n").c_str());
  return 1;
}

// The target prompt stops at the bracket because AscTakeNames completes it: for SONG.WRK it reads
// "TARGET Ascii File [SONG.ASC]: ".
const AscProgram kProgram = {"ascwrite, " MELO_VERSION_TEXT, kUsage, kTitle, "SOURCE Work File [.WRK]: ", ".WRK",
                             "TARGET Ascii File [",    ".ASC"};

int Run(int argc, char** argv) {
  std::string source, target;
  // A code of 0 follows --help or --version and 1 a missing source name; only -1 lets the
  // conversion go on.
  if (int code = AscTakeNames(kProgram, argc, argv, source, target); code >= 0) return code;

  std::vector<uint8_t> bytes;
  int error = 0;
  // The file found may differ from `source` in case. Messages, the opening comment and the default
  // target keep the name as typed.
  if (!ReadWholeFile(AscExistingName(source), bytes, kMaxWorkFileBytes, &error))
    return Fatal("Cannot open Melodeck file", source);
  // Must come before WorkToAscii, which loads the song into this heap while it converts.
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, 1) || !InitSongExtras()) return Fatal("Not enough memory", "");

  std::string text;
  const AscWriteNotices notices{ToOut, ToErr, nullptr};
  // Every status but kOk returns from inside the switch, so an incomplete text never reaches the
  // write below.
  switch (WorkToAscii(bytes.data(), bytes.size(), source, text, notices)) {
    case AscWriteStatus::kOk:
      break;
    case AscWriteStatus::kNotWorkFile:
      return Fatal("Not a Melodeck 2.0 file", "");
    case AscWriteStatus::kNoMemory:
      return Fatal("Not enough memory", source);
    case AscWriteStatus::kUnexpectedEnd:
      // Nothing was written: an older file of the target's name stays.
      ConsoleWrite("Unexpected end-of-file or read error!\n Aborted.\n");
      return 1;
  }
  // The target is first touched here, once the whole text exists in memory.
  if (!WriteFileAtomically(target, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &error))
    return Fatal("Cannot open ASCII file", PathWithReason(target, error));
  ConsoleWrite("\n\nFile successfully converted.\n");
  return 0;
}

}  // namespace
}  // namespace melo

int main(int argc, char** argv) { return melo::Run(argc, argv); }
