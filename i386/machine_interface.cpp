// The machine interface's default bodies and the CPU-side entries through
// which the instruction handlers reach the machine (custom opcode, HLT, the
// idle trap, divide overflow, unsupported opcodes), plus CPUID.
#include "i386/i386.h"
#include "i386/x87_kernels.h"

namespace i386 {

// --- Default bodies ---------------------------------------------------------------------

i386_memory_interface_t* i386_interface_t::create_memory_interface(uint64_t) {
    return nullptr;
}

log_type_t* i386_interface_t::log_type(const char*) {
    static log_type_t shared;
    return &shared;
}

void i386_interface_t::error(const char*, ...) {}

uint8_t i386_interface_t::acknowledge_interrupt() {
    return 0;
}

void i386_interface_t::on_iret() {}

void i386_interface_t::halt() {
    error("Unimplemented: HLT");
}

void i386_interface_t::custom_opcode(uint16_t code) {
    error("Unimplemented: custom %Xh\n", code);
}

uint16_t i386_interface_t::idle_trap(uint16_t word) {
    return word;
}

int64_t i386_interface_t::divide_overflow(bool, int, uint64_t default_quotient) {
    return int64_t(default_quotient);
}

// --- Entries of the handlers ---------------------------------------------------------------
//
// Each runs its machine call as a guarded entry: a guest exception thrown by a
// service becomes the pending exception, any other failure ends the run with
// its text in pending_error.

uint32_t cpu_state_t::call_custom_opcode(uint16_t code) {
    // The services are host code: they compute in the host's rounding mode,
    // not in the guest's, which comes back afterwards.
    const host_rounding_for_service_t host_rounding(this);
    guarded_void([&] { interface->custom_opcode(code); });
    return 0;
}

uint32_t cpu_state_t::call_halt() {
    guarded_void([&] { interface->halt(); });
    return 0;
}

uint16_t cpu_state_t::call_idle_trap(uint16_t word) {
    return guarded(word, [&] { return interface->idle_trap(word); });
}

int64_t cpu_state_t::call_divide_overflow(bool is_signed, int width, uint64_t default_quotient) {
    // -1 never fits a quotient the handler asked about, so a failed call ends
    // in #DE.
    return guarded(int64_t(-1),
                   [&] { return interface->divide_overflow(is_signed, width, default_quotient); });
}

uint32_t cpu_state_t::unsupported_opcode(uint16_t word) {
    guarded_void([&] { interface->error("Unsupported opcode %Xh", word); });
    return 0;
}

void cpu_state_t::cpuid() {
    switch (regs[0]) {
    case 0:
        // "GenuineIntel" in the order EBX, EDX, ECX.
        regs[0] = 1;
        regs[3] = 0x756E6547;
        regs[1] = 0x6C65746E;
        regs[2] = 0x49656E69;
        break;
    case 1:
        // Family 5, model 2, stepping 9: a Pentium with FPU, TSC and MMX. The
        // processor writes EBX and ECX too (reserved, zero on a Pentium); leaving
        // them as they were could advertise features that do not exist.
        regs[0] = 0x529;
        regs[3] = 0;
        regs[1] = 0;
        regs[2] = 0x800011;
        break;
    default: break;
    }
}

} // namespace i386
