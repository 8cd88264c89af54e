// InterlockedIncrement and InterlockedDecrement. Guest threads take turns on
// the one emulated CPU and an API call is not interrupted by another guest
// thread, so a plain read-modify-write is atomic for the guest.
#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"

namespace windows {

uint32_t windows_process_t::InterlockedIncrement(uint32_t addend) {
    const uint32_t value = cpu->read_linear32(addend) + 1;
    cpu->write_linear32(addend, value);
    return value;
}

uint32_t windows_process_t::InterlockedDecrement(uint32_t addend) {
    const uint32_t value = cpu->read_linear32(addend) - 1;
    cpu->write_linear32(addend, value);
    return value;
}

uint32_t windows_process_t::InterlockedIncrement_handler(const api_export_t&) {
    const uint32_t addend = stack_argument(*this, 1);
    trace_api_call2(*this, log, addend);
    return InterlockedIncrement(addend);
}

uint32_t windows_process_t::InterlockedDecrement_handler(const api_export_t&) {
    const uint32_t addend = stack_argument(*this, 1);
    trace_api_call2(*this, log, addend);
    return InterlockedDecrement(addend);
}

namespace {

constexpr handler_binding_t interlocked_bindings[] = {
    {"InterlockedIncrement", &windows_process_t::InterlockedIncrement_handler},
    {"InterlockedDecrement", &windows_process_t::InterlockedDecrement_handler},
};

} // namespace

std::span<const handler_binding_t> interlocked_export_handlers() {
    return interlocked_bindings;
}

} // namespace windows
