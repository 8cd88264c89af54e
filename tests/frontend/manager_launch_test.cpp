// Launching from the game manager in the host's own loop, as the player
// does: a DOS program (nasm, tests/frontend/guest/mark.asm) that adds a byte
// to C:\RAN.TXT and quits at once, a restart, an installer's emptied work
// folder, a run that fails; and the guarded folder removal.
#include "tests/frontend/manager_games.h"

#include <unistd.h>

#include "frontend/ui/message_box.h"

namespace {

using namespace manager_test;

class scripted_frontend_t : public frontend_t {
public:
    using frontend_t::frontend_t;
    // Every UI loop begins with a quarter second in which keys count as
    // held over from before: a step waits for half a second of each loop.
    void refresh() override {
        frontend_t::refresh();
        loop_ticks = 0;
    }
    void tick() override {
        frontend_t::tick();
        ++ticks;
        ++loop_ticks;
        if (loop_ticks > 30 && loop_ticks % 6 == 0 && next < steps.size()) steps[next++]();
        if (ticks == 60 * 60) {
            ADD_FAILURE() << "the script did not end the loop";
            request_exit();
        }
    }
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    int ticks = 0;
    int loop_ticks = 0;
};

class ManagerLaunch : public manager_games_rig_t {
protected:
    void make_scripted() {
        auto made = std::make_unique<scripted_frontend_t>(*line);
        scripted = made.get();
        manager = std::move(made);
    }
    uintmax_t runs_in(const fs::path& data) {
        std::error_code error;
        const uintmax_t size = fs::file_size(data / "RAN.TXT", error);
        return error ? 0 : size;
    }
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        return box != nullptr ? std::string(box->title.text.c_str()) : std::string();
    }
    scripted_frontend_t* scripted = nullptr;
};

TEST_F(ManagerLaunch, LaunchGameRunsItAndComesBackToItsPage) {
    describe("quest", "Quest", "quest.png", {variant("English", "en")});
    install_game("quest/en");
    make_scripted();
    scripted_frontend_t& m = *scripted;
    const fs::path data = folder / "user" / "gamedata" / "quest";
    int back = 0;
    m.steps = {
        [&] {
            EXPECT_EQ(m.page, 2);
            push_key(SDLK_RETURN); // Configure & Launch
        },
        [&] {
            EXPECT_EQ(m.page, 3);
            EXPECT_EQ(runs_in(data), 0u);
            push_key(SDLK_l); // Launch Game
        },
        [&] {
            // The program ran once and the game page is back.
            EXPECT_EQ(runs_in(data), 1u);
            EXPECT_EQ(m.page, 3);
            EXPECT_EQ(m.variant_text.text, "English");
            EXPECT_EQ(host->build_title(), "BRANOX - Game Manager");
            ++back;
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(back, 1);
    EXPECT_EQ(m.next, m.steps.size());
    // The manager's icon is the window's again: 64 x 64.
    EXPECT_EQ(host->window_icon().width, 64u);
}

TEST_F(ManagerLaunch, RestartRunsTheGameAgain) {
    describe("quest", "Quest", "quest.png", {variant("English", "en")});
    install_game("quest/en", true); // waits once it has marked
    {
        // The player knows the menu keys: no hint takes the top line.
        const qel::settings_section_t global(line->settings);
        global.set_string("uihelp3", "false");
    }
    make_scripted();
    scripted_frontend_t& m = *scripted;
    const fs::path data = folder / "user" / "gamedata" / "quest";
    std::vector<std::string> messages;
    bool restarted = false;
    host->game_tick = [&] {
        const uintmax_t runs = runs_in(data);
        if (runs == 0) return;
        if (messages.size() < runs) messages.push_back(host->message_lines().line(0).text.c_str());
        if (runs == 1 && !restarted) {
            restarted = true;
            host->request_exit(true);
        } else if (runs == 2) {
            host->request_exit(false);
        }
    };
    m.steps = {
        [&] {
            m.selected_game = 0;
            m.open_game(0);
            m.request_launch(m.current_game_selection(), {}, "Starting the quest");
        },
        [&] {
            EXPECT_EQ(runs_in(data), 2u);
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(m.next, m.steps.size());
    EXPECT_TRUE(restarted);
    // The start message at every start.
    EXPECT_EQ(messages, (std::vector<std::string>{"Starting the quest", "Starting the quest"}));
}

TEST_F(ManagerLaunch, InstallerStartsWithAnEmptyWorkFolderMadeWithItsParents) {
    // The install folder does not exist yet: its levels are made for the
    // work folder.
    install = folder / "deep" / "er" / "install";
    {
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", install.string().c_str());
    }
    const fs::path disk = folder / "setupdisk";
    fs::create_directories(disk);
    std::ofstream(disk / "MARK.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    const game_description_t& setup = line->database.add(
        R"j({"name": "Quest Setup", "configid": "quest-setup", "installid": "quest", "icon": "quest.png",
            "osenv": "dos", "mips": 10, "ramkb": 640, "rootpath": "D:\\", "launch": "MARK.COM",
            "mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": true},
                      {"vpath": "D:\\", "hostpath": ")j" +
        disk.string() + R"j("}],
            "variants": [{"name": "Floppy", "id": "floppy", "installid": "en", "anchorfiles": ["MARK.COM"]}]})j");
    make_scripted();
    scripted_frontend_t& m = *scripted;
    const fs::path work = install / "~installtemp";
    game_selection_t selection{&setup, &setup.variants[0], 0};
    int runs = 0;
    auto launch_with_leftover = [&] {
        fs::create_directories(work / "OLD");
        std::ofstream(work / "OLD" / "LEFT.TXT") << "left over";
        m.request_launch(selection, {}, {});
    };
    m.steps = {
        [&] {
            ASSERT_FALSE(fs::exists(install));
            m.request_launch(selection, {}, {});
        },
        [&] {
            EXPECT_EQ(runs_in(work), 1u) << "made with its parents, then written by the installer";
            ++runs;
            launch_with_leftover();
        },
        [&] {
            EXPECT_EQ(runs_in(work), 1u) << "emptied before the run";
            EXPECT_FALSE(fs::exists(work / "OLD"));
            ++runs;
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m.next, m.steps.size());
}

TEST_F(ManagerLaunch, AFailingRunShowsUnexpectedErrorThenTheGamePage) {
    describe("quest", "Quest", "quest.png", {variant("English", "en")});
    install_game("quest/en");
    make_scripted();
    scripted_frontend_t& m = *scripted;
    m.steps = {
        [&] {
            m.selected_game = 0;
            m.open_game(0);
            // A program the game's drives do not hold.
            m.request_launch(m.current_game_selection(), "NOPE.COM", {});
        },
        [&] {
            // The box stays over the page the loop's start reopened.
            EXPECT_EQ(box_title(), "UNEXPECTED ERROR");
            push_key(SDLK_o);
        },
        [&] {
            EXPECT_EQ(host->message_box_count(), 0u);
            EXPECT_EQ(m.page, 3);
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(m.next, m.steps.size());
}

// The removal takes only what lies strictly inside the user folder or the
// install folder, by whole components of canonical paths.
TEST_F(ManagerLaunch, RemoveFolderRefusesWhatIsNotInsideItsRoots) {
    const fs::path user = folder / "user";
    install = folder / "games" / "install";
    {
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", install.string().c_str());
    }
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "KEEP.TXT") << "keep";
    fs::create_directories(install / "game" / "v");
    fs::create_directory_symlink(outside, install / "link");
    fs::create_directory_symlink(outside, user / "userlink");
    fs::create_directories(outside / "deeper");
    make_manager();
    struct removal_case_t {
        fs::path folder;
        bool removed;
    } cases[] = {
        {user, false},
        {install, false},
        {install / ".." / "install", false},
        {folder / "games" / "install 2", false}, // a sibling whose name extends the install folder's
        {folder / "games", false},
        {install / "link" / "deeper", false}, // through a link that leads outside
        {user / "userlink" / "deeper", false},
        {outside, false},
        {install / "game" / "v", true},
        {user / "gamedata", true},
        {install / "link", true}, // the link itself; its target stays
    };
    for (const removal_case_t& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::error_code ignored;
        fs::create_directories(c.folder, ignored);
        const bool was_link = fs::is_symlink(c.folder, ignored);
        manager->remove_folder(c.folder);
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.folder, ignored)), c.removed);
        if (was_link) EXPECT_TRUE(fs::exists(outside / "KEEP.TXT"));
    }
    EXPECT_TRUE(fs::exists(outside / "KEEP.TXT"));
    EXPECT_TRUE(fs::exists(outside / "deeper"));

    // An install folder of "/" admits nothing below it.
    {
        const qel::settings_section_t global(line->settings);
        global.set_string("installpath", "/");
    }
    manager->remove_folder(outside);
    EXPECT_TRUE(fs::exists(outside / "KEEP.TXT"));
}

} // namespace

namespace {

// The window icon is the bitmap at 64 x 64 by area averaging: quadrants of
// one colour each stay whole, and a 2 x 2 checker of black and white
// averages to grey.
TEST_F(ManagerLaunch, WindowIconIsTheBitmapAt64By64) {
    const uint32_t quadrants[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
    qel::direct_bitmap_t source(128, 128);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            source.pixels[size_t(y) * source.stride + x] = quadrants[(y / 64) * 2 + x / 64];
    host->set_window_icon(source);
    const qel::direct_bitmap_t& icon = host->window_icon();
    ASSERT_EQ(icon.width, 64u);
    ASSERT_EQ(icon.height, 64u);
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 31u}, {32u, 0u}, {63u, 31u}, {0u, 32u}, {40u, 63u}})
        EXPECT_EQ(icon.pixels[size_t(y) * icon.stride + x], quadrants[(y / 32) * 2 + x / 32])
            << x << "," << y;

    qel::direct_bitmap_t checker(128, 128);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            checker.pixels[size_t(y) * checker.stride + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    host->set_window_icon(checker);
    // (255 + 0 + 255 + 0) / 4, truncated.
    EXPECT_EQ(host->window_icon().pixels[0], 0xFF7F7F7Fu);
}

} // namespace
