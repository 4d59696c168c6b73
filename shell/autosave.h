// Auto-save (module "autosave"): while the work has changed, the whole song
// is written to "AUTOSAVE.WRK" in the current directory every `AutoSave`
// minutes, and once more when a termination signal ends the program. The
// current file name and the work-changed flag never change by it.
#pragma once

#include <cstdint>

namespace melo {

constexpr char kAutoSaveFileName[] = "AUTOSAVE.WRK";

// The idle check, while auto-save is on and nothing is being recorded. The
// first call only starts the clock; later calls auto-save when the work has
// changed and the whole minutes since the last auto-save reach the
// interval. True when it wrote the file.
bool AutoSaveCheck();
// Milliseconds until AutoSaveCheck may have something to do: 0 before its
// clock has started, the rest of the interval while the work has changed,
// -1 while auto-save is off or the work unchanged (only a key changes it).
int64_t AutoSaveDueMs();

// Writes "AUTOSAVE.WRK" now ("Auto-Save in progress" on the message line).
// A failure is reported and switches auto-save off; the previous
// "AUTOSAVE.WRK" then stays as it was.
bool AutoSave();

// For the termination signals: writes "AUTOSAVE.WRK" when the work has
// changed, without a message (nobody may be there to answer one). True when
// it wrote the file.
bool SaveWorkOnTermination();

// Seconds of a clock that does not jump with the wall clock; null restores
// the system's monotonic clock.
using SecondsSource = int64_t (*)();
void SetAutoSaveClock(SecondsSource source);
// The clock as not started (start-up and tests).
void ResetAutoSaveClock();

}  // namespace melo
