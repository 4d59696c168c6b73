// The current work file name: set by Load and Save As, cleared by a failed
// load or save, read by the shell, auto-save and the title line. Empty when
// the work has no file yet.
#pragma once

namespace melo {

constexpr int kWorkFileNameSize = 4096;

const char* WorkFileName();
bool HasWorkFileName();
// Names longer than kWorkFileNameSize - 1 are refused (false, unchanged).
bool SetWorkFileName(const char* path);
void ClearWorkFileName();

// The base name in capitals without its extension (cut at the first '.'),
// as the shell batch file receives it: "/music/Song.wrk" -> "SONG".
// Writes at most size bytes, always NUL-terminated.
void WorkFileBaseName(char* out, int size);

}  // namespace melo
