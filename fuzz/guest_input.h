// Runs one input of the guest fuzzer (fuzz/fuzz_guest.cpp) on a headless
// DOS machine. Header-only so that the fuzz target and the replay test of
// its fixtures (tests/machine/guest_fuzz_test.cpp) run the same code.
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
// Each input runs a bounded number of instructions on a headless machine
// with a virtual clock and a per-process host folder as C:. Seeds in
// fuzz/corpus/guest/ (scripts/fuzz_guest_seeds.sh writes them).
#pragma once

#include <unistd.h>

#include <algorithm>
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

namespace guest_fuzz {

constexpr size_t image_limit = 8192;
constexpr size_t call_limit = 64;
constexpr uint64_t instruction_budget = 200'000;
constexpr uint16_t buffer_offset = 0x8000;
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
};

inline outcome_t run_image(const std::vector<uint8_t>& image) {
    outcome_t outcome;
    const std::string& dir = scratch_folder();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    std::filesystem::create_directories(dir, error);
    {
        std::ofstream out(dir + "/A.COM", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    filesystem_collection_t mounts;
    if (mounts.mount_host("C:\\", dir, "", 0) == 0xFFFF) std::abort();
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
    // the next; only the processor's memory is kept, which spares most of the
    // cost of building a machine.
    config.reuse_cpu_storage = true;
    try {
        system_t machine(config);
        host.start(&machine);
        // A halted processor spins its slices out, so the instruction budget
        // bounds every run.
        machine.idle_mode = 3;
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
    } catch (const std::exception& e) {
        // The machine could not be built or stopped with a message.
        outcome.error = e.what();
    }
    return outcome;
}

// One fuzzer input, as the file header describes it.
inline outcome_t run_input(const uint8_t* data, size_t size) {
    if (size < 1) return {};
    std::vector<uint8_t> image;
    if ((data[0] & 1) == 0)
        image.assign(data + 1, data + std::min(size, image_limit + 1));
    else
        image = calls_program(data + 1, size - 1);
    if (image.empty()) return {};
    return run_image(image);
}

} // namespace guest_fuzz
