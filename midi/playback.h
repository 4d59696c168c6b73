// Playback: the song's 256 tracks played through the card's eight play
// tracks and its conductor, one item at a time on the card's own data
// requests, the song position Now counted from the card's clock, and the
// transport commands (play, stop, rewind) with the transport check the main
// loop runs between keys. Module "play".
//
// Two threads meet here. The request, clock and measure-end callbacks run
// in the driver's interrupt handler (the card's thread in real time): they
// read the current play context, the track parameters and the event blocks
// (locked while playing) and never allocate, wait or draw. Everything else
// runs in the main program. What the handler hands the main program (Now,
// the System Exclusive banks to send, the redraws the conductor asks for)
// passes through atomics; the track parameters it reads change only through
// their setters (song/tracks.h), which hold the interrupt.
#pragma once

#include <cstdint>

namespace melo {

constexpr int kPlayTracks = 8;
constexpr int kMaxPlayPorts = 4;
// Pending note-offs each play track can hold; when they are all taken, the
// earliest one is sent early to make room, so a note never hangs.
constexpr uint32_t kNoteOffRoom = 4096;
// System Exclusive banks waiting for the main loop to send them.
constexpr uint32_t kSysxQueueSize = 16;
// A loop count that means "loop to the end of the song".
constexpr uint16_t kEndlessLoop = 9999;

// One prepared answer of a play track.
struct PlaySlot {
  enum Kind : uint8_t { kMessage, kNothing, kSysx, kEnd };
  Kind kind = kEnd;
  uint8_t running_status = 0;
  uint8_t count = 0;       // message bytes, 0..3
  uint8_t bytes[3] = {};   // kSysx: bytes[0] is the bank
  int64_t last_sent = 0;   // time of this item on the play track
  uint32_t delta = 0;      // ticks from the previous item still to pass
};

// The first pending note-off a prepared context hands its play track.
struct SavedNoteOff {
  int64_t time = 0;
  uint8_t key = 0;
  uint8_t channel = 0;
  bool present = false;
};

// Everything needed to start playing at one time: where each song track
// stands, each play track's first item and the conductor's next change.
struct PlayContext {
  bool prepared = false;
  int16_t last_track = -1;  // highest track with events
  uint32_t start_time = 0;
  uint16_t meter_index = 0;  // next meter entry for the conductor
  uint16_t tempo_index = 0;  // next tempo entry
  uint8_t initial_tempo = 0;          // 0 = none
  uint8_t initial_clocks_per_click = 0;
  uint8_t initial_beats = 0;
  SavedNoteOff saved[kPlayTracks];
  PlaySlot slots[kPlayTracks];
  // The song tracks each play track scans, in scan order.
  uint8_t port_count = 1;
  uint16_t scan_count[kPlayTracks] = {};
  uint8_t scan[kPlayTracks][256] = {};
  // The conductor's prepared item.
  int64_t conductor_last = 0;
  uint8_t conductor_state = 0;  // 2, 1: the second and third steps of a meter change
  uint32_t conductor_delta = 0;
  uint8_t conductor_command = 0;
  uint8_t conductor_data = 0;
  // Per song track.
  uint16_t event_index[256] = {};
  uint16_t start_index[256] = {};  // event_index at the start time (count when finished)
  int64_t loop_offset[256] = {};
  uint32_t loop_length[256] = {};
  uint16_t repetitions[256] = {};
};

// The command-line options playback follows.
struct PlaybackOptions {
  bool note_off = false;       // end notes with Note Off (8n) instead of Note On velocity 0
  bool always_status = false;  // no running status
  bool slow_sysx = false;      // a clock tick's pause every 128 System Exclusive bytes
};
void SetPlaybackOptions(const PlaybackOptions& options);
const PlaybackOptions& CurrentPlaybackOptions();

// The engine: the port count from the card, one clock to the host per tick,
// the song's hooks that mark a search-back as needed, and the transport
// check switched on. Only with the card present; run again after every
// re-initialisation of the interface.
void StartPlaybackEngine();
bool PlaybackEngineStarted();
// One clock to the host every n ticks (1..63, what the card can do): false,
// and nothing changes, without the card or for another n.
bool SetTicksPerClock(int n);
int TicksPerClock();

// The two contexts: every start plays from the start context; the rewind
// context is prepared ahead at the auto-rewind time.
PlayContext& StartContext();
PlayContext& RewindContext();
// Where every track, play track and the conductor stand at `start`.
void PreparePlayContext(PlayContext& context, uint32_t start);
// Makes the context current (the card's requests are answered from it from
// now on): the conductor's first item, the patches, the search-back when it
// is on and needed, the meter and tempo at the start, the first note-offs.
// The song's blocks must be locked (LockSongBlocks).
void InstallPlayContext(PlayContext& context);
// For a start the card makes itself on another machine's MIDI Start or
// Continue (real-time affection): both contexts are made ready here (the
// patches with `patches`; the search-back, meter and tempo of `from_now`)
// and nothing is current; the card's first data request makes current
// `from_start` when a MIDI Start came, else `from_now`, so that no request
// is ever answered from the wrong place. Arming again replaces them.
void ArmPlayContexts(PlayContext& from_start, PlayContext& from_now, bool patches);
void DisarmPlayContexts();
// Whether a context is current (installed, or an armed one taken).
bool PlayContextActive();
// The rewind context at the auto-rewind time (after the auto-shuttle
// settings change, and before a play that will rewind).
void PrepareRewindContext();

// Every event block and both maps stay where they are while the handler
// reads them; unlock takes back exactly what lock took.
void LockSongBlocks();
void UnlockSongBlocks();

// The driver's callbacks (midi/interface.cpp hands them to MpuInit).
void PlaybackRequest(uint8_t which);
void PlaybackClock();
void PlaybackMeasureEnd();

// The auto-shuttle switches; the clock sources whose start waits for
// another machine.
bool Rewinds();
bool AutoStops();
bool Restarts();
bool ExternalSource(int source);

// The card's side that play and record share: the metronome switched on
// when the settings want it (true when it is), and after the card's stop
// command the external source's start prepared again or the metronome off.
bool SwitchMetronomeOn(bool wanted);
void EndCardTransport(int source, bool metronome_on);

// The transport.
// Play from Now with the internal or FSK clock; with auto-rewind and a
// restart, from the rewind context. False when nothing started: no card
// (the error beep), already playing or recording, or an external clock
// source, whose start waits for the other machine (see
// SetExternalPlayStart).
bool PlayFromNow(bool restart = false);
enum class StopCause : uint8_t { kCommand, kAutoStop, kExternal };
// Stops playing (nothing happens when not playing); an auto-stop may play
// again when the auto-shuttle restarts.
void StopPlaying(StopCause cause = StopCause::kCommand);
// P, F4 and the space bar: the error beep without the card or while
// recording; stops while playing; otherwise plays (after preparing the
// rewind context when auto-rewind is on). False only when an external
// clock source's start is not available.
bool PlayStopToggle();
// Ctrl-F4: the same, from the start of the song.
bool RewindAndPlay();
// W: stops, then Now goes to the rewind time with auto-rewind on, else 0.
void RewindTransport();
// With an external clock source, Play calls this (standby, chase) instead;
// null: such a start is not available.
void SetExternalPlayStart(bool (*start)());
// An external start says when it plays (it does Play's preparations itself).
void SetPlayingTransport(bool on);
// The recorder says when it records, so that the clock counts and endless
// loops keep looping.
void SetRecordingTransport(bool on);
// The card's requests get nothing from now on (the recorder's stop).
void UninstallPlayContext();
// Now as the clock counts it from here (the recorder's count-in counts from
// 0, then gives Now back).
void SetPlaybackNow(uint32_t now);
// Now as the clock counted it, to the song and the screen.
void PublishPlaybackNow();

// Now rounded down to a sixteenth note and the Song Position Pointer to the
// slaves, then the locate delay (BIOS clock ticks), when the option is on
// and the card is not the slave of a MIDI clock.
void SendSongPosition();
// Wheel centred and controllers 1, 64 and 121 at 0, every channel, every
// port.
void ZeroControllers();

// Now as the card's clock counts it (Now itself follows in the transport
// check).
uint32_t PlaybackNow();

// The System Exclusive banks played tracks ask for, oldest first. A full
// queue takes nothing (false): the play track waits a tick and asks again.
bool QueueSysxBank(uint8_t bank);
bool TakeQueuedSysxBank(uint8_t* bank);
uint32_t QueuedSysxBanks();

// Run by the main loop while it waits for keys: Now shown as it moves, a
// stop at the end of the song, at the auto-stop time or at an external
// Stop, the queued banks sent, the redraws the conductor asked for.
void TransportCheck();
// Milliseconds until the transport check must run again: a short interval
// while the song plays or records (or banks and redraws wait), -1 while
// nothing can come but through a key.
int TransportCheckDueMs();

// Forgets everything (for tests): no context, empty heaps and queue, the
// engine not started, the default options.
void ResetPlayback();

}  // namespace melo
