// The rig of the built-in control tests: the painting rig (640 x 480
// screen, the rig's thread in front) with the stock objects, a shown parent
// window at (0, 0) covering the screen whose procedure records what it is
// sent and hands it to DefWindowProcA, and controls made by hand as its
// children. A control's window procedure is a host procedure that calls the
// built-in one, so everything the control sends goes through the real send
// path, and the tests call the control through SendMessageA from guest code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/paint_rig.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/user_ui_api.h"

namespace control_test {

using windows::rect_t;

inline constexpr uint32_t ws_child = user_test::ws_child;
inline constexpr uint32_t ws_visible = user_test::ws_visible;
inline constexpr uint32_t ws_popup = user_test::ws_popup;
inline constexpr uint32_t ws_border = 0x00800000;
inline constexpr uint32_t ws_caption = 0x00C00000;
inline constexpr uint32_t ws_vscroll = 0x00200000;
inline constexpr uint32_t ws_hscroll = 0x00100000;
inline constexpr uint32_t ws_dlgframe = 0x00400000;
inline constexpr uint32_t ws_disabled = 0x08000000;
inline constexpr uint32_t ws_group = 0x00020000;
inline constexpr uint32_t ws_tabstop = 0x00010000;

inline constexpr uint32_t wm_setfocus = 0x07;
inline constexpr uint32_t wm_enable = 0x0A;
inline constexpr uint32_t wm_paint = 0x0F;
inline constexpr uint32_t wm_erasebkgnd = 0x14;
inline constexpr uint32_t wm_nccreate = 0x81;
inline constexpr uint32_t wm_nccalcsize = 0x83;
inline constexpr uint32_t wm_nchittest = 0x84;
inline constexpr uint32_t wm_ncpaint = 0x85;
inline constexpr uint32_t wm_getdlgcode = 0x87;
inline constexpr uint32_t wm_command = 0x111;
inline constexpr uint32_t wm_keydown = 0x100;
inline constexpr uint32_t wm_keyup = 0x101;
inline constexpr uint32_t wm_mousemove = 0x200;
inline constexpr uint32_t wm_lbuttondown = 0x201;
inline constexpr uint32_t wm_lbuttonup = 0x202;
inline constexpr uint32_t wm_drawitem = 0x2B;
inline constexpr uint32_t wm_setfont = 0x30;

inline constexpr uint32_t face = 0xD4D0C8;
inline constexpr uint32_t shadow = 0x808080;
inline constexpr uint32_t dark_shadow = 0x404040;
inline constexpr uint32_t white = 0xFFFFFF;
inline constexpr uint32_t black = 0x000000;
// The stock LTGRAY_BRUSH: the 3-D face colour.
inline constexpr uint32_t light_grey = 0xD4D0C8;

inline uint32_t point(int32_t x, int32_t y) {
    return uint32_t(uint16_t(y)) << 16 | uint16_t(x);
}

class control_rig_t : public paint_test::paint_rig_t {
protected:
    static constexpr uint32_t scratch = 0x402800;
    static constexpr uint32_t createstruct = 0x402C00;

    void SetUp() override {
        paint_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // The stock objects belong to no process, as at machine start.
        const uint32_t tag = machine->handles.current_tag;
        machine->handles.current_tag = 0;
        machine->create_stock_objects();
        machine->handles.current_tag = tag;
        parent_procedure = host_procedure(4, [this](const std::vector<uint32_t>& v) -> uint32_t {
            const windows::thread_t* current = process->current_thread.get();
            delivered.push_back({current ? current->thread_id : 0, v[0],
                                 std::string(windows::message_name(v[1])), v[2], v[3], depth});
            if (parent_answer)
                if (const std::optional<uint32_t> a = parent_answer(v)) return *a;
            return process->DefWindowProcA(v[0], v[1], v[2], v[3]);
        });
        button = recorded(&windows::__ButtonWndProc);
        static_control = recorded(&windows::__StaticWndProc);
        progress = recorded(&windows::__ProgressWndProc);
        animate = recorded(&windows::__AnimateWndProc);
        parent = make(ws_popup | ws_visible, desktop, 0, 0, 640, 480, {0, 0, 640, 480}, parent_procedure);
        // A CREATESTRUCT with no instance and no name.
        for (uint32_t i = 0; i < 12; ++i)
            cpu().write_linear32(createstruct + 4 * i, 0);
    }

    // A host procedure that records the message and calls the built-in one.
    using procedure_t = uint32_t (*)(windows::windows_process_t&, uint32_t, uint32_t, uint32_t, uint32_t);
    uint32_t recorded(procedure_t built_in) {
        return host_procedure(4, [this, built_in](const std::vector<uint32_t>& v) {
            const windows::thread_t* current = process->current_thread.get();
            delivered.push_back({current ? current->thread_id : 0, v[0],
                                 std::string(windows::message_name(v[1])), v[2], v[3], depth});
            return built_in(*process, v[0], v[1], v[2], v[3]);
        });
    }

    // A child of the parent with the built-in procedure `procedure`, its
    // area holding `longs` dwords (the classes' extra bytes), made and sent
    // WM_NCCREATE.
    uint32_t control(uint32_t procedure, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h,
                     uint32_t id, size_t longs = 8, bool create = true) {
        const uint32_t made =
            make(ws_child | (style & ~ws_visible), parent, x, y, w, h, {0, 0, w, h}, procedure);
        window(made).longs.resize(longs);
        window(made).set_long(windows::window_long::id, id);
        if (create) EXPECT_EQ(send(made, wm_nccreate, 0, createstruct), 1u);
        // Shown after creation, so that painting starts from a known screen.
        window(made).set_long(windows::window_long::style, window(made).style() | (style & ws_visible));
        window(made).invalidate_visible_region(true);
        delivered.clear();
        return made;
    }

    // SendMessageA from guest code.
    uint32_t send(uint32_t window, uint32_t message, uint32_t wparam, uint32_t lparam) {
        return call_from_guest([=, this] { return process->SendMessageA(window, message, wparam, lparam); });
    }

    // The screen pixel, RGB.
    uint32_t pixel(int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, machine->handles.screen_bitmap->row(uint32_t(y)) + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    // Paints the whole screen in one colour.
    void clear_screen(uint32_t rgb) {
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x) {
                const uint32_t v = rgb | 0xFF000000;
                std::memcpy(machine->handles.screen_bitmap->row(y) + 4 * x, &v, 4);
            }
    }
    // Repaints a control's client area at once.
    void repaint(uint32_t window) {
        call_from_guest([=, this] {
            process->invalidate_and_paint(
                windows::live_handle_t<windows::wnd_t>(&machine->handles, window),
                {0, 0, this->window(window).client.right, this->window(window).client.bottom});
            return 0u;
        });
    }

    // The WM_COMMAND notifications the parent was sent: (id, code).
    std::vector<std::pair<uint32_t, uint32_t>> commands() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const user_test::delivered_t& m : delivered)
            if (m.name == "WM_COMMAND" && m.window == parent)
                out.push_back({m.wparam & 0xFFFF, m.wparam >> 16});
        return out;
    }
    size_t count_of(const std::string& name, uint32_t window) const {
        size_t n = 0;
        for (const user_test::delivered_t& m : delivered)
            n += m.name == name && m.window == window;
        return n;
    }

    std::string fatal_text() {
        if (host->fatal_errors().empty()) return "";
        std::string text = host->fatal_errors().back().c_str();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    uint32_t stock(size_t index) const { return machine->handles.stock_objects[index].handle; }

    uint32_t parent = 0;
    uint32_t parent_procedure = 0;
    uint32_t button = 0;
    uint32_t static_control = 0;
    uint32_t progress = 0;
    uint32_t animate = 0;
    std::function<std::optional<uint32_t>(const std::vector<uint32_t>&)> parent_answer;
};

} // namespace control_test
