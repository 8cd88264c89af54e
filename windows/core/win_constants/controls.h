// The messages, notifications and styles of the built-in controls and the
// dialog manager, as Windows documents them.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// List box messages (LB_*).
inline constexpr uint32_t lb_addstring = 0x0180;
// List box messages run from 0x0180 to 0x01A2 and combo box messages from 0x0143 to 0x0158. The
// two ranges do not overlap, so the number alone tells which class a request is meant for.
inline constexpr uint32_t lb_insertstring = 0x0181;
inline constexpr uint32_t lb_deletestring = 0x0182;
inline constexpr uint32_t lb_resetcontent = 0x0184;
inline constexpr uint32_t lb_setcursel = 0x0186;
inline constexpr uint32_t lb_getcursel = 0x0188;
inline constexpr uint32_t lb_gettext = 0x0189;
inline constexpr uint32_t lb_gettextlen = 0x018A;
inline constexpr uint32_t lb_getcount = 0x018B;
inline constexpr uint32_t lb_findstring = 0x018F;
inline constexpr uint32_t lb_getitemdata = 0x0199;
inline constexpr uint32_t lb_setitemdata = 0x019A;
inline constexpr uint32_t lb_findstringexact = 0x01A2;
// As a 32-bit reply this is 0xFFFFFFFF, which the guest reads as -1 when it treats the result as a
// signed int. A test against either form therefore matches the same value.
inline constexpr uint32_t lb_err = uint32_t(-1);

// List box notifications (LBN_*).
inline constexpr uint32_t lbn_selchange = 1;
// Notification codes travel in the high word of WM_COMMAND's wParam, so they must fit in 16 bits.
// List box and combo box codes overlap (selchange is 1 for both), so the sending control's class
// decides the meaning.
inline constexpr uint32_t lbn_dblclk = 2;
inline constexpr uint32_t lbn_selcancel = 3;
inline constexpr uint32_t lbn_setfocus = 4;
inline constexpr uint32_t lbn_killfocus = 5;

// Combo box messages (CB_*).
inline constexpr uint32_t cb_addstring = 0x0143;
inline constexpr uint32_t cb_getcount = 0x0146;
inline constexpr uint32_t cb_getcursel = 0x0147;
inline constexpr uint32_t cb_resetcontent = 0x014B;
inline constexpr uint32_t cb_findstring = 0x014C;
inline constexpr uint32_t cb_setcursel = 0x014E;
inline constexpr uint32_t cb_showdropdown = 0x014F;
inline constexpr uint32_t cb_getitemdata = 0x0150;
inline constexpr uint32_t cb_setitemdata = 0x0151;
inline constexpr uint32_t cb_findstringexact = 0x0158;
// Equal to lb_err (0xFFFFFFFF, or -1 signed), so code that handles both list boxes and combo boxes
// can test either constant.
inline constexpr uint32_t cb_err = uint32_t(-1);

// Combo box notifications (CBN_*).
inline constexpr uint32_t cbn_selchange = 1;
inline constexpr uint32_t cbn_setfocus = 3;
inline constexpr uint32_t cbn_killfocus = 4;
inline constexpr uint32_t cbn_dropdown = 7;
inline constexpr uint32_t cbn_closeup = 8;
inline constexpr uint32_t cbn_selendok = 9;
inline constexpr uint32_t cbn_selendcancel = 10;

// Button messages (BM_*).
inline constexpr uint32_t bm_getcheck = 0x00F0;
// The button messages take the contiguous block 0x00F0 to 0x00F8, below the list box and combo box
// ranges.
inline constexpr uint32_t bm_setcheck = 0x00F1;
inline constexpr uint32_t bm_getstate = 0x00F2;
inline constexpr uint32_t bm_setstate = 0x00F3;
inline constexpr uint32_t bm_setstyle = 0x00F4;
inline constexpr uint32_t bm_click = 0x00F5;
inline constexpr uint32_t bm_getimage = 0x00F6;
inline constexpr uint32_t bm_setimage = 0x00F7;
inline constexpr uint32_t bm_setdontclick = 0x00F8;

// Button notifications (BN_*).
inline constexpr uint32_t bn_clicked = 0;
inline constexpr uint32_t bn_paint = 1;
inline constexpr uint32_t bn_setfocus = 6;
inline constexpr uint32_t bn_killfocus = 7;

// Button styles (BS_*).
inline constexpr uint32_t bs_pushbutton = 0;
// The button type values 0 to 11 fit in the low four bits, below the alignment flags that start at
// 0x0100. A style is one type plus any of those flags.
inline constexpr uint32_t bs_defpushbutton = 1;
inline constexpr uint32_t bs_checkbox = 2;
inline constexpr uint32_t bs_autocheckbox = 3;
inline constexpr uint32_t bs_radiobutton = 4;
inline constexpr uint32_t bs_3state = 5;
inline constexpr uint32_t bs_auto3state = 6;
inline constexpr uint32_t bs_groupbox = 7;
inline constexpr uint32_t bs_userbutton = 8;
inline constexpr uint32_t bs_autoradiobutton = 9;
inline constexpr uint32_t bs_ownerdraw = 11;
inline constexpr uint32_t bs_left = 0x0100;
inline constexpr uint32_t bs_right = 0x0200;
// bs_center is bs_left | bs_right (0x0100 | 0x0200 = 0x0300). A plain bit test for bs_left also
// hits a centered button, so horizontal alignment must be masked with 0x0300 and compared whole.
inline constexpr uint32_t bs_center = 0x0300;
inline constexpr uint32_t bs_top = 0x0400;
inline constexpr uint32_t bs_bottom = 0x0800;
inline constexpr uint32_t bs_multiline = 0x2000;
inline constexpr uint32_t bs_notify = 0x4000;

// Scroll bar messages (SBM_*).
inline constexpr uint32_t sbm_setpos = 0x00E0;
// Each scroll bar message sits in 0x00E0 to 0x00EB, next to the edit and button ranges below
// 0x0100.
inline constexpr uint32_t sbm_getpos = 0x00E1;
inline constexpr uint32_t sbm_setrange = 0x00E2;
inline constexpr uint32_t sbm_getrange = 0x00E3;
inline constexpr uint32_t sbm_enable_arrows = 0x00E4;
inline constexpr uint32_t sbm_setrangeredraw = 0x00E6;
inline constexpr uint32_t sbm_setscrollinfo = 0x00E9;
inline constexpr uint32_t sbm_getscrollinfo = 0x00EA;
inline constexpr uint32_t sbm_getscrollbarinfo = 0x00EB;

// SCROLLINFO's mask bits (SIF_*).
inline constexpr uint32_t sif_range = 1;
// These are bits of SCROLLINFO's fMask. Each set bit says the matching field is to be read or
// written, and any combination is valid.
inline constexpr uint32_t sif_page = 2;
inline constexpr uint32_t sif_pos = 4;
inline constexpr uint32_t sif_disablenoscroll = 8;
inline constexpr uint32_t sif_trackpos = 16;
// 1 | 2 = 3: a mask that covers the range and the page together.
inline constexpr uint32_t sif_range_page = sif_range | sif_page;

// Tab control styles (TCS_*).
inline constexpr uint32_t tcs_multiline = 0x0200;

// TCITEM's mask (TCIF_*).
inline constexpr uint32_t tcif_text = 1;
// These are bits of TCITEM's mask. Only the fields whose bit is set are read from, or filled into,
// the guest's structure.
inline constexpr uint32_t tcif_image = 2;
inline constexpr uint32_t tcif_param = 8;

// Tab control messages (TCM_*).
inline constexpr uint32_t tcm_getitemcount = 0x1304;
// Tab control messages start at 0x1300, clear of the list view range at 0x1000. The A and W insert
// messages read the same TCITEM layout, with the text in ANSI or UTF-16.
inline constexpr uint32_t tcm_insertitema = 0x1307;
inline constexpr uint32_t tcm_getcursel = 0x130B;
inline constexpr uint32_t tcm_setcursel = 0x130C;
inline constexpr uint32_t tcm_setmintabwidth = 0x1331;
inline constexpr uint32_t tcm_insertitemw = 0x133E;

// Tab control notifications (TCN_*).
inline constexpr uint32_t tcn_selchange = 0xFFFFFDD9;
// As signed 32-bit codes, selchange is -551 and selchanging is -552. The hex form compares
// directly with NMHDR's unsigned code field.
inline constexpr uint32_t tcn_selchanging = 0xFFFFFDD8;

// List view messages (LVM_*).
inline constexpr uint32_t lvm_getbkcolor = 0x1000;
inline constexpr uint32_t lvm_setbkcolor = 0x1001;
inline constexpr uint32_t lvm_getimagelist = 0x1002;
inline constexpr uint32_t lvm_setimagelist = 0x1003;
inline constexpr uint32_t lvm_getitemcount = 0x1004;
inline constexpr uint32_t lvm_getitema = 0x1005;
inline constexpr uint32_t lvm_setitema = 0x1006;
inline constexpr uint32_t lvm_insertitema = 0x1007;
inline constexpr uint32_t lvm_deleteitem = 0x1008;
inline constexpr uint32_t lvm_deleteallitems = 0x1009;
inline constexpr uint32_t lvm_getnextitem = 0x100C;
inline constexpr uint32_t lvm_getstringwidtha = 0x1011;
inline constexpr uint32_t lvm_hittest = 0x1012;
inline constexpr uint32_t lvm_ensurevisible = 0x1013;
inline constexpr uint32_t lvm_insertcolumna = 0x101B;
inline constexpr uint32_t lvm_getcolumnwidth = 0x101D;
inline constexpr uint32_t lvm_setcolumnwidth = 0x101E;
inline constexpr uint32_t lvm_getcountperpage = 0x1028;
inline constexpr uint32_t lvm_setitemstate = 0x102B;
inline constexpr uint32_t lvm_getitemstate = 0x102C;
inline constexpr uint32_t lvm_getitemtexta = 0x102D;
inline constexpr uint32_t lvm_setitemtexta = 0x102E;
inline constexpr uint32_t lvm_getselectedcount = 0x1032;
inline constexpr uint32_t lvm_setextendedlistviewstyle = 0x1036;
inline constexpr uint32_t lvm_getextendedlistviewstyle = 0x1037;
inline constexpr uint32_t lvm_subitemhittest = 0x1039;
// The wide forms start at 0x104B, far from their ANSI twins (getitema is 0x1005, getitemw is
// 0x104B). A handler therefore needs both numbers for each request.
inline constexpr uint32_t lvm_getitemw = 0x104B;
inline constexpr uint32_t lvm_setitemw = 0x104C;
inline constexpr uint32_t lvm_insertitemw = 0x104D;
inline constexpr uint32_t lvm_getstringwidthw = 0x1057;
inline constexpr uint32_t lvm_insertcolumnw = 0x1061;
inline constexpr uint32_t lvm_getitemtextw = 0x1073;
inline constexpr uint32_t lvm_setitemtextw = 0x1074;

// List view notifications (LVN_*).
inline constexpr uint32_t lvn_itemchanging = uint32_t(-100);
// uint32_t(-100) wraps to 0xFFFFFF9C, and each following code is one less. keydown, at -155, is
// 0xFFFFFF65.
inline constexpr uint32_t lvn_itemchanged = uint32_t(-101);
inline constexpr uint32_t lvn_insertitem = uint32_t(-102);
inline constexpr uint32_t lvn_deleteitem = uint32_t(-103);
inline constexpr uint32_t lvn_deleteallitems = uint32_t(-104);
inline constexpr uint32_t lvn_keydown = uint32_t(-155);

// LVITEM's mask bits (LVIF_*).
inline constexpr uint32_t lvif_text = 1;
inline constexpr uint32_t lvif_image = 2;
inline constexpr uint32_t lvif_param = 4;
inline constexpr uint32_t lvif_state = 8;
inline constexpr uint32_t lvif_indent = 16;
inline constexpr uint32_t lvif_groupid = 256;
inline constexpr uint32_t lvif_columns = 512;
// lvif_colfmt (0x00010000) lies above 16 bits, so LVITEM's mask must be kept and tested as a full
// 32-bit value.
inline constexpr uint32_t lvif_colfmt = 0x00010000;

// List view item states (LVIS_*).
inline constexpr uint32_t lvis_focused = 1;
// The focused and selected bits are independent: a state of 3 is an item that is both.
inline constexpr uint32_t lvis_selected = 2;

// List view image lists (LVSIL_*).
inline constexpr uint32_t lvsil_small = 1;

// Common control notifications (NM_*).
inline constexpr uint32_t nm_click = uint32_t(-2);
// The NM_ codes run from -2 (0xFFFFFFFE) to -16 (0xFFFFFFF0). They share NMHDR's code field with
// the LVN and TCN codes, which lie in separate negative ranges, so one switch can sort them.
inline constexpr uint32_t nm_dblclk = uint32_t(-3);
inline constexpr uint32_t nm_return = uint32_t(-4);
inline constexpr uint32_t nm_rclick = uint32_t(-5);
inline constexpr uint32_t nm_rdblclk = uint32_t(-6);
inline constexpr uint32_t nm_setfocus = uint32_t(-7);
inline constexpr uint32_t nm_killfocus = uint32_t(-8);
inline constexpr uint32_t nm_releasedcapture = uint32_t(-16);

// Static control styles (SS_*).
inline constexpr uint32_t ss_left = 0x0000;
// The type value 0 is left alignment, so a static's type must be masked out before comparing. A
// style with no type bits is ss_left.
inline constexpr uint32_t ss_center = 0x0001;
inline constexpr uint32_t ss_right = 0x0002;
inline constexpr uint32_t ss_icon = 0x0003;
inline constexpr uint32_t ss_blackrect = 0x0004;
inline constexpr uint32_t ss_grayrect = 0x0005;
inline constexpr uint32_t ss_whiterect = 0x0006;
inline constexpr uint32_t ss_blackframe = 0x0007;
inline constexpr uint32_t ss_grayframe = 0x0008;
inline constexpr uint32_t ss_whiteframe = 0x0009;
inline constexpr uint32_t ss_simple = 0x000B;
inline constexpr uint32_t ss_leftnowordwrap = 0x000C;
inline constexpr uint32_t ss_bitmap = 0x000E;
inline constexpr uint32_t ss_etchedhorz = 0x0010;
inline constexpr uint32_t ss_etchedvert = 0x0011;
inline constexpr uint32_t ss_etchedframe = 0x0012;
// style & ss_typemask yields one of the type values 0x00 to 0x12. The flags from 0x0080 up lie
// outside the mask and are tested separately.
inline constexpr uint32_t ss_typemask = 0x001F;
inline constexpr uint32_t ss_noprefix = 0x0080;
inline constexpr uint32_t ss_notify = 0x0100;
inline constexpr uint32_t ss_centerimage = 0x0200;
inline constexpr uint32_t ss_rightjust = 0x0400;
inline constexpr uint32_t ss_realsizeimage = 0x0800;
inline constexpr uint32_t ss_sunken = 0x1000;
inline constexpr uint32_t ss_editcontrol = 0x2000;

// Trackbar messages (TBM_*).
inline constexpr uint32_t tbm_getpos = 0x0400;
// Trackbar, progress bar and dialog manager messages all start at 0x0400. So tbm_getrangemin and
// pbm_setrange share 0x0401, and dm_getdefid equals tbm_getpos; the receiving window's class
// decides the meaning.
inline constexpr uint32_t tbm_getrangemin = 0x0401;
inline constexpr uint32_t tbm_getrangemax = 0x0402;
inline constexpr uint32_t tbm_setpos = 0x0405;
inline constexpr uint32_t tbm_setrange = 0x0406;
inline constexpr uint32_t tbm_setrangemin = 0x0407;
inline constexpr uint32_t tbm_setrangemax = 0x0408;
inline constexpr uint32_t tbm_setticfreq = 0x0414;
inline constexpr uint32_t tbm_setpagesize = 0x0415;
inline constexpr uint32_t tbm_getpagesize = 0x0416;
inline constexpr uint32_t tbm_setlinesize = 0x0417;
inline constexpr uint32_t tbm_getlinesize = 0x0418;

// Trackbar styles (TBS_*).
inline constexpr uint32_t tbs_autoticks = 0x0001;
// These are flag bits. tbs_vert turns the bar upright, and tbs_top and tbs_both choose the side or
// sides that carry tick marks.
inline constexpr uint32_t tbs_vert = 0x0002;
inline constexpr uint32_t tbs_top = 0x0004;
inline constexpr uint32_t tbs_both = 0x0008;
inline constexpr uint32_t tbs_noticks = 0x0010;

// The trackbar's scroll codes in WM_HSCROLL and WM_VSCROLL (TB_*), and its
// notification before the thumb moves (TRBN_THUMBPOSCHANGING, -1502).
inline constexpr uint32_t tb_linedown = 1;
// These scroll codes have the same values as the sb_ requests (1 for linedown through 7 for
// bottom). A trackbar's WM_HSCROLL or WM_VSCROLL therefore reads like a scroll bar's.
inline constexpr uint32_t tb_pageup = 2;
inline constexpr uint32_t tb_pagedown = 3;
inline constexpr uint32_t tb_thumbposition = 4;
inline constexpr uint32_t tb_thumbtrack = 5;
inline constexpr uint32_t tb_top = 6;
inline constexpr uint32_t tb_bottom = 7;
// -1502 becomes 0xFFFFFA22 in NMHDR's unsigned code field.
inline constexpr uint32_t trbn_thumbposchanging = uint32_t(-1502);

// Progress bar messages (PBM_*).
inline constexpr uint32_t pbm_setrange = 0x0401;
// pbm_setrange packs the minimum and maximum into lParam's low and high words, so each is limited
// to 16 bits. pbm_setrange32 takes them whole in wParam and lParam.
inline constexpr uint32_t pbm_setpos = 0x0402;
inline constexpr uint32_t pbm_deltapos = 0x0403;
inline constexpr uint32_t pbm_setstep = 0x0404;
inline constexpr uint32_t pbm_stepit = 0x0405;
inline constexpr uint32_t pbm_setrange32 = 0x0406;
inline constexpr uint32_t pbm_getrange = 0x0407;
inline constexpr uint32_t pbm_getpos = 0x0408;
inline constexpr uint32_t pbm_setbarcolor = 0x0409;
// 0x2001 lies in the range the common controls share (from 0x2000), not in the progress bar's own
// 0x0400 block where pbm_setbarcolor sits.
inline constexpr uint32_t pbm_setbkcolor = 0x2001;

// Edit control messages (EM_*).
inline constexpr uint32_t em_getsel = 0x00B0;
// The edit messages take their own slice below 0x0100 (0x00B0 to 0x00C5), apart from the button
// and scroll bar slices.
inline constexpr uint32_t em_setsel = 0x00B1;
inline constexpr uint32_t em_linescroll = 0x00B6;
inline constexpr uint32_t em_scrollcaret = 0x00B7;
inline constexpr uint32_t em_getlinecount = 0x00BA;
inline constexpr uint32_t em_replacesel = 0x00C2;
inline constexpr uint32_t em_limittext = 0x00C5;

// List view styles (LVS_*, LVS_EX_*).
inline constexpr uint32_t lvs_report = 0x0001;
inline constexpr uint32_t lvs_singlesel = 0x0004;
inline constexpr uint32_t lvs_sortascending = 0x0010;
inline constexpr uint32_t lvs_sortdescending = 0x0020;
inline constexpr uint32_t lvs_shareimagelists = 0x0040;
inline constexpr uint32_t lvs_ownerdata = 0x1000;
inline constexpr uint32_t lvs_nocolumnheader = 0x4000;
inline constexpr uint32_t lvs_nosortheader = 0x8000;
// lvs_ex_fullrowselect has the same value as lvs_sortdescending (0x0020). It belongs to the
// extended style that lvm_setextendedlistviewstyle sets, not to the window style, so the two must
// not be mixed.
inline constexpr uint32_t lvs_ex_fullrowselect = 0x0020;

// LVM_GETNEXTITEM's flag (LVNI_SELECTED); LVCOLUMN's alignment
// (LVCFMT_RIGHT).
inline constexpr uint32_t lvni_selected = 2;
// lvni_selected goes in lvm_getnextitem's lParam. lvcfmt_right goes in LVCOLUMN's fmt.
inline constexpr uint32_t lvcfmt_right = 1;

// LVHITTESTINFO's flags (LVHT_*).
inline constexpr uint32_t lvht_nowhere = 1;
// A hit test ORs these bits into LVHITTESTINFO's flags. A point outside in two directions combines
// them: above and to the left is 8 | 64 = 72.
inline constexpr uint32_t lvht_onitemicon = 2;
inline constexpr uint32_t lvht_onitemlabel = 4;
inline constexpr uint32_t lvht_above = 8;
inline constexpr uint32_t lvht_below = 16;
inline constexpr uint32_t lvht_toright = 32;
inline constexpr uint32_t lvht_toleft = 64;

// List box and combo box styles (LBS_*, CBS_*).
inline constexpr uint32_t lbs_notify = 0x0001;
inline constexpr uint32_t lbs_sort = 0x0002;
// The two owner-draw styles are alternatives. With either one, lbs_hasstrings decides whether the
// box keeps item text or only item data.
inline constexpr uint32_t lbs_ownerdrawfixed = 0x0010;
inline constexpr uint32_t lbs_ownerdrawvariable = 0x0020;
inline constexpr uint32_t lbs_hasstrings = 0x0040;
inline constexpr uint32_t cbs_sort = 0x0100;
inline constexpr uint32_t cbs_nointegralheight = 0x0400;

// Scroll bar control styles (SBS_*).
inline constexpr uint32_t sbs_vert = 0x0001;
// Bits 2 and 4 align a horizontal bar to the top or bottom. With sbs_vert, the same bits align the
// bar left or right.
inline constexpr uint32_t sbs_topalign = 0x0002;
inline constexpr uint32_t sbs_bottomalign = 0x0004;

// Scroll bar ids and the scroll requests of WM_HSCROLL and WM_VSCROLL (SB_*).
inline constexpr uint32_t sb_horz = 0;
inline constexpr uint32_t sb_vert = 1;
inline constexpr uint32_t sb_ctl = 2;
inline constexpr uint32_t sb_both = 3;
// The request codes share values with the bar ids (sb_lineup and sb_horz are both 0), but they
// occupy different arguments. The request travels in the low word of WM_HSCROLL's or WM_VSCROLL's
// wParam.
inline constexpr uint32_t sb_lineup = 0;
inline constexpr uint32_t sb_linedown = 1;
inline constexpr uint32_t sb_pageup = 2;
inline constexpr uint32_t sb_pagedown = 3;
inline constexpr uint32_t sb_thumbposition = 4;
inline constexpr uint32_t sb_thumbtrack = 5;
inline constexpr uint32_t sb_top = 6;
inline constexpr uint32_t sb_bottom = 7;

// The dialog manager's messages and DM_GETDEFID's mark (DM_*, DC_HASDEFID).
inline constexpr uint32_t dm_getdefid = 0x0400;
inline constexpr uint32_t dm_setdefid = 0x0401;
inline constexpr uint32_t dm_reposition = 0x0402;
// This mark fills the high word of DM_GETDEFID's reply, with the default id in the low word. For
// id 1 the reply is (0x534B << 16) | 1 = 0x534B0001.
inline constexpr uint32_t dc_hasdefid = 0x534B;

// WM_CHANGEUISTATE's actions and state bits (UIS_*, UISF_*).
inline constexpr uint32_t uis_set = 1;
inline constexpr uint32_t uis_clear = 2;
inline constexpr uint32_t uis_initialize = 3;
// The action goes in WM_CHANGEUISTATE's low word and the UISF bits in its high word. For
// initialize with both bits, 3 | (1 | 2) << 16 = 0x00030003, since << binds tighter than |.
inline constexpr uint32_t uisf_hidefocus = 1;
inline constexpr uint32_t uisf_hideaccel = 2;
// WM_CHANGEUISTATE's wParam that hides both the focus and the accelerators.
inline constexpr uint32_t uis_initialize_hidefocus_hideaccel =
    uis_initialize | (uisf_hidefocus | uisf_hideaccel) << 16;

// Static control messages and notifications (STM_*, STN_*).
inline constexpr uint32_t stm_seticon = 0x0170;
// stm_seticon and stm_geticon exchange the icon handle. stn_clicked, like bn_clicked, is 0 and
// reaches the parent in WM_COMMAND's high word.
inline constexpr uint32_t stm_geticon = 0x0171;
inline constexpr uint32_t stn_clicked = 0;

// Edit control notifications (EN_*).
inline constexpr uint32_t en_change = 0x0300;

// Owner-drawn controls: the control types, drawing actions and item states
// of DRAWITEMSTRUCT (ODT_*, ODA_*, ODS_*).
inline constexpr uint32_t odt_button = 4;
// odt_button is DRAWITEMSTRUCT's CtlType for a button. The oda bits say what changed (the whole
// item, its selection or its focus).
inline constexpr uint32_t oda_drawentire = 1;
inline constexpr uint32_t oda_select = 2;
inline constexpr uint32_t oda_focus = 4;
// The ods bits are independent: a selected, focused item has itemState 1 | 0x10 = 0x11.
inline constexpr uint32_t ods_selected = 1;
inline constexpr uint32_t ods_disabled = 4;
inline constexpr uint32_t ods_focus = 0x10;

// Property sheets: the header and page flags (PSH_*, PSP_*), the page
// callback's messages (PSPCB_*), the notifications (PSN_*) and the messages
// (PSM_*).
inline constexpr uint32_t psh_propsheetpage = 0x8;
// These are PROPSHEETHEADER flags. psh_propsheetpage means the header points to an array of
// PROPSHEETPAGE structures, not to page handles, and psh_modeless returns without running a modal
// loop.
inline constexpr uint32_t psh_hashelp = 0x200;
inline constexpr uint32_t psh_modeless = 0x400;
inline constexpr uint32_t psp_dlgindirect = 0x1;
inline constexpr uint32_t psp_hashelp = 0x20;
inline constexpr uint32_t psp_usecallback = 0x80;
// The page callback receives release when its page is destroyed and create before the page's
// dialog is built.
inline constexpr uint32_t pspcb_release = 1;
inline constexpr uint32_t pspcb_create = 2;
// Unlike the other notification codes, these are int32_t. When compared with a uint32_t code, the
// usual conversions make -200 equal 0xFFFFFF38, so such a comparison still matches.
inline constexpr int32_t psn_setactive = -200;
inline constexpr int32_t psn_killactive = -201;
inline constexpr int32_t psn_apply = -202;
inline constexpr int32_t psn_help = -205;
inline constexpr int32_t psn_querycancel = -209;
inline constexpr int32_t psn_queryinitialfocus = -213;
// Property sheet messages lie in the 0x0400 block: 0x465 is 0x400 + 0x65.
inline constexpr uint32_t psm_setcursel = 0x465;
inline constexpr uint32_t psm_apply = 0x46E;
inline constexpr uint32_t psm_getcurrentpagehwnd = 0x476;

} // namespace windows
