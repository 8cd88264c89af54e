// The launch interpreter: runs a description's launch commands on the
// emulation thread, each program in its own run of the run loop.
#include "machine/launch.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "filesystem/collection.h"
#include "machine/dos.h"
#include "machine/fmtowns.h"
#include "machine/system.h"
#include "machine/windows_environment.h"
#include "qel/exception.h"
#include "qel/vpath.h"

namespace {

// The same six characters that isspace accepts in the C locale.
bool is_launch_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The most CAT reads of one input file.
constexpr uint64_t cat_input_limit = 104'857'600;

} // namespace

// Only spaces end an unquoted token, so a tab inside one stays in it. Example: "a<tab>b c" gives
// "a<tab>b" and "c", while leading tabs and newlines are skipped.
std::vector<qel::string_t> split_launch_text(const qel::string_t& text) {
    std::vector<qel::string_t> tokens;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && is_launch_space(text[i])) ++i;
        if (i >= n) break;
        qel::string_t token;
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            // The tokens before the quote are kept; the quote and everything after it are dropped.
            if (close == qel::string_t::npos) break; // unterminated: dropped
            token = text.substr(i, close + 1 - i);
            i = close + 1;
        } else {
            const size_t end = text.find(' ', i);
            const size_t stop = end == qel::string_t::npos ? n : end;
            token = text.substr(i, stop - i);
            i = stop;
        }
        // The stripping also applies to unquoted tokens: ab"" becomes ab, and "" becomes an empty
        // token.
        size_t first = 0, last = token.size();
        while (first < last && token[first] == '"') ++first;
        while (last > first && token[last - 1] == '"') --last;
        tokens.push_back(token.substr(first, last - first));
    }
    return tokens;
}

void system_t::launch(const qel::string_t& text) {
    // A Windows machine ends on this thread, which ran its cothreads, once
    // the launch is over (also when it fails); its result stays here.
    struct windows_release_t {
        system_t& machine;
        // The destructor runs on every return from launch and during stack unwinding, so the
        // Windows result is copied out before the machine is released on this thread.
        ~windows_release_t() {
            if (!machine.windows) return;
            windows_environment_t::program_result_t result = machine.windows->program_result();
            machine.windows_program_started = result.started;
            machine.windows_exit_code = result.exit_code;
            machine.windows_fault = std::move(result.fault);
            machine.release_windows();
        }
    } release{*this};
    const std::vector<qel::string_t> tokens = split_launch_text(text);
    if (tokens.empty()) {
        // Empty text starts no program but still runs the loop once.
        run_loop();
        return;
    }
    size_t i = 0;
    while (i < tokens.size()) {
        const int32_t state = run_state.load();
        // The state is checked before each command, so a stop request ends the rest of the chain.
        if (state == state_exit_requested || state == state_stop_now) return;
        const qel::string_t& verb = tokens[i++];
        std::vector<qel::string_t> arguments;
        while (i < tokens.size() && tokens[i] != "&&") arguments.push_back(tokens[i++]);
        if (i < tokens.size()) ++i; // the "&&"

        filesystem_collection_t* drives = config.mounts;
        // Verbs are compared case-sensitively, so "cd" is started as a program rather than handled
        // here.
        const bool file_verb = verb == "CD" || verb == "MD" || verb == "RM" || verb == "CAT";
        if (file_verb && !drives) fatal_error("The launch command %s needs the game's drives", verb.c_str());
        if (verb == "CD") {
            // A CD, MD or RM without an argument does nothing.
            if (!arguments.empty()) drives->change_directory(qel::vpath_t(arguments[0]));
        } else if (verb == "MD") {
            if (!arguments.empty() && !drives->create_directory(qel::vpath_t(arguments[0])))
                fatal_error("Cannot make the folder %s", arguments[0].c_str());
        } else if (verb == "RM") {
            if (!arguments.empty() && !drives->remove(qel::vpath_t(arguments[0])))
                fatal_error("Cannot remove %s", arguments[0].c_str());
        } else if (verb == "CAT") {
            if (arguments.empty()) continue;
            // The first argument is the output; every further argument is appended to it in the
            // order given.
            std::unique_ptr<qel::file_interface_t> output = drives->open(qel::vpath_t(arguments[0]), 2);
            if (!output) fatal_error("Cannot create %s", arguments[0].c_str());
            for (size_t k = 1; k < arguments.size(); ++k) {
                std::unique_ptr<qel::file_interface_t> input = drives->open(qel::vpath_t(arguments[k]), 0);
                if (!input) continue; // a missing input adds nothing
                // Each input is capped on its own. Example: a 150 MB input adds only its first
                // 104,857,600 bytes.
                const uint64_t size = std::min<uint64_t>(input->size(), cat_input_limit);
                std::vector<uint8_t> buffer(size_t(size), 0);
                if (size) input->read(buffer.data(), uint32_t(size));
                if (size) output->write(buffer.data(), uint32_t(size));
            }
        } else {
            qel::string_t argument_text;
            // The arguments are rejoined with single blanks and their quotes are lost, though
            // blanks inside one quoted token survive.
            for (const qel::string_t& a : arguments) argument_text += a + " ";
            while (!argument_text.empty() && argument_text.back() == ' ') argument_text.pop_back();
            if (!start_program(qel::vpath_t(verb), argument_text)) {
                std::fprintf(stderr, "Failed to launch %s\n", verb.c_str());
                // A program that fails to start is only reported; the next command in the chain
                // still runs.
                continue;
            }
            // This returns when the program ends or a stop is requested; the state check at the
            // top of the loop then decides whether to continue.
            run_loop();
        }
    }
}

namespace {

// ASCII case folding on the bytes; names of different lengths differ at once.
bool same_name(const qel::string_t& a, const qel::string_t& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Sets a variable, replacing the value of one whose name differs only in case.
void set_variable(std::map<qel::string_t, qel::string_t>& environment, const qel::string_t& name,
                  const qel::string_t& value) {
    for (auto& [existing, old_value] : environment) {
        // A linear scan that keeps the spelling set first. Example: SYSTEMROOT from the
        // configuration replaces the value of "SystemRoot" but keeps that key.
        if (same_name(existing, name)) {
            old_value = value;
            return;
        }
    }
    environment[name] = value;
}

} // namespace

bool system_t::start_program(const qel::string_t& path, const qel::string_t& arguments) {
    // Without mounts the program starts in C:\.
    const qel::string_t directory = config.mounts ? config.mounts->current_directory() : qel::string_t("C:\\");
    if (windows) {
        // A Windows program: the system's own variables, then the game's.
        std::map<qel::string_t, qel::string_t> environment;
        set_variable(environment, "COMSPEC", "C:\\WINDOWS\\system32\\cmd.exe");
        set_variable(environment, "SystemDrive", "C:");
        set_variable(environment, "SystemRoot", "C:\\WINDOWS");
        set_variable(environment, "WINDIR", "C:\\WINDOWS");
        set_variable(environment, "TEMP", "C:\\TEMP");
        // The configuration is applied after the defaults so that its values win.
        for (const auto& [name, value] : config.environment) set_variable(environment, name, value);
        const uint32_t process = windows->create_process(path, wstring_from_utf8(arguments.c_str()), directory, environment);
        // A process id of 0 means creation failed.
        if (!process) return false;
        // The first program's exit code is the machine's result.
        windows->record_launched_program(process);
        return true;
    }
    // Neither Windows nor DOS: this launch is fatal.
    if (!dos) fatal_error("Unimplemented: launch \"%s\" on this machine", path.c_str());
    dos_environment_t environment;
    environment["COMSPEC"] = "C:\\COMMAND.COM";
    environment["BLASTER"] = "A220 I7 D1 T6 H5";
    // Plain map assignment here, so a configured name that differs from a default only in case is
    // added beside it rather than replacing it.
    for (const auto& [name, value] : config.environment) environment[name] = value;
    // The FM Towns starts every program through the game's DOS extender.
    if (fmtowns)
        fmtowns->launch(path, arguments, directory, environment);
    else
        dos->load_exe(path, arguments, directory, environment);
    return true;
}

void wstring_append_utf8(std::u16string& out, const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const uint8_t lead = *p++;
        uint32_t code = lead;
        if (lead >= 0x80) {
            if (lead >= 0xF8 || (lead & 0xC0) == 0x80) continue;
            const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // The lead byte keeps 5, 4 or 3 bits for lengths 2, 3 and 4. Example: E2 82 AC gives
            // ((2 << 6 | 02h) << 6) | 2Ch = 20ACh.
            code = lead & (0x7Fu >> length);
            bool broken = false;
            for (int k = 1; k < length; ++k) {
                const uint8_t next = *p;
                // The NUL is not consumed and the partial sequence is discarded.
                if (next == 0) return;
                ++p;
                // p has already stepped past the offending byte, so it is dropped together with
                // the sequence.
                if ((next & 0xC0) != 0x80) {
                    broken = true;
                    break;
                }
                code = code << 6 | (next & 0x3F);
            }
            if (broken) continue;
        }
        if (code == 0) return;
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
        if (code <= 0xFFFF) {
            out += char16_t(code);
        } else {
            // Example: 1F600h minus 10000h is F600h, which gives D800h + 3Dh = D83Dh and then
            // DC00h + 200h = DE00h.
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        }
    }
}

std::u16string wstring_from_utf8(const char* text) {
    std::u16string out;
    wstring_append_utf8(out, text);
    return out;
}

void wstring_assign_utf8_cstr(std::u16string& out, const char* text) {
    // The append happens after clear, so out ends up holding only the converted text.
    out.clear();
    wstring_append_utf8(out, text);
}
