// The game manager: the program's first screen. One tree of UI elements on
// the host's 1280 x 960 overlay canvas; every element of every page is a
// member built once by the constructor, and showing a page only changes
// which of them hang below the root. While no game runs the host's own loop
// (os_interface_sdl_base_t::run_ui_loop) draws the tree and calls the slots
// below for every tick, key, dropped file and command.
//
// Threads: everything runs on the host's UI thread, except the jobs of the
// three background operations, which the slots poll (state and cancel flag
// atomically, title, detail and progress under the operation's lock).
//
// Member order matters for teardown, which runs from the last member up:
// the root is declared before every element (it never touches a destroyed
// child), the text output before the operations (their jobs print through
// it), the operations after the import collection (an import's copy job
// reads it) and the icon cache last (elements that show cached icons hold
// plain pointers to them).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/game_database.h"
#include "catalog/game_host.h"
#include "catalog/update_check.h"
#include "frontend/game_list.h"
#include "frontend/install/operation_records.h"
#include "frontend/manager/sound_roms.h"
#include "frontend/ui/bitmap_element.h"
#include "frontend/ui/button.h"
#include "frontend/ui/element.h"
#include "frontend/ui/fill_element.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/progress_bar.h"
#include "frontend/ui/text_element.h"
#include "host/ui_only.h"
#include "qel/string.h"

class command_line_t;
class filesystem_collection_t;
class os_interface_sdl_base_t;

class frontend_t : public os_interface_uionly_t {
public:
    // Pages (a page number is what show_page takes).
    enum : int32_t {
        page_initial = 0,
        page_background = 1,
        page_main = 2,
        page_game = 3,
        page_options = 4,
        page_install_folder = 5,
        page_welcome = 6,
        page_error = 7,
        page_identify = 8,
        page_identify_message = 9,
        page_candidate = 10,
        page_copy = 11,
        page_copy_message = 12,
        page_install_verify = 13,
        page_verify_message = 14,
        page_import = 15,
        page_import_message = 16,
        page_verify = 17,
        page_verify_finding = 18,
        page_verify_report = 19,
        page_reverify_message = 20,
    };

    // Command ids (what clicked elements, keys and menu items send).
    enum : int32_t {
        cmd_close_menu = 999,
        cmd_add_games = 1000,
        cmd_return = 1001,
        cmd_configure = 1002,
        cmd_launch = 1003,
        cmd_search = 1004,
        cmd_options = 1005,
        cmd_exit = 1006,
        cmd_ok = 1008,
        cmd_cancel = 1009,
        cmd_install = 1010,
        cmd_delete_folder = 1011,
        cmd_report_next = 1012,
        cmd_first_icon = 1013,
        cmd_view_folder = 1114,
        cmd_reset_folder = 1115,
        cmd_set_install_folder = 1116,
        cmd_reverify = 1117,
        cmd_about = 1118,
        cmd_full_screen = 1119,
        cmd_larger = 1120,
        cmd_smaller = 1121,
        cmd_status_tab = 1123,
        cmd_manage_tab = 1124,
        cmd_configure_tab = 1125,
        cmd_view_data = 1126,
        cmd_view_install = 1127,
        cmd_view_screenshots = 1128,
        cmd_previous_variant = 1130,
        cmd_next_variant = 1131,
        cmd_verify_install = 1132,
        cmd_uninstall = 1133,
        cmd_refresh = 1134,
    };

    // How long Exit waits between looks at a job it asked to stop.
    static constexpr int cancel_poll_ms = 25;

    // Builds every element and loads the game list; the host must have
    // started (command_line_t::start_sdl). Throws what the resource loads
    // throw (a missing or broken "png\background.png" or "png\hilight.png").
    explicit frontend_t(command_line_t& line);
    // Asks every running job to stop first, then waits for it while the
    // members go.
    ~frontend_t() override;
    frontend_t(const frontend_t&) = delete;
    frontend_t& operator=(const frontend_t&) = delete;

    // The game manager's loop: the host's UI loop until the player leaves.
    void run();

    // --- The host's slots ---

    void refresh() override;
    void tick() override;
    void request_exit() override;
    void files_dropped(const std::vector<std::filesystem::path>& paths) override;
    // Pages 2 to 6, and the initial page that stands for the main page.
    static bool is_manager_page(int32_t page) {
        return page == page_initial || (page >= page_main && page <= page_welcome);
    }
    bool map_key(const SDL_KeyboardEvent& key) override;
    void key_down(const SDL_KeyboardEvent& key) override;
    void command(int32_t id) override;
    ui_compositor_t& ui_root() override { return ui; }

    // --- Pages and navigation ---

    // Nothing when `next` is shown already, unless forced.
    void show_page(int32_t next, bool force);
    // Moves the keyboard selection one step along the page's nav ids (+1 or
    // -1), skipping ids whose element is missing, hidden or disabled; with
    // none left after one pass the selection stays as it is.
    void navigate(int direction);
    // The id of the topmost selected, enabled element below the root; -1.
    int32_t current_selection();
    // Copies the page's operation's title, detail and progress into the
    // progress page; true when anything changed.
    bool update_progress();
    // The OK action of the current page.
    void confirm();
    // Shows the identification page and starts identifying games in `paths`.
    void identify_paths(const std::vector<std::filesystem::path>& paths);
    // Makes `folder` the install folder (setting "installpath" of "global")
    // and tells the player; the same folder again only returns to the list.
    void set_install_folder(const std::filesystem::path& folder);
    // A modal box over the page; a null second label means one button.
    void message_box(const char* title, const char* text, const char* label1, int32_t key1,
                     const char* label2, int32_t key2, std::function<void(int)> completion);
    // Takes the top menu off the host's stack, when there is one.
    void close_menu();
    // Leaves the game manager: stops every running job (waiting for it) and
    // ends the host's loop.
    void leave();

    // --- The game list ---

    // Lists the installed games again (scan, titles, order), keeps or finds
    // the selected game and shows the main page again when it is shown.
    // `initial` marks nothing as new.
    void reload_games(bool initial);
    // The scan: every folder two levels below the install folder whose name
    // is a catalogue selection joins the entry of its description's icon;
    // the others (and installed copies with an install id) are
    // unrecognised. A misnamed folder is renamed to its proper name when
    // that name is free.
    void scan_installed_games(bool initial);
    // The decoded icon of a description's "icon" file, with the "new" badge
    // in its bottom-right corner when `badge`; the program's own icon when
    // the file is missing or broken. Cached for the object's life. Throws
    // only when the program's own icon cannot be read.
    qel::direct_bitmap_t* get_icon(const qel::string_t& icon_name, bool badge);
    // One icon element per game, placed along the main page's arch.
    void build_game_icons();
    // Moves the main page's selection by `step` games; past either end it
    // wraps to the first game with `wrap`, else stays at the last.
    void select_game(int32_t step, bool wrap);
    // Shows, moves or hides the tooltip for the hovered icon; true when it
    // changed.
    bool update_tooltip();
    // Marks the installed variant with this full id as new (after an
    // install).
    void mark_new(const game_selection_t& selection);

    // --- The game page ---

    // The variant shown on the game page; empty when none is.
    game_selection_t current_game_selection() const;
    // Opens the selected game on the game page: variant -1 is the one last
    // shown for its icon, when it is still installed.
    void open_game(int32_t variant);
    // Steps the shown variant cyclically (-1, 0, +1) and fills the page.
    void show_variant(int32_t step);
    // Makes tab `tab` (cmd_status_tab, cmd_manage_tab, cmd_configure_tab)
    // the active one.
    void select_tab(int32_t tab);
    // The option buttons from the host's configure menu (at most six).
    void build_option_buttons();
    // The uninstall prompt's answer (0: Uninstall).
    void uninstall_game(int answer);

    // --- Launching games ---

    // Asks the host's loop to end and run the selection (with a launch text
    // and a start message that replace the description's own when not empty).
    void request_launch(const game_selection_t& selection, const qel::string_t& text,
                        const qel::string_t& message);
    // Removes `folder` with everything in it when it lies strictly inside
    // the user folder or the install folder (whole components of canonical
    // paths; links inside are removed as links). Reports nothing.
    void remove_folder(const std::filesystem::path& folder);
    // What follows an installer's or updater's run: what it wrote into
    // `target` is verified and moved into place; the parent of the
    // installer's own `install` folder goes with the clean-up.
    void verify_after_run(const std::filesystem::path& target, const std::filesystem::path& install);

    // --- The update check ---

    // From the constructor: the re-verify flag, and the day's check unless
    // one succeeded today (UTC).
    void start_update_check();
    // From the tick: the re-verify prompt once, then the check's answer.
    void poll_update_check();

    // The page's background operation (identify on 8, copy on 11 and 15,
    // verify on 13 and 17); null elsewhere or when there is none.
    async_operation_t* page_operation();

    // --- Adding games ---

    // Page 10's text of the current candidate and the folder its headline
    // links to (empty: no link).
    struct candidate_text_t {
        qel::string_t text;
        std::filesystem::path folder;
    };
    // The identification's next message (page 9), next candidate (page 10),
    // or the end of the flow.
    void show_next_candidate();
    // May turn an updater without a target into a partial candidate.
    candidate_text_t describe_candidate();
    identify_candidate_t* current_candidate();
    // Ends the flow: the list again, and the game last added opened.
    void finish_adding();
    // Install This Game (after "OVERWRITE EXISTING INSTALL?" when a copy
    // is there).
    void install_candidate();
    void copy_candidate(const std::filesystem::path& folder);
    // The copy (page 11) or one of its messages (page 12) ended.
    void after_copy();
    // The verification (page 13) or one of its messages (page 14) ended:
    // the results moved into place from the result index on.
    void after_verify();
    // False while the player is asked or after a failed move.
    bool move_into_place(const verify_result_t& result);
    void overwrite_game_answer(int answer);
    void finish_install();

    // --- Re-verification ---

    // Verifies the install folder's folders with these relative names, one
    // after another.
    void verify_folders(const std::vector<qel::string_t>& names);
    // The outcome of the folder just verified, or the next folder.
    void verify_step();

    // --- Sound data ---

    // Copies dropped SoundFonts and recognised MT-32 ROM images into the
    // sound-data folder; false (nothing started) when none was among them.
    bool import_sound_files(const std::vector<std::filesystem::path>& paths);
    // The import's report (page 16 for each message, else a message box).
    void finish_sound_import();

    // --- Members, in teardown order reversed ---

    os_interface_sdl_base_t* host;
    user_interface_t ui;
    // Standard output; the background operations are handed its address.
    std::function<int(const qel::string_t&)> output;
    command_line_t* line;
    os_game_host_t game_host;
    int32_t page = page_initial;
    std::vector<game_list_entry_t> games;
    std::vector<qel::string_t> unrecognized_folders;
    std::vector<int32_t> nav_ids;
    int32_t escape_id = -1;

    // Main page.
    ui_text_element_t info_text;
    ui_bitmap_element_t info_panel;
    ui_button_t configure_button{cmd_configure};
    ui_button_t options_button{cmd_options};
    ui_button_t exit_button{cmd_exit};
    ui_bitmap_element_t selection_ring;
    ui_text_element_t tooltip;
    std::vector<std::unique_ptr<ui_bitmap_element_t>> game_icons;
    int32_t selected_game = -1;
    game_selection_t launch_selection;
    qel::string_t launch_text;
    qel::string_t start_message;
    std::filesystem::path target_folder;

    // Game page.
    ui_bitmap_element_t game_icon_ring;
    ui_bitmap_element_t game_icon;
    ui_text_element_t title_text;
    ui_text_element_t variant_text;
    ui_text_element_t version_counter;
    ui_button_t previous_version{cmd_previous_variant};
    ui_button_t next_version{cmd_next_variant};
    ui_button_t launch_button{cmd_launch};
    ui_button_t game_return{cmd_return};
    ui_tab_t status_tab{cmd_status_tab};
    ui_tab_t manage_tab{cmd_manage_tab};
    ui_tab_t configure_tab{cmd_configure_tab};
    ui_gradient_element_t tab_panel;
    ui_text_element_t status_text;
    ui_button_t verify_install{cmd_verify_install};
    ui_button_t uninstall{cmd_uninstall};
    ui_button_t view_install_folder{cmd_view_install};
    ui_button_t view_data_folder{cmd_view_data};
    ui_button_t view_screenshots{cmd_view_screenshots};
    std::array<ui_button_t, 6> option_buttons{ui_button_t(0), ui_button_t(0), ui_button_t(0),
                                              ui_button_t(0), ui_button_t(0), ui_button_t(0)};
    int32_t variant_index = -1;
    game_config_ptr selected_config;
    // The host's configure-game menu for the shown variant; null when the
    // variant offers no choice.
    ui_menu_t* configure_menu = nullptr;

    // Welcome page.
    ui_text_element_t welcome_text;
    ui_button_t search_button{cmd_search};
    ui_button_t welcome_return{cmd_return};
    ui_button_t welcome_options{cmd_options};

    // Progress pages.
    ui_text_element_t progress_title;
    ui_text_element_t progress_detail;
    ui_progress_t progress_bar;
    ui_button_t cancel_button{cmd_cancel};

    // Result pages.
    ui_text_element_t result_text;
    ui_bitmap_element_t result_icon;
    ui_text_element_t result_detail;
    ui_button_t ok_button{cmd_ok};
    ui_button_t install_button{cmd_install};
    ui_button_t skip_button{cmd_ok};
    ui_button_t delete_button{cmd_delete_folder};
    ui_button_t report_skip{cmd_report_next};
    ui_button_t report_ok{cmd_report_next};

    // Options page.
    ui_gradient_element_t video_panel;
    ui_text_element_t video_title;
    ui_button_t full_screen_button{cmd_full_screen};
    ui_button_t larger_button{cmd_larger};
    ui_button_t smaller_button{cmd_smaller};
    ui_gradient_element_t manage_panel;
    ui_text_element_t manage_title;
    ui_button_t reverify_button{cmd_reverify};
    ui_button_t add_games_button{cmd_add_games};
    ui_button_t refresh_button{cmd_refresh};
    ui_button_t set_install_button{cmd_set_install_folder};
    ui_button_t about_button{cmd_about};
    ui_button_t options_return{cmd_return};

    // Install-folder page.
    ui_text_element_t folder_text;
    ui_button_t view_folder_button{cmd_view_folder};
    ui_button_t reset_folder_button{cmd_reset_folder};
    ui_button_t folder_cancel{cmd_return};
    std::filesystem::path shown_install_folder;

    // A sound-data import's sources; its copy job reads them.
    std::unique_ptr<filesystem_collection_t> import_collection;
    // Dropped on a page that showed how a job ended; taken up on the next
    // page of the manager.
    std::vector<std::filesystem::path> queued_drop;
    identify_operation_ptr identify_operation;
    copy_operation_ptr copy_operation;
    verify_operation_ptr verify_operation;
    qel::string_t progress_title_shown;
    qel::string_t progress_detail_shown;
    float progress_shown = 0;

    // The update check: the re-verify prompt is still to come; the UTC date
    // ("%Y-%m-%d") of the check under way (empty: none); how the answer is
    // asked for (the command line's check unless a test replaced it).
    bool reverify_pending = false;
    qel::string_t pending_check_date;
    std::function<const update_info_t*()> version_check;

    // The add flow: the candidate shown, the verification result being
    // moved, the selection to open when the flow ends.
    size_t candidate_index = 0;
    size_t result_index = 0;
    game_selection_t last_added;
    // Re-verification: the folders, the one being verified, how many were
    // in order.
    std::vector<std::filesystem::path> verify_list;
    uint32_t verify_index = 0;
    uint32_t verified_count = 0;
    // A sound-data import: the entries copied.
    std::vector<copy_entry_t> import_entries;
    // The tables dropped files are recognised by, and how the import's
    // files are created (tests put their own in place).
    const rom_record_t* control_rom_table = known_control_roms;
    const rom_record_t* pcm_rom_table = known_pcm_roms;
    output_creator_t import_output = create_host_file;

    ui_bitmap_element_t background;
    icon_cache_t icon_cache;

private:
    // Each operation that exists, in the order verify, copy, identify.
    std::vector<async_operation_t*> operations();
};

// Where the welcome text's link leads: the documentation beside the program.
qel::string_t frontend_documentation_target(const qel::string_t& program_folder);
