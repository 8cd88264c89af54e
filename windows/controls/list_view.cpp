// The "SysListView32" class in its report layout: items and columns, the
// selection and focus states with their notifications, the keys, the mouse,
// scrolling, and the painting of the header and rows with hit testing.
#include "windows/controls/list_view.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "machine/system.h"
#include "windows/controls/list_box.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/keyboard.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// What this list view does not serve: callbacks, groups, tiles, label
// editing, positions, hot tracking and the like.
constexpr std::array<unserved_message_t, 104> unserved = {{
    {0x100A, "GETCALLBACKMASK"},
    {0x100B, "SETCALLBACKMASK"},
    {0x100D, "FINDITEMA"},
    {0x100E, "GETITEMRECT"},
    {0x100F, "SETITEMPOSITION"},
    {0x1010, "GETITEMPOSITION"},
    {0x1014, "SCROLL"},
    {0x1015, "REDRAWITEMS"},
    {0x1016, "ARRANGE"},
    {0x1017, "EDITLABELA"},
    {0x1018, "GETEDITCONTROL"},
    {0x1019, "GETCOLUMNA"},
    {0x101A, "SETCOLUMNA"},
    {0x101C, "DELETECOLUMN"},
    {0x101F, "GETHEADER"},
    {0x1021, "CREATEDRAGIMAGE"},
    {0x1022, "GETVIEWRECT"},
    {0x1023, "GETTEXTCOLOR"},
    {0x1024, "SETTEXTCOLOR"},
    {0x1025, "GETTEXTBKCOLOR"},
    {0x1026, "SETTEXTBKCOLOR"},
    {0x1027, "GETTOPINDEX"},
    {0x1029, "GETORIGIN"},
    {0x102A, "UPDATE"},
    {0x102F, "SETITEMCOUNT"},
    {0x1030, "SORTITEMS"},
    {0x1031, "SETITEMPOSITION32"},
    {0x1033, "GETITEMSPACING"},
    {0x1034, "GETISEARCHSTRINGA"},
    {0x1035, "SETICONSPACING"},
    {0x1038, "GETSUBITEMRECT"},
    {0x103A, "SETCOLUMNORDERARRAY"},
    {0x103B, "GETCOLUMNORDERARRAY"},
    {0x103C, "SETHOTITEM"},
    {0x103D, "GETHOTITEM"},
    {0x103E, "SETHOTCURSOR"},
    {0x103F, "GETHOTCURSOR"},
    {0x1040, "APPROXIMATEVIEWRECT"},
    {0x1041, "SETWORKAREAS"},
    {0x1042, "GETSELECTIONMARK"},
    {0x1043, "SETSELECTIONMARK"},
    {0x1044, "SETBKIMAGEA"},
    {0x1045, "GETBKIMAGEA"},
    {0x1046, "GETWORKAREAS"},
    {0x1047, "SETHOVERTIME"},
    {0x1048, "GETHOVERTIME"},
    {0x1049, "GETNUMBEROFWORKAREAS"},
    {0x104A, "SETTOOLTIPS"},
    {0x104E, "GETTOOLTIPS"},
    {0x1051, "SORTITEMSEX"},
    {0x1053, "FINDITEMW"},
    {0x105C, "GETGROUPSTATE"},
    {0x105D, "GETFOCUSEDGROUP"},
    {0x105F, "GETCOLUMNW"},
    {0x1060, "SETCOLUMNW"},
    {0x1062, "GETGROUPRECT"},
    {0x1075, "GETISEARCHSTRINGW"},
    {0x1076, "EDITLABELW"},
    {0x108A, "SETBKIMAGEW"},
    {0x108B, "GETBKIMAGEW"},
    {0x108E, "SETVIEW"},
    {0x108F, "GETVIEW"},
    {0x1091, "INSERTGROUP"},
    {0x1093, "SETGROUPINFO"},
    {0x1095, "GETGROUPINFO"},
    {0x1096, "REMOVEGROUP"},
    {0x1097, "MOVEGROUP"},
    {0x1098, "GETGROUPCOUNT"},
    {0x1099, "GETGROUPINFOBYINDEX"},
    {0x109A, "MOVEITEMTOGROUP"},
    {0x109B, "SETGROUPMETRICS"},
    {0x109C, "GETGROUPMETRICS"},
    {0x109D, "ENABLEGROUPVIEW"},
    {0x109E, "SORTGROUPS"},
    {0x109F, "INSERTGROUPSORTED"},
    {0x10A0, "REMOVEALLGROUPS"},
    {0x10A1, "HASGROUP"},
    {0x10A2, "SETTILEVIEWINFO"},
    {0x10A3, "GETTILEVIEWINFO"},
    {0x10A4, "SETTILEINFO"},
    {0x10A5, "GETTILEINFO"},
    {0x10A6, "SETINSERTMARK"},
    {0x10A7, "GETINSERTMARK"},
    {0x10A8, "INSERTMARKHITTEST"},
    {0x10A9, "GETINSERTMARKRECT"},
    {0x10AA, "SETINSERTMARKCOLOR"},
    {0x10AB, "GETINSERTMARKCOLOR"},
    {0x10AD, "SETINFOTIP"},
    {0x10AE, "GETSELECTEDCOLUMN"},
    {0x10AF, "ISGROUPVIEWENABLED"},
    {0x10B0, "GETOUTLINECOLOR"},
    {0x10B1, "SETOUTLINECOLOR"},
    {0x10B3, "CANCELEDITLABEL"},
    {0x10B4, "MAPINDEXTOID"},
    {0x10B5, "MAPIDTOINDEX"},
    {0x10B6, "ISITEMVISIBLE"},
    {0x10CC, "GETEMPTYTEXT"},
    {0x10CD, "GETFOOTERRECT"},
    {0x10CE, "GETFOOTERINFO"},
    {0x10CF, "GETFOOTERITEMRECT"},
    {0x10D0, "GETFOOTERITEM"},
    {0x10D1, "GETITEMINDEXRECT"},
    {0x10D2, "SETITEMINDEXSTATE"},
    {0x10D3, "GETNEXTITEMINDEX"},
}};

// style() reads the window's style only when its longs array holds at least this many entries;
// otherwise every style bit counts as clear.
constexpr size_t longs_for_style = 3;
// Sub-items past this are refused: an index is a count of strings to make.
constexpr uint32_t largest_sub_item = 255;

// The full-row or label fill of a focused selection on screens deeper than 8 bits.
constexpr uint32_t selection_deep = 0xFF0A246A;
// The focused selection fill on screens of 8 bits or fewer.
constexpr uint32_t selection_shallow = 0xFF000080;
constexpr uint32_t selection_text = 0xFFFFFFFF;
// The colour of the header's separator lines when the header sorts.
constexpr uint32_t separator = 0xFF404040;

// Cell and header text: a single line, no prefix processing, and an ellipsis when the text is too
// wide.
constexpr uint32_t draw_flags = dt_singleline | dt_noprefix | dt_end_ellipsis;
// The same flags with DT_CALCRECT, for the measuring pass that sizes a label before it is drawn.
constexpr uint32_t measure_flags = draw_flags | dt_calcrect;

// DrawText's alignment for a column format: LVCFMT_RIGHT 1 is DT_RIGHT 2,
// LVCFMT_CENTER 2 is DT_CENTER 1.
uint32_t text_alignment(uint32_t fmt) {
    return fmt == 1 ? 2 : fmt == 2 ? 1 : 0;
}

// Exchanges the low and third bytes and keeps the other two, turning a COLORREF into the stored
// form and back. 0x00112233 becomes 0x00332211; applying it twice gives the input.
uint32_t swap_red_blue(uint32_t v) {
    return (v & 0xFF00FF00) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
}

// Ascending: before the first key greater or equal; descending: before the
// first key smaller. `skip` is an index left out (the item being moved).
size_t sorted_position(const std::vector<listview_item_t>& items, std::u16string_view key, bool descending,
                       size_t skip) {
    // For example, ascending keys a, b, b, c with key b gives 1, ahead of the equal keys.
    // Descending c, b, a with key b gives 2. Skipped items are not counted, so the result is an
    // index into the list without the skipped one.
    size_t position = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == skip) continue;
        const std::u16string_view k(items[i].sort_key);
        if (descending ? k < key : k >= key) return position;
        ++position;
    }
    return position;
}

// One message to one list view. The data is looked up again after anything
// that runs guest code: a parent may delete items, or the whole control,
// while it handles a notification.
class list_view_t {
public:
    // Holds the process and the live window handle for the length of a single message; the data is
    // fetched through data() each time.
    list_view_t(windows_process_t& process, live_handle_t<wnd_t> window)
        : process(process), w(std::move(window)) {}

    uint32_t run(uint32_t message, uint32_t wparam, uint32_t lparam);

private:
    listview_data_t* data() const { return control_data<listview_data_t>(*w); }
    // Null when the data is gone or the index is past the end. Callers use it to find an item
    // again after guest code ran.
    listview_item_t* item(uint32_t index) const {
        listview_data_t* d = data();
        return d && index < d->items.size() ? &d->items[index] : nullptr;
    }
    uint32_t style() const { return w->longs.size() >= longs_for_style ? w->style() : 0; }
    int32_t client_width() const { return w->client.right - w->client.left; }
    int32_t client_height() const { return w->client.bottom - w->client.top; }
    // The number of whole rows below the header, or 1 when the data is gone.
    int32_t rows() const {
        const listview_data_t* d = data();
        return d ? d->rows_per_page(process, *w) : 1;
    }
    bool deleting() const {
        const listview_data_t* d = data();
        return d && d->deleting_all;
    }
    // Suppressed while delete_all runs, so removing each item one by one does not repaint each
    // time.
    void repaint() {
        if (!deleting()) invalidate_and_paint_client(process, w);
    }
    // To itself, through any subclass; a 16-bit process's thunks cannot
    // carry these messages' pointers, so there the procedure is called.
    uint32_t self(uint32_t message, uint32_t wparam, uint32_t lparam) {
        if (process.is_16bit) return __ListviewWndProc(process, w.handle, message, wparam, lparam);
        return SendMessageA(process, w.handle, message, wparam, lparam);
    }
    // Guest memory is read and written by linear address through the CPU.
    uint32_t read32(uint32_t address) { return process.cpu->read_linear32(address); }
    void write32(uint32_t address, uint32_t v) { process.cpu->write_linear32(address, v); }
    qel::wstring_t read_text(uint32_t address, bool wide) {
        return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
    }
    uint32_t write_text(uint32_t address, uint32_t size, std::u16string_view text, bool wide) {
        return wide ? write_guest_string_w(process, address, size, text)
                    : write_guest_string_a(process, address, size, text);
    }

    // WM_NOTIFY with a record of `words` dwords copied to the guest stack.
    uint32_t notify_record(const uint32_t* words, uint32_t count);
    uint32_t notify_list_view(uint32_t code, int32_t index, uint32_t new_state = 0, uint32_t old_state = 0,
                              uint32_t param = 0);
    void notify_header(uint32_t code) {
        send_notify(process, live_handle_t<wnd_t>(process.handles, w->parent_handle()), w.handle, w->get_id(),
                    code);
    }
    struct hit_t {
        int32_t x = 0;
        int32_t y = 0;
        int32_t item = 0;
        int32_t sub_item = 0;
    };
    void notify_activate(uint32_t code, const hit_t& at);

    void update_scroll_bar(bool change);
    void ensure_visible(int32_t index);
    bool select_item(int32_t index);
    void set_item_state(uint32_t index, uint32_t state, uint32_t mask);
    uint32_t set_item_text(uint32_t index, uint32_t sub_item, uint32_t address, bool wide);
    uint32_t insert_item(uint32_t lparam, bool wide);
    uint32_t get_item(uint32_t lparam, bool wide);
    uint32_t set_item(uint32_t lparam, bool wide);
    uint32_t get_item_text(uint32_t index, uint32_t lparam, bool wide);
    uint32_t delete_item(uint32_t index);
    uint32_t delete_all();
    uint32_t get_next_item(uint32_t start, uint32_t flags);
    uint32_t insert_column(uint32_t position, uint32_t lparam, bool wide);
    uint32_t set_column_width(uint32_t column, int32_t width);
    int32_t text_width(std::u16string_view text);
    void key(uint32_t wparam);
    void scroll(uint32_t wparam);
    int32_t hit(uint32_t lparam, hit_t& out);
    void mouse(uint32_t message, uint32_t lparam);
    void click(uint32_t message, uint32_t lparam);
    uint32_t hit_test(uint32_t lparam, bool sub_items);
    void paint();
    uint32_t non_client_paint(uint32_t region);
    uint32_t set_image_list(uint32_t which, uint32_t handle);
    void release_image_lists();

    windows_process_t& process;
    live_handle_t<wnd_t> w;
};

// The words are written into a block on the guest stack. The parent receives the block's address
// as WM_NOTIFY's lParam, and the handler's reply is returned. The first three words form the
// NMHDR: window, id, code.
uint32_t list_view_t::notify_record(const uint32_t* words, uint32_t count) {
    guest_stack_temp_t block(process, 4 * count);
    for (uint32_t i = 0; i < count; ++i)
        write32(block.address + 4 * i, words[i]);
    return SendMessageA(process, w->parent_handle(), wm_notify, 0, block.address);
}

// Eleven words: the header, then item index, sub-item 0, new state, old state, the XOR of the two
// states, a zero point, and the item's param.
uint32_t list_view_t::notify_list_view(uint32_t code, int32_t index, uint32_t new_state, uint32_t old_state,
                                       uint32_t param) {
    const uint32_t record[11] = {w.handle, w->get_id(), code,      uint32_t(index),
                                 0,        new_state,   old_state, new_state ^ old_state,
                                 0,        0,           param};
    return notify_record(record, 11);
}

// Twelve words: the header, the hit item and sub-item, three zero words, and the hit point in
// client coordinates.
void list_view_t::notify_activate(uint32_t code, const hit_t& at) {
    const uint32_t record[12] = {
        w.handle,       w->get_id(), code, uint32_t(at.item), uint32_t(at.sub_item), 0, 0, 0, uint32_t(at.x),
        uint32_t(at.y), 0,           0};
    notify_record(record, 12);
}

// Unlike the list box, the range is sent on every call. It is max(count - rows, 0) with one page
// of rows. The horizontal bar is hidden, and a repaint follows under the same rule as the list
// box's.
void list_view_t::update_scroll_bar(bool change) {
    listview_data_t* d = data();
    if (!d) return;
    const int32_t per_page = rows();
    const int32_t count = int32_t(d->items.size());
    const bool was_shown = w->vertical_scroll_bar && w->vertical_scroll_bar->is_visible();
    const bool needed = count > per_page;
    ShowScrollBar(process, w.handle, sb_vert, needed ? 1 : 0);
    send_vertical_bar_info(process, *w, sif_range_page, std::max(count - per_page, 0), per_page);
    const bool horizontal_shown = w->horizontal_scroll_bar && w->horizontal_scroll_bar->is_visible();
    ShowScrollBar(process, w.handle, sb_horz, 0);
    if (change || needed != was_shown || horizontal_shown) repaint();
}

// Scrolls only when the index is outside the visible rows, and leaves the bar alone otherwise.
// With top 10, 5 rows and index 17, top becomes 13.
void list_view_t::ensure_visible(int32_t index) {
    listview_data_t* d = data();
    if (!d) return;
    const int64_t per_page = rows();
    int64_t top = d->top_index;
    if (index < top)
        top = index;
    else if (index > top + per_page - 1)
        top = index - per_page + 1;
    else
        return;
    d->top_index = int32_t(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
    SetScrollPos(process, w.handle, sb_vert, d->top_index, 1);
}

// Walks the items, looking each up again, since every state change runs the parent's
// notifications. The target gets both the selected and focused bits; every other item loses both.
// An index of -1, as from a miss, clears them all. Returns whether any state was changed.
bool list_view_t::select_item(int32_t index) {
    bool changed = false;
    for (size_t i = 0;; ++i) {
        const listview_item_t* it = item(uint32_t(i));
        if (!it) break;
        const bool wanted = int64_t(i) == index;
        const uint32_t bits = it->state() & (lvis_selected | lvis_focused);
        if (bits == (wanted ? lvis_selected | lvis_focused : 0)) continue;
        guest_stack_temp_t block(process, 60);
        // A 15-word LVITEM on the guest stack: mask LVIF_STATE, item i, state all ones or zero,
        // stateMask 3 for the focused and selected bits. It goes through LVM_SETITEMSTATE so the
        // usual notifications follow.
        const uint32_t record[15] = {lvif_state, uint32_t(i), 0, wanted ? 0xFFFFFFFF : 0, 3};
        for (uint32_t k = 0; k < 15; ++k)
            write32(block.address + 4 * k, record[k]);
        self(lvm_setitemstate, uint32_t(i), block.address);
        changed = true;
        if (wanted) ensure_visible(index);
    }
    return changed;
}

void list_view_t::set_item_state(uint32_t index, uint32_t state, uint32_t mask) {
    listview_data_t* d = data();
    if (!d) return;
    // Index -1 applies the mask to every item at once. There is no LVN_ITEMCHANGING, and a single
    // LVN_ITEMCHANGED names item -1.
    if (index == 0xFFFFFFFF) {
        for (listview_item_t& it : d->items)
            it.lvitem[3] = (it.lvitem[3] & ~mask) | (state & mask);
        notify_list_view(lvn_itemchanged, -1);
        return;
    }
    listview_item_t* it = item(index);
    if (!it) return;
    const uint32_t old_state = it->state();
    const uint32_t new_state = (old_state & ~mask) | (state & mask);
    // An unchanged state sends no notifications.
    if (new_state == old_state) return;
    if (!(style() & lvs_ownerdata)) {
        // A nonzero reply to LVN_ITEMCHANGING vetoes the change. Owner-data lists skip this step.
        if (notify_list_view(lvn_itemchanging, int32_t(index), new_state, old_state, it->param()) != 0)
            return;
        // The parent may have removed the item meanwhile.
        if (!(it = item(index))) return;
    }
    it->lvitem[3] = new_state;
    notify_list_view(lvn_itemchanged, int32_t(index), new_state, old_state, it->param());
}

// Sub-items above 255 are refused. The text list grows to fit, with empty texts for any gap.
uint32_t list_view_t::set_item_text(uint32_t index, uint32_t sub_item, uint32_t address, bool wide) {
    if (!item(index) || sub_item > largest_sub_item) return 0;
    qel::wstring_t text = read_text(address, wide);
    listview_data_t* d = data();
    listview_item_t* it = item(index);
    if (!it) return 0;
    if (sub_item >= it->texts.size()) it->texts.resize(sub_item + 1);
    it->texts[sub_item] = text;
    // Setting the label also renews the sort key. Under a sort style, it moves the item to its
    // sorted place, so afterwards `index` may name another item.
    if (sub_item == 0) {
        text.make_lower();
        it->sort_key = text;
        const uint32_t s = style();
        if (s & (lvs_sortascending | lvs_sortdescending)) {
            // The item itself is skipped, so the position counts the list without it, which is
            // where it lands after the erase.
            const size_t to = sorted_position(d->items, it->sort_key, !(s & lvs_sortascending), index);
            listview_item_t moved = std::move(*it);
            d->items.erase(d->items.begin() + ptrdiff_t(index));
            d->items.insert(d->items.begin() + ptrdiff_t(to), std::move(moved));
        }
    }
    return 1;
}

// How many LVITEM words are read depends on the mask: 15 with LVIF_COLFMT, 13 with a group id or
// columns, otherwise 10. Word 1 is iItem and word 5 pszText. Without LVIF_TEXT the label and sort
// key stay empty. Returns the index used, or -1 when the data is gone.
uint32_t list_view_t::insert_item(uint32_t lparam, bool wide) {
    const uint32_t mask = read32(lparam);
    const uint32_t words = (mask & lvif_colfmt) ? 15 : (mask & (lvif_groupid | lvif_columns)) ? 13 : 10;
    listview_item_t made;
    for (uint32_t i = 0; i < words; ++i)
        made.lvitem[i] = read32(lparam + 4 * i);
    made.texts.resize(1);
    if (mask & lvif_text) {
        made.texts[0] = read_text(made.lvitem[5], wide);
        made.sort_key = made.texts[0];
        made.sort_key.make_lower();
    }
    listview_data_t* d = data();
    if (!d) return 0xFFFFFFFF;
    // iItem past the end appends.
    size_t at = made.lvitem[1] < d->items.size() ? made.lvitem[1] : d->items.size();
    const uint32_t s = style();
    // Under a sort style iItem is ignored. An empty key sorts first in ascending order, since
    // every key compares greater or equal to it.
    if (s & (lvs_sortascending | lvs_sortdescending))
        at = sorted_position(d->items, made.sort_key, !(s & lvs_sortascending), SIZE_MAX);
    d->items.insert(d->items.begin() + ptrdiff_t(at), std::move(made));
    notify_list_view(lvn_insertitem, int32_t(at));
    update_scroll_bar(true);
    return uint32_t(at);
}

// Reads mask, iItem, iSubItem, stateMask, pszText and cchTextMax from the LVITEM and writes back
// only the fields the mask asks for. Asking for the text of a sub-item that has none fails the
// whole call with 0.
uint32_t list_view_t::get_item(uint32_t lparam, bool wide) {
    const uint32_t mask = read32(lparam);
    const uint32_t index = read32(lparam + 4);
    const uint32_t sub_item = read32(lparam + 8);
    const uint32_t state_mask = read32(lparam + 16);
    const uint32_t text = read32(lparam + 20);
    const uint32_t size = read32(lparam + 24);
    const listview_item_t* it = item(index);
    if (!it) return 0;
    if (mask & lvif_text) {
        if (sub_item >= it->texts.size()) return 0;
        const qel::wstring_t copy = it->texts[sub_item];
        write_text(text, size, copy, wide);
        // Writing the text to the guest may change the list, so the item is looked up again before
        // the remaining fields are read.
        if (!(it = item(index))) return 0;
    }
    if (mask & lvif_image) write32(lparam + 28, it->lvitem[7]);
    if (mask & lvif_param) write32(lparam + 32, it->lvitem[8]);
    // Only the state bits in the caller's stateMask are returned.
    if (mask & lvif_state) write32(lparam + 12, it->lvitem[3] & state_mask);
    if (mask & lvif_indent) write32(lparam + 36, it->lvitem[9]);
    if (mask & lvif_groupid) write32(lparam + 40, it->lvitem[10]);
    if (mask & lvif_columns) {
        write32(lparam + 44, it->lvitem[11]);
        write32(lparam + 48, it->lvitem[12]);
    }
    if (mask & lvif_colfmt) write32(lparam + 52, it->lvitem[13]);
    return 1;
}

// The text is set first, then the plain fields, with the state going through set_item_state so its
// notifications are sent. The result is 1 for an existing item even if the text was refused.
uint32_t list_view_t::set_item(uint32_t lparam, bool wide) {
    const uint32_t mask = read32(lparam);
    const uint32_t index = read32(lparam + 4);
    if (!item(index)) return 0;
    if (mask & lvif_text) set_item_text(index, read32(lparam + 8), read32(lparam + 20), wide);
    // Each step finds the item again: a move by its new label, or the parent
    // answering a notification, may have changed what the index names.
    auto field = [&](uint32_t slot, uint32_t offset) {
        if (listview_item_t* it = item(index)) it->lvitem[slot] = read32(lparam + offset);
    };
    if (mask & lvif_image) field(7, 28);
    if (mask & lvif_param) field(8, 32);
    if (mask & lvif_state) set_item_state(index, read32(lparam + 12), read32(lparam + 16));
    if (mask & lvif_indent) field(9, 36);
    if (mask & lvif_groupid) field(10, 40);
    if (mask & lvif_columns) {
        field(11, 44);
        field(12, 48);
    }
    if (mask & lvif_colfmt) field(13, 52);
    repaint();
    return 1;
}

// The sub-item index, buffer address and size come from the LVITEM at lParam. The result is what
// the guest-string writer returns, or 0 for a missing item or sub-item.
uint32_t list_view_t::get_item_text(uint32_t index, uint32_t lparam, bool wide) {
    const uint32_t sub_item = read32(lparam + 8);
    const uint32_t text = read32(lparam + 20);
    const uint32_t size = read32(lparam + 24);
    const listview_item_t* it = item(index);
    if (!it || sub_item >= it->texts.size()) return 0;
    const qel::wstring_t copy = it->texts[sub_item];
    return write_text(text, size, copy, wide);
}

// LVN_DELETEITEM is sent before the erase, with the item's param. The index is checked again
// because the parent may have removed items meanwhile.
uint32_t list_view_t::delete_item(uint32_t index) {
    const listview_item_t* it = item(index);
    if (!it) return 0;
    notify_list_view(lvn_deleteitem, int32_t(index), 0, 0, it->param());
    listview_data_t* d = data();
    if (d && index < d->items.size()) d->items.erase(d->items.begin() + ptrdiff_t(index));
    update_scroll_bar(true);
    return 1;
}

uint32_t list_view_t::delete_all() {
    // A nonzero reply to LVN_DELETEALLITEMS clears the list without any per-item notifications.
    if (notify_list_view(lvn_deleteallitems, -1) != 0) {
        if (listview_data_t* d = data()) d->items.clear();
    } else if (listview_data_t* d = data()) {
        // Otherwise the items are deleted from the last one through LVM_DELETEITEM, each with its
        // own LVN_DELETEITEM. deleting_all keeps each step from repainting.
        d->deleting_all = 1;
        // The count is read anew each time: the parent may delete items too.
        while ((d = data()) && !d->items.empty())
            self(lvm_deleteitem, uint32_t(d->items.size() - 1), 0);
        if ((d = data())) d->deleting_all = 0;
    }
    update_scroll_bar(true);
    return 0;
}

// Searches from start + 1, wrapping once round the list; a start of -1 begins at item 0. The low
// four flag bits are state bits, and the first item with any of them is returned. With none set,
// the next item is returned. An empty list gives -1.
uint32_t list_view_t::get_next_item(uint32_t start, uint32_t flags) {
    const listview_data_t* d = data();
    const uint32_t n = uint32_t(d->items.size());
    for (uint32_t i = 0; i < n; ++i) {
        // With 4 items and start 3, the candidates are 0, 1, 2, 3.
        const uint32_t candidate = uint32_t(start + 1 + i) % n;
        if ((flags & 0xF) == 0 || (d->items[candidate].state() & flags & 0xF) != 0) return candidate;
    }
    return 0xFFFFFFFF;
}

uint32_t list_view_t::insert_column(uint32_t position, uint32_t lparam, bool wide) {
    const uint32_t mask = read32(lparam);
    // Eight LVCOLUMN words are read, or 11 when any of the mask bits 0x1C0 is set. Word 3 is
    // pszText, read when the mask has bit 4 set.
    const uint32_t words = (mask & 0x1C0) ? 11 : 8;
    listview_column_t made;
    for (uint32_t i = 0; i < words; ++i)
        made.lvcolumn[i] = read32(lparam + 4 * i);
    if (mask & 4) made.text = read_text(made.lvcolumn[3], wide);
    // A column put in at position 0 loses the low two format bits, so its text is left-aligned.
    if (position == 0) made.lvcolumn[1] &= ~3u;
    listview_data_t* d = data();
    if (!d) return 0xFFFFFFFF;
    // A position past the end appends.
    const size_t at = std::min<size_t>(position, d->columns.size());
    d->columns.insert(d->columns.begin() + ptrdiff_t(at), std::move(made));
    update_scroll_bar(true);
    return uint32_t(at);
}

// Measured in the layout font and clamped to 0 through INT32_MAX / 2. Without a font the width is
// 0.
int32_t list_view_t::text_width(std::u16string_view text) {
    const live_handle_t<font_t> font = listbox_window_font(process, *w);
    if (!font) return 0;
    return int32_t(std::clamp<int64_t>(font->text_width(text), 0, INT32_MAX / 2));
}

uint32_t list_view_t::set_column_width(uint32_t column, int32_t width) {
    listview_data_t* d = data();
    if (column >= d->columns.size()) return 0;
    int64_t cx = width;
    // -1 fits the widest of the header and every cell in the column. -2 fits the header and, for
    // the last column, stretches it to the client's right edge. Each text gets 12 pixels of
    // padding.
    if (width == -1 || width == -2) {
        cx = int64_t(text_width(d->columns[column].text)) + 12;
        if (width == -1) {
            for (const listview_item_t& it : d->items)
                if (column < it.texts.size())
                    cx = std::max<int64_t>(cx, int64_t(text_width(it.texts[column])) + 12);
        } else if (column + 1 == d->columns.size()) {
            int64_t before = 0;
            for (size_t c = 0; c < column; ++c)
                before += d->columns[c].width();
            // For example, with earlier columns totalling 100 in a 300-pixel client and a 40-pixel
            // header, the last column becomes max(52, 200) = 200.
            cx = std::max<int64_t>(cx, client_width() - before);
        }
    }
    // Stored as the column's cx, saturated to int32.
    d->columns[column].lvcolumn[2] = uint32_t(int32_t(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX)));
    repaint();
    return 1;
}

void list_view_t::key(uint32_t wparam) {
    // LVN_KEYDOWN goes to the parent before the key acts, carrying the virtual-key code and zero
    // flags.
    const uint32_t record[5] = {w.handle, w->get_id(), lvn_keydown, wparam & 0xFFFF, 0};
    notify_record(record, 5);
    const listview_data_t* d = data();
    if (!d) return;
    const int32_t count = int32_t(d->items.size());
    int32_t sel = -1;
    // The first selected item, or -1 when none is.
    for (int32_t i = 0; i < count; ++i)
        if (d->items[size_t(i)].state() & lvis_selected) {
            sel = i;
            break;
        }
    // On an empty list, sel and count - 1 are both -1, so the forward keys do nothing.
    const bool at_end = sel == count - 1;
    const int32_t per_page = rows();
    bool changed = false;
    switch (wparam) {
    // Return only reports NM_RETURN to the parent and changes no selection.
    case vk_return: notify_header(nm_return); break;
    case vk_prior:
        // Page Up goes one page back, stopping at 0. With sel 12 and 10 rows, it selects 2.
        if (sel != 0) changed = select_item(std::max(sel - per_page, 0));
        break;
    case vk_next:
        // Page Down goes one page on, stopping at the last item. With sel 3, 10 rows and 8 items,
        // it selects 7.
        if (!at_end) changed = select_item(int32_t(std::min<int64_t>(int64_t(sel) + per_page, count - 1)));
        break;
    case vk_end:
        if (!at_end) changed = select_item(count - 1);
        break;
    case vk_home:
        if (sel != 0) changed = select_item(0);
        break;
    case vk_left:
    case vk_up:
        if (sel != 0) changed = select_item(sel - 1);
        break;
    case vk_right:
    case vk_down:
        if (!at_end) changed = select_item(sel + 1);
        break;
    default: break;
    }
    if (changed) repaint();
}

// The new first row comes from scrolled_first_row given the scroll code, top row, item count and
// rows per page. The thumb and the picture follow it.
void list_view_t::scroll(uint32_t wparam) {
    listview_data_t* d = data();
    if (!d) return;
    const int64_t count = int64_t(d->items.size());
    const int64_t per_page = rows();
    d->top_index = scrolled_first_row(wparam, d->top_index, count, per_page);
    SetScrollPos(process, w.handle, sb_vert, d->top_index, 1);
    repaint();
}

// LVM_SUBITEMHITTEST sent to itself for the point in lParam: the index it
// returns, with the record's iItem and iSubItem (0 when nothing was hit).
int32_t list_view_t::hit(uint32_t lparam, hit_t& out) {
    out.x = int16_t(lparam & 0xFFFF);
    out.y = int16_t(lparam >> 16);
    guest_stack_temp_t block(process, 24);
    // A six-word LVHITTESTINFO on the guest stack: the point, then zeroed flags, item, sub-item
    // and group. It goes through LVM_SUBITEMHITTEST, so a subclass can answer.
    const uint32_t record[6] = {uint32_t(out.x), uint32_t(out.y), 0, 0, 0, 0};
    for (uint32_t k = 0; k < 6; ++k)
        write32(block.address + 4 * k, record[k]);
    const int32_t index = int32_t(self(lvm_subitemhittest, 0, block.address));
    out.item = int32_t(read32(block.address + 12));
    out.sub_item = int32_t(read32(block.address + 16));
    return index;
}

// Every one of these messages is hit-tested, but only a press changes the selection: it takes
// focus and capture, reports NM_CLICK, then selects the item hit. A miss clears the selection. A
// release or cancel with the capture held gives it up and reports NM_RELEASEDCAPTURE.
void list_view_t::mouse(uint32_t message, uint32_t lparam) {
    hit_t at;
    const int32_t index = hit(lparam, at);
    bool changed = false;
    if (message == wm_lbuttondown) {
        SetFocus(process, w.handle);
        SetCapture(process, w.handle);
        notify_activate(nm_click, at);
        changed = select_item(index);
    }
    if ((message == wm_lbuttonup || message == wm_cancelmode) && GetCapture(process) == w.handle) {
        ReleaseCapture(process);
        notify_header(nm_releasedcapture);
    }
    if (changed) repaint();
}

// Double-click, right press and right double-click report NM_DBLCLK, NM_RCLICK and NM_RDBLCLK with
// the hit. None of them changes the selection.
void list_view_t::click(uint32_t message, uint32_t lparam) {
    hit_t at;
    hit(lparam, at);
    const uint32_t code = message == wm_lbuttondblclk ? nm_dblclk
                          : message == wm_rbuttondown ? nm_rclick
                                                      : nm_rdblclk;
    notify_activate(code, at);
}

// Reads the POINT at lParam. Points outside the client get edge flags, which can combine, such as
// above and to the left. Inside, y is measured from the first row below the header.
uint32_t list_view_t::hit_test(uint32_t lparam, bool sub_items) {
    int32_t x = int32_t(read32(lparam));
    int32_t y = int32_t(read32(lparam + 4));
    uint32_t flags = 0;
    int32_t item_index = 0;
    int32_t sub_item = 0;
    int32_t result = -1;
    if (y < 0) flags |= lvht_above;
    if (y >= client_height()) flags |= lvht_below;
    if (x < 0) flags |= lvht_toleft;
    if (x >= client_width()) flags |= lvht_toright;
    const listview_data_t* d = data();
    if (flags == 0) {
        y -= listview_header_height(process, *w);
        if (y < 0) flags = lvht_above;
    }
    if (flags == 0) {
        // For example, a 21-pixel header, 16-pixel rows, y 60 and top row 2 give (60 - 21) / 16 +
        // 2 = 4.
        const int64_t index = int64_t(y / d->item_height(process, *w)) + d->top_index;
        if (index < 0 || index >= int64_t(d->items.size())) {
            // Below the last item, the flags say nowhere, iItem is 0 and the result is -1.
            flags = lvht_nowhere;
        } else {
            const listview_item_t& it = d->items[size_t(index)];
            const imagelist_t* images = d->image_lists[lvsil_small].get();
            const int64_t label_left = images ? int64_t(images->cx) + 4 : 4;
            // The icon zone runs from x 2 to the small image width plus 2. The label zone starts 4
            // pixels past the images and is as wide as the label last painted.
            if (images && x >= 2 && x < int64_t(images->cx) + 2)
                flags = lvht_onitemicon;
            else if (x >= label_left && x < label_left + it.label_width)
                flags = lvht_onitemlabel;
            // Off the icon and label, the sub-item test picks the column under x. A point past
            // every column gives the column count.
            if (sub_items && flags == 0) {
                int64_t right = 0;
                sub_item = int32_t(d->columns.size());
                for (size_t c = 0; c < d->columns.size(); ++c) {
                    right += d->columns[c].width();
                    if (right > x) {
                        sub_item = int32_t(c);
                        break;
                    }
                }
            }
            item_index = result = int32_t(index);
            // A row hit away from icon and label still returns the row, flagged nowhere.
            if (flags == 0) flags = lvht_nowhere;
        }
    }
    write32(lparam + 8, flags);
    write32(lparam + 12, uint32_t(item_index));
    if (sub_items) write32(lparam + 16, uint32_t(sub_item));
    return uint32_t(result);
}

// The brush is fetched first because it runs guest code; the data is fetched afterwards. The
// layout font stays selected for the whole paint.
void list_view_t::paint() {
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        live_handle_t<brush_t> brush =
            control_brush(process, w->parent_handle(), wm_ctlcolorlistbox, dc_handle, w.handle);
        // The brush came from guest code, which may have changed the list.
        listview_data_t* d = data();
        if (!d || !dc.drawing_row) return;
        const drawing_ops_t& row = *dc.drawing_row;
        live_handle_t<font_t> font = listbox_window_font(process, *w);
        const int32_t fh = listbox_item_height(font.get());
        if (font) dc.select_font(std::move(font));
        const int32_t width = client_width();
        const int32_t height = client_height();
        const uint32_t s = style();
        int32_t body_top = 0;
        if (!(s & lvs_nocolumnheader)) {
            live_handle_t<pen_t> pen;
            create_pen(process.handles, pen, 0, separator, 1);
            // Made for this paint alone: without its creation pin it goes
            // with the last reference instead of filling the handle table.
            unpin(pen);
            // The header strip is fh + 2 high in the button-face colour.
            row.fill_solid(dc, {0, 0, width, fh + 2}, control_colour::face);
            const bool sort_header = !(s & lvs_nosortheader);
            // With a sorting header, a separator line runs under the header and at each column's
            // right edge, and the body starts one pixel lower.
            if (sort_header) dc.draw_line(0, fh + 2, width, fh + 2, pen);
            body_top = sort_header ? fh + 3 : fh + 2;
            const uint32_t background = dc.background_colour;
            dc.background_colour = control_colour::face;
            int64_t x = 0;
            for (const listview_column_t& column : d->columns) {
                if (x >= width) break;
                const int32_t left = int32_t(x);
                const int32_t cx = column.width();
                rect_t frame{left, 0, int32_t(x + cx - 1), fh + 2};
                // Without a sorting header, each frame is moved one pixel up and left, so its top
                // and left edges fall outside the strip.
                if (!sort_header) {
                    frame.left -= 1;
                    frame.top = -1;
                } else {
                    dc.draw_line(int32_t(x + cx), 0, int32_t(x + cx), fh + 2, pen);
                }
                row.draw_frame(dc, frame, control_colour::highlight, control_colour::shadow);
                rect_t out;
                dc.draw_text({left + 6, 1, int32_t(x + cx - 6), fh + 1}, column.text,
                             draw_flags | text_alignment(column.align()), out);
                x += cx;
            }
            // The space past the last column gets a frame running 10 pixels beyond the client, so
            // its right edge is clipped away.
            if (x < width) {
                rect_t frame{int32_t(x), 0, width + 10, fh + 2};
                if (!sort_header) {
                    frame.left -= 1;
                    frame.top = -1;
                }
                row.draw_frame(dc, frame, control_colour::highlight, control_colour::shadow);
            }
            dc.background_colour = background | 0xFF000000;
        }
        dc.fill_rect({0, body_top, width, height}, std::move(brush));
        // Rows begin where listview_header_height says the header ends: fh + 5 with a sorting
        // header, fh + 4 without. hit_test and rows_per_page count rows from there too.
        const int32_t rows_top = body_top == 0 ? 0 : body_top + 2;
        const int32_t rh = d->item_height(process, *w);
        const bool focus = (d->state_flags & listview_state::focus) != 0;
        const bool deep = !process.machine || process.machine->display_mode.bits_per_pixel > 8;
        const bool full_row = (d->extended_style & lvs_ex_fullrowselect) != 0;
        const bool hide_focus = (w->ui_state & uisf_hidefocus) != 0;
        const imagelist_t* images = d->image_lists[lvsil_small].get();
        for (int64_t index = std::max(d->top_index, 0); index < int64_t(d->items.size()); ++index) {
            const int64_t top = rows_top + int64_t(rh) * (index - d->top_index);
            if (top >= height) break;
            listview_item_t& it = d->items[size_t(index)];
            const rect_t line{0, int32_t(top), width, int32_t(top + rh)};
            const uint32_t text_colour = dc.text_colour;
            const uint32_t background = dc.background_colour;
            const bool selected = (it.state() & lvis_selected) != 0;
            // Without focus, a selection is shown on the button face in the normal text colour.
            const uint32_t selection =
                focus ? (deep ? selection_deep : selection_shallow) : control_colour::face;
            auto selection_colours = [&] {
                if (focus) dc.text_colour = selection_text;
                dc.background_colour = selection;
            };
            // Full-row selection fills the whole line once, before any cell is drawn.
            if (selected && full_row) {
                selection_colours();
                row.fill_solid(dc, line, selection);
            }
            int64_t x = 0;
            for (size_t c = 0; c < d->columns.size() && x < width; ++c) {
                const listview_column_t& column = d->columns[c];
                const int32_t cx = column.width();
                if (c < it.texts.size()) {
                    rect_t cell = line;
                    const int32_t left = int32_t(x);
                    // Cell insets by format: right-aligned cells lose 2 pixels on the left and 6
                    // on the right. Centred cells lose 2 on each side. Left-aligned ones lose 4
                    // (column 0) or 6 on the left and 2 on the right.
                    switch (column.align()) {
                    case 1:
                        cell.left = left + 2;
                        cell.right = left + cx - 6;
                        break;
                    case 2:
                        cell.left = left + 2;
                        cell.right = left + cx - 2;
                        break;
                    default:
                        cell.left = left + (c == 0 ? 4 : 6);
                        cell.right = left + cx - 2;
                        break;
                    }
                    // In column 0, the small image is drawn at the cell's left minus 2, and the
                    // label starts 2 pixels past it. Image numbers outside the list, or empty
                    // slots, draw nothing.
                    if (c == 0 && images) {
                        const rect_t image{cell.left - 2, line.top, cell.left - 2 + images->cx,
                                           line.top + images->cy};
                        const int32_t number = it.image();
                        if (number >= 0 && size_t(number) < images->images.size() &&
                            images->images[size_t(number)])
                            dc.draw_icon(image, images->images[size_t(number)]);
                        cell.left = image.right + 2;
                    }
                    rect_t measured = cell;
                    dc.draw_text(cell, it.texts[c], measure_flags | text_alignment(column.align()), measured);
                    // The text is centred in the row. For a 20-pixel row and 13-pixel text, the
                    // top moves down (20 - 13 + 1) / 2 = 4.
                    cell.top += (rh - (measured.bottom - measured.top) + 1) / 2;
                    rect_t label{};
                    // Without full-row selection, only column 0's label is highlighted: from 2
                    // pixels left of the text to 6 pixels past it, capped at the cell's right
                    // edge.
                    if (c == 0 && selected && !full_row) {
                        label = {measured.left - 2, line.top, std::min(cell.right, measured.right + 6),
                                 line.bottom};
                        selection_colours();
                        row.fill_solid(dc, label, selection);
                    }
                    rect_t drawn;
                    dc.draw_text(cell, it.texts[c], draw_flags | text_alignment(column.align()), drawn);
                    // The drawn label width is kept for hit_test's label zone.
                    if (c == 0) it.label_width = drawn.right - drawn.left;
                    if (!full_row) {
                        // The focus frame wraps the highlighted label when selected and the
                        // measured text otherwise. It needs the item's focused state, the
                        // control's focus, and focus rectangles shown.
                        if (c == 0 && (it.state() & lvis_focused) && focus && !hide_focus)
                            row.draw_focus_frame(dc, selected ? label : measured);
                        dc.text_colour = text_colour | 0xFF000000;
                        dc.background_colour = background | 0xFF000000;
                    }
                }
                x += cx;
            }
            // The DC's colours are restored with the top byte set after every row, which also
            // covers full-row selection.
            dc.text_colour = text_colour | 0xFF000000;
            dc.background_colour = background | 0xFF000000;
        }
    });
}

uint32_t list_view_t::non_client_paint(uint32_t region) {
    // Gets a window DC limited to the update region passed in wParam. The border is drawn over the
    // whole window rectangle, and only when the DC has a drawing row.
    const uint32_t hdc = GetDCEx(process, w.handle, region, dcx_window_cache_intersectrgn);
    if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
        rect_t r{0, 0, w->width, w->height};
        draw_control_border(process, w, *dc, r);
    }
    ReleaseDC(process, w.handle, hdc);
    return 0;
}

uint32_t list_view_t::set_image_list(uint32_t which, uint32_t handle) {
    listview_data_t* d = data();
    uint32_t previous = 0;
    // Only slots 0 to 3 exist. The handle held before is returned, or 0. A handle that does not
    // resolve leaves the slot empty.
    if (which < 4) {
        previous = d->image_lists[which] ? d->image_lists[which].handle : 0;
        d->image_lists[which] = live_handle_t<imagelist_t>(process.handles, handle);
        if (!d->image_lists[which]) d->image_lists[which].reset();
    }
    repaint();
    return previous;
}

// Without LVS_SHAREIMAGELISTS, each list's creation pin is removed so it goes with its last
// reference. Shared lists are only let go.
void list_view_t::release_image_lists() {
    listview_data_t* d = data();
    for (live_handle_t<imagelist_t>& list : d->image_lists) {
        if (!list) continue;
        if (!(style() & lvs_shareimagelists)) unpin(list);
        list.reset();
    }
}

uint32_t list_view_t::run(uint32_t message, uint32_t wparam, uint32_t lparam) {
    listview_data_t* d = data();
    // A message at or above LVM_GETITEMW counts as wide; the cases that take both forms test their
    // own code instead.
    const bool wide = message >= lvm_getitemw;
    switch (message) {
    case wm_ncdestroy: release_image_lists(); return 0;
    case wm_nccalcsize: return control_nccalcsize(process, *w, wparam, lparam, 0);
    case wm_ncpaint: return non_client_paint(wparam);
    case wm_paint: paint(); return 0;
    case wm_getdlgcode: return dlgc_wantarrows_wantchars;
    case wm_size: update_scroll_bar(false); return 0;
    case wm_setfocus:
        notify_header(nm_setfocus);
        if ((d = data())) d->state_flags |= listview_state::focus;
        repaint();
        return 0;
    case wm_killfocus:
        notify_header(nm_killfocus);
        if ((d = data())) d->state_flags &= ~listview_state::focus;
        repaint();
        return 0;
    // Only the disabled bit is kept; painting does not read it.
    case wm_enable:
        d->state_flags = wparam == 0 ? d->state_flags | listview_state::disabled
                                     : d->state_flags & ~listview_state::disabled;
        repaint();
        return 0;
    case wm_keydown: key(wparam); return 0;
    case wm_vscroll: scroll(wparam); return 0;
    case wm_updateuistate:
        DefWindowProcA(process, w.handle, message, wparam, lparam);
        repaint();
        return 0;
    case wm_cancelmode:
    case wm_mousemove:
    case wm_lbuttondown:
    case wm_lbuttonup: mouse(message, lparam); return 0;
    case wm_lbuttondblclk:
    case wm_rbuttondown:
    case wm_rbuttondblclk: click(message, lparam); return 0;
    // The colour is stored byte-swapped from the COLORREF the guest uses, and swapped back when
    // read. Setting it does not repaint.
    case lvm_getbkcolor: return swap_red_blue(d->background_colour);
    case lvm_setbkcolor: {
        const uint32_t previous = swap_red_blue(d->background_colour);
        d->background_colour = swap_red_blue(lparam);
        return previous;
    }
    case lvm_getimagelist: return wparam < 4 && d->image_lists[wparam] ? d->image_lists[wparam].handle : 0;
    case lvm_setimagelist: return set_image_list(wparam, lparam);
    case lvm_getitemcount: return uint32_t(d->items.size());
    case lvm_getitema:
    case lvm_getitemw: return get_item(lparam, message == lvm_getitemw);
    case lvm_setitema:
    case lvm_setitemw: return set_item(lparam, message == lvm_setitemw);
    case lvm_insertitema:
    case lvm_insertitemw: return insert_item(lparam, message == lvm_insertitemw);
    case lvm_deleteitem: return delete_item(wparam);
    case lvm_deleteallitems: return delete_all();
    case lvm_getnextitem: return get_next_item(wparam, lparam);
    case lvm_getstringwidtha:
    case lvm_getstringwidthw: return uint32_t(text_width(read_text(lparam, message == lvm_getstringwidthw)));
    case lvm_hittest: return hit_test(lparam, false);
    case lvm_subitemhittest: return hit_test(lparam, true);
    // lParam is ignored, and the result is 1 for any index.
    case lvm_ensurevisible: ensure_visible(int32_t(wparam)); return 1;
    case lvm_insertcolumna:
    case lvm_insertcolumnw: return insert_column(wparam, lparam, message == lvm_insertcolumnw);
    // The column's stored cx, or 0 for a column that does not exist.
    case lvm_getcolumnwidth: return wparam < d->columns.size() ? d->columns[wparam].lvcolumn[2] : 0;
    case lvm_setcolumnwidth: return set_column_width(wparam, int32_t(lparam));
    case lvm_getcountperpage: return uint32_t(rows());
    case lvm_setitemstate:
        // The state is at offset 12 and the stateMask at offset 16 of the LVITEM. wParam -1
        // applies to every item.
        set_item_state(wparam, read32(lparam + 12), read32(lparam + 16));
        repaint();
        return 1;
    // The item's state limited to the bits in lParam, or 0 past the end.
    case lvm_getitemstate: return wparam < d->items.size() ? d->items[wparam].state() & lparam : 0;
    case lvm_getitemtexta:
    case lvm_getitemtextw: return get_item_text(wparam, lparam, message == lvm_getitemtextw);
    case lvm_setitemtexta:
    case lvm_setitemtextw: {
        const uint32_t result = set_item_text(wparam, read32(lparam + 8), read32(lparam + 20), wide);
        repaint();
        return result;
    }
    case lvm_getselectedcount: {
        uint32_t n = 0;
        for (const listview_item_t& it : d->items)
            n += (it.state() & lvis_selected) != 0;
        return n;
    }
    case lvm_setextendedlistviewstyle: {
        const uint32_t previous = d->extended_style;
        // Only the bits set in wParam take lParam's value. For example, previous 0x20 with wParam
        // 0x21 and lParam 0x01 gives 0x01. The old style is returned.
        d->extended_style = (previous & ~wparam) | (lparam & wparam);
        update_scroll_bar(true);
        return previous;
    }
    case lvm_getextendedlistviewstyle: return d->extended_style;
    default: break;
    }
    // Unserved messages are answered 0 when stop_on_unserved says so; the rest go to
    // DefWindowProcA.
    if (stop_on_unserved(process, unserved, message, wparam, lparam, "lvm_%s %Xh, %Xh")) return 0;
    return DefWindowProcA(process, w.handle, message, wparam, lparam);
}

} // namespace

// A row is as tall as the font's item height or the small images plus 1, whichever is more, and
// never less than 1, so the row counts never divide by zero.
int32_t listview_data_t::item_height(windows_process_t& process, const wnd_t& window) const {
    const live_handle_t<font_t> font = listbox_window_font(process, window);
    int32_t h = listbox_item_height(font.get());
    if (const imagelist_t* images = image_lists[lvsil_small].get()) h = std::max(h, images->cy + 1);
    return std::max(h, 1);
}

// Whole rows below the header; a window shorter than its header gives zero or fewer.
int32_t listview_data_t::rows_per_page(windows_process_t& process, const wnd_t& window) const {
    const int32_t height = window.client.bottom - window.client.top;
    return (height - listview_header_height(process, window)) / item_height(process, window);
}

// No header gives 0. Otherwise the height is the font's item height plus 4, plus 1 more for a
// sorting header.
int32_t listview_header_height(windows_process_t& process, const wnd_t& window) {
    const uint32_t style = window.longs.size() >= longs_for_style ? window.style() : 0;
    if (style & lvs_nocolumnheader) return 0;
    const live_handle_t<font_t> font = listbox_window_font(process, window);
    return listbox_item_height(font.get()) + 4 + ((style & lvs_nosortheader) ? 0 : 1);
}

size_t listview_sorted_position(const std::vector<listview_item_t>& items, std::u16string_view key,
                                bool descending, size_t skip) {
    return sorted_position(items, key, descending, skip);
}

// A handle that names no window, or a window without list-view data, goes to DefWindowProcA. The
// data is created at WM_NCCREATE, before any other message can reach run.
uint32_t __ListviewWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<listview_data_t>(*w);
        return DefWindowProcA(process, window, message, wparam, lparam);
    }
    if (!control_data<listview_data_t>(*w)) return DefWindowProcA(process, window, message, wparam, lparam);
    return list_view_t(process, std::move(w)).run(message, wparam, lparam);
}

} // namespace windows
