#include "shell/tempowin.h"

#include <cstdint>

#include "midi/driver.h"
#include "song/errors.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/input.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace melo {

static const char kModule[] = "settings";

namespace {

// Inside the window: the tempo on the left, the presets on the right.
constexpr int kTempoRow = 3;
constexpr int kTempoCol = 4;
constexpr int kOffsetRow = 3;  // preset 1; 2 and 3 below it
constexpr int kOffsetCol = 22;
constexpr uint8_t kLeftTitleMark = 180;   // the box characters round the title
constexpr uint8_t kRightTitleMark = 195;
constexpr uint8_t kSelectedMark = 0x10;   // a right-pointing triangle

enum Column { kTempoColumn, kOffsetColumn };

struct TempoWindow {
  Window* window = nullptr;
  uint8_t normal = 0;
  uint8_t reverse = 0;
  Column column = kTempoColumn;
  uint32_t now = 0;
  int tempo = 0;
};

void Draw(TempoWindow& tw) {
  const SongSettings& s = g_song.settings;
  tw.window->attr = tw.column == kTempoColumn ? tw.reverse : tw.normal;
  PrintAt(tw.window, kTempoRow, kTempoCol, "Tempo: %3d", tw.tempo);
  for (int i = 0; i < 3; ++i) {
    char ratio[8];
    FormatTempoRatio(s.tempo_ratios[i], ratio);
    const bool selected = s.tempo_ratio_preset == i;
    tw.window->attr = tw.normal;
    PrintAt(tw.window, kOffsetRow + i, kOffsetCol - 2, "%c", selected ? kSelectedMark : ' ');
    tw.window->attr = selected && tw.column == kOffsetColumn ? tw.reverse : tw.normal;
    PrintAt(tw.window, kOffsetRow + i, kOffsetCol, "Offset %d: %-4s", i + 1, ratio);
  }
  tw.window->attr = tw.normal;
  ShowWindow(tw.window);
}

bool Open(TempoWindow& tw) {
  tw.normal = RoleAttribute(kDialogColours);
  tw.reverse = RoleReverseAttribute(kDialogColours);
  const RoleColours& colours = Colours(kDialogColours);
  tw.window = OpenWindow(kTempoWindowRows, kTempoWindowCols, ScreenRows() / 2 - kTempoWindowRows / 2,
                         ScreenCols() / 2 - kTempoWindowCols / 2);
  if (!tw.window) return false;
  SetWindowColours(tw.window, colours.foreground, colours.background);
  tw.window->flags |= kWindowLeaveCursor;
  ClearWindow(tw.window);
  DrawBox(tw.window, 'd');
  static const char kTitle[] = "Tempo/Offsets";
  const int title_col = kTempoWindowCols / 2 - int(sizeof kTitle + 1) / 2;
  PrintAt(tw.window, 0, title_col, "%c%s%c", kLeftTitleMark, kTitle, kRightTitleMark);
  return true;
}

// The tempo at Now, changed in the map under the interrupt mask (the card
// thread reads the map while the song plays) and then sent.
void ApplyTempo(const TempoWindow& tw) {
  MpuDisableIrq();
  const bool set = SetTempo(g_tempo, tw.now, tw.tempo, false);
  MpuRestoreIrq();
  if (!set) MELO_INTERNAL_ERROR("Tempo refused");
  SendTempoAt(g_tempo, tw.now, true);
}

void SendPreset() {
  const SongSettings& s = g_song.settings;
  MpuSetRelativeTempo(s.tempo_ratios[s.tempo_ratio_preset % 3]);
  RequestRedraw(kRedrawTempo);
}

// +1, -1, +10 or -10 on the current column; false when it leaves the range.
bool Step(TempoWindow& tw, int step) {
  if (tw.column == kTempoColumn) {
    const int tempo = tw.tempo + step;
    if (tempo < kMinTempo || tempo > kTempoMaxWindowTempo) return false;
    tw.tempo = tempo;
    ApplyTempo(tw);
    return true;
  }
  SongSettings& s = g_song.settings;
  uint8_t& ratio = s.tempo_ratios[s.tempo_ratio_preset % 3];
  const int value = ratio + step;
  if (value < 0 || value > 255) return false;
  ratio = uint8_t(value);
  SendPreset();
  return true;
}

}  // namespace

void TempoCommand() {
  SongSettings& s = g_song.settings;
  TempoWindow tw;
  tw.now = s.now;
  tw.tempo = TempoAt(g_tempo, tw.now);
  const int old_tempo = tw.tempo;
  uint8_t old_ratios[3];
  for (int i = 0; i < 3; ++i) old_ratios[i] = s.tempo_ratios[i];
  const uint8_t old_preset = s.tempo_ratio_preset;
  if (!Open(tw)) {
    MELO_INTERNAL_ERROR("Not enough memory");
    return;
  }
  // So that the tempo can be heard while it is set.
  const bool still = !g_song.playing && !g_song.recording;
  if (still) MpuSetMetronome(1);
  Message("TEMPO: +/- ]/[ change, Tab switches, Up/Down preset; Enter keeps, Esc restores");
  Draw(tw);
  PushEventMask(kEventKey);
  bool keep = false;
  for (bool open = true; open;) {
    switch (WaitForEvent()) {
      case kKeyTab:
      case kKeyShiftTab:
      case kKeyLeft:
      case kKeyRight:
        tw.column = tw.column == kTempoColumn ? kOffsetColumn : kTempoColumn;
        break;
      case '+': if (!Step(tw, 1)) Beep(); break;
      case '-': if (!Step(tw, -1)) Beep(); break;
      case ']': if (!Step(tw, 10)) Beep(); break;
      case '[': if (!Step(tw, -10)) Beep(); break;
      case kKeyUp: SelectTempoRatioPreset((s.tempo_ratio_preset + 2) % 3); break;
      case kKeyDown: SelectTempoRatioPreset((s.tempo_ratio_preset + 1) % 3); break;
      case kKeyEnter:
        keep = true;
        open = false;
        break;
      case kKeyEscape: open = false; break;
      default: Beep(); break;
    }
    if (open) Draw(tw);
  }
  PopEventMask();
  if (still) MpuSetMetronome(0);
  CloseWindow(tw.window);
  ClearMessage();
  bool changed = tw.tempo != old_tempo || s.tempo_ratio_preset != old_preset;
  for (int i = 0; i < 3; ++i) changed = changed || s.tempo_ratios[i] != old_ratios[i];
  if (keep) {
    if (changed) g_song.changed = true;
    RequestRedraw(uint16_t(kRedrawFileName | kRedrawTempo));
  } else {
    if (tw.tempo != old_tempo) {
      tw.tempo = old_tempo;
      ApplyTempo(tw);
    }
    for (int i = 0; i < 3; ++i) s.tempo_ratios[i] = old_ratios[i];
    SelectTempoRatioPreset(old_preset);
  }
  RefreshScreen();
}

}  // namespace melo
