/*
 * Tests the input helpers one by one. mouse_state_t turns window positions and motion into
 * fractions of the game picture and keeps clicks that fall between polls. key_state_t tracks held
 * keys, the scancode table maps SDL codes to PC codes, and joystick_t reads an SDL joystick. Only
 * the joystick tests need SDL, which their fixture starts before each test and quits after it.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/input_state.h"
#include "host/joystick.h"
#include "host/scancodes.h"
#include "sdl_env.h"

namespace {

using host::mouse_state_t;
using host::rect_t;

// The picture spans x 10 to 210 and y 20 to 120, so an absolute fraction is (x - 10) / 200 and (y
// - 20) / 100.
const rect_t game{10, 20, 200, 100};

struct absolute_case_t {
    int x, y;
    float expect_x, expect_y;
};

TEST(MouseState, AbsolutePollsGiveThePlaceInThePicture) {
    const absolute_case_t cases[] = {
        {110, 70, 0.5f, 0.5f},  // centre
        {10, 20, 0.0f, 0.0f},   // top left corner
        {210, 120, 1.0f, 1.0f}, // bottom right corner
        {-50, 5, 0.0f, 0.0f},   // left of and above the picture
        {400, 300, 1.0f, 1.0f}, // right of and below it
        {60, 500, 0.25f, 1.0f}, // below only
    };
    // Each case starts from a fresh state, and each axis is clamped to 0..1 on its own: x 60, y
    // 500 gives 50 / 200 = 0.25 and (500 - 20) / 100 clamped to 1.
    for (const absolute_case_t& c : cases) {
        mouse_state_t mouse;
        mouse.update(c.x, c.y, 0, 0, 0, false);
        host::mouse_reading_t r = mouse.poll(false, game, 1);
        EXPECT_FLOAT_EQ(r.x, c.expect_x) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(r.y, c.expect_y) << c.x << "," << c.y;
    }
}

TEST(MouseState, RelativePollsGiveAccumulatedMotionOverThePictureSize) {
    mouse_state_t mouse;
    mouse.update(100, 100, 0, 0, 0, false); // from 0,0: motion 100,100
    mouse.update(150, 80, 0, 0, 0, false);  // motion 50,-20
    // Relative polls divide the summed motion by the picture size, with no offset by its corner:
    // 100 + 50 = 150 over 200 and 100 - 20 = 80 over 100.
    host::mouse_reading_t first = mouse.poll(true, game, 1);
    EXPECT_FLOAT_EQ(first.x, 150.0f / 200);
    EXPECT_FLOAT_EQ(first.y, 80.0f / 100);
    // In relative mode SDL's motion moves the pointer; the total is never reset.
    mouse.update(0, 0, 0, -30, 10, true);
    // The last update passes motion -30, 10 with the relative flag, so the total becomes 120, 90,
    // which position() reports as well.
    host::mouse_reading_t second = mouse.poll(true, game, 2);
    EXPECT_FLOAT_EQ(second.x, 120.0f / 200);
    EXPECT_FLOAT_EQ(second.y, 90.0f / 100);
    int x, y;
    mouse.position(x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 90);
}

// A button pressed and released before a poll still shows on that poll and only that one; buttons
// still held show on every poll.
TEST(MouseState, AClickBetweenPollsIsSeenOnce) {
    mouse_state_t mouse;
    mouse.update(0, 0, host::mouse_left, 0, 0, false);
    mouse.update(0, 0, 0, 0, 0, false);
    EXPECT_EQ(mouse.poll(false, game, 1).buttons, host::mouse_left);
    EXPECT_EQ(mouse.poll(false, game, 2).buttons, 0u);
    mouse.update(0, 0, host::mouse_right | host::mouse_middle, 0, 0, false);
    EXPECT_EQ(mouse.poll(false, game, 3).buttons, uint32_t(host::mouse_right | host::mouse_middle));
    EXPECT_EQ(mouse.poll(false, game, 4).buttons, uint32_t(host::mouse_right | host::mouse_middle));
}

TEST(MouseState, PollTimesAndCaptureRequests) {
    mouse_state_t mouse;
    // capture_request_time records the time of the latest relative poll or place call, and stays 0
    // after absolute polls only.
    mouse.poll(false, game, 50);
    EXPECT_EQ(mouse.last_poll_time(), 50u);
    EXPECT_EQ(mouse.capture_request_time(), 0u); // absolute polls do not capture
    mouse.poll(true, game, 60);
    EXPECT_EQ(mouse.capture_request_time(), 60u);
    int wx, wy;
    // place turns fractions into window pixels, 10 + 0.5 x 200 = 110 and 20 + 0.25 x 100 = 45, and
    // the next absolute poll reads the placed point back.
    mouse.place(0.5f, 0.25f, game, 70, wx, wy);
    EXPECT_EQ(wx, 110);
    EXPECT_EQ(wy, 45);
    EXPECT_EQ(mouse.capture_request_time(), 70u);
    host::mouse_reading_t r = mouse.poll(false, game, 80);
    EXPECT_FLOAT_EQ(r.x, 0.5f);
    EXPECT_FLOAT_EQ(r.y, 0.25f);
}

TEST(MouseState, SdlButtonNumbersMapToTheEmulatedBits) {
    // SDL buttons 1 to 5 give bits 1, 2, 4, 8 and 16; button 9 gives 32.
    EXPECT_EQ(host::mouse_button_bit(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(host::mouse_button_bit(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(host::mouse_button_bit(SDL_BUTTON_MIDDLE), 4);
    EXPECT_EQ(host::mouse_button_bit(SDL_BUTTON_X1), 8);
    EXPECT_EQ(host::mouse_button_bit(SDL_BUTTON_X2), 16);
    EXPECT_EQ(host::mouse_button_bit(9), 32);
}

TEST(KeyState, HeldAtStartLastsUntilTheKeyIsReleased) {
    // Releasing a key clears both its down mark and its held-at-start mark, so any_down() turns
    // false.
    host::key_state_t keys;
    keys.press(SDL_SCANCODE_A);
    keys.mark_held_at_start(SDL_SCANCODE_A);
    EXPECT_TRUE(keys.any_down());
    EXPECT_TRUE(keys.is_held_at_start(SDL_SCANCODE_A));
    keys.release(SDL_SCANCODE_A);
    EXPECT_FALSE(keys.is_down(SDL_SCANCODE_A));
    EXPECT_FALSE(keys.is_held_at_start(SDL_SCANCODE_A));
    EXPECT_FALSE(keys.any_down());
    keys.press(300); // beyond the table: ignored
    EXPECT_FALSE(keys.any_down());
    EXPECT_FALSE(keys.is_down(300));
}

TEST(Scancodes, SdlScancodesGivePcSetOneCodes) {
    struct {
        SDL_Scancode sdl;
        uint8_t pc;
    } const cases[] = {
        {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Q, 0x10},         {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_1, 0x02},        {SDL_SCANCODE_0, 0x0B},         {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_GRAVE, 0x29},    {SDL_SCANCODE_SLASH, 0x35},     {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F11, 0x57},       {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UP, 0xC8},       {SDL_SCANCODE_DELETE, 0xD3},    {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_SYSREQ, 0x54},   {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_LSHIFT, 0x2A},    {SDL_SCANCODE_PRINTSCREEN, 0},
        {SDL_SCANCODE_PAUSE, 0},       {SDL_SCANCODE_NONUSBACKSLASH, 0}, {SDL_SCANCODE_LGUI, 0},
    };
    // Keys with no PC code in the cases map to 0.
    for (const auto& c : cases) EXPECT_EQ(host::pc_scan_code(c.sdl), c.pc) << SDL_GetScancodeName(c.sdl);
    int mapped = 0;
    // Counts the non-zero entries of the whole table, so adding or removing any mapping changes
    // the total.
    for (uint8_t code : host::sdl_scancode_table) mapped += code != 0;
    EXPECT_EQ(mapped, 101); // counted by hand from the keys listed above
    // Input outside the table, negative or 256, maps to 0.
    EXPECT_EQ(host::pc_scan_code(-1), 0);
    EXPECT_EQ(host::pc_scan_code(256), 0);
}

class JoystickTest : public testing::Test {
protected:
    void SetUp() override { host_test::init_sdl(SDL_INIT_JOYSTICK); }
    // Quitting SDL detaches the virtual joysticks as well.
    void TearDown() override { SDL_Quit(); }
};

TEST_F(JoystickTest, WithoutAJoystickEverythingReadsZero) {
    host::joystick_t joystick;
    // open() is only expected to fail when SDL sees no joystick; after close(), read and the
    // counts give zeros either way.
    if (SDL_NumJoysticks() == 0) EXPECT_FALSE(joystick.open());
    joystick.close();
    host::joystick_reading_t r = joystick.read();
    EXPECT_EQ(r.buttons, 0u);
    for (uint8_t hat : r.hats) EXPECT_EQ(hat, 0);
    for (float axis : r.axes) EXPECT_EQ(axis, 0.0f);
    EXPECT_EQ(joystick.axis_count() + joystick.button_count() + joystick.hat_count(), 0);
}

TEST_F(JoystickTest, AVirtualJoystickIsOpenedAndRead) {
    // Runs only with no real joystick attached, so open() can only pick a virtual device.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    // One axis is too few; the second device qualifies.
    int too_few = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 4, 0);
    ASSERT_GE(too_few, 0) << SDL_GetError();
    // 3 axes, 34 buttons and 5 hats; open() passes over the one-axis device and takes this one.
    int virtual_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 34, 5);
    ASSERT_GE(virtual_index, 0) << SDL_GetError();

    host::joystick_t joystick;
    ASSERT_TRUE(joystick.open());
    EXPECT_EQ(joystick.axis_count(), 3);
    EXPECT_EQ(joystick.button_count(), 34);
    EXPECT_EQ(joystick.hat_count(), 5);

    // A second handle to the same virtual device sets its inputs; SDL_JoystickUpdate makes them
    // visible to joystick_t's own handle.
    SDL_Joystick* feed = SDL_JoystickOpen(virtual_index);
    ASSERT_NE(feed, nullptr);
    SDL_JoystickSetVirtualAxis(feed, 0, -32768);
    SDL_JoystickSetVirtualAxis(feed, 1, 16384);
    SDL_JoystickSetVirtualAxis(feed, 2, 32767);
    SDL_JoystickSetVirtualButton(feed, 0, 1);
    SDL_JoystickSetVirtualButton(feed, 5, 1);
    SDL_JoystickSetVirtualButton(feed, 33, 1); // beyond the 32 the state holds
    SDL_JoystickSetVirtualHat(feed, 0, SDL_HAT_UP);
    SDL_JoystickSetVirtualHat(feed, 3, SDL_HAT_LEFTDOWN);
    SDL_JoystickUpdate();

    // Button n sets bit n, and hats not set read 0. Axes are divided by 32768, so -32768 gives -1,
    // 16384 gives 0.5 and 32767 gives just under 1, while an axis the device lacks reads 0.
    host::joystick_reading_t r = joystick.read();
    EXPECT_EQ(r.buttons, (1u << 0) | (1u << 5));
    EXPECT_EQ(r.hats[0], SDL_HAT_UP);
    EXPECT_EQ(r.hats[1], 0);
    EXPECT_EQ(r.hats[3], SDL_HAT_LEFTDOWN);
    EXPECT_FLOAT_EQ(r.axes[0], -1.0f);
    EXPECT_FLOAT_EQ(r.axes[1], 0.5f);
    EXPECT_FLOAT_EQ(r.axes[2], 32767.0f / 32768.0f);
    EXPECT_EQ(r.axes[3], 0.0f);
    SDL_JoystickClose(feed);
    joystick.close();
    EXPECT_FALSE(joystick.is_open());
}

} // namespace
