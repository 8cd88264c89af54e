// A DOS machine on a headless host with a mount table, and guest programs
// for it assembled from nasm text at test time.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/launch.h"
#include "machine_rig.h"

namespace machine_test {

// A folder of this process under the test scratch folder (removed with the rig).
inline std::string dos_scratch_dir() {
    static std::atomic<int> counter{0};
    const std::string dir =
        temp_dir() + "/dos." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    std::filesystem::create_directories(dir);
    return dir;
}

// nasm source text (bits 16 and org are the text's own) to a binary.
inline std::vector<uint8_t> assemble_text(const std::string& text, const std::string& name,
                                          const std::string& options = "") {
    const std::string source = temp_dir() + "/" + name + "." + std::to_string(::getpid()) + ".asm";
    {
        std::ofstream out(source);
        out << text;
    }
    std::vector<uint8_t> image = assemble_source(source, name, options);
    std::remove(source.c_str());
    return image;
}

// nasm text of a near routine "show" that prints AX as four hex digits and a
// blank through INT 21h AH=02h, keeping every register.
inline const char* const show_ax_routine =
    "show:\n    push ax\n    push cx\n    push dx\n    mov cx, 4\n"
    ".digit:\n    rol ax, 4\n    push ax\n    and al, 0x0F\n    add al, '0'\n    cmp al, '9'\n"
    "    jbe .out\n    add al, 'A' - '9' - 1\n.out:\n    mov dl, al\n    mov ah, 0x02\n    int 0x21\n"
    "    pop ax\n    loop .digit\n    mov ah, 0x02\n    mov dl, ' '\n    int 0x21\n    pop dx\n    pop cx\n"
    "    pop ax\n    ret\n";

struct dos_rig_t {
    std::string dir = dos_scratch_dir();
    filesystem_collection_t mounts;
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<system_t> machine;
    std::string output; // what the program wrote to standard output
    host_run_result_t result;

    // `adjust` may change the configuration before the machine is built;
    // `own_host`, when given, replaces the plain headless host (a test's
    // host that answers some operations itself).
    explicit dos_rig_t(uint32_t mips = 1, uint32_t ramkb = 640,
                       const std::function<void(machine_config_t&)>& adjust = nullptr,
                       std::unique_ptr<headless_host_t> own_host = nullptr) {
        mounts.mount_host("C:\\", dir, "", 0);
        mounts.change_directory("C:\\");
        host = own_host ? std::move(own_host) : std::make_unique<headless_host_t>(1'000'000);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::dos;
        config.mips = mips;
        config.ramkb = ramkb;
        config.mounts = &mounts;
        if (adjust) adjust(config);
        machine = std::make_unique<system_t>(config);
        log_type_t* out = machine->get_log_type("stdout");
        out->level = 2;
        out->output = [this](const char* text) { output += text; };
        host->start(machine.get());
    }
    ~dos_rig_t() {
        machine.reset();
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    i386::i386_t& cpu() { return *machine->cpu; }
    dos_t& dos() { return *machine->dos; }

    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Loads an image as the machine's program (no environment variables).
    uint16_t load(const std::vector<uint8_t>& image, const std::string& tail = "") {
        const uint16_t environment = dos().build_environment({}, "C:\\TEST.COM");
        return dos().load_image(image, tail, environment, 0, 0);
    }
    // Runs on this thread until the program ends or `instructions` pass;
    // true when it ended. May be called again for the next program.
    bool run(uint64_t instructions = 5'000'000) {
        machine->instruction_limit = cpu().instruction_count + instructions;
        result.error = run_launch(*machine, "");
        return machine->run_state.load() == system_t::state_program_ended;
    }
};

} // namespace machine_test
