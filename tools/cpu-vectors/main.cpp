// cpu-vectors DIR [--forms FILE --expected FILE] [--verbose] [--list-failures]
//
// Runs single-instruction test vectors (gzipped JSON arrays of tests with the
// initial and final registers and RAM of a real-mode processor) on a paged
// real-mode CPU with 16 MB of RAM. Each test runs from CS:IP until the HLT
// that ends it; exceptions are delivered through the interrupt vector table,
// as the vectors expect. Prints one line per opcode form ("88 40/40", or
// "80.4 not implemented" when the form reaches an opcode whose family is not
// built yet) and a final "N passed, M failed".
//
// A form that fails shows its first failing test: its index and name, the
// instruction's bytes and their disassembly, and every difference from the
// expected final state (registers, IP, flags, RAM) with the value before the
// test. With --verbose every failing test of the form is shown (up to a limit).
//
// The gate (--forms and --expected, given together) exits with status 1 when
//   - a test fails that is not pinned in the expected-failures file, or fails
//     in other fields than the pinned ones;
//   - a pinned test passes (the pin is stale and would hide a later fault);
//   - a form listed in the forms file reaches an opcode that is not built
//     (an implemented word left unregistered), or a form not listed runs
//     through built opcodes only (the list is out of date).
// The forms file lists form names separated by blanks; the expected-failures
// file has lines "reason KEY text" and "FORM INDEX FIELDS KEY" (INDEX the
// test's place in its file from 0, or a range FIRST-LAST; FIELDS the fields
// that differ, comma-separated: register names, ip, flags, ram, halt,
// unimplemented).
// '#' starts a comment in both. --list-failures prints every failing test as
// a line of the expected-failures file after "@ ", with the key "?".
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
// bits 12-15 masked as well: an 80286 in real mode cannot hold them, while the
// emulated processor loads IOPL and NT from a popped image (POPF, IRET).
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

// What a failing test got wrong: the names of the fields that differ (the
// words of an expected-failures line) and a description of each difference.
struct outcome_t {
    std::set<std::string> fields;
    std::vector<std::string> why;

    bool passed() const { return fields.empty(); }
    void add(const char* field, const std::string& text) {
        fields.insert(field);
        why.push_back(text);
    }
};

std::string join_fields(const std::set<std::string>& fields) {
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : ",") + f;
    return out;
}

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

    // Runs one test. The outcome holds the field "unimplemented" alone when
    // the run reached an opcode of a family not built yet.
    outcome_t run_test(const json_value_t& test, uint16_t flags_mask) {
        const json_value_t& initial = *test.find("initial");
        const json_value_t& final_state = *test.find("final");
        load_state(initial);
        machine.halted = false;
        machine.unsupported = false;
        machine.last_error.clear();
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
        outcome_t outcome;
        if (machine.unsupported)
            outcome.add("unimplemented", "reached an opcode not built (" + machine.last_error + ")");
        else if (!machine.halted)
            outcome.add("halt", "did not reach HLT (" + machine.last_error + ")");
        else
            compare(initial, final_state, test, flags_mask, outcome);
        clear_ram(initial);
        clear_ram(final_state);
        return outcome;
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
        // The recorded FLAGS have bits 12-15 set, which the 80286 holds as 0
        // in real mode (what it pushes shows it); the emulated processor
        // keeps IOPL and NT there, so it starts from the value the 80286 had.
        cpu->split_eflags(static_cast<uint32_t>(regs.find("flags")->as_int()) & 0x0FFF);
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
    void compare(const json_value_t& initial, const json_value_t& final_state, const json_value_t& test,
                 uint16_t flags_mask, outcome_t& outcome) {
        const json_value_t& want = *final_state.find("regs");
        const json_value_t& before = *initial.find("regs");
        char text[160];
        auto expected = [&](const char* name) {
            const json_value_t* v = want.find(name);
            return static_cast<uint32_t>((v ? v : before.find(name))->as_int());
        };
        auto was = [&](const char* name) { return static_cast<uint32_t>(before.find(name)->as_int()); };
        for (unsigned r = 0; r < 8; ++r) {
            const uint32_t got = cpu->regs[r] & 0xFFFF, exp = expected(reg_names[r]);
            if (got != exp) {
                std::snprintf(text, sizeof text, "%s = %04X, expected %04X (was %04X)", reg_names[r], got,
                              exp, was(reg_names[r]));
                outcome.add(reg_names[r], text);
            }
        }
        for (const auto& s : seg_names) {
            const uint32_t got = cpu->segs[s.index].selector, exp = expected(s.name);
            if (got != exp) {
                std::snprintf(text, sizeof text, "%s = %04X, expected %04X (was %04X)", s.name, got, exp,
                              was(s.name));
                outcome.add(s.name, text);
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
            outcome.add("ip", text);
        }
        const uint32_t flags = cpu->assemble_eflags() & 0xFFFF;
        if ((flags & flags_mask) != (expected("flags") & flags_mask)) {
            std::snprintf(text, sizeof text, "flags = %04X, expected %04X (was %04X, mask %04X, differ %04X)",
                          flags, expected("flags"), was("flags"), flags_mask,
                          (flags ^ expected("flags")) & flags_mask);
            outcome.add("flags", text);
        }
        // The flags image an exception pushed is compared under the same
        // mask. It is found through the stack the handler was entered with
        // (FLAGS, CS, IP pushed, so FLAGS is 4 bytes above the final SP, with
        // the 16-bit wrap): the vectors' own flag_address names the byte
        // before the image when SP is odd.
        uint32_t flag_address = ~0u;
        if (test.find("exception"))
            flag_address = expected("ss") * 16 + ((expected("sp") + 4) & 0xFFFF);
        const uint32_t flag_high = flag_address == ~0u ? ~0u : expected("ss") * 16 + ((expected("sp") + 5) & 0xFFFF);
        std::map<uint32_t, uint32_t> ram_before;
        for (const auto& cell : initial.find("ram")->items)
            ram_before[static_cast<uint32_t>(cell.items[0].as_int())] =
                static_cast<uint32_t>(cell.items[1].as_int());
        for (const auto& cell : final_state.find("ram")->items) {
            const uint32_t address = static_cast<uint32_t>(cell.items[0].as_int());
            uint8_t mask = 0xFF;
            if (address == flag_address)
                mask = static_cast<uint8_t>(flags_mask);
            else if (address == flag_high)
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
                outcome.add("ram", text);
            }
        }
    }

    runner_interface_t machine;
    i386::i386_t* cpu;
};

// Splits a text into lines without their comments.
std::vector<std::string> meaningful_lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream lines(read_text(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") != std::string::npos) out.push_back(line);
    }
    return out;
}

std::set<std::string> read_forms(const std::string& path) {
    std::set<std::string> forms;
    for (const auto& line : meaningful_lines(path)) {
        std::istringstream words(line);
        std::string form;
        while (words >> form)
            forms.insert(form);
    }
    return forms;
}

// The pinned failures: (form, index) -> fields, and the reasons they cite.
struct expected_failures_t {
    struct pin_t {
        std::string fields;
        std::string key;
    };
    std::map<std::string, std::string> reasons;
    std::map<std::pair<std::string, unsigned>, pin_t> pins;
};

expected_failures_t read_expected(const std::string& path) {
    expected_failures_t out;
    std::vector<std::vector<std::string>> pin_lines;
    for (const auto& line : meaningful_lines(path)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "reason") {
            std::string key, text;
            words >> key;
            std::getline(words, text);
            if (key.empty() || text.find_first_not_of(' ') == std::string::npos)
                throw std::runtime_error(path + ": reason without a key or text: " + line);
            out.reasons[key] = text;
            continue;
        }
        std::vector<std::string> w{first};
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (w.size() != 4) throw std::runtime_error(path + ": expected \"FORM INDEX FIELDS KEY\": " + line);
        pin_lines.push_back(w);
    }
    for (const auto& w : pin_lines) {
        if (!out.reasons.count(w[3])) throw std::runtime_error(path + ": no reason " + w[3]);
        // INDEX is one test or a range "FIRST-LAST" of tests failing alike.
        char* end = nullptr;
        const unsigned long first = std::strtoul(w[1].c_str(), &end, 10);
        unsigned long last = first;
        if (*end == '-') last = std::strtoul(end + 1, &end, 10);
        if (w[1].empty() || *end || last < first || last - first > 100000)
            throw std::runtime_error(path + ": bad test index " + w[1]);
        std::set<std::string> fields;
        std::istringstream list(w[2]);
        std::string field;
        while (std::getline(list, field, ','))
            fields.insert(field);
        for (unsigned long index = first; index <= last; ++index)
            if (!out.pins.emplace(std::make_pair(w[0], unsigned(index)),
                                  expected_failures_t::pin_t{join_fields(fields), w[3]})
                     .second)
                throw std::runtime_error(path + ": test pinned twice: " + w[0] + " " + std::to_string(index));
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: cpu-vectors DIR [--forms FILE --expected FILE] [--verbose] [--list-failures]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::filesystem::path dir = argv[1];
    std::string forms_path, expected_path;
    bool verbose = false, list_failures = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--forms" && i + 1 < argc)
            forms_path = argv[++i];
        else if (arg == "--expected" && i + 1 < argc)
            expected_path = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--list-failures")
            list_failures = true;
        else
            return usage();
    }
    if (forms_path.empty() != expected_path.empty()) return usage();
    const bool gate = !forms_path.empty();
    try {
        json_value_t metadata;
        if (std::filesystem::exists(dir / "metadata.json"))
            metadata = json_parser_t(read_text(dir / "metadata.json")).parse();
        const std::set<std::string> implemented = gate ? read_forms(forms_path) : std::set<std::string>{};
        const expected_failures_t expected = gate ? read_expected(expected_path) : expected_failures_t{};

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
        unsigned passed = 0, failed = 0, pinned = 0;
        std::vector<std::string> faults; // what fails the gate
        std::set<std::string> seen_forms;
        for (const auto& path : files) {
            std::string form = path.filename().string();
            form.erase(form.size() - 8);
            seen_forms.insert(form);
            const bool listed = implemented.count(form) != 0;
            const json_value_t tests = json_parser_t(read_gzip(path)).parse();
            const uint16_t mask = flags_mask_for(metadata, form);

            std::vector<outcome_t> outcomes;
            bool reaches_unbuilt = false;
            for (const auto& test : tests.items) {
                outcomes.push_back(runner.run_test(test, mask));
                if (outcomes.back().fields.count("unimplemented")) {
                    reaches_unbuilt = true;
                    // A form nobody claims is skipped at its first such test.
                    if (!listed) break;
                }
            }
            if (reaches_unbuilt && !listed) {
                std::printf("%s not implemented\n", form.c_str());
                continue;
            }
            if (gate && !listed)
                faults.push_back(form + " runs through built opcodes only: add it to the list of forms");

            unsigned form_passed = 0, shown = 0;
            for (unsigned index = 0; index < outcomes.size(); ++index) {
                const outcome_t& o = outcomes[index];
                const auto pin = expected.pins.find({form, index});
                const std::string fields = join_fields(o.fields);
                if (o.passed()) {
                    ++form_passed;
                    if (pin != expected.pins.end())
                        faults.push_back(form + " " + std::to_string(index) + " passes but is pinned as failing");
                    continue;
                }
                if (list_failures) std::printf("@ %s %u %s ?\n", form.c_str(), index, fields.c_str());
                if (pin != expected.pins.end() && pin->second.fields == fields) {
                    ++pinned;
                } else if (gate) {
                    faults.push_back(form + " " + std::to_string(index) + " fails in " + fields +
                                     (pin == expected.pins.end() ? " (not pinned)"
                                                                 : " (pinned with " + pin->second.fields + ")"));
                }
                if (shown < (verbose ? verbose_failures : 1)) {
                    ++shown;
                    const json_value_t* name = tests.items[index].find("name");
                    std::string text = "    #" + std::to_string(index) + " " +
                                       (name ? name->string_value : std::string("?")) + ": " +
                                       describe_instruction(tests.items[index]) + "\n";
                    for (const auto& difference : o.why)
                        text += "        " + difference + "\n";
                    std::fputs(text.c_str(), stdout);
                }
            }
            // The summary line follows the failures shown, as the form's last line.
            std::printf("%s %u/%zu\n", form.c_str(), form_passed, outcomes.size());
            passed += form_passed;
            failed += unsigned(outcomes.size()) - form_passed;
        }
        for (const auto& form : implemented)
            if (!seen_forms.count(form)) faults.push_back(form + " is listed but has no vectors");
        for (const auto& [where, pin] : expected.pins)
            if (!implemented.count(where.first))
                faults.push_back(where.first + " " + std::to_string(where.second) +
                                 " is pinned but its form is not listed as built");
        std::printf("%u passed, %u failed (%u pinned)\n", passed, failed, pinned);
        std::fflush(stdout);
        for (const auto& fault : faults)
            std::fprintf(stderr, "gate: %s\n", fault.c_str());
        return faults.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpu-vectors: %s\n", e.what());
        return 2;
    }
}
