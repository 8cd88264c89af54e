// cpu-bench [--flat] FILE
//
// Loads a flat binary at 0000:0100 of a real-mode paged CPU (CS = DS = ES =
// SS = 0, SP = FFFEh), runs it until HLT and prints the instructions executed,
// the seconds taken and the MIPS. With --flat the binary is loaded at
// 00401000h of a flat-model CPU (32-bit code; 16 MB committed from 00400000h,
// ESP = 00400000h below a committed 1 MB stack) and runs in the flat sets.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

// This is the RAM of the real-mode CPU. The flat CPU gets its memory through
// allocate_linear_memory instead.
constexpr uint32_t ram_size = 16 * 1024 * 1024;

// Receives the CPU's reports. error and halt both clear keep_running so that i386_execute returns,
// and the flags they set end main's loop. cpu must be set before the first run.
class bench_interface_t : public i386::i386_interface_t {
public:
    i386::i386_t* cpu = nullptr;
    bool halted = false;
    bool failed = false;

    // Prints the formatted report after a "cpu-bench: " prefix and marks the run as failed, so
    // main exits with status 1.
    void error(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        std::fputs("cpu-bench: ", stderr);
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
        va_end(args);
        failed = true;
        cpu->keep_running = 0;
    }
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return host::reserve_guest_memory(size);
    }
    void halt() override {
        halted = true;
        cpu->keep_running = 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    // --flat counts only as the first of exactly two arguments. Any other shape prints the usage
    // line and exits with status 2.
    const bool flat = argc == 3 && std::strcmp(argv[1], "--flat") == 0;
    if (argc != 2 && !flat) {
        std::fprintf(stderr, "usage: cpu-bench [--flat] FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cpu-bench: cannot open %s\n", path);
        return 2;
    }
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr uint32_t flat_load = 0x401000, flat_committed = 0x1000000;
    // Flat mode loads at 00401000h inside 16 MB committed from 00400000h, which leaves 0x1000000 -
    // 0x1000 = 0xFFF000 bytes. Real mode loads at offset 100h of a 64 KB segment, which leaves
    // 0x10000 - 0x100 = 0xFF00 bytes.
    if (image.size() > (flat ? flat_committed - 0x1000 : 0x10000 - 0x100)) {
        std::fprintf(stderr, "cpu-bench: %s is too large\n", path);
        return 2;
    }

    bench_interface_t machine;
    i386::i386_t* cpu;
    if (flat) {
        cpu = i386::i386_t::create(&machine, 0, true);
        // A CPU that can't be made, or one without a flat window, is reported with status 1.
        if (!cpu || !cpu->flat) {
            std::fprintf(stderr, "cpu-bench: no flat window\n");
            return 1;
        }
        machine.cpu = cpu;
        // The 1 MB stack runs from 00300000h to 00400000h, so with ESP (regs[4]) at 00400000h,
        // pushes land in committed memory.
        cpu->allocate_linear_memory(0x300000, 0x100000);
        cpu->allocate_linear_memory(0x400000, flat_committed);
        cpu->write_linear(flat_load, image.data(), uint32_t(image.size()));
        cpu->eip = flat_load;
        cpu->regs[4] = 0x400000;
        cpu->update_dispatch();
    } else {
        cpu = new i386::i386_t(&machine, ram_size, nullptr);
        machine.cpu = cpu;
        // With all four segments at base 0, offset 100h is linear 100h, so the image is copied
        // straight into ram there.
        std::memcpy(cpu->ram + 0x100, image.data(), image.size());
        for (unsigned s : {i386::seg_es, i386::seg_cs, i386::seg_ss, i386::seg_ds}) {
            cpu->segs[s].selector = 0;
            cpu->segs[s].base = 0;
        }
        cpu->eip = 0x100;
        cpu->regs[4] = 0xFFFE;
        cpu->update_dispatch();
    }

    const auto begin = std::chrono::steady_clock::now();
    while (!machine.halted && !machine.failed) {
        // The CPU runs in slices of 1 << 24 = 16,777,216 instructions. A result of 1 means a
        // pending exception, and any other nonzero result means an error whose text is in
        // pending_error.
        const uint32_t result = i386::i386_execute(cpu, 1 << 24);
        if (result == 1 && flat) {
            // The flat model has no real-mode vector table to deliver through.
            std::fprintf(stderr, "cpu-bench: exception %u (error code %X) at %08X\n", cpu->pending_vector,
                         cpu->pending_error_code, cpu->eip);
            machine.failed = true;
        } else if (result == 1) {
            const uint32_t vector = cpu->pending_vector, code = cpu->pending_error_code;
            // The pending fields are cleared before delivery, so they afterwards hold only
            // exceptions raised later.
            cpu->pending_vector = cpu->pending_error_code = 0;
            i386::deliver_exception(cpu, static_cast<uint8_t>(vector), code);
        } else if (result != 0) {
            std::fprintf(stderr, "cpu-bench: %s\n", cpu->pending_error.c_str());
            machine.failed = true;
        }
    }
    // The measured time covers only the execution loop, not the loading.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const uint64_t instructions = cpu->instruction_count;
    cpu->destroy();
    std::printf("%llu instructions, %.3f seconds, %.1f MIPS\n", static_cast<unsigned long long>(instructions),
                seconds, seconds > 0 ? instructions / seconds / 1e6 : 0.0);
    return machine.failed ? 1 : 0;
}
