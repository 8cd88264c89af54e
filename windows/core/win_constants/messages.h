// Window messages and the codes they carry, as Windows documents them.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// Window messages (WM_*).
inline constexpr uint32_t wm_null = 0x0000;
// WM_CREATE comes after WM_NCCREATE (0x0081) despite its lower number; a window procedure that
// answers -1 here makes CreateWindow fail.
inline constexpr uint32_t wm_create = 0x0001;
inline constexpr uint32_t wm_destroy = 0x0002;
inline constexpr uint32_t wm_move = 0x0003;
inline constexpr uint32_t wm_size = 0x0005;
inline constexpr uint32_t wm_activate = 0x0006;
inline constexpr uint32_t wm_setfocus = 0x0007;
inline constexpr uint32_t wm_killfocus = 0x0008;
inline constexpr uint32_t wm_enable = 0x000A;
// A wParam of FALSE stops the window from being redrawn until the message comes again with TRUE.
inline constexpr uint32_t wm_setredraw = 0x000B;
inline constexpr uint32_t wm_settext = 0x000C;
inline constexpr uint32_t wm_gettext = 0x000D;
inline constexpr uint32_t wm_gettextlength = 0x000E;
inline constexpr uint32_t wm_paint = 0x000F;
inline constexpr uint32_t wm_close = 0x0010;
// GetMessage answers zero when it takes this message off the queue, which is how a message loop
// knows to end.
inline constexpr uint32_t wm_quit = 0x0012;
// A nonzero answer tells BeginPaint the background is already erased.
inline constexpr uint32_t wm_erasebkgnd = 0x0014;
inline constexpr uint32_t wm_showwindow = 0x0018;
// Windows 3.1's one colour message; WM_CTLCOLORMSGBOX ... STATIC replace it
// in 32-bit programs.
inline constexpr uint32_t wm_ctlcolor = 0x0019;
inline constexpr uint32_t wm_activateapp = 0x001C;
inline constexpr uint32_t wm_cancelmode = 0x001F;
inline constexpr uint32_t wm_setcursor = 0x0020;
inline constexpr uint32_t wm_mouseactivate = 0x0021;
inline constexpr uint32_t wm_childactivate = 0x0022;
inline constexpr uint32_t wm_getminmaxinfo = 0x0024;
inline constexpr uint32_t wm_nextdlgctl = 0x0028;
inline constexpr uint32_t wm_drawitem = 0x002B;
inline constexpr uint32_t wm_vkeytoitem = 0x002E;
inline constexpr uint32_t wm_chartoitem = 0x002F;
inline constexpr uint32_t wm_setfont = 0x0030;
inline constexpr uint32_t wm_getfont = 0x0031;
inline constexpr uint32_t wm_querydragicon = 0x0037;
inline constexpr uint32_t wm_compareitem = 0x0039;
inline constexpr uint32_t wm_windowposchanging = 0x0046;
inline constexpr uint32_t wm_windowposchanged = 0x0047;
// lParam points at a COPYDATASTRUCT; the message must be sent, not posted, because the data is
// only valid for the call.
inline constexpr uint32_t wm_copydata = 0x004A;
// lParam points at an NMHDR whose code field names the notification.
inline constexpr uint32_t wm_notify = 0x004E;
inline constexpr uint32_t wm_stylechanging = 0x007C;
inline constexpr uint32_t wm_stylechanged = 0x007D;
inline constexpr uint32_t wm_seticon = 0x0080;
// The first message of a window's creation; answering FALSE stops CreateWindow before WM_CREATE is
// sent.
inline constexpr uint32_t wm_nccreate = 0x0081;
// The last message a window receives, sent after WM_DESTROY once its children are gone.
inline constexpr uint32_t wm_ncdestroy = 0x0082;
inline constexpr uint32_t wm_nccalcsize = 0x0083;
inline constexpr uint32_t wm_nchittest = 0x0084;
inline constexpr uint32_t wm_ncpaint = 0x0085;
inline constexpr uint32_t wm_ncactivate = 0x0086;
inline constexpr uint32_t wm_getdlgcode = 0x0087;
inline constexpr uint32_t wm_syncpaint = 0x0088;
inline constexpr uint32_t wm_ncmousemove = 0x00A0;
inline constexpr uint32_t wm_nclbuttondown = 0x00A1;
inline constexpr uint32_t wm_nclbuttondblclk = 0x00A3;
// Keyboard messages start at 0x0100; each WM_SYS* message is its plain counterpart plus 4, so
// 0x0100 + 4 = 0x0104 for WM_SYSKEYDOWN.
inline constexpr uint32_t wm_keydown = 0x0100;
inline constexpr uint32_t wm_keyup = 0x0101;
inline constexpr uint32_t wm_char = 0x0102;
inline constexpr uint32_t wm_syskeydown = 0x0104;
inline constexpr uint32_t wm_syskeyup = 0x0105;
inline constexpr uint32_t wm_syschar = 0x0106;
inline constexpr uint32_t wm_initdialog = 0x0110;
inline constexpr uint32_t wm_command = 0x0111;
inline constexpr uint32_t wm_syscommand = 0x0112;
inline constexpr uint32_t wm_timer = 0x0113;
inline constexpr uint32_t wm_hscroll = 0x0114;
inline constexpr uint32_t wm_vscroll = 0x0115;
inline constexpr uint32_t wm_initmenu = 0x0116;
inline constexpr uint32_t wm_initmenupopup = 0x0117;
inline constexpr uint32_t wm_menuselect = 0x011F;
inline constexpr uint32_t wm_enteridle = 0x0121;
inline constexpr uint32_t wm_uninitmenupopup = 0x0125;
inline constexpr uint32_t wm_changeuistate = 0x0127;
inline constexpr uint32_t wm_updateuistate = 0x0128;
// These seven numbers run without gaps in the order of Windows 3.1's CTLCOLOR_* types 0 to 6, so
// 0x0132 + 6 = 0x0138 is the static control's message.
inline constexpr uint32_t wm_ctlcolormsgbox = 0x0132;
inline constexpr uint32_t wm_ctlcoloredit = 0x0133;
inline constexpr uint32_t wm_ctlcolorlistbox = 0x0134;
inline constexpr uint32_t wm_ctlcolorbtn = 0x0135;
inline constexpr uint32_t wm_ctlcolordlg = 0x0136;
inline constexpr uint32_t wm_ctlcolorscrollbar = 0x0137;
inline constexpr uint32_t wm_ctlcolorstatic = 0x0138;
// Mouse messages start here; a message m is a client-area mouse message when 0x0200 <= m <=
// wm_mouselast.
inline constexpr uint32_t wm_mousemove = 0x0200;
inline constexpr uint32_t wm_lbuttondown = 0x0201;
inline constexpr uint32_t wm_lbuttonup = 0x0202;
inline constexpr uint32_t wm_lbuttondblclk = 0x0203;
inline constexpr uint32_t wm_rbuttondown = 0x0204;
inline constexpr uint32_t wm_rbuttondblclk = 0x0206;
inline constexpr uint32_t wm_mbuttondown = 0x0207;
inline constexpr uint32_t wm_xbuttondown = 0x020B;
// The upper bound of the mouse range, inclusive, so 0x0200 to 0x020E spans 15 codes.
inline constexpr uint32_t wm_mouselast = 0x020E;
inline constexpr uint32_t wm_parentnotify = 0x0210;
inline constexpr uint32_t wm_entermenuloop = 0x0211;
inline constexpr uint32_t wm_exitmenuloop = 0x0212;
inline constexpr uint32_t wm_capturechanged = 0x0215;
inline constexpr uint32_t wm_querynewpalette = 0x030F;

// WM_GETDLGCODE's answers (DLGC_*).
inline constexpr uint32_t dlgc_wantarrows = 0x0001;
// The DLGC_* answers are separate bits that a control ORs together, as dlgc_wantarrows_wantchars
// does.
inline constexpr uint32_t dlgc_wanttab = 0x0002;
inline constexpr uint32_t dlgc_wantallkeys = 0x0004;
inline constexpr uint32_t dlgc_hassetsel = 0x0008;
// These two bits tell the dialog manager whether a push button is the default button or an
// ordinary one.
inline constexpr uint32_t dlgc_defpushbutton = 0x0010;
inline constexpr uint32_t dlgc_undefpushbutton = 0x0020;
inline constexpr uint32_t dlgc_radiobutton = 0x0040;
inline constexpr uint32_t dlgc_wantchars = 0x0080;
inline constexpr uint32_t dlgc_static = 0x0100;
inline constexpr uint32_t dlgc_button = 0x2000;
// The answer of a control that takes the arrow keys and the characters.
inline constexpr uint32_t dlgc_wantarrows_wantchars = dlgc_wantarrows | dlgc_wantchars;

// WM_ACTIVATE's states (WA_*).
inline constexpr uint32_t wa_inactive = 0;
// WM_ACTIVATE carries the state in the low word of wParam; the high word says whether the window
// is minimised.
inline constexpr uint32_t wa_active = 1;
inline constexpr uint32_t wa_clickactive = 2;

// WM_MOUSEACTIVATE's answers (MA_*).
inline constexpr uint32_t ma_activate = 0x0001;
// The answers ending in "and eat" also throw away the mouse message that caused the activation.
inline constexpr uint32_t ma_activateandeat = 0x0002;
inline constexpr uint32_t ma_noactivate = 0x0003;
inline constexpr uint32_t ma_noactivateandeat = 0x0004;

// WM_SYSCOMMAND's commands (SC_*).
inline constexpr uint32_t sc_minimize = 0xF020;
inline constexpr uint32_t sc_maximize = 0xF030;
inline constexpr uint32_t sc_close = 0xF060;
inline constexpr uint32_t sc_mousemenu = 0xF090;
inline constexpr uint32_t sc_restore = 0xF120;

// WM_NCHITTEST's answers (HT*); HTTRANSPARENT is a window that lets the
// point through to the one below.
inline constexpr uint32_t httransparent = uint32_t(-1);
inline constexpr uint32_t htnowhere = 0;
inline constexpr uint32_t htclient = 1;
inline constexpr uint32_t htcaption = 2;
inline constexpr uint32_t htsysmenu = 3;
inline constexpr uint32_t htgrowbox = 4;
inline constexpr uint32_t htmenu = 5;
inline constexpr uint32_t hthscroll = 6;
inline constexpr uint32_t htvscroll = 7;
inline constexpr uint32_t htminbutton = 8;
inline constexpr uint32_t htmaxbutton = 9;
// The sizing borders and corners run consecutively from 10 to 17, so a test for any of them can be
// a range check.
inline constexpr uint32_t htleft = 10;
inline constexpr uint32_t htright = 11;
inline constexpr uint32_t httop = 12;
inline constexpr uint32_t httopleft = 13;
inline constexpr uint32_t httopright = 14;
inline constexpr uint32_t htbottom = 15;
inline constexpr uint32_t htbottomleft = 16;
inline constexpr uint32_t htbottomright = 17;
// The close box in the caption.
inline constexpr uint32_t htclose = 20;

} // namespace windows
