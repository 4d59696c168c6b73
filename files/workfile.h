// The work file (.WRK): the whole song in one file. Shared by the sequencer
// and the two converters.
//
// An 11-byte header, then records of a type byte, a 32-bit body length and
// the body, ending with the single byte 0xFF. Readers take records in any
// order (a later one overrides an earlier one), skip types they do not
// handle by their length, and never trust a byte: every read is bounded,
// and the first short read abandons the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melo {

enum WorkRecordType : uint8_t {
  kRecordTrack = 1,
  kRecordStream = 2,
  kRecordVars = 3,
  kRecordTempoMap = 4,
  kRecordMeterMap = 5,
  kRecordSysx = 6,
  kRecordRegion = 7,
  kRecordComments = 8,
  kRecordTrackOffset = 9,
  kRecordTimeBase = 10,
  kRecordTimeFormat = 11,
  kRecordTrackReps = 12,
  kRecordTrackPatch = 14,
  kRecordEnd = 255,
};

constexpr size_t kWorkHeaderBytes = 11;
constexpr uint16_t kWorkFileVersion = 0x0200;
constexpr size_t kVarsBytes = 89;
constexpr size_t kMaxShortString = 79;
// Larger files are refused before they are read (a full song is ~140 MB).
constexpr uint64_t kMaxWorkFileBytes = 512ull << 20;

enum class WorkFileStatus {
  kOk,
  kNotWorkFile,     // the header does not match (perhaps the older layout)
  kUnexpectedEnd,   // "Unexpected end-of-file"
  kSystemError,     // the system's error text for system_error
  kNoMemory,        // "Not enough memory"
};

struct WorkFileResult {
  WorkFileStatus status = WorkFileStatus::kOk;
  int system_error = 0;  // errno for kSystemError
};

struct WorkReadOptions {
  // Called for each record whose type the reader does not handle, before it
  // is skipped (the work-to-ASCII converter gives a notice).
  void (*unknown_record)(uint8_t type, uint32_t length, void* context) = nullptr;
  void* context = nullptr;
  // Bit t set: records of type t (below 32) are treated as not handled, for
  // readers that carry less of the song (the work-to-ASCII converter).
  uint32_t ignored_types = 0;
  // Called after each record the reader took into the song, with the raw
  // body of that record (after its length field), in file order: a reader
  // that renders records one by one (the work-to-ASCII converter) looks at
  // the song or at the bytes right after each one.
  void (*record_read)(uint8_t type, const uint8_t* body, uint32_t length, void* context) = nullptr;
};

// Reads a whole work file into the song: the new-work reset first (time base
// 120), then every record. On failure after the reset the song is left empty
// or partly loaded; the caller treats the load as failed.
WorkFileResult ReadWorkFile(const std::string& path, const WorkReadOptions& options = {});
WorkFileResult ReadWorkFileBytes(const uint8_t* data, size_t size, const WorkReadOptions& options = {});

// Reads only the STREAM records, into the clipboard streams (emptied first);
// everything else is skipped. The song itself is not touched.
WorkFileResult MergeWorkFile(const std::string& path);
WorkFileResult MergeWorkFileBytes(const uint8_t* data, size_t size);

// Writes the whole song in the sequencer's order. The file is replaced only
// when every byte was written.
WorkFileResult WriteWorkFile(const std::string& path);
// The same bytes into memory.
void EncodeWorkFile(std::vector<uint8_t>& out);

// Record writers, for writers that choose their own order (the ASCII-to-work
// converter): each appends one record of the song's current data. The caller
// starts with AppendWorkHeader and ends with AppendEndRecord.
void AppendWorkHeader(std::vector<uint8_t>& out);
void AppendTimeBaseRecord(std::vector<uint8_t>& out);
void AppendVarsRecord(std::vector<uint8_t>& out);
void AppendCommentsRecord(std::vector<uint8_t>& out);
void AppendTrackRecord(std::vector<uint8_t>& out, int track);
void AppendStreamRecord(std::vector<uint8_t>& out, int track);
void AppendTempoMapRecord(std::vector<uint8_t>& out);
void AppendMeterMapRecord(std::vector<uint8_t>& out);
void AppendSysxRecord(std::vector<uint8_t>& out, int slot);
void AppendRegionRecord(std::vector<uint8_t>& out, int region);
void AppendTrackOffsetRecord(std::vector<uint8_t>& out, int track);
void AppendTrackRepsRecord(std::vector<uint8_t>& out, int track);
void AppendTrackPatchRecord(std::vector<uint8_t>& out, int track);
void AppendTimeFormatRecord(std::vector<uint8_t>& out);
void AppendEndRecord(std::vector<uint8_t>& out);
// A record with a body the caller built (the converter's own VARS block).
void AppendRawRecord(std::vector<uint8_t>& out, uint8_t type, const uint8_t* body, uint32_t length);

// The first line of a work file's comments, for file lists that show it
// beside each name. Reads only as far as the first Comments record, one
// field at a time, so that a large song costs no more than a small one.
enum class WorkCommentStatus {
  kComment,      // *line holds the line (possibly empty)
  kNoComments,   // the END record came before any Comments record
  kNotWorkFile,  // not a regular file, a header that does not match, or any failed read
};
// The most of a comments text that a preview shows.
constexpr size_t kWorkCommentLineBytes = 30;
// Up to kWorkCommentLineBytes bytes of the first Comments record's text,
// cut at the first LF (or NUL). *line is empty unless the answer is kComment.
WorkCommentStatus ReadWorkCommentLine(const std::string& path, std::string* line);

}  // namespace melo
