#include "shell/xformcmds.h"

#include <cstdint>

#include "edit/criteria.h"
#include "edit/search.h"
#include "edit/transform.h"
#include "shell/filterdialog.h"
#include "song/errors.h"
#include "song/timebase.h"
#include "song/tracks.h"
#include "ui/dialog.h"

namespace melo {

namespace {

constexpr int16_t kOtherResolution = kQuantizeResolutions;  // "Other...", after the table

struct Settings {
  // Quantize
  int16_t resolution = 8;  // "Thirty-second"
  int16_t other_ticks = 15;
  int16_t starting_times = 1;
  int16_t durations = 0;
  int16_t strength = 100;
  int16_t quantize_filter = 0;
  // Slide
  int16_t slide_amount = 0;
  int16_t slide_units = 0;  // Measures
  int16_t slide_filter = 0;
  // Velocity scale
  int16_t velocity_start = 64;
  int16_t velocity_end = 64;
  int16_t velocity_filter = 0;
  // Controller fill
  int16_t controller = 0;
  int16_t fill_channel = 1;
  int16_t fill_start = 64;
  int16_t fill_end = 64;
  // Transpose
  int16_t transpose_amount = 0;
  int16_t harmonic = 0;
  int16_t transpose_filter = 0;
  // Change event times
  int16_t length_times = 1;
  int16_t length_durations = 1;
  int16_t length_percent = 100;
  int16_t length_filter = 0;
  // Retrograde
  int16_t retrograde_filter = 0;
};

Settings g_settings;

// The choices, split where a digit follows a NUL so that no octal escape
// forms.
DialogItem g_quantize_items[] = {
    {2, 3,
     "Resolution:\0Whole\0Half\0Quarter\0"
     "4: Quarter (3)\0Eighth\0"
     "8: 8th (3)\0Sixteenth\0"
     "6: 16th (3)\0Thirty-second\0"
     "3: 32nd (3)\0Other...\0",
     DI_CHOICE, 0, 0, nullptr},
    {2, 26, "Starting times", DI_CHECK, 0, 1, nullptr},
    {3, 26, "Durations", DI_CHECK, 0, 1, nullptr},
    {5, 26, "Percent strength:", DI_INT, 1, 100, nullptr},
    {8, 26, "Use event filter...", DI_CHECK, 0, 1, nullptr},
    {10, 26, "From:", DI_TIME, 0, 0, nullptr},
    {13, 26, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_quantize_table = {"Quantize", 20, 58, 7, g_quantize_items};

DialogItem g_slide_items[] = {
    {3, 2, "Amount:", DI_INT, -32767, 32767, nullptr},
    {2, 25, "Units\0Measures\0Ticks\0", DI_CHOICE, 0, 0, nullptr},
    {7, 2, "Use event filter...", DI_CHECK, 0, 1, nullptr},
    {10, 2, "From:", DI_TIME, 0, 0, nullptr},
    {10, 25, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_slide_table = {"Slide", 16, 60, 5, g_slide_items};

DialogItem g_velocity_items[] = {
    {2, 3, "Starting velocity:", DI_INT, 0, 127, nullptr},
    {5, 3, "Ending velocity:  ", DI_INT, 0, 127, nullptr},
    {2, 35, "From time:", DI_TIME, 0, 0, nullptr},
    {5, 35, "Thru time:", DI_TIME, 0, 0, nullptr},
    {8, 35, "Use event filter...", DI_CHECK, 0, 1, nullptr},
};
DialogTable g_velocity_table = {"Velocity scale", 15, 70, 5, g_velocity_items};

DialogItem g_fill_items[] = {
    {2, 3, "Controller # (or -1 for Pitch Wheel):", DI_INT, -1, 127, nullptr},
    {5, 3, "MIDI channel:", DI_INT, 1, 16, nullptr},
    {8, 3, "Starting value:", DI_INT, -8192, 8192, nullptr},
    {11, 3, "Ending value:  ", DI_INT, -8192, 8192, nullptr},
    {8, 35, "From time:", DI_TIME, 0, 0, nullptr},
    {11, 35, "Thru time:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_fill_table = {"Controller fill", 20, 70, 6, g_fill_items};

DialogItem g_transpose_items[] = {
    {3, 2, "Amount:", DI_INT, -127, 127, nullptr},
    {2, 30, "Harmonic math", DI_CHECK, 0, 1, nullptr},
    {4, 30, "Use event filter", DI_CHECK, 0, 1, nullptr},
    {7, 2, "From:", DI_TIME, 0, 0, nullptr},
    {7, 30, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_transpose_table = {"Transpose note pitches", 15, 60, 5, g_transpose_items};

DialogItem g_length_items[] = {
    {2, 2, "Starting times", DI_CHECK, 0, 1, nullptr},
    {3, 2, "Durations (notes only)", DI_CHECK, 0, 1, nullptr},
    {5, 2, "Percent of original value?", DI_INT, 1, 32767, nullptr},
    {7, 2, "Use event filter...", DI_CHECK, 0, 1, nullptr},
    {11, 2, "From:", DI_TIME, 0, 0, nullptr},
    {11, 25, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_length_table = {"Change event times", 18, 60, 6, g_length_items};

DialogItem g_retrograde_items[] = {
    {2, 2, "Use event filter...", DI_CHECK, 0, 1, nullptr},
    {5, 2, "From:", DI_TIME, 0, 0, nullptr},
    {8, 2, "Thru:", DI_TIME, 0, 0, nullptr},
};
DialogTable g_retrograde_table = {"Retrograde", 15, 35, 3, g_retrograde_items};

// The range from the markers; the markers themselves do not move.
struct Range {
  int32_t from = static_cast<int32_t>(g_song.from);
  int32_t thru = static_cast<int32_t>(g_song.thru);
  uint32_t From() const { return static_cast<uint32_t>(from); }
  uint32_t Thru() const { return static_cast<uint32_t>(thru); }
};

// The shared filter when the box is ticked, after its dialog with the
// command's prompt; `*cancelled` when the user left that dialog.
const EventFilter* AskFilter(int16_t ticked, const char* prompt, bool* cancelled) {
  *cancelled = false;
  if (!ticked) return nullptr;
  EventFilter& filter = SharedEditFilter();
  if (EditEventFilter(filter, prompt) == kDialogAccepted) return &filter;
  *cancelled = true;
  return nullptr;
}

}  // namespace

void ResetTransformCommandSettings() { g_settings = Settings{}; }

void QuantizeCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_quantize_table, &s.resolution, &s.starting_times, &s.durations, &s.strength, &s.quantize_filter,
                &range.from, &range.thru) != kDialogAccepted)
    return;
  g_settings = s;
  if (!s.starting_times && !s.durations) return;
  uint32_t resolution = 0;
  if (s.resolution == kOtherResolution) {
    int16_t ticks = g_settings.other_ticks;
    if (!PromptNumber(&ticks, "Enter resolution in ticks...", 1, 32767)) return;
    g_settings.other_ticks = ticks;
    resolution = static_cast<uint32_t>(ticks);
  } else {
    resolution = NoteValueTicks(kQuantizeDivisors[s.resolution]);
  }
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.quantize_filter, "Indicate which events to quantize", &cancelled);
  if (cancelled) return;
  const QuantizeSettings q = {resolution, s.starting_times != 0, s.durations != 0, s.strength};
  QuantizeRange(range.From(), range.Thru(), q, filter);
}

void SlideCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_slide_table, &s.slide_amount, &s.slide_units, &s.slide_filter, &range.from, &range.thru) !=
      kDialogAccepted)
    return;
  g_settings = s;
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.slide_filter, "Indicate which events to slide", &cancelled);
  if (cancelled) return;
  SlideRange(range.From(), range.Thru(), s.slide_amount, s.slide_units == 0 ? SlideUnits::kMeasures : SlideUnits::kTicks,
             filter);
}

void VelocityScaleCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_velocity_table, &s.velocity_start, &s.velocity_end, &range.from, &range.thru, &s.velocity_filter) !=
      kDialogAccepted)
    return;
  g_settings = s;
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.velocity_filter, "Scale velocities for which note events", &cancelled);
  if (cancelled) return;
  ScaleVelocities(range.From(), range.Thru(), s.velocity_start, s.velocity_end, filter);
}

void ControllerFillCommand() {
  Range range;
  for (;;) {
    Settings s = g_settings;
    if (RunDialog(&g_fill_table, &s.controller, &s.fill_channel, &s.fill_start, &s.fill_end, &range.from,
                  &range.thru) != kDialogAccepted)
      return;
    g_settings = s;
    const ControllerFill fill = {s.controller, s.fill_channel - 1, s.fill_start, s.fill_end};
    if (ControllerFillValuesValid(fill)) {
      FillControllers(range.From(), range.Thru(), fill);
      return;
    }
    ReportError("Valid controller values are 0..127", "");
  }
}

void TransposeCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_transpose_table, &s.transpose_amount, &s.harmonic, &s.transpose_filter, &range.from,
                &range.thru) != kDialogAccepted)
    return;
  g_settings = s;
  if (s.transpose_amount == 0) return;
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.transpose_filter, "Supply transposition criteria", &cancelled);
  if (cancelled) return;
  TransposeRange(range.From(), range.Thru(), s.transpose_amount, s.harmonic != 0, filter);
}

void LengthCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_length_table, &s.length_times, &s.length_durations, &s.length_percent, &s.length_filter,
                &range.from, &range.thru) != kDialogAccepted)
    return;
  g_settings = s;
  if (!s.length_times && !s.length_durations) {
    ReportError("Nothing for me to do", "(Thanks for the break!)");
    return;
  }
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.length_filter, "Enter criteria for events to be changed", &cancelled);
  if (cancelled) return;
  ChangeEventTimes(range.From(), range.Thru(), s.length_times != 0, s.length_durations != 0, s.length_percent, filter);
}

void RetrogradeCommand() {
  Settings s = g_settings;
  Range range;
  if (RunDialog(&g_retrograde_table, &s.retrograde_filter, &range.from, &range.thru) != kDialogAccepted) return;
  g_settings = s;
  bool cancelled = false;
  const EventFilter* filter = AskFilter(s.retrograde_filter, "Enter criteria for retrograded events", &cancelled);
  if (cancelled) return;
  RetrogradeRange(range.From(), range.Thru(), filter);
}

void SearchCommand() {
  EventFilter& criteria = SearchCriteria();
  if (EditEventFilter(criteria, "Please enter search criteria...") != kDialogAccepted) return;
  SearchFromNow(criteria);
}

void SearchAgainCommand() { SearchAgain(SearchCriteria()); }

void InterpolateCommand() {
  EventFilter& search = SearchCriteria();
  static EventFilter replacement;
  ResetEventFilter(search);
  ResetEventFilter(replacement);
  for (;;) {
    if (EditEventFilter(search, "Enter search criteria...then hit <Return> for replacement box.") != kDialogAccepted)
      return;
    if (EditEventFilter(replacement, "Use range fields only for replacements...<Esc> returns to search box.") ==
        kDialogAccepted)
      break;
  }
  ReplaceRange(g_song.from, g_song.thru, search, replacement);
}

}  // namespace melo
