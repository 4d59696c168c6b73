#include "ui/helptopic.h"

namespace melo {

namespace {

constexpr int kKeptTopics = 16;
const char* g_topics[kKeptTopics];
int g_depth = 0;

}  // namespace

void PushHelpTopic(const char* topic) {
  if (g_depth < kKeptTopics) g_topics[g_depth] = topic;
  ++g_depth;
}

void PopHelpTopic() {
  if (g_depth > 0) --g_depth;
}

const char* CurrentHelpTopic() {
  if (g_depth == 0) return nullptr;
  return g_topics[g_depth <= kKeptTopics ? g_depth - 1 : kKeptTopics - 1];
}

int HelpTopicDepth() { return g_depth; }

}  // namespace melo
