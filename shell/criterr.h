// Critical errors: the disk and device failures that DOS would have turned
// into its own abort-or-retry question. Here a failed call's errno selects a
// critical-error code where one fits; the caller sets the flag, and whoever
// reports the error shows the message for the code and clears the flag.
#pragma once

#include <cstdint>

namespace melo {

enum : uint8_t {
  kCriticalWriteProtect = 0,
  kCriticalDriveNotReady = 2,
  kCriticalGeneralFailure = 12,
};

// Marks a critical error with its code (the low byte is kept).
void SetCriticalError(int code);
bool CriticalErrorPending();
uint8_t CriticalErrorCode();
void ClearCriticalError();

// "Write-protect error" .. "General failure" for codes 0-12, otherwise
// "UNKNOWN CRITICAL ERROR".
const char* CriticalErrorMessage(int code);

// The critical-error code for an errno value, -1 when the failure is not a
// critical error (callers then report the system's text).
int CriticalErrorCodeForErrno(int error);
// Sets the flag when the errno value is a critical error; true then.
bool NoteCriticalErrno(int error);

}  // namespace melo
