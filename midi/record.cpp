#include "midi/record.h"

#include <cstdio>

#include "midi/driver.h"
#include "midi/liverec.h"
#include "midi/midihooks.h"
#include "midi/playback.h"
#include "midi/sync.h"
#include "song/errors.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/region.h"
#include "song/stream.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {
namespace {

// How long the stop waits for the card's data-end mark at most.
constexpr int kDataEndWaitMs = 1000;
// The count-in looks at the clock and the keyboard this often.
constexpr int kCountInPollMs = 1;

struct Recorder {
  int track = 0;
  uint32_t start = 0;
  bool punching = false;  // the punch settings as the take started
  uint32_t punch_in = 0;
  uint32_t punch_out = 0;
  Stream take;
  Stream punch_backup;
  bool metronome_on = false;
  bool multi_take = false;
  uint16_t counter = 0;
  // "Keep take?" waits: the take is ended but not yet kept or dropped.
  bool asking = false;
};

Recorder g_rec;

// Key entry from MIDI: room for two events between looks.
constexpr int32_t kKeyEvents = 2;
Stream g_key_stream;
bool g_key_listening = false;

int FirstEmptyTrack(int from) {
  for (int t = from; t < kTrackCount; ++t) {
    if (g_song.tracks[t].events.count == 0) return t;
  }
  return -1;
}

// The record track's events from the punch-in time through the tick before
// the punch-out time move to the backup. False when there is no room.
bool BackUpPunchRegion() {
  FreeStream(g_rec.punch_backup);
  Stream& events = g_song.tracks[g_rec.track].events;
  uint32_t first = 0, end = 0;
  if (!TrackRange(g_rec.track, g_rec.punch_in, g_rec.punch_out - 1, &first, &end)) return true;
  if (!AllocStream(g_rec.punch_backup, end - first)) return false;
  FarMove(StreamEvents(g_rec.punch_backup), StreamEvents(events) + first, (end - first) * sizeof(Event));
  DeleteEvents(events, first, end);
  return true;
}

void RestorePunchRegion() {
  if (g_rec.punch_backup.count == 0) return;
  Stream& events = g_song.tracks[g_rec.track].events;
  if (!InsertStream(events, FindTime(events, g_rec.punch_in), g_rec.punch_backup))
    ReportError("Not enough memory", "Couldn't restore punch region");
  FreeStream(g_rec.punch_backup);
}

void MetronomeOn() {
  g_rec.metronome_on = SwitchMetronomeOn(g_midi.metronome_record);
}

// Counts n measures in from a Now of 0; false when a key broke it off.
bool CountIn(int measures) {
  const uint32_t length = TicksPerMeasureAt(g_meter, g_song.settings.now) * uint32_t(measures);
  MidiBeep();
  MidiMessage("\xC4\xC4\x10 %d Measure Count-In. . . .", measures);
  SetPlaybackNow(0);
  MpuSetClockToHost(1);
  MetronomeOn();
  bool completed = true;
  while (PlaybackNow() < length) {
    if (MidiTakeKey() >= 0) {
      completed = false;
      break;
    }
    MidiPause(kCountInPollMs);
  }
  SetPlaybackNow(g_song.settings.now);
  return completed;
}

// Another machine's position becomes the take's start (with the interrupt
// masked, before the card records).
void MoveTakeStart(uint32_t start) {
  g_rec.start = start;
  RestartLiveRecordAt(start);
}

void AbandonTake() { StopRecording(RecordStop::kAbort); }

const StandbyRecording kFollowTheOtherMachine = {MoveTakeStart, AbandonTake};

bool StartTake(int track) {
  g_rec.track = track;
  g_rec.punching = g_punch.enabled != 0 && g_punch.in_time < g_punch.out_time;
  g_rec.punch_in = g_punch.in_time;
  g_rec.punch_out = g_punch.out_time;
  if (g_rec.punching && !BackUpPunchRegion()) {
    ReportError("Not enough memory", "Couldn't back up punch region");
    return false;
  }
  const uint32_t now = g_song.settings.now;
  if (!BeginLiveRecord(g_rec.take, -1, now, uint8_t(MpuRunningStatus()))) {
    RestorePunchRegion();
    ReportError("Not enough memory", "");
    return false;
  }
  g_rec.start = now;
  g_song.recording = true;
  SetRecordingTransport(true);
  RequestRedraw(kRedrawTransport);
  MpuClearAllEnd();
  LockSongBlocks();
  if (ExternalSource(MpuGetClockSource())) return ExternalRecordStart(kFollowTheOtherMachine);
  SendSongPosition();
  PreparePlayContext(StartContext(), g_song.settings.now);
  InstallPlayContext(StartContext());
  const int measures = g_midi.count_in;
  const bool counted = measures == 0 || CountIn(measures);
  MpuStartRecord(g_midi.send_continue && g_song.settings.now != 0 ? 1 : 0);
  if (measures == 0) {
    MpuSetClockToHost(1);
    MetronomeOn();
  } else {
    MidiClearMessage();
    if (!counted) StopRecording(RecordStop::kAbort);
  }
  RequestRedraw(kRedrawMarkers);
  return true;
}

// The take's events that lie outside the punch region go.
void TrimToPunchRegion(Stream& take) {
  if (g_rec.punch_in > 0) DeleteEvents(take, 0, FindTime(take, g_rec.punch_in));
  DeleteEvents(take, FindTime(take, g_rec.punch_out), take.count);
}

uint8_t LowestThruPort() {
  const int mask = MpuGetThruPorts();
  for (uint8_t port = 0; port < 8; ++port) {
    if (mask & (1 << port)) return port;
  }
  return g_song.tracks[g_rec.track].port;
}

void LoseRest(Stream& take) {
  FreeStream(take);
  ReportError("Not enough memory", "Part or all of recorded material lost");
}

// Every recorded event into the track the channel table names for its
// channel; the tracks that got events sound.
void DistributeByChannel(Stream& take) {
  bool touched[kTrackCount] = {};
  for (uint32_t i = 0; i < take.count; ++i) {
    const Event e = StreamEvents(take)[i];
    const int track = g_midi.translation[EventChannel(e)] % kTrackCount;
    Stream& events = g_song.tracks[track].events;
    if (!InsertEvent(events, FindTimeEnd(events, EventTime(e)), e)) {
      LoseRest(take);
      break;
    }
    touched[track] = true;
  }
  FreeStream(take);
  for (int channel = 0; channel < 16; ++channel) {
    const int track = g_midi.translation[channel] % kTrackCount;
    if (g_song.tracks[track].events.count > 0) g_song.tracks[track].flags &= uint8_t(~kTrackMuted);
  }
  for (int t = 0; t < kTrackCount; ++t) {
    if (touched[t]) NoteEventsChanged(t);
  }
}

void KeepTake(bool busy_notice = true) {
  if (busy_notice) MidiPleaseWait(true);
  FreeStream(g_rec.punch_backup);
  if (g_rec.punching) TrimToPunchRegion(g_rec.take);
  if (g_midi.use_translation && !g_rec.multi_take) {
    DistributeByChannel(g_rec.take);
  } else {
    Track& track = g_song.tracks[g_rec.track];
    if (!MergeStreams(track.events, track.events, true, g_rec.take, true, 0)) LoseRest(g_rec.take);
    track.flags &= uint8_t(~kTrackMuted);
    track.port = LowestThruPort();
    NoteEventsChanged(g_rec.track);
  }
  ComputeSongEnd();
  g_song.changed = true;
  RequestRedraw(kRedrawAll);
  if (busy_notice) MidiPleaseWait(false);
}

// Ends the card's side of the take and turns it into a stream; the count.
uint32_t EndTake(RecordStop cause) {
  const int source = MpuGetClockSource();
  MpuSetClockToHost(0);
  MpuStopRecord();
  EndCardTransport(source, g_rec.metronome_on);
  g_rec.metronome_on = false;
  UninstallPlayContext();
  PublishPlaybackNow();
  g_song.recording = false;
  SetRecordingTransport(false);
  MpuClearRealTimeFlags();
  RequestRedraw(kRedrawTransport);
  if (cause != RecordStop::kAbort) {
    for (int waited = 0; waited < kDataEndWaitMs && !LiveRecordDataEnd() && !LiveRecordFull(); ++waited)
      MidiPause(1);
  }
  if (g_midi.zero_controllers) ZeroControllers();
  UnlockSongBlocks();
  return EndLiveRecord();
}

// Where Now goes after a take, as after playing.
void PlaceNowAfterTake() {
  uint32_t now = g_song.settings.now;
  if (MpuGetClockSource() == kMpuInternal) {
    if (Rewinds())
      now = g_song.settings.rewind_time;
    else if (AutoStops() && now > g_song.settings.stop_time)
      now = g_song.settings.stop_time;
  }
  SendTempoAt(g_tempo, now, true);
  SendMeterAt(g_meter, now, true);
  SetNowMarker(now);
}

}  // namespace

bool RecordToggle(int track) {
  if (!MpuPresent() || g_song.playing) {
    MidiBeep();
    return false;
  }
  if (g_song.recording) {
    StopRecording(RecordStop::kCommand);
    return true;
  }
  if (track < 0 || track >= kTrackCount) track = g_song.current_track;
  if (g_rec.multi_take) {
    // A take never goes over material recorded or written before.
    track = FirstEmptyTrack(track);
    if (track < 0) {
      ReportError("Out of empty tracks", "");
      g_rec.counter = 0;
      return false;
    }
  }
  return StartTake(track);
}

bool RewindAndRecord() {
  if (!MpuPresent() || g_song.playing || g_song.recording) {
    MidiBeep();
    return false;
  }
  SetNowMarker(0);
  return RecordToggle(-1);
}

void StopRecording(RecordStop cause) {
  if (!g_song.recording) return;
  const uint32_t n = EndTake(cause);
  bool kept = false;
  if (n == 0) {
    RestorePunchRegion();
  } else {
    g_rec.asking = true;
    const bool keep = MidiAskYesNo("Keep take?", 1);
    if (!g_rec.asking) {
      kept = true;  // the way out of the program kept it while the question waited
    } else if (keep) {
      g_rec.asking = false;
      KeepTake();
      kept = true;
    } else {
      g_rec.asking = false;
      FreeStream(g_rec.take);
      RestorePunchRegion();
    }
  }
  PlaceNowAfterTake();
  const bool internal = MpuGetClockSource() == kMpuInternal;
  if (internal && cause == RecordStop::kAutoStop && Restarts() && !g_rec.multi_take) {
    // Without a rewind from the start of the song: from the stop time it
    // would only stop again at once.
    if (!Rewinds()) SetNowMarker(0);
    RecordToggle(g_rec.track);
  } else if (internal && g_rec.multi_take && cause != RecordStop::kAbort) {
    if (kept || MidiAskYesNo("Try another take?", 1)) {
      int next = g_rec.track;
      if (kept) {
        ++g_rec.counter;
        Track& done = g_song.tracks[g_rec.track];
        char name[16];
        std::snprintf(name, sizeof name, "take %u", unsigned(g_rec.counter));
        SetTrackName(done.name, name);
        done.flags |= kTrackMuted;
        next = FirstEmptyTrack(g_rec.track + 1);
        RequestRedraw(kRedrawView);
      }
      if (next < 0) {
        ReportError("Out of empty tracks", "");
        g_rec.counter = 0;
      } else {
        SetNowMarker(g_rec.start);
        if (next != g_song.current_track) g_song.current_track = uint16_t(next);
        RecordToggle(next);
      }
    } else if (g_rec.counter > 0) {
      SetNowMarker(g_rec.start);
      g_rec.counter = 0;
    }
  }
  RequestRedraw(kRedrawAll);
}

void KeepTakeAtExit() {
  if (g_rec.asking) {
    g_rec.asking = false;
    KeepTake(false);
    return;
  }
  if (!g_song.recording) return;
  // As a stop does: the card's last timing reaches the take, and every note
  // it played along ends.
  if (EndTake(RecordStop::kCommand) > 0)
    KeepTake(false);
  else
    RestorePunchRegion();
}

bool BeginKeyFromMidi() {
  if (g_key_listening) return true;
  if (!MpuPresent() || g_song.playing || g_song.recording || LiveRecordActive()) return false;
  if (!BeginLiveRecord(g_key_stream, kKeyEvents, 0, uint8_t(MpuRunningStatus()))) {
    ReportError("Not enough memory", "");
    return false;
  }
  MpuSetDataInStop(1);  // what is played comes while the card stands still
  g_key_listening = true;
  return true;
}

int TakeKeyFromMidi() {
  if (!g_key_listening) return -1;
  int key = -1;
  MpuDisableIrq();  // nothing arrives between the look and the restart
  const Event* events = StreamEvents(g_key_stream);
  for (uint32_t i = 0; i < LiveRecordCount(); ++i) {
    if (EventKindOf(events[i]) == kNote) key = events[i].data1 & 127;
  }
  TruncateLiveRecord(0);
  MpuRestoreIrq();
  return key;
}

void EndKeyFromMidi() {
  if (!g_key_listening) return;
  MpuSetDataInStop(0);
  EndLiveRecord();
  FreeStream(g_key_stream);
  g_key_listening = false;
}

bool ToggleMultiTakeMode() {
  g_rec.multi_take = !g_rec.multi_take;
  if (!g_rec.multi_take) g_rec.counter = 0;
  return g_rec.multi_take;
}

bool MultiTakeMode() { return g_rec.multi_take; }
uint16_t TakeCounter() { return g_rec.counter; }
int RecordTrack() { return g_rec.track; }

void RecordingTransportCheck() {
  if (!g_song.recording) return;
  if (ExternalSource(MpuGetClockSource())) {
    if (MpuRealTimeFlags() & 4) StopRecording(RecordStop::kExternal);
  } else if (LiveRecordFull()) {
    MidiBeep();
    MidiBeep();
    StopRecording(RecordStop::kCommand);
  } else if (AutoStops() && g_song.settings.now >= g_song.settings.stop_time) {
    StopRecording(RecordStop::kAutoStop);
  }
}

void ResetRecording() {
  EndKeyFromMidi();
  if (LiveRecordActive()) EndLiveRecord();
  FreeStream(g_rec.take);
  FreeStream(g_rec.punch_backup);
  g_rec = Recorder{};
}

}  // namespace melo
