#include "shell/midifilecmds.h"

#include <cstdio>

#include "edit/undo.h"
#include "files/midifile.h"
#include "shell/filecmds.h"
#include "song/errors.h"
#include "song/timebase.h"
#include "ui/message.h"

namespace melo {
namespace {

void Report(const MidiFileResult& result, const std::string& path) {
  const std::string line1 = MidiFileMessage(result, path);
  const std::string line2 = MidiFileMessageDetail(result, path);
  if (!line1.empty()) ReportError(line1.c_str(), line2.c_str());
}

const MidiFileHooks kHooks = {ImportMidiFileWithMessages, ExportMidiFileWithMessages, MayExportMidiFile};

}  // namespace

bool ImportMidiFileWithMessages(const std::string& path) {
  PleaseWait(true);
  const MidiFileResult result = ImportMidiFile(path);
  // The song was replaced either way: nothing to undo into.
  ClearUndo();
  PleaseWait(false);
  Report(result, path);
  // What the song could not take exactly, in one line.
  const std::string summary = MidiImportSummary(result);
  if (result.status == MidiFileStatus::kOk && !summary.empty()) Message("%s", summary.c_str());
  return result.status == MidiFileStatus::kOk;
}

bool MayExportMidiFile(const std::string& path) {
  if (!MidiFileWasScaled(path)) return true;
  char question[128];
  std::snprintf(question, sizeof question,
                "Saving at %d ticks per quarter loses timing detail of the original file. Save anyway?", TimeBase());
  return AskYesNo(question, 0) == 1;
}

bool ExportMidiFileWithMessages(const std::string& path) {
  PleaseWait(true);
  const MidiFileResult result = ExportMidiFile(path);
  PleaseWait(false);
  Report(result, path);
  return result.status == MidiFileStatus::kOk;
}

void InstallMidiFileCommands() { SetMidiFileHooks(&kHooks); }

}  // namespace melo
