/*
 * Saves the changed song to the auto-save file once the interval has passed. AutoSaveCheck decides
 * and calls AutoSave, which writes, reports a failure and turns the feature off; AutoSaveDueMs
 * tells a waiting caller when to check again. They share g_last, g_started and g_saving.
 * SaveWorkOnTermination writes the same file but leaves that state and the screen alone.
 */
#include "shell/autosave.h"

#include <chrono>

#include "files/workfile.h"
#include "platform/files.h"
#include "shell/criterr.h"
#include "shell/filecmds.h"
#include "song/errors.h"
#include "song/midivars.h"
#include "song/tracks.h"
#include "ui/message.h"

namespace melo {
namespace {

constexpr int64_t kSecondsPerMinute = 60;

SecondsSource g_clock = nullptr;
bool g_started = false;
int64_t g_last = 0;  // seconds of the clock at the last auto-save
// The error box of a failed auto-save waits for a key, and the idle check
// runs while it waits.
bool g_saving = false;

int64_t NowSeconds() {
  if (g_clock) return g_clock();
  using std::chrono::steady_clock;
  return std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now().time_since_epoch()).count();
}

// The first matching case wins: memory, then critical errors, then a failed open, then the
// system's own text.
void ReportFailure(const WorkFileResult& result) {
  const char kDisabling[] = "Disabling auto-save";
  const int error = result.system_error;
  if (result.status == WorkFileStatus::kNoMemory) {
    ReportError("Not enough memory", kDisabling);
  } else if (NoteCriticalErrno(error)) {
    ReportError(CriticalErrorMessage(CriticalErrorCode()), kDisabling);
    ClearCriticalError();
  } else if (IsOpenError(error)) {
    ReportError("Cannot open auto-save file", kDisabling);
  } else {
    ReportError(kDisabling, SystemErrorText(error).c_str());
  }
}

}  // namespace

bool AutoSaveCheck() {
  if (g_saving || FileCommandRunning() || g_midi.autosave_minutes == 0) return false;
  const int64_t now = NowSeconds();
  if (!g_started) {
    g_started = true;
    g_last = now;
    return false;
  }
  if (!g_song.changed) return false;
  // Whole minutes count: with an interval of 5, 299 seconds divide to 4 and wait, 300 give 5 and
  // save.
  if ((now - g_last) / kSecondsPerMinute < g_midi.autosave_minutes) return false;
  const bool saved = AutoSave();
  // Read again after the save, so time spent writing or waiting at an error box is not part of the
  // next interval.
  g_last = NowSeconds();
  return saved;
}

int64_t AutoSaveDueMs() {
  if (g_saving || g_midi.autosave_minutes == 0) return -1;
  if (!g_started) return 0;
  if (!g_song.changed) return -1;
  // Whole seconds: a check that comes up to a second early looks again.
  const int64_t left = g_last + int64_t(g_midi.autosave_minutes) * kSecondsPerMinute - NowSeconds();
  // With 290 of 300 seconds gone this gives 10000. An overdue save gives 1000 rather than 0, so a
  // caller doesn't spin while AutoSaveCheck is held back, as by a running file command.
  return left <= 0 ? 1000 : left * 1000;
}

bool AutoSave() {
  g_saving = true;
  Message("Auto-Save in progress");
  PleaseWait(true);
  ComputeSongEnd();
  const WorkFileResult result = WriteWorkFile(kAutoSaveFileName);
  PleaseWait(false);
  ClearMessage();
  const bool saved = result.status == WorkFileStatus::kOk;
  if (!saved) {
    // Zero is the off value that both AutoSaveCheck and AutoSaveDueMs test.
    g_midi.autosave_minutes = 0;
    ReportFailure(result);
  }
  // Cleared only after the error box has been answered.
  g_saving = false;
  return saved;
}

bool SaveWorkOnTermination() {
  if (!g_song.changed) return false;
  ComputeSongEnd();
  return WriteWorkFile(kAutoSaveFileName).status == WorkFileStatus::kOk;
}

void SetAutoSaveClock(SecondsSource source) { g_clock = source; }

void ResetAutoSaveClock() {
  g_started = false;
  g_last = 0;
}

}  // namespace melo
