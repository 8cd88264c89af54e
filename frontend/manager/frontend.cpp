// The game manager object: its elements, its pages and the teardown of its
// jobs. The slots the host calls are in frontend_slots.cpp.
#include "frontend/manager/frontend.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "filesystem/collection.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// Resource files are never larger than this.
constexpr uint64_t resource_limit = 0x6400000;

// The program's drive "I:\" holds the pictures of the pages.
std::vector<uint8_t> read_resource(command_line_t& line, const char* path) {
    // The size cap is passed on to the drive loader, which limits how much any single resource
    // file may read.
    return line.drives.load_file(path, resource_limit);
}

// Keeps a loaded file alive for the element's constructor, which decodes it.
const std::vector<uint8_t>& bytes_of(std::vector<uint8_t>&& bytes) {
    // The reference names the temporary passed in. It is only good until the end of the full
    // expression that made it, so it must not be stored.
    return bytes;
}

os_interface_sdl_base_t& host_of(command_line_t& line) {
    // host is the first member built, so a missing desktop host throws before any element exists.
    if (!line.host) throw qel::string_exception_t("The game manager needs the desktop host");
    return *line.host;
}

void place(ui_element_t& element, int32_t x, int32_t y, int32_t width, int32_t height) {
    element.set_bounds(x, y, width, height);
}

void make_button(ui_button_t& button, const char* label, int32_t key, int32_t x, int32_t y,
                 int32_t width = 360, int32_t height = 64) {
    button.hotkey = key;
    place(button, x, y, width, height);
    button.set_label(label);
}

void make_tab(ui_tab_t& tab, const char* label, int32_t key, int32_t x) {
    tab.hotkey = key;
    // Every tab sits in the row at y 600 with the same size; only x tells them apart.
    place(tab, x, 600, 260, 68);
    tab.set_label(label);
}

void make_text(ui_text_element_t& text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t fit,
               int32_t valign) {
    place(text, x, y, width, height);
    text.fit = fit;
    text.valign = valign;
}

// The round arrow and size buttons: the label drawn as a circle, its glyph
// at the top.
void make_round(ui_button_t& button) {
    button.label.corner_radius = 100;
    button.label.valign = ui_text_element_t::valign_top;
    button.layout();
}

void make_panel(ui_gradient_element_t& panel, uint8_t flags, int32_t x, int32_t y, int32_t width,
                int32_t height) {
    panel.inner_color = 0xFF000040;
    panel.outer_color = 0xFF101060;
    panel.edge_flags = flags;
    place(panel, x, y, width, height);
}

void make_heading(ui_text_element_t& text, const char* caption, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
    make_text(text, x, y, width, height, ui_text_element_t::fit_wrap, ui_text_element_t::valign_middle);
    text.background = 0xFF4040FF;
    text.set_text(caption);
}

constexpr const char* install_folder_hint =
    "To set a new location for installed games, drag the desired target folder onto this window, or click "
    "the "
    "\xE2\x80\x9CReset to Default\xE2\x80\x9D button to switch back to the default location.";

} // namespace

qel::string_t frontend_documentation_target(const qel::string_t& program_folder) {
    return program_folder;
}

// Members are built in their declaration order, not in the order of this list. host must be
// declared before game_host, which dereferences it.
frontend_t::frontend_t(command_line_t& command_line)
    : host(&host_of(command_line)),
      output([](const qel::string_t& text) { return std::fputs(text.c_str(), stdout); }), line(&command_line),
      game_host(*host, command_line.settings, &command_line.drives),
      info_panel(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\hilight.png")))),
      selection_ring(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\hilight.png")))),
      game_icon_ring(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\hilight.png")))),
      game_icon(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\branox_icon.png")))),
      result_icon(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\branox_icon.png")))),
      background(qel::safe_buffer_t(bytes_of(read_resource(command_line, "png\\background.png")))) {
    // The root element has no id and spans the whole 1280 by 960 window, the same size as the
    // background.
    ui.id = -1;
    ui.color = 0;
    ui.set_bounds(0, 0, 1280, 960);
    background.set_bounds(0, 0, 1280, 960);

    // The info panel is the highlight image, faint.
    place(info_panel, 450, 408, 360, 308);
    // Only the alpha byte is scaled down, to a sixth, and the colour bits are kept. A fully opaque
    // 255 becomes 42.
    for (uint32_t& pixel : info_panel.decoded->pixels) {
        const uint32_t alpha = (pixel >> 24) / 6;
        pixel = (pixel & 0x00FFFFFF) | (alpha << 24);
    }

    // Main page.
    make_text(info_text, 450, 408, 360, 308, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_middle);
    // The negative spacing tightens the gap between lines.
    info_text.line_spacing = -8;
    info_text.set_text("*_Selected Game_*\n\n");
    make_button(configure_button, "*_C_*onfigure & Launch", 'c', 450, 716);
    make_button(options_button, "BRANOX *_O_*ptions", 'o', 450, 788);
    make_button(exit_button, "E*_x_*it BRANOX", 'x', 450, 860);
    tooltip.wrap_width = 384;
    tooltip.fit = ui_text_element_t::fit_balanced;
    tooltip.color = 0xFFFFFF00;
    tooltip.background = 0xFF000040;
    tooltip.border_color = 0xFFFFFF00;
    tooltip.border_width = 1;
    tooltip.corner_radius = 10;
    tooltip.scale = 0.75f;
    tooltip.line_spacing = -8;
    place(tooltip, 0, 0, 384, 144);
    // Shown only over a hovered icon.
    tooltip.visible = false;

    // Game page.
    place(game_icon_ring, 238, 220, 396, 396);
    place(game_icon, 308, 290, 256, 256);
    make_text(title_text, 644, 384, 401, 110, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_bottom);
    title_text.halign = ui_text_element_t::halign_left;
    title_text.line_spacing = -8;
    make_text(variant_text, 644, 494, 376, 106, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_top);
    variant_text.halign = ui_text_element_t::halign_left;
    variant_text.scale = 0.75f;
    variant_text.line_spacing = -8;
    make_text(version_counter, 281, 240, 310, 50, ui_text_element_t::fit_ellipsis,
              ui_text_element_t::valign_middle);
    version_counter.scale = 0.85f;
    version_counter.background = 0xFF000040;
    version_counter.border_color = 0xFF4040FF;
    version_counter.border_width = 1;
    make_button(previous_version, "\xE2\x86\x90", SDLK_LEFT, 256, 240, 50, 50);
    make_round(previous_version);
    make_button(next_version, "\xE2\x86\x92", SDLK_RIGHT, 566, 240, 50, 50);
    make_round(next_version);
    make_button(launch_button, "*_L_*aunch Game", 'l', 644, 240);
    make_button(game_return, "*_R_*eturn to Games", 'r', 644, 312);
    make_tab(status_tab, "*_S_*TATUS", 's', 240);
    // The status tab starts active and is laid out again so it is drawn that way.
    status_tab.active = true;
    status_tab.layout();
    make_tab(manage_tab, "*_M_*ANAGE", 'm', 500);
    make_tab(configure_tab, "*_C_*ONFIGURE", 'c', 760);
    make_panel(tab_panel, 0, 240, 668, 780, 256);
    make_text(status_text, 240, 668, 780, 256, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_middle);
    // The wrap width is narrower than the 780-wide panel, which leaves a margin on each side.
    status_text.wrap_width = 732;
    make_button(verify_install, "*_V_*erify Install", 'v', 266, 692);
    make_button(uninstall, "*_U_*ninstall Game\xE2\x80\xA6", 'u', 266, 764);
    make_button(view_install_folder, "View *_I_*nstall Folder", 'i', 634, 692);
    make_button(view_data_folder, "View *_D_*ata Folder", 'd', 634, 764);
    make_button(view_screenshots, "View Scr*_e_*enshots", 'e', 634, 836);

    // Welcome page.
    make_text(welcome_text, 240, 240, 780, 540, ui_text_element_t::fit_wrap,
              ui_text_element_t::valign_middle);
    welcome_text.set_text(
        qel::string_t("Welcome to BRANOX\n\nBRANOX can install and run many of\nyour classic games.\n\n"
                      "To add games, drag folders or image files onto this window. Or click "
                      "\xE2\x80\x9CSearch for Games\xE2\x80\x9D to scan your installed programs and "
                      "removable drives.\n\nFor detailed information about installing games, check out "
                      "*[BRANOX\xE2\x80\x99s documentation~") +
        frontend_documentation_target(host->program_folder()) + "]*.");
    make_button(search_button, "*_S_*earch for Games", 's', 450, 788);
    make_button(welcome_return, "*_R_*eturn to Games", 'r', 450, 860);
    // The options and return buttons share one spot on the welcome page. show_page adds only one
    // of them, depending on whether any games exist.
    make_button(welcome_options, "BRANOX *_O_*ptions", 'o', 450, 860);

    // Progress pages.
    make_text(progress_title, 240, 240, 780, 56, ui_text_element_t::fit_ellipsis,
              ui_text_element_t::valign_bottom);
    progress_title.set_text("Scanning files\xE2\x80\xA6");
    make_text(progress_detail, 240, 296, 780, 48, ui_text_element_t::fit_ellipsis,
              ui_text_element_t::valign_top);
    progress_detail.plain_underscores = true;
    place(progress_bar, 390, 360, 480, 40);
    make_button(cancel_button, "*_C_*ancel", 'c', 450, 832);

    // Result pages.
    make_text(result_text, 240, 232, 780, 272, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_bottom);
    place(result_icon, 566, 536, 128, 128);
    make_text(result_detail, 240, 680, 780, 100, ui_text_element_t::fit_balanced,
              ui_text_element_t::valign_top);
    make_button(ok_button, "*_O_*K", 'o', 514, 536, 232, 64);
    // The install and delete buttons share a spot, as do the three bottom buttons. Each result
    // page adds only its own set.
    make_button(install_button, "*_I_*nstall This Game", 'i', 450, 788);
    make_button(skip_button, "*_S_*kip This Item", 's', 450, 860);
    make_button(delete_button, "*_D_*elete Folder", 'd', 450, 788);
    make_button(report_skip, "*_S_*kip This Item", 's', 450, 860);
    make_button(report_ok, "*_O_*K", 'o', 450, 860);

    // Options page.
    make_panel(video_panel, 0, 240, 516, 780, 112);
    make_heading(video_title, "VIDEO SIZE", 240, 516, 227, 112);
    make_button(full_screen_button, "Toggle *_F_*ull Screen", 'f', 563, 540);
    make_button(larger_button, "+", '=', 931, 540, 64, 64);
    make_round(larger_button);
    make_button(smaller_button, "\xE2\x80\x93", '-', 491, 540, 64, 64);
    make_round(smaller_button);
    make_panel(manage_panel, ui_gradient_element_t::flat_top, 240, 308, 780, 184);
    make_heading(manage_title, "MANAGE INSTALLED GAMES", 240, 240, 780, 68);
    make_button(reverify_button, "Re-*_V_*erify Games", 'v', 266, 404);
    make_button(add_games_button, "*_A_*dd New Games", 'a', 266, 332);
    make_button(refresh_button, "R*_e_*fresh Game List", 'e', 634, 404);
    make_button(set_install_button, "Set *_I_*nstall Folder", 'i', 634, 332);
    make_button(about_button, "A*_b_*out BRANOX\xE2\x80\xA6", 'b', 240, 860);
    make_button(options_return, "*_R_*eturn to Games", 'r', 660, 860);

    // Install-folder page.
    make_text(folder_text, 240, 240, 780, 450, ui_text_element_t::fit_wrap, ui_text_element_t::valign_middle);
    folder_text.wrap_width = 780;
    folder_text.set_text(install_folder_hint);
    make_button(view_folder_button, "*_V_*iew Folder", 'v', 450, 716);
    make_button(reset_folder_button, "*_R_*eset to Default", 'r', 450, 788);
    make_button(folder_cancel, "*_C_*ancel", 'c', 450, 860);

    // The game list is loaded before the first page is shown.
    reload_games(true);
    game_icon.image = get_icon("BRANOX.png", false);
    result_icon.image = game_icon.image;
    // The update check runs through this callback, which asks the command line.
    version_check = [this] { return line->check_for_update(); };
    start_update_check();
}

frontend_t::~frontend_t() {
    // Destroying an operation waits for its job but does not stop it: a
    // copy of a whole CD would hold the closing window for minutes. Every
    // job is asked to stop first, as Exit does; the members' teardown then
    // waits for each.
    for (async_operation_t* operation : operations())
        operation->cancel_requested.store(true, std::memory_order_release);
}

std::vector<async_operation_t*> frontend_t::operations() {
    // Only the jobs that exist are listed, in the order verify, copy, identify. leave stops them
    // in that same order.
    std::vector<async_operation_t*> list;
    if (verify_operation) list.push_back(verify_operation.get());
    if (copy_operation) list.push_back(copy_operation.get());
    if (identify_operation) list.push_back(identify_operation.get());
    return list;
}

// --- Pages -------------------------------------------------------------------

void frontend_t::show_page(int32_t next, bool force) {
    // Re-showing the current page does nothing unless force is set. The result and verify flows
    // pass force so the page is rebuilt with new text.
    if (next == page && !force) return;
    // Entering the main page drops any launch choice. With no games at all, the welcome page is
    // shown instead.
    if (next == page_initial || next == page_main) {
        launch_selection = {};
        variant_index = -1;
        if (games.empty()) next = page_welcome;
    }
    page = next;
    // Any open menus are closed before the page changes under them.
    while (host->menu_count() > 0)
        close_menu();
    // Highlight and selection are cleared on the outgoing children, so a page shown again starts
    // unselected. Only the elements that changed are laid out again.
    for (ui_element_t* child : ui.children) {
        if (!child->highlighted && !child->selected) continue;
        child->highlighted = false;
        child->selected = false;
        child->dirty = true;
        child->layout();
    }
    ui.dirty = true;
    // The children are rebuilt from scratch each time. The background always goes first so it is
    // drawn beneath everything.
    ui.children.clear();
    ui.children.push_back(&background);
    nav_ids.clear();
    escape_id = -1;
    auto add = [this](std::initializer_list<ui_element_t*> elements) {
        for (ui_element_t* element : elements)
            ui.children.push_back(element);
    };
    // A value of -1 leaves the selection alone, as on the progress pages.
    int32_t selected = -1;
    switch (page) {
    case page_initial:
    case page_main:
        add({&selection_ring});
        build_game_icons();
        for (auto& icon : game_icons)
            ui.children.push_back(icon.get());
        add({&info_panel, &info_text, &configure_button, &options_button, &exit_button});
        // The tooltip is added only when there are two or more icons to hover.
        if (game_icons.size() >= 2) add({&tooltip});
        select_game(0, false);
        nav_ids = {cmd_configure, cmd_options, cmd_exit};
        escape_id = cmd_exit;
        selected = cmd_configure;
        break;
    case page_game:
        add({&game_icon_ring, &game_icon, &title_text, &variant_text, &version_counter, &previous_version,
             &next_version, &launch_button, &game_return, &status_tab, &manage_tab, &configure_tab,
             &tab_panel, &status_text, &verify_install, &uninstall, &view_install_folder, &view_data_folder,
             &view_screenshots});
        for (ui_button_t& option : option_buttons)
            ui.children.push_back(&option);
        nav_ids = {cmd_previous_variant, cmd_next_variant, cmd_launch,       cmd_return,
                   cmd_status_tab,       cmd_manage_tab,   cmd_configure_tab, cmd_verify_install,
                   cmd_uninstall,        cmd_view_install, cmd_view_data,     cmd_view_screenshots};
        // Option buttons join keyboard navigation only when they have a label.
        for (ui_button_t& option : option_buttons)
            if (!option.label.text.empty()) nav_ids.push_back(option.id);
        escape_id = cmd_return;
        select_tab(cmd_status_tab);
        break;
    case page_options:
        add({&video_panel, &video_title, &full_screen_button, &larger_button, &smaller_button, &manage_panel,
             &manage_title, &reverify_button, &add_games_button, &refresh_button, &set_install_button,
             &about_button, &options_return});
        nav_ids = {cmd_add_games, cmd_reverify, cmd_set_install_folder,
                   cmd_refresh,   cmd_smaller,  cmd_full_screen,
                   cmd_larger,    cmd_about,    cmd_return};
        escape_id = cmd_return;
        selected = cmd_return;
        break;
    case page_install_folder: {
        // The folder shown is remembered here. set_install_folder compares a new choice against
        // it.
        shown_install_folder = install_path(game_host);
        folder_text.set_text(qel::string_t(install_folder_hint) +
                             "\n\n\nYour current install folder is:\n\n" + shown_install_folder.string());
        add({&folder_text, &view_folder_button, &reset_folder_button, &folder_cancel});
        nav_ids = {cmd_view_folder, cmd_reset_folder, cmd_return};
        escape_id = cmd_return;
        selected = cmd_return;
        break;
    }
    case page_welcome:
        add({&welcome_text, &search_button});
        // Without games there is nothing to return to: Escape does nothing,
        // and the second button is the options.
        escape_id = games.empty() ? -1 : cmd_return;
        add({games.empty() ? &welcome_options : &welcome_return});
        nav_ids = {cmd_search, games.empty() ? cmd_options : cmd_return};
        selected = cmd_search;
        break;
    case page_identify:
    case page_copy:
    case page_install_verify:
    case page_import:
    case page_verify:
        // The progress caches and elements are reset before the first update, so a new job never
        // shows the previous job's text or bar.
        progress_title_shown.clear();
        progress_detail_shown.clear();
        progress_title.set_text("");
        progress_detail.set_text("");
        progress_shown = 0;
        progress_bar.progress = 0;
        progress_bar.layout();
        update_progress();
        add({&progress_title, &progress_detail, &progress_bar});
        // The copy page also shows the candidate's icon and name.
        if (page == page_copy) add({&result_icon, &result_detail});
        add({&cancel_button});
        // Reached by Tab, never selected at first: Enter alone cancels
        // nothing.
        nav_ids = {cmd_cancel};
        escape_id = cmd_cancel;
        break;
    // These pages share one layout: a result text with a single OK button that also answers
    // Escape.
    case 9:
    case 12:
    case 14:
    case 16:
    case 20:
        add({&result_text, &ok_button});
        nav_ids = {cmd_ok};
        escape_id = cmd_ok;
        selected = cmd_ok;
        break;
    case page_candidate:
        add({&result_text, &result_icon, &result_detail, &install_button, &skip_button});
        nav_ids = {cmd_install, cmd_ok};
        escape_id = cmd_ok;
        // When the install button is hidden, the skip button is selected instead.
        selected = install_button.visible ? cmd_install : cmd_ok;
        break;
    case page_verify_finding:
        add({&result_text, &result_icon, &result_detail, &delete_button, &report_skip});
        nav_ids = {cmd_delete_folder, cmd_report_next};
        escape_id = cmd_report_next;
        selected = cmd_delete_folder;
        break;
    case page_verify_report:
        add({&result_text, &result_icon, &result_detail, &report_ok});
        // The delete id stays in the list on the report page. No delete button is among the
        // children there, so navigate's check skips it.
        nav_ids = {cmd_delete_folder, cmd_report_next};
        escape_id = cmd_report_next;
        selected = cmd_report_next;
        break;
    default: break;
    }
    if (selected != -1) ui.select_id(selected);
    host->present_window(false);
    // Folders dropped while a job's end was shown start now.
    if (is_manager_page(page) && !queued_drop.empty()) files_dropped(std::exchange(queued_drop, {}));
}

int32_t frontend_t::current_selection() {
    // Children are searched from the topmost down. The search stops after a modal element, so
    // nothing beneath a dialog counts. A compositor is asked for its own selected element.
    for (auto it = ui.children.rbegin(); it != ui.children.rend(); ++it) {
        ui_element_t* child = *it;
        if (child->id != -1 && !child->disabled && child->selected) return child->id;
        if (child->modal) break;
        if (ui_compositor_t* inner = child->as_compositor())
            if (ui_element_t* found = inner->selected_element()) return found->id;
    }
    return -1;
}

void frontend_t::navigate(int direction) {
    if (nav_ids.empty()) return;
    const int32_t current = current_selection();
    // Example: with three ids and the current one at position 2, a step forward gives (3 + 1 + 2)
    // % 3 = 0 and wraps to the first. A step back from 0 gives (3 - 1 + 0) % 3 = 2.
    const int32_t n = int32_t(nav_ids.size());
    auto position_of = [&](int32_t id) {
        for (int32_t j = 0; j < n; ++j)
            if (nav_ids[size_t(j)] == id) return j;
        return -1;
    };
    // The root's own id always counts as usable. Any other id must name a visible element that is
    // not disabled, found above the first modal element.
    auto usable = [&](int32_t id) {
        if (id == -1) return false;
        if (id == ui.id) return true;
        ui_element_t* found = nullptr;
        for (auto it = ui.children.rbegin(); it != ui.children.rend() && found == nullptr; ++it) {
            ui_element_t* child = *it;
            if (ui_compositor_t* inner = child->as_compositor())
                found = inner->find_by_id(id);
            else if (child->id == id)
                found = child;
            if (child->modal) break;
        }
        return found != nullptr && found->visible && !found->disabled;
    };
    int32_t candidate = current;
    // One pass over the list at most: a page whose ids all name hidden or
    // missing elements keeps its selection instead of spinning for ever.
    for (int32_t tries = 0; tries < n; ++tries) {
        const int32_t j = position_of(candidate);
        candidate =
            j < 0 ? nav_ids[direction > 0 ? 0 : size_t(n - 1)] : nav_ids[size_t((n + direction + j) % n)];
        if (usable(candidate)) {
            ui.select_id(candidate);
            host->present_window(false);
            return;
        }
    }
}

// It returns true only when the bar, the title or the detail has changed, so callers can redraw
// only then. With no job on the page it returns false.
bool frontend_t::update_progress() {
    async_operation_t* operation = page_operation();
    if (operation == nullptr) return false;
    const async_operation_t::display_t shown = operation->display();
    if (shown.progress == progress_shown && shown.title == progress_title_shown &&
        shown.detail == progress_detail_shown)
        return false;
    progress_shown = shown.progress;
    progress_title_shown = shown.title;
    progress_detail_shown = shown.detail;
    progress_title.set_text(shown.title);
    progress_detail.set_text(shown.detail);
    progress_bar.progress = shown.progress;
    progress_bar.layout();
    return true;
}

async_operation_t* frontend_t::page_operation() {
    switch (page) {
    case page_identify: return identify_operation.get();
    case page_copy:
    case page_import: return copy_operation.get();
    case page_install_verify:
    case page_verify: return verify_operation.get();
    default: return nullptr;
    }
}

void frontend_t::confirm() {
    // The ranges depend on the order of the page constants. Every page from page_identify through
    // page_candidate goes on with the candidates.
    if (page >= page_identify && page <= page_candidate)
        show_next_candidate();
    else if (page == page_copy || page == page_copy_message)
        after_copy();
    else if (page == page_install_verify || page == page_verify_message)
        after_verify();
    else if (page == page_import || page == page_import_message)
        finish_sound_import();
    else if (page >= page_verify && page <= page_reverify_message)
        verify_step();
}

void frontend_t::identify_paths(const std::vector<fs::path>& paths) {
    // The identify page is shown first. The new operation then replaces any earlier one, whose
    // teardown waits for its job.
    show_page(page_identify, false);
    identify_operation_ptr next(new identify_operation_t(host, &output));
    next->catalogue = &line->database;
    next->host = &game_host;
    identify_operation = std::move(next);
    identify_operation->start(paths);
}

void frontend_t::message_box(const char* title, const char* text, const char* label1, int32_t key1,
                             const char* label2, int32_t key2, std::function<void(int)> completion) {
    host->show_message_box(title, text, label1, key1, label2, key2, std::move(completion));
}

void frontend_t::close_menu() {
    if (host->menu_count() > 0) host->on_command(cmd_close_menu);
}

void frontend_t::leave() {
    close_menu();
    const std::vector<async_operation_t*> running = operations();
    if (!running.empty()) {
        // The notice is kept up for 3600 times the host's tick frequency, so it stays on screen
        // while the jobs stop.
        host->show_message(0, 3600 * host->tick_frequency(), nullptr, "Canceling operation\xE2\x80\xA6");
        host->present_window(false);
        // Each job is asked to stop, then its state is polled every cancel_poll_ms until it is no
        // longer running. Only then is it destroyed, so the reset never blocks on a job that is
        // still working.
        auto stop = [](auto& slot) {
            if (!slot) return;
            slot->cancel_requested.store(true, std::memory_order_release);
            while (slot->state.load(std::memory_order_acquire) == async_operation_t::state_running)
                std::this_thread::sleep_for(std::chrono::milliseconds(cancel_poll_ms));
            slot.reset();
        };
        stop(verify_operation);
        stop(copy_operation);
        stop(identify_operation);
    }
    host->request_exit(false);
}

// --- Install folder ----------------------------------------------------------

void frontend_t::set_install_folder(const fs::path& folder) {
    // Choosing the folder already in use saves nothing and just returns to the main page.
    if (folder == shown_install_folder) {
        show_page(page_main, false);
        return;
    }
    const fs::path old_folder = shown_install_folder;
    {
        // The new path is written to the global settings section before the games are reloaded
        // from it.
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", folder.string().c_str());
    }
    auto finish = [this] {
        reload_games(false);
        show_page(page_main, false);
    };
    // With no installed games there is nothing to move, so only a confirmation is shown.
    if (games.empty()) {
        message_box("OPERATION SUCCESSFUL", "The new installation folder has been set.", "*_O_*K", 'o',
                    nullptr, 0, [finish](int) { finish(); });
        return;
    }
    message_box(
        "OPERATION SUCCESSFUL",
        "The new installation folder has been set. Shall I open the old and new locations to facilitate "
        "moving installed games over?",
        "*_V_*iew Folders", 'v', "*_N_*o Thanks", 'n', [this, finish, old_folder, folder](int button) {
            // Button 0 opens both folders, the old one first. The list is reloaded whichever
            // button is chosen.
            if (button == 0) {
                host->show_path(old_folder.string());
                host->show_path(folder.string());
            }
            finish();
        });
}
