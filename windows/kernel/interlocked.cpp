// InterlockedIncrement and InterlockedDecrement. Guest threads take turns on
// the one emulated CPU and an API call is not interrupted by another guest
// thread, so a plain read-modify-write is atomic for the guest.
#include "i386/i386.h"
#include "windows/core/dispatcher.h"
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

} // namespace windows
