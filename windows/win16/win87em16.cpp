// WIN87EM.DLL for 16-bit programs: __FPMATH, the emulator's one entry. The
// emulated CPU has its own x87 unit, so the set-up calls a program makes
// (initialise, reset, the error handler) have nothing to do; a function
// beyond them would need an emulator the machine does not have.
#include <cstdint>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/win16/frame.h"
#include "windows/win16/system_dlls16.h"

namespace windows {

// The function number comes in BX, not on the stack: the trace is the
// implementation's own.
uint32_t FPMATH(windows_process_t& process) {
    const uint16_t function = uint16_t(process.cpu->regs[3]);
    trace_api_call(process, process.log, function, 0);
    if (function > 3) fatal_report(process.machine, "Unknown __FPMATH call %d\n", int(function));
    return 0;
}

} // namespace windows
