// The CPU's callbacks into the machine, and the router of the custom opcode
// (0F 0B and a 16-bit service number), the one gate through which guest code
// enters every high-level service: the BIOS and DOS interrupt stubs use the
// numbers below 100h, the FM Towns BIOS 0E00h-0FFFh, the Windows stubs the
// rest.
#include <cstdarg>

#include "machine/system.h"
#include "qel/exception.h"

namespace {

// Services the router performs itself; devices cannot take their numbers.
constexpr uint16_t service_stay = 0x02;
constexpr uint16_t service_equipment = 0x11;
constexpr uint16_t service_disk_read = 0x25;

bool router_owns(uint16_t number) {
    return number == service_stay || number == service_equipment || number == service_disk_read;
}

// Real-mode data address of DS:offset.
uint32_t ds_address(const i386::i386_t& cpu, uint32_t offset) {
    return cpu.segs[i386::seg_ds].base + (offset & 0xFFFF);
}

} // namespace

i386::i386_memory_interface_t* system_t::create_memory_interface(uint64_t size) {
    return host->reserve_guest_memory(size);
}

log_type_t* system_t::log_type(const char* name) {
    return get_log_type(name);
}

void system_t::error(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    fatal_error("%s", text.c_str());
}

uint8_t system_t::acknowledge_interrupt() {
    const uint8_t vector = acknowledge_source ? acknowledge_source() : 0;
    ++interrupt_nesting;
    check_idle();
    // A delivered interrupt ends a HLT: the CPU resumes after it on IRET.
    if (vector) halted = false;
    return vector;
}

void system_t::on_iret() {
    if (interrupt_nesting) --interrupt_nesting;
    // On a Windows machine every IRET ends the interpreter's run.
    if (config.osenv == osenv_t::win32) current_cpu->keep_running = 0;
    if (interrupt_nesting == 0 && replay_missed_edges) replay_missed_edges();
    if (current_cpu->interrupt_request) current_cpu->deliver_pending_interrupt();
}

// HLT. DOS programs idle with STI; HLT: with interrupts enabled the CPU waits
// for the next interrupt, which the run loop delivers after sleeping until the
// next timer. With interrupts disabled nothing could ever wake it, so the
// machine stops (not a failure: a guest ending with CLI; HLT is done).
void system_t::halt() {
    i386::i386_t& c = *current_cpu;
    c.keep_running = 0;
    // Past the one-byte HLT, where the processor resumes after the interrupt.
    c.eip = (c.eip + 1) & c.code_mask;
    if (!(c.eflags & i386::eflags_if)) {
        printf("Processor halted with interrupts disabled at %04X:%08X; stopping the machine\n",
               c.segs[i386::seg_cs].selector, c.eip);
        run_state.store(state_stop_now);
        return;
    }
    halted = true;
    request_idle(idle_until_timer);
}

int64_t system_t::divide_overflow(bool is_signed, int width, uint64_t default_quotient) {
    if (!config.fixdiv0) return int64_t(default_quotient);
    printf("Blocked divide overflow exception\n");
    if (is_signed) return width == 8 ? 0x7F : width == 16 ? 0x7FFF : 0x7FFFFFFF;
    return width == 8 ? 0xFF : width == 16 ? 0xFFFF : 0xFFFFFFFF;
}

void system_t::register_service(uint16_t number, service_t service) {
    if (number >= 0x100) throw qel::string_exception_t("Service %Xh is not below 100h", number);
    if (router_owns(number) || services[number])
        throw qel::string_exception_t("Service %Xh is registered twice", number);
    if (!service) throw qel::string_exception_t("Service %Xh has no handler", number);
    services[number] = std::move(service);
}

void system_t::unregister_service(uint16_t number) {
    if (number < 0x100) services[number] = nullptr;
}

bool system_t::has_service(uint16_t number) const {
    return number < 0x100 && (router_owns(number) || services[number]);
}

void system_t::custom_opcode(uint16_t service) {
    i386::i386_t& c = *current_cpu;
    // While the machine is stopping no service runs: the opcode stays pending
    // (EIP back on its four bytes) and the run ends.
    if (run_state.load(std::memory_order_relaxed) != state_running) {
        c.eip -= 4;
        c.keep_running = 0;
        return;
    }
    if (service >= 0x100) {
        if (service >= 0xE00 && service <= 0xFFF && config.osenv == osenv_t::fmtowns && fmtowns_service)
            fmtowns_service(service);
        else if (windows_service)
            windows_service(service);
        // Anything else: no service, only the common tail.
    } else if (service == service_stay) {
        // The guest stays on this instruction; interrupts are still delivered
        // between runs.
        c.eip -= 4;
    } else if (service == service_equipment) {
        // Equipment list: the word at 0040:0010 of the BIOS data area.
        c.regs[0] = (c.regs[0] & 0xFFFF0000u) | c.read_linear16(0x410);
    } else if (service == service_disk_read) {
        absolute_disk_read();
    } else if (services[service]) {
        services[service]();
    } else {
        fatal_error("Unimplemented: custom %Xh", service);
    }
    // A service takes host time: timers that fell due may have raised an
    // interrupt line.
    if (run_due_timers() && c.interrupt_request) c.deliver_pending_interrupt();
    c.keep_running = 0;
}

// INT 25h, absolute disk read (AL drive, 0 = A:; CX sectors; DS:BX buffer):
// the sectors of a mounted drive read as zeros. The stub returns with RETF, so
// the carry flag is the CPU's own.
void system_t::absolute_disk_read() {
    i386::i386_t& c = *current_cpu;
    const uint32_t drive = c.regs[0] & 0xFF;
    const uint32_t mask = config.drive_mask ? config.drive_mask() : 0;
    if (drive < 32 && (mask >> drive) & 1) {
        const uint32_t count = c.regs[1] & 0xFFFF;
        const uint32_t bx = c.regs[3] & 0xFFFF;
        for (uint32_t i = 0; i < count; ++i) {
            // The offset wraps at 64 KB, within a block as well.
            const uint32_t offset = (bx + i * 0x200) & 0xFFFF;
            const uint32_t first = std::min<uint32_t>(0x200, 0x10000 - offset);
            c.fill_linear(ds_address(c, offset), 0, first);
            if (first < 0x200) c.fill_linear(ds_address(c, 0), 0, 0x200 - first);
        }
        c.flags_lahf &= ~1u;
    } else {
        c.regs[0] = (c.regs[0] & 0xFFFF0000u) | 0x8002;
        c.flags_lahf |= 1u;
    }
}
