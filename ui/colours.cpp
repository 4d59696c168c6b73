/*
 * Keeps the table of role colours in force and turns a role into a screen attribute. The attribute
 * functions read the table through Colours and ask for the monochrome setting again on each call,
 * so an edit made through ColourSet shows in the next attribute asked for. ResetColourSet copies
 * the built-in values back.
 */
#include "ui/colours.h"

#include "ui/screen.h"

namespace melo {

namespace {

constexpr RoleColours kDefaultColours[kColourRoleCount] = {
    {9, 7, 0}, {14, 7, 0}, {15, 3, 0}, {15, 15, 5}, {0, 0, 5}, {15, 3, 0}, {15, 15, 4}, {14, 15, 1},
};

RoleColours g_colours[kColourRoleCount] = {
    kDefaultColours[0], kDefaultColours[1], kDefaultColours[2], kDefaultColours[3],
    kDefaultColours[4], kDefaultColours[5], kDefaultColours[6], kDefaultColours[7],
};

constexpr const char* kColourNames[16] = {
    "Black",     "Blue",       "Green",       "Cyan",      "Red",          "Magenta",
    "Brown",     "Light Grey", "Dark Grey",   "Light Blue", "Light Green", "Light Cyan",
    "Light Red", "Light Magenta", "Yellow",   "White",
};

bool Mono() { return ScreenOptions().mono; }

}  // namespace

RoleColours* ColourSet() { return g_colours; }

// An out-of-range role falls back to entry 0.
const RoleColours& Colours(ColourRole role) { return g_colours[role < kColourRoleCount ? role : 0]; }

void ResetColourSet() {
  for (int i = 0; i < kColourRoleCount; ++i) g_colours[i] = kDefaultColours[i];
}

uint8_t RoleAttribute(ColourRole role) {
  const RoleColours& c = Colours(role);
  return ColourAttribute(c.foreground, c.background, Mono());
}

uint8_t RoleHighlightAttribute(ColourRole role) {
  const RoleColours& c = Colours(role);
  return ColourAttribute(c.highlight, c.background, Mono());
}

uint8_t RoleReverseAttribute(ColourRole role) {
  const RoleColours& c = Colours(role);
  // A background holds 0-7, so a bright foreground loses its top bit here: 15 becomes 7.
  return ColourAttribute(c.background, c.foreground & 7, Mono());
}

uint8_t RoleDimAttribute(ColourRole role) {
  return ColourAttribute(kDimForeground, Colours(role).background, Mono());
}

const char* ColourName(int colour) { return colour >= 0 && colour < 16 ? kColourNames[colour] : "?"; }

}  // namespace melo
