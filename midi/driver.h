// The MIDI interface driver: an MPU-401-compatible card in its intelligent
// mode (up to four output ports and a SMPTE reader) behind a data port, a
// status/command port and one interrupt line. Module "mpu".
//
// The program calls the operations below and receives everything the card
// sends through six callbacks given once at MpuInit. The callbacks run in
// the interrupt handler (on the card's thread in real time), or inside a
// command exchange on the caller's thread: they must be short and must not
// allocate from the handle heap. The cue callback alone runs in MpuChase.
//
// Return values follow the program's rule: 1 for success, 0 for failure; a
// byte or -1 where a byte is read. While the card is absent (the last
// MpuReset failed) every port transfer fails at once without touching the
// ports.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/midicard.h"

namespace melo {

struct MpuCallbacks {
  // A data request: 0xF0-0xF7 for play track 0-7, 0xF9 for the conductor.
  // Answer at once with MpuReplyTrackData.
  void (*request)(uint8_t which);
  // Every byte of the record data stream: a timing byte 0x00-0xEF, then a
  // channel message (or data bytes under running status) or a mark (0xF8
  // nothing, 0xF9 measure end, 0xFC data end); or a lone 0xF8 (240 ticks
  // passed). A message the record filter drops arrives as one 0xF8.
  void (*record)(uint8_t byte);
  // 0xF0 and every following byte up to and including 0xF7 of a System
  // Exclusive message the card passes on.
  void (*exclusive)(uint8_t byte);
  void (*clock)();        // each clock-to-host byte 0xFD
  void (*measure_end)();  // a measure-end mark, before the record callback gets it
  // Moves *frame (a real frame number) forward to the next sixteenth-note
  // boundary of the song and returns that position in sixteenth notes.
  uint32_t (*cue)(int32_t* frame);
};
// Any callback may be null: what it would get is dropped.

// Registration and hardware.
// Keeps the ports, the line (0-7) and base port (only remembered: the ports
// come with `io`), the callbacks; the parser idle, the song position, song
// select, all-end and real-time flags cleared; installs MpuInterrupt and
// unmasks the line. Also makes the song model's tempo, meter, time base,
// tempo ratio, SMPTE offset and immediate messages go to the card. Does not
// talk to the card.
int MpuInit(const MidiPortIo* io, int line, int base, const MpuCallbacks& callbacks);
// Masks the line, takes the handler away, and the song model's messages go
// nowhere again.
int MpuShutdown();
// Resets the card and initialises it; the result (1 card present, 0 none)
// becomes the present flag. After a success the port count, the play track
// ports, the thru port (port 1) and the routing masks are set up.
int MpuReset();
int MpuPresent();
int MpuLine();
int MpuBasePort();
// A nesting pair around anything the interrupt handler must not see half
// done: disable masks the line, restore puts back the state it had.
void MpuDisableIrq();
void MpuRestoreIrq();
// The interrupt handler: drains every byte the card has queued through the
// parser.
void MpuInterrupt();

// Port transfer.
int MpuWriteData(uint8_t byte);  // 1, or 0 when the card never takes the byte
int MpuReadData();               // the byte, or -1 when none came
// A command and its data bytes (sent only once it was acknowledged): 1 when
// acknowledged. Bytes that arrive meanwhile go through the parser first.
int MpuCommand(uint8_t command, std::initializer_list<uint8_t> data = {});
int MpuCommandBuffer(uint8_t command, int count, const uint8_t* data);
// A request command: the answer byte, or -1.
int MpuRequest(uint8_t command);
// Data bytes of a channel message: 2 for 8n, 9n, An, Bn, En; 1 for Cn, Dn;
// 0 for anything else.
int MpuDataLength(uint8_t status);

// Messages.
// `track` is a play track 0-7 (sent on its ports), or -1 for one play track
// per port present (every port once). Always 1.
int MpuSendShort(int track, uint8_t status, uint8_t data);
int MpuSendLong(int track, uint8_t status, uint8_t data1, uint8_t data2);
int MpuBeginSystem();  // then the message with MpuSendByte
int MpuSendByte(uint8_t byte);
// The answer to a data request: the timing byte and the first `count` (0-3)
// of b1, b2, b3. `track` is not used.
void MpuReplyTrackData(int track, uint8_t timing, int count, uint8_t b1, uint8_t b2, uint8_t b3);

// Time, tempo and metronome.
// 48, 72, ... 192, and 216, 240, 384, 480, 960 on a card with the extended
// time bases (revision bit 4); 0 and nothing sent for another value.
int MpuSetTimeBase(int ticks_per_quarter);
// Whether MpuSetTimeBase takes the value; without a card, every time base
// of the song.
bool MpuAcceptsTimeBase(int ticks_per_quarter);
int MpuMinTimeBase();
int MpuMaxTimeBase();
int MpuSetTempo(int bpm);  // 8..250
int MpuGetTempo();
int MpuSetRelativeTempo(uint8_t ratio);  // 64 = 1.00
int MpuGetRelativeTempo();
int MpuSetClocksPerClick(int clocks);  // 1..250
int MpuSetBeatsPerMeasure(int beats);  // 1..250
int MpuGetClocksPerClick();
int MpuGetBeatsPerMeasure();
int MpuSetClockInterval(int ticks);  // one clock-to-host byte every 1..63 ticks
enum MpuClockSource : uint8_t { kMpuInternal = 0, kMpuMidiClock = 1, kMpuFsk = 2, kMpuSmpte = 3 };
// 0 for an unknown source, and for FSK with more than one port present.
int MpuSetClockSource(int source);
int MpuGetClockSource();
int MpuSetSmpteStart(uint32_t frame);  // the earliest real frame a chase cues to
uint32_t MpuGetSmpteStart();
int MpuSetMetronome(int mode);  // 0 off, 1 on, 2 on with accented first beat

// Switches.
int MpuSetThru(int on);
int MpuSetDataInStop(int on);
int MpuSetClockToHost(int on);
int MpuSetExclusiveToHost(int on);
void MpuSetChannelMask(uint16_t mask);  // bit c = channel c + 1 recorded
// Bit k lets record messages with status 8k..8k+15 (high nibble 8 + k)
// through; the driver's own, nothing is sent.
void MpuSetRecordFilter(uint8_t mask);
uint8_t MpuGetRecordFilter();
// While v is 0, every MpuReset also sends 0x31 (resp. 0x32); 0 sends it now.
void MpuSetSwitch31(int v);
void MpuSetSwitch32(int v);

// Transport.
void MpuPrepareStart(int on);
void MpuStartPlay(int continue_play);
void MpuStopPlay();
void MpuStartRecord(int continue_record);
void MpuStopRecord();
int MpuClearRecordCounter();  // and notes held = 0
int MpuNotesHeld();
int MpuRunningStatus();
int MpuSongPosition();           // in sixteenth notes, 0..16383
int MpuSongSelect();
int MpuTakeSongPositionFlag();   // 1 once after a Song Position Pointer arrived
// SMPTE source: a new time code sets a cue one second later, at its own
// frame rate (calls the cue callback, sends the cue point and the lock
// delay): 1 when set. Other
// sources: MpuTakeSongPositionFlag.
int MpuChase();
void MpuClearAllEnd();
int MpuAllEnd();
void MpuClearRealTimeFlags();
// Bit 0 Start, 1 Continue, 2 Stop received; with the SMPTE source bit 1 is
// the lock and bit 2 the dropout instead.
int MpuRealTimeFlags();

// Ports.
int MpuPortCount();
int MpuRevision();
int MpuTrackPorts(int track);  // the port mask of play track 0-7
// A mask of ports present (bit 0 = port 1); with send, routed at once.
int MpuSetThruPorts(uint8_t mask, int send);
int MpuGetThruPorts();

// Where MpuChase shows its report line ("DEBUG: ..."); null drops it.
void MpuSetMessageHook(void (*show)(const char* text));

// Time code. The hours byte of a time code carries the rate in bits 5 and
// 6: 0x00 24 frames per second, 0x20 25, 0x40 30 with drop-frame numbering,
// 0x60 30. "Real" frames count only the frames that exist.
struct MpuTimeCode {
  uint8_t hours;  // with the rate bits
  uint8_t minutes;
  uint8_t seconds;
  uint8_t frames;
};
enum MpuFrameRate : uint8_t { kMpu24Fps = 0, kMpu25Fps = 1, kMpu30DropFrame = 2, kMpu30Fps = 3 };
MpuFrameRate MpuTimeCodeRate(uint8_t hours_byte);
int MpuFramesPerSecond(MpuFrameRate rate);
// 30 frames per second: hh x 108000 + mm x 1800 + ss x 30 + ff.
uint32_t MpuNominalFrame(int hours, int minutes, int seconds, int frames);
uint32_t MpuNominalToReal(uint32_t nominal);  // drop-frame labels to frames that exist
uint32_t MpuRealToNominal(uint32_t real);
bool MpuTimeCodeDropFrame(uint8_t hours_byte);
int MpuTimeCodeHour(uint8_t hours_byte);
// The real frame number of a time code at the rate its hours byte names.
uint32_t MpuTimeCodeToReal(const MpuTimeCode& code);
// hh:mm:ss:ff of a real frame number at `rate`, the hours byte carrying the
// rate bits.
MpuTimeCode MpuSplitRealFrame(uint32_t real, MpuFrameRate rate);
// The last full time code received; its state 0 none waiting, 1 a new one
// waiting, -1 being read.
MpuTimeCode MpuLastTimeCode();
int MpuTimeCodeState();

// Where the parser stands (for the tests and the debugger).
enum class MpuParserState : uint8_t {
  kIdle,
  kAfterTiming,
  kData,
  kSystem,
  kPositionLow,
  kPositionHigh,
  kSongSelect,
  kSmpteStatus,
  kExclusiveStart,
  kExclusive,
  kTimeCode,
};
MpuParserState MpuParserStateNow();

}  // namespace melo
