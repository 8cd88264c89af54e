// cpu-vectors DIR [--check-deviations FILE] [--verbose]
//
// Runs single-instruction test vectors (gzipped JSON arrays of tests with the
// initial and final registers and RAM of a real-mode processor) on a paged
// real-mode CPU with 16 MB of RAM. Each test runs from CS:IP until the HLT
// that ends it; exceptions are delivered through the interrupt vector table,
// as the vectors expect. Prints one line per opcode form ("88 40/40", or
// "80.4 not implemented" when the form reaches an opcode whose family is not
// built yet) and a final "N passed, M failed".
//
// A form that fails shows its first failing test: the name, the instruction's
// bytes and their disassembly, and every difference from the expected final
// state (registers, IP, flags, RAM) with the value before the test. With
// --verbose every failing test of the form is shown (up to a limit).
//
// With --check-deviations, the exit status is 1 when a test of an implemented
// form fails and the form is not listed in FILE (lines "FORM reason", '#'
// starts a comment).
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i386/disasm.h"
#include "i386/i386.h"
#include "i386/interp/interp.h"
#include "tools/cpu-vectors/json_value.h"

namespace {

using cpu_vectors::json_parser_t;
using cpu_vectors::json_value_t;

constexpr uint32_t ram_size = 16 * 1024 * 1024;

// The machine of the runner: HLT ends the run; reports are recorded, so an
// opcode of a family not built yet is seen as "not implemented".
class runner_interface_t : public i386::i386_interface_t {
public:
    i386::i386_t* cpu = nullptr;
    bool halted = false;
    bool unsupported = false;
    std::string last_error;

    void error(const char* format, ...) override {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        last_error = text;
        if (std::strncmp(text, "Unsupported opcode", 18) == 0) unsupported = true;
    }
    void halt() override {
        halted = true;
        cpu->keep_running = 0;
    }
};

std::string read_gzip(const std::filesystem::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path.string());
    std::string out;
    char buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    const bool failed = n < 0;
    gzclose(file);
    if (failed) throw std::runtime_error("cannot decompress " + path.string());
    return out;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flags the vectors leave undefined for a form (metadata "flags-mask"), with
// bits 12-15 masked as well: an 80286 in real mode cannot hold them.
uint16_t flags_mask_for(const json_value_t& metadata, const std::string& form) {
    uint16_t mask = 0xFFFF;
    const json_value_t* opcodes = metadata.find("opcodes");
    const std::string opcode = form.substr(0, 2);
    const json_value_t* entry = opcodes ? opcodes->find(opcode) : nullptr;
    if (entry && form.size() > 3) {
        const json_value_t* regs = entry->find("reg");
        entry = regs ? regs->find(form.substr(3)) : nullptr;
    }
    if (entry)
        if (const json_value_t* m = entry->find("flags-mask")) mask = static_cast<uint16_t>(m->as_int());
    return mask & 0x0FFF;
}

// Failing tests shown per form with --verbose.
constexpr unsigned verbose_failures = 8;

struct form_result_t {
    unsigned passed = 0;
    unsigned total = 0;
    bool not_implemented = false;
    std::vector<std::string> failures; // the first, or up to verbose_failures
};

// The instruction of a test: its bytes (the "bytes" member, else the initial
// RAM at CS:IP) and their 16-bit disassembly.
std::string describe_instruction(const json_value_t& test) {
    const json_value_t& initial = *test.find("initial");
    const json_value_t& regs = *initial.find("regs");
    const uint32_t ip = static_cast<uint32_t>(regs.find("ip")->as_int());
    std::vector<uint8_t> bytes;
    if (const json_value_t* b = test.find("bytes")) {
        for (const auto& v : b->items)
            bytes.push_back(static_cast<uint8_t>(v.as_int()));
    } else {
        const uint32_t linear = static_cast<uint32_t>(regs.find("cs")->as_int()) * 16 + ip;
        std::map<uint32_t, uint8_t> ram;
        for (const auto& cell : initial.find("ram")->items)
            ram[static_cast<uint32_t>(cell.items[0].as_int())] = static_cast<uint8_t>(cell.items[1].as_int());
        for (uint32_t i = 0; i < 16 && ram.count(linear + i); ++i)
            bytes.push_back(ram[linear + i]);
    }
    // Only the instruction's own bytes (the vectors append the HLT).
    std::string disassembly = "(cannot disassemble)";
    size_t length = bytes.size();
    try {
        const auto d = i386::i386_disassemble(bytes, ip & 0xFFFF, false);
        disassembly = d.text;
        length = d.length;
    } catch (const std::exception&) {
    }
    std::string text;
    char hex[4];
    for (size_t i = 0; i < length && i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        text += hex;
    }
    text += "=> " + disassembly;
    return text;
}

class runner_t {
public:
    runner_t() { machine.cpu = cpu = new i386::i386_t(&machine, ram_size, nullptr); }
    ~runner_t() { cpu->destroy(); }

    // Runs one test; false with a description when it fails. Sets
    // `not_implemented` when the test reached an unbuilt family.
    bool run_test(const json_value_t& test, uint16_t flags_mask, bool& not_implemented,
                  std::vector<std::string>& why) {
        const json_value_t& initial = *test.find("initial");
        const json_value_t& final_state = *test.find("final");
        load_state(initial);
        machine.halted = false;
        machine.unsupported = false;
        // A few runs: each exception is delivered and the run goes on to the
        // HLT of the handler.
        for (int round = 0; round < 8 && !machine.halted && !machine.unsupported; ++round) {
            const uint32_t result = i386::i386_execute(cpu, 64);
            if (result == 1) {
                const uint32_t vector = cpu->pending_vector, code = cpu->pending_error_code;
                cpu->pending_vector = cpu->pending_error_code = 0;
                i386::deliver_exception(cpu, static_cast<uint8_t>(vector), code);
            } else if (result != 0) {
                break;
            }
        }
        not_implemented = machine.unsupported;
        bool ok = !not_implemented && machine.halted;
        if (!machine.halted && !not_implemented)
            why.push_back("did not reach HLT (" + machine.last_error + ")");
        if (ok) ok = compare(initial, final_state, test, flags_mask, why);
        clear_ram(initial);
        clear_ram(final_state);
        return ok;
    }

private:
    static constexpr const char* reg_names[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    static constexpr struct {
        const char* name;
        unsigned index;
    } seg_names[4] = {{"es", i386::seg_es}, {"cs", i386::seg_cs}, {"ss", i386::seg_ss}, {"ds", i386::seg_ds}};

    void load_state(const json_value_t& initial) {
        cpu->reset_registers();
        cpu->cr[0] = 0;
        const json_value_t& regs = *initial.find("regs");
        for (unsigned r = 0; r < 8; ++r)
            cpu->regs[r] = static_cast<uint32_t>(regs.find(reg_names[r])->as_int()) & 0xFFFF;
        for (const auto& s : seg_names) {
            auto& record = cpu->segs[s.index];
            record = i386::segment_real_mode_data;
            record.selector = static_cast<uint16_t>(regs.find(s.name)->as_int());
            record.base = uint32_t(record.selector) << 4;
        }
        cpu->eip = static_cast<uint32_t>(regs.find("ip")->as_int());
        cpu->split_eflags(static_cast<uint32_t>(regs.find("flags")->as_int()) & 0xFFFF);
        cpu->update_dispatch();
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->pending_error.clear();
        for (const auto& cell : initial.find("ram")->items)
            cpu->ram[static_cast<uint32_t>(cell.items[0].as_int()) % ram_size] =
                static_cast<uint8_t>(cell.items[1].as_int());
    }

    void clear_ram(const json_value_t& state) {
        for (const auto& cell : state.find("ram")->items)
            cpu->ram[static_cast<uint32_t>(cell.items[0].as_int()) % ram_size] = 0;
    }

    // Every difference from the expected final state, with the value before
    // the test ("bx = 1234, expected 5678 (was 1111)").
    bool compare(const json_value_t& initial, const json_value_t& final_state, const json_value_t& test,
                 uint16_t flags_mask, std::vector<std::string>& why) {
        const json_value_t& want = *final_state.find("regs");
        const json_value_t& before = *initial.find("regs");
        char text[160];
        auto expected = [&](const char* name) {
            const json_value_t* v = want.find(name);
            return static_cast<uint32_t>((v ? v : before.find(name))->as_int());
        };
        auto was = [&](const char* name) { return static_cast<uint32_t>(before.find(name)->as_int()); };
        const size_t differences = why.size();
        for (unsigned r = 0; r < 8; ++r) {
            const uint32_t got = cpu->regs[r] & 0xFFFF, exp = expected(reg_names[r]);
            if (got != exp) {
                std::snprintf(text, sizeof text, "%s = %04X, expected %04X (was %04X)", reg_names[r], got,
                              exp, was(reg_names[r]));
                why.push_back(text);
            }
        }
        for (const auto& s : seg_names) {
            const uint32_t got = cpu->segs[s.index].selector, exp = expected(s.name);
            if (got != exp) {
                std::snprintf(text, sizeof text, "%s = %04X, expected %04X (was %04X)", s.name, got, exp,
                              was(s.name));
                why.push_back(text);
            }
        }
        // HLT leaves EIP on itself (on its first prefix); the vectors count it
        // as executed.
        uint32_t ip = cpu->eip;
        for (int n = 0; n < 15; ++n) {
            const uint8_t byte = cpu->ram[(cpu->segs[i386::seg_cs].base + (ip & 0xFFFF)) % ram_size];
            ip += 1;
            if (byte == 0xF4) break;
        }
        ip &= 0xFFFF;
        if (ip != expected("ip")) {
            std::snprintf(text, sizeof text, "ip = %04X, expected %04X (was %04X)", ip, expected("ip"),
                          was("ip"));
            why.push_back(text);
        }
        const uint32_t flags = cpu->assemble_eflags() & 0xFFFF;
        if ((flags & flags_mask) != (expected("flags") & flags_mask)) {
            std::snprintf(text, sizeof text, "flags = %04X, expected %04X (was %04X, mask %04X, differ %04X)",
                          flags, expected("flags"), was("flags"), flags_mask,
                          (flags ^ expected("flags")) & flags_mask);
            why.push_back(text);
        }
        // The flags image pushed by an exception is compared under the same mask.
        uint32_t flag_address = ~0u;
        if (const json_value_t* exception = test.find("exception"))
            if (const json_value_t* a = exception->find("flag_address"))
                flag_address = static_cast<uint32_t>(a->as_int());
        std::map<uint32_t, uint32_t> ram_before;
        for (const auto& cell : initial.find("ram")->items)
            ram_before[static_cast<uint32_t>(cell.items[0].as_int())] =
                static_cast<uint32_t>(cell.items[1].as_int());
        for (const auto& cell : final_state.find("ram")->items) {
            const uint32_t address = static_cast<uint32_t>(cell.items[0].as_int());
            uint8_t mask = 0xFF;
            if (address == flag_address)
                mask = static_cast<uint8_t>(flags_mask);
            else if (address == flag_address + 1)
                mask = static_cast<uint8_t>(flags_mask >> 8);
            const uint8_t got = cpu->ram[address % ram_size],
                          exp = static_cast<uint8_t>(cell.items[1].as_int());
            if ((got & mask) != (exp & mask)) {
                const auto old = ram_before.find(address);
                if (old != ram_before.end())
                    std::snprintf(text, sizeof text, "ram[%05X] = %02X, expected %02X (was %02X)", address,
                                  got, exp, old->second);
                else
                    std::snprintf(text, sizeof text, "ram[%05X] = %02X, expected %02X", address, got, exp);
                why.push_back(text);
            }
        }
        return why.size() == differences;
    }

    runner_interface_t machine;
    i386::i386_t* cpu;
};

std::map<std::string, std::string> read_deviations(const std::string& path) {
    std::map<std::string, std::string> out;
    std::istringstream lines(read_text(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string form;
        if (!(words >> form)) continue;
        std::string reason;
        std::getline(words, reason);
        out[form] = reason;
    }
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: cpu-vectors DIR [--check-deviations FILE] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::filesystem::path dir = argv[1];
    std::string deviations_path;
    bool verbose = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check-deviations" && i + 1 < argc)
            deviations_path = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else
            return usage();
    }
    try {
        json_value_t metadata;
        if (std::filesystem::exists(dir / "metadata.json"))
            metadata = json_parser_t(read_text(dir / "metadata.json")).parse();
        const auto deviations =
            deviations_path.empty() ? std::map<std::string, std::string>{} : read_deviations(deviations_path);

        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".json.gz") == 0)
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "cpu-vectors: no *.json.gz in %s\n", dir.c_str());
            return 2;
        }

        runner_t runner;
        unsigned passed = 0, failed = 0;
        std::vector<std::string> unexpected;
        for (const auto& path : files) {
            std::string form = path.filename().string();
            form.erase(form.size() - 8);
            const json_value_t tests = json_parser_t(read_gzip(path)).parse();
            const uint16_t mask = flags_mask_for(metadata, form);
            form_result_t result;
            for (const auto& test : tests.items) {
                bool not_implemented = false;
                std::vector<std::string> why;
                const bool ok = runner.run_test(test, mask, not_implemented, why);
                if (not_implemented) {
                    result.not_implemented = true;
                    break;
                }
                ++result.total;
                if (ok) {
                    ++result.passed;
                } else if (result.failures.size() < (verbose ? verbose_failures : 1)) {
                    const json_value_t* name = test.find("name");
                    std::string text = "    " + (name ? name->string_value : std::string("?")) + ": " +
                                       describe_instruction(test) + "\n";
                    for (const auto& difference : why)
                        text += "        " + difference + "\n";
                    result.failures.push_back(text);
                }
            }
            if (result.not_implemented) {
                std::printf("%s not implemented\n", form.c_str());
                continue;
            }
            std::printf("%s %u/%u\n", form.c_str(), result.passed, result.total);
            for (const auto& failure : result.failures)
                std::fputs(failure.c_str(), stdout);
            passed += result.passed;
            failed += result.total - result.passed;
            if (result.passed != result.total && !deviations.count(form)) unexpected.push_back(form);
        }
        std::printf("%u passed, %u failed\n", passed, failed);
        if (!deviations_path.empty() && !unexpected.empty()) {
            for (const auto& form : unexpected)
                std::fprintf(stderr, "unexpected failures in %s\n", form.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpu-vectors: %s\n", e.what());
        return 2;
    }
}
