// A desktop made by hand in the dispatcher rig's process: the screen bitmap
// (640 x 480, 32 bits), the desktop window and a game window owned by the
// rig's thread, which is the foreground thread with the game window active.
// DirectX objects are stood in for by a scripted set of links.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/os_interface.h"
#include "tests/windows/dispatch_rig.h"
#include "video/frame.h"
#include "windows/core/directx_links.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace desktop_test {

using windows::live_handle_t;
using windows::wnd_t;

constexpr uint32_t ws_child = 0x40000000;
constexpr uint32_t ws_visible = 0x10000000;
constexpr uint32_t ws_disabled = 0x08000000;
constexpr uint32_t ws_caption = 0x00C00000;
constexpr uint32_t ws_popup = 0x80000000;

// What the DirectX objects would answer, set by the tests.
struct scripted_links_t : windows::directx_links_t {
    bool has_primary = false;
    windows::primary_view_t primary;
    bool acquired = false;
    bool relative = false;
    std::vector<std::string> records;
    std::vector<uint32_t> lost;

    bool fullscreen_primary(const wnd_t&, windows::primary_view_t& out) override {
        if (has_primary) out = primary;
        return has_primary;
    }
    bool mouse_acquired(const wnd_t&) override { return acquired; }
    bool mouse_relative(const wnd_t&) override { return relative; }
    void keyboard_record(const wnd_t&, uint8_t scan, uint8_t data, uint64_t) override {
        char text[16];
        std::snprintf(text, sizeof text, "%02X:%02X", scan, data);
        records.push_back(text);
    }
    void lose_surfaces(const wnd_t& window) override { lost.push_back(window.handle); }
};

class desktop_rig_t : public dispatch_test::dispatch_rig_t {
protected:
    scripted_links_t* links = nullptr;
    uint32_t desktop = 0;
    uint32_t game = 0;

    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::handle_table_t& table = machine->handles;
        auto scripted = std::make_unique<scripted_links_t>();
        links = scripted.get();
        machine->directx = std::move(scripted);
        auto bitmap = windows::bitmap_t::create(&table, 640, 480, 32, windows::guest_block_t(), false);
        ASSERT_TRUE(bitmap);
        table.screen_bitmap = live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap)));
        desktop = make(0x96000000, 0, 0, 0, 640, 480, {0, 0, 640, 480}, false);
        table.desktop_window = live_handle_t<wnd_t>(&table, desktop);
        game = make(ws_popup | ws_visible, desktop, 0, 0, 640, 480, {0, 0, 640, 480});
        machine->foreground_thread = live_handle_t<windows::thread_t>(thread);
        thread->active_window = live_handle_t<wnd_t>(&table, game);
        thread->focus_window = live_handle_t<wnd_t>(&table, game);
    }

    void TearDown() override {
        if (thread) {
            thread->active_window.reset();
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        machine->foreground_thread.reset();
        process->user_state->current_cursor.reset();
        process->user_state->cursors.clear();
        dispatch_rig_t::TearDown();
    }

    // A window of the rig's thread, put in front of its parent's children
    // (a child when `parent` is a window other than the desktop).
    uint32_t make(uint32_t style, uint32_t parent, int32_t x, int32_t y, int32_t w, int32_t h, windows::rect_t client,
                  bool owned = true) {
        windows::handle_table_t& table = machine->handles;
        auto window = std::make_unique<wnd_t>(&table, 0);
        window->set_long(windows::window_long::style, style);
        window->owner_handle = (style & ws_child) ? parent : 0;
        window->x = x;
        window->y = y;
        window->width = w;
        window->height = h;
        window->client = client;
        if (owned) window->thread = live_handle_t<windows::thread_t>(thread);
        const uint32_t handle = table.allocate(std::move(window));
        if (parent) {
            wnd_t* p = table.find<wnd_t>(parent);
            wnd_t* w_ = table.find<wnd_t>(handle);
            w_->next_sibling = p->first_child;
            p->first_child = handle;
        }
        return handle;
    }
    wnd_t& window(uint32_t handle) { return *machine->handles.find<wnd_t>(handle); }
    windows::bitmap_t& screen() { return *machine->handles.screen_bitmap; }

    // Fills stored row i of the screen bitmap with value(i, x), whatever
    // order its rows have.
    template <class F>
    void fill_stored_rows(F value) {
        windows::bitmap_t& s = screen();
        for (uint32_t i = 0; i < s.rows(); ++i) {
            uint32_t* row = reinterpret_cast<uint32_t*>(s.pixels.host + size_t(i) * s.stride);
            for (uint32_t x = 0; x < s.width(); ++x) row[x] = value(i, x);
        }
    }

    static uint32_t pixel(video_frame_t& frame, int x, int y) {
        uint32_t v;
        std::memcpy(&v, frame.row_bytes(y) + 4 * x, 4);
        return v;
    }

    // A monochrome 8 x 8 cursor with its hot spot at `hotspot`: columns 0-5
    // opaque white, columns 6 and 7 inverting.
    live_handle_t<windows::icon_t> make_cursor(windows::point_t hotspot) {
        windows::handle_table_t& table = machine->handles;
        auto mask = windows::bitmap_t::create(&table, 8, 16, 1, windows::guest_block_t(), false);
        for (uint32_t y = 0; y < 16; ++y) mask->pixels.host[size_t(y) * mask->stride] = y < 8 ? 0x03 : 0xFF;
        live_handle_t<windows::bitmap_t> mask_ref(&table, table.allocate(std::move(mask)));
        auto icon = std::make_unique<windows::icon_t>(&table, live_handle_t<windows::bitmap_t>(), std::move(mask_ref),
                                                      0, hotspot);
        return live_handle_t<windows::icon_t>(&table, table.allocate(std::move(icon)));
    }
};

} // namespace desktop_test
