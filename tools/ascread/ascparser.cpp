/*
 * Turns the text form of a song into the records of a work file. AsciiToWork resets the shared
 * parse state, writes the file header and hands header lines to ReadSection, which picks a reader
 * by section type. Track, stream, map and sysex readers fill the song's own globals and let an
 * Append call serialise them; the others build a few bytes themselves. Syntax errors are reported
 * and counted while reading goes on, but a fatal one sets g_fatal and ends the main loop. A reader
 * must leave the first line it has not used as the current one, because the main loop looks there
 * next.
 */
#include "tools/ascread/ascparser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/songreset.h"
#include "files/workfile.h"
#include "song/heapmem.h"
#include "song/meter.h"
#include "song/stream.h"
#include "song/sysxslots.h"
#include "song/tempo.h"
#include "song/tracks.h"
#include "tools/ascwrite/ascformat.h"

namespace melo {
namespace {

// Stored as the loop count of a track whose loop field is not zero; a zero field stores 1.
constexpr uint16_t kLoopedCount = 9999;

// ---------------------------------------------------------------- state

std::string_view g_text;
// Start of the next unread line in g_text. It ends up one past the size when the last line has no
// newline, so it is compared with <, never !=.
size_t g_pos = 0;
unsigned long g_line_number = 0;  // physical lines read, blank and comment lines included
std::string g_line;               // the current line, comment and blanks removed
// False once the text has run out. g_line still holds the last line then, so test this before
// trusting g_line.
bool g_has_line = false;
int g_errors = 0;
// Set by Fatal and cleared only when a new read starts. Code that may have reported an error
// checks it before going on.
bool g_fatal = false;
bool g_has_end = false;
int g_sections = 0;
// Borrowed from the caller of AsciiToWork, as is g_messages; both are null between reads.
std::vector<uint8_t>* g_out = nullptr;
const AscReadMessages* g_messages = nullptr;

// What a line that fails leaves in the fields it did not give: the values
// of the previous line of the same kind.
struct TrackLine {
  std::string name, name2;
  uint32_t on = 0, loop = 0, key_plus = 0, vel_plus = 0, port = 0, channel = 0;
};
// Kept at file level so that a [TRACK] section can inherit from the one before it. Event, meter
// and tempo lines are locals of their readers, so they inherit only within one section.
TrackLine g_track_line;

struct EventLine {
  uint32_t channel = 0, time = 0;
  // Starts at a real table entry, so EventOf can follow the pointer even if the first line of a
  // stream is rejected.
  const AscEventKind* kind = &kAscEventKinds[0];
  uint32_t data[3] = {};
};

struct MeterLine {
  uint32_t measure = 0, beats = 0, unit = 0;
};
struct TempoLine {
  uint32_t time = 0, tempo = 0;
};

void Message(const std::string& text) {
  if (g_messages->err != nullptr) g_messages->err(text.c_str(), g_messages->context);
}

// Only reports and raises the flag; control returns to the caller, which has to leave by itself.
void Fatal(const char* message, const char* item) {
  Message(std::string("ERROR: ") + message + ", " + item + "\n");
  g_fatal = true;
}

// Counts the error, and the one that reaches kMaxSyntaxErrors also becomes fatal. Any call may
// therefore set g_fatal, which is why callers test it afterwards.
void Syntax(const char* message, std::string_view offending) {
  Message("SYNTAX ERROR line " + std::to_string(g_line_number) + ": " + message + "\n " + std::string(offending) +
          "\n");
  if (++g_errors >= kMaxSyntaxErrors) Fatal("Too many errors", "Aborting.");
}

void NoMemory() { Fatal("Not enough memory", ""); }

// ---------------------------------------------------------------- lines

std::string_view Trimmed(std::string_view s) {
  // Only spaces are cut here, not tabs. A line of nothing but tabs therefore counts as non-empty,
  // and Items later finds no items in it.
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A semicolon starts a comment, except inside a quoted name: a name may
// hold one, and the writer writes names as they are.
std::string_view WithoutComment(std::string_view s) {
  // Each quote flips the state, so in 1 "a;b" "c" ; note only the second semicolon starts the
  // comment. After an unpaired quote the rest of the line is kept, semicolons included.
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == ';' && !quoted) return s.substr(0, i);
  }
  return s;
}

// Moves to the next line that is not empty once its comment and blanks are
// removed; false at the end of the text. Lines may be of any length.
bool Next() {
  g_has_line = false;
  while (g_pos < g_text.size()) {
    size_t end = g_text.find('\n', g_pos);
    if (end == std::string_view::npos) end = g_text.size();
    std::string_view raw = g_text.substr(g_pos, end - g_pos);
    g_pos = end + 1;
    ++g_line_number;
    // Takes off the carriage return of a CR LF line end; Trimmed would leave it on the last item.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = Trimmed(WithoutComment(raw));
    if (line.empty()) continue;
    // Overwrites the text that earlier views of g_line point into. Items or names needed after a
    // call to Next must be copied first.
    g_line.assign(line);
    g_has_line = true;
    return true;
  }
  return false;
}

// Indexing [0] is valid because Next never stores an empty line. Only the opening bracket is
// tested; AscSectionType judges the rest.
bool IsHeader() { return g_has_line && g_line[0] == '['; }

// Blanks and tabs separate items; `more` adds separators of the line kind.
std::vector<std::string_view> Items(std::string_view s, const char* more = "") {
  std::vector<std::string_view> items;
  size_t i = 0;
  // strchr also matches the terminating NUL of its string, so without the '\0' test a NUL in the
  // text would count as a separator.
  auto separator = [more](char c) { return c == ' ' || c == '\t' || (c != '\0' && std::strchr(more, c) != nullptr); };
  while (i < s.size()) {
    while (i < s.size() && separator(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !separator(s[i])) ++i;
    if (i > start) items.push_back(s.substr(start, i - start));
  }
  return items;
}

// A decimal with an optional sign. `low` keeps the low 32 bits, so that a
// number wider than its field keeps its low bits (-5 and 251 are one byte);
// `value` is the number itself, held at +-2^40 for range checks.
struct Number {
  bool ok = false;
  uint32_t low = 0;
  int64_t value = 0;
};

// An empty text, a lone sign or any character that is not a digit leaves ok false. Range checks
// must use value: 4294967297 has low 1 and would pass as a small number if low were tested.
Number ParseNumber(std::string_view s) {
  Number n;
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++i;
  if (i == s.size()) return n;
  constexpr int64_t kHeld = int64_t(1) << 40;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return n;
    const int digit = s[i] - '0';
    n.low = n.low * 10u + uint32_t(digit);
    // Capping after each digit keeps the product far inside 64 bits however many digits follow,
    // while low simply wraps modulo 2^32.
    n.value = std::min(n.value * 10 + digit, kHeld);
  }
  if (negative) {
    n.low = 0u - n.low;
    n.value = -n.value;
  }
  n.ok = true;
  return n;
}

// The number that starts a line of one number (what follows it is not read).
bool LineNumber(Number& n) {
  const std::vector<std::string_view> items = Items(g_line);
  // The items can be empty for a line of tabs; the empty view then fails in ParseNumber and is
  // reported as a bad number.
  n = ParseNumber(items.empty() ? std::string_view() : items[0]);
  if (!n.ok) Syntax("Bad number", g_line);
  return n.ok;
}

// The next line of a section that needs one more; a text that ends first is
// reported against the section.
bool NextEntry(const char* section) {
  // Takes whatever line comes next, even one that starts with a bracket: within a counted section
  // the count, not a header, decides where the entries end.
  if (Next()) return true;
  Syntax("Unexpected end of file in section", section);
  return false;
}

// Leaves track untouched on failure, so callers must not use it as an index unless this returned
// true.
bool TrackIndex(const Number& n, std::string_view text, int& track) {
  if (n.value < 0 || n.value >= kTrackCount) {
    Syntax("Track number outside 0..255", text);
    return false;
  }
  track = int(n.value);
  return true;
}

// A quoted name between quotes `open` and `close`, up to a NUL as a work
// file keeps it, blanks removed; longer names than a work file holds are
// reported and cut.
std::string Name(std::string_view line, size_t open, size_t close) {
  std::string_view name = line.substr(open + 1, close - open - 1);
  // The cut at the NUL comes before the trim, so blanks in front of the NUL go too. With no NUL,
  // find returns npos and substr keeps the whole name.
  name = Trimmed(name.substr(0, name.find('\0')));
  if (name.size() > kMaxShortString) {
    Syntax("Name longer than 79 characters", name);
    name = name.substr(0, kMaxShortString);
  }
  return std::string(name);
}

// The count line of [STREAM], [METERMAP], [TEMPOMAP]. After an error there
// is no record: the lines that follow are lines outside a section.
bool CountLine(const char* section, uint16_t& count) {
  if (!NextEntry(section)) return false;
  Number n;
  if (!LineNumber(n)) return false;
  if (n.value < 0 || n.value > kMaxStreamEvents) {
    Syntax("Count outside 0..65535", g_line);
    return false;
  }
  count = uint16_t(n.value);
  return true;
}

// ---------------------------------------------------------------- sections

void ReadVars() {
  uint8_t v[kVarsBytes] = {};
  // Defaults go in first, so a variable the section does not name still has its value in the
  // record, and an empty section writes the defaults alone.
  for (const AscVarDefault& d : kAscVarDefaults) v[d.offset] = d.value;
  while (Next() && !IsHeader()) {
    // With = as a separator, name=5 and name = 5 both give two items. Items after the second are
    // not read.
    const std::vector<std::string_view> items = Items(g_line, "=");
    const std::string_view name = items.empty() ? std::string_view() : items[0];
    const Number value = ParseNumber(items.size() > 1 ? items[1] : std::string_view());
    if (!value.ok) {
      Syntax("Bad syntax", name);
    } else {
      const AscVar* var = nullptr;
      for (const AscVar& candidate : kAscVars)
        if (name == candidate.name) var = &candidate;
      if (var == nullptr) {
        Syntax("Unknown [VARS] variable", name);
      } else {
        // Stores the low byte first: over two bytes, 300 becomes 44 then 1. Bits beyond the
        // variable's width are dropped.
        for (size_t i = 0; i < AscVarBytes(var->form); ++i) v[var->offset + i] = uint8_t(value.low >> (8 * i));
      }
    }
    if (g_fatal) return;
  }
  AppendRawRecord(*g_out, kRecordVars, v, sizeof v);
}

// The line holds a track number, two quoted names and six numbers, with an optional seventh item.
// A bad track number suppresses the record; bad numbers after the names are reported, but the
// record is still written with inherited values in their place.
void ReadTrack() {
  if (!NextEntry("[TRACK]")) return;
  const std::string_view line = g_line;
  size_t quotes[4];
  size_t from = 0;
  // The four quotes fix the layout of the line, so without all of them nothing can be located and
  // the whole read is ended. Fatal is skipped if Syntax has just raised the flag itself.
  for (size_t& q : quotes) {
    q = line.find('"', from);
    if (q == std::string_view::npos) {
      Syntax("Wrong number of [TRACK] parameters", line);
      if (!g_fatal) Fatal("", "");
      return;
    }
    from = q + 1;
  }
  TrackLine& t = g_track_line;
  bool ok = true;
  int track = -1;
  const std::string_view index_text = Trimmed(line.substr(0, quotes[0]));
  const std::vector<std::string_view> index_items = Items(index_text);
  const Number index = ParseNumber(index_items.size() == 1 ? index_items[0] : std::string_view());
  if (!index.ok) {
    Syntax("Wrong number of [TRACK] parameters", index_text);
    ok = false;
  } else if (!TrackIndex(index, index_text, track)) {
    ok = false;
  }
  if (g_fatal) return;
  t.name = Name(line, quotes[0], quotes[1]);
  if (g_fatal) return;
  t.name2 = Name(line, quotes[2], quotes[3]);
  if (g_fatal) return;
  const std::string_view rest = line.substr(quotes[3] + 1);
  const std::vector<std::string_view> items = Items(rest);
  uint32_t* fields[6] = {&t.on, &t.loop, &t.key_plus, &t.vel_plus, &t.port, &t.channel};
  bool numbers = items.size() == 6 || items.size() == 7;
  // A number that parses is kept even when the line as a whole fails. With 1 0 x 5 0 2, only
  // key_plus keeps the value of the previous track line.
  for (size_t i = 0; i < 6 && i < items.size(); ++i) {
    const Number n = ParseNumber(items[i]);
    if (n.ok) {
      *fields[i] = n.low;
    } else {
      numbers = false;
    }
  }
  if (!numbers) Syntax("Wrong number of [TRACK] parameters", Trimmed(rest));
  // The fields read so far stay in g_track_line even though this track gets no record, so the next
  // track line can inherit them.
  if (g_fatal || !ok) {
    Next();
    return;
  }
  Track& song_track = g_song.tracks[track];
  if (!SetTrackName(song_track.name, t.name.c_str()) || !SetTrackName(song_track.name2, t.name2.c_str())) {
    NoMemory();
    return;
  }
  song_track.forced_channel = int8_t(uint8_t(t.channel));
  // The low byte is taken as signed, so 251 and -5 both store -5.
  song_track.key_plus = int8_t(uint8_t(t.key_plus));
  song_track.vel_plus = int8_t(uint8_t(t.vel_plus));
  song_track.port = uint8_t(t.port);
  // A zero first number mutes the track. The seventh item counts by being there; its text is not
  // looked at.
  song_track.flags = uint8_t((t.on == 0 ? kTrackMuted : 0) | (items.size() >= 7 ? kTrackSelected : 0));
  song_track.loop_count = t.loop != 0 ? kLoopedCount : 1;
  AppendTrackRecord(*g_out, track);
  Next();
}

// One [STREAM] event line into `e`; fields the line does not give keep
// their values.
void ReadEventLine(EventLine& e) {
  const std::vector<std::string_view> items = Items(g_line);
  // The letter is the third item, after channel and time, and must be a single character. If it is
  // unknown, e stays as it was and the caller stores the previous event again.
  const AscEventKind* kind = items.size() >= 3 && items[2].size() == 1 ? AscKindOfLetter(items[2][0]) : nullptr;
  if (kind == nullptr) {
    Syntax("Unknown event type", g_line);
    return;
  }
  e.kind = kind;
  const size_t wanted = 3u + kind->data_fields;
  bool numbers = items.size() == wanted;
  bool channel_in_range = true;
  uint32_t* fields[5] = {&e.channel, &e.time, &e.data[0], &e.data[1], &e.data[2]};
  for (size_t i = 0; i < items.size() && i < wanted; ++i) {
    // Item 2 is the letter and has no slot in fields, so the items after it move down by one: item
    // 3 goes to fields[2], which is data[0].
    if (i == 2) continue;
    const Number n = ParseNumber(items[i]);
    if (!n.ok) {
      numbers = false;
    } else if (i == 0 && (n.value < 1 || n.value > 16)) {
      channel_in_range = false;  // the channel keeps its value: never into the kind's nibble
    } else {
      *fields[i < 2 ? i : i - 1] = n.low;
    }
  }
  // One line gives at most one message; a channel error hides a wrong number of parameters.
  if (!channel_in_range) {
    Syntax("Channel outside 1..16 in [STREAM]", g_line);
  } else if (!numbers) {
    Syntax("Bad number of data parameters in [STREAM]", g_line);
  }
}

Event EventOf(const EventLine& e) {
  const int fields = e.kind->data_fields;
  // The kind goes in the high nibble and the channel, counted from 0, in the low one: kind 9 on
  // channel 10 gives 0x99. Data the kind does not use is written as 0, so values inherited from an
  // earlier line cannot leak into the event.
  return MakeEvent(e.time & kMaxTick, uint8_t(e.kind->kind << 4 | ((e.channel - 1) & 15)), uint8_t(e.data[0]),
                   fields >= 2 ? uint8_t(e.data[1]) : 0, fields == 3 ? uint16_t(e.data[2]) : 0);
}

void ReadStream() {
  if (!NextEntry("[STREAM]")) return;
  int track = -1;
  Number index;
  // A bad track number does not stop the section. The count and the events are still read, which
  // keeps the reader in step and reports their errors too, but no record is written.
  const bool ok = LineNumber(index) && TrackIndex(index, g_line, track);
  if (g_fatal) return;
  uint16_t n = 0;
  if (!CountLine("[STREAM]", n)) {
    // Steps past the rejected count line. The main loop then ignores the entries after it until
    // the next header.
    if (!g_fatal && g_has_line) Next();
    return;
  }
  std::vector<Event> events;
  events.reserve(n);
  EventLine line;
  // The default of 0 would become channel 16 in EventOf, as (0 - 1) & 15 is 15, if the first line
  // gave no valid channel.
  line.channel = 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (!NextEntry("[STREAM]")) break;
    ReadEventLine(line);
    if (g_fatal) return;
    // A line with errors still adds an event, so the stream has as many events as its count says
    // unless the text ends first.
    events.push_back(EventOf(line));
  }
  if (ok) {
    Stream& stream = g_song.tracks[track].events;
    // The track's stream is only a holding place for AppendStreamRecord: old events are freed
    // before the new ones go in, and these are freed once written.
    FreeStream(stream);
    if (!events.empty()) {
      Event* stored = AllocStream(stream, uint32_t(events.size()));
      if (stored == nullptr) return NoMemory();
      std::memcpy(stored, events.data(), events.size() * sizeof(Event));
    }
    AppendStreamRecord(*g_out, track);
    FreeStream(stream);
  }
  Next();
}

void ReadMeterMap() {
  uint16_t n = 0;
  if (!CountLine("[METERMAP]", n)) {
    if (!g_fatal && g_has_line) Next();
    return;
  }
  std::vector<MeterLine> entries;
  MeterLine m;
  for (uint32_t i = 0; i < n; ++i) {
    if (!NextEntry("[METERMAP]")) break;
    const size_t slash = g_line.find('/');
    // For 5 3/4 the left side gives measure 5 and beats 3, and the right side unit 4. Without a
    // slash the left side is the whole line and the right is empty, so the unit fails to parse.
    const std::vector<std::string_view> left = Items(std::string_view(g_line).substr(0, slash));
    const std::vector<std::string_view> right =
        slash == std::string::npos ? std::vector<std::string_view>() : Items(std::string_view(g_line).substr(slash + 1));
    const Number measure = ParseNumber(left.size() == 2 ? left[0] : std::string_view());
    const Number beats = ParseNumber(left.size() == 2 ? left[1] : std::string_view());
    const Number unit = ParseNumber(right.size() == 1 ? right[0] : std::string_view());
    if (measure.ok && beats.ok && unit.ok) {
      // All three values are taken or none: a bad line repeats the whole previous entry, or zeros
      // if it is the first.
      m = {measure.low, beats.low, unit.low};
    } else {
      Syntax("Wrong number of [METERMAP] parameters", g_line);
      if (g_fatal) return;
    }
    entries.push_back(m);
  }
  FreeMeterMap(g_meter);
  if (!entries.empty()) {
    const Handle h = HeapAlloc(uint32_t(entries.size() * sizeof(MeterEntry)));
    if (h == kNullHandle) return NoMemory();
    auto* stored = static_cast<MeterEntry*>(HeapAddress(h));
    for (size_t i = 0; i < entries.size(); ++i) {
      stored[i] = MeterEntry{};
      stored[i].measure = uint16_t(entries[i].measure);
      stored[i].beats = uint8_t(entries[i].beats);
      stored[i].unit = AscBeatUnitPower(entries[i].unit);
    }
    // The handle now belongs to g_meter, and FreeMeterMap below releases it. The entry count fits
    // 16 bits because CountLine has limited it.
    g_meter = {h, uint16_t(entries.size())};
  }
  AppendMeterMapRecord(*g_out);
  FreeMeterMap(g_meter);
  Next();
}

// Works like ReadMeterMap, with two numbers to a line: the start tick, stored in full, and the
// tempo, of which the low 16 bits are stored.
void ReadTempoMap() {
  uint16_t n = 0;
  if (!CountLine("[TEMPOMAP]", n)) {
    if (!g_fatal && g_has_line) Next();
    return;
  }
  std::vector<TempoLine> entries;
  TempoLine t;
  for (uint32_t i = 0; i < n; ++i) {
    if (!NextEntry("[TEMPOMAP]")) break;
    const std::vector<std::string_view> items = Items(g_line);
    const Number time = ParseNumber(items.size() == 2 ? items[0] : std::string_view());
    const Number tempo = ParseNumber(items.size() == 2 ? items[1] : std::string_view());
    if (time.ok && tempo.ok) {
      t = {time.low, tempo.low};
    } else {
      Syntax("Wrong number of [TEMPOMAP] parameters", g_line);
      if (g_fatal) return;
    }
    entries.push_back(t);
  }
  FreeTempoMap(g_tempo);
  if (!entries.empty()) {
    const Handle h = HeapAlloc(uint32_t(entries.size() * sizeof(TempoEntry)));
    if (h == kNullHandle) return NoMemory();
    auto* stored = static_cast<TempoEntry*>(HeapAddress(h));
    for (size_t i = 0; i < entries.size(); ++i) {
      stored[i] = TempoEntry{};
      stored[i].start_tick = entries[i].time;
      stored[i].tempo = uint16_t(entries[i].tempo);
    }
    g_tempo = {h, uint16_t(entries.size())};
  }
  AppendTempoMapRecord(*g_out);
  FreeTempoMap(g_tempo);
  Next();
}

// The first line gives slot, quoted name, flags and byte count; the bytes follow, one to a line.
// With a bad slot but a good count the bytes are still consumed, without a record. With a bad
// count n stays 0, and the main loop passes over the byte lines.
void ReadSysx() {
  if (!NextEntry("[SYSX]")) return;
  const std::string_view line = g_line;
  const size_t open = line.find('"');
  const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
  int slot = -1;
  uint32_t flags = 0;
  int64_t n = 0;
  bool ok = true;
  if (close == std::string_view::npos) {
    Syntax("Wrong number of [SYSX] parameters", line);
    ok = false;
  }
  // A copy, because reading the byte lines replaces g_line, which line and its views point into.
  std::string name;
  if (ok) {
    const std::string_view slot_text = Trimmed(line.substr(0, open));
    const Number number = ParseNumber(slot_text);
    if (!number.ok) {
      Syntax("Wrong number of [SYSX] parameters", slot_text);
      ok = false;
    } else if (number.value < 0 || number.value >= kSysxSlotCount) {
      Syntax("Slot number outside 0..63", slot_text);
      ok = false;
    } else {
      slot = int(number.value);
    }
    if (g_fatal) return;
    name = Name(line, open, close);
    if (g_fatal) return;
    const std::string_view rest = Trimmed(line.substr(close + 1));
    const std::vector<std::string_view> items = Items(rest);
    const Number flag = ParseNumber(items.size() == 2 ? items[0] : std::string_view());
    const Number count = ParseNumber(items.size() == 2 ? items[1] : std::string_view());
    if (!flag.ok || !count.ok) {
      Syntax("Wrong number of [SYSX] parameters", rest);
      ok = false;
    } else if (count.value < 0 || count.value > kMaxSysxSlotBytes) {
      Syntax("Count outside 0..65535", rest);
      ok = false;
    } else {
      flags = flag.low;
      n = count.value;
    }
  }
  if (g_fatal) return;
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    if (!NextEntry("[SYSX]")) break;
    Number b;
    // The result is not tested: a bad line is reported but still adds a byte, so the bytes after
    // it keep their positions.
    LineNumber(b);
    if (g_fatal) return;
    bytes.push_back(uint8_t(b.low));
  }
  if (ok) {
    SysxSlot& s = g_sysx[slot];
    if (!SetTrackName(s.name, name.c_str()) || !SetSysxSlotData(slot, bytes.data(), uint32_t(bytes.size())))
      return NoMemory();
    // Only the kSysxAuto bit of the flags is kept.
    s.flags = uint8_t(flags & kSysxAuto);
    AppendSysxRecord(*g_out, slot);
    ClearSysxSlot(slot);
  }
  Next();
}

// [TRACKOFFSET], [TRACKPATCH], [TRACKREPS]: the track, then its value.
void ReadTrackValue(int type, const char* section) {
  if (!NextEntry(section)) return;
  int track = -1;
  Number index;
  const bool ok = LineNumber(index) && TrackIndex(index, g_line, track);
  // The value line is read even after a bad track number, so that errors in both lines are
  // reported.
  if (g_fatal || !NextEntry(section)) return;
  Number value;
  const bool has_value = LineNumber(value);
  if (g_fatal) return;
  if (ok && has_value) {
    Track& t = g_song.tracks[track];
    switch (type) {
      case kRecordTrackOffset:
        // Keeps the low 16 bits as signed, so 65535 and -1 are the same offset.
        t.time_offset = int16_t(uint16_t(value.low));
        AppendTrackOffsetRecord(*g_out, track);
        break;
      case kRecordTrackPatch:
        t.patch = int8_t(uint8_t(value.low));
        AppendTrackPatchRecord(*g_out, track);
        break;
      default:
        t.loop_count = uint16_t(value.low);
        AppendTrackRepsRecord(*g_out, track);
        break;
    }
  }
  Next();
}

void ReadTimeBase() {
  if (!NextEntry("[TIMEBASE]")) return;
  Number n;
  if (LineNumber(n)) {
    // As written: the sequencer itself refuses a time base it cannot run.
    const uint8_t body[2] = {uint8_t(n.low), uint8_t(n.low >> 8)};
    AppendRawRecord(*g_out, kRecordTimeBase, body, sizeof body);
  }
  if (!g_fatal) Next();
}

void ReadTimeFormat() {
  if (!NextEntry("[TIMEFORMAT]")) return;
  Number rate;
  const bool has_rate = LineNumber(rate);
  if (g_fatal || !NextEntry("[TIMEFORMAT]")) return;
  Number offset;
  // LineNumber comes first in the test so that the offset line is checked and reported even when
  // the rate was bad. The record needs both.
  if (LineNumber(offset) && has_rate) {
    const uint8_t body[6] = {uint8_t(rate.low),         uint8_t(rate.low >> 8),          uint8_t(offset.low),
                             uint8_t(offset.low >> 8), uint8_t(offset.low >> 16), uint8_t(offset.low >> 24)};
    AppendRawRecord(*g_out, kRecordTimeFormat, body, sizeof body);
  }
  if (!g_fatal) Next();
}

// Stops on the next header without passing it, so the main loop can read that section. Skipped
// sections are not added to g_sections.
void SkipSection() {
  Message("Skipping unknown record type '" + g_line + "' (not an error).\n");
  while (Next() && !IsHeader()) {
  }
}

// The section whose header is the current line; leaves the reader on the
// next line to look at.
void ReadSection() {
  const int type = AscSectionType(g_line);
  if (type < 0) return SkipSection();
  Message("Section '" + g_line + "'\n");
  ++g_sections;
  switch (type) {
    case kRecordVars: return ReadVars();
    case kRecordTrack: return ReadTrack();
    case kRecordStream: return ReadStream();
    case kRecordMeterMap: return ReadMeterMap();
    case kRecordTempoMap: return ReadTempoMap();
    case kRecordSysx: return ReadSysx();
    case kRecordTimeBase: return ReadTimeBase();
    case kRecordTimeFormat: return ReadTimeFormat();
    case kRecordTrackReps: return ReadTrackValue(type, "[TRACKREPS]");
    case kRecordTrackPatch: return ReadTrackValue(type, "[TRACKPATCH]");
    case kRecordTrackOffset: return ReadTrackValue(type, "[TRACKOFFSET]");
    default:
      // Writing the end record does not stop the read; the main loop carries on to the end of the
      // text.
      AppendEndRecord(*g_out);
      g_has_end = true;
      Next();
      return;
  }
}

}  // namespace

// The parse state is file-wide, so one read has to finish before another starts. kOk means only
// that nothing fatal happened: syntax_errors can still be above zero. After a fatal error, out
// keeps what was written up to then.
AscReadResult AsciiToWork(std::string_view text, std::vector<uint8_t>& out, const AscReadMessages& messages) {
  g_text = text;
  g_pos = 0;
  g_line_number = 0;
  g_line.clear();
  g_errors = 0;
  g_fatal = false;
  g_has_end = false;
  g_sections = 0;
  g_out = &out;
  g_messages = &messages;
  g_track_line = TrackLine{};
  out.clear();
  AscReadResult result;
  // The readers store into the song's globals, so the song in memory is reset here and does not
  // survive a read.
  if (!ResetSong(false)) {
    NoMemory();
  } else {
    AppendWorkHeader(out);
    Next();
    while (g_has_line && !g_fatal) {
      if (IsHeader()) {
        ReadSection();
      } else {
        // Lines outside a section are passed over without a message, including the remains of a
        // section whose reader gave up early.
        Next();
      }
    }
  }
  result.status = g_fatal ? AscReadStatus::kFatal : AscReadStatus::kOk;
  result.syntax_errors = g_errors;
  result.has_end = g_has_end;
  result.sections = g_sections;
  g_out = nullptr;
  g_messages = nullptr;
  return result;
}

}  // namespace melo
