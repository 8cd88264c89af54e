// The desktop's frames against pictures worked out by hand: the screen
// bitmap in either row order, fullscreen primaries at 8, 16 and 32 bits, the
// crop to a game's client area, the cursor on top; the retrace's frame
// requests; and display mode changes.
#include <gtest/gtest.h>

#include "machine/system.h"
#include "tests/windows/desktop_rig.h"
#include "video/output.h"
#include "windows/core/machine.h"
#include "windows/directx/directx_state.h"
#include "windows/user/user_state.h"

namespace desktop_test {
namespace {

class Composition : public desktop_rig_t {};

// The game configuration has "win32crop" "true".
class CroppedComposition : public desktop_rig_t {
protected:
    void SetUp() override {
        win32crop = true;
        desktop_rig_t::SetUp();
    }
};

TEST_F(Composition, NoForegroundThreadLeavesTheFrame) {
    machine->foreground_thread.reset();
    video_frame_t frame;
    frame.set_format(4, 4, 32);
    std::memset(frame.row_bytes(0), 0x5A, 16);
    EXPECT_FALSE(machine->render(frame));
    EXPECT_EQ(frame.width, 4);
    EXPECT_EQ(pixel(frame, 0, 0), 0x5A5A5A5Au);
    // An active window is needed too.
    machine->foreground_thread = live_handle_t<windows::thread_t>(thread);
    thread->active_window.reset();
    EXPECT_FALSE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 3, 0), 0x5A5A5A5Au);
}

TEST_F(Composition, ScreenBitmapInBothRowOrders) {
    for (const bool bottom_up : {false, true}) {
        SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
        if (bottom_up) screen().header.biHeight = 480;
        fill_stored_rows([](uint32_t row, uint32_t x) { return row << 12 | x; });
        video_frame_t frame;
        ASSERT_TRUE(machine->render(frame));
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
        EXPECT_EQ(frame.format, 32);
        EXPECT_EQ(screen().modified, 0);
        for (const auto [x, y] : {std::pair{0, 0}, {639, 0}, {17, 300}, {639, 479}}) {
            const uint32_t stored_row = bottom_up ? 479 - y : y;
            EXPECT_EQ(pixel(frame, x, y), stored_row << 12 | uint32_t(x)) << x << "," << y;
        }
    }
}

TEST_F(Composition, FullscreenPrimaries) {
    // 640 x 480 surfaces of each depth, with a pitch wider than the row.
    struct case_t {
        uint32_t depth;
        bool palette;
        std::vector<uint8_t> first_pixels; // bytes of pixels 0 and 1 of row 0
        uint32_t expected0;
        uint32_t expected1;
    };
    // RGB565 widened by repeating the top bits: (v << 3 | v >> 2) for five
    // bits, (v << 2 | v >> 4) for six.
    auto widen = [](uint32_t v) {
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    };
    const case_t cases[] = {
        {8, true, {0x80, 0x01}, 0x00332211, 0x00445566},
        {8, false, {0x80, 0x01}, 0x808080, 0x010101},
        {16, false, {0x00, 0xF8, 0x10, 0x84}, 0xFF0000, widen(0x8410)},
        {32, false, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x08070605},
    };
    EXPECT_EQ(widen(0x8410), 0x848284u);
    uint32_t palette[256] = {};
    palette[0x80] = 0x00332211;
    palette[0x01] = 0x00445566;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.depth);
        const uint32_t pitch = 640 * c.depth / 8 + 64;
        std::vector<uint8_t> surface(size_t(pitch) * 480, 0);
        std::copy(c.first_pixels.begin(), c.first_pixels.end(), surface.begin());
        // Row 479's first pixel repeats row 0's.
        std::copy(c.first_pixels.begin(), c.first_pixels.end(), surface.begin() + size_t(pitch) * 479);
        links->has_primary = true;
        links->primary = {surface.data(), surface.size(), pitch, c.palette ? palette : nullptr};
        machine->display_mode.bits_per_pixel = c.depth;
        screen().modified = 1;
        video_frame_t frame;
        ASSERT_TRUE(machine->render(frame));
        EXPECT_EQ(pixel(frame, 0, 0), c.expected0);
        EXPECT_EQ(pixel(frame, 1, 0), c.expected1);
        EXPECT_EQ(pixel(frame, 0, 479), c.expected0);
        // The screen bitmap was not the source.
        EXPECT_EQ(screen().modified, 1);
    }
}

TEST_F(Composition, PrimarySmallerThanTheModeIsReadWithinItsBlock) {
    // A 320 x 200 surface left from before a change to 640 x 480.
    std::vector<uint8_t> surface(320 * 200, 7);
    links->has_primary = true;
    links->primary = {surface.data(), surface.size(), 320, nullptr};
    machine->display_mode.bits_per_pixel = 8;
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    // Rows run on into the next one as the pitch says; the block's last row
    // ends the copy at its last byte.
    EXPECT_EQ(pixel(frame, 319, 199), 0x070707u);
    EXPECT_EQ(pixel(frame, 320, 198), 0x070707u);
    EXPECT_EQ(pixel(frame, 320, 199), 0u);
    EXPECT_EQ(pixel(frame, 0, 200), 0u);
}

TEST_F(CroppedComposition, Win32CropShowsTheClientArea) {
    // A captioned window with a 3-pixel frame at (100, 100) around a
    // 320 x 200 client area: 326 x 225.
    window(game).set_long(windows::window_long::style, ws_popup | ws_visible | ws_caption);
    window(game).x = 100;
    window(game).y = 100;
    window(game).width = 326;
    window(game).height = 225;
    window(game).client = {3, 22, 323, 222};
    fill_stored_rows([](uint32_t row, uint32_t x) { return row << 12 | x; });
    process->user_state->current_cursor = make_cursor({5, 5});
    machine->cursor_x = 150;
    machine->cursor_y = 150;
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(machine->compose_rect.left, 103);
    EXPECT_EQ(machine->compose_rect.top, 122);
    EXPECT_EQ(pixel(frame, 0, 0), 122u << 12 | 103);
    EXPECT_EQ(pixel(frame, 319, 199), 321u << 12 | 422);
    // The cursor's top-left corner at (150 - 5 - 103, 150 - 5 - 122).
    EXPECT_EQ(pixel(frame, 42, 23), 0xFFFFFFu);
    EXPECT_EQ(pixel(frame, 41, 23), (23u + 122) << 12 | (41 + 103));
}

TEST_F(CroppedComposition, MinimisedGameWindowShowsTheWholeDisplay) {
    window(game).x = -32000;
    window(game).y = -32000;
    window(game).width = 160;
    window(game).height = 24;
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
}

TEST_F(CroppedComposition, CropFollowsOwnersToTheLargestWindowAndStopsAtALoop) {
    // The main window 400 x 300 at (10, 10) without a frame; a small dialog
    // it owns is active. The main window's owner handle names the dialog:
    // the walk must end there.
    window(game).x = 10;
    window(game).y = 10;
    window(game).width = 400;
    window(game).height = 300;
    const uint32_t dialog = make(ws_popup | ws_visible, desktop, 50, 50, 100, 80, {0, 0, 100, 80});
    window(dialog).owner_handle = game;
    window(game).owner_handle = dialog;
    thread->active_window = live_handle_t<wnd_t>(&machine->handles, dialog);
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(frame.width, 400);
    EXPECT_EQ(frame.height, 300);
}

TEST_F(Composition, CursorClippedAtTheTopLeftWithOpaqueAndInvertingPixels) {
    fill_stored_rows([](uint32_t, uint32_t) { return 0x123456u; });
    process->user_state->current_cursor = make_cursor({5, 5});
    machine->cursor_x = 2;
    machine->cursor_y = 2;
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    // Image columns 3-7 cover frame columns 0-4: 3-5 opaque white, 6-7
    // inverted; image rows 3-7 cover frame rows 0-4.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint32_t expected = y > 4 || x > 4 ? 0x123456u : x < 3 ? 0xFFFFFFu : 0x123456u ^ 0xFFFFFFu;
            EXPECT_EQ(pixel(frame, x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(Composition, HiddenCursors) {
    fill_stored_rows([](uint32_t, uint32_t) { return 0x123456u; });
    process->user_state->current_cursor = make_cursor({0, 0});
    machine->cursor_x = 10;
    machine->cursor_y = 10;
    video_frame_t frame;
    process->user_state->cursor_show_count = -1;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 10, 10), 0x123456u);
    process->user_state->cursor_show_count = 0;
    links->acquired = true;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 10, 10), 0x123456u);
    links->acquired = false;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 10, 10), 0xFFFFFFu);
}

TEST_F(Composition, BlankCursorBesideDirectDrawIsTheArrow) {
    fill_stored_rows([](uint32_t, uint32_t) { return 0x123456u; });
    // A blank cursor: AND all ones, XOR all zeros.
    live_handle_t<windows::icon_t> blank = make_cursor({0, 0});
    for (uint32_t y = 0; y < 16; ++y) blank->mask_bitmap->pixels.host[size_t(y) * 4] = y < 8 ? 0xFF : 0x00;
    blank->is_blank = 1;
    blank->renderings.clear();
    process->user_state->current_cursor = blank;
    process->user_state->cursors[0x7F00] = make_cursor({0, 0});
    machine->cursor_x = 10;
    machine->cursor_y = 10;
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 10, 10), 0x123456u);
    process->directx_state->ddraw_beside_program = 1;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(pixel(frame, 10, 10), 0xFFFFFFu);
}

TEST_F(Composition, RetraceRequestsAFrameAfterTheCursorMoves) {
    ASSERT_NE(system->video_output, nullptr);
    fill_stored_rows([](uint32_t, uint32_t) { return 0x123456u; });
    process->user_state->current_cursor = make_cursor({0, 0});
    video_frame_t& frame = system->video_output->frame;
    machine->vsync(true);
    EXPECT_EQ(screen().modified, 0);
    EXPECT_EQ(pixel(frame, 20, 30), 0x123456u);
    // Nothing changed: no frame.
    frame.set_format(1, 1, 32);
    machine->vsync(true);
    EXPECT_EQ(frame.width, 1);
    // The host pointer moves to (20, 30) of 640 x 480.
    host->mouse_absolute.x = 20.0f / 640;
    host->mouse_absolute.y = 30.0f / 480;
    machine->vsync(true);
    EXPECT_EQ(machine->cursor_x, 20);
    EXPECT_EQ(machine->cursor_y, 30);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(pixel(frame, 20, 30), 0xFFFFFFu);
    EXPECT_EQ(machine->in_retrace, 1);
    machine->vsync(false);
    EXPECT_EQ(machine->in_retrace, 0);
}

TEST_F(Composition, RetraceBeforeTheScreenExistsOnlyTogglesTheFlag) {
    machine->handles.screen_bitmap.reset();
    host->mouse_absolute.x = 0.5f;
    machine->vsync(true);
    EXPECT_EQ(machine->in_retrace, 1);
    EXPECT_EQ(machine->cursor_x, 0);
}

// --- Display modes -------------------------------------------------------------------

TEST_F(Composition, ModeOf800x600x16) {
    machine->set_display_mode({800, 600, 16, 60});
    const windows::bitmap_info_header_t& h = screen().header;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 800);
    EXPECT_EQ(h.biHeight, -600);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biSizeImage, 1'920'000u);
    EXPECT_EQ(h.biXPelsPerMeter, 3744);
    EXPECT_EQ(screen().stride, 3200u);
    EXPECT_GE(screen().pixels.size, 1'920'000u);
    for (size_t i = 0; i < 1'920'000; i += 997) ASSERT_EQ(screen().pixels.host[i], 0) << i;
    EXPECT_EQ(window(desktop).width, 800);
    EXPECT_EQ(window(desktop).height, 600);
    EXPECT_EQ(window(desktop).client.right, 800);
    EXPECT_EQ(window(desktop).client.bottom, 600);
    EXPECT_EQ(machine->directdraw_dirty, 1);
    // Surfaces were lost and the game window repaints.
    EXPECT_EQ(links->lost, std::vector<uint32_t>{game});
    EXPECT_FALSE(window(game).update_region.empty());
    EXPECT_EQ(window(game).erase_pending, 1);
    // The frame is the new size.
    video_frame_t frame;
    ASSERT_TRUE(machine->render(frame));
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 600);
}

TEST_F(Composition, DepthChangeKeepsTheScreenAndTheSameModeDoesNothing) {
    fill_stored_rows([](uint32_t row, uint32_t x) { return row << 12 | x; });
    uint8_t* before = screen().pixels.host;
    machine->set_display_mode({640, 480, 8, 60});
    EXPECT_EQ(screen().pixels.host, before);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(screen().pixels.host)[641], 1u << 12 | 1);
    EXPECT_EQ(links->lost.size(), 1u);
    EXPECT_FALSE(window(game).update_region.empty());
    // Again: no loss, no repaint.
    window(game).update_region.set_empty();
    machine->directdraw_dirty = 0;
    machine->set_display_mode({640, 480, 8, 60});
    EXPECT_EQ(links->lost.size(), 1u);
    EXPECT_TRUE(window(game).update_region.empty());
    EXPECT_EQ(machine->directdraw_dirty, 0);
}

TEST_F(Composition, HiddenWindowsAreNotRepainted) {
    window(game).set_long(windows::window_long::style, ws_popup);
    machine->set_display_mode({640, 480, 16, 60});
    EXPECT_TRUE(window(game).update_region.empty());
}

} // namespace
} // namespace desktop_test
