// An installer found in a dropped folder, as the player meets it: the drop
// arrives as SDL's drop events, Install copies the installer, the manager's
// loop runs it (tests/frontend/guest/two_games.asm, a DOS program that writes
// two games' files), and what it wrote is verified and moved into place.
#include "tests/frontend/manager_flows.h"

namespace {

using namespace manager_test;

// Steps taken in the host's loop, each once it returns true.
class stepped_frontend_t : public frontend_t {
public:
    using frontend_t::frontend_t;
    // Every UI loop begins with a quarter second in which keys count as
    // held over from before: steps wait for half a second of each loop.
    void refresh() override {
        frontend_t::refresh();
        loop_ticks = 0;
    }
    void tick() override {
        frontend_t::tick();
        ++ticks;
        ++loop_ticks;
        if (loop_ticks > 30 && ticks % 3 == 0 && next < steps.size() && steps[next]()) ++next;
        if (ticks == 60 * 60) {
            ADD_FAILURE() << "the script did not end the loop";
            request_exit();
        }
    }
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    int ticks = 0;
    int loop_ticks = 0;
};

void push_drop(const std::vector<fs::path>& paths) {
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    for (const fs::path& path : paths) {
        event = {};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(path.string().c_str());
        SDL_PushEvent(&event);
    }
    event = {};
    event.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&event);
}

class ManagerInstall : public manager_flow_rig_t {};

TEST_F(ManagerInstall, InstallerThatWritesTwoGames) {
    const fs::path program = folder / "SETUP.COM";
    const std::string command = "nasm -f bin -o '" + program.string() + "' '" + BRANOX_SOURCE_DIR +
                                "/tests/frontend/guest/two_games.asm'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string one_text = "The first game's data.\r\n";
    const std::string two_text = "The second game's data, a little longer.\r\n";
    const test_file_t one{"ONE.DAT", std::vector<uint8_t>(one_text.begin(), one_text.end())};
    const test_file_t two{"TWO.DAT", std::vector<uint8_t>(two_text.begin(), two_text.end())};
    const test_file_t setup{"MARK.COM", read_file_bytes(program)};
    add_game("one", "One", {variant_json("Floppy", "v", {one})});
    add_game("two", "Two", {variant_json("Floppy", "v", {two})});
    add_game("setup", "Setup", {variant_json("Disk", "disk", {setup}, R"("installid": "v", )")},
             R"("installid": "one", )");
    const fs::path disk = folder / "disk";
    write_files(disk, {setup});

    auto made = std::make_unique<stepped_frontend_t>(*line);
    stepped_frontend_t& m = *made;
    manager = std::move(made);
    bool saw_install_page = false;
    m.steps = {
        [&] {
            push_drop({disk});
            return true;
        },
        [&] {
            if (m.page != 10) return false;
            // The installer is shown as the game it installs.
            EXPECT_EQ(std::string(m.result_detail.text.c_str()), "One; Floppy");
            EXPECT_EQ(std::string(m.result_text.text.c_str()),
                      "*[Found an exact match~" + disk.string() +
                          "]*.\nAll necessary files are present.\n\nSelect \xE2\x80\x9CInstall This "
                          "Game\xE2\x80\x9D to run the game\xE2\x80\x99s original installer.");
            saw_install_page = true;
            push_key(SDLK_i);
            return true;
        },
        [&] {
            if (m.page != 14) return false;
            EXPECT_EQ(std::string(m.result_text.text.c_str()), "Added 2 new games");
            push_key(SDLK_RETURN); // OK
            return true;
        },
        [&] {
            // The flow ends on the page of the game added last.
            if (m.page != 3) return false;
            EXPECT_EQ(std::string(m.current_game_selection().full_id().c_str()), "two/v");
            EXPECT_EQ(m.games.size(), 2u);
            push_key(SDLK_x, KMOD_LALT);
            return true;
        },
    };
    m.run();
    EXPECT_TRUE(saw_install_page);
    EXPECT_EQ(m.next, m.steps.size());
    EXPECT_EQ(read_file_bytes(install / "one" / "v" / "ONE.DAT"), one.bytes);
    EXPECT_EQ(read_file_bytes(install / "two" / "v" / "TWO.DAT"), two.bytes);
    // The installer's copy and its work folder went with the clean-up.
    EXPECT_FALSE(exists(install / "setup"));
    EXPECT_FALSE(exists(install / "~installtemp"));
}

TEST_F(ManagerInstall, UpdaterRunsAgainstItsTarget) {
    // The updater is the mark program: it adds C:\RAN.TXT ("x") to the
    // game it is run against, which makes that copy the updated release.
    const std::vector<test_file_t> old_release = {{"QUEST.EXE", seeded_bytes(41, 3000)}};
    std::vector<test_file_t> updated = old_release;
    updated.push_back({"RAN.TXT", {'x'}});
    add_game("quest", "Quest",
             {variant_json("English 1.1", "en11", updated), variant_json("English", "en", old_release)});
    const test_file_t patch{"MARK.COM", program};
    line->database.add(R"j({"name": "Quest Update", "configid": "questup", "upgradeid": "quest",
        "icon": "quest.png", "osenv": "dos", "mips": 10, "ramkb": 640, "rootpath": "D:\\", "launch": "MARK.COM",
        "mount": [{"vpath": "C:\\", "hostpath": "$(TARGETPATH)", "writable": true},
                  {"vpath": "D:\\", "hostpath": "$(INSTALLPATH)"}],
        "variants": [)j" +
                       variant_json("Patch 1.1", "p11", {patch}, R"("upgradeids": ["en"], )") + "]}");
    write_files(install / "quest" / "en", old_release);
    const fs::path disk = folder / "patch";
    write_files(disk, {patch});

    auto made = std::make_unique<stepped_frontend_t>(*line);
    stepped_frontend_t& m = *made;
    manager = std::move(made);
    m.steps = {
        [&] {
            push_drop({disk});
            return true;
        },
        [&] {
            if (m.page != 10) return false;
            EXPECT_EQ(std::string(m.result_detail.text.c_str()), "Quest; English");
            EXPECT_EQ(std::string(m.install_button.label.text.c_str()), "*_U_*pgrade This Game");
            push_key(SDLK_u);
            return true;
        },
        [&] {
            // The updated copy is moved to its release's folder and opened.
            if (m.page != 3) return false;
            EXPECT_EQ(std::string(m.current_game_selection().full_id().c_str()), "quest/en11");
            push_key(SDLK_x, KMOD_LALT);
            return true;
        },
    };
    m.run();
    EXPECT_EQ(m.next, m.steps.size());
    EXPECT_EQ(read_file_bytes(install / "quest" / "en11" / "RAN.TXT"), std::vector<uint8_t>{'x'});
    EXPECT_FALSE(exists(install / "quest" / "en"));
    EXPECT_FALSE(exists(install / "questup")) << "the updater's copy went with the clean-up";
}

} // namespace
