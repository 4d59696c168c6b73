// What an edit worker asks or shows while it runs. The workers know no
// screen: the shell installs the real message boxes, the Please Wait box and
// the message line at start-up; tests install scripted answers and keep what
// was shown. Error boxes go through the song model's error sink.
#pragma once

namespace melo {

struct EditHooks {
  // A Yes/No question: 1 Yes, 0 No.
  int (*ask_yes_no)(const char* text, int default_answer);
  // The error beep that goes before a question the user did not expect.
  void (*beep)();
  // The nesting busy notice of a long operation.
  void (*please_wait)(bool on);
  // A progress line ("SLOW METHOD: ..."); an empty text clears it.
  void (*progress)(const char* text);
};

// Null restores the default, which answers every question with its
// default and shows nothing.
void SetEditHooks(const EditHooks* hooks);

int EditAskYesNo(const char* text, int default_answer);
void EditBeep();
void EditPleaseWait(bool on);
void EditProgress(const char* text);

}  // namespace melo
