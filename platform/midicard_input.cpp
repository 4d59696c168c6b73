// The emulated card's MIDI In: channel messages to MIDI thru and to the host
// (recording with timing bytes, or data in stop mode), System Exclusive,
// system common and real-time messages to the host, MIDI clock as the
// card's clock, Start/Continue/Stop as transport (real-time affection), and
// the SMPTE reader fed by MIDI Time Code.
#include <algorithm>

#include "platform/midicard_internal.h"

namespace melo::card {
namespace {

constexpr uint64_t kDropoutNs = 500'000'000;  // half a second without time code
// How late timed input may be read after it came: JACK hands a message
// over a period (up to 170 ms at 8192 frames) after it was played, and the
// card's thread may take it a little later still.
constexpr uint64_t kTimedInputLateNs = 250'000'000;

int Fps(uint8_t rate) { return rate == 0 ? 24 : rate == 1 ? 25 : 30; }

// A record item: the timing byte, then the message under running status.
void RecordMessageLocked(Card& c, uint8_t timing, const uint8_t* message, size_t length) {
  uint8_t bytes[4];
  size_t n = 0;
  bytes[n++] = timing;
  if (message[0] != c.host_running_status) bytes[n++] = message[0];
  for (size_t i = 1; i < length; ++i) bytes[n++] = message[i];
  if (PushLocked(c, bytes, n)) c.host_running_status = message[0];
}

bool Accepted(const Card& c, uint8_t status) {
  if (!(c.channel_mask & (1u << (status & 0x0F)))) return false;
  switch (status & 0xF0) {
    case 0xA0: case 0xB0: case 0xD0: case 0xE0: return c.bender;  // controllers, wheel, aftertouch
    default: return true;
  }
}

// The song tick at which a message being recorded was played: the current
// one, or, when the back end knows the message came earlier (JACK gives
// each its frame), the tick that was current then, counted back at the
// current tempo. Never before the previous record item, so that the items
// keep their order; under an external clock the ticks come from the other
// machine, and a message counts where it is read.
uint64_t RecordTickLocked(const Card& c) {
  const uint64_t arrived = c.input_time_ns;
  if (arrived == kMidiTimeUnknown || arrived >= c.tick_ns || ClockSource(c) != Source::kInternal) return c.now;
  const uint64_t period = std::max<uint64_t>(TickPeriodNs(c), 1);
  const uint64_t back = (c.tick_ns - arrived + period - 1) / period;
  return c.now - std::min(back, c.now - c.record_previous);
}

void ChannelMessageLocked(Card& c, const uint8_t* message, size_t length) {
  if (c.thru) {
    SendLocked(c, c.thru_ports, message, length, WallNsLocked(c));
    MapNotesLocked(c, c.thru_map, c.thru_ports, message, length);
  }
  if (!Accepted(c, message[0])) return;
  if (c.recording == Recording::kOn) {
    const uint64_t tick = RecordTickLocked(c);
    RecordOverflowLocked(c, tick);
    RecordMessageLocked(c, uint8_t(tick - c.record_previous), message, length);
    c.record_previous = tick;
  } else if (!c.playing && c.data_in_stop) {
    if (c.timing_always) {
      RecordMessageLocked(c, 0, message, length);
    } else {
      PushLocked(c, message, length);
      c.host_running_status = 0;
    }
  }
}

void ToHostLocked(Card& c, const uint8_t* message, size_t length) {
  uint8_t bytes[4] = {kSystemFollows};
  std::copy(message, message + length, bytes + 1);
  PushLocked(c, bytes, length + 1);
}

void RealTimeLocked(Card& c, uint8_t byte, uint32_t* clock_ticks) {
  switch (byte) {
    case 0xF8: {
      const Source source = ClockSource(c);
      if (source == Source::kMidi || source == Source::kFsk) *clock_ticks += std::max(1, c.timebase / 24);
      return;
    }
    case 0xFA:
    case 0xFB:
    case 0xFC:
      if (c.realtime_to_host) ToHostLocked(c, &byte, 1);
      if (!c.affection) return;
      if (byte == 0xFC) {
        if (c.playing) StopPlayLocked(c);
        if (c.recording != Recording::kOff) StopRecordLocked(c);
      } else {
        FixFirstTickLocked(c);
        if (!c.playing) StartPlayLocked(c);
        if (c.recording == Recording::kStandby) StartRecordLocked(c);
      }
      return;
    default: return;  // active sensing, reset and the undefined ones
  }
}

// ------------------------------------------------------------ the reader

void SendCodeLocked(Card& c) {
  uint8_t bytes[11] = {kSystemFollows, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0, 0, 0, 0, 0xF7};
  CodeOfRealFrames(c.position_quarters / 4, c.code_rate, bytes + 6);
  PushLocked(c, bytes, sizeof bytes);
}

void LockCheckLocked(Card& c) {
  if (!c.smpte_mode || !c.cue_armed || c.locked || !c.code_valid) return;
  const int64_t target = RealFrames(c.cue, c.code_rate) + int64_t(c.lock_delay_ms) * Fps(c.code_rate) / 1000;
  if (c.position_quarters < target * 4) return;
  c.locked = true;
  // The lead from the cue point to the code reached, at the tempo.
  const int64_t quarters = c.position_quarters - RealFrames(c.cue, c.code_rate) * 4;
  const uint64_t lead_ns = uint64_t(std::max<int64_t>(quarters, 0)) * 250'000'000u / uint64_t(Fps(c.code_rate));
  c.lock_lead_ticks = uint32_t(std::min<uint64_t>(lead_ns / std::max<uint64_t>(TickPeriodNs(c), 1), 1u << 20));
  // The card's count of ticks moves on by the lead, so that a start can
  // lie back at the cue point.
  c.now += c.lock_lead_ticks;
  c.lead_skipped += c.lock_lead_ticks;
  c.lock_tick = c.now;
  c.cue_armed = false;
  const uint8_t lock[] = {kSystemFollows, 0xFF, 0x00};
  PushLocked(c, lock, 3);
}

void CodeArrivedLocked(Card& c) {
  c.code_present = true;
  c.code_last_ns = WallNsLocked(c);
}

// A full time code has been read: to the host when asked, and the lock.
void FullCodeLocked(Card& c) {
  if (c.smpte_to_host) SendCodeLocked(c);
  LockCheckLocked(c);
}

void QuarterFrameLocked(Card& c, uint8_t data) {
  CodeArrivedLocked(c);
  const int piece = (data >> 4) & 7;
  const bool in_sequence = piece == c.quarter_next;
  c.quarter[piece] = data & 0x0F;
  c.quarter_count = piece == 0 ? 1 : in_sequence && c.quarter_count > 0 ? c.quarter_count + 1 : 0;
  c.quarter_next = (piece + 1) % 8;
  if (!in_sequence) c.code_valid = false;
  if (c.code_valid) ++c.position_quarters;
  if (piece == 7 && c.quarter_count == 8) {
    // The eight pieces give the frame at which piece 0 was sent; piece 7
    // comes one and three quarter frames later.
    const uint8_t* q = c.quarter;
    c.code_rate = (q[7] >> 1) & 3;
    const uint8_t code[4] = {uint8_t(q[6] | (q[7] & 1) << 4), uint8_t(q[4] | (q[5] & 3) << 4),
                             uint8_t(q[2] | (q[3] & 3) << 4), uint8_t(q[0] | (q[1] & 1) << 4)};
    c.position_quarters = RealFrames(code, c.code_rate) * 4 + 7;
    c.code_valid = true;
    FullCodeLocked(c);
  } else {
    LockCheckLocked(c);
  }
}

void FullFrameLocked(Card& c, const uint8_t* code) {
  CodeArrivedLocked(c);
  c.code_rate = (code[0] >> 5) & 3;
  c.position_quarters = RealFrames(code, c.code_rate) * 4;
  c.code_valid = true;
  c.quarter_next = -1;
  c.quarter_count = 0;
  FullCodeLocked(c);
}

void CommonLocked(Card& c, uint8_t status, const uint8_t* data) {
  if (status == 0xF1) {
    QuarterFrameLocked(c, data[0]);
    return;
  }
  if (!c.common_to_host) return;
  const uint8_t message[] = {status, data[0], data[1]};
  ToHostLocked(c, message, status == 0xF2 ? 3 : status == 0xF3 ? 2 : 1);
}

// The SysEx read whole (sysex_in holds FF F0 ... F7): a MIDI Time Code
// full frame feeds the reader, anything else goes to the host when asked.
void FinishSysExLocked(Card& c) {
  c.in_sysex = false;
  if (c.sysex_in_overflow) return;
  const uint8_t* message = c.sysex_in + 1;
  const size_t length = c.sysex_in_length - 1;
  if (length == 10 && message[1] == 0x7F && message[3] == 0x01 && message[4] == 0x01) {
    FullFrameLocked(c, message + 5);
    return;
  }
  if (c.exclusive_to_host) PushLocked(c, c.sysex_in, c.sysex_in_length);
}

void SysExByteLocked(Card& c, uint8_t byte) {
  if (c.sysex_in_length < kSysExSize)
    c.sysex_in[c.sysex_in_length++] = byte;
  else
    c.sysex_in_overflow = true;  // too long to pass whole: dropped
}

}  // namespace

void InputByteLocked(Card& c, uint8_t byte, uint32_t* clock_ticks) {
  if (byte >= 0xF8) {  // real time: may come anywhere, changes nothing else
    RealTimeLocked(c, byte, clock_ticks);
    return;
  }
  if (byte >= 0x80) {
    const bool ends_sysex = c.in_sysex;
    c.in_sysex = false;  // an unfinished SysEx that a status byte cuts short is dropped
    if (byte == 0xF7) {
      if (ends_sysex) {
        SysExByteLocked(c, byte);
        FinishSysExLocked(c);
      }
      return;
    }
    c.in_status = 0;
    c.in_common = 0;
    c.in_have = 0;
    if (byte == 0xF0) {
      c.in_sysex = true;
      c.sysex_in[0] = kSystemFollows;
      c.sysex_in[1] = byte;
      c.sysex_in_length = 2;
      c.sysex_in_overflow = false;
    } else if (byte == 0xF1 || byte == 0xF3) {
      c.in_common = byte;
      c.in_need = 1;
    } else if (byte == 0xF2) {
      c.in_common = byte;
      c.in_need = 2;
    } else if (byte == 0xF6) {
      CommonLocked(c, byte, c.in_bytes);
    } else if (byte < 0xF0) {
      c.in_status = byte;
      c.in_need = uint8_t(MidiDataLength(byte));
    }
    return;
  }
  if (c.in_sysex) {
    SysExByteLocked(c, byte);
    return;
  }
  if (c.in_common) {
    c.in_bytes[c.in_have++] = byte;
    if (c.in_have == c.in_need) {
      const uint8_t status = c.in_common;
      c.in_common = 0;
      c.in_have = 0;
      CommonLocked(c, status, c.in_bytes);
    }
    return;
  }
  if (!c.in_status) return;  // a data byte with no status before it
  c.in_bytes[c.in_have++] = byte;
  if (c.in_have < c.in_need) return;
  const uint8_t message[] = {c.in_status, c.in_bytes[0], c.in_bytes[1]};
  c.in_have = 0;  // the status runs on
  ChannelMessageLocked(c, message, size_t{1} + c.in_need);
}

// ---------------------------------------------------------------- record

void StartRecordLocked(Card& c) {
  if (c.recording == Recording::kOn) return;
  c.recording = Recording::kOn;
  c.record_previous = c.now - SmpteLeadLocked(c);
  c.measure_next = c.now + MeasureTicks(c);
  c.host_running_status = 0;
  c.clock_accumulated = 0;
  RestartMetronomeLocked(c);
  StartClockOutLocked(c);
}

void StopRecordLocked(Card& c) {
  if (c.recording != Recording::kOff) {
    uint8_t timing = 0;
    if (c.recording == Recording::kOn) {
      RecordOverflowLocked(c, c.now);
      timing = uint8_t(c.now - c.record_previous);
    }
    const uint8_t end[] = {timing, kDataEndMark};
    PushLocked(c, end, 2);
    c.recording = Recording::kOff;
    c.host_running_status = 0;
  }
  SilenceLocked(c, WallNsLocked(c));
}

uint64_t SettledRecordTickLocked(const Card& c) {
  if (!c.timed_input || ClockSource(c) != Source::kInternal) return c.now;
  const uint64_t late = kTimedInputLateNs / std::max<uint64_t>(TickPeriodNs(c), 1);
  return c.now > late ? c.now - late : 0;
}

void RecordOverflowLocked(Card& c, uint64_t tick) {
  while (c.recording == Recording::kOn && tick >= c.record_previous + kOverflowTicks) {
    PushLocked(c, kOverflow);
    c.record_previous += kOverflowTicks;
  }
}

// ------------------------------------------------------------ the reader

uint64_t SmpteWatchDeadlineLocked(const Card& c) { return c.code_present ? c.code_last_ns + kDropoutNs : UINT64_MAX; }

void SmpteWatchLocked(Card& c) {
  if (!c.code_present || WallNsLocked(c) - c.code_last_ns < kDropoutNs) return;
  c.code_present = false;
  c.code_valid = false;
  c.quarter_next = -1;
  c.quarter_count = 0;
  if (c.smpte_mode) {
    const uint8_t dropout[] = {kSystemFollows, 0xFF, 0x01};
    PushLocked(c, dropout, 3);
  }
  c.locked = false;
  c.cue_armed = false;
}

uint64_t SmpteLeadLocked(const Card& c) {
  if (ClockSource(c) != Source::kSmpte || !c.locked) return 0;
  return std::min<uint64_t>(c.now, c.lock_lead_ticks + (c.now - c.lock_tick));  // never before the card began
}

void SetCueLocked(Card& c, const uint8_t* code) {
  std::copy(code, code + 4, c.cue);
  c.cue_armed = true;
  c.locked = false;
}

int64_t RealFrames(const uint8_t* code, uint8_t rate) {
  const int64_t fps = Fps(rate);
  const int64_t hours = code[0] & 0x1F, minutes = code[1], seconds = code[2], frames = code[3];
  int64_t nominal = ((hours * 60 + minutes) * 60 + seconds) * fps + frames;
  if (rate == 2) {  // drop-frame: frames 0 and 1 of each minute but every tenth do not exist
    const int64_t total_minutes = hours * 60 + minutes;
    nominal -= 2 * (total_minutes - total_minutes / 10);
  }
  return nominal;
}

void CodeOfRealFrames(int64_t frames, uint8_t rate, uint8_t* code) {
  const int64_t fps = Fps(rate);
  if (frames < 0) frames = 0;
  int64_t nominal = frames;
  if (rate == 2) {
    const int64_t tens = frames / 17982, rest = frames % 17982;
    nominal = frames + 18 * tens + (rest > 1 ? 2 * ((rest - 2) / 1798) : 0);
  }
  const int64_t per_hour = fps * 3600;
  code[0] = uint8_t((nominal / per_hour) % 24 | rate << 5);
  code[1] = uint8_t(nominal / (fps * 60) % 60);
  code[2] = uint8_t(nominal / fps % 60);
  code[3] = uint8_t(nominal % fps);
}

}  // namespace melo::card
