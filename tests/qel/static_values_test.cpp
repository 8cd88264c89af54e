/*
 * Checks the fixed guest paths, the shared flat registry list and its lock, and each layout
 * rectangle against literal numbers.
 */
#include "qel/static_values.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// The paths are compared with string literals; directory() of the temporary path is its drive
// root, trailing backslash included.
TEST(StaticValues, GuestPaths) {
    EXPECT_EQ(floppy_drive_root, "A:\\");
    EXPECT_EQ(cdrom_drive_root, "D:\\");
    EXPECT_EQ(registry_file_path, "C:\\REGISTRY.REG");
    EXPECT_EQ(registry_temp_path, "C:\\REGISTRY.TMP");
    EXPECT_EQ(registry_temp_path.directory(), "C:\\");
}

TEST(StaticValues, FlatRegistryStartsEmptyAndLocksRecursively) {
    // The lock is held for the whole test, so the list cannot change while it is checked.
    std::lock_guard outer(flat_registry_mutex);
    EXPECT_TRUE(flat_registry.empty());
    {
        // The fault filter may take the lock again on the thread that holds it.
        std::lock_guard inner(flat_registry_mutex);
        uint8_t window[16];
        // The entry's first member is the window base pointer; the second is left null.
        flat_registry.push_back({window, nullptr});
        EXPECT_EQ(flat_registry.back().window_base, window);
    }
    bool other_thread_got_it = true;
    // While this thread holds the lock, try_lock from another thread must fail.
    std::thread([&] { other_thread_got_it = flat_registry_mutex.try_lock(); }).join();
    EXPECT_FALSE(other_thread_got_it);
    // Emptied so that the list is empty again for whatever runs next.
    flat_registry.clear();
}

// Names a rectangle, its value as built, and the four numbers it must equal.
struct rect_case_t {
    const char* name;
    layout_rect_t actual;
    layout_rect_t expected;
};

// Stringizes the constant's name for failure messages and pairs the constant with an x, y, width,
// height initializer.
#define RECT(name, x, y, w, h)                                                                               \
    {                                                                                                        \
#name, name, {                                                                                       \
            x, y, w, h                                                                                       \
        }                                                                                                    \
    }

TEST(StaticValues, LayoutRectangles) {
    // The rectangles listed under Derived follow from the constants above them, so a change to a
    // constant shows up here in every rectangle that depends on it.
    const rect_case_t cases[] = {
        // Constants.
        RECT(layout_icon_ring, 352, 288, 576, 512),
        RECT(layout_game_icon, 308, 290, 256, 256),
        RECT(layout_left_arrow, 256, 240, 50, 50),
        RECT(layout_right_arrow, 566, 240, 50, 50),
        RECT(layout_launch_button, 644, 240, 360, 64),
        RECT(layout_status_tab, 240, 600, 260, 68),
        RECT(layout_manage_tab, 500, 600, 260, 68),
        RECT(layout_dialog_text, 240, 680, 780, 100),
        RECT(layout_add_games_button, 266, 332, 360, 64),
        RECT(layout_set_install_button, 634, 332, 360, 64),
        RECT(layout_manage_title, 240, 240, 780, 68),
        // Derived.
        RECT(layout_games_panel, 450, 408, 360, 308),
        RECT(layout_games_panel_three, 240, 528, 780, 188),
        RECT(layout_games_panel_copy, 450, 408, 360, 308),
        RECT(layout_title, 281, 240, 310, 50),
        RECT(layout_icon_frame, 238, 220, 396, 396),
        RECT(layout_return_button, 644, 312, 360, 64),
        RECT(layout_info_upper, 644, 384, 401, 110),
        RECT(layout_info_lower, 644, 494, 376, 106),
        RECT(layout_tab_page, 240, 668, 780, 256),
        RECT(layout_verify_button, 266, 692, 360, 64),
        RECT(layout_uninstall_button, 266, 764, 360, 64),
        RECT(layout_view_install_button, 634, 692, 360, 64),
        RECT(layout_view_data_button, 634, 764, 360, 64),
        RECT(layout_view_screenshots_button, 634, 836, 360, 64),
        RECT(layout_dialog_icon, 566, 536, 128, 128),
        RECT(layout_ok_button, 514, 536, 232, 64),
        RECT(layout_dialog_message, 240, 232, 780, 272),
        RECT(layout_reverify_button, 266, 404, 360, 64),
        RECT(layout_refresh_button, 634, 404, 360, 64),
        RECT(layout_manage_panel, 240, 308, 780, 184),
        RECT(layout_fullscreen_button, 563, 540, 360, 64),
        RECT(layout_smaller_button, 491, 540, 64, 64),
        RECT(layout_larger_button, 931, 540, 64, 64),
        RECT(layout_options_panel, 240, 516, 780, 112),
        RECT(layout_options_label, 240, 516, 227, 112),
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual.x, c.expected.x) << c.name;
        EXPECT_EQ(c.actual.y, c.expected.y) << c.name;
        EXPECT_EQ(c.actual.width, c.expected.width) << c.name;
        EXPECT_EQ(c.actual.height, c.expected.height) << c.name;
    }
    // The row's y matches the y of the three buttons in that row.
    EXPECT_EQ(layout_options_row_y, 540);
}

} // namespace
