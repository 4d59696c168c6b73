#include "shell/convert.h"

#include <cctype>
#include <cstdio>
#include <new>

#include "files/midifile.h"
#include "files/release1.h"
#include "files/songreset.h"
#include "files/workfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/criterr.h"
#include "shell/filecmds.h"
#include "song/errors.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {
namespace {

constexpr uint32_t kMinimumHeapParagraphs = 250;

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasExtension(const std::string& path) { return BaseOf(path).find('.') != std::string::npos; }

// The first letter of the extension in capitals, 0 when there is none.
char KindLetter(const std::string& path) {
  const std::string base = BaseOf(path);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot + 1 >= base.size()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(base[dot + 1])));
}

// The named file, or the entry of its directory that differs only in case.
std::string Resolve(const std::string& path) {
  if (PathExists(path)) return path;
  const std::string dir = DirectoryOf(path);
  const std::string found = FindInDirectory(dir.empty() ? "." : dir, BaseOf(path));
  return found.empty() ? path : found;
}

class Conversion {
 public:
  explicit Conversion(ConversionResult& result) : result_(result) {}

  void Box(const std::string& first, const std::string& second) {
    result_.lines.push_back(first);
    if (!second.empty()) result_.lines.push_back(second);
  }

  // A file that could not be opened, as Load and Save name it: `name` is
  // the path, for a save with the system's reason.
  void OpenFailure(int error, const std::string& name, const char* critical_line) {
    if (NoteCriticalErrno(error)) {
      Box(CriticalErrorMessage(CriticalErrorCode()), critical_line);
      ClearCriticalError();
    } else {
      Box("Cannot open file", name);
    }
  }

  bool LoadMidi(const std::string& path) {
    const MidiFileResult r = ImportMidiFile(path);
    MidiMessages(r, path);
    // What the song could not take exactly is said, and the conversion goes on.
    const std::string summary = MidiImportSummary(r);
    if (r.status == MidiFileStatus::kOk && !summary.empty()) Box(summary, "");
    return r.status == MidiFileStatus::kOk;
  }

  bool LoadWork(const std::string& path) {
    std::vector<uint8_t> bytes;
    int error = 0;
    bool read = false;
    try {
      read = ReadWholeFile(path, bytes, kMaxWorkFileBytes, &error);
    } catch (const std::bad_alloc&) {
      Box("Not enough memory", "");
      return false;
    }
    if (!read) {
      if (IsOpenError(error) || CriticalErrorCodeForErrno(error) >= 0) {
        OpenFailure(error, path, "Cannot open file");
      } else {
        Box("Cannot load", SystemErrorText(error));
      }
      return false;
    }
    const WorkFileResult r = ReadWorkFileBytes(bytes.data(), bytes.size());
    switch (r.status) {
      case WorkFileStatus::kOk:
        return true;
      case WorkFileStatus::kNotWorkFile:
        return LoadRelease1(path, bytes);
      case WorkFileStatus::kNoMemory:
        Box("Not enough memory", "");
        break;
      case WorkFileStatus::kSystemError:
        Box("Cannot load", SystemErrorText(r.system_error));
        break;
      case WorkFileStatus::kUnexpectedEnd:
        Box("Cannot load", "Unexpected end-of-file");
        break;
    }
    return false;
  }

  bool SaveWork(const std::string& path) {
    ComputeSongEnd();
    const WorkFileResult r = WriteWorkFile(path);
    if (r.status == WorkFileStatus::kOk) return true;
    if (r.status == WorkFileStatus::kNoMemory) {
      Box("Not enough memory", "");
    } else if (IsOpenError(r.system_error) || CriticalErrorCodeForErrno(r.system_error) >= 0) {
      OpenFailure(r.system_error, PathWithReason(path, r.system_error, kErrorLineChars), "Cannot save file");
    } else {
      Box("Cannot save:", SystemErrorText(r.system_error));
    }
    return false;
  }

  bool SaveMidi(const std::string& path) {
    const MidiFileResult r = ExportMidiFile(path);
    MidiMessages(r, path);
    return r.status == MidiFileStatus::kOk;
  }

 private:
  // The older headerless layout, with the comments of its text file.
  bool LoadRelease1(const std::string& path, const std::vector<uint8_t>& bytes) {
    switch (TranslateRelease1(bytes.data(), bytes.size())) {
      case Release1Status::kLoaded:
        break;
      case Release1Status::kNotRelease1:
        Box("Not a Melodeck work file", "Nothing loaded");
        return false;
      case Release1Status::kNoMemory:
        Box("Not enough memory", "");
        return false;
      case Release1Status::kUnexpectedEnd:
        Box("Cannot load", "Unexpected end-of-file");
        return false;
    }
    if (LoadNotFileComments(path).status == TextLoadStatus::kTruncated)
      Box("Notepad file was too big.", "It was truncated.");
    return true;
  }

  void MidiMessages(const MidiFileResult& r, const std::string& path) {
    const std::string first = MidiFileMessage(r, path);
    if (!first.empty()) Box(first, MidiFileMessageDetail(r, path));
  }

  ConversionResult& result_;
};

const char kNotASongFile[] = "Not a work file or a MIDI file";

// The conversion's error boxes on standard error, as they are raised.
void ReportToStandardError(const char* line1, const char* line2) {
  ConsoleWriteError((std::string(line1) + "\n").c_str());
  if (line2 != nullptr && *line2 != 0) ConsoleWriteError((std::string(line2) + "\n").c_str());
}

void InternalToStandardError(const char* message, const char* module, int line) {
  char where[96];
  std::snprintf(where, sizeof where, "%s:%d", module, line);
  ConsoleWriteError(("INTERNAL ERROR\n" + std::string(message) + "\n" + where + "\n").c_str());
}

const ErrorSink kStandardErrorSink = {ReportToStandardError, InternalToStandardError};

}  // namespace

ConversionResult ConvertSongFile(const std::string& in, const std::string& out) {
  ConversionResult result;
  Conversion c(result);
  std::string from = NormalizeSeparators(in);
  const std::string to = NormalizeSeparators(out);
  if (!HasExtension(from)) from += ".WRK";
  from = Resolve(from);

  const char from_kind = KindLetter(from);
  const char to_kind = KindLetter(to);
  if (from_kind != 'M' && from_kind != 'W') {
    c.Box(kNotASongFile, "Nothing loaded");
    return result;
  }
  if (to_kind != 'M' && to_kind != 'W') {
    c.Box(kNotASongFile, "Nothing saved");
    return result;
  }
  const bool loaded = from_kind == 'M' ? c.LoadMidi(from) : c.LoadWork(from);
  if (!loaded) {
    // As after a failed Load: a new work, and nothing is written.
    ResetSong(false);
    return result;
  }
  result.converted = to_kind == 'M' ? c.SaveMidi(to) : c.SaveWork(to);
  return result;
}

int RunConversion(const std::string& in, const std::string& out, uint32_t heap_reserve) {
  SetErrorSink(&kStandardErrorSink);
  if (!HeapCreate(kMinimumHeapParagraphs, kNoMaximum, heap_reserve) || !InitSongExtras()) {
    ConsoleWriteError("Not enough memory\n");
    return 1;
  }
  InitTrackTable();
  if (!InitMeterMap(g_meter, 4, 2, false) || !InitTempoMap(g_tempo, kInitialTempo, false)) {
    ConsoleWriteError("Not enough memory\n");
    return 1;
  }
  const ConversionResult result = ConvertSongFile(in, out);
  for (const std::string& line : result.lines) ConsoleWriteError((line + "\n").c_str());
  return result.converted ? 0 : 1;
}

}  // namespace melo
