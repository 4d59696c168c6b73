// Choosing the MIDI back end: the MELOMIDI value, or, when it is unset, the
// first back end that is there (a running JACK server, else the built-in
// synthesizer, else the ALSA sequencer). Also the pieces every back end
// shares.
#include "platform/midibackend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace melo {

namespace {
std::atomic<void (*)()> g_input_handler{nullptr};
}  // namespace

void SetMidiInputHandler(void (*handler)()) { g_input_handler.store(handler, std::memory_order_release); }

void MidiInputArrived() {
  if (void (*handler)() = g_input_handler.load(std::memory_order_acquire)) handler();
}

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

uint64_t JackInputTimeNs(uint32_t offset, uint64_t cycle_start_ns, uint64_t cycle_ns, uint32_t frames) {
  // A period is well under a second and a cycle under 2^16 frames: the
  // product fits.
  const uint64_t into = frames == 0 ? 0 : cycle_ns * offset / frames;
  const uint64_t captured = cycle_start_ns > cycle_ns ? cycle_start_ns - cycle_ns : 0;
  return captured + into;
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

constexpr const char* kChoices = "jack, alsa, synth, synth:PATH.wav, raw:PATH, log:PATH or none";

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

// The synth's MIDI input: JACK's input port when a JACK server runs (none
// is started for the asking), else the ALSA sequencer's, else none.
void AttachInput(MidiBackend* synth, bool try_jack) {
  std::string ignored;
  MidiBackend* input = try_jack ? OpenJackBackend(&ignored, nullptr) : nullptr;
  if (!input) input = OpenAlsaBackend(&ignored, nullptr);
  if (input) AttachSynthInput(synth, input);
}

MidiBackend* OpenSynth(const std::string& wav_path, std::string* notice, BackendFailure* failure, bool try_jack) {
  SynthOptions options;
  options.wav_path = wav_path;
  MidiBackend* synth = OpenSynthBackend(options, notice, failure);
  if (synth) AttachInput(synth, try_jack);
  return synth;
}

// No choice given: a running JACK server, else the built-in synthesizer
// when a soundfont is installed and audio opens, else the ALSA sequencer.
// A JACK server is never started for the asking.
MidiBackend* OpenFirstPresent(std::string* notice) {
  std::string jack_notice, synth_notice, alsa_notice;
  BackendFailure jack_failure = BackendFailure::kNone, synth_failure = BackendFailure::kNone,
                 alsa_failure = BackendFailure::kNone;
  if (MidiBackend* jack = OpenJackBackend(&jack_notice, &jack_failure)) return jack;
  if (MidiBackend* synth = OpenSynth("", &synth_notice, &synth_failure, false)) return synth;
  if (MidiBackend* alsa = OpenAlsaBackend(&alsa_notice, &alsa_failure)) return alsa;
  if (jack_failure == BackendFailure::kAbsent && synth_failure == BackendFailure::kAbsent &&
      alsa_failure == BackendFailure::kAbsent)
    *notice = std::string("No MIDI: no JACK server, ") +
              (synth_notice.find("soundfont") != std::string::npos ? "no soundfont" : "no audio") +
              " for the synthesizer, no ALSA sequencer";
  else
    *notice = "No MIDI: " + jack_notice + "; " + synth_notice + "; " + alsa_notice;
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
    if (has_argument && path.empty()) {
      *notice = "MELOMIDI=synth: needs a file: synth:PATH.wav, for example synth:/tmp/song.wav";
      return nullptr;
    }
    return OpenSynth(path, notice, nullptr, true);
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

uint64_t MidiBackendDropped(const MidiBackend* backend) {
  if (!backend || !backend->name) return 0;
  std::string name = backend->name;
  if (name == "jack") return JackBackendDropped(backend);
  if (name == "alsa") return AlsaBackendDropped(backend);
  if (name == "synth") return SynthBackendDropped(backend);
  if (name == "raw") return RawBackendDropped(backend);
  if (name == "log") return LogBackendDropped(backend);
  return 0;
}

std::string MidiBackendInUse(const MidiBackend* backend) {
  if (!backend || !backend->name) return "";
  std::string name = backend->name;
  if (name == "jack") return "MIDI: JACK (Melodeck out 1..4, Melodeck in)";
  if (name == "alsa") return "MIDI: the ALSA sequencer (Melodeck out 1..4, Melodeck in)";
  if (name == "synth") return "MIDI: " + SynthBackendDescription(backend);
  if (name == "raw") return "MIDI: a raw MIDI device";
  if (name == "log") return "MIDI: every message logged to a file";
  return "MIDI: " + name;
}

}  // namespace melo
