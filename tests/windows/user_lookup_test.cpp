// Window lookup and enumeration on the window-manager rig: FindWindow(Ex),
// EnumChildWindows, GetWindow, GetParent, IsChild, IsWindow,
// IsWindowVisible, GetTopWindow, WindowFromPoint and the child hit test.
// Expected handles and orders are worked out by hand from the tree each test
// builds (a top-level window goes in front of the others, a child at the
// bottom of its parent's list) and the error numbers 1400 and 1443.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/windows/window_life_rig.h"
#include "windows/user/user_api.h"

namespace {

using namespace window_life_test;

constexpr uint32_t other_class_address = scratch_address;
constexpr uint32_t string_address = scratch_address + 0x80;

// The tree: two top-level "Probe" windows and one "Other", the first with
// children one (and its grandchild) and two.
class UserLookup : public window_life_rig_t {
protected:
    void SetUp() override {
        window_life_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(register_probe(), 0u);
        write_ansi(other_class_address, "Other");
        cpu().write_linear32(wndclass_address + 36, other_class_address);
        ASSERT_NE(RegisterClassA(*process, wndclass_address), 0u);
        on_message = [this](const delivered_t& m) {
            if (m.name != "WM_GETTEXT" || !titles.count(m.window)) return no_override;
            const std::string& t = titles[m.window];
            cpu().write_linear(m.lparam, t.c_str(), uint32_t(t.size() + 1));
            return uint32_t(t.size());
        };
        call_from_guest([&] {
            write_ansi(class_name_address, "Probe");
            top_one = create(ws_popup | ws_visible, 10, 20, 200, 150);
            child_one = create(ws_child | ws_visible, 5, 6, 30, 40, top_one, 1);
            grandchild = create(ws_child | ws_visible, 0, 0, 10, 10, child_one, 3);
            child_two = create(ws_child | ws_visible, 50, 6, 30, 40, top_one, 2);
            top_two = create(ws_popup, 300, 20, 100, 100);
            write_ansi(class_name_address, "Other");
            other = create(ws_popup, 400, 20, 100, 100);
            return 0u;
        });
        ASSERT_NE(other, 0u);
        titles = {{top_one, "Top one"},     {top_two, "Second"},      {other, "Second"},
                  {child_one, "Child one"}, {child_two, "Child two"}, {grandchild, "Grandchild"}};
    }

    uint32_t ansi(const char* text, uint32_t slot) {
        write_ansi(string_address + 0x20 * slot, text);
        return string_address + 0x20 * slot;
    }

    uint32_t top_one = 0, top_two = 0, other = 0, child_one = 0, child_two = 0, grandchild = 0;
    std::map<uint32_t, std::string> titles;
};

TEST_F(UserLookup, FindWindowByClassOrTitle) {
    const uint32_t probe = ansi("probe", 0), unknown = ansi("Unknown", 1), second = ansi("Second", 2),
                   nothing = ansi("Nothing", 3), child = ansi("Child one", 4), top = ansi("Top one", 5),
                   empty = ansi("", 6), other_name = ansi("OTHER", 7);
    struct row_t {
        uint32_t class_name;
        uint32_t title;
        uint32_t expected;
    };
    const std::vector<row_t> rows = {
        // A class match wins whatever the title; names ignore case; the
        // z-order's top comes first.
        {probe, nothing, top_two},
        {probe, 0, top_two},
        {other_name, 0, other},
        // An unknown class asks for no class: the title decides.
        {unknown, 0, 0},
        {unknown, second, other},
        {0, second, other},
        {0, top, top_one},
        {0, empty, 0},
        {0, 0, 0},
        // Never a child.
        {0, child, 0},
    };
    for (const row_t& row : rows) {
        thread->last_error = 0;
        uint32_t found = 0xFFFF;
        call_from_guest([&] { return found = FindWindowA(*process, row.class_name, row.title); });
        EXPECT_EQ(found, row.expected) << titles[row.expected];
        EXPECT_EQ(thread->last_error, 0u);
    }
    // The class's atom, and the wide form.
    const uint16_t atom = find_window_class(*process, u"Other")->atom();
    if (atom) EXPECT_EQ(FindWindowA(*process, atom, 0), other);
    write_wide(wide_name_address, u"Probe");
    EXPECT_EQ(FindWindowW(*process, wide_name_address, 0), top_two);
}

TEST_F(UserLookup, FindWindowExWalksAfterTheGivenChild) {
    const uint32_t probe = ansi("Probe", 0), top = ansi("Top one", 1);
    std::vector<uint32_t> found;
    uint32_t after = 0;
    call_from_guest([&] {
        for (int i = 0; i < 4; ++i) {
            after = FindWindowExA(*process, top_one, after, probe, 0);
            found.push_back(after);
            if (!after) break;
        }
        return 0u;
    });
    EXPECT_EQ(found, (std::vector<uint32_t>{child_one, child_two, 0}));
    // Parent 0 searches the top-level windows.
    uint32_t top_level = 0;
    call_from_guest([&] { return top_level = FindWindowExA(*process, 0, 0, 0, top); });
    EXPECT_EQ(top_level, top_one);
    struct row_t {
        uint32_t parent;
        uint32_t after;
        uint32_t error;
    };
    const row_t rows[] = {
        {top_one, grandchild, 1400}, // a child of another parent
        {0x1234, 0, 1400},           // no window
        {child_two, 0, 1400},        // no children
        {top_one, child_two, 0},     // the last child: nothing after it
    };
    for (const row_t& row : rows) {
        thread->last_error = 0;
        EXPECT_EQ(FindWindowExA(*process, row.parent, row.after, probe, 0), 0u);
        EXPECT_EQ(thread->last_error, row.error);
    }
}

TEST_F(UserLookup, EnumChildWindowsDepthFirst) {
    std::vector<uint32_t> visited;
    uint32_t stop_at = 0;
    const uint32_t callback = host_procedure(2, [&](const std::vector<uint32_t>& v) {
        visited.push_back(v[0]);
        EXPECT_EQ(v[1], 0x55u);
        return v[0] == stop_at ? 0u : 1u;
    });
    uint32_t result = 0;
    call_from_guest([&] { return result = EnumChildWindows(*process, top_one, callback, 0x55); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(visited, (std::vector<uint32_t>{child_one, grandchild, child_two}));
    visited.clear();
    stop_at = grandchild;
    call_from_guest([&] { return result = EnumChildWindows(*process, top_one, callback, 0x55); });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(visited, (std::vector<uint32_t>{child_one, grandchild}));
    visited.clear();
    call_from_guest([&] { return result = EnumChildWindows(*process, child_two, callback, 0x55); });
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(visited.empty());
    call_from_guest([&] { return result = EnumChildWindows(*process, 0, callback, 0x55); });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_TRUE(visited.empty());
}

TEST_F(UserLookup, GetWindowCommands) {
    struct row_t {
        uint32_t window;
        uint32_t command;
        uint32_t expected;
        uint32_t error;
    };
    const row_t rows[] = {
        {child_two, 0, child_one, 0}, {child_one, 1, child_two, 0}, {child_one, 2, child_two, 0},
        {child_two, 2, 0, 0},         {child_two, 3, child_one, 0}, {child_one, 3, 0, 0},
        {child_one, 4, 0, 0},         {top_one, 5, child_one, 0},   {child_two, 5, 0, 0},
        {top_one, 6, 0, 0},           {top_one, 7, 0, 1443},        {top_one, 0xFFFFFFFF, 0, 1443},
        {0x1234, 0, 0, 1400},         {top_one, 0, other, 0},       {other, 2, top_two, 0},
    };
    for (const row_t& row : rows) {
        thread->last_error = 0;
        EXPECT_EQ(GetWindow(*process, row.window, row.command), row.expected) << row.command;
        EXPECT_EQ(thread->last_error, row.error) << row.command;
    }
    // The child's owner is none; its parent is its parent.
    EXPECT_EQ(GetParent(*process, child_one), top_one);
    EXPECT_EQ(GetParent(*process, top_one), 0u);
    EXPECT_EQ(GetTopWindow(*process, top_one), child_one);
    EXPECT_EQ(GetTopWindow(*process, 0), other);
    EXPECT_EQ(GetTopWindow(*process, child_two), 0u);
}

TEST_F(UserLookup, AncestryAndVisibility) {
    struct row_t {
        uint32_t parent;
        uint32_t window;
        uint32_t expected;
    };
    const row_t rows[] = {
        {desktop, top_one, 1},      {desktop, grandchild, 1}, {top_one, grandchild, 1},
        {child_two, grandchild, 0}, {grandchild, top_one, 0}, {top_one, top_one, 0},
    };
    for (const row_t& row : rows)
        EXPECT_EQ(IsChild(*process, row.parent, row.window), row.expected);
    thread->last_error = 0;
    EXPECT_EQ(IsChild(*process, 0x1234, top_one), 0u);
    EXPECT_EQ(last_error(), 1400u);

    thread->last_error = 0;
    EXPECT_EQ(IsWindow(*process, top_one), 1u);
    EXPECT_EQ(IsWindow(*process, 0x1234), 0u);
    EXPECT_EQ(IsWindow(*process, 0), 0u);
    EXPECT_EQ(thread->last_error, 0u);

    EXPECT_EQ(IsWindowVisible(*process, grandchild), 1u);
    EXPECT_EQ(IsWindowVisible(*process, top_two), 0u);
    // A visible child inside a hidden parent.
    win(child_one)->longs[windows::window_long::style / 4] &= ~ws_visible;
    EXPECT_EQ(IsWindowVisible(*process, grandchild), 0u);
    // The desktop's own bit takes part.
    win(child_one)->longs[windows::window_long::style / 4] |= ws_visible;
    win(desktop)->longs[windows::window_long::style / 4] &= ~ws_visible;
    EXPECT_EQ(IsWindowVisible(*process, grandchild), 0u);
    EXPECT_EQ(IsWindowVisible(*process, 0x1234), 0u);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_EQ(GetDesktopWindow(*process), desktop);
}

TEST_F(UserLookup, PointsPickTheWindowUnderThem) {
    // Child one covers x 5..34 and y 6..45 of its parent's client area; the
    // right and bottom edges are outside.
    struct row_t {
        int32_t x;
        int32_t y;
        uint32_t expected;
    };
    const row_t rows[] = {
        {5, 6, child_one}, {34, 45, child_one}, {35, 10, top_one},   {10, 46, top_one},
        {4, 10, top_one},  {50, 6, child_two},  {79, 45, child_two},
    };
    for (const row_t& row : rows)
        EXPECT_EQ(windows::child_from_point(*win(top_one), {row.x, row.y}, nullptr).get(), win(row.expected))
            << row.x << "," << row.y;
    // Starting after child one skips it.
    EXPECT_EQ(windows::child_from_point(*win(top_one), {5, 6}, win(child_one)).get(), win(top_one));
    // WindowFromPoint goes down through the visible windows on the screen.
    const windows::point_t origin = win(child_one)->client_origin();
    EXPECT_EQ(WindowFromPoint(*process, origin.x + 2, origin.y + 2), grandchild);
    const windows::point_t top_origin = win(top_one)->client_origin();
    EXPECT_EQ(WindowFromPoint(*process, top_origin.x + 150, top_origin.y + 100), top_one);
    // The hidden second window is passed over: the desktop is under it.
    EXPECT_EQ(WindowFromPoint(*process, 350, 60), desktop);
}

} // namespace
