// The dialog is one table: the six kind rows with their Not, Min and Max
// fields in three column groups, the channel, beat and tick block on the
// right, and the Reset button. Where the frames of neighbouring fields meet,
// fixed labels of single box-drawing characters join them into one grid;
// they are worked out once from the frames themselves.
#include "shell/filterdialog.h"

#include <cstdint>
#include <vector>

#include "song/timebase.h"
#include "ui/dialog.h"

namespace melo {

namespace {

constexpr int kKindCount = 8;
constexpr int16_t kWheelShift = 8192;

// The filter being edited and the kind flags spread from its mask.
EventFilter* g_editing = nullptr;
int16_t g_kind_flags[kKindCount];

// The variables of the value items, in table order.
std::vector<void*> g_values;

DialogButton g_reset[] = {{"Reset", 0, 18, 1, 1, nullptr, 0, 0}};

enum Group : uint8_t { kLeft, kMiddle, kRight };
constexpr int kNotCol[] = {17, 39, 61};
constexpr int kMinCol[] = {20, 42, 64};
constexpr int kMaxCol[] = {27, 49, 70};
constexpr int kCaptionCol[] = {14, 36, 58};

struct RangeField {
  int row;
  Group group;
  const char* caption;
  FilterEntry entry;
  uint16_t kind;  // DI_KEY, DI_INT or DI_UINT
  int16_t minimum, maximum;
};

constexpr int16_t kNoTickLimit = 0;  // replaced by the time base's
constexpr RangeField kRangeFields[] = {
    {3, kLeft, "Key", kFilterNoteKey, DI_KEY, 0, 127},
    {3, kMiddle, "Vel", kFilterNoteVelocity, DI_INT, 0, 127},
    {3, kRight, "Dur", kFilterNoteDuration, DI_UINT, 0, -1},
    {5, kLeft, "Key", kFilterKeyAftKey, DI_KEY, 0, 127},
    {5, kMiddle, "Val", kFilterKeyAftValue, DI_INT, 0, 127},
    {7, kLeft, "Num", kFilterControlNumber, DI_INT, 0, 127},
    {7, kMiddle, "Val", kFilterControlValue, DI_INT, 0, 127},
    {9, kLeft, "Num", kFilterPatchNumber, DI_INT, 0, 127},
    {11, kLeft, "Amt", kFilterChanAftAmount, DI_INT, 0, 127},
    {13, kLeft, "Val", kFilterWheelValue, DI_INT, -kWheelShift, kWheelShift},
};

struct BlockField {
  int row;
  const char* label;
  FilterEntry entry;
  int16_t minimum, maximum;
};
constexpr BlockField kBlockFields[] = {
    {11, "Y:Chan", kFilterChannel, 1, 16},
    {14, "Beat  ", kFilterBeat, 1, 99},
    {17, "Tick  ", kFilterTick, 0, kNoTickLimit},
};
constexpr int kBlockMinCol = 50;
constexpr int kBlockMaxCol = 66;

const char* const kKindLabels[] = {"Note", "KeyAft", "Control", "Patch", "Z:ChnAft", "Wheel"};
constexpr int kKindRows[] = {3, 5, 7, 9, 11, 13};

// Box-drawing characters of code page 437, by the lines that leave a cell.
enum Lines : uint8_t { kUp = 1, kDown = 2, kLeftLine = 4, kRightLine = 8 };
char JoinCharacter(uint8_t lines) {
  switch (lines) {
    case kUp | kDown | kLeftLine | kRightLine: return static_cast<char>(197);
    case kUp | kDown | kRightLine: return static_cast<char>(195);
    case kUp | kDown | kLeftLine: return static_cast<char>(180);
    case kLeftLine | kRightLine | kDown: return static_cast<char>(194);
    case kLeftLine | kRightLine | kUp: return static_cast<char>(193);
    default: return 0;
  }
}

int FrameWidth(uint16_t kind) {
  switch (kind) {
    case DI_KEY: return 4;
    case DI_UINT: return 6;
    default: return 7;
  }
}

struct Frame {
  int top, bottom, left, right;
};

int LabelLength(const char* label) {
  int n = 0;
  while (label[n]) ++n;
  return n;
}

// The joining labels where two or more frames share a cell of their edges.
void AddJoins(std::vector<DialogItem>& items, const std::vector<Frame>& frames) {
  constexpr int kRows = 22, kCols = 79;
  static uint8_t lines[kRows][kCols];
  static uint8_t count[kRows][kCols];
  for (auto& row : lines)
    for (uint8_t& cell : row) cell = 0;
  for (auto& row : count)
    for (uint8_t& cell : row) cell = 0;
  for (const Frame& f : frames) {
    for (int r = f.top; r <= f.bottom; ++r) {
      for (int c = f.left; c <= f.right; ++c) {
        const bool edge_row = r == f.top || r == f.bottom;
        const bool edge_col = c == f.left || c == f.right;
        if (!edge_row && !edge_col) continue;
        uint8_t l = 0;
        if (edge_row) l |= (c > f.left ? kLeftLine : 0) | (c < f.right ? kRightLine : 0);
        if (edge_col) l |= (r > f.top ? kUp : 0) | (r < f.bottom ? kDown : 0);
        lines[r][c] |= l;
        ++count[r][c];
      }
    }
  }
  static char texts[kRows][kCols][2];
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (count[r][c] < 2) continue;
      const char join = JoinCharacter(lines[r][c]);
      if (!join) continue;
      texts[r][c][0] = join;
      texts[r][c][1] = 0;
      items.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(c), texts[r][c], DI_LABEL, 0, 0, nullptr});
    }
  }
}

void AddLabel(std::vector<DialogItem>& items, int row, int col, const char* text) {
  items.push_back({static_cast<uint8_t>(row), static_cast<uint8_t>(col), text, DI_LABEL, 0, 0, nullptr});
}

// The table and, in the same order, which variable each value item edits.
enum class Variable : uint8_t { kKindFlag, kInvert, kMinimum, kMaximum };
struct Binding {
  Variable what;
  int index;  // kind number or range entry
};

std::vector<DialogItem> g_items;
std::vector<Binding> g_bindings;
DialogTable g_table = {"", 22, 79, 0, nullptr};
int g_tick_item[2] = {-1, -1};  // the tick range's Min and Max items

void AddValue(uint16_t kind, int row, int col, const char* label, int16_t minimum, int16_t maximum, Binding binding,
              std::vector<Frame>* frames) {
  g_items.push_back({static_cast<uint8_t>(row), static_cast<uint8_t>(col), label, kind, minimum, maximum, nullptr});
  g_bindings.push_back(binding);
  if (frames && kind != DI_CHECK) {
    const int left = col + LabelLength(label);
    frames->push_back({row - 1, row + 1, left, left + FrameWidth(kind)});
  }
}

void BuildTable() {
  if (!g_items.empty()) return;
  std::vector<Frame> frames;
  for (int k = 0; k < 6; ++k) AddValue(DI_CHECK, kKindRows[k], 1, kKindLabels[k], 0, 1, {Variable::kKindFlag, k}, nullptr);
  for (const RangeField& f : kRangeFields) {
    AddValue(DI_CHECK, f.row, kNotCol[f.group], "", 0, 1, {Variable::kInvert, f.entry}, nullptr);
    AddValue(f.kind, f.row, kMinCol[f.group], "", f.minimum, f.maximum, {Variable::kMinimum, f.entry}, &frames);
    AddValue(f.kind, f.row, kMaxCol[f.group], "", f.minimum, f.maximum, {Variable::kMaximum, f.entry}, &frames);
  }
  for (const BlockField& f : kBlockFields) {
    if (f.entry == kFilterTick) g_tick_item[0] = static_cast<int>(g_items.size());
    AddValue(DI_INT, f.row, kBlockMinCol, f.label, f.minimum, f.maximum, {Variable::kMinimum, f.entry}, &frames);
    if (f.entry == kFilterTick) g_tick_item[1] = static_cast<int>(g_items.size());
    AddValue(DI_INT, f.row, kBlockMaxCol, "", f.minimum, f.maximum, {Variable::kMaximum, f.entry}, &frames);
  }
  g_items.push_back({18, 1, "", DI_BUTTONS, 1, 0, g_reset});
  AddLabel(g_items, 1, 1, "Pass");
  for (int g = 0; g < 3; ++g) {
    AddLabel(g_items, 1, kNotCol[g], "Not");
    AddLabel(g_items, 1, kMinCol[g] + 1, "Min");
    AddLabel(g_items, 1, kMaxCol[g] + 1, "Max");
  }
  for (const RangeField& f : kRangeFields) AddLabel(g_items, f.row, kCaptionCol[f.group], f.caption);
  AddJoins(g_items, frames);
  g_table.count = static_cast<int16_t>(g_items.size());
  g_table.items = g_items.data();
}

void* VariableOf(const Binding& b) {
  FilterRange& r = g_editing->ranges[b.index];
  switch (b.what) {
    case Variable::kKindFlag: return &g_kind_flags[b.index];
    case Variable::kInvert: return &r.invert;
    case Variable::kMinimum: return &r.minimum;
    case Variable::kMaximum: return &r.maximum;
  }
  return nullptr;
}

// Shown: the wheel around its centre, the channel from 1, the invert flags
// as 0 or 1.
void Spread(EventFilter& f) {
  for (int k = 0; k < kKindCount; ++k) g_kind_flags[k] = (f.kinds >> k) & 1;
  for (FilterRange& r : f.ranges) r.invert = r.invert ? 1 : 0;
  FilterRange& wheel = f.ranges[kFilterWheelValue];
  wheel.minimum = static_cast<uint16_t>(wheel.minimum - kWheelShift);
  wheel.maximum = static_cast<uint16_t>(wheel.maximum - kWheelShift);
  FilterRange& channel = f.ranges[kFilterChannel];
  channel.minimum = static_cast<uint16_t>(channel.minimum + 1);
  channel.maximum = static_cast<uint16_t>(channel.maximum + 1);
}

void Gather(EventFilter& f) {
  uint8_t kinds = 0;
  for (int k = 0; k < kKindCount; ++k) kinds = static_cast<uint8_t>(kinds | ((g_kind_flags[k] ? 1 : 0) << k));
  f.kinds = kinds;
  FilterRange& wheel = f.ranges[kFilterWheelValue];
  wheel.minimum = static_cast<uint16_t>(wheel.minimum + kWheelShift);
  wheel.maximum = static_cast<uint16_t>(wheel.maximum + kWheelShift);
  FilterRange& channel = f.ranges[kFilterChannel];
  channel.minimum = static_cast<uint16_t>(channel.minimum - 1);
  channel.maximum = static_cast<uint16_t>(channel.maximum - 1);
}

int OnButton(int code, int) {
  if (code != 'R') return kCallbackContinue;
  ResetEventFilter(*g_editing);
  Spread(*g_editing);
  return kCallbackRedraw;
}

}  // namespace

int EditEventFilter(EventFilter& filter, const char* prompt) {
  BuildTable();
  // The tick within a beat reaches a whole note at the current time base.
  const int16_t top = static_cast<int16_t>(LargestTickInBeat());
  for (int item : g_tick_item) g_items[item].maximum = top;
  g_table.title = prompt ? prompt : "";
  g_editing = &filter;
  Spread(filter);
  g_values.clear();
  for (const Binding& b : g_bindings) g_values.push_back(VariableOf(b));
  const int result =
      RunDialogWithValues(&g_table, OnButton, g_values.data(), static_cast<int>(g_values.size()));
  Gather(filter);
  g_editing = nullptr;
  return result;
}

}  // namespace melo
