// The game page: one installed variant of the selected game with its
// counter and arrows, the support status, the MANAGE tab's folder commands
// and the CONFIGURE tab's buttons for the configure-game menu's options.
#include <cmath>
#include <exception>
#include <vector>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "catalog/variables.h"
#include "frontend/manager/frontend.h"
#include "host/host_commands.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// Where players ask for a version to be added.
constexpr const char* support_address = "support@branox.invalid";

// Eight lowercase hex digits, zero-padded: 42 gives "0000002a".
qel::string_t hex_id(uint32_t id) {
    qel::string_t text;
    text.appendf("%08x", unsigned(id));
    return text;
}

// Sets the text at `scale`, then shrinks it by 5 % steps until its laid-out
// height fits the element.
void fit_text(ui_text_element_t& text, const qel::string_t& value, float scale) {
    text.scale = scale;
    text.set_text(value);
    text.layout();
    // A text too long for any scale stops shrinking once it is unreadable.
    while (text.measure().second > text.height && text.scale > 0.05f) {
        text.scale *= 0.95f;
        text.layout();
    }
    text.dirty = true;
}

// Drops each "*_" and "_*" pair: "*_U_*ninstall" becomes "Uninstall". A lone '*' or '_' is kept.
qel::string_t without_hotkey_marks(const qel::string_t& label) {
    qel::string_t out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (i + 1 < label.size() &&
            ((label[i] == '*' && label[i + 1] == '_') || (label[i] == '_' && label[i + 1] == '*'))) {
            ++i;
            continue;
        }
        out += label[i];
    }
    return out;
}

} // namespace

// Returns an empty selection whenever either index is out of range.
game_selection_t frontend_t::current_game_selection() const {
    if (selected_game < 0 || selected_game >= int32_t(games.size())) return {};
    const game_list_entry_t& entry = games[size_t(selected_game)];
    if (variant_index < 0 || variant_index >= int32_t(entry.variants.size())) return {};
    return entry.variants[size_t(variant_index)].selection;
}

// An index out of range falls back to 0. With -1 and two or more variants, the variant saved under
// "lastvariant/" plus the icon is used when it still resolves to an installed variant and is in
// this entry.
void frontend_t::open_game(int32_t variant) {
    if (selected_game < 0 || selected_game >= int32_t(games.size())) return;
    const game_list_entry_t& entry = games[size_t(selected_game)];
    const int32_t n = int32_t(entry.variants.size());
    if (variant < 0 || variant >= n) {
        variant_index = 0;
        if (variant == -1 && n >= 2) {
            const qel::settings_section_t section(line->settings, "uionly");
            const qel::string_t key = qel::string_t("lastvariant/") + entry.icon;
            const char* last = section.get_string(key.c_str(), nullptr);
            if (last != nullptr) {
                const game_selection_t found = line->database.find_installed(last);
                if (!found.empty() && found.variant != nullptr) {
                    for (int32_t i = 0; i < n; ++i)
                        if (entry.variants[size_t(i)].selection.full_id() == last) variant_index = i;
                }
            }
        }
    } else {
        variant_index = variant;
    }
    show_variant(0);
    show_page(page_game, false);
}

void frontend_t::show_variant(int32_t step) {
    if (selected_game < 0 || selected_game >= int32_t(games.size())) return;
    const game_list_entry_t& entry = games[size_t(selected_game)];
    const int32_t n = int32_t(entry.variants.size());
    if (n == 0) return;
    // Steps with wraparound: with 3 variants, -1 from 0 gives 2 and +1 from 2 gives 0. Step 0 only
    // pulls a stale index back into range.
    variant_index = ((variant_index + n + step) % n + n) % n;
    const game_list_variant_t& shown = entry.variants[size_t(variant_index)];
    const game_selection_t selection = shown.selection;
    const game_description_t& game = *selection.game;

    previous_version.visible = n > 1;
    next_version.visible = n > 1;
    version_counter.visible = n > 1;
    game_icon.image = get_icon(game.icon, shown.is_new);
    game_icon.dirty = true;
    qel::string_t counter;
    counter.appendf("Version %d/%d", int(variant_index + 1), int(n));
    version_counter.set_text(counter);

    fit_text(title_text, expand_variables(game.name, game.vars), 1.0f);
    qel::string_t variant_name = selection.variant->name;
    if (selection.install_id != 0) variant_name += qel::string_t(" [") + hex_id(selection.install_id) + "]";
    fit_text(variant_text, variant_name, 0.75f);
    qel::string_t status;
    // The variant's own message comes first, then the notice for an unrecognized copy, then the
    // supported text.
    if (!selection.variant->message.empty())
        status = selection.variant->message;
    else if (selection.install_id != 0)
        status =
            qel::string_t("This game version is not recognized by BRANOX and has not been verified to work. "
                          "If this is an official release, please contact *[") +
            support_address + "~mailto:" + support_address + "?subject=BRANOX Support]* to add support.";
    else
        status = "This game version is fully supported.";
    fit_text(status_text, status, 1.0f);

    // The configure menu of the old configuration goes before it does.
    configure_menu = nullptr;
    selected_config.reset();
    try {
        selected_config.reset(new game_config_t(selection, game_host));
        selected_config->finalize();
        // The menu is used only when building it produced at least one item.
        if (host->build_configure_game_menu(*selected_config) > 0) configure_menu = host->configure_menu();
    } catch (const std::exception&) {
        // A variant whose configuration cannot be completed still shows;
        // launching it reports the fault.
        configure_menu = nullptr;
    }
    if (configure_menu != nullptr)
        build_option_buttons();
    else
        for (ui_button_t& option : option_buttons) {
            option.set_label("");
            option.id = 0;
        }

    // Stepping to another variant puts keyboard focus on Launch. A step of 0 keeps the tab that
    // was selected.
    if (step != 0) ui.select_id(cmd_launch);
    const int32_t selected = ui.selected_id();
    select_tab(selected == cmd_configure_tab ? cmd_configure_tab
               : selected == cmd_manage_tab  ? cmd_manage_tab
                                             : cmd_status_tab);

    // These keys are what open_game and reload_games read back; tick writes them to disk.
    const qel::settings_section_t section(line->settings, "uionly");
    section.set_string("lasticon", game.icon.c_str());
    section.set_string((qel::string_t("lastvariant/") + game.icon).c_str(), selection.full_id().c_str());
}

// Copies the option rows of the host's configure menu onto the page's buttons, sizes each button
// to its label, and lays them out in one centered column or two.
void frontend_t::build_option_buttons() {
    if (configure_menu == nullptr) return;
    // The buttons take the option rows' labels and ids; the host's menu
    // keeps its title, separators and Back, as it is still the host's.
    std::vector<const ui_menu_item_t*> items;
    for (const auto& item : configure_menu->items)
        if (!item->is_title && !item->is_separator && item->id != host::command_previous_menu)
            items.push_back(item.get());
    int32_t widest = 0;
    for (size_t i = 0; i < option_buttons.size(); ++i) {
        ui_button_t& button = option_buttons[i];
        if (i < items.size()) {
            button.set_label(without_hotkey_marks(items[i]->label.text).c_str());
            button.layout();
            const auto [w, h] = button.label.measure();
            (void)h;
            // Only the width counts here: it sets widest. The final bounds are set below.
            button.set_bounds(button.x, button.y, w + 104, 100);
            button.id = items[i]->id;
            widest = std::max(widest, button.width);
        } else {
            button.set_label("");
            button.id = 0;
        }
    }
    // Options past the sixth have no button and are placed nowhere.
    const int32_t n = int32_t(std::min(items.size(), option_buttons.size()));
    // Four or more options use two columns capped at 362 wide, on either side of x 630. With n = 4
    // or 5, y0 = 728. The fifth button falls on a third row at y 872, because rows rounds down.
    if (n >= 4) {
        const int32_t c = std::max(std::min(780 / 2 - 28, widest), 1);
        const int32_t rows = n / 2;
        const int32_t y0 = 668 + 256 / 2 - (rows * 72 - 8) / 2;
        for (int32_t i = 0; i < n; ++i)
            option_buttons[size_t(i)].set_bounds(i % 2 == 0 ? 240 + 390 - 4 - c : 240 + 390 + 4,
                                                 y0 + (i / 2) * 72, c, 64);
    } else if (n >= 1) {
        // Up to three options stack in one centered column up to 732 wide. With n = 2, y0 = 728.
        const int32_t c = std::max(std::min(780 - 48, widest), 1);
        const int32_t y0 = 668 + 128 - (n * 72 - 8) / 2;
        for (int32_t i = 0; i < n; ++i)
            option_buttons[size_t(i)].set_bounds(240 + 390 - c / 2, y0 + i * 72, c, 64);
    }
    for (ui_button_t& button : option_buttons)
        button.layout();
}

void frontend_t::select_tab(int32_t tab) {
    // Asking for the configure tab when the variant has no menu shows the status tab instead.
    const bool status = tab == cmd_status_tab || (tab == cmd_configure_tab && configure_menu == nullptr);
    const bool manage = tab == cmd_manage_tab;
    const bool configure = tab == cmd_configure_tab && configure_menu != nullptr;
    for (auto [element, active] :
         {std::pair{&status_tab, status}, {&manage_tab, manage}, {&configure_tab, configure}}) {
        element->active = active;
        element->dirty = true;
        element->layout();
    }
    configure_tab.visible = configure_menu != nullptr;
    status_text.visible = status;
    for (ui_button_t* button : {&verify_install, &uninstall, &view_install_folder, &view_data_folder})
        button->visible = manage;
    bool screenshots = false;
    const game_selection_t selection = current_game_selection();
    if (manage && selection.game != nullptr) {
        std::error_code error;
        // The screenshots button appears only when that folder already exists. A status error
        // counts as missing.
        screenshots = fs::is_directory(screenshot_folder(game_host, *selection.game), error);
    }
    view_screenshots.visible = screenshots;
    for (ui_button_t& button : option_buttons)
        button.visible = configure && !button.label.text.empty();
    ui.dirty = true;
    // Keyboard focus moves to the first control of the tab now shown.
    if (status)
        ui.select_id(cmd_launch);
    else if (manage)
        ui.select_id(cmd_verify_install);
    else
        ui.select_id(option_buttons[0].id);
    host->present_window(false);
}

// Acts only on answer 0. The icon name is kept before the rescan because reloading and sorting can
// move the entry. The game page stays open while any variant with that icon remains. Otherwise the
// main page is shown.
void frontend_t::uninstall_game(int answer) {
    if (answer != 0) return;
    const game_selection_t selection = current_game_selection();
    if (selection.empty() || selected_game < 0) return;
    const qel::string_t icon = games[size_t(selected_game)].icon;
    remove_folder(game_install_folder(selection, game_host));
    reload_games(false);
    selected_game = -1;
    for (size_t n = 0; n < games.size(); ++n)
        if (games[n].icon == icon) selected_game = int32_t(n);
    if (selected_game < 0) {
        show_page(page_main, false);
        return;
    }
    // show_variant(0) pulls a stale variant_index into range: after uninstalling variant 1 of 2,
    // (1 + 1) % 1 gives 0.
    show_variant(0);
}
