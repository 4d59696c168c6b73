#include "midi/driver.h"

#include <atomic>
#include <cstdio>

#include "midi/sysxsend.h"
#include "song/driverlink.h"
#include "song/errors.h"
#include "song/tempo.h"
#include "song/timebase.h"

namespace melo {

static const char kModule[] = "mpu";

namespace {

// Status port bits.
constexpr uint8_t kCannotTake = 0x40;
constexpr uint8_t kNothingWaiting = 0x80;

// Bytes from the card.
constexpr uint8_t kAck = 0xFE;
constexpr uint8_t kTimingOverflow = 0xF8;
constexpr uint8_t kMeasureEnd = 0xF9;
constexpr uint8_t kAllEnd = 0xFC;
constexpr uint8_t kClockToHost = 0xFD;
constexpr uint8_t kSystemFollows = 0xFF;
constexpr uint8_t kEndOfExclusive = 0xF7;

// Bounded polls.
constexpr int kTransferPolls = 32768;
constexpr int kResetReadyPolls = 5000;
constexpr int kResetAckPolls = 10000;
constexpr int kResetStrayBytes = 5;
constexpr int kAckReads = 9;

constexpr int kMaskStackDepth = 32;
constexpr int kSongPositionMax = 16383;  // 14 bits
constexpr int kPlayTracks = 8;

const MidiPortIo* g_io = nullptr;
MpuCallbacks g_callbacks = {};
int g_line = 2;
int g_base = 0x330;

std::atomic<int> g_present{0};

bool g_mask_stack[kMaskStackDepth];
int g_mask_depth = 0;

// The parser: one routine per state. Touched only by whoever holds the line
// (the handler, or a command exchange with the line masked).
using State = void (*)(uint8_t byte);
void Idle(uint8_t byte);
State g_state = Idle;
std::atomic<uint8_t> g_running_status{0};  // also read by the program
int g_data_left = 0;
bool g_filtered = false;
int g_timecode_counter = 0;
MpuTimeCode g_incoming_code = {};

// Written by the handler, read and cleared by the program.
std::atomic<int> g_notes_held{0};
std::atomic<uint8_t> g_record_filter{0xDB};
std::atomic<int> g_song_position_flag{0};
std::atomic<int> g_position_low{0};
std::atomic<int> g_position_high{0};
std::atomic<int> g_song_select{0};
std::atomic<int> g_all_end{0};
std::atomic<int> g_real_time{0};
std::atomic<int> g_lock{0};
std::atomic<int> g_dropout{0};
std::atomic<int> g_timecode_state{0};
MpuTimeCode g_timecode = {};  // guarded by the time-code state

// The card's settings as last sent.
int g_card_tempo = 100;
int g_relative_tempo = 64;
int g_clocks_per_click = 24;
int g_beats_per_measure = 4;
int g_clock_source = kMpuInternal;
uint32_t g_smpte_start = 0;
int g_switch31_off = 1;
int g_switch32_off = 1;
int g_revision = 0;
int g_port_count = 1;
uint8_t g_track_ports[kPlayTracks] = {1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_thru_ports = 1;
uint8_t g_mask_a = 1;
uint8_t g_mask_f = 1;

void (*g_message_hook)(const char* text) = nullptr;

uint8_t AllPorts() { return uint8_t((1u << g_port_count) - 1); }

// ------------------------------------------------------------- callbacks

void Request(uint8_t which) {
  if (g_callbacks.request) g_callbacks.request(which);
}
void Record(uint8_t byte) {
  if (g_callbacks.record) g_callbacks.record(byte);
}
void Exclusive(uint8_t byte) {
  if (g_callbacks.exclusive) g_callbacks.exclusive(byte);
}

// ---------------------------------------------------------------- parser

void AfterTiming(uint8_t byte);
void Data(uint8_t byte);
void System(uint8_t byte);
void PositionLow(uint8_t byte);
void PositionHigh(uint8_t byte);
void SongSelect(uint8_t byte);
void SmpteStatus(uint8_t byte);
void ExclusiveStart(uint8_t byte);
void ExclusiveBody(uint8_t byte);
void TimeCode(uint8_t byte);

void Parse(uint8_t byte) { g_state(byte); }

void Idle(uint8_t byte) {
  if (byte < 0xF0) {
    Record(byte);  // a timing byte
    g_state = AfterTiming;
  } else if (byte == kTimingOverflow) {
    Record(byte);
  } else if (byte <= 0xF7 || byte == kMeasureEnd) {
    Request(byte);
  } else if (byte == kClockToHost) {
    if (g_callbacks.clock) g_callbacks.clock();
  } else if (byte == kAllEnd) {
    g_all_end = 1;
  } else if (byte == kSystemFollows) {
    g_state = System;
  }
  // 0xFE (a late acknowledge), 0xFA and 0xFB mean nothing here.
}

bool FilterPasses(uint8_t status) {
  return (g_record_filter.load() >> ((status >> 4) - 8)) & 1;
}

// The message after a timing byte that carries none: its place in the
// record stream is kept with a "nothing" mark.
void NothingAfterTiming() {
  Record(kTimingOverflow);
  g_state = Idle;
}

void AfterTiming(uint8_t byte) {
  if (byte == kTimingOverflow || byte == kMeasureEnd || byte == kAllEnd) {
    if (byte == kMeasureEnd && g_callbacks.measure_end) g_callbacks.measure_end();
    Record(byte);
    g_state = Idle;
    return;
  }
  if (byte >= 0x80) {
    const int length = MpuDataLength(byte);
    if (length == 0) {
      // Not a channel message: nothing follows it.
      NothingAfterTiming();
      return;
    }
    g_running_status = byte;
    g_data_left = length;
    g_state = Data;
    g_filtered = !FilterPasses(byte);
    if (!g_filtered) Record(byte);
    return;
  }
  // A data byte under running status.
  const int length = MpuDataLength(g_running_status);
  if (length == 0) {
    NothingAfterTiming();
    return;
  }
  g_data_left = length;
  g_state = Data;
  Data(byte);
}

void Data(uint8_t byte) {
  --g_data_left;
  if (g_filtered) {
    if (g_data_left <= 0) NothingAfterTiming();
    return;
  }
  Record(byte);
  if (g_data_left > 0) return;
  const uint8_t kind = g_running_status.load() & 0xF0;
  if (kind == 0x90) {
    g_notes_held.fetch_add(byte != 0 ? 1 : -1);
  } else if (kind == 0x80) {
    g_notes_held.fetch_sub(1);
  }
  g_state = Idle;
}

void System(uint8_t byte) {
  switch (byte) {
    case 0xF0: g_state = ExclusiveStart; return;
    case 0xF2: g_state = PositionLow; return;
    case 0xF3: g_state = SongSelect; return;
    case 0xFA: g_real_time.fetch_or(1); break;
    case 0xFB: g_real_time.fetch_or(2); break;
    case 0xFC: g_real_time.fetch_or(4); break;
    case 0xFF: g_state = SmpteStatus; return;
    default: break;
  }
  g_state = Idle;
}

void PositionLow(uint8_t byte) {
  g_position_low = byte & 0x7F;
  g_state = PositionHigh;
}

void PositionHigh(uint8_t byte) {
  g_position_high = byte & 0x7F;
  g_song_position_flag = 1;
  g_state = Idle;
}

void SongSelect(uint8_t byte) {
  g_song_select = byte;
  g_state = Idle;
}

void SmpteStatus(uint8_t byte) {
  if (byte == 0) {
    g_lock = 1;
    g_state = Idle;
  } else if (byte == 1) {
    g_dropout = 1;
    g_state = Idle;
  }
}

void ExclusiveStart(uint8_t byte) {
  if (byte == 0x7F) {
    g_timecode_counter = 7;
    g_state = TimeCode;
    return;
  }
  Exclusive(0xF0);
  Exclusive(byte);
  // An empty message (F0 F7) has ended already.
  g_state = byte == kEndOfExclusive ? Idle : ExclusiveBody;
}

void ExclusiveBody(uint8_t byte) {
  Exclusive(byte);
  if (byte == kEndOfExclusive) g_state = Idle;
}

// F0 7F 7F 01 01 hh mm ss ff F7: the first 7F was taken by ExclusiveStart.
void TimeCode(uint8_t byte) {
  const int position = g_timecode_counter--;
  switch (position) {
    case 7:
      if (byte != 0x7F) g_timecode_counter = 0;
      return;
    case 6:
    case 5:
      if (byte != 0x01) g_timecode_counter = 0;
      return;
    case 4: g_incoming_code.hours = byte; return;
    case 3: g_incoming_code.minutes = byte; return;
    case 2: g_incoming_code.seconds = byte; return;
    case 1:
      g_incoming_code.frames = byte;
      if (g_timecode_state.load() != -1) {
        g_timecode = g_incoming_code;
        g_timecode_state = 1;
      }
      return;
    default:
      if (byte == kEndOfExclusive) {
        g_state = Idle;
      } else {
        g_timecode_counter = 0;
      }
      return;
  }
}

// ----------------------------------------------------------------- ports

bool PortsUsable() { return g_present.load() != 0 && g_io != nullptr; }

// Polls the status port until `bit` is clear: false after `polls` reads.
bool WaitClear(uint8_t bit, int polls) {
  for (int i = 0; i < polls; ++i) {
    if (!(g_io->read_status() & bit)) return true;
  }
  return false;
}

// The command exchange; a request returns the answer, a command 1 or 0.
int Exchange(uint8_t command, bool request, int count, const uint8_t* data) {
  const int failure = request ? -1 : 0;
  if (!PortsUsable()) return failure;
  if (!WaitClear(kCannotTake, kTransferPolls)) return failure;
  MpuDisableIrq();
  g_io->write_command(command);
  bool acknowledged = false;
  for (int reads = 0; request || reads < kAckReads; ++reads) {
    const int byte = MpuReadData();
    if (byte == kAck) {
      acknowledged = true;
      break;
    }
    if (byte < 0) {
      if (request) break;
      continue;
    }
    Parse(uint8_t(byte));
  }
  int result = acknowledged ? 1 : failure;
  if (acknowledged) {
    if (request) {
      result = MpuReadData();
    } else {
      for (int i = 0; i < count; ++i) MpuWriteData(data[i]);
    }
  }
  MpuRestoreIrq();
  return result;
}

// The first step of MpuReset: true when the card acknowledged.
bool ResetCard() {
  MpuDisableIrq();
  g_io->read_data();
  bool ok = WaitClear(kCannotTake, kResetReadyPolls);
  if (ok) {
    g_io->write_command(0xFF);
    ok = false;
    int empty_polls = 0;
    int stray = 0;
    for (;;) {
      if (g_io->read_status() & kNothingWaiting) {
        if (++empty_polls >= kResetAckPolls) break;
        continue;
      }
      if (g_io->read_data() == kAck) {
        g_io->read_data();
        ok = true;
        break;
      }
      if (++stray >= kResetStrayBytes) break;
    }
  }
  g_present = ok ? 1 : 0;
  MpuRestoreIrq();
  return ok;
}

void Route(uint8_t code) { MpuCommand(0xEB, {code}); }

void SetUpPorts() {
  g_revision = MpuRequest(0xAD);
  if (g_revision < 0) g_revision = 0;
  g_port_count = 1;
  if (g_revision & 0x08) {
    switch (MpuRequest(0xAE)) {
      case 3: g_port_count = 2; break;
      case 7: g_port_count = 3; break;
      case 15: g_port_count = 4; break;
      default: break;
    }
  }
  for (int t = 0; t < kPlayTracks; ++t) {
    g_track_ports[t] = uint8_t(1u << (t % g_port_count));
    Route(uint8_t(t * 16 + g_track_ports[t]));
  }
  g_thru_ports = 1;
  Route(0x91);
  g_mask_a = AllPorts();
  Route(uint8_t(0xA0 + g_mask_a));
  g_mask_f = AllPorts();
  Route(uint8_t(0xF0 + g_mask_f));
  MpuCommand(0x3C);
}

void SendOnTracks(int track, std::initializer_list<uint8_t> message) {
  if (track < -1 || track >= kPlayTracks) {
    MELO_INTERNAL_ERROR("No such play track");
    return;
  }
  const int first = track < 0 ? 0 : track;
  const int last = track < 0 ? g_port_count - 1 : track;
  for (int t = first; t <= last; ++t) {
    MpuCommand(uint8_t(0xD0 + t));
    // The message goes out even without the acknowledge.
    for (uint8_t byte : message) MpuWriteData(byte);
  }
}

int SetByte(uint8_t command, int value, int low, int high, int* stored) {
  if (value < low || value > high) return 0;
  MpuCommand(command, {uint8_t(value)});
  *stored = value;
  return 1;
}

int OnOff(int on, uint8_t off_command, uint8_t on_command) { return MpuCommand(on ? on_command : off_command); }

// --------------------------------------------------------- the song's link

void LinkMeter(int beats_per_measure, int clocks_per_beat) {
  MpuSetBeatsPerMeasure(beats_per_measure);
  MpuSetClocksPerClick(clocks_per_beat);
}
void LinkTempo(int bpm) { MpuSetTempo(bpm); }
void LinkRelativeTempo(uint8_t ratio) { MpuSetRelativeTempo(ratio); }
void LinkTimeBase(int ticks) { MpuSetTimeBase(ticks); }
void LinkSmpteOffset(uint32_t frames) { MpuSetSmpteStart(frames); }
void LinkSendNow(int port, const uint8_t* bytes, int length) {
  if (length == 2) {
    MpuSendShort(port, bytes[0], bytes[1]);
  } else if (length == 3) {
    MpuSendLong(port, bytes[0], bytes[1], bytes[2]);
  }
}

void LinkHoldInterrupt(bool hold) {
  if (hold)
    MpuDisableIrq();
  else
    MpuRestoreIrq();
}

const DriverLink kCardLink = {LinkMeter,       LinkTempo,   LinkRelativeTempo, LinkTimeBase,
                              LinkSmpteOffset, LinkSendNow, SendQueuedSysxSlot, LinkHoldInterrupt};

}  // namespace

// ------------------------------------------------------ registration

int MpuInit(const MidiPortIo* io, int line, int base, const MpuCallbacks& callbacks) {
  g_io = io;
  g_callbacks = callbacks;
  g_state = Idle;
  g_running_status = 0;
  g_data_left = 0;
  g_filtered = false;
  g_position_low = 0;
  g_position_high = 0;
  g_song_select = 0;
  g_all_end = 0;
  g_real_time = 0;
  g_base = base;
  g_line = line;
  g_mask_depth = 0;
  if (g_io) {
    g_io->install_handler(MpuInterrupt);
    g_io->disable_interrupts();
    g_io->mask_line(false);
    g_io->enable_interrupts();
  }
  SetDriverLink(&kCardLink);
  return 1;
}

int MpuShutdown() {
  SetDriverLink(nullptr);
  if (g_io) {
    g_io->disable_interrupts();
    g_io->mask_line(true);
    g_io->enable_interrupts();
    g_io->install_handler(nullptr);
  }
  return 1;
}

int MpuReset() {
  g_card_tempo = 100;
  // The card starts at 1.00; the program's tempo ratio stays what it was
  // set to, so that the next start plays at the chosen ratio.
  g_clocks_per_click = 24;
  g_beats_per_measure = 4;
  if (!g_io) {
    MELO_INTERNAL_ERROR("Driver not initialised");
    return 0;
  }
  if (!ResetCard()) return 0;
  MpuCommand(0x87);
  MpuCommand(0xEC, {0xFF});
  for (uint8_t command : {0x90, 0x34, 0x8C, 0x96, 0x38, 0x39, 0x8F, 0x98, 0x9A, 0x9C, 0x9E, 0x30})
    MpuCommand(command);
  if (g_switch32_off == 0) MpuCommand(0x32);
  SetUpPorts();
  if (g_switch31_off == 0) MpuCommand(0x31);
  return 1;
}

int MpuPresent() { return g_present.load(); }
int MpuLine() { return g_line; }
int MpuBasePort() { return g_base; }

void MpuDisableIrq() {
  if (!g_io) return;
  g_io->disable_interrupts();
  const bool masked = g_io->line_masked();
  if (g_mask_depth < kMaskStackDepth) {
    g_mask_stack[g_mask_depth++] = masked;
  } else {
    MELO_INTERNAL_ERROR("Interrupt mask stack full");
  }
  g_io->mask_line(true);
  g_io->enable_interrupts();
}

void MpuRestoreIrq() {
  if (!g_io) return;
  g_io->disable_interrupts();
  if (g_mask_depth > 0) {
    g_io->mask_line(g_mask_stack[--g_mask_depth]);
  } else {
    MELO_INTERNAL_ERROR("Interrupt mask stack empty");
  }
  g_io->enable_interrupts();
}

void MpuInterrupt() {
  if (!g_io) return;
  g_io->mask_line(true);
  while (!(g_io->read_status() & kNothingWaiting)) Parse(g_io->read_data());
  g_io->disable_interrupts();
  g_io->mask_line(false);
  g_io->end_of_interrupt();
  g_io->enable_interrupts();
}

// ------------------------------------------------------- port transfer

int MpuWriteData(uint8_t byte) {
  if (!PortsUsable() || !WaitClear(kCannotTake, kTransferPolls)) return 0;
  g_io->write_data(byte);
  return 1;
}

int MpuReadData() {
  if (!PortsUsable() || !WaitClear(kNothingWaiting, kTransferPolls)) return -1;
  return g_io->read_data();
}

int MpuCommand(uint8_t command, std::initializer_list<uint8_t> data) {
  return Exchange(command, false, int(data.size()), data.begin());
}

int MpuCommandBuffer(uint8_t command, int count, const uint8_t* data) {
  if (count < 0 || (count > 0 && !data)) {
    MELO_INTERNAL_ERROR("Bad command data");
    return 0;
  }
  return Exchange(command, false, count, data);
}

int MpuRequest(uint8_t command) { return Exchange(command, true, 0, nullptr); }

int MpuDataLength(uint8_t status) {
  switch (status >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE: return 2;
    case 0xC:
    case 0xD: return 1;
    default: return 0;
  }
}

// ------------------------------------------------------------ messages

int MpuSendShort(int track, uint8_t status, uint8_t data) {
  SendOnTracks(track, {status, data});
  return 1;
}

int MpuSendLong(int track, uint8_t status, uint8_t data1, uint8_t data2) {
  SendOnTracks(track, {status, data1, data2});
  return 1;
}

int MpuBeginSystem() { return MpuCommand(0xDF); }

int MpuSendByte(uint8_t byte) { return MpuWriteData(byte); }

void MpuReplyTrackData(int /*track*/, uint8_t timing, int count, uint8_t b1, uint8_t b2, uint8_t b3) {
  MpuWriteData(timing);
  const uint8_t bytes[3] = {b1, b2, b3};
  for (int i = 0; i < count && i < 3; ++i) MpuWriteData(bytes[i]);
}

// ------------------------------------------------- time, tempo, metronome

// 0xC2..0xC8 select 48..192 in steps of 24; the extension's 0xC9..0xCD
// select 216, 240, 384, 480 and 960 on a card whose revision has bit 4.
constexpr int kExtendedTimeBases[] = {216, 240, 384, 480, 960};
constexpr int kExtendedTimeBaseRevisionBit = 0x10;

int TimeBaseCommand(int ticks_per_quarter) {
  if (ticks_per_quarter >= 48 && ticks_per_quarter <= 192 && ticks_per_quarter % 24 == 0)
    return 0xC2 + (ticks_per_quarter - 48) / 24;
  for (int i = 0; i < 5; ++i) {
    if (kExtendedTimeBases[i] == ticks_per_quarter)
      return (g_revision & kExtendedTimeBaseRevisionBit) ? 0xC9 + i : -1;
  }
  return -1;
}

int MpuSetTimeBase(int ticks_per_quarter) {
  const int command = TimeBaseCommand(ticks_per_quarter);
  if (command < 0) return 0;
  MpuCommand(uint8_t(command));
  return 1;
}

bool MpuAcceptsTimeBase(int ticks_per_quarter) {
  return TimeBaseCommand(ticks_per_quarter) >= 0 || (!g_present && TimeBaseSupported(ticks_per_quarter));
}

int MpuMinTimeBase() { return 48; }
int MpuMaxTimeBase() { return (g_revision & kExtendedTimeBaseRevisionBit) ? 960 : 192; }

int MpuSetTempo(int bpm) { return SetByte(0xE0, bpm, 8, 250, &g_card_tempo); }
int MpuGetTempo() { return g_card_tempo; }

int MpuSetRelativeTempo(uint8_t ratio) {
  MpuCommand(0xE1, {ratio});
  g_relative_tempo = ratio;
  return 1;
}
int MpuGetRelativeTempo() { return g_relative_tempo; }

int MpuSetClocksPerClick(int clocks) { return SetByte(0xE4, clocks, 1, 250, &g_clocks_per_click); }
int MpuSetBeatsPerMeasure(int beats) { return SetByte(0xE6, beats, 1, 250, &g_beats_per_measure); }
int MpuGetClocksPerClick() { return g_clocks_per_click; }
int MpuGetBeatsPerMeasure() { return g_beats_per_measure; }

int MpuSetClockInterval(int ticks) {
  // The card's interval byte is four times the ticks.
  if (ticks < 1 || ticks > 63) return 0;
  return MpuCommand(0xE7, {uint8_t(4 * ticks)});
}

int MpuSetClockSource(int source) {
  if (source == kMpuSmpte) {
    MpuCommand(0x3D);
    MpuCommand(0x0C);
    MpuCommand(0x2D);
    g_clock_source = source;
    return 1;
  }
  MpuCommand(0x3C);
  MpuCommand(0x1D);
  uint8_t command;
  switch (source) {
    case kMpuInternal: command = 0x80; break;
    case kMpuMidiClock: command = 0x82; break;
    case kMpuFsk:
      if (g_port_count > 1) return 0;
      command = 0x81;
      break;
    default: return 0;
  }
  MpuCommand(command);
  g_clock_source = source;
  return 1;
}

int MpuGetClockSource() { return g_clock_source; }

int MpuSetSmpteStart(uint32_t frame) {
  g_smpte_start = frame;
  return 1;
}
uint32_t MpuGetSmpteStart() { return g_smpte_start; }

int MpuSetMetronome(int mode) {
  static const uint8_t kModes[] = {0x84, 0x83, 0x85};
  if (mode < 0 || mode > 2) return 0;
  MpuCommand(kModes[mode]);
  return 1;
}

// ------------------------------------------------------------ switches

int MpuSetThru(int on) { return OnOff(on, 0x88, 0x89); }
int MpuSetDataInStop(int on) { return OnOff(on, 0x8A, 0x8B); }
int MpuSetClockToHost(int on) { return OnOff(on, 0x94, 0x95); }
int MpuSetExclusiveToHost(int on) { return OnOff(on, 0x96, 0x97); }

void MpuSetChannelMask(uint16_t mask) {
  MpuCommand(0xEE, {uint8_t(mask & 0xFF)});
  MpuCommand(0xEF, {uint8_t(mask >> 8)});
}

void MpuSetRecordFilter(uint8_t mask) { g_record_filter = mask; }
uint8_t MpuGetRecordFilter() { return g_record_filter.load(); }

void MpuSetSwitch31(int v) {
  g_switch31_off = v;
  if (v == 0) MpuCommand(0x31);
}

void MpuSetSwitch32(int v) {
  g_switch32_off = v;
  if (v == 0) MpuCommand(0x32);
}

// ----------------------------------------------------------- transport

void MpuPrepareStart(int on) {
  if (g_clock_source == kMpuSmpte) {
    g_song_position_flag = 0;
    MpuCommand(on ? 0x3B : 0x3A);
    g_timecode_state = 0;
    return;
  }
  MpuCommand(0xB8);
  MpuCommand(0xBA);
  MpuCommand(on ? 0x91 : 0x90);
}

void MpuStartPlay(int continue_play) {
  MpuCommand(0xB8);
  MpuCommand(continue_play ? 0x0B : 0x0A);
  MpuCommand(0xE1, {uint8_t(g_relative_tempo)});
}

void MpuStopPlay() {
  MpuCommand(0x05);
  if (g_clock_source == kMpuSmpte) {
    MpuCommand(0x3A);
    g_timecode_state = 0;
  }
}

void MpuStartRecord(int continue_record) {
  if (g_clock_source == kMpuMidiClock) {
    MpuCommand(0x20);
    return;
  }
  MpuCommand(0xB8);
  MpuCommand(continue_record ? 0x2B : 0x2A);
}

void MpuStopRecord() {
  MpuCommand(0x15);
  if (g_clock_source == kMpuSmpte) {
    MpuCommand(0x3A);
    g_timecode_state = 0;
  }
}

int MpuClearRecordCounter() {
  const int result = MpuCommand(0xBA);
  g_notes_held = 0;
  return result;
}

int MpuNotesHeld() { return int8_t(g_notes_held.load()); }
int MpuRunningStatus() { return g_running_status.load(); }
int MpuSongPosition() { return g_position_high.load() * 128 + g_position_low.load(); }
int MpuSongSelect() { return g_song_select.load(); }
int MpuTakeSongPositionFlag() { return g_song_position_flag.exchange(0); }

int MpuChase() {
  if (g_clock_source != kMpuSmpte) return MpuTakeSongPositionFlag();
  // The copy is made with the line masked, so the handler cannot write a
  // newer time code into it halfway.
  MpuDisableIrq();
  const bool waiting = g_timecode_state.load() == 1;
  MpuTimeCode code = {};
  if (waiting) {
    g_timecode_state = -1;
    code = g_timecode;
    g_timecode_state = 0;
  }
  MpuRestoreIrq();
  if (!waiting) return 0;
  const MpuFrameRate rate = MpuTimeCodeRate(code.hours);
  MpuCommand(0x3A);
  g_timecode_state = 0;

  // One second later, counted at the code's own rate.
  const uint32_t orig = MpuTimeCodeToReal(code);
  uint32_t later = orig + uint32_t(MpuFramesPerSecond(rate));
  if (g_smpte_start > later) later = g_smpte_start;
  int32_t cue = later > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(later);
  uint32_t position = g_callbacks.cue ? g_callbacks.cue(&cue) : 0;
  if (cue < 0) cue = 0;
  if (position > uint32_t(kSongPositionMax)) position = kSongPositionMax;
  g_position_low = int(position & 0x7F);
  g_position_high = int(position >> 7);

  const MpuTimeCode split = MpuSplitRealFrame(uint32_t(cue), rate);
  MpuCommand(0xF4, {2, split.hours, split.minutes, split.seconds, split.frames});
  if (g_message_hook) {
    char line[80];
    std::snprintf(line, sizeof line, "DEBUG: orig=%ld cue=%ld spp=%u", long(orig), long(cue), unsigned(position));
    g_message_hook(line);
  }
  MpuCommand(0xF4, {3, 2, 0x58});  // the lock delay, 600 ms
  g_dropout = 0;
  return 1;
}

void MpuClearAllEnd() { g_all_end = 0; }

int MpuAllEnd() {
  if (g_clock_source == kMpuSmpte) return (g_dropout.load() || g_all_end.load()) ? 1 : 0;
  return g_all_end.load();
}

void MpuClearRealTimeFlags() {
  g_real_time = 0;
  g_dropout = 0;
  g_lock = 0;
}

int MpuRealTimeFlags() {
  if (g_clock_source == kMpuSmpte) g_real_time = (g_lock.load() ? 2 : 0) | (g_dropout.load() ? 4 : 0);
  return g_real_time.load();
}

// ---------------------------------------------------------------- ports

int MpuPortCount() { return g_port_count; }
int MpuRevision() { return g_revision; }

int MpuTrackPorts(int track) { return track >= 0 && track < kPlayTracks ? g_track_ports[track] : 0; }

int MpuSetThruPorts(uint8_t mask, int send) {
  if (mask & ~AllPorts()) return 0;
  if (send) Route(uint8_t(0x90 + mask));
  g_thru_ports = mask;
  return 1;
}

int MpuGetThruPorts() { return g_thru_ports; }

void MpuSetMessageHook(void (*show)(const char* text)) { g_message_hook = show; }

// ------------------------------------------------------------ time code

MpuFrameRate MpuTimeCodeRate(uint8_t hours_byte) { return MpuFrameRate((hours_byte >> 5) & 3); }

int MpuFramesPerSecond(MpuFrameRate rate) { return rate == kMpu24Fps ? 24 : rate == kMpu25Fps ? 25 : 30; }

uint32_t MpuNominalFrame(int hours, int minutes, int seconds, int frames) {
  return uint32_t(hours) * 108000u + uint32_t(minutes) * 1800u + uint32_t(seconds) * 30u + uint32_t(frames);
}

// Drop-frame numbering is the song model's: labels are nominal numbers.
uint32_t MpuNominalToReal(uint32_t nominal) { return DropFrameReal(nominal); }
uint32_t MpuRealToNominal(uint32_t real) { return DropFrameLabel(real); }

bool MpuTimeCodeDropFrame(uint8_t hours_byte) { return MpuTimeCodeRate(hours_byte) == kMpu30DropFrame; }
int MpuTimeCodeHour(uint8_t hours_byte) { return hours_byte & 0x1F; }

uint32_t MpuTimeCodeToReal(const MpuTimeCode& code) {
  const MpuFrameRate rate = MpuTimeCodeRate(code.hours);
  const uint32_t fps = uint32_t(MpuFramesPerSecond(rate));
  const uint32_t nominal =
      ((uint32_t(MpuTimeCodeHour(code.hours)) * 60u + code.minutes) * 60u + code.seconds) * fps + code.frames;
  return rate == kMpu30DropFrame ? MpuNominalToReal(nominal) : nominal;
}

MpuTimeCode MpuSplitRealFrame(uint32_t real, MpuFrameRate rate) {
  const uint32_t fps = uint32_t(MpuFramesPerSecond(rate));
  const uint32_t nominal = rate == kMpu30DropFrame ? MpuRealToNominal(real) : real;
  MpuTimeCode code;
  code.hours = uint8_t((nominal / (3600u * fps)) % 24u | unsigned(rate) << 5);
  code.minutes = uint8_t(nominal / (60u * fps) % 60u);
  code.seconds = uint8_t(nominal / fps % 60u);
  code.frames = uint8_t(nominal % fps);
  return code;
}

MpuTimeCode MpuLastTimeCode() { return g_timecode; }
int MpuTimeCodeState() { return g_timecode_state.load(); }

MpuParserState MpuParserStateNow() {
  struct Named {
    State state;
    MpuParserState name;
  };
  static const Named kStates[] = {
      {Idle, MpuParserState::kIdle},
      {AfterTiming, MpuParserState::kAfterTiming},
      {Data, MpuParserState::kData},
      {System, MpuParserState::kSystem},
      {PositionLow, MpuParserState::kPositionLow},
      {PositionHigh, MpuParserState::kPositionHigh},
      {SongSelect, MpuParserState::kSongSelect},
      {SmpteStatus, MpuParserState::kSmpteStatus},
      {ExclusiveStart, MpuParserState::kExclusiveStart},
      {ExclusiveBody, MpuParserState::kExclusive},
      {TimeCode, MpuParserState::kTimeCode},
  };
  for (const Named& n : kStates) {
    if (n.state == g_state) return n.name;
  }
  return MpuParserState::kIdle;
}

}  // namespace melo
