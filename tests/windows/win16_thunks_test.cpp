// The 16/32-bit window-procedure and hook thunks on a 16-bit process: real
// 16-bit procedures (tests/guest/calls/thunk16.asm) record the words they are
// called with, copy the structures their far lParam reaches and write one
// word back; 32-bit procedures are host functions. Expected values are
// worked out by hand from the Win16 and Win32 message layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dispatch_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"
#include "windows/win16/thunks.h"
#include "windows/win16/win16_state.h"

namespace {

using dispatch_test::dispatch_rig_t;

// Offsets in the procedures' segment (thunk16.asm).
constexpr uint32_t calls = 0x800;
constexpr uint32_t words_at = 0x802;
constexpr uint32_t copy_length = 0x810;
constexpr uint32_t indirect_offset = 0x812;
constexpr uint32_t indirect_length = 0x814;
constexpr uint32_t patch_enable = 0x816;
constexpr uint32_t patch_offset = 0x818;
constexpr uint32_t patch_value = 0x81A;
constexpr uint32_t result_low = 0x81C;
constexpr uint32_t result_high = 0x81E;
constexpr uint32_t copied = 0x840;
constexpr uint32_t indirect = 0x880;
// The hook's settings and records lie 100h higher.
constexpr uint32_t hook = 0x100;

// Flat guest memory for the 32-bit structures: the top of the program image.
constexpr uint32_t flat = 0x402400;

class Win16Thunks : public dispatch_rig_t {
protected:
    void SetUp() override {
        sixteen = true;
        paged = true;
        dispatch_rig_t::SetUp();
        const std::string path = std::string(BRANOX_GUEST_CALLS) + "/thunk16.bin";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << path;
        cpu().write_linear(code_address, bytes.data(), uint32_t(bytes.size()));
        code = windows::alloc_selectors(process->descriptor_host, code_address, 0x1000, true);
        const uint16_t data = windows::alloc_selectors(process->descriptor_host, code_address, 0x1000, false);
        const uint16_t hook_data =
            windows::alloc_selectors(process->descriptor_host, code_address + hook, 0x1000, false);
        ASSERT_NE(code, 0);
        ASSERT_NE(data, 0);
        ASSERT_NE(hook_data, 0);
        set(4, data);
        set(14, hook_data);
        wndproc = uint32_t(code) << 16 | get(6);
        hookproc = uint32_t(code) << 16 | get(8);
        row = index_of("KERNEL.EXE", "GETVERSION");
        // One stub for every call; its handler runs the test's `body`.
        attach(row, 0, [this] { return body(); });
        build_stubs();
        cpu().write_linear32(code_address + 10, stub_of(row));
    }

    uint16_t get(uint32_t offset) { return cpu().read_linear16(code_address + offset); }
    void set(uint32_t offset, uint16_t value) { cpu().write_linear16(code_address + offset, value); }
    std::vector<uint16_t> words(uint32_t count, uint32_t base = 0) {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(get(base + words_at + 2 * i));
        return out;
    }
    std::vector<uint8_t> bytes_at(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out(count);
        cpu().read_linear(out.data(), address, count);
        return out;
    }
    void put32s(uint32_t address, std::initializer_list<uint32_t> values) {
        for (uint32_t v : values) {
            cpu().write_linear32(address, v);
            address += 4;
        }
    }
    uint32_t sp() { return cpu().regs[4]; }
    // The LDT entries in use, to see that a thunk gave its selectors back.
    std::set<uint32_t> used_ldt_entries() {
        std::set<uint32_t> used;
        for (uint32_t i = 0; i < windows::descriptor_ldt_entries; ++i) {
            const uint8_t* d = process->descriptor_host + windows::descriptor_ldt + 8 * i;
            for (int b = 0; b < 8; ++b)
                if (d[b]) {
                    used.insert(i);
                    break;
                }
        }
        return used;
    }

    // Runs `body` as an API handler called by 16-bit code, so that the
    // thunk's guest calls run on the CPU; returns what the body returned.
    uint32_t as_handler(std::function<uint32_t()> call) {
        uint32_t result = 0;
        body = [&] {
            result = call();
            return result;
        };
        windows::load_segment(*process, cpu(), i386::seg_cs, code);
        cpu().eip = get(0);
        cpu().update_dispatch();
        const uint32_t sp_before = sp();
        for (int i = 0; i < 200; ++i) {
            if (cpu().segs[i386::seg_cs].selector == code && cpu().eip == get(2)) break;
            run_slice(1000);
        }
        EXPECT_EQ(cpu().eip, get(2)) << "the call did not come back";
        EXPECT_EQ(sp(), sp_before);
        EXPECT_TRUE(busy_list().empty());
        return result;
    }
    uint32_t send16(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
        return as_handler([&] {
            return windows::call_wndproc16_from_32(*process, wndproc, hwnd, message, wparam, lparam);
        });
    }

    // 32-bit procedure calls seen by the host procedure.
    struct seen_t {
        uint32_t hwnd, message, wparam, lparam;
        bool operator==(const seen_t&) const = default;
    };
    std::vector<seen_t> seen;
    void record_32bit_calls(std::function<uint32_t(const seen_t&)> then = nullptr) {
        process->window_procedure = [this, then](uint32_t h, uint32_t m, uint32_t w, uint32_t l) {
            seen.push_back({h, m, w, l});
            return then ? then(seen.back()) : 0x5A5A5A5Au;
        };
    }
    uint32_t send32(uint32_t hwnd, uint32_t message, uint16_t wparam, uint32_t lparam) {
        return windows::call_wndproc32_from_16(
            *process, &dispatch_test::test_process_t::test_window_procedure, hwnd, message, wparam, lparam);
    }

    uint16_t code = 0;
    uint32_t wndproc = 0, hookproc = 0;
    std::function<uint32_t()> body;
    size_t row = 0;
};

// --- 32-bit messages to a 16-bit procedure -----------------------------------------------------

TEST_F(Win16Thunks, WordsOfTheMessagesWithoutStructures) {
    process->win16_state->sub_menu16 = [](uint32_t menu, uint32_t position) {
        return menu == 0x0444 && position == 2 ? 0x0555u : 0u;
    };
    struct case_t {
        const char* name;
        uint32_t message, wparam, lparam;
        std::vector<uint16_t> expected; // hwnd, message, wParam, lParam high, lParam low
    };
    const case_t cases[] = {
        {"WM_SIZE unchanged", 0x0005, 0x12340002, 0x01E00280, {0x00C8, 0x0005, 0x0002, 0x01E0, 0x0280}},
        // Code 5, id 1234h, control ABCDh: lParam = control, code.
        {"WM_COMMAND", 0x0111, 0x00051234, 0x0000ABCD, {0x00C8, 0x0111, 0x1234, 0x0005, 0xABCD}},
        {"WM_ACTIVATE", 0x0006, 0x00010002, 0x000000EE, {0x00C8, 0x0006, 0x0002, 0x0001, 0x00EE}},
        // An edit's EN_CHANGE (300h) and a list box's LBN_SELCHANGE (1).
        {"EN_CHANGE", 0x0111, 0x03000065, 0x00000ED1, {0x00C8, 0x0111, 0x0065, 0x0300, 0x0ED1}},
        {"LBN_SELCHANGE", 0x0111, 0x00010066, 0x00000B0B, {0x00C8, 0x0111, 0x0066, 0x0001, 0x0B0B}},
        // WM_CREATE of child 77h (id 42h): lParam = child, id.
        {"WM_PARENTNOTIFY create", 0x0210, 0x00420001, 0x00000077, {0x00C8, 0x0210, 0x0001, 0x0042, 0x0077}},
        // WM_LBUTTONDOWN at (30, 20): the point stays in lParam.
        {"WM_PARENTNOTIFY click", 0x0210, 0x00000201, 0x0014001E, {0x00C8, 0x0210, 0x0201, 0x0014, 0x001E}},
        {"WM_CTLCOLOREDIT", 0x0133, 0x00001111, 0x00002222, {0x00C8, 0x0019, 0x1111, 0x0001, 0x2222}},
        {"WM_CTLCOLORLISTBOX", 0x0134, 0x00001111, 0x00002222, {0x00C8, 0x0019, 0x1111, 0x0002, 0x2222}},
        // SB_LINEDOWN (1) of a vertical bar 3333h, position 0.
        {"WM_VSCROLL", 0x0115, 0x00000001, 0x00003333, {0x00C8, 0x0115, 0x0001, 0x3333, 0x0000}},
        // WM_CTLCOLORBTN becomes WM_CTLCOLOR with type 3 (button).
        {"WM_CTLCOLORBTN", 0x0135, 0x00001111, 0x00002222, {0x00C8, 0x0019, 0x1111, 0x0003, 0x2222}},
        {"WM_CTLCOLORSTATIC", 0x0138, 0x00001111, 0x00002222, {0x00C8, 0x0019, 0x1111, 0x0006, 0x2222}},
        // SB_THUMBTRACK (5) at 32h on control 3333h: lParam = position, control.
        {"WM_HSCROLL", 0x0114, 0x00320005, 0x00003333, {0x00C8, 0x0114, 0x0005, 0x3333, 0x0032}},
        {"WM_UPDATEUISTATE", 0x0128, 0x00020001, 0x77778888, {0x00C8, 0x0128, 0x0001, 0x7777, 0x0002}},
        // Item 5 of menu 444h with MF_HILITE (80h).
        {"WM_MENUSELECT item", 0x011F, 0x00800005, 0x00000444, {0x00C8, 0x011F, 0x0005, 0x0444, 0x0080}},
        // A popup (MF_POPUP 10h) at position 2: its submenu's handle.
        {"WM_MENUSELECT popup", 0x011F, 0x00900002, 0x00000444, {0x00C8, 0x011F, 0x0555, 0x0444, 0x0090}},
        {"SBM_SETPOS", 0x00E0, 0x00000007, 0x00000001, {0x00C8, 0x00E0, 0x0007, 0x0000, 0x0001}},
    };
    set(result_low, 0x5678);
    set(result_high, 0x1234);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t before = get(calls);
        EXPECT_EQ(send16(0x000100C8, c.message, c.wparam, c.lparam), 0x12345678u);
        EXPECT_EQ(get(calls), before + 1);
        EXPECT_EQ(words(5), c.expected);
    }
}

TEST_F(Win16Thunks, MessagesAnsweredZeroRunNoGuestCode) {
    set(result_low, 0x7777);
    for (uint32_t message : {0x007Bu /* WM_CONTEXTMENU */, 0x0080u /* WM_SETICON */,
                             0x020Au /* WM_MOUSEWHEEL */, 0x0370u, 0x0026u /* WM_PAINTICON */}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(send16(1, message, 1, 2), 0u);
        EXPECT_EQ(get(calls), 0);
    }
}

TEST_F(Win16Thunks, UnlistedMessagesStopTheMachine) {
    struct case_t {
        uint32_t message;
        const char* text;
    };
    const case_t cases[] = {
        {0x0405, "call_wndproc16_from_32 unsupported message WM_USER:405h\n"},
        // DM_GETDEFID to a window that is no dialog.
        {0x0400, "call_wndproc16_from_32 unsupported message WM_USER:400h\n"},
        {0x0004, "call_wndproc16_from_32 unsupported message WM_UNKNOWN:4h\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(thrown([&] { windows::call_wndproc16_from_32(*process, wndproc, 1, c.message, 0, 0); }),
                  c.text);
    }
    EXPECT_EQ(thrown([&] { send32(1, 0x0404, 0, 0); }),
              "call_wndproc32_from_16 unsupported message WM_USER:404h\n");
    EXPECT_EQ(thrown([&] { send32(1, 0x0132, 0, 0); }),
              "call_wndproc32_from_16 unsupported message WM_CTLCOLORMSGBOX\n");
}

TEST_F(Win16Thunks, StructuresNarrowedAndCopiedBack) {
    struct case_t {
        const char* name;
        uint32_t message;
        std::vector<uint32_t> form32;
        std::vector<uint16_t> form16; // what the procedure reads
        uint16_t patch_at, patch;     // the word it writes
        std::vector<uint32_t> after;  // the 32-bit structure afterwards
    };
    const case_t cases[] = {
        // The 16-bit procedure writes -1 into ptMaxSize.x: FFFFFFFFh.
        {"WM_GETMINMAXINFO",
         0x0024,
         {0, 0, 640, 480, 0, 0, 100, 50, 0x10000, 0x10000},
         {0, 0, 640, 480, 0, 0, 100, 50, 0, 0},
         4,
         0xFFFF,
         {0, 0, 0xFFFFFFFF, 480, 0, 0, 100, 50, 0, 0}},
        // x -10 signed, flags 8001h unsigned.
        {"WM_WINDOWPOSCHANGING x",
         0x0046,
         {0x20, 0xFFFFFFFF, 5, 6, 70, 80, 0x10},
         {0x20, 0xFFFF, 5, 6, 70, 80, 0x10},
         4,
         0xFFF6,
         {0x20, 0xFFFF, 0xFFFFFFF6, 6, 70, 80, 0x10}},
        {"WM_WINDOWPOSCHANGED flags",
         0x0047,
         {0x20, 0, 5, 6, 70, 80, 0x10},
         {0x20, 0, 5, 6, 70, 80, 0x10},
         12,
         0x8001,
         {0x20, 0, 5, 6, 70, 80, 0x8001}},
        {"WM_NCCALCSIZE", 0x0083, {1, 2, 300, 400}, {1, 2, 300, 400}, 4, 0xFFFE, {1, 2, 0xFFFFFFFE, 400}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.form32.size(); ++i)
            cpu().write_linear32(flat + 4 * uint32_t(i), c.form32[i]);
        set(copy_length, uint16_t(2 * c.form16.size()));
        set(patch_enable, 1);
        set(patch_offset, c.patch_at);
        set(patch_value, c.patch);
        const uint32_t sp_before = sp();
        send16(0x20, c.message, 1, flat);
        // lParam: a far pointer below the caller's SP on the running stack.
        EXPECT_EQ(get(words_at + 6), cpu().segs[i386::seg_ss].selector);
        EXPECT_LT(get(words_at + 8), uint16_t(sp_before));
        std::vector<uint16_t> read;
        for (size_t i = 0; i < c.form16.size(); ++i)
            read.push_back(get(copied + 2 * uint32_t(i)));
        EXPECT_EQ(read, c.form16);
        std::vector<uint32_t> after;
        for (size_t i = 0; i < c.after.size(); ++i)
            after.push_back(cpu().read_linear32(flat + 4 * uint32_t(i)));
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(Win16Thunks, DrawItemIsNotCopiedBack) {
    put32s(flat, {4, 7, 2, 1, 0x11, 0x1234, 0x5678, 10, 20, 30, 40, 0xCAFEF00D});
    set(copy_length, 26);
    set(patch_enable, 1);
    set(patch_offset, 0);
    set(patch_value, 0x9999);
    send16(0x20, 0x002B, 7, flat);
    std::vector<uint16_t> read;
    for (uint32_t i = 0; i < 11; ++i)
        read.push_back(get(copied + 2 * i));
    EXPECT_EQ(read, (std::vector<uint16_t>{4, 7, 2, 1, 0x11, 0x1234, 0x5678, 10, 20, 30, 40}));
    EXPECT_EQ(uint32_t(get(copied + 22)) | uint32_t(get(copied + 24)) << 16, 0xCAFEF00Du);
    EXPECT_EQ(cpu().read_linear32(flat), 4u);
}

TEST_F(Win16Thunks, CreateWithAFlatNameAndAnAtomClass) {
    process->win16_state->instances[0x400] = 0x400000;
    const uint32_t name = flat + 0x100;
    cpu().write_linear(name, "Title", 6);
    // lpCreateParams, hInstance, hMenu, hwndParent, cy, cx, y, x, style,
    // lpszName, lpszClass (an atom), dwExStyle.
    put32s(flat, {0xDEADBEEF, 0x400000, 0x77, 0x00010055, 0xFFFFFFFB, 200, 30, 40, 0x10CF0000, name, 0xC123,
                  0x200});
    set(copy_length, 34);
    set(indirect_offset, 22);
    set(indirect_length, 6);
    set(patch_enable, 1);
    set(patch_offset, 12); // cx := -20
    set(patch_value, 0xFFEC);
    const std::set<uint32_t> ldt_before = used_ldt_entries();
    send16(0x55, 0x0001, 0, flat);

    const std::vector<uint8_t> form16 = bytes_at(code_address + copied, 34);
    auto w16 = [&](uint32_t at) { return uint16_t(form16[at] | form16[at + 1] << 8); };
    auto d16 = [&](uint32_t at) { return uint32_t(w16(at)) | uint32_t(w16(at + 2)) << 16; };
    EXPECT_EQ(d16(0), 0xDEADBEEFu);
    EXPECT_EQ(w16(4), 0x400);
    EXPECT_EQ(w16(6), 0x77);
    EXPECT_EQ(w16(8), 0x55);
    EXPECT_EQ(w16(10), 0xFFFB);
    EXPECT_EQ(w16(12), 200);
    EXPECT_EQ(w16(14), 30);
    EXPECT_EQ(w16(16), 40);
    EXPECT_EQ(d16(18), 0x10CF0000u);
    // The name through a selector of its own, offset 0; the atom as it was.
    EXPECT_EQ(w16(22), 0);
    EXPECT_GE(w16(24), 0x8000);
    EXPECT_EQ(d16(26), 0xC123u);
    EXPECT_EQ(d16(30), 0x200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_at(code_address + indirect, 6).data())),
              "Title");
    // Copied back: the new cx sign-extended, the rest as the caller had it
    // (the parent's high word is gone with the narrowing).
    std::vector<uint32_t> after;
    for (uint32_t i = 0; i < 12; ++i)
        after.push_back(cpu().read_linear32(flat + 4 * i));
    EXPECT_EQ(after, (std::vector<uint32_t>{0xDEADBEEF, 0x400000, 0x77, 0x55, 0xFFFFFFFB, 0xFFFFFFEC, 30, 40,
                                            0x10CF0000, name, 0xC123, 0x200}));
    // The name's selector is free again.
    EXPECT_EQ(used_ldt_entries(), ldt_before);
}

TEST_F(Win16Thunks, TextReachedThroughATemporarySelector) {
    cpu().write_linear(flat, "Hello", 6);
    set(copy_length, 6);
    set(patch_enable, 1);
    set(patch_offset, 0);
    set(patch_value, 'J' | 'e' << 8);
    const std::set<uint32_t> ldt_before = used_ldt_entries();
    send16(0x55, 0x000C, 0, flat);
    EXPECT_EQ(get(words_at + 8), 0);
    EXPECT_GE(get(words_at + 6), 0x8000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_at(code_address + copied, 6).data())), "Hello");
    // The procedure wrote the caller's memory itself.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_at(flat, 6).data())), "Jello");
    EXPECT_EQ(used_ldt_entries(), ldt_before);
}

TEST_F(Win16Thunks, RaisingGuestCallRestoresTheStack) {
    // Off a cothread the guest call raises after the thunk made its
    // temporary and selector: both are given back on the way out.
    put32s(flat, {0, 0, 0, 0, 0, 0, 0, 0, 0, flat + 0x100, 0, 0});
    const uint32_t before = sp();
    const std::set<uint32_t> ldt_before = used_ldt_entries();
    EXPECT_NE(thrown([&] { windows::call_wndproc16_from_32(*process, wndproc, 1, 0x0001, 0, flat); }), "");
    EXPECT_EQ(sp(), before);
    EXPECT_EQ(used_ldt_entries(), ldt_before);
    EXPECT_NE(thrown([&] { windows::call_hookproc16_from_32(*process, hookproc, 5, 5, 0, flat); }), "");
    EXPECT_EQ(sp(), before);
}

// --- Hooks ---------------------------------------------------------------------------------------

TEST_F(Win16Thunks, CallWndProcHookSeesTheSixteenBitMessageFirst) {
    ASSERT_NE(SetWindowsHookExA(*process, windows::wh_callwndproc, hookproc, 0, 0), 0u);
    set(hook + copy_length, 10);
    send16(0x00C8, 0x0005, 2, 0x01E00280);
    EXPECT_EQ(get(hook + calls), 1);
    EXPECT_EQ(get(calls), 1);
    // Code 0, wParam 1, lParam: SS:offset of the CWPSTRUCT.
    const std::vector<uint16_t> hook_words = words(4, hook);
    EXPECT_EQ(hook_words[0], 0);
    EXPECT_EQ(hook_words[1], 1);
    EXPECT_EQ(hook_words[2], cpu().segs[i386::seg_ss].selector);
    // lParam, wParam, message, hwnd.
    std::vector<uint16_t> cwp;
    for (uint32_t i = 0; i < 5; ++i)
        cwp.push_back(get(hook + copied + 2 * i));
    EXPECT_EQ(cwp, (std::vector<uint16_t>{0x0280, 0x01E0, 2, 5, 0xC8}));
}

TEST_F(Win16Thunks, CbtCreateWindowWidensWhatTheHookChanged) {
    process->win16_state->instances[0x400] = 0x400000;
    const uint32_t create = flat + 0x40;
    put32s(create, {0, 0x400000, 0, 0, 100, 200, 10, 20, 0x10000000, 0x1234, 0xC001, 0});
    put32s(flat, {create, 0x00010002});
    set(hook + copy_length, 6);
    set(hook + indirect_offset, 0);
    set(hook + indirect_length, 34);
    set(hook + patch_enable, 2);
    set(hook + patch_offset, 10); // cy := 150
    set(hook + patch_value, 150);
    set(hook + result_low, 1);
    EXPECT_EQ(
        as_handler([&] { return windows::call_hookproc16_from_32(*process, hookproc, 5, 3, 0x99, flat); }),
        1u);
    const std::vector<uint16_t> w = words(4, hook);
    EXPECT_EQ(w[0], 3);
    EXPECT_EQ(w[1], 0x99);
    EXPECT_EQ(w[2], cpu().segs[i386::seg_ss].selector);
    // CBT_CREATEWND: the CREATESTRUCT's far pointer on the same stack, then
    // hwndInsertAfter's low word.
    EXPECT_EQ(get(hook + copied + 2), cpu().segs[i386::seg_ss].selector);
    EXPECT_EQ(get(hook + copied + 4), 2);
    EXPECT_EQ(get(hook + indirect + 4), 0x400);
    EXPECT_EQ(get(hook + indirect + 10), 100);
    EXPECT_EQ(get(hook + indirect + 12), 200);
    std::vector<uint32_t> after;
    for (uint32_t i = 0; i < 12; ++i)
        after.push_back(cpu().read_linear32(create + 4 * i));
    EXPECT_EQ(after,
              (std::vector<uint32_t>{0, 0x400000, 0, 0, 150, 200, 10, 20, 0x10000000, 0x1234, 0xC001, 0}));
}

TEST_F(Win16Thunks, CbtActivateAndMessageFilterGetSixteenBitBlocks) {
    put32s(flat, {1, 0x00AB00CD});
    set(hook + copy_length, 4);
    as_handler([&] { return windows::call_hookproc16_from_32(*process, hookproc, 5, 5, 0x42, flat); });
    EXPECT_EQ(get(hook + copied), 1);
    EXPECT_EQ(get(hook + copied + 2), 0x00CD);

    // MSG: hwnd, message, wParam, lParam, time, pt.x, pt.y.
    put32s(flat, {0x00010042, 0x0100, 0x0041, 0x001E0001, 0x12345678, 0xFFFFFFFF, 300});
    set(hook + copy_length, 18);
    set(hook + patch_enable, 1);
    set(hook + patch_offset, 0);
    set(hook + patch_value, 0x7777);
    as_handler([&] { return windows::call_hookproc16_from_32(*process, hookproc, -1, 2, 0, flat); });
    std::vector<uint16_t> msg;
    for (uint32_t i = 0; i < 9; ++i)
        msg.push_back(get(hook + copied + 2 * i));
    EXPECT_EQ(msg,
              (std::vector<uint16_t>{0x0042, 0x0100, 0x0041, 0x0001, 0x001E, 0x5678, 0x1234, 0xFFFF, 300}));
    // Not copied back.
    EXPECT_EQ(cpu().read_linear32(flat), 0x00010042u);
    // Another type passes lParam as it is.
    set(hook + copy_length, 0);
    set(hook + patch_enable, 0);
    as_handler([&] { return windows::call_hookproc16_from_32(*process, hookproc, 2, 0, 0x1E, 0xC0010041); });
    EXPECT_EQ(words(4, hook), (std::vector<uint16_t>{0, 0x1E, 0xC001, 0x0041}));
}

// --- 16-bit messages to a 32-bit procedure -----------------------------------------------------

TEST_F(Win16Thunks, SixteenBitMessagesWidened) {
    record_32bit_calls();
    process->win16_state->tracked_menu = 0x0666;
    const uint16_t ds = windows::alloc_selectors(process->descriptor_host, flat, 0x1000, false);
    ASSERT_NE(ds, 0);
    struct case_t {
        const char* name;
        uint32_t message;
        uint16_t wparam;
        uint32_t lparam;
        seen_t expected;
    };
    const case_t cases[] = {
        {"WM_COMMAND", 0x0111, 0x1234, 0x0005ABCD, {7, 0x0111, 0x00051234, 0xABCD}},
        {"WM_CTLCOLOR static", 0x0019, 0x1111, 0x00062222, {7, 0x0138, 0x1111, 0x2222}},
        {"WM_CTLCOLOR button", 0x0019, 0x1111, 0x00032222, {7, 0x0135, 0x1111, 0x2222}},
        {"WM_SETTEXT", 0x000C, 0, uint32_t(ds) << 16 | 0x10, {7, 0x000C, 0, flat + 0x10}},
        {"EM_SETSEL", 0x00B1, 0, 0xFFFF0003, {7, 0x00B1, 3, 0xFFFFFFFF}},
        {"EM_LINESCROLL", 0x00B6, 0, 0xFFFE0004, {7, 0x00B6, 0xFFFFFFFE, 4}},
        {"EM_LINEINDEX", 0x00BB, 0xFFFF, 0, {7, 0x00BB, 0xFFFFFFFF, 0}},
        {"WM_VSCROLL", 0x0115, 5, 0x33330032, {7, 0x0115, 0x00320005, 0x3333}},
        {"WM_MENUSELECT", 0x011F, 5, 0x04440080, {7, 0x011F, 0x00800005, 0x0666}},
        {"WM_CHANGEUISTATE", 0x0127, 1, 0x00000002, {7, 0x0127, 0x00020001, 2}},
        {"WM_CAPTURECHANGED", 0x0215, 0, 0x00000009, {7, 0x0215, 0, 9}},
        {"WM_ACTIVATE", 0x0006, 2, 0x000100EE, {7, 0x0006, 0x00010002, 0xEE}},
        {"WM_PARENTNOTIFY create", 0x0210, 1, 0x00420077, {7, 0x0210, 0x00420001, 0x77}},
        {"WM_PARENTNOTIFY click", 0x0210, 0x0201, 0x0014001E, {7, 0x0210, 0x0201, 0x0014001E}},
        {"WM_SIZE", 0x0005, 2, 0x01E00280, {7, 0x0005, 2, 0x01E00280}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        EXPECT_EQ(send32(7, c.message, c.wparam, c.lparam), 0x5A5A5A5Au);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.expected);
    }
    seen.clear();
    EXPECT_EQ(send32(7, 0x0370, 1, 2), 0u);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Win16Thunks, CommandRoundTrip) {
    // 32 -> 16 -> 32 gives the caller's values back.
    record_32bit_calls();
    send16(0x00C8, 0x0111, 0x00051234, 0x0000ABCD);
    const std::vector<uint16_t> w = words(5);
    send32(w[0], w[1], w[2], uint32_t(w[3]) << 16 | w[4]);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (seen_t{0x00C8, 0x0111, 0x00051234, 0x0000ABCD}));
}

TEST_F(Win16Thunks, GetSelPacksStartAndEnd) {
    // An edit control whose selection is 3 to 7.
    record_32bit_calls([this](const seen_t& s) {
        cpu().write_linear32(s.wparam, 3);
        cpu().write_linear32(s.lparam, 7);
        return 0x12345678u;
    });
    const uint32_t before = sp();
    EXPECT_EQ(send32(7, 0x00B0, 0, 0), 0x00070003u);
    EXPECT_EQ(sp(), before);
}

TEST_F(Win16Thunks, SixteenBitStructuresWidenedAndNarrowedBack) {
    const uint16_t ds = windows::alloc_selectors(process->descriptor_host, flat, 0x1000, false);
    ASSERT_NE(ds, 0);
    // MINMAXINFO with a -1 word: FFFFFFFFh for the 32-bit procedure, which
    // writes 12345h into the last value: 2345h comes back.
    for (uint32_t i = 0; i < 10; ++i)
        cpu().write_linear16(flat + 2 * i, uint16_t(i == 2 ? 0xFFFF : i));
    std::vector<uint32_t> widened;
    record_32bit_calls([&](const seen_t& s) {
        for (uint32_t i = 0; i < 10; ++i)
            widened.push_back(cpu().read_linear32(s.lparam + 4 * i));
        cpu().write_linear32(s.lparam + 36, 0x12345);
        return 0u;
    });
    send32(7, 0x0024, 0, uint32_t(ds) << 16);
    EXPECT_EQ(widened, (std::vector<uint32_t>{0, 1, 0xFFFFFFFF, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(cpu().read_linear16(flat + 18), 0x2345);
    EXPECT_EQ(cpu().read_linear16(flat + 4), 0xFFFF);

    // A 16-bit CREATESTRUCT: names far or atoms, hInstance through the map.
    process->win16_state->instances[0x400] = 0x400000;
    std::vector<uint8_t> form16(34);
    auto p16 = [&](uint32_t at, uint16_t v) {
        form16[at] = uint8_t(v);
        form16[at + 1] = uint8_t(v >> 8);
    };
    p16(4, 0x400);
    p16(10, 0xFFFB);
    p16(12, 200);
    p16(22, 0x40);
    p16(24, ds);
    p16(26, 0xC001);
    cpu().write_linear(flat + 0x100, form16.data(), 34);
    std::vector<uint32_t> create;
    record_32bit_calls([&](const seen_t& s) {
        for (uint32_t i = 0; i < 12; ++i)
            create.push_back(cpu().read_linear32(s.lparam + 4 * i));
        return 0u;
    });
    send32(7, 0x0001, 0, uint32_t(ds) << 16 | 0x100);
    EXPECT_EQ(create,
              (std::vector<uint32_t>{0, 0x400000, 0, 0, 0xFFFFFFFB, 200, 0, 0, 0, flat + 0x40, 0xC001, 0}));
}

TEST_F(Win16Thunks, OpenFileNameWidened) {
    process->win16_state->instances[0x400] = 0x400000;
    const uint16_t ds = windows::alloc_selectors(process->descriptor_host, flat, 0x1000, false);
    ASSERT_NE(ds, 0);
    const uint32_t far = uint32_t(ds) << 16;
    uint8_t in[72] = {};
    auto p16 = [&](uint32_t at, uint16_t v) {
        in[at] = uint8_t(v);
        in[at + 1] = uint8_t(v >> 8);
    };
    auto p32 = [&](uint32_t at, uint32_t v) {
        p16(at, uint16_t(v));
        p16(at + 2, uint16_t(v >> 16));
    };
    p32(0, 72);
    p16(4, 0x00C8);
    p16(6, 0x400);
    p32(8, far | 0x10);  // lpstrFilter
    p32(12, 0);          // lpstrCustomFilter
    p32(16, 40);         // nMaxCustFilter
    p32(20, 2);          // nFilterIndex
    p32(24, far | 0x20); // lpstrFile
    p32(28, 260);        // nMaxFile
    p32(32, 0x00001234); // lpstrFileTitle: no selector bit, copied
    p32(36, 64);         // nMaxFileTitle
    p32(40, far | 0x30); // lpstrInitialDir
    p32(44, far | 0x40); // lpstrTitle
    p32(48, 0x00080004); // Flags
    p16(52, 3);          // nFileOffset
    p16(54, 9);          // nFileExtension
    p32(56, far | 0x50); // lpstrDefExt
    p32(60, 0x77);       // lCustData
    p32(64, 0x80001234); // lpfnHook: the 16-bit procedure as it is
    p32(68, far | 0x60); // lpTemplateName
    uint8_t out[88];
    std::memset(out, 0xEE, sizeof out);
    windows::openfilename16_to_32(in, out, process->descriptor_host, process->win16_state->instances);
    auto g32 = [&](uint32_t at) {
        return uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 | uint32_t(out[at + 2]) << 16 |
               uint32_t(out[at + 3]) << 24;
    };
    const std::vector<uint32_t> expected = {
        88,   0xC8,       0x400000,    flat + 0x10, 0,           40,         2,          flat + 0x20,
        260,  0x1234,     64,          flat + 0x30, flat + 0x40, 0x00080004, 0x00090003, flat + 0x50,
        0x77, 0x80001234, flat + 0x60, 0,           0,           0};
    std::vector<uint32_t> got;
    for (uint32_t at = 0; at < 88; at += 4)
        got.push_back(g32(at));
    EXPECT_EQ(got, expected);
}

// --- The window manager reaches 16-bit window procedures ------------------------------------------

TEST_F(Win16Thunks, SendMessageToASixteenBitWindowGoesThroughTheThunk) {
    auto window = std::make_unique<windows::wnd_t>(&machine->handles, 0);
    windows::wnd_t* w = window.get();
    const uint32_t hwnd = machine->handles.allocate(std::move(window));
    ASSERT_NE(hwnd, 0u);
    w->thread = windows::live_handle_t<windows::thread_t>(&machine->handles, thread_handle);
    w->set_long(windows::window_long::window_procedure, wndproc);
    set(result_low, 0x0042);
    // SendMessageA with a 32-bit WM_COMMAND: the procedure gets the 16-bit form.
    EXPECT_EQ(as_handler([&] { return SendMessageA(*process, hwnd, 0x0111, 0x00051234, 0x0000ABCD); }),
              0x42u);
    EXPECT_EQ(words(5), (std::vector<uint16_t>{uint16_t(hwnd), 0x0111, 0x1234, 0x0005, 0xABCD}));
    // A message a 16-bit procedure never sees answers 0 without a call.
    EXPECT_EQ(as_handler([&] { return SendMessageA(*process, hwnd, 0x007B, hwnd, 0); }), 0u);
    EXPECT_EQ(get(calls), 1);
    // DispatchMessage hands a queued message on as its five words: a 16-bit
    // program's queue holds what it posted in the 16-bit form, so even a
    // number that means WM_CTLCOLORBTN to the 32-bit side is not converted.
    put32s(flat, {hwnd, 0x0135, 0x1111, 0x2222, 0, 0, 0});
    as_handler([&] { return DispatchMessage(*process, flat); });
    EXPECT_EQ(words(5), (std::vector<uint16_t>{uint16_t(hwnd), 0x0135, 0x1111, 0x0000, 0x2222}));
    w->thread.reset();
    machine->handles.close(hwnd);
}

} // namespace
