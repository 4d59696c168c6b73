#include "shell/criterr.h"

#include <cerrno>
#include <csignal>

namespace melo {
namespace {

// Written where the failure is met, possibly from a signal handler: plain
// words only.
volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_code = 0;

constexpr const char* kMessages[] = {
    "Write-protect error",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "Data error (bad CRC)",
    "Bad request structure length",
    "Seek error",
    "Unknown media type",
    "Sector not found",
    "Printer out of paper",
    "Write fault",
    "Read fault",
    "General failure",
};
constexpr int kMessageCount = sizeof kMessages / sizeof kMessages[0];

}  // namespace

void SetCriticalError(int code) {
  g_code = code & 0xFF;
  g_pending = 1;
}

bool CriticalErrorPending() { return g_pending != 0; }

uint8_t CriticalErrorCode() { return static_cast<uint8_t>(g_code); }

void ClearCriticalError() {
  g_pending = 0;
  g_code = 0;
}

const char* CriticalErrorMessage(int code) {
  if (code < 0 || code >= kMessageCount) return "UNKNOWN CRITICAL ERROR";
  return kMessages[code];
}

int CriticalErrorCodeForErrno(int error) {
  switch (error) {
    case EROFS:
      return kCriticalWriteProtect;
    case ENOMEDIUM:
      return kCriticalDriveNotReady;
    case EIO:
      return kCriticalGeneralFailure;
    default:
      return -1;
  }
}

bool NoteCriticalErrno(int error) {
  int code = CriticalErrorCodeForErrno(error);
  if (code < 0) return false;
  SetCriticalError(code);
  return true;
}

}  // namespace melo
