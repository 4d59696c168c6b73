// The transport of playback in the main program: the engine, installing a
// context (patches, search-back, the meter and tempo at the start), Play and
// Stop with what they send, the toggle and the rewinds, the song position
// for the slaves, the controllers zeroed at stop, and the transport check
// the main loop runs between keys.
#include <algorithm>

#include "midi/driver.h"
#include "midi/midihooks.h"
#include "midi/playback.h"
#include "midi/playback_internal.h"
#include "midi/record.h"
#include "midi/sysxsend.h"
#include "song/heapmem.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

using play::TheEngine;

namespace {

constexpr uint8_t kPatchStatus = 0xC0;
constexpr uint8_t kControlStatus = 0xB0;
constexpr uint8_t kWheelStatus = 0xE0;
constexpr uint8_t kSongPositionStatus = 0xF2;
constexpr uint16_t kMaxSongPosition = 16383;  // sixteenths a pointer can carry
constexpr uint16_t kMaxLocateDelay = 1000;
// Banks sent per transport check at most, so that a track full of System
// Exclusive events cannot hold the main loop.
constexpr int kBanksPerCheck = 4 * int(kSysxQueueSize);

PlayContext g_start_context;
PlayContext g_rewind_context;

// The blocks LockSongBlocks locked: every stream's and the two maps'.
Handle g_locked[kTrackCount + 2];
int g_locked_count = 0;

void OnNowMoved() { TheEngine().search_back_needed = true; }

void OnTracksChanged() {
  TheEngine().search_back_needed = true;
  g_rewind_context.prepared = false;  // its places no longer fit the events
}

// The patch of every sounding track, on its port, before the first event.
void SendPatches(const PlayContext& c) {
  const int ports = std::max<int>(c.port_count, 1);
  for (int t = 0; t <= c.last_track; ++t) {
    const Track& track = g_song.tracks[t];
    if (track.patch < 0 || (track.flags & (kTrackMuted | kTrackArchived))) continue;
    int channel = track.forced_channel;
    if (channel < 0) {
      const Event* events = StreamEvents(track.events);
      if (!events) continue;  // no events and no channel: nothing to send it on
      channel = EventChannel(events[0]);
    }
    MpuSendShort(track.port % ports, uint8_t(kPatchStatus | (channel & 15)), uint8_t(track.patch & 127));
  }
}

// The last patch, wheel and controllers 1, 64 and 7 of every channel of port
// p before the start, so that the song sounds as it would have there.
void SearchBack(const PlayContext& c, int p) {
  MidiMessage("Patch/wheel/controller search-back. . .searching");
  struct Found {
    bool found;
    int64_t time;
    uint8_t data1, data2;
  };
  enum { kFoundPatch, kFoundWheel, kModulation, kSustain, kVolume, kKinds };
  static constexpr uint8_t kControllers[kKinds] = {0, 0, 1, 64, 7};
  Found found[16][kKinds] = {};
  const int ports = std::max<int>(c.port_count, 1);
  const play::Live& live = TheEngine().live;
  for (int t = 0; t <= c.last_track; ++t) {
    const Track& track = g_song.tracks[t];
    const play::TrackEvents& view = live.tracks[t];
    // Where the track stood at the start, before its first item was taken.
    const uint16_t index = std::min(c.start_index[t], view.count);
    if (track.port % ports != p || (track.flags & (kTrackMuted | kTrackArchived)) || index >= view.count) continue;
    const int64_t shift = c.loop_offset[t] + track.time_offset;
    if (int64_t(EventTime(view.events[0])) + shift > int64_t(c.start_time)) continue;
    auto take = [&](const Event& e, int64_t time) {
      const int kind = EventKindOf(e);
      int slot = -1;
      if (kind == kPatch) {
        slot = kFoundPatch;
      } else if (kind == kWheel) {
        slot = kFoundWheel;
      } else if (kind == kControl) {
        for (int s = kModulation; s < kKinds; ++s)
          if (e.data1 == kControllers[s]) slot = s;
      }
      if (slot < 0) return;
      const int channel = track.forced_channel >= 0 ? (track.forced_channel & 15) : EventChannel(e);
      Found& f = found[channel][slot];
      if (!f.found || time >= f.time) f = Found{true, time, uint8_t(e.data1 & 127), uint8_t(e.data2 & 127)};
    };
    // Forward through the events before the start, so that of equal times
    // the later event is the one in effect; inside a repetition of a loop
    // the whole repetition before it counts first.
    if (c.loop_offset[t] > 0 && c.loop_length[t] > 0) {
      for (uint16_t i = 0; i < view.count; ++i)
        take(view.events[i], int64_t(EventTime(view.events[i])) + shift - c.loop_length[t]);
    }
    for (uint16_t i = 0; i < index; ++i) take(view.events[i], int64_t(EventTime(view.events[i])) + shift);
  }
  for (int channel = 0; channel < 16; ++channel) {
    const Found* f = found[channel];
    if (f[kFoundPatch].found) MpuSendShort(p, uint8_t(kPatchStatus | channel), f[kFoundPatch].data1);
    if (f[kFoundWheel].found)
      MpuSendLong(p, uint8_t(kWheelStatus | channel), f[kFoundWheel].data1, f[kFoundWheel].data2);
    for (int s = kModulation; s < kKinds; ++s)
      if (f[s].found) MpuSendLong(p, uint8_t(kControlStatus | channel), kControllers[s], f[s].data2);
  }
  MidiClearMessage();
}

// Now as the clock counted it, with the tempo and meter shown when Now
// enters another entry of their maps. (The conductor's changes reach the
// card a tick before the clock brings Now there.)
void PublishNow() {
  const uint32_t now = TheEngine().now.load();
  const uint32_t before = g_song.settings.now;
  if (now == before) return;
  g_song.settings.now = now;
  uint16_t bits = kRedrawMarkers;
  if (TempoEntryAtTick(g_tempo, now) != TempoEntryAtTick(g_tempo, before)) bits |= kRedrawTempo;
  if (MeterEntryAtTime(g_meter, now) != MeterEntryAtTime(g_meter, before)) bits |= kRedrawMeter;
  RequestRedraw(bits);
}

}  // namespace

void SetPlaybackOptions(const PlaybackOptions& options) { TheEngine().options = options; }
const PlaybackOptions& CurrentPlaybackOptions() { return TheEngine().options; }

void StartPlaybackEngine() {
  play::Engine& e = TheEngine();
  if (!MpuPresent()) return;
  e.port_count = std::clamp(MpuPortCount(), 1, kMaxPlayPorts);
  SetTicksPerClock(1);
  play::ClearHeaps();
  SetNowMovedHandler(OnNowMoved);
  SetTracksChangedHandler(OnTracksChanged);
  e.started = true;
  e.check_enabled = true;
}

bool PlaybackEngineStarted() { return TheEngine().started; }

bool SetTicksPerClock(int n) {
  if (!MpuPresent() || n < 1 || n > 64) return false;
  if (!MpuSetClockInterval(n)) return false;
  TheEngine().ticks_per_clock = n;
  return true;
}

int TicksPerClock() { return TheEngine().ticks_per_clock.load(); }

PlayContext& StartContext() { return g_start_context; }
PlayContext& RewindContext() { return g_rewind_context; }

void PrepareRewindContext() { PreparePlayContext(g_rewind_context, g_song.settings.rewind_time); }

namespace {

// The main program's part of installing: what the handler will read, the
// patches, the search-back, the meter and tempo at the start.
void ReadyPlayContext(PlayContext& c, bool patches) {
  play::Engine& e = TheEngine();
  play::Live& live = e.live;
  for (int t = 0; t < kTrackCount; ++t) {
    const Track& track = g_song.tracks[t];
    live.tracks[t].events = StreamEvents(track.events);
    live.tracks[t].count = live.tracks[t].events ? track.events.count : 0;
    // A context prepared before the events changed still points inside them.
    c.event_index[t] = std::min(c.event_index[t], live.tracks[t].count);
  }
  live.meter = MeterEntries(g_meter);
  live.meter_count = live.meter ? g_meter.count : 0;
  live.tempo = TempoEntries(g_tempo);
  live.tempo_count = live.tempo ? g_tempo.count : 0;
  live.song_end = g_song.song_end;
  live.time_base = TimeBase();
  c.meter_index = std::min(c.meter_index, live.meter_count);
  c.tempo_index = std::min(c.tempo_index, live.tempo_count);

  if (patches) SendPatches(c);
  if (g_midi.patch_search_back) {
    if (c.start_time != 0 && e.search_back_needed && MpuPresent()) {
      for (int p = std::max<int>(c.port_count, 1) - 1; p >= 0; --p) SearchBack(c, p);
    }
    e.search_back_needed = false;
  }
  if (c.initial_clocks_per_click != 0) {
    MpuSetClocksPerClick(c.initial_clocks_per_click);
    MpuSetBeatsPerMeasure(c.initial_beats);
  }
  if (c.initial_tempo != 0) MpuSetTempo(c.initial_tempo);
}

}  // namespace

void play::ActivatePlayContext(PlayContext& c) {
  play::Engine& e = TheEngine();
  c.conductor_last = c.start_time;
  c.conductor_state = 0;
  play::PrepareConductorItem(c);
  play::ClearHeaps();
  for (int k = 0; k < kPlayTracks; ++k) {
    if (!c.saved[k].present) continue;
    e.heaps[k].count = 1;
    e.heaps[k].slots[1] = play::NoteOff{c.saved[k].time, c.saved[k].key, c.saved[k].channel};
  }
  e.now.store(c.start_time);
  e.skip_next_clock.store(true);
  e.current.store(&c, std::memory_order_release);
}

void InstallPlayContext(PlayContext& c) {
  play::Engine& e = TheEngine();
  DisarmPlayContexts();
  e.current.store(nullptr, std::memory_order_release);
  ReadyPlayContext(c, true);
  play::ActivatePlayContext(c);
}

void ArmPlayContexts(PlayContext& from_start, PlayContext& from_now, bool patches) {
  play::Engine& e = TheEngine();
  MpuDisableIrq();
  DisarmPlayContexts();
  e.current.store(nullptr, std::memory_order_release);
  ReadyPlayContext(from_now, patches);
  e.armed_start.store(&from_start, std::memory_order_relaxed);
  e.armed_now.store(&from_now, std::memory_order_release);
  MpuRestoreIrq();
}

void DisarmPlayContexts() {
  play::Engine& e = TheEngine();
  e.armed_now.store(nullptr, std::memory_order_release);
  e.armed_start.store(nullptr, std::memory_order_release);
}

bool PlayContextActive() { return TheEngine().current.load(std::memory_order_acquire) != nullptr; }

void LockSongBlocks() {
  if (g_locked_count > 0) return;  // locked already
  auto lock = [](Handle h) {
    if (h == kNullHandle || !HeapLock(h)) return;
    g_locked[g_locked_count++] = h;
  };
  for (const Track& track : g_song.tracks) lock(track.events.handle);
  lock(g_tempo.handle);
  lock(g_meter.handle);
}

void UnlockSongBlocks() {
  for (int i = 0; i < g_locked_count; ++i) HeapUnlock(g_locked[i]);
  g_locked_count = 0;
}

void SendSongPosition() {
  if (!g_midi.send_song_position || MpuGetClockSource() == kMpuMidiClock) return;
  const uint32_t unit = uint32_t(std::max(TimeBase() / 4, 1));
  const uint32_t sixteenths = g_song.settings.now / unit;
  if (sixteenths * unit != g_song.settings.now) SetNowMarker(sixteenths * unit);
  const uint16_t position = uint16_t(std::min<uint32_t>(sixteenths, kMaxSongPosition));
  MpuBeginSystem();
  MpuSendByte(kSongPositionStatus);
  MpuSendByte(uint8_t(position & 127));
  MpuSendByte(uint8_t(position >> 7));
  // In BIOS clock ticks, keeping the keys that come meanwhile.
  if (g_midi.locate_delay > 0) MidiDelay(std::min<uint16_t>(g_midi.locate_delay, kMaxLocateDelay));
}

void ZeroControllers() {
  for (int channel = 0; channel < 16; ++channel) {
    MpuSendLong(-1, uint8_t(kWheelStatus | channel), 0, 64);
    MpuSendLong(-1, uint8_t(kControlStatus | channel), 1, 0);
    MpuSendLong(-1, uint8_t(kControlStatus | channel), 64, 0);
    MpuSendLong(-1, uint8_t(kControlStatus | channel), 121, 0);
  }
}

bool PlayFromNow(bool restart) {
  play::Engine& e = TheEngine();
  if (!MpuPresent()) {
    MidiBeep();
    return false;
  }
  if (g_song.playing || g_song.recording) return false;
  if (ExternalSource(MpuGetClockSource())) return e.external_start ? e.external_start() : false;

  if (g_song.settings.now > g_song.song_end) SetNowMarker(0);
  g_song.playing = true;
  e.playing = true;
  RequestRedraw(kRedrawTransport);
  MpuClearAllEnd();
  LockSongBlocks();
  SendSongPosition();
  if (restart && Rewinds()) {
    if (!g_rewind_context.prepared) PrepareRewindContext();
    g_start_context = g_rewind_context;
    if (g_song.settings.now != g_start_context.start_time) SetNowMarker(g_start_context.start_time);
  } else {
    PreparePlayContext(g_start_context, g_song.settings.now);
  }
  InstallPlayContext(g_start_context);
  MpuStartPlay(g_midi.send_continue && g_song.settings.now != 0 ? 1 : 0);
  e.metronome_on = SwitchMetronomeOn(g_midi.metronome_play);
  MpuSetClockToHost(1);
  RequestRedraw(kRedrawMarkers);
  return true;
}

void StopPlaying(StopCause cause) {
  play::Engine& e = TheEngine();
  if (!g_song.playing) return;
  const int source = MpuGetClockSource();
  MpuSetClockToHost(0);
  MpuStopPlay();
  EndCardTransport(source, e.metronome_on);
  e.metronome_on = false;
  DisarmPlayContexts();
  e.current.store(nullptr, std::memory_order_release);
  g_song.playing = false;
  e.playing = false;
  MpuClearRealTimeFlags();
  RequestRedraw(kRedrawTransport);
  if (g_midi.zero_controllers) ZeroControllers();
  UnlockSongBlocks();

  uint32_t now = e.now.load();
  const bool internal = source == kMpuInternal;
  if (internal) {
    if (Rewinds())
      now = g_song.settings.rewind_time;
    else if (AutoStops() && now > g_song.settings.stop_time)
      now = g_song.settings.stop_time;
  }
  // The conductor moved the card's tempo and meter along: the ones at Now go
  // back to it.
  SendTempoAt(g_tempo, now, true);
  SendMeterAt(g_meter, now, true);
  SetNowMarker(now);
  if (internal && cause == StopCause::kAutoStop && Restarts()) {
    // Without a rewind the song starts again from its beginning (from the
    // stop time it would only stop again at once).
    if (!Rewinds()) SetNowMarker(0);
    PlayFromNow(true);
  }
  RequestRedraw(kRedrawMarkers | kRedrawTempo | kRedrawMeter);
}

namespace {

// The toggle of P, F4 and Ctrl-F4, from Now or from the start.
bool ToggleFrom(bool from_start) {
  if (!MpuPresent() || g_song.recording) {
    MidiBeep();
    return true;
  }
  if (g_song.playing) {
    StopPlaying(StopCause::kCommand);
    return true;
  }
  const bool external = ExternalSource(MpuGetClockSource());
  if (external && !TheEngine().external_start) return false;
  if (from_start) SetNowMarker(0);
  if (!external && Rewinds()) PrepareRewindContext();
  PlayFromNow();
  return true;
}

}  // namespace

bool PlayStopToggle() { return ToggleFrom(false); }

bool RewindAndPlay() { return ToggleFrom(true); }

void RewindTransport() {
  if (g_song.recording) {
    StopRecording(RecordStop::kCommand);
    if (g_song.recording) return;  // a multi-take series goes on
  }
  if (g_song.playing) StopPlaying(StopCause::kCommand);
  SetNowMarker(Rewinds() ? g_song.settings.rewind_time : 0);
}

void SetExternalPlayStart(bool (*start)()) { TheEngine().external_start = start; }

void SetPlayingTransport(bool on) { TheEngine().playing = on; }

void SetRecordingTransport(bool on) { TheEngine().recording = on; }

void UninstallPlayContext() {
  DisarmPlayContexts();
  TheEngine().current.store(nullptr, std::memory_order_release);
}

void SetPlaybackNow(uint32_t now) { TheEngine().now.store(now); }

void PublishPlaybackNow() { PublishNow(); }

void TransportCheck() {
  play::Engine& e = TheEngine();
  if (!e.check_enabled) return;
  if (g_song.playing) {
    PublishNow();
    const int source = MpuGetClockSource();
    if (ExternalSource(source)) {
      if (MpuRealTimeFlags() & 4) StopPlaying(StopCause::kExternal);
    } else if (MpuAllEnd() || (AutoStops() && g_song.settings.now >= g_song.settings.stop_time)) {
      StopPlaying(StopCause::kAutoStop);
    }
  } else if (g_song.recording) {
    PublishNow();
    RecordingTransportCheck();
  }
  uint8_t bank = 0;
  for (int sent = 0; sent < kBanksPerCheck && TakeQueuedSysxBank(&bank); ++sent) SendQueuedSysxSlot(bank);
  if (const uint16_t bits = e.deferred_redraw.exchange(0)) RequestRedraw(bits);
}

int TransportCheckDueMs() {
  // Often enough for Now on the screen to move smoothly and a stop at the
  // song's end to come at once.
  constexpr int kTransportCheckMs = 10;
  play::Engine& e = TheEngine();
  if (!e.check_enabled) return -1;
  const bool waiting = QueuedSysxBanks() > 0 || e.deferred_redraw.load() != 0;
  return g_song.playing || g_song.recording || waiting ? kTransportCheckMs : -1;
}

void ResetPlayback() {
  play::Engine& e = TheEngine();
  e.current = nullptr;
  DisarmPlayContexts();
  e.started = false;
  e.check_enabled = false;
  e.port_count = 1;
  e.ticks_per_clock = 1;
  e.search_back_needed = true;
  e.metronome_on = false;
  e.external_start = nullptr;
  e.options = PlaybackOptions{};
  e.live = play::Live{};
  e.now = 0;
  e.skip_next_clock = false;
  e.playing = false;
  e.recording = false;
  e.deferred_redraw = 0;
  e.queue_written = 0;
  e.queue_read = 0;
  play::ClearHeaps();
  g_start_context = PlayContext{};
  g_rewind_context = PlayContext{};
  g_locked_count = 0;  // the heap they were in may be gone
  SetNowMovedHandler(nullptr);
  SetTracksChangedHandler(nullptr);
}

bool Rewinds() { return (g_song.settings.shuttle_flags & kShuttleRewind) != 0; }
bool AutoStops() { return (g_song.settings.shuttle_flags & kShuttleStop) != 0; }
bool Restarts() { return (g_song.settings.shuttle_flags & kShuttleRestart) != 0; }

bool ExternalSource(int source) { return source == kMpuMidiClock || source == kMpuSmpte; }

bool SwitchMetronomeOn(bool wanted) {
  if (wanted) MpuSetMetronome(g_midi.metronome_accent ? 2 : 1);
  return wanted;
}

void EndCardTransport(int source, bool metronome_on) {
  if (ExternalSource(source)) {
    MpuPrepareStart(0);
  } else if (metronome_on) {
    MpuSetMetronome(0);
  }
}

}  // namespace melo
