#include "song/redraw.h"

namespace melo {
namespace {
void Ignore(uint16_t) {}
void (*g_handler)(uint16_t) = Ignore;
}  // namespace

void SetRedrawHandler(void (*handler)(uint16_t bits)) { g_handler = handler ? handler : Ignore; }

void RequestRedraw(uint16_t bits) { g_handler(bits); }

}  // namespace melo
