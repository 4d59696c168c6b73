#include "shell/userhooks.h"

#include "edit/edithooks.h"
#include "midi/midihooks.h"
#include "midi/record.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/message.h"

namespace melo {

namespace {

void ShowLine(const char* text) {
  if (text[0])
    Message("%s", text);
  else
    ClearMessage();
}

int TakeKey() { return KeyWaiting() ? ReadKey() : -1; }
void Pause(int milliseconds) { WaitForKey(milliseconds); }

const EditHooks kEditHooks = {AskYesNo, Beep, PleaseWait, ShowLine};
const MidiKeyInput kMidiKeys = {BeginKeyFromMidi, TakeKeyFromMidi, EndKeyFromMidi};
const MidiHooks kMidiHooks = {ShowLine, Beep, Delay, AskYesNo, PleaseWait, Pause, TakeKey};

}  // namespace

void InstallUserHooks() {
  SetEditHooks(&kEditHooks);
  SetMidiHooks(&kMidiHooks);
  SetMidiKeyInput(&kMidiKeys);
}

}  // namespace melo
