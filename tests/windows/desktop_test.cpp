// The start of a "win32" machine: the desktop process and its threads, the
// screen bitmap and desktop window, and a MinGW program run from its entry
// through the thread-start stub until it ends.
#include <gtest/gtest.h>

#include "tests/windows/machine_rig.h"
#include "windows/core/module.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/kernel/kernel_state.h"
#include "windows/user/window.h"

namespace machine_test {
namespace {

class Desktop : public machine_rig_t {};

TEST_F(Desktop, FirstProgramStartsTheDesktopProcessFirst) {
    const uint32_t program = start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    windows::windows_t& m = machine();
    ASSERT_EQ(m.processes.size(), 2u);
    EXPECT_EQ(m.processes[0]->process_id, 1);
    EXPECT_EQ(m.processes[1]->process_id, 2);
    EXPECT_EQ(m.processes[1].handle, program);
    // The program's own objects carry its id in the tag.
    windows::windows_process_t& game = environment(program);
    ASSERT_TRUE(game.main_thread);
    EXPECT_EQ(game.main_thread.handle & 0xFFF00000u, 0x200000u);
    EXPECT_EQ(game.process_heap.handle & 0xFFF00000u, 0x200000u);
    // The desktop's thread runs (its registers are in the main CPU object);
    // the program's waits in the ready lists.
    ASSERT_TRUE(handles().desktop_thread);
    EXPECT_EQ(m.running_thread.get(), handles().desktop_thread.get());
    EXPECT_EQ(m.foreground_thread.get(), handles().desktop_thread.get());
    EXPECT_EQ(system->current_cpu, system->cpu.get());
    EXPECT_NE(game.cpu, system->cpu.get());
    EXPECT_TRUE(game.cpu->flat);
    EXPECT_EQ(game.main_thread->context.eip, game.kernel_state->thread_start_stub);
    EXPECT_NE(game.kernel_state->thread_start_stub, 0u);
}

TEST_F(Desktop, TheProgramRunsFromItsEntryToItsEnd) {
    const uint32_t program = start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    windows::windows_process_t& game = environment(program);
    const windows::module_t* module = game.modules.at(game.program_base).get();
    ASSERT_NE(module->entry, 0u);
    EXPECT_EQ(game.main_thread->context.regs[3], module->entry); // EBX: the routine
    const windows::live_handle_t<windows::process_t> held(&handles(), program);
    run(50'000'000);
    // The desktop thread made the idle thread, the screen and the desktop
    // window before it waited for messages.
    ASSERT_TRUE(handles().idle_thread);
    ASSERT_TRUE(handles().screen_bitmap);
    EXPECT_EQ(handles().screen_bitmap->width(), 640u);
    EXPECT_EQ(handles().screen_bitmap->rows(), 480u);
    EXPECT_EQ(handles().screen_bitmap->bits_per_pixel(), 32u);
    EXPECT_FALSE(handles().screen_bitmap->bottom_up());
    ASSERT_TRUE(handles().desktop_window);
    EXPECT_EQ(handles().desktop_window->style(), 0x96000000u);
    EXPECT_EQ(handles().desktop_window->width, 640);
    EXPECT_EQ(handles().desktop_window->window_class->atom(), 0x8001);
    // minimal.exe ends with ExitProcess of the value its data points at.
    EXPECT_EQ(system->run_state.load(), system_t::state_program_ended);
    EXPECT_EQ(held->exit_code, 0x12345678u);
    EXPECT_EQ(machine().processes.size(), 1u);
}

TEST_F(Desktop, ThreadPrioritiesAfterTheStart) {
    start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    // Relative priority 3 of the desktop thread in a normal process: 15.
    EXPECT_EQ(handles().desktop_thread->priority, 15);
    EXPECT_EQ(handles().desktop_thread->relative_priority, 3);
    EXPECT_LT(handles().desktop_thread->pins, 0);
}

TEST_F(Desktop, MissingProgramIsNamedWithItsDrive) {
    try {
        machine().create_process("NONE.EXE", u"", "C:\\GAMES", {});
        FAIL() << "no error";
    } catch (const qel::file_error_t& e) {
        EXPECT_STREQ(e.what(), "Failed to open EXE file C:\\GAMES\\NONE.EXE");
    }
}

TEST_F(Desktop, ProgramThatFailsToLoadIsReported) {
    // An "MZ" header that says PE but holds nothing more: the first program's
    // loader error reaches the caller, and no process stays behind.
    std::vector<uint8_t> bytes(0x200, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[60] = 0x80;
    bytes[0x80] = 'P';
    bytes[0x81] = 'E';
    put("C:\\BAD.EXE", bytes);
    EXPECT_THROW(machine().create_process("C:\\BAD.EXE", u"", "C:\\", {}), qel::string_exception_t);
    EXPECT_EQ(machine().processes.size(), 1u);
    EXPECT_EQ(machine().current(), machine().processes[0].get());
}

} // namespace
} // namespace machine_test
