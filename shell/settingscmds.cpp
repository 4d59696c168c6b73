/*
 * Runs the settings dialogs. Static tables describe the forms; a command fills local variables
 * from the current settings, hands the dialog pointers to them and writes the results back on
 * acceptance. The pointers must follow the order of the table's items and match what each item
 * edits: int16_t for checks, numbers and choices, int32_t for times, a char buffer for text. Some
 * commands also pass the new values to the MIDI driver, so that card and settings agree.
 */
#include "shell/settingscmds.h"

#include <cstdint>
#include <cstdio>

#include "midi/driver.h"
#include "midi/playback.h"
#include "song/errors.h"
#include "song/meter.h"
#include "song/midivars.h"
#include "song/pitch.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/dialog.h"

namespace melo {

namespace {

// Check items edit an int16_t, so a condition becomes exactly 0 or 1 here. A masked flag with the
// value 8 also gives 1, because it is converted to bool first.
int16_t Flag(bool on) { return on ? 1 : 0; }

// What every accepted settings dialog does besides storing its values.
void Accepted(uint16_t redraws = 0) {
  g_song.changed = true;
  // The file name field also carries the '*' of a changed work, so it is redrawn even when the new
  // setting shows nowhere in the status lines.
  RequestRedraw(uint16_t(kRedrawFileName | kRedrawTransport | redraws));
}

// The string holds the caption and then the choices, each ended by a NUL. The chosen index goes to
// the driver and into the settings as it is, so the choices must stay in the order of the clock
// source numbers.
DialogItem g_clock_items[] = {
    {2, 4, "Clock Source\0Internal\0MIDI\0FSK\0SMPTE\0", DI_CHOICE, 0, 0, nullptr},
};
// The number before the item array is its length. It must be kept in step with the array and with
// the pointers the command passes.
DialogTable g_clock_dialog = {"Clock", 13, 30, 1, g_clock_items};

DialogItem g_metronome_items[] = {
    {2, 3, "Recording", DI_CHECK, 0, 1, nullptr},
    {3, 3, "Playback", DI_CHECK, 0, 1, nullptr},
    {4, 3, "Accent primary beats", DI_CHECK, 0, 1, nullptr},
    {6, 3, "Count-in:", DI_INT, 0, 16, nullptr},
};
DialogTable g_metronome_dialog = {"Metronome", 13, 36, 4, g_metronome_items};

// The sixteen channel items: A-H in the left column, I-P in the right one.
DialogItem g_midi_in_items[] = {
    {2, 3, "Use MIDI In --> MIDI Out", DI_CHECK, 0, 1, nullptr},
    {4, 3, "A: Record channel 1", DI_CHECK, 0, 1, nullptr},
    {5, 3, "B: Record channel 2", DI_CHECK, 0, 1, nullptr},
    {6, 3, "C: Record channel 3", DI_CHECK, 0, 1, nullptr},
    {7, 3, "D: Record channel 4", DI_CHECK, 0, 1, nullptr},
    {8, 3, "E: Record channel 5", DI_CHECK, 0, 1, nullptr},
    {9, 3, "F: Record channel 6", DI_CHECK, 0, 1, nullptr},
    {10, 3, "G: Record channel 7", DI_CHECK, 0, 1, nullptr},
    {11, 3, "H: Record channel 8", DI_CHECK, 0, 1, nullptr},
    {4, 28, "I: Record channel 9", DI_CHECK, 0, 1, nullptr},
    {5, 28, "J: Record channel 10", DI_CHECK, 0, 1, nullptr},
    {6, 28, "K: Record channel 11", DI_CHECK, 0, 1, nullptr},
    {7, 28, "L: Record channel 12", DI_CHECK, 0, 1, nullptr},
    {8, 28, "M: Record channel 13", DI_CHECK, 0, 1, nullptr},
    {9, 28, "N: Record channel 14", DI_CHECK, 0, 1, nullptr},
    {10, 28, "O: Record channel 15", DI_CHECK, 0, 1, nullptr},
    {11, 28, "P: Record channel 16", DI_CHECK, 0, 1, nullptr},
};
DialogTable g_midi_in_dialog = {"MIDI In/Thru", 18, 54, 17, g_midi_in_items};

DialogItem g_midi_out_items[] = {
    {2, 3, "Send Song Position Pointers", DI_CHECK, 0, 1, nullptr},
    {4, 3, "Locate delay amount:", DI_INT, 0, 1000, nullptr},
    {6, 3, "MIDI Continues sent", DI_CHECK, 0, 1, nullptr},
    {8, 3, "Zero continuous controllers", DI_CHECK, 0, 1, nullptr},
    {10, 3, "Patch/controller search-back", DI_CHECK, 0, 1, nullptr},
};
DialogTable g_midi_out_dialog = {"MIDI Out", 16, 44, 5, g_midi_out_items};

// Items A to G stand for bits 0 to 6 of the filter mask, in the order of the MIDI status bytes
// 0x80 to 0xE0; controller changes (0xB0) are bit 3.
constexpr int kFilterBits = 7;
DialogItem g_filter_items[] = {
    {2, 3, "A: Allow Note-offs", DI_CHECK, 0, 1, nullptr},
    {3, 3, "B: Allow Note-ons", DI_CHECK, 0, 1, nullptr},
    {4, 3, "C: Allow Key After-Touch", DI_CHECK, 0, 1, nullptr},
    {5, 3, "D: Allow Controller changes", DI_CHECK, 0, 1, nullptr},
    {6, 3, "E: Allow Patch changes", DI_CHECK, 0, 1, nullptr},
    {7, 3, "F: Allow Channel After-Touch", DI_CHECK, 0, 1, nullptr},
    {8, 3, "G: Allow Pitch-wheel changes", DI_CHECK, 0, 1, nullptr},
};
DialogTable g_filter_dialog = {"Record filter", 14, 40, kFilterBits, g_filter_items};

DialogItem g_key_items[] = {
    {2, 4, "Tonic  \0C\0Db\0D\0Eb\0E\0F\0Gb\0G\0Ab\0A\0Bb\0B\0", DI_CHOICE, 0, 0, nullptr},
};
DialogTable g_key_dialog = {"Key Signature", 21, 30, 1, g_key_items};

// The denominator is edited as a power of two, which is also the choice's index: "D: 8" is index
// 3, and 1 << 3 is 8.
DialogItem g_meter_items[] = {
    {2, 3, "Numerator (BPM):", DI_INT, 1, 99, nullptr},
    {4, 4, "Denominator\0A: 1\0B: 2\0C: 4\0D: 8\0E: 16\0F: 32\0", DI_CHOICE, 0, 0, nullptr},
};
DialogTable g_meter_dialog = {"Meter", 17, 34, 2, g_meter_items};

// Length of a full "hh:mm:ss:ff" offset; the buffer behind the item needs one more char for the
// NUL.
constexpr int kOffsetChars = 11;
DialogItem g_format_items[] = {
    {2, 4,
     "Format\0A: Measures:Beats:Ticks\0B: SMPTE 24 Frame\0C: SMPTE 25 Frame\0D: SMPTE 30 Frame Drop\0"
     "E: SMPTE 30 Frame Non-Drop\0",
     DI_CHOICE, 0, 0, nullptr},
    {10, 3, "Offset (SMPTE):", DI_TEXT, 0, kOffsetChars, nullptr},
};
DialogTable g_format_dialog = {"Time Format", 16, 44, 2, g_format_items};

// Tracks are numbered from 1 in the form and from 0 in the settings. The top entry, 256, fits the
// int16_t being edited but not the stored byte, which holds 255 for it.
DialogItem g_table_items[] = {
    {2, 3, "Use translation table", DI_CHECK, 0, 1, nullptr},
    {4, 3, "A: Channel 1 ", DI_INT, 1, 256, nullptr},
    {5, 3, "B: Channel 2 ", DI_INT, 1, 256, nullptr},
    {6, 3, "C: Channel 3 ", DI_INT, 1, 256, nullptr},
    {7, 3, "D: Channel 4 ", DI_INT, 1, 256, nullptr},
    {8, 3, "E: Channel 5 ", DI_INT, 1, 256, nullptr},
    {9, 3, "F: Channel 6 ", DI_INT, 1, 256, nullptr},
    {10, 3, "G: Channel 7 ", DI_INT, 1, 256, nullptr},
    {11, 3, "H: Channel 8 ", DI_INT, 1, 256, nullptr},
    {4, 28, "I: Channel 9 ", DI_INT, 1, 256, nullptr},
    {5, 28, "J: Channel 10", DI_INT, 1, 256, nullptr},
    {6, 28, "K: Channel 11", DI_INT, 1, 256, nullptr},
    {7, 28, "L: Channel 12", DI_INT, 1, 256, nullptr},
    {8, 28, "M: Channel 13", DI_INT, 1, 256, nullptr},
    {9, 28, "N: Channel 14", DI_INT, 1, 256, nullptr},
    {10, 28, "O: Channel 15", DI_INT, 1, 256, nullptr},
    {11, 28, "P: Channel 16", DI_INT, 1, 256, nullptr},
};
DialogTable g_table_dialog = {"Channel to Track Translation Table", 18, 54, 17, g_table_items};

DialogItem g_shuttle_items[] = {
    {2, 3, "Rewind", DI_CHECK, 0, 1, nullptr},
    {2, 15, "X:Time ", DI_TIME, 0, 0, nullptr},
    {5, 3, "Stop", DI_CHECK, 0, 1, nullptr},
    {5, 15, "Y:Time ", DI_TIME, 0, 0, nullptr},
    {8, 3, "Z:Restart", DI_CHECK, 0, 1, nullptr},
};
DialogTable g_shuttle_dialog = {"Auto-shuttle settings", 15, 40, 5, g_shuttle_items};

// Time items edit a signed value, so a time beyond its range is held at the maximum: 0xFFFFFFFF is
// shown as 2147483647 instead of turning into -1.
int32_t TimeField(uint32_t t) { return t > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(t); }
// The way back from a time item: a negative entry counts as time 0 instead of wrapping to a huge
// unsigned time.
uint32_t FieldTime(int32_t t) { return uint32_t(t < 0 ? 0 : t); }

}  // namespace

void ClockCommand() {
  // A stored number past the last source opens the dialog on Internal, so the starting value is
  // one of the four choices.
  int16_t source = int16_t(g_midi.clock_source <= kClockSmpte ? int(g_midi.clock_source) : int(kClockInternal));
  if (RunDialog(&g_clock_dialog, &source) != kDialogAccepted) return;
  // The driver is asked before anything is stored, since it can refuse a source; the setting
  // changes only once the call has succeeded.
  if (!MpuSetClockSource(source)) {
    // The card keeps the source it had, and so does the program.
    MpuSetClockSource(g_midi.clock_source);
    ReportError("Not a valid clock source.", "Nothing changed.");
    return;
  }
  g_midi.clock_source = uint8_t(source);
  Accepted(kRedrawTempo);
}

void MetronomeCommand() {
  int16_t record = Flag(g_midi.metronome_record);
  int16_t play = Flag(g_midi.metronome_play);
  int16_t accent = Flag(g_midi.metronome_accent);
  int16_t count_in = g_midi.count_in;
  if (RunDialog(&g_metronome_dialog, &record, &play, &accent, &count_in) != kDialogAccepted) return;
  g_midi.metronome_record = record != 0;
  g_midi.metronome_play = play != 0;
  g_midi.metronome_accent = accent != 0;
  // The item's limits of 0 and 16 keep the count-in within a byte.
  g_midi.count_in = uint8_t(count_in);
  Accepted();
}

void MidiInCommand() {
  int16_t values[17];
  void* pointers[17];
  values[0] = Flag(g_midi.thru);
  // Slot 0 is the thru check, so channel bit c sits in slot c + 1. A mask of 0x0201 checks slots 1
  // and 10, the items for channels 1 and 10.
  for (int c = 0; c < 16; ++c) values[1 + c] = Flag((g_midi.record_channels >> c) & 1);
  for (int i = 0; i < 17; ++i) pointers[i] = &values[i];
  if (RunDialogWithValues(&g_midi_in_dialog, nullptr, pointers, 17) != kDialogAccepted) return;
  // The mask is rebuilt from zero, so a cleared check drops its channel; with none checked it is
  // 0.
  uint16_t mask = 0;
  for (int c = 0; c < 16; ++c)
    if (values[1 + c]) mask = uint16_t(mask | (1u << c));
  g_midi.thru = values[0] != 0;
  g_midi.record_channels = mask;
  // Storing alone would not reach the card, so thru and channel mask are also handed to the
  // driver.
  MpuSetThru(g_midi.thru);
  MpuSetChannelMask(mask);
  Accepted();
}

void MidiOutCommand() {
  int16_t position = Flag(g_midi.send_song_position);
  // Held to the item's upper limit before narrowing: a stored 40000 starts as 1000, where a plain
  // cast to int16_t would give -25536.
  int16_t delay = int16_t(g_midi.locate_delay <= 1000 ? int(g_midi.locate_delay) : 1000);
  int16_t send_continue = Flag(g_midi.send_continue);
  int16_t zero = Flag(g_midi.zero_controllers);
  int16_t search = Flag(g_midi.patch_search_back);
  if (RunDialog(&g_midi_out_dialog, &position, &delay, &send_continue, &zero, &search) != kDialogAccepted) return;
  g_midi.send_song_position = position != 0;
  g_midi.locate_delay = uint16_t(delay);
  g_midi.send_continue = send_continue != 0;
  g_midi.zero_controllers = zero != 0;
  g_midi.patch_search_back = search != 0;
  Accepted();
}

void RecordFilterCommand() {
  int16_t bits[kFilterBits];
  void* pointers[kFilterBits];
  // Spreads the mask over one int16_t per item, because the dialog edits whole variables and not
  // bits.
  for (int b = 0; b < kFilterBits; ++b) {
    bits[b] = Flag((g_midi.record_filter >> b) & 1);
    pointers[b] = &bits[b];
  }
  if (RunDialogWithValues(&g_filter_dialog, nullptr, pointers, kFilterBits) != kDialogAccepted) return;
  uint8_t mask = 0;  // bit 7 (System messages) is never recorded through the filter
  // With only A and B checked the mask becomes 0x03; with all seven it is 0x7F.
  for (int b = 0; b < kFilterBits; ++b)
    if (bits[b]) mask = uint8_t(mask | (1u << b));
  g_midi.record_filter = mask;
  MpuSetRecordFilter(mask);
  Accepted();
}

void KeySignatureCommand() {
  // The remainder brings the key onto the twelve choices, where 0 is C and 3 is Eb.
  int16_t tonic = int16_t(KeySignature() % 12);
  if (RunDialog(&g_key_dialog, &tonic) != kDialogAccepted) return;
  SetKeySignature(tonic);
  Accepted(uint16_t(kRedrawKey | kRedrawView));
}

void MeterCommand() {
  // Read once, so the meter shown and the meter set belong to the same time.
  const uint32_t now = g_song.settings.now;
  int16_t beats = int16_t(BeatsPerMeasureAt(g_meter, now));
  int16_t unit = int16_t(BeatUnitAt(g_meter, now));
  if (RunDialog(&g_meter_dialog, &beats, &unit) != kDialogAccepted) return;
  SetMeterAtTime(g_meter, now, beats, unit, true);
  Accepted(uint16_t(kRedrawMeter | kRedrawMarkers));
}

void TimeFormatCommand() {
  int16_t format = int16_t(CurrentTimeFormat());
  char text[kOffsetChars + 1];
  const SmpteTime shown = FramesToSmpte(SmpteOffset());
  // Two digits for each part fill exactly 11 characters; hours are taken modulo 100 to stay within
  // that width.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", unsigned(shown.hours % 100), unsigned(shown.minutes),
                unsigned(shown.seconds), unsigned(shown.frames));
  if (RunDialog(&g_format_dialog, &format, text) != kDialogAccepted) return;
  // Parts that the scan does not reach stay 0: "1:30" means 1 hour and 30 minutes, and an empty
  // text means no offset.
  unsigned part[4] = {0, 0, 0, 0};
  char separator[3];
  std::sscanf(text, "%u%c%u%c%u%c%u", &part[0], &separator[0], &part[1], &separator[1], &part[2], &separator[2],
              &part[3]);
  // The typed offset is a time code at the chosen format's rate, so the
  // format (and its rate) comes first.
  SelectTimeFormat(format);
  SetSmpteOffset(SmpteToFrames(SmpteTime{part[0], part[1], part[2], part[3]}, false));
  Accepted(uint16_t(kRedrawMarkers | kRedrawTempo));
}

void ChannelTableCommand() {
  int16_t values[17];
  void* pointers[17];
  values[0] = Flag(g_midi.use_translation);
  for (int c = 0; c < 16; ++c) values[1 + c] = int16_t(g_midi.translation[c] + 1);
  for (int i = 0; i < 17; ++i) pointers[i] = &values[i];
  if (RunDialogWithValues(&g_table_dialog, nullptr, pointers, 17) != kDialogAccepted) return;
  g_midi.use_translation = values[0] != 0;
  // Undoes the + 1 above: entries 1 to 256 become 0 to 255, the full range of the stored byte.
  for (int c = 0; c < 16; ++c) g_midi.translation[c] = uint8_t(values[1 + c] - 1);
  Accepted();
}

void AutoSaveCommand() {
  int16_t minutes = g_midi.autosave_minutes;
  // The prompt's limit of 255 is the largest value the stored byte can hold.
  if (!PromptNumber(&minutes, "Enter minutes between saves (zero disables):", 0, 255)) return;
  g_midi.autosave_minutes = uint8_t(minutes);
  Accepted();
}

// The locals live outside the loop, so a refused entry reopens with them unchanged; cancelling at
// any round leaves the settings untouched.
void AutoShuttleCommand() {
  SongSettings& s = g_song.settings;
  int16_t rewind = Flag(s.shuttle_flags & kShuttleRewind);
  int32_t rewind_time = TimeField(s.rewind_time);
  int16_t stop = Flag(s.shuttle_flags & kShuttleStop);
  int32_t stop_time = TimeField(s.stop_time);
  int16_t restart = Flag(s.shuttle_flags & kShuttleRestart);
  // A refused entry comes back with what was typed.
  while (RunDialog(&g_shuttle_dialog, &rewind, &rewind_time, &stop, &stop_time, &restart) == kDialogAccepted) {
    // Equal times are refused too, and the check applies whether or not Rewind and Stop are
    // checked: two times of 0 bring the error.
    if (FieldTime(rewind_time) >= FieldTime(stop_time)) {
      ReportError("Rewind time must be less than Stop time", "");
      continue;
    }
    // Replaces only the three flags the form edits; the other bits of the byte keep their values.
    s.shuttle_flags = uint8_t((s.shuttle_flags & ~(kShuttleRewind | kShuttleStop | kShuttleRestart)) |
                              (rewind ? kShuttleRewind : 0) | (stop ? kShuttleStop : 0) |
                              (restart ? kShuttleRestart : 0));
    s.rewind_time = FieldTime(rewind_time);
    s.stop_time = FieldTime(stop_time);
    Accepted(kRedrawShuttle);
    // Called after the new flags and times are in the settings, and only when Rewind is checked.
    if (rewind) PrepareRewindContext();
    break;
  }
}

}  // namespace melo
