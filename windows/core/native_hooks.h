// Native replacement hooks: a few hot routines of known game DLLs and
// executables run as host code.
//
// A fixed table names each routine by its module's file-name prefix, its RVA
// and its first 16 code bytes. When a matching image loads under the flat
// memory model, the routine's first 4 bytes become the custom opcode (0F 0B)
// with service number F000h + table index; the dispatcher then runs the host
// routine in its place. A host routine leaves registers and guest memory as
// the replaced routine leaves them on return, and returns the number of guest
// instructions that routine would have executed, so emulated time advances as
// if it had run.
//
// Guest memory is reached through the flat window, but never blindly: every
// range a routine reads or writes is checked as committed first, and a missing
// page becomes the guest's page fault (EIP back on the patched instruction)
// with nothing written.
//
// Everything here runs on the emulation thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

// A host routine: CPU state, a process value it ignores, and the host address
// of guest linear 0 (the flat window). Returns the instruction count.
using native_routine_t = uint32_t (*)(i386::i386_t& cpu, void* process, uint8_t* linear0);

struct native_hook_t {
    const char* module_prefix; // null ends the table
    uint32_t rva;
    native_routine_t routine;
    uint8_t expected[16];
};

// The entries in service order, ended by an entry whose prefix is null.
extern const native_hook_t native_hook_table[];
// Entries before the terminator.
unsigned native_hook_count();

// Patches the routines of an image just loaded at `base` with `extent` bytes,
// whose file name (no folder) is `file_name`. Only under the flat model (the
// caller's check and ours). Returns a bit per table entry that was patched.
uint32_t apply_native_hooks(i386::i386_t& cpu, uint32_t base, uint32_t extent, std::string_view file_name);

// Runs the routine of a hook's service number (F000h + index): adds its count
// to the instruction counter and ends the interpreter's run. False when the
// number names no entry or the CPU is not flat (nothing ran).
bool run_native_hook(i386::i386_t& cpu, void* process, uint16_t service_number);

// The host routines (exposed for tests and measurement).
uint32_t native_bink_decode_coefficients(i386::i386_t& cpu, void* process, uint8_t* linear0);
uint32_t native_bink_yuv_to_rgb32(i386::i386_t& cpu, void* process, uint8_t* linear0);
uint32_t native_fixed_getter(i386::i386_t& cpu, void* process, uint8_t* linear0);

// The converter's inner step on host memory, for measurement: one row of
// `groups` 4-pixel groups (the tables as the Bink DLL lays them out).
struct bink_yuv_tables_t {
    const uint16_t* offsets; // o[0..3]
    const int16_t* scales;   // s[0..3]
    const int16_t* biases;   // q[0..3]
    const int16_t* blue_u;   // 256 x 2
    const int16_t* green_v;  // 256 x 2
    const int16_t* green_u;  // 256 x 2
    const int16_t* red_v;    // 256 x 2
};
void bink_yuv_row(const bink_yuv_tables_t& tables, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                  uint8_t* out, uint32_t groups);

} // namespace windows
