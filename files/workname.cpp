#include "files/workname.h"

#include <cctype>
#include <cstring>

namespace melo {

namespace {

char g_name[kWorkFileNameSize] = "";

}  // namespace

const char* WorkFileName() { return g_name; }

bool HasWorkFileName() { return g_name[0] != 0; }

bool SetWorkFileName(const char* path) {
  if (!path) return false;
  size_t length = strlen(path);
  if (length >= sizeof g_name) return false;
  memcpy(g_name, path, length + 1);
  return true;
}

void ClearWorkFileName() { g_name[0] = 0; }

void WorkFileBaseName(char* out, int size) {
  if (size <= 0) return;
  const char* base = g_name;
  for (const char* p = g_name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  int n = 0;
  for (const char* p = base; *p && *p != '.' && n < size - 1; ++p)
    out[n++] = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  out[n] = 0;
}

}  // namespace melo
