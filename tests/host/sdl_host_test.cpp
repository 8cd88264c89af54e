/*
 * Exercises the SDL host on its own and with a small machine. Each test gets a fresh temporary
 * user folder and a host built on it. It then pumps SDL's event queue to see which user events the
 * host posts. The tests check folders, timing, message lines and boxes, mouse placement, console
 * counting, and a full start, run and stop of a machine. SetUp must come first because it starts
 * SDL and builds the host, and TearDown destroys the host before SDL_Quit and only then removes
 * the folder.
 */
#include "host/sdl_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/system.h"
#include "tests/machine/machine_rig.h"
#include "qel/exception.h"
#include "qel/settings.h"
#include "sdl_env.h"

namespace {

class SdlHostTest : public testing::Test {
protected:
    // SDL is started before the host is built, since the host registers its user events at
    // construction; flushing afterwards empties the queue so a test only takes events it caused.
    void SetUp() override {
        host_test::init_sdl(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
        // BRANOX_TEST_TMP, when set and non-empty, replaces the system temporary directory as the
        // base for the user folder.
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        // mkdtemp rewrites the six X's in place, so pattern holds the created folder's name
        // afterwards; if it fails the assertion ends SetUp and the test body is skipped.
        std::string pattern = (base / "sdl-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        user = pattern;
        host = std::make_unique<os_interface_sdl_base_t>("/opt/branox", user.c_str(), nullptr, &settings);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Resetting the host first lets it shut down while SDL is still initialised; the error code is
    // ignored so a folder that cannot be removed does not fail the test.
    void TearDown() override {
        host.reset();
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
    }
    // The next queued event of `type`, removed from the queue.
    bool take_event(uint32_t type, SDL_Event& event) {
        // SDL_PeepEvents only looks at what is already queued, so pumping first brings pending
        // events in; passing type as both bounds matches that one event type.
        SDL_PumpEvents();
        return SDL_PeepEvents(&event, 1, SDL_GETEVENT, type, type) == 1;
    }

    std::filesystem::path user;
    qel::settings_t settings;
    std::unique_ptr<os_interface_sdl_base_t> host;
};

TEST_F(SdlHostTest, ConstructionRegistersThreeUserEvents) {
    // The three event types differ from each other and lie in SDL's user event range.
    EXPECT_NE(host->present_event(), host->warp_event());
    EXPECT_NE(host->warp_event(), host->message_box_event());
    EXPECT_GE(host->present_event(), uint32_t(SDL_USEREVENT));
    EXPECT_EQ(host->program_folder(), "/opt/branox");
    EXPECT_EQ(host->user_folder(), user.string());
    // The install folder is made at construction.
    EXPECT_EQ(host->install_folder(), (user / "install").string());
    EXPECT_TRUE(std::filesystem::is_directory(user / "install"));
    EXPECT_EQ(host->tick_frequency(), SDL_GetPerformanceFrequency());
    EXPECT_EQ(host->backtrace(), "(No backtrace available.)");
    EXPECT_TRUE(host->game_search_roots().empty());
    // With no drive, MIDI backend or network service, these calls give their fallbacks: not a CD
    // drive, a null drive, a thrown string exception and HTTP status 408.
    EXPECT_FALSE(host->is_cd_drive("/dev/sr0"));
    EXPECT_EQ(host->open_cd_drive(nullptr, "D:"), nullptr);
    EXPECT_THROW(host->create_midi_port_backend(nullptr, false, "Port 1"), qel::string_exception_t);
    os_interface_sdl_base_t::http_result_t reply;
    EXPECT_EQ(host->http_request(reply, "https://example.invalid/", {}).status, 408);
    // The counts start at -1 so a sum of 0 proves joystick_caps wrote all three, and that no
    // joystick is open before start.
    int buttons = -1, hats = -1, axes = -1;
    host->joystick_caps(buttons, hats, axes);
    EXPECT_EQ(buttons + hats + axes, 0);
    // The host reaches the desktop only while a machine runs; none yet.
    EXPECT_EQ(host->machine(), nullptr);
    EXPECT_EQ(host->sdl_window(), nullptr);
}

TEST_F(SdlHostTest, TimeAdvancesAndAPauseWithoutAMachineEndsAtOnce) {
    uint64_t a = host->now();
    uint64_t b = host->now();
    EXPECT_LE(a, b);
    host->set_paused(true);
    host->throttle(os_interface_t::throttle_while_paused); // no machine running: nothing to wait for
    host->set_paused(false);
    // now() does not go backwards across the pause.
    EXPECT_GE(host->now(), b);
}

TEST_F(SdlHostTest, MessageLinesAndBoxes) {
    host->show_message(-1, 0, nullptr, "Use Alt+U or F12 to display menus while the game is running.");
    EXPECT_EQ(host->message_lines().line(0).text, "Use Alt+U or F12 to display menus while the game is running.");
    // Duration 0 is passed, so the expiry lands more than 3000 seconds' worth of ticks after the
    // current counter.
    EXPECT_GT(host->message_lines().line(0).expiry, SDL_GetPerformanceCounter() + 3000 * host->tick_frequency());
    // A null text clears line -1, which is index 0.
    host->show_message(-1, 0, nullptr, nullptr);
    EXPECT_FALSE(host->message_lines().line(0).visible);

    // Posting a box queues it and posts one message_box_event for the UI thread; taking that event
    // leaves the box queued.
    host->message_box("RESTART GAME?", "Restart?", "Restart", "Cancel", nullptr, {});
    SDL_Event event;
    EXPECT_TRUE(take_event(host->message_box_event(), event));
    EXPECT_TRUE(host->message_boxes().pending());

    // show_path and open_url report through the same queue, so boxes come out in posting order:
    // the restart box before the path box.
    host->show_path("/home/player/.branox/install");
    host::message_box_t box;
    host::message_box_queue_t::completion_t completion;
    ASSERT_TRUE(host->message_boxes().take(box, completion));
    EXPECT_EQ(box.title, "RESTART GAME?");
    ASSERT_TRUE(host->message_boxes().take(box, completion));
    EXPECT_EQ(box.title, "PATH LOCATION");
    EXPECT_EQ(box.text, "The location is:\n/home/player/.branox/install");

    // No browser can be opened here, so open_url queues an error box naming the URL.
    host->open_url("https://example.invalid/");
    ASSERT_TRUE(host->message_boxes().take(box, completion));
    EXPECT_EQ(box.title, "CAN'T OPEN BROWSER");
    EXPECT_EQ(box.text, "Failed to open the URL:\nhttps://example.invalid/");
}

// An installpath setting that cannot be created is kept as given; construction neither throws nor
// creates anything under it.
TEST_F(SdlHostTest, AnUnusableInstallFolderIsNotAnError) {
    qel::settings_t other;
    qel::settings_section_t(other).set_string("installpath", "/proc/no-such-place/install");
    os_interface_sdl_base_t second("/opt/branox", user.c_str(), nullptr, &other);
    EXPECT_EQ(second.install_folder(), "/proc/no-such-place/install");
    EXPECT_FALSE(std::filesystem::exists("/proc/no-such-place"));
}

TEST_F(SdlHostTest, ARectangleOffEveryDisplayGetsDisplayZero) {
    SDL_Rect zero{};
    // Display 0's usable bounds are read straight from SDL, to compare with the fallback for a
    // rectangle far off every display.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &zero), 0) << SDL_GetError();
    EXPECT_EQ(os_interface_sdl_base_t::display_bounds_for_rect({-9000, -9000, 10, 10}),
              (host::rect_t{zero.x, zero.y, zero.w, zero.h}));
}

TEST_F(SdlHostTest, PresentRequestsAreFoldedIntoOneEvent) {
    // Two requests before the UI thread has handled the first still produce only one present
    // event.
    host->request_present();
    host->request_present();
    SDL_Event event;
    EXPECT_TRUE(take_event(host->present_event(), event));
    EXPECT_FALSE(take_event(host->present_event(), event));
    host->handle_event(event); // the UI thread has drawn: the next request posts again
    host->request_present();
    EXPECT_TRUE(take_event(host->present_event(), event));
}

TEST_F(SdlHostTest, TheMouseIsPlacedInTheGameAreaAndWarpedByTheUiThread) {
    // No window: the default 640 x 480 bounds; the game manager's 320 x 240
    // frame at scale 2 fills them.
    EXPECT_EQ(host->game_rect(), (host::rect_t{0, 0, 640, 480}));
    // set_mouse takes fractions of the game rect: 0.5 x 640 = 320 and 0.25 x 480 = 120 travel in
    // data1 and data2 of a warp event for the UI thread to perform.
    host->set_mouse(0.5f, 0.25f);
    SDL_Event event;
    ASSERT_TRUE(take_event(host->warp_event(), event));
    EXPECT_EQ(int(reinterpret_cast<intptr_t>(event.user.data1)), 320);
    EXPECT_EQ(int(reinterpret_cast<intptr_t>(event.user.data2)), 120);
    host_mouse_state_t state;
    // The reading gives back the placed fractions without waiting for the warp, and no buttons are
    // held.
    host->get_mouse(state, false);
    EXPECT_FLOAT_EQ(state.x, 0.5f);
    EXPECT_FLOAT_EQ(state.y, 0.25f);
    EXPECT_EQ(state.buttons, 0u);
    host_joystick_state_t joystick;
    // buttons is preset to 7 so the zero read back shows get_joystick cleared it with no joystick
    // open.
    joystick.buttons = 7;
    host->get_joystick(joystick);
    EXPECT_EQ(joystick.buttons, 0u);
}

TEST_F(SdlHostTest, ReportsArePrintedAndCounted) {
    host->print("%d apples\n", 12);
    // print counts the formatted bytes: "12 apples\n" is 10.
    EXPECT_EQ(host->console().total(), 10u);
    host->warning("  Disk full\n");
    // warning trims the report, prefixes "WARNING: " and ends it with a newline: 9 + 9 + 1 = 19
    // bytes.
    EXPECT_EQ(host->console().total(), 10u + 19u); // "WARNING: Disk full\n"
    try {
        // fatal throws with the trimmed message and also prints it after "FATAL ERROR: " with a
        // newline: 13 + 22 + 1 = 36 bytes.
        host->fatal("Unimplemented: %s\n", "INT 2Fh");
        FAIL() << "fatal returned";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Unimplemented: INT 2Fh");
    }
    EXPECT_EQ(host->console().total(), 10u + 19u + 36u); // "FATAL ERROR: Unimplemented: INT 2Fh\n"
    // delivered starts true, so the false seen right after the call shows the callback already ran
    // and reported failure.
    bool delivered = true;
    host->post_feedback("report", [&](bool ok) { delivered = ok; });
    EXPECT_FALSE(delivered);
}

// A whole game's life on the host: start opens the window, joystick and
// audio device; run drives the machine on its own thread beside the UI loop
// until it ends; stop closes everything and saves the settings.
TEST_F(SdlHostTest, AMachineRunsOnItsThreadBesideTheUiLoop) {
    // A one-MIPS BIOS machine; each call of service 0xE9 appends the low byte of register 0 to
    // written.
    machine_config_t config;
    config.host = host.get();
    config.osenv = osenv_t::bios;
    config.mips = 1;
    auto machine = std::make_unique<system_t>(config);
    std::string written;
    machine->register_service(0xE9, [&] { written += char(machine->cpu->regs[0] & 0xFF); });

    // The assembled "hello" program is loaded at offset 0x100 in real mode; an empty result means
    // assembly failed.
    std::vector<uint8_t> program = machine_test::assemble("hello");
    ASSERT_FALSE(program.empty());
    machine_test::load_real_mode(*machine->cpu, program, 0x100);

    ASSERT_TRUE(host->start(machine.get()));
    EXPECT_EQ(host->machine(), machine.get());
    EXPECT_NE(host->sdl_window(), nullptr);
    host_run_result_t result;
    // The error is preset so the test can see run clear it; run returns only when the machine
    // ends, after which the host no longer holds the machine.
    result.error = "left over";
    host->run(result, "");
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(result.restart_requested);
    EXPECT_EQ(written, "Hello\n");
    EXPECT_EQ(host->machine(), nullptr);
    // stop(true) saves the settings, among them the window width 640 under the uionly section.
    host->stop(true);
    EXPECT_STREQ(qel::settings_section_t(settings, "uionly").get_string("window/bounds/width", nullptr), "640");
    // The machine is destroyed only after the host has stopped using it.
    machine.reset();
}

} // namespace
