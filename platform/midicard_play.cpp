// The emulated card's play side: the data requests of the eight play tracks
// and the conductor, the host's answers (a timing byte, then a message, a
// mark or a conductor command), the items played when due, the play map
// that silences what play started, the clock to the host, the metronome
// and the MIDI clock at the outputs.
#include <algorithm>

#include "platform/midicard_internal.h"

namespace melo::card {
namespace {

// Items of one source played within one tick, at most: a host that answers
// timing 0 for ever cannot hold the card in one tick.
constexpr uint16_t kItemsPerTick = 256;

// The metronome: channel 10 through port 1.
constexpr uint8_t kClickOn = 0x99;
constexpr uint8_t kClickOff = 0x89;
constexpr uint8_t kAccentKey = 76;
constexpr uint8_t kBeatKey = 77;
constexpr uint8_t kAccentVelocity = 127;
constexpr uint8_t kBeatVelocity = 100;
constexpr uint8_t kPort1 = 0x01;

constexpr uint8_t kReleaseVelocity = 0x40;

Answer& FrontAnswer(Card& c) { return c.answers[c.answer_head]; }

void PopAnswer(Card& c) {
  c.answer_head = (c.answer_head + 1) % Card::kAnswers;
  --c.answer_count;
}

void CheckAllEndLocked(Card& c) {
  if (!c.playing || c.all_end_sent) return;
  for (int s = 0; s < kSources; ++s) {
    if (c.session[s] && c.sources[s].state != PlaySource::kEnded) return;
  }
  c.all_end_sent = true;
  PushLocked(c, kAllEnd);
}

void PerformLocked(Card& c, int index) {
  PlaySource& s = c.sources[index];
  const Item& item = s.item;
  switch (item.kind) {
    case Item::kMessage:
      // The conductor has no ports: a message in its answer is dropped.
      if (index < kPlayTracks) SendTrackMessageLocked(c, c.track_ports[index], item.bytes, item.length, c.tick_ns);
      break;
    case Item::kCommand:
      if (item.length == 2) CommandDataLocked(c, item.bytes[0], item.bytes[1]);
      break;
    case Item::kMeasureEnd:
      // The conductor marks the start of a measure (after a meter change):
      // the metronome's first beat falls here.
      if (index == kConductor) RestartMetronomeLocked(c);
      break;
    case Item::kDataEnd:
      s.state = PlaySource::kEnded;
      break;
    case Item::kNothing:
      break;
  }
}

// Plays the source's waiting item when it is due, and asks for the next.
void RunDueLocked(Card& c, int index) {
  PlaySource& s = c.sources[index];
  while (c.playing && c.session[index] && s.state == PlaySource::kWaiting && s.previous + s.delay <= c.now &&
         s.done_this_tick < kItemsPerTick) {
    ++s.done_this_tick;
    const uint64_t due = s.previous + s.delay;
    PerformLocked(c, index);
    if (s.state == PlaySource::kEnded) {
      CheckAllEndLocked(c);
      return;
    }
    s.previous = due;
    PushRequestLocked(c, index);
  }
}

void CompleteAnswerLocked(Card& c, uint32_t delay) {
  Answer answer = FrontAnswer(c);
  PopAnswer(c);
  if (answer.discard) return;
  PlaySource& s = c.sources[answer.source];
  s.item = answer.item;
  s.delay = delay;
  s.state = PlaySource::kWaiting;
  if (answer.source < kPlayTracks && answer.item.kind == Item::kMessage) s.running_status = answer.item.bytes[0];
  RunDueLocked(c, answer.source);
}

void CompleteMarkLocked(Card& c, Answer& a, uint8_t mark) {
  a.item.kind = mark == kMeasureEndMark ? Item::kMeasureEnd : mark == kDataEndMark ? Item::kDataEnd : Item::kNothing;
  a.item.length = 0;
  CompleteAnswerLocked(c, a.timing);
}

void ClickOffLocked(Card& c, uint64_t time_ns) {
  if (!c.click_sounding) return;
  const uint8_t off[] = {kClickOff, c.click_key, kReleaseVelocity};
  SendLocked(c, kPort1, off, 3, time_ns);
  c.click_sounding = false;
}

void ClickLocked(Card& c, uint64_t time_ns) {
  ClickOffLocked(c, time_ns);
  const bool accented = c.accent && c.beat == 0;
  c.click_key = accented ? kAccentKey : kBeatKey;
  const uint8_t on[] = {kClickOn, c.click_key, accented ? kAccentVelocity : kBeatVelocity};
  SendLocked(c, kPort1, on, 3, time_ns);
  c.click_sounding = true;
  c.click_off = c.now + std::max<uint32_t>(1, ClickTicks(c) / 2);
  c.click_last = c.now;
  c.beat = (c.beat + 1) % c.beats_per_measure;
}

void RunMetronomeLocked(Card& c, uint64_t time_ns) {
  if (c.click_sounding && c.now >= c.click_off) ClickOffLocked(c, time_ns);
  if (!c.metronome || c.now < c.click_next) return;
  if (c.click_last != c.now) ClickLocked(c, time_ns);
  c.click_next = c.now + ClickTicks(c);
}

void RunClockOutLocked(Card& c, uint64_t time_ns) {
  if (!ClockOutRunning(c) || c.now < c.clock_out_next || c.clock_out_last == c.now) return;
  const uint8_t clock = 0xF8;
  SendLocked(c, c.mask_a, &clock, 1, time_ns);
  c.clock_out_last = c.now;
  c.clock_out_next = c.now + std::max(1, c.timebase / 24);
}

}  // namespace

uint32_t ClickTicks(const Card& c) { return std::max<uint32_t>(1, uint32_t(c.clocks_per_click) * c.timebase / 24); }

uint32_t MeasureTicks(const Card& c) { return std::max<uint32_t>(1, ClickTicks(c) * c.beats_per_measure); }

bool ClockOutRunning(const Card& c) {
  const Source source = ClockSource(c);
  return (c.playing || c.recording == Recording::kOn) && !c.no_realtime_out &&
         (source == Source::kInternal || source == Source::kSmpte);
}

// ----------------------------------------------------------- the answers

bool AnswerWaitingLocked(const Card& c) { return c.answer_count > 0; }

void TakeAnswerLocked(Card& c, int source) {
  if (c.answer_count == Card::kAnswers) return;  // at most one per source and start
  Answer& a = c.answers[(c.answer_head + c.answer_count) % Card::kAnswers];
  a = Answer{};
  a.source = uint8_t(source);
  a.discard = !(c.playing && c.session[source] && c.sources[source].state == PlaySource::kRequested);
  ++c.answer_count;
}

void DiscardAnswersLocked(Card& c) {
  for (int i = 0; i < c.answer_count; ++i) c.answers[(c.answer_head + i) % Card::kAnswers].discard = true;
}

int DropUnbegunAnswersLocked(Card& c, uint8_t* sources) {
  int asked_again = 0, kept = 0;
  for (int i = 0; i < c.answer_count; ++i) {
    const Answer a = c.answers[(c.answer_head + i) % Card::kAnswers];
    if (a.stage != 0) {
      c.answers[(c.answer_head + kept++) % Card::kAnswers] = a;
    } else if (!a.discard && asked_again < kSources) {
      sources[asked_again++] = a.source;
    }
  }
  c.answer_count = kept;
  return asked_again;
}

bool AnswerByteLocked(Card& c, uint8_t byte) {
  Answer& a = FrontAnswer(c);
  const bool conductor = a.source == kConductor;
  switch (a.stage) {
    case 0:  // the timing byte
      if (byte < 0xF0) {
        a.timing = byte;
        a.stage = 1;
      } else if (byte == kOverflow) {
        a.item.kind = Item::kNothing;
        CompleteAnswerLocked(c, kOverflowTicks);
      } else {
        a.timing = 0;  // a mark without its timing byte
        CompleteMarkLocked(c, a, byte);
      }
      return true;
    case 1:  // what is due after the timing
      if (byte >= 0xF0) {
        CompleteMarkLocked(c, a, byte);
        return true;
      }
      if (conductor) {
        if (byte >= 0xE0) {
          a.item.kind = Item::kCommand;
          a.item.bytes[0] = byte;
          a.have = 1;
          a.need = 2;
          a.stage = 2;
        } else {
          CompleteMarkLocked(c, a, kOverflow);  // no command of the conductor: nothing
        }
        return true;
      }
      a.item.kind = Item::kMessage;
      if (byte >= 0x80) {
        a.item.bytes[0] = byte;
        a.have = 1;
      } else {
        const uint8_t status = c.sources[a.source].running_status;
        if (status == 0) {
          CompleteMarkLocked(c, a, kOverflow);  // running status with no status before: nothing
          return true;
        }
        a.item.bytes[0] = status;
        a.item.bytes[1] = byte;
        a.have = 2;
      }
      a.need = uint8_t(1 + MidiDataLength(a.item.bytes[0]));
      a.stage = 2;
      if (a.have == a.need) {
        a.item.length = a.need;
        CompleteAnswerLocked(c, a.timing);
      }
      return true;
    default:  // data bytes (a conductor command's byte may have any value)
      if (byte >= 0x80 && !conductor) {  // cut short: the answer counts as nothing, the byte goes on
        CompleteMarkLocked(c, a, kOverflow);
        return false;
      }
      a.item.bytes[a.have++] = byte;
      if (a.have == a.need) {
        a.item.length = a.need;
        CompleteAnswerLocked(c, a.timing);
      }
      return true;
  }
}

// ------------------------------------------------------- start and stop

void StartPlayLocked(Card& c) {
  PurgeRequestsLocked(c);
  DiscardAnswersLocked(c);
  c.playing = true;
  c.all_end_sent = false;
  const uint64_t lead = SmpteLeadLocked(c);
  for (int s = 0; s < kSources; ++s) {
    c.sources[s] = PlaySource{};
    c.sources[s].previous = c.now - lead;
    c.session[s] = s == kConductor ? c.conductor_on : (c.active_tracks >> s & 1) != 0;
  }
  // The host's count of the song position catches up with the lead too.
  c.clock_accumulated = uint32_t(std::min<uint64_t>(lead * 4, uint64_t(1) << 24));
  RestartMetronomeLocked(c);
  StartClockOutLocked(c);
  for (int s = 0; s < kSources; ++s) {
    if (c.session[s]) PushRequestLocked(c, s);
  }
  CheckAllEndLocked(c);  // nothing active: all ended at once
}

void StopPlayLocked(Card& c) {
  if (c.playing) {
    c.playing = false;
    PurgeRequestsLocked(c);
    DiscardAnswersLocked(c);
    for (int s = 0; s < kSources; ++s) {
      c.session[s] = false;
      c.sources[s].state = PlaySource::kOff;
    }
  }
  SilenceLocked(c, WallNsLocked(c));
}

void ClearPlayCountersLocked(Card& c) {
  for (PlaySource& s : c.sources) s.previous = c.now;
  c.clock_accumulated = 0;
}

// -------------------------------------------------------------- the ticks

void TickFirstHalfLocked(Card& c) {
  for (PlaySource& s : c.sources) s.done_this_tick = 0;
  RunDueLocked(c, kConductor);  // tempo and meter first
  for (int t = 0; t < kPlayTracks; ++t) RunDueLocked(c, t);
}

void TickSecondHalfLocked(Card& c) {
  if (c.recording == Recording::kOn) {
    RecordOverflowLocked(c, SettledRecordTickLocked(c));
    if (c.measure_end && c.now >= c.measure_next) {
      const uint8_t mark[] = {uint8_t(c.now - c.record_previous), kMeasureEndMark};
      PushLocked(c, mark, 2);
      c.record_previous = c.now;
      c.measure_next = c.now + MeasureTicks(c);
    }
  }
  if (c.clock_to_host) {
    c.clock_accumulated += 4;
    while (c.clock_accumulated >= c.clock_interval) {
      PushLocked(c, kClockToHost);
      c.clock_accumulated -= c.clock_interval;
    }
  }
  RunMetronomeLocked(c, c.tick_ns);
  RunClockOutLocked(c, c.tick_ns);
}

// ------------------------------------------------------------ the outputs

void MapNotesLocked(Card& c, NoteMap& map, uint8_t port_mask, const uint8_t* bytes, size_t length) {
  const uint8_t kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
  for (int port = 0; port < c.ports; ++port) {
    if (!(port_mask & (1u << port))) continue;
    uint32_t* notes = map[port][channel];
    if (kind == 0x90 && length == 3 && bytes[2] != 0) {
      notes[bytes[1] >> 5] |= 1u << (bytes[1] & 31);
    } else if ((kind == 0x80 || kind == 0x90) && length == 3) {
      notes[bytes[1] >> 5] &= ~(1u << (bytes[1] & 31));
    } else if (kind == 0xB0 && length == 3 && bytes[1] == 123) {  // all notes off
      std::fill(notes, notes + 4, 0u);
    }
  }
}

void EndMappedNotesLocked(Card& c, NoteMap& map, int port, uint64_t time_ns) {
  const uint8_t mask = uint8_t(1u << port);
  for (int channel = 0; channel < 16; ++channel) {
    uint32_t* notes = map[port][channel];
    for (int key = 0; key < 128; ++key) {
      if (!(notes[key >> 5] & (1u << (key & 31)))) continue;
      const uint8_t off[] = {uint8_t(0x80 | channel), uint8_t(key), kReleaseVelocity};
      SendLocked(c, mask, off, 3, time_ns);
    }
    std::fill(notes, notes + 4, 0u);
  }
}

void SendTrackMessageLocked(Card& c, uint8_t port_mask, const uint8_t* bytes, size_t length, uint64_t time_ns) {
  SendLocked(c, port_mask, bytes, length, time_ns);
  MapNotesLocked(c, c.play_map, port_mask, bytes, length);
  if ((bytes[0] & 0xF0) != 0x90 || length != 3 || bytes[2] == 0) return;
  for (int port = 0; port < c.ports; ++port) {
    if (port_mask & (1u << port)) c.channels_used[port] = uint16_t(c.channels_used[port] | 1u << (bytes[0] & 0x0F));
  }
}

void SilenceLocked(Card& c, uint64_t time_ns) {
  for (int port = 0; port < c.ports; ++port) {
    EndMappedNotesLocked(c, c.play_map, port, time_ns);
    if (!c.no_all_notes_off) {
      const uint8_t mask = uint8_t(1u << port);
      for (int channel = 0; channel < 16; ++channel) {
        if (!(c.channels_used[port] & (1u << channel))) continue;
        const uint8_t all_off[] = {uint8_t(0xB0 | channel), 123, 0};
        SendLocked(c, mask, all_off, 3, time_ns);
      }
    }
    c.channels_used[port] = 0;
  }
}

void RestartMetronomeLocked(Card& c) {
  c.beat = 0;
  c.click_next = c.now;
  if (c.click_last == c.now) {  // clicked in this tick already: that was the first beat
    c.beat = c.beats_per_measure > 1 ? 1 : 0;
    c.click_next = c.now + ClickTicks(c);
    return;
  }
  if (c.tick_settled && c.metronome) {  // this tick's metronome has run: click now, on its tick
    ClickLocked(c, c.tick_ns);
    c.click_next = c.now + ClickTicks(c);
  }
}

void MetronomeOffLocked(Card& c, uint64_t time_ns) {
  c.metronome = false;
  c.click_last = UINT64_MAX;  // switched on again, it clicks at once
  ClickOffLocked(c, time_ns);
}

void StartClockOutLocked(Card& c) {
  c.clock_out_next = c.now;
  if (c.tick_settled) RunClockOutLocked(c, c.tick_ns);
}

}  // namespace melo::card
