// The least default window procedure, until the full one exists: a window
// created through it survives WM_NCCREATE, a click in it is a client click,
// and every other message is answered with 0. The desktop window's
// procedure is this too, so hit tests of the desktop thread's input have an
// answer.
#include "windows/core/process.h"

namespace windows {

namespace {

constexpr uint32_t wm_nccreate = 0x81;
constexpr uint32_t wm_nchittest = 0x84;
constexpr uint32_t ht_client = 1;

uint32_t least_default(uint32_t message) {
    if (message == wm_nccreate) return 1;
    if (message == wm_nchittest) return ht_client;
    return 0;
}

} // namespace

uint32_t windows_process_t::DefWindowProcA(uint32_t, uint32_t message, uint32_t, uint32_t) {
    return least_default(message);
}

uint32_t windows_process_t::DefWindowProcW(uint32_t, uint32_t message, uint32_t, uint32_t) {
    return least_default(message);
}

} // namespace windows
