// Keyboard state and translation on the window-manager rig: the two
// key-state arrays driven through the machine's key routing and message
// removal, TranslateMessage, ToAscii, MapVirtualKey, OemKeyScan and the key
// names. Expected values are worked by hand from the published US-English
// virtual-key codes, PC scan-code set 1 and the PC keyboard's characters
// (for example A is VK 41h on scan 1Eh, Ctrl+A is character 01h), never from
// the tables under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i386/i386.h"
#include "tests/windows/user_input_rig.h"
#include "windows/core/exports/export_table.h"
#include "windows/user/keyboard.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"

namespace {

using user_test::live_handle_t;
using user_test::wnd_t;
using user_test::ws_popup;
using user_test::ws_visible;
using windows::guest_message_t;

constexpr uint32_t wm_keydown = 0x100;
constexpr uint32_t wm_keyup = 0x101;
constexpr uint32_t wm_char = 0x102;
constexpr uint32_t wm_syskeydown = 0x104;
constexpr uint32_t wm_syschar = 0x106;
constexpr uint32_t wm_lbuttondblclk = 0x203;
constexpr uint32_t wm_nclbuttondown = 0xA1;
// Bit 24 of a key message's lParam marks a key with the E0 prefix.
constexpr uint32_t extended = 1u << 24;

// lParam of a key message: repeat count 1 and the scan code.
constexpr uint32_t key_lparam(uint32_t scan) {
    // Bit 7 of `scan` stands for the E0 prefix and becomes bit 24, and the low seven bits go to
    // bits 16 to 22. For example, right Ctrl 9Dh gives 1 | 1Dh << 16 | 1 << 24 = 011D0001h.
    return 1 | (scan & 0x7F) << 16 | ((scan & 0x80) ? extended : 0);
}

class UserKeyboard : public user_test::user_input_rig_t {
protected:
    // Guest scratch 200h bytes above msg_address, used for the 256-byte key arrays (plus one byte
    // at +100h for ToAscii's character) and for the name buffers.
    static constexpr uint32_t scratch = 0x402E00;

    // Not a child, so make gives it no owner, but it is still linked at the front of the desktop's
    // children.
    uint32_t popup() { return make(ws_popup | ws_visible, desktop, 100, 50, 200, 100, {3, 22, 197, 97}, 0); }

    // A host key event through the machine's routing: set-1 scan code,
    // bit 7 for the E0 keys.
    void host_key(uint8_t scan, bool pressed) {
        // The routed code keeps the scan in the low byte and sets bit 8 for a press, so a Caps
        // Lock press is 13Ah and its release 03Ah.
        machine->route_key_event(uint16_t(scan | (pressed ? 0x100 : 0)));
    }

    // Removes every queued message; their numbers.
    std::vector<uint32_t> remove_all() {
        std::vector<uint32_t> got;
        // The cap of 16 ends the loop even if removal keeps refilling the queue. A message
        // numbered 0 would also end it.
        for (int i = 0; i < 16; ++i) {
            const uint32_t m = peek(0, 0, 0, 1);
            if (m == 0) break;
            got.push_back(m);
        }
        return got;
    }
    // A copy of the thread's posted queue, read without removing anything, so TranslateMessage's
    // output can be checked field by field.
    std::vector<guest_message_t> posted() const {
        return {thread->posted_messages.begin(), thread->posted_messages.end()};
    }
};

// --- The key-state arrays ---------------------------------------------------------------

// Caps Lock's toggle turns at each press from up; GetKeyState follows the
// removed messages while GetAsyncKeyState follows the host at once.
TEST_F(UserKeyboard, CapsLockToggleOverTwoPresses) {
    call_from_guest([&] {
        // The focus goes to a fresh pop-up so the routed keys have a window to be queued for.
        thread->focus_window = live_handle_t<wnd_t>(&machine->handles, popup());
        host_key(0x3A, true);
        // Right after the press, the async array is already down with its toggle set (81h).
        // GetKeyState still reads 0, because no message has been removed yet.
        EXPECT_EQ(GetAsyncKeyState(*process, 0x14), 0xFFFFFF81u);
        EXPECT_EQ(GetKeyState(*process, 0x14), 0u);
        host_key(0x3A, false);
        EXPECT_EQ(remove_all(), (std::vector<uint32_t>{wm_keydown, wm_keyup}));
        // Removing the press and release leaves Caps Lock up with bit 0 set.
        EXPECT_EQ(GetKeyState(*process, 0x14), 1u);
        EXPECT_EQ(GetAsyncKeyState(*process, 0x14), 1u);
        host_key(0x3A, true);
        remove_all();
        // The second press flips bit 0 back, so the key reads down (80h) with the toggle clear.
        EXPECT_EQ(GetKeyState(*process, 0x14), 0xFFFFFF80u);
        host_key(0x3A, false);
        remove_all();
        EXPECT_EQ(GetKeyState(*process, 0x14), 0u);
        return 0u;
    });
}

// The generic modifiers carry their left or right twin by the scan code.
TEST_F(UserKeyboard, ModifierTwinsFollowTheScanCode) {
    struct case_t {
        uint32_t vk, scan, twin, other;
    };
    // Each row is the generic key, the scan code, the twin it should set, and the twin that must
    // stay 0. For example Shift with 36h sets A1h (right) and leaves A0h, and Ctrl with 9Dh (E0
    // 1Dh) sets A3h.
    const case_t cases[] = {{0x10, 0x36, 0xA1, 0xA0}, {0x10, 0x2A, 0xA0, 0xA1}, {0x11, 0x1D, 0xA2, 0xA3},
                            {0x11, 0x9D, 0xA3, 0xA2}, {0x12, 0x38, 0xA4, 0xA5}, {0x12, 0xB8, 0xA5, 0xA4}};
    for (const case_t& c : cases) {
        // The array is cleared before each case, so a twin set by an earlier case cannot pass as
        // this case's result.
        process->user_state->key_state.fill(0);
        call_from_guest([&] {
            const uint32_t w = popup();
            // Posting does not touch the key state. Only the removal by peek below does.
            PostMessageA(*process, w, wm_keydown, c.vk, key_lparam(c.scan));
            EXPECT_EQ(peek(0, 0, 0, 1), wm_keydown);
            return 0u;
        });
        // 81h because the key starts from 0: down, and the toggle flipped once.
        EXPECT_EQ(process->user_state->key_state[c.vk], 0x81) << std::hex << c.scan;
        EXPECT_EQ(process->user_state->key_state[c.twin], 0x81) << std::hex << c.scan;
        EXPECT_EQ(process->user_state->key_state[c.other], 0) << std::hex << c.scan;
    }
    // Another scan code leaves the twins alone.
    process->user_state->key_state.fill(0);
    // Called directly: 1Eh is A's scan, neither Shift scan, so only the generic entry changes.
    windows::update_key_state(process->user_state->key_state, 0x10, 0x1E, true);
    EXPECT_EQ(process->user_state->key_state[0x10], 0x81);
    EXPECT_EQ(process->user_state->key_state[0xA0], 0);
    EXPECT_EQ(process->user_state->key_state[0xA1], 0);
}

// A removed double click is a press of the button; a non-client click and
// a message only looked at change nothing.
TEST_F(UserKeyboard, RemovedButtonMessages) {
    call_from_guest([&] {
        const uint32_t w = popup();
        // A non-client button message is removed, yet the left button's state must not change.
        PostMessageA(*process, w, wm_nclbuttondown, 2, 0);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_nclbuttondown);
        EXPECT_EQ(GetKeyState(*process, 1), 0u);
        PostMessageA(*process, w, wm_lbuttondblclk, 1, 0);
        // Looking with remove 0 must not count as a press.
        EXPECT_EQ(peek(0, 0, 0, 0), wm_lbuttondblclk);
        EXPECT_EQ(GetKeyState(*process, 1), 0u);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_lbuttondblclk);
        // Once removed, the double click counts as a press: down and toggled (81h).
        EXPECT_EQ(GetKeyState(*process, 1), 0xFFFFFF81u);
        // An up, a right double click and a middle press are removed together. Left ends 01h (up,
        // toggle kept), right and middle 81h.
        PostMessageA(*process, w, 0x202, 0, 0);
        PostMessageA(*process, w, 0x206, 2, 0);
        PostMessageA(*process, w, 0x207, 0x10, 0);
        remove_all();
        return 0u;
    });
    EXPECT_EQ(process->user_state->key_state[1], 0x01);
    EXPECT_EQ(process->user_state->key_state[2], 0x81);
    EXPECT_EQ(process->user_state->key_state[4], 0x81);
}

TEST_F(UserKeyboard, StateQueries) {
    // The arrays are set directly, bypassing routing, so only the queries are under test.
    process->user_state->key_state[0x41] = 0x80;
    process->user_state->key_state[0x90] = 0x01;
    process->user_state->async_key_state[0xFF] = 0x81;
    EXPECT_EQ(GetKeyState(*process, 0x41), 0xFFFFFF80u);
    // Only the low byte of the code counts, so 141h reads the same entry as 41h.
    EXPECT_EQ(GetKeyState(*process, 0x141), 0xFFFFFF80u);
    EXPECT_EQ(GetKeyState(*process, 0x90), 1u);
    EXPECT_EQ(GetAsyncKeyState(*process, 0xFF), 0xFFFFFF81u);
    // GetAsyncKeyState reads its own array, where 41h was never set.
    EXPECT_EQ(GetAsyncKeyState(*process, 0x41), 0u);
    // The copy is taken from the removal-driven array, which is why FFh, set only in the async
    // array, reads 0.
    EXPECT_EQ(GetKeyboardState(*process, scratch), 1u);
    std::vector<uint8_t> copy(256);
    cpu().read_linear(copy.data(), scratch, 256);
    EXPECT_EQ(copy[0x41], 0x80);
    EXPECT_EQ(copy[0x90], 0x01);
    EXPECT_EQ(copy[0xFF], 0x00);
    // GetKeyboardType answers 4 for type 0, and 0 for subtype and function-key count.
    EXPECT_EQ(GetKeyboardType(*process, 0), 4u);
    EXPECT_EQ(GetKeyboardType(*process, 1), 0u);
    EXPECT_EQ(GetKeyboardType(*process, 2), 0u);
}

// --- Translation ------------------------------------------------------------------------

TEST_F(UserKeyboard, TranslateMessageCases) {
    struct case_t {
        const char* name;
        uint32_t message, vk, lparam;
        uint8_t shift, ctrl, capital;
        uint32_t result, posted_message, character;
    };
    const uint32_t a = key_lparam(0x1E);
    // `result` is TranslateMessage's return value. A `posted_message` of 0 means nothing may be
    // posted, and `character` is the expected wParam.
    const case_t cases[] = {
        {"a", wm_keydown, 0x41, a, 0, 0, 0, 1, wm_char, 0x61},
        {"Shift+A", wm_keydown, 0x41, a, 0x80, 0, 0, 1, wm_char, 0x41},
        {"Ctrl+A", wm_keydown, 0x41, a, 0, 0x80, 0, 1, wm_char, 0x01},
        {"Ctrl+Shift+A", wm_keydown, 0x41, a, 0x80, 0x80, 0, 1, wm_char, 0x01},
        {"Caps Lock ignored", wm_keydown, 0x41, a, 0, 0, 0x01, 1, wm_char, 0x61},
        {"Alt+A", wm_syskeydown, 0x41, a | 1u << 29, 0, 0, 0, 1, wm_syschar, 0x61},
        {"Shift+1", wm_keydown, 0x31, key_lparam(0x02), 0x80, 0, 0, 1, wm_char, '!'},
        {"Enter", wm_keydown, 0x0D, key_lparam(0x1C), 0, 0, 0, 1, wm_char, 0x0D},
        {"key up", wm_keyup, 0x41, a | 3u << 30, 0, 0, 0, 1, 0, 0},
        {"F1", wm_keydown, 0x70, key_lparam(0x3B), 0, 0, 0, 1, 0, 0},
        {"keypad Enter", wm_keydown, 0x0D, key_lparam(0x9C), 0, 0, 0, 1, 0, 0},
        {"Ctrl+2", wm_keydown, 0x32, key_lparam(0x03), 0, 0x80, 0, 1, 0, 0},
        {"WM_CHAR", wm_char, 0x61, a, 0, 0, 0, 0, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue and array are reset each round, so a character left by the previous case
        // cannot be counted, and only Shift, Ctrl and Caps Lock are set from the case.
        thread->posted_messages.clear();
        process->user_state->key_state.fill(0);
        process->user_state->key_state[0x10] = c.shift;
        process->user_state->key_state[0x11] = c.ctrl;
        process->user_state->key_state[0x14] = c.capital;
        uint32_t w = 0, result = 0;
        call_from_guest([&] {
            w = popup();
            // The seven dwords laid out as read_msg reads them: hwnd, message, wParam, lParam,
            // time 0 and point (0, 0).
            const uint32_t words[7] = {w, c.message, c.vk, c.lparam, 0, 0, 0};
            for (uint32_t i = 0; i < 7; ++i)
                cpu().write_linear32(msg_address + 4 * i, words[i]);
            result = TranslateMessage(*process, msg_address);
            return 0u;
        });
        EXPECT_EQ(result, c.result);
        const std::vector<guest_message_t> queue = posted();
        if (c.posted_message == 0) {
            EXPECT_TRUE(queue.empty());
            continue;
        }
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0].hwnd, w);
        EXPECT_EQ(queue[0].message, c.posted_message);
        EXPECT_EQ(queue[0].wparam, c.character);
        // The posted character keeps the key message's lParam unchanged.
        EXPECT_EQ(queue[0].lparam, c.lparam);
    }
}

// The left and right entries of the array count for ToAscii.
TEST_F(UserKeyboard, ToAsciiCases) {
    struct case_t {
        const char* name;
        uint32_t scan;
        uint8_t vk_down;
        uint32_t result;
        uint8_t character;
    };
    const case_t cases[] = {
        {"a", 0x1E, 0, 1, 'a'},
        {"right Shift+A", 0x1E, 0xA1, 1, 'A'},
        {"left Shift+A", 0x1E, 0xA0, 1, 'A'},
        {"Ctrl+2", 0x03, 0x11, 0, 0},
        {"right Ctrl+2", 0x03, 0xA3, 0, 0},
        {"left Ctrl+A", 0x1E, 0xA2, 1, 0x01},
        {"Shift+`", 0x29, 0x10, 1, '~'},
        {"F12", 0x58, 0, 0, 0},
        {"keypad /", 0xB5, 0, 0, 0},
        {"scan masked", 0x11E, 0, 1, 'a'},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> state(256, 0);
        // Only the one entry named by the case is down, so a right or left twin alone, without the
        // generic 10h or 11h, must still act as the modifier.
        if (c.vk_down) state[c.vk_down] = 0x80;
        cpu().write_linear(scratch, state.data(), 256);
        // A marker byte, so a call that should write no character is caught if it writes one.
        cpu().write_linear8(scratch + 0x100, 0xEE);
        // The virtual key passed is 0, so the character comes from the scan code. As "scan masked"
        // shows, 11Eh still gives 'a' from its low byte.
        EXPECT_EQ(ToAscii(*process, 0, c.scan, scratch, scratch + 0x100, 0), c.result);
        EXPECT_EQ(cpu().read_linear8(scratch + 0x100), c.result ? c.character : 0xEE);
    }
}

// --- The tables ---------------------------------------------------------------------------

TEST_F(UserKeyboard, MapVirtualKeyCases) {
    struct case_t {
        uint32_t code, type, value;
    };
    // Types: 0 virtual key to scan, 1 scan to generic key, 3 scan to left or right key, 2 virtual
    // key to unshifted character. Right Ctrl A3h maps back to 1Dh with no E0 bit, and keypad 60h
    // to 52h, the scan it shares with Insert.
    const case_t cases[] = {
        // Virtual key to scan code.
        {0x41, 0, 0x1E},
        {0x41, 4, 0x1E},
        {0x141, 0, 0x1E},
        {0x10, 0, 0x2A},
        {0xA0, 0, 0x2A},
        {0xA1, 0, 0x36},
        {0x11, 0, 0x1D},
        {0xA2, 0, 0x1D},
        {0xA3, 0, 0x1D},
        {0x0D, 0, 0x1C},
        {0x03, 0, 0x46},
        {0x0C, 0, 0x4C},
        {0x60, 0, 0x52},
        {0x61, 0, 0x4F},
        {0x62, 0, 0x50},
        {0x63, 0, 0x51},
        {0x64, 0, 0x4B},
        {0x65, 0, 0x4C},
        {0x66, 0, 0x4D},
        {0x67, 0, 0x47},
        {0x68, 0, 0x48},
        {0x69, 0, 0x49},
        {0x25, 0, 0x4B},
        {0x70, 0, 0x3B},
        {0x20, 0, 0x39},
        {0x1B, 0, 0x01},
        {0x30, 0, 0x0B},
        {0xBA, 0, 0x27},
        {0x00, 0, 0x00},
        // Scan code to virtual key, no left and right.
        {0x1D, 1, 0x11},
        {0x9D, 1, 0x11},
        {0x2A, 1, 0x10},
        {0x36, 1, 0x10},
        {0x38, 1, 0x12},
        {0xB8, 1, 0x12},
        {0x1E, 1, 0x41},
        {0x10, 1, 0x51},
        {0x3B, 1, 0x70},
        {0xC8, 1, 0x26},
        {0xB5, 1, 0x6F},
        {0x9C, 1, 0x0D},
        // With left and right.
        {0x1D, 3, 0xA2},
        {0x9D, 3, 0xA3},
        {0x2A, 3, 0xA0},
        {0x36, 3, 0xA1},
        {0x38, 3, 0xA4},
        {0xB8, 3, 0xA5},
        {0x1E, 7, 0x41},
        // Virtual key to its unshifted character.
        {0x41, 2, 'A'},
        {0x30, 2, '0'},
        {0x60, 2, '0'},
        {0x6A, 2, '*'},
        {0xBA, 2, ';'},
        {0xBF, 2, '/'},
        {0xDE, 2, '\''},
        {0x70, 2, 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(MapVirtualKeyA(*process, c.code, c.type), c.value) << std::hex << c.code << " " << c.type;
}

TEST_F(UserKeyboard, OemKeyScanCases) {
    struct case_t {
        uint32_t character, value;
    };
    // The low word is the scan and the high word the shift state: 1 Shift, 3 Shift and Ctrl (NUL
    // is Ctrl+Shift+2, on scan 03h). FFFFFFFFh means no key types it, and 17Eh answers as '~'
    // does, so only the low byte counts.
    const case_t cases[] = {{'a', 0x1E},        {'A', 0x1001E},     {'!', 0x10002},  {'*', 0x10009},
                            {' ', 0x39},        {'~', 0x10029},     {'`', 0x29},     {'+', 0x1000D},
                            {'=', 0x0D},        {'|', 0x1002B},     {'\\', 0x2B},    {'0', 0x0B},
                            {'?', 0x10035},     {'"', 0x10028},     {0x00, 0x30003}, {0x7F, 0xFFFFFFFF},
                            {'\t', 0xFFFFFFFF}, {0xE9, 0xFFFFFFFF}, {0x17E, 0x10029}};
    for (const case_t& c : cases)
        EXPECT_EQ(OemKeyScan(*process, c.character), c.value) << std::hex << c.character;
}

TEST_F(UserKeyboard, KeyNames) {
    struct case_t {
        uint32_t scan;
        const char* name;
    };
    // Bit 7 of the scan picks E0 names such as Right Ctrl or Num Enter. 9Eh falls back to A's
    // plain name, and 00h and 7Fh name nothing.
    const case_t cases[] = {{0x01, "Esc"},       {0x1E, "A"},
                            {0x0E, "Backspace"}, {0x1D, "Ctrl"},
                            {0x29, "`"},         {0x2B, "\\"},
                            {0x2A, "Shift"},     {0x36, "Right Shift"},
                            {0x37, "Num *"},     {0x3A, "Caps Lock"},
                            {0x44, "F10"},       {0x45, "Pause"},
                            {0x4D, "Num 6"},     {0x4E, "Num +"},
                            {0x4F, "Num 1"},     {0x53, "Num Del"},
                            {0x54, "Sys Req"},   {0x57, "F11"},
                            {0x9C, "Num Enter"}, {0x9D, "Right Ctrl"},
                            {0xB5, "Num /"},     {0xB8, "Right Alt"},
                            {0xC5, "Num Lock"},  {0xC8, "Up"},
                            {0xD3, "Delete"},    {0xDB, "Left Windows"},
                            {0x9E, "A"},         {0x00, ""},
                            {0x7F, ""}};
    // The handler is called directly with an export row that carries only a name. The wide test
    // below passes the W name to the same function, which then stores UTF-16.
    windows::api_export_t row_a{};
    row_a.name = "GetKeyNameTextA";
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits 25 and up are not part of the code.
        const uint32_t lparam = key_lparam(c.scan) | 1u << 25 | 1u << 30;
        const std::string expected = c.name;
        // A full copy returns the length without the terminator.
        EXPECT_EQ(GetKeyNameTextA(*process, row_a, lparam, scratch, 32), expected.size());
        std::string got;
        for (uint32_t i = 0; i < 32; ++i) {
            const uint8_t b = cpu().read_linear8(scratch + i);
            if (!b) break;
            got += char(b);
        }
        EXPECT_EQ(got, expected);
    }
    // A short buffer takes what fits, with the count a full copy needs.
    uint32_t result = 0;
    // Run inside a guest call, as last_error reads the process's current thread.
    call_from_guest([&] {
        result = GetKeyNameTextA(*process, row_a, key_lparam(0x0E), scratch, 3);
        return 0u;
    });
    // 10 is "Backspace" with its terminator. The three-byte buffer keeps "Ba" and a NUL, and the
    // error is 122.
    EXPECT_EQ(result, 10u);
    EXPECT_EQ(cpu().read_linear8(scratch), 'B');
    EXPECT_EQ(cpu().read_linear8(scratch + 1), 'a');
    EXPECT_EQ(cpu().read_linear8(scratch + 2), 0);
    EXPECT_EQ(last_error(), 122u);
}

// The wide row shares the handler and stores UTF-16 units.
TEST_F(UserKeyboard, KeyNameOfTheWideRow) {
    windows::api_export_t row_w{};
    row_w.name = "GetKeyNameTextW";
    EXPECT_EQ(GetKeyNameTextA(*process, row_w, key_lparam(0x4E), scratch, 32), 5u);
    const char16_t expected[] = u"Num +";
    // Six units, so the terminator after "Num +" must be stored as a 16-bit zero too.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(cpu().read_linear16(scratch + 2 * i), expected[i]) << i;
}

} // namespace
