// The in-game menus over a game started from a description, as the program
// starts one: two discs (ISO images made by genisoimage), two floppy images
// (mkfs.fat), a Hercules adapter, configuration groups with MT-32 and
// General MIDI choices. Each menu's rows against tables of the rows each
// menu must hold, written out here; discs, media, the Hercules colour,
// configuration choices with their restart prompt, the CD-DA gauge before
// and after the game's CD audio exists, the about and licence boxes and
// where their links lead.
// Texts and numbers are written out by hand (gains: 10^(-0.2 x steps)).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/mixer.h"
#include "catalog/game_config.h"
#include "catalog/game_description.h"
#include "filesystem/collection.h"
#include "host/host_commands.h"
#include "host/in_game_menus.h"
#include "host/sdl_host.h"
#include "host/volume.h"
#include "machine/dos.h"
#include "machine/system.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/xtest_keys.h"
#include "tests/host/xvfb_rig.h"
#include "tests/outside_references.h"
#include "video/hercules.h"
#include "video/output.h"

namespace {

namespace fs = std::filesystem;
using host_test::init_video;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Builds with address or thread sanitizer use SDL's dummy video driver; every other build falls
// through to the offscreen default below.
#define MENU_VIDEO_DRIVER "dummy"
#endif
#endif
#ifndef MENU_VIDEO_DRIVER
// Default used when no sanitizer chose a driver; XvfbMenuTest overrides video_driver() to ask for
// x11 instead.
#define MENU_VIDEO_DRIVER "offscreen"
#endif

// A host whose MIDI ports, browser and folder viewer are recorded instead
// of reaching the desktop.
class menu_host_t final : public os_interface_sdl_base_t {
public:
    using os_interface_sdl_base_t::os_interface_sdl_base_t;
    // Returns the fixed list start_game puts in ports, so the MIDI menus always see the same three
    // ports in the same order.
    std::vector<midi_port_t> list_midi_ports() override { return ports; }
    // Nothing is launched: each browser request is logged as "url " plus the target, so tests can
    // compare the log against expected vectors.
    void open_url(const qel::string_t& url) override { opened.push_back(std::string("url ") + url.c_str()); }
    // The "path " prefix keeps folder requests apart from URL requests in the same log.
    void show_path(const qel::string_t& path) override { opened.push_back(std::string("path ") + path.c_str()); }
    // Decides whether the MT-32 emulator library counts as present. It starts false, which is why
    // the about box reports the library as missing.
    bool mt32_library_available() override { return mt32_library; }
    // The window test acts from inside the UI loop, as the player's keys do.
    void ui_tick() override {
        // The base tick runs first, so the script sees the state left by this pass of the UI loop.
        os_interface_sdl_base_t::ui_tick();
        // ticks is incremented before the call, so the first call gets 1; the Xvfb script counts
        // its delays from these values.
        if (script) script(++ticks);
    }
    // Only the Xvfb test sets this. When it is empty, ui_tick does nothing beyond the base tick.
    std::function<void(int)> script;
    int ticks = 0;
    std::vector<midi_port_t> ports;
    // Entries are appended in call order. Tests clear the log before the act they check.
    std::vector<std::string> opened;
    bool mt32_library = false;
};

// Runs the command through the shell with all output thrown away. The result is true only when the
// exit status is 0.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Escapes backslashes and double quotes so a host path can sit inside a JSON string literal. For
// example, C:\a"b becomes C:\\a\"b. Every other character passes through unchanged.
std::string json_path(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// One row of a menu as the player sees it: "title:TEXT", "-" for a
// separator, else the label with its markup, the id and the hot key (and the
// value when it has one).
struct row_t {
    // With the defaults, {"-"} and {"title:..."} build rows with id -1, key 0 and an empty value,
    // which matches what rows() pushes for separators and titles.
    row_t(std::string label = {}, int32_t id = -1, int32_t key = 0, std::string value = {})
        : label(std::move(label)), id(id), key(key), value(std::move(value)) {}
    std::string label;
    int32_t id = -1;
    int32_t key = 0;
    std::string value;
    // The defaulted equality compares label, id, hot key and value together, so one EXPECT_EQ on a
    // vector checks all four fields of every row.
    bool operator==(const row_t&) const = default;
};
// gtest uses this printer when a comparison fails. A key of 0 is printed as a space.
std::ostream& operator<<(std::ostream& out, const row_t& r) {
    return out << "{\"" << r.label << "\", " << r.id << ", '" << char(r.key ? r.key : ' ') << "', \"" << r.value
               << "\"}";
}

// Invisible items are skipped, so a row's index in the result counts only visible rows. That is
// why tests can address rows such as menu[5].
std::vector<row_t> rows(const ui_menu_t& menu) {
    std::vector<row_t> out;
    for (const auto& item : menu.items) {
        if (!item->visible) continue;
        if (item->is_separator)
            out.push_back({"-"});
        else if (item->is_title)
            out.push_back({"title:" + std::string(item->label.text.c_str())});
        else
            out.push_back({item->label.text.c_str(), item->id, item->hotkey, item->value.text.c_str()});
    }
    return out;
}

// Value marks for radio-style rows: on marks the current choice and off marks every other choice
// in the expected tables.
const std::string on = "\xEE\x80\x81", off = "\xEE\x80\x80";
// Check-box marks used for toggles in the options menu and for the Insert Disc rows.
const std::string ticked = "\xE2\x98\x91", empty = "\xE2\x98\x90";
// Suffix appended after labels such as Options or Exit in the expected tables.
const std::string dots = "\xE2\x80\xA6";

class InGameMenuTest : public testing::Test {
protected:
    // Each fixture gets its own scratch folder holding two ISO discs and two FAT floppy images,
    // built before any game starts.
    void SetUp() override {
        // Without the tool no disc image can be built, so the missing reference is reported here
        // rather than as a failed run() later.
        if (access("/usr/bin/genisoimage", X_OK) != 0) BRANOX_MISSING_REFERENCE("genisoimage (genisoimage) missing");
        if (access("/usr/sbin/mkfs.fat", X_OK) != 0) BRANOX_MISSING_REFERENCE("mkfs.fat (dosfstools) missing");
        // video_driver() is virtual, so the Xvfb fixture initialises x11 here. The assertion
        // wrapper stops SetUp on a fatal failure inside init_video.
        ASSERT_NO_FATAL_FAILURE(init_video(video_driver()));
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        // BRANOX_TEST_TMP is used only when it is set and non-empty; otherwise the system temp
        // folder is used.
        fs::path base = scratch != nullptr && *scratch != 0 ? scratch : fs::temp_directory_path();
        fs::create_directories(base);
        // mkdtemp replaces the XXXXXX in place, which is why the buffer is passed by data() and
        // then read back into folder. The pid keeps parallel runs apart.
        std::string pattern = (base / ("menus-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // program and user are the game host's two folders. sounddata under user is where the
        // MT-32 test places its fonts and ROMs.
        games.program = folder / "program";
        games.user = folder / "user";
        fs::create_directories(games.program);
        fs::create_directories(games.user / "sounddata");
        // Two discs, each with a file of its own.
        for (int d = 1; d <= 2; ++d) {
            // Each disc gets its own tree containing DISCn.TXT, so the file visible on drive D:
            // shows which disc is inserted.
            const fs::path tree = folder / ("tree" + std::to_string(d));
            fs::create_directories(tree);
            std::ofstream(tree / ("DISC" + std::to_string(d) + ".TXT")) << "disc " << d;
            // The volume label is DISCn and the image is written as discn.iso, the name
            // description() mounts.
            ASSERT_TRUE(run("genisoimage -quiet -V DISC" + std::to_string(d) + " -o '" +
                            (folder / ("disc" + std::to_string(d) + ".iso")).string() + "' '" + tree.string() + "'"));
        }
        // mkfs.fat -C creates the image file itself; 1440 blocks of 1 KiB give a 1.44 MB floppy.
        for (int f = 1; f <= 2; ++f)
            ASSERT_TRUE(run("mkfs.fat -C '" + (folder / ("floppy" + std::to_string(f) + ".img")).string() + "' 1440"));
    }
    // XvfbMenuTest returns "x11" here so the menus run in a real X window.
    virtual const char* video_driver() { return MENU_VIDEO_DRIVER; }
    // The host is stopped first while the machine still exists. Then the machine, which holds a
    // host pointer, is freed before the host. SDL_Quit runs once every SDL user is gone, and
    // folder removal ignores errors so teardown cannot throw.
    void TearDown() override {
        if (host) host->stop(true);
        machine.reset();
        config.reset();
        host.reset();
        SDL_Quit();
        std::error_code ignored;
        // folder stays empty when SetUp stopped before mkdtemp, and then nothing is removed.
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }

    // The description of the test game: its drives, the discs and floppies
    // asked for, and its configuration groups.
    std::string description(int discs, const std::string& groups, bool media_menus = true,
                            const std::string& extra = {}) {
        // In C++ source, four backslashes become two in the JSON text, which the JSON parser reads
        // as the single backslash of C:\.
        std::string mounts = "{\"vpath\": \"C:\\\\\", \"hostpath\": \"$(INSTALLPATH)\"}";
        // Every disc mounts at D: with its own disc number. With discs = 2 there are two numbered
        // D: mounts, and these produce the two Insert Disc rows.
        for (int d = 1; d <= discs; ++d)
            mounts += R"(, {"vpath": "D:\\", "hostpath": ")" + json_path(folder / ("disc" + std::to_string(d) + ".iso")) +
                      R"(", "disc": )" + std::to_string(d) + "}";
        // Both floppies always mount at A:, so the floppy menu lists two images plus the combined
        // "all" row.
        for (int f = 1; f <= 2; ++f)
            mounts += R"(, {"vpath": "A:\\", "hostpath": ")" +
                      json_path(folder / ("floppy" + std::to_string(f) + ".img")) + R"("})";
        // When media_menus is false, floppymenu and cdrommenu are left out. extra is spliced in
        // just before "mount", so it must end with a comma and space, as the utilities string
        // does.
        return R"({"name": "Menu Test Game", "configid": "menutest", "osenv": "dos", "launch": "G.EXE",
                   "rootpath": "C:\\", )" +
               std::string(media_menus ? R"("floppymenu": true, "cdrommenu": true, )" : "") + extra +
               R"("mount": [)" +
               mounts + R"(], "config": [)" + groups +
               R"(], "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"],
                   "files": [{"name": "G.EXE", "optional": true}]}]})";
    }
    // Graphics has two options, and Hercules carries priority 1, so finalize stores "herc" by
    // default. MIDI's None option has priority 1 as well. Music and Sound have one option each;
    // only Music's MT-32 option brings that group into the in-game menu.
    static std::string standard_groups() {
        return R"({"title": "Graphics", "id": "video", "options": [
                      {"name": "Hercules", "id": "herc", "videohw": "hercules", "priority": 1},
                      {"name": "CGA", "id": "cga", "videohw": "cga"}]},
                  {"title": "Music", "id": "music", "options": [
                      {"name": "Roland MT-32", "id": "mt32", "audiohw": "mt32"}]},
                  {"title": "Sound", "id": "sound", "options": [
                      {"name": "Speaker", "id": "speaker", "audiohw": "speaker"}]},
                  {"title": "MIDI", "id": "gm", "options": [
                      {"name": "General MIDI", "id": "gm", "audiohw": "gmidi"},
                      {"name": "None", "id": "none", "priority": 1}]})";
    }

    // Builds the configuration and the machine from the description and
    // starts the game on the host, as the program does.
    void start_game(const std::string& json) {
        // The description is kept as a member because the selection points into it and its
        // variants.
        game = std::make_unique<game_description_t>(json);
        game_selection_t selection;
        selection.game = game.get();
        selection.variant = &game->variants.front();
        // install_folder is known only once the config exists, so the folder and G.EXE are created
        // after this line.
        config = std::make_unique<game_config_t>(selection, games);
        fs::create_directories(config->install_folder);
        // A one-byte G.EXE makes the variant's anchor file exist before finalize() runs.
        std::ofstream(config->install_folder / "G.EXE") << "\xC3";
        // finalize() writes the default choices into the store; the configuration test expects
        // "herc" there.
        ASSERT_NO_THROW(config->finalize());
        // The host shares games.store, so whatever the menus write can be read back through
        // stored().
        host = std::make_unique<menu_host_t>(games.program.c_str(), games.user.c_str(), nullptr, &games.store);
        // The ports are listed by name. Synth, Module and Box carry 1, 2 and 0, and the MT-32
        // device menu gives Box rows in both modes.
        host->ports = {{"Synth", 1}, {"Module", 2}, {"Box", 0}};
        machine_config_t values = config->machine_config();
        // The machine gets the recording host, so its requests for MIDI ports and similar services
        // reach menu_host_t.
        values.host = host.get();
        machine = std::make_unique<system_t>(values);
        // The configuration is handed over before start(), so the menus can be built from its
        // groups and discs.
        host->set_game_configuration(config.get());
        ASSERT_TRUE(host->start(machine.get()));
    }

    std::string stored(const char* key) {
        const char* value = games.store.get_string("config/menutest", key, nullptr);
        return value ? value : "<none>";
    }
    std::string top_line() { return host->message_lines().line(0).text.c_str(); }
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        return box ? box->title.text.c_str() : "<none>";
    }

    fs::path folder;
    folder_game_host_t games;
    std::unique_ptr<game_description_t> game;
    std::unique_ptr<game_config_t> config;
    std::unique_ptr<menu_host_t> host;
    std::unique_ptr<system_t> machine;
};

// Two discs and the standard groups make every kind of in-game row appear at once.
TEST_F(InGameMenuTest, TheInGameMenuListsItsRowsInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(2, standard_groups())));
    host->on_command(host::command_in_game_menu);
    ASSERT_EQ(host->top_menu(), host->in_game_menu());
    // On opening, the menu selects the last row, Resume Game (4205).
    EXPECT_EQ(host->in_game_menu()->selected_id(), 4205);
    const std::vector<row_t> expected = {
        {"title:IN-GAME MENU"},
        {"*_O_*ptions" + dots + " [Alt+O]", 4097, 'o'},
        {"*_V_*olume Controls" + dots + " [Alt+V]", 4098, 'v'},
        {"*_H_*ercules Monitor Color" + dots, 4099, 'h'},
        {"-"},
        {ticked + "  Insert Disc *_1_* [Alt+1]", 4535, '1'},
        {empty + "  Insert Disc *_2_* [Alt+2]", 4536, '2'},
        {"-"},
        {"*_F_*loppy Disk Media [Alt+F]", 4203, 'f'},
        {"*_C_*D-ROM Media [Alt+C]", 4204, 'c'},
        {"-"},
        // Groups with a choice, or one MIDI option; their letters are the
        // first free ones (M of "MIDI" went to "Music").
        {"*_G_*raphics" + dots, 4100, 'g'},
        {"*_M_*usic" + dots, 4101, 'm'},
        {"M*_I_*DI" + dots, 4103, 'i'},
        {"-"},
        {"About *_B_*RANOX" + dots, 4207, 'b'},
        {"*_S_*how Game Data", 4211, 's'},
        {"R*_e_*start Game" + dots, 4209, 'e'},
        {"E*_x_*it" + dots + " [Alt+X]", 4210, 'x'},
        {"-"},
        {"*_R_*esume Game", 4205, 'r'},
    };
    EXPECT_EQ(rows(*host->in_game_menu()), expected);
    EXPECT_EQ(stored("uihelp3"), "<none>") << "uihelp3 lives in global";
    // Opening the menu writes "false" to global/uihelp3, and the next test shows that this stops
    // the hint.
    EXPECT_STREQ(games.store.get_string("global", "uihelp3", ""), "false");
}

TEST_F(InGameMenuTest, TheMenuHintShowsUntilTheMenuWasOpenedAndShowGameDataOpensTheFolder) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    // The in-game menu has never been opened yet, so the hint text appears.
    host->show_menu_hint();
    EXPECT_EQ(top_line(), "Use Alt+U or F12 to display menus while the game is running.");
    host->message_lines().show(-1, 0, nullptr, nullptr, 0, 1);
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_resume_game);
    // After the menu has been opened once, the hint call leaves the top line empty.
    host->show_menu_hint();
    EXPECT_EQ(top_line(), "") << "the player has found the menu";
    host->on_command(host::command_show_data_folder);
    // The folder is user/gamedata plus the description's configid.
    EXPECT_EQ(host->opened, std::vector<std::string>{"path " + (games.user / "gamedata" / "menutest").string()});
}

TEST_F(InGameMenuTest, OptionsVolumeAndHerculesMenus) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    // The volumes are set before the menus open, so the master gauge is built from level 10.
    host->window_settings.volume_master = 10;
    host->window_settings.volume_midi = 3;
    host->window_settings.volume_cdda = 7;
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_options_menu);
    ASSERT_EQ(host->top_menu(), host->options_menu());
    // The options menu is stacked over the in-game menu, so two menus are open.
    EXPECT_EQ(host->menu_count(), 2u) << "a sub-menu of the in-game menu";
    // The expected marks are read from the current settings, so the table holds whatever the
    // window settings start with.
    const bool smooth = host->window_settings.smoothing, fixed = host->window_settings.fixed_aspect,
               integral = host->window_settings.integral, autopause = host->window_settings.auto_pause;
    auto box = [](bool v) { return v ? ticked : empty; };
    // No frame converted yet: 320 x 200, not 4:3, so the aspect item shows.
    const std::vector<row_t> options = {
        {"title:IN-GAME OPTIONS"},
        {"*_A_*utomatically Pause in Background", 4212, 'a', box(autopause)},
        {"-"},
        {"*_S_*mooth Graphics [Alt+S]", 4213, 's', box(smooth)},
        {"*_C_*orrect Aspect Ratio [Alt+A]", 4214, 'c', box(fixed)},
        {"*_I_*ntegral Video Scaling [Alt+I]", 4215, 'i', box(integral)},
        {"*_F_*ull Screen Mode [Alt+Enter]", 4216, 'f', empty},
        {"-"},
        {"*_G_*row Video One Step [Alt+Plus]", 4217, 'g'},
        {"S*_h_*rink Video One Step [Alt+Minus]", 4218, 'h'},
        {"*_T_*ake Screenshot [Alt+Backspace]", 4208, 't'},
        {"-"},
        {"*_R_*eturn To Previous Menu", 999, 'r'},
    };
    EXPECT_EQ(rows(*host->options_menu()), options);
    // A toggle marks its row.
    host->on_command(host::command_toggle_smoothing);
    // Index 3 is the Smooth Graphics row: it follows the title, Automatically Pause and a
    // separator.
    EXPECT_EQ(rows(*host->options_menu())[3].value, box(!smooth));
    host->on_command(host::command_previous_menu);
    EXPECT_EQ(host->top_menu(), host->in_game_menu());

    // Volume, opened by its hot key over the game: a top-level menu. No
    // MIDI device (the speaker plays) and no CD audio yet: one gauge.
    host->on_command(host::command_resume_game);
    host->on_command(host::command_volume_menu);
    const std::vector<row_t> volume = {
        {"title:VOLUME CONTROLS"},
        {"Master *_V_*olume", 4219, 'v', host::volume_glyph(10)},
        {"-"},
        {"*_R_*eturn To Game", 4205, 'r'},
    };
    EXPECT_EQ(rows(*host->volume_controls()), volume);

    // Hercules: the stored colour (none: green) is selected.
    host->on_command(host::command_resume_game);
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_hercules_menu);
    const std::vector<row_t> hercules = {
        {"title:HERCULES COLOR"},
        {"*_G_*reen", 4223, 'g', on},
        {"*_A_*mber", 4224, 'a', off},
        {"*_W_*hite", 4222, 'w', off},
        {"-"},
        {"*_R_*eturn To Previous Menu", 999, 'r'},
    };
    EXPECT_EQ(rows(*host->hercules_menu()), hercules);
    // No hercmonitor value is stored yet, so green is both the marked row and the selected one.
    EXPECT_EQ(host->hercules_menu()->selected_id(), 4223);
}

TEST_F(InGameMenuTest, WhiteIsStoredAsCyanAndTheNextFrameUsesItsShades) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    ASSERT_NE(machine->hercules, nullptr);
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_hercules_menu);
    ASSERT_EQ(host->menu_count(), 2u);
    // Choosing a colour closes the Hercules menu and the in-game menu under it.
    host->on_command(host::command_hercules_white);
    EXPECT_EQ(host->menu_count(), 0u) << "both menus close";
    EXPECT_EQ(stored("hercmonitor"), "cyan");
    // The chosen monitor is 2 while the stored name is cyan. The monitor field keeps green until
    // the next render.
    EXPECT_EQ(machine->hercules->chosen_monitor(), 2);
    EXPECT_EQ(machine->hercules->monitor, hercules_green) << "the picture being drawn keeps its colours";
    // The frame is marked dirty, so the next render picks up the chosen monitor.
    EXPECT_TRUE(machine->video_output->frame.dirty.load());
    // The next render draws text in the white monitor's shades (dark to
    // bright: 0B0D0Dh, 718080h, B4CDCDh, E0FFFFh).
    machine->hercules->render(machine->video_output->frame);
    const uint32_t white[4] = {0x0B0D0D, 0x718080, 0xB4CDCD, 0xE0FFFF};
    // The first four lookup entries must hold the white shades in order 0 to 3.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(machine->video_output->frame.lookup[i], white[i]) << i;
    const std::vector<row_t> hercules = {
        {"title:HERCULES COLOR"}, {"*_G_*reen", 4223, 'g', off}, {"*_A_*mber", 4224, 'a', off},
        {"*_W_*hite", 4222, 'w', on},
    };
    std::vector<row_t> shown = rows(*host->hercules_menu());
    // Only the title and the three colour rows are compared; the separator and Return rows are
    // dropped.
    shown.resize(4);
    EXPECT_EQ(shown, hercules);
}

TEST_F(InGameMenuTest, AltTwoPutsTheSecondDiscInAndMscdexHearsOfIt) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(2, standard_groups())));
    ASSERT_EQ(config->current_disc, 1);
    ASSERT_TRUE(config->drives->exists("D:\\DISC1.TXT"));
    // The first check consumes the initial disc state, and the flag is cleared, so media_changed
    // afterwards reflects only the swap below.
    machine->mscdex->check_disc_change(); // the disc in the drive, as a first request learns it
    machine->mscdex->media_changed = false;
    host->on_command(host::command_in_game_menu);
    // Alt+2 is built by hand with the scancode, keycode and left Alt. handle_hot_key returns true
    // when it consumes the key.
    SDL_KeyboardEvent alt2{};
    alt2.type = SDL_KEYDOWN;
    alt2.keysym.scancode = SDL_SCANCODE_2;
    alt2.keysym.sym = SDLK_2;
    alt2.keysym.mod = KMOD_LALT;
    EXPECT_TRUE(host->handle_hot_key(alt2));
    EXPECT_EQ(top_line(), "Disc 2 now mounted");
    EXPECT_EQ(host->menu_count(), 0u);
    EXPECT_EQ(config->current_disc, 2);
    EXPECT_TRUE(config->drives->exists("D:\\DISC2.TXT"));
    EXPECT_FALSE(config->drives->exists("D:\\DISC1.TXT"));
    // After the swap, the next check sets media_changed, which is how MSCDEX learns that the disc
    // changed.
    machine->mscdex->check_disc_change();
    EXPECT_TRUE(machine->mscdex->media_changed);
    // The rebuilt menu marks disc 2.
    const std::vector<row_t> menu = rows(*host->in_game_menu());
    // Rows 5 and 6 are the disc rows: they come after the title, the three first items and a
    // separator.
    EXPECT_EQ(menu[5], (row_t{empty + "  Insert Disc *_1_* [Alt+1]", 4535, '1'}));
    EXPECT_EQ(menu[6], (row_t{ticked + "  Insert Disc *_2_* [Alt+2]", 4536, '2'}));
}

TEST_F(InGameMenuTest, WithOneDiscAltTwoIsTheGames) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups(), false)));
    SDL_KeyboardEvent alt2{};
    alt2.type = SDL_KEYDOWN;
    alt2.keysym.scancode = SDL_SCANCODE_2;
    alt2.keysym.sym = SDLK_2;
    alt2.keysym.mod = KMOD_LALT;
    // With a single disc there is no disc hot key, so Alt+2 is not consumed and goes to the game.
    EXPECT_FALSE(host->handle_hot_key(alt2));
    // Only the keycode changes to f; the scancode is still that of 2.
    alt2.keysym.sym = SDLK_f;
    EXPECT_FALSE(host->handle_hot_key(alt2)) << "no floppy menu in this description";
    EXPECT_EQ(config->current_disc, 1);
    // Offset 1 names a second disc, which this description does not have.
    host->on_command(host::command_disc + 1);
    EXPECT_EQ(config->current_disc, 1) << "an index past the discs is ignored";
    host->on_command(host::command_in_game_menu);
    // With one disc no Insert Disc row appears, and with media menus off there is no Floppy row
    // (4203) either.
    for (const row_t& r : rows(*host->in_game_menu())) {
        EXPECT_EQ(r.label.find("Insert Disc"), std::string::npos);
        EXPECT_NE(r.id, 4203);
    }
}

TEST_F(InGameMenuTest, MediaMenusFollowTheImagesOnTheHost) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_floppy_menu);
    // media_menu(false) is the floppy menu and media_menu(true) is the CD-ROM menu.
    ASSERT_EQ(host->top_menu(), host->media_menu(false));
    // Both images are in the drive: "all".
    const std::vector<row_t> both = {
        {"title:FLOPPY DISK MEDIA"},
        {"*_1_*: floppy1.img [Alt+1]", 4226, '1', off},
        {"*_2_*: floppy2.img [Alt+2]", 4227, '2', off},
        {"*_A_*ll Items Combined [Alt+0]", 4225, 'a', on},
        {"-"},
        {"*_R_*eturn To Previous Menu", 999, 'r'},
    };
    EXPECT_EQ(rows(*host->media_menu(false)), both);
    // 4227 is floppy2's row id. Sending it mounts that image alone and closes the menus.
    host->on_command(4227);
    // On the top line: the pause notice's middle line is cleared as the
    // menus close.
    EXPECT_EQ(top_line(), "*_floppy2.img_* now mounted in A:");
    EXPECT_EQ(host->menu_count(), 0u);
    // The second image goes from the host: the menu offers the first alone,
    // without "all", and it is not in the drive now.
    fs::remove(folder / "floppy2.img");
    // The menus are closed, so the floppy menu opens over the game and ends with Resume Game
    // (4205). With only one image left there is no "all" row.
    host->on_command(host::command_floppy_menu);
    const std::vector<row_t> one = {
        {"title:FLOPPY DISK MEDIA"},
        {"*_1_*: floppy1.img [Alt+1]", 4226, '1', off},
        {"-"},
        {"*_R_*esume Game", 4205, 'r'},
    };
    EXPECT_EQ(rows(*host->media_menu(false)), one);
    host->on_command(4226);
    EXPECT_EQ(top_line(), "*_floppy1.img_* now mounted in A:");
    // CD-ROM: the one disc image, keys without Alt.
    host->on_command(host::command_cdrom_menu);
    const std::vector<row_t> cd = {
        {"title:CD-ROM MEDIA"},
        {"*_1_*: disc1.iso", 4278, '1', on},
        {"-"},
        {"*_R_*esume Game", 4205, 'r'},
    };
    EXPECT_EQ(rows(*host->media_menu(true)), cd);
}

TEST_F(InGameMenuTest, TheCurrentOptionClosesTheMenuAnotherAsksToRestartFirst) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    // Hercules has priority 1, so it is the stored default after finalize().
    ASSERT_EQ(stored("video"), "herc");
    host->on_command(host::command_in_game_menu);
    // Group 0 is Graphics, the first group in the description.
    host->on_command(host::command_configuration_menu + 0);
    ASSERT_EQ(host->top_menu(), host->config_sub_menu(0));
    const std::vector<row_t> graphics = {
        {"title:GRAPHICS"},
        {"*_H_*ercules", 4586, 'h', on},
        {"*_C_*GA", 4587, 'c', off},
        {"-"},
        {"*_R_*eturn To Previous Menu", 999, 'r'},
    };
    EXPECT_EQ(rows(*host->config_sub_menu(0)), graphics);
    // The current option is the one selected when the menu opens.
    EXPECT_EQ(host->config_sub_menu(0)->selected_id(), 4586);
    // Choosing the current option again only closes the sub-menu and shows no box.
    host->on_command(4586);
    EXPECT_EQ(host->top_menu(), host->in_game_menu()) << "the current option only closes its menu";
    EXPECT_EQ(host->message_box_count(), 0u);

    host->on_command(host::command_configuration_menu + 0);
    // CGA is not the current choice, so it opens the restart prompt instead of storing at once.
    host->on_command(4587);
    EXPECT_EQ(box_title(), "RESTART GAME?");
    EXPECT_EQ(stored("video"), "herc") << "nothing is written before the player answers";
    // Button 1 cancels: nothing is stored and no restart is pending.
    host->finish_message_box(1); // Cancel
    EXPECT_EQ(stored("video"), "herc");
    EXPECT_FALSE(host->restart_pending());
    host->on_command(host::command_in_game_menu);
    // The second attempt takes the same path from the in-game menu and answers with button 0,
    // Restart. That writes cga and marks a restart pending.
    host->on_command(host::command_configuration_menu + 0);
    host->on_command(4587);
    host->finish_message_box(0); // Restart
    EXPECT_EQ(stored("video"), "cga");
    EXPECT_TRUE(host->restart_pending());
}

TEST_F(InGameMenuTest, AnMt32GroupOpensItsDeviceMenuAndAskedBeforeWriting) {
    // The SoundFont and both ROMs sit in sounddata before start, so the MT-32 menu lists Piano.sf2
    // and the emulator row.
    std::ofstream(games.user / "sounddata" / "Piano.sf2") << "RIFF";
    std::ofstream(games.user / "sounddata" / "mt32_control.rom") << "c";
    std::ofstream(games.user / "sounddata" / "mt32_pcm.rom") << "p";
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    // Set after start but before the menu opens; the device menu below then includes the emulator
    // row.
    host->mt32_library = true;
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_configuration_menu + 1);
    // Offset 50 is group 1's first option, Roland MT-32. The ids 4586 for group 0 and the 4636
    // limit in the range test show 50 ids per group. Choosing an MT-32 option opens its device
    // menu.
    host->on_command(host::command_option + 50);
    ASSERT_EQ(host->top_menu(), host->midi_menu());
    const std::vector<row_t> mt32 = {
        {"title:ROLAND MT-32 CONFIGURATION"},
        {"Emulator: Munt (mt32emu)", 4329, 0, off},
        {"Emulator: OPL MIDI (GMIDI)", 4432, 0, off},
        {"-"},
        {"SoundFont: Piano.sf2", 4330, 0, off},
        {"-"},
        {"MIDI Port: Synth (GMIDI mode)", 4381, 0, off},
        {"MIDI Port: Module (MT-32 mode)", 4382, 0, off},
        {"MIDI Port: Box (GMIDI mode)", 4383, 0, off},
        {"MIDI Port: Box (MT-32 mode)", 4384, 0, off},
        {"-"},
        {"*_R_*eturn To Configuration", 999, 'r'},
    };
    // Box, which was given 0 in start_game, gets a GMIDI row and an MT-32 row. Synth and Module
    // get one row each.
    EXPECT_EQ(rows(*host->midi_menu()), mt32);
    // No device is stored, so the Return row (999) is the one selected.
    EXPECT_EQ(host->midi_menu()->selected_id(), 999) << "nothing chosen yet";
    // The option is current already; a new device asks to restart first.
    host->on_command(4330);
    EXPECT_EQ(box_title(), "RESTART GAME?");
    EXPECT_EQ(stored("mt32config"), "<none>");
    host->finish_message_box(0);
    // After Restart, the SoundFont is stored as the MT-32 device and the music choice stays mt32.
    EXPECT_EQ(stored("mt32config"), "Piano.sf2");
    EXPECT_EQ(stored("music"), "mt32");
}

TEST_F(InGameMenuTest, GeneralMidiChoicesWithoutTheMt32Library) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    {
        // The braces end the section object's life before the menu is built, and Synth becomes the
        // stored General MIDI port.
        const qel::settings_section_t section(games.store, "menutest");
        section.set_string("gmidiconfig", "Synth");
    }
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_configuration_menu + 3);
    host->on_command(host::command_option + 150); // General MIDI, not the current option
    ASSERT_EQ(host->top_menu(), host->midi_menu());
    const std::vector<row_t> gm = {
        {"title:GENERAL MIDI CONFIGURATION"},
        {"Emulator: OPL MIDI (GMIDI)", 4432, 0, off},
        {"-"},
        {"MIDI Port: Synth", 4484, 0, on},
        {"MIDI Port: Box", 4485, 0, off},
        {"-"},
        {"*_R_*eturn To Configuration", 999, 'r'},
    };
    // The library is off, so only the OPL emulator and the ports in GMIDI mode, Synth and Box, are
    // offered. Synth is marked.
    EXPECT_EQ(rows(*host->midi_menu()), gm);
    EXPECT_EQ(host->midi_menu()->selected_id(), 4484);
    // Picking the OPL emulator asks to restart. Answering Restart stores both the gm option and
    // oplmidi as the device.
    host->on_command(4432);
    EXPECT_EQ(box_title(), "RESTART GAME?");
    host->finish_message_box(0);
    EXPECT_EQ(stored("gm"), "gm");
    EXPECT_EQ(stored("gmidiconfig"), "oplmidi");
}

TEST_F(InGameMenuTest, GroupsAndOptionsPastTheIdRangesGetNoItem) {
    std::string groups;
    // 51 groups is one more than there are group ids. Group 0 gets 51 options, one more than there
    // are option ids per group.
    for (int g = 0; g < 51; ++g) {
        if (g) groups += ", ";
        groups += R"({"title": "Group )" + std::to_string(g) + R"(", "id": "g)" + std::to_string(g) +
                  R"(", "options": [)";
        const int options = g == 0 ? 51 : 2;
        for (int k = 0; k < options; ++k) {
            if (k) groups += ", ";
            groups += R"({"name": "Option )" + std::to_string(k) + R"(", "id": "o)" + std::to_string(k) + "\"}";
        }
        groups += "]}";
    }
    // The media menus are off, so only group and utility rows share this part of the id space.
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, groups, false)));
    int group_items = 0;
    for (const auto& item : host->in_game_menu()->items)
        if (item->id >= 4100 && item->id < 4151) ++group_items;
    EXPECT_EQ(group_items, 50) << "group 50's item would be the first utility's id";
    ASSERT_NE(host->config_sub_menu(0), nullptr);
    int options = 0;
    for (const auto& item : host->config_sub_menu(0)->items)
        if (item->id >= 4586) {
            EXPECT_LT(item->id, 4636) << "an option id of group 1";
            ++options;
        }
    EXPECT_EQ(options, 50);
    // Group 50 has no row, and it has no sub-menu either.
    EXPECT_EQ(host->config_sub_menu(50), nullptr);
}

TEST_F(InGameMenuTest, ConfigureGameListsGroupsAndTheUtilitiesWhoseConditionHolds) {
    // The custom raw-string delimiter is needed because the text contains exists(...) followed by
    // a quote. The trailing comma and space let the text sit before "mount".
    const std::string utilities = R"j("configutil": [
        {"name": "Setup", "launch": "SETUP.EXE", "message": "Choose the sound card"},
        {"name": "Missing", "launch": "NOPE.EXE", "condition": "exists(C:\\NOPE.EXE)"},
        {"name": "Sound Setup", "launch": "SOUND.EXE /Q", "message": "", "condition": "exists(C:\\G.EXE)"}], )j";
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups(), false, utilities)));
    ASSERT_NE(host->configure_menu(), nullptr);
    // Returns 5: three group rows (Graphics, Music, MIDI) and two utilities. The utility named
    // Missing is left out because its file does not exist.
    EXPECT_EQ(host->build_configure_game_menu(*config), 5u);
    const std::vector<row_t> expected = {
        {"title:CONFIGURE GAME"},
        {"*_G_*raphics", 4100, 'g'},
        {"*_M_*usic", 4101, 'm'},
        {"M*_I_*DI", 4103, 'i'},
        {"-"},
        {"*_S_*etup", 4151, 's'},
        {"S*_o_*und Setup", 4152, 'o'},
        {"-"},
        {"*_B_*ack", 999, 'b'},
    };
    EXPECT_EQ(rows(*host->configure_menu()), expected);
    // Utilities are indexed among those shown: index 1 is Sound Setup, and index 2 is past the end
    // and yields an empty launch.
    const host::config_utility_t first = host::get_config_utility(*config, 0);
    EXPECT_EQ(first.launch, "SETUP.EXE");
    EXPECT_EQ(first.message, "Choose the sound card");
    EXPECT_EQ(host::get_config_utility(*config, 1).launch, "SOUND.EXE /Q");
    EXPECT_EQ(host::get_config_utility(*config, 2).launch, "");
}

TEST_F(InGameMenuTest, AClickedLinkInTheAboutBoxShowsTheDocumentationFolder) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    host->on_command(host::command_about);
    ui_messagebox_t* box = host->top_message_box();
    ASSERT_NE(box, nullptr);
    ui_text_element_t& text = box->message;
    // A value of links.size() means "not found" until the loop sees the program folder among the
    // links.
    size_t documentation = text.links.size();
    for (size_t i = 0; i < text.links.size(); ++i)
        if (std::string(text.links[i].c_str()) == games.program.string()) documentation = i;
    ASSERT_LT(documentation, text.links.size()) << "the documentation link";
    // As the pointer leaves it after a press on the link: the text is
    // selected with the link under the pointer.
    text.hover_link = int32_t(documentation);
    text.id = ui_text_element_t::link_hit;
    host->overlay().select_id(ui_text_element_t::link_hit);
    host->opened.clear();
    // The link_hit command follows the hovered link; because the target is a folder, it is logged
    // as a path.
    EXPECT_TRUE(host->on_host_command(ui_text_element_t::link_hit));
    EXPECT_EQ(host->opened, std::vector<std::string>{"path " + games.program.string()});
}

TEST_F(InGameMenuTest, TheCdGaugeAppearsOnceTheGameHasCdAudioAndKeepsTheLevelSetBefore) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    host->window_settings.volume_cdda = 10;
    host->on_command(host::command_volume_menu);
    // Before the game has CD audio there is no CD-DA row (4221).
    for (const row_t& r : rows(*host->volume_controls())) EXPECT_NE(r.id, 4221);
    host->window_settings.volume_cdda = 9;
    host->apply_volumes(); // no generator yet: the machine keeps the gain
    ASSERT_FALSE(machine->has_cd_audio());

    // The emulation thread makes the generator while the UI thread sets
    // the level and looks at the gauge; the gate starts both together.
    std::promise<void> gate;
    std::shared_future<void> go = gate.get_future().share();
    std::thread emulation([&] {
        go.wait();
        machine->cd_audio();
    });
    gate.set_value();
    bool seen = false;
    // Each round reapplies the volumes and rebuilds the volume menu, racing against generator
    // creation. It stops early once the CD-DA row is seen, or after 200 rounds.
    for (int i = 0; i < 200 && !seen; ++i) {
        host->apply_volumes();
        host->on_command(host::command_volume_menu);
        for (const row_t& r : rows(*host->volume_controls())) seen = seen || r.id == 4221;
    }
    emulation.join();
    // After the join the generator surely exists, so the menu is rebuilt once more for the checks.
    host->on_command(host::command_volume_menu);
    const std::vector<row_t> volume = rows(*host->volume_controls());
    ASSERT_GE(volume.size(), 3u);
    // Row 2 follows the title and the master gauge, with no separator between the two gauges.
    EXPECT_EQ(volume[2].label, "*_C_*D-DA Volume");
    EXPECT_EQ(volume[2].id, 4221);
    EXPECT_EQ(volume[2].key, 'c');
    // Every gain event reached the generator: once applied, level 9's
    // 10^-0.2 = 0.6309573 plays.
    machine->mixer->for_each_generator([&](audio_generator_t& g) {
        // Draining with an almost maximal count processes every queued gain event on the CD-DA
        // generator only.
        if (&g == machine->cdda.get()) g.drain(~uint64_t(0) - 1);
    });
    EXPECT_NEAR(machine->cdda->gain, 0.6309573, 1e-6);
    // No gain event may be left queued after the drain.
    EXPECT_EQ(machine->cdda->queued_events(), 0u);
}

TEST_F(InGameMenuTest, AboutAndLicenceBoxes) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    host->on_command(host::command_in_game_menu);
    host->on_command(host::command_about);
    ASSERT_EQ(box_title(), "ABOUT BRANOX");
    const std::string text = host->top_message_box()->message.text.c_str();
    SDL_version linked{};
    // SDL_GetVersion reports the linked runtime version. The box must name it as "SDL x.y.z"
    // followed by a blank line.
    SDL_GetVersion(&linked);
    const std::string sdl = "SDL " + std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
                            std::to_string(linked.patch) + "\n\n";
    EXPECT_NE(text.find(sdl), std::string::npos) << text;
    EXPECT_NE(text.find("Running Menu Test Game; V\n\n"), std::string::npos) << text;
    // sounddata is empty and the library flag is false, which gives this two-line MIDI text.
    EXPECT_NE(text.find("No sound fonts installed.\nMT-32 emulation disabled (missing mt32emu library).\n\n"),
              std::string::npos)
        << text;
    // The host made a telemetry id when it started (nothing had turned it off).
    ASSERT_NE(host->telemetry_id(), 0u);
    // The telemetry line carries an opt-out link whose target is Telemetry:N.
    EXPECT_NE(text.find("Telemetry ID: " + std::to_string(host->telemetry_id()) + " (*[opt out~Telemetry:N]*)\n\n"),
              std::string::npos)
        << text;
    // rfind with position 0 is a starts-with test: the text must begin with this sequence and a
    // blank line.
    EXPECT_EQ(text.rfind("\xEE\xA0\x80\n\n", 0), 0u) << "the logo first";
    // Button 1 of the about box replaces it with the licence box.
    host->finish_message_box(1);
    ASSERT_EQ(box_title(), "BRANOX LICENSE INFORMATION");
    const std::string licence = host->top_message_box()->message.text.c_str();
    // Each library must appear as link markup opening with "*[name~".
    for (const char* library : {"*[SDL2~", "*[zlib~", "*[libvorbis and libogg~", "*[RtMidi~"})
        EXPECT_NE(licence.find(library), std::string::npos) << library;
    EXPECT_EQ(licence.find("Munt"), std::string::npos) << "the MT-32 library is not there";
    EXPECT_NE(licence.back(), '\n') << "no newline after the last line";
}

TEST_F(InGameMenuTest, LinksLeadToTheBrowserAFolderOrNowhere) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    const std::string existing = (folder / "program").string();
    const std::string file = (folder / "floppy1.img").string();
    // For each case the telemetry id is set first, because a mailto target with a subject gets "
    // [id]" appended when the id is nonzero. Targets without a subject, and ids of 0, are left as
    // they are.
    struct case_t {
        std::string target;
        uint32_t telemetry;
        std::vector<std::string> opened;
    } cases[] = {
        {"https://example.org/a", 0, {"url https://example.org/a"}},
        {"http://example.org/b", 0, {"url http://example.org/b"}},
        {"mailto:help@example.org?subject=Hi", 0, {"url mailto:help@example.org?subject=Hi"}},
        {"mailto:help@example.org?subject=Hi", 77, {"url mailto:help@example.org?subject=Hi [77]"}},
        {"mailto:help@example.org", 77, {"url mailto:help@example.org"}},
        {existing, 0, {"path " + existing}},
        // A description's text may carry any target: files, missing
        // folders and other schemes are not opened.
        {file, 0, {}},
        {(folder / "missing").string(), 0, {}},
        {"file:///etc/passwd", 0, {}},
        {"", 0, {}},
    };
    for (const case_t& c : cases) {
        host->opened.clear();
        // Set per case, since the mailto result depends on the current id.
        host->set_telemetry_id(c.telemetry);
        host->follow_link(c.target.c_str());
        EXPECT_EQ(host->opened, c.opened) << c.target;
    }
    // Opting in and out: the about box comes back with the new line.
    host->set_telemetry_id(0);
    // The about box is open, so opting in shows it again with the new line. The box count stays at
    // 1, meaning it is replaced rather than stacked.
    host->show_about();
    host->follow_link("Telemetry:Y");
    EXPECT_STREQ(games.store.get_string("global", "notelemetry", ""), "false");
    EXPECT_NE(host->telemetry_id(), 0u);
    // The new id is also stored as global/uid.
    EXPECT_EQ(std::to_string(host->telemetry_id()), games.store.get_string("global", "uid", ""));
    ASSERT_EQ(box_title(), "ABOUT BRANOX");
    EXPECT_EQ(host->message_box_count(), 1u);
    EXPECT_NE(std::string(host->top_message_box()->message.text.c_str())
                  .find("Telemetry ID: " + std::to_string(host->telemetry_id()) + " (*[opt out~Telemetry:N]*)"),
              std::string::npos);
    // Opting out stores notelemetry as true and sets the id back to 0.
    host->follow_link("Telemetry:N");
    EXPECT_STREQ(games.store.get_string("global", "notelemetry", ""), "true");
    EXPECT_EQ(host->telemetry_id(), 0u);
}

// --- The real window ------------------------------------------------------------

// F12 over a running DOS program in a window of Xvfb, and the menus driven
// by keys the X server makes: a volume step, a toggle's mark, a floppy
// image chosen, the about and licence boxes, a configuration choice that
// asks to restart.
class XvfbMenuTest : public InGameMenuTest {
protected:
    // The X display must exist and XTEST must open before DISPLAY is set. The base SetUp then
    // builds the images and initialises SDL on x11.
    void SetUp() override {
        BRANOX_NEED_X_DISPLAY();
        ASSERT_TRUE(xvfb.start());
        if (!keyboard.open(xvfb.display)) BRANOX_MISSING_REFERENCE("no XTEST client library (libxtst6)");
        setenv("DISPLAY", xvfb.display.c_str(), 1);
        // Set before the base SetUp initialises SDL, which reads this hint from the environment
        // and turns framebuffer acceleration off.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        InGameMenuTest::SetUp();
    }
    const char* video_driver() override { return "x11"; }
    host_test::xvfb_t xvfb;
    host_test::xtest_t keyboard;
};

TEST_F(XvfbMenuTest, F12OpensTheMenusAndTheirKeysDoWhatTheySay) {
    ASSERT_NO_FATAL_FAILURE(start_game(description(1, standard_groups())));
    // Assembles the guest echo program from source. An empty result means assembly failed.
    const std::vector<uint8_t> program = machine_test::assemble_source(
        std::string(BRANOX_SOURCE_DIR) + "/tests/host/guest/echo_keys.asm", "menus_echo_keys");
    ASSERT_FALSE(program.empty());
    std::ofstream(config->install_folder / "ECHO.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    machine->dos->load_exe("C:\\ECHO.COM", "", "C:\\", {{"PATH", "C:\\"}});
    // Master level 10 means one Left step gives 9, and the master gain becomes 10^-0.2, about
    // 0.6309573.
    host->window_settings.volume_master = 10;
    const bool smooth = host->window_settings.smoothing;

    // Returns "<no item>" when the id is absent, so a missing row fails the comparison instead of
    // passing.
    auto value_of = [&](ui_menu_t* menu, int32_t id) {
        for (const auto& item : menu->items)
            if (item->id == id) return std::string(item->value.text.c_str());
        return std::string("<no item>");
    };
    // Finds the media entry whose mount file is floppyN.img. It counts as active unless the entry
    // has mount_inactive, and the lambda returns false when no such entry exists.
    auto floppy_active = [&](int n) {
        for (const auto& m : host->media(false))
            if (fs::path(config->drives->mount_name(m.filesystem_id).c_str()).filename() ==
                "floppy" + std::to_string(n) + ".img")
                return (config->drives->mount_flags(m.filesystem_id) & mount_inactive) == 0;
        return false;
    };
    struct step_t {
        const char* key;
        const char* what;
        std::function<bool()> done;
    };
    // For each step, the key is pressed on one tick and released on the next. Then done() is
    // polled every tick until it holds or 600 ticks have passed.
    const std::vector<step_t> steps = {
        {"F12", "the in-game menu opens", [&] { return host->top_menu() == host->in_game_menu(); }},
        {"v", "the volume controls open", [&] { return host->top_menu() == host->volume_controls(); }},
        {"Left", "master volume steps to 9",
         [&] {
             return host->window_settings.volume_master == 9 &&
                    std::fabs(machine->mixer->master_gain.load() - 0.6309573f) < 1e-6f;
         }},
        {"Escape", "back to the in-game menu", [&] { return host->top_menu() == host->in_game_menu(); }},
        {"o", "the options open", [&] { return host->top_menu() == host->options_menu(); }},
        {"s", "smoothing toggles and its mark follows",
         [&] {
             return host->window_settings.smoothing != smooth &&
                    value_of(host->options_menu(), 4213) == (smooth ? empty : ticked);
         }},
        {"Escape", "back to the in-game menu", [&] { return host->top_menu() == host->in_game_menu(); }},
        {"f", "the floppy media open", [&] { return host->top_menu() == host->media_menu(false); }},
        {"2", "the second floppy alone is in the drive",
         [&] { return host->menu_count() == 0 && floppy_active(2) && !floppy_active(1); }},
        {"F12", "the in-game menu opens again", [&] { return host->top_menu() == host->in_game_menu(); }},
        {"b", "the about box", [&] { return box_title() == "ABOUT BRANOX"; }},
        {"l", "the licence box", [&] { return box_title() == "BRANOX LICENSE INFORMATION"; }},
        {"o", "the licence box closes", [&] { return host->message_box_count() == 0; }},
        {"g", "the graphics choices open", [&] { return host->top_menu() == host->config_sub_menu(0); }},
        {"c", "CGA asks to restart first", [&] { return box_title() == "RESTART GAME?" && stored("video") == "herc"; }},
        {"c", "Cancel keeps the game and its setting",
         [&] { return host->message_box_count() == 0 && stored("video") == "herc" && !host->restart_pending(); }},
    };
    size_t next = 0;
    // focused_at is the tick on which the window first had keyboard focus after tick 30, and
    // sent_at is the tick on which the current key was pressed.
    int focused_at = 0, sent_at = 0;
    bool pressed = false, exiting = false;
    std::string stuck;
    // Once: every request would put the machine's stop off again.
    auto finish = [&] {
        // exiting guards against a second request; the script returns early once it is set.
        if (!exiting) host->request_exit(false);
        exiting = true;
    };
    // Runs inside host->run on every UI tick, so the keys arrive through the same loop as a
    // player's keys would.
    host->script = [&](int tick) {
        if (exiting) return;
        if (tick == 2) keyboard.move_pointer(320, 240);
        // The script waits until the window has keyboard focus after tick 30, and gives up at tick
        // 600.
        if (focused_at == 0) {
            if (SDL_GetKeyboardFocus() == host->sdl_window() && tick > 30) focused_at = tick;
            if (tick > 600) finish();
            return;
        }
        if (next >= steps.size()) {
            finish();
            return;
        }
        // Ten ticks of grace after focus before the first key is sent.
        if (tick < focused_at + 10) return;
        if (!pressed && sent_at == 0) {
            keyboard.key(steps[next].key, true);
            pressed = true;
            sent_at = tick;
            return;
        }
        if (pressed) {
            keyboard.key(steps[next].key, false);
            pressed = false;
            return;
        }
        // The script moves to the next step when done() holds. Otherwise, 600 ticks after the
        // press, it records the step's text in stuck and exits.
        if (steps[next].done()) {
            ++next;
            sent_at = 0;
        } else if (tick - sent_at > 600) {
            stuck = steps[next].what;
            finish();
        }
    };
    host_run_result_t result;
    // Returns after request_exit. An empty error means the run ended cleanly.
    host->run(result, "");
    EXPECT_EQ(result.error, "");
    EXPECT_NE(focused_at, 0) << "the window never had the keyboard";
    EXPECT_EQ(stuck, "") << "no effect seen";
    EXPECT_EQ(next, steps.size());
}

// --- Texts alone ---------------------------------------------------------------

TEST(MidiSetupText, EachCombinationOfSoundFontsRomsAndTheLibrary) {
    // Each run uses a per-pid folder under the same scratch base as the fixture.
    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    const fs::path base = (scratch != nullptr && *scratch != 0 ? fs::path(scratch) : fs::temp_directory_path()) /
                          ("midi-text-" + std::to_string(::getpid()));
    struct case_t {
        int fonts;
        bool control, pcm, library;
        const char* text;
    } cases[] = {
        {0, true, true, true, "No sound fonts installed.\nMT-32 emulation available."},
        {1, true, true, true, "1 sound font installed.\nMT-32 emulation available."},
        {2, true, false, true, "2 sound fonts installed.\nMT-32 emulation disabled (missing PCM sound ROM)."},
        {3, false, true, true, "3 sound fonts installed.\nMT-32 emulation disabled (missing control ROM)."},
        {0, false, false, true, "No sound fonts installed.\nMT-32 emulation disabled (missing ROMs)."},
        {1, true, true, false, "1 sound font installed.\nMT-32 emulation disabled (missing mt32emu library)."},
    };
    for (const case_t& c : cases) {
        std::error_code ignored;
        // The folder is rebuilt for every case, so no fonts or ROMs from an earlier case remain.
        fs::remove_all(base, ignored);
        fs::create_directories(base);
        for (int i = 0; i < c.fonts; ++i) std::ofstream(base / ("font" + std::to_string(i) + ".sf2")) << "RIFF";
        // A folder named like a SoundFont is no SoundFont.
        fs::create_directories(base / "folder.sf2");
        if (c.control) std::ofstream(base / "mt32_control.rom") << "c";
        if (c.pcm) std::ofstream(base / "mt32_pcm.rom") << "p";
        filesystem_collection_t table;
        // Mounted read-only at C:\, so midi_setup_text sees the files through the drive table. Two
        // .sf2 files read as "2 sound fonts", while one reads in the singular.
        table.mount_host("C:\\", base, "", mount_read_only);
        // The ROM lines are chosen in order: a missing control ROM, a missing PCM ROM, both
        // missing, or the library missing when both ROMs are present.
        EXPECT_EQ(host::midi_setup_text(table, c.library), c.text);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

TEST(InGameMenuTexts, DiscLabelsAndLinkKinds) {
    EXPECT_EQ(host::disc_item_label(1, true), "\xE2\x98\x91  Insert Disc *_1_* [Alt+1]");
    // Disc 10 keeps both of its digits in the marked key and in the Alt hint, and it is shown
    // unticked.
    EXPECT_EQ(host::disc_item_label(10, false), "\xE2\x98\x90  Insert Disc *_10_* [Alt+10]");
    EXPECT_EQ(host::classify_link("https://a"), host::link_kind_t::web);
    EXPECT_EQ(host::classify_link("http:b"), host::link_kind_t::web);
    EXPECT_EQ(host::classify_link("mailto:c"), host::link_kind_t::mail);
    EXPECT_EQ(host::classify_link("Telemetry:Y"), host::link_kind_t::telemetry);
    EXPECT_EQ(host::classify_link("/home"), host::link_kind_t::path);
    EXPECT_EQ(host::classify_link("HTTPS://a"), host::link_kind_t::path);
}

} // namespace
