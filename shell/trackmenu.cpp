#include "shell/trackmenu.h"

#include <cstdint>

#include "edit/trackcmds.h"
#include "song/errors.h"
#include "song/tracks.h"
#include "ui/dialog.h"
#include "ui/message.h"

namespace melo {

namespace {

constexpr int kNameWidth = 15;

// Remembered for the run.
int16_t g_clone_target = 1;  // shown 1-256
int16_t g_sort_key = 0;
int16_t g_sort_order = 0;

// shown(value) gives what the chosen tracks store.
void NumberCommand(const char* prompt, int low, int high, int16_t initial, TrackParameter which,
                   int (*stored)(int shown) = nullptr) {
  int16_t value = initial;
  if (!PromptNumber(&value, prompt, low, high)) return;
  SetChosenTracksParameter(which, stored ? stored(value) : value);
}

void NameCommand(const char* prompt, bool secondary) {
  char text[kNameWidth + 1] = "";
  if (!PromptText(prompt, text, kNameWidth, 1)) return;
  TrimText(text);
  NameChosenTracks(secondary, text);
}

}  // namespace

void TrackNameCommand() { NameCommand("New name:", false); }
void TrackName2Command() { NameCommand("New secondary name:", true); }

void TrackStatusCommand() { ToggleChosenTracksMuted(); }
void TrackArchiveCommand() { ToggleChosenTracksArchived(); }

void TrackLoopCommand() { NumberCommand("Number of repetitions:", 1, 9999, 1, TrackParameter::kLoopCount); }

void TrackKeyPlusCommand() {
  NumberCommand("Key transposition in half-steps:", -127, 127, 0, TrackParameter::kKeyPlus);
}

void TrackVelPlusCommand() { NumberCommand("Velocity transposition:", -127, 127, 0, TrackParameter::kVelPlus); }

void TrackOffsetCommand() { NumberCommand("Timing offset:", -32766, 32767, 0, TrackParameter::kTimeOffset); }

// A track's port is 0..7 everywhere: the prompt offers the 8 shown numbers.
void TrackPortCommand() {
  NumberCommand("Port number:", 1, 8, 1, TrackParameter::kPort, [](int shown) { return shown - 1; });
}

void TrackChannelCommand() {
  NumberCommand("Forced MIDI channel (1-16, or 0 for none):", 0, 16, 0, TrackParameter::kForcedChannel,
                [](int shown) { return shown - 1; });
}

void TrackPatchCommand() { NumberCommand("Patch (0..127, or -1 for none):", -1, 127, -1, TrackParameter::kPatch); }

void KillTracksCommand() {
  if (AskYesNo("Kill selected track(s)? (You cannot \"Undo\" later!!!)", 0) == 1) KillChosenTracks();
}

void WipeTracksCommand() {
  if (AskYesNo("Wipe selected track(s)? (You cannot \"Undo\" later!!!)", 0) == 1) WipeChosenTracks();
}

void CloneTrackCommand() {
  const int source = CommandTrack();
  if (source < 0) return;
  if (g_song.tracks[source].events.count == 0) {
    ReportError("Cannot clone empty track", "");
    return;
  }
  int16_t answer = g_clone_target;
  if (!PromptNumber(&answer, "Number of track to put clone on:", 1, kTrackCount)) return;
  g_clone_target = answer;
  CloneTrackTo(source, answer - 1);
}

void SortTracksCommand() {
  static DialogItem items[] = {
      {2, 3, "Key\0Name\0Secondary Name\0Events\0Port\0Forced MIDI channel\0Being selected or not\0", DI_CHOICE, 0, 0,
       nullptr},
      {2, 35, "Order\0Ascending\0Descending\0", DI_CHOICE, 0, 0, nullptr},
  };
  static DialogTable table = {"Sort tracks", 15, 60, 2, items};
  int16_t key = g_sort_key;
  int16_t order = g_sort_order;
  if (RunDialog(&table, &key, &order) != kDialogAccepted) return;
  g_sort_key = key;
  g_sort_order = order;
  SortTracks(static_cast<TrackSortKey>(key), order != 0);
}

}  // namespace melo
