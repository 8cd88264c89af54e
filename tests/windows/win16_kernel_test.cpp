// The Win16 task services and KERNEL.EXE at API level, on a 16-bit process
// whose calls are made as a 16-bit caller leaves them: argument words on a
// 16-bit stack under a far return address. Expected values are worked out by
// hand from the Win16 calling convention and the layouts of the PSP, the
// catch buffer and the LDT descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "scoped_zone.h"
#include "win16_call_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"
#include "windows/core/local_heap.h"
#include "windows/core/task16.h"
#include "windows/win16/frame.h"
#include "windows/win16/kernel16.h"
#include "windows/win16/win16_state.h"

// Host allocations counted while `counting` is set: a Win16 call without
// strings or structures must not allocate on its way to the implementation.
// The sanitizers bring their own allocator, which no operator new of ours
// may replace: there their allocation hook counts instead (every malloc,
// operator new's included).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BRANOX_OWN_ALLOCATOR 1
#endif
#endif
#ifdef BRANOX_OWN_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif
namespace {
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
} // namespace

#ifdef BRANOX_OWN_ALLOCATOR
namespace {
void count_allocation(const volatile void*, size_t) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
// The sanitizers take a pair of hooks or none.
void ignore_free(const volatile void*) {}
const int allocation_hook_installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
} // namespace
#else
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace {

using win16_test::return_cs;
using win16_test::return_ip;

std::string without_newline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
using windows::api_export_t;

class Win16Kernel : public win16_test::win16_call_rig_t {
protected:
    void SetUp() override {
        win16_call_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ss = cpu().segs[i386::seg_ss].selector;
        // The rig's data segment is DS, for strings and buffers.
        windows::load_segment(*process, cpu(), i386::seg_ds, ds);
    }

    // A far pointer into the data segment and its linear address.
    uint16_t put_string(uint16_t offset, const std::string& text) {
        cpu().write_linear(data_base + offset, text.c_str(), uint32_t(text.size() + 1));
        return offset;
    }
    uint32_t descriptor_low(uint16_t selector) {
        return cpu().read_linear32(process->descriptor_address + windows::descriptor_ldt + (selector >> 3) * 8);
    }
    uint32_t descriptor_high(uint16_t selector) {
        return cpu().read_linear32(process->descriptor_address + windows::descriptor_ldt + (selector >> 3) * 8 + 4);
    }
    bool descriptor_free(uint16_t selector) { return descriptor_low(selector) == 0 && descriptor_high(selector) == 0; }
    uint32_t descriptor_base(uint16_t selector) {
        return windows::selector_base(process->descriptor_host, selector);
    }

    uint16_t ss = 0;
};

// --- The frame ------------------------------------------------------------------------------

TEST_F(Win16Kernel, FrameReadsAboveTheSegmentWithoutWrapping) {
    // A stack segment over 128 KB: with SP = FFFEh the one argument word lies
    // at SS base + 10002h, not at SS base + 2.
    const windows::virtual_range_t big = process->alloc_virtual(0x20000, 0);
    ASSERT_NE(big.host, nullptr);
    const uint16_t selector = windows::alloc_selectors(process->descriptor_host, big.start, 0x20000, false);
    windows::load_segment(*process, cpu(), i386::seg_ss, selector);
    cpu().regs[4] = 0xFFFE;
    cpu().write_linear16(big.start + 0x10002, 0x0BEE);
    cpu().write_linear16(big.start + 0x0002, 0x1111);
    const api_export_t row{"LOCKSEGMENT", 1, 0, 23, win16_test::handler16("LOCKSEGMENT"), "LOCKSEGMENT"};
    EXPECT_EQ(windows::frame_base16(*process), big.start + 0xFFFE);
    EXPECT_EQ(((*process).*win16_test::handler16("LOCKSEGMENT"))(row), 0x0BEEu);
}

TEST_F(Win16Kernel, SmallFarPointersReadAsNumbers) {
    // 0000:0007 is the integer 7: the text "#7".
    EXPECT_EQ(call16(win16_test::handler16("LSTRLEN"), {0x0000, 0x0007}), 2u);
    EXPECT_EQ(dx(), 0);
    // A null pointer is the empty string.
    EXPECT_EQ(call16(win16_test::handler16("LSTRLEN"), {0x0000, 0x0000}), 0u);
    // A free descriptor's base is 0: the offset is the address.
    EXPECT_EQ(windows::far_to_linear(*process, 0x9FFF0005u), 5u);
}

TEST_F(Win16Kernel, ResultsReachAxAndDx) {
    cpu().regs[2] = 0xAAAA5555;
    // A handle with the process tag 00100000h: AX = 0C10h, DX = 0010h.
    EXPECT_EQ(windows::result16(*process, 0x00100C10), 0x00100C10u);
    EXPECT_EQ(cpu().regs[2], 0xAAAA0010u);
    // A BOOL leaves DX = 0.
    EXPECT_EQ(windows::result16(*process, 1), 1u);
    EXPECT_EQ(cpu().regs[2], 0xAAAA0000u);
}

TEST_F(Win16Kernel, RectAndPointWidenAndNarrow) {
    const windows::rect32_t wide = windows::widen(windows::rect16_t{-1, -2, 32767, -32768});
    EXPECT_EQ(wide.left, -1);
    EXPECT_EQ(wide.top, -2);
    EXPECT_EQ(wide.right, 32767);
    EXPECT_EQ(wide.bottom, -32768);
    const windows::rect16_t narrow = windows::narrow(windows::rect32_t{70000, 0, -70000, 65535});
    EXPECT_EQ(narrow.left, 4464);
    EXPECT_EQ(narrow.right, -4464);
    EXPECT_EQ(narrow.bottom, -1);
    const windows::point16_t p = windows::narrow(windows::point32_t{32768, -32769});
    EXPECT_EQ(p.x, -32768);
    EXPECT_EQ(p.y, 32767);
}

TEST_F(Win16Kernel, ThrowingCallLeavesAxAndDx) {
    build_stubs();
    const size_t index = index_of("KERNEL.EXE", "GETVERSION");
    attach(index, 0, [&]() -> uint32_t {
        const windows::frame16_t frame(*process);
        (void)frame.word(4);
        throw qel::string_exception_t("the implementation failed");
    });
    cpu().regs[0] = 0x11112222;
    cpu().regs[2] = 0x33334444;
    const uint32_t sp_before = cpu().regs[4];
    push16(return_cs);
    push16(return_ip);
    EXPECT_EQ(thrown([&] { windows::dispatch_api_call(*process, service_of(index)); }),
              "the implementation failed");
    EXPECT_EQ(cpu().regs[0], 0x11112222u);
    EXPECT_EQ(cpu().regs[2], 0x33334444u);
    EXPECT_EQ(cpu().regs[4], sp_before - 4);
}

TEST_F(Win16Kernel, GetVersionAllocatesNothing) {
#ifdef BRANOX_OWN_ALLOCATOR
    ASSERT_NE(allocation_hook_installed, 0) << "the sanitizer took no allocation hook";
#endif
    build_stubs();
    const size_t index = index_of("KERNEL.EXE", "GETVERSION");
    ASSERT_NE(rows[index].handler, nullptr);
    push16(return_cs);
    push16(return_ip);
    // The first call takes the cothread the others use again.
    windows::dispatch_api_call(*process, service_of(index));
    allocations = 0;
    counting = true;
    for (int i = 0; i < 1000; ++i)
        windows::dispatch_api_call(*process, service_of(index));
    counting = false;
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(cpu().regs[0], 0x0004u);
    EXPECT_EQ(dx(), 0);
}

// --- The task start -------------------------------------------------------------------------

class Win16Task : public Win16Kernel {
protected:
    void SetUp() override {
        Win16Kernel::SetUp();
        process->program_base = image_base;
        program->entry = 0x81234567;
        program->initial_stack = uint32_t(ds) << 16 | 0x2000;
        program->stack_size = 0x15000; // the low word counts
        program->heap_size = 0x800;
    }
    void set_command_line(const std::string& text) {
        const windows::virtual_range_t line = process->alloc_virtual(0x1000, 0);
        cpu().write_linear(line.start, text.c_str(), uint32_t(text.size() + 1));
        process->command_line_a = line.start;
        // The arguments follow the program's name and one blank.
        const size_t blank = text.find(' ');
        process->command_arguments_a =
            line.start + uint32_t(blank == std::string::npos ? text.size() : blank + 1);
    }
    // The thread-start stub's situation: the entry pushed as a dword, then
    // the far call's return address.
    void attach() {
        cpu().regs[4] = 0xFF00;
        push16(0x8888);
        push16(0x9999);
        push16(return_cs);
        push16(return_ip);
        const api_export_t row{
            "__INTERNALTHREADATTACH", 0, 0, 1, win16_test::handler16("__INTERNALTHREADATTACH"), "x"};
        EXPECT_EQ(((*process).*win16_test::handler16("__INTERNALTHREADATTACH"))(row), 0u);
    }
    uint16_t psp_byte(uint32_t offset) {
        return cpu().read_linear8(descriptor_base(process->win16_state->psp_selector) + offset);
    }
};

TEST_F(Win16Task, RegistersAndStackAfterTheAttach) {
    set_command_line("C:\\GAME\\T.EXE -x");
    cpu().regs[0] = cpu().regs[1] = cpu().regs[2] = cpu().regs[3] = 0xFFFFFFFF;
    cpu().regs[5] = cpu().regs[6] = cpu().regs[7] = 0xFFFFFFFF;
    attach();
    EXPECT_EQ(uint16_t(cpu().regs[0]), 0);      // AX
    EXPECT_EQ(uint16_t(cpu().regs[3]), 0x5000); // BX: stack size
    EXPECT_EQ(uint16_t(cpu().regs[1]), 0x0800); // CX: heap size
    EXPECT_EQ(uint16_t(cpu().regs[2]), 0);      // DX
    EXPECT_EQ(uint16_t(cpu().regs[6]), 0);      // SI
    EXPECT_EQ(uint16_t(cpu().regs[7]), 0x0400); // DI: 400000h >> 12
    EXPECT_EQ(uint16_t(cpu().regs[5]), 0);      // BP
    EXPECT_EQ(cpu().segs[i386::seg_ds].selector, ds);
    EXPECT_NE(process->win16_state->psp_selector, 0);
    EXPECT_EQ(cpu().segs[i386::seg_es].selector, process->win16_state->psp_selector);
    EXPECT_GE(process->win16_state->environment_selector, 0x8000);
    EXPECT_EQ(process->win16_state->instances.at(0), 0u);
    // The return address moved down 4 bytes; the entry point lies above it,
    // and the dword the stub pushed is still there.
    EXPECT_EQ(sp(), 0xFF00 - 12);
    EXPECT_EQ(cpu().read_linear16(ss_base + sp()), return_ip);
    EXPECT_EQ(cpu().read_linear16(ss_base + sp() + 2), return_cs);
    EXPECT_EQ(cpu().read_linear32(ss_base + sp() + 4), 0x81234567u);
    EXPECT_EQ(cpu().read_linear32(ss_base + sp() + 8), 0x88889999u);
    // The PSP: INT 20h, the tail's length and the tail, a carriage return.
    // The tail is the arguments alone, without the program's name.
    EXPECT_EQ(psp_byte(0), 0xCD);
    EXPECT_EQ(psp_byte(1), 0x20);
    EXPECT_EQ(psp_byte(0x80), 2);
    EXPECT_EQ(psp_byte(0x81), '-');
    EXPECT_EQ(psp_byte(0x82), 'x');
    EXPECT_EQ(psp_byte(0x83), 0x0D);
    EXPECT_EQ(psp_byte(0x84), 0);
    // GETDOSENVIRONMENT and INITTASK read what the start made.
    EXPECT_EQ(call16(win16_test::handler16("GETDOSENVIRONMENT"), {}),
              uint32_t(process->win16_state->environment_selector) << 16);
}

TEST_F(Win16Task, LongCommandLineIsCutAt126) {
    set_command_line("C:\\T.EXE " + std::string(200, 'a'));
    attach();
    EXPECT_EQ(psp_byte(0x80), 0x7E);
    EXPECT_EQ(psp_byte(0xFE), 'a');
    EXPECT_EQ(psp_byte(0xFF), 0x0D);
}

TEST_F(Win16Task, SecondTaskKeepsBothSelectors) {
    set_command_line("C:\\GAME\\T.EXE");
    attach();
    const uint16_t psp = process->win16_state->psp_selector,
                   environment = process->win16_state->environment_selector;
    cpu().regs[4] = 0xFF00;
    attach();
    EXPECT_EQ(process->win16_state->psp_selector, psp);
    EXPECT_EQ(process->win16_state->environment_selector, environment);
    EXPECT_EQ(cpu().segs[i386::seg_es].selector, psp);
}

// Windows 3.1's InitTask: AX 1, CX the stack size, DX nCmdShow, SI the
// previous instance (none), DI the task's instance, ES the PSP and ES:BX the
// command line, the arguments alone and ended by a NUL.
TEST_F(Win16Task, InitTaskRegisters) {
    struct case_t {
        const char* line;
        uint16_t bx;
        std::string text;
    };
    const case_t cases[] = {
        {"C:\\GAME\\T.EXE /cmd x", 0x81, "/cmd x"},
        {"C:\\GAME\\T.EXE   two", 0x83, "two"},
        {"C:\\GAME\\T.EXE", 0x81, ""},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line);
        set_command_line(c.line);
        process->win16_state->psp_selector = 0;
        process->win16_state->environment_selector = 0;
        attach();
        cpu().regs[3] = 0xFFFF2000; // BX: the stack size
        windows::load_segment(*process, cpu(), i386::seg_es, ds);
        cpu().regs[6] = 0x1111;
        cpu().regs[7] = 0x2222;
        const uint32_t result = call16(win16_test::handler16("INITTASK"), {});
        EXPECT_EQ(result, uint32_t(1) << 16 | 1);
        EXPECT_EQ(uint16_t(cpu().regs[0]), 1);
        EXPECT_EQ(uint16_t(cpu().regs[1]), 0x2000);
        EXPECT_EQ(uint16_t(cpu().regs[2]), 1);
        EXPECT_EQ(uint16_t(cpu().regs[3]), c.bx);
        EXPECT_EQ(uint16_t(cpu().regs[5]), uint16_t(sp() - 4)); // SP at the call
        EXPECT_EQ(uint16_t(cpu().regs[6]), 0);
        EXPECT_EQ(uint16_t(cpu().regs[7]), 0x0400); // 400000h >> 12
        EXPECT_EQ(cpu().segs[i386::seg_es].selector, process->win16_state->psp_selector);
        std::string text;
        for (uint32_t offset = c.bx; psp_byte(offset) != 0 && offset < 0x100; ++offset)
            text += char(psp_byte(offset));
        EXPECT_EQ(text, c.text);
    }
}

// --- CATCH ----------------------------------------------------------------------------------

TEST_F(Win16Kernel, CatchWritesNineWords) {
    cpu().regs[4] = 0xF000;
    cpu().regs[6] = 0xAAAA5151;
    cpu().regs[7] = 0xBBBBD1D1;
    // The buffer's far pointer: DS:0100h (selector above its offset).
    const uint32_t result = call16(win16_test::handler16("CATCH"), {ds, 0x0100});
    EXPECT_EQ(result, 0u);
    // At the body SP pointed at the return address: F000h - 8.
    const uint16_t expected[9] = {return_ip, return_cs, 0xEFF8 - 8, 0xEFF8 - 2, 0x5151, 0xD1D1, ds, 0, ss};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cpu().read_linear16(data_base + 0x100 + 2 * i), expected[i]) << i;
}

// --- DOS3CALL -------------------------------------------------------------------------------

class Win16Dos : public Win16Kernel {
protected:
    uint32_t dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        cpu().regs[0] = ax;
        cpu().regs[3] = bx;
        cpu().regs[1] = cx;
        cpu().regs[2] = dx;
        return call16_with_registers(win16_test::handler16("DOS3CALL"), {});
    }
    bool carry() { return cpu().flags_lahf & 1; }
};

TEST_F(Win16Dos, TimeAndDate) {
    const scoped_zone_t zone("UTC");
    // 2000-01-01 (a Saturday) 12:34:56.789.
    machine->start_time = 946'684'800 + 12 * 3600 + 34 * 60 + 56;
    host->set_now(789'000'000);
    const uint32_t result = dos(0x2C00);
    EXPECT_EQ(result >> 16, 0x384Eu);
    EXPECT_EQ(uint16_t(cpu().regs[1]), 0x0C22);
    EXPECT_EQ(uint16_t(cpu().regs[2]), 0x384E);
    EXPECT_FALSE(carry());
    dos(0x2A00);
    EXPECT_EQ(uint8_t(cpu().regs[0]), 6);
    EXPECT_EQ(uint16_t(cpu().regs[1]), 2000);
    EXPECT_EQ(uint16_t(cpu().regs[2]), 0x0101);
}

TEST_F(Win16Dos, DriveVersionVectorsAndDirectory) {
    process->current_directory = "c:\\GAMES\\SUB";
    EXPECT_EQ(dos(0x19FF) & 0xFFFF, 0x1902u);
    EXPECT_EQ(dos(0x3000) & 0xFFFF, 0x0303u);
    // Every vector reads as the internal interrupt stub (none in this rig's
    // modules, so 0000:0000), and DS is untouched.
    dos(0x3521, 0xFFFF);
    EXPECT_EQ(uint16_t(cpu().regs[3]), 0);
    EXPECT_EQ(cpu().segs[i386::seg_ds].selector, ds);
    // The divide-error handler is remembered.
    dos(0x2500, 0, 0, 0x4321);
    EXPECT_EQ(process->win16_state->divide_error_handler, 0x4321);
    // Drive 3 (C:) is the current one: the folder without "C:\".
    cpu().regs[6] = 0x200;
    dos(0x4700, 0, 0, 0x0003);
    EXPECT_EQ(windows::read_guest_string_a(*process, data_base + 0x200), u"GAMES\\SUB");
    EXPECT_FALSE(carry());
    dos(0x4700, 0, 0, 0x0004);
    EXPECT_EQ(windows::read_guest_string_a(*process, data_base + 0x200), u"");
    dos(0x4700, 0, 0, 0x0000);
    EXPECT_EQ(windows::read_guest_string_a(*process, data_base + 0x200), u"GAMES\\SUB");
}

TEST_F(Win16Dos, FailuresSetCarry) {
    // Read, write and seek on a handle that is none: carry, AX = 6; the count
    // temporary is not read as a count.
    struct case_t {
        uint16_t ax;
        const char* what;
    };
    for (const case_t& c : {case_t{0x3F00, "read"}, case_t{0x4000, "write"}, case_t{0x4200, "seek"}}) {
        SCOPED_TRACE(c.what);
        const uint32_t result = dos(c.ax, 0x7777, 16, 0x100);
        EXPECT_TRUE(carry());
        EXPECT_EQ(result & 0xFFFF, 6u);
    }
    // Close of a handle that is none.
    dos(0x3E00, 0x7777);
    EXPECT_TRUE(carry());
    // An access mode other than 0-2 opens nothing and keeps AX.
    EXPECT_EQ(dos(0x3D03, 0, 0, put_string(0x300, "X.TXT")) & 0xFFFF, 0x3D03u);
    EXPECT_TRUE(carry());
    // A request that succeeds clears the carry again.
    dos(0x3000);
    EXPECT_FALSE(carry());
}

TEST_F(Win16Dos, UnservedRequestsStopTheMachine) {
    cpu().regs[6] = 0x5151;
    cpu().regs[7] = 0xD1D1;
    cpu().regs[5] = 0xB0B0;
    windows::load_segment(*process, cpu(), i386::seg_es, ss);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "Unsupported DOS3CALL: AX=6C00 BX=1111 CX=2222 DX=3333 SI=5151 DI=D1D1 BP=B0B0 DS=%04X ES=%04X", ds,
                  ss);
    EXPECT_EQ(without_newline(thrown([&] { dos(0x6C00, 0x1111, 0x2222, 0x3333); })), expected);
    EXPECT_EQ(without_newline(thrown([&] { dos(0x2508); })), "Unsupported interrupt vector install 8h");
}

// --- Global blocks --------------------------------------------------------------------------

TEST_F(Win16Kernel, BlockOfTwentyThousandAndOneOwnsThreeSelectors) {
    const uint16_t handle = uint16_t(global_alloc16(*process, 0x20001));
    ASSERT_NE(handle, 0);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_FALSE(descriptor_free(uint16_t(handle + 8 * i))) << i;
    const uint32_t base = descriptor_base(handle);
    EXPECT_EQ(descriptor_base(uint16_t(handle + 8)), base + 0x10000);
    EXPECT_EQ(descriptor_base(uint16_t(handle + 16)), base + 0x20000);
    // The last selector covers one byte: limit 0.
    EXPECT_EQ(descriptor_low(uint16_t(handle + 16)) & 0xFFFF, 0u);
    EXPECT_EQ(global_free16(*process, handle), 0u);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_TRUE(descriptor_free(uint16_t(handle + 8 * i))) << i;
    // A second free finds nothing.
    EXPECT_EQ(global_free16(*process, handle), handle);
}

TEST_F(Win16Kernel, GlobalAllocThroughTheFrame) {
    // GLOBALALLOC(0, 70000): s + 8 reaches byte 65,536 of the block.
    const uint32_t handle = call16(win16_test::handler16("GLOBALALLOC"), {0x0000, 0x0001, 0x1170});
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(dx(), 0);
    const uint16_t s = uint16_t(handle);
    EXPECT_EQ(descriptor_base(uint16_t(s + 8)), descriptor_base(s) + 65536);
    EXPECT_EQ(call16(win16_test::handler16("GLOBALSIZE"), {s}), 70000u);
    EXPECT_EQ(dx(), 1);
    // Fresh bytes are 0.
    EXPECT_EQ(cpu().read_linear32(descriptor_base(s) + 69996), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GLOBALLOCK"), {s}), uint32_t(s) << 16);
    EXPECT_EQ(dx(), s);
    // 300 locks saturate at 255; unlocking then answers 1 until the last.
    for (int i = 1; i < 300; ++i)
        call16(win16_test::handler16("GLOBALLOCK"), {s});
    EXPECT_EQ(process->win16_state->global16_blocks.at(s)->lock_count, 255);
    for (int i = 1; i < 255; ++i)
        ASSERT_EQ(call16(win16_test::handler16("GLOBALUNLOCK"), {s}), 1u) << i;
    EXPECT_EQ(call16(win16_test::handler16("GLOBALUNLOCK"), {s}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GLOBALUNLOCK"), {s}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GLOBALHANDLE"), {s}), uint32_t(s) << 16 | s);
}

TEST_F(Win16Kernel, ReallocMovesToANewRunAndKeepsTheHandleTaken) {
    const uint16_t handle = uint16_t(global_alloc16(*process, 1000));
    cpu().write_linear32(descriptor_base(handle) + 996, 0x12345678);
    // 1,000 to 200,000 bytes: four selectors, a new run.
    const uint16_t moved = uint16_t(global_realloc16(*process, handle, 200000, 0));
    ASSERT_NE(moved, 0);
    EXPECT_NE(moved, handle);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_FALSE(descriptor_free(uint16_t(moved + 8 * i))) << i;
    EXPECT_EQ(cpu().read_linear32(descriptor_base(moved) + 996), 0x12345678u);
    EXPECT_EQ(global_lock16(*process, handle), uint32_t(moved) << 16);
    // The old run describes nothing, yet the handle is not given out again:
    // the next block gets another selector and the moved one lives on.
    EXPECT_EQ(descriptor_high(handle) & 0x8000, 0u);
    EXPECT_FALSE(descriptor_free(handle));
    const uint16_t next = uint16_t(global_alloc16(*process, 16));
    EXPECT_NE(next, handle);
    EXPECT_EQ(process->win16_state->global16_blocks.at(handle)->size, 200000u);
    // Freeing the moved block frees its run and its handle.
    EXPECT_EQ(global_free16(*process, handle), 0u);
    EXPECT_TRUE(descriptor_free(handle));
    for (uint16_t i = 0; i < 4; ++i) EXPECT_TRUE(descriptor_free(uint16_t(moved + 8 * i))) << i;
}

TEST_F(Win16Kernel, ReallocLockedZeroAndFailures) {
    const uint16_t handle = uint16_t(global_alloc16(*process, 100));
    global_lock16(*process, handle);
    // Locked and not moveable: 0, nothing changes.
    EXPECT_EQ(global_realloc16(*process, handle, 50, 0), 0u);
    EXPECT_EQ(process->win16_state->global16_blocks.at(handle)->size, 100u);
    EXPECT_EQ(global_realloc16(*process, handle, 50, 0x0002), handle);
    // To 0 bytes: the descriptor is not present, the handle stays taken.
    EXPECT_EQ(global_realloc16(*process, handle, 0, 0x0002), handle);
    EXPECT_EQ(descriptor_high(handle) & 0x8000, 0u);
    EXPECT_FALSE(descriptor_free(handle));
    // A zero-byte block's selector is taken too.
    const uint16_t empty = uint16_t(global_alloc16(*process, 0));
    ASSERT_NE(empty, 0);
    EXPECT_FALSE(descriptor_free(empty));
    EXPECT_NE(uint16_t(global_alloc16(*process, 0)), empty);
    // More than the 16 MB GETFREESPACE reports: 0, and the program goes on.
    EXPECT_EQ(global_alloc16(*process, 0x01000001), 0u);
    EXPECT_EQ(global_alloc16(*process, 0xFFFFFFFF), 0u);
    EXPECT_EQ(global_realloc16(*process, handle, 0xFFFFFFFF, 2), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GETFREESPACE"), {0}), 0x01000000u);
    EXPECT_EQ(dx(), 0x0100);
}

TEST_F(Win16Kernel, GrowingWithoutAFreeRunKeepsTheBlock) {
    const uint16_t handle = uint16_t(global_alloc16(*process, 1000));
    cpu().write_linear32(descriptor_base(handle), 0xCAFEF00D);
    const uint32_t low = descriptor_low(handle), high = descriptor_high(handle);
    // Every LDT entry handed out: no run of four is free.
    std::vector<uint16_t> taken;
    for (uint32_t i = windows::first_free_ldt_entry; i < windows::descriptor_ldt_entries; ++i) {
        const uint16_t s = uint16_t(i * 8 + 7);
        if (descriptor_free(s)) {
            windows::reserve_descriptor(process->descriptor_host, s);
            taken.push_back(s);
        }
    }
    EXPECT_EQ(global_realloc16(*process, handle, 200000, 0), 0u);
    EXPECT_EQ(descriptor_low(handle), low);
    EXPECT_EQ(descriptor_high(handle), high);
    EXPECT_EQ(cpu().read_linear32(descriptor_base(handle)), 0xCAFEF00Du);
    EXPECT_EQ(process->win16_state->global16_blocks.at(handle)->size, 1000u);
    EXPECT_EQ(global_alloc16(*process, 10), 0u);
    for (uint16_t s : taken) windows::clear_descriptors(process->descriptor_host, s, 1);
}

// --- Local heaps ----------------------------------------------------------------------------

TEST_F(Win16Kernel, LocalInitRanges) {
    struct case_t {
        uint16_t start, end;
        uint32_t first, last; // the heap's free range in bytes
    };
    const case_t cases[] = {
        {5, 0x1000, 0x10, 0x1000},
        {0, 0x1000, 0xF000, 0xFFF0},
        {2, 0x100, 0x10, 0x100},
        {0xF000, 0xFFF0, 0xF000, 0xFFF0},
        {0x10, 0x100, 0x10, 0x100},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(local_init16(*process, ds, c.start, c.end), 1u);
        const windows::local_heap_t& heap = *process->win16_state->local_heaps16.at(ds);
        EXPECT_EQ(heap.space.shift, 2u);
        ASSERT_EQ(heap.space.free_by_start.size(), 1u);
        EXPECT_EQ(heap.space.free_by_start.begin()->first << 2, c.first);
        EXPECT_EQ(heap.space.free_by_start.begin()->second << 2, c.last);
    }
}

TEST_F(Win16Kernel, LocalInitInvertedRangeIsEmpty) {
    for (auto [start, end] : {std::pair<uint16_t, uint16_t>{0x2000, 0x1000}, {0x100, 0x100}}) {
        local_init16(*process, ds, start, end);
        EXPECT_TRUE(process->win16_state->local_heaps16.at(ds)->space.free_by_start.empty());
        EXPECT_EQ(local_alloc16(*process, 0, 4), 0u);
    }
    // 0/0: pStart 0 makes pEnd the size, so the heap is the empty top of the segment.
    local_init16(*process, ds, 0, 0);
    EXPECT_EQ(local_alloc16(*process, 0, 4), 0u);
}

TEST_F(Win16Kernel, LocalAllocAndFree) {
    EXPECT_EQ(call16(win16_test::handler16("LOCALINIT"), {ds, 0x0100, 0x0200}), 1u);
    cpu().fill_linear(data_base + 0x100, 0xEE, 0x100);
    const uint32_t zeroed = call16(win16_test::handler16("LOCALALLOC"), {0x0040, 10});
    ASSERT_GE(zeroed, 0x100u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(cpu().read_linear8(data_base + zeroed + i), 0) << i;
    const uint32_t plain = call16(win16_test::handler16("LOCALALLOC"), {0x0000, 10});
    EXPECT_EQ(plain, zeroed + 12); // 4-byte units, best fit after the first
    EXPECT_EQ(cpu().read_linear8(data_base + plain), 0xEE);
    EXPECT_EQ(call16(win16_test::handler16("LOCALFREE"), {uint16_t(plain)}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("LOCALFREE"), {uint16_t(plain)}), plain);
    // Another DS has no heap: nothing is allocated, and freeing fails with
    // the handle (0 would report the block freed).
    windows::load_segment(*process, cpu(), i386::seg_ds, ss);
    EXPECT_EQ(call16(win16_test::handler16("LOCALALLOC"), {0x0040, 10}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("LOCALFREE"), {uint16_t(zeroed)}), zeroed);
}

// --- Strings, segments and the rest ---------------------------------------------------------

TEST_F(Win16Kernel, StringsKeepUndefinedCodePageBytes) {
    // 81h, 8Dh, 8Fh, 90h and 9Dh are no terminators.
    const std::string text = "a\x81\x8D\x8F\x90\x9D" "b";
    put_string(0x400, text);
    EXPECT_EQ(call16(win16_test::handler16("LSTRLEN"), {ds, 0x400}), 7u);
    EXPECT_EQ(call16(win16_test::handler16("LSTRCPY"), {ds, 0x500, ds, 0x400}), uint32_t(ds) << 16 | 0x500);
    EXPECT_EQ(dx(), ds);
    std::string copy(8, '\0');
    cpu().read_linear(copy.data(), data_base + 0x500, 8);
    EXPECT_EQ(copy, text + '\0');
    put_string(0x600, "xy");
    EXPECT_EQ(call16(win16_test::handler16("LSTRCAT"), {ds, 0x600, ds, 0x400}), uint32_t(ds) << 16 | 0x600);
    EXPECT_EQ(call16(win16_test::handler16("LSTRLEN"), {ds, 0x600}), 9u);
}

TEST_F(Win16Kernel, SegmentsConstantsAndCopies) {
    EXPECT_EQ(call16(win16_test::handler16("LOCKSEGMENT"), {0xFFFF}), ds);
    EXPECT_EQ(call16(win16_test::handler16("LOCKSEGMENT"), {0x1237}), 0x1237u);
    EXPECT_EQ(call16(win16_test::handler16("UNLOCKSEGMENT"), {0x1237}), 1u);
    EXPECT_EQ(call16(win16_test::handler16("FREERESOURCE"), {0x1237}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GETWINFLAGS"), {}), 0x2C29u);
    EXPECT_EQ(call16(win16_test::handler16("GETVERSION"), {}), 0x0004u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(call16(win16_test::handler16("GETCURRENTTASK"), {}), thread->thread_id);
    // A code-to-data alias over the same base and limit.
    const uint16_t alias = uint16_t(call16(win16_test::handler16("ALLOCCSTODSALIAS"), {ds}));
    ASSERT_NE(alias, 0);
    EXPECT_NE(alias, ds);
    EXPECT_EQ(descriptor_base(alias), data_base);
    EXPECT_EQ(descriptor_low(alias) & 0xFFFF, 0xFFFFu);
    // HMEMCPY across 64 KB: a huge copy addressed through the first selector.
    const uint16_t source = uint16_t(global_alloc16(*process, 0x12000));
    const uint16_t target = uint16_t(global_alloc16(*process, 0x12000));
    for (uint32_t i = 0; i < 0x12000; i += 0x1000) cpu().write_linear32(descriptor_base(source) + i, i ^ 0x5A5A);
    EXPECT_EQ(call16(win16_test::handler16("HMEMCPY"), {target, 0, source, 0, 0x0001, 0x2000}),
              uint32_t(target) << 16);
    for (uint32_t i = 0; i < 0x12000; i += 0x1000)
        EXPECT_EQ(cpu().read_linear32(descriptor_base(target) + i), i ^ 0x5A5A) << i;
    // Module handles: 0000:h is a 16-bit handle of the process or nothing.
    process->win16_state->instances[0x0400] = image_base;
    EXPECT_EQ(call16(win16_test::handler16("GETMODULEHANDLE"), {0, 0x0400}), 0x0400u);
    EXPECT_EQ(call16(win16_test::handler16("GETMODULEHANDLE"), {0, 0x0401}), 0u);
    put_string(0x700, "T.EXE");
    EXPECT_EQ(call16(win16_test::handler16("GETMODULEHANDLE"), {ds, 0x700}), image_base);
    EXPECT_EQ(dx(), image_base >> 16);
}

} // namespace
