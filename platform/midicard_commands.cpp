// The emulated card's commands: every byte written to the command port, and
// the data bytes that some commands take at the data port after their
// acknowledge. A command the card does not know is acknowledged and has no
// effect.
#include <algorithm>
#include <cstring>

#include "platform/midicard_internal.h"

namespace melo::card {
namespace {

// 0xC2..0xC8, and the extension's 0xC9..0xCD.
uint16_t TimebaseOfCommand(uint8_t command) {
  static const uint16_t kTimebases[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 384, 480, 960};
  return kTimebases[command - 0xC2];
}

// The answer to a request command (0xA0-0xAF).
uint8_t RequestAnswerLocked(const Card& c, uint8_t command) {
  if (command <= 0xA7) {  // play counter of a track: ticks since its previous item
    const PlaySource& s = c.sources[command - 0xA0];
    return c.playing && c.now >= s.previous ? uint8_t(std::min<uint64_t>(c.now - s.previous, 0xEF)) : 0;
  }
  switch (command) {
    case 0xA8:  // record counter
      return c.recording == Recording::kOn ? uint8_t(std::min<uint64_t>(c.now - c.record_previous, 0xEF)) : 0;
    case 0xAC: return 0x15;  // version 1.5
    case 0xAD: return 0x18;  // revision: bit 3 the four-port extension, bit 4 the extended time bases
    case 0xAE:               // output ports
      switch (c.ports) {
        case 2: return 3;
        case 3: return 7;
        case 4: return 15;
        default: return 1;
      }
    case 0xAF: return c.tempo;
    default: return 0;
  }
}

void ResetLocked(Card& c) {
  uint64_t now = WallNsLocked(c);
  StopPlayLocked(c);
  c.recording = Recording::kOff;
  MetronomeOffLocked(c, now);
  SilenceLocked(c, now);
  c.fifo_head = 0;
  c.fifo_count = 0;
  c.answer_head = 0;
  c.answer_count = 0;
  PowerOnLocked(c);
  RetimeLocked(c);
}

// 0x00-0x2F: bits 0-1 MIDI (1 Stop, 2 Start, 3 Continue at the outputs),
// bits 2-3 play, bits 4-5 record (1 stop, 2 start). A field of 3 makes the
// byte no start or stop command (0x0C, 0x1D and 0x2D serve the SMPTE set-up).
void StartStopLocked(Card& c, uint8_t command) {
  const int midi = command & 3, play = (command >> 2) & 3, record = (command >> 4) & 3;
  if (play == 3 || record == 3) return;
  static const uint8_t kRealTime[] = {0, 0xFC, 0xFA, 0xFB};
  const uint8_t real_time = kRealTime[midi];
  const bool send_real_time = real_time && !c.no_realtime_out;
  const bool starts = play == 2 || (record == 2 && midi >= 2);
  const uint64_t at = starts ? FixFirstTickLocked(c) : WallNsLocked(c);
  if (send_real_time && midi >= 2) SendLocked(c, c.mask_a, &real_time, 1, at);
  if (play == 1) StopPlayLocked(c);
  if (record == 1) StopRecordLocked(c);
  if (play == 2) StartPlayLocked(c);
  if (record == 2) {
    if (midi >= 2)
      StartRecordLocked(c);
    else if (c.recording == Recording::kOff)
      c.recording = Recording::kStandby;  // until a MIDI Start or Continue
  }
  if (send_real_time && midi == 1) SendLocked(c, c.mask_a, &real_time, 1, WallNsLocked(c));
}

void SwitchLocked(Card& c, uint8_t command) {
  const bool on = command & 1;
  switch (command) {
    case 0x30: c.no_all_notes_off = true; break;
    case 0x31: c.no_realtime_out = true; break;
    case 0x34: c.timing_always = true; break;
    case 0x38: c.common_to_host = true; break;
    case 0x39: c.realtime_to_host = true; break;
    case 0x3A: c.smpte_to_host = false; break;
    case 0x3B: c.smpte_to_host = true; break;
    case 0x3C:
    case 0x3D:
      c.smpte_mode = on;
      c.locked = false;
      break;
    case 0x80: c.source_select = Source::kInternal; break;
    case 0x81: c.source_select = Source::kFsk; break;
    case 0x82: c.source_select = Source::kMidi; break;
    case 0x83:
    case 0x85:
      c.metronome = true;
      c.accent = command == 0x85;
      RestartMetronomeLocked(c);
      break;
    case 0x84: MetronomeOffLocked(c, WallNsLocked(c)); break;
    case 0x86: case 0x87: c.bender = on; break;
    case 0x88: case 0x89: c.thru = on; break;
    case 0x8A: case 0x8B: c.data_in_stop = on; break;
    case 0x8C: case 0x8D: c.measure_end = on; break;
    case 0x8E: case 0x8F: c.conductor_on = on; break;
    case 0x90: case 0x91: c.affection = on; break;
    case 0x94:
    case 0x95:
      c.clock_to_host = on;
      c.clock_accumulated = 0;
      break;
    case 0x96: case 0x97: c.exclusive_to_host = on; break;
    case 0xB8: ClearPlayCountersLocked(c); break;
    case 0xBA: c.record_previous = c.now; break;
    default:
      if (command >= 0xC2 && command <= 0xCD) {
        c.timebase = TimebaseOfCommand(command);
        RetimeLocked(c);
      }
      break;
  }
}

// The one channel message after 0xD0 + track, sent at once on the track's
// ports; a data byte first uses the status of the track's previous one.
void SendDataByteLocked(Card& c, uint8_t byte) {
  uint8_t* bytes = c.pending_bytes;
  if (c.pending_have == 0) {
    if (byte >= 0x80 && byte < 0xF0) {
      bytes[0] = byte;
      c.pending_have = 1;
      c.pending_need = uint8_t(1 + MidiDataLength(byte));
      return;
    }
    uint8_t status = c.send_running_status[c.pending_track];
    if (byte >= 0x80 || status == 0) {
      c.pending = Pending::kNone;  // not a channel message
      return;
    }
    bytes[0] = status;
    c.pending_have = 1;
    c.pending_need = uint8_t(1 + MidiDataLength(status));
  }
  if (byte >= 0x80) {  // cut short
    c.pending = Pending::kNone;
    return;
  }
  bytes[c.pending_have++] = byte;
  if (c.pending_have < c.pending_need) return;
  c.send_running_status[c.pending_track] = bytes[0];
  SendTrackMessageLocked(c, c.track_ports[c.pending_track], bytes, c.pending_need, WallNsLocked(c));
  c.pending = Pending::kNone;
}

void FinishSysExOutLocked(Card& c) {
  if (!c.sysex_out_overflow) SendLocked(c, c.mask_a, c.sysex_out, c.sysex_out_length, WallNsLocked(c));
  c.pending = Pending::kNone;
}

// The system message after 0xDF, sent at once on the ports of mask A: a
// whole SysEx, a system common message or a real-time byte.
void SystemByteLocked(Card& c, uint8_t byte) {
  if (c.pending_have == 0 && c.sysex_out_length == 0) {
    switch (byte) {
      case 0xF0:
        c.sysex_out[0] = byte;
        c.sysex_out_length = 1;
        c.sysex_out_overflow = false;
        return;
      case 0xF1: case 0xF3: c.pending_need = 2; break;
      case 0xF2: c.pending_need = 3; break;
      default:
        if (byte == 0xF6 || byte >= 0xF8) SendLocked(c, c.mask_a, &byte, 1, WallNsLocked(c));
        c.pending = Pending::kNone;
        return;
    }
    c.pending_bytes[0] = byte;
    c.pending_have = 1;
    return;
  }
  if (c.sysex_out_length > 0) {
    if (byte >= 0x80 && byte != 0xF7) {  // a status byte ends it
      byte = 0xF7;
    }
    if (c.sysex_out_length < kSysExSize)
      c.sysex_out[c.sysex_out_length++] = byte;
    else
      c.sysex_out_overflow = true;  // too long to carry whole: dropped
    if (byte == 0xF7) FinishSysExOutLocked(c);
    return;
  }
  if (byte >= 0x80) {
    c.pending = Pending::kNone;
    return;
  }
  c.pending_bytes[c.pending_have++] = byte;
  if (c.pending_have == c.pending_need) {
    SendLocked(c, c.mask_a, c.pending_bytes, c.pending_have, WallNsLocked(c));
    c.pending = Pending::kNone;
  }
}

// 0xF4: 2 hh mm ss ff sets the cue point, 3 high low the lock delay in ms.
void SmpteDataLocked(Card& c, uint8_t byte) {
  c.pending_bytes[c.pending_have++] = byte;
  if (c.pending_have == 1) {
    c.pending_need = byte == 2 ? 5 : byte == 3 ? 3 : 1;
  }
  if (c.pending_have < c.pending_need) return;
  if (c.pending_bytes[0] == 2) SetCueLocked(c, c.pending_bytes + 1);
  if (c.pending_bytes[0] == 3) c.lock_delay_ms = uint16_t(c.pending_bytes[1] << 8 | c.pending_bytes[2]);
  c.pending = Pending::kNone;
}

void Expect(Card& c, Pending pending, uint8_t command) {
  c.pending = pending;
  c.pending_command = command;
  c.pending_have = 0;
  c.pending_need = 0;
  c.sysex_out_length = 0;
}

}  // namespace

Source ClockSource(const Card& c) { return c.smpte_mode ? Source::kSmpte : c.source_select; }

void PowerOnLocked(Card& c) {
  c.tempo = 100;
  c.relative_tempo = 0x40;
  c.timebase = 120;
  c.source_select = Source::kInternal;
  c.smpte_mode = false;
  c.bender = false;
  c.thru = true;
  c.data_in_stop = false;
  c.measure_end = false;
  c.conductor_on = false;
  c.affection = false;
  c.clock_to_host = false;
  c.exclusive_to_host = false;
  c.common_to_host = false;
  c.realtime_to_host = false;
  c.timing_always = false;
  c.no_all_notes_off = false;
  c.no_realtime_out = false;
  c.smpte_to_host = false;
  c.active_tracks = 0xFF;
  c.channel_mask = 0xFFFF;
  std::fill(std::begin(c.track_ports), std::end(c.track_ports), uint8_t{1});
  c.thru_ports = 1;
  c.mask_a = 1;
  c.mask_f = 1;
  c.playing = false;
  c.all_end_sent = false;
  std::fill(std::begin(c.session), std::end(c.session), false);
  std::fill(std::begin(c.sources), std::end(c.sources), PlaySource{});
  c.clock_interval = 240;
  c.clock_accumulated = 0;
  c.metronome = false;
  c.accent = false;
  c.clocks_per_click = 24;
  c.beats_per_measure = 4;
  c.beat = 0;
  c.recording = Recording::kOff;
  c.host_running_status = 0;
  c.pending = Pending::kNone;
  std::fill(std::begin(c.send_running_status), std::end(c.send_running_status), uint8_t{0});
  c.sysex_out_length = 0;
  c.cue_armed = false;
  c.lock_delay_ms = 0;
  c.locked = false;
}

void CommandLocked(Card& c, uint8_t command) {
  if (!UsableBackend(c.backend)) return;  // a card without MIDI never answers
  uint8_t passed_by[kSources];
  int passed = DropUnbegunAnswersLocked(c, passed_by);
  c.pending = Pending::kNone;
  if (command == 0xFF) {
    ResetLocked(c);
    PushLocked(c, kAck);
    return;
  }
  if (command >= 0xA0 && command <= 0xAF) {
    const uint8_t answer[] = {kAck, RequestAnswerLocked(c, command)};
    PushLocked(c, answer, 2);
  } else {
    PushLocked(c, kAck);
    if (command < 0x30)
      StartStopLocked(c, command);
    else if (command >= 0xD0 && command <= 0xD7) {
      Expect(c, Pending::kSendData, command);
      c.pending_track = command & 7;
    } else if (command == 0xDF)
      Expect(c, Pending::kSystemMessage, command);
    else if (command >= 0xE0 && command <= 0xEF)
      Expect(c, Pending::kCommandData, command);
    else if (command == 0xF4)
      Expect(c, Pending::kSmpteData, command);
    else
      SwitchLocked(c, command);
  }
  for (int i = 0; i < passed; ++i) {
    int source = passed_by[i];
    if (c.playing && c.session[source] && c.sources[source].state == PlaySource::kRequested)
      PushRequestLocked(c, source);
  }
}

void DataLocked(Card& c, uint8_t byte) {
  if (!UsableBackend(c.backend)) return;
  while (AnswerWaitingLocked(c)) {
    if (AnswerByteLocked(c, byte)) return;
  }
  switch (c.pending) {
    case Pending::kNone: return;  // nobody expects it
    case Pending::kCommandData:
      c.pending = Pending::kNone;
      CommandDataLocked(c, c.pending_command, byte);
      return;
    case Pending::kSmpteData: SmpteDataLocked(c, byte); return;
    case Pending::kSendData: SendDataByteLocked(c, byte); return;
    case Pending::kSystemMessage: SystemByteLocked(c, byte); return;
  }
}

void CommandDataLocked(Card& c, uint8_t command, uint8_t data) {
  switch (command) {
    case 0xE0:
      c.tempo = std::clamp<uint8_t>(data, 8, 250);
      RetimeLocked(c);
      break;
    case 0xE1:
      c.relative_tempo = data;
      RetimeLocked(c);
      break;
    case 0xE4: c.clocks_per_click = std::max<uint8_t>(data, 1); break;
    case 0xE6:
      c.beats_per_measure = std::max<uint8_t>(data, 1);
      c.beat %= c.beats_per_measure;
      break;
    case 0xE7:  // quarter ticks between clocks to the host; 0 stands for 256
      c.clock_interval = data ? data : 256;
      c.clock_accumulated = 0;
      break;
    case 0xEB: {
      const uint8_t which = data >> 4, mask = data & 0x0F;
      if (which < kPlayTracks)
        c.track_ports[which] = mask;
      else if (which == 0x9)
        c.thru_ports = mask;
      else if (which == 0xA)
        c.mask_a = mask;
      else if (which == 0xF)
        c.mask_f = mask;
      break;
    }
    case 0xEC: c.active_tracks = data; break;
    case 0xEE: c.channel_mask = uint16_t((c.channel_mask & 0xFF00) | data); break;
    case 0xEF: c.channel_mask = uint16_t((c.channel_mask & 0x00FF) | data << 8); break;
    default: break;  // relative tempo graduation and the like: no effect
  }
}

}  // namespace melo::card
