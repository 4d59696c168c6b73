#include "midi/scripted_port.h"

#include <algorithm>
#include <cstdio>

namespace melo::testing {
namespace {

ScriptedCard g_card;

uint8_t ReadData() {
  ++g_card.data_reads;
  if (g_card.fifo.empty()) return 0xFF;  // an idle bus
  const uint8_t byte = g_card.fifo.front();
  g_card.fifo.pop_front();
  return byte;
}

void WriteData(uint8_t byte) {
  ++g_card.writes;
  g_card.written.push_back(byte);
}

uint8_t ReadStatus() {
  ++g_card.status_reads;
  return uint8_t((g_card.fifo.empty() ? 0x80 : 0) | g_card.forced_status);
}

void WriteCommand(uint8_t command) {
  ++g_card.writes;
  g_card.written.push_back(Cmd(command));
  if (!g_card.answers) return;
  if (std::find(g_card.unanswered.begin(), g_card.unanswered.end(), command) != g_card.unanswered.end()) return;
  if (command == 0xFF) {
    if (g_card.resets_ignored > 0) {
      --g_card.resets_ignored;
      return;
    }
    g_card.fifo.clear();
  }
  auto early = g_card.before_ack.find(command);
  if (early != g_card.before_ack.end())
    g_card.fifo.insert(g_card.fifo.end(), early->second.begin(), early->second.end());
  g_card.fifo.push_back(0xFE);
  if (command >= 0xA0 && command <= 0xAF) {
    auto answer = g_card.request_answers.find(command);
    g_card.fifo.push_back(answer == g_card.request_answers.end() ? 0 : answer->second);
  }
}

void InstallHandler(void (*handler)()) { g_card.handler = handler; }

void MaskLine(bool masked) {
  g_card.masked = masked;
  ++g_card.mask_changes;
}

bool LineMasked() { return g_card.masked; }
void EndOfInterrupt() { ++g_card.end_of_interrupts; }
void DisableInterrupts() { ++g_card.interrupt_depth; }
void EnableInterrupts() { --g_card.interrupt_depth; }

const MidiPortIo kPorts = {ReadData,      WriteData, ReadStatus,     WriteCommand,      InstallHandler,
                           MaskLine,      LineMasked, EndOfInterrupt, DisableInterrupts, EnableInterrupts};

}  // namespace

void ScriptedCard::ForgetTraffic() {
  written.clear();
  status_reads = data_reads = writes = 0;
  mask_changes = end_of_interrupts = 0;
}

ScriptedCard& Card() { return g_card; }

void ResetScriptedCard() { g_card = ScriptedCard(); }

const MidiPortIo& ScriptedPorts() { return kPorts; }

void CardSends(std::initializer_list<uint8_t> bytes) { g_card.fifo.insert(g_card.fifo.end(), bytes); }

std::string AsText(const std::vector<int>& bytes) {
  std::string text;
  for (int b : bytes) {
    char item[8];
    std::snprintf(item, sizeof item, b >= 0x100 ? "C%02X" : "%02X", unsigned(b & 0xFF));
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

std::string Written() { return AsText(g_card.written); }

}  // namespace melo::testing
