// Typing into a DOS program in the real window: Xvfb, SDL's X11 driver and
// the X server's XTEST extension, which makes key events as a keyboard
// would. The program (tests/host/guest/echo_keys.asm) echoes what it reads
// through DOS and writes it to a file when Return is typed. Skipped where
// Xvfb or the XTEST client library (libxtst6) is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "filesystem/collection.h"
#include "machine/dos.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/xtest_keys.h"
#include "tests/host/xvfb_rig.h"

namespace {

using namespace host_test;

TEST(XvfbTyping, KeysTypedInTheWindowReachTheDosProgram) {
    BRANOX_NEED_X_DISPLAY();
    xvfb_t xvfb;
    ASSERT_TRUE(xvfb.start());
    xtest_t keyboard;
    if (!keyboard.open(xvfb.display)) BRANOX_MISSING_REFERENCE("no XTEST client library (libxtst6)");
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    // The window's pixels go to the X server as they are, not through a GL
    // context: the system's GL library runs threads of its own, which the
    // thread checker cannot follow.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ASSERT_NO_FATAL_FAILURE(init_video("x11"));

    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / ("xvfb-typing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "c");
    const std::vector<uint8_t> program = machine_test::assemble_source(
        std::string(BRANOX_SOURCE_DIR) + "/tests/host/guest/echo_keys.asm", "xvfb_echo_keys");
    ASSERT_FALSE(program.empty());
    std::ofstream(folder / "c" / "ECHO.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));

    std::string echoed;
    std::mutex echoed_mutex;
    {
        qel::settings_t settings;
        {
            const qel::settings_section_t global(settings);
            global.set_int("window/bounds/x", 0);
            global.set_int("window/bounds/y", 0);
            global.set_int("window/bounds/width", 640);
            global.set_int("window/bounds/height", 480);
        }
        auto host = std::make_unique<scripted_host_t>("/opt/branox", (folder / "user").c_str(), nullptr, &settings);
        filesystem_collection_t mounts;
        auto machine = build_dos_machine(*host, mounts, folder / "c", 10);
        ASSERT_NE(machine, nullptr);
        log_type_t* out = machine->get_log_type("stdout");
        out->level = 2;
        out->output = [&](const char* text) {
            std::lock_guard lock(echoed_mutex);
            echoed += text;
        };
        ASSERT_TRUE(host->start(machine.get()));
        machine->dos->load_exe("C:\\ECHO.COM", "", "C:\\", {{"PATH", "C:\\"}});

        // Past the first quarter second (keys held from before the game),
        // and ten ticks after the window took the keyboard (SDL reads the
        // server's key map when it gains the focus, and a key already down
        // by then is not reported pressed again): "dos1", then Return. Each
        // key goes down on one tick and up on the next.
        const char* keys[] = {"d", "o", "s", "1", "Return"};
        size_t next = 0;
        int focused_at = 0;
        host->script = [&](int tick) {
            // With no window manager the keyboard follows the pointer.
            if (tick == 2) keyboard.move_pointer(320, 240);
            if (focused_at == 0) {
                if (SDL_GetKeyboardFocus() == host->sdl_window() && tick > 30) focused_at = tick;
                if (tick > 600) host->request_exit(false); // the window never got the keyboard
                return;
            }
            const int step = tick - focused_at - 10;
            if (step < 0) return;
            if (next < std::size(keys) && step % 2 == 0) keyboard.key(keys[next], true);
            if (next < std::size(keys) && step % 2 == 1) keyboard.key(keys[next++], false);
            if (tick > focused_at + 900) host->request_exit(false); // the program never finished
        };
        host_run_result_t result;
        host->run(result, "");
        EXPECT_EQ(result.error, "");
        EXPECT_NE(focused_at, 0) << "the window never had the keyboard";
        host->stop(true);
        machine.reset();
    }
    SDL_Quit();
    std::string saved;
    {
        std::ifstream in(folder / "c" / "ECHO.TXT", std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(saved, "dos1");
    EXPECT_EQ(echoed.substr(0, 4), "dos1");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
