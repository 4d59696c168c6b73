// The debug command that shows the heap's memory map is guarded by a
// password, a setting read from MELO_DEBUG_PASSWORD; without it the map
// cannot be opened. The password is never shown or logged.
#pragma once

namespace melo {

// True when `entry` equals the configured password exactly, case included.
bool DebugPasswordAccepts(const char* entry);

}  // namespace melo
