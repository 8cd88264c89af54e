// The 16/32-bit window-procedure and hook thunks and their structure
// converters. Structures travel as host copies: a thunk reads one form from
// guest memory, converts it, writes the other form into a stack temporary
// and, where the callee may change it, converts the temporary back over the
// caller's structure after the temporary has ended.
#include "windows/win16/thunks.h"

#include <algorithm>
#include <cstring>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/address_space.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/task16.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_names.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"
#include "windows/win16/thunk_messages.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

using thunk::to16_t;
using thunk::to32_t;

// WM_PARENTNOTIFY for a button pressed over a child carries the point in
// lParam in both forms and nothing in wParam's high word: it passes as it
// is. Its creation and destruction forms are packed like WM_COMMAND.
bool parentnotify_of_click(uint32_t message, uint32_t wparam) {
    // The event is wParam's low word. 0201h, 0204h, 0207h and 020Bh are the left, middle, right
    // and X button-down messages, so only these four skip the packing that WM_PARENTNOTIFY's
    // create and destroy forms get.
    if (message != wm_parentnotify) return false;
    const uint16_t event = uint16_t(wparam);
    return event == 0x0201 || event == 0x0204 || event == 0x0207 || event == 0x020B;
}

uint16_t low(uint32_t v) {
    return uint16_t(v);
}
uint16_t high(uint32_t v) {
    return uint16_t(v >> 16);
}
// Sign-extends a word to a dword. For example, 0xFFFE becomes 0xFFFFFFFE (-2), while 0x7FFF stays
// 0x00007FFF.
uint32_t sign16(uint16_t v) {
    return uint32_t(int32_t(int16_t(v)));
}

using qel::le::get16;
using qel::le::get32;
using qel::le::put16;
using qel::le::put32;

// Structures whose fields are all narrowed to words: n 32-bit values <-> n
// words; widening extends the sign of field i when bit i of `sign` is set.
void narrow_words(uint8_t* out16, const uint8_t* in32, uint32_t count) {
    // Keeps only the low word of each dword, so values outside 16 bits lose their high word:
    // 0x00012345 becomes 0x2345.
    for (uint32_t i = 0; i < count; ++i)
        put16(out16 + 2 * i, low(get32(in32 + 4 * i)));
}
void widen_words(uint8_t* out32, const uint8_t* in16, uint32_t count, uint32_t sign) {
    // Field i is sign-extended only when bit i of `sign` is set. With windowpos_signed = 3Ch, bits
    // 2 to 5 are set, so x, y, cx and cy are signed, and hwnd, hwndInsertAfter and flags (fields
    // 0, 1 and 6) are zero-extended.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t v = get16(in16 + 2 * i);
        put32(out32 + 4 * i, (sign >> i) & 1 ? sign16(v) : v);
    }
}

// MINMAXINFO (5 points) and RECT widen with their sign; WINDOWPOS has hwnd,
// hwndInsertAfter and flags unsigned, x, y, cx and cy signed.
constexpr uint32_t minmaxinfo_fields = 10;
constexpr uint32_t rect_fields = 4;
constexpr uint32_t windowpos_fields = 7;
// Every bit is set, and no structure here has 32 or more fields, so each field widens signed.
constexpr uint32_t all_signed = 0xFFFFFFFF;
constexpr uint32_t windowpos_signed = 0x3C;

// The 16-bit form of a pointer a thunk hands on: selector:0 for a flat
// address at or above 10000h, the value itself for atoms and null.
uint32_t name_to16(uint32_t name, temp_selector_list_t& selectors) {
    // Values below 10000h pass as they are, so null and atoms keep their meaning. Any other value
    // takes a new selector whose base is the flat address, giving the far pointer selector:0000.
    if (name < 0x10000) return name;
    return uint32_t(selectors.add(name)) << 16;
}

uint32_t name_to32(uint32_t name, const uint8_t* descriptor_block) {
    // A zero selector word marks an atom or null, so only the low word is kept. Otherwise the far
    // pointer is resolved through the descriptor block.
    if ((name >> 16) == 0) return name & 0xFFFF;
    return far_to_linear(descriptor_block, name);
}

// OPENFILENAME's pointer rule: only far pointers with a selector the
// environment hands out (bit 31) are made linear.
uint32_t pointer_to32(uint32_t value, const uint8_t* descriptor_block) {
    // A value with bit 31 clear is copied unchanged, so null and plain numbers such as 0x00001234
    // survive the conversion.
    return value & 0x80000000 ? far_to_linear(descriptor_block, value) : value;
}

// The window `hwnd` names (its low word) has the built-in dialog class.
bool is_dialog_window(windows_process_t& process, uint32_t hwnd) {
    // Lookup uses only the handle's low word. The result is false if no window matches, if no
    // dialog class is registered, or if the class objects differ.
    live_handle_t<wnd_t> window = process.find_window(hwnd & 0xFFFF);
    return window && process.user_state->dialog_class &&
           window->window_class.get() == process.user_state->dialog_class.get();
}

// A list box keeps strings unless it is owner-drawn without
// LBS_HASSTRINGS; then its items are values the program chose.
bool listbox_keeps_strings(windows_process_t& process, uint32_t hwnd) {
    constexpr uint32_t lbs_ownerdraw = lbs_ownerdrawfixed | lbs_ownerdrawvariable;
    live_handle_t<wnd_t> window = process.find_window(hwnd & 0xFFFF);
    // A handle with no window gives style 0. That reads as not owner-drawn, so its lParam is still
    // treated as text. An LBS_OWNERDRAWFIXED box without LBS_HASSTRINGS returns false, and its
    // lParam passes untouched.
    const uint32_t style = window ? window->style() : 0;
    return (style & lbs_hasstrings) || !(style & lbs_ownerdraw);
}

[[noreturn]] void unsupported(windows_process_t& process, const char* thunk, uint32_t message) {
    // fatal_report does not return, so the switch cases that call this never fall through to the
    // next case.
    fatal_report(process.machine, "%s unsupported message %s\n", thunk, message_name(message).c_str());
}

// words holds the Pascal push order: hwnd, message, wParam, lParam's high word, then lParam's low
// word. That is why the high word goes into slot 3.
void set_lparam(uint16_t (&words)[5], uint32_t lparam) {
    words[3] = high(lparam);
    words[4] = low(lparam);
}

// The far pointer by which 16-bit code reaches a temporary.
uint32_t far_of(const guest_stack_temp_t& temp) {
    return temp.far_pointer();
}

// A 32-bit structure at `address` narrowed into a temporary of `temp_size`
// bytes for the 16-bit procedure; with `copy_back` the 16-bit form is read
// back after the call and widened over the structure.
template <typename Narrow, typename Widen>
uint32_t call_with_structure16(windows_process_t& process, uint32_t procedure, uint16_t (&words)[5],
                               uint32_t address, uint32_t size32, uint32_t size16, uint32_t temp_size,
                               Narrow narrow, Widen widen, bool copy_back) {
    i386::i386_t& cpu = *process.cpu;
    // Both buffers are sized for CREATESTRUCT, the largest form converted here, so size32 and
    // size16 must not exceed createstruct_size.
    uint8_t form32[createstruct_size] = {};
    uint8_t form16[createstruct_size] = {};
    cpu.read_linear(form32, address, size32);
    narrow(form16, form32);
    uint32_t result = 0;
    {
        // temp_size is size16 rounded up to a multiple of 4: DRAWITEMSTRUCT's 26 bytes get 28, and
        // WINDOWPOS's 14 get 16. The temporary's far pointer replaces lParam in the words.
        guest_stack_temp_t temp(process, temp_size);
        cpu.write_linear(temp.address, form16, size16);
        set_lparam(words, far_of(temp));
        result = call_wndproc16(process, procedure, words);
        // The callee's changes must be read back inside this block, because the temporary's memory
        // ends with it. Widening then writes over the caller's 32-bit structure.
        if (copy_back) cpu.read_linear(form16, temp.address, size16);
    }
    if (copy_back) {
        widen(form32, form16);
        cpu.write_linear(address, form32, size32);
    }
    return result;
}

// The other way: a 16-bit structure at linear `address` widened into a
// temporary for the 32-bit procedure, narrowed back over it with `copy_back`.
template <typename Widen, typename Narrow>
uint32_t call_with_structure32(windows_process_t& process, wndproc32_t procedure, uint32_t hwnd,
                               uint32_t message, uint32_t wparam, uint32_t address, uint32_t size16,
                               uint32_t size32, Widen widen, Narrow narrow, bool copy_back) {
    i386::i386_t& cpu = *process.cpu;
    uint8_t form16[createstruct_size] = {};
    uint8_t form32[createstruct_size] = {};
    cpu.read_linear(form16, address, size16);
    widen(form32, form16);
    uint32_t result = 0;
    {
        guest_stack_temp_t temp(process, size32);
        cpu.write_linear(temp.address, form32, size32);
        // The 32-bit procedure receives the temporary's linear address as lParam, so the caller's
        // 16-bit structure is never touched until the narrowing below.
        result = procedure(process, hwnd, message, wparam, temp.address);
        if (copy_back) cpu.read_linear(form32, temp.address, size32);
    }
    if (copy_back) {
        narrow(form16, form32);
        cpu.write_linear(address, form16, size16);
    }
    return result;
}

} // namespace

// --- Temporary selectors ---------------------------------------------------------------------

uint16_t temp_selector_list_t::add(uint32_t address) {
    // Each selector spans 10000h bytes from the address. Without a descriptor block the selector
    // is 0, and it is still recorded; a name converted that way becomes a null far pointer.
    const uint16_t selector = descriptors ? alloc_selectors(descriptors, address, 0x10000, false) : 0;
    selectors.push_back(selector);
    return selector;
}

void temp_selector_list_t::end() {
    // Selectors are freed in the reverse order of allocation, and recorded zeros are skipped.
    // shrink_to_fit also releases the vector's storage, so the list can be reused empty.
    for (auto it = selectors.rbegin(); it != selectors.rend(); ++it)
        if (*it) clear_descriptors(descriptors, *it, 1);
    selectors.clear();
    selectors.shrink_to_fit();
}

// --- Structure converters --------------------------------------------------------------------

void createstruct32_to_16(uint8_t* out16, const uint8_t* in32, temp_selector_list_t& selectors) {
    // Converts the 32-bit CREATESTRUCT (lpCreateParams, hInstance, hMenu, hwndParent, cy, cx, y,
    // x, style, the two names, exStyle) into the 34-byte packed 16-bit form. lpCreateParams, style
    // and exStyle stay dwords.
    put32(out16 + 0, get32(in32 + 0));
    // The 32-bit instance is shifted right by 12 into a word: 0x00400000 becomes 0x0400. The way
    // back does not reverse this shift; it goes through the instances map.
    put16(out16 + 4, uint16_t(get32(in32 + 4) >> 12));
    for (uint32_t i = 0; i < 6; ++i)
        put16(out16 + 6 + 2 * i, low(get32(in32 + 8 + 4 * i)));
    put32(out16 + 18, get32(in32 + 32));
    put32(out16 + 22, name_to16(get32(in32 + 36), selectors));
    put32(out16 + 26, name_to16(get32(in32 + 40), selectors));
    put32(out16 + 30, get32(in32 + 44));
}

void createstruct16_to_32(const uint8_t* in16, uint8_t* out32, const uint8_t* descriptor_block,
                          std::map<uint32_t, uint32_t>& instances) {
    put32(out32 + 0, get32(in16 + 0));
    // std::map's operator[] adds an entry with value 0 for an instance it has never seen, so an
    // unknown 16-bit instance widens to 0.
    put32(out32 + 4, instances[get16(in16 + 4)]);
    put32(out32 + 8, get16(in16 + 6));
    put32(out32 + 12, get16(in16 + 8));
    // cy, cx, y and x are sign-extended so that negative positions such as -1 stay negative. hMenu
    // and hwndParent above are zero-extended.
    for (uint32_t i = 0; i < 4; ++i)
        put32(out32 + 16 + 4 * i, sign16(get16(in16 + 10 + 2 * i)));
    put32(out32 + 32, get32(in16 + 18));
    put32(out32 + 36, name_to32(get32(in16 + 22), descriptor_block));
    put32(out32 + 40, name_to32(get32(in16 + 26), descriptor_block));
    put32(out32 + 44, get32(in16 + 30));
}

void openfilename16_to_32(const uint8_t* in16, uint8_t* out32, const uint8_t* descriptor_block,
                          std::map<uint32_t, uint32_t>& instances) {
    // The whole 32-bit structure is cleared first, so any field not written below stays zero.
    // lStructSize is then set to the 32-bit size, whatever the 16-bit caller gave.
    std::memset(out32, 0, openfilename32_size);
    put32(out32 + 0, openfilename32_size);
    put32(out32 + 4, get16(in16 + 4));
    put32(out32 + 8, instances[get16(in16 + 6)]);
    // From lpstrFilter on, the 16-bit form is the 32-bit one 4 bytes
    // earlier, but for the two 16-bit offsets of the file name.
    struct field_t {
        uint8_t from, to;
        bool pointer;
    };
    static constexpr field_t fields[] = {
        {8, 12, true},   {12, 16, true}, {16, 20, false}, {20, 24, false}, {24, 28, true},
        {28, 32, false}, {32, 36, true}, {36, 40, false}, {40, 44, true},  {44, 48, true},
        {48, 52, false}, {56, 60, true}, {60, 64, true},  {64, 68, false}, {68, 72, true},
    };
    // Each row copies the dword at 16-bit offset `from` to 32-bit offset `to`. Rows flagged as
    // pointers go through pointer_to32.
    for (const field_t& f : fields) {
        const uint32_t v = get32(in16 + f.from);
        put32(out32 + f.to, f.pointer ? pointer_to32(v, descriptor_block) : v);
    }
    // The two words at 16-bit offsets 52 and 54 keep their word width at 32-bit offsets 56 and 58.
    // This is where the 4-byte shift between the two layouts breaks.
    put16(out32 + 56, get16(in16 + 52));
    put16(out32 + 58, get16(in16 + 54));
}

// --- 32-bit messages to 16-bit procedures ----------------------------------------------------

uint32_t call_wndproc16(windows_process_t& process, uint32_t procedure, const uint16_t (&words)[5]) {
    thread_t* thread = process.current_thread.get();
    // Hook chains are indexed by hook type plus one. The WH_CALLWNDPROC hook sees the message
    // before the procedure does. Its 12-byte block is released when this block ends, before the
    // procedure runs.
    if (thread && !thread->hook_chains[uint32_t(wh_callwndproc) + 1].empty()) {
        // The 16-bit CWPSTRUCT: lParam, wParam, message, hwnd.
        guest_stack_temp_t block(process, 12);
        uint8_t cwp[10];
        // The 16-bit CWPSTRUCT reverses the push order: lParam's low and high words first, hwnd
        // last.
        put16(cwp + 0, words[4]);
        put16(cwp + 2, words[3]);
        put16(cwp + 4, words[2]);
        put16(cwp + 6, words[1]);
        put16(cwp + 8, words[0]);
        process.cpu->write_linear(block.address, cwp, sizeof cwp);
        // call_hookproc16_from_32 turns this address, which lies below 80000000h, into an
        // SS-relative far pointer.
        call_hook(process, wh_callwndproc, 0, 1, block.address);
    }
    return call_guest16(process, procedure, words, 5);
}

uint32_t call_wndproc16_from_32(windows_process_t& process, uint32_t procedure, uint32_t hwnd,
                                uint32_t message, uint32_t wparam, uint32_t lparam) {
    // The default is plain narrowing: each value keeps its low word, and lParam is split into its
    // two halves.
    uint16_t words[5] = {low(hwnd), low(message), low(wparam), high(lparam), low(lparam)};
    const uint8_t* descriptors = process.descriptor_host;
    switch (thunk::conversion_to16(message)) {
    case to16_t::unchanged: return call_wndproc16(process, procedure, words);
    case to16_t::zero: return 0;
    case to16_t::dialog_only:
        if (!is_dialog_window(process, hwnd)) unsupported(process, "call_wndproc16_from_32", message);
        return call_wndproc16(process, procedure, words);
    // unsupported does not return, so this case cannot fall into the create case below.
    case to16_t::fatal: unsupported(process, "call_wndproc16_from_32", message);
    case to16_t::create: {
        // The selector list outlives the temporary: the procedure reaches the
        // names through it, and it ends last.
        temp_selector_list_t selectors(process.descriptor_host);
        // The temporary is 36 bytes for the 34-byte 16-bit form. copy_back is set, so whatever the
        // procedure changes reaches the caller's CREATESTRUCT.
        return call_with_structure16(
            process, procedure, words, lparam, createstruct_size, createstruct16_size, 36,
            [&](uint8_t* out16, const uint8_t* in32) { createstruct32_to_16(out16, in32, selectors); },
            [&](uint8_t* out32, const uint8_t* in16) {
                createstruct16_to_32(in16, out32, descriptors, process.win16_state->instances);
            },
            true);
    }
    case to16_t::packed:
        // WM_COMMAND with wParam 0x00050064 and lParam 0x00001234 becomes 16-bit wParam 0x0064 and
        // lParam 0x00051234: the notification code moves into lParam's high word.
        if (!parentnotify_of_click(message, wparam)) words[3] = high(wparam);
        return call_wndproc16(process, procedure, words);
    case to16_t::flat_pointer: {
        // The procedure reads and writes the caller's memory itself.
        temp_selector_list_t selectors(process.descriptor_host);
        // The selector's offset is 0, so lParam becomes selector:0000 over the caller's flat
        // buffer. No data is copied.
        set_lparam(words, uint32_t(selectors.add(lparam)) << 16);
        return call_wndproc16(process, procedure, words);
    }
    case to16_t::minmaxinfo:
        return call_with_structure16(
            process, procedure, words, lparam, 4 * minmaxinfo_fields, 2 * minmaxinfo_fields, 20,
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, minmaxinfo_fields); },
            [](uint8_t* out32, const uint8_t* in16) {
                widen_words(out32, in16, minmaxinfo_fields, all_signed);
            },
            true);
    case to16_t::drawitem:
        return call_with_structure16(
            process, procedure, words, lparam, 48, 26, 28,
            [](uint8_t* out16, const uint8_t* in32) {
                // DRAWITEMSTRUCT's first 11 dwords (the control fields, the item handles and
                // rcItem) become words. itemData, at 32-bit offset 44, stays a dword at 16-bit
                // offset 22. Nothing is copied back.
                narrow_words(out16, in32, 11);
                put32(out16 + 22, get32(in32 + 44));
            },
            [](uint8_t*, const uint8_t*) {}, false);
    case to16_t::windowpos:
        return call_with_structure16(
            process, procedure, words, lparam, 4 * windowpos_fields, 2 * windowpos_fields, 16,
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, windowpos_fields); },
            [](uint8_t* out32, const uint8_t* in16) {
                widen_words(out32, in16, windowpos_fields, windowpos_signed);
            },
            true);
    case to16_t::nccalcsize:
        // Only the first RECT, 16 bytes at lParam, is converted each way.
        return call_with_structure16(
            process, procedure, words, lparam, 4 * rect_fields, 2 * rect_fields, 8,
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, rect_fields); },
            [](uint8_t* out32, const uint8_t* in16) { widen_words(out32, in16, rect_fields, all_signed); },
            true);
    case to16_t::scroll:
        // WM_HSCROLL with wParam = code | pos << 16 and a control handle in lParam becomes wParam
        // = code and lParam = pos | handle << 16.
        words[4] = high(wparam);
        words[3] = low(lparam);
        return call_wndproc16(process, procedure, words);
    // UI-state flags move from wParam's high word to lParam's low word. lParam's high word keeps
    // the 32-bit lParam's high word.
    case to16_t::uistate: words[4] = high(wparam); return call_wndproc16(process, procedure, words);
    case to16_t::menuselect: {
        const uint16_t flags = high(wparam);
        // For a popup item, wParam's low word is a position. sub_menu16 maps the menu and position
        // to the 16-bit submenu handle, and 0 is used when no mapper is set.
        if (flags & mf_popup)
            words[2] = process.win16_state->sub_menu16
                           ? low(process.win16_state->sub_menu16(low(lparam), low(wparam)))
                           : 0;
        // 16-bit lParam is flags | hmenu << 16.
        words[3] = low(lparam);
        words[4] = flags;
        return call_wndproc16(process, procedure, words);
    }
    case to16_t::ctlcolor:
        words[1] = uint16_t(wm_ctlcolor);
        // The seven messages 132h to 138h fold into WM_CTLCOLOR, with the control type in lParam's
        // high word: 133h gives type 1. wParam (the DC) and lParam's low word (the control) pass
        // narrowed.
        words[3] = uint16_t(message - wm_ctlcolormsgbox);
        return call_wndproc16(process, procedure, words);
    }
    // This is reached only for a conversion kind that no case handles.
    unsupported(process, "call_wndproc16_from_32", message);
}

// --- 16-bit messages to 32-bit procedures ----------------------------------------------------

uint32_t call_wndproc32_from_16(windows_process_t& process, wndproc32_t procedure, uint32_t hwnd,
                                uint32_t message, uint16_t wparam16, uint32_t lparam) {
    // The 16-bit wParam is zero-extended unless a case below sign-extends it.
    const uint32_t wparam = wparam16;
    const uint8_t* descriptors = process.descriptor_host;
    const auto call = [&](uint32_t m, uint32_t w, uint32_t l) { return procedure(process, hwnd, m, w, l); };
    switch (thunk::conversion_to32(message)) {
    case to32_t::unchanged: return call(message, wparam, lparam);
    case to32_t::zero: return 0;
    case to32_t::dialog_only:
        if (!is_dialog_window(process, hwnd)) unsupported(process, "call_wndproc32_from_16", message);
        return call(message, wparam, lparam);
    case to32_t::fatal: unsupported(process, "call_wndproc32_from_16", message);
    // The 16-bit CREATESTRUCT is widened into a temporary, and nothing is copied back to the
    // caller.
    case to32_t::create:
        return call_with_structure32(
            process, procedure, hwnd, message, wparam, far_to_linear(process, lparam), createstruct16_size,
            createstruct_size,
            [&](uint8_t* out32, const uint8_t* in16) {
                createstruct16_to_32(in16, out32, descriptors, process.win16_state->instances);
            },
            [](uint8_t*, const uint8_t*) {}, false);
    case to32_t::packed:
        if (parentnotify_of_click(message, wparam)) return call(message, wparam, lparam);
        // This reverses the packing: 16-bit lParam 0x00051234 with wParam 0x0064 becomes wParam
        // 0x00050064 and lParam 0x1234.
        return call(message, wparam | uint32_t(high(lparam)) << 16, low(lparam));
    case to32_t::far_pointer: return call(message, wparam, far_to_linear(process, lparam));
    // The type in lParam's high word selects one of the seven WM_CTLCOLOR* messages; type 1 gives
    // 133h. lParam keeps only the control handle from its low word.
    case to32_t::ctlcolor: return call(wm_ctlcolormsgbox + high(lparam), wparam, low(lparam));
    case to32_t::minmaxinfo:
        return call_with_structure32(
            process, procedure, hwnd, message, wparam, far_to_linear(process, lparam), 2 * minmaxinfo_fields,
            4 * minmaxinfo_fields,
            [](uint8_t* out32, const uint8_t* in16) {
                widen_words(out32, in16, minmaxinfo_fields, all_signed);
            },
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, minmaxinfo_fields); }, true);
    case to32_t::windowpos:
        return call_with_structure32(
            process, procedure, hwnd, message, wparam, far_to_linear(process, lparam), 2 * windowpos_fields,
            4 * windowpos_fields,
            [](uint8_t* out32, const uint8_t* in16) {
                widen_words(out32, in16, windowpos_fields, windowpos_signed);
            },
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, windowpos_fields); }, true);
    case to32_t::rect:
        return call_with_structure32(
            process, procedure, hwnd, message, wparam, far_to_linear(process, lparam), 2 * rect_fields,
            4 * rect_fields,
            [](uint8_t* out32, const uint8_t* in16) { widen_words(out32, in16, rect_fields, all_signed); },
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, rect_fields); }, true);
    case to32_t::getsel: {
        // The 32-bit form answers through two pointers; the 16-bit caller
        // wants start and end packed in the result.
        i386::i386_t& cpu = *process.cpu;
        // `end` is allocated before `start`, so `start` ends first. Its value is read inside its
        // block, and `end` is read after that block ends.
        guest_stack_temp_t end(process, 4);
        uint32_t start_value = 0;
        {
            guest_stack_temp_t start(process, 4);
            cpu.write_linear32(start.address, 0);
            cpu.write_linear32(end.address, 0);
            call(message, start.address, end.address);
            start_value = cpu.read_linear32(start.address);
        }
        const uint32_t end_value = cpu.read_linear32(end.address);
        // Start 3 and end 10 give 0x000A0003. Each value keeps only its low word.
        return uint32_t(low(end_value)) << 16 | low(start_value);
    }
    // Start comes from lParam's low word and end from its high word, both sign-extended, so 0xFFFF
    // arrives as 0xFFFFFFFF.
    case to32_t::setsel: return call(message, sign16(low(lparam)), sign16(high(lparam)));
    // The 16-bit form carries lines in lParam's low word and columns in its high word. The 32-bit
    // call takes columns as wParam and lines as lParam, both signed.
    case to32_t::linescroll: return call(message, sign16(high(lparam)), sign16(low(lparam)));
    case to32_t::signed_wparam: return call(message, sign16(wparam16), lparam);
    // 16-bit lParam = pos | handle << 16 becomes wParam = code | pos << 16, with the handle
    // zero-extended as lParam.
    case to32_t::scroll: return call(message, wparam | uint32_t(low(lparam)) << 16, high(lparam));
    case to32_t::menuselect:
        // The 16-bit lParam's menu word is not used. The 32-bit lParam is the menu recorded in
        // tracked_menu.
        return call(message, wparam | uint32_t(low(lparam)) << 16, process.win16_state->tracked_menu);
    case to32_t::uistate: return call(message, wparam | uint32_t(low(lparam)) << 16, lparam);
    case to32_t::listbox_text:
        return call(message, wparam,
                    listbox_keeps_strings(process, hwnd) ? far_to_linear(process, lparam) : lparam);
    case to32_t::listbox_rect:
        return call_with_structure32(
            process, procedure, hwnd, message, wparam, far_to_linear(process, lparam), 2 * rect_fields,
            4 * rect_fields,
            [](uint8_t* out32, const uint8_t* in16) { widen_words(out32, in16, rect_fields, all_signed); },
            [](uint8_t* out16, const uint8_t* in32) { narrow_words(out16, in32, rect_fields); }, true);
    case to32_t::listbox_selected_items: {
        // Up to 65,535 ints do not fit a 16-bit stack: the 32-bit array lives
        // in a block of the process for the call.
        i386::i386_t& cpu = *process.cpu;
        const uint32_t address = far_to_linear(process, lparam);
        // The block is at least 4 bytes, so a zero count still allocates it. The copy back is
        // bounded by wParam, so at most wParam words are written to the program's array.
        guest_block_t items(process, std::max<uint32_t>(4 * wparam, 4));
        const uint32_t result = call(message, wparam, items.address);
        const uint32_t count = std::min<uint32_t>(result, wparam);
        for (uint32_t i = 0; i < count; ++i)
            cpu.write_linear16(address + 2 * i, low(cpu.read_linear32(items.address + 4 * i)));
        return result;
    }
    case to32_t::listbox_tab_stops: {
        i386::i386_t& cpu = *process.cpu;
        const uint32_t address = far_to_linear(process, lparam);
        guest_block_t stops(process, std::max<uint32_t>(4 * wparam, 4));
        // Each word tab stop is sign-extended into an int. A count of 0 passes a null array rather
        // than the block.
        for (uint32_t i = 0; i < wparam; ++i)
            cpu.write_linear32(stops.address + 4 * i, sign16(cpu.read_linear16(address + 2 * i)));
        return call(message, wparam, wparam ? stops.address : 0);
    }
    }
    unsupported(process, "call_wndproc32_from_16", message);
}

// --- Hooks -----------------------------------------------------------------------------------

uint32_t call_hookproc16_from_32(windows_process_t& process, uint32_t procedure, int32_t type, uint32_t code,
                                 uint32_t wparam, uint32_t lparam) {
    i386::i386_t& cpu = *process.cpu;
    // Hook procedures take 4 words: code, wParam, lParam's high word, then lParam's low word.
    uint16_t words[4] = {low(code), low(wparam), high(lparam), low(lparam)};
    const auto set_far = [&](uint32_t far) {
        words[2] = high(far);
        words[3] = low(far);
    };

    if (type == wh_callwndproc) {
        // The CWPSTRUCT call_wndproc16 made lies on the running 16-bit stack.
        if (lparam < 0x80000000) {
            const i386::segment_record_t& ss = cpu.segs[i386::seg_ss];
            words[2] = ss.selector;
            words[3] = low(lparam - ss.base);
        }
        return call_guest16(process, procedure, words, 4);
    }
    if (type == wh_cbt && code == hcbt_createwnd) {
        const uint8_t* descriptors = process.descriptor_host;
        temp_selector_list_t selectors(process.descriptor_host);
        uint8_t form32[createstruct_size];
        uint8_t form16[createstruct16_size];
        // The CBT_CREATEWND holds the CREATESTRUCT pointer at 0 and hwndInsertAfter at 4. The
        // structure is converted through the same narrowing used for WM_CREATE.
        cpu.read_linear(form32, cpu.read_linear32(lparam), createstruct_size);
        createstruct32_to_16(form16, form32, selectors);
        uint32_t result = 0;
        {
            // The CREATESTRUCT temporary encloses the 8-byte CBT_CREATEWND temporary. The inner
            // one ends before the CREATESTRUCT is read back, and only the CREATESTRUCT returns to
            // the caller.
            guest_stack_temp_t create(process, 36);
            cpu.write_linear(create.address, form16, createstruct16_size);
            {
                // CBT_CREATEWND: the far CREATESTRUCT, hwndInsertAfter's low word.
                guest_stack_temp_t cbt(process, 8);
                cpu.write_linear32(cbt.address, far_of(create));
                cpu.write_linear16(cbt.address + 4, cpu.read_linear16(lparam + 4));
                set_far(far_of(cbt));
                result = call_guest16(process, procedure, words, 4);
            }
            cpu.read_linear(form16, create.address, createstruct16_size);
        }
        // Widening happens after the temporaries have ended and writes over the caller's 32-bit
        // CREATESTRUCT.
        createstruct16_to_32(form16, form32, descriptors, process.win16_state->instances);
        cpu.write_linear(cpu.read_linear32(lparam), form32, createstruct_size);
        return result;
    }
    if (type == wh_cbt && code == hcbt_activate) {
        // CBTACTIVATESTRUCT: the low words of fMouse and hWndActive.
        guest_stack_temp_t block(process, 4);
        // fMouse sits at 0 and hWndActive at 4 in the 32-bit form. Each keeps its low word in the
        // 4-byte 16-bit form.
        cpu.write_linear16(block.address, cpu.read_linear16(lparam));
        cpu.write_linear16(block.address + 2, cpu.read_linear16(lparam + 4));
        set_far(far_of(block));
        return call_guest16(process, procedure, words, 4);
    }
    if (type == wh_msgfilter) {
        // MSG: hwnd, message, wParam as words, lParam and time whole, the
        // point as words.
        uint8_t form32[28];
        uint8_t form16[18];
        // The 32-bit MSG has hwnd, message, wParam, lParam, time and point dwords at 0 to 24. The
        // 18-byte 16-bit MSG packs them at 0, 2, 4, 6, 10, 14 and 16. Nothing is copied back.
        cpu.read_linear(form32, lparam, sizeof form32);
        narrow_words(form16, form32, 3);
        put32(form16 + 6, get32(form32 + 12));
        put32(form16 + 10, get32(form32 + 16));
        put16(form16 + 14, low(get32(form32 + 20)));
        put16(form16 + 16, low(get32(form32 + 24)));
        guest_stack_temp_t block(process, 20);
        cpu.write_linear(block.address, form16, sizeof form16);
        set_far(far_of(block));
        return call_guest16(process, procedure, words, 4);
    }
    // Other hook kinds and codes pass lParam as it stands, split into two words.
    return call_guest16(process, procedure, words, 4);
}

} // namespace windows
