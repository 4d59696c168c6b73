// Scripted answers for the edit workers' questions, and a record of what
// they asked and showed: install one per test (it removes itself).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/edithooks.h"

namespace melo::testing {

class EditScript {
 public:
  EditScript() {
    current_ = this;
    SetEditHooks(&kHooks);
  }
  ~EditScript() {
    SetEditHooks(nullptr);
    current_ = nullptr;
  }

  // The answers to the next questions, in order (1 Yes, 0 No). A question
  // without a scripted answer fails the test and is answered No.
  void Answer(std::vector<int> answers) { answers_.insert(answers_.end(), answers.begin(), answers.end()); }

  // What was shown, in order: "ask:<text>", "beep", "wait+", "wait-",
  // "line:<text>" (an empty line when cleared).
  const std::vector<std::string>& shown() const { return shown_; }
  std::vector<std::string> questions() const {
    std::vector<std::string> asked;
    for (const std::string& s : shown_)
      if (s.rfind("ask:", 0) == 0) asked.push_back(s.substr(4));
    return asked;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> seen;
    for (const std::string& s : shown_)
      if (s.rfind("line:", 0) == 0) seen.push_back(s.substr(5));
    return seen;
  }
  int wait_depth() const { return depth_; }
  size_t unanswered() const { return answers_.size(); }
  void clear() { shown_.clear(); }

 private:
  static int Ask(const char* text, int) {
    current_->shown_.push_back(std::string("ask:") + text);
    if (current_->answers_.empty()) {
      ADD_FAILURE() << "unscripted question: " << text;
      return 0;
    }
    const int answer = current_->answers_.front();
    current_->answers_.pop_front();
    return answer;
  }
  static void Beep() { current_->shown_.push_back("beep"); }
  static void Wait(bool on) {
    current_->depth_ += on ? 1 : -1;
    current_->shown_.push_back(on ? "wait+" : "wait-");
  }
  static void Line(const char* text) { current_->shown_.push_back(std::string("line:") + text); }

  static inline EditScript* current_ = nullptr;
  static constexpr EditHooks kHooks = {Ask, Beep, Wait, Line};

  std::deque<int> answers_;
  std::vector<std::string> shown_;
  int depth_ = 0;
};

}  // namespace melo::testing
