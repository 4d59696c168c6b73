// The emulated card's body: its two ports, the output FIFO, the interrupt
// controller and the processor's interrupt flag, the card's thread on
// CLOCK_MONOTONIC and the manual clock of the tests. What the card does
// with each byte is in midicard_commands.cpp, midicard_play.cpp and
// midicard_input.cpp.
//
// Threads. In real time the card's thread keeps the clock, reads MIDI In
// and is the only thread that calls the installed handler, as the hardware
// interrupt would. The main program's port accesses wait while the handler
// runs (a single processor cannot run both), and the handler does not start
// while the main program has interrupts disabled: both hold the interrupt
// flag, a recursive lock. With the manual clock everything happens on the
// caller's thread.
#include "platform/midicard.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/midicard_internal.h"
#include "platform/process.h"

namespace melo {
namespace card {
namespace {

Card g_card;
// The card's memory, taken once, so that the card's thread never allocates.
uint16_t g_fifo_storage[kFifoSize];
uint8_t g_sysex_in_storage[kSysExSize];
uint8_t g_sysex_out_storage[kSysExSize];
uint8_t g_input_buffer[1024];

// The interrupt controller: the handler on the card's line, the line's
// mask bit and its in-service bit (set when the handler starts, cleared by
// end of interrupt). It belongs to the PC and outlives the card.
std::atomic<void (*)()> g_handler{nullptr};
std::atomic<bool> g_masked{true};
std::atomic<bool> g_in_service{false};
std::atomic<bool> g_in_handler{false};
// While set, every run of the handler wakes the host's wait for input.
std::atomic<bool> g_wake_host{false};

// The processor's interrupt flag.
std::recursive_mutex g_interrupt_flag;
thread_local int t_interrupts_disabled = 0;

// The card's thread and its wake-ups.
std::thread g_thread;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_realtime_priority{false};
std::atomic<bool> g_deliver_retry{false};
std::atomic<uint64_t> g_ticks{0};

// The card's thread sleeps until its next due tick, or, when nothing needs
// the timer, until it is woken: a host's port access, MIDI In (the back
// ends call MidiInputArrived), the stop. A wake posts the semaphore only
// when none is pending, so that waking is cheap and never blocks (a back
// end may wake the card from its real-time thread or a signal handler).
struct WakeSemaphore {
  sem_t semaphore;
  WakeSemaphore() { sem_init(&semaphore, 0, 0); }
};
WakeSemaphore g_wake;
std::atomic<bool> g_wake_pending{false};
// Set on the card's thread when it woke itself (a handler's end of
// interrupt): it looks again before it sleeps.
thread_local bool t_card_thread = false;
thread_local bool t_look_again = false;

constexpr uint64_t kMillisecond = 1'000'000;
// Ticks per second = tempo x timebase x (relative tempo / 64) / 60, so one
// tick lasts 60 x 64 x 10^9 / (tempo x timebase x relative tempo) ns.
constexpr uint64_t kPeriodNumerator = 60ull * 64 * 1'000'000'000;
// A handler that leaves bytes in the FIFO is called again at most this often
// in a row.
constexpr int kDeliverRounds = 64;

uint64_t Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

uint64_t PeriodDenominator(const Card& c) {
  return uint64_t(std::max<uint8_t>(c.tempo, 1)) * c.timebase * std::max<uint8_t>(c.relative_tempo, 1);
}

// The length of the timer's next tick: ticks of whole nanoseconds, the parts
// of a nanosecond carried on, so that the ticks keep the tempo exactly.
uint64_t NextTimerStep(Card& c) {
  const uint64_t denominator = PeriodDenominator(c);
  const uint64_t parts = kPeriodNumerator % denominator + c.timer_remainder % denominator;
  c.timer_remainder = parts % denominator;
  return kPeriodNumerator / denominator + parts / denominator;
}

void WakeCardThread() {
  if (t_card_thread) {
    t_look_again = true;
    return;
  }
  if (!g_wake_pending.exchange(true)) sem_post(&g_wake.semaphore);
}

// Until the deadline (CLOCK_MONOTONIC), UINT64_MAX for none, or a wake.
void WaitUntil(uint64_t deadline_ns) {
  if (t_look_again) {
    t_look_again = false;
    return;
  }
  int result;
  if (deadline_ns == UINT64_MAX) {
    do result = sem_wait(&g_wake.semaphore);
    while (result != 0 && errno == EINTR);
  } else {
    timespec until{};
    until.tv_sec = time_t(deadline_ns / 1'000'000'000u);
    until.tv_nsec = long(deadline_ns % 1'000'000'000u);
    do result = sem_clockwait(&g_wake.semaphore, CLOCK_MONOTONIC, &until);
    while (result != 0 && errno == EINTR);
  }
  if (result == 0) g_wake_pending = false;
}

// The interrupt: while the card holds a byte, the line is unmasked and not
// in service and the processor takes interrupts, the handler runs. Only
// the card's thread (manual clock: the caller) comes here, never with the
// card's lock held.
void DeliverRounds(bool* handled) {
  for (int round = 0; round < kDeliverRounds; ++round) {
    void (*handler)() = g_handler.load();
    if (!handler || g_masked.load() || g_in_service.load()) return;
    {
      std::lock_guard<std::mutex> hold(g_card.lock);
      if (!g_card.running || g_card.fifo_count == 0) return;
    }
    if (!g_interrupt_flag.try_lock()) {
      g_deliver_retry = true;  // the main program has interrupts disabled
      return;
    }
    if (g_masked.load() || g_in_service.load() || g_handler.load() != handler) {
      g_interrupt_flag.unlock();
      return;
    }
    g_in_service = true;
    g_in_handler = true;
    handler();
    g_in_handler = false;
    g_interrupt_flag.unlock();
    *handled = true;
  }
}

// What the handler did is seen by a host waiting for it once it has run:
// the wake comes after the handler, which set what the host looks at.
void Deliver() {
  if (t_interrupts_disabled > 0 || g_in_handler.load()) return;
  bool handled = false;
  DeliverRounds(&handled);
  if (handled && g_wake_host.load()) WakeOnSignal();
}

// After anything that may let the handler run.
void InterruptMayRun() {
  bool manual;
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    manual = g_card.manual;
  }
  if (manual)
    Deliver();
  else
    WakeCardThread();
}

// While nothing needs the timer (real time) it does not tick, and its phase
// follows the moment of every port write and MIDI In byte: whatever such a
// byte starts (the metronome, the clock to the host, play, record) starts
// its ticks from that moment. The manual clock ticks whenever it is
// advanced.
void ParkedTimerFollowsNowLocked(Card& c) {
  if (c.manual || TimerNeededLocked(c)) return;
  c.tick_ns = WallNsLocked(c);
  SetTimerPhaseLocked(c, c.tick_ns);
}

int SourceOfRequest(uint8_t byte) { return byte == kConductorRequest ? kConductor : byte - 0xF0; }

// ------------------------------------------------------------- the ports

uint8_t ReadData() {
  std::lock_guard<std::recursive_mutex> flag(g_interrupt_flag);
  std::lock_guard<std::mutex> hold(g_card.lock);
  Card& c = g_card;
  if (!c.running || c.fifo_count == 0) return 0xFF;
  uint16_t entry = c.fifo[c.fifo_head];
  c.fifo_head = (c.fifo_head + 1) % kFifoSize;
  --c.fifo_count;
  uint8_t byte = uint8_t(entry & 0xFF);
  if (entry & kRequestTag) TakeAnswerLocked(c, SourceOfRequest(byte));
  return byte;
}

uint8_t ReadStatus() {
  std::lock_guard<std::recursive_mutex> flag(g_interrupt_flag);
  std::lock_guard<std::mutex> hold(g_card.lock);
  if (!g_card.running) return 0xFF;  // no card on the bus
  return g_card.fifo_count == 0 ? 0xBF : 0x3F;
}

void WriteData(uint8_t byte) {
  {
    std::lock_guard<std::recursive_mutex> flag(g_interrupt_flag);
    std::lock_guard<std::mutex> hold(g_card.lock);
    if (!g_card.running) return;
    ParkedTimerFollowsNowLocked(g_card);
    DataLocked(g_card, byte);
  }
  InterruptMayRun();
}

void WriteCommand(uint8_t command) {
  {
    std::lock_guard<std::recursive_mutex> flag(g_interrupt_flag);
    std::lock_guard<std::mutex> hold(g_card.lock);
    if (!g_card.running) return;
    ParkedTimerFollowsNowLocked(g_card);
    CommandLocked(g_card, command);
  }
  InterruptMayRun();
}

// A handler installed while the card holds bytes and the line is open
// takes them at once, as the card's thread sleeps until something happens.
void InstallHandler(void (*handler)()) {
  g_handler = handler;
  if (handler) InterruptMayRun();
}

void MaskLine(bool masked) {
  g_masked = masked;
  if (!masked) InterruptMayRun();
}

bool LineMasked() { return g_masked.load(); }

void EndOfInterrupt() {
  g_in_service = false;
  InterruptMayRun();
}

void DisableInterrupts() {
  g_interrupt_flag.lock();
  ++t_interrupts_disabled;
}

void EnableInterrupts() {
  if (t_interrupts_disabled == 0) return;  // not disabled by this thread
  --t_interrupts_disabled;
  g_interrupt_flag.unlock();
  if (t_interrupts_disabled == 0) InterruptMayRun();
}

const MidiPortIo kPorts = {ReadData,  WriteData, ReadStatus,     WriteCommand,     InstallHandler,
                           MaskLine,  LineMasked, EndOfInterrupt, DisableInterrupts, EnableInterrupts};

// ------------------------------------------------------------------ time

// One song tick at time_ns: the items due, the host's answers, then the
// record marks, the clocks and the metronome, then the host again.
void SongTick(uint64_t time_ns) {
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    Card& c = g_card;
    if (!c.running) return;
    ++c.now;
    g_ticks = c.now - c.lead_skipped;
    c.tick_ns = time_ns;
    c.tick_settled = false;
    TickFirstHalfLocked(c);
  }
  Deliver();
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    Card& c = g_card;
    TickSecondHalfLocked(c);
    c.tick_settled = true;
  }
  Deliver();
}

// One tick of the card's own timer at time_ns: a song tick with the
// internal clock, and with the SMPTE reader while it is locked.
void TimerTick(uint64_t time_ns) {
  bool song;
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    Card& c = g_card;
    if (!c.running) return;
    if (c.manual) c.manual_ns = time_ns;
    // Timed before the tick's items run: a tempo they change times the
    // next tick again, from this one.
    c.timer_ns = time_ns;
    c.next_timer_ns = time_ns + NextTimerStep(c);
    SmpteWatchLocked(c);
    Source source = ClockSource(c);
    song = source == Source::kInternal || (source == Source::kSmpte && c.locked);
  }
  Deliver();
  if (song) SongTick(time_ns);
}

// Real time: every timer tick due by `until` runs, at its own time.
void RunDueTicks(uint64_t until) {
  for (;;) {
    uint64_t deadline;
    {
      std::lock_guard<std::mutex> hold(g_card.lock);
      if (!TimerNeededLocked(g_card)) return;
      deadline = g_card.next_timer_ns;
    }
    if (until < deadline || g_stop.load()) return;
    TimerTick(deadline);
    std::lock_guard<std::mutex> hold(g_card.lock);
    // Far behind (the machine was suspended): do not rush the lost time.
    if (until > g_card.next_timer_ns + 100 * kMillisecond) SetTimerPhaseLocked(g_card, until);
  }
}

// MIDI In read at most this much at a time, so that the clock is not held up.
constexpr size_t kInputBytesPerLook = 64 * sizeof g_input_buffer;

// Everything that arrived at MIDI In, in order; under an external clock each
// MIDI clock runs its song ticks at once. Bytes the back end timed are read
// as of that time: in real time the ticks due before it run first, and
// recording counts them at the tick that was current when they arrived.
void TakeInput() {
  MidiBackend* backend;
  bool manual;
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    backend = g_card.running ? g_card.backend : nullptr;
    manual = g_card.manual;
  }
  if (!UsableBackend(backend) || (!backend->receive && !backend->receive_timed)) return;
  size_t taken = 0;
  while (taken < kInputBytesPerLook) {
    uint64_t arrived = kMidiTimeUnknown;
    size_t count = backend->receive_timed
                       ? backend->receive_timed(backend->self, g_input_buffer, sizeof g_input_buffer, &arrived)
                       : backend->receive(backend->self, g_input_buffer, sizeof g_input_buffer);
    count = std::min(count, sizeof g_input_buffer);
    if (count == 0) return;
    taken += count;
    if (!manual && arrived != kMidiTimeUnknown) RunDueTicks(std::min(arrived, Monotonic()));
    for (size_t i = 0; i < count; ++i) {
      uint32_t clock_ticks = 0;
      uint64_t stamp;
      {
        std::lock_guard<std::mutex> hold(g_card.lock);
        ParkedTimerFollowsNowLocked(g_card);
        g_card.input_time_ns = arrived;
        InputByteLocked(g_card, g_input_buffer[i], &clock_ticks);
        g_card.input_time_ns = kMidiTimeUnknown;
        stamp = WallNsLocked(g_card);
      }
      Deliver();  // what the byte brought reaches the host before the clock's ticks run
      for (uint32_t t = 0; t < clock_ticks; ++t) SongTick(stamp);
    }
    if (!backend->receive_timed && count < sizeof g_input_buffer) return;
  }
  // More may wait than one look takes: the thread looks again before it sleeps.
  if (!manual) WakeCardThread();
}

void TryRealTimePriority() {
  sched_param param{};
  int lowest = sched_get_priority_min(SCHED_FIFO);
  int highest = sched_get_priority_max(SCHED_FIFO);
  if (lowest < 0 || highest < 0) return;
  // Above ordinary threads, below the audio server's own.
  param.sched_priority = std::min(lowest + 10, highest);
  g_realtime_priority = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void CardThread() {
  t_card_thread = true;
  pthread_setname_np(pthread_self(), "melo-card");  // as top -H and the benchmarks show it
  TryRealTimePriority();
  while (!g_stop.load()) {
    TakeInput();
    RunDueTicks(Monotonic());
    uint64_t wake;
    {
      std::lock_guard<std::mutex> hold(g_card.lock);
      SmpteWatchLocked(g_card);
      wake = std::min(TimerNeededLocked(g_card) ? g_card.next_timer_ns : UINT64_MAX, SmpteWatchDeadlineLocked(g_card));
    }
    g_deliver_retry = false;
    Deliver();
    if (g_deliver_retry.load()) wake = std::min(wake, Monotonic() + kMillisecond / 10);
    WaitUntil(wake);
  }
}

void ResetCardLocked(Card& c, MidiBackend* backend, bool manual) {
  static_cast<CardState&>(c) = CardState{};
  c.fifo = g_fifo_storage;
  c.sysex_in = g_sysex_in_storage;
  c.sysex_out = g_sysex_out_storage;
  c.backend = backend;
  c.manual = manual;
  c.timed_input = UsableBackend(backend) && backend->receive_timed;
  c.ports = UsableBackend(backend) ? std::clamp(backend->output_ports, 1, kMaxPorts) : 1;
  c.running = true;
  c.manual_ns = 0;
  c.tick_ns = manual ? 0 : Monotonic();
  PowerOnLocked(c);
  SetTimerPhaseLocked(c, c.tick_ns);
  g_ticks = 0;
}

void StartCard(MidiBackend* backend, bool manual) {
  StopMidiCard();
  std::lock_guard<std::recursive_mutex> flag(g_interrupt_flag);
  std::lock_guard<std::mutex> hold(g_card.lock);
  ResetCardLocked(g_card, backend, manual);
  g_in_service = false;
}

}  // namespace

Card& TheCard() { return g_card; }

bool UsableBackend(const MidiBackend* backend) {
  return backend && backend->send && backend->output_ports >= 1;
}

uint64_t WallNsLocked(const Card& c) { return c.manual ? c.manual_ns : Monotonic(); }

uint64_t TickPeriodNs(const Card& c) { return kPeriodNumerator / PeriodDenominator(c); }

void SetTimerPhaseLocked(Card& c, uint64_t at) {
  c.timer_ns = at;
  c.timer_remainder = 0;
  c.next_timer_ns = at + NextTimerStep(c);
}

bool TimerNeededLocked(const Card& c) {
  return c.playing || c.recording == Recording::kOn || c.clock_to_host || c.metronome || c.click_sounding ||
         c.smpte_mode;
}

uint64_t FixFirstTickLocked(Card& c) {
  if (!c.playing && c.recording != Recording::kOn && ClockSource(c) == Source::kInternal) {
    c.tick_ns = WallNsLocked(c);
    SetTimerPhaseLocked(c, c.tick_ns);
  }
  return c.tick_ns;
}

bool PushLocked(Card& c, const uint8_t* bytes, size_t length) {
  // The last few places are kept for data requests, so that a full FIFO
  // never loses a track's request.
  constexpr size_t kRequestReserve = 64;
  if (c.fifo_count + length + kRequestReserve > kFifoSize) {
    ++c.fifo_dropped;
    return false;
  }
  for (size_t i = 0; i < length; ++i) c.fifo[(c.fifo_head + c.fifo_count++) % kFifoSize] = bytes[i];
  return true;
}

void PushRequestLocked(Card& c, int source) {
  if (c.fifo_count >= kFifoSize) {
    ++c.fifo_dropped;
    return;
  }
  uint8_t byte = source == kConductor ? kConductorRequest : uint8_t(0xF0 + source);
  c.fifo[(c.fifo_head + c.fifo_count++) % kFifoSize] = uint16_t(kRequestTag | byte);
  c.sources[source].state = PlaySource::kRequested;
}

void PurgeRequestsLocked(Card& c) {
  size_t kept = 0;
  for (size_t i = 0; i < c.fifo_count; ++i) {
    uint16_t entry = c.fifo[(c.fifo_head + i) % kFifoSize];
    if (!(entry & kRequestTag)) c.fifo[(c.fifo_head + kept++) % kFifoSize] = entry;
  }
  c.fifo_count = kept;
}

void SendLocked(Card& c, uint8_t port_mask, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  if (!UsableBackend(c.backend) || length == 0) return;
  for (int port = 0; port < c.ports; ++port) {
    if (port_mask & (1u << port)) c.backend->send(c.backend->self, port, bytes, length, time_ns);
  }
}

}  // namespace card

using card::g_card;

const MidiPortIo& EmulatedCardPorts() { return card::kPorts; }

bool StartMidiCard(MidiBackend* backend) {
  card::StartCard(backend, false);
  SetMidiInputHandler(card::WakeCardThread);
  if (!card::UsableBackend(backend)) return true;  // a card that never answers
  card::g_stop = false;
  try {
    card::g_thread = std::thread(card::CardThread);
  } catch (...) {
    std::lock_guard<std::mutex> hold(g_card.lock);
    g_card.running = false;
    return false;
  }
  return true;
}

void StartManualMidiCard(MidiBackend* backend) { card::StartCard(backend, true); }

void AdvanceMidiCard(uint32_t ticks) {
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    if (!g_card.running || !g_card.manual) return;
  }
  card::TakeInput();
  card::Deliver();
  for (uint32_t i = 0; i < ticks; ++i) {
    uint64_t time_ns;
    {
      std::lock_guard<std::mutex> hold(g_card.lock);
      time_ns = g_card.next_timer_ns;
    }
    card::TimerTick(time_ns);
  }
}

void AdvanceMidiCardTime(uint64_t nanoseconds) {
  uint64_t until;
  {
    std::lock_guard<std::mutex> hold(g_card.lock);
    if (!g_card.running || !g_card.manual) return;
    until = g_card.manual_ns + nanoseconds;
  }
  card::TakeInput();
  card::Deliver();
  for (;;) {
    uint64_t time_ns;
    {
      std::lock_guard<std::mutex> hold(g_card.lock);
      if (!g_card.running) return;
      time_ns = g_card.next_timer_ns;
    }
    if (time_ns > until) break;
    card::TimerTick(time_ns);
  }
  std::lock_guard<std::mutex> hold(g_card.lock);
  g_card.manual_ns = until;
}

void StopMidiCard() {
  if (card::g_thread.joinable()) {
    card::g_stop = true;
    card::WakeCardThread();
    card::g_thread.join();
  }
  std::lock_guard<std::recursive_mutex> flag(card::g_interrupt_flag);
  std::lock_guard<std::mutex> hold(g_card.lock);
  card::Card& c = g_card;
  if (!c.running) return;
  uint64_t now = card::WallNsLocked(c);
  card::MetronomeOffLocked(c, now);
  card::SilenceLocked(c, now);
  // A key still held at MIDI In: its note-off would find no thru any more.
  for (int port = 0; port < c.ports; ++port) card::EndMappedNotesLocked(c, c.thru_map, port, now);
  c.running = false;
  c.playing = false;
  c.recording = card::Recording::kOff;
}

uint64_t MidiCardTicks() { return card::g_ticks.load(); }

bool MidiCardTimerNeeded() {
  std::lock_guard<std::mutex> hold(g_card.lock);
  return g_card.running && card::TimerNeededLocked(g_card);
}

bool MidiCardHasRealTimePriority() { return card::g_realtime_priority.load(); }

void InterruptWakesInputWait(bool on) {
  if (on) SignalWakeFd();  // the pipe exists before the card's thread writes to it
  card::g_wake_host = on;
}

}  // namespace melo
