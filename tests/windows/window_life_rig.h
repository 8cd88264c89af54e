// The rig of the window creation and destruction tests: the window-manager
// rig with a desktop window (under another process's tag, as the desktop
// thread's process owns it), a queue event on the rig's thread, and the
// class "Probe" whose procedure records every message and answers
// WM_NCCREATE and WM_CREATE as the test sets, reading the CREATESTRUCT and
// MINMAXINFO it is given.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/user_rig.h"
#include "windows/core/process.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace window_life_test {

using user_test::delivered_t;
using windows::live_handle_t;
using windows::thread_t;
using windows::wnd_t;

inline constexpr uint32_t ws_popup = 0x80000000;
inline constexpr uint32_t ws_child = 0x40000000;
inline constexpr uint32_t ws_minimize = 0x20000000;
inline constexpr uint32_t ws_visible = 0x10000000;
inline constexpr uint32_t ws_clipsiblings = 0x04000000;
inline constexpr uint32_t ws_maximize = 0x01000000;
inline constexpr uint32_t ws_caption = 0x00C00000;
inline constexpr uint32_t ws_border = 0x00800000;
inline constexpr uint32_t ws_dlgframe = 0x00400000;
inline constexpr uint32_t ws_thickframe = 0x00040000;
inline constexpr uint32_t ws_group = 0x00020000;
inline constexpr uint32_t ws_ex_noparentnotify = 0x4;
inline constexpr int32_t cw_usedefault = int32_t(0x80000000);

// Guest memory of the rig's image the tests use.
inline constexpr uint32_t wndclass_address = 0x402800;
inline constexpr uint32_t class_name_address = 0x402880;
inline constexpr uint32_t title_address = 0x4028C0;
inline constexpr uint32_t wide_name_address = 0x402900;
inline constexpr uint32_t wide_title_address = 0x402980;
inline constexpr uint32_t scratch_address = 0x402C00;

class window_life_rig_t : public user_test::user_rig_t {
protected:
    static constexpr uint32_t instance = 0x400000;
    static constexpr uint32_t parameter = 0x1234;

    void SetUp() override {
        user_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::handle_table_t& table = machine->handles;
        // The rig's bare thread gets the queue event a guest thread has.
        const uint32_t event = table.allocate(std::make_unique<windows::event_t>(&table, false, false));
        ASSERT_NE(event, 0u);
        thread->queue_event.copy_assign(live_handle_t<windows::event_t>(&table, event));
        // The desktop: the root of the top-level windows, of another process.
        auto desktop_object = std::make_unique<wnd_t>(&table, 0);
        desktop_object->set_long(windows::window_long::style, 0x96000000);
        desktop_object->width = 640;
        desktop_object->height = 480;
        desktop_object->client = {0, 0, 640, 480};
        const uint32_t own_tag = table.current_tag;
        table.current_tag = own_tag + (1u << 20);
        desktop = table.allocate(std::move(desktop_object));
        table.current_tag = own_tag;
        ASSERT_NE(desktop, 0u);
        table.desktop_window = live_handle_t<wnd_t>(&table, desktop);
        ASSERT_EQ(machine->display_mode.width, 640u);
        ASSERT_EQ(machine->display_mode.height, 480u);
    }

    void TearDown() override {
        if (thread) {
            thread->active_window.reset();
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        user_rig_t::TearDown();
    }

    // Registers "Probe" (ANSI) with `class_style`; its procedure records.
    uint32_t register_probe(uint32_t class_style = 0) {
        probe_procedure = recording_procedure([this](const delivered_t& m) { return answer(m); });
        write_ansi(class_name_address, "Probe");
        const uint32_t words[10] = {class_style, probe_procedure, 0, 0, 0, 0, 0, 0, 0, class_name_address};
        for (uint32_t i = 0; i < 10; ++i) cpu().write_linear32(wndclass_address + 4 * i, words[i]);
        write_ansi(title_address, "Probe title");
        return RegisterClassA(*process, wndclass_address);
    }

    // What the probe's procedure answers; it also keeps the structures.
    uint32_t answer(const delivered_t& m) {
        uint32_t result = 0;
        if (m.name == "WM_NCCREATE") {
            result = nccreate_answer;
        } else if (m.name == "WM_CREATE") {
            for (uint32_t i = 0; i < 12; ++i) create_struct[i] = cpu().read_linear32(m.lparam + 4 * i);
            created_title = read_ansi(create_struct[9]);
            result = create_answer;
        } else if (m.name == "WM_GETMINMAXINFO") {
            for (uint32_t i = 0; i < 10; ++i) min_max_seen[i] = int32_t(cpu().read_linear32(m.lparam + 4 * i));
            if (raise_min_track) {
                cpu().write_linear32(m.lparam + 24, 300);
                cpu().write_linear32(m.lparam + 28, 200);
            }
        }
        if (on_message) {
            const uint32_t extra = on_message(m);
            if (extra != no_override) result = extra;
        }
        return result;
    }

    // CreateWindowExA of "Probe" with the rig's title, instance and parameter.
    uint32_t create(uint32_t style, int32_t x = 10, int32_t y = 20, int32_t width = 200, int32_t height = 150,
                    uint32_t parent = 0, uint32_t menu = 0, uint32_t extended_style = 0) {
        return CreateWindowExA(*process, extended_style, class_name_address, title_address, style, x, y,
                               width, height, parent, menu, instance, parameter);
    }

    wnd_t* win(uint32_t handle) const { return machine->handles.find<wnd_t>(handle); }

    // The messages a window received, by name, in order.
    std::vector<std::string> names(uint32_t window) const {
        std::vector<std::string> out;
        for (const delivered_t& m : delivered)
            if (m.window == window) out.push_back(m.name);
        return out;
    }

    // The child list of a window, from the top of the z-order.
    std::vector<uint32_t> children(uint32_t parent) const {
        std::vector<uint32_t> out;
        const wnd_t* p = win(parent);
        for (uint32_t h = p ? p->first_child : 0; h && out.size() < 64; h = win(h) ? win(h)->next_sibling : 0)
            out.push_back(h);
        return out;
    }

    bool listed_in_thread(const thread_t& t, uint32_t window) const {
        for (const auto& entry : t.owned_windows)
            if (entry.handle == window) return true;
        return false;
    }

    uint32_t last_error() const { return thread ? thread->last_error : 0xBAD; }

    void write_ansi(uint32_t address, const char* text) {
        cpu().write_linear(address, text, uint32_t(std::strlen(text) + 1));
    }
    void write_wide(uint32_t address, const std::u16string& text) {
        for (size_t i = 0; i <= text.size(); ++i)
            cpu().write_linear16(address + 2 * uint32_t(i), i < text.size() ? text[i] : 0);
    }
    std::string read_ansi(uint32_t address) {
        std::string out;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t c = cpu().read_linear8(address + i);
            if (!c) break;
            out.push_back(char(c));
        }
        return out;
    }

    static constexpr uint32_t no_override = 0xBADC0DE;

    uint32_t desktop = 0;
    uint32_t probe_procedure = 0;
    uint32_t nccreate_answer = 1;
    uint32_t create_answer = 0;
    bool raise_min_track = false;
    std::array<uint32_t, 12> create_struct{};
    std::string created_title;
    std::array<int32_t, 10> min_max_seen{};
    // Runs after the probe's own answer; a value other than no_override
    // replaces it.
    std::function<uint32_t(const delivered_t&)> on_message;
};

} // namespace window_life_test
