#include "midi/sync.h"

#include <algorithm>

#include "midi/driver.h"
#include "midi/midihooks.h"
#include "midi/playback.h"
#include "platform/midicard.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/timebase.h"
#include "song/tracks.h"

namespace melo {

const char kStandbyMidiText[] = "\aStanding by for MIDI Start or Continue...";
const char kStandbySmpteText[] = "\aStanding by for SMPTE timecode...";
const char kChaseStandbyText[] = " Standby ";
const char kChasePlayingText[] = "\x1APLAYING\x1A";

namespace {

// The clock source chase mode found, to be put back; -1: nothing changed.
int g_chase_found = -1;

// While a wait for the other machine lasts, the card's interrupt wakes the
// wait for keys: what it looks at is set in the interrupt. It is on before
// the first look, so that nothing the interrupt sets between a look and
// the wait goes unseen. Chase mode's holds the standby's inside it.
int g_waits_for_card = 0;

struct WaitingForTheCard {
  WaitingForTheCard() {
    if (g_waits_for_card++ == 0) InterruptWakesInputWait(true);
  }
  ~WaitingForTheCard() {
    if (--g_waits_for_card == 0) InterruptWakesInputWait(false);
  }
  WaitingForTheCard(const WaitingForTheCard&) = delete;
  WaitingForTheCard& operator=(const WaitingForTheCard&) = delete;
};

uint32_t SixteenthTicks() { return uint32_t(std::max(TimeBase() / 4, 1)); }

void SelectClockSource(int source) {
  if (!MpuSetClockSource(source)) return;
  g_midi.clock_source = uint8_t(source);
  g_song.changed = true;
  RequestRedraw(kRedrawAll);
}

// The song position that arrived (a pointer, or a time code's cue) becomes
// Now and the place the start context is prepared at. With the MIDI source
// the card starts by itself, so the contexts are armed again; a start
// that came before the position was read keeps the place it started at.
void TakePosition(bool smpte, const StandbyRecording* recording) {
  MpuDisableIrq();
  if (!PlayContextActive()) {
    const uint32_t now = uint32_t(MpuSongPosition()) * SixteenthTicks();
    SetNowMarker(now);
    PreparePlayContext(StartContext(), now);
    if (!smpte) ArmPlayContexts(RewindContext(), StartContext(), false);
    if (recording) recording->moved(now);
  }
  MpuRestoreIrq();
  if (smpte) {
    MidiMessage("%s Chasing...", FormatTime(g_tempo, g_meter, g_song.settings.now));
  }
}

// The wait for the other machine; true when it started. The card is set
// up for it and the contexts are ready.
bool Standby(const StandbyRecording* recording) {
  const bool smpte = MpuGetClockSource() == kMpuSmpte;
  MidiMessage("%s", smpte ? kStandbySmpteText : kStandbyMidiText);
  WaitingForTheCard waiting;
  MpuClearRealTimeFlags();
  MpuPrepareStart(1);
  if (recording && !smpte) MpuStartRecord(0);  // record standby: the card records from the Start
  MpuSetClockToHost(1);
  for (;;) {
    if (MpuChase()) {
      TakePosition(smpte, recording);
      continue;
    }
    const int flags = MpuRealTimeFlags();
    if (flags & 1) {  // a MIDI Start: from the beginning
      if (recording) {
        MpuDisableIrq();
        recording->moved(0);
        MpuRestoreIrq();
      }
      SetNowMarker(0);
      break;
    }
    if (flags & 2) {  // a MIDI Continue, or the time code locked: from Now
      if (smpte) {
        MpuDisableIrq();
        InstallPlayContext(StartContext());
        MpuRestoreIrq();
        if (recording)
          MpuStartRecord(1);
        else
          MpuStartPlay(1);
      }
      break;
    }
    if (MidiTakeKey() >= 0) {
      if (recording)
        recording->abandon();
      else
        StopPlaying(StopCause::kCommand);
      MidiClearMessage();
      RequestRedraw(kRedrawAll);
      return false;
    }
    MidiPause(kPauseUntilInput);
  }
  MidiClearMessage();
  RequestRedraw(kRedrawAll);
  return true;
}

// Step 2 of both starts: the start context at Now, the rewind context at 0
// armed (a MIDI Start then needs nothing more) or, with SMPTE, only
// prepared (the card starts when told).
void ReadyContexts() {
  PreparePlayContext(StartContext(), g_song.settings.now);
  PreparePlayContext(RewindContext(), 0);
  if (MpuGetClockSource() == kMpuMidiClock) ArmPlayContexts(RewindContext(), StartContext(), true);
}

}  // namespace

bool ExternalPlayStart() {
  if (!MpuPresent()) {
    MidiBeep();
    return false;
  }
  if (g_song.playing || g_song.recording || !ExternalSource(MpuGetClockSource())) return false;
  if (g_song.settings.now > g_song.song_end) SetNowMarker(0);
  g_song.playing = true;
  SetPlayingTransport(true);
  RequestRedraw(kRedrawTransport);
  MpuClearAllEnd();
  LockSongBlocks();
  ReadyContexts();
  return Standby(nullptr);
}

bool ExternalRecordStart(const StandbyRecording& recording) {
  if (!g_song.recording || !ExternalSource(MpuGetClockSource())) return false;
  ReadyContexts();
  return Standby(&recording);
}

void StartSyncEngine() { SetExternalPlayStart(ExternalPlayStart); }

bool BeginChaseMode() {
  g_chase_found = -1;
  const int source = MpuGetClockSource();
  if (ExternalSource(source)) return true;
  if (!MidiAskYesNo("Change the Source Clock to MIDI?", 1)) return false;
  g_chase_found = source;
  SelectClockSource(kMpuMidiClock);
  return true;
}

void RunChaseMode(void (*show)(const char* state)) {
  WaitingForTheCard waiting;
  for (;;) {
    if (!g_song.playing) {
      show(kChaseStandbyText);
      if (!ExternalPlayStart()) break;  // a key gave the start up
      show(kChasePlayingText);
    }
    TransportCheck();  // an external Stop or a dropout stops; then standby again
    if (g_song.playing && MidiTakeKey() >= 0) {
      StopPlaying(StopCause::kCommand);
      break;
    }
    if (g_song.playing) {
      const int due = TransportCheckDueMs();  // the check's own work, when it has some
      MidiPause(due < 0 ? kPauseUntilInput : due);
    }
  }
}

void EndChaseMode() {
  if (g_chase_found >= 0) SelectClockSource(g_chase_found);
  g_chase_found = -1;
  MidiClearMessage();
  RequestRedraw(kRedrawAll);
}

}  // namespace melo
