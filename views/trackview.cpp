#include "views/trackview.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "edit/trackcmds.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/lineedit.h"
#include "ui/message.h"
#include "ui/scrolllist.h"
#include "views/viewframe.h"

namespace melo {
namespace {

constexpr int kCtrlA = 1;
constexpr int kCtrlN = 14;
constexpr int kCtrlT = 20;
constexpr int kCtrlZ = 26;
constexpr int kAltZ = AltLetterKey('Z');

constexpr uint8_t kSelectedLead = 16;
constexpr uint8_t kSelectedTrail = 17;
constexpr uint8_t kCurrentLead = 26;
constexpr uint8_t kCurrentTrail = 27;

constexpr char kHeader[] = " Num Name            Name2           P Loop Key+ Vel+ Offset Pt Ch Pat Events";
constexpr char kNoName[] = "---------------";
constexpr int kNameWidth = 15;

// Two presses on one cell within this many clock ticks are a double click.
constexpr uint32_t kDoubleClickTicks = 9;

enum Column : int {
  kNumColumn,
  kNameColumn,
  kName2Column,
  kStatusColumn,
  kLoopColumn,
  kKeyColumn,
  kVelColumn,
  kOffsetColumn,
  kPortColumn,
  kChannelColumn,
  kPatchColumn,
  kEventsColumn,
};
constexpr int kLastCursorColumn = kPatchColumn;

struct ColumnCell {
  int start;
  int width;
};
// Where each column stands in a row, as the row format places it.
constexpr ColumnCell kCells[] = {{1, 3},  {5, 15}, {21, 15}, {37, 1}, {39, 4}, {44, 4},
                           {49, 4}, {54, 6}, {61, 2},  {64, 2}, {67, 3}, {71, 5}};

// The window's first row holds the header, the track rows follow; the
// scroll bar takes the last column beside them.
constexpr int kFirstTrackRow = 1;
constexpr int kRowColumns = kViewRowColumns;
constexpr int kBarColumn = kViewBarColumn;

const int kEntryEndKeys[] = {kKeyEnter, 0};

Window* g_window = nullptr;
TrackViewState g_state = {0, 0, 0};
bool g_space_selects = false;
void (*g_set_expansion)(bool on) = nullptr;
// The cell of the last left press and the track of the last right press,
// so that only two presses on the same place make a double click.
int g_left_track = -1, g_left_column = -1, g_right_track = -1;

int Height() { return g_window ? g_window->last_row + 1 - kFirstTrackRow : 1; }
int LastTop() { return std::max(0, kTrackCount - Height()); }
int CurrentTrack() { return g_state.top + g_state.row; }
bool Busy() { return g_song.playing || g_song.recording; }

// Keeps the state inside the window and the table, and the song's current
// track equal to the cursor's; when another part moved the current track,
// the window follows it.
void Normalise() {
  const int height = Height();
  g_state.column = std::clamp(g_state.column, 0, kLastCursorColumn);
  g_state.top = std::clamp(g_state.top, 0, LastTop());
  g_state.row = std::clamp(g_state.row, 0, std::min(height, kTrackCount - g_state.top) - 1);
  const int current = std::clamp(int(g_song.current_track), 0, kTrackCount - 1);
  if (current != CurrentTrack()) {
    g_state.top = std::clamp(current - g_state.row, 0, LastTop());
    g_state.row = current - g_state.top;
  }
  g_song.current_track = static_cast<uint16_t>(CurrentTrack());
}

void SetPosition(int top, int row) {
  g_state.top = top;
  g_state.row = row;
  g_song.current_track = static_cast<uint16_t>(CurrentTrack());
}

void NormalColour() { ViewNormalColour(g_window); }
void HighlightColour() { ViewHighlightColour(g_window); }
void CursorColour() { ViewCursorColour(g_window); }

void FormatRow(int track, char* text, size_t size) {
  const Track& t = g_song.tracks[track];
  const bool selected = TrackSelected(track);
  const bool current = track == CurrentTrack();
  const char lead = static_cast<char>(selected ? kSelectedLead : current ? kCurrentLead : ' ');
  const char trail = static_cast<char>(selected ? kSelectedTrail : current ? kCurrentTrail : ' ');
  const char status = (t.flags & kTrackArchived) ? 'a' : (t.flags & kTrackMuted) ? 'm' : 'P';
  char channel[8] = "--";
  if (t.forced_channel >= 0) std::snprintf(channel, sizeof channel, "%d", t.forced_channel + 1);
  char patch[8] = "---";
  if (t.patch >= 0) std::snprintf(patch, sizeof patch, "%d", t.patch);
  // Names longer than the column (from a file) are cut so the row keeps its shape.
  std::snprintf(text, size, "%c%3u %-15.15s %-15.15s %c %4d %+4d %+4d %+6d %2u %2s %3s %5u%c", lead,
                unsigned(track + 1), t.name ? t.name : kNoName, t.name2 ? t.name2 : kNoName, status,
                int(t.loop_count), int(t.key_plus), int(t.vel_plus), int(t.time_offset), unsigned(t.port + 1),
                channel, patch, unsigned(t.events.count), trail);
}

void DrawRow(int row) {
  const int window_row = kFirstTrackRow + row;
  const int track = g_state.top + row;
  NormalColour();
  if (track >= kTrackCount) {
    PrintAt(g_window, window_row, 0, "%-*s", kBarColumn, "");
    return;
  }
  char text[kRowColumns + 16];
  FormatRow(track, text, sizeof text);
  const bool current = track == CurrentTrack();
  if (current || TrackSelected(track)) HighlightColour();
  PrintAt(g_window, window_row, 0, "%-*.*s", kBarColumn, kBarColumn, text);
  if (current) {
    const ColumnCell& cell = kCells[g_state.column];
    CursorColour();
    PrintAt(g_window, window_row, cell.start, "%.*s", cell.width, text + cell.start);
  }
  NormalColour();
}

// The scroll bar: an arrow at each end and the thumb on the cells between.
int BarCells() { return Height() - 2; }
int ThumbRow() { return ViewBarThumbRow(kFirstTrackRow, Height(), uint64_t(g_state.top), uint64_t(LastTop())); }
int TopAtBarCell(int cell) {
  const int cells = BarCells();
  if (cells <= 1) return 0;
  cell = std::clamp(cell, 0, cells - 1);
  return (cell * LastTop() + (cells - 1) / 2) / (cells - 1);
}

void DrawBar() { DrawViewBar(g_window, kFirstTrackRow, Height(), ThumbRow()); }

void DrawView() {
  if (!g_window) return;
  Normalise();
  NormalColour();
  PrintAt(g_window, 0, 0, "%-*s", kRowColumns, kHeader);
  for (int row = 0; row < Height(); ++row) DrawRow(row);
  DrawBar();
  ShowWindow(g_window);
}

void MarkChanged() {
  g_song.changed = true;
  RequestRedraw(kRedrawFileName | kRedrawView);
}

// Movement --------------------------------------------------------------

void GoHome() { SetPosition(0, 0); }
void GoEnd() { SetPosition(LastTop(), std::min(Height(), kTrackCount) - 1); }

void MoveUp() {
  if (g_state.row > 0) {
    SetPosition(g_state.top, g_state.row - 1);
  } else if (g_state.top > 0) {
    SetPosition(g_state.top - 1, 0);
  }
}

void MoveDown() {
  if (CurrentTrack() >= kTrackCount - 1) return;
  if (g_state.row < Height() - 1) {
    SetPosition(g_state.top, g_state.row + 1);
  } else {
    SetPosition(g_state.top + 1, g_state.row);
  }
}

void PageUp() {
  if (g_state.top < Height()) {
    GoHome();
  } else {
    SetPosition(g_state.top - Height(), g_state.row);
  }
}

void PageDown() {
  if (g_state.top + 2 * Height() > kTrackCount) {
    GoEnd();
  } else {
    SetPosition(g_state.top + Height(), g_state.row);
  }
}

// Scrolls the window by one line, the cursor keeping its row. False at the end.
bool ScrollBy(int delta) {
  const int top = std::clamp(g_state.top + delta, 0, LastTop());
  if (top == g_state.top) return false;
  SetPosition(top, g_state.row);
  return true;
}

void GoToTrack(int track) {
  const int height = Height();
  if (track < g_state.row) {
    SetPosition(0, track);
  } else if (track >= kTrackCount - height) {
    SetPosition(LastTop(), track - LastTop());
  } else {
    SetPosition(track - g_state.row, g_state.row);
  }
}

// Cell editing ----------------------------------------------------------

int EntryRow() { return kFirstTrackRow + g_state.row; }
// A number field stands right-aligned in its cell, as the number is shown.
int EntryColumn(int column, int field_width) {
  const ColumnCell& cell = kCells[column];
  return std::max(0, cell.start + cell.width - field_width);
}

// The entries draw in the window's colour: the cursor's, so the field
// stands where the cell was.
int EnterSigned(int column, int16_t* value, int low, int high) {
  CursorColour();
  const int col = EntryColumn(column, SignedFieldWidth(low, high));
  const int key = EnterSignedNumber(g_window, value, EntryRow(), col, low, high, false, kEntryEndKeys);
  NormalColour();
  return key;
}

int EnterUnsigned(int column, uint16_t* value, unsigned low, unsigned high) {
  CursorColour();
  const int col = EntryColumn(column, UnsignedFieldWidth(high));
  const int key = EnterUnsignedNumber(g_window, value, EntryRow(), col, low, high, false, kEntryEndKeys);
  NormalColour();
  return key;
}

void EditName(char*& field, int column) {
  char text[kNameWidth + 1] = "";
  if (field) std::snprintf(text, sizeof text, "%s", field);
  CursorColour();
  if (g_set_expansion) g_set_expansion(false);
  const int key = EditTextField(g_window, text, EntryRow(), kCells[column].start, kNameWidth, 0, kEntryEndKeys);
  if (g_set_expansion) g_set_expansion(true);
  NormalColour();
  if (key == 0) return;
  TrimText(text);
  if (std::strcmp(text, field ? field : "") == 0) return;
  if (!SetTrackName(field, text)) Beep();
  MarkChanged();
}

// Steps a value by delta within low..high; the value stays when the step
// would leave the range (refuse) or is cut to the range (clamp).
enum class AtLimit { kRefuse, kClamp };
int Step(int value, int delta, int low, int high, AtLimit limit) {
  const int result = value + delta;
  if (result >= low && result <= high) return result;
  return limit == AtLimit::kClamp ? std::clamp(result, low, high) : value;
}

// The new value goes in through the field's setter, since the card's
// thread reads the track while the song plays.
template <typename T>
bool Apply(const Track& t, T field, int value, void (*set)(int track, T value)) {
  if (field == static_cast<T>(value)) return false;
  set(static_cast<int>(&t - g_song.tracks), static_cast<T>(value));
  MarkChanged();
  return true;
}

// The new value of a numeric cell for + - [ ], or the old one.
int SteppedValue(int key, int value, int low, int high, int big, AtLimit big_limit) {
  switch (key) {
    case '+': return Step(value, 1, low, high, AtLimit::kRefuse);
    case '-': return Step(value, -1, low, high, AtLimit::kRefuse);
    case ']': return big ? Step(value, big, low, high, big_limit) : value;
    case '[': return big ? Step(value, -big, low, high, big_limit) : value;
  }
  return value;
}

void EditStatus(Track& t, int key) {
  if (t.flags & kTrackArchived) {
    Beep();
    return;
  }
  bool muted = t.flags & kTrackMuted;
  if (key == kKeyEnter) muted = !muted;
  else if (key == '+') muted = false;
  else if (key == '-') muted = true;
  if (muted == ((t.flags & kTrackMuted) != 0)) return;
  SetTrackFlag(static_cast<int>(&t - g_song.tracks), kTrackMuted, muted);
  MarkChanged();
}

void EditLoop(Track& t, int key) {
  if (Busy()) {
    Beep();
    return;
  }
  int value = t.loop_count;
  if (key == kKeyEnter) {
    uint16_t entered = t.loop_count;
    if (EnterUnsigned(kLoopColumn, &entered, 1, 9999) == 0) return;
    value = entered;
  } else if (key == ']') {
    // The big step up stops short of the top rather than landing on it.
    if (value < 9989) value += 10;
  } else {
    value = SteppedValue(key, value, 1, 9999, 10, AtLimit::kClamp);
  }
  Apply(t, t.loop_count, value, SetTrackLoopCount);
}

void EditKeyPlus(Track& t, int key) {
  int value = t.key_plus;
  if (key == kKeyEnter) {
    int16_t entered = t.key_plus;
    if (EnterSigned(kKeyColumn, &entered, -127, 127) == 0) return;
    value = entered;
  } else {
    value = SteppedValue(key, value, -127, 127, 12, AtLimit::kRefuse);
  }
  Apply(t, t.key_plus, value, SetTrackKeyPlus);
}

void EditVelPlus(Track& t, int key) {
  int value = t.vel_plus;
  if (key == kKeyEnter) {
    int16_t entered = t.vel_plus;
    if (EnterSigned(kVelColumn, &entered, -127, 127) == 0) return;
    value = entered;
  } else {
    value = SteppedValue(key, value, -127, 127, 10, AtLimit::kClamp);
  }
  Apply(t, t.vel_plus, value, SetTrackVelPlus);
}

// While the song runs the offset may only grow: a later start cannot make
// the transport miss events it has already passed.
void EditOffset(Track& t, int key) {
  if (Busy() && (key == kKeyEnter || key == '-' || key == '[')) {
    Beep();
    return;
  }
  int value = t.time_offset;
  if (key == kKeyEnter) {
    int16_t entered = t.time_offset;
    if (EnterSigned(kOffsetColumn, &entered, -32767, 32767) == 0) return;
    value = entered;
  } else if (key == ']') {
    if (value <= 32757) value += 10;
  } else {
    // The big step down stops at the bottom of the range.
    value = SteppedValue(key, value, -32767, 32767, 10, AtLimit::kClamp);
  }
  Apply(t, t.time_offset, value, SetTrackTimeOffset);
}

void EditPort(Track& t, int key) {
  if (Busy()) {
    Beep();
    return;
  }
  int value = t.port;
  if (key == kKeyEnter) {
    uint16_t entered = uint16_t(t.port + 1);
    if (EnterUnsigned(kPortColumn, &entered, 1, 8) == 0) return;
    value = entered - 1;
  } else {
    value = SteppedValue(key, value, 0, 7, 0, AtLimit::kRefuse);
  }
  Apply(t, t.port, value, SetTrackPort);
}

void EditChannel(Track& t, int key) {
  int value = t.forced_channel;
  if (key == kKeyEnter) {
    uint16_t entered = uint16_t(t.forced_channel + 1);
    if (EnterUnsigned(kChannelColumn, &entered, 0, 16) == 0) return;
    value = int(entered) - 1;
  } else {
    value = SteppedValue(key, value, -1, 15, 10, AtLimit::kClamp);
  }
  Apply(t, t.forced_channel, value, SetTrackForcedChannel);
}

void EditPatch(int track, int key) {
  Track& t = g_song.tracks[track];
  int value = t.patch;
  if (key == kKeyEnter) {
    int16_t entered = t.patch;
    if (EnterSigned(kPatchColumn, &entered, -1, 127) == 0) return;
    value = entered;
  } else {
    value = SteppedValue(key, value, -1, 127, 10, AtLimit::kClamp);
  }
  if (Apply(t, t.patch, value, SetTrackPatch) && !Busy()) SendTrackPatch(track);
}

void EditCell(int key) {
  const int track = CurrentTrack();
  Track& t = g_song.tracks[track];
  switch (g_state.column) {
    case kNumColumn:
      if (key == kKeyEnter) {
        uint16_t entered = uint16_t(track + 1);
        if (EnterUnsigned(kNumColumn, &entered, 1, kTrackCount) != 0) GoToTrack(entered - 1);
      }
      break;
    case kNameColumn:
      if (key == kKeyEnter) EditName(t.name, kNameColumn);
      break;
    case kName2Column:
      if (key == kKeyEnter) EditName(t.name2, kName2Column);
      break;
    case kStatusColumn:
      if (key != '[' && key != ']') EditStatus(t, key);
      break;
    case kLoopColumn: EditLoop(t, key); break;
    case kKeyColumn: EditKeyPlus(t, key); break;
    case kVelColumn: EditVelPlus(t, key); break;
    case kOffsetColumn: EditOffset(t, key); break;
    case kPortColumn: EditPort(t, key); break;
    case kChannelColumn: EditChannel(t, key); break;
    case kPatchColumn: EditPatch(track, key); break;
  }
}

// Ins and Del -----------------------------------------------------------

void InsertTrack() {
  if (Busy() || !InsertEmptyTrack(CurrentTrack())) {
    Beep();
    return;
  }
  MarkChanged();
}

void DeleteTrack() {
  if (Busy()) {
    Beep();
    return;
  }
  const int track = CurrentTrack();
  if (!TrackIsBlank(track) && AskYesNo("Kill this track? (You cannot \"Undo\" later!!!)", 1) != 1) return;
  DeleteTrackRecord(track);
  MarkChanged();
}

// The mouse -------------------------------------------------------------

int ColumnAt(int col) {
  for (int c = kLastCursorColumn; c > 0; --c)
    if (col >= kCells[c].start) return c;
  return kNumColumn;
}

// The window row of a screen row, -1 outside the track rows.
int TrackRowAt(int screen_row) {
  const int row = screen_row - g_window->screen_row - kFirstTrackRow;
  return row >= 0 && row < Height() ? row : -1;
}

// The thumb follows the pointer; the cursor stays on the top row.
void ThumbMoved(const MouseReport& event, void*) {
  const int cell = event.row - g_window->screen_row - kFirstTrackRow - 1;
  SetPosition(TopAtBarCell(cell), 0);
  DrawView();
}

void BarPress(int row) {
  switch (ViewBarPartAt(row, kFirstTrackRow, Height(), ThumbRow())) {
    case kBarUpArrow:
      if (!ScrollBy(-1)) GoHome();
      break;
    case kBarDownArrow:
      if (!ScrollBy(1)) GoEnd();
      break;
    case kBarAboveThumb: PageUp(); break;
    case kBarBelowThumb: PageDown(); break;
    case kBarThumb: FollowMouseUntil(kEventRelease1, ThumbMoved, nullptr); break;
  }
}

void LeftPress(const MouseReport& event) {
  const int col = event.col - g_window->screen_col;
  const int row = TrackRowAt(event.row);
  if (row < 0) return;
  if (col == kBarColumn) {
    g_left_track = -1;
    BarPress(row);
    return;
  }
  const int track = g_state.top + row;
  if (track >= kTrackCount) {
    g_left_track = -1;
    Beep();
    return;
  }
  const int column = ColumnAt(col);
  const bool same_cell = track == g_left_track && column == g_left_column;
  g_left_track = track;
  g_left_column = column;
  SetPosition(g_state.top, row);
  g_state.column = column;
  DrawView();
  if (same_cell && MouseDoubleClick(1, kDoubleClickTicks)) {
    EditCell(kKeyEnter);
    return;
  }
  DragEdits(EditCell, DrawView);
}

struct SelectDrag {
  bool former;  // the pressed track's state before the press
  int last_row;
};

void SelectDragMoved(const MouseReport& moved, void* context) {
  SelectDrag& drag = *static_cast<SelectDrag*>(context);
  const int now_row = std::clamp(moved.row - g_window->screen_row - kFirstTrackRow, 0, Height() - 1);
  // Rows the pointer jumped over were passed over too.
  const int step = now_row > drag.last_row ? 1 : -1;
  for (int r = drag.last_row; r != now_row + step; r += step) {
    const int t = g_state.top + r;
    if (t < kTrackCount && TrackSelected(t) == drag.former) SelectTrack(t, !drag.former);
    if (r == now_row) break;
  }
  drag.last_row = now_row;
  DrawView();
}

// A press toggles the track; while the button is held every track the
// pointer passes over that still has the pressed track's former state
// takes the new one.
void RightPress(const MouseReport& event) {
  const int row = TrackRowAt(event.row);
  if (row < 0 || event.col - g_window->screen_col == kBarColumn) return;
  const int track = g_state.top + row;
  if (track >= kTrackCount) return;
  const bool twice = track == g_right_track && MouseDoubleClick(2, kDoubleClickTicks);
  g_right_track = track;
  if (twice) {
    SelectAllTracks(false);
    SelectTrack(track, true);
    return;
  }
  const bool former = TrackSelected(track);
  SelectTrack(track, !former);
  DrawView();
  SelectDrag drag = {former, row};
  FollowMouseUntil(kEventRelease2, SelectDragMoved, &drag);
}

// False when the event leaves the view: a press outside the window.
bool HandleMouse() {
  const MouseReport event = LastMouseEvent();
  int row, col;
  if (!MouseInWindow(g_window, event, &row, &col)) return false;
  if (event.kind == kEventPress1) {
    LeftPress(event);
  } else if (event.kind == kEventPress2) {
    g_left_track = -1;
    RightPress(event);
  }
  return true;
}

// The key loop -----------------------------------------------------------

void ToggleCurrent() { ToggleTrackSelection(CurrentTrack()); }

// True when the view handled the key.
bool HandleKey(int key) {
  switch (key) {
    case kKeyUp: MoveUp(); break;
    case kKeyDown: MoveDown(); break;
    case kKeyPgUp: PageUp(); break;
    case kKeyPgDn: PageDown(); break;
    case kKeyHome: GoHome(); break;
    case kKeyEnd: GoEnd(); break;
    case kKeyLeft:
      if (g_state.column > 0) --g_state.column;
      break;
    case kKeyRight:
      if (g_state.column < kLastCursorColumn) ++g_state.column;
      break;
    case kCtrlZ: ScrollBy(1); break;
    case kAltZ: ScrollBy(-1); break;
    case kKeyEnter:
    case '+':
    case '-':
    case '[':
    case ']': EditCell(key); break;
    case ',': ToggleCurrent(); break;
    case ' ':
      // Bits 0 and 1 of the shift flags are the two Shift keys.
      if (!g_space_selects && !(ShiftState() & 3)) return false;
      ToggleCurrent();
      break;
    case kCtrlA: SelectAllTracks(true); break;
    case kCtrlN:
    case '.': SelectAllTracks(false); break;
    case kCtrlT: InvertTrackSelection(); break;
    case '/': SoloTrack(CurrentTrack()); break;
    case '*': UnsoloTracks(); break;
    case kKeyInsert: InsertTrack(); break;
    case kKeyDelete: DeleteTrack(); break;
    case kMouseEventKey: return HandleMouse();
    default: return false;
  }
  return true;
}

bool OpenTrackView(Window* window) {
  if (!ViewWindowFits(window, kFirstTrackRow)) return false;
  g_window = window;
  g_left_track = g_right_track = -1;
  NormalColour();
  ClearWindow(g_window);
  DrawView();
  return true;
}

int RunTrackView() {
  if (!g_window) return WaitForEvent();
  PushHelpTopic("TRACK VIEW");
  PushEventMask(kEventKey | kEventPress1 | kEventPress2);
  int key = 0;
  for (;;) {
    // Commands of the main loop may have changed any track since the last run.
    DrawView();
    key = WaitForEvent();
    if (!HandleKey(key)) break;
  }
  PopEventMask();
  PopHelpTopic();
  return key;
}

void LeaveTrackView() { g_window = nullptr; }

const ViewRoutines kTrackViewRoutines = {OpenTrackView, RunTrackView, LeaveTrackView, DrawView, DrawView};

}  // namespace

const ViewRoutines& TrackViewRoutines() { return kTrackViewRoutines; }

TrackViewState& TrackViewPosition() { return g_state; }

void SetTrackViewSpaceSelects(bool on) { g_space_selects = on; }

void SetTrackViewExpansionSwitch(void (*set_expansion)(bool on)) { g_set_expansion = set_expansion; }

}  // namespace melo
