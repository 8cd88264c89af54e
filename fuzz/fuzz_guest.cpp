// libFuzzer target for guest programs: whatever code a DOS program runs and
// whatever registers and buffers it hands to the BIOS and DOS services, the
// host never crashes, hangs or reads outside its own memory. The guest may
// fault or the machine may stop with a message; both are ordinary outcomes.
// The input's form is described in guest_input.h; seeds in fuzz/corpus/guest/
// (scripts/fuzz_guest_seeds.sh writes them), inputs that once failed in
// fuzz/regress/guest/ (replayed by the machine tests).
#include <cstddef>
#include <cstdint>

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    guest_fuzz::run_input(data, size);
    return 0;
}
