/*
 * Shows the merged event list as a table with a cursor row and field, and lets keys and mouse move
 * through it, edit and audition. g_list holds the current event, g_state its window row and field,
 * and DrawView derives the visible rows from both. An edit runs from HandleKey through EditField
 * to an editor working on a copy, then Store passes the result to the edit layer and finds the
 * event again. OpenEventView must succeed before RunEventView does more than wait for an event.
 * While the song runs, an idle hook moves the list along with Now.
 */
#include "views/eventview.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "edit/eventedit.h"
#include "song/driverlink.h"
#include "song/errors.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/pitch.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/timefmt.h"
#include "song/tracks.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/helptopic.h"
#include "ui/input.h"
#include "ui/lineedit.h"
#include "ui/scrolllist.h"
#include "views/viewframe.h"

namespace melo {
namespace {

constexpr int kCtrlL = 12;
constexpr int kAuditionKey = '\t';

constexpr char kHeader[] = "                   TRK  CH  TIME                                             ";
constexpr char kNoFollowText[] = "NoFollow";
constexpr int kNoFollowColumn = 68;

constexpr uint8_t kRangeLead = 16;
constexpr uint8_t kRangeTrail = 17;
constexpr int kRangeLeadColumn = 17;
constexpr int kRangeTrailColumn = 65;

// Now ahead of the current event by more than this re-positions from scratch.
constexpr uint32_t kFollowJump = 480;

constexpr uint32_t kDoubleClickTicks = 9;
constexpr int kClockTickMs = 55;

// The values index kCells, and FieldCount relies on their order: an event uses the fields from 0
// up to its count, without gaps.
enum Field : int { kTrackField, kChannelField, kTimeField, kKindField, kData1Field, kData2Field, kData3Field };

struct FieldCell {
  int start;
  int width;
};
// Start column and width of each Field, in enum order. The texts written by FormatEventRow, the
// cursor, the entry fields and the mouse hit test all use these cells, so a moved column needs
// only a change here and in kHeader.
constexpr FieldCell kCells[] = {{19, 3}, {23, 3}, {28, 12}, {42, 6}, {50, 3}, {54, 3}, {58, 5}};
constexpr int kWheelWidth = 5;

constexpr int kFirstEventRow = 1;
constexpr int kRowColumns = kViewRowColumns;
constexpr int kBarColumn = kViewBarColumn;

const int kEntryEndKeys[] = {kKeyEnter, 0};

// The 16 text-mode colour numbers of the kinds Note .. Sysx.
constexpr uint8_t kKindColours[] = {7, 5, 2, 14, 9, 3, 4};

Window* g_window = nullptr;
EventList g_list;
// The row and field may be out of range between draws, for instance after the window or the event
// kind changed; Normalise brings them back.
EventViewState g_state = {0, 0};
bool g_space_auditions = false;
bool g_no_follow = false;
// The last deleted event, valid once g_deleted_full is set. It is never emptied, so PutBack can
// insert it several times.
Event g_deleted;
bool g_deleted_full = false;
IdleHook g_outer_idle = nullptr;
// Row and field of the last press on an event, for recognising a double click on the same cell; -1
// means that no press counts.
int g_left_row = -1, g_left_field = -1;

// Event rows below the header. It is at least 1 even without a window, so that Height() - 1 is a
// valid upper bound for the clamps.
int Height() { return g_window ? std::max(1, g_window->last_row + 1 - kFirstEventRow) : 1; }
bool Busy() { return g_song.playing || g_song.recording; }

bool IsKind(int kind) { return kind >= kNote && kind <= kSysx; }

// How many fields, counted from the track, the cursor may visit. The end row and unknown kinds
// stop after the kind field; a wheel event has one data field, because its two data bytes form a
// single value.
int FieldCount(const Event* e) {
  if (!e) return 4;
  switch (EventKindOf(*e)) {
    case kNote: return 7;
    case kKeyAft:
    case kControl: return 6;
    case kPatch:
    case kChanAft:
    case kWheel:
    case kSysx: return 5;
  }
  return 4;
}

// A wheel value needs five columns, 50 to 54, and so runs into the cell of the second data field,
// which wheel events do not have.
FieldCell CellOf(int field, const Event* e) {
  FieldCell cell = kCells[field];
  if (field == kData1Field && e && EventKindOf(*e) == kWheel) cell.width = kWheelWidth;
  return cell;
}

void NormalColour() { ViewNormalColour(g_window); }
void HighlightColour() { ViewHighlightColour(g_window); }
void CursorColour() { ViewCursorColour(g_window); }

// Row text ---------------------------------------------------------------

void Put(char* row, int col, const char* text) {
  for (int i = 0; text[i] && col + i < kBarColumn; ++i) row[col + i] = text[i];
}

// Builds a row of exactly kBarColumn characters plus the terminator; the bar column itself is left
// to DrawBar. A null event gives the end row, with the song end as its time and no track, channel
// or data.
void FormatEventRow(int track, const Event* e, char row[kRowColumns + 1]) {
  std::memset(row, ' ', kBarColumn);
  row[kBarColumn] = 0;
  char text[32];
  const uint32_t time = e ? EventTime(*e) : g_song.song_end;
  char time_text[kTimeTextSize];
  FormatTimeTo(g_tempo, g_meter, time, time_text);
  Put(row, kCells[kTimeField].start, time_text);
  if (!e) {
    Put(row, kCells[kKindField].start, "EndAll");
    return;
  }
  // Both ends of the range count as inside: an event exactly at from or at thru gets the marks.
  if (time >= g_song.from && time <= g_song.thru) {
    row[kRangeLeadColumn] = char(kRangeLead);
    row[kRangeTrailColumn] = char(kRangeTrail);
  }
  const int kind = EventKindOf(*e);
  std::snprintf(text, sizeof text, "%3d", track + 1);
  Put(row, kCells[kTrackField].start, text);
  // Channels are stored as 0 to 15 and shown as 1 to 16. In a Sysx event the low status bits are
  // not shown as a channel.
  if (kind == kSysx) std::snprintf(text, sizeof text, "N/A");
  else std::snprintf(text, sizeof text, "%3d", EventChannel(*e) + 1);
  Put(row, kCells[kChannelField].start, text);
  const char* name = EventKindName(kind);
  Put(row, kCells[kKindField].start, name ? name : "?");
  const int d1 = kCells[kData1Field].start, d2 = kCells[kData2Field].start, d3 = kCells[kData3Field].start;
  auto number = [&](int col, const char* format, int value) {
    std::snprintf(text, sizeof text, format, value);
    Put(row, col, text);
  };
  switch (kind) {
    case kNote:
      Put(row, d1, PitchToText(e->data1 & 127));
      number(d2, "%3d", e->data2);
      std::snprintf(text, sizeof text, "%5u", unsigned(EventDuration(*e)));
      Put(row, d3, text);
      break;
    case kKeyAft:
      Put(row, d1, PitchToText(e->data1 & 127));
      number(d2, "%3d", e->data2);
      break;
    case kControl:
      number(d1, "%3d", e->data1);
      number(d2, "%3d", e->data2);
      break;
    case kPatch:
    case kChanAft:
    case kSysx: number(d1, "%3d", e->data1); break;
    // data1 holds the low and data2 the high seven bits, with 8192 as the centre: bytes 100 and 64
    // give 64 * 128 + 100 = 8292, shown as 100.
    case kWheel: number(d1, "%5d", Join14(e->data1, e->data2) - 8192); break;
  }
}

// Drawing ----------------------------------------------------------------

// Keeps the cursor row inside the window and the field inside the row.
void Normalise() {
  g_state.row = std::clamp(g_state.row, 0, Height() - 1);
  g_state.field = std::clamp(g_state.field, 0, FieldCount(CurrentListEvent(g_list)) - 1);
}

// The cells of the bar between its two arrows; zero or negative in a window of one or two rows,
// which ThumbMoved has to allow for.
int BarCells() { return Height() - 2; }
int ThumbRow() {
  const uint32_t total = ListedEventCount(g_list);
  return ViewBarThumbRow(kFirstEventRow, Height(), std::min<uint64_t>(ListRowNumber(g_list), total), total);
}

void DrawBar() { DrawViewBar(g_window, kFirstEventRow, Height(), ThumbRow()); }

// Draws one row in layers, each printed over the last: the whole row, the kind in its own colour,
// then the cursor cell. The cursor must come last, or the kind colour would hide it when it stands
// on the kind field.
void DrawRow(int row, const EventList& at, bool beyond_end) {
  const int window_row = kFirstEventRow + row;
  NormalColour();
  if (beyond_end) {
    PrintAt(g_window, window_row, 0, "%-*s", kBarColumn, "");
    return;
  }
  const Event* e = CurrentListEvent(at);
  char text[kRowColumns + 1];
  FormatEventRow(CurrentListTrack(at), e, text);
  const bool current = row == g_state.row;
  if (current) HighlightColour();
  PrintAt(g_window, window_row, 0, "%s", text);
  const FieldCell kind_cell = kCells[kKindField];
  if (e && IsKind(EventKindOf(*e))) {
    SetWindowColours(g_window, kKindColours[EventKindOf(*e) - kNote], Colours(kViewColours).background);
    PrintAt(g_window, window_row, kind_cell.start, "%.*s", kind_cell.width, text + kind_cell.start);
  }
  if (current) {
    const FieldCell cell = CellOf(g_state.field, e);
    CursorColour();
    PrintAt(g_window, window_row, cell.start, "%.*s", cell.width, text + cell.start);
  }
  NormalColour();
}

void DrawView() {
  if (!g_window) return;
  Normalise();
  NormalColour();
  PrintAt(g_window, 0, 0, "%-*s", kRowColumns, kHeader);
  if (g_no_follow) {
    HighlightColour();
    PrintAt(g_window, 0, kNoFollowColumn, "%s", kNoFollowText);
    NormalColour();
  }
  // The rows above the cursor are the events before the current one; near
  // the first event the cursor moves up instead.
  EventList at = g_list;
  int back = 0;
  while (back < g_state.row && StepEventListBack(at)) ++back;
  g_state.row = back;
  bool beyond_end = false;
  for (int row = 0; row < Height(); ++row) {
    DrawRow(row, at, beyond_end);
    // A failed step means that the row just drawn was the end row; the rows below it are blanked.
    if (!beyond_end && !StepEventList(at)) beyond_end = true;
  }
  DrawBar();
  ShowWindow(g_window);
}

// Movement ---------------------------------------------------------------

// Now follows the current event (the song end on the end row), so the
// position window and the other views show the same place.
void NowToCurrent() {
  const Event* e = CurrentListEvent(g_list);
  GoToTime(e ? EventTime(*e) : g_song.song_end);
}

// The cursor moves down the window until it reaches the bottom row; from then on its row stays and
// the list scrolls beneath it. MoveUp does the same towards the top.
void MoveDown() {
  if (!StepEventList(g_list)) return;
  if (g_state.row < Height() - 1) ++g_state.row;
}

void MoveUp() {
  if (!StepEventListBack(g_list)) return;
  if (g_state.row > 0) --g_state.row;
}

// Moves the current event by a window's height and leaves the cursor row alone. At either end of
// the list the paging stops early, and after PageUp DrawView moves the cursor up if too few events
// precede it.
void PageDown() {
  for (int i = 0; i < Height(); ++i)
    if (!StepEventList(g_list)) break;
}

void PageUp() {
  for (int i = 0; i < Height(); ++i)
    if (!StepEventListBack(g_list)) break;
}

void GoHome() {
  PositionEventList(g_list, 0);
  g_state.row = 0;
}

void GoEnd() {
  // Row numbers start at 0, so the number equal to the event count is the end row.
  PositionAtRowNumber(g_list, ListedEventCount(g_list));
  g_state.row = Height() - 1;
}

// The list again after the tracks or their events changed behind the view:
// the same event when it is still in its place, the end row when that was
// shown, else the first event at Now.
void Rebuild() {
  const bool was_end = g_list.end_row;
  const Event* shown = CurrentListEvent(g_list);
  // The event is copied before the list is built anew, since its old place may hold something else
  // by now. Afterwards the pointer only tells whether an event was shown.
  const Event event = shown ? *shown : Event{};
  const int track = CurrentListTrack(g_list);
  const uint32_t position = g_list.count ? g_list.entries[g_list.current].position : 0;
  BuildEventList(g_list);
  if (shown) {
    for (int i = 0; i < g_list.count; ++i) {
      const Stream& s = g_song.tracks[g_list.entries[i].track].events;
      if (g_list.entries[i].track != track || position >= s.count) continue;
      // The event is looked for only at its old index in its track. If it has shifted or changed,
      // the search ends and the list goes to Now instead.
      if (std::memcmp(StreamEvents(s) + position, &event, sizeof event) != 0) break;
      PositionAtEvent(g_list, i, position);
      return;
    }
  }
  if (was_end && !shown) {
    PositionAtRowNumber(g_list, ListedEventCount(g_list));
    return;
  }
  PositionEventList(g_list, g_song.settings.now);
}

// Editing ----------------------------------------------------------------

int EntryRow() { return kFirstEventRow + g_state.row; }

// Puts the edited event back through the edit layer and keeps it current.
void Store(const Event& changed) {
  const Event* e = CurrentListEvent(g_list);
  if (!e || std::memcmp(e, &changed, sizeof changed) == 0) return;
  const int entry = g_list.current;
  const int track = g_list.entries[entry].track;
  // Compared before the change, because e points into the stream and may no longer be valid after
  // it.
  const bool moved = EventTime(*e) != EventTime(changed);
  uint32_t index = 0;
  if (!ChangeTrackEvent(track, g_list.entries[entry].position, changed, &index)) return;
  // A new time can move the event past its neighbours, so the list is set to the index the edit
  // layer reports and not to the old one.
  PositionAtEvent(g_list, entry, index);
  if (moved) NowToCurrent();
}

// A step that would leave the range is refused as a whole, not cut short.
int StepWithin(int value, int delta, int low, int high) {
  const int result = value + delta;
  return result >= low && result <= high ? result : value;
}

// The new value of a 7-bit field for + - [ ]: tens stop short of the top
// and land on 0 at the bottom.
int SevenBitStep(int key, int value) {
  switch (key) {
    case '+': return StepWithin(value, 1, 0, 127);
    case '-': return StepWithin(value, -1, 0, 127);
    case '[': return std::max(0, value - 10);
    case ']': return value <= 117 ? value + 10 : value;
  }
  return value;
}

// An unsigned entry in the field's cell; false when cancelled.
bool EnterNumber(int field, const Event* e, unsigned low, unsigned high, unsigned* value) {
  const FieldCell cell = CellOf(field, e);
  const int width = UnsignedFieldWidth(high);
  uint16_t entered = uint16_t(*value);
  CursorColour();
  const int key = EnterUnsignedNumber(g_window, &entered, EntryRow(), std::max(0, cell.start + cell.width - width),
                                      low, high, false, kEntryEndKeys);
  NormalColour();
  if (key == 0 || key == kMouseEventKey) return false;
  *value = entered;
  return true;
}

// The signed twin of EnterNumber, used for the wheel; both bounds and the value must fit in 16
// bits.
bool EnterSigned(int field, const Event* e, int low, int high, int* value) {
  const FieldCell cell = CellOf(field, e);
  const int width = SignedFieldWidth(low, high);
  int16_t entered = int16_t(*value);
  CursorColour();
  const int key = EnterSignedNumber(g_window, &entered, EntryRow(), std::max(0, cell.start + cell.width - width),
                                    low, high, false, kEntryEndKeys);
  NormalColour();
  if (key == 0 || key == kMouseEventKey) return false;
  *value = entered;
  return true;
}

bool EndsPitchEntry(int key) { return key == kKeyEnter || key == kKeyEscape || key == kMouseEventKey; }

void ShowPlayedPitch(int key) {
  CursorColour();
  PrintAt(g_window, EntryRow(), kCells[kData1Field].start, "%-3s", PitchToText(key & 127));
  NormalColour();
  ShowWindow(g_window);
}

// The key field: a note played on the MIDI keyboard (the last one before
// Return counts, Escape keeps the old key), or a pitch typed by name
// ("C#4") in the key's cell when a key comes first; false when cancelled
// or not a pitch (beeped).
bool EnterPitch(int value, int* pitch) {
  int16_t played = int16_t(value & 127);
  const int end = FollowMidiKey(&played, EndsPitchEntry, ShowPlayedPitch);
  // A nonzero end is the key that finished playing on the MIDI keyboard, and only Return accepts
  // the note. Zero means that typing began, so the name entry below takes over.
  if (end != 0) {
    if (end != kKeyEnter) return false;
    *pitch = played & 127;
    return true;
  }
  char text[8];
  PitchToTextTo(value & 127, text);
  LineEditOptions options;
  options.width = 3;
  options.end_keys = kEntryEndKeys;
  // The old pitch stands in the field at first, but the first typed character replaces it, so a
  // new name needs no deleting.
  options.replace_on_first_key = true;
  CursorColour();
  const int key = EditLine(g_window, text, EntryRow(), kCells[kData1Field].start, options);
  NormalColour();
  if (key == 0 || key == kMouseEventKey) return false;
  const int entered = TextToPitch(text, false);
  if (entered < 0 || entered > 127) {
    Beep();
    return false;
  }
  *pitch = entered;
  return true;
}

// Single steps are refused at 1 and 16, while steps of ten are cut to them: ']' takes channel 9 to
// 16.
void EditChannel(Event& e, int key) {
  if (EventKindOf(e) == kSysx) {
    Beep();
    return;
  }
  int channel = EventChannel(e) + 1;
  switch (key) {
    case kKeyEnter: {
      unsigned value = unsigned(channel);
      if (!EnterNumber(kChannelField, &e, 1, 16, &value)) return;
      channel = int(value);
      break;
    }
    case '+': channel = StepWithin(channel, 1, 1, 16); break;
    case '-': channel = StepWithin(channel, -1, 1, 16); break;
    case '[': channel = std::max(1, channel - 10); break;
    case ']': channel = std::min(16, channel + 10); break;
  }
  // Only the low four bits change, so the event keeps its kind: status 0x93 is channel 4, and '+'
  // makes it 0x94, channel 5.
  e.status = uint8_t((e.status & 0xF0) | (channel - 1));
}

// Time stays within 0 to kMaxTick whichever key is used. An entered time is checked while still
// signed, since a negative one would turn into a huge tick once converted. The brackets move by
// beats of the meter.
void EditTime(Event& e, int key) {
  uint32_t time = EventTime(e);
  switch (key) {
    case kKeyEnter: {
      int32_t entered = int32_t(time);
      CursorColour();
      const int end = EnterTime(g_window, &entered, EntryRow(), kCells[kTimeField].start, kEntryEndKeys);
      NormalColour();
      if (end == 0 || end == kMouseEventKey) return;
      if (entered < 0 || uint32_t(entered) > kMaxTick) {
        Beep();
        return;
      }
      time = uint32_t(entered);
      break;
    }
    case '+':
      if (time < kMaxTick) ++time;
      break;
    case '-':
      if (time > 0) --time;
      break;
    case '[': time = PreviousBeat(g_meter, time); break;
    case ']': {
      const uint32_t next = NextBeat(g_meter, time);
      if (next <= kMaxTick) time = next;
      break;
    }
  }
  SetEventTime(e, time);
}

void EditKind(Event& e, int key) {
  if (key == '[' || key == ']') return;
  int kind = EventKindOf(e);
  // An unknown kind is set just outside the range, so that the step below lands on Sysx for '-'
  // and on Note for the other keys.
  if (!IsKind(kind)) kind = key == '-' ? kSysx + 1 : kNote - 1;
  // The kinds are consecutive, and the step wraps at both ends. The low status bits and the data
  // bytes are kept, so stepping on through the kinds and back gives the same event again.
  if (key == '-') kind = kind == kNote ? kSysx : kind - 1;
  else kind = kind >= kSysx ? kNote : kind + 1;
  e.status = uint8_t((kind << 4) | (e.status & 15));
}

void EditKey(Event& e, int key) {
  int value = e.data1 & 127;
  switch (key) {
    case kKeyEnter:
      if (!EnterPitch(value, &value)) return;
      break;
    case '+': value = StepWithin(value, 1, 0, 127); break;
    case '-': value = StepWithin(value, -1, 0, 127); break;
    // The brackets step by an octave. Downwards the key is cut to 0, losing its note name, as from
    // 5 to 0; upwards a step past 127 is refused, so 115 becomes 127 and 116 stays.
    case '[': value = std::max(0, value - 12); break;
    case ']':
      if (value <= 115) value += 12;
      break;
  }
  e.data1 = uint8_t(value);
}

void EditWheel(Event& e, int key) {
  int value = Join14(e.data1, e.data2) - 8192;
  switch (key) {
    case kKeyEnter:
      if (!EnterSigned(kData1Field, &e, -8191, 8191, &value)) return;
      break;
    case '+': value = StepWithin(value, 1, -8191, 8191); break;
    case '-': value = StepWithin(value, -1, -8191, 8191); break;
    // Near the bottom the big step lands on the wheel's lowest value.
    case '[': value = std::max(-8192, value - 100); break;
    case ']':
      if (value < 8091) value += 100;
      break;
  }
  // Adding 8192 undoes the shift made for display, so the bytes again hold a number from 0 to
  // 16383: 100 becomes 8292, stored as 100 and 64.
  e.data1 = Low7(value + 8192);
  e.data2 = High7(value + 8192);
}

void EditBank(Event& e, int key) {
  int value = e.data1;
  switch (key) {
    case kKeyEnter: {
      // The old value is brought into range first, so that the entry does not start with a slot
      // number beyond the last one.
      unsigned entered = unsigned(std::min(value, kSysxSlotCount - 1));
      if (!EnterNumber(kData1Field, &e, 0, kSysxSlotCount - 1, &entered)) return;
      value = int(entered);
      break;
    }
    case '+': value = StepWithin(value, 1, 0, kSysxSlotCount - 1); break;
    case '-': value = StepWithin(value, -1, 0, kSysxSlotCount - 1); break;
    case '[':
      if (value > 9) value -= 10;
      break;
    case ']':
      if (value < 54) value += 10;
      break;
  }
  e.data1 = uint8_t(value);
}

void EditByte(uint8_t& byte, int field, const Event& e, int key) {
  int value = byte;
  if (key == kKeyEnter) {
    unsigned entered = unsigned(value & 127);
    if (!EnterNumber(field, &e, 0, 127, &entered)) return;
    value = int(entered);
  } else {
    value = SevenBitStep(key, value);
  }
  byte = uint8_t(value);
}

// Steps down stop at 1, so 16 and anything shorter become 1 with '['. A duration of 0 can only be
// typed, and '-' leaves it at 0. Steps up that would pass 65535, the largest 16-bit value, are
// refused.
void EditDuration(Event& e, int key) {
  unsigned value = EventDuration(e);
  switch (key) {
    case kKeyEnter:
      if (!EnterNumber(kData3Field, &e, 0, 65535, &value)) return;
      break;
    case '+':
      if (value < 65535) ++value;
      break;
    case '-':
      if (value > 1) --value;
      break;
    case '[': value = value < 16 ? 1 : value - 15; break;
    case ']':
      if (value + 15 <= 65535) value += 15;
      break;
  }
  SetEventDuration(e, uint16_t(value));
}

// The editors change a copy, and Store decides whether anything happened. The track field cannot
// be edited, and the end row has no event to edit. For the first data field the editor follows
// from the kind.
void EditField(int key) {
  const Event* current = CurrentListEvent(g_list);
  if (!current) return;
  Event e = *current;
  const int kind = EventKindOf(e);
  switch (g_state.field) {
    case kTrackField: return;
    case kChannelField: EditChannel(e, key); break;
    case kTimeField: EditTime(e, key); break;
    case kKindField: EditKind(e, key); break;
    case kData1Field:
      if (kind == kNote || kind == kKeyAft) EditKey(e, key);
      else if (kind == kWheel) EditWheel(e, key);
      else if (kind == kSysx) EditBank(e, key);
      else EditByte(e.data1, kData1Field, e, key);
      break;
    case kData2Field: EditByte(e.data2, kData2Field, e, key); break;
    case kData3Field: EditDuration(e, key); break;
  }
  Store(e);
}

// Insert, delete, put back -----------------------------------------------

// The entry of a track in the list (the current track is always listed).
int EntryOf(int track) {
  for (int i = 0; i < g_list.count; ++i)
    if (g_list.entries[i].track == track) return i;
  return -1;
}

// Inserts at the event's own time, which both callers set to Now, and makes the new event current
// if its track is listed.
void InsertAtNow(int track, const Event& e) {
  uint32_t index = 0;
  if (!InsertTrackEventInTime(track, e, &index)) {
    ReportError("Not enough memory", "Cannot insert a new event");
    return;
  }
  const int entry = EntryOf(track);
  if (entry >= 0) PositionAtEvent(g_list, entry, index);
}

void InsertEventHere() {
  if (g_list.count == 0) return;
  const Event* e = CurrentListEvent(g_list);
  if (!e) {
    const uint32_t now = g_song.settings.now;
    const uint32_t beat = TicksPerBeatAt(g_meter, now);
    // On the end row there is no event to copy, so a default note is made at Now. It lasts one
    // tick less than a beat: a beat of 120 ticks gives 119, and a beat of 0 gives 0.
    const Event note = MakeEvent(now, kNote << 4, 60, 64, uint16_t(std::min<uint32_t>(beat ? beat - 1 : 0, 65535)));
    InsertAtNow(CurrentListTrack(g_list), note);
    return;
  }
  // Copied first, because the insertion can move the events in memory. The duplicate has the same
  // time and track, and the list stays at the same index.
  const Event copy = *e;
  const int entry = g_list.current;
  const uint32_t index = g_list.entries[entry].position;
  if (!InsertTrackEvent(g_list.entries[entry].track, index, copy)) {
    ReportError("Not enough memory", "Cannot insert a new event");
    return;
  }
  PositionAtEvent(g_list, entry, index);
}

void DeleteCurrent() {
  if (!CurrentListEvent(g_list)) return;
  const int entry = g_list.current;
  Event removed;
  if (!DeleteTrackEvent(g_list.entries[entry].track, g_list.entries[entry].position, &removed)) return;
  // Kept only after the deletion succeeded, so a failed one does not replace the event that
  // PutBack would insert.
  g_deleted = removed;
  g_deleted_full = true;
  // The entry's position now holds its next event.
  ClampEventList(g_list);
}

void PutBack() {
  if (!g_deleted_full || g_list.count == 0) {
    Beep();
    return;
  }
  Event e = g_deleted;
  // The event returns at Now and in the current track, which need not be where it was deleted.
  SetEventTime(e, g_song.settings.now);
  InsertAtNow(CurrentListTrack(g_list), e);
}

// Audition ---------------------------------------------------------------

struct Sounding {
  bool on = false;
  int port = 0;
  uint8_t status = 0;
  uint8_t key = 0;
};
Sounding g_sounding;

// A note message with velocity 0 ends the note in MIDI, so the same status and key are sent again.
// Does nothing when no note sounds, so it can be called at every exit.
void EndSound() {
  if (!g_sounding.on) return;
  const uint8_t off[3] = {g_sounding.status, g_sounding.key, 0};
  g_sounding.on = false;
  Driver().send_now(g_sounding.port, off, 3);
}

// Folds a transposed key back into range without changing its note name: -1 becomes 11, and 130
// becomes 130 % 12 + 108 = 118.
int ClampKey(int key) {
  if (key < 0) return ((key % 12) + 12) % 12;
  if (key > 127) return key % 12 + 108;
  return key;
}

// Sends the current event as the track plays it; false when it cannot.
bool Sound() {
  const Event* current = CurrentListEvent(g_list);
  if (!current || Busy() || !DriverPresent()) return false;
  const Event e = *current;
  const Track& t = g_song.tracks[CurrentListTrack(g_list)];
  const int port = t.port & 7;
  const int kind = EventKindOf(e);
  if (!IsKind(kind)) return false;
  if (kind == kSysx) {
    // The mask keeps the slot number within 0 to kSysxSlotCount - 1, whatever byte the event
    // holds.
    Driver().send_sysx_slot(e.data1 & (kSysxSlotCount - 1));
    return true;
  }
  // A forced channel of the track replaces the event's own; a negative value means that none is
  // forced.
  const int channel = t.forced_channel >= 0 ? t.forced_channel & 15 : EventChannel(e);
  const uint8_t status = uint8_t((kind << 4) | channel);
  uint8_t bytes[3] = {status, uint8_t(e.data1 & 127), uint8_t(e.data2 & 127)};
  if (kind == kNote) {
    bytes[1] = uint8_t(ClampKey((e.data1 & 127) + t.key_plus));
    // At least 1, because velocity 0 would end the note instead of starting it.
    bytes[2] = uint8_t(std::clamp((e.data2 & 127) + t.vel_plus, 1, 127));
    // Records the key as sent, after the transposition, so that EndSound ends the note that was
    // really started. Only notes need this.
    g_sounding = {true, port, status, bytes[1]};
  }
  // Patch and channel aftertouch messages carry one data byte, the others sent here two.
  Driver().send_now(port, bytes, kind == kPatch || kind == kChanAft ? 2 : 3);
  return true;
}

// The next key while an auditioned event sounds, or 0 when none has come
// for kAuditionReleaseTicks: the wait is bounded, so that the note ends
// even though the terminal never reports the key's release.
int KeyWhileSounding() {
  const uint32_t since = ClockTicks();
  for (;;) {
    if (KeyWaiting()) return ReadKey();
    if (ClockTicks() - since > kAuditionReleaseTicks) return 0;
    WaitForKey(kClockTickMs);
  }
}

// A terminal reports presses only: each auto-repeat of the key stands for a
// release and a new press, and the note ends when no repeat has come for
// kAuditionReleaseTicks or at once on another key. With Space each release
// steps to the next event, so holding it plays the events one by one.
// Returns the other key that ended it (for the key loop), or 0.
int Audition(int key) {
  if (!Sound()) {
    Beep();
    return 0;
  }
  const bool steps = key == ' ';
  for (;;) {
    DrawView();
    const int next = KeyWhileSounding();
    // The note ends before the list steps on. A wait that ran out returns 0, which differs from
    // the audition key and so ends the loop below.
    EndSound();
    if (steps) {
      MoveDown();
      NowToCurrent();
    }
    if (next != key) return next;
    if (!Sound()) return 0;
  }
}

// The mouse --------------------------------------------------------------

int FieldAt(int col, const Event* e) {
  // Searches from the right for the last field starting at or before the column, so a gap belongs
  // to the field on its left: column 40 is the time field. Fields the event lacks are skipped.
  for (int f = FieldCount(e) - 1; f > 0; --f)
    if (col >= kCells[f].start) return f;
  return kTrackField;
}

int EventRowAt(int screen_row) {
  const int row = screen_row - g_window->screen_row - kFirstEventRow;
  return row >= 0 && row < Height() ? row : -1;
}

// Moves the cursor to a row of the window, stepping the list along.
void GoToRow(int row) {
  while (g_state.row < row && StepEventList(g_list)) ++g_state.row;
  while (g_state.row > row && StepEventListBack(g_list)) --g_state.row;
}

void ThumbMoved(const MouseReport& event, void*) {
  const int cells = BarCells();
  // The extra 1 skips the up arrow. Dragging past either end of the bar holds at its first or last
  // cell.
  const int cell = std::clamp(event.row - g_window->screen_row - kFirstEventRow - 1, 0, std::max(0, cells - 1));
  const uint32_t total = ListedEventCount(g_list);
  // The first cell stands for row 0 and the last for the end row: with 21 cells and 200 events,
  // cell 10 gives 10 * 200 / 20 = 100. The product is taken in 64 bits so that it cannot overflow.
  const uint32_t number = cells > 1 ? uint32_t(uint64_t(cell) * total / uint32_t(cells - 1)) : 0;
  PositionAtRowNumber(g_list, number);
  g_state.row = 0;
  DrawView();
}

void BarPress(int row) {
  switch (ViewBarPartAt(row, kFirstEventRow, Height(), ThumbRow())) {
    case kBarUpArrow: MoveUp(); break;
    case kBarDownArrow: MoveDown(); break;
    case kBarAboveThumb: PageUp(); break;
    case kBarBelowThumb: PageDown(); break;
    case kBarThumb: FollowMouseUntil(kEventRelease1, ThumbMoved, nullptr); break;
  }
}

// False when the event leaves the view: a press outside the window.
bool HandleMouse() {
  const MouseReport event = LastMouseEvent();
  int row, col;
  if (!MouseInWindow(g_window, event, &row, &col)) return false;
  if (event.kind != kEventPress1) return true;
  const int event_row = EventRowAt(event.row);
  if (event_row < 0) return true;
  if (col == kBarColumn) {
    // A press on the bar breaks a double click, so the next press on an event counts as a first
    // one.
    g_left_row = -1;
    BarPress(event_row);
    NowToCurrent();
    return true;
  }
  // The list must move before the field is worked out, since the fields depend on the event in the
  // clicked row. A press below the end row lands on the end row.
  GoToRow(event_row);
  const int field = FieldAt(col, CurrentListEvent(g_list));
  const bool same = g_state.row == g_left_row && field == g_left_field;
  g_left_row = g_state.row;
  g_left_field = field;
  g_state.field = field;
  NowToCurrent();
  DrawView();
  // A second press on the same cell within the time opens the field for typing; any other press
  // goes on to DragEdits.
  if (same && MouseDoubleClick(1, kDoubleClickTicks)) {
    EditField(kKeyEnter);
    return true;
  }
  DragEdits(EditField, DrawView);
  return true;
}

// Following Now ------------------------------------------------------------

void FollowNow() {
  if (!g_window || g_no_follow || !Busy()) return;
  const uint32_t now = g_song.settings.now;
  const Event* e = CurrentListEvent(g_list);
  const uint32_t at = e ? EventTime(*e) : g_song.song_end;
  // Nothing to do when the current event is exactly at Now, or when the end row is shown and Now
  // has reached the song end.
  if (e ? at == now : now >= at) return;
  if (at > now || now - at > kFollowJump || !e) {
    PositionEventList(g_list, now);
  } else {
    // Short distances are stepped, so the cursor moves down the window with the music until it
    // reaches the bottom row. The loop ends at the first event not before Now, or on the end row.
    while ((e = CurrentListEvent(g_list)) && EventTime(*e) < now) {
      StepEventList(g_list);
      if (g_state.row < Height() - 1) ++g_state.row;
    }
  }
  DrawView();
}

void FollowingIdle() {
  // The hook that was set before the view ran still gets its turn, ahead of the view's own work.
  if (g_outer_idle) g_outer_idle();
  FollowNow();
}

// The key loop -------------------------------------------------------------

bool Movement(int key) {
  switch (key) {
    case kKeyUp: MoveUp(); break;
    case kKeyDown: MoveDown(); break;
    case kKeyPgUp: PageUp(); break;
    case kKeyPgDn: PageDown(); break;
    case kKeyHome: GoHome(); break;
    case kKeyEnd: GoEnd(); break;
    default: return false;
  }
  NowToCurrent();
  return true;
}

// True when the view handled the key; *next receives a key that ended an
// audition, to be handled as if just typed.
bool HandleKey(int key, int* next) {
  *next = 0;
  // Tested before Busy, so that following can be switched while the song runs.
  if (key == kCtrlL) {
    g_no_follow = !g_no_follow;
    return true;
  }
  // While the song runs the view only follows: any other key leaves it.
  if (Busy()) return false;
  if (Movement(key)) return true;
  switch (key) {
    case kKeyLeft:
      if (g_state.field > 0) --g_state.field;
      break;
    case kKeyRight:
      if (g_state.field < FieldCount(CurrentListEvent(g_list)) - 1) ++g_state.field;
      break;
    case kKeyEnter:
    case '+':
    case '-':
    case '[':
    case ']': EditField(key); break;
    case kKeyInsert: InsertEventHere(); break;
    case kKeyDelete: DeleteCurrent(); break;
    case '.': PutBack(); break;
    case ' ':
      // Without the setting, Space auditions only when one of the two low bits of ShiftState() is
      // set. Otherwise it counts as not handled and goes back to the caller of RunEventView.
      if (!g_space_auditions && !(ShiftState() & 3)) return false;
      *next = Audition(key);
      break;
    case kAuditionKey: *next = Audition(key); break;
    case kMouseEventKey: return HandleMouse();
    default: return false;
  }
  return true;
}

// g_window is set only after both checks, and until then the view counts as closed. The cursor
// field is kept from the last time, while the row starts at the top with the first event at or
// after Now.
bool OpenEventView(Window* window) {
  if (!ViewWindowFits(window, kFirstEventRow)) return false;
  BuildEventList(g_list);
  if (g_list.count == 0) {
    ReportError("No tracks are selected.", "Select at least one track.");
    return false;
  }
  g_window = window;
  g_left_row = -1;
  PositionEventList(g_list, g_song.settings.now);
  g_state.row = 0;
  NormalColour();
  ClearWindow(g_window);
  DrawView();
  return true;
}

// Runs until a key is not handled and returns that key for the caller to act on. Help topic, event
// mask and idle hook are set on entry and put back on the way out, so the loop must be left by
// break and not by a return.
int RunEventView() {
  if (!g_window) return WaitForEvent();
  PushHelpTopic("EVENT VIEW");
  PushEventMask(kEventKey | kEventPress1);
  g_outer_idle = CurrentIdleHook();
  SetIdleHook(FollowingIdle);
  int key = 0;
  for (;;) {
    // Commands of the main loop may have changed the tracks since the last run.
    Rebuild();
    DrawView();
    key = WaitForEvent();
    int next = 0;
    bool handled = HandleKey(key, &next);
    // A key that ended an audition is handled at once, without waiting for another. It replaces
    // key, so that if it is not handled it is the one returned.
    while (handled && next != 0) {
      key = next;
      DrawView();
      handled = HandleKey(key, &next);
    }
    if (!handled) break;
  }
  EndSound();
  SetIdleHook(g_outer_idle);
  g_outer_idle = nullptr;
  PopEventMask();
  PopHelpTopic();
  return key;
}

void RefreshEventView() {
  if (!g_window) return;
  Rebuild();
  DrawView();
}

// Ends any sounding note first. With g_window null, drawing, refreshing and following do nothing
// until the view is opened again.
void LeaveEventView() {
  EndSound();
  g_window = nullptr;
}

const ViewRoutines kEventViewRoutines = {OpenEventView, RunEventView, LeaveEventView, RefreshEventView,
                                         RefreshEventView};

}  // namespace

const ViewRoutines& EventViewRoutines() { return kEventViewRoutines; }

// The caller may write any row and field through this reference; the next DrawView brings them
// into range.
EventViewState& EventViewPosition() { return g_state; }

const EventList& EventViewList() { return g_list; }

void SetEventViewSpaceAuditions(bool on) { g_space_auditions = on; }

bool EventViewFollowsNow() { return !g_no_follow; }

}  // namespace melo
