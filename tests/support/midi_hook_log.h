// The MIDI hooks as tests script them: what playback and recording showed,
// beeped and asked, in order ("line:TEXT", "beep", "ask:TEXT"), no waiting,
// and the Yes/No answers handed out one a question (the question's default
// when none is left). A test takes them all with
// `using namespace testing::midi_hook_log;`.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace melo::testing::midi_hook_log {

inline std::vector<std::string> g_shown;
inline std::deque<int> g_answers;

inline void ShowLine(const char* text) { g_shown.push_back(std::string("line:") + text); }
inline void Bell() { g_shown.push_back("beep"); }
inline void NoDelay(uint32_t) {}
inline int Answer(const char* text, int default_answer) {
  g_shown.push_back(std::string("ask:") + text);
  if (g_answers.empty()) return default_answer;
  const int answer = g_answers.front();
  g_answers.pop_front();
  return answer;
}

}  // namespace melo::testing::midi_hook_log
