// Runs one input of the Windows API fuzzer (fuzz/fuzz_winapi.cpp) on a
// headless "win32" machine. Header-only so that the fuzz target and the test
// that replays its seeds and the inputs that once failed
// (tests/windows/winapi_fuzz_test.cpp) run the same code.
//
// Input:
//   byte 0      calls from the split point on (its low 6 bits; 0: none) run on
//               a second thread, which the first starts before its own calls
//               and waits for (up to a second) after them;
//   byte 1      the scratch area's length in 16-byte units, then its bytes;
//   the rest    call records, up to call_limit:
//     2 bytes   the row: bit 15 clear, the row index in the Win32 export table
//               (low 12 bits; a header, constant or unbound row is passed
//               over); bit 15 set, an index into the bound rows, taken modulo
//               their number;
//     then per argument (the row's argument count; 4 for a row whose caller
//     removes them) a kind byte and its payload:
//       0 + 2 bytes  a pointer into the scratch area (offset modulo its size)
//       1 + 1 byte   a small number
//       2 + 4 bytes  a dword
//       3 + 1 byte   the result of an earlier call (slot modulo call_limit)
//       4 + 1 byte   an awkward value (null page, the scratch area's last bytes,
//                    an unmapped page, the top of user space...)
//       5            0
//       6            FFFFFFFFh
//       7            the scratch area at (kind >> 3) * 256: text the input wrote
//     Bytes missing at the end read as 0.
//
// The calls become the code of a small PE (made here, written as
// C:\FUZZ.EXE on a RAM drive) that pushes the arguments, calls through the
// import slot the loader bound for the row, keeps EAX in a results array and
// restores its stack; so every call goes through the real loader, stubs,
// dispatcher, cothreads and scheduler. The run is bounded in emulated time
// on the virtual clock. A guest fault, an unhandled exception and the
// machine's own stops ("Unimplemented ...") are ordinary ends; the host must
// never crash, hang or trip a sanitizer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "host/launch.h"
#include "machine/system.h"
#include "video/output.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"

namespace winapi_fuzz {

constexpr size_t call_limit = 64;
// Emulated seconds an input may run (the thread wait takes up to one).
constexpr uint64_t run_seconds = 2;
// The guest memory the program may hold, its image and stacks included.
constexpr uint64_t commit_limit = uint64_t(256) << 20;

// The image: one read-write-execute section at RVA 1000h holding, in order,
// the scratch area, the results, the import tables and the code.
constexpr uint32_t image_base = 0x400000;
constexpr uint32_t section_rva = 0x1000;
constexpr uint32_t scratch_rva = 0x1000;
constexpr uint32_t scratch_size = 0x1000;
constexpr uint32_t results_rva = 0x2000;          // call_limit dwords
constexpr uint32_t saved_esp_rva = 0x2100;        // main, thread
constexpr uint32_t thread_handle_rva = 0x2108;
constexpr uint32_t imports_rva = 0x2200;
constexpr uint32_t imports_end_rva = 0x4000;
constexpr uint32_t code_rva = 0x4000;
constexpr uint32_t thread_code_rva = 0x5800;
constexpr uint32_t section_end_rva = 0x7000;
constexpr uint32_t headers_size = 0x200;

constexpr uint32_t va(uint32_t rva) { return image_base + rva; }

// One decoded call: its row index and the argument sources.
struct argument_t {
    enum kind_t : uint8_t { value, result } kind = value;
    uint32_t number = 0; // the value, or the result slot
};
struct call_t {
    size_t row = 0;
    std::vector<argument_t> arguments;
};

struct program_t {
    std::vector<uint8_t> scratch;
    std::vector<call_t> main_calls;
    std::vector<call_t> thread_calls;
};

// The rows a call may name: bound, not a constant, not the internal module.
struct rows_t {
    std::vector<size_t> bound;
    // Row index -> the module (its header row's name) it belongs to.
    std::vector<const char*> module_of;
    // The kernel32.dll rows every program may need (0: not in the table).
    size_t exit_process = 0, exit_thread = 0, create_thread = 0, wait_single = 0;
};

inline const rows_t& rows() {
    static const rows_t r = [] {
        windows::bind_all_export_handlers();
        rows_t out;
        const std::span<const windows::api_export_t> table = windows::export_rows(windows::export_table_id_t::win32);
        out.module_of.assign(table.size(), nullptr);
        const char* module = nullptr;
        for (size_t i = 0; i < table.size(); ++i) {
            const windows::api_export_t& row = table[i];
            if (row.is_header()) {
                module = row.name;
                continue;
            }
            out.module_of[i] = module;
            if (!module || module[0] == '*') continue;
            if (!row.handler || (row.flags & windows::export_flags::constant)) continue;
            out.bound.push_back(i);
        }
        const size_t kernel_header = [&] {
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i].is_header() && std::strcmp(table[i].name, "kernel32.dll") == 0) return i;
            return size_t(0);
        }();
        auto kernel_row = [&](const char* name) {
            for (size_t i = kernel_header + 1; i < table.size() && !table[i].is_header(); ++i)
                if (std::strcmp(table[i].name, name) == 0) return i;
            return size_t(0);
        };
        out.exit_process = kernel_row("ExitProcess");
        out.exit_thread = kernel_row("ExitThread");
        out.create_thread = kernel_row("CreateThread");
        out.wait_single = kernel_row("WaitForSingleObject");
        return out;
    }();
    return r;
}

class reader_t {
public:
    reader_t(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool done() const { return at >= size; }
    uint8_t u8() { return at < size ? data[at++] : (at++, 0); }
    uint16_t u16() {
        const uint16_t lo = u8();
        return uint16_t(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Values that sit on the edges of what a guest may pass.
inline constexpr uint32_t awkward_values[] = {
    0x00000001, 0x00000FFF, 0x00001000, 0x0000FFFF, 0x00010000,
    va(scratch_rva + scratch_size - 1), va(scratch_rva + scratch_size - 2), va(scratch_rva + scratch_size - 4),
    va(section_end_rva), // just past the image
    0x00100000, 0x10000000, 0x7FFEFFFF, 0x7FFFFFFF, 0x80000000, 0xBFFFFFFF, 0xFFFFFFFE,
    image_base, 0x0000FFFE, 0x00000104, 0xFFFF0000,
};

inline argument_t decode_argument(reader_t& in) {
    const uint8_t kind = in.u8();
    switch (kind & 7) {
    case 0: return {argument_t::value, va(scratch_rva) + in.u16() % scratch_size};
    case 1: return {argument_t::value, in.u8()};
    case 2: return {argument_t::value, in.u32()};
    case 3: return {argument_t::result, uint32_t(in.u8() % call_limit)};
    case 4: return {argument_t::value, awkward_values[in.u8() % std::size(awkward_values)]};
    case 5: return {argument_t::value, 0};
    case 6: return {argument_t::value, 0xFFFFFFFF};
    default: return {argument_t::value, va(scratch_rva) + uint32_t((kind >> 3) & 15) * 256};
    }
}

inline program_t decode(const uint8_t* data, size_t size) {
    program_t program;
    reader_t in(data, size);
    const size_t split = in.u8() & 63;
    const size_t scratch_length = size_t(in.u8()) * 16;
    for (size_t i = 0; i < scratch_length; ++i)
        program.scratch.push_back(in.u8());
    const rows_t& r = rows();
    const std::span<const windows::api_export_t> table = windows::export_rows(windows::export_table_id_t::win32);
    size_t count = 0;
    while (!in.done() && count < call_limit) {
        const uint16_t selector = in.u16();
        size_t row = 0;
        if (selector & 0x8000) {
            if (r.bound.empty()) break;
            row = r.bound[(selector & 0x7FFF) % r.bound.size()];
        } else {
            row = selector & 0xFFF;
            if (row >= table.size() || !std::binary_search(r.bound.begin(), r.bound.end(), row)) continue;
        }
        const windows::api_export_t& entry = table[row];
        const bool caller_pops = entry.flags & windows::export_flags::caller_pops;
        const size_t arguments = caller_pops ? std::max<size_t>(entry.arg_size, 4) : entry.arg_size;
        call_t call{row, {}};
        for (size_t k = 0; k < arguments; ++k)
            call.arguments.push_back(decode_argument(in));
        (count >= split && split ? program.thread_calls : program.main_calls).push_back(std::move(call));
        ++count;
    }
    return program;
}

// --- The PE image ---

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

class code_t {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void push_imm(uint32_t v) { u8(0x68), u32(v); }
    void push_mem(uint32_t address) { u8(0xFF), u8(0x35), u32(address); }
    void call_mem(uint32_t address) { u8(0xFF), u8(0x15), u32(address); }
    void store_eax(uint32_t address) { u8(0xA3), u32(address); }
    void load_esp(uint32_t address) { u8(0x8B), u8(0x25), u32(address); }
    void store_esp(uint32_t address) { u8(0x89), u8(0x25), u32(address); }
    void cld() { u8(0xFC); }
};

// The image of a program, or empty when its tables or code do not fit.
inline std::vector<uint8_t> build_image(const program_t& program) {
    const std::span<const windows::api_export_t> table = windows::export_rows(windows::export_table_id_t::win32);
    const rows_t& r = rows();
    // Found once (rows()): every input needs them.
    const size_t exit_process = r.exit_process;
    const size_t exit_thread = r.exit_thread;
    const size_t create_thread = r.create_thread;
    const size_t wait_single = r.wait_single;
    const bool threaded = !program.thread_calls.empty() && create_thread && exit_thread && wait_single;

    // The imported rows by module, in first-use order.
    std::vector<const char*> modules;
    std::map<const char*, std::vector<size_t>> imports;
    auto import = [&](size_t row) {
        const char* module = r.module_of[row];
        if (!imports.count(module)) modules.push_back(module);
        std::vector<size_t>& list = imports[module];
        if (std::find(list.begin(), list.end(), row) == list.end()) list.push_back(row);
    };
    import(exit_process);
    if (threaded) {
        import(create_thread);
        import(exit_thread);
        import(wait_single);
    }
    for (const call_t& c : program.main_calls)
        import(c.row);
    if (threaded)
        for (const call_t& c : program.thread_calls)
            import(c.row);

    std::vector<uint8_t> image(headers_size + (section_end_rva - section_rva), 0);
    auto at_rva = [](uint32_t rva) { return size_t(headers_size + rva - section_rva); };

    // Import directory: descriptors (one per module and a null one), then per
    // module its lookup table and address table, then the names.
    uint32_t cursor = imports_rva + uint32_t(20 * (modules.size() + 1));
    std::map<size_t, uint32_t> slot_of; // row -> address of its import slot
    uint32_t names = cursor;
    for (const char* m : modules)
        names += uint32_t(8 * (imports[m].size() + 1));
    for (size_t mi = 0; mi < modules.size(); ++mi) {
        const std::vector<size_t>& list = imports[modules[mi]];
        const uint32_t lookup = cursor;
        const uint32_t address = cursor + uint32_t(4 * (list.size() + 1));
        cursor += uint32_t(8 * (list.size() + 1));
        for (size_t k = 0; k < list.size(); ++k) {
            const char* name = table[list[k]].name;
            const uint32_t hint_name = names;
            const size_t length = std::strlen(name);
            names += uint32_t((2 + length + 1 + 1) & ~size_t(1));
            if (names > imports_end_rva) return {};
            std::memcpy(&image[at_rva(hint_name) + 2], name, length);
            put32(image, at_rva(lookup + uint32_t(4 * k)), hint_name);
            put32(image, at_rva(address + uint32_t(4 * k)), hint_name);
            slot_of[list[k]] = va(address + uint32_t(4 * k));
        }
        const uint32_t module_name = names;
        const size_t length = std::strlen(modules[mi]);
        names += uint32_t(length + 1);
        if (names > imports_end_rva) return {};
        std::memcpy(&image[at_rva(module_name)], modules[mi], length);
        const size_t d = at_rva(imports_rva + uint32_t(20 * mi));
        put32(image, d, lookup);
        put32(image, d + 12, module_name);
        put32(image, d + 16, address);
    }

    auto emit_calls = [&](code_t& code, const std::vector<call_t>& calls, uint32_t saved_esp, size_t first_slot) {
        code.store_esp(saved_esp);
        for (size_t i = 0; i < calls.size(); ++i) {
            const call_t& c = calls[i];
            for (size_t k = c.arguments.size(); k-- > 0;) {
                const argument_t& a = c.arguments[k];
                if (a.kind == argument_t::result)
                    code.push_mem(va(results_rva + 4 * a.number));
                else
                    code.push_imm(a.number);
            }
            code.call_mem(slot_of[c.row]);
            code.store_eax(va(results_rva + uint32_t(4 * ((first_slot + i) % call_limit))));
            // Whatever the call removed or left, the next starts from the
            // same stack, direction and nothing else carried over.
            code.load_esp(saved_esp);
            code.cld();
        }
    };

    code_t main_code;
    if (threaded) {
        // CreateThread(0, 0, thread code, 0, 0, 0)
        for (int k = 0; k < 3; ++k)
            main_code.push_imm(0);
        main_code.push_imm(va(thread_code_rva));
        main_code.push_imm(0);
        main_code.push_imm(0);
        main_code.call_mem(slot_of[create_thread]);
        main_code.store_eax(va(thread_handle_rva));
    }
    emit_calls(main_code, program.main_calls, va(saved_esp_rva), 0);
    if (threaded) {
        main_code.push_imm(1000);
        main_code.push_mem(va(thread_handle_rva));
        main_code.call_mem(slot_of[wait_single]);
    }
    main_code.push_imm(0);
    main_code.call_mem(slot_of[exit_process]);
    if (code_rva + main_code.bytes.size() > thread_code_rva) return {};
    std::memcpy(&image[at_rva(code_rva)], main_code.bytes.data(), main_code.bytes.size());
    if (threaded) {
        code_t thread_code;
        emit_calls(thread_code, program.thread_calls, va(saved_esp_rva + 4), program.main_calls.size());
        thread_code.push_imm(0);
        thread_code.call_mem(slot_of[exit_thread]);
        if (thread_code_rva + thread_code.bytes.size() > section_end_rva) return {};
        std::memcpy(&image[at_rva(thread_code_rva)], thread_code.bytes.data(), thread_code.bytes.size());
    }
    std::copy_n(program.scratch.begin(), std::min<size_t>(program.scratch.size(), scratch_size),
                image.begin() + std::ptrdiff_t(at_rva(scratch_rva)));

    // Headers: MZ with e_lfanew 40h, then PE32.
    image[0] = 'M', image[1] = 'Z';
    put32(image, 0x3C, 0x40);
    std::memcpy(&image[0x40], "PE\0\0", 4);
    const size_t coff = 0x44;
    put16(image, coff + 0, 0x14C);    // i386
    put16(image, coff + 2, 1);        // one section
    put16(image, coff + 16, 0xE0);    // optional header size
    put16(image, coff + 18, 0x0103);  // no relocations, executable, 32-bit
    const size_t opt = coff + 20;
    put16(image, opt + 0, 0x10B);
    put32(image, opt + 4, section_end_rva - section_rva); // size of code
    put32(image, opt + 16, code_rva);                     // entry point
    put32(image, opt + 20, section_rva);                  // base of code
    put32(image, opt + 28, image_base);
    put32(image, opt + 32, 0x1000);                       // section alignment
    put32(image, opt + 36, 0x200);                        // file alignment
    put16(image, opt + 40, 4);                            // OS version 4.0
    put16(image, opt + 48, 4);                            // subsystem version 4.0
    put32(image, opt + 56, section_end_rva);              // size of image
    put32(image, opt + 60, headers_size);
    put16(image, opt + 68, 3);                            // console
    put32(image, opt + 72, 0x100000);                     // stack reserve
    put32(image, opt + 76, 0x10000);                      // stack commit
    put32(image, opt + 80, 0x100000);                     // heap reserve
    put32(image, opt + 84, 0x1000);                       // heap commit
    put32(image, opt + 92, 16);                           // data directories
    put32(image, opt + 96 + 8, imports_rva);              // import directory
    put32(image, opt + 96 + 12, uint32_t(20 * (modules.size() + 1)));
    const size_t section = opt + 0xE0;
    std::memcpy(&image[section], ".text", 5);
    put32(image, section + 8, section_end_rva - section_rva);  // virtual size
    put32(image, section + 12, section_rva);
    put32(image, section + 16, section_end_rva - section_rva); // raw size
    put32(image, section + 20, headers_size);                  // raw offset
    put32(image, section + 36, 0xE0000060);                    // code, data, read, write, execute
    return image;
}

// What became of one input.
struct outcome_t {
    bool ran = false;          // the image was built and the machine ran
    bool ended = false;        // the program ended (ExitProcess or its end)
    std::string error;         // the message the machine stopped with, if any
    uint32_t exit_code = 0;
    std::string output; // the program's standard output, when observed
    uint32_t frames = 0; // the pictures the machine drew
    // How often the run loop paced or slept on the host's virtual clock (each
    // idle step is one).
    uint64_t throttle_calls = 0;
    bool reached_limit = false; // the run ended at its emulated time limit
};

// The calls of a program as text, one per line (the row's name and its
// arguments, "r<n>" for an earlier result): for looking at what an input does.
inline std::string describe(const program_t& program) {
    const std::span<const windows::api_export_t> table = windows::export_rows(windows::export_table_id_t::win32);
    std::string text;
    auto list = [&](const std::vector<call_t>& calls, const char* thread) {
        for (const call_t& c : calls) {
            text += thread;
            text += table[c.row].name;
            text += '(';
            for (size_t k = 0; k < c.arguments.size(); ++k) {
                char number[16];
                std::snprintf(number, sizeof number, c.arguments[k].kind == argument_t::result ? "r%u" : "%X",
                              c.arguments[k].number);
                text += (k ? ", " : "") + std::string(number);
            }
            text += ")\n";
        }
    };
    list(program.main_calls, "");
    list(program.thread_calls, "thread: ");
    return text;
}

// Runs one input on a machine of its own; `observe` keeps its standard output.
// A fuzzer's machine draws no pictures; `pictures` has it draw them as win-run's.
// With `reuse_storage` (the fuzzer's way) the machine's processor objects are
// built in the storage, and over the recycled guest-memory reservations, that
// earlier machines of this process left behind; without, everything is new.
inline outcome_t run_input(const uint8_t* data, size_t size, bool observe = false, bool pictures = false,
                           bool reuse_storage = true) {
    outcome_t outcome;
    const program_t program = decode(data, size);
    if (std::getenv("BRANOX_WINAPI_FUZZ_TRACE")) std::fputs(describe(program).c_str(), stderr);
    const std::vector<uint8_t> image = build_image(program);
    if (image.empty()) return outcome;
    if (const char* keep = std::getenv("BRANOX_WINAPI_FUZZ_IMAGE")) {
        // The program as a file, to run it with win-run.
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(image.data(), 1, image.size(), f);
            std::fclose(f);
        }
    }

    filesystem_collection_t mounts;
    if (mounts.mount_host("C:\\", "ram", "", 0) == 0xFFFF) std::abort();
    {
        std::unique_ptr<qel::file_interface_t> file = mounts.open("C:\\FUZZ.EXE", open_create);
        if (!file) std::abort();
        file->write(image.data(), uint32_t(image.size()));
    }
    mounts.change_directory("C:\\");
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::win32;
    config.mounts = &mounts;
    config.drive_mask = [&mounts] { return mounts.drive_mask(); };
    // Only the storage of the processor objects (the machine's and the
    // program's) and their guest-memory reservations, every page cleared,
    // are kept from one input to the next, which spares allocating, mapping
    // and clearing them for every input.
    config.reuse_cpu_storage = reuse_storage;
    config.pictures = pictures;
    // An input may ask for all of the 2 GB a process can address; holding
    // that would take libFuzzer past its memory limit.
    config.process_commit_limit = commit_limit;
    try {
        system_t machine(config);
        host.start(&machine);
        if (observe) machine.get_log_type("stdout")->level = 2;
        // Emulated time: a run whose threads all wait is credited the time
        // it idles, so the limit ends it too.
        const uint64_t start = machine.current_cpu->instruction_count;
        machine.instruction_limit = start + run_seconds * machine.cpu_clock();
        // Nothing paces the virtual clock and no one watches: a run whose
        // threads all sleep goes straight to its next wake-up.
        machine.jump_idle_time = true;
        outcome.ran = true;
        outcome.error = run_launch(machine, "C:\\FUZZ.EXE").c_str();
        outcome.throttle_calls = host.throttle_calls();
        outcome.reached_limit = machine.current_cpu->instruction_count >= machine.instruction_limit;
        outcome.ended = machine.run_state.load() == system_t::state_program_ended;
        outcome.exit_code = machine.windows_exit_code;
        if (observe) outcome.output = host.output().c_str();
        outcome.frames = machine.video_output ? machine.video_output->frames_presented.load() : 0;
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

} // namespace winapi_fuzz
