// The message line and the small message boxes: Message, the Yes/No and
// Yes/No/Cancel boxes, the " Please Wait " box and the not-yet-implemented
// notice. All draw through the screen manager in the colour set's colours.
#pragma once

namespace melo {

// The message line is one row of the screen (the last row by default) kept
// in its own window, made by InitialiseMessages once the screen is open.
// idle_text is shown when the line is idle (the program's title line).
bool InitialiseMessages(int screen_row, const char* idle_text);
void ShutdownMessages();
void SetIdleMessage(const char* idle_text);

// printf-style text, at most 80 characters, written at the start of the
// message line and the rest of the line cleared. A leading BEL is dropped
// and the line blinks (bright white). An empty format shows the idle text.
// Does nothing before InitialiseMessages.
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The idle text again: Message with an empty format, which the compiler's
// format check would not let through as a literal "".
void ClearMessage();
// The text the message line shows now (for tests and the screen dump).
const char* MessageText();

// 1 Yes, 0 No; a default of -1 counts as 0 (No).
int AskYesNo(const char* text, int default_answer);
// 1 Yes, 0 No, -1 Cancel.
int AskYesNoCancel(const char* text, int default_answer);

// Nesting: the box shows while more raises than lowers are pending.
void PleaseWait(bool on);
int PleaseWaitDepth();

// BEL + "Sorry, this function not yet implemented.   Press a key...." on
// the message line, the error beep, one key, then the line cleared.
void NotYetImplemented();

}  // namespace melo
