// The blocking host-call runner.
#include "windows/core/process.h"

namespace windows {

uint32_t windows_process_t::run_host_call(const char*, std::function<uint32_t()> body) {
    // For now on the calling thread; the worker form lets the others run.
    return body();
}

} // namespace windows
