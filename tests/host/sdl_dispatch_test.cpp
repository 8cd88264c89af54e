// The event dispatcher with a DOS machine on the host: keys pushed through
// SDL's queue reach the keyboard controller as set-1 make and break codes;
// the mouse reaches the mouse driver; the pointer is captured and let go;
// keys held at the start, pauses and lost focus. Expected scan codes are
// those of the IBM PC keyboard (set 1), written out by hand.
#include <thread>

#include "host/overlay_keys.h"
#include "tests/host/input_rig.h"

namespace {

using host_test::input_rig_t;
using bytes_t = std::vector<uint8_t>;

using DispatchTest = input_rig_t;

struct key_case_t {
    SDL_Scancode scancode;
    bytes_t make;
    bytes_t brk;
};

TEST_F(DispatchTest, KeysBecomeMakeAndBreakCodes) {
    const key_case_t cases[] = {
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
        {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
        {SDL_SCANCODE_F11, {0x57}, {0xD7}},
        {SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
        // Extended keys come with their E0h prefix.
        {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
        // A key the PC keyboard does not have sends code 0.
        {SDL_SCANCODE_F13, {0x00}, {0x80}},
        {SDL_SCANCODE_PRINTSCREEN, {0x00}, {0x80}},
    };
    for (const key_case_t& c : cases) {
        key(c.scancode, true);
        EXPECT_EQ(taken(), c.make) << SDL_GetScancodeName(c.scancode);
        key(c.scancode, false);
        EXPECT_EQ(taken(), c.brk) << SDL_GetScancodeName(c.scancode);
    }
    // Repeats of a held key are typed again, as a PC keyboard repeats.
    key(SDL_SCANCODE_B, true);
    key(SDL_SCANCODE_B, true, 1);
    key(SDL_SCANCODE_B, false);
    EXPECT_EQ(taken(), (bytes_t{0x30, 0x30, 0xB0}));
}

TEST_F(DispatchTest, AKeyHeldWhenTheGameStartsIsKeptFromItUntilReleased) {
    // The loop has just begun: a key pressed now was held from before.
    host->begin_input(host->now() + host->tick_frequency() * 10);
    key(SDL_SCANCODE_RETURN, true);
    host->set_run_start(0); // the quarter second has passed
    key(SDL_SCANCODE_RETURN, true, 1);
    key(SDL_SCANCODE_RETURN, true, 1);
    EXPECT_EQ(taken(), bytes_t{}) << "the held key and its repeats reached the game";
    // Other keys are the game's meanwhile.
    tap(SDL_SCANCODE_X);
    EXPECT_EQ(taken(), (bytes_t{0x2D, 0xAD}));
    key(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(taken(), bytes_t{}) << "the release of a key the game never saw pressed";
    // Pressed again, the key is the game's.
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(taken(), (bytes_t{0x1C, 0x9C}));
}

TEST_F(DispatchTest, APausedGameResumesOnAnyKeyButAModifierWhichItNeverSees) {
    host->set_user_pause(true);
    ASSERT_TRUE(host->is_paused());
    EXPECT_EQ(host->message_lines().line(1).text, "Game Paused. Press any key to resume.");
    tap(SDL_SCANCODE_LSHIFT);
    tap(SDL_SCANCODE_CAPSLOCK);
    EXPECT_TRUE(host->is_paused());
    key(SDL_SCANCODE_K, true);
    EXPECT_FALSE(host->is_paused());
    EXPECT_FALSE(host->message_lines().line(1).visible);
    EXPECT_EQ(taken(), bytes_t{}) << "the key that resumed was typed";
    key(SDL_SCANCODE_K, false);
    EXPECT_EQ(taken(), bytes_t{}) << "the release of the resuming key reached the game";
    // A click resumes too.
    host->set_user_pause(true);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    push(click);
    EXPECT_FALSE(host->is_paused());
}

TEST_F(DispatchTest, LosingTheKeyboardReleasesEveryHeldKey) {
    key(SDL_SCANCODE_LCTRL, true);
    key(SDL_SCANCODE_UP, true);
    EXPECT_EQ(taken(), (bytes_t{0x1D, 0xE0, 0x48}));
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(event);
    EXPECT_EQ(taken(), (bytes_t{0x9D, 0xE0, 0xC8}));
}

TEST_F(DispatchTest, ResumeNeutralKeysAreCapsLockAndTheModifiers) {
    SDL_KeyboardEvent k{};
    for (SDL_Keycode code : {SDLK_CAPSLOCK, SDLK_LCTRL, SDLK_RCTRL, SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LALT, SDLK_RALT,
                             SDLK_LGUI, SDLK_RGUI}) {
        k.keysym.sym = code;
        EXPECT_TRUE(is_resume_neutral_key(k)) << SDL_GetKeyName(code);
    }
    for (SDL_Keycode code : {SDLK_a, SDLK_ESCAPE, SDLK_SPACE, SDLK_NUMLOCKCLEAR, SDLK_F1}) {
        k.keysym.sym = code;
        EXPECT_FALSE(is_resume_neutral_key(k)) << SDL_GetKeyName(code);
    }
}

// The 640 x 480 window shows a 320 x 200 frame at 4:3 as 640 x 480, so the
// driver's 640 x 200 range maps window x to x and window y to y / 2.4.
TEST_F(DispatchTest, TheMouseReachesTheDriver) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 320;
    motion.motion.y = 240;
    motion.motion.xrel = 320;
    motion.motion.yrel = 240;
    push(motion);
    mouse_t& driver = *machine->mouse;
    EXPECT_EQ(driver.poll(false), (mouse_t::motion_t{320, 100})); // 639 x 0.5, 199 x 0.5, rounded
    EXPECT_EQ(driver.buttons, 0);

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 160;
    press.button.y = 120;
    push(press);
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    push(release);
    // A click between two polls is seen once, at the new place.
    EXPECT_EQ(driver.poll(false), (mouse_t::motion_t{160, 50})); // 639 x 0.25, 199 x 0.25
    EXPECT_EQ(driver.buttons, 1);
    EXPECT_EQ(driver.presses[0].count, 1);
    driver.poll(false);
    EXPECT_EQ(driver.buttons, 0);

    press.button.button = SDL_BUTTON_RIGHT;
    push(press);
    driver.poll(false);
    EXPECT_EQ(driver.buttons, 2);
    EXPECT_EQ(driver.presses[1].count, 1);

    // While paused the game's mouse stands still.
    host->set_user_pause(true);
    motion.motion.x = 0;
    motion.motion.y = 0;
    push(motion);
    host->set_user_pause(false);
    EXPECT_EQ(driver.poll(false), (mouse_t::motion_t{160, 50}));
}

TEST_F(DispatchTest, ThePointerIsCapturedWhileTheGameUsesItAndLetGoASecondAfter) {
    const uint64_t frequency = host->tick_frequency();
    auto next_warp = [&](int& x, int& y) {
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            if (event.type != host->warp_event()) continue;
            x = int(reinterpret_cast<intptr_t>(event.user.data1));
            y = int(reinterpret_cast<intptr_t>(event.user.data2));
            return true;
        }
        return false;
    };
    int x = -1, y = -1;
    const uint64_t start = SDL_GetPerformanceCounter();
    // A game that never asked for relative motion keeps the pointer free.
    EXPECT_FALSE(host->update_mouse_capture(start));

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 50;
    push(motion);
    host_mouse_state_t state;
    host->get_mouse(state, true); // the driver reads mickeys: capture
    const uint64_t asked = SDL_GetPerformanceCounter();
    EXPECT_TRUE(host->update_mouse_capture(asked));
    EXPECT_TRUE(host->mouse_captured());
    ASSERT_TRUE(next_warp(x, y));
    EXPECT_EQ(x, 320); // the centre of the game picture
    EXPECT_EQ(y, 240);
    EXPECT_TRUE(host->update_mouse_capture(asked + frequency / 2));
    EXPECT_FALSE(next_warp(x, y)) << "a second warp while captured";

    // A message box lets the pointer go at once.
    host->show_message_box("T", "x", "*_O_*K", 'o', nullptr, 0, {});
    EXPECT_FALSE(host->update_mouse_capture(asked + frequency / 2));
    host->close_message_box();
    EXPECT_TRUE(host->update_mouse_capture(asked + frequency / 2));
    pump();

    // A second without a relative read: let go, back where the pointer was.
    EXPECT_FALSE(host->update_mouse_capture(asked + frequency + 1));
    EXPECT_FALSE(host->mouse_captured());
    ASSERT_TRUE(next_warp(x, y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // And the request is forgotten: no capture until the game asks again.
    EXPECT_FALSE(host->update_mouse_capture(asked + frequency / 2));
    host->get_mouse(state, false); // absolute reads do not capture
    EXPECT_FALSE(host->update_mouse_capture(SDL_GetPerformanceCounter()));
}

TEST_F(DispatchTest, KeysGoToAnOpenBoxAndNotToTheGame) {
    int chosen = -1;
    host->show_message_box("QUESTION", "Go on?", "*_Y_*es", 'y', "*_N_*o", 'n', [&](int b) { chosen = b; });
    EXPECT_TRUE(host->is_paused()) << "a message box pauses the game";
    tap(SDL_SCANCODE_N);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(taken(), bytes_t{}) << "the answer's key was typed into the game";
    EXPECT_FALSE(host->is_paused());
    tap(SDL_SCANCODE_N);
    EXPECT_EQ(taken(), (bytes_t{0x31, 0xB1}));
}

// Boxes queued by other threads at once: none is lost, each completion runs
// once with its answer, the newest box is on top.
TEST_F(DispatchTest, MessageBoxesFromOtherThreadsAllReachTheOverlay) {
    std::vector<int> answers(3, -1);
    std::thread emulation([&] {
        host->message_box("FIRST", "one", "OK", nullptr, nullptr, [&](int b) { answers[0] = b; });
        host->message_box("SECOND", "two", "Yes", "No", nullptr, [&](int b) { answers[1] = b; });
        host->message_box("THIRD", "three", "Retry", "Skip", "Abort", [&](int b) { answers[2] = b; });
    });
    emulation.join();
    pump();
    ASSERT_EQ(host->message_box_count(), 3u);
    EXPECT_EQ(host->top_message_box()->title.text, "THIRD");
    EXPECT_EQ(host->overlay().selected_id(), ui_messagebox_t::first_button_id);
    tap(SDL_SCANCODE_ESCAPE); // the last of three buttons
    EXPECT_EQ(answers[2], 2);
    EXPECT_EQ(host->top_message_box()->title.text, "SECOND");
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(answers[1], 0);
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(host->message_box_count(), 0u);
}

} // namespace
