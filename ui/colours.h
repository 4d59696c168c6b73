// The application's colour set: one entry per display role, each a
// highlight foreground, a normal foreground and a background. The settings
// file loads it at start-up and the configuration setup edits it; every
// window of the program takes its colours from here.
#pragma once

#include <cstdint>

namespace melo {

enum ColourRole : uint8_t {
  kMenuColours,      // "Pull-down menus"
  kDialogColours,    // "Dialog boxes"
  kViewColours,      // "Views windows"
  kPositionColours,  // "Position window"
  kBorderColours,    // "Border frame"
  kStatusColours,    // "Status window"
  kErrorColours,     // "Error message"
  kHelpColours,      // "Help window"
  kColourRoleCount,
};

struct RoleColours {
  uint8_t highlight;   // foreground 0-15 for hotkey letters and marks
  uint8_t foreground;  // 0-15
  uint8_t background;  // 0-7
};

// The set in force; starts as the built-in defaults.
RoleColours* ColourSet();
const RoleColours& Colours(ColourRole role);
void ResetColourSet();

// The attributes of a role on the current display (the monochrome mapping
// applies when the screen is monochrome): normal, highlight on the normal
// background, and normal with foreground and background swapped.
uint8_t RoleAttribute(ColourRole role);
uint8_t RoleHighlightAttribute(ColourRole role);
uint8_t RoleReverseAttribute(ColourRole role);
// Dim text on the role's background, for what cannot be chosen now.
uint8_t RoleDimAttribute(ColourRole role);

// The colour names the configuration setup shows, 0-15.
const char* ColourName(int colour);

}  // namespace melo
