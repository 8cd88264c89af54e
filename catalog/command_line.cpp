/*
 * Turns the process's arguments into a command_line_t and hands the collected values on to later
 * stages. Each argument that begins with '-' must match an entry of option_table exactly; a flag
 * entry acts at once, and a valued entry takes the next argument as its value. Every other
 * argument becomes a path. With no path and no console mode, the constructor probes the program's
 * own folder for a known game. Later calls pass the values on: option pairs go into a settings
 * section, -ramkb and -mips into a game configuration, and the -log levels and debug settings into
 * a machine and its CPU.
 */
#include "catalog/command_line.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "catalog/game_config.h"
#include "host/sdl_host.h"
#include "i386/i386.h"
#include "machine/system.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* blanks = " \r\n\t";

// Leading, then trailing double quotes removed.
qel::string_t strip_quotes(qel::string_t text) {
    // Text that is empty or made only of quotes gives the empty string. Quotes inside the text
    // stay: "\"a\"b\"" gives a"b.
    size_t start = text.find_first_not_of('"');
    if (start == qel::string_t::npos) return {};
    text.erase(text.begin(), text.begin() + std::ptrdiff_t(start));
    text.trim_right("\"");
    return text;
}

qel::string_t strip_blanks(qel::string_t text) {
    // Only space, CR, LF and tab count as blanks here.
    size_t start = text.find_first_not_of(blanks);
    if (start == qel::string_t::npos) return {};
    text.erase(text.begin(), text.begin() + std::ptrdiff_t(start));
    text.trim_right(blanks);
    return text;
}

// The C library's reading of a long integer, 0 when the text is no number.
int32_t read_number(const qel::string_t& text) {
    // "12abc" gives 12, and "abc" or "" gives 0, so 0 cannot be told apart from a missing number.
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// The folder of the running program: the executable's own link in /proc,
// else the first argument made absolute.
fs::path find_program_folder(const char* argv0) {
    std::error_code error;
    // This link exists only where /proc does. Anywhere else the error leads to the argv0 fallback.
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) {
        exe = fs::absolute(fs::path(argv0 != nullptr ? argv0 : ""), error);
        if (error) return {};
    }
    fs::path folder = exe.parent_path();
    // An empty parent is replaced by the root folder, so a found folder is never empty. Only a
    // failed fallback returns the empty path.
    return folder.empty() ? fs::path("/") : folder;
}

// A flag entry uses no value; a value entry consumes the argument that follows it.
enum class option_kind_t { flag, value };

// apply gets the line being built and the value, which is empty for flags. Entries that set the
// mode overwrite each other, so the last mode option given wins.
struct option_t {
    const char* name;
    option_kind_t kind;
    void (*apply)(command_line_t& line, const qel::string_t& value);
};

// Compared with the whole argument, exactly, in this order.
const option_t option_table[] = {
    {"-id", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::identify; }},
    {"-version", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::version; }},
    {"-help", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::help; }},
    {"-dir", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::dir; }},
    {"-dirjson", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::dirjson; }},
    {"-install", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.mode = command_mode_t::install; }},
    {"-window", option_kind_t::flag,
     [](command_line_t& l, const qel::string_t&) { l.option_pairs["window/fullscreen"] = "false"; }},
    {"-fullscreen", option_kind_t::flag,
     [](command_line_t& l, const qel::string_t&) { l.option_pairs["window/fullscreen"] = "true"; }},
    {"-noconfig", option_kind_t::flag, [](command_line_t& l, const qel::string_t&) { l.noconfig = true; }},
    {"-ramkb", option_kind_t::value, [](command_line_t& l, const qel::string_t& v) { l.ramkb = read_number(v); }},
    {"-mips", option_kind_t::value, [](command_line_t& l, const qel::string_t& v) { l.mips = read_number(v); }},
    {"-threads", option_kind_t::value, [](command_line_t& l, const qel::string_t& v) { l.threads = read_number(v); }},
    {"-userpath", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) { l.user_folder = fs::path(strip_quotes(v).c_str()); }},
    {"-type", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) {
         // A later -type, -extract or -extractall replaces both the mode and the argument.
         l.mode = command_mode_t::type;
         l.tool_argument = strip_quotes(v);
     }},
    {"-extract", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) {
         l.mode = command_mode_t::extract;
         l.tool_argument = strip_quotes(v);
     }},
    {"-extractall", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) {
         l.mode = command_mode_t::extractall;
         l.tool_argument = strip_quotes(v);
     }},
    {"-log", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) { l.log_types = split_list(strip_blanks(strip_quotes(v))); }},
    {"-filter", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) { l.filter = strip_blanks(strip_quotes(v)); }},
    {"-option", option_kind_t::value,
     [](command_line_t& l, const qel::string_t& v) {
         // An argument without '=' stores the pair ("", "") under the empty key.
         auto [key, value] = command_line_t::add_option(v);
         l.option_pairs[key] = value;
     }},
};

} // namespace

// "a,,b" gives "a", "" and "b"; a trailing comma adds an empty last piece.
std::vector<qel::string_t> split_list(const qel::string_t& text) {
    std::vector<qel::string_t> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == qel::string_t::npos) {
            pieces.emplace_back(text.substr(int32_t(start)));
            return pieces;
        }
        pieces.emplace_back(text.substr(int32_t(start), int32_t(comma - start)));
        start = comma + 1;
    }
}

command_line_t::command_line_t() = default;

command_line_t::command_line_t(int argc, const char* const* argv, std::span<const uint8_t> internal_archive)
    : internal_archive(internal_archive) {
    // With argc 0 or a null argv[0], only the /proc link can find the folder.
    program_folder = find_program_folder(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; i++) {
        const qel::string_t argument(argv[i] != nullptr ? argv[i] : "");
        // A lone "-" or any unlisted "-x" reaches the throw below; it never becomes a path.
        if (!argument.empty() && argument[0] == '-') {
            const option_t* match = nullptr;
            for (const option_t& option : option_table) {
                if (argument != option.name) continue;
                // A valued option without a value is no option at all.
                if (option.kind == option_kind_t::value && i + 1 >= argc) continue;
                match = &option;
                break;
            }
            if (match == nullptr) throw qel::string_exception_t("Unknown command line option '%s'", argument);
            if (match->kind == option_kind_t::value) {
                // The value is taken as it is, even if it begins with '-', so "-filter -id" sets
                // the filter to "-id".
                i++;
                match->apply(*this, qel::string_t(argv[i] != nullptr ? argv[i] : ""));
            } else {
                match->apply(*this, {});
            }
            continue;
        }
        // Only the first path leaves manager mode. A console mode set before or after the path
        // takes precedence over paths.
        if (mode == command_mode_t::manager) mode = command_mode_t::paths;
        paths.push_back(strip_quotes(argument));
    }
    // This probe runs only without arguments that set a mode or name paths; flags such as
    // -noconfig still allow it.
    if (mode == command_mode_t::manager && paths.empty()) {
        // The settings and the catalogue are read now, so that a broken
        // config.json stops the process before any window opens; then the
        // program's own folder may hold a known game to start.
        if (find_game_at_path(program_folder)) {
            mode = command_mode_t::found_game;
            paths.push_back(qel::string_t(program_folder.string()));
        }
    }
}

command_line_t::~command_line_t() {
    // The host's window and devices go before SDL itself.
    host.reset();
    // SDL_Quit is called only if start_sdl started SDL.
    if (sdl_started) SDL_Quit();
}

std::pair<qel::string_t, qel::string_t> command_line_t::add_option(const qel::string_t& text) {
    const qel::string_t trimmed = strip_blanks(strip_quotes(text));
    const size_t equals = trimmed.find('=');
    if (equals == qel::string_t::npos) return {};
    // The split is at the first '=': "a=b=c" gives key "a" and value "b=c".
    return {trimmed.substr(0, int32_t(equals)), trimmed.substr(int32_t(equals + 1))};
}

void command_line_t::select_section(const char* configuration_id) {
    // A null id writes into the settings' default section.
    const qel::settings_section_t section = configuration_id != nullptr
                                                ? qel::settings_section_t(settings, configuration_id)
                                                : qel::settings_section_t(settings);
    for (const auto& [key, value] : option_pairs) section.set_string(key.c_str(), value.c_str());
}

void command_line_t::discard_settings_changes() {
    // The flag is cleared while holding the store's mutex.
    std::lock_guard hold(settings.mutex);
    settings.changed = false;
}

void command_line_t::apply_overrides(game_config_t& configuration) const {
    // Zero means the option was not given, so "-ramkb abc" (read as 0) leaves the configuration
    // alone.
    if (ramkb != 0) configuration.ramkb = ramkb;
    if (mips != 0) configuration.mips = mips;
}

void command_line_t::apply_debug_options(system_t& machine) {
    for (qel::string_t& name : log_types) {
        // Each trailing '+' raises the base level 2 by one, then each trailing '-' lowers it.
        // "cpu++" gives 4 and "cpu-" gives 1, but in "cpu+-" only the '-' is removed, leaving the
        // name "cpu+".
        int level = 2;
        while (!name.empty() && name.back() == '+') {
            name.pop_back();
            level++;
        }
        while (!name.empty() && name.back() == '-') {
            name.pop_back();
            level--;
        }
        // The suffixes are removed from the stored names themselves, so log_types holds plain
        // names afterwards.
        if (log_type_t* type = machine.find_log_type(name.c_str()))
            type->level = uint8_t(level);
        else
            std::fprintf(stderr, "Warning: Log type '%s' not present\n", name.c_str());
    }
    // A machine without a CPU gets only the log levels.
    if (machine.cpu) apply_debug_options(*machine.cpu);
}

void command_line_t::apply_debug_options(i386::i386_t& cpu) const {
    if (debug.opcode_trap) {
        // One word traps: the mask and the value are the same word.
        cpu.trap_mask = debug.opcode_trap;
        cpu.trap_value = debug.opcode_trap;
        cpu.build_dispatch_tables();
    }
    if (debug.profile) cpu.enable_profile();
    if (debug.history_size) cpu.enable_history(debug.history_size, debug.history_full);
    if (debug.trace) {
        cpu.trace_remaining = -1;
        // The new hook bit is OR'd in, so hooks already set stay on.
        cpu.set_hook(cpu.hook_type | 8);
    }
    if (debug.breakpoint_hook) {
        // The callback is cleared before the hook bit is set.
        cpu.instruction_callback = nullptr;
        cpu.set_hook(cpu.hook_type | 0x10);
    }
}
