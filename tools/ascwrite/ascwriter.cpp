/*
 * Turns the records of a work file into the sections of an ASCII song text. WorkToAscii checks the
 * header, points g_text and g_notices at the caller's objects, writes the opening comment and
 * hands the bytes to ReadWorkFileBytes. That reader calls back into OnRecord, which wraps each
 * record in a Body and passes it to the writer for its type, and into OnSkipped, which only sends
 * notices. The writers append through Line, so both pointers must be set before the first line and
 * only one conversion can run at a time. The [END] section is added after a successful read, not
 * by a callback.
 */
#include "tools/ascwrite/ascwriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/workfile.h"
#include "song/bytes.h"
#include "tools/ascwrite/ascformat.h"

namespace melo {
namespace {

constexpr uint8_t kMagic[9] = {'M', 'E', 'L', 'O', 'D', 'E', 'C', 'K', 0x1A};
// Bits of the flag byte that ends a track record's fields.
constexpr uint8_t kFlagSelected = 1;
constexpr uint8_t kFlagMuted = 2;
constexpr uint8_t kFlagLooped = 4;

// The conversion in progress, for the reader's callbacks.
std::string* g_text = nullptr;
const AscWriteNotices* g_notices = nullptr;

void Out(const char* text) {
  if (g_notices->out != nullptr) g_notices->out(text, g_notices->context);
}
void Err(const char* text) {
  if (g_notices->err != nullptr) g_notices->err(text, g_notices->context);
}

// One line of the text, CR LF added.
[[gnu::format(printf, 1, 2)]] void Line(const char* format, ...) {
  // Text beyond 511 characters is cut without notice. The longest line made from record data is a
  // track's, with two names of at most 79 characters each; the opening appends the source path to
  // the text directly, as a path may be longer.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *g_text += buffer;
  *g_text += kAscLineEnd;
}

void Rule() { Line("%s", std::string(kAscRuleWidth, ';').c_str()); }

// A record body read field by field. A body shorter than its fields reads
// zeros past its end rather than bytes of the next record.
struct Body {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t at = 0;

  uint8_t U8() {
    // The position moves on even past the end, so later fields of a short body read as zero too.
    const uint8_t v = at < length ? bytes[at] : 0;
    ++at;
    return v;
  }
  uint16_t U16() {
    // Low byte first, in its own statement: within one expression the order of the two U8 calls
    // would not be fixed. The bytes 34 12 (hex) give 0x1234.
    const uint16_t low = U8();
    return uint16_t(low | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (uint32_t(U16()) << 16);
  }
  // A short string as the reader keeps it (up to 79 characters, up to a
  // NUL), in a form a quoted name can hold: the format has no way to write
  // a double quote or a line end inside a name.
  std::string Name() {
    const uint8_t n = U8();
    std::string name;
    bool ended = false;
    // All n bytes are consumed even when the name has ended or is full, or the next field would
    // start inside this one. A count of 5 with A, B, NUL, C, D gives "AB" and moves six bytes, the
    // count included.
    for (uint8_t i = 0; i < n; ++i) {
      const char c = char(U8());
      if (c == '\0') ended = true;
      if (ended || name.size() == kMaxShortString) continue;
      name += c == '"' ? '\'' : c == '\r' || c == '\n' ? ' ' : c;
    }
    return name;
  }
};

// The block is copied out first because kAscVars addresses it by offset, and its order decides the
// order of the lines.
void WriteVars(Body& body) {
  uint8_t v[kVarsBytes];
  for (uint8_t& b : v) b = body.U8();
  Line("[VARS]");
  for (const AscVar& var : kAscVars) {
    const uint8_t* p = v + var.offset;
    switch (var.form) {
      case AscVarForm::kU8:
        Line("%s=%d", var.name, p[0]);
        break;
      case AscVarForm::kS16:
        // The cast restores the sign: the bytes FF FF print as -1, not 65535.
        Line("%s=%d", var.name, int(int16_t(Le16(p))));
        break;
      case AscVarForm::kU32:
        Line("%s=%lu", var.name,
             static_cast<unsigned long>(Le32(p)));
        break;
    }
  }
}

// Fields must be read in record order, which differs from the order on the line. The mute flag is
// inverted, so 1 means not muted, and the loop flag prints as its bit value, 4 or 0. Flags of 5
// (selected and looped) therefore give 1, 4 and a final '*'.
void WriteTrack(Body& body) {
  const int track = body.U16();
  const std::string name = body.Name();
  const std::string name2 = body.Name();
  const int channel = body.U8();
  const int key_plus = body.U8();
  const int vel_plus = body.U8();
  const int port = body.U8();
  const uint8_t flags = body.U8();
  Line("[TRACK]");
  Line("%d \"%s\" \"%s\" %d %d %d %d %d %d %c", track, name.c_str(), name2.c_str(), (flags & kFlagMuted) ? 0 : 1,
       flags & kFlagLooped, key_plus, vel_plus, port, channel, (flags & kFlagSelected) ? '*' : ' ');
}

// An event takes eight bytes: three of time, the status, two data bytes and two of duration. The
// list is walked twice, because the count line stands before the events it counts.
void WriteStream(Body& body) {
  const int track = body.U16();
  const uint16_t n = body.U16();
  // Events of no kind cannot be written as a line; they are left out, and
  // the count says how many lines follow.
  const uint32_t first = body.at;
  unsigned kept = 0;
  for (uint16_t i = 0; i < n; ++i) {
    // The status byte is the fourth of its event; for i = 2 it lies at first + 19.
    body.at = first + 8u * i + 3;
    if (AscKindOfStatus(body.U8()) != nullptr) ++kept;
  }
  Line("[STREAM]");
  Line("%d", track);
  Line("%u", kept);
  body.at = first;
  for (uint16_t i = 0; i < n; ++i) {
    uint32_t time = body.U16();
    time |= uint32_t(body.U8()) << 16;
    const uint8_t status = body.U8();
    const int data1 = body.U8();
    const int data2 = body.U8();
    const unsigned duration = body.U16();
    // Looked up only after all eight bytes are read, so that skipping an event leaves the position
    // at the next one.
    const AscEventKind* kind = AscKindOfStatus(status);
    if (kind == nullptr) {
      char notice[96];
      std::snprintf(notice, sizeof notice, "Skipping event with status %d at %lu in track %d.\n", status,
                    static_cast<unsigned long>(time), track);
      Err(notice);
      continue;
    }
    // The low nibble counts channels from 0, the text from 1: status 0x93 is letter N on channel
    // 4.
    const int channel = (status & 15) + 1;
    const unsigned long at = time;
    // Only notes carry a duration in the text. For the other kinds it is dropped, and so is the
    // second data byte where the kind has one field.
    switch (kind->data_fields) {
      case 3:
        Line("%d %lu %c %d %d %u", channel, at, kind->letter, data1, data2, duration);
        break;
      case 2:
        Line("%d %lu %c %d %d", channel, at, kind->letter, data1, data2);
        break;
      default:
        Line("%d %lu %c %d", channel, at, kind->letter, data1);
        break;
    }
  }
}

// An entry takes 18 bytes, of which the time and the tempo are written. The others must still be
// stepped over to reach the next entry.
void WriteTempoMap(Body& body) {
  const uint16_t n = body.U16();
  Line("[TEMPOMAP]");
  Line("%u", unsigned(n));
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t time = body.U32();
    body.U32();  // derived start frame
    const unsigned tempo = body.U16();
    body.at += 8;  // derived microseconds per tick
    Line("%lu %u", static_cast<unsigned long>(time), tempo);
  }
}

// An entry takes 12 bytes. The unit is stored as a power of two: 3 prints as 8, while 7 is held to
// 5 and prints as 32, which also bounds the shift.
void WriteMeterMap(Body& body) {
  const uint16_t n = body.U16();
  Line("[METERMAP]");
  Line("%u", unsigned(n));
  for (uint16_t i = 0; i < n; ++i) {
    body.U32();  // derived start time
    const unsigned measure = body.U16();
    const unsigned beats = body.U8();
    // The sequencer reads a unit beyond thirty-seconds as thirty-seconds.
    const unsigned unit = 1u << std::min<unsigned>(body.U8(), kAscMaxBeatUnit);
    body.at += 4;  // derived ticks per beat and measure
    Line("%u %u/%u", measure, beats, unit);
  }
}

void WriteSysx(Body& body) {
  const int slot = body.U8();
  const uint16_t n = body.U16();
  const int flags = body.U8();
  const std::string name = body.Name();
  Line("[SYSX]");
  Line("%d \"%s\" %d %u", slot, name.c_str(), flags & 1, unsigned(n));
  // One decimal number per line, exactly n of them, to agree with the count above; a body that is
  // too short is filled up with zeros.
  for (uint16_t i = 0; i < n; ++i) Line("%d", body.U8());
}

// The sections of two numbers: the track, then one value.
void WriteTrackValue(Body& body, const char* header, bool is_signed) {
  const int track = body.U16();
  const uint16_t value = body.U16();
  Line("%s", header);
  Line("%d", track);
  // The same 16 bits serve both cases: 0xFFFF prints as -1 when signed and as 65535 when not.
  Line("%d", is_signed ? int(int16_t(value)) : int(value));
}

void WriteTimeFormat(Body& body) {
  const unsigned rate = body.U16();
  const uint32_t offset = body.U32();
  Line("[TIMEFORMAT]");
  Line("%u", rate);
  Line("%lu", static_cast<unsigned long>(offset));
}

// END is left out here because WorkToAscii writes that section itself. A type added to
// kAscSections also needs a case in the switch below, or only the blank line and the rule appear
// for it.
void OnRecord(uint8_t type, const uint8_t* bytes, uint32_t length, void*) {
  // Only the types the format carries are handed over.
  if (type == kRecordEnd || AscSectionName(type) == nullptr) return;
  Body body{bytes, length};
  Line("%s", "");
  Rule();
  switch (type) {
    case kRecordVars: WriteVars(body); break;
    case kRecordTrack: WriteTrack(body); break;
    case kRecordStream: WriteStream(body); break;
    case kRecordTempoMap: WriteTempoMap(body); break;
    case kRecordMeterMap: WriteMeterMap(body); break;
    case kRecordSysx: WriteSysx(body); break;
    case kRecordTrackOffset: WriteTrackValue(body, "[TRACKOFFSET]", true); break;
    case kRecordTrackReps: WriteTrackValue(body, "[TRACKREPS]", false); break;
    case kRecordTrackPatch: WriteTrackValue(body, "[TRACKPATCH]", false); break;
    case kRecordTimeBase:
      Line("[TIMEBASE]");
      Line("%u", unsigned(body.U16()));
      break;
    case kRecordTimeFormat: WriteTimeFormat(body); break;
    default: break;
  }
}

// Region and comment records hold song content that the text loses, so they are reported as
// errors; unknown types go to the ordinary output.
void OnSkipped(uint8_t type, uint32_t, void*) {
  char notice[64];
  switch (type) {
    case kRecordRegion:
      Err("Skipping Region Memory record.\n");
      break;
    case kRecordComments:
      Err("Skipping Comments record.\n");
      break;
    default:
      std::snprintf(notice, sizeof notice, "Skipping unknown record type %d (not an error).\n", type);
      Out(notice);
      break;
  }
}

bool HeaderMatches(const uint8_t* data, size_t size) {
  // The size is tested first, so a short file is refused before a byte of it is read. The two
  // bytes after the magic must not both be zero.
  return size >= kWorkHeaderBytes && std::memcmp(data, kMagic, sizeof kMagic) == 0 &&
         (data[9] | data[10]) != 0;
}

void WriteOpening(const std::string& source_name) {
  Line("%s", "");
  Rule();
  *g_text += ";;; Melodeck 2.x+ ASCII conversion from file '" + source_name + "'";
  *g_text += kAscLineEnd;
  Line(";;; Written by ascwrite. Each section stands for one record of the work");
  Line(";;; file, in the file's order; ascread turns the text back into a work");
  Line(";;; file. A semicolon starts a comment, outside a quoted name.");
  Line(";;;");
  Rule();
  Line("%s", "");
  Line("%s", "");
}

}  // namespace

AscWriteStatus WorkToAscii(const uint8_t* data, size_t size, const std::string& source_name, std::string& text,
                           const AscWriteNotices& notices) {
  text.clear();
  if (!HeaderMatches(data, size)) return AscWriteStatus::kNotWorkFile;
  g_text = &text;
  g_notices = &notices;
  WriteOpening(source_name);
  WorkReadOptions options;
  options.unknown_record = OnSkipped;
  // One bit per record type, at the position of the type's number.
  options.ignored_types = (1u << kRecordRegion) | (1u << kRecordComments);
  options.record_read = OnRecord;
  const WorkFileResult read = ReadWorkFileBytes(data, size, options);
  // Both point at objects of the caller and must not outlive this call, so they are cleared before
  // any of the returns below.
  g_text = nullptr;
  g_notices = nullptr;
  switch (read.status) {
    case WorkFileStatus::kOk:
      break;
    case WorkFileStatus::kNoMemory:
      return AscWriteStatus::kNoMemory;
    case WorkFileStatus::kNotWorkFile:
      return AscWriteStatus::kNotWorkFile;
    // Every remaining status is reported as an unexpected end. `text` then keeps the sections
    // written so far, without [END].
    default:
      return AscWriteStatus::kUnexpectedEnd;
  }
  text += kAscLineEnd;
  text += kAscLineEnd;
  text += "[END]";
  text += kAscLineEnd;
  return AscWriteStatus::kOk;
}

}  // namespace melo
