// The File menu's file commands (module "filecmds"): Load, Save, Save As,
// Merge, Extract, Drive, Rename and Erase, the "File Name" dialog that Save
// As and Extract share, and the change to the configured work directory at
// start-up.
//
// Every file is written whole to a temporary file beside it and renamed over
// the target only when complete, so a failed save never destroys the file it
// was meant to replace. The file kind follows the first letter of the
// extension: 'M' a Standard MIDI file, 'W' a work file.
#pragma once

#include <string>

namespace melo {

// Load: the save-changes prompt first (Cancel: nothing happens). With a path
// (the command line), that file, ".WRK" appended when the name has no
// extension and the name found without regard to case; without one, the
// file directory dialog with "*.WRK" and "*.MID". True when a song was
// loaded; a failed load leaves the song without a file name.
bool LoadCommand(const char* path = nullptr);
// Save under the current name (Save As when there is none).
bool SaveCommand();
// The "File Name" dialog with the kind, the overwrite question, the save.
bool SaveAsCommand();
// The clipboard streams from a work file's STREAM records; the song and its
// file name stay as they are.
bool MergeCommand();
// A work file of the song's settings with the clipboard streams as its
// tracks; neither the file name nor the work-changed flag changes.
bool ExtractCommand();
// "Enter new drive letter...": C is the only drive.
bool DriveCommand();
// A file picked from "*.*" gets a new base name (directory and extension
// kept); an existing file of the new name is never replaced.
bool RenameCommand();
// A file picked from "*.*" is deleted after "Sure you want to delete ...?"
// (No by default).
bool EraseCommand();

// The same commands as menu handlers.
void LoadItem();
void SaveItem();
void SaveAsItem();
void MergeItem();
void ExtractItem();
void DriveItem();
void RenameItem();
void EraseItem();

// Start-up: the work file named on the command line (null or "": none).
bool LoadCommandLineFile(const char* path);
// Start-up: installs Save as what Yes at the save-changes prompt runs.
void InstallFileCommands();

// Start-up: changes to the configured work directory ("" or null: stay).
// A drive other than C gives "Invalid drive", a directory that cannot be
// entered "Invalid directory"; a trailing separator is dropped (not from a
// root).
bool ChangeToWorkDirectory(const char* directory);

// What the commands rely on from elsewhere, replaceable for tests. Null
// restores the default.
using FileChooser = bool (*)(std::string* path, const char* pattern1, const char* pattern2,
                             const char* pattern3);
void SetFileChooser(FileChooser chooser);  // default: the file directory dialog

// Standard MIDI file import and export: true on success. Without them a
// MIDI file name answers the not-yet-implemented notice and nothing changes.
struct MidiFileHooks {
  bool (*import_file)(const std::string& path);
  bool (*export_file)(const std::string& path);
  // Asked before export_file: false leaves the file and the song as they
  // are. Null: every export goes ahead.
  bool (*may_export)(const std::string& path);
};
void SetMidiFileHooks(const MidiFileHooks* hooks);

// While a file command runs (its dialogs and message boxes included) the
// auto-save waits.
bool FileCommandRunning();

// The "File Name" dialog on its own: true with the new path (and for Save
// As the kind: 0 work file, 1 MIDI file); false when cancelled.
bool RunFileNameDialog(bool with_kind, std::string* path, int* kind);

// An errno value that means the file could not be opened or created (rather
// than a failure while it was written or read).
bool IsOpenError(int error);

}  // namespace melo
