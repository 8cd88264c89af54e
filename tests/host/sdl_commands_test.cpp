// Hot keys and host commands with a DOS machine on the desktop host: each
// hot key reaches its command (or, when the host has nothing for it, the
// game), the exit and restart prompts and what their buttons do, the quit
// that follows a window close, pause, the display toggles, the window's
// scale steps, auto-pause and the window settings that a new window finds.
// Expected scan codes are IBM PC set-1 codes written out by hand; sizes are
// worked out by hand from the frame (320 x 200 shown as 320 x 240) and the
// display's usable bounds.
#include <algorithm>
#include <chrono>

#include "host/host_commands.h"
#include "host/hot_keys.h"
#include "host/title_statistics.h"
#include "host/volume.h"
#include "audio/mixer.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/input_rig.h"

namespace {

using host_test::input_rig_t;
using bytes_t = std::vector<uint8_t>;

// Left Alt's set-1 make code and its break code, which is the make code with bit 7 set (0x38 |
// 0x80 = 0xB8); the host-key cases below press left Alt first, so these two bytes bracket what the
// game sees.
constexpr uint8_t alt_make = 0x38, alt_break = 0xB8;

// --- The table alone ----------------------------------------------------------

struct map_case_t {
    SDL_Keycode key;
    uint16_t modifiers;
    // The command map_hot_key is expected to return, 0 where the key and modifiers map to no
    // command.
    int32_t command;
    // The statistics page the key is expected to select, 0 where it selects none; no row expects
    // both a command and a page.
    uint8_t statistics;
};

// Checks the mapping alone, without a host, comparing both fields of map_hot_key's result for each
// row. Extra Ctrl and Shift on F12 still map to the same command, Shift added to Alt turns A and V
// from commands into statistics pages, and Alt+B maps to nothing unless Shift is also down.
TEST(HotKeyTable, KeysWithAltAndF12) {
    const map_case_t cases[] = {
        {SDLK_F12, KMOD_NONE, 4096, 0},
        {SDLK_F12, KMOD_LCTRL | KMOD_LSHIFT, 4096, 0},
        {SDLK_BACKSPACE, KMOD_LALT, 4208, 0},
        {SDLK_RETURN, KMOD_LALT, 4216, 0},
        {SDLK_KP_ENTER, KMOD_RALT, 4216, 0},
        {SDLK_MINUS, KMOD_LALT, 4218, 0},
        {SDLK_EQUALS, KMOD_LALT, 4217, 0},
        {SDLK_1, KMOD_LALT, 4535, 0},
        {SDLK_9, KMOD_RALT, 4543, 0},
        {SDLK_a, KMOD_LALT, 4214, 0},
        {SDLK_a, KMOD_LALT | KMOD_RSHIFT, 0, host::statistics_audio},
        {SDLK_b, KMOD_LALT, 0, 0},
        {SDLK_b, KMOD_LALT | KMOD_LSHIFT, 0, host::statistics_cpu},
        {SDLK_c, KMOD_LALT, 4204, 0},
        {SDLK_f, KMOD_LALT, 4203, 0},
        {SDLK_i, KMOD_LALT, 4215, 0},
        {SDLK_o, KMOD_LALT, 4097, 0},
        {SDLK_p, KMOD_LALT, 4206, 0},
        {SDLK_s, KMOD_LALT, 4213, 0},
        {SDLK_u, KMOD_LALT, 4096, 0},
        {SDLK_v, KMOD_LALT, 4098, 0},
        {SDLK_v, KMOD_LALT | KMOD_LSHIFT, 0, host::statistics_video},
        {SDLK_x, KMOD_LALT, 4210, 0},
        {SDLK_F4, KMOD_RALT, 4210, 0},
        // Not hot keys.
        {SDLK_q, KMOD_LALT, 0, 0},
        {SDLK_0, KMOD_LALT, 0, 0},
        {SDLK_p, KMOD_NONE, 0, 0},
        {SDLK_x, KMOD_LCTRL, 0, 0},
        {SDLK_RETURN, KMOD_LSHIFT, 0, 0},
    };
    for (const map_case_t& c : cases) {
        const host::hot_key_t hot = host::map_hot_key(c.key, c.modifiers);
        // The key's name and modifier mask go into the failure message so that a failing row can
        // be found in the table.
        EXPECT_EQ(hot.command, c.command) << SDL_GetKeyName(c.key) << " with modifiers " << c.modifiers;
        EXPECT_EQ(hot.statistics, c.statistics) << SDL_GetKeyName(c.key) << " with modifiers " << c.modifiers;
    }
}

// Feeds step_statistics a run of page keys starting from the off state and checks page and level
// after each key. The CPU page runs through levels 0 to 2, video through 0 to 3 and audio through
// 0 to 1, and one more press of the same key turns the page off.
TEST(HotKeyTable, StatisticsPagesStepThroughTheirLevelsAndOff) {
    struct step_t {
        uint8_t key;
        uint8_t page, level; // after the key
    };
    const step_t steps[] = {
        {host::statistics_cpu, host::statistics_cpu, 0},     {host::statistics_cpu, host::statistics_cpu, 1},
        {host::statistics_cpu, host::statistics_cpu, 2},     {host::statistics_cpu, host::statistics_off, 0},
        {host::statistics_video, host::statistics_video, 0}, {host::statistics_video, host::statistics_video, 1},
        {host::statistics_video, host::statistics_video, 2}, {host::statistics_video, host::statistics_video, 3},
        {host::statistics_video, host::statistics_off, 0},   {host::statistics_audio, host::statistics_audio, 0},
        {host::statistics_audio, host::statistics_audio, 1}, {host::statistics_audio, host::statistics_off, 0},
        // Another page's key starts that page from its first level.
        {host::statistics_cpu, host::statistics_cpu, 0},     {host::statistics_cpu, host::statistics_cpu, 1},
        {host::statistics_audio, host::statistics_audio, 0},
    };
    // Off with level 0 is the starting state before any statistics key has been pressed.
    uint8_t page = host::statistics_off, level = 0;
    int i = 0;
    for (const step_t& s : steps) {
        // page and level are updated in place, so each row's expectation builds on the state the
        // previous row left.
        host::step_statistics(s.key, page, level);
        EXPECT_EQ(page, s.page) << "step " << i;
        EXPECT_EQ(level, s.level) << "step " << i;
        ++i;
    }
}

// --- Hot keys on the host ------------------------------------------------------

using HotKeyTest = input_rig_t;

struct host_key_case_t {
    SDL_Scancode scancode;
    uint16_t modifiers;
    int32_t command; // 0: the key is the game's
    // For a key the game gets, its break code is derived from the last byte of this, so each row
    // holds a single one-byte code.
    bytes_t make;    // the key's make code, when the game gets it
};

// Each case presses left Alt, then the case's key with its modifiers, then releases both, checking
// the recorded commands and the bytes the game took at each stage. A hot key's command fires on
// the press, and the keys that are not hot keys (Alt+Q, Alt+B, the Shift+Alt statistics key, and
// Alt+F, Alt+C and Alt+2 for this game) reach the game unchanged.
TEST_F(HotKeyTest, EachHotKeyReachesItsCommandOrElseTheGame) {
    host->pass_on = false;
    const host_key_case_t cases[] = {
        {SDL_SCANCODE_BACKSPACE, KMOD_LALT, 4208, {}},
        {SDL_SCANCODE_RETURN, KMOD_LALT, 4216, {}},
        {SDL_SCANCODE_KP_ENTER, KMOD_LALT, 4216, {}},
        {SDL_SCANCODE_MINUS, KMOD_LALT, 4218, {}},
        {SDL_SCANCODE_EQUALS, KMOD_LALT, 4217, {}},
        {SDL_SCANCODE_A, KMOD_LALT, 4214, {}},
        {SDL_SCANCODE_I, KMOD_LALT, 4215, {}},
        {SDL_SCANCODE_P, KMOD_LALT, 4206, {}},
        {SDL_SCANCODE_S, KMOD_RALT, 4213, {}},
        {SDL_SCANCODE_X, KMOD_LALT, 4210, {}},
        {SDL_SCANCODE_F4, KMOD_LALT, 4210, {}},
        {SDL_SCANCODE_V, KMOD_LALT, 4098, {}},
        // Alt+Q is no hot key; Alt+B only with Shift; the statistics keys go
        // on to the game.
        {SDL_SCANCODE_Q, KMOD_LALT, 0, {0x10}},
        {SDL_SCANCODE_B, KMOD_LALT, 0, {0x30}},
        {SDL_SCANCODE_V, KMOD_LALT | KMOD_LSHIFT, 0, {0x2F}},
        {SDL_SCANCODE_F12, KMOD_LALT, 4096, {}},
        {SDL_SCANCODE_F12, KMOD_NONE, 4096, {}},
        {SDL_SCANCODE_U, KMOD_LALT, 4096, {}},
        {SDL_SCANCODE_O, KMOD_LALT, 4097, {}},
        // A game without media menus or a second disc keeps Alt+F, Alt+C
        // and the disc keys.
        {SDL_SCANCODE_F, KMOD_LALT, 0, {0x21}},
        {SDL_SCANCODE_C, KMOD_LALT, 0, {0x2E}},
        {SDL_SCANCODE_2, KMOD_LALT, 0, {0x03}},
    };
    for (const host_key_case_t& c : cases) {
        const std::string name = SDL_GetScancodeName(c.scancode);
        // Commands are cleared for each case so that the expectation sees only the command this
        // key produced.
        host->commands.clear();
        key(SDL_SCANCODE_LALT, true, 0, KMOD_LALT);
        // Alt alone is no hot key, so the game gets its make code before the second key decides
        // anything.
        EXPECT_EQ(taken(), bytes_t{alt_make}) << name;
        key(c.scancode, true, 0, c.modifiers);
        if (c.command != 0) {
            EXPECT_EQ(host->commands, std::vector<int32_t>{c.command}) << name;
            // The game hears Alt go up and never sees the key.
            EXPECT_EQ(taken(), bytes_t{alt_break}) << name;
            key(c.scancode, false, 0, c.modifiers);
            key(SDL_SCANCODE_LALT, false);
            // Both releases are swallowed: the key's because the game never saw it pressed, and
            // Alt's because its break was already sent when the command fired.
            EXPECT_EQ(taken(), bytes_t{}) << name;
        } else {
            EXPECT_EQ(host->commands, std::vector<int32_t>{}) << name;
            EXPECT_EQ(taken(), c.make) << name;
            key(c.scancode, false, 0, c.modifiers);
            key(SDL_SCANCODE_LALT, false);
            // The expected bytes are the key's break (the make code with bit 7 set, so 0x10 for Q
            // becomes 0x90) and then Alt's 0xB8, in the order in which the keys are released.
            bytes_t released = c.make;
            released.back() |= 0x80;
            released.push_back(alt_break);
            EXPECT_EQ(taken(), released) << name;
        }
    }
}

// Shift+Alt+B shows the CPU page and steps its level. Shift+Alt+V switches to the video page at
// level 0, and three presses of Shift+Alt+A take the audio page through levels 0 and 1 and then
// off.
TEST_F(HotKeyTest, StatisticsKeysStepTheTitlesPages) {
    const uint16_t shift_alt = KMOD_LALT | KMOD_LSHIFT;
    alt_tap(SDL_SCANCODE_B, shift_alt);
    EXPECT_EQ(host->shown_statistics_page(), host::statistics_cpu);
    EXPECT_EQ(host->shown_statistics_level(), 0);
    alt_tap(SDL_SCANCODE_B, shift_alt);
    EXPECT_EQ(host->shown_statistics_level(), 1);
    alt_tap(SDL_SCANCODE_V, shift_alt);
    EXPECT_EQ(host->shown_statistics_page(), host::statistics_video);
    EXPECT_EQ(host->shown_statistics_level(), 0);
    // While a page is shown, the title starts with that page's name.
    EXPECT_EQ(host->build_title().substr(0, 7), "Video: ");
    alt_tap(SDL_SCANCODE_A, shift_alt);
    alt_tap(SDL_SCANCODE_A, shift_alt);
    alt_tap(SDL_SCANCODE_A, shift_alt);
    EXPECT_EQ(host->shown_statistics_page(), host::statistics_off);
    // With no page shown, the title is the plain name with nothing added.
    EXPECT_EQ(host->build_title(), "BRANOX");
}

TEST_F(HotKeyTest, AltPPausesAndTheNextKeyResumesUntyped) {
    alt_tap(SDL_SCANCODE_P);
    EXPECT_TRUE(host->is_paused());
    EXPECT_EQ(host->message_lines().line(1).text, "Game Paused. Press any key to resume.");
    // Discards the bytes from Alt and the hot key so that the next check sees only what the
    // resuming key sent.
    taken();
    tap(SDL_SCANCODE_K);
    EXPECT_FALSE(host->is_paused());
    // Neither the make nor the break of the key that resumed reaches the game.
    EXPECT_EQ(taken(), bytes_t{});
    // The command pauses only while the game has the keys: a box holds them.
    host->show_message_box("BOX", "text", "*_O_*K", 'o', nullptr, 0, {});
    host->on_command(host::command_pause);
    // O answers the box's one button; once the box is closed, the game must not be left paused by
    // the command given while the box was open.
    tap(SDL_SCANCODE_O);
    EXPECT_FALSE(host->is_paused()) << "the pause outlived the box";
}

// --- Exit, restart and the quit after a close -----------------------------------

using ExitPromptTest = input_rig_t;

// Shared check of the exit prompt's title, message and two button labels. An ASSERT failure here
// returns only from this helper, so the calling test goes on to its next expectation.
void expect_exit_prompt(const ui_messagebox_t* box) {
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title.text, "EXIT GAME?");
    EXPECT_EQ(box->message.text, "Exiting will lose any unsaved progress. Are you sure you want to exit now?");
    EXPECT_EQ(box->buttons[0].label.text, "E*_x_*it");
    EXPECT_EQ(box->buttons[1].label.text, "*_C_*ancel");
}

// Alt+X opens one prompt and pauses the game; C picks Cancel, which closes the box, unpauses the
// game and leaves the machine running.
TEST_F(ExitPromptTest, AltXAsksAndCancelKeepsTheGame) {
    alt_tap(SDL_SCANCODE_X);
    ASSERT_EQ(host->message_box_count(), 1u);
    expect_exit_prompt(host->top_message_box());
    EXPECT_TRUE(host->is_paused());
    tap(SDL_SCANCODE_C);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_FALSE(host->is_paused());
    EXPECT_EQ(machine->run_state.load(), system_t::state_running);
    // Escape chooses the last button, Cancel, too.
    host->forget_exit_prompt();
    // Alt+F4 maps to the same command as Alt+X in both tables above, so it opens the same prompt.
    alt_tap(SDL_SCANCODE_F4);
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(machine->run_state.load(), system_t::state_running);
}

// X picks Exit: the box closes and the machine's run state becomes exit requested, with no restart
// pending.
TEST_F(ExitPromptTest, ExitEndsTheGame) {
    alt_tap(SDL_SCANCODE_X);
    tap(SDL_SCANCODE_X);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(machine->run_state.load(), system_t::state_exit_requested);
    EXPECT_FALSE(host->restart_pending());
    EXPECT_EQ(host->message_lines().line(1).text, "Exiting\xE2\x80\xA6");
}

TEST_F(ExitPromptTest, RestartAsksAndRestarts) {
    host->on_command(host::command_restart);
    ASSERT_EQ(host->message_box_count(), 1u);
    const ui_messagebox_t* box = host->top_message_box();
    EXPECT_EQ(box->title.text, "RESTART GAME?");
    EXPECT_EQ(box->message.text,
              "Restarting will lose any unsaved progress. Are you sure you want to restart now?");
    EXPECT_EQ(box->buttons[0].label.text, "*_R_*estart");
    tap(SDL_SCANCODE_C);
    EXPECT_EQ(machine->run_state.load(), system_t::state_running);
    host->on_command(host::command_restart);
    tap(SDL_SCANCODE_RETURN); // Restart is selected first
    EXPECT_EQ(machine->run_state.load(), system_t::state_exit_requested);
    EXPECT_TRUE(host->restart_pending());
    EXPECT_EQ(host->message_lines().line(1).text, "Restarting\xE2\x80\xA6");
}

// While the game runs, handle_event answers SDL_QUIT with false and opens the exit prompt. After
// request_exit it still answers false, and only after stop(true) has run does it return true,
// which ends the event loop.
TEST_F(ExitPromptTest, AQuitAsksTheRunningGameAndEndsTheLoopWithoutOne) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(host->handle_event(quit));
    expect_exit_prompt(host->top_message_box());
    EXPECT_EQ(machine->run_state.load(), system_t::state_running);
    // A game already on its way out waits for its own end.
    machine->request_exit(system_t::state_exit_requested);
    EXPECT_FALSE(host->handle_event(quit));
    host->stop(true);
    EXPECT_TRUE(host->handle_event(quit));
}

TEST_F(ExitPromptTest, TheQuitAfterTheWindowManagersCloseIsIgnoredOnce) {
    // A second close at once asks no second time. "At once" is a quarter
    // second of real time: a pair that a busy machine spread wider than
    // that is answered and tried again.
    bool together = false;
    // At most 20 attempts; an attempt whose two closes were delivered too far apart is cancelled
    // and retried.
    for (int attempt = 0; attempt < 20 && !together; ++attempt) {
        // Cancels whatever prompts the previous attempt left open, with up to four taps of C.
        for (int box = 0; box < 4 && host->message_box_count() > 0; ++box)
            tap(SDL_SCANCODE_C);
        ASSERT_EQ(host->message_box_count(), 0u) << "Cancel left a prompt";
        host->forget_exit_prompt();
        const auto start = std::chrono::steady_clock::now();
        window_event(SDL_WINDOWEVENT_CLOSE);
        window_event(SDL_WINDOWEVENT_CLOSE);
        // The test's own window is 200 ms, tighter than the host's quarter second, so any pair the
        // test counts as together is also together for the host.
        together = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200);
    }
    ASSERT_TRUE(together) << "no two closes came within a fifth of a second in 20 tries";
    // Two closes in quick succession give one prompt.
    ASSERT_EQ(host->message_box_count(), 1u);
    expect_exit_prompt(host->top_message_box());
    host->forget_exit_prompt();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit); // the one SDL adds to the close
    EXPECT_EQ(host->message_box_count(), 1u) << "the quit after the close asked again";
    push(quit); // a later quit asks
    EXPECT_EQ(host->message_box_count(), 2u);
}

TEST_F(ExitPromptTest, TheExitCommandsOwnCloseLeavesTheNextQuitAlone) {
    // The exit command does not open the prompt itself; it produces a close event, and the prompt
    // appears only when pump() dispatches that event.
    host->on_command(host::command_exit);
    EXPECT_EQ(host->message_box_count(), 0u) << "the prompt comes with the close event";
    pump();
    ASSERT_EQ(host->message_box_count(), 1u);
    expect_exit_prompt(host->top_message_box());
    host->forget_exit_prompt();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Because the close came from the command rather than the window manager, this quit is not
    // treated as the one that follows a close, and it opens a second prompt.
    push(quit);
    EXPECT_EQ(host->message_box_count(), 2u) << "a quit no close announced was ignored";
}

// --- Display options and the window's scale ------------------------------------

using DisplayCommandTest = input_rig_t;

// Reads a string from the named section, or from the top level when section is null, and returns
// "(none)" when the key is absent so that a failing comparison prints a readable value.
std::string stored(qel::settings_t& settings, const char* section, const char* key) {
    const qel::settings_section_t s = section != nullptr ? qel::settings_section_t(settings, section)
                                                         : qel::settings_section_t(settings);
    const char* value = s.get_string(key, nullptr);
    return value != nullptr ? value : "(none)";
}

host::rect_t window_size(os_interface_sdl_base_t& host) {
    host::rect_t r;
    // Only width and height come from SDL; x and y keep rect_t's defaults, which the expectations
    // below compare with 0.
    SDL_GetWindowSize(host.sdl_window(), &r.width, &r.height);
    return r;
}

TEST_F(DisplayCommandTest, TogglesAreStoredAndReported) {
    alt_tap(SDL_SCANCODE_S);
    EXPECT_TRUE(host->window_settings.smoothing);
    EXPECT_EQ(host->message_lines().line(0).text, "Graphics Smoothing Enabled");
    EXPECT_EQ(stored(settings, "uionly", "window/smoothing"), "true");
    EXPECT_EQ(stored(settings, nullptr, "window/smoothing"), "true") << "a running game writes global too";
    alt_tap(SDL_SCANCODE_S);
    EXPECT_EQ(host->message_lines().line(0).text, "Graphics Smoothing Disabled");
    EXPECT_EQ(stored(settings, "uionly", "window/smoothing"), "false");

    alt_tap(SDL_SCANCODE_I);
    EXPECT_FALSE(host->window_settings.integral);
    EXPECT_EQ(host->message_lines().line(0).text, "Integral Video Scaling Disabled");
    EXPECT_EQ(stored(settings, "uionly", "window/integral"), "false");
    alt_tap(SDL_SCANCODE_I);
    EXPECT_EQ(host->message_lines().line(0).text, "Integral Video Scaling Enabled");

    // Auto-pause has no hot key here and is toggled through its command.
    host->on_command(host::command_toggle_auto_pause);
    EXPECT_TRUE(host->window_settings.auto_pause);
    EXPECT_EQ(stored(settings, "uionly", "window/autopause"), "true");
}

// The window's height follows the aspect setting at the current scale of 2: the uncorrected height
// is 200 x 2 = 400 and the corrected height is 240 x 2 = 480, while the width stays 640.
TEST_F(DisplayCommandTest, AspectCorrectionReshapesAWindowThatFittedThePicture) {
    // 320 x 200 shown as 320 x 240 at twice its size fills 640 x 480.
    ASSERT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 480}));
    alt_tap(SDL_SCANCODE_A);
    EXPECT_FALSE(host->window_settings.fixed_aspect);
    EXPECT_EQ(host->message_lines().line(0).text, "Uncorrected Aspect Ratio");
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 400})) << "640 x 200 / 320";
    EXPECT_EQ(stored(settings, "uionly", "window/fixaspect"), "false");
    alt_tap(SDL_SCANCODE_A);
    EXPECT_TRUE(host->window_settings.fixed_aspect);
    EXPECT_EQ(host->message_lines().line(0).text, "Corrected Aspect Ratio");
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 480})) << "640 x 240 / 320";
}

TEST_F(DisplayCommandTest, ScaleStepsStayBetweenTwoAndWhatTheDisplayHolds) {
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    // The picture is 320 x 240 at scale 1; the window has no borders here.
    const int largest = std::max(2, std::min((usable.h + 2) / 240, (usable.w + 2) / 320));
    ASSERT_GE(largest, 3) << "the display is too small for the test";

    // One step up from scale 2 is scale 3, which is 960 x 720; the new width is stored at once.
    alt_tap(SDL_SCANCODE_EQUALS);
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 960, 720}));
    // The literal is split after the escape because a C++ hex escape takes every following hex
    // digit, so "\x97720" would be read as one escape.
    EXPECT_EQ(host->message_lines().line(0).text, "Scaling 960\xC3\x97" "720 (3\xC3\x97)");
    EXPECT_EQ(stored(settings, "uionly", "window/bounds/width"), "960");
    // This loop makes largest - 1 more presses, two more than needed to reach largest, so the
    // window must stop at the largest scale that fits.
    for (int i = 3; i < largest + 2; ++i) alt_tap(SDL_SCANCODE_EQUALS);
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 320 * largest, 240 * largest})) << "grown past the display";
    // largest + 2 presses of Minus is more than is needed to reach 2, so the window must stop at
    // scale 2.
    for (int i = 0; i < largest + 2; ++i) alt_tap(SDL_SCANCODE_MINUS);
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 480})) << "shrunk below scale 2";
    EXPECT_EQ(host->message_lines().line(0).text, "Scaling 640\xC3\x97" "480 (2\xC3\x97)");

    // A window a little wider than scale 2 shrinks to scale 2, not 1.
    SDL_SetWindowSize(host->sdl_window(), 700, 520);
    // Sends the size-change event so that the host learns the window's new, non-whole size before
    // the next step.
    window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 700);
    alt_tap(SDL_SCANCODE_MINUS);
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 480}));
}

TEST_F(DisplayCommandTest, FullScreenStepsTheLargestScaleInstead) {
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    const int largest = std::max(2, std::min((usable.h + 2) / 240, (usable.w + 2) / 320));
    ASSERT_GE(largest, 3) << "the display is too small for the test";

    // Alt+Enter enters full screen, and the mode is stored at once.
    alt_tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(host->full_screen());
    EXPECT_EQ(stored(settings, "uionly", "window/fullscreen"), "true");
    // No limit, and growing past what fits keeps none.
    alt_tap(SDL_SCANCODE_EQUALS);
    // In full screen, Alt+= steps the largest scale rather than the window size, and scale_max 0
    // stands for no limit.
    EXPECT_EQ(host->window_settings.scale_max, 0);
    // Shrinking sets one below what fits, then steps on down to 2.
    alt_tap(SDL_SCANCODE_MINUS);
    // With largest 4, for example, the first Minus gives 3, and the loop of 4 more presses stops
    // at 2.
    EXPECT_EQ(host->window_settings.scale_max, largest - 1);
    EXPECT_EQ(stored(settings, "uionly", "window/scalemax"), std::to_string(largest - 1));
    for (int i = 0; i < largest; ++i) alt_tap(SDL_SCANCODE_MINUS);
    EXPECT_EQ(host->window_settings.scale_max, 2);

    alt_tap(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(host->full_screen());
    // Leaving full screen restores the windowed bounds from before, 640 x 480, whatever scale_max
    // became.
    EXPECT_EQ(window_size(*host), (host::rect_t{0, 0, 640, 480})) << "back at the windowed bounds";
    EXPECT_EQ(stored(settings, "uionly", "window/fullscreen"), "false");
}

// --- Auto-pause --------------------------------------------------------------------

using AutoPauseTest = input_rig_t;

// The pause follows the focus only when ui_tick runs, not when the window event arrives, so each
// check comes after a tick.
TEST_F(AutoPauseTest, AGameInTheBackgroundPausesOnlyWhenAsked) {
    // Off (nothing stored): a window in the background keeps running.
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    taken(); // the game takes the releases the window change sent
    host->ui_tick();
    EXPECT_FALSE(host->is_paused());
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);

    host->on_command(host::command_toggle_auto_pause);
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    taken();
    host->ui_tick();
    EXPECT_TRUE(host->is_paused());
    // auto_paused tells this pause apart from one the user chose, and it ends on its own when
    // focus returns.
    EXPECT_TRUE(host->auto_paused());
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    taken();
    host->ui_tick();
    EXPECT_FALSE(host->is_paused());

    // Minimised counts as the background too.
    window_event(SDL_WINDOWEVENT_MINIMIZED);
    taken();
    host->ui_tick();
    EXPECT_TRUE(host->is_paused());
    window_event(SDL_WINDOWEVENT_RESTORED);
    taken();
    host->ui_tick();
    EXPECT_FALSE(host->is_paused());
}

TEST_F(AutoPauseTest, AKeyOnItsWayToTheGameHoldsThePauseBack) {
    host->on_command(host::command_toggle_auto_pause);
    // The key's make code is handed to the keyboard controller, but taken() has not yet read it.
    key(SDL_SCANCODE_A, true); // handed over, not yet taken by the game
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    host->ui_tick();
    // While the game has a byte still to read, losing focus does not pause it.
    EXPECT_FALSE(host->is_paused());
    // The game takes the key and the release focus loss sent; the one
    // offered at port 60h is still waiting for it.
    taken();
    // pop_byte is called until it returns 0, emptying the controller, so that the next tick finds
    // nothing left for the game.
    while (machine->keyboard->pop_byte() != 0) {
    }
    host->ui_tick();
    EXPECT_TRUE(host->is_paused());
}

// --- Volume ---------------------------------------------------------------------

TEST(VolumeLevels, GainsStepsAndGlyphs) {
    // 4 dB a level: 10^(-0.2 x (10 - level)), worked out by hand.
    EXPECT_EQ(host::volume_gain(0), 0.0f);
    // Level 10 is exactly unity gain and level 0 is exact silence; the formula alone would give
    // 10^-2 = 0.01 at level 0.
    EXPECT_EQ(host::volume_gain(10), 1.0f);
    // Level 9: 10^(-0.2 x 1) = 0.6309573. Level 5: 10^-1 = 0.1. Level 1: 10^-1.8 = 0.0158489.
    EXPECT_NEAR(host::volume_gain(9), 0.6309573f, 1e-6);
    EXPECT_NEAR(host::volume_gain(5), 0.1f, 1e-7);
    EXPECT_NEAR(host::volume_gain(1), 0.0158489f, 1e-7);

    struct step_case_t {
        int level, delta;
        bool wrap;
        int expected;
    };
    // With wrap on, stepping past 10 goes round to 0 and stepping below 0 goes round to 10; with
    // wrap off, the level is clamped at the ends. A level of -1, which lies outside 0 to 10, steps
    // to 0.
    const step_case_t steps[] = {
        {10, +1, true, 0}, {10, +1, false, 10}, {0, -1, true, 10}, {0, -1, false, 0},
        {5, +1, false, 6}, {5, -1, true, 4},    {-1, +1, true, 0}, // a value that was no gauge
    };
    for (const step_case_t& c : steps)
        EXPECT_EQ(host::step_volume_level(c.level, c.delta, c.wrap), c.expected)
            << c.level << " by " << c.delta << (c.wrap ? " wrapping" : "");

    EXPECT_EQ(host::volume_glyph(0), "\xEE\xA0\x81");  // U+E801
    EXPECT_EQ(host::volume_glyph(10), "\xEE\xA0\x8B"); // U+E80B
    // Levels above 10 show the glyph for level 10.
    EXPECT_EQ(host::volume_glyph(14), host::volume_glyph(10));
    // volume_glyph_level reverses volume_glyph for each level from 0 to 10.
    for (int level = 0; level <= 10; ++level)
        EXPECT_EQ(host::volume_glyph_level(host::volume_glyph(level).c_str()), level);
    // Empty input, a cut-off sequence, the character just past the last gauge and a menu tick box
    // all give -1.
    EXPECT_EQ(host::volume_glyph_level(""), -1);
    EXPECT_EQ(host::volume_glyph_level("\xEE"), -1);
    EXPECT_EQ(host::volume_glyph_level("\xEE\xA0\x8C"), -1); // U+E80C, past the gauges
    EXPECT_EQ(host::volume_glyph_level(ui_menu_t::ticked_box), -1);
}

using VolumeTest = input_rig_t;

// Alt+V opens the volume controls as the top menu without pausing the game, with the master gauge
// selected first. Left and Right move the master level by one, clamped to 0 to 10; each change
// reaches the mixer's gain, the gauge's glyph and the stored setting, and Return steps the level
// up with wrap.
TEST_F(VolumeTest, TheGaugesStepClampAndWrapWhileTheGamePlaysOn) {
    ASSERT_NE(machine->mixer, nullptr);
    alt_tap(SDL_SCANCODE_V);
    ASSERT_NE(host->volume_controls(), nullptr);
    ASSERT_EQ(host->top_menu(), host->volume_controls());
    EXPECT_FALSE(host->is_paused()) << "the game stops under the volume controls";
    EXPECT_EQ(host->overlay().selected_id(), host::command_volume_master);
    const ui_menu_item_t* master = nullptr;
    for (const auto& item : host->volume_controls()->items) {
        if (item->id == host::command_volume_master) master = item.get();
        // No MIDI device: no MIDI gauge.
        if (item->id == host::command_volume_midi) EXPECT_FALSE(item->visible);
    }
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->value.text, host::volume_glyph(10));
    taken();

    tap(SDL_SCANCODE_LEFT);
    EXPECT_EQ(host->window_settings.volume_master, 9);
    EXPECT_EQ(master->value.text, host::volume_glyph(9));
    // The mixer's gain is volume_gain(9).
    EXPECT_NEAR(machine->mixer->master_gain.load(), 0.6309573f, 1e-6);
    EXPECT_EQ(stored(settings, "uionly", "volume/master"), "9");
    for (int i = 0; i < 3; ++i) tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(host->window_settings.volume_master, 10) << "Right stops at 10";
    for (int i = 0; i < 12; ++i) tap(SDL_SCANCODE_LEFT);
    EXPECT_EQ(host->window_settings.volume_master, 0) << "Left stops at 0";
    EXPECT_EQ(machine->mixer->master_gain.load(), 0.0f);
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_RIGHT);
    // Two steps up from 0 give level 2.
    EXPECT_EQ(host->window_settings.volume_master, 2);
    // Choosing the gauge turns it up, and from 10 round to silence.
    for (int i = 0; i < 8; ++i) tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(host->window_settings.volume_master, 10);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(host->window_settings.volume_master, 0);
    EXPECT_EQ(machine->mixer->master_gain.load(), 0.0f);
    // The arrows and Return went to the menu; none of their codes reached the game.
    EXPECT_EQ(taken(), bytes_t{}) << "the menu's keys reached the game";
    tap(SDL_SCANCODE_ESCAPE);
    // Escape closes the volume menu, leaving no menu open.
    EXPECT_EQ(host->menu_count(), 0u);
}

// --- Window settings a new window finds ------------------------------------------

using WindowRestoreTest = input_rig_t;

TEST_F(WindowRestoreTest, BoundsAndModeComeBackInTheNextWindow) {
    SDL_SetWindowPosition(host->sdl_window(), 30, 40);
    window_event(SDL_WINDOWEVENT_MOVED);
    // One scale step gives 960 x 720, and this step also stores the window's bounds, including the
    // position set above.
    alt_tap(SDL_SCANCODE_EQUALS);
    EXPECT_EQ(stored(settings, "uionly", "window/bounds/x"), "30");
    // The y coordinate is read from the top level, which a running game writes as well as
    // "uionly".
    EXPECT_EQ(stored(settings, nullptr, "window/bounds/y"), "40");
    host->stop(true);

    auto second = std::make_unique<host_test::recording_host_t>("/opt/branox", (folder / "user2").c_str(), nullptr,
                                                                &settings);
    // The second host is built on the same settings object, so it starts from what the first host
    // stored.
    std::unique_ptr<system_t> other = host_test::build_machine(*second, video_vga);
    ASSERT_TRUE(second->start(other.get()));
    int x = 0, y = 0;
    SDL_GetWindowPosition(second->sdl_window(), &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(window_size(*second), (host::rect_t{0, 0, 960, 720}));
    EXPECT_FALSE(second->full_screen());
    // Full screen when the window was left so.
    second->toggle_full_screen();
    second->stop(true);
    second.reset();
    other.reset();

    auto third = std::make_unique<host_test::recording_host_t>("/opt/branox", (folder / "user3").c_str(), nullptr,
                                                               &settings);
    other = host_test::build_machine(*third, video_vga);
    ASSERT_TRUE(third->start(other.get()));
    EXPECT_TRUE(third->full_screen());
    // Leaving full screen in the third window brings back the position and size stored by the
    // first host.
    third->toggle_full_screen();
    SDL_GetWindowPosition(third->sdl_window(), &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(window_size(*third), (host::rect_t{0, 0, 960, 720}));
    third->stop(true);
}

TEST_F(WindowRestoreTest, ChangedSettingsReachTheDiskAtTheNextTick) {
    const std::filesystem::path file = folder / "config.json";
    // Loading binds settings to this file, so later changes are written back to it.
    settings.load(file.c_str());
    alt_tap(SDL_SCANCODE_S);
    EXPECT_TRUE(settings.is_changed());
    // The write happens on the tick, and it clears the changed flag.
    host->ui_tick();
    EXPECT_FALSE(settings.is_changed());
    qel::settings_t reread;
    // A fresh settings object reads the file back, so the check sees what reached the disk rather
    // than what is held in memory.
    ASSERT_TRUE(reread.load(file.c_str()));
    EXPECT_EQ(stored(reread, "uionly", "window/smoothing"), "true");
    // Written whole through a temporary file that is gone again.
    EXPECT_FALSE(std::filesystem::exists(folder / "~config.json"));
}

} // namespace
