// The ASCII song format (.ASC) that ascwrite writes and ascread reads: one
// section per work file record, in the order of the records. The tables
// here are the one description both converters use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/workfile.h"
#include "platform/console.h"
#include "platform/files.h"

namespace melo {

// The writer's line end; the reader takes LF or CR LF.
inline constexpr char kAscLineEnd[] = "\r\n";
inline constexpr size_t kAscRuleWidth = 70;  // the line of semicolons between sections

struct AscSection {
  const char* name;     // the header line, brackets included
  WorkRecordType type;  // the record the section stands for
};

inline constexpr AscSection kAscSections[] = {
    {"[VARS]", kRecordVars},
    {"[TRACK]", kRecordTrack},
    {"[STREAM]", kRecordStream},
    {"[METERMAP]", kRecordMeterMap},
    {"[TEMPOMAP]", kRecordTempoMap},
    {"[SYSX]", kRecordSysx},
    {"[TIMEBASE]", kRecordTimeBase},
    {"[TIMEFORMAT]", kRecordTimeFormat},
    {"[TRACKREPS]", kRecordTrackReps},
    {"[TRACKPATCH]", kRecordTrackPatch},
    {"[TRACKOFFSET]", kRecordTrackOffset},
    {"[END]", kRecordEnd},
};

// The header of a record type; null for a type the format does not carry.
inline const char* AscSectionName(int type) {
  for (const AscSection& s : kAscSections)
    if (s.type == type) return s.name;
  return nullptr;
}

// The record type of a header line; -1 for an unknown section.
inline int AscSectionType(std::string_view line) {
  for (const AscSection& s : kAscSections)
    if (line == s.name) return s.type;
  return -1;
}

// The [VARS] variables in the writer's order, with where each one lives in
// the 89-byte block. Bytes the table does not name (35-56 and the reserved
// ones) are not carried.
enum class AscVarForm : uint8_t { kU8, kS16, kU32 };

struct AscVar {
  const char* name;
  uint8_t offset;
  AscVarForm form;
};

inline constexpr AscVar kAscVars[] = {
    {"Now", 0, AscVarForm::kU32},          {"From", 4, AscVarForm::kU32},
    {"Thru", 8, AscVarForm::kU32},         {"KeySig", 12, AscVarForm::kU8},
    {"Clock", 13, AscVarForm::kU8},        {"AutoSave", 14, AscVarForm::kU8},
    {"PlayDelay", 15, AscVarForm::kS16},   {"ZeroCtrls", 17, AscVarForm::kU8},
    {"SendSPP", 18, AscVarForm::kU8},      {"SendCont", 19, AscVarForm::kU8},
    {"PatchSearch", 20, AscVarForm::kU8},  {"AutoStop", 21, AscVarForm::kU8},
    {"StopTime", 22, AscVarForm::kU32},    {"AutoRewind", 26, AscVarForm::kU8},
    {"RewindTime", 27, AscVarForm::kU32},  {"MetroPlay", 31, AscVarForm::kU8},
    {"MetroRecord", 32, AscVarForm::kU8},  {"MetroAccent", 33, AscVarForm::kU8},
    {"CountIn", 34, AscVarForm::kU8},      {"ThruOn", 37, AscVarForm::kU8},
    {"AutoRestart", 57, AscVarForm::kU8},  {"CurTempoOfs", 58, AscVarForm::kU8},
    {"TempoOfs1", 59, AscVarForm::kU8},    {"TempoOfs2", 60, AscVarForm::kU8},
    {"TempoOfs3", 61, AscVarForm::kU8},    {"PunchEnabled", 64, AscVarForm::kU8},
    {"PunchInTime", 65, AscVarForm::kU32}, {"PunchOutTime", 69, AscVarForm::kU32},
    {"EndAllTime", 73, AscVarForm::kU32},
};

inline constexpr size_t AscVarBytes(AscVarForm form) {
  return form == AscVarForm::kU8 ? 1 : form == AscVarForm::kS16 ? 2 : 4;
}

// What ascread writes for the variables its input leaves out; every other
// byte of the block is zero.
struct AscVarDefault {
  uint8_t offset;
  uint8_t value;
};
inline constexpr AscVarDefault kAscVarDefaults[] = {
    {18, 1}, {19, 1}, {32, 1}, {34, 1}, {37, 1}, {58, 1}, {59, 32}, {60, 64}, {61, 96},
};

// Event kinds by their letter in [STREAM] lines.
struct AscEventKind {
  char letter;
  uint8_t kind;         // the high nibble of the status byte
  uint8_t data_fields;  // numbers after the letter
};

inline constexpr AscEventKind kAscEventKinds[] = {
    {'N', 9, 3}, {'K', 10, 2}, {'C', 11, 2}, {'P', 12, 1}, {'M', 13, 1}, {'W', 14, 2}, {'X', 15, 1},
};

inline const AscEventKind* AscKindOfLetter(char letter) {
  for (const AscEventKind& k : kAscEventKinds)
    if (k.letter == letter) return &k;
  return nullptr;
}

inline const AscEventKind* AscKindOfStatus(uint8_t status) {
  for (const AscEventKind& k : kAscEventKinds)
    if (k.kind == status >> 4) return &k;
  return nullptr;
}

// Meter beat units: the text gives the note value, the file its power of two.
inline constexpr int kAscMaxBeatUnit = 5;
// Any unit the reader does not know is a quarter note.
inline constexpr uint8_t AscBeatUnitPower(uint32_t unit) {
  for (uint8_t p = 0; p <= kAscMaxBeatUnit; ++p)
    if (unit == (1u << p)) return p;
  return 2;
}

// ------------------------------------------------------------ file names

// Where the last path component begins ('/' and '\' both separate).
inline size_t AscNameStart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the extension's dot in the last component, npos when
// there is none (a leading dot starts a name, not an extension).
inline size_t AscExtensionDot(const std::string& path) {
  const size_t start = AscNameStart(path);
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

// `path`, with `extension` (".WRK") appended when it has none.
inline std::string AscWithExtension(const std::string& path, const char* extension) {
  return AscExtensionDot(path) == std::string::npos ? path + extension : path;
}

// The last component without its extension: the default target's name.
inline std::string AscBaseName(const std::string& path) {
  const size_t start = AscNameStart(path);
  const size_t dot = AscExtensionDot(path);
  return path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

// Directory and base name of `path` with the other extension.
inline std::string AscSiblingName(const std::string& path, const char* extension) {
  const size_t dot = AscExtensionDot(path);
  return path.substr(0, dot) + extension;
}

// One answer to a prompt, of any length, without its line end and the
// blanks around it; "" at the end of the input, so that a closed standard
// input counts as no answer.
inline std::string AscReadAnswer() {
  std::string answer;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) answer += char(c);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  const size_t first = answer.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return answer.substr(first, answer.find_last_not_of(' ') - first + 1);
}

// ------------------------------------------------------------ command line

// What tells the two converters apart on their command line.
struct AscProgram {
  const char* version;           // "ascread, " and the version text
  const char* usage;
  const char* title;
  const char* source_prompt;     // "SOURCE Ascii File [.ASC]: "
  const char* source_extension;  // ".ASC"
  const char* target_prompt;     // "TARGET Work File [", then the default
  const char* target_extension;  // ".WRK"
};

// --help, --version, the title and the two names, from the arguments or
// asked for. Returns -1 when the conversion goes on with `source` and
// `target` filled, else the exit code.
inline int AscTakeNames(const AscProgram& program, int argc, char** argv, std::string& source, std::string& target) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      ConsoleWrite(program.usage);
      return 0;
    }
    if (std::string_view(argv[i]) == "--version") {
      ConsoleWrite((std::string(program.version) + "\n").c_str());
      return 0;
    }
  }
  ConsoleWrite(program.title);
  source = argc > 1 ? argv[1] : "";
  if (argc <= 1) {
    ConsoleWrite(program.source_prompt);
    source = AscReadAnswer();
    if (source.empty()) return 1;
  }
  source = AscWithExtension(source, program.source_extension);
  target = argc > 2 ? argv[2] : "";
  if (argc <= 2) {
    ConsoleWrite((program.target_prompt + AscBaseName(source) + program.target_extension + "]: ").c_str());
    target = AscReadAnswer();
  }
  target = target.empty() ? AscSiblingName(source, program.target_extension)
                          : AscWithExtension(target, program.target_extension);
  return -1;
}

// The source as typed, or the file of that name in another case.
inline std::string AscExistingName(const std::string& path) {
  if (PathExists(path)) return path;
  const std::string found = FindInDirectory(DirectoryOf(path), path.substr(AscNameStart(path)));
  return found.empty() ? path : found;
}

}  // namespace melo
