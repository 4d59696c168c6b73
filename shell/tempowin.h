// The Tempo/Offsets window (Settings > Tempo, Ctrl-F5): the tempo in effect
// at Now and the three tempo ratio presets, changed a step at a time and
// heard at once.
//
// 10 rows x 40 columns, centred, titled "Tempo/Offsets". Tab, Shift-Tab,
// Left and Right switch between the tempo and the presets; + and - change
// the current one by 1, ] and [ by 10 (the tempo within 8..240, a preset
// within 0..255; a step that would leave the range beeps and changes
// nothing); Up and Down choose the previous or next preset (wrapping), which
// becomes the selected one at once. Enter keeps everything; Escape puts back
// the tempo, the presets and the selected preset as they were. While the
// window is open and the transport stands still, the metronome clicks.
#pragma once

namespace melo {

constexpr int kTempoWindowRows = 10;
constexpr int kTempoWindowCols = 40;
constexpr int kTempoMaxWindowTempo = 240;

void TempoCommand();

}  // namespace melo
