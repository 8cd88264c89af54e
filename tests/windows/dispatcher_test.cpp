// API stubs and the dispatcher: the stub bytes and built-in modules of 32-
// and 16-bit processes, calls from real guest code through the machine's
// router onto cothreads, nested calls, the fatal reports (unimplemented rows,
// unknown service numbers, a return from guest code without a call), failing
// handlers, and the shared KERNEL handlers bound by the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/exception.h"
#include "tests/windows/dispatch_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handler_registry.h"
#include "windows/kernel/kernel_state.h"
#include "windows/win16/win16_state.h"

namespace {

using dispatch_test::dispatch_rig_t;
using windows::api_export_t;

// Copies `count` bytes of guest memory starting at linear `address`, so stub bytes can be compared
// as a whole vector.
std::vector<uint8_t> bytes_at(i386::i386_t& cpu, uint32_t address, uint32_t count) {
    std::vector<uint8_t> out(count);
    cpu.read_linear(out.data(), address, count);
    return out;
}

// Strips every trailing newline: the thrown and fatal texts end in one (see the return-from-guest
// case), while the expected strings here have none.
std::string without_newline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Uses the rig unchanged: a 32-bit process with flat segments and the win32 table.
class Win32Stubs : public dispatch_rig_t {};

class Win16Stubs : public dispatch_rig_t {
protected:
    // `sixteen` must be set before the rig's SetUp, which reads it to pick the win16 table, the
    // CPU stack segment and the far return stub.
    void SetUp() override {
        sixteen = true;
        dispatch_rig_t::SetUp();
    }
};

// --- Stub bytes and built-in modules -----------------------------------------------------

TEST_F(Win32Stubs, StubBytesFollowArgumentSizeAndCallerPops) {
    const size_t tick = index_of("kernel32.dll", "GetTickCount");
    const size_t mutex = index_of("kernel32.dll", "CreateMutexA");
    const size_t wsprintf = index_of("user32.dll", "wsprintfA");
    const size_t strdup = index_of("msvcrt.dll", "_strdup");
    // Argument sizes the rows would have without the caller-pops flags: the
    // flag of wsprintfA's own row and of msvcrt's header must win.
    rows[wsprintf].arg_size = 2;
    rows[strdup].arg_size = 3;
    build_stubs();

    struct case_t {
        size_t index;
        std::vector<uint8_t> bytes;
    };
    auto stub = [](size_t index, uint8_t ret) {
        const uint16_t n = uint16_t(0x1000 + index);
        return std::vector<uint8_t>{0x0F, 0x0B, uint8_t(n), uint8_t(n >> 8), 0xC2, ret, 0x00};
    };
    // Each stub spans 8 bytes but only the first 7 are compared, since the stub code ends there.
    const case_t cases[] = {
        {tick, stub(tick, 0x00)}, {mutex, stub(mutex, 0x0C)}, {wsprintf, stub(wsprintf, 0x00)}, {strdup, stub(strdup, 0x00)}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(rows[c.index].name);
        EXPECT_EQ(bytes_at(cpu(), stub_of(c.index), 7), c.bytes);
    }
    // The process keeps a pointer to the rig's row copy, not a copy of its own, so rows edited
    // after build_stubs (such as a handler cleared later) are still seen by the dispatcher.
    EXPECT_EQ(process->api_rows.size(), rows.size());
    EXPECT_EQ(process->api_rows.data(), rows.data());
}

TEST_F(Win32Stubs, BuiltInModulesOfTheTable) {
    build_stubs();
    std::vector<std::string> paths;
    std::vector<uint32_t> bases;
    // Modules are keyed by base address; only the built-in ones made by build_stubs are checked,
    // which skips T.EXE at 400000h.
    for (const auto& [base, module] : process->modules) {
        if (!module->built_in) continue;
        paths.push_back(module->name);
        bases.push_back(base);
        EXPECT_EQ(module->base(), base);
        EXPECT_EQ(base % 0x1000, 0u);
        EXPECT_GE(module->image_size(), 0x1000u);
        EXPECT_EQ(module->selector, 0);
        // The win16 instance map is indexed by page number: a base of 0x7E0000 sits at key 0x7E0
        // and holds the base again.
        EXPECT_EQ(process->win16_state->instances.at(base >> 12), base);
    }
    // One module per header row.
    EXPECT_EQ(paths.size(), 21u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\Windows\\System32\\**internal.dll"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\Windows\\System32\\kernel32.dll"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\Windows\\System32\\winspool.drv"), paths.end());

    // Exports are the stubs; the exception filter is kernel32's UnhandledExceptionFilter.
    const windows::module_t* kernel32 = windows::find_module(*process, "kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    // Exports of built-in modules resolve to the 32-bit stub address of their row.
    EXPECT_EQ(kernel32->find_export("GetTickCount"), stub_of(index_of("kernel32.dll", "GetTickCount")));
    EXPECT_EQ(process->kernel_state->exception_filter,
              stub_of(index_of("kernel32.dll", "UnhandledExceptionFilter")));
    // An export row with an ordinal is found under it too.
    const size_t init = index_of("comctl32.dll", "InitCommonControls");
    // InitCommonControls is looked up both by name (through index_of) and by ordinal 17, and both
    // must reach the same stub.
    EXPECT_EQ(windows::find_module(*process, "comctl32.dll")->find_ordinal(17), stub_of(init));
}

TEST_F(Win16Stubs, StubsAreFarPointersWithRetf) {
    build_stubs();
    const size_t find = index_of("KERNEL.EXE", "FINDRESOURCE");
    // arg_size counts 16-bit slots here: 5 slots are 10 bytes, which is the 0Ah after CAh (RETF
    // imm16) in the stub bytes below.
    ASSERT_EQ(rows[find].arg_size, 5);
    const uint16_t selector = uint16_t(process->api_stub_block >> 16);
    EXPECT_GE(selector, 0x8000);
    EXPECT_EQ(process->api_stub_block & 0xFFFF, 0u);
    EXPECT_EQ(selector & 7, 7); // LDT, ring 3
    // A 16-bit stub address is a far pointer: the block's selector in the high word and 8 * index
    // as offset, since the block starts at offset 0.
    const uint32_t stub = uint32_t(selector) << 16 | uint32_t(8 * find);
    const windows::module_t* kernel = windows::find_module(*process, "KERNEL.EXE");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->find_export("FINDRESOURCE"), stub);
    // Every 16-bit built-in module shares the stub block's selector, while the 32-bit ones keep
    // selector 0.
    EXPECT_EQ(kernel->selector, selector);
    // The block's bytes through the selector's base.
    const uint32_t linear = windows::selector_base(process->descriptor_host, selector) + uint32_t(8 * find);
    const uint16_t n = uint16_t(0x1000 + find);
    EXPECT_EQ(bytes_at(cpu(), linear, 7), (std::vector<uint8_t>{0x0F, 0x0B, uint8_t(n), uint8_t(n >> 8), 0xCA, 0x0A, 0x00}));
}

TEST_F(Win16Stubs, ConstantsAreExportedWithoutStub) {
    build_stubs();
    const size_t flags = index_of("KERNEL.EXE", "__WINFLAGS");
    const windows::module_t* kernel = windows::find_module(*process, "KERNEL.EXE");
    ASSERT_NE(kernel, nullptr);
    // A constant row exports its value, both by name and by ordinal, rather than a stub address.
    EXPECT_EQ(kernel->find_export("__WINFLAGS"), 0x2C29u);
    EXPECT_EQ(kernel->find_ordinal(178), 0x2C29u);
    const uint32_t linear =
        windows::selector_base(process->descriptor_host, uint16_t(process->api_stub_block >> 16)) + uint32_t(8 * flags);
    // The constant's 8-byte slot in the stub block stays all zero, since no code is written for
    // it.
    EXPECT_EQ(bytes_at(cpu(), linear, 8), std::vector<uint8_t>(8, 0));
}

TEST_F(Win16Stubs, BuiltInModulePathsKeepAGivenExtension) {
    build_stubs();
    std::vector<std::string> paths;
    for (const auto& [base, module] : process->modules)
        if (module->built_in) paths.push_back(module->name);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\WINDOWS\\SYSTEM\\**INTERNAL.DLL"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\WINDOWS\\SYSTEM\\KERNEL.EXE"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\WINDOWS\\SYSTEM\\KEYBOARD.DRV"), paths.end());
    // No exception filter for 16-bit processes.
    EXPECT_EQ(process->kernel_state->exception_filter, 0u);
}

TEST(BuiltInModulePath, SystemFolderAndExtension) {
    // The 32-bit folder is mixed case; a name without an extension gets ".dll", and one that has
    // an extension keeps it.
    EXPECT_EQ(windows::built_in_module_path("**internal", false), "C:\\Windows\\System32\\**internal.dll");
    EXPECT_EQ(windows::built_in_module_path("kernel32.dll", false), "C:\\Windows\\System32\\kernel32.dll");
    EXPECT_EQ(windows::built_in_module_path("**INTERNAL.DLL", true), "C:\\WINDOWS\\SYSTEM\\**INTERNAL.DLL");
    // Even on the upper-case 16-bit path the appended extension is lower-case ".dll".
    EXPECT_EQ(windows::built_in_module_path("GDI", true), "C:\\WINDOWS\\SYSTEM\\GDI.dll");
}

// --- Calls from guest code -------------------------------------------------------------------

TEST_F(Win32Stubs, GuestCallRunsItsHandlerOnACothread) {
    const std::vector<uint32_t> entries = load_code("calls");
    const size_t row = index_of("kernel32.dll", "Beep");
    std::vector<uint32_t> args;
    std::vector<windows::cothread_t*> stack_in_handler;
    bool interrupts_on = false, on_cothread = false;
    // Three 4-byte slots, so the stub pops 12 bytes; the handler records its arguments, the
    // thread's cothread stack, IF and whether it runs on a cothread.
    attach(row, 3, [&] {
        for (unsigned k = 1; k <= 3; ++k) args.push_back(windows::stack_argument(*process, k));
        stack_in_handler = thread->cothreads;
        interrupts_on = cpu().eflags & i386::eflags_if;
        on_cothread = machine->on_cothread();
        return 0x1234u;
    });
    build_stubs();
    set_import(0, stub_of(row));
    // IF is cleared before the call, so `interrupts_on` can be true only if the dispatch path sets
    // it for the handler.
    cpu().eflags &= ~i386::eflags_if;

    // Entry 0 of the calls code calls import slot 0 with arguments 1, 2, 3, stores EAX in record 1
    // and ESP before and after the call in records 0 and 2, and stops at entry 6.
    cpu().eip = entries[0];
    ASSERT_TRUE(run_until(entries[6]));
    EXPECT_EQ(args, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(record(1), 0x1234u);
    // RET 0Ch removed the three arguments.
    EXPECT_EQ(record(2), record(0));
    EXPECT_TRUE(interrupts_on);
    EXPECT_TRUE(on_cothread);
    ASSERT_EQ(stack_in_handler.size(), 1u);
    EXPECT_TRUE(thread->cothreads.empty());
    // The cothread went back to the free list; the next call reuses it.
    EXPECT_EQ(free_list(), stack_in_handler);
    EXPECT_TRUE(busy_list().empty());
    cpu().eip = entries[0];
    ASSERT_TRUE(run_until(entries[6]));
    EXPECT_EQ(free_list(), stack_in_handler);
    // The second call reused the freed cothread, so still only one fiber exists.
    EXPECT_EQ(machine->fibers->fibers.size(), 1u);
}

TEST_F(Win32Stubs, NestedCallFreesInnerThenOuter) {
    const std::vector<uint32_t> entries = load_code("calls");
    const size_t outer_row = index_of("kernel32.dll", "Beep");
    const size_t inner_row = index_of("kernel32.dll", "AddAtomA");
    windows::cothread_t* outer = nullptr;
    windows::cothread_t* inner = nullptr;
    std::vector<windows::cothread_t*> stack_inside, busy_inside;
    // The outer handler calls its argument as a guest callback with 41 and doubles what comes
    // back; the guest callback in turn calls the inner row through import slot 2.
    attach(outer_row, 1, [&] {
        outer = thread->cothreads.back();
        const uint32_t callback = windows::stack_argument(*process, 1);
        const uint32_t value = 41;
        // The inner row returns 41 + 1 = 42, the guest callback adds 100 to give 142, and doubling
        // gives 284, the value checked in record 0.
        return windows::call_guest32(*process, callback, &value, 1) * 2;
    });
    attach(inner_row, 1, [&] {
        inner = thread->cothreads.back();
        // Taken while both calls are open: the thread's stack and the busy list hold outer, then
        // inner.
        stack_inside = thread->cothreads;
        busy_inside = busy_list();
        return windows::stack_argument(*process, 1) + 1;
    });
    build_stubs();
    set_import(1, stub_of(outer_row));
    set_import(2, stub_of(inner_row));

    cpu().eip = entries[1];
    ASSERT_TRUE(run_until(entries[6]));
    EXPECT_EQ(record(0), (41u + 1 + 100) * 2);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, outer);
    EXPECT_EQ(stack_inside, (std::vector<windows::cothread_t*>{outer, inner}));
    EXPECT_EQ(busy_inside, (std::vector<windows::cothread_t*>{outer, inner}));
    // The inner call finished first: the free list is [inner, outer], and the
    // next call takes the outer cothread.
    EXPECT_EQ(free_list(), (std::vector<windows::cothread_t*>{inner, outer}));
    EXPECT_TRUE(busy_list().empty());
    EXPECT_TRUE(thread->cothreads.empty());

    windows::cothread_t* next = nullptr;
    // Rebinding a fresh row and rebuilding the stubs reuses entry 0's path to show which free
    // cothread the next call takes.
    attach(index_of("kernel32.dll", "AddAtomW"), 3, [&] {
        next = thread->cothreads.back();
        return 0u;
    });
    build_stubs();
    set_import(0, stub_of(index_of("kernel32.dll", "AddAtomW")));
    cpu().eip = entries[0];
    ASSERT_TRUE(run_until(entries[6]));
    EXPECT_EQ(next, outer);
}

TEST_F(Win32Stubs, FailingHandlerStopsTheMachineAfterItsCothreadIsFree) {
    const std::vector<uint32_t> entries = load_code("calls");
    const size_t row = index_of("kernel32.dll", "Beep");
    struct case_t {
        std::function<uint32_t()> body;
        std::string text;
    };
    // A qel string exception and a std::exception keep their own text; any other thrown value is
    // reported with the fixed generic text.
    const case_t cases[] = {
        {[]() -> uint32_t { throw qel::string_exception_t("x"); }, "x"},
        {[]() -> uint32_t { throw std::runtime_error("runtime"); }, "runtime"},
        {[]() -> uint32_t { throw 42; }, "An unhandled exception has occurred."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        attach(row, 3, c.body);
        build_stubs();
        set_import(0, stub_of(row));
        cpu().eip = entries[0];
        // EAX gets a marker value, so the check below shows the failed handler wrote no return
        // value.
        cpu().regs[0] = 0xEEEEEEEE;
        // run_until is wrapped because the failure leaves the CPU loop as an exception.
        EXPECT_EQ(thrown([&] { run_until(entries[6]); }), c.text);
        // EAX is left alone; the cothread is idle again, the thread's stack empty.
        EXPECT_EQ(cpu().regs[0], 0xEEEEEEEEu);
        EXPECT_EQ(free_list().size(), 1u);
        EXPECT_TRUE(busy_list().empty());
        EXPECT_TRUE(thread->cothreads.empty());
        EXPECT_TRUE(process->failure_text.empty());
        // Restores the stack pointer, so each case starts from the rig's initial ESP whatever the
        // aborted call left on the stack.
        cpu().regs[4] = stack_top - 16;
    }
}

TEST_F(Win32Stubs, ReturnFromGuestCodeWithoutACallIsFatal) {
    const std::vector<uint32_t> entries = load_code("calls");
    build_stubs();
    // Import slot 4 points straight at the return-from-guest stub, so entry 4 reaches it with no
    // host-to-guest call pending.
    set_import(4, process->return_from_guest_stub);
    cpu().eip = entries[4];
    EXPECT_EQ(thrown([&] { run_until(entries[6]); }), "Return from guest code without a pending call\n");
    ASSERT_FALSE(host->fatal_errors().empty());
    EXPECT_EQ(without_newline(host->fatal_errors().back()), "Return from guest code without a pending call");
    // No cothread was ever created on this path.
    EXPECT_TRUE(free_list().empty());
}

// --- Reports of the dispatcher -----------------------------------------------------------

TEST_F(Win32Stubs, UnimplementedCallNamesRowModuleAndCaller) {
    build_stubs();
    const size_t row = index_of("kernel32.dll", "AddAtomA");
    // AddAtomA has no handler in the copied table, so dispatching it must report it as
    // unimplemented.
    ASSERT_EQ(rows[row].handler, nullptr);
    struct case_t {
        uint32_t caller;
        std::string text;
    };
    const case_t cases[] = {
        {0x401234, "Unimplemented call: AddAtomA (called from T.EXE:401234h)"},
        {0x90000, "Unimplemented call: AddAtomA (called from (unknown):90000h)"},
    };
    for (const case_t& c : cases) {
        cpu().regs[4] = stack_top - 16;
        // Only the return address is pushed, and that is what the report names as the caller.
        push_call({}, c.caller);
        EXPECT_EQ(without_newline(thrown([&] { windows::dispatch_api_call(*process, service_of(row)); })), c.text);
        ASSERT_FALSE(host->fatal_errors().empty());
        EXPECT_EQ(without_newline(host->fatal_errors().back()), c.text);
    }
    // No cothread was taken for the calls that could not run.
    EXPECT_TRUE(free_list().empty());
    EXPECT_TRUE(busy_list().empty());
}

TEST_F(Win16Stubs, UnimplementedCallResolvesAFarReturnAddress) {
    build_stubs();
    const size_t row = index_of("KERNEL.EXE", "GETVERSION");
    // The handler is cleared after build_stubs; this still works because the process reads the
    // rig's row storage.
    rows[row].handler = nullptr;
    const uint16_t code = windows::alloc_selectors(process->descriptor_host, 0x401000, 0x1000, true);
    ASSERT_NE(code, 0);
    // RETF's return address on SS:SP: offset, then selector.
    const uint32_t sp = (cpu().regs[4] - 4) & 0xFFFF;
    cpu().regs[4] = sp;
    // The write goes through the SS base, because SP alone is only an offset within the 16-bit
    // stack segment.
    cpu().write_linear32(cpu().segs[i386::seg_ss].base + sp, uint32_t(code) << 16 | 0x234);
    // The caller is named as the far address a 16-bit listing shows; its
    // module is the one whose image holds that selector's base plus 234h.
    char text[96];
    std::snprintf(text, sizeof text, "Unimplemented call: GETVERSION (called from T.EXE:%04X:0234h)",
                  unsigned(code));
    EXPECT_EQ(without_newline(thrown([&] { windows::dispatch_api_call(*process, service_of(row)); })), text);
    ASSERT_FALSE(host->fatal_errors().empty());
    EXPECT_EQ(without_newline(host->fatal_errors().back()), text);
}

TEST_F(Win32Stubs, ServiceNumbersBeyondTheTablesAreUnexpected) {
    build_stubs();
    // One past the last row: rows.size() rows occupy service numbers 0x1000 to 0x1000 + size - 1.
    const uint16_t past_api = uint16_t(0x1000 + rows.size());
    char text[64];
    std::snprintf(text, sizeof text, "Unexpected custom op 0x%04x", past_api);
    EXPECT_EQ(without_newline(thrown([&] { windows::dispatch_api_call(*process, past_api); })), text);
    // Without COM stubs every COM number is beyond its table.
    EXPECT_EQ(without_newline(thrown([&] { windows::dispatch_api_call(*process, 0x8000); })),
              "Unexpected custom op 0x8000");
    // The last row is still a row (made one without handler here).
    rows.back().handler = nullptr;
    const uint16_t last = uint16_t(0x1000 + rows.size() - 1);
    EXPECT_NE(thrown([&] { windows::dispatch_api_call(*process, last); }).find("Unimplemented call"),
              std::string::npos);
    // None of these reports takes a cothread.
    EXPECT_TRUE(free_list().empty());
}

TEST_F(Win32Stubs, QuietFlagOfTheRowHoldsDuringTheCall) {
    const size_t quiet_row = index_of("kernel32.dll", "Beep");
    const size_t loud_row = index_of("kernel32.dll", "AddAtomA");
    // Both slots start at 9, so a handler that never ran cannot pass as either 0 or 1.
    uint8_t seen[2] = {9, 9};
    attach(quiet_row, 0, [&] { return uint32_t(seen[0] = process->quiet_call); }).flags = windows::export_flags::quiet;
    attach(loud_row, 0, [&] { return uint32_t(seen[1] = process->quiet_call); });
    build_stubs();
    // A single pushed return address serves both calls, since dispatch_api_call leaves ESP as it
    // is and the pop is left to the stub's RET.
    push_call({});
    windows::dispatch_api_call(*process, service_of(quiet_row));
    windows::dispatch_api_call(*process, service_of(loud_row));
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 0);
}

TEST_F(Win32Stubs, TraceLinesByLevelAndQuietFlag) {
    const size_t quiet_row = index_of("kernel32.dll", "Beep");
    const size_t loud_row = index_of("kernel32.dll", "AddAtomA");
    attach(quiet_row, 0, [] { return 5u; }).flags = windows::export_flags::quiet;
    attach(loud_row, 0, [] { return 6u; });
    build_stubs();
    push_call({});
    std::vector<std::string> lines;
    process->log->output = [&](const char* text) { lines.push_back(text); };
    struct case_t {
        uint8_t level;
        size_t quiet_lines, loud_lines;
    };
    // At level 1 nothing is traced, at level 2 only rows without the quiet flag, and at level 3
    // every row.
    for (const case_t& c : {case_t{1, 0, 0}, case_t{2, 0, 1}, case_t{3, 1, 1}}) {
        SCOPED_TRACE(int(c.level));
        process->log->level = c.level;
        lines.clear();
        windows::dispatch_api_call(*process, service_of(quiet_row));
        EXPECT_EQ(lines.size(), c.quiet_lines);
        lines.clear();
        windows::dispatch_api_call(*process, service_of(loud_row));
        ASSERT_EQ(lines.size(), c.loud_lines);
        if (!lines.empty()) EXPECT_NE(lines[0].find("AddAtomA"), std::string::npos) << lines[0];
    }
    // Puts the log level back to 1 after the loop.
    process->log->level = 1;
}

// --- The shared KERNEL handlers --------------------------------------------------------------

TEST_F(Win32Stubs, SharedHandlersThroughTheRegistry) {
    // Binds the shared handlers into the process-wide export tables, the rows the rig copied in
    // SetUp before the binding.
    windows::bind_all_export_handlers();
    // A second call binds nothing twice.
    EXPECT_NO_THROW(windows::bind_all_export_handlers());
    // The copy is taken again after binding, so the rows carry the bound handlers; the old copy
    // has none of them.
    rows.assign(windows::export_rows(table_id()).begin(), windows::export_rows(table_id()).end());
    build_stubs();
    struct case_t {
        const char* module;
        const char* name;
        uint32_t argument;
        uint32_t result;
    };
    const case_t cases[] = {
        {"kernel32.dll", "GlobalLock", 0x12345, 0x12345},
        {"kernel32.dll", "GlobalHandle", 0xABCDE, 0xABCDE},
        {"kernel32.dll", "SetHandleCount", 20, 20},
        {"user32.dll", "GetLastActivePopup", 0xC04, 0xC04},
        {"kernel32.dll", "GlobalUnlock", 5, 1},
        {"kernel32.dll", "TlsFree", 7, 1},
        {"user32.dll", "SetMessageQueue", 8, 1},
        {"kernel32.dll", "IsDBCSLeadByte", 0x81, 0},
        {"kernel32.dll", "SetErrorMode", 1, 0},
        {"user32.dll", "IsIconic", 0xC08, 0},
        {"ole32.dll", "CoInitialize", 0, 0},
        {"kernel32.dll", "IsDebuggerPresent", 0, 0},
        {"comctl32.dll", "InitCommonControls", 0, 0},
        {"ole32.dll", "CoUninitialize", 0, 0},
        {"wsock32.dll", "WSACleanup", 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t row = index_of(c.module, c.name);
        ASSERT_NE(rows[row].handler, nullptr);
        // Each case starts from the same stack and pushes one argument and a return address, and
        // EAX gets a marker so that a handler that wrote nothing would fail.
        cpu().regs[4] = stack_top - 16;
        push_call({c.argument});
        const uint32_t esp = cpu().regs[4];
        cpu().regs[0] = 0xEEEEEEEE;
        windows::dispatch_api_call(*process, service_of(row));
        EXPECT_EQ(cpu().regs[0], c.result);
        // ESP is unchanged because the dispatcher does not pop arguments; the stub's RET would do
        // that in guest code.
        EXPECT_EQ(cpu().regs[4], esp);
    }
    // Each call ran to its end, so the one cothread taken first was reused by every case.
    EXPECT_EQ(free_list().size(), 1u);
}

} // namespace
