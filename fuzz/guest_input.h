// Runs one input of the guest fuzzer (fuzz/fuzz_guest.cpp) on a headless
// DOS machine. Header-only so that the fuzz target and the tests of its
// runner (tests/machine/guest_fuzz_test.cpp, guest_fuzz_reset_test.cpp) run
// the same code.
//
// Input: the first byte chooses the form.
//   even: the rest is a program image run as the machine's program (raw code
//         at PSP:0100h, or an MZ file when it starts with "MZ").
//   odd:  a list of service calls. Byte 1 is a buffer length n, the next n
//         bytes the buffer (placed at offset 8000h of the program's segment),
//         then 14-byte records:
//           interrupt (index into 10h 16h 1Ah 21h 2Fh 33h 67h),
//           segment (below 80h: the program's own; else (b & 7Fh) << 9 for
//                    DS and ES),
//           AX BX CX DX SI DI (little-endian words).
//         The calls are turned into a program that makes them in order,
//         restoring its segments and stack between calls.
// Either way the image is also written as C:\A.COM, so programs can exec it.
// Each input runs on a machine of its own, built anew; only the processor's
// storage is kept between machines, its 16 MB page map and TLB handed on at
// their starting values so that the next machine need not refill them (with
// guest RAM mapped lazily, building a machine costs little more than its
// devices). The machine runs on a headless host whose clock is
// virtual and never waits in real time, with a per-process host folder,
// emptied first, as C:. An input has an instruction budget that each
// high-level service call also draws on (metered_machine_t), so its run is
// bounded however it spends it. Seeds in fuzz/corpus/guest/
// (scripts/fuzz_guest_seeds.sh writes them).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "host/launch.h"
#include "machine/system.h"
#include "video/output.h"

namespace guest_fuzz {

constexpr size_t image_limit = 8192;
constexpr size_t call_limit = 64;
constexpr uint64_t instruction_budget = 200'000;
// What a high-level service call draws from the instruction budget
// (metered_machine_t): most services, and a video mode set, which clears all
// of video memory.
constexpr uint64_t service_cost = 2'000;
constexpr uint64_t mode_set_cost = 20'000;
// Console output costs as much per character as one character through a
// service call (a character may scroll the screen); characters the video BIOS
// writes in place cost less.
constexpr uint64_t console_char_cost = service_cost;
constexpr uint64_t cell_write_cost = 50;
constexpr uint16_t buffer_offset = 0x8000;
// The BIOS data area's count of timer ticks since midnight.
constexpr uint32_t bios_ticks_address = 0x46C;
constexpr uint8_t interrupts[] = {0x10, 0x16, 0x1A, 0x21, 0x2F, 0x33, 0x67};

inline const std::string& scratch_folder() {
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of statics built before it was registered.
    static const std::string* dir = [] {
        // Tests keep their scratch files under their own folder.
        const char* base = std::getenv("BRANOX_TEST_TMP");
        auto* d = new std::string((base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
                                  "/branox-fuzz-guest." + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(scratch_folder(), error);
        });
        return d;
    }();
    return *dir;
}

inline uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void emit_word(std::vector<uint8_t>& code, uint8_t opcode, uint16_t value) {
    code.push_back(opcode);
    code.push_back(uint8_t(value));
    code.push_back(uint8_t(value >> 8));
}

// The program that makes the described calls, or empty when the input has
// no room for its buffer.
inline std::vector<uint8_t> calls_program(const uint8_t* data, size_t size) {
    if (size < 1) return {};
    const size_t buffer_size = data[0];
    if (size < 1 + buffer_size) return {};
    const uint8_t* buffer = data + 1;
    const uint8_t* records = buffer + buffer_size;
    size_t count = (size - 1 - buffer_size) / 14;
    if (count > call_limit) count = call_limit;

    std::vector<uint8_t> code;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = records + i * 14;
        // Segments: the program's own, or one the input names.
        if (r[1] < 0x80) {
            code.insert(code.end(), {0x0E, 0x1F, 0x0E, 0x07}); // push cs; pop ds; push cs; pop es
        } else {
            emit_word(code, 0xBD, uint16_t((r[1] & 0x7F) << 9)); // mov bp, imm
            code.insert(code.end(), {0x8E, 0xDD, 0x8E, 0xC5});  // mov ds, bp; mov es, bp
        }
        static constexpr uint8_t moves[] = {0xB8, 0xBB, 0xB9, 0xBA, 0xBE, 0xBF}; // ax bx cx dx si di
        for (int k = 0; k < 6; ++k)
            emit_word(code, moves[k], word_at(r + 2 + 2 * k));
        code.push_back(0xCD);
        code.push_back(interrupts[r[0] % sizeof(interrupts)]);
        // A fresh stack and direction after the call: mov ax, cs; mov ss, ax;
        // mov sp, FFFEh; cld.
        code.insert(code.end(), {0x8C, 0xC8, 0x8E, 0xD0});
        emit_word(code, 0xBC, 0xFFFE);
        code.push_back(0xFC);
    }
    // mov ax, 4C00h; int 21h
    emit_word(code, 0xB8, 0x4C00);
    code.insert(code.end(), {0xCD, 0x21});
    // The buffer at its fixed offset (the image starts at 0100h).
    const size_t at = buffer_offset - 0x100;
    if (code.size() > at) return {};
    code.resize(at, 0x90);
    code.insert(code.end(), buffer, buffer + buffer_size);
    return code;
}

// What became of one input.
struct outcome_t {
    bool ran = false;          // the image loaded and the machine ran
    std::string error;         // the message the machine stopped with, if any
    int32_t run_state = 0;     // the machine's run state afterwards
    uint64_t instructions = 0; // instructions executed
    // Filled only when observed (run_input's `observe`): what the guest left
    // behind, for comparing two runs of one input.
    uint8_t return_code = 0;
    std::array<uint32_t, 8> registers{};
    uint32_t eip = 0;
    std::array<uint16_t, 4> segments{}; // ES CS SS DS
    uint64_t memory_hash = 0;           // conventional memory and the text screen
    std::string output;                 // everything the host printed

    bool operator==(const outcome_t&) const = default;
};

// The CPU reaches the machine through this stand-in, which makes each
// high-level service call draw on the input's instruction budget (the run
// loop's instruction limit). A service (a screen scroll, a mode set, an exec)
// costs the host thousands of times one instruction, as it costs a real
// machine thousands of cycles; counted as one instruction, a program looping
// over one keeps the host busy for seconds inside its budget. The guest's
// emulated time is left alone, so its timers run as on an unmetered machine.
class metered_machine_t final : public i386::i386_interface_t {
public:
    // Stands in for the machine on its processor until destroyed.
    explicit metered_machine_t(system_t& machine) : machine(machine) { machine.cpu->interface = this; }
    ~metered_machine_t() override { machine.cpu->interface = &machine; }
    metered_machine_t(const metered_machine_t&) = delete;
    metered_machine_t& operator=(const metered_machine_t&) = delete;

    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return machine.create_memory_interface(size);
    }
    log_type_t* log_type(const char* name) override { return machine.log_type(name); }
    __attribute__((format(printf, 2, 3))) void error(const char* format, ...) override {
        qel::string_t text;
        va_list args;
        va_start(args, format);
        text.vappendf(format, args);
        va_end(args);
        machine.error("%s", text.c_str());
    }
    uint8_t acknowledge_interrupt() override { return machine.acknowledge_interrupt(); }
    void on_iret() override { machine.on_iret(); }
    void halt() override { machine.halt(); }
    void custom_opcode(uint16_t code) override {
        i386::i386_t& cpu = *machine.current_cpu;
        const uint64_t cost = cost_of(code, cpu);
        uint64_t& limit = machine.instruction_limit;
        // A call that costs more than the budget has left is the input's
        // last: it runs without the display, so that a write of 64 KB to the
        // console does not scroll the screen a thousand times first.
        video_device_t* const display = machine.video_output ? machine.video_output->device : nullptr;
        const bool last = limit < cpu.instruction_count + cost;
        limit = limit > cost ? limit - cost : 0;
        if (!last || !display) {
            machine.custom_opcode(code);
            return;
        }
        machine.video_output->device = nullptr;
        try {
            machine.custom_opcode(code);
        } catch (...) {
            machine.video_output->device = display;
            throw;
        }
        machine.video_output->device = display;
    }
    uint16_t idle_trap(uint16_t word) override { return machine.idle_trap(word); }
    int64_t divide_overflow(bool is_signed, int width, uint64_t default_quotient) override {
        return machine.divide_overflow(is_signed, width, default_quotient);
    }

private:
    // The characters INT 21h AH=09h prints from DS:DX: up to the '$', at most
    // to the end of the segment, as DOS reads them. Device pages read as no
    // '$' without being touched, so a string there costs its whole segment.
    static uint64_t dollar_string_length(i386::i386_t& cpu) {
        const uint32_t base = cpu.segs[i386::seg_ds].base;
        uint32_t offset = cpu.regs[2] & 0xFFFF;
        uint8_t chunk[256];
        uint64_t length = 0;
        while (offset < 0x10000) {
            const uint32_t n = std::min<uint32_t>(sizeof chunk, 0x10000 - offset);
            cpu.read_linear(chunk, base + offset, n, true);
            const uint8_t* end = std::find(chunk, chunk + n, uint8_t('$'));
            length += uint64_t(end - chunk);
            if (end != chunk + n) break;
            offset += n;
        }
        return length;
    }

    static uint64_t cost_of(uint16_t code, i386::i386_t& cpu) {
        const uint32_t ah = (cpu.regs[0] >> 8) & 0xFF, bx = cpu.regs[3] & 0xFFFF, cx = cpu.regs[1] & 0xFFFF;
        if (code == 0x10) {
            if (ah == 0x00) return mode_set_cost;
            if (ah == 0x13) return service_cost + cx * console_char_cost; // write string
            if (ah == 0x09 || ah == 0x0A) return service_cost + cx * cell_write_cost; // character CX times
        }
        // Write to a handle: the first three are the console.
        if (code == 0x21 && ah == 0x40 && bx <= 2) return service_cost + cx * console_char_cost;
        // A $-terminated string may run to the end of its segment.
        if (code == 0x21 && ah == 0x09) return service_cost + dollar_string_length(cpu) * console_char_cost;
        return service_cost;
    }

    system_t& machine;
};

// Empties the scratch folder (C:) and writes the image as C:\A.COM, so that
// no file an earlier input made is seen by the next. The file gets a fixed
// time, as DOS shows the host's file times to the guest.
inline void prepare_folder(const std::vector<uint8_t>& image) {
    const std::string& dir = scratch_folder();
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            std::filesystem::remove_all(entry.path(), error);
    } else {
        std::filesystem::create_directories(dir, error);
    }
    {
        std::ofstream out(dir + "/A.COM", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    const std::chrono::sys_seconds fixed = std::chrono::sys_days(std::chrono::year(1995) / 1 / 1);
    std::filesystem::last_write_time(dir + "/A.COM", std::chrono::file_clock::from_sys(fixed), error);
}

// FNV-1a over a byte range.
inline uint64_t hash_bytes(const std::vector<uint8_t>& bytes, uint64_t h = 0xCBF29CE484222325ull) {
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

inline void observe_machine(system_t& machine, headless_host_t& host, outcome_t& outcome) {
    i386::i386_t& cpu = *machine.cpu;
    outcome.return_code = machine.dos ? machine.dos->return_code : 0;
    std::copy(cpu.regs, cpu.regs + 8, outcome.registers.begin());
    outcome.eip = cpu.eip;
    for (int i = 0; i < 4; ++i)
        outcome.segments[size_t(i)] = cpu.segs[i].selector;
    std::vector<uint8_t> bytes(0xA0000);
    cpu.read_linear(bytes.data(), 0, uint32_t(bytes.size()));
    outcome.memory_hash = hash_bytes(bytes);
    bytes.resize(80 * 25 * 2);
    cpu.read_linear(bytes.data(), 0xB8000, uint32_t(bytes.size()));
    outcome.memory_hash = hash_bytes(bytes, outcome.memory_hash);
    outcome.output = host.output();
}

// Runs one image on a machine of its own. `observe` fills the outcome's
// record of what the guest left behind.
inline outcome_t run_image(const std::vector<uint8_t>& image, bool observe = false) {
    outcome_t outcome;
    prepare_folder(image);

    filesystem_collection_t mounts;
    if (mounts.mount_host("C:\\", scratch_folder(), "", 0) == 0xFFFF) std::abort();
    mounts.change_directory("C:\\");
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::dos;
    config.mips = 10;
    config.ramkb = 640;
    config.mounts = &mounts;
    config.drive_mask = [&mounts] { return mounts.drive_mask(); };
    // Every input gets a machine of its own, so nothing of one input reaches
    // the next; only the processor's storage is kept, which spares most of the
    // cost of building a machine.
    config.reuse_cpu_storage = true;
    try {
        system_t machine(config);
        host.start(&machine);
        metered_machine_t metered(machine);
        // A halted processor spins its slices out, so the instruction budget
        // bounds every run.
        machine.idle_mode = 3;
        // The BIOS starts its clock at the host's time of day; a fixed
        // midnight makes the run the same whenever it happens, so that an
        // input that failed fails again when replayed.
        machine.cpu->write_linear32(bios_ticks_address, 0);
        // Observed, what the program writes to standard output is captured.
        if (observe) machine.get_log_type("stdout")->level = 2;
        // Ports nobody decodes read all ones and ignore writes, silently: the
        // machine's default prints a line per access, and a guest polling one
        // in a loop spends its budget on the host's error stream (a quarter
        // of a million lines in one input).
        i386::io_handler_t quiet;
        quiet.context = machine.cpu.get();
        quiet.owner = machine.cpu.get();
        machine.cpu->io_handlers[i386::record_unmapped_port] = quiet;
        try {
            const uint16_t environment = machine.dos->build_environment({}, "C:\\A.COM");
            machine.dos->load_image(image, "", environment, 0, 0);
        } catch (const std::exception&) {
            return outcome; // an image the loader refuses
        }
        const uint64_t start = machine.cpu->instruction_count;
        machine.instruction_limit = start + instruction_budget;
        outcome.ran = true;
        outcome.error = run_launch(machine, "");
        outcome.run_state = machine.run_state.load();
        outcome.instructions = machine.cpu->instruction_count - start;
        if (observe) observe_machine(machine, host, outcome);
    } catch (const std::exception& e) {
        // The machine could not be built or stopped with a message.
        outcome.error = e.what();
    }
    return outcome;
}

// One fuzzer input, as the file header describes it.
inline outcome_t run_input(const uint8_t* data, size_t size, bool observe = false) {
    if (size < 1) return {};
    std::vector<uint8_t> image;
    if ((data[0] & 1) == 0)
        image.assign(data + 1, data + std::min(size, image_limit + 1));
    else
        image = calls_program(data + 1, size - 1);
    if (image.empty()) return {};
    return run_image(image, observe);
}

} // namespace guest_fuzz
