// The Edit menu's Copy, Cut, Paste and Paste to One track: each asks with
// its dialog (and, when chosen, the event filter dialog), then runs the
// worker of edit/cutpaste.h. The dialogs' settings are kept for the run;
// the time fields start at the From and Thru markers, the paste time at Now.
#pragma once

namespace melo {

void CopyCommand();
void CutCommand();
void PasteCommand();
void PasteToOneTrackCommand();

// The kept settings back to their defaults (for tests).
void ResetEditCommandSettings();

}  // namespace melo
