// Coordinates of real windows in a process's handle table: client and screen
// points, window and client rectangles, and MapWindowPoints's packed offset
// (negative offsets as 16-bit two's complement), with invalid handles
// writing nothing. Expected values worked by hand from the window geometry.
#include <gtest/gtest.h>

#include <memory>

#include "tests/windows/user_rig.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace {

using windows::wnd_t;

constexpr uint32_t ws_child = 0x40000000;
constexpr uint32_t points = 0x402800;
constexpr uint32_t bogus = 0x7FF0;

class UserCoordinates : public user_test::user_rig_t {
protected:
    void SetUp() override {
        user_rig_t::SetUp();
        // If the base rig's set-up failed fatally, the process is not ready, so nothing here may
        // touch its handle table.
        if (HasFatalFailure()) return;
        windows::handle_table_t& table = *process->handles;
        if (!table.desktop_window) {
            // A 640 x 480 desktop at the origin is made only when the rig has none, so that screen
            // coordinates start at (0, 0).
            const uint32_t desktop = make(0, 0, 0, 0, 640, 480, {0, 0, 640, 480});
            table.desktop_window = windows::live_handle_t<wnd_t>(&table, desktop);
        }
        // A top-level window at (100, 50) whose client area is {3, 22, 203,
        // 122}, and a child at (10, 20) of its client area.
        top = make(0, 0, 100, 50, 206, 125, {3, 22, 203, 122});
        // The child's client origin on the screen is the top's client origin plus (10, 20): (103 +
        // 10, 72 + 20) = (113, 92).
        child = make(ws_child, top, 10, 20, 30, 40, {0, 0, 30, 40});
    }

    // The client rectangle is given relative to the window's own corner, and parent is stored as
    // owner_handle; the window goes into the process's handle table, and its handle is returned.
    uint32_t make(uint32_t style, uint32_t parent, int32_t x, int32_t y, int32_t w, int32_t h, windows::rect_t client) {
        auto window = std::make_unique<wnd_t>(process->handles, 0);
        window->set_long(windows::window_long::style, style);
        window->owner_handle = parent;
        window->x = x;
        window->y = y;
        window->width = w;
        window->height = h;
        window->client = client;
        return process->handles->allocate(std::move(window));
    }

    void put_points(std::initializer_list<int32_t> values) {
        uint32_t at = points;
        for (int32_t v : values) {
            cpu().write_linear32(at, uint32_t(v));
            at += 4;
        }
    }
    // Reads the index-th 32-bit word of the point buffer as a signed value, so that negative
    // results compare as negatives.
    int32_t value(unsigned index) { return int32_t(cpu().read_linear32(points + 4 * index)); }
    uint32_t last_error() { return process->current_thread->last_error; }

    uint32_t top = 0;
    uint32_t child = 0;
};

TEST_F(UserCoordinates, ClientAndScreenPoints) {
    put_points({0, 0});
    EXPECT_EQ(ClientToScreen(*process, top, points), 1u);
    // The window corner plus the client offset: 100 + 3 = 103 and 50 + 22 = 72.
    EXPECT_EQ(value(0), 103);
    EXPECT_EQ(value(1), 72);
    put_points({0, 0});
    EXPECT_EQ(ClientToScreen(*process, child, points), 1u);
    EXPECT_EQ(value(0), 113);
    EXPECT_EQ(value(1), 92);
    // Round trips give back the starting point.
    for (uint32_t window : {top, child}) {
        put_points({-7, 1234});
        ClientToScreen(*process, window, points);
        EXPECT_EQ(ScreenToClient(*process, window, points), 1u);
        EXPECT_EQ(value(0), -7);
        EXPECT_EQ(value(1), 1234);
    }
}

TEST_F(UserCoordinates, WindowAndClientRectangles) {
    EXPECT_EQ(GetClientRect(*process, top, points), 1u);
    // The client rectangle is reported from (0, 0): 203 - 3 = 200 wide and 122 - 22 = 100 high.
    EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{0, 0, 200, 100}));
    EXPECT_EQ(GetWindowRect(*process, top, points), 1u);
    // Screen corner plus the size: 100 + 206 = 306 and 50 + 125 = 175.
    EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{100, 50, 306, 175}));
    EXPECT_EQ(GetWindowRect(*process, child, points), 1u);
    // The child's rectangle starts at its screen origin (113, 92) and is 30 x 40, so it ends at
    // (143, 132).
    EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{113, 92, 143, 132}));
}

TEST_F(UserCoordinates, MapWindowPointsPacksTheOffset) {
    put_points({1, 2, 3, 4});
    // Child to its parent: (+10, +20).
    EXPECT_EQ(MapWindowPoints(*process, child, top, points, 1), 0x0014000Au);
    EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{11, 22, 3, 4}));
    // Back, as a RECT (two points): (-10, -20) packed as FFECh:FFF6h.
    EXPECT_EQ(MapWindowPoints(*process, top, child, points, 2), 0xFFECFFF6u);
    // Both points move by (-10, -20): (11, 22) becomes (1, 2) and (3, 4) becomes (-7, -16).
    EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{1, 2, -7, -16}));
    // To the desktop with no points: the offset alone.
    EXPECT_EQ(MapWindowPoints(*process, top, 0, points, 0), 0x00480067u);
    EXPECT_EQ((std::array{value(0), value(1)}), (std::array{1, 2}));
}

TEST_F(UserCoordinates, InvalidHandlesWriteNothing) {
    struct row_t {
        const char* name;
        std::function<uint32_t()> call;
    };
    const row_t rows[] = {
        {"ClientToScreen", [&] { return ClientToScreen(*process, bogus, points); }},
        {"ScreenToClient", [&] { return ScreenToClient(*process, bogus, points); }},
        {"GetClientRect", [&] { return GetClientRect(*process, bogus, points); }},
        {"GetWindowRect", [&] { return GetWindowRect(*process, bogus, points); }},
        {"MapWindowPoints from", [&] { return MapWindowPoints(*process, bogus, top, points, 2); }},
        {"MapWindowPoints to", [&] { return MapWindowPoints(*process, top, bogus, points, 2); }},
    };
    // Each row starts with fresh points and a cleared last error, so a 1400 or an unchanged buffer
    // can only come from that row's own call.
    for (const row_t& row : rows) {
        put_points({5, 6, 7, 8});
        process->set_last_error(0);
        EXPECT_EQ(row.call(), 0u) << row.name;
        EXPECT_EQ(last_error(), 1400u) << row.name;
        EXPECT_EQ((std::array{value(0), value(1), value(2), value(3)}), (std::array{5, 6, 7, 8})) << row.name;
    }
}

} // namespace
