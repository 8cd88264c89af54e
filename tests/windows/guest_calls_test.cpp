// Host-to-guest calls and thread contexts: call_guest32 into real guest code
// (stdcall and cdecl callees), call_guest16's stack frame and return, yields
// that let the run slice end, segment loads from the descriptor tables, the
// initial context of a thread, and the module, export and string lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/exception.h"
#include "tests/windows/dispatch_rig.h"

namespace {

using dispatch_test::dispatch_rig_t;

class GuestCalls32 : public dispatch_rig_t {};

class GuestCalls16 : public dispatch_rig_t {
protected:
    // The flag is set before the rig's own SetUp runs, so that setup already sees it; setting it
    // afterwards would leave the rig set up as in GuestCalls32.
    void SetUp() override {
        sixteen = true;
        dispatch_rig_t::SetUp();
    }
};

// --- call_guest32 ----------------------------------------------------------------------------

TEST_F(GuestCalls32, WindowProcedureWithFourArguments) {
    // entries[c.entry] is where each case below starts executing, and entries[6] is the address
    // run_until stops at.
    const std::vector<uint32_t> entries = load_code("calls");
    const size_t row = index_of("kernel32.dll", "Beep");
    uint32_t esp_before = 0, esp_after = 0, eip_before = 0, eip_after = 0, result = 0;
    // The handler takes the guest procedure's address from its first stack argument and calls it
    // with four arguments through call_guest32. It records ESP and EIP on both sides of the call,
    // so the test can check that both are restored.
    attach(row, 1, [&] {
        const uint32_t procedure = windows::stack_argument(*process, 1);
        const uint32_t args[] = {0x1234, 0x10, 0x20, 0x30};
        esp_before = cpu().regs[4];
        eip_before = cpu().eip;
        // This value is also the handler's own result; record(0) is later compared with the same
        // expected value.
        result = windows::call_guest32(*process, procedure, args, 4);
        esp_after = cpu().regs[4];
        eip_after = cpu().eip;
        return result;
    });
    build_stubs();
    // Import slot 3 now leads to the handler's stub, so the guest code's call through that slot
    // enters the handler.
    set_import(3, stub_of(row));

    // A stdcall procedure removes its arguments; a cdecl one leaves them, and
    // the stack pointer still comes back where it was.
    struct case_t {
        const char* name;
        size_t entry;
        uint32_t result;
        // Only the stdcall callee is checked for its frame (records 5 to 7); the cdecl case checks
        // ESP and the result alone.
        bool records_frame;
    };
    const case_t cases[] = {{"stdcall", 2, 0x600D, true}, {"cdecl", 3, 0xCDEC, false}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // ESP and EIP are reset for each case, so the second run does not start from where the
        // first one left off.
        cpu().regs[4] = stack_top - 16;
        cpu().eip = entries[c.entry];
        // run_until reports whether execution reached entries[6]; the ASSERT ends the case if it
        // never does.
        ASSERT_TRUE(run_until(entries[6]));
        EXPECT_EQ(result, c.result);
        // In the callee: ESP 20 bytes lower.
        EXPECT_EQ(record(4), esp_before - 20);
        // record(4), checked above, is ESP as the callee saw it, 20 bytes below the handler's:
        // four 4-byte arguments plus the 4-byte return address, which record(5) shows is the
        // return-from-guest stub.
        if (c.records_frame) {
            // The return-from-guest stub on top, the window handle above it,
            // the last argument highest.
            EXPECT_EQ(record(5), return_stub);
            EXPECT_EQ(record(6), 0x1234u);
            EXPECT_EQ(record(7), 0x30u);
        }
        // Back in the handler: ESP and EIP as before the call.
        EXPECT_EQ(esp_after, esp_before);
        EXPECT_EQ(eip_after, eip_before);
        // The guest's own call came back balanced.
        EXPECT_EQ(record(0), c.result);
        EXPECT_EQ(record(2), record(1));
        // Afterwards the thread holds no parked cothread, and the one the handler ran on is back
        // on the free list as its only entry.
        EXPECT_TRUE(thread->cothreads.empty());
        EXPECT_EQ(free_list().size(), 1u);
    }
}

// With the process marked closing, call_guest32 answers 0 without running the guest or moving ESP.
// yield_cothread returns at once instead of parking, so the busy list stays empty.
TEST_F(GuestCalls32, ClosingProcessCallsNothing) {
    const size_t row = index_of("kernel32.dll", "Beep");
    uint32_t result = 1, esp = 0;
    attach(row, 0, [&] {
        // The flag is set inside the handler, after dispatch has already started it, and cleared
        // again before the handler returns.
        process->closing = 1;
        esp = cpu().regs[4];
        result = windows::call_guest32(*process, 0x401000, nullptr, 0);
        EXPECT_EQ(cpu().regs[4], esp);
        windows::yield_cothread(*process, "closing", 0, 0);
        process->closing = 0;
        return 0u;
    });
    build_stubs();
    // push_call with no arguments builds the frame dispatch_api_call reads; the handler runs
    // directly, without stepping any guest code.
    push_call({});
    windows::dispatch_api_call(*process, service_of(row));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(busy_list().empty());
}

// Outside a dispatched handler there is no cothread: both calls throw, and ESP keeps the rig's
// starting value, stack_top - 16.
TEST_F(GuestCalls32, CallsNeedACothread) {
    EXPECT_THROW(windows::call_guest32(*process, 0x401000, nullptr, 0), qel::string_exception_t);
    EXPECT_THROW(windows::yield_cothread(*process, "main", 0, 0), qel::string_exception_t);
    EXPECT_EQ(cpu().regs[4], stack_top - 16);
}

// --- yield_cothread ------------------------------------------------------------------------

TEST_F(GuestCalls32, YieldWithRequestZeroResumesTheSameThread) {
    const std::vector<uint32_t> entries = load_code("calls");
    const size_t row = index_of("kernel32.dll", "Beep");
    int resumed = 0;
    uint32_t eip_before = 0, eip_after = 0;
    attach(row, 0, [&] {
        eip_before = cpu().eip;
        // Request 0 parks the cothread without asking for a switch, so the same thread resumes it
        // later.
        windows::yield_cothread(*process, "Render Thread Wait", 0, 0);
        eip_after = cpu().eip;
        ++resumed;
        return 7u;
    });
    build_stubs();
    set_import(5, stub_of(row));
    cpu().eip = entries[5];

    // The first slice ends with the call parked and the thread at the stub.
    run_slice();
    // After the first slice the handler has not got past the yield: resumed is still 0, and the
    // thread's EIP is the return-from-guest stub, where the next slice starts.
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(cpu().eip, return_stub);
    EXPECT_EQ(busy_list().size(), 1u);
    // The thread's own cothread list is exactly the busy list, so the one parked cothread belongs
    // to this thread.
    EXPECT_EQ(thread->cothreads, busy_list());
    EXPECT_EQ(machine->deferred_switch, 0u);
    // The next slice runs the stub: the call goes on and returns.
    ASSERT_TRUE(run_until(entries[6]));
    EXPECT_EQ(resumed, 1);
    // Resuming gives the handler back the EIP it saw before the yield; record(0) then shows that
    // the handler's 7 reached the guest.
    EXPECT_EQ(eip_after, eip_before);
    EXPECT_EQ(record(0), 7u);
    EXPECT_TRUE(busy_list().empty());
    EXPECT_EQ(free_list().size(), 1u);
}

TEST_F(GuestCalls32, YieldSetsTheIncrement) {
    const size_t row = index_of("kernel32.dll", "Beep");
    attach(row, 0, [&] {
        // The fourth argument, 1, is stored as the thread's priority_increment while the call
        // stays parked.
        windows::yield_cothread(*process, "wait", 0, 1);
        return 0u;
    });
    build_stubs();
    push_call({});
    windows::dispatch_api_call(*process, service_of(row));
    EXPECT_EQ(thread->priority_increment, 1);
    // Resume it: the thread executes the return-from-guest stub.
    windows::dispatch_api_call(*process, windows::service_return_from_guest);
    // Dispatching the return-from-guest service resumes the parked cothread; once the handler
    // returns, nothing is left busy.
    EXPECT_TRUE(busy_list().empty());
}

// --- call_guest16 ----------------------------------------------------------------------------

TEST_F(GuestCalls16, FrameHoldsTheStubThenTheWordsInReverse) {
    const size_t row = index_of("KERNEL.EXE", "GETVERSION");
    // This allocates a selector for base 401000h and length 1000h. The procedure below puts that
    // selector in the high word and offset 456h in the low word, making a 16:16 far pointer.
    const uint16_t code = windows::alloc_selectors(process->descriptor_host, 0x401000, 0x1000, true);
    ASSERT_NE(code, 0);
    const uint32_t procedure = uint32_t(code) << 16 | 0x0456;
    uint32_t result = 0;
    uint16_t cs_before = 0;
    uint32_t ip_before = 0;
    // The handler saves CS and IP, then calls the far procedure with the words 1 and 2. Its result
    // arrives only once the stub is dispatched; until then the CPU sits parked in the procedure.
    attach(row, 0, [&] {
        cs_before = cpu().segs[i386::seg_cs].selector;
        ip_before = cpu().eip;
        const uint16_t words[] = {1, 2};
        result = windows::call_guest16(*process, procedure, words, 2);
        return result;
    });
    build_stubs();
    // On a 16-bit stack only the low 16 bits of ESP are SP, and the frame is read at SS base plus
    // SP.
    const uint32_t sp = cpu().regs[4] & 0xFFFF;
    const uint32_t ss_base = cpu().segs[i386::seg_ss].base;
    windows::dispatch_api_call(*process, service_of(row));

    // Parked in the procedure: SP 8 bytes lower, and from SP upwards the
    // stub's offset and selector, then 2 and 1.
    EXPECT_EQ(cpu().regs[4] & 0xFFFF, sp - 8);
    // SP drops by 8 bytes: the stub's 4-byte far address plus two 2-byte words. Reading upward
    // gives the offset, the selector, then 2 and 1, so the first word sits highest.
    std::vector<uint16_t> frame;
    for (uint32_t i = 0; i < 4; ++i) frame.push_back(cpu().read_linear16(ss_base + sp - 8 + 2 * i));
    EXPECT_EQ(frame, (std::vector<uint16_t>{uint16_t(process->return_from_guest_stub),
                                            uint16_t(process->return_from_guest_stub >> 16), 2, 1}));
    // CS is loaded from its descriptor, base 401000h, and IP is 456h: the far pointer's two
    // halves.
    EXPECT_EQ(cpu().segs[i386::seg_cs].selector, code);
    EXPECT_EQ(cpu().segs[i386::seg_cs].base, 0x401000u);
    EXPECT_EQ(cpu().eip, 0x456u);

    // The procedure returns DX:AX through the stub.
    cpu().regs[0] = 0xAAAA1111;
    // The result is DX:AX. AX is 1111h from EAX and DX is 2222h from EDX, giving 22221111h; the
    // high halves of both registers are dropped. Afterwards EAX holds that value, and CS:IP are
    // back where the handler started.
    cpu().regs[2] = 0xBBBB2222;
    windows::dispatch_api_call(*process, windows::service_return_from_guest);
    EXPECT_EQ(result, 0x22221111u);
    EXPECT_EQ(cpu().regs[0], 0x22221111u);
    EXPECT_EQ(cpu().segs[i386::seg_cs].selector, cs_before);
    EXPECT_EQ(cpu().eip, ip_before);
    EXPECT_TRUE(busy_list().empty());
}

// A yield in a 16-bit handler parks the thread at the far stub: CS takes the stub's selector (the
// high word of return_from_guest_stub) and IP takes its offset (the low word). Dispatching the
// return then restores the caller's CS and IP 777h.
TEST_F(GuestCalls16, YieldParksAtTheFarStub) {
    const size_t row = index_of("KERNEL.EXE", "GETVERSION");
    const uint16_t code = windows::alloc_selectors(process->descriptor_host, 0x401000, 0x1000, true);
    windows::load_segment(*process, cpu(), i386::seg_cs, code);
    cpu().eip = 0x0777;
    attach(row, 0, [&] {
        windows::yield_cothread(*process, "wait", 0, 0);
        return 0u;
    });
    build_stubs();
    windows::dispatch_api_call(*process, service_of(row));
    EXPECT_EQ(cpu().segs[i386::seg_cs].selector, process->return_from_guest_stub >> 16);
    EXPECT_EQ(cpu().eip, process->return_from_guest_stub & 0xFFFF);
    windows::dispatch_api_call(*process, windows::service_return_from_guest);
    EXPECT_EQ(cpu().segs[i386::seg_cs].selector, code);
    EXPECT_EQ(cpu().eip, 0x777u);
}

// --- Segments and thread contexts ----------------------------------------------------------

struct segment_case_t {
    const char* name;
    // The two descriptor words as stored: bytes 0-3 and bytes 4-7 of the table entry.
    uint32_t low, high;
    i386::segment_record_t expected; // the selector is filled in by the test
};

// Writes the two words little-endian into one 8-byte table entry.
void put_descriptor(uint8_t* entry, uint32_t low, uint32_t high) {
    for (int i = 0; i < 4; ++i) {
        entry[i] = uint8_t(low >> (8 * i));
        entry[4 + i] = uint8_t(high >> (8 * i));
    }
}

// Compares every field of a segment record, so each case states its whole expected record. An
// offset range with low FFFFFFFFh and high 0, as in code's write range, admits no offset.
void expect_record(const i386::segment_record_t& got, const i386::segment_record_t& want) {
    EXPECT_EQ(got.descriptor_low, want.descriptor_low);
    EXPECT_EQ(got.descriptor_high, want.descriptor_high);
    EXPECT_EQ(got.selector, want.selector);
    EXPECT_EQ(got.base, want.base);
    EXPECT_EQ(got.read_low, want.read_low);
    EXPECT_EQ(got.read_high, want.read_high);
    EXPECT_EQ(got.write_low, want.write_low);
    EXPECT_EQ(got.write_high, want.write_high);
}

// These are standard x86 descriptors. The limit is the low word plus bits 16-19 of the high word,
// bit 23 (G) scales it by 4 KB, and bit 22 (B) makes expand-down tops 32-bit. Type bytes F2h, FAh,
// F0h and F6h are writable data, code, read-only data and expand-down data. Limit Fh with G covers
// (Fh+1) x 1000h - 1 = FFFFh; expand-down with limit FFFh allows offsets from 1000h up to FFFFh,
// or up to FFFFFFFFh when big.
TEST_F(GuestCalls32, LoadSegmentFromTheLdt) {
    // Base 12345678h in every descriptor: low word's top half 5678h, high
    // word's bits 0-7 34h and 24-31 12h.
    const segment_case_t cases[] = {
        {"read/write data, byte limit FFFFh", 0x5678FFFF, 0x1200F234,
         {0x5678FFFF, 0x1200F234, 0, 0x12345678, 0, 0xFFFF, 0, 0xFFFF}},
        {"code: nothing writable", 0x5678FFFF, 0x1200FA34,
         {0x5678FFFF, 0x1200FA34, 0, 0x12345678, 0, 0xFFFF, 0xFFFFFFFF, 0}},
        {"read-only data", 0x56780FFF, 0x1200F034,
         {0x56780FFF, 0x1200F034, 0, 0x12345678, 0, 0xFFF, 0xFFFFFFFF, 0}},
        {"page-granular limit Fh", 0x5678000F, 0x1280F234,
         {0x5678000F, 0x1280F234, 0, 0x12345678, 0, 0xFFFF, 0, 0xFFFF}},
        {"expand-down, 16-bit top", 0x56780FFF, 0x1200F634,
         {0x56780FFF, 0x1200F634, 0, 0x12345678, 0x1000, 0xFFFF, 0x1000, 0xFFFF}},
        {"expand-down, big", 0x56780FFF, 0x1240F634,
         {0x56780FFF, 0x1240F634, 0, 0x12345678, 0x1000, 0xFFFFFFFF, 0x1000, 0xFFFFFFFF}},
        {"limit 4 GB with G", 0x5678FFFF, 0x12CFF234,
         {0x5678FFFF, 0x12CFF234, 0, 0x12345678, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF}},
    };
    uint16_t selector = 0x9007; // LDT entry 1200h, RPL 3
    for (const segment_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the LDT entry of its own selector (index times 8, past descriptor_ldt),
        // so earlier cases' descriptors stay in place.
        put_descriptor(process->descriptor_host + windows::descriptor_ldt + (selector >> 3) * 8, c.low, c.high);
        // A fresh register file for each case keeps values from earlier loads out of the
        // comparison.
        i386::register_file_t state{};
        windows::load_segment(*process, state, i386::seg_es, selector);
        i386::segment_record_t expected = c.expected;
        // The record's selector is the one that was loaded, RPL bits included.
        expected.selector = selector;
        expect_record(state.segs[i386::seg_es], expected);
        // Adding 8 raises the index by one and keeps RPL 3.
        selector = uint16_t(selector + 8);
    }
}

// A null selector, or one past the table's end, loads a record whose read and write ranges (low
// FFFFFFFFh, high 0) admit no offset. The LDTR's null record differs from the data registers' only
// in its high descriptor word.
TEST_F(GuestCalls32, NullAndOutOfTableSelectorsGiveTheNullRecord) {
    i386::register_file_t state{};
    windows::load_segment(*process, state, i386::seg_fs, 0);
    expect_record(state.segs[i386::seg_fs], {0, 0x9D00, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0});
    windows::load_segment(*process, state, i386::seg_ldtr, 0);
    expect_record(state.segs[i386::seg_ldtr], {0, 0x8200, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0});
    // GDT entry 8 does not exist (the GDT has 8 entries).
    windows::load_segment(*process, state, i386::seg_gs, 0x43);
    // Selector 43h is GDT index 43h >> 3 = 8 with RPL 3, one past the last entry.
    expect_record(state.segs[i386::seg_gs], {0, 0x9D00, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0});
}

TEST_F(GuestCalls32, InitialThreadContext) {
    i386::register_file_t state{};
    state.reset_registers();
    // reset_registers gives the starting EFLAGS; init_thread_context must add exactly 3200h to
    // them: IF (bit 9) and IOPL 3 (bits 12-13).
    const uint32_t eflags = state.eflags;
    windows::init_thread_context(*process, state);
    const uint32_t block = process->descriptor_address;
    EXPECT_EQ(state.gdtr_base, block);
    // The GDT limit 3Fh is 8 entries of 8 bytes, less one. The IDT sits at offset 10040h with
    // limit 7FFh: 256 gates of 8 bytes, less one.
    EXPECT_EQ(state.gdtr_limit, 0x3F);
    EXPECT_EQ(state.idtr_base, block + 0x10040);
    EXPECT_EQ(state.idtr_limit, 0x7FF);
    // CR0 holds bit 0, protected mode, and nothing else.
    EXPECT_EQ(state.cr[0], 1u);
    EXPECT_EQ(state.eflags, eflags | 0x3200);
    struct case_t {
        uint32_t index;
        uint16_t selector;
        uint32_t base;
        uint32_t read_high;
    };
    // Selectors 2Bh, 33h, 10h and 08h are GDT indexes 5, 6, 2 and 1. The LDT starts at 40h, right
    // after the 40h-byte GDT. The task segment starts at 10840h, right after the IDT's 800h bytes
    // at 10040h.
    const case_t cases[] = {
        {i386::seg_cs, 0x2B, 0, 0xFFFFFFFF}, {i386::seg_ds, 0x33, 0, 0xFFFFFFFF}, {i386::seg_es, 0x33, 0, 0xFFFFFFFF},
        {i386::seg_ss, 0x33, 0, 0xFFFFFFFF}, {i386::seg_ldtr, 0x10, block + 0x40, 0x10000},
        {i386::seg_tr, 0x08, block + 0x10840, 0x64},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(state.segs[c.index].selector, c.selector);
        EXPECT_EQ(state.segs[c.index].base, c.base);
        EXPECT_EQ(state.segs[c.index].read_high, c.read_high);
    }
    // CS is ring-3 code (not writable), DS writable; GS holds nothing.
    EXPECT_EQ(state.segs[i386::seg_cs].write_low, 0xFFFFFFFFu);
    EXPECT_EQ(state.segs[i386::seg_ds].write_high, 0xFFFFFFFFu);
    // FS is 3Bh, GDT index 7 with RPL 3; GS is null, so its read range is empty.
    EXPECT_EQ(state.segs[i386::seg_fs].selector, 0x3B);
    EXPECT_EQ(state.segs[i386::seg_gs].selector, 0);
    EXPECT_EQ(state.segs[i386::seg_gs].read_low, 0xFFFFFFFFu);
}

// --- Lookups ---------------------------------------------------------------------------------

TEST(ModulePathMatches, OnlyWholePathComponents) {
    struct case_t {
        const char* path;
        const char* name;
        bool matches;
    };
    // A name matches when it equals the end of the path, compared without case, and that end
    // starts at a backslash or at the path's start. A tail such as "EL32.DLL", or a name longer
    // than the path, fails; the empty name matches.
    const case_t cases[] = {
        {"C:\\Windows\\System32\\kernel32.dll", "kernel32.dll", true},
        {"C:\\Windows\\System32\\kernel32.dll", "KERNEL32.DLL", true},
        {"C:\\Windows\\System32\\kernel32.dll", "System32\\kernel32.dll", true},
        {"C:\\Windows\\System32\\kernel32.dll", "C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL", true},
        {"C:\\Windows\\System32\\kernel32.dll", "EL32.DLL", false},
        {"C:\\Windows\\System32\\kernel32.dll", "32.dll", false},
        {"C:\\GAME\\BOX.DLL", "X.DLL", false},
        {"C:\\GAME\\BOX.DLL", "BOX.DLL", true},
        {"BOX.DLL", "BOX.DLL", true},
        {"BOX.DLL", "C:\\BOX.DLL", false},
        {"C:\\GAME\\BOX.DLL", "", true},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::module_path_matches(c.path, c.name), c.matches) << c.path << " / " << c.name;
}

// lookup_export finds the module by the end of its path, by the rules module_path_matches shows,
// then finds the export by name; a missing module or a missing export gives 0. A path written with
// forward slashes still names user32.
TEST_F(GuestCalls32, LookupExportByModuleEnd) {
    build_stubs();
    const uint32_t message_box = stub_of(index_of("user32.dll", "MessageBoxA"));
    EXPECT_EQ(windows::lookup_export(*process, "user32.dll", "MessageBoxA"), message_box);
    EXPECT_EQ(windows::lookup_export(*process, "USER32.DLL", "MessageBoxA"), message_box);
    EXPECT_EQ(windows::lookup_export(*process, "C:/Windows/System32/user32.dll", "MessageBoxA"), message_box);
    EXPECT_EQ(windows::lookup_export(*process, "user32.dll", "NoSuchExport"), 0u);
    // A tail of a name is no name.
    EXPECT_EQ(windows::lookup_export(*process, "er32.dll", "MessageBoxA"), 0u);
    EXPECT_EQ(windows::lookup_export(*process, "32.dll", "MessageBoxA"), 0u);
    EXPECT_EQ(windows::lookup_export(*process, "nothere.dll", "MessageBoxA"), 0u);
    // find_module names the built-in module by its file name in either case.
    const windows::module_t* user32 = windows::find_module(*process, "user32.dll");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(user32->name, "C:\\Windows\\System32\\user32.dll");
    EXPECT_EQ(windows::find_module(*process, "USER32.DLL"), user32);
    // find_module_at maps an address inside a module's image to that module: 10 bytes past
    // user32's base, or 401234h inside the program. Address 90000h lies in neither.
    EXPECT_EQ(windows::find_module_at(*process, user32->base() + 10), user32);
    EXPECT_EQ(windows::find_module_at(*process, 0x401234), program);
    EXPECT_EQ(windows::find_module_at(*process, 0x90000), nullptr);
}

// read_guest_cstring copies bytes as they are, with no code-page conversion (E9h stays one byte),
// and stops at the first 0. It gives the empty string for address 0 and for a string that starts
// at its terminator.
TEST_F(GuestCalls32, ReadGuestCString) {
    const uint32_t text = 0x402200;
    const uint8_t bytes[] = {'H', 0xE9, 'l', 'l', 'o', 0, 'x'};
    cpu().write_linear(text, bytes, sizeof bytes);
    EXPECT_EQ(windows::read_guest_cstring(*process, 0), "");
    EXPECT_EQ(windows::read_guest_cstring(*process, text), "H\xE9llo");
    EXPECT_EQ(windows::read_guest_cstring(*process, text + 5), "");
    // A string without a terminator ends at the bound.
    const windows::virtual_range_t block = process->alloc_virtual(0x20000, 0);
    ASSERT_NE(block.host, nullptr);
    cpu().fill_linear(block.start, 'A', 0x20000);
    // With 20000h bytes of 'A' and no terminator, the read stops at max_guest_cstring characters
    // instead of running on.
    EXPECT_EQ(windows::read_guest_cstring(*process, block.start).size(), windows::max_guest_cstring);
}

} // namespace
