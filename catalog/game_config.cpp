// The game configuration: variables, drives, choices, generated files, discs.
#include "catalog/game_config.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>
#include <system_error>

#include "catalog/variables.h"
#include "filesystem/ramfiles.h"
#include "qel/exception.h"
#include "qel/vpath.h"

namespace {

qel::string_t utf8(const std::filesystem::path& path) {
    return qel::string_t(path.string());
}

qel::string_t normalized(const qel::string_t& text) {
    return vpath_t(text);
}

bool is_blank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// Case-insensitive (ASCII) ordering of drive roots: "c:\" and "C:\" are one.
struct root_less_t {
    // Compares byte by byte after ASCII tolower, so "c:\" and "C:\" are equivalent keys and share
    // one map entry.
    bool operator()(const qel::string_t& a, const qel::string_t& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

// The numbers of a "BINARY:" line, one byte each. A token is the longest run
// of letters, digits and '-'; any other character ends the list.
void append_binary(std::string_view text, std::vector<uint8_t>& out) {
    size_t at = 0;
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        // An empty token ends the list. In "1, 2", for example, the ',' stops the scan after "1",
        // so only 1 is appended.
        if (end == at) return;
        std::string_view token = text.substr(at, end - at);
        at = end;

        size_t i = 0;
        bool negative = false;
        if (i < token.size() && token[i] == '-') {
            negative = true;
            ++i;
        }
        unsigned base = 10;
        // Only a lowercase "0x" switches to base 16; "0X10" reads as 0, stopping at the 'X'.
        if (token.size() - i >= 2 && token[i] == '0' && token[i + 1] == 'x') {
            base = 16;
            i += 2;
        }
        uint8_t value = 0;
        bool any = false;
        for (; i < token.size(); ++i) {
            const char c = token[i];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            else break;
            // A digit outside the base stops the number but not the token, so in "12a" the 'a' is
            // dropped along with the rest of the token.
            if (digit >= base) break;
            // Arithmetic wraps modulo 256: "300" gives 44 and "0x1FF" gives 0xFF.
            value = uint8_t(value * base + digit);
            any = true;
        }
        // A token with no digits, such as "abc" or "-", appends nothing. A leading '-' negates
        // modulo 256, so "-1" gives 255.
        if (any) out.push_back(negative ? uint8_t(-value) : value);
    }
}

} // namespace

game_config_t::game_config_t(const game_selection_t& chosen, game_host_t& game_host)
    : selection(chosen), host(game_host), drives(filesystem_collection_t::create()) {
    if (!selection.game) throw qel::string_exception_t("No game selected");
    // The variant's variables are copied over the game's, so on a duplicate name the variant wins.
    vars = selection.game->vars;
    if (selection.variant)
        for (const auto& [name, value] : selection.variant->vars) vars[name] = value;
    install_folder = game_install_folder(selection, host);
    data_folder = game_data_folder(host, *selection.game);
}

game_config_t::~game_config_t() = default;

void game_config_t::finalize() {
    const game_description_t& game = *selection.game;

    // The path variables are set before mounting because mount, option and file entries expand
    // them.
    vars["INSTALLPATH"] = utf8(install_folder);
    vars["DATAPATH"] = utf8(data_folder);
    vars["TARGETPATH"] = utf8(target_folder);
    vars["EXEPATH"] = host.program_folder();
    for (const auto& [name, value] : hardware_names) vars[name] = value;

    // Mounting comes first because the exists() conditions of options test the mounted drives.
    // Options come before generated files because the contents expand the chosen option's
    // variables and the disc count is fixed by then.
    mount_all();
    apply_options();
    create_dynamic_files();

    display_name = selection.display_name();
    rootpath = normalized(expand_variables(game.rootpath, vars));
    relmouse = expand_variables(game.relmouse, vars);
    win32crop = expand_variables(game.win32crop, vars) == "true";
    launch = expand_variables(game.launch, vars);
    for (const auto& [name, value] : game.environment)
        environment[expand_variables(name, vars)] = expand_variables(value, vars);

    const qel::string_t machine = expand_variables(game.machine, vars);
    // Only "tandy" sets a flag; an empty value, "pc" and "fmtowns" are all accepted and leave
    // tandy false.
    if (machine == "tandy") tandy = true;
    else if (!(machine.empty() || machine == "pc" || machine == "fmtowns"))
        throw qel::string_exception_t("Expected one of 'pc', 'tandy', or 'fmtowns' in machine");

    drives->change_directory(rootpath);
    // With discs present, disc 1 starts active and every other disc's mounts are made inactive.
    if (!discs.empty()) select_disc(1);
}

bool game_config_t::may_create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // Resolves a path to absolute, then weakly_canonical, so links and ".." in its existing part
    // are resolved. Any error yields an empty path, which callers treat as "no answer".
    const auto resolve = [&](const std::filesystem::path& path) {
        std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (error) return std::filesystem::path();
        std::filesystem::path real = std::filesystem::weakly_canonical(absolute, error);
        if (error) return std::filesystem::path();
        return real.lexically_normal();
    };
    const std::filesystem::path candidate = resolve(folder);
    if (candidate.empty()) return false;
    // Empty roots, and roots that fail to resolve, are skipped. The folder is allowed only when it
    // lies inside one of the remaining roots.
    const std::filesystem::path roots[] = {std::filesystem::path(host.user_folder().c_str()),
                                           install_path(host), install_folder, target_folder};
    for (const std::filesystem::path& root : roots) {
        if (root.empty()) continue;
        const std::filesystem::path base = resolve(root);
        if (base.empty()) continue;
        // Component-wise prefix test, so /data/branox2 is not inside /data/branox.
        auto inner = candidate.begin();
        bool inside = true;
        // Compares component by component. With base /data/branox and candidate /data/branox2/x,
        // "branox2" differs from "branox", so the candidate is outside.
        for (auto part = base.begin(); part != base.end(); ++part, ++inner) {
            if (part->empty() && std::next(part) == base.end()) break; // trailing separator
            if (inner == candidate.end() || *inner != *part) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

void game_config_t::mount_all() {
    for (const mount_desc_t& entry : selection.game->mount) {
        if (!check_condition(entry.condition)) continue;
        const qel::string_t mount_point = normalized(expand_variables(entry.vpath, vars));
        const qel::string_t location = expand_variables(entry.hostpath, vars);
        const qel::string_t subpath = normalized(expand_variables(entry.subpath, vars));
        const std::filesystem::path host_location(location.c_str());

        std::error_code error;
        // Writable host folders are created only inside the allowed roots. Elsewhere a missing
        // folder fails the existence test that follows.
        if (entry.writable && !location.empty() && may_create_folder(host_location))
            std::filesystem::create_directories(host_location, error); // failure shows as "not found" below

        // symlink_status counts a link as existing even when its target does not.
        if (!location.empty() && std::filesystem::exists(std::filesystem::symlink_status(host_location, error))) {
            const uint16_t id =
                drives->mount_host(mount_point, host_location, subpath, entry.writable ? 0 : mount_read_only);
            // mount_host signals failure with 0xFFFF.
            if (id == 0xFFFF) throw qel::string_exception_t("Error mounting path %s", location);
            if (entry.disc > 0) {
                // Disc numbers are small; a huge one from a faulty description
                // would otherwise grow the disc list without bound.
                if (entry.disc > max_disc)
                    throw qel::string_exception_t("Disc number %d of mount %s out of range", int(entry.disc),
                                                  mount_point);
                // Disc numbers start at 1. With one disc known and entry.disc 3, the list grows to
                // three and the id goes to discs[2].
                if (discs.size() < size_t(entry.disc)) discs.resize(size_t(entry.disc));
                discs[size_t(entry.disc) - 1].push_back(id);
            }
            // A mount's variables are merged only after it succeeds, and in order, so later
            // entries expand with them.
            for (const auto& [name, value] : entry.vars) vars[name] = value;
        } else if (!entry.optional) {
            throw qel::string_exception_t("File/path %s not found", location);
        }
    }
}

void game_config_t::apply_options() {
    const game_description_t& game = *selection.game;
    for (const config_desc_t& config : game.config) {
        chosen_config_t chosen;
        chosen.title = expand_variables(config.title, vars);
        chosen.id = config.id;

        size_t default_index = 0;
        // The default is the first option with the highest priority among those whose condition
        // holds, because ties keep the earlier option with '>'. If none beats -10000, index 0
        // stays the default.
        int32_t best = -10000;
        for (const option_desc_t& option : config.options) {
            if (!check_condition(option.condition)) continue;
            if (option.priority > best) {
                best = option.priority;
                default_index = chosen.options.size();
            }
            chosen.options.push_back(
                {expand_variables(option.name, vars), option.id, option.audiohw, option.videohw, &option.vars});
        }
        // Option conditions are evaluated even when the config itself is then skipped for having
        // no options or a false condition.
        if (chosen.options.empty() || !check_condition(config.condition)) continue;

        {
            qel::settings_section_t section(host.settings(), game.configid.c_str());
            const qel::string_t stored = section.get_string(config.id.c_str(), "");
            size_t index = default_index;
            // When the stored id matches several options, the last match wins. An unknown or empty
            // stored id leaves the default, which is then written back.
            for (size_t i = 0; i < chosen.options.size(); ++i)
                if (chosen.options[i].id == stored) index = i;
            const chosen_option_t& option = chosen.options[index];
            section.set_string(config.id.c_str(), option.id.c_str());
            // option.vars points into the game description, which outlives chosen.
            for (const auto& [name, value] : *option.vars) vars[name] = value;
            if (option.videohw) videohw = option.videohw;
            if (option.audiohw) audiohw = option.audiohw;
        }
        choices.push_back(std::move(chosen));
    }
}

void game_config_t::create_dynamic_files() {
    const game_description_t& game = *selection.game;
    if (game.dynamicfiles.empty()) return;

    using group_t = std::map<qel::string_t, std::unique_ptr<filesystem_ramfiles_t>, root_less_t>;
    // Group 0 holds files with no disc, and group k holds disc k. Files naming a higher disc are
    // skipped.
    std::vector<group_t> groups(1 + discs.size());
    const uint32_t now = uint32_t(std::time(nullptr));

    for (const dynamicfile_desc_t& file : game.dynamicfiles) {
        if (file.disc >= groups.size()) continue;
        const qel::string_t path = normalized(expand_variables(file.path, vars));
        // Accepts only paths of the form "X:\...". "C:\GAME\X.CFG", for example, gives root "C:\"
        // and the file name "GAME\X.CFG".
        if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
            path[2] != '\\')
            throw qel::string_exception_t("Absolute path required for file '%s'", path);
        const qel::string_t root = normalized(path.substr(0, 3));
        // Holds one RAM filesystem per drive root in each group, created on first use.
        std::unique_ptr<filesystem_ramfiles_t>& files = groups[file.disc][root];
        if (!files) files = std::make_unique<filesystem_ramfiles_t>(root.c_str());

        std::vector<uint8_t> bytes;
        for (const qel::string_t& line : file.contents) {
            const qel::string_t text = expand_variables(line, vars);
            // "BINARY:" lines add bytes via append_binary; other lines are appended raw, with no
            // line separator inserted between them.
            if (text.starts_with("BINARY:"))
                append_binary(std::string_view(text).substr(7), bytes);
            else
                bytes.insert(bytes.end(), text.begin(), text.end());
        }
        files->add_file(path.substr(3), file.attributes, now, bytes.data(), bytes.size());
    }

    // The lock is held across every insert and the final parent update.
    std::lock_guard guard(drives->lock);
    for (size_t group = 0; group < groups.size(); ++group)
        for (auto& [root, files] : groups[group]) {
            // The id is read before files is moved into the table.
            const uint16_t id = files->id;
            drives->insert_entry(0, root, std::move(files), mount_read_only);
            // Disc ids join their disc's list, so select_disc also switches the generated files on
            // and off.
            if (group > 0) discs[group - 1].push_back(id);
            // The first inserted root becomes the current directory only when none is set yet.
            if (drives->current_directory().empty()) drives->change_directory(root);
        }
    drives->update_mount_parents();
}

bool game_config_t::check_condition(const qel::string_t& condition) {
    if (condition.empty()) return true;
    const qel::string_t text = expand_variables(condition, vars);
    // Variables are expanded first, so the whole expanded text must have the form exists(...).
    if (!text.starts_with("exists(") || !text.ends_with(")"))
        throw qel::string_exception_t("Only exists() supported as condition for the moment");
    // Strips blanks and then quotes from both ends, so exists( "C:\GAME.EXE" ) tests C:\GAME.EXE.
    std::string_view argument = std::string_view(text).substr(7, text.size() - 8);
    while (!argument.empty() && is_blank(argument.front())) argument.remove_prefix(1);
    while (!argument.empty() && is_blank(argument.back())) argument.remove_suffix(1);
    while (!argument.empty() && argument.front() == '"') argument.remove_prefix(1);
    while (!argument.empty() && argument.back() == '"') argument.remove_suffix(1);
    return drives->exists(normalized(qel::string_t(std::string(argument))));
}

void game_config_t::select_disc(uint32_t n) {
    // Ignores 0 and numbers above the disc count. Otherwise disc n's mounts are cleared of
    // mount_inactive and every other disc's mounts get it.
    if (n == 0 || n > discs.size()) return;
    for (size_t disc = 1; disc <= discs.size(); ++disc)
        for (uint16_t id : discs[disc - 1]) {
            if (disc == n) drives->set_mount_flags(id, 0, mount_inactive);
            else drives->set_mount_flags(id, mount_inactive, 0);
        }
    current_disc = int32_t(n);
}

qel::string_t game_config_t::midi_setting(audiohw_t hardware) {
    // A hardware of 0 means the audio hardware the chosen options set. When both bits are present,
    // MT-32 is checked before General MIDI.
    if (hardware == 0) hardware = audiohw;
    const char* key = nullptr;
    if (hardware & audiohw::mt32) key = "mt32config";
    else if (hardware & audiohw::gmidi) key = "gmidiconfig";
    if (!key) return {};
    qel::settings_section_t section(host.settings(), selection.game->configid.c_str());
    return section.get_string(key, "");
}

machine_config_t game_config_t::machine_config() const {
    const game_description_t& game = *selection.game;
    machine_config_t values;
    values.osenv = game.osenv;
    values.ramkb = game.ramkb;
    // The overrides apply only when positive; otherwise they stay 0.
    values.ramkb_override = ramkb > 0 ? uint32_t(ramkb) : 0;
    values.mips = game.mips;
    values.mips_override = mips > 0 ? uint32_t(mips) : 0;
    values.video_flags = videohw & ~videohw::fixed;
    values.audio_flags = audiohw & ~audiohw::fixed;
    values.tandy = tandy;
    values.fixdiv0 = game.fixdiv0;
    values.timedjoystick = game.timedjoystick;
    // Captures this and reads drives at call time, so the config must outlive any use of
    // drive_mask, as with the raw mounts pointer below.
    values.drive_mask = [this] { return drives ? drives->drive_mask() : 0u; };
    values.mounts = drives.get();
    values.environment = environment;
    for (const idle_desc_t& entry : game.idle)
        values.idle.push_back({entry.match, entry.patchoffs, entry.minimal});
    for (const registry_desc_t& entry : game.registry)
        values.registry.push_back({entry.kind, expand_variables(entry.path, vars), expand_variables(entry.data, vars),
                                   entry.overwrite});
    values.relmouse = relmouse;
    values.win32crop = win32crop;
    {
        qel::settings_section_t section(host.settings(), selection.game->configid.c_str());
        values.hercmonitor = section.get_string("hercmonitor", "green");
    }
    // The MIDI device reads and remembers the game's backend setting and
    // loads the MT-32 ROMs from the sound data folders.
    game_host_t* game_host = &host;
    // The lambdas below capture the host pointer and a copy of the config id rather than this.
    const qel::string_t id = selection.game->configid;
    values.midi_setting = [game_host, id](bool mt32) {
        qel::settings_section_t section(game_host->settings(), id.c_str());
        return qel::string_t(section.get_string(mt32 ? "mt32config" : "gmidiconfig", ""));
    };
    values.store_midi_setting = [game_host, id](bool mt32, const qel::string_t& value) {
        qel::settings_section_t section(game_host->settings(), id.c_str());
        section.set_string(mt32 ? "mt32config" : "gmidiconfig", value.c_str());
    };
    values.read_sound_data = [game_host](const char* name) {
        filesystem_collection_t folders;
        mount_sound_folders(folders, *game_host);
        // Mounts the sound folders afresh on each call and loads at most 104,857,600 bytes (100
        // MiB) from C:\.
        return folders.load_file(qel::string_t("C:\\") + name, 104'857'600);
    };
    values.mount_sound_data = [game_host](filesystem_collection_t& folders) {
        mount_sound_folders(folders, *game_host);
    };
    return values;
}
