#include "shell/midifilecmds.h"

#include "edit/undo.h"
#include "files/midifile.h"
#include "shell/filecmds.h"
#include "song/errors.h"
#include "ui/message.h"

namespace melo {
namespace {

void Report(const MidiFileResult& result, const std::string& path) {
  const std::string line1 = MidiFileMessage(result, path);
  const std::string line2 = MidiFileMessageDetail(result, path);
  if (!line1.empty()) ReportError(line1.c_str(), line2.c_str());
}

const MidiFileHooks kHooks = {ImportMidiFileWithMessages, ExportMidiFileWithMessages};

}  // namespace

bool ImportMidiFileWithMessages(const std::string& path) {
  PleaseWait(true);
  const MidiFileResult result = ImportMidiFile(path);
  // The song was replaced either way: nothing to undo into.
  ClearUndo();
  PleaseWait(false);
  Report(result, path);
  return result.status == MidiFileStatus::kOk;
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
