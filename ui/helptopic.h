// The stack of help topics: whoever opens a context that has its own help
// page pushes its topic and pops it on leaving; F1 shows the topic on top.
#pragma once

namespace melo {

// The topic names are static strings ("TIME STRINGS", "TRACK VIEW"). The
// stack keeps 16; deeper pushes are counted so that pops still match.
void PushHelpTopic(const char* topic);
void PopHelpTopic();
// The topic on top, null when none is pushed.
const char* CurrentHelpTopic();
int HelpTopicDepth();

}  // namespace melo
