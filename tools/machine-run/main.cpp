// machine-run: builds a machine on the headless host, loads a raw binary or a
// ROM image, runs it and prints what the guest wrote to the debug output,
// then the final registers. See usage() for the options.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "machine/system.h"
#include "qel/file.h"
#include "tools/machine-run/debug_console.h"
#include "video/frame_png.h"
#include "video/output.h"
#include "video/screen_text.h"

namespace {

// Prints to standard error; main calls it after any parse failure before returning 2, and parse
// calls it for --help before exiting with 0.
void usage() {
    std::fputs("usage: machine-run [OPTIONS] --load ADDRESS FILE\n"
               "       machine-run [OPTIONS] --rom FILE\n"
               "  --load ADDRESS FILE  raw binary at SEGMENT:OFFSET (hex, real mode: CS = DS = ES = SS =\n"
               "                       SEGMENT, IP = OFFSET, SP = FFFE); on a win32 machine a linear hex\n"
               "                       address from 400000 (flat model, ESP = 400000)\n"
               "  --rom FILE           ROM image of at most 64 KB ending at FFFFFh, run from the reset\n"
               "                       vector F000:FFF0 on a chipset at power-on: the interval timer\n"
               "                       counts once a control word and a count are written, the\n"
               "                       interrupt controllers pass requests once ICW1-ICW4 are written\n"
               "  --osenv KIND         bios (default), dos, fmtowns or win32\n"
               "  --ramkb N            guest memory in KB (default 640)\n"
               "  --mips N             millions of instructions per emulated second (default 10, below 1000)\n"
               "  --instructions N     stop after N instructions (default: when the machine stops)\n"
               "  --debug-port PORT    hex port of the debug output (default E9)\n"
               "  --log NAME[+|-]...   log type NAME at level 2, each + or - one level more or less\n"
               "  --video KIND         video hardware: cga or vga (default vga)\n"
               "  --png FILE           write the final frame as PNG\n"
               "  --screen             print the final text screen (text modes) after the registers\n"
               "Guest bytes written to the debug output (custom opcode E9h with the byte in AL, or OUT\n"
               "to the debug port) go to standard output, then a summary line and the registers.\n"
               "Machine messages go to standard error. Exit code 0 when the machine stopped (HLT with\n"
               "interrupts disabled, the instruction limit, program end), 1 when it failed, 2 for\n"
               "usage and input errors.\n",
               stderr);
}

// Parses an unsigned number in `base`, accepting it only when the whole text is consumed, strtoull
// reports no range error and the value is at most `max`; on failure `out` is left unchanged.
bool parse_number(const char* text, int base, uint64_t max, uint64_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, base);
    // A leading minus is refused separately because strtoull accepts it and returns the negated
    // value wrapped around, so "-1" would otherwise pass as the largest uint64_t.
    if (errno || *end || v > max || text[0] == '-') return false;
    out = v;
    return true;
}

struct options_t {
    osenv_t osenv = osenv_t::bios;
    uint64_t ramkb = 640;
    uint64_t mips = 10;
    // All bits set, so without --instructions the limit is the largest uint64_t count.
    uint64_t instructions = ~uint64_t(0);
    // Held as uint64_t for parse_number, which caps it at FFFF, so the later cast to uint16_t
    // keeps every accepted value.
    uint64_t debug_port = 0xE9;
    std::string load_address;
    std::string load_file;
    std::string rom_file;
    std::string png_file;
    uint32_t video_flags = video_vga;
    bool screen = false;
    std::vector<std::string> logs;
};

// Returns false (after a message) for bad arguments.
bool parse(int argc, char** argv, options_t& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns the next argument and advances `i` past it, or prints what the option needs and
        // returns null when the arguments run out, so each caller returns false at once.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "machine-run: %s needs %s\n", arg.c_str(), what);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (arg == "--load") {
            // --load takes two values, the address then the file; a missing first one reports that
            // both are needed.
            if (!(v = value("an address and a file"))) return false;
            o.load_address = v;
            if (!(v = value("a file"))) return false;
            o.load_file = v;
        } else if (arg == "--rom") {
            if (!(v = value("a file"))) return false;
            o.rom_file = v;
        } else if (arg == "--video") {
            if (!(v = value("a kind"))) return false;
            if (std::strcmp(v, "cga") == 0) {
                o.video_flags = video_cga;
            } else if (std::strcmp(v, "vga") == 0) {
                o.video_flags = video_vga;
            } else {
                std::fprintf(stderr, "machine-run: unknown video kind \"%s\"\n", v);
                return false;
            }
        } else if (arg == "--screen") {
            o.screen = true;
        } else if (arg == "--osenv") {
            if (!(v = value("a kind"))) return false;
            if (!parse_osenv(v, o.osenv)) {
                std::fprintf(stderr, "machine-run: unknown osenv \"%s\"\n", v);
                return false;
            }
        } else if (arg == "--ramkb" || arg == "--mips" || arg == "--instructions") {
            if (!(v = value("a number"))) return false;
            // The three options share one parse: `target` and `max` are picked by the option name,
            // and zero is rejected for each of them.
            uint64_t& target = arg == "--ramkb" ? o.ramkb : arg == "--mips" ? o.mips : o.instructions;
            // The --ramkb cap of 4*1024*1024-4 KB is 4 KB short of 4 GB, and 999 matches the usage
            // text's bound below 1000.
            const uint64_t max = arg == "--ramkb" ? 4 * 1024 * 1024 - 4 : arg == "--mips" ? 999 : ~uint64_t(0);
            if (!parse_number(v, 10, max, target) || target == 0) {
                std::fprintf(stderr, "machine-run: bad value \"%s\" for %s\n", v, arg.c_str());
                return false;
            }
        } else if (arg == "--debug-port") {
            // Hex without a prefix, so "3F8" gives 3F8h; values above FFFF are refused.
            if (!(v = value("a port")) || !parse_number(v, 16, 0xFFFF, o.debug_port)) {
                std::fprintf(stderr, "machine-run: bad port\n");
                return false;
            }
        } else if (arg == "--log") {
            if (!(v = value("a log type"))) return false;
            o.logs.push_back(v);
        } else if (arg == "--png") {
            if (!(v = value("a file"))) return false;
            o.png_file = v;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            // Exits directly with 0, so the arguments after --help are not checked.
            std::exit(0);
        } else {
            std::fprintf(stderr, "machine-run: unknown argument \"%s\"\n", arg.c_str());
            return false;
        }
    }
    // Both empty or both set give equal results, so this passes only when exactly one of --load
    // and --rom was given; a repeated option simply overwrites the earlier value.
    if (o.load_file.empty() == o.rom_file.empty()) {
        std::fputs("machine-run: give either --load or --rom\n", stderr);
        return false;
    }
    return true;
}

// "name", "name+", "name--": level 2 plus the pluses less the minuses.
void apply_log(system_t& machine, const std::string& option) {
    // Trailing signs are read from the end backwards and cut from the name, so "cpu+-" gives 2+1-1
    // = 2 for "cpu" and "cpu--" gives 0.
    size_t end = option.size();
    int level = 2;
    while (end > 0 && (option[end - 1] == '+' || option[end - 1] == '-')) {
        level += option[end - 1] == '+' ? 1 : -1;
        --end;
    }
    // Clamping keeps the level within a uint8_t: "x---" would give -1 and is stored as 0.
    machine.get_log_type(option.substr(0, end).c_str())->level = uint8_t(std::clamp(level, 0, 255));
}

// Fails with a message when the file cannot be opened or is larger than `limit`; the size check
// comes first so an oversized image is refused rather than handed to read_host_file.
bool read_image(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
    qel::input_file_t file(path);
    if (!file.is_open()) {
        std::fprintf(stderr, "machine-run: cannot open %s\n", path.c_str());
        return false;
    }
    if (file.size() > limit) {
        std::fprintf(stderr, "machine-run: %s is larger than %llu bytes\n", path.c_str(),
                     static_cast<unsigned long long>(limit));
        return false;
    }
    out = qel::read_host_file(path, limit);
    return true;
}

// Points ES, CS, SS and DS at one real-mode segment, its base being the segment times 16 (1234h
// gives 12340h); FS and GS are left as they are.
void set_real_mode_segments(i386::i386_t& cpu, uint16_t segment) {
    for (unsigned s : {i386::seg_es, i386::seg_cs, i386::seg_ss, i386::seg_ds}) {
        cpu.segs[s].selector = segment;
        cpu.segs[s].base = uint32_t(segment) * 16;
    }
}

// Places the program; false (after a message) when it does not fit.
bool place(system_t& machine, const options_t& o) {
    i386::i386_t& cpu = *machine.cpu;
    std::vector<uint8_t> image;
    // ROM path: the image fills the top of the first megabyte, so an 8 KB ROM occupies
    // FE000h-FFFFFh and its last 16 bytes are reached through CS=F000h, EIP=FFF0h (linear FFFF0h).
    if (!o.rom_file.empty()) {
        if (cpu.flat) {
            std::fputs("machine-run: --rom needs a real-mode machine (not win32)\n", stderr);
            return false;
        }
        if (!read_image(o.rom_file, 0x10000, image)) return false;
        // The whole F0000h-FFFFFh block is allocated whatever the image size, since the image is
        // aligned to its end rather than its start.
        cpu.allocate_linear_memory(0xF0000, 0x10000);
        cpu.write_linear(uint32_t(0x100000 - image.size()), image.data(), uint32_t(image.size()));
        // Data and stack segments become zero; only CS is then moved to F000h with base F0000h.
        set_real_mode_segments(cpu, 0);
        cpu.segs[i386::seg_cs].selector = 0xF000;
        cpu.segs[i386::seg_cs].base = 0xF0000;
        cpu.eip = 0xFFF0;
        cpu.update_dispatch();
        return true;
    }
    // Flat path: the address must lie in 400000h-13FFFFFh and the image may run up to 1400000h, so
    // a load at 13FF000h takes at most 1000h bytes.
    if (cpu.flat) {
        constexpr uint64_t low = 0x400000, high = 0x1400000;
        uint64_t address;
        if (!parse_number(o.load_address.c_str(), 16, high - 1, address) || address < low) {
            std::fprintf(stderr, "machine-run: a flat load address lies in 400000-13FFFFF\n");
            return false;
        }
        if (!read_image(o.load_file, high - address, image)) return false;
        // The stack region 300000h-3FFFFFh lies just below the program region, and ESP (regs[4])
        // starts at its top, 400000h, so pushes go down into it.
        cpu.allocate_linear_memory(0x300000, 0x100000); // the stack
        cpu.allocate_linear_memory(uint32_t(low), uint32_t(high - low));
        cpu.write_linear(uint32_t(address), image.data(), uint32_t(image.size()));
        cpu.eip = uint32_t(address);
        cpu.regs[4] = uint32_t(low);
        cpu.update_dispatch();
        return true;
    }
    // Real-mode path: "1000:100" gives linear 10100h; the image limit is the smaller of the RAM
    // left above that point and the bytes left in the 64 KB segment after the offset, here
    // min(A0000h-10100h, FF00h) = FF00h with 640 KB.
    const size_t colon = o.load_address.find(':');
    uint64_t segment, offset;
    if (colon == std::string::npos || !parse_number(o.load_address.substr(0, colon).c_str(), 16, 0xFFFF, segment) ||
        !parse_number(o.load_address.substr(colon + 1).c_str(), 16, 0xFFFF, offset)) {
        std::fprintf(stderr, "machine-run: the load address is SEGMENT:OFFSET in hex\n");
        return false;
    }
    const uint64_t linear = segment * 16 + offset;
    // Rejecting a start at or beyond the end of RAM keeps ram_size - linear positive, so the
    // subtraction in the limit below cannot wrap.
    if (linear >= cpu.ram_size) {
        std::fprintf(stderr, "machine-run: %s lies outside the guest memory\n", o.load_address.c_str());
        return false;
    }
    if (!read_image(o.load_file, std::min<uint64_t>(cpu.ram_size - linear, 0x10000 - offset), image)) return false;
    cpu.write_linear(uint32_t(linear), image.data(), uint32_t(image.size()));
    set_real_mode_segments(cpu, uint16_t(segment));
    cpu.eip = uint32_t(offset);
    // SP=FFFEh, the top word of the 64 KB segment that SS now shares with the code.
    cpu.regs[4] = 0xFFFE;
    cpu.update_dispatch();
    return true;
}

// regs[] follows the x86 register encoding (0 EAX, 1 ECX, 2 EDX, 3 EBX, 4 ESP, 5 EBP, 6 ESI, 7
// EDI), so the indices are reordered to print A, B, C, D first.
void print_registers(const i386::i386_t& c) {
    std::printf("EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X EBP=%08X ESP=%08X\n", c.regs[0], c.regs[3],
                c.regs[1], c.regs[2], c.regs[6], c.regs[7], c.regs[5], c.regs[4]);
    std::printf("EIP=%08X EFLAGS=%08X CS=%04X DS=%04X ES=%04X SS=%04X FS=%04X GS=%04X\n", c.eip, c.assemble_eflags(),
                c.segs[i386::seg_cs].selector, c.segs[i386::seg_ds].selector, c.segs[i386::seg_es].selector,
                c.segs[i386::seg_ss].selector, c.segs[i386::seg_fs].selector, c.segs[i386::seg_gs].selector);
}

} // namespace

int main(int argc, char** argv) {
    options_t o;
    // Every parse failure, after its own message, also prints the usage text and exits with 2.
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }

    headless_host_t host;
    host.echo_to(stderr);
    machine_config_t config;
    config.host = &host;
    config.osenv = o.osenv;
    config.ramkb = uint32_t(o.ramkb);
    config.mips = uint32_t(o.mips);
    config.video_flags = o.video_flags;

    try {
        system_t machine(config);
        // Options apply in command-line order, so a later --log for the same name overrides an
        // earlier one.
        for (const std::string& option : o.logs)
            apply_log(machine, option);
        // Tracks whether guest output ended with a newline and whether any was written, so a
        // newline is added before the summary only when guest text is left unterminated.
        bool last_was_line_end = true;
        uint64_t written = 0;
        // The console registers its E9h service in its constructor and unregisters it in its
        // destructor, so it lives in this scope for the whole run, including the early return when
        // placement fails.
        debug_console_t console(machine, [&](uint8_t byte) {
            std::fputc(byte, stdout);
            last_was_line_end = byte == '\n';
            ++written;
        });
        host.start(&machine);
        console.install_port(uint16_t(o.debug_port));
        // Placement failures are input errors, hence 2 like the usage errors, not 1 as for a
        // failed run.
        if (!place(machine, o)) return 2;
        // A ROM is the machine's BIOS: it finds the chipset as at power-on,
        // not as a BIOS leaves it.
        if (!o.rom_file.empty()) {
            // Either controller may be null, so each is checked before it is put back to its
            // power-on state.
            if (machine.pic) machine.pic->power_on();
            if (machine.pit) machine.pit->power_on();
        }
        machine.instruction_limit = o.instructions;

        host_run_result_t result;
        host.run(result, "");
        // Guest bytes were written with fputc on stdout, so they are flushed before the newline
        // check and the summary that follow.
        std::fflush(stdout);
        if (written && !last_was_line_end) std::fputc('\n', stdout);
        const unsigned long long count = machine.cpu->instruction_count;
        // A non-empty error string from the run marks a failure: it selects the summary wording
        // here and exit code 1 at the end.
        if (!result.error.empty()) {
            std::printf("machine-run: failed after %llu instructions\n", count);
        } else {
            std::printf("machine-run: stopped after %llu instructions\n", count);
        }
        print_registers(*machine.cpu);
        if (o.screen) std::fputs(screen_text(*machine.cpu).c_str(), stdout);
        if (!o.png_file.empty()) {
            // The video output is asked for a frame first; its `frame` member is then written as
            // the PNG.
            machine.video_output->request_frame(true);
            write_frame_png(machine.video_output->frame, o.png_file.c_str());
        }
        std::fflush(stdout);
        return result.error.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "machine-run: %s\n", e.what());
        return 2;
    }
}
