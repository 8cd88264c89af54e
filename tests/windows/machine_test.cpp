// The Windows machine as system_t builds it: the executable kind tests, the
// machine's timers, the display device, and the host's close request.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/machine_rig.h"
#include "video/output.h"
#include "windows/core/executable_kind.h"
#include "windows/directx/directx_state.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/window.h"

namespace machine_test {
namespace {

// --- Executable kinds -----------------------------------------------------------------------

struct header_case_t {
    // Label handed to SCOPED_TRACE, so a failing row is named in the test output.
    const char* what;
    std::vector<uint8_t> bytes;
    // Expected: a bounds error's text, else the two answers.
    const char* error;
    // Expected is_ne_executable answer; it is only checked on rows whose error is null.
    bool ne;
    // Expected is_windows_executable answer; in the table it is true for both the NE and the PE
    // rows that pass.
    bool windows;
};

// A header of `size` bytes: "MZ", the relocation-table offset, e_lfanew, and
// `signature` (2 or 4 bytes) at e_lfanew when it fits.
std::vector<uint8_t> header(size_t size, uint16_t relocations, uint32_t new_header, std::string signature) {
    // Starts zero-filled, so any field that is not written reads as zero.
    std::vector<uint8_t> bytes(size, 0);
    // Writes past the end are dropped, which lets short buffers be built: header(20, ...) keeps
    // only "MZ", since offset 24 is outside it.
    auto put = [&](size_t at, uint8_t value) {
        if (at < bytes.size()) bytes[at] = value;
    };
    put(0, 'M');
    put(1, 'Z');
    // The relocation-table offset is stored little-endian at 24; the rows use 40h to mark a
    // new-style header and 1Ch for a plain one.
    put(24, uint8_t(relocations));
    put(25, uint8_t(relocations >> 8));
    // e_lfanew goes at 60 as four little-endian bytes.
    for (int i = 0; i < 4; ++i) put(60 + i, uint8_t(new_header >> (8 * i)));
    // With e_lfanew 0xFFFFFFF0, every byte of the signature falls outside the buffer and is
    // skipped, so only the offset itself is present.
    for (size_t i = 0; i < signature.size(); ++i) put(new_header + i, uint8_t(signature[i]));
    return bytes;
}

TEST(ExecutableKind, HeaderTable) {
    // The explicit length keeps the two NUL bytes; a plain literal would stop at the first NUL and
    // leave only "PE".
    const std::string pe("PE\0\0", 4);
    const header_case_t cases[] = {
        {"one byte", {'M'}, "Out of bounds reading size 2 from offset 0/1", false, false},
        {"empty", {}, "Out of bounds reading size 2 from offset 0/0", false, false},
        {"not MZ", header(64, 0x40, 0, "NE"), nullptr, false, false},
        {"MZ too short for the relocation offset", header(20, 0, 0, ""),
         "Out of bounds reading size 2 from offset 24/20", false, false},
        {"word 40h, too short for e_lfanew", header(40, 0x40, 0, ""),
         "Out of bounds reading size 4 from offset 60/40", false, false},
        // 0 + 64 is not below 64.
        {"e_lfanew 0 in 64 bytes", header(64, 0x40, 0, ""), nullptr, false, false},
        {"NE at 80h", header(0x100, 0x40, 0x80, "NE"), nullptr, true, true},
        {"NE without word 40h", header(0x100, 0x1C, 0x80, "NE"), nullptr, false, false},
        {"PE at 80h", header(0x200, 0x40, 0x80, pe), nullptr, false, true},
        // The relocation word is not tested for PE.
        {"PE without word 40h", header(0x200, 0x1C, 0x80, pe), nullptr, false, true},
        {"PE 20 bytes before the end", header(4096, 0x40, 4076, pe), nullptr, false, false},
        {"PE 21 bytes before the end", header(4096, 0x40, 4075, pe), nullptr, false, true},
        // e_lfanew + 64 wraps below the count: the read itself is refused.
        {"e_lfanew far outside", header(4096, 0x40, 0xFFFFFFF0, pe),
         "Out of bounds reading size 2 from offset -16/4096", false, false},
    };
    for (const header_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Error rows only call is_windows_executable; it must throw safe_buffer_error_t with
        // exactly this text, and ADD_FAILURE records a row that returns instead.
        if (c.error) {
            try {
                windows::is_windows_executable(c.bytes);
                ADD_FAILURE() << "no error";
            } catch (const qel::safe_buffer_error_t& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        // Rows without an error check both predicates on the same bytes.
        EXPECT_EQ(windows::is_ne_executable(c.bytes), c.ne);
        EXPECT_EQ(windows::is_windows_executable(c.bytes), c.windows);
    }
}

// --- The machine in its system ---------------------------------------------------------------

class MachineStart : public machine_rig_t {};

// The rig's win32 system comes with its Windows service, a video device and the machine's starting
// values; scheduler_timer reads 255 before any program is started.
TEST_F(MachineStart, OnlyWin32MachinesHaveOne) {
    EXPECT_TRUE(system->windows_service);
    EXPECT_NE(system->video_output->device, nullptr);
    EXPECT_EQ(machine().scheduler_timer, 255);
    EXPECT_EQ(machine().display_mode, (windows::display_mode_t{640, 480, 32, 60}));
    EXPECT_EQ(machine().next_window_message, 0xC000u);
    EXPECT_EQ(machine().quantum_ticks, 10'000u); // 10 ms at 1,000,000 ticks a second
    machine_config_t config;
    config.host = host.get();
    // A second system built with only a host and the dos osenv gets no Windows machine.
    config.osenv = osenv_t::dos;
    const system_t dos(config);
    EXPECT_EQ(dos.windows, nullptr);
}

TEST_F(MachineStart, RetraceSignalsTheVerticalBlankEvents) {
    const uint32_t program = start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    // The event comes from the program's DirectX state; signalled is zeroed so the counts below
    // start clean.
    auto* event = handles().find<windows::event_t>(environment(program).directx_state->vertical_blank_event);
    ASSERT_NE(event, nullptr);
    event->signalled = 0;
    // Before the desktop made the screen, a retrace only marks itself.
    ASSERT_FALSE(handles().screen_bitmap);
    // vsync(true) raises in_retrace to 1 whether or not a screen bitmap exists.
    system->video_output->device->vsync(true);
    EXPECT_EQ(machine().in_retrace, 1);
    EXPECT_EQ(event->signalled, 0);
    system->video_output->device->vsync(false);
    // Once a 640x480x32 bitmap is allocated in the handle table and set as screen_bitmap, the next
    // retrace also signals the event, taking signalled to 1.
    auto screen = windows::bitmap_t::create(&handles(), 640, 480, 32, windows::guest_block_t(), false);
    handles().screen_bitmap =
        windows::live_handle_t<windows::bitmap_t>(&handles(), handles().allocate(std::move(screen)));
    system->video_output->device->vsync(true);
    EXPECT_EQ(machine().in_retrace, 1);
    EXPECT_EQ(event->signalled, 1);
    system->video_output->device->vsync(false);
    // vsync(false) drops in_retrace back to 0.
    EXPECT_EQ(machine().in_retrace, 0);
}

TEST_F(MachineStart, TimersReuseFreeEntries) {
    timers_t& timers = system->timers;
    const timers_t::id_t first = timers.add("hole-1", [](uint8_t, uint64_t) {});
    const timers_t::id_t second = timers.add("hole-2", [](uint8_t, uint64_t) {});
    // The count is taken before the two removals; since it is unchanged after start, the scheduler
    // and audio timers took the freed entries, in that order, instead of appending new ones.
    const size_t entries = timers.size();
    timers.remove(first);
    timers.remove(second);
    start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    EXPECT_EQ(machine().scheduler_timer, first);
    EXPECT_EQ(machine().audio_timer, second);
    EXPECT_EQ(timers.size(), entries);
    EXPECT_STREQ(timers.entry(first).name, "scheduler");
    EXPECT_STREQ(timers.entry(second).name, "audio");
    // At 1,000,000 ticks a second, 10,000 ticks is 10 ms and 20,000 is 20 ms; the first expiry is
    // one period after now.
    EXPECT_EQ(timers.entry(first).period, 10'000u);
    EXPECT_EQ(timers.entry(second).period, 20'000u);
    EXPECT_EQ(timers.entry(first).expiry, host->now() + 10'000u);
}

TEST_F(MachineStart, HostKeysQueueOnceStarted) {
    start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    // key_listener is set once a program has started.
    ASSERT_TRUE(system->keyboard->key_listener);
    system->keyboard->key_listener(0x1E, true);
    system->keyboard->key_listener(0x1E, false);
    // A press of 1Eh is queued as 11Eh, with bit 8 set, and the release as plain 1Eh.
    EXPECT_EQ(machine().key_events, (std::vector<uint16_t>{0x11E, 0x01E}));
}

// --- The close request ------------------------------------------------------------------------

TEST_F(MachineStart, WithoutWin32cropTheHostClosesTheGame) {
    start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    // Without win32crop, request_close answers false and raises no flag, so the following tick
    // leaves the run state at running.
    EXPECT_FALSE(machine().request_close());
    EXPECT_FALSE(system->windows_close_requested.load());
    host->advance(machine().quantum_ticks);
    system->run_due_timers();
    EXPECT_EQ(system->run_state.load(), system_t::state_running);
}

// Standard Win32 style bits: WS_POPUP and WS_DISABLED.
constexpr uint32_t ws_popup = 0x80000000;
constexpr uint32_t ws_disabled = 0x08000000;

class CloseRequest : public machine_rig_t {
protected:
    void SetUp() override {
        // win32crop must be set before the base SetUp, because the machine config is filled from
        // it there; the started program gives the machine a foreground thread.
        win32crop = true;
        machine_rig_t::SetUp();
        start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    }
    // A top-level window of the desktop thread (the foreground thread).
    windows::live_handle_t<windows::wnd_t> window(uint32_t style, uint32_t owner = 0) {
        // The window is made in the environment of machine().current().
        windows::windows_process_t& desktop = *machine().current()->environment;
        return windows::create_window(desktop, style, 0, u"#32770", u"Main", 0, 0, 100, 100, owner, 0, 0, 0);
    }
    // The close walk starts from the foreground thread's active window.
    void activate(const windows::live_handle_t<windows::wnd_t>& w) { machine().foreground_thread->active_window = w; }
    // The scheduler's next tick.
    void tick() {
        // Advancing by one quantum makes the scheduler timer due; running the due timers is where
        // a pending close request is acted on.
        host->advance(machine().quantum_ticks);
        system->run_due_timers();
    }
    std::vector<windows::guest_message_t> posted() {
        // The queue is copied into a vector so tests can index it and compare sizes.
        const auto& queue = machine().foreground_thread->posted_messages;
        return {queue.begin(), queue.end()};
    }
};

// request_close accepts the request at once but posts nothing until the next tick: then
// WM_SYSCOMMAND (112h) with SC_CLOSE (F060h) goes to the active window, and the game keeps
// running.
TEST_F(CloseRequest, EnabledWindowGetsSysCommandCloseAtTheNextTick) {
    const windows::live_handle_t<windows::wnd_t> main = window(ws_popup);
    activate(main);
    EXPECT_TRUE(machine().request_close());
    // Nothing happens on the caller's thread.
    EXPECT_TRUE(posted().empty());
    tick();
    const std::vector<windows::guest_message_t> messages = posted();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hwnd, main.handle);
    EXPECT_EQ(messages[0].message, 0x112u);
    EXPECT_EQ(messages[0].wparam, 0xF060u);
    EXPECT_EQ(messages[0].lparam, 0u);
    EXPECT_EQ(system->run_state.load(), system_t::state_running);
}

// The host's UI thread asks to close and queues keys while the emulation
// thread runs its scheduler ticks: the two meet only at the atomic flag and
// the key mutex (run under ThreadSanitizer).
TEST_F(CloseRequest, HostThreadRequestsWhileTheMachineTicks) {
    const windows::live_handle_t<windows::wnd_t> main = window(ws_popup);
    activate(main);
    // Keys alternate between press and release, one per request.
    constexpr int requests = 200;
    std::atomic<bool> done{false};
    std::thread host_thread([&] {
        for (int i = 0; i < requests; ++i) {
            EXPECT_TRUE(machine().request_close());
            system->keyboard->key_listener(0x1E, (i & 1) == 0);
        }
        done.store(true);
    });
    while (!done.load()) tick();
    host_thread.join();
    tick();
    // Each tick takes the pending request at most once; one is left at the end.
    const std::vector<windows::guest_message_t> messages = posted();
    // There is at least one message, from that last tick, and at most one per request.
    EXPECT_GE(messages.size(), 1u);
    EXPECT_LE(messages.size(), size_t(requests));
    EXPECT_FALSE(system->windows_close_requested.load());
    // key_events is read under key_mutex because the host thread wrote it under that lock; all 200
    // key events must be there.
    std::lock_guard hold(machine().key_mutex);
    EXPECT_EQ(machine().key_events.size(), size_t(requests));
}

TEST_F(CloseRequest, DisabledMainWindowOnlyRefuses) {
    // The request is accepted, but the tick posts nothing to a disabled window and the game keeps
    // running.
    const windows::live_handle_t<windows::wnd_t> main = window(ws_popup | ws_disabled);
    activate(main);
    EXPECT_TRUE(machine().request_close());
    tick();
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(system->run_state.load(), system_t::state_running);
}

TEST_F(CloseRequest, OwnersAreFollowedAndLoopsEnd) {
    const windows::live_handle_t<windows::wnd_t> owner = window(ws_popup);
    // The dialog is owned by the first window; the walk from the active dialog posts to its owner.
    const windows::live_handle_t<windows::wnd_t> dialog = window(ws_popup, owner.handle);
    activate(dialog);
    EXPECT_TRUE(machine().request_close());
    tick();
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].hwnd, owner.handle);
    // Two windows that own each other: the walk ends at the second.
    machine().foreground_thread->posted_messages.clear();
    // The two windows now own each other; the walk still stops, and the message again goes to
    // owner.
    owner->owner_handle = dialog.handle;
    EXPECT_TRUE(machine().request_close());
    tick();
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].hwnd, owner.handle);
}

TEST_F(CloseRequest, NoWindowEndsTheGame) {
    // With no active window, the next tick sets run_state to state_exit_requested.
    EXPECT_TRUE(machine().request_close());
    tick();
    EXPECT_EQ(system->run_state.load(), system_t::state_exit_requested);
}

} // namespace
} // namespace machine_test
