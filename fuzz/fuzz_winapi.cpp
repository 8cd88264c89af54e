// libFuzzer target for the Windows API: whatever rows a Win32 program calls
// and whatever arguments it passes - pointers into its data, at its edges,
// into unmapped pages, handles other calls gave - the host never crashes,
// hangs, or reads or writes outside guest memory. The guest may fault or the
// machine may stop with a message; both are ordinary outcomes. The input's
// form is described in winapi_input.h; seeds in fuzz/corpus/winapi/
// (scripts/fuzz_winapi_seeds.py writes them), inputs that once failed in
// fuzz/regress/winapi/ (replayed by the Windows tests).
#include <cstddef>
#include <cstdint>

#include "winapi_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    winapi_fuzz::run_input(data, size);
    return 0;
}
