/*
 * Sends each question or notice of the edit workers through one shared table pointer, which is
 * never null.
 */
#include "edit/edithooks.h"

namespace melo {

namespace {

// A default other than 1, such as 2, answers 0.
int DefaultAnswer(const char*, int default_answer) { return default_answer == 1 ? 1 : 0; }
void Nothing() {}
void NoNotice(bool) {}
void NoLine(const char*) {}

const EditHooks kDefaultHooks = {DefaultAnswer, Nothing, NoNotice, NoLine};
const EditHooks* g_hooks = &kDefaultHooks;

}  // namespace

// Only the pointer is kept, so the table must outlive its use.
void SetEditHooks(const EditHooks* hooks) { g_hooks = hooks ? hooks : &kDefaultHooks; }

int EditAskYesNo(const char* text, int default_answer) { return g_hooks->ask_yes_no(text, default_answer); }
void EditBeep() { g_hooks->beep(); }
void EditPleaseWait(bool on) { g_hooks->please_wait(on); }
void EditProgress(const char* text) { g_hooks->progress(text); }

}  // namespace melo
