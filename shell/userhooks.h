// The screen behind the edit workers' and the MIDI engine's hooks: the
// message boxes, the Please Wait box, the message line, the error beep and
// the waits that keep the keyboard's input. Installed at start-up.
#pragma once

namespace melo {

void InstallUserHooks();

}  // namespace melo
