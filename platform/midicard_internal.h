// The emulated card's insides, shared by its source files: the card's state
// (one instance), the output FIFO, and the routines each file gives the
// others. Only platform/midicard*.cpp include this.
//
// Locking: `Card::lock` guards everything in Card. The PC's interrupt flag
// (the recursive lock in midicard.cpp) is always taken before it, never
// after. Routines named ...Locked expect Card::lock held; none of them
// calls the interrupt handler (that happens in Deliver, without the lock).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/midibackend.h"
#include "platform/midicard.h"

namespace melo::card {

constexpr int kPlayTracks = 8;
constexpr int kConductor = 8;  // the conductor's index among the sources
constexpr int kSources = 9;
constexpr int kMaxPorts = 4;
// One bit per key, for each port and channel: the notes sounding there.
using NoteMap = uint32_t[kMaxPorts][16][4];

// Bytes the card sends the host with a fixed meaning.
constexpr uint8_t kAck = 0xFE;
constexpr uint8_t kOverflow = 0xF8;
constexpr uint8_t kMeasureEndMark = 0xF9;
constexpr uint8_t kDataEndMark = 0xFC;
constexpr uint8_t kAllEnd = 0xFC;
constexpr uint8_t kClockToHost = 0xFD;
constexpr uint8_t kSystemFollows = 0xFF;
constexpr uint8_t kConductorRequest = 0xF9;

// A timing byte counts at most 239 ticks; 240 ticks are one overflow.
constexpr uint32_t kOverflowTicks = 240;

// The output FIFO holds 16-bit entries: the byte, and kRequestTag when the
// byte is a data request (its reading starts the host's answer).
constexpr uint16_t kRequestTag = 0x100;
constexpr size_t kFifoSize = size_t{1} << 19;

// Longest System Exclusive message the card carries whole, each way.
constexpr size_t kSysExSize = size_t{1} << 18;

// Clock sources (commands 0x80, 0x81, 0x82; SMPTE mode by 0x3D).
enum class Source : uint8_t { kInternal, kFsk, kMidi, kSmpte };

// One answer of the host to a data request, waiting for its time.
struct Item {
  enum Kind : uint8_t { kNothing, kMessage, kMeasureEnd, kDataEnd, kCommand };
  Kind kind = kNothing;
  uint8_t length = 0;
  uint8_t bytes[3] = {};
};

// A play track or the conductor.
struct PlaySource {
  enum State : uint8_t { kOff, kRequested, kWaiting, kEnded };
  State state = kOff;
  uint64_t previous = 0;  // tick of the previous item (or of the start)
  uint32_t delay = 0;     // ticks from previous to the waiting item
  Item item;
  uint8_t running_status = 0;
  uint16_t done_this_tick = 0;
};

// The host's answer being written, after it read a request.
struct Answer {
  uint8_t source = 0;
  bool discard = false;  // play stopped meanwhile: read it, then forget it
  uint8_t stage = 0;     // 0 timing byte, 1 first byte after it, 2 data bytes
  uint8_t timing = 0;
  uint8_t have = 0;      // bytes of the message so far
  uint8_t need = 0;      // bytes of the whole message
  Item item;
};

// What the data port's next bytes belong to, besides answers.
enum class Pending : uint8_t { kNone, kCommandData, kSmpteData, kSendData, kSystemMessage };

enum class Recording : uint8_t { kOff, kStandby, kOn };

// Everything the card keeps; a fresh one is the state before power-on.
struct CardState {
  // Life.
  bool running = false;   // ports answer as a card
  bool manual = false;
  MidiBackend* backend = nullptr;
  int ports = 1;          // output ports of the back end, 1..4

  // The output FIFO.
  uint16_t* fifo = nullptr;
  size_t fifo_head = 0;   // oldest entry
  size_t fifo_count = 0;
  uint64_t fifo_dropped = 0;

  // Answers being read (at most one per source and play start).
  static constexpr int kAnswers = 32;
  Answer answers[kAnswers];
  int answer_head = 0;
  int answer_count = 0;

  // Data bytes for a command.
  Pending pending = Pending::kNone;
  uint8_t pending_command = 0;
  uint8_t pending_track = 0;
  uint8_t pending_bytes[8] = {};
  uint8_t pending_have = 0;
  uint8_t pending_need = 0;
  uint8_t send_running_status[kPlayTracks] = {};
  uint8_t* sysex_out = nullptr;
  size_t sysex_out_length = 0;
  bool sysex_out_overflow = false;

  // Time.
  uint64_t now = 0;             // song ticks since the card started
  uint64_t tick_ns = 0;         // time of the current song tick
  uint64_t manual_ns = 0;       // the manual clock's wall time
  bool tick_settled = true;     // the current tick's second half has run
  // The card's timer: the times of its last tick and of its next, and the
  // parts of a nanosecond carried from tick to tick. A change of tempo times
  // the next tick from the last one at the new tempo.
  uint64_t timer_ns = 0;
  uint64_t next_timer_ns = 0;
  uint64_t timer_remainder = 0;
  uint8_t tempo = 100;
  uint8_t relative_tempo = 0x40;
  uint16_t timebase = 120;
  Source source_select = Source::kInternal;  // 0x80, 0x81, 0x82
  bool smpte_mode = false;                   // 0x3D

  // Switches (power-on values in PowerOnLocked).
  bool bender = false;
  bool thru = true;
  bool data_in_stop = false;
  bool measure_end = false;
  bool conductor_on = false;
  bool affection = false;
  bool clock_to_host = false;
  bool exclusive_to_host = false;
  bool common_to_host = false;
  bool realtime_to_host = false;
  bool timing_always = false;
  bool no_all_notes_off = false;
  bool no_realtime_out = false;
  bool smpte_to_host = false;
  uint8_t active_tracks = 0xFF;
  uint16_t channel_mask = 0xFFFF;
  uint8_t track_ports[kPlayTracks] = {};
  uint8_t thru_ports = 1;
  uint8_t mask_a = 1;
  uint8_t mask_f = 1;

  // Play.
  bool playing = false;
  bool all_end_sent = false;
  bool session[kSources] = {};  // sources taking part in the current play
  PlaySource sources[kSources];
  NoteMap play_map = {};  // notes started, per port and channel
  // Notes MIDI thru passed on and still held at MIDI In: the card ends them
  // when it stops for good, since their note-offs have nowhere to go then.
  NoteMap thru_map = {};
  uint16_t channels_used[kMaxPorts] = {};
  uint64_t clock_out_next = 0;
  uint64_t clock_out_last = UINT64_MAX;

  // Clock to host.
  uint16_t clock_interval = 240;  // quarter ticks between clocks
  uint32_t clock_accumulated = 0;

  // Metronome.
  bool metronome = false;
  bool accent = false;
  uint8_t clocks_per_click = 24;
  uint8_t beats_per_measure = 4;
  uint32_t beat = 0;
  uint64_t click_next = 0;
  uint64_t click_last = UINT64_MAX;
  bool click_sounding = false;
  uint8_t click_key = 0;
  uint64_t click_off = 0;

  // Record.
  Recording recording = Recording::kOff;
  uint64_t record_previous = 0;
  uint64_t measure_next = 0;
  uint8_t host_running_status = 0;

  // Input from the back end.
  uint64_t input_time_ns = kMidiTimeUnknown;  // when the bytes being read arrived
  bool timed_input = false;                   // the back end times its input
  uint8_t in_status = 0;      // running status of the channel message being read
  uint8_t in_bytes[3] = {};
  uint8_t in_have = 0;
  uint8_t in_need = 0;
  uint8_t in_common = 0;      // F1, F2 or F3 being read
  bool in_sysex = false;
  uint8_t* sysex_in = nullptr;
  size_t sysex_in_length = 0;
  bool sysex_in_overflow = false;

  // SMPTE reader.
  uint8_t quarter[8] = {};
  int quarter_next = -1;        // piece expected next, -1 none yet
  int quarter_count = 0;        // pieces in sequence since the last jump
  bool code_valid = false;      // position known
  int64_t position_quarters = 0;  // real frames x 4 + quarter frames
  uint8_t code_rate = 3;        // rate bits of the incoming code
  bool code_present = false;
  uint64_t code_last_ns = 0;
  bool cue_armed = false;
  uint8_t cue[4] = {};
  uint16_t lock_delay_ms = 0;
  bool locked = false;
  uint64_t lock_tick = 0;        // the card's tick at the lock
  uint32_t lock_lead_ticks = 0;  // song ticks from the cue point to the lock
  uint64_t lead_skipped = 0;     // ticks `now` moved on at locks without counting them
};

struct Card : CardState {
  std::mutex lock;
};

Card& TheCard();

// midicard.cpp: FIFO, time and sending.
bool PushLocked(Card& c, const uint8_t* bytes, size_t length);  // all or nothing
inline bool PushLocked(Card& c, uint8_t byte) { return PushLocked(c, &byte, 1); }
void PushRequestLocked(Card& c, int source);
void PurgeRequestsLocked(Card& c);
uint64_t WallNsLocked(const Card& c);
uint64_t TickPeriodNs(const Card& c);
// The timer's last tick was at `at`; its next comes one tick later at the
// current tempo. After a change of tempo, relative tempo or time base the
// card calls RetimeLocked.
void SetTimerPhaseLocked(Card& c, uint64_t at);
inline void RetimeLocked(Card& c) { SetTimerPhaseLocked(c, c.timer_ns); }
// A start of play or record while neither runs: on the internal clock the
// current tick becomes the start's first tick, at this moment, so that
// what is due at once and every later tick lie on one grid from the start
// (the tick that had passed may lie most of a tick back, and the next one
// was timed before the start's tempo). Returns the first tick's time.
uint64_t FixFirstTickLocked(Card& c);
// Whether anything needs the timer's ticks: play, record, the clock to the
// host, the metronome (or its click still sounding), the SMPTE reader.
bool TimerNeededLocked(const Card& c);
// A message to every port in the mask (bit 0 = port 1), stamped `time_ns`.
void SendLocked(Card& c, uint8_t port_mask, const uint8_t* bytes, size_t length, uint64_t time_ns);
bool UsableBackend(const MidiBackend* backend);

// midicard_commands.cpp.
void PowerOnLocked(Card& c);
void CommandLocked(Card& c, uint8_t command);
void DataLocked(Card& c, uint8_t byte);
// A command of the 0xE0 row with its data byte, from the host or the
// conductor.
void CommandDataLocked(Card& c, uint8_t command, uint8_t data);
Source ClockSource(const Card& c);

// midicard_play.cpp.
void StartPlayLocked(Card& c);
void StopPlayLocked(Card& c);
void SilenceLocked(Card& c, uint64_t time_ns);
// Sets and clears the bits of `map` for the notes the message starts and
// ends on the ports of the mask (all notes off clears its channel).
void MapNotesLocked(Card& c, NoteMap& map, uint8_t port_mask, const uint8_t* bytes, size_t length);
// A note-off for every note of `map` on one port; the port's bits cleared.
void EndMappedNotesLocked(Card& c, NoteMap& map, int port, uint64_t time_ns);
void ClearPlayCountersLocked(Card& c);
// A data byte for the oldest answer being read; false when the byte cut an
// unfinished message short and belongs to what follows.
bool AnswerByteLocked(Card& c, uint8_t byte);
bool AnswerWaitingLocked(const Card& c);
void TakeAnswerLocked(Card& c, int source);    // a request byte was read
void DiscardAnswersLocked(Card& c);
// Answers not begun when a command arrives: the host passed the request
// by. They are dropped and their requests sent again after the command.
int DropUnbegunAnswersLocked(Card& c, uint8_t* sources);
void TickFirstHalfLocked(Card& c);   // items due: conductor, then play tracks
void TickSecondHalfLocked(Card& c);  // record marks, clocks, metronome
void RestartMetronomeLocked(Card& c);
void MetronomeOffLocked(Card& c, uint64_t time_ns);
void SendTrackMessageLocked(Card& c, uint8_t port_mask, const uint8_t* bytes, size_t length, uint64_t time_ns);
void StartClockOutLocked(Card& c);
bool ClockOutRunning(const Card& c);
uint32_t ClickTicks(const Card& c);
uint32_t MeasureTicks(const Card& c);

// midicard_input.cpp.
// One byte from MIDI In; *clock_ticks gets the song ticks a MIDI clock
// brings under an external clock source (the caller runs them).
void InputByteLocked(Card& c, uint8_t byte, uint32_t* clock_ticks);
void StartRecordLocked(Card& c);
void StopRecordLocked(Card& c);
// Overflow marks for every 240 ticks from the last record item to `tick`.
void RecordOverflowLocked(Card& c, uint64_t tick);
// The tick before which no more input will be recorded: the current one,
// or, when the back end times its input, the one current as long ago as
// timed input may still come in late. The overflow marks wait for it.
uint64_t SettledRecordTickLocked(const Card& c);
void SmpteWatchLocked(Card& c);  // dropout after half a second without code
// When SmpteWatchLocked must look next; UINT64_MAX while no code comes.
uint64_t SmpteWatchDeadlineLocked(const Card& c);
void SetCueLocked(Card& c, const uint8_t* code);
// Song ticks since the cue point while the reader is locked (0 otherwise):
// a start after the lock counts from the cue point, so that the song plays
// in step with the time code although it started a lock delay later.
uint64_t SmpteLeadLocked(const Card& c);
// Real frames (frames that exist) of a time code hh mm ss ff counted at
// `rate` (0 24 fps, 1 25 fps, 2 30 fps drop-frame, 3 30 fps; the rate bits
// of the hours byte are ignored), and the time code of a frame count, its
// hours byte carrying the rate bits.
int64_t RealFrames(const uint8_t* code, uint8_t rate);
void CodeOfRealFrames(int64_t frames, uint8_t rate, uint8_t* code);

}  // namespace melo::card
