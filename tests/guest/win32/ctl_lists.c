/* The list box and the combo box along the user's path: a sorted
   "ListBox" with LBS_NOTIFY and a sorted "ComboBox" made by class name and
   filled by the program, their answers printed as "label value" lines; the
   test's scripted clicks and keys then select in the list, open the combo
   box's drop-down and choose in it. The parent prints every WM_COMMAND it
   gets as "command id code sel n", n the control's selection at that
   moment. The program runs until the test's time limit. */
#include "ctl_guest.h"

typedef struct {
    int left, top, right, bottom;
} rect_t;

int __stdcall GetWindowRect(u32 window, rect_t* r);
u32 __stdcall SetFocus(u32 window);

#define WM_COMMAND 0x0111
#define LBS_NOTIFY 1
#define LBS_SORT 2
#define CBS_DROPDOWNLIST 3
#define CBS_SORT 0x100
#define LB_ADDSTRING 0x180
#define LB_SETCURSEL 0x186
#define LB_GETCURSEL 0x188
#define LB_GETTEXT 0x189
#define LB_GETCOUNT 0x18B
#define LB_FINDSTRING 0x18F
#define LB_FINDSTRINGEXACT 0x1A2
#define CB_ADDSTRING 0x143
#define CB_GETCOUNT 0x146
#define CB_GETCURSEL 0x147
#define CB_FINDSTRING 0x14C
#define CB_SETCURSEL 0x14E
#define LIST_ID 201
#define COMBO_ID 202

static u32 list;
static u32 combo;

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_COMMAND) {
        const u32 id = wparam & 0xFFFF;
        put("command ");
        put_dec(id);
        put(" ");
        put_dec(wparam >> 16);
        put(" sel ");
        const u32 sel =
            id == LIST_ID ? SendMessageA(list, LB_GETCURSEL, 0, 0) : SendMessageA(combo, CB_GETCURSEL, 0, 0);
        if (sel == 0xFFFFFFFF)
            put("-1");
        else
            put_dec(sel);
        put("\n");
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static u32 child(const char* class_name, u32 style, int x, int y, int w, int h, u32 parent, u32 id) {
    return CreateWindowExA(0, class_name, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id,
                           GetModuleHandleA(0), 0);
}

void start(void) {
    register_main_class("ListsMain", (void*)main_procedure);
    const u32 main = CreateWindowExA(0, "ListsMain", "Lists", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, 0, 0,
                                     GetModuleHandleA(0), 0);
    /* 120 x 68 with its 2-pixel border: four rows of 16. */
    list = child("ListBox", LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_TABSTOP, 10, 10, 120, 68, main, LIST_ID);
    /* Made 100 high; the font makes it 16 + 12. */
    combo = child("ComboBox", CBS_DROPDOWNLIST | CBS_SORT | WS_BORDER | WS_TABSTOP, 150, 10, 120, 100, main,
                  COMBO_ID);
    check("made", (main != 0) | (list != 0) << 1 | (combo != 0) << 2);

    /* Sorted on lower-cased keys: Apple banana cherry date fig pear. */
    const char* fruit[] = {"pear", "Apple", "fig", "banana", "cherry", "date"};
    for (int i = 0; i < 6; ++i)
        check("lb_add", SendMessageA(list, LB_ADDSTRING, 0, (u32)fruit[i]));
    check("lb_count", SendMessageA(list, LB_GETCOUNT, 0, 0));
    check("lb_find_ch", SendMessageA(list, LB_FINDSTRING, 0xFFFFFFFF, (u32) "CH"));
    check("lb_find_exact_apple", SendMessageA(list, LB_FINDSTRINGEXACT, 0xFFFFFFFF, (u32) "apple"));
    check("lb_find_none", SendMessageA(list, LB_FINDSTRING, 0xFFFFFFFF, (u32) "kiwi"));
    char text[16];
    SendMessageA(list, LB_GETTEXT, 0, (u32)text);
    put("lb_first ");
    put(text);
    put("\n");

    const char* colours[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i)
        check("cb_add", SendMessageA(combo, CB_ADDSTRING, 0, (u32)colours[i]));
    check("cb_count", SendMessageA(combo, CB_GETCOUNT, 0, 0));
    check("cb_find_r", SendMessageA(combo, CB_FINDSTRING, 0xFFFFFFFF, (u32) "r"));
    check("cb_set_past_end", SendMessageA(combo, CB_SETCURSEL, 5, 0));
    check("cb_set", SendMessageA(combo, CB_SETCURSEL, 1, 0));
    rect_t r;
    GetWindowRect(combo, &r);
    check("cb_height", (u32)(r.bottom - r.top));
    put("ready\n");

    run_messages();
}
