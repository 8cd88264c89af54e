// InterlockedIncrement and InterlockedDecrement. Guest threads take turns on
// the one emulated CPU and an API call is not interrupted by another guest
// thread, so a plain read-modify-write is atomic for the guest.
#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

uint32_t InterlockedIncrement(windows_process_t& process, uint32_t addend) {
    const uint32_t value = process.cpu->read_linear32(addend) + 1;
    process.cpu->write_linear32(addend, value);
    return value;
}

uint32_t InterlockedDecrement(windows_process_t& process, uint32_t addend) {
    const uint32_t value = process.cpu->read_linear32(addend) - 1;
    process.cpu->write_linear32(addend, value);
    return value;
}

} // namespace windows
