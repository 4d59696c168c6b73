// ascread: an ASCII song file (.ASC) as a work file (.WRK).
#include <string>
#include <string_view>
#include <vector>

#include "files/songreset.h"
#include "platform/console.h"
#include "platform/files.h"
#include "song/heapmem.h"
#include "tools/ascread/ascparser.h"
#include "tools/ascwrite/ascformat.h"

namespace melo {
namespace {

const char kUsage[] =
    "Usage: ascread [SOURCE [TARGET]]\n"
    "Writes an ASCII song file (SOURCE, .ASC) as a Melodeck work file (TARGET,\n"
    ".WRK). Names that are not given are asked for on standard input. A name\n"
    "without an extension gets .ASC or .WRK; no target name means the source's\n"
    "name with .WRK.\n"
    "  --help    show this text\n"
    "  --version show the version\n";

const char kTitle[] =
    "ASCREAD  ASCII song file to Melodeck work file converter\n"
    "Writes .ASC text as a .WRK work file.\n"
    "\n";

constexpr uint32_t kMinimumHeapParagraphs = 250;

void ToErr(const char* text, void*) { ConsoleWriteError(text); }

int Fatal(const char* message, const std::string& name) {
  ConsoleWriteError(("ERROR: " + std::string(message) + ", " + name + "\n").c_str());
  return 1;
}

const AscProgram kProgram = {"ascread, " MELO_VERSION_TEXT, kUsage, kTitle, "SOURCE Ascii File [.ASC]: ", ".ASC",
                             "TARGET Work File [",    ".WRK"};

int Run(int argc, char** argv) {
  std::string source, target;
  if (int code = AscTakeNames(kProgram, argc, argv, source, target); code >= 0) return code;

  std::vector<uint8_t> text;
  int error = 0;
  if (!ReadWholeFile(AscExistingName(source), text, kMaxAsciiFileBytes, &error))
    return Fatal("Cannot open ASCII file", source);
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, 1) || !InitSongExtras()) return Fatal("Not enough memory", "");

  std::vector<uint8_t> work;
  const AscReadMessages messages{ToErr, nullptr};
  const AscReadResult result =
      AsciiToWork(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), work, messages);
  // A conversion that a fatal error ended writes nothing: an older file of
  // the target's name stays as it was.
  if (result.status != AscReadStatus::kOk) return 1;
  // Not one known section: whatever the text is, it is no ASCII song, and
  // the header alone would be a work file that nothing can load.
  if (result.sections == 0) return Fatal("No ASCII song section found", source);
  if (!WriteFileAtomically(target, work.data(), work.size(), &error)) return Fatal("Cannot open .WRK file", PathWithReason(target, error));
  if (!result.has_end) {
    ConsoleWriteError(("WARNING: No [END] section: Melodeck cannot load " + target + "\n").c_str());
  }
  ConsoleWrite("\n\nFile successfully converted.\n");
  return 0;
}

}  // namespace
}  // namespace melo

int main(int argc, char** argv) { return melo::Run(argc, argv); }
