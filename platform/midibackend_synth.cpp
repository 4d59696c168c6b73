// The built-in synthesizer back end: FluidSynth with a General MIDI
// soundfont. The card's four output ports are four banks of 16 channels
// (port p, channel c: synth channel 16p + c), so that tracks on different
// ports never share a channel.
//
// The card hands every message over at its due time into a wait-free queue
// (the card never waits for the synth, whose rendering takes time); only
// the thread that renders touches the synth. With audio, that is the audio
// driver's callback: each message sounds at its frame in the next buffer,
// one buffer after its due time. With a WAV file, a render thread follows
// the card's clock: it renders the frames for the time that has passed, a
// little behind the clock, each message at its exact frame. The file's
// header is brought up to date every second and when the back end closes.
//
// libfluidsynth (and with it SDL, X11, Wayland and the audio libraries) is
// loaded only when this back end opens, so that every other start of the
// program costs nothing for it; the functions used are looked up into one
// table. FluidSynth's messages (every log level) and whatever its audio drivers
// and soundfont loaders print while they open go to the library message
// store, never to the screen.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/midibackend.h"
#include "platform/midibackend_queue.h"

namespace melo {
namespace {

// ---------------------------------------------------------------- the library

// The library's file: the one whose interface fluidsynth.h describes.
const char* g_fluid_library = "libfluidsynth.so.3";

// Every FluidSynth function the back end calls, by its own name.
#define MELO_FLUID_FUNCTIONS(X)                                                                                \
  X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setint) X(fluid_settings_getint)             \
  X(fluid_settings_setnum)                                                                                     \
  X(fluid_settings_setstr) X(fluid_settings_dupstr) X(fluid_free) X(fluid_set_log_function) X(new_fluid_synth) \
  X(delete_fluid_synth) X(fluid_synth_sfload) X(fluid_synth_set_channel_type) X(fluid_synth_program_change)    \
  X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_key_pressure) X(fluid_synth_cc)                   \
  X(fluid_synth_channel_pressure) X(fluid_synth_pitch_bend) X(fluid_synth_sysex) X(fluid_synth_write_s16)      \
  X(fluid_synth_process) X(fluid_synth_get_active_voice_count) X(new_fluid_audio_driver2)                      \
  X(delete_fluid_audio_driver)

struct FluidSynthLibrary {
#define MELO_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
  MELO_FLUID_FUNCTIONS(MELO_FLUID_MEMBER)
#undef MELO_FLUID_MEMBER
};

// Filled once, before any synth exists (the threads that use it start
// later); never unloaded.
FluidSynthLibrary g_fluid;
bool g_fluid_loaded = false;
std::mutex g_fluid_lock;

// False with *why when the library or one of its functions is missing.
bool LoadFluidSynth(std::string* why) {
  std::lock_guard<std::mutex> hold(g_fluid_lock);
  if (g_fluid_loaded) return true;
  void* library = dlopen(g_fluid_library, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    *why = error ? error : g_fluid_library;
    return false;
  }
  FluidSynthLibrary table;
  std::string missing;
#define MELO_FLUID_LOOK_UP(name)                                                 \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name)); \
  if (!table.name && missing.empty()) missing = #name;
  MELO_FLUID_FUNCTIONS(MELO_FLUID_LOOK_UP)
#undef MELO_FLUID_LOOK_UP
  if (!missing.empty()) {
    *why = std::string(g_fluid_library) + " has no " + missing;
    dlclose(library);
    return false;
  }
  g_fluid = table;
  g_fluid_loaded = true;
  return true;
}

constexpr int kSynthChannels = 16 * kMidiBackendPorts;
constexpr int kWavRate = 44100;
constexpr int kWavChannels = 2;
constexpr int kWavBytesPerFrame = kWavChannels * 2;
constexpr uint32_t kWavHeaderBytes = 44;
// How far the render thread stays behind the clock, so that a message
// handed over at its due time still finds its frame ahead; and how often
// it wakes.
constexpr uint64_t kRenderLagNs = 100'000'000;
constexpr int kRenderWakeMs = 10;
constexpr int kRenderChunkFrames = 512;
// The header is rewritten after this many frames.
constexpr uint64_t kHeaderEveryFrames = kWavRate;
// The largest data chunk a RIFF size can describe.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kWavHeaderBytes;

// The audio drivers tried, in order, and their names for the notice.
struct AudioDriver {
  const char* setting;
  const char* shown;
};
constexpr AudioDriver kAudioDrivers[] = {
    {"pipewire", "PipeWire"}, {"pulseaudio", "PulseAudio"}, {"alsa", "ALSA"}, {"jack", "JACK"}};

// The audio buffer: periods of so many frames. FluidSynth's own default
// (64 frames, about 1.5 ms) drops out on a busy machine and wakes its
// thread 700 times a second. Through PulseAudio on a machine with three
// times as many busy threads as cores, 512 frames (11.6 ms) still had a gap
// or two in four seconds, 768 and 1024 none; 1024 frames (23 ms) keep a
// margin and cost little while nothing sounds. MELOAUDIOBUF changes it.
constexpr int kDefaultPeriodFrames = 1024;
constexpr int kDefaultPeriods = 8;
constexpr int kLeastPeriodFrames = 64, kMostPeriodFrames = 8192;
constexpr int kLeastPeriods = 2, kMostPeriods = 64;

// Where Debian and other systems put a General MIDI soundfont.
constexpr const char* kSoundfontPlaces[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",
    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

void KeepFluidMessage(int, const char* message, void*) { KeepLibraryMessage("FluidSynth", message); }

__attribute__((format(printf, 5, 6))) void KeepAlsaMessage(const char*, int, const char* function, int error,
                                                            const char* format, ...) {
  char text[200];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  char whole[240];
  if (error != 0)
    std::snprintf(whole, sizeof whole, "%s: %s (%s)", function ? function : "", text, snd_strerror(error));
  else
    std::snprintf(whole, sizeof whole, "%s: %s", function ? function : "", text);
  KeepLibraryMessage("ALSA", whole);
}

void KeepJackMessage(const char* text) { KeepLibraryMessage("JACK", text); }

// FluidSynth's log, and the handlers of the libraries its audio drivers
// use (alsa-lib, libjack), which would otherwise print.
void InstallSynthHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) g_fluid.fluid_set_log_function(level, KeepFluidMessage, nullptr);
    snd_lib_error_set_handler(KeepAlsaMessage);
    jack_set_error_function(KeepJackMessage);
    jack_set_info_function(KeepJackMessage);
  });
}

// While an audio driver opens or a soundfont loads, whatever their
// libraries write to standard error (the screen) goes to a temporary file instead, and is kept as
// library messages afterwards.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    kept_ = std::tmpfile();
    saved_ = dup(STDERR_FILENO);
    if (kept_ && saved_ >= 0) {
      dup2(fileno(kept_), STDERR_FILENO);
    } else {
      // Nowhere to keep it: at least not on the screen.
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0 && saved_ >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
      } else if (null >= 0) {
        close(null);
      }
    }
  }
  ~CapturedStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (!kept_) return;
    std::rewind(kept_);
    char line[240];
    for (int lines = 0; lines < 8 && std::fgets(line, sizeof line, kept_); ++lines)
      if (line[0] != '\n') KeepLibraryMessage("audio", line);
    std::fclose(kept_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

 private:
  FILE* kept_ = nullptr;
  int saved_ = -1;
};

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// The soundfont: MELOSF2's file, else FluidSynth's own default, else the
// first of the usual places. "" with *notice saying why when there is none.
std::string FindSoundfont(fluid_settings_t* settings, std::string* notice, BackendFailure* failure) {
  const char* chosen = std::getenv("MELOSF2");
  if (chosen && *chosen) {
    if (Readable(chosen)) return chosen;
    *failure = BackendFailure::kFailed;
    *notice = std::string("Synthesizer: the soundfont MELOSF2=") + chosen + " cannot be read (" +
              SystemErrorText(errno) + ")";
    return "";
  }
  char* fluid_default = nullptr;
  if (g_fluid.fluid_settings_dupstr(settings, "synth.default-soundfont", &fluid_default) == FLUID_OK && fluid_default) {
    std::string path = fluid_default;
    g_fluid.fluid_free(fluid_default);
    if (Readable(path)) return path;
  }
  for (const char* place : kSoundfontPlaces)
    if (Readable(place)) return place;
  *failure = BackendFailure::kAbsent;
  *notice = "Synthesizer: no General MIDI soundfont is installed (fluid-soundfont-gm, or set MELOSF2)";
  return "";
}

struct AudioBuffer {
  int period_frames = kDefaultPeriodFrames;
  int periods = kDefaultPeriods;
};

// A whole number in [least, most] at *text, which moves past it.
bool ReadBounded(const char** text, int least, int most, int* value) {
  const char* at = *text;
  long n = 0;
  if (*at < '0' || *at > '9') return false;
  while (*at >= '0' && *at <= '9' && n <= most) n = n * 10 + (*at++ - '0');
  if (n < least || n > most || (*at >= '0' && *at <= '9')) return false;
  *value = int(n);
  *text = at;
  return true;
}

// MELOAUDIOBUF: FRAMES or FRAMESxPERIODS ("512x8"); unset or empty keeps
// the default. False with *notice for anything else.
bool ChosenAudioBuffer(AudioBuffer* buffer, std::string* notice) {
  const char* chosen = std::getenv("MELOAUDIOBUF");
  if (!chosen || !*chosen) return true;
  const char* at = chosen;
  AudioBuffer read;
  bool good = ReadBounded(&at, kLeastPeriodFrames, kMostPeriodFrames, &read.period_frames);
  if (good && (*at == 'x' || *at == 'X')) {
    ++at;
    good = ReadBounded(&at, kLeastPeriods, kMostPeriods, &read.periods);
  }
  if (!good || *at != 0) {
    *notice = std::string("Synthesizer: MELOAUDIOBUF=") + chosen +
              " is not an audio buffer: use FRAMESxPERIODS, for example 512x8 (64 to 8192 frames, 2 to 64 periods)";
    return false;
  }
  *buffer = read;
  return true;
}

struct SynthBackend {
  MidiBackend base{};
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* audio = nullptr;
  std::string description;  // what the message line shows
  // Published once, while the card's thread may already be reading MIDI
  // In through the synth: it loads it with acquire, so it sees the input
  // whole, and it never changes again until the synth closes.
  std::atomic<MidiBackend*> input{nullptr};

  // The card's side: the queue, and the running status of what it handed over.
  MidiQueue queue;
  uint8_t running_status[kMidiBackendPorts] = {};
  // The renderer's side: the message being taken out of the queue, and
  // when the audio callback last had something to sound.
  std::unique_ptr<uint8_t[]> message;
  uint64_t sounded_ns = 0;

  // The WAV file, when rendering into one: all the render thread's.
  uint64_t (*clock_ns)() = nullptr;
  FILE* wav = nullptr;
  std::string wav_path;
  bool wav_failed = false;
  uint64_t origin_ns = 0;   // the clock's time at frame 0
  uint64_t frames = 0;      // rendered and written
  uint64_t header_at = 0;   // frames when the header was last written
  uint64_t latest_ns = 0;   // the latest due time played
  std::mutex lock;          // the render thread's wake-up
  std::condition_variable wake;
  bool stopping = false;
  std::thread renderer;
};

// One complete message to the synth, on the port's bank of channels.
void Play(fluid_synth_t* synth, int port, const uint8_t* m, size_t n) {
  uint8_t status = m[0];
  if (status == 0xF0) {
    size_t length = n - 1;
    if (length > 0 && m[n - 1] == 0xF7) --length;
    if (length > 0)
      g_fluid.fluid_synth_sysex(synth, reinterpret_cast<const char*>(m + 1), static_cast<int>(length), nullptr, nullptr,
                        nullptr, 0);
    return;
  }
  if (status < 0x80 || status >= 0xF0) return;  // system common and real time: nothing to sound
  int channel = port * 16 + (status & 0x0F);
  int a = n > 1 ? m[1] : 0;
  int b = n > 2 ? m[2] : 0;
  switch (status >> 4) {
    case 0x8: g_fluid.fluid_synth_noteoff(synth, channel, a); break;
    case 0x9:
      if (b == 0)
        g_fluid.fluid_synth_noteoff(synth, channel, a);
      else
        g_fluid.fluid_synth_noteon(synth, channel, a, b);
      break;
    case 0xA: g_fluid.fluid_synth_key_pressure(synth, channel, a, b); break;
    case 0xB: g_fluid.fluid_synth_cc(synth, channel, a, b); break;
    case 0xC: g_fluid.fluid_synth_program_change(synth, channel, a); break;
    case 0xD: g_fluid.fluid_synth_channel_pressure(synth, channel, a); break;
    case 0xE: g_fluid.fluid_synth_pitch_bend(synth, channel, a | (b << 7)); break;
    default: break;
  }
}

// ---------------------------------------------------------------- WAV file

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

void KeepWavError(SynthBackend* b, int error) {
  if (!b->wav_failed) KeepLibraryMessage("synth", (b->wav_path + ": " + SystemErrorText(error)).c_str());
  b->wav_failed = true;
}

// The RIFF header for `frames` frames of 16-bit stereo, written at the
// file's start; the write position goes back to the end.
void WriteWavHeader(SynthBackend* b) {
  if (!b->wav || b->wav_failed) return;
  uint64_t data = std::min<uint64_t>(b->frames * kWavBytesPerFrame, kMaxDataBytes);
  uint8_t h[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(h + 4, uint32_t(data + kWavHeaderBytes - 8), 4);
  PutLe(h + 16, 16, 4);                                   // fmt chunk size
  PutLe(h + 20, 1, 2);                                    // PCM
  PutLe(h + 22, kWavChannels, 2);
  PutLe(h + 24, kWavRate, 4);
  PutLe(h + 28, kWavRate * kWavBytesPerFrame, 4);         // bytes a second
  PutLe(h + 32, kWavBytesPerFrame, 2);                    // block align
  PutLe(h + 34, 16, 2);                                   // bits a sample
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, uint32_t(data), 4);
  if (std::fseek(b->wav, 0, SEEK_SET) != 0 || std::fwrite(h, sizeof h, 1, b->wav) != 1 ||
      std::fseek(b->wav, 0, SEEK_END) != 0 || std::fflush(b->wav) != 0) {
    KeepWavError(b, errno ? errno : EIO);
    return;
  }
  b->header_at = b->frames;
}

void RenderFrames(SynthBackend* b, uint64_t count) {
  int16_t samples[kRenderChunkFrames * kWavChannels];
  while (count > 0) {
    int n = int(std::min<uint64_t>(count, kRenderChunkFrames));
    g_fluid.fluid_synth_write_s16(b->synth, n, samples, 0, 2, samples, 1, 2);
    count -= uint64_t(n);
    if (b->wav_failed) {
      b->frames += uint64_t(n);
      continue;
    }
    if ((b->frames + uint64_t(n)) * kWavBytesPerFrame > kMaxDataBytes) {
      KeepLibraryMessage("synth", (b->wav_path + ": the WAV file is full (4 GB)").c_str());
      WriteWavHeader(b);
      b->wav_failed = true;
      continue;
    }
    // The file holds little-endian samples; so does every machine this
    // program builds on.
    if (std::fwrite(samples, kWavBytesPerFrame, size_t(n), b->wav) != size_t(n)) KeepWavError(b, errno ? errno : EIO);
    b->frames += uint64_t(n);
  }
  if (b->frames - b->header_at >= kHeaderEveryFrames) WriteWavHeader(b);
}

uint64_t FrameOf(const SynthBackend* b, uint64_t time_ns) {
  if (time_ns <= b->origin_ns) return 0;
  __extension__ using Wide = unsigned __int128;
  Wide frames = (Wide(time_ns - b->origin_ns) * kWavRate + 500'000'000) / 1'000'000'000;
  return uint64_t(frames);
}

// Renders up to the clock's time `until_ns`, each queued message played at
// its own frame (a late one at the first frame not yet written); with
// `every`, also each message due later, and up to the last one's time.
// A message due before one already played (it cannot sound earlier than
// that one) sounds at the same frame.
void RenderUntil(SynthBackend* b, uint64_t until_ns, bool every) {
  uint64_t target = FrameOf(b, until_ns);
  QueuedMidi next;
  while (b->queue.Front(&next)) {
    uint64_t due = std::max(next.time_ns, b->latest_ns);
    uint64_t at = FrameOf(b, due);
    if (at > target && !every) break;
    if (at > b->frames) RenderFrames(b, at - b->frames);
    b->queue.Pop(&next, b->message.get());
    b->latest_ns = due;
    Play(b->synth, int(next.port), b->message.get(), next.length);
  }
  if (target > b->frames) RenderFrames(b, target - b->frames);
}

void RenderThread(SynthBackend* b) {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(b->lock);
      b->wake.wait_for(hold, std::chrono::milliseconds(kRenderWakeMs));
      if (b->stopping) return;
    }
    uint64_t now = b->clock_ns();
    if (now > b->origin_ns + kRenderLagNs) RenderUntil(b, now - kRenderLagNs, false);
  }
}

// ---------------------------------------------------------------- audio

// At most this many buffers of each kind come from an audio driver.
constexpr int kMaxAudioBuffers = 16;
// After the last voice ends, reverb and chorus ring on for a while; once
// they are over, the synth need not render the silence (the driver's
// buffers come zeroed), so that idle costs next to nothing.
constexpr uint64_t kRingingNs = 3'000'000'000;

// The audio driver's callback, on its thread: `frames` frames into the
// driver's buffers (zeroed), each queued message at the frame one buffer
// after its due time (JackFrameOffset, with this buffer's start now), so
// that every message keeps the same distance to its neighbours.
int RenderAudio(void* self, int frames, int nfx, float* fx[], int nout, float* out[]) {
  auto* b = static_cast<SynthBackend*>(self);
  if (frames <= 0 || nfx < 0 || nout < 0 || nfx > kMaxAudioBuffers || nout > kMaxAudioBuffers) return FLUID_FAILED;
  uint64_t now = MonotonicNs();
  if (b->queue.Empty() && g_fluid.fluid_synth_get_active_voice_count(b->synth) == 0) {
    if (now - b->sounded_ns > kRingingNs) return FLUID_OK;
  } else {
    b->sounded_ns = now;
  }
  uint64_t buffer_ns = uint64_t(frames) * 1'000'000'000u / kWavRate;
  float* fx_at[kMaxAudioBuffers];
  float* out_at[kMaxAudioBuffers];
  int done = 0;
  while (done < frames) {
    int until = frames;
    QueuedMidi next;
    while (b->queue.Front(&next)) {
      int64_t at = JackFrameOffset(next.time_ns, now, buffer_ns, uint32_t(frames));
      if (at > done) {
        until = int(std::min<int64_t>(at, frames));
        break;
      }
      b->queue.Pop(&next, b->message.get());
      Play(b->synth, int(next.port), b->message.get(), next.length);
    }
    for (int i = 0; i < nfx; ++i) fx_at[i] = fx[i] + done;
    for (int i = 0; i < nout; ++i) out_at[i] = out[i] + done;
    if (g_fluid.fluid_synth_process(b->synth, until - done, nfx, fx ? fx_at : nullptr, nout, out_at) != FLUID_OK)
      return FLUID_FAILED;
    done = until;
  }
  return FLUID_OK;
}

// ---------------------------------------------------------------- the back end

void SynthSend(void* self, int port, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  auto* b = static_cast<SynthBackend*>(self);
  if (port < 0 || port >= kMidiBackendPorts || !bytes || length == 0) return;
  ForEachMidiMessage(bytes, length, &b->running_status[port], [&](const uint8_t* message, size_t n) {
    b->queue.Push(port, message, n, time_ns);
  });
}

size_t SynthReceive(void* self, uint8_t* bytes, size_t capacity) {
  auto* b = static_cast<SynthBackend*>(self);
  MidiBackend* input = b->input.load(std::memory_order_acquire);
  if (!input || !input->receive) return 0;
  return input->receive(input->self, bytes, capacity);
}

size_t SynthReceiveTimed(void* self, uint8_t* bytes, size_t capacity, uint64_t* time_ns) {
  auto* b = static_cast<SynthBackend*>(self);
  *time_ns = kMidiTimeUnknown;
  MidiBackend* input = b->input.load(std::memory_order_acquire);
  if (!input) return 0;
  if (input->receive_timed) return input->receive_timed(input->self, bytes, capacity, time_ns);
  return input->receive ? input->receive(input->self, bytes, capacity) : 0;
}

void Destroy(SynthBackend* b) {
  if (b->renderer.joinable()) {
    {
      std::lock_guard<std::mutex> hold(b->lock);
      b->stopping = true;
    }
    b->wake.notify_all();
    b->renderer.join();
  }
  if (b->wav) {
    // The rest of the time that passed, and every message still queued.
    RenderUntil(b, b->clock_ns(), true);
    WriteWavHeader(b);
    if (std::fclose(b->wav) != 0) KeepWavError(b, errno);
  }
  if (b->audio) g_fluid.delete_fluid_audio_driver(b->audio);
  if (b->synth) g_fluid.delete_fluid_synth(b->synth);
  if (b->settings) g_fluid.delete_fluid_settings(b->settings);
  if (MidiBackend* input = b->input.load(); input && input->close) input->close(input->self);
  delete b;
}

void SynthClose(void* self) { Destroy(static_cast<SynthBackend*>(self)); }

// The last message FluidSynth (or an audio library) kept since `since`.
std::string Reason(unsigned since) {
  std::string newest = NewestLibraryMessage(since);
  return newest.empty() ? "no reason given" : newest;
}

// Channel 10 of every bank is a drum channel, as channel 10 of the first.
void SetDrumChannels(fluid_synth_t* synth) {
  for (int port = 0; port < kMidiBackendPorts; ++port) {
    g_fluid.fluid_synth_set_channel_type(synth, port * 16 + 9, CHANNEL_TYPE_DRUM);
    g_fluid.fluid_synth_program_change(synth, port * 16 + 9, 0);
  }
}

// Whether a JACK server runs, asked without starting one.
bool JackServerRuns() {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("Melodeck probe", JackNoStartServer, &status);
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

// libjack starts a JACK server for a client that does not forbid it, as
// FluidSynth's JACK driver does not: while the drivers open, the
// environment forbids it for every client.
class NoJackServerStarted {
 public:
  NoJackServerStarted() {
    const char* old = std::getenv("JACK_NO_START_SERVER");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  ~NoJackServerStarted() {
    if (had_)
      setenv("JACK_NO_START_SERVER", old_.c_str(), 1);
    else
      unsetenv("JACK_NO_START_SERVER");
  }
  NoJackServerStarted(const NoJackServerStarted&) = delete;
  NoJackServerStarted& operator=(const NoJackServerStarted&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// This process's threads, by id.
std::vector<pid_t> Threads() {
  std::vector<pid_t> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* task = readdir(tasks))
      if (task->d_name[0] != '.') threads.push_back(pid_t(std::atoi(task->d_name)));
    closedir(tasks);
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

// FluidSynth runs its own audio thread at real-time priority (when the
// system grants it), but an audio library's helper threads (PulseAudio's
// main loop, which answers the server's requests for data) run as ordinary
// threads, and on a busy machine they answer too late: the buffer runs dry.
// The threads the driver started get real-time priority too, just below
// FluidSynth's; where the system does not grant it, nothing changes.
void RaiseAudioThreads(const std::vector<pid_t>& before, int priority) {
  for (pid_t thread : Threads()) {
    if (std::binary_search(before.begin(), before.end(), thread)) continue;
    if (sched_getscheduler(thread) != SCHED_OTHER) continue;  // FluidSynth's own, already raised
    sched_param param{};
    param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    sched_setscheduler(thread, SCHED_FIFO, &param);
  }
}

// The first audio driver that opens; its shown name, or null. JACK only
// when a server already runs.
const char* OpenAudio(SynthBackend* b) {
  NoJackServerStarted no_server;
  CapturedStandardError quiet;
  g_fluid.fluid_settings_setint(b->settings, "audio.jack.autoconnect", 1);
  for (const AudioDriver& driver : kAudioDrivers) {
    if (std::strcmp(driver.setting, "jack") == 0 && !JackServerRuns()) continue;
    if (g_fluid.fluid_settings_setstr(b->settings, "audio.driver", driver.setting) != FLUID_OK) continue;
    std::vector<pid_t> before = Threads();
    b->audio = g_fluid.new_fluid_audio_driver2(b->settings, RenderAudio, b);
    if (!b->audio) continue;
    int fluid_priority = 0;
    if (g_fluid.fluid_settings_getint(b->settings, "audio.realtime-prio", &fluid_priority) == FLUID_OK)
      RaiseAudioThreads(before, fluid_priority - 1);
    return driver.shown;
  }
  return nullptr;
}

}  // namespace

MidiBackend* OpenSynthBackend(const SynthOptions& options, std::string* notice, BackendFailure* failure) {
  BackendFailure ignored;
  if (!failure) failure = &ignored;
  *failure = BackendFailure::kFailed;
  std::string why;
  if (!LoadFluidSynth(&why)) {
    *failure = BackendFailure::kAbsent;
    *notice = "Synthesizer: the FluidSynth library cannot be loaded (" + why + ")";
    return nullptr;
  }
  InstallSynthHandlers();
  unsigned messages_before = LibraryMessageCount();

  auto* b = new SynthBackend;
  b->message.reset(new (std::nothrow) uint8_t[kMidiQueueBytes]);
  b->settings = g_fluid.new_fluid_settings();
  if (!b->settings || !b->message || !b->queue.Allocate(kMidiQueueBytes)) {
    *notice = "Synthesizer: not enough memory";
    Destroy(b);
    return nullptr;
  }
  std::string soundfont = FindSoundfont(b->settings, notice, failure);
  if (soundfont.empty()) {
    Destroy(b);
    return nullptr;
  }
  g_fluid.fluid_settings_setint(b->settings, "synth.midi-channels", kSynthChannels);
  g_fluid.fluid_settings_setnum(b->settings, "synth.sample-rate", kWavRate);
  // The soundfont's samples are not locked into memory (which would need a
  // privilege, and only warns without it).
  g_fluid.fluid_settings_setint(b->settings, "synth.lock-memory", 0);
  AudioBuffer buffer;
  if (options.wav_path.empty() && !ChosenAudioBuffer(&buffer, notice)) {
    Destroy(b);
    return nullptr;
  }
  g_fluid.fluid_settings_setint(b->settings, "audio.period-size", buffer.period_frames);
  g_fluid.fluid_settings_setint(b->settings, "audio.periods", buffer.periods);
  b->synth = g_fluid.new_fluid_synth(b->settings);
  if (!b->synth) {
    *notice = "Synthesizer: FluidSynth could not be started (" + Reason(messages_before) + ")";
    Destroy(b);
    return nullptr;
  }
  int font_id;
  {
    // Its loaders (libinstpatch through GLib) may print about a bad file.
    CapturedStandardError quiet;
    font_id = g_fluid.fluid_synth_sfload(b->synth, soundfont.c_str(), 1);
  }
  if (font_id == FLUID_FAILED) {
    *notice = "Synthesizer: the soundfont " + soundfont + " could not be loaded (" + Reason(messages_before) + ")";
    Destroy(b);
    return nullptr;
  }
  SetDrumChannels(b->synth);

  // The file's own name, not the name of a link to it (default-GM.sf2).
  std::string font = BaseName(soundfont);
  if (char* real = realpath(soundfont.c_str(), nullptr)) {
    font = BaseName(real);
    std::free(real);
  }
  if (options.wav_path.empty()) {
    const char* driver = OpenAudio(b);
    if (!driver) {
      *failure = BackendFailure::kAbsent;
      *notice = "Synthesizer: no audio output opens (" + Reason(messages_before) + ")";
      Destroy(b);
      return nullptr;
    }
    b->description = "the built-in synthesizer (" + font + ", " + driver + ")";
  } else {
    b->wav_path = options.wav_path;
    int fd = open(options.wav_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) b->wav = fdopen(fd, "wb");
    if (!b->wav) {
      int error = errno;
      if (fd >= 0) close(fd);
      *notice = "Synthesizer: " + options.wav_path + ": " + SystemErrorText(error);
      Destroy(b);
      return nullptr;
    }
    b->clock_ns = options.clock_ns ? options.clock_ns : MonotonicNs;
    b->origin_ns = b->clock_ns();
    WriteWavHeader(b);
    if (b->wav_failed) {
      *notice = "Synthesizer: " + options.wav_path + ": the file cannot be written";
      Destroy(b);
      return nullptr;
    }
    try {
      b->renderer = std::thread(RenderThread, b);
    } catch (const std::exception&) {
      *notice = "Synthesizer: the render thread could not be started";
      Destroy(b);
      return nullptr;
    }
    b->description = "the built-in synthesizer (" + font + ") into " + BaseName(options.wav_path);
  }

  b->base.name = "synth";
  b->base.output_ports = kMidiBackendPorts;
  b->base.self = b;
  b->base.send = SynthSend;
  b->base.receive = SynthReceive;
  b->base.receive_timed = SynthReceiveTimed;
  b->base.close = SynthClose;
  *failure = BackendFailure::kNone;
  notice->clear();
  return &b->base;
}

void UseFluidSynthLibraryForTesting(const char* file) {
  std::lock_guard<std::mutex> hold(g_fluid_lock);
  g_fluid_library = file;
  g_fluid_loaded = false;
}

void AttachSynthInput(MidiBackend* synth, MidiBackend* input) {
  if (!synth || !input || std::strcmp(synth->name, "synth") != 0) {
    if (input && input->close) input->close(input->self);
    return;
  }
  auto* b = static_cast<SynthBackend*>(synth->self);
  MidiBackend* none = nullptr;
  if (!b->input.compare_exchange_strong(none, input, std::memory_order_release)) {
    // The card may be reading the one attached: it stays.
    if (input->close) input->close(input->self);
    return;
  }
  // What reached the input before it was attached woke the card for nothing.
  MidiInputArrived();
}

uint64_t SynthBackendDropped(const MidiBackend* synth) {
  return static_cast<const SynthBackend*>(synth->self)->queue.Dropped();
}

std::string SynthBackendDescription(const MidiBackend* synth) {
  if (!synth || std::strcmp(synth->name, "synth") != 0) return "";
  auto* b = static_cast<SynthBackend*>(synth->self);
  std::string text = b->description;
  if (const MidiBackend* input = b->input.load(std::memory_order_acquire))
    text += std::string(", input from ") + (std::strcmp(input->name, "jack") == 0 ? "JACK" : "ALSA");
  return text;
}

}  // namespace melo
