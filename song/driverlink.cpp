#include "song/driverlink.h"

namespace melo {
namespace {

const DriverLink kSilent = {
    [](int, int) {}, [](int) {}, [](uint8_t) {}, [](int) {}, [](uint32_t) {}, [](int, const uint8_t*, int) {},
    [](int) {},
    [](bool) {},
};
const DriverLink* g_link = &kSilent;

}  // namespace

void SetDriverLink(const DriverLink* link) { g_link = link ? link : &kSilent; }

const DriverLink& Driver() { return *g_link; }

bool DriverPresent() { return g_link != &kSilent; }

}  // namespace melo
