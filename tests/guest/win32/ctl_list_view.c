/* The list view along the user's path: a sorted report-style
   "SysListView32" with three columns, twenty items that each show the one
   small icon of an image list, filled by the program; the test's scripted
   click and keys then select in it. The parent prints every WM_NOTIFY it
   gets from the list as "notify code item state", code as a negative
   number, item and state from the NMLISTVIEW (state the new state for the
   item-changed notes, else 0). The program runs until the test's time
   limit. */
#include "ctl_guest.h"

u32 __stdcall SetFocus(u32 window);
u32 __stdcall LoadIconA(void* instance, u32 name);
u32 __stdcall ImageList_Create(int cx, int cy, u32 flags, int initial, int grow);
int __stdcall ImageList_ReplaceIcon(u32 list, int index, u32 icon);

#define LVS_REPORT 1
#define LVS_SORTASCENDING 0x10
#define LVM_SETIMAGELIST 0x1003
#define LVM_INSERTITEMA 0x1007
#define LVM_INSERTCOLUMNA 0x101B
#define LVM_SETITEMTEXTA 0x102E
#define LVM_GETITEMTEXTA 0x102D
#define LVM_GETITEMCOUNT 0x1004
#define LVIF_TEXT 1
#define LVIF_IMAGE 2
#define LVCF_FMT 1
#define LVCF_WIDTH 2
#define LVCF_TEXT 4
#define LVCFMT_RIGHT 1
#define LVSIL_SMALL 1
#define LVN_ITEMCHANGED (-101)
#define IDI_APPLICATION 32512
#define LIST_ID 301

typedef struct {
    u32 mask;
    int item, sub_item;
    u32 state, state_mask;
    const char* text;
    int text_max, image;
    u32 param;
    int indent;
} lvitem_t;

typedef struct {
    u32 mask;
    int fmt, cx;
    const char* text;
    int text_max, sub_item, image, order;
} lvcolumn_t;

static u32 list;

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_NOTIFY) {
        const u32* record = (const u32*)lparam;
        if (record[1] != LIST_ID) return 0;
        const int code = (int)record[2];
        put("notify ");
        put_int(code);
        /* NMLISTVIEW and NMITEMACTIVATE carry the item at 12. */
        if (code <= -100 && code >= -104 || code == -2 || code == -3) {
            put(" ");
            put_int((int)record[3]);
            put(" ");
            put_dec(code == LVN_ITEMCHANGED ? record[5] : 0);
        }
        put("\n");
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    register_main_class("ListViewMain", (void*)main_procedure);
    const u32 main = CreateWindowExA(0, "ListViewMain", "List view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0,
                                     0, GetModuleHandleA(0), 0);
    list = CreateWindowExA(0, "SysListView32", "",
                           WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SORTASCENDING, 10, 10, 300,
                           200, main, LIST_ID, GetModuleHandleA(0), 0);
    check("made", (main != 0) | (list != 0) << 1);
    const u32 images = ImageList_Create(16, 16, 0, 1, 1);
    check("icon", ImageList_ReplaceIcon(images, -1, LoadIconA(0, IDI_APPLICATION)));
    check("old_images", SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, images));

    const char* headers[] = {"Name", "Size", "Kind"};
    const int widths[] = {120, 60, 100};
    for (int i = 0; i < 3; ++i) {
        lvcolumn_t col = {LVCF_FMT | LVCF_WIDTH | LVCF_TEXT, i == 1 ? LVCFMT_RIGHT : 0, widths[i],
                          headers[i]};
        check("column", SendMessageA(list, LVM_INSERTCOLUMNA, i, (u32)&col));
    }
    /* Inserted in the order t, s, r, ..., a: each goes first. */
    for (int i = 19; i >= 0; --i) {
        char name[8] = {'i', 't', 'e', 'm', ' ', (char)('a' + i), 0};
        lvitem_t item = {LVIF_TEXT | LVIF_IMAGE, 99, 0, 0, 0, name, 0, 0};
        const u32 at = SendMessageA(list, LVM_INSERTITEMA, 0, (u32)&item);
        char size[4] = {(char)('0' + (i + 1) / 10), (char)('0' + (i + 1) % 10), 0};
        lvitem_t sub = {0, 0, 1, 0, 0, size};
        SendMessageA(list, LVM_SETITEMTEXTA, at, (u32)&sub);
        lvitem_t kind = {0, 0, 2, 0, 0, i % 2 ? "odd" : "even"};
        SendMessageA(list, LVM_SETITEMTEXTA, at, (u32)&kind);
        if (at != 0) check("misplaced", at);
    }
    check("count", SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    char text[16];
    lvitem_t get = {0, 0, 1, 0, 0, text, 16};
    SendMessageA(list, LVM_GETITEMTEXTA, 3, (u32)&get);
    put("size_3 ");
    put(text);
    put("\n");
    put("ready\n");

    run_messages();
}
