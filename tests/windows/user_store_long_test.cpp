// wnd_t::store_long, the window-long store the built-in controls and the
// file dialog use directly: the slot of a GetWindowLong index is
// (index + 24) / 4 truncating toward zero (-21 user data, -20 extended
// style, -16 style, -12 id, -8/-6 instance, -4 procedure, then the extra
// bytes), and style changes mark the visible region out of date, with force
// when WS_VISIBLE (10000000h) changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/handles.h"
#include "windows/user/window.h"

namespace {

constexpr uint32_t ws_visible = 0x10000000;

class UserStoreLong : public ::testing::Test {
protected:
    void SetUp() override {
        handle = table.allocate(std::make_unique<windows::wnd_t>(&table, 8));
        ASSERT_NE(handle, 0u);
        window = table.find<windows::wnd_t>(handle);
        ASSERT_NE(window, nullptr);
        // Eight extra bytes: six fixed longs and two more.
        ASSERT_EQ(window->longs.size(), 8u);
    }
    // Marks made by one store into a window whose region is (not) already dirty.
    uint32_t marks(int32_t index, uint32_t value, bool dirty) {
        window->visible_region_dirty = dirty ? 1 : 0;
        window->times_marked = 0;
        window->store_long(index, value);
        return window->times_marked;
    }

    windows::handle_table_t table;
    uint32_t handle = 0;
    windows::wnd_t* window = nullptr;
};

TEST_F(UserStoreLong, IndicesReachTheirSlots) {
    struct case_t {
        int32_t index;
        int slot; // -1: none
    };
    const case_t cases[] = {{-28, -1}, {-27, 0}, {-24, 0}, {-21, 0}, {-20, 1}, {-16, 2}, {-12, 3},  {-8, 4},
                            {-6, 4},   {-4, 5},  {0, 6},   {3, 6},   {4, 7},   {8, -1},  {1000, -1}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<uint32_t> expected(8, 0);
        window->longs.assign(8, 0);
        if (c.slot >= 0) expected[size_t(c.slot)] = 0x1234;
        EXPECT_EQ(&window->store_long(c.index, 0x1234), window);
        EXPECT_EQ(window->longs, expected);
    }
}

TEST_F(UserStoreLong, StyleChangesMarkTheVisibleRegion) {
    window->longs.assign(8, 0);
    // WS_VISIBLE changing forces the mark on an already dirty window.
    EXPECT_EQ(marks(-16, ws_visible, true), 1u);
    // Another style bit marks only a clean region.
    EXPECT_EQ(marks(-16, ws_visible | 0x10000, true), 0u);
    EXPECT_EQ(marks(-16, ws_visible, false), 1u);
    // The extended style never forces, whatever bit changes.
    EXPECT_EQ(marks(-20, ws_visible, true), 0u);
    EXPECT_EQ(marks(-20, 0, false), 1u);
    // Other longs leave the region alone.
    EXPECT_EQ(marks(-12, ws_visible, false), 0u);
    EXPECT_EQ(marks(0, 1, false), 0u);
}

TEST_F(UserStoreLong, StylePastTheLongsStillMarksWithoutForce) {
    window->longs.assign(2, 0);
    EXPECT_EQ(marks(-16, ws_visible, true), 0u);
    EXPECT_EQ(marks(-16, ws_visible, false), 1u);
    EXPECT_EQ(window->longs, (std::vector<uint32_t>{0, 0}));
}

} // namespace
