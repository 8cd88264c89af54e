// The game manager's pages, keys, drops, install-folder choice, Exit and
// teardown. Expected children, keyboard orders, Escape ids and selections
// are the page table of the game manager's design, written out here by hand.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "frontend/ui/menu.h"
#include "tests/frontend/manager_rig.h"
#include "tests/wait_until.h"

namespace {

using namespace manager_test;

// Each test gets a fresh manager on the rig's command line and host.
class ManagerTest : public manager_rig_t {
protected:
    void SetUp() override {
        manager_rig_t::SetUp();
        if (HasFatalFailure()) return;
        manager = std::make_unique<frontend_t>(*line);
    }
    void TearDown() override {
        // The manager goes first, while the command line, host and SDL it was built on still
        // exist.
        manager.reset();
        manager_rig_t::TearDown();
    }
    // A game in the list (the list's own rebuild finds none in the scratch
    // install folder).
    void add_game() {
        // The entry goes straight into the list, without files on disk; only its icon and title
        // are set.
        game_list_entry_t entry;
        entry.icon = "GAME.png";
        entry.title = "Game";
        manager->games.push_back(entry);
    }
    void key(SDL_Keycode sym, uint16_t modifiers = KMOD_NONE) {
        const SDL_Event event = key_event(sym, modifiers);
        // The host's own keys are tried first and only a key map_key leaves goes to the page, in
        // the order the host's loop uses.
        if (!manager->map_key(event.key)) manager->key_down(event.key);
    }
    int32_t selected() { return manager->ui.selected_id(); }
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        // An empty string when no box is open, so a test can expect "" for no box at all.
        return box != nullptr ? std::string(box->title.text.c_str()) : std::string();
    }

    std::unique_ptr<frontend_t> manager;
};

TEST_F(ManagerTest, EachPageShowsItsTable) {
    frontend_t& m = *manager;
    struct page_case_t {
        const char* name;
        int32_t page;
        bool games;
        // Page 2 without games becomes page 6, so the page asked for and the page shown can
        // differ.
        int32_t shown; // the page number afterwards
        std::vector<ui_element_t*> children;
        std::vector<int32_t> nav;
        // -1 stands for a page on which Escape does nothing.
        int32_t escape;
        int32_t selected;
    };
    const page_case_t cases[] = {
        {"main page without games becomes the welcome page",
         2,
         false,
         6,
         {&m.background, &m.welcome_text, &m.search_button, &m.welcome_options},
         {1004, 1005},
         -1,
         1004},
        {"main page with a game",
         2,
         true,
         2,
         {&m.background, &m.selection_ring, &m.info_panel, &m.info_text, &m.configure_button,
          &m.options_button, &m.exit_button},
         {1002, 1005, 1006},
         1006,
         1002},
        {"options",
         4,
         false,
         4,
         {&m.background, &m.video_panel, &m.video_title, &m.full_screen_button, &m.larger_button,
          &m.smaller_button, &m.manage_panel, &m.manage_title, &m.reverify_button, &m.add_games_button,
          &m.refresh_button, &m.set_install_button, &m.about_button, &m.options_return},
         {1000, 1117, 1116, 1134, 1121, 1119, 1120, 1118, 1001},
         1001,
         1001},
        {"install folder",
         5,
         false,
         5,
         {&m.background, &m.folder_text, &m.view_folder_button, &m.reset_folder_button, &m.folder_cancel},
         {1114, 1115, 1001},
         1001,
         1001},
        {"welcome with games",
         6,
         true,
         6,
         {&m.background, &m.welcome_text, &m.search_button, &m.welcome_return},
         {1004, 1001},
         1001,
         1004},
        {"identification progress",
         8,
         false,
         8,
         {&m.background, &m.progress_title, &m.progress_detail, &m.progress_bar, &m.cancel_button},
         {1009},
         1009,
         -1},
        {"copy progress",
         11,
         false,
         11,
         {&m.background, &m.progress_title, &m.progress_detail, &m.progress_bar, &m.result_icon,
          &m.result_detail, &m.cancel_button},
         {1009},
         1009,
         -1},
        {"a message with OK",
         12,
         false,
         12,
         {&m.background, &m.result_text, &m.ok_button},
         {1008},
         1008,
         1008},
        {"a candidate",
         10,
         false,
         10,
         {&m.background, &m.result_text, &m.result_icon, &m.result_detail, &m.install_button, &m.skip_button},
         {1010, 1008},
         1008,
         1010},
        {"a finding with Delete Folder",
         18,
         false,
         18,
         {&m.background, &m.result_text, &m.result_icon, &m.result_detail, &m.delete_button, &m.report_skip},
         {1011, 1012},
         1012,
         1011},
        {"a finding with OK",
         19,
         false,
         19,
         {&m.background, &m.result_text, &m.result_icon, &m.result_detail, &m.report_ok},
         {1011, 1012},
         1012,
         1012},
        {"the background alone", 7, false, 7, {&m.background}, {}, -1, -1},
        {"a page beyond the last", 21, false, 21, {&m.background}, {}, -1, -1},
    };
    // The list is emptied and refilled for each case, because whether page 2 stays the main page
    // depends on it.
    for (const page_case_t& c : cases) {
        m.games.clear();
        if (c.games) add_game();
        // Forced, so the page is built anew even when it is already the one shown.
        m.show_page(c.page, true);
        EXPECT_EQ(m.page, c.shown) << c.name;
        std::vector<ui_element_t*> children = c.children;
        // The main page's icons, made as it is shown, lie above the ring.
        if (c.shown == 2)
            for (size_t n = 0; n < m.game_icons.size(); ++n)
                children.insert(children.begin() + 2 + std::ptrdiff_t(n), m.game_icons[n].get());
        // The children's order is their drawing order, so the comparison checks layering as well
        // as content.
        EXPECT_EQ(m.ui.children, children) << c.name;
        EXPECT_EQ(m.nav_ids, c.nav) << c.name;
        EXPECT_EQ(m.escape_id, c.escape) << c.name;
        EXPECT_EQ(m.ui.selected_id(), c.selected) << c.name;
    }
}

TEST_F(ManagerTest, ShowingTheShownPageAgainNeedsForce) {
    manager->show_page(4, true);
    // 1001 is last in the options page's order, so the step forward wraps to its first id, 1000.
    manager->navigate(+1); // 1001 -> 1000
    ASSERT_EQ(selected(), 1000);
    // Without force the shown page stays as it is, selection included; with force it is rebuilt
    // and selects its default 1001 again.
    manager->show_page(4, false);
    EXPECT_EQ(selected(), 1000);
    manager->show_page(4, true);
    EXPECT_EQ(selected(), 1001);
}

TEST_F(ManagerTest, CandidatePageSelectsSkipWhenInstallIsHidden) {
    manager->install_button.visible = false;
    // The page's order is 1010 then 1008; with Install hidden the selection goes to Skip.
    manager->show_page(10, true);
    EXPECT_EQ(selected(), 1008);
}

TEST_F(ManagerTest, HotKeysOfEveryPageAreUnique) {
    // Sorting puts equal hot keys side by side, where adjacent_find finds them.
    for (int32_t page : {2, 3, 4, 5, 6, 8, 10, 11, 12, 18, 19}) {
        manager->games.clear();
        // Page 2 needs a game, or it would become the welcome page.
        if (page == 2) add_game();
        manager->show_page(page, true);
        std::vector<int32_t> keys;
        for (ui_element_t* child : manager->ui.children)
            if (child->hotkey != 0) keys.push_back(child->hotkey);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "page " << page;
    }
    manager->show_page(18, true);
    // 'd' is Delete Folder's hot key on the finding page; with no games the flow ends on the
    // welcome page 6.
    key('d');
    EXPECT_EQ(manager->page, 6) << "Delete Folder ends on the list";
}

TEST_F(ManagerTest, OptionsKeysUnlessABoxOrMenuIsOpen) {
    struct key_case_t {
        const char* name;
        SDL_Keycode sym;
        uint16_t modifiers;
    };
    const key_case_t keys[] = {{"F12", SDLK_F12, KMOD_NONE}, {"Alt+U", SDLK_u, KMOD_LALT}};
    for (const key_case_t& k : keys) {
        for (int32_t page : {2, 3, 5, 6}) {
            manager->games.clear();
            // A game keeps page 2 from turning into the welcome page.
            add_game();
            manager->show_page(page, true);
            key(k.sym, k.modifiers);
            EXPECT_EQ(manager->page, 4) << k.name << " on page " << page;
        }
        // A progress page keeps its place, so neither key opens the options there.
        manager->show_page(8, true);
        key(k.sym, k.modifiers);
        EXPECT_EQ(manager->page, 8) << k.name << " on a progress page";

        manager->show_page(6, true);
        host->show_message_box("QUESTION", "?", "*_O_*K", 'o', nullptr, 0, {});
        key(k.sym, k.modifiers);
        EXPECT_EQ(manager->page, 6) << k.name << " under a box";
        // Closing the box lets the menu case start with nothing open.
        host->close_all_overlays();

        ui_menu_t menu;
        menu.add_item("Item", 5000);
        host->push_menu(&menu, -1);
        key(k.sym, k.modifiers);
        EXPECT_EQ(manager->page, 6) << k.name << " under a menu";
        // The menu lives on this function's stack, so the host must let go of it before the loop's
        // pass ends.
        host->close_all_overlays();
    }
}

TEST_F(ManagerTest, EscapeFollowsThePage) {
    manager->show_page(6, true);
    // The welcome page without games has no Escape id, so Escape does nothing there.
    key(SDLK_ESCAPE);
    EXPECT_EQ(manager->page, 6) << "welcome without games";

    manager->show_page(4, true);
    key(SDLK_ESCAPE);
    // With no games the list is the welcome page 6; with a game it is the main page 2.
    EXPECT_EQ(manager->page, 6) << "options return to the list, which is the welcome page";

    add_game();
    manager->show_page(4, true);
    key(SDLK_ESCAPE);
    EXPECT_EQ(manager->page, 2);
}

// Whether a quit (the host's loop ending) is queued; it is taken off.
bool quit_queued() {
    // Pumping first moves pending events into the queue; at most one quit is taken off, so a call
    // before a case clears what an earlier one left.
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) == 1;
}

TEST_F(ManagerTest, KeysTheHostSeesFirst) {
    struct map_case_t {
        const char* name;
        SDL_Keycode sym;
        uint16_t modifiers;
        bool consumed;
        int32_t page_after; // from the options page
        bool quits;
    };
    const map_case_t cases[] = {
        {"Alt+A adds games", SDLK_a, KMOD_LALT, true, 6, false},
        {"right Alt works as well", SDLK_a, KMOD_RALT, true, 6, false},
        {"a plain a is left to the page", SDLK_a, KMOD_NONE, false, 4, false},
        {"F12 opens the options", SDLK_F12, KMOD_NONE, true, 4, false},
        {"Alt+X leaves", SDLK_x, KMOD_LALT, true, 4, true},
        {"Alt+F4 leaves", SDLK_F4, KMOD_LALT, true, 4, true},
        {"a plain x is left to the page", SDLK_x, KMOD_NONE, false, 4, false},
    };
    // Each case starts on the options page with no quit queued, so the page and the queue
    // afterwards are that key's alone.
    for (const map_case_t& c : cases) {
        quit_queued();
        manager->show_page(4, true);
        const SDL_Event event = key_event(c.sym, c.modifiers);
        // map_key's result is whether the host took the key; Alt+A takes the flow to adding games,
        // which without games is the welcome page 6.
        EXPECT_EQ(manager->map_key(event.key), c.consumed) << c.name;
        EXPECT_EQ(manager->page, c.page_after) << c.name;
        EXPECT_EQ(quit_queued(), c.quits) << c.name;
        // Closes whatever a case may have opened, so the next case starts with nothing on top.
        host->close_all_overlays();
    }
}

TEST_F(ManagerTest, EscapeOnTheMainPageLeaves) {
    add_game();
    manager->show_page(2, true);
    quit_queued();
    // The main page's Escape is Exit (1006), which ends the host's loop by queueing a quit.
    key(SDLK_ESCAPE);
    EXPECT_TRUE(quit_queued());
}

// A manager that records every command id before handling it as usual.
class command_recorder_t : public frontend_t {
public:
    using frontend_t::frontend_t;
    void command(int32_t id) override {
        commands.push_back(id);
        frontend_t::command(id);
    }
    std::vector<int32_t> commands;
};

TEST_F(ManagerTest, EnterSendsTheSelectionOrMinusOne) {
    // The fixture's manager is dropped, so the recorder is the only manager on the host.
    manager.reset();
    auto recorder = std::make_unique<command_recorder_t>(*line);
    recorder->show_page(4, true);
    // With nothing selected Enter still sends a command, -1, which leaves the page as it was.
    recorder->ui.select_id(-1);
    SDL_Event enter = key_event(SDLK_RETURN);
    recorder->key_down(enter.key);
    EXPECT_EQ(recorder->commands, std::vector<int32_t>{-1});
    EXPECT_EQ(recorder->page, 4);
    // From no selection a step forward reaches the first id of the order, 1000 (Add New Games),
    // whose command leads to the welcome page.
    recorder->navigate(+1);
    recorder->key_down(enter.key);
    EXPECT_EQ(recorder->commands.back(), 1000);
    EXPECT_EQ(recorder->page, 6);
}

TEST_F(ManagerTest, TabAndShiftTabWrap) {
    manager->show_page(4, true); // 1001, the last of the order, selected
    const struct {
        uint16_t modifiers;
        int32_t expected;
    } steps[] = {{KMOD_NONE, 1000}, {KMOD_LSHIFT, 1001}, {KMOD_LSHIFT, 1118}, {KMOD_NONE, 1001},
                 {KMOD_NONE, 1000}, {KMOD_NONE, 1117},   {KMOD_LSHIFT, 1000}, {KMOD_LSHIFT, 1001}};
    for (const auto& step : steps) {
        key(SDLK_TAB, step.modifiers);
        EXPECT_EQ(selected(), step.expected);
    }
    // Down and Up move as Tab and Shift+Tab do.
    key(SDLK_DOWN);
    EXPECT_EQ(selected(), 1000);
    key(SDLK_UP);
    EXPECT_EQ(selected(), 1001);
}

// Every button a page shows is reached by Tab and by Down, and Shift+Tab and
// Up go round the other way; nothing else takes the selection.
TEST_F(ManagerTest, EveryShownButtonIsReachedByKeys) {
    const struct {
        const char* name;
        int32_t page;
        bool games;
    } pages[] = {
        {"welcome without games", 6, false}, {"welcome with games", 6, true}, {"options", 4, false},
        {"install folder", 5, false},        {"identification", 8, false},    {"a message", 12, false},
        {"a candidate", 10, false},          {"a finding", 18, false},        {"a finding with OK", 19, false},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        manager->games.clear();
        if (p.games) add_game();
        manager->show_page(p.page, true);
        std::set<int32_t> buttons;
        // Only visible buttons count; hidden ones must never be reached.
        for (ui_element_t* child : manager->ui.children)
            if (auto* button = dynamic_cast<ui_button_t*>(child); button != nullptr && button->visible)
                buttons.insert(button->id);
        for (const auto& [sym, modifiers] : std::vector<std::pair<SDL_Keycode, uint16_t>>{
                 {SDLK_TAB, KMOD_NONE}, {SDLK_TAB, KMOD_LSHIFT}, {SDLK_DOWN, KMOD_NONE}, {SDLK_UP, KMOD_NONE}}) {
            std::set<int32_t> reached;
            // Twice the count of buttons and two more presses go round the whole order at least
            // once from any start.
            for (size_t n = 0; n < 2 * buttons.size() + 2; ++n) {
                key(sym, modifiers);
                reached.insert(selected());
            }
            // Equality means every button was reached and nothing else, such as -1 or a hidden id,
            // took the selection.
            EXPECT_EQ(reached, buttons) << SDL_GetKeyName(sym) << (modifiers ? " with Shift" : "");
        }
    }
}

// Enter on the welcome page's second button without games opens the
// options, as a click does.
TEST_F(ManagerTest, EnterOnTheWelcomeOptionsButton) {
    manager->show_page(6, true);
    // Without games the order is 1004 then 1005, so one Tab reaches the options button.
    key(SDLK_TAB);
    EXPECT_EQ(selected(), 1005);
    key(SDLK_RETURN);
    EXPECT_EQ(manager->page, 4);
}

TEST_F(ManagerTest, NavigationSkipsHiddenIdsAndStopsWhenAllAre) {
    // Page 19 lists Delete Folder, which it does not show.
    manager->show_page(19, true);
    // The order is 1011 then 1012; 1011 is hidden, so both directions land on 1012.
    manager->navigate(+1);
    EXPECT_EQ(selected(), 1012);
    manager->navigate(-1);
    EXPECT_EQ(selected(), 1012);

    // Nothing usable at all: the selection stays as it was.
    manager->report_ok.visible = false;
    manager->show_page(19, true);
    // A navigation that never ends would hang the test, so it runs on its own thread and is waited
    // for with a deadline.
    auto pass = std::async(std::launch::async, [this] {
        manager->navigate(+1);
        manager->navigate(-1);
    });
    if (pass.wait_for(test_wait::generous_deadline) != std::future_status::ready) {
        ADD_FAILURE() << "waited 60 s for the navigation to end: it went round for ever";
        // Output is flushed and the process ends at once, since the looping thread cannot be
        // stopped or joined.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(selected(), 1012);
    manager->report_ok.visible = true;
}

TEST_F(ManagerTest, DropsOnTheWelcomePageStartTheIdentification) {
    manager->show_page(6, true);
    manager->files_dropped({folder});
    // The scratch folder starts an identification on the progress page 8.
    EXPECT_EQ(manager->page, 8);
    ASSERT_NE(manager->identify_operation, nullptr);
    manager->identify_operation->wait();
    // The tick takes the ended job's result.
    manager->tick();
    EXPECT_EQ(manager->page, 9) << "an identification that found nothing says so";
    manager->command(1008);
    EXPECT_EQ(manager->page, 6) << "and its OK ends on the list";
}

TEST_F(ManagerTest, DropsOnTheInstallFolderPage) {
    const std::filesystem::path target = folder / "games";
    const std::filesystem::path other = folder / "other";
    const std::filesystem::path file = folder / "file.txt";
    const std::filesystem::path link = folder / "link";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(other);
    { std::ofstream(file) << "x"; }
    std::filesystem::create_directory_symlink(target, link);
    struct drop_case_t {
        const char* name;
        std::vector<std::filesystem::path> paths;
        const char* title;
    };
    // Only a single real folder is accepted: a file, a link even to a folder and two folders are
    // refused with the same box; the last case sets the folder.
    const drop_case_t cases[] = {
        {"a file", {file}, "SINGLE FOLDER REQUIRED"},
        {"a symbolic link to a folder", {link}, "SINGLE FOLDER REQUIRED"},
        {"two folders", {target, other}, "SINGLE FOLDER REQUIRED"},
        {"a folder", {target}, "OPERATION SUCCESSFUL"},
    };
    for (const drop_case_t& c : cases) {
        manager->show_page(5, true);
        manager->files_dropped(c.paths);
        EXPECT_EQ(box_title(), c.title) << c.name;
        EXPECT_EQ(manager->page, 5) << c.name;
        host->close_all_overlays();
    }
    const qel::settings_section_t global(line->settings);
    // Only the accepted drop changed the setting.
    EXPECT_STREQ(global.get_string("installpath", ""), target.string().c_str());
}

TEST_F(ManagerTest, DropsDuringAnOperationAreRefused) {
    // Pages shown while a job runs; each refuses a drop with a box and stays as it is.
    for (int32_t page : {8, 11, 13, 15, 17}) {
        manager->show_page(page, true);
        manager->files_dropped({folder});
        EXPECT_EQ(box_title(), "OPERATION IN PROGRESS") << page;
        EXPECT_EQ(manager->page, page);
        host->close_all_overlays();
    }
    // None of the refused drops started an identification.
    EXPECT_EQ(manager->identify_operation, nullptr);
}

// A page that shows how a job ended, with nothing running: the drop waits
// for the OK and starts its identification when the flow is back on the
// list, with no "in progress" box.
TEST_F(ManagerTest, DropsOnAJobsEndPageStartOnceItIsDone) {
    // Page 9 shows an ended identification, so the drop is kept for later rather than refused.
    manager->show_page(9, true); // what an identification found: nothing
    manager->files_dropped({folder});
    EXPECT_EQ(box_title(), "");
    EXPECT_EQ(manager->page, 9);
    EXPECT_EQ(manager->identify_operation, nullptr);
    manager->command(1008); // OK: back to the list, then the queued drop
    // The OK returns to the list, and the kept drop then starts its identification at once on page
    // 8.
    EXPECT_EQ(manager->page, 8);
    ASSERT_NE(manager->identify_operation, nullptr);
    manager->identify_operation->wait();
    manager->tick();
    EXPECT_EQ(manager->page, 9);
    manager->command(1008);
    // After the second OK the flow stays on the list, so the kept drop was used once.
    EXPECT_EQ(manager->page, 6) << "nothing is dropped twice";
}

TEST_F(ManagerTest, NewInstallFolderWithoutGames) {
    manager->show_page(5, true);
    const std::filesystem::path old_folder = manager->shown_install_folder;
    // The default install folder is "install" in the user folder.
    EXPECT_EQ(old_folder, folder / "user" / "install");
    const std::filesystem::path target = folder / "games";
    manager->set_install_folder(target);
    ASSERT_EQ(box_title(), "OPERATION SUCCESSFUL");
    EXPECT_STREQ(host->top_message_box()->message.text.c_str(), "The new installation folder has been set.");
    // Without games there is nothing to move, so the box has no second button.
    EXPECT_FALSE(host->top_message_box()->buttons[1].visible);
    host->finish_message_box(0);
    // OK opens no folder; with no games the list is the welcome page.
    EXPECT_TRUE(host->shown.empty());
    EXPECT_EQ(manager->page, 6);
    manager->show_page(5, true);
    EXPECT_EQ(manager->shown_install_folder, target);
}

TEST_F(ManagerTest, NewInstallFolderWithGamesOffersBothFolders) {
    for (int button : {0, 1}) {
        const std::filesystem::path target = folder / ("games" + std::to_string(button));
        host->shown.clear();
        // A game is added each pass, since the switch to the new folder rebuilds the list and
        // empties it.
        add_game();
        manager->show_page(5, true);
        const std::filesystem::path old_folder = manager->shown_install_folder;
        manager->set_install_folder(target);
        ASSERT_EQ(box_title(), "OPERATION SUCCESSFUL");
        EXPECT_STREQ(host->top_message_box()->message.text.c_str(),
                     "The new installation folder has been set. Shall I open the old and new locations to "
                     "facilitate moving installed games over?");
        host->finish_message_box(button);
        // The first button opens the old folder, then the new one, in that order; the second opens
        // none.
        if (button == 0)
            EXPECT_EQ(host->shown, (std::vector<qel::string_t>{old_folder.string(), target.string()}));
        else
            EXPECT_TRUE(host->shown.empty());
        EXPECT_EQ(manager->page, 6) << "the rebuilt list of the new folder is empty";
    }
}

TEST_F(ManagerTest, TheSameFolderAgainChangesNothing) {
    add_game();
    manager->show_page(5, true);
    // Choosing the folder already set opens no box and returns to the main page.
    manager->set_install_folder(manager->shown_install_folder);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(manager->page, 2);

    // Reset to Default while the default is the install folder.
    manager->show_page(5, true);
    // Reset to Default (1115) while the default is already the install folder likewise changes
    // nothing.
    manager->command(1115);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(manager->page, 2);
    const qel::settings_section_t global(line->settings);
    // get_string's default comes back, so no value was written.
    EXPECT_EQ(global.get_string("installpath", nullptr), nullptr) << "the setting stays unset";
}

TEST_F(ManagerTest, ResetFromAnotherFolderStoresTheDefault) {
    {
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", (folder / "elsewhere").string().c_str());
    }
    manager->show_page(5, true);
    // From another folder, the reset stores the default path explicitly and reports success.
    manager->command(1115);
    EXPECT_EQ(box_title(), "OPERATION SUCCESSFUL");
    const qel::settings_section_t global(line->settings);
    EXPECT_STREQ(global.get_string("installpath", ""), (folder / "user" / "install").string().c_str());
}

TEST_F(ManagerTest, ViewFolderShowsTheInstallFolder) {
    manager->show_page(5, true);
    // View Folder (1114) hands the install folder to the host's show_path, which this host
    // records.
    manager->command(1114);
    EXPECT_EQ(host->shown, std::vector<qel::string_t>{(folder / "user" / "install").string()});
}

TEST_F(ManagerTest, ExitCancelsTheJobAndWaitsForIt) {
    controlled_job_t job;
    manager->copy_operation.reset(new copy_operation_t(host, &manager->output));
    manager->copy_operation->async_operation_t::start("Copying", job.body(*manager->copy_operation));
    ASSERT_NO_FATAL_FAILURE(job.wait_started());
    manager->show_page(11, true);
    // Exit (1006) on the copy page must cancel the running job and wait for its end before
    // dropping it.
    manager->command(1006);
    EXPECT_EQ(manager->copy_operation, nullptr);
    EXPECT_FALSE(job.gave_up);
    // The cancellation's message is what stopped the job, and it did not run out its own two
    // minutes.
    EXPECT_EQ(job.stopped_by, "Operation cancelled.");
}

TEST_F(ManagerTest, TeardownCancelsTheJobAndWaitsForIt) {
    controlled_job_t job;
    manager->verify_operation = make_verify_operation(host, &manager->output);
    // The base class's start runs the controlled body in place of a verification.
    manager->verify_operation->async_operation_t::start("Verifying", job.body(*manager->verify_operation));
    ASSERT_NO_FATAL_FAILURE(job.wait_started());
    manager.reset();
    // The destructor must cancel as well as wait, or the job would run until it gave up.
    EXPECT_FALSE(job.gave_up) << "the destructor waited for the job's end without stopping it";
    EXPECT_EQ(job.stopped_by, "Operation cancelled.");
}

// After the cancel the job still prints through the operation's context and lists the import
// sources, so the teardown must keep both until the job has ended.
TEST_F(ManagerTest, TeardownKeepsOutputAndImportSourcesForTheJob) {
    manager->import_collection = std::make_unique<filesystem_collection_t>();
    manager->import_collection->mount_host("C:\\", folder, qel::string_t(), mount_read_only);
    manager->copy_operation.reset(new copy_operation_t(host, &manager->output));
    copy_operation_t& operation = *manager->copy_operation;
    filesystem_collection_t* sources = manager->import_collection.get();
    std::atomic<bool> started{false};
    int printed = -1;
    bool listed = false;
    operation.async_operation_t::start("Importing", [&] {
        started = true;
        // The job waits for the cancel, which the teardown requests.
        while (!operation.cancel_requested.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The teardown has begun: the job still prints and reads its sources.
        // The pause lets the teardown go on meanwhile, so that sources freed
        // before the job's end would be read freed; the test passes however
        // long the pause lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The operation's context is taken as the print function the copy operation was given.
        auto& print = *static_cast<std::function<int(const qel::string_t&)>*>(operation.context);
        printed = print("import stopped\n");
        std::vector<filesystem_entry_t> entries;
        // The collection's C: drive is the scratch folder, which holds the user folder, so a
        // working listing is not empty.
        sources->enumerate(vpath_t("C:\\*"), entries, false);
        listed = !entries.empty();
        return true;
    });
    ASSERT_TRUE(test_wait::wait_until([&] { return started.load(); })) << "waited 60 s for the job to start";
    manager.reset();
    // printed starts at -1, so any value of zero or more shows that the print ran.
    EXPECT_GE(printed, 0);
    EXPECT_TRUE(listed);
}

// A manager that started nothing tears down with no operation, configuration or import sources.
TEST_F(ManagerTest, TeardownWithoutOperations) {
    EXPECT_EQ(manager->identify_operation, nullptr);
    EXPECT_EQ(manager->selected_config, nullptr);
    EXPECT_EQ(manager->import_collection, nullptr);
    manager.reset();
}

// set_bounds keeps width and height at least 1, and marks the element dirty and lays it out again
// only when its size changes.
TEST(ElementBounds, SetBoundsClampsAndChangesOnlyWhatDiffers) {
    struct bounds_case_t {
        int32_t x, y, width, height;
        int32_t expected_width, expected_height;
        bool laid_out;
    };
    class counting_t : public ui_element_t {
    public:
        bool render() override { return false; }
        void layout() override { ++layouts; }
        int layouts = 0;
    } element;
    const bounds_case_t cases[] = {
        {3, 4, 0, -5, 1, 1, true},   // clamped to 1 x 1
        {3, 4, 0, -5, 1, 1, false},  // the same again
        {10, 20, 1, 1, 1, 1, false}, // a move alone
        {10, 20, 30, 40, 30, 40, true},
    };
    for (const bounds_case_t& c : cases) {
        // Cleared before each case, so each case's flag and count are its own.
        element.dirty = false;
        element.layouts = 0;
        // Trace: 0 x -5 becomes 1 x 1 and is laid out; the same again is not; a move to 10, 20 at
        // 1 x 1 is not; 30 x 40 is.
        element.set_bounds(c.x, c.y, c.width, c.height);
        EXPECT_EQ(element.x, c.x);
        EXPECT_EQ(element.y, c.y);
        EXPECT_EQ(element.width, c.expected_width);
        EXPECT_EQ(element.height, c.expected_height);
        EXPECT_EQ(element.dirty, c.laid_out);
        EXPECT_EQ(element.layouts, c.laid_out ? 1 : 0);
    }
}

} // namespace
