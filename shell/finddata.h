// Finding the program's data files (settings, help, macros, dump requests).
#pragma once

#include <string>

namespace melo {

// Where the search looks for the program's own directory; set at start-up
// from the program path.
void SetProgramPath(const std::string& program_path);

// Looks for a bare file name, without regard to case, in: the current
// directory, the directories of MELO, those of PATH, the program's own
// directory, the installed data directory (share/melodeck beside the
// program's bin/, then the one it was built for) and the user's
// configuration directory. Fills `path` and returns true when found. The last
// name found is remembered while its file exists.
bool FindDataFile(const std::string& name, std::string& path);

// $XDG_CONFIG_HOME/melodeck, else ~/.config/melodeck ("" when neither is
// known): where data files are written when they were not found elsewhere.
std::string UserConfigDirectory();

}  // namespace melo
