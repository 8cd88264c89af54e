// The rig of the retrieval and timer tests: the window-manager rig with a
// desktop (a 640 x 480 screen bitmap and the desktop window, so the
// machine's hit test and its mouse routing have somewhere to look), the
// rig's thread as the foreground thread with a queue event, windows made by
// hand (so a test states every field the retrieval reads), and a guest call
// during which the virtual clock moves on by a millisecond at every slice,
// so that waits with a deadline end as they would in a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "tests/windows/user_rig.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace user_test {

using windows::guest_message_t;
using windows::live_handle_t;
using windows::thread_t;
using windows::wnd_t;

inline constexpr uint32_t ws_child = 0x40000000;
inline constexpr uint32_t ws_visible = 0x10000000;
inline constexpr uint32_t ws_disabled = 0x08000000;
inline constexpr uint32_t ws_popup = 0x80000000;
inline constexpr uint32_t cs_dblclks = 8;

class user_input_rig_t : public user_rig_t {
protected:
    // Guest scratch for MSG records.
    static constexpr uint32_t msg_address = 0x402C00;

    void SetUp() override {
        user_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::handle_table_t& table = machine->handles;
        const uint32_t event = table.allocate(std::make_unique<windows::event_t>(&table, false, false));
        ASSERT_NE(event, 0u);
        thread->queue_event.copy_assign(live_handle_t<windows::event_t>(&table, event));
        auto bitmap = windows::bitmap_t::create(&table, 640, 480, 32, windows::guest_block_t(), false);
        ASSERT_TRUE(bitmap);
        table.screen_bitmap = live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap)));
        desktop = make(0x96000000, 0, 0, 0, 640, 480, {0, 0, 640, 480}, 0, 0, false);
        table.desktop_window = live_handle_t<wnd_t>(&table, desktop);
        machine->foreground_thread = live_handle_t<thread_t>(thread);
    }

    void TearDown() override {
        if (thread) {
            thread->active_window.reset();
            thread->focus_window.reset();
            thread->capture_window.reset();
            thread->owned_windows.clear();
        }
        machine->foreground_thread.reset();
        user_rig_t::TearDown();
    }

    // A window of the rig's thread with procedure `procedure` and class
    // style `class_style`, put in front of its parent's children.
    uint32_t make(uint32_t style, uint32_t parent, int32_t x, int32_t y, int32_t w, int32_t h, windows::rect_t client,
                  uint32_t procedure, uint32_t class_style = 0, bool owned = true) {
        windows::handle_table_t& table = machine->handles;
        auto window = std::make_unique<wnd_t>(&table, 0);
        window->set_long(windows::window_long::style, style);
        window->set_long(windows::window_long::window_procedure, procedure);
        window->owner_handle = (style & ws_child) ? parent : 0;
        window->x = x;
        window->y = y;
        window->width = w;
        window->height = h;
        window->client = client;
        window->class_style = class_style;
        if (owned) window->thread = live_handle_t<thread_t>(thread);
        const uint32_t handle = table.allocate(std::move(window));
        if (parent) {
            wnd_t* p = table.find<wnd_t>(parent);
            wnd_t* made = table.find<wnd_t>(handle);
            made->next_sibling = p->first_child;
            p->first_child = handle;
        }
        if (owned) thread->owned_windows.emplace_back(&table, handle);
        return handle;
    }
    wnd_t& window(uint32_t handle) { return *machine->handles.find<wnd_t>(handle); }

    // The MSG at msg_address.
    guest_message_t read_msg() {
        uint32_t w[7];
        for (uint32_t i = 0; i < 7; ++i) w[i] = cpu().read_linear32(msg_address + 4 * i);
        return {w[0], w[1], w[2], w[3], w[4], int32_t(w[5]), int32_t(w[6])};
    }
    // PeekMessage into msg_address; the message number, or 0 for none.
    uint32_t peek(uint32_t hwnd, uint32_t first, uint32_t last, uint32_t remove) {
        return PeekMessage(*process, msg_address, hwnd, first, last, remove) ? read_msg().message : 0;
    }

    // call_from_guest with the virtual clock moving on by `ms_per_slice`
    // emulated milliseconds at every slice.
    uint32_t call_from_guest_ticking(std::function<uint32_t()> body, uint64_t ms_per_slice = 1, int slices = 2000) {
        const size_t index = module_index + 1 + next_slot++;
        attach(index, 0, std::move(body));
        set_import(0, stub_of(index));
        const uint8_t code[] = {0xFF,
                                0x15,
                                uint8_t(import_slots),
                                uint8_t(import_slots >> 8),
                                uint8_t(import_slots >> 16),
                                uint8_t(import_slots >> 24),
                                0xEB,
                                0xFE};
        cpu().write_linear(caller_code, code, sizeof code);
        cpu().eip = caller_code;
        cpu().update_dispatch();
        const uint32_t stop = caller_code + 6;
        for (int i = 0; i < slices; ++i) {
            if (cpu().eip == stop && machine->running_thread.get() == thread) return cpu().regs[0];
            run_slice();
            if (system->idle_request.exchange(system_t::idle_none) != system_t::idle_none)
                machine->complete_pending_switch();
            step_ms(ms_per_slice);
        }
        return cpu().eip == stop && machine->running_thread.get() == thread ? cpu().regs[0] : 0xDEADDEAD;
    }

    uint32_t last_error() const { return process->current_thread ? process->current_thread->last_error : 0xBAD; }

    uint32_t desktop = 0;
};

} // namespace user_test
