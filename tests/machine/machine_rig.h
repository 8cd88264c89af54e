// A headless machine for tests, and guest programs assembled from their nasm
// sources (tests/machine/guest) at test time.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "machine/system.h"
#include "tests/machine/real_mode_loader.h"
#include "video/output.h"

namespace machine_test {

inline std::string temp_dir() {
    const char* dir = std::getenv("BRANOX_TEST_TMP");
    std::string path = dir ? dir : "/tmp";
    [[maybe_unused]] const int made = std::system(("mkdir -p '" + path + "'").c_str());
    return path;
}

// Assembles a nasm source (with extra options such as -D definitions) into a
// flat binary file and returns its path, or "" when nasm fails. CTest runs
// tests in parallel processes that may assemble the same source, so each
// process writes its own <output_name>.<pid>.bin.
inline std::string assemble_file(const std::string& source, const std::string& output_name,
                                 const std::string& options = "") {
    const std::string output = temp_dir() + "/" + output_name + "." + std::to_string(::getpid()) + ".bin";
    const std::string command = "nasm -f bin " + options + " -o '" + output + "' '" + source + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "nasm failed: " << command;
        return "";
    }
    return output;
}

// The same, read into memory; the file is removed once read.
inline std::vector<uint8_t> assemble_source(const std::string& source, const std::string& output_name,
                                            const std::string& options = "") {
    const std::string output = assemble_file(source, output_name, options);
    if (output.empty()) return {};
    std::vector<uint8_t> image;
    {
        std::ifstream in(output, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(output.c_str());
    return image;
}

// Assembles tests/machine/guest/<name>.asm with nasm into a flat binary.
inline std::vector<uint8_t> assemble(const std::string& name) {
    return assemble_source(std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/" + name + ".asm", name);
}

// A command's standard output and exit code (-1 when it did not exit).
struct command_outcome_t {
    int exit_code = -1;
    std::string out;
};

inline command_outcome_t run_command(const std::string& command) {
    command_outcome_t o;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        o.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}


// A machine on a headless host. With ticks_per_second equal to the clock
// (mips x 1,000,000) one host tick is one instruction.
struct rig_t {
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<system_t> machine;

    explicit rig_t(osenv_t osenv = osenv_t::bios, uint32_t mips = 1, uint64_t ticks_per_second = 1'000'000,
                   uint32_t ramkb = 640, uint32_t audio_flags = audio_speaker) {
        host = std::make_unique<headless_host_t>(ticks_per_second);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv;
        config.mips = mips;
        config.ramkb = ramkb;
        config.audio_flags = audio_flags;
        machine = std::make_unique<system_t>(config);
    }
    i386::i386_t& cpu() { return *machine->cpu; }
    // Stops the video output's retrace timers, for tests of a machine with
    // nothing armed.
    void disarm_retrace() {
        machine->timers.disarm(machine->video_output->vsync_begin_timer);
        machine->timers.disarm(machine->video_output->vsync_end_timer);
    }

    // Real mode, CS = DS = ES = SS = 0, SP = FFFEh, the program at 0000:ip.
    void load(const std::vector<uint8_t>& image, uint32_t ip = 0x1000) { load_real_mode(cpu(), image, ip); }
};

} // namespace machine_test
