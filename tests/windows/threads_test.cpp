// Guest threads through the kernel32 thread handlers, called as the
// dispatcher calls them: stacks, ids, the TEB, suspension, exit codes,
// priorities, thread-local storage and the end of threads and processes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/thread_rig.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/api_stubs.h"
#include "windows/core/export_adapter.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/exports/typed_exports.h"
#include "windows/core/handler_registry.h"
#include "windows/core/module.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/kernel_state.h"
#include "windows/kernel/sync_objects.h"
#include "windows/kernel/threads.h"

namespace {

using thread_test::kernel_rig_t;
using windows::live_handle_t;
using windows::thread_t;
using windows::windows_process_t;

class Threads : public kernel_rig_t {
protected:
    // Passes the arguments in CreateThread's order (security attributes 0, stack size, start
    // routine, parameter, flags, id pointer) and returns the new thread's handle, or 0 on failure.
    uint32_t create(uint32_t stack_size = 0, uint32_t flags = 0, uint32_t id_pointer = 0, uint32_t start = 0x401100,
                    uint32_t parameter = 0x5A5A) {
        return call(&windows_process_t::export_adapter<&windows::CreateThread>,
                    {0, stack_size, start, parameter, flags, id_pointer});
    }
    uint32_t exit_code_of(uint32_t handle) {
        // Seeds the out-slot with a marker first, so the value read back can only be one the
        // handler wrote.
        cpu().write_linear32(scratch, 0xDEADBEEF);
        // GetExitCodeThread must report success (1) for any handle given here; the failing cases
        // are checked separately in HandlesThatNameNoThread.
        EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetExitCodeThread>, {handle, scratch}),
                  1u);
        return cpu().read_linear32(scratch);
    }
    // Compares raw thread pointers across every ready list of the machine, so a thread counts as
    // queued whatever list it sits in.
    bool queued(uint32_t handle) {
        for (const auto& list : machine->ready_lists)
            for (const auto& entry : list)
                if (entry.get() == thread(handle)) return true;
        return false;
    }
};

// One stack-size case: the size passed to CreateThread and the size the thread's stack must then
// have.
struct stack_case_t {
    uint32_t requested;
    uint32_t size;
};

class ThreadStacks : public Threads, public ::testing::WithParamInterface<stack_case_t> {};

TEST_P(ThreadStacks, SizeAndInitialRegisters) {
    // The flag word is not a creation flag the handler acts on; it is here only so its arrival in
    // EBP can be checked below.
    const uint32_t t = create(GetParam().requested, 0x40000000, 0, 0x401100, 0x1234);
    ASSERT_NE(t, 0u);
    const thread_t& th = *thread(t);
    EXPECT_EQ(th.stack.size, GetParam().size);
    EXPECT_NE(th.stack.address, 0u);
    // The thread starts at the thread-start stub with the start routine in
    // EBX, its parameter in EAX and the creation flags in EBP.
    EXPECT_EQ(th.context.regs[4], th.stack.address + GetParam().size);
    EXPECT_EQ(th.context.eip, start_stub);
    EXPECT_EQ(th.context.regs[0], 0x1234u);
    EXPECT_EQ(th.context.regs[3], 0x401100u);
    EXPECT_EQ(th.context.regs[5], 0x40000000u);
    // Ring-3 flat segments, FS the TEB selector.
    EXPECT_EQ(th.context.segs[i386::seg_cs].selector, 0x2B);
    EXPECT_EQ(th.context.segs[i386::seg_ss].selector, 0x33);
    EXPECT_EQ(th.context.segs[i386::seg_fs].selector, 0x3B);
    // Bit 0 of CR0 is PE, so the thread starts in protected mode.
    EXPECT_EQ(th.context.cr[0] & 1, 1u);
}

// Expected rounding: 0 takes the 64 KiB default, 100 rounds up to one 4 KiB page, 16 MiB is cut to
// 1 MiB, and 5000h and exactly 1 MiB are kept.
INSTANTIATE_TEST_SUITE_P(Sizes, ThreadStacks,
                         ::testing::Values(stack_case_t{0, 0x10000}, stack_case_t{100, 0x1000},
                                           stack_case_t{0x1000000, 0x100000}, stack_case_t{0x5000, 0x5000},
                                           stack_case_t{0x100000, 0x100000}));

// The main thread has id 4101, each new thread takes the next id four above it, and the counter
// lives in the process.
TEST_F(Threads, IdsCountUpByFourFrom4101) {
    EXPECT_EQ(thread(main_thread)->thread_id, 4101u);
    EXPECT_EQ(call(typed_handler("GetCurrentThreadId"), {}), 4101u);
    // FFFFFFFEh is the current-thread pseudo-handle (-2), not a handle in the table.
    EXPECT_EQ(call(typed_handler("GetCurrentThread"), {}), 0xFFFFFFFEu);
    // With scratch as the id pointer, CreateThread also writes the new id into guest memory.
    const uint32_t t = create(0, 0, scratch);
    EXPECT_EQ(cpu().read_linear32(scratch), 4105u);
    EXPECT_EQ(thread(t)->thread_id, 4105u);
    // A thread whose handle is discarded still advances the counter: 4105 + 4 = 4109.
    create();
    EXPECT_EQ(process->last_identifier, 4109u);
}

TEST_F(Threads, TheThreadInformationBlock) {
    const uint32_t t = create(0x2000, 0, 0);
    const thread_t& th = *thread(t);
    const uint32_t teb = th.teb_address;
    ASSERT_NE(teb, 0u);
    // The block is page aligned, which the TLS test relies on: its last slot is the page's last
    // dword.
    EXPECT_EQ(teb % 0x1000, 0u);
    struct field_t {
        uint32_t offset, value;
    };
    // NT_TIB: StackBase (the top of the stack) at 04h, StackLimit at 08h.
    const field_t fields[] = {{0x00, 0xFFFFFFFF},       {0x04, th.stack.address + 0x2000}, {0x08, th.stack.address},
                              {0x18, teb},              {0x20, 1},                {0x24, 4105},
                              {0x2C, teb + 0x48},       {0x30, teb + 0x44},       {0x0C, 0},
                              {0x48 + 4 * 12, 0},       {0xFFC, 0}};
    // The offset is printed in hex so a failing row can be found in the table.
    for (const field_t& f : fields) EXPECT_EQ(cpu().read_linear32(teb + f.offset), f.value) << std::hex << f.offset;
    // Running, FS addresses it.
    machine->switch_thread(t);
    // Once the thread is switched in, its FS base is the TEB, so a guest read of fs:[24h] sees its
    // own id.
    EXPECT_EQ(cpu().segs[i386::seg_fs].base, teb);
    EXPECT_EQ(cpu().read_linear32(cpu().segs[i386::seg_fs].base + 0x24), 4105u);
}

TEST_F(Threads, EachThreadHasAQueueEventAndTwoPins) {
    const uint32_t t = create();
    thread_t& th = *thread(t);
    // One pin belongs to the handle given to the caller; the other goes when the thread ends, as
    // ExitCodes shows by leaving one pin after ExitThread.
    EXPECT_EQ(th.pins, 2);
    windows::event_t* event = th.queue_event.get();
    ASSERT_NE(event, nullptr);
    // The queue event is auto-reset, starts unsignalled and is held only by its thread.
    EXPECT_EQ(event->type, 6);
    EXPECT_EQ(event->manual_reset, 0);
    EXPECT_EQ(event->signalled, 0);
    EXPECT_EQ(event->pins, 1);
    const uint32_t event_handle = event->handle;
    // Closed by the guest and ended: the thread and its event go.
    EXPECT_TRUE(handles().close(t));
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::TerminateThread>, {t, 3}), 1u);
    EXPECT_EQ(handles().lookup(t), nullptr);
    EXPECT_EQ(handles().lookup(event_handle), nullptr);
}

TEST_F(Threads, ACreatedSuspendedThreadWaitsForResumeThreadToReturn1) {
    const uint32_t t = create(0, windows::create_suspended);
    // create_suspended sets the count to 1 while the thread still goes on a ready list.
    EXPECT_EQ(thread(t)->suspend_count, 1u);
    EXPECT_TRUE(queued(t));
    // Queued, but passed over while suspended.
    EXPECT_NE(machine->next_ready_thread(true).get(), thread(t));
    // SuspendThread and ResumeThread return the count before the change: suspend 1→2 returns 1,
    // resume 2→1 returns 2, resume 1→0 returns 1, and a resume at 0 returns 0 and leaves it at 0.
    EXPECT_EQ(call(typed_handler("SuspendThread"), {t}), 1u);
    EXPECT_EQ(call(typed_handler("ResumeThread"), {t}), 2u);
    EXPECT_NE(machine->next_ready_thread(true).get(), thread(t));
    EXPECT_EQ(call(typed_handler("ResumeThread"), {t}), 1u);
    EXPECT_EQ(machine->next_ready_thread(true).get(), thread(t));
    EXPECT_EQ(call(typed_handler("ResumeThread"), {t}), 0u);
    EXPECT_EQ(thread(t)->suspend_count, 0u);
}

TEST_F(Threads, HandlesThatNameNoThread) {
    struct case_t {
        windows::api_handler_t handler;
        std::vector<uint32_t> args;
        uint32_t result;
        uint32_t error; // 0: unchanged
    };
    // 0xC00 + 4 × 3000 is 3AE0h: a multiple of four like a real handle, but one the rig has not
    // handed out.
    const uint32_t bogus = 0xC00 + 4 * 3000;
    // The pseudo-handle is refused by ResumeThread, SuspendThread, TerminateThread and
    // GetExitCodeThread here. desktop names a process, not a thread. Error 6 is
    // ERROR_INVALID_HANDLE, and 7FFFFFFFh is GetThreadPriority's error return.
    const case_t cases[] = {
        {typed_handler("ResumeThread"), {0xFFFFFFFE}, 0xFFFFFFFF, 6},
        {typed_handler("SuspendThread"), {0xFFFFFFFE}, 0xFFFFFFFF, 6},
        {typed_handler("ResumeThread"), {bogus}, 0xFFFFFFFF, 6},
        {typed_handler("SuspendThread"), {desktop}, 0xFFFFFFFF, 6},
        {typed_handler("GetThreadPriority"), {bogus}, 0x7FFFFFFF, 0},
        {&windows_process_t::export_adapter<&windows::SetThreadPriority>, {bogus, 1}, 0, 0},
        {typed_handler("SetThreadAffinityMask"), {bogus, 1}, 0, 0},
        {&windows_process_t::export_adapter<&windows::TerminateThread>, {0xFFFFFFFE, 1}, 0, 0},
        {&windows_process_t::export_adapter<&windows::GetExitCodeThread>, {0xFFFFFFFE, 0}, 0, 0},
        {&windows_process_t::export_adapter<&windows::GetExitCodeThread>, {bogus, 0}, 0, 0},
    };
    for (const case_t& c : cases) {
        // Clearing the error before each call is what lets a 0 in the table mean the handler left
        // it unchanged.
        thread(main_thread)->last_error = 0;
        uint32_t result = 0;
        // call takes a braced list, so the vector's one or two arguments are spread out by hand.
        switch (c.args.size()) {
        case 1: result = call(c.handler, {c.args[0]}); break;
        default: result = call(c.handler, {c.args[0], c.args[1]}); break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(last_error(), c.error);
    }
    // Unlike the other thread handlers, SetThreadAffinityMask takes both the pseudo-handle and a
    // real handle, returning 1 for each.
    EXPECT_EQ(call(typed_handler("SetThreadAffinityMask"), {0xFFFFFFFE, 3}), 1u);
    EXPECT_EQ(call(typed_handler("SetThreadAffinityMask"), {main_thread, 3}), 1u);
}

TEST_F(Threads, PrioritiesAreClampedAndRecomputed) {
    const uint32_t t = create();
    // The relative value read back saturates at ±3 while the stored level is 15 for +15 and 1 for
    // -15; -2 on the main thread gives level 6 and reads back as -2.
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetThreadPriority>, {t, 15}), 1u);
    EXPECT_EQ(call(typed_handler("GetThreadPriority"), {t}), 3u);
    EXPECT_EQ(thread(t)->priority, 15);
    EXPECT_EQ(
        call(&windows_process_t::export_adapter<&windows::SetThreadPriority>, {0xFFFFFFFE, uint32_t(-2)}),
        1u);
    EXPECT_EQ(call(typed_handler("GetThreadPriority"), {0xFFFFFFFE}), uint32_t(-2));
    EXPECT_EQ(thread(main_thread)->priority, 6);
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetThreadPriority>, {t, uint32_t(-15)}), 1u);
    EXPECT_EQ(call(typed_handler("GetThreadPriority"), {t}), uint32_t(-3));
    EXPECT_EQ(thread(t)->priority, 1);
}

TEST_F(Threads, ExitCodes) {
    const uint32_t t = create();
    // 259 is STILL_ACTIVE, reported while the thread has not ended.
    EXPECT_EQ(exit_code_of(t), 259u);
    // The thread runs and its start routine returns 5, which the
    // thread-start stub passes to ExitThread.
    machine->switch_thread(t);
    // ExitThread returns 0 to its dispatcher and leaves no current thread. The ended thread is off
    // every ready list and out of the process's thread list, while its object survives through the
    // handle.
    EXPECT_EQ(call(typed_handler("ExitThread"), {5}), 0u);
    EXPECT_EQ(thread(t)->exited, 1);
    EXPECT_FALSE(queued(t));
    EXPECT_FALSE(process->current_thread);
    EXPECT_EQ(process->threads.size(), 1u);
    // One pin left: the caller's handle.
    EXPECT_EQ(thread(t)->pins, 1);
    // The next ready thread takes over.
    stop();
    EXPECT_EQ(running(), main_thread);
    EXPECT_EQ(exit_code_of(t), 5u);
    // Ended threads are signalled.
    EXPECT_EQ(call(typed_handler("WaitForSingleObject"), {t, 0}), 0u);
}

TEST_F(Threads, TerminateThreadEndsAnotherThread) {
    const uint32_t t = create();
    // Ending another thread leaves the caller current; only the target leaves the ready lists and
    // the thread list.
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::TerminateThread>, {t, 9}), 1u);
    EXPECT_EQ(exit_code_of(t), 9u);
    EXPECT_FALSE(queued(t));
    EXPECT_EQ(process->current_thread.get(), thread(main_thread));
    EXPECT_EQ(process->threads.size(), 1u);
}

TEST_F(Threads, ThreadLocalStorage) {
    // Indices start at 12; lower slots are never handed out.
    EXPECT_EQ(call(typed_handler("TlsAlloc"), {}), 12u);
    // A stale error of 5 is set so the check below shows that a successful TlsGetValue clears it,
    // since 0 is also a value a slot can hold.
    thread(main_thread)->last_error = 5;
    EXPECT_EQ(call(typed_handler("TlsGetValue"), {12}), 0u);
    EXPECT_EQ(last_error(), 0u);
    EXPECT_EQ(call(typed_handler("TlsSetValue"), {12, 0xABCD}), 1u);
    EXPECT_EQ(call(typed_handler("TlsGetValue"), {12}), 0xABCDu);
    // A slot is the dword at TEB + 48h + 4 × index: slot 12 lies at TEB + 78h.
    EXPECT_EQ(cpu().read_linear32(thread(main_thread)->teb_address + 0x48 + 4 * 12), 0xABCDu);
    // The counter is the limit, unsigned.
    EXPECT_EQ(call(typed_handler("TlsGetValue"), {13}), 0u);
    EXPECT_EQ(last_error(), 87u);
    thread(main_thread)->last_error = 0;
    EXPECT_EQ(call(typed_handler("TlsSetValue"), {0xFFFFFFFF, 1}), 0u);
    EXPECT_EQ(last_error(), 87u);
    // Below 12: a slot TlsAlloc never hands out, read all the same.
    cpu().write_linear32(thread(main_thread)->teb_address + 0x48 + 4 * 5, 0x55);
    EXPECT_EQ(call(typed_handler("TlsGetValue"), {5}), 0x55u);
    // Slots are per thread.
    const uint32_t t = create();
    machine->switch_thread(t);
    EXPECT_EQ(call(typed_handler("TlsGetValue"), {12}), 0u);
    // TlsFree frees nothing: indices are never reused.
    EXPECT_EQ(call(typed_handler("TlsAlloc"), {}), 13u);
}

TEST_F(Threads, TlsIndicesEndWithTheInformationBlock) {
    uint32_t last = 0;
    // 994 allocations take indices 12 to 1005; slot 1005 sits at 48h + 4 × 1005 = FFCh.
    for (uint32_t i = 12; i <= 1005; ++i)
        last = call(typed_handler("TlsAlloc"), {});
    EXPECT_EQ(last, 1005u);
    // FFFFFFFFh with error 259 (ERROR_NO_MORE_ITEMS) once the block is full; the next call fails
    // again rather than wrapping.
    EXPECT_EQ(call(typed_handler("TlsAlloc"), {}), 0xFFFFFFFFu);
    EXPECT_EQ(last_error(), 259u);
    EXPECT_EQ(call(typed_handler("TlsAlloc"), {}), 0xFFFFFFFFu);
    // The last slot is the last dword of the block; nothing beyond is reachable.
    EXPECT_EQ(call(typed_handler("TlsSetValue"), {1005, 0x77}), 1u);
    EXPECT_EQ(cpu().read_linear32(thread(main_thread)->teb_address + 0xFFC), 0x77u);
    // Index 1006 would address 1000h, past the block, and is refused with 87.
    EXPECT_EQ(call(typed_handler("TlsSetValue"), {1006, 0x77}), 0u);
    EXPECT_EQ(last_error(), 87u);
}

TEST_F(Threads, DisableThreadLibraryCallsMarksALoadedModule) {
    // One page at 10000000h stands in as the loaded image of A.DLL, keyed in the module map by its
    // start.
    const windows::virtual_range_t image = process->alloc_virtual(0x1000, 0x10000000);
    ASSERT_NE(image.host, nullptr);
    windows::guest_block_t block(machine.get(), desktop);
    block.size = block.capacity = 0x1000;
    block.address = image.start;
    block.host = image.host;
    process->modules.insert_or_assign(
        image.start, std::make_unique<windows::module_t>(qel::string_t("C:\\GAME\\A.DLL"), std::move(block), 0, 0, 0,
                                                         0, 0));
    // Any address inside the image finds the module, not only its base.
    EXPECT_EQ(call(typed_handler("DisableThreadLibraryCalls"), {0x10000001}), 1u);
    EXPECT_EQ(process->modules.at(0x10000000)->no_thread_notifications, 1);
    // 10001000h is one past the image's end, so no module matches and the error is 6.
    EXPECT_EQ(call(typed_handler("DisableThreadLibraryCalls"), {0x10001000}), 0u);
    EXPECT_EQ(last_error(), 6u);
}

TEST_F(Threads, TheDesktopProcessOutlivesItsLastThread) {
    // The desktop process keeps its environment and exit code 259 after its last thread ends, and
    // no termination is queued for it.
    EXPECT_EQ(call(typed_handler("ExitThread"), {1}), 0u);
    EXPECT_TRUE(process->threads.empty());
    EXPECT_TRUE(machine->pending_terminations.empty());
    EXPECT_NE(process_object(desktop)->environment, nullptr);
    EXPECT_EQ(process_object(desktop)->exit_code, 259u);
}

// A program process whose only thread ends.
class ProgramThreads : public thread_test::thread_rig_t {};

TEST_F(ProgramThreads, AProcessEndsWithItsLastThreadAndItsExitCode) {
    const uint32_t d = add_thread(desktop, 0x10000, -15);
    // A permanent desktop thread leaves something to run once the program's process is gone.
    handles().keep_permanently(handles().desktop_thread, live_handle_t<thread_t>(&handles(), d));
    const uint32_t program = add_process();
    // Holding a handle keeps the process object alive, so its fields can be read after it ends.
    live_handle_t<windows::process_t> held(&handles(), program);
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    windows_process_t& env = environment(program);
    env.set_current_thread(live_handle_t<thread_t>(&handles(), a));
    // exit_thread takes the exit code already stored in the thread; the last thread's code (7, not
    // 3) becomes the process's.
    thread(a)->exit_code = 3;
    exit_thread(env);
    // Another thread is left: the process goes on.
    EXPECT_TRUE(machine->pending_terminations.empty());
    stop();
    EXPECT_EQ(running(), b);
    env.set_current_thread(live_handle_t<thread_t>(&handles(), b));
    thread(b)->exit_code = 7;
    exit_thread(env);
    // Only the second exit queues a termination; it is carried out at the next stop, which then
    // switches to the desktop thread.
    ASSERT_EQ(machine->pending_terminations.size(), 1u);
    stop();
    EXPECT_EQ(running(), d);
    EXPECT_EQ(held->exit_code, 7u);
    EXPECT_EQ(held->exited, 1);
    EXPECT_EQ(held->environment, nullptr);
    EXPECT_EQ(system->run_state.load(), system_t::state_program_ended);
}

// A 16-bit task: its first thread runs on the program's own stack from its
// entry point; later ones get a stack segment of their own.
class Win16Threads : public thread_test::thread_rig_t {};

TEST_F(Win16Threads, FirstThreadOnTheProgramsStackLaterOnesOnTheirOwn) {
    auto environment = std::make_unique<windows_process_t>(
        machine.get(), i386::i386_t::create(system.get(), 0x100000, false), true);
    windows_process_t& task = *environment;
    const uint32_t handle = handles().allocate(std::make_unique<windows::process_t>(
        &handles(), 2, 0, live_handle_t<windows::process_t>(), std::move(environment)));
    machine->processes.emplace_back(&handles(), handle);
    machine->set_current_process(handle);
    // The descriptor tables must exist before alloc_selectors, which writes into descriptor_host.
    task.build_descriptor_tables();
    ASSERT_NE(task.descriptor_host, nullptr);
    windows::guest_block_t image(task, 0x2000);
    // A data and a code selector both cover the same 2000h-byte image.
    const uint16_t data = windows::alloc_selectors(task.descriptor_host, image.address, 0x2000, false);
    const uint16_t text = windows::alloc_selectors(task.descriptor_host, image.address, 0x2000, true);
    ASSERT_NE(data, 0);
    ASSERT_NE(text, 0);
    const uint32_t base = image.address;
    task.program_base = base;
    // The entry point and initial stack are far pointers: text:0010 gives CS and EIP, data:1800
    // gives SS and ESP.
    task.modules.insert_or_assign(
        base, std::make_unique<windows::module_t>(qel::string_t("C:\\GAME\\T.EXE"), std::move(image),
                                                  uint32_t(text) << 16 | 0x10, 0x1000, 0, 3,
                                                  uint32_t(data) << 16 | 0x1800));

    // For the first thread the start argument is 0 and the entry comes from the module; 77h still
    // arrives in EAX.
    const uint32_t first = CreateThread(task, 0, 0, 0, 0x77, 0, 0);
    const thread_t& one = *thread(first);
    EXPECT_EQ(one.stack.size, 0u);
    EXPECT_EQ(one.context.segs[i386::seg_ss].selector, data);
    EXPECT_EQ(one.context.regs[4], 0x1800u);
    EXPECT_EQ(one.context.segs[i386::seg_cs].selector, text);
    EXPECT_EQ(one.context.eip, 0x10u);
    EXPECT_EQ(one.context.segs[i386::seg_ds].selector, data);
    EXPECT_EQ(one.context.segs[i386::seg_es].selector, data);
    EXPECT_EQ(one.context.segs[i386::seg_ds].base, base);
    EXPECT_EQ(one.context.regs[0], 0x77u);

    // A later thread is given its far start address text:0040. A 20000h request gets a 64 KiB
    // stack segment of its own, its selector at or above 8000h, with ESP 0.
    const uint32_t second = CreateThread(task, 0, 0x20000, uint32_t(text) << 16 | 0x40, 0, 0, 0);
    const thread_t& two = *thread(second);
    EXPECT_EQ(two.stack.size, 0x10000u);
    EXPECT_EQ(two.context.segs[i386::seg_ss].base, two.stack.address);
    EXPECT_GE(two.context.segs[i386::seg_ss].selector, 0x8000);
    EXPECT_EQ(two.context.regs[4], 0u);
    EXPECT_EQ(two.context.segs[i386::seg_cs].selector, text);
    EXPECT_EQ(two.context.eip, 0x40u);
    // Ids come from the same counter as 32-bit threads: after 4101, 4105.
    EXPECT_EQ(two.thread_id, 4105u);
}

TEST(ThreadHandlers, TheKernel32RowsAreBound) {
    // Binding first fills the table's handler fields, which are then compared.
    windows::bind_all_export_handlers();
    const windows::export_table_id_t win32 = windows::export_table_id_t::win32;
    struct case_t {
        const char* name;
        windows::api_handler_t handler;
    };
    const case_t cases[] = {
        {"CreateThread",
         // traced by its start address and parameter
         &windows_process_t::export_adapter<&windows::CreateThread, 6,
                                            windows::export_trace_t{
                                                2,
                                                windows::trace_channel_t::log,
                                                {windows::trace_item(windows::trace_item_t::argument, 3),
                                                 windows::trace_item(windows::trace_item_t::argument, 4)}}>},
        {"ExitThread", typed_handler("ExitThread")},
        {"TlsGetValue", typed_handler("TlsGetValue")},
        {"WaitForMultipleObjects", typed_handler("WaitForMultipleObjects")},
        {"Sleep", typed_handler("Sleep")}};
    for (const case_t& c : cases) {
        const windows::api_export_t* row = windows::find_export(win32, "kernel32.dll", c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_TRUE(row->handler == c.handler) << c.name;
    }
}

// Guest code (tests/guest/calls/threads.asm) through the stubs, the router,
// the dispatcher and the run loop: a second thread is created suspended,
// resumed, waited for without a time limit and its exit code read.
class GuestThreads : public kernel_rig_t {
protected:
    // Layout the guest binary expects: code at 500000h, import slots at 501000h, result records at
    // 501100h, and out-values at 501200h and 501204h.
    static constexpr uint32_t code = 0x500000;
    static constexpr uint32_t imports = 0x501000;
    static constexpr uint32_t records = 0x501100;
    // Kept in the fixture so the copied table lasts as long as the test.
    std::vector<windows::api_export_t> rows;

    uint32_t stub_of(const char* name) {
        const windows::api_export_t* row =
            windows::find_export(windows::export_table_id_t::win32, "kernel32.dll", name);
        EXPECT_NE(row, nullptr) << name;
        // Each export row has an 8-byte stub, placed by the row's index in the win32 table: row 10
        // is at the block's start + 80.
        return process->api_stub_block + 8 * uint32_t(row - windows::export_table(windows::export_table_id_t::win32));
    }
    // The guest stores each call's result in the dword records + 4 × slot.
    uint32_t record(uint32_t slot) { return cpu().read_linear32(records + 4 * slot); }
};

TEST_F(GuestThreads, ASecondThreadRunsAndEndsWithItsExitCode) {
    // The process's table: a copy bound to the typed handlers of the thread,
    // thread-local storage and wait rows alone.
    const std::set<std::string_view> thread_rows = {"CreateThread",
                                                    "DisableThreadLibraryCalls",
                                                    "ExitThread",
                                                    "GetCurrentThread",
                                                    "GetCurrentThreadId",
                                                    "GetExitCodeThread",
                                                    "GetThreadPriority",
                                                    "ResumeThread",
                                                    "SetThreadAffinityMask",
                                                    "Sleep",
                                                    "SuspendThread",
                                                    "TlsAlloc",
                                                    "TlsGetValue",
                                                    "TlsSetValue",
                                                    "WaitForMultipleObjects",
                                                    "WaitForSingleObject"};
    rows.assign(windows::export_rows(windows::export_table_id_t::win32).begin(),
                windows::export_rows(windows::export_table_id_t::win32).end());
    // Every handler is cleared first so that rows outside the list have none; only the listed ones
    // are bound again.
    for (windows::api_export_t& row : rows) row.handler = nullptr;
    for (windows::api_export_t& row : rows)
        if (row.handler_name && thread_rows.count(row.handler_name))
            row.handler = typed_handler(row.handler_name);
    windows::build_api_stubs(*process, rows);

    const std::string path = std::string(BRANOX_GUEST_CALLS) + "/threads.bin";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An unreadable or missing file yields no bytes and stops the test here.
    ASSERT_FALSE(bytes.empty()) << path;
    // Two pages from 500000h cover the code, the imports, the records and the two out-values.
    ASSERT_NE(process->alloc_virtual(0x2000, code).host, nullptr);
    cpu().write_linear(code, bytes.data(), uint32_t(bytes.size()));
    const char* names[] = {"TlsAlloc",          "TlsSetValue", "TlsGetValue",      "GetCurrentThreadId",
                           "CreateThread",      "ResumeThread", "WaitForSingleObject", "GetExitCodeThread",
                           "ExitThread",        "Sleep"};
    // The import slots follow the order of names, which must match the guest's own import table.
    for (uint32_t i = 0; i < 10; ++i) cpu().write_linear32(imports + 4 * i, stub_of(names[i]));
    // The binary's second dword is its thread-start stub and its third the address main reaches
    // when it finishes.
    process->kernel_state->thread_start_stub = cpu().read_linear32(code + 4);
    const uint32_t done = cpu().read_linear32(code + 8);

    // The first thread starts at `main`.
    cpu().eip = cpu().read_linear32(code);
    // The run is bounded to 400000 more instructions, so reaching done is what shows that main
    // finished.
    system->instruction_limit = cpu().instruction_count + 400000;
    system->run_loop();
    ASSERT_EQ(cpu().eip, done);
    ASSERT_EQ(running(), main_thread);

    EXPECT_EQ(record(0), 12u);         // TlsAlloc
    EXPECT_EQ(record(1), 0x1234u);     // TlsGetValue
    EXPECT_EQ(record(2), 4101u);       // GetCurrentThreadId
    const uint32_t second = record(3); // CreateThread
    ASSERT_NE(thread(second), nullptr);
    // The id written through CreateThread's id pointer.
    EXPECT_EQ(cpu().read_linear32(0x501200), 4105u);
    EXPECT_EQ(record(4), 1u);          // ResumeThread: it was suspended once
    EXPECT_EQ(record(5), 0u);          // WaitForSingleObject(INFINITE): the thread ended
    EXPECT_EQ(record(6), 1u);          // GetExitCodeThread
    // GetExitCodeThread's out-value: the 5 that the second thread ended with.
    EXPECT_EQ(cpu().read_linear32(0x501204), 5u);
    EXPECT_EQ(record(7), 258u);        // Sleep(0)
    EXPECT_EQ(record(8), 1u);
    EXPECT_EQ(record(9), 0u);          // the second thread's own TLS slot
    EXPECT_EQ(record(10), 4105u);
    EXPECT_EQ(thread(second)->exited, 1);
    EXPECT_EQ(process->threads.size(), 1u);
    // No cothread stays busy once the second thread has ended.
    EXPECT_TRUE(machine->cothreads->busy_cothreads().empty());
}

} // namespace
