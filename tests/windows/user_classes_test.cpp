// Window classes on a process: names are the calling process's own (another
// process finds a class by handle only and cannot unregister it), and a class
// unregistered under live windows no longer answers for them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/windows/user_rig.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace {

using windows::wnd_t;

constexpr uint32_t wndclass = 0x402800;
constexpr uint32_t name_address = 0x402900;
constexpr uint32_t buffer = 0x402A00;

class UserClasses : public user_test::user_rig_t {
protected:
    uint32_t register_class(const char* name, uint32_t style) {
        cpu().write_linear(name_address, name, uint32_t(std::strlen(name) + 1));
        const uint32_t words[10] = {style, 0x1234, 0, 4, 0, 0, 0, 0, 0, name_address};
        for (uint32_t i = 0; i < 10; ++i) cpu().write_linear32(wndclass + 4 * i, words[i]);
        return RegisterClassA(*process, wndclass);
    }
    uint32_t last_error() { return process->current_thread->last_error; }
};

TEST_F(UserClasses, NamesBelongToTheRegisteringProcess) {
    const uint32_t atom = register_class("Private", 3);
    ASSERT_NE(atom, 0u);
    EXPECT_TRUE(find_window_class(*process, u"PRIVATE"));
    windows::handle_table_t& table = *process->handles;
    const uint32_t own_tag = table.current_tag;
    table.current_tag = own_tag + (1u << 20);
    EXPECT_FALSE(find_window_class(*process, u"Private"));
    // By handle (an atom kept in 16 bits) any process finds it.
    EXPECT_TRUE(resolve_window_class(*process, atom & 0xFFFF, false));
    // Unregistering another process's class answers true and closes nothing.
    EXPECT_EQ(UnregisterClassA(*process, atom & 0xFFFF, 0), 1u);
    table.current_tag = own_tag;
    EXPECT_TRUE(find_window_class(*process, u"private"));
}

TEST_F(UserClasses, ClassGoneUnderLiveWindows) {
    const uint32_t atom = register_class("Fleeting", 0x20);
    ASSERT_NE(atom, 0u);
    auto object = std::make_unique<wnd_t>(process->handles, 4);
    object->window_class = windows::live_handle_t<windows::windowclass_t>(process->handles, atom);
    const uint32_t window = process->handles->allocate(std::move(object));
    EXPECT_EQ(GetClassLongA(*process, window, -26), 0x20u);
    EXPECT_EQ(GetClassNameA(*process, window, buffer, 32), 8u);
    EXPECT_EQ(UnregisterClassA(*process, name_address, 0), 1u);
    process->set_last_error(0);
    EXPECT_EQ(GetClassNameA(*process, window, buffer, 32), 0u);
    EXPECT_EQ(last_error(), 1400u);
    process->set_last_error(0);
    EXPECT_EQ(GetClassLongA(*process, window, -26), 0u);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_FALSE(find_window_class(*process, u"Fleeting"));
}

// A window made by the creation core joins its thread's window list; once
// closed it is in no list, yet a reference held elsewhere still reaches it.
TEST_F(UserClasses, ClosedWindowLeavesItsThreadsList) {
    ASSERT_NE(register_class("Listed", 0), 0u);
    windows::live_handle_t<wnd_t> window =
        windows::create_window(*process, 0, 0, u"listed", u"A title", 1, 2, 30, 40, 0, 0, 0, 0);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->longs.size(), 7u);
    EXPECT_EQ(window->client, (windows::rect_t{0, 0, 30, 40}));
    std::vector<windows::live_handle_t<wnd_t>>& list = process->current_thread->owned_windows;
    auto listed = [&] {
        for (const auto& entry : list)
            if (entry.get() == window.get()) return true;
        return false;
    };
    EXPECT_TRUE(listed());
    ASSERT_TRUE(process->handles->close(window.handle, windows::handle_type::wnd));
    EXPECT_FALSE(listed());
    EXPECT_EQ(process->handles->find<wnd_t>(window.handle), window.get());
    EXPECT_FALSE(window->thread);
}

} // namespace
