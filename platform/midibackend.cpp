// Choosing the MIDI back end: the MELOMIDI value, or, when it is unset, the
// first back end that is there (a running JACK server, else the ALSA
// sequencer). Also the pieces every back end shares.
#include "platform/midibackend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace melo {

int MidiDataLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 2;  // note off and on, key aftertouch, controller
  if (status < 0xE0) return 1;  // patch, channel aftertouch
  if (status < 0xF0) return 2;  // pitch wheel
  switch (status) {
    case 0xF0: return -1;       // SysEx, up to F7
    case 0xF1: return 1;        // time code quarter frame
    case 0xF2: return 2;        // song position
    case 0xF3: return 1;        // song select
    default: return 0;          // tune request, EOX, real time, undefined
  }
}

int64_t JackFrameOffset(uint64_t time_ns, uint64_t cycle_start_ns, uint64_t cycle_ns, uint32_t frames) {
  if (cycle_ns == 0) return 0;
  // Further than this from the cycle is simply late or simply not yet, and
  // stays so after the products below.
  constexpr int64_t kFar = 10'000'000'000;
  __extension__ using Wide = __int128;
  Wide delta = static_cast<Wide>(time_ns) + kJackHandOverNs - static_cast<Wide>(cycle_start_ns);
  delta = std::clamp<Wide>(delta, -kFar, kFar);
  // Frames from the cycle's start to the due time, to the nearest frame
  // (the division rounds down, also below zero).
  Wide cycle = static_cast<Wide>(cycle_ns);
  Wide scaled = delta * frames + cycle / 2;
  Wide whole = scaled / cycle;
  if (scaled % cycle != 0 && scaled < 0) --whole;
  return static_cast<int64_t>(whole) + frames;
}

std::string MidiLogLine(uint64_t time_ns, int port, const uint8_t* bytes, size_t length) {
  std::string line = std::to_string(time_ns) + ' ' + std::to_string(port + 1);
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    line += ' ';
    line += kHex[bytes[i] >> 4];
    line += kHex[bytes[i] & 15];
  }
  line += '\n';
  return line;
}

// ---------------------------------------------------------------------------
// The libraries' messages: a few fixed lines, written under a lock that a
// writer only tries (a library may report from its real-time thread, which
// must not wait), read under the same lock.

namespace {

constexpr int kKeptLines = 8;
constexpr size_t kLineBytes = 240;

struct LibraryMessages {
  std::mutex lock;
  char lines[kKeptLines][kLineBytes] = {};
  unsigned count = 0;  // lines ever kept; the newest is lines[(count - 1) % kKeptLines]
};

LibraryMessages& Messages() {
  static LibraryMessages messages;
  return messages;
}

}  // namespace

void KeepLibraryMessage(const char* library, const char* text) {
  LibraryMessages& m = Messages();
  if (!m.lock.try_lock()) return;
  char* line = m.lines[m.count % kKeptLines];
  std::snprintf(line, kLineBytes, "%s: %s", library ? library : "", text ? text : "");
  // One line each: a message's own line breaks become spaces, and a
  // trailing one goes.
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' ')) line[--length] = 0;
  for (size_t i = 0; i < length; ++i)
    if (line[i] == '\n' || line[i] == '\r' || line[i] == '\t') line[i] = ' ';
  ++m.count;
  m.lock.unlock();
}

std::string MidiLibraryMessages() {
  LibraryMessages& m = Messages();
  std::lock_guard<std::mutex> hold(m.lock);
  std::string all;
  unsigned first = m.count > kKeptLines ? m.count - kKeptLines : 0;
  for (unsigned i = first; i < m.count; ++i) {
    all += m.lines[i % kKeptLines];
    all += '\n';
  }
  return all;
}

unsigned LibraryMessageCount() {
  LibraryMessages& m = Messages();
  std::lock_guard<std::mutex> hold(m.lock);
  return m.count;
}

std::string NewestLibraryMessage(unsigned since) {
  LibraryMessages& m = Messages();
  std::lock_guard<std::mutex> hold(m.lock);
  if (m.count == since) return "";
  return m.lines[(m.count - 1) % kKeptLines];
}

// ---------------------------------------------------------------------------
// MELOMIDI.

namespace {

constexpr const char* kChoices = "jack, alsa, synth, raw:PATH, log:PATH or none";

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

std::string Lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// No choice given: a running JACK server, else the ALSA sequencer. A JACK
// server is never started for the asking.
MidiBackend* OpenFirstPresent(std::string* notice) {
  std::string jack_notice, alsa_notice;
  BackendFailure jack_failure = BackendFailure::kNone, alsa_failure = BackendFailure::kNone;
  if (MidiBackend* jack = OpenJackBackend(&jack_notice, &jack_failure)) return jack;
  if (MidiBackend* alsa = OpenAlsaBackend(&alsa_notice, &alsa_failure)) return alsa;
  if (jack_failure == BackendFailure::kAbsent && alsa_failure == BackendFailure::kAbsent)
    *notice = "No MIDI: no JACK server is running and there is no ALSA sequencer";
  else
    *notice = "No MIDI: " + jack_notice + "; " + alsa_notice;
  return nullptr;
}

}  // namespace

MidiBackend* OpenMidiBackend(const char* choice, std::string* notice) {
  std::string ignored;
  if (!notice) notice = &ignored;
  notice->clear();
  std::string text = Trimmed(choice);
  if (text.empty()) return OpenFirstPresent(notice);

  size_t colon = text.find(':');
  std::string word = Lowered(text.substr(0, colon));
  std::string path = colon == std::string::npos ? "" : text.substr(colon + 1);
  bool has_argument = colon != std::string::npos;

  if (word == "jack" && !has_argument) return OpenJackBackend(notice, nullptr);
  if (word == "alsa" && !has_argument) return OpenAlsaBackend(notice, nullptr);
  if (word == "none" && !has_argument) {
    *notice = "MIDI is switched off (MELOMIDI=none)";
    return nullptr;
  }
  if (word == "synth") {
    *notice = "The built-in synthesizer is not built yet: choose jack, alsa or raw:PATH in MELOMIDI";
    return nullptr;
  }
  if (word == "raw" || word == "log") {
    if (path.empty()) {
      *notice = word == "raw" ? "MELOMIDI=raw needs a device: raw:PATH, for example raw:/dev/midi1"
                              : "MELOMIDI=log needs a file: log:PATH, for example log:/tmp/midi.log";
      return nullptr;
    }
    return word == "raw" ? OpenRawBackend(path, notice) : OpenLogBackend(path, notice);
  }
  *notice = "MELOMIDI=" + text + " is not a MIDI back end: use " + kChoices;
  return nullptr;
}

}  // namespace melo
