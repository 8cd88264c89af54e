// How each direction of the 16/32-bit window-procedure thunks converts a
// message (thunk_messages.cpp holds the tables).
#pragma once

#include <cstdint>

namespace windows::thunk {

// A 32-bit message on its way to a 16-bit procedure.
enum class to16_t : uint8_t {
    fatal,
    unchanged,
    // Answered 0 without calling the procedure.
    zero,
    // WM_CREATE, WM_NCCREATE: CREATESTRUCT narrowed, copied back.
    create,
    // WM_ACTIVATE, WM_COMMAND, WM_PARENTNOTIFY: wParam's high word moves to
    // lParam's high word (not for WM_PARENTNOTIFY of a click, whose lParam
    // is the point).
    packed,
    // Text and scroll-info pointers: a selector for the flat address.
    flat_pointer,
    minmaxinfo,
    drawitem,
    windowpos,
    nccalcsize,
    scroll,
    uistate,
    menuselect,
    ctlcolor,
    // 0400h and 0401h: unchanged for a dialog, else fatal.
    dialog_only,
};

// A 16-bit message on its way to a built-in 32-bit procedure.
enum class to32_t : uint8_t {
    fatal,
    unchanged,
    zero,
    create,
    packed,
    far_pointer,
    ctlcolor,
    minmaxinfo,
    windowpos,
    rect,
    getsel,
    setsel,
    linescroll,
    // EM_LINEINDEX and friends: wParam sign-extended.
    signed_wparam,
    scroll,
    menuselect,
    uistate,
    dialog_only,
    // List-box messages with text: lParam far to linear while the list box
    // keeps strings, else item data that passes unchanged.
    listbox_text,
    // LB_GETITEMRECT: a RECT widened and narrowed back.
    listbox_rect,
    // LB_GETSELITEMS: the 32-bit procedure fills ints; the program gets words.
    listbox_selected_items,
    // LB_SETTABSTOPS: the program's word tab stops widened.
    listbox_tab_stops,
};

to16_t conversion_to16(uint32_t message);
to32_t conversion_to32(uint32_t message);

} // namespace windows::thunk
