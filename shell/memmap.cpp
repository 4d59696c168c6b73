#include "shell/memmap.h"

#include <cstring>

#include "platform/process.h"

namespace melo {

bool DebugPasswordAccepts(const char* entry) {
  const char* password = GetEnvironment("MELO_DEBUG_PASSWORD");
  if (!password || !*password || !entry) return false;
  size_t want = std::strlen(password);
  size_t got = std::strlen(entry);
  // Compare every byte, so that the time taken does not tell how much matched.
  unsigned char difference = want != got;
  for (size_t i = 0; i < want; ++i) difference |= (unsigned char)(password[i] ^ (i < got ? entry[i] : 0));
  return difference == 0;
}

}  // namespace melo
