// The window frame on the desktop rig (a 640 x 480 32-bit screen bitmap,
// the rig's thread in the foreground): AdjustWindowRectEx, the border
// width of each style, the non-client hit test, the painted frame probed
// pixel by pixel and kept as one golden picture per look, and embossed
// text. Expected values are worked by hand from the frame's rules: border
// widths 0, 1, 3 and 4, a 19-pixel caption and menu bar, 16-pixel buttons
// (the maximize part 18) and the classic colours D4D0C8h, FFFFFFh, 808080h
// and 000000h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qel/bitmap.h"
#include "qel/png.h"
#include "tests/golden_files.h"
#include "tests/windows/desktop_rig.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/guest_rect.h"
#include "windows/user/frame.h"
#include "windows/user/menu.h"
#include "windows/user/user_api.h"

namespace {

using desktop_test::live_handle_t;
using desktop_test::wnd_t;
using windows::rect_t;

constexpr uint32_t scratch = 0x402800;
constexpr uint32_t ws_overlappedwindow = 0x00CF0000;
constexpr uint32_t ws_caption = 0x00C00000;
constexpr uint32_t ws_border = 0x00800000;
constexpr uint32_t ws_dlgframe = 0x00400000;
constexpr uint32_t ws_thickframe = 0x00040000;
constexpr uint32_t ws_sysmenu = 0x00080000;
constexpr uint32_t ws_minimizebox = 0x00020000;
constexpr uint32_t ws_vscroll = 0x00200000;
constexpr uint32_t ws_popup = 0x80000000;
constexpr uint32_t ws_visible = 0x10000000;
constexpr uint32_t desktop_colour = 0xFF3A6EA5;

// The rig's screen with every pixel `desktop_colour`, the stock fonts, and
// the window under test placed at (10, 20) on the desktop, 200 x 150.
class UserFrame : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // The stock objects belong to no process, as at machine start.
        const uint32_t tag = machine->handles.current_tag;
        machine->handles.current_tag = 0;
        machine->create_stock_objects();
        machine->handles.current_tag = tag;
        fill_stored_rows([](uint32_t, uint32_t) { return desktop_colour; });
    }

    // A top-level window without thread (its title is the stored one) in
    // front of the game window, with the client area its frame leaves.
    uint32_t make_framed(uint32_t style, rect_t client, const char16_t* title = u"Frame") {
        const uint32_t handle = make(style | ws_visible, desktop, 10, 20, 200, 150, client, false);
        window(handle).title = title;
        return handle;
    }

    void activate(uint32_t handle) {
        thread->active_window = live_handle_t<wnd_t>(&machine->handles, handle);
    }

    void paint(uint32_t handle) {
        live_handle_t<wnd_t> w(&machine->handles, handle);
        live_handle_t<windows::dc_t> dc = make_window_frame_dc(*process, w);
        ASSERT_TRUE(dc);
        const uint32_t dc_handle = dc.handle;
        draw_window_frame(*process, std::move(w), std::move(dc));
        machine->handles.close(dc_handle);
    }

    uint32_t at(int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, screen().row(uint32_t(y)) + 4 * x, 4);
        return v & 0xFFFFFF;
    }

    uint32_t hit(uint32_t handle, int32_t x, int32_t y) {
        return nonclient_hit_test(*process, {x, y}, live_handle_t<wnd_t>(&machine->handles, handle));
    }

    // The screen's w x h pixels at (left, top), each drawn `scale` times
    // as wide and high, against tests/windows/golden/<name>.png; by default
    // the window's 200 x 150.
    void check_golden(const std::string& name, int32_t left = 10, int32_t top = 20, uint32_t w = 200,
                      uint32_t h = 150, uint32_t scale = 1) {
        qel::direct_bitmap_t picture(w * scale, h * scale);
        for (uint32_t y = 0; y < h * scale; ++y)
            for (uint32_t x = 0; x < w * scale; ++x)
                picture.pixels[size_t(y) * picture.stride + x] =
                    0xFF000000 | at(left + int32_t(x / scale), top + int32_t(y / scale));
        const std::string path = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/" + name + ".png";
        if (golden_files::update_requested(path)) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            qel::png_streamer_t(picture, path.c_str());
            GTEST_SKIP() << "wrote " << path;
        }
        ASSERT_TRUE(golden_files::exists(path));
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        qel::png_bitmap_t golden{qel::safe_buffer_t(bytes)};
        ASSERT_EQ(golden.width, picture.width);
        ASSERT_EQ(golden.height, picture.height);
        size_t differing = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x)
                differing += (golden.pixels[size_t(y) * golden.stride + x] & 0xFFFFFF) !=
                             (picture.pixels[size_t(y) * picture.stride + x] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u) << name;
    }

    // An empty menu as the window's menu bar.
    void give_menu(uint32_t handle) {
        auto menu = std::make_unique<windows::menu_t>(&machine->handles);
        const uint32_t value = machine->handles.allocate(std::move(menu));
        window(handle).menu = live_handle_t<windows::handle_base_t>(&machine->handles, value);
        machine->handles.close(value);
    }
};

// --- Geometry ---------------------------------------------------------------------------------

TEST_F(UserFrame, AdjustWindowRectExIn32BitProcess) {
    struct case_t {
        uint32_t style, menu;
        rect_t expected;
    };
    const case_t cases[] = {
        {ws_overlappedwindow, 0, {-3, -22, 643, 483}},
        {ws_overlappedwindow, 1, {-3, -41, 643, 483}},
        {ws_caption, 0, {-3, -22, 643, 483}},
        {ws_popup | ws_border, 0, {-1, -1, 641, 481}},
        {ws_popup, 0, {0, 0, 640, 480}},
        {ws_popup, 1, {0, -19, 640, 480}},
        {ws_dlgframe, 0, {-3, -3, 643, 483}},
        {ws_border | ws_thickframe, 0, {-4, -4, 644, 484}},
    };
    for (const case_t& c : cases) {
        windows::write_guest_rect(*process->cpu, scratch, {0, 0, 640, 480});
        EXPECT_EQ(AdjustWindowRectEx(*process, scratch, c.style, c.menu, 0x200), 1u);
        EXPECT_EQ(windows::read_guest_rect(*process->cpu, scratch), c.expected) << std::hex << c.style;
    }
    windows::write_guest_rect(*process->cpu, scratch, {0, 0, 640, 480});
    EXPECT_EQ(AdjustWindowRect(*process, scratch, ws_overlappedwindow, 0), 1u);
    EXPECT_EQ(windows::read_guest_rect(*process->cpu, scratch), (rect_t{-3, -22, 643, 483}));
}

class UserFrame16 : public UserFrame {
protected:
    UserFrame16() { sixteen = true; }
};

TEST_F(UserFrame16, AdjustWindowRectExIn16BitProcess) {
    struct case_t {
        uint32_t style;
        rect_t expected;
    };
    const case_t cases[] = {
        {ws_overlappedwindow, {-3, -22, 643, 483}},
        {ws_caption, {-1, -20, 641, 481}},
        {ws_dlgframe, {0, 0, 640, 480}},
    };
    for (const case_t& c : cases) {
        windows::write_guest_rect(*process->cpu, scratch, {0, 0, 640, 480});
        EXPECT_EQ(AdjustWindowRectEx(*process, scratch, c.style, 0, 0), 1u);
        EXPECT_EQ(windows::read_guest_rect(*process->cpu, scratch), c.expected) << std::hex << c.style;
    }
}

TEST_F(UserFrame, BorderWidthOfEachStyleCombination) {
    struct case_t {
        uint32_t style;
        int32_t width32, width16;
    };
    // The three bits WS_BORDER, WS_DLGFRAME and WS_THICKFRAME, all eight ways.
    const case_t cases[] = {
        {0, 0, 0},
        {ws_border, 1, 1},
        {ws_dlgframe, 3, 0},
        {ws_caption, 3, 1},
        {ws_thickframe, 3, 3},
        {ws_border | ws_thickframe, 4, 4},
        {ws_dlgframe | ws_thickframe, 4, 4},
        {ws_caption | ws_thickframe, 3, 3},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(windows::frame_border_width(c.style | ws_popup, false), c.width32) << std::hex << c.style;
        EXPECT_EQ(windows::frame_border_width(c.style | ws_popup, true), c.width16) << std::hex << c.style;
        // A window's own rectangle adjustment reads the 16-bit flag from its
        // window procedure.
        const uint32_t w = make(c.style, desktop, 0, 0, 10, 10, {0, 0, 10, 10}, false);
        for (const bool sixteen_bit : {false, true}) {
            window(w).set_long(windows::window_long::window_procedure, sixteen_bit ? 0x80001234 : 0x401000);
            rect_t r{0, 0, 100, 100};
            window(w).adjust_window_rect(r);
            const int32_t b = sixteen_bit ? c.width16 : c.width32;
            const int32_t caption = (c.style & ws_caption) == ws_caption ? 19 : 0;
            EXPECT_EQ(r, (rect_t{-b, -b - caption, 100 + b, 100 + b})) << std::hex << c.style;
        }
    }
}

// --- Hit testing ------------------------------------------------------------------------------

// WS_OVERLAPPEDWINDOW, 200 x 150 at (10, 20): border 3, caption rows 3-21,
// client (3, 22)-(197, 147). The buttons after painting: close 179-194,
// maximize 161-178, minimize 145-162 (the last two overlap at 161-162),
// all on rows 5-19.
TEST_F(UserFrame, HitTestTableOnA200By150Window) {
    const uint32_t w = make_framed(ws_overlappedwindow, {3, 22, 197, 147});
    activate(w);
    paint(w);
    struct case_t {
        int32_t x, y;
        uint32_t code;
    };
    const case_t cases[] = {
        // The left border: the corner bands reach 16 pixels past the border.
        {0, 0, 13},
        {0, 18, 13},
        {2, 19, 10},
        {0, 131, 10},
        {0, 132, 16},
        {2, 149, 16},
        // The right border.
        {197, 0, 14},
        {199, 18, 14},
        {198, 19, 11},
        {199, 131, 11},
        {197, 132, 17},
        // The top border.
        {3, 0, 13},
        {18, 2, 13},
        {19, 0, 12},
        {181, 2, 12},
        {182, 0, 14},
        // The bottom border.
        {3, 147, 16},
        {18, 149, 16},
        {19, 147, 15},
        {181, 149, 15},
        {182, 148, 17},
        // The caption and its buttons; the overlap belongs to maximize.
        {3, 3, 2},
        {100, 10, 2},
        {196, 21, 2},
        {190, 4, 2},
        {179, 5, 20},
        {194, 19, 20},
        {178, 10, 9},
        {161, 10, 9},
        {162, 19, 9},
        {160, 10, 8},
        {145, 5, 8},
        {144, 10, 2},
        {179, 20, 2},
        // The client area.
        {3, 22, 1},
        {100, 100, 1},
        {196, 146, 1},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(hit(w, 10 + c.x, 20 + c.y), c.code) << c.x << "," << c.y;
    // Outside the window altogether: still classified by the same rules,
    // the far side of a border being that border's band.
    EXPECT_EQ(hit(w, 0, 0), 13u);
    EXPECT_EQ(hit(w, 639, 479), 17u);
}

TEST_F(UserFrame, HitTestOfSystemMenuMenuBarAndScrollBar) {
    // A popup with a one-pixel border, a menu and a vertical scroll bar:
    // client (1, 20)-(183, 149), the scroll bar to its right.
    const uint32_t w = make_framed(ws_popup | ws_border | ws_vscroll, {1, 20, 183, 149});
    give_menu(w);
    paint(w);
    EXPECT_EQ(window(w).frame_parts[windows::frame_part::menu_bar].rect, (rect_t{1, 1, 199, 20}));
    EXPECT_EQ(hit(w, 10 + 50, 20 + 10), 5u);
    EXPECT_EQ(hit(w, 10 + 190, 20 + 100), 7u);
    EXPECT_EQ(hit(w, 10 + 50, 20 + 100), 1u);
    // The frame's system-menu part (where the window's icon is drawn) takes
    // its hits once an icon was drawn there.
    const uint32_t v = make_framed(ws_overlappedwindow, {3, 22, 197, 147});
    paint(v);
    window(v).frame_parts[windows::frame_part::system_menu].rect = {4, 4, 20, 20};
    EXPECT_EQ(hit(v, 10 + 5, 20 + 10), 3u);
    // Without WS_CAPTION the caption parts are not consulted.
    const uint32_t p = make_framed(ws_popup, {0, 0, 200, 150});
    window(p).frame_parts[windows::frame_part::caption].rect = {0, 0, 200, 150};
    EXPECT_EQ(hit(p, 10 + 50, 20 + 50), 1u);
    window(p).client = {0, 0, 0, 0};
    EXPECT_EQ(hit(p, 10 + 50, 20 + 50), 0u);
}

// --- Painting ---------------------------------------------------------------------------------

TEST_F(UserFrame, ActiveFramePixels) {
    const uint32_t w = make_framed(ws_overlappedwindow, {3, 22, 197, 147});
    activate(w);
    paint(w);
    // The rings: face/black outside, white/grey, then face.
    EXPECT_EQ(at(10, 20), 0xD4D0C8u);
    EXPECT_EQ(at(100, 20), 0xD4D0C8u);
    EXPECT_EQ(at(10, 100), 0xD4D0C8u);
    EXPECT_EQ(at(209, 100), 0x000000u);
    EXPECT_EQ(at(100, 169), 0x000000u);
    EXPECT_EQ(at(11, 21), 0xFFFFFFu);
    EXPECT_EQ(at(208, 168), 0x808080u);
    EXPECT_EQ(at(12, 22), 0xD4D0C8u);
    EXPECT_EQ(at(207, 167), 0xD4D0C8u);
    // The client area is the frame's to leave alone.
    EXPECT_EQ(at(13, 42), desktop_colour & 0xFFFFFF);
    EXPECT_EQ(at(100, 100), desktop_colour & 0xFFFFFF);
    // The caption gradient from 0A246Ah at its left column towards A6CAF0h
    // at its right, over 194 columns: 193/194 of each channel's way.
    EXPECT_EQ(at(13, 23), 0x0A246Au);
    const uint32_t right = at(206, 23);
    const uint32_t expected[3] = {0xA5, 0xC9, 0xEF};
    for (int k = 0; k < 3; ++k) {
        const int32_t channel = int32_t(right >> (16 - 8 * k) & 0xFF);
        EXPECT_LE(channel, int32_t(expected[k])) << k;
        EXPECT_GE(channel, int32_t(expected[k]) - 1) << k;
    }
    // The close button at (179, 5) of the window: its face, its dark lower
    // edge (404040h) and the X's first stroke.
    EXPECT_EQ(at(10 + 179 + 5, 20 + 5 + 6), 0xD4D0C8u);
    EXPECT_EQ(at(10 + 179 + 3, 20 + 5 + 14), 0x404040u);
    EXPECT_EQ(at(10 + 179 + 4, 20 + 5 + 4), 0x000000u);
    // Row 0 of the glyph is transparent: the caption shows through.
    EXPECT_NE(at(10 + 179 + 4, 20 + 5), 0xD4D0C8u);
    check_golden("frame_active");
}

TEST_F(UserFrame, InactiveFrameAndMenuBar) {
    const uint32_t w = make_framed(ws_overlappedwindow, {3, 41, 197, 147}, u"Inactive");
    give_menu(w);
    paint(w);
    // The game window is active: this one gets the grey gradient.
    EXPECT_EQ(at(13, 23), 0x808080u);
    // The menu bar, rows 22 to 40 of the window, in the face colour.
    EXPECT_EQ(at(13, 20 + 22), 0xD4D0C8u);
    EXPECT_EQ(at(206, 20 + 40), 0xD4D0C8u);
    EXPECT_EQ(at(100, 20 + 41), desktop_colour & 0xFFFFFF);
    check_golden("frame_inactive_menu");
}

TEST_F(UserFrame, ActiveFrameWithMenuBar) {
    const uint32_t w = make_framed(ws_overlappedwindow, {3, 41, 197, 147}, u"Menu");
    give_menu(w);
    activate(w);
    paint(w);
    EXPECT_EQ(at(13, 23), 0x0A246Au);
    check_golden("frame_active_menu");
}

TEST_F(UserFrame, EightBitDisplayFillsCaptionWithSystemColours) {
    machine->display_mode.bits_per_pixel = 8;
    const uint32_t w = make_framed(ws_overlappedwindow, {3, 22, 197, 147});
    activate(w);
    paint(w);
    EXPECT_EQ(at(13, 23), 0x000080u);
    EXPECT_EQ(at(150, 40), 0x000080u);
    activate(game);
    paint(w);
    EXPECT_EQ(at(13, 23), 0x808080u);
}

TEST_F(UserFrame, ButtonsFollowTheStyle) {
    // WS_SYSMENU | WS_MINIMIZEBOX: both buttons, the maximize one disabled
    // (its outline grey where the normal image has black).
    const uint32_t w = make_framed(ws_caption | ws_sysmenu | ws_minimizebox, {3, 22, 197, 147});
    activate(w);
    paint(w);
    const auto& parts = window(w).frame_parts;
    EXPECT_EQ(parts[windows::frame_part::maximize].rect, (rect_t{161, 5, 179, 20}));
    EXPECT_EQ(parts[windows::frame_part::minimize].rect, (rect_t{145, 5, 163, 20}));
    EXPECT_EQ(at(10 + 161 + 3, 20 + 5 + 3), 0x808080u);
    EXPECT_EQ(at(10 + 145 + 4, 20 + 5 + 10), 0x000000u);
    // A pressed close button: its light and dark edges swap.
    window(w).frame_parts[windows::frame_part::close].flags = windows::frame_part::pressed;
    paint(w);
    EXPECT_EQ(at(10 + 179, 20 + 5 + 1), 0x404040u);
    EXPECT_EQ(at(10 + 179 + 15, 20 + 5 + 14), 0xFFFFFFu);
    // A caption without WS_SYSMENU: no buttons, no icon.
    const uint32_t plain = make_framed(ws_caption, {3, 22, 197, 147});
    paint(plain);
    for (uint32_t part = 1; part <= 4; ++part)
        EXPECT_TRUE(window(plain).frame_parts[part].rect.empty()) << part;
    EXPECT_EQ(window(plain).frame_parts[windows::frame_part::caption].rect, (rect_t{3, 3, 197, 22}));
}

TEST_F(UserFrame, OnePixelBorderAndNoBorder) {
    const uint32_t w = make_framed(ws_popup | ws_border, {1, 1, 199, 149});
    paint(w);
    EXPECT_EQ(at(10, 20), 0u);
    EXPECT_EQ(at(209, 169), 0u);
    EXPECT_EQ(at(11, 21), desktop_colour & 0xFFFFFF);
    const uint32_t bare = make_framed(ws_popup, {0, 0, 200, 150});
    fill_stored_rows([](uint32_t, uint32_t) { return desktop_colour; });
    paint(bare);
    for (const auto& [x, y] : {std::pair{10, 20}, {209, 169}, {11, 21}})
        EXPECT_EQ(at(x, y), desktop_colour & 0xFFFFFF);
}

// The nine caption-button images in a 3 x 3 grid (rows: minimize,
// maximize, close; columns: normal, disabled, pressed) on the face colour,
// 20 pixels apart, kept four times enlarged for review.
TEST_F(UserFrame, CaptionButtonImages) {
    live_handle_t<windows::dc_t> dc =
        make_window_frame_dc(*process, live_handle_t<wnd_t>(&machine->handles, game));
    ASSERT_TRUE(dc);
    dc->drawing_row->fill_solid(*dc, {0, 0, 60, 60}, 0xFFD4D0C8);
    const windows::caption_glyph_t glyphs[] = {windows::caption_glyph_t::minimize,
                                               windows::caption_glyph_t::maximize,
                                               windows::caption_glyph_t::close};
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t image = 0; image < 3; ++image)
            windows::draw_caption_button(*dc, int32_t(image * 20 + 2), int32_t(row * 20 + 2), glyphs[row],
                                         image);
    // Row 0 of every image is transparent; the button's top-left corner is
    // face (normal) or dark grey (pressed), its bottom-right dark grey or
    // white.
    EXPECT_EQ(at(2, 2), 0xD4D0C8u);
    EXPECT_EQ(at(2, 3), 0xD4D0C8u);
    EXPECT_EQ(at(17, 16), 0x404040u);
    EXPECT_EQ(at(42, 3), 0x404040u);
    EXPECT_EQ(at(57, 16), 0xFFFFFFu);
    const uint32_t handle = dc.handle;
    dc.reset();
    machine->handles.close(handle);
    check_golden("caption_buttons", 0, 0, 60, 60, 4);
}

// --- Embossed text ----------------------------------------------------------------------------

TEST_F(UserFrame, DisabledTextIsEmbossed) {
    live_handle_t<windows::dc_t> dc =
        make_window_frame_dc(*process, live_handle_t<wnd_t>(&machine->handles, game));
    ASSERT_TRUE(dc);
    const uint32_t green = 0xFF00C000;
    const rect_t box{100, 100, 200, 130};
    struct case_t {
        uint32_t mode;
        bool disabled;
    };
    for (const case_t c : {case_t{2, true}, case_t{1, true}, case_t{2, false}}) {
        fill_stored_rows([](uint32_t, uint32_t) { return desktop_colour; });
        dc->background_mode = c.mode;
        dc->background_colour = green;
        dc->text_colour = 0x00123456;
        rect_t out;
        windows::draw_control_text(*dc, box, u"Disabled", c.disabled, 0x20, out);
        size_t white = 0, grey = 0, greens = 0, other_text = 0, green_in_first_column = 0;
        for (int32_t y = 95; y < 140; ++y)
            for (int32_t x = 95; x < 205; ++x) {
                const uint32_t p = at(x, y);
                white += p == 0xFFFFFF;
                grey += p == 0x808080;
                greens += p == 0x00C000;
                other_text += p == 0x123456;
                green_in_first_column += x == box.left && p == 0x00C000;
            }
        if (c.disabled) {
            EXPECT_GT(white, 0u) << c.mode;
            EXPECT_GT(grey, 0u) << c.mode;
            EXPECT_EQ(other_text, 0u) << c.mode;
            // Opaque: the background box comes with the white copy, one
            // pixel right of and below the text's own place.
            EXPECT_EQ(greens > 0, c.mode == 2) << c.mode;
            EXPECT_EQ(green_in_first_column, 0u) << c.mode;
        } else {
            EXPECT_GT(other_text, 0u);
            EXPECT_EQ(white + grey, 0u);
        }
        EXPECT_EQ(dc->background_mode, c.mode);
        EXPECT_EQ(dc->text_colour, c.disabled ? 0xFF123456u : 0x00123456u);
    }
    // A mode that is neither transparent nor opaque comes back transparent.
    dc->background_mode = 7;
    rect_t out;
    windows::draw_control_text(*dc, box, u"x", true, 0x20, out);
    EXPECT_EQ(dc->background_mode, 1u);
    const uint32_t handle = dc.handle;
    dc.reset();
    machine->handles.close(handle);
}

TEST_F(UserFrame, MenuBarItemsRaisedSunkenAndGrayed) {
    live_handle_t<windows::dc_t> dc =
        make_window_frame_dc(*process, live_handle_t<wnd_t>(&machine->handles, game));
    ASSERT_TRUE(dc);
    dc->select_font(live_handle_t<windows::font_t>(machine->handles.menu_font));
    const rect_t bar{0, 0, 300, 19};
    dc->drawing_row->fill_solid(*dc, bar, 0xFFD4D0C8);
    const std::vector<windows::menu_bar_item_t> items = {{u"File", {0, 0, 40, 19}, 0},
                                                         {u"Edit", {40, 0, 80, 19}, 1}};
    windows::draw_menu_bar_items(*dc, bar, items, 0, false, true);
    // The hot item raised: white top-left at (0, 1), grey bottom-right.
    EXPECT_EQ(at(0, 1), 0xFFFFFFu);
    EXPECT_EQ(at(39, 18), 0x808080u);
    // The grayed item is embossed: white and grey pixels in its place.
    size_t white = 0, grey = 0;
    for (int32_t y = 1; y < 19; ++y)
        for (int32_t x = 41; x < 80; ++x) {
            white += at(x, y) == 0xFFFFFF;
            grey += at(x, y) == 0x808080;
        }
    EXPECT_GT(white, 0u);
    EXPECT_GT(grey, 0u);
    // Pressed: sunken.
    windows::draw_menu_bar_items(*dc, bar, items, 0, true, true);
    EXPECT_EQ(at(0, 1), 0x808080u);
    EXPECT_EQ(at(39, 18), 0xFFFFFFu);
    const uint32_t handle = dc.handle;
    dc.reset();
    machine->handles.close(handle);
}

} // namespace
