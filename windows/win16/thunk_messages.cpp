// The message tables of the 16/32-bit thunks: for every message below 400h
// the conversion of each direction, filled at compile time from ranges.
// 0400h and 0401h are the dialog messages DM_GETDEFID and DM_SETDEFID, which
// pass only to a dialog; every other message at or above 400h is unknown.
#include "windows/win16/thunk_messages.h"

#include <array>
#include <cstddef>

#include "windows/core/win_constants/controls.h"

namespace windows::thunk {

namespace {

constexpr uint32_t table_size = 0x400;

template <typename K>
struct range_t {
    uint16_t first;
    uint16_t last;
    K kind;
};

// Messages that pass unchanged both ways.
constexpr std::array<std::array<uint16_t, 2>, 26> common_set{{
    {0x0002, 0x0003}, // WM_DESTROY, WM_MOVE
    {0x0005, 0x0005}, // WM_SIZE
    {0x0007, 0x0008}, // WM_SETFOCUS, WM_KILLFOCUS
    {0x000A, 0x000B}, // WM_ENABLE, WM_SETREDRAW
    {0x000E, 0x000F}, // WM_GETTEXTLENGTH, WM_PAINT
    {0x0010, 0x0010}, // WM_CLOSE
    {0x0012, 0x0012}, // WM_QUIT
    {0x0014, 0x0014}, // WM_ERASEBKGND
    {0x0018, 0x0018}, // WM_SHOWWINDOW
    {0x001C, 0x001C}, // WM_ACTIVATEAPP
    {0x001F, 0x0022}, // WM_CANCELMODE, WM_SETCURSOR, WM_MOUSEACTIVATE, WM_CHILDACTIVATE
    {0x0028, 0x0028}, // WM_NEXTDLGCTL
    {0x0030, 0x0030}, // WM_SETFONT
    {0x0082, 0x0082}, // WM_NCDESTROY
    {0x0084, 0x0087}, // WM_NCHITTEST to WM_GETDLGCODE
    {0x00A0, 0x00A9}, // WM_NCMOUSEMOVE to WM_NCMBUTTONDBLCLK
    {0x00F0, 0x00F4}, // BM_GETCHECK to BM_SETSTYLE
    {0x0100, 0x0107}, // WM_KEYDOWN to WM_SYSDEADCHAR
    {0x0110, 0x0110}, // WM_INITDIALOG
    {0x0112, 0x0113}, // WM_SYSCOMMAND, WM_TIMER
    {0x0116, 0x0117}, // WM_INITMENU, WM_INITMENUPOPUP
    {0x0121, 0x0121}, // WM_ENTERIDLE
    {0x0200, 0x0209}, // WM_MOUSEMOVE to WM_MBUTTONDBLCLK
    {0x030F, 0x030F}, // WM_QUERYNEWPALETTE
    {0x0311, 0x0311}, // WM_PALETTECHANGED
    {0x03BB, 0x03BD}, // MM_WOM_OPEN, MM_WOM_CLOSE, MM_WOM_DONE
}};

constexpr range_t<to16_t> rows_to16[] = {
    {0x0001, 0x0001, to16_t::create},       {0x0081, 0x0081, to16_t::create},
    {0x0006, 0x0006, to16_t::packed},       {0x0111, 0x0111, to16_t::packed},
    {0x0210, 0x0210, to16_t::packed},       {0x000C, 0x000D, to16_t::flat_pointer}, // WM_SETTEXT, WM_GETTEXT
    {0x00E9, 0x00EB, to16_t::flat_pointer}, // SBM_SETSCROLLINFO, SBM_GETSCROLLINFO, 00EBh
    {0x0024, 0x0024, to16_t::minmaxinfo},   {0x002B, 0x002B, to16_t::drawitem},
    {0x0046, 0x0047, to16_t::windowpos},    {0x0083, 0x0083, to16_t::nccalcsize},
    {0x0114, 0x0115, to16_t::scroll},       {0x0127, 0x0128, to16_t::uistate},
    {0x011F, 0x011F, to16_t::menuselect},   {0x0132, 0x0138, to16_t::ctlcolor},
    {0x00E0, 0x00E2, to16_t::unchanged}, // SBM_SETPOS, SBM_GETPOS, SBM_SETRANGE
    {0x00E4, 0x00E4, to16_t::unchanged}, // SBM_ENABLE_ARROWS
    {0x00E6, 0x00E6, to16_t::unchanged}, // SBM_SETRANGEREDRAW
    {0x0026, 0x0026, to16_t::zero},      // WM_PAINTICON
    {0x0032, 0x0033, to16_t::zero},      // WM_SETHOTKEY, WM_GETHOTKEY
    {0x003D, 0x003D, to16_t::zero},      // WM_GETOBJECT
    {0x004A, 0x004B, to16_t::zero},      // WM_COPYDATA, WM_CANCELJOURNAL
    {0x004E, 0x004E, to16_t::zero},      // WM_NOTIFY
    {0x0050, 0x0055, to16_t::zero},      // WM_INPUTLANGCHANGEREQUEST to WM_NOTIFYFORMAT
    {0x007B, 0x0080, to16_t::zero},      // WM_CONTEXTMENU to WM_SETICON
    {0x0088, 0x0088, to16_t::zero},      // WM_SYNCPAINT
    {0x00AB, 0x00AD, to16_t::zero},      // WM_NCXBUTTONDOWN to WM_NCXBUTTONDBLCLK
    {0x00FE, 0x00FF, to16_t::zero},      // WM_INPUT_DEVICE_CHANGE, WM_INPUT
    {0x0109, 0x0109, to16_t::zero},      // WM_UNICHAR
    {0x010D, 0x010F, to16_t::zero},      // WM_IME_STARTCOMPOSITION to WM_IME_COMPOSITION
    {0x0119, 0x011A, to16_t::zero},      // WM_GESTURE, WM_GESTURENOTIFY
    {0x0122, 0x0126, to16_t::zero},      // WM_MENURBUTTONUP to WM_MENUCOMMAND
    {0x0129, 0x0129, to16_t::zero},      // WM_QUERYUISTATE
    {0x01E1, 0x01E1, to16_t::zero},      // MN_GETHMENU
    {0x020A, 0x020E, to16_t::zero},      // WM_MOUSEWHEEL to WM_MOUSEHWHEEL
    {0x0211, 0x0216, to16_t::zero},      // WM_ENTERMENULOOP to WM_MOVING
    {0x0312, 0x0312, to16_t::zero},      // WM_HOTKEY
    {0x0317, 0x031A, to16_t::zero},      // WM_PRINT to WM_THEMECHANGED
    {0x031D, 0x0321, to16_t::zero},      // WM_CLIPBOARDUPDATE to WM_DWMWINDOWMAXIMIZEDCHANGE
    {0x0323, 0x0323, to16_t::zero},      // WM_DWMSENDICONICTHUMBNAIL
    {0x0326, 0x0326, to16_t::zero},      // WM_DWMSENDICONICLIVEPREVIEWBITMAP
    {0x033F, 0x033F, to16_t::zero},      // WM_GETTITLEBARINFOEX
    {0x0360, 0x037F, to16_t::zero},
};

constexpr range_t<to32_t> rows_to32[] = {
    {0x0001, 0x0001, to32_t::create},
    {0x0081, 0x0081, to32_t::create},
    {0x0006, 0x0006, to32_t::packed},
    {0x0111, 0x0111, to32_t::packed},
    {0x0210, 0x0210, to32_t::packed},
    {0x000C, 0x000D, to32_t::far_pointer}, // WM_SETTEXT, WM_GETTEXT
    {0x00C2, 0x00C2, to32_t::far_pointer}, // EM_REPLACESEL
    {0x00C4, 0x00C4, to32_t::far_pointer}, // EM_GETLINE
    {0x0019, 0x0019, to32_t::ctlcolor},
    {0x0024, 0x0024, to32_t::minmaxinfo},
    {0x0046, 0x0047, to32_t::windowpos},
    {0x0083, 0x0083, to32_t::rect}, // WM_NCCALCSIZE
    {0x00B2, 0x00B4, to32_t::rect}, // EM_GETRECT, EM_SETRECT, EM_SETRECTNP
    {0x00B0, 0x00B0, to32_t::getsel},
    {0x00B1, 0x00B1, to32_t::setsel},
    {0x00B6, 0x00B6, to32_t::linescroll},
    {0x00BB, 0x00BB, to32_t::signed_wparam}, // EM_LINEINDEX
    {0x00C1, 0x00C1, to32_t::signed_wparam}, // EM_LINELENGTH
    {0x00C9, 0x00C9, to32_t::signed_wparam}, // EM_LINEFROMCHAR
    {0x0114, 0x0115, to32_t::scroll},
    {0x011F, 0x011F, to32_t::menuselect},
    {0x0127, 0x0128, to32_t::uistate},
    {0x00B8, 0x00BA, to32_t::unchanged}, // EM_GETMODIFY, EM_SETMODIFY, EM_GETLINECOUNT
    {0x00C5, 0x00C8, to32_t::unchanged}, // EM_LIMITTEXT to EM_FMTLINES
    {0x00CC, 0x00CF, to32_t::unchanged}, // EM_SETPASSWORDCHAR to EM_SETREADONLY
    {0x00D2, 0x00D2, to32_t::unchanged}, // EM_GETPASSWORDCHAR
    {0x0215, 0x0215, to32_t::unchanged}, // WM_CAPTURECHANGED
    {0x0170, 0x0171, to32_t::unchanged}, // STM_SETICON, STM_GETICON
    {0x0180, 0x01A2, to32_t::unchanged}, // LB_ADDSTRING .. LB_FINDSTRINGEXACT, those below aside
    {0x0180, 0x0181, to32_t::listbox_text},           // LB_ADDSTRING, LB_INSERTSTRING
    {0x0189, 0x0189, to32_t::listbox_text},           // LB_GETTEXT
    {0x018C, 0x018D, to32_t::listbox_text},           // LB_SELECTSTRING, LB_DIR
    {0x018F, 0x018F, to32_t::listbox_text},           // LB_FINDSTRING
    {0x01A2, 0x01A2, to32_t::listbox_text},           // LB_FINDSTRINGEXACT
    {0x0191, 0x0191, to32_t::listbox_selected_items}, // LB_GETSELITEMS
    {0x0192, 0x0192, to32_t::listbox_tab_stops},      // LB_SETTABSTOPS
    {0x0198, 0x0198, to32_t::listbox_rect},           // LB_GETITEMRECT
    {0x0360, 0x037F, to32_t::zero},
};

template <typename K, std::size_t N>
constexpr std::array<K, table_size> build(const range_t<K> (&rows)[N], K unchanged) {
    std::array<K, table_size> table{};
    for (const auto& r : common_set)
        for (uint32_t m = r[0]; m <= r[1]; ++m)
            table[m] = unchanged;
    for (const range_t<K>& r : rows)
        for (uint32_t m = r.first; m <= r.last; ++m)
            table[m] = r.kind;
    return table;
}

constexpr std::array<to16_t, table_size> table_to16 = build(rows_to16, to16_t::unchanged);
constexpr std::array<to32_t, table_size> table_to32 = build(rows_to32, to32_t::unchanged);

} // namespace

to16_t conversion_to16(uint32_t message) {
    if (message < table_size) return table_to16[message];
    return message == dm_getdefid || message == dm_setdefid ? to16_t::dialog_only : to16_t::fatal;
}

to32_t conversion_to32(uint32_t message) {
    if (message < table_size) return table_to32[message];
    return message == dm_getdefid || message == dm_setdefid ? to32_t::dialog_only : to32_t::fatal;
}

} // namespace windows::thunk
