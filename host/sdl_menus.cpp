// The desktop host's in-game menus: what each one lists (labels, commands,
// hot keys, marks), the game's configuration choices with their MIDI device
// menus, the discs and the drives' images, the Hercules monitor colour, the
// about and licence boxes and the links in them.
//
// UI thread only, under the host mutex. The running machine is touched only
// through what it hands over for other threads: the CD-audio gain record,
// the Hercules adapter's requested monitor, the mount table's lock.
#include <SDL.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "audio/mt32emu_service.h"
#include "catalog/game_config.h"
#include "filesystem/collection.h"
#include "host/host_commands.h"
#include "host/in_game_menus.h"
#include "host/overlay_keys.h"
#include "host/sdl_host.h"
#include "machine/system.h"
#include "qel/settings.h"
#include "video/hercules.h"

namespace {

constexpr const char* ellipsis = "\xE2\x80\xA6";

bool is_midi_hardware(audiohw_t hardware) {
    const audiohw_t kind = hardware & ~audiohw::fixed;
    return kind == audiohw::mt32 || kind == audiohw::gmidi;
}

bool is_mt32_hardware(audiohw_t hardware) {
    return (hardware & ~audiohw::fixed) == audiohw::mt32;
}

// A group is offered when the player has something to choose: two or more
// options, or one whose MIDI device is chosen in a menu of its own.
bool group_offered(const chosen_config_t& group) {
    return group.options.size() >= 2 || (group.options.size() == 1 && is_midi_hardware(group.options[0].audiohw));
}

qel::string_t lower(const qel::string_t& text) {
    qel::string_t out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

qel::string_t upper(const qel::string_t& text) {
    qel::string_t out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The file-name part of a guest or host path (after the last "\" or "/").
qel::string_t file_part(const qel::string_t& path) {
    const std::string_view view(path.c_str(), path.size());
    const size_t cut = view.find_last_of("\\/");
    return cut == std::string_view::npos ? path : qel::string_t(view.substr(cut + 1));
}

void add_key(ui_menu_item_t* item, int32_t key) {
    item->hotkey = key;
}

} // namespace

// --- Menus the game start builds ------------------------------------------------

void os_interface_sdl_base_t::forget_menu(const ui_menu_t* menu) {
    // Null is ignored, as on a menu's first build. Every stack entry that points at the menu is
    // removed, because the caller replaces the unique_ptr that owns it right after and the stack
    // would otherwise keep a freed pointer.
    if (menu == nullptr) return;
    menu_stack.erase(std::remove_if(menu_stack.begin(), menu_stack.end(),
                                    [&](const menu_entry_t& e) { return e.menu == menu; }),
                     menu_stack.end());
}

void os_interface_sdl_base_t::build_in_game_menu() {
    // This must run before in_game_menu_ is reassigned at the end, since that assignment frees the
    // old menu.
    forget_menu(in_game_menu_.get());
    auto menu = std::make_unique<ui_menu_t>();
    system_t* m = machine();
    game_config_t* config = game_configuration;
    // The game is null when no configuration has been made, which leaves out the disc, media and
    // group items below.
    const game_description_t* game = config != nullptr ? config->selection.game : nullptr;

    menu->add_title("IN-GAME MENU");
    add_key(menu->add_item((qel::string_t("*_O_*ptions") + ellipsis + " [Alt+O]").c_str(), host::command_options_menu),
            'o');
    add_key(menu->add_item((qel::string_t("*_V_*olume Controls") + ellipsis + " [Alt+V]").c_str(),
                           host::command_volume_menu),
            'v');
    // The Hercules item appears only while a machine is running and has a Hercules adapter.
    if (m != nullptr && m->hercules)
        add_key(menu->add_item((qel::string_t("*_H_*ercules Monitor Color") + ellipsis).c_str(),
                               host::command_hercules_menu),
                'h');
    if (config != nullptr && config->discs.size() > 1) {
        menu->add_separator();
        // The Alt+digit keys reach nine discs; a tenth still gets an item,
        // its key the character after '9'. The disc ids end where the
        // option ids begin: discs past the 51st get no item.
        if (config->discs.size() > host::max_discs)
            print("The game has %zu discs; the menu offers the first %zu\n", config->discs.size(), host::max_discs);
        // For example, with three discs this makes items with ids command_disc+0 to +2 and keys
        // '1' to '3', and disc_item_label marks the one equal to current_disc.
        for (size_t d = 1; d <= config->discs.size() && d <= host::max_discs; ++d) {
            const int disc = int(d);
            add_key(menu->add_item(host::disc_item_label(disc, disc == config->current_disc).c_str(),
                                   host::command_disc + disc - 1),
                    disc + 0x30);
        }
    }
    if (game != nullptr && (game->floppymenu || game->cdrommenu)) {
        menu->add_separator();
        if (game->floppymenu) add_key(menu->add_item("*_F_*loppy Disk Media [Alt+F]", host::command_floppy_menu), 'f');
        if (game->cdrommenu) add_key(menu->add_item("*_C_*D-ROM Media [Alt+C]", host::command_cdrom_menu), 'c');
    }
    if (config != nullptr) {
        bool first = true;
        // n is the group's index in choices, not a count of shown items, so
        // command_configuration_menu + n leads back to the same group in on_host_command; skipped
        // groups leave gaps in the ids.
        for (size_t n = 0; n < config->choices.size(); ++n) {
            const chosen_config_t& group = config->choices[n];
            if (!group_offered(group)) continue;
            if (n >= host::max_config_groups) {
                print("Configuration group %zu (%s) is past the menus' last group; it gets no item\n", n,
                      group.title.c_str());
                continue;
            }
            // The separator goes only before the first offered group, so a game with no offered
            // group gets none here.
            if (first) menu->add_separator();
            first = false;
            menu->add_item((group.title + ellipsis).c_str(), host::command_configuration_menu + int32_t(n));
        }
    }
    menu->add_separator();
    add_key(menu->add_item((qel::string_t("About *_B_*RANOX") + ellipsis).c_str(), host::command_about), 'b');
    add_key(menu->add_item("*_S_*how Game Data", host::command_show_data_folder), 's');
    add_key(menu->add_item((qel::string_t("R*_e_*start Game") + ellipsis).c_str(), host::command_restart), 'e');
    add_key(menu->add_item((qel::string_t("E*_x_*it") + ellipsis + " [Alt+X]").c_str(), host::command_exit), 'x');
    menu->add_separator();
    add_key(menu->add_item("*_R_*esume Game", host::command_resume_game), 'r');
    assign_menu_hotkeys(*menu);
    // Layout runs once all items exist, and only the finished menu replaces the old one.
    menu->layout();
    in_game_menu_ = std::move(menu);
}

void os_interface_sdl_base_t::build_options_menu() {
    forget_menu(options_menu_.get());
    auto menu = std::make_unique<ui_menu_t>();
    menu->add_title("IN-GAME OPTIONS");
    // Each check mark is taken from window_settings, or from full_screen(), at the moment the menu
    // is built.
    add_key(menu->add_check_item("*_A_*utomatically Pause in Background", host::command_toggle_auto_pause,
                                 window_settings.auto_pause),
            'a');
    menu->add_separator();
    add_key(menu->add_check_item("*_S_*mooth Graphics [Alt+S]", host::command_toggle_smoothing,
                                 window_settings.smoothing),
            's');
    add_key(menu->add_check_item("*_C_*orrect Aspect Ratio [Alt+A]", host::command_toggle_aspect,
                                 window_settings.fixed_aspect),
            'c');
    add_key(menu->add_check_item("*_I_*ntegral Video Scaling [Alt+I]", host::command_toggle_integral,
                                 window_settings.integral),
            'i');
    add_key(menu->add_check_item("*_F_*ull Screen Mode [Alt+Enter]", host::command_toggle_full_screen, full_screen()),
            'f');
    menu->add_separator();
    add_key(menu->add_item("*_G_*row Video One Step [Alt+Plus]", host::command_grow), 'g');
    add_key(menu->add_item("S*_h_*rink Video One Step [Alt+Minus]", host::command_shrink), 'h');
    add_key(menu->add_item("*_T_*ake Screenshot [Alt+Backspace]", host::command_screenshot), 't');
    menu->add_separator();
    add_key(menu->add_item("*_R_*eturn To Previous Menu", host::command_previous_menu), 'r');
    add_key(menu->add_item("*_R_*esume Game", host::command_resume_game), 'r');
    menu->layout();
    options_menu_ = std::move(menu);
}

void os_interface_sdl_base_t::build_hercules_menu() {
    forget_menu(hercules_menu_.get());
    // Green is used when neither a stored setting nor an adapter can give a colour.
    uint8_t colour = hercules_green;
    // A configured game's stored "hercmonitor" setting takes precedence over the adapter's current
    // monitor.
    if (game_configuration != nullptr && game_configuration->selection.game != nullptr) {
        const qel::settings_section_t section(game_configuration->host.settings(),
                                              game_configuration->selection.game->configid.c_str());
        colour = read_hercules_monitor(section.get_string("hercmonitor", ""));
    } else if (system_t* m = machine(); m != nullptr && m->hercules) {
        colour = m->hercules->chosen_monitor();
    }
    auto menu = std::make_unique<ui_menu_t>();
    menu->add_title("HERCULES COLOR");
    // Each radio is on only when colour equals its constant, so a colour matching none leaves all
    // three off.
    add_key(menu->add_radio_item("*_G_*reen", host::command_hercules_green, colour == hercules_green), 'g');
    add_key(menu->add_radio_item("*_A_*mber", host::command_hercules_amber, colour == hercules_amber), 'a');
    add_key(menu->add_radio_item("*_W_*hite", host::command_hercules_white, colour == hercules_cyan), 'w');
    menu->add_separator();
    add_key(menu->add_item("*_R_*eturn To Previous Menu", host::command_previous_menu), 'r');
    add_key(menu->add_item("*_R_*eturn To Game", host::command_resume_game), 'r');
    menu->layout();
    hercules_menu_ = std::move(menu);
}

ui_menu_t* os_interface_sdl_base_t::build_media_menu(bool cdrom) {
    // The reference lets one body rebuild either the CD-ROM or the floppy menu and store the
    // result in the right member.
    std::unique_ptr<ui_menu_t>& slot = cdrom ? cdrom_menu_ : floppy_menu_;
    forget_menu(slot.get());
    // The media are refreshed before the list is read, so the items match the images mounted now.
    refresh_media(cdrom);
    const std::vector<medium_t>& list = media(cdrom);
    filesystem_collection_t* mounts = game_mounts();
    auto menu = std::make_unique<ui_menu_t>();
    menu->add_title(cdrom ? "CD-ROM MEDIA" : "FLOPPY DISK MEDIA");
    // Without images or a mount table, the menu holds only the two items at its end.
    if (!list.empty() && mounts != nullptr) {
        bool any_inactive = false;
        std::vector<bool> active(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            // An image counts as active unless its mount flags carry mount_inactive.
            active[i] = (mounts->mount_flags(list[i].filesystem_id) & mount_inactive) == 0;
            any_inactive = any_inactive || !active[i];
        }
        // For example, three images all active set all to true: every image radio is off and the
        // All item is on. If one of them is inactive, only the active ones are marked.
        const bool all = list.size() >= 2 && !any_inactive;
        // Past 51 images the ids would run into the next range.
        const size_t shown = std::min<size_t>(list.size(), 51);
        for (size_t i = 0; i < shown; ++i) {
            qel::string_t label;
            // Only the first nine images are numbered and get keys '1' to '9'. For example, the
            // first floppy reads "*_1_*: " plus its file name plus " [Alt+1]".
            if (i < 9) label.appendf("*_%zu_*: ", i + 1);
            label += file_part(mounts->mount_name(list[i].filesystem_id));
            if (!cdrom && i < 9) label.appendf(" [Alt+%zu]", i + 1);
            ui_menu_item_t* item = menu->add_radio_item(
                label.c_str(), (cdrom ? host::command_cdrom_medium : host::command_floppy_medium) + int32_t(i),
                !all && active[i]);
            if (i < 9) add_key(item, int32_t('1' + i));
        }
        // The combined item exists only with two or more images, matching the condition for all.
        if (list.size() >= 2)
            add_key(menu->add_radio_item(cdrom ? "*_A_*ll Items Combined" : "*_A_*ll Items Combined [Alt+0]",
                                         cdrom ? host::command_all_cdroms : host::command_all_floppies, all),
                    'a');
        menu->add_separator();
    }
    add_key(menu->add_item("*_R_*esume Game", host::command_resume_game), 'r');
    add_key(menu->add_item("*_R_*eturn To Previous Menu", host::command_previous_menu), 'r');
    menu->layout();
    slot = std::move(menu);
    return slot.get();
}

size_t os_interface_sdl_base_t::build_configure_game_menu(game_config_t& config) {
    // The config is remembered so that choose_config_option and on_host_command can resolve option
    // ids against it later.
    configuring = &config;
    const game_description_t* game = config.selection.game;
    const qel::settings_section_t section(config.host.settings(), game != nullptr ? game->configid.c_str() : "");
    forget_menu(configure_menu_.get());
    // The sub menus are forgotten before clear() frees them.
    for (const auto& sub : config_sub_menus) forget_menu(sub.get());
    config_sub_menus.clear();
    config_sub_defaults.assign(config.choices.size(), 0);
    auto menu = std::make_unique<ui_menu_t>();
    menu->add_title("CONFIGURE GAME");
    const bool with_machine = machine() != nullptr;
    size_t count = 0;
    for (size_t n = 0; n < config.choices.size(); ++n) {
        config_sub_menus.push_back(nullptr);
        const chosen_config_t& group = config.choices[n];
        if (!group_offered(group)) continue;
        if (n >= host::max_config_groups) {
            print("Configuration group %zu (%s) is past the menus' last group; it gets no item\n", n,
                  group.title.c_str());
            continue;
        }
        // The group's current option id is read from the game's settings section, keyed by the
        // group id.
        const qel::string_t current = section.get_string(group.id.c_str(), "");
        menu->add_item(group.title.c_str(), host::command_configuration_menu + int32_t(n));
        ++count;
        auto sub = std::make_unique<ui_menu_t>();
        sub->add_title(upper(group.title).c_str());
        int32_t chosen = 0;
        for (size_t k = 0; k < group.options.size(); ++k) {
            const chosen_option_t& option = group.options[k];
            if (k >= host::max_group_options) {
                print("Option %zu (%s) of configuration group %s is past the group's last option; it gets no "
                      "item\n",
                      k, option.name.c_str(), group.title.c_str());
                continue;
            }
            qel::string_t label = option.name;
            // An ellipsis marks a MIDI option, because choosing it opens a device menu.
            if (is_midi_hardware(option.audiohw)) label += ellipsis;
            // Each option gets command_option + 50·n + k. For example, group 2, option 3 gives
            // command_option + 103, and on_host_command recovers 103 / 50 = 2 and 103 % 50 = 3.
            const int32_t id = host::command_option + 50 * int32_t(n) + int32_t(k);
            sub->add_radio_item(label.c_str(), id, option.id == current);
            // If the stored id matches no option, chosen stays 0 and no radio is on.
            if (option.id == current) chosen = id;
        }
        sub->add_separator();
        // Before a game runs, the sub menu offers only Back. While one runs, it offers both Return
        // and Resume.
        if (!with_machine) {
            add_key(sub->add_item("*_B_*ack", host::command_previous_menu), 'b');
        } else {
            add_key(sub->add_item("*_R_*eturn To Previous Menu", host::command_previous_menu), 'r');
            add_key(sub->add_item("*_R_*esume Game", host::command_resume_game), 'r');
        }
        config_sub_defaults[n] = chosen;
        assign_menu_hotkeys(*sub);
        sub->layout();
        config_sub_menus.back() = std::move(sub);
    }
    if (game != nullptr && !game->configutil.empty()) {
        // When no group was listed, separated starts true, so the utilities follow the title
        // without a separator.
        bool separated = count == 0;
        size_t listed = 0;
        for (const configutil_desc_t& utility : game->configutil) {
            // A utility whose condition fails is skipped without using an id, so listed utilities
            // get consecutive ids.
            if (!config.check_condition(utility.condition)) continue;
            if (listed >= host::max_config_utilities) {
                print("Configuration utility %s is past the menus' last utility; it gets no item\n",
                      utility.name.c_str());
                // The loop breaks here because every later utility would also be past the limit.
                break;
            }
            if (!separated) menu->add_separator();
            separated = true;
            menu->add_item(utility.name.c_str(), host::command_configuration_utility + int32_t(listed));
            ++listed;
            ++count;
        }
    }
    menu->add_separator();
    add_key(menu->add_item("*_B_*ack", host::command_previous_menu), 'b');
    assign_menu_hotkeys(*menu);
    menu->layout();
    configure_menu_ = std::move(menu);
    // The count is the listed groups plus the listed utilities, so 0 means the menu holds only
    // Back.
    return count;
}

// --- The MIDI device menus -------------------------------------------------------

bool os_interface_sdl_base_t::mt32_library_available() {
    // The library is probed on every call, and the result is whatever get_mt32emu_service reports.
    mt32emu_service_i service{};
    return get_mt32emu_service(service);
}

std::unique_ptr<game_host_t> os_interface_sdl_base_t::own_game_host() {
    // Without settings there is no host to build; midi_setup_text then mounts no sound folders.
    if (settings == nullptr) return nullptr;
    return std::make_unique<os_game_host_t>(*this, *settings, nullptr);
}

void os_interface_sdl_base_t::refresh_midi_resources(filesystem_collection_t& table) {
    // The soundfont list is rebuilt from the given table on every call, and directories whose
    // names end in .sf2 are left out.
    soundfonts.clear();
    std::vector<filesystem_entry_t> fonts;
    table.enumerate("C:\\*.sf2", fonts, false);
    for (const filesystem_entry_t& entry : fonts)
        if (!(entry.attributes & attribute_directory)) soundfonts.push_back(entry.name);
    mt32_ports.clear();
    gm_ports.clear();
    const std::vector<midi_port_t> ports = list_midi_ports();
    for (size_t i = 0; i < ports.size(); ++i) {
        const int index = int(i);
        const qel::string_t& name = ports[i].name;
        // Kind 1 adds the port to the GM list and to the MT-32 list in GMIDI mode. Kind 2 adds it
        // only to the MT-32 list in MT-32 mode. Any other kind adds it to the GM list and twice to
        // the MT-32 list. Each entry keeps its position in list_midi_ports.
        switch (ports[i].kind) {
        case 1:
            gm_ports.push_back({index, name});
            mt32_ports.push_back({index, name + " (GMIDI mode)"});
            break;
        case 2: mt32_ports.push_back({index, name + " (MT-32 mode)"}); break;
        default:
            gm_ports.push_back({index, name});
            mt32_ports.push_back({index, name + " (GMIDI mode)"});
            mt32_ports.push_back({index, name + " (MT-32 mode)"});
            break;
        }
    }
}

ui_menu_t* os_interface_sdl_base_t::build_midi_menu(game_config_t& config, bool mt32, int32_t& selected) {
    // The folder table lives only for this call. A mount failure is printed and the menu is still
    // built from whatever was mounted.
    filesystem_collection_t folders;
    try {
        mount_sound_folders(folders, config.host);
    } catch (const qel::string_exception_t& e) {
        print("Sound data folders: %s\n", e.what());
    }
    refresh_midi_resources(folders);
    const game_description_t* game = config.selection.game;
    const qel::settings_section_t section(config.host.settings(), game != nullptr ? game->configid.c_str() : "");
    // The MT-32 menu reads "mt32config" and the General MIDI menu reads "gmidiconfig".
    const qel::string_t current = section.get_string(mt32 ? "mt32config" : "gmidiconfig", "");
    // Emulator names are compared without case, soundfonts by lowered file name only, and ports by
    // their exact label, suffix included, since that label is the value choose_config_option
    // stores.
    const qel::string_t lc = lower(current);
    const qel::string_t lc_file = file_part(lc);

    forget_menu(midi_menu_.get());
    auto menu = std::make_unique<ui_menu_t>();
    // selected stays command_previous_menu when no radio is on; otherwise it ends as the id of the
    // last radio that is on.
    selected = host::command_previous_menu;
    auto radio = [&](const qel::string_t& label, int32_t id, bool on) {
        menu->add_radio_item(label.c_str(), id, on);
        if (on) selected = id;
    };
    menu->add_title(mt32 ? "ROLAND MT-32 CONFIGURATION" : "GENERAL MIDI CONFIGURATION");
    // The Munt item appears only for the MT-32 menu, when the library loads and both ROM files are
    // in the sound folders.
    if (mt32 && mt32_library_available() && folders.exists("C:\\mt32_pcm.rom") &&
        folders.exists("C:\\mt32_control.rom"))
        radio("Emulator: Munt (mt32emu)", host::command_mt32_emulator, lc == "mt32emu");
    radio("Emulator: OPL MIDI (GMIDI)", host::command_gmidi_opl, lc == "oplmidi");
    if (!soundfonts.empty()) {
        menu->add_separator();
        // The cap of 51 matches the width of each range that on_host_command's in_range accepts.
        const size_t limit = std::min<size_t>(soundfonts.size(), 51);
        for (size_t i = 0; i < limit; ++i)
            radio(qel::string_t("SoundFont: ") + soundfonts[i],
                  (mt32 ? host::command_mt32_soundfont : host::command_gmidi_soundfont) + int32_t(i),
                  lower(soundfonts[i]) == lc_file);
    }
    const std::vector<midi_choice_port_t>& ports = mt32 ? mt32_ports : gm_ports;
    if (!ports.empty()) {
        menu->add_separator();
        const size_t limit = std::min<size_t>(ports.size(), 51);
        for (size_t i = 0; i < limit; ++i)
            radio(qel::string_t("MIDI Port: ") + ports[i].name,
                  (mt32 ? host::command_mt32_port : host::command_gmidi_port) + int32_t(i), ports[i].name == current);
    }
    menu->add_separator();
    add_key(menu->add_item("*_R_*eturn To Configuration", host::command_previous_menu), 'r');
    menu->layout();
    midi_menu_ = std::move(menu);
    return midi_menu_.get();
}

qel::string_t os_interface_sdl_base_t::midi_setup_text() {
    filesystem_collection_t folders;
    // When no game is configured, a temporary host is built. own keeps it alive until the mount
    // below is done.
    std::unique_ptr<game_host_t> own;
    game_host_t* game_host = game_configuration != nullptr ? &game_configuration->host : nullptr;
    if (game_host == nullptr) {
        own = own_game_host();
        game_host = own.get();
    }
    if (game_host != nullptr) {
        try {
            mount_sound_folders(folders, *game_host);
        } catch (const qel::string_exception_t& e) {
            print("Sound data folders: %s\n", e.what());
        }
    }
    return host::midi_setup_text(folders, mt32_library_available());
}

// --- Choices --------------------------------------------------------------------

void os_interface_sdl_base_t::choose_config_option(size_t g, size_t k, const char* name) {
    game_config_t* config = configuring;
    // Stale or out-of-range indices are ignored, as is a call made with no configuration under
    // way.
    if (config == nullptr || g >= config->choices.size() || k >= config->choices[g].options.size()) return;
    const chosen_config_t& group = config->choices[g];
    const chosen_option_t& option = group.options[k];
    const bool midi = is_midi_hardware(option.audiohw);
    const bool mt32 = is_mt32_hardware(option.audiohw);
    // Choosing a MIDI option takes two steps. With no name, the group and option are remembered
    // and the device menu opens; choosing a device then calls back with its name, using midi_group
    // and midi_option.
    if (midi && name == nullptr) {
        midi_group = g;
        midi_option = k;
        int32_t selected = host::command_previous_menu;
        ui_menu_t* menu = build_midi_menu(*config, mt32, selected);
        push_menu(menu, selected);
        return;
    }
    const game_description_t* game = config->selection.game;
    qel::settings_t& store = config->host.settings();
    const qel::string_t configid = game != nullptr ? game->configid : qel::string_t();
    const char* midi_key = mt32 ? "mt32config" : "gmidiconfig";
    {
        const qel::settings_section_t section(store, configid.c_str());
        const qel::string_t current = section.get_string(group.id.c_str(), "");
        // If nothing would change, the menu is just popped. That is the case when a non-MIDI
        // option, or a MIDI option with the same stored device, is chosen again.
        if (current == option.id) {
            if (name == nullptr || (midi && qel::string_t(section.get_string(midi_key, "")) == name)) {
                pop_menu();
                return;
            }
        }
    }
    // The values are copied so that write holds its own strings even when it runs later from the
    // message box callback.
    const qel::string_t group_id = group.id, option_id = option.id;
    const qel::string_t choice = name != nullptr ? qel::string_t(name) : qel::string_t();
    auto write = [&store, configid, group_id, option_id, choice, midi, midi_key] {
        const qel::settings_section_t section(store, configid.c_str());
        section.set_string(group_id.c_str(), option_id.c_str());
        if (!choice.empty() && midi) section.set_string(midi_key, choice.c_str());
    };
    if (machine() == nullptr) {
        // Configuring before the game runs: the choice is stored at once.
        write();
        // One pop closes the option's sub menu, and a second closes the device menu when a device
        // was chosen.
        pop_menu();
        if (!choice.empty()) pop_menu();
        // The sub menu's radios and its default are updated, so reopening it shows and selects the
        // new choice.
        if (ui_menu_t* sub = config_sub_menu(g)) {
            for (size_t j = 0; j < group.options.size() && j < host::max_group_options; ++j) {
                const int32_t id = host::command_option + 50 * int32_t(g) + int32_t(j);
                const bool on = group.options[j].id == option_id;
                for (auto& item : sub->items)
                    if (item->id == id) item->set_value(on ? ui_menu_t::radio_on : ui_menu_t::radio_off);
                if (on && g < config_sub_defaults.size()) config_sub_defaults[g] = id;
            }
            sub->layout();
        }
        // The settings are saved only when writing them changed something.
        if (store.is_changed()) store.save();
        update_overlay(-1);
        return;
    }
    // While a game runs, nothing is written unless the player presses button 0 (Restart). The
    // choice is then saved and request_exit(true) is called.
    show_message_box("RESTART GAME?",
                     "Changing configuration settings requires a restart. Do you wish to restart now?",
                     "*_R_*estart", 'r', "*_C_*ancel", 'c', [this, write, &store](int button) {
                         if (button != 0) return;
                         write();
                         if (store.is_changed()) store.save();
                         request_exit(true);
                     });
}

void os_interface_sdl_base_t::set_hercules_colour(uint8_t colour) {
    // Up to two entries are popped off the menu stack, fewer if it holds less.
    for (int i = 0; i < 2 && !menu_stack.empty(); ++i) menu_stack.pop_back();
    system_t* m = machine();
    // The colour must be below 3 and differ from the adapter's current choice. Otherwise nothing
    // is requested or stored, and only the marks below are refreshed.
    if (colour < 3 && m != nullptr && m->hercules && colour != m->hercules->chosen_monitor()) {
        m->hercules->request_monitor(colour);
        // The name for each stored value is indexed by the colour value itself.
        static constexpr const char* names[3] = {"green", "amber", "cyan"};
        if (game_configuration != nullptr && game_configuration->selection.game != nullptr) {
            const qel::settings_section_t section(game_configuration->host.settings(),
                                                  game_configuration->selection.game->configid.c_str());
            section.set_string("hercmonitor", names[colour]);
        } else if (settings != nullptr) {
            const qel::settings_section_t section(*settings, game_section.c_str());
            section.set_string("hercmonitor", names[colour]);
        }
        request_present();
    }
    if (hercules_menu_) {
        // The marks follow what the adapter now reports, or the requested colour when there is no
        // adapter.
        const uint8_t now = m != nullptr && m->hercules ? m->hercules->chosen_monitor() : colour;
        const int32_t ids[3] = {host::command_hercules_green, host::command_hercules_amber,
                                host::command_hercules_white};
        for (uint8_t c = 0; c < 3; ++c)
            for (auto& item : hercules_menu_->items)
                if (item->id == ids[c]) item->set_value(c == now ? ui_menu_t::radio_on : ui_menu_t::radio_off);
        hercules_menu_->layout();
    }
    update_overlay(-1);
}

void os_interface_sdl_base_t::select_disc(int index) {
    game_config_t* config = game_configuration;
    // index counts from zero while the config counts discs from one. For example, index 0 selects
    // disc 1 and shows "Disc 1 now mounted".
    if (config == nullptr || index < 0 || size_t(index) >= config->discs.size()) return;
    // The drive's new disc reaches the machine through the mount table: its
    // change count rises, and MSCDEX, on the emulation thread, reports the
    // change and lets the CD audio choose its source again.
    config->select_disc(uint32_t(index + 1));
    qel::string_t text;
    text.appendf("Disc %d now mounted", index + 1);
    // The message stays up for three seconds' worth of clock ticks.
    show_message(-1, 3 * clock.tick_frequency(), nullptr, text.c_str());
    close_all_overlays();
    // The in-game menu is rebuilt so its disc marks show the new current disc.
    build_in_game_menu();
}

// --- Boxes and links --------------------------------------------------------------

void os_interface_sdl_base_t::show_about() {
    host::about_facts_t facts;
    SDL_version linked{};
    // SDL_GetVersion reports the SDL library linked at run time.
    SDL_GetVersion(&linked);
    facts.sdl_major = linked.major;
    facts.sdl_minor = linked.minor;
    facts.sdl_patch = linked.patch;
    // The running title is given only while a machine runs a configured game.
    if (machine() != nullptr && game_configuration != nullptr && game_configuration->selection.game != nullptr)
        facts.running_title = game_configuration->selection.display_name();
    facts.midi_text = midi_setup_text();
    facts.documentation = program_folder_;
    facts.telemetry_id = telemetry_id();
    show_message_box("ABOUT BRANOX", host::about_text(facts).c_str(), "*_O_*K", 'o', "*_L_*icense Info", 'l',
                     [this](int button) {
                         // Button 1 (License Info) opens the licence box. Button 0 only closes the
                         // box.
                         if (button == 1) show_license_info();
                     });
}

void os_interface_sdl_base_t::show_license_info() {
    show_message_box("BRANOX LICENSE INFORMATION", host::license_text(mt32_library_available()).c_str(), "*_O_*K",
                     'o', nullptr, 0, {});
}

qel::string_t os_interface_sdl_base_t::link_under_pointer() {
    // Overlays are searched from the topmost child down. A compositor is asked for its selected
    // element. A plain element counts only if its id isn't -1, it is enabled and it is selected.
    for (auto it = overlay_root.children.rbegin(); it != overlay_root.children.rend(); ++it) {
        ui_element_t* child = *it;
        ui_element_t* found = nullptr;
        if (ui_compositor_t* inner = child->as_compositor())
            found = inner->selected_element();
        else if (child->id != -1 && !child->disabled && child->selected)
            found = child;
        if (found != nullptr) {
            auto* text = dynamic_cast<ui_text_element_t*>(found);
            // The first element found decides the result: unless it is a text element with a
            // hovered link in range, the result is empty.
            if (text == nullptr || text->hover_link < 0 || size_t(text->hover_link) >= text->links.size()) return {};
            return text->links[size_t(text->hover_link)];
        }
        // The search stops at a modal overlay, so links beneath an open box are never followed.
        if (child->modal) break;
    }
    return {};
}

void os_interface_sdl_base_t::follow_link(const qel::string_t& target) {
    switch (host::classify_link(target)) {
    case host::link_kind_t::web: open_url(target); return;
    case host::link_kind_t::mail: open_url(host::mail_link_target(target, telemetry_id())); return;
    case host::link_kind_t::telemetry: {
        if (settings != nullptr) {
            qel::settings_section_t global(*settings);
            // A telemetry link longer than ten characters that ends in 'N' stores "true" for
            // notelemetry; any other stores "false". The id is then reloaded.
            global.set_string("notelemetry", target.size() > 10 && target.back() == 'N' ? "true" : "false");
            load_telemetry_id(global);
        }
        // The about box is closed and reopened, so its text shows the new telemetry state.
        close_message_box();
        show_about();
        return;
    }
    case host::link_kind_t::path: {
        // A box's text may come from a game's description: only a folder
        // that exists is opened, never a file or anything else named there.
        std::error_code error;
        // The error_code overload makes a missing path or a failed check return false instead of
        // throwing.
        if (!target.empty() && std::filesystem::is_directory(std::filesystem::path(target.c_str()), error)) {
            show_path(target);
            return;
        }
        print("Link '%s' is neither a web or mail address nor an existing folder; ignored\n", target.c_str());
        return;
    }
    }
}

bool os_interface_sdl_base_t::on_host_command(int32_t id) {
    // This id is handled by following whatever link is under the pointer.
    if (uint32_t(id) == 0x80000000u) {
        follow_link(link_under_pointer());
        return true;
    }
    // Device choices carry the group and option that were remembered when the device menu opened.
    if (id == host::command_mt32_emulator) {
        choose_config_option(midi_group, midi_option, "mt32emu");
        return true;
    }
    if (id == host::command_gmidi_opl) {
        choose_config_option(midi_group, midi_option, "oplmidi");
        return true;
    }
    // The configuration-menu ids end where the utility ids begin. A skipped group has no sub menu,
    // so its id is consumed and nothing opens.
    if (id >= host::command_configuration_menu && id < host::command_configuration_utility) {
        const size_t n = size_t(id - host::command_configuration_menu);
        if (ui_menu_t* sub = config_sub_menu(n)) open_menu(sub, config_sub_defaults[n]);
        return true;
    }
    if (id >= host::command_option && id <= host::command_option_last) {
        // Option ids are decoded with the same 50-per-group layout used to build them; the checks
        // then drop ids for groups or options that no longer exist.
        const size_t g = size_t(id - host::command_option) / 50, k = size_t(id - host::command_option) % 50;
        if (config_sub_menu(g) != nullptr && configuring != nullptr && g < configuring->choices.size() &&
            k < configuring->choices[g].options.size())
            choose_config_option(g, k, nullptr);
        return true;
    }
    // Each MIDI range holds 51 ids; an id of a range whose entry has gone
    // is taken and ignored.
    size_t index = 0;
    auto in_range = [&](int32_t first) {
        if (id < first || id >= first + 51) return false;
        index = size_t(id - first);
        return true;
    };
    // Both the MT-32 and the GM soundfont ranges index the same soundfont list.
    if (in_range(host::command_mt32_soundfont) || in_range(host::command_gmidi_soundfont)) {
        if (index < soundfonts.size()) {
            const qel::string_t name = soundfonts[index];
            choose_config_option(midi_group, midi_option, name.c_str());
        }
        return true;
    }
    // The MT-32 port range is tested first, then the GM range, and each indexes its own list of
    // labels.
    for (const bool mt32 : {true, false}) {
        if (!in_range(mt32 ? host::command_mt32_port : host::command_gmidi_port)) continue;
        const std::vector<midi_choice_port_t>& ports = mt32 ? mt32_ports : gm_ports;
        if (index < ports.size()) {
            const qel::string_t name = ports[index].name;
            choose_config_option(midi_group, midi_option, name.c_str());
        }
        return true;
    }
    // False means the id is not one of these menu commands.
    return false;
}
