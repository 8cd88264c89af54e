/* Menus along the user's path: the menu bar of resource 100 (user_menu.rc)
   loaded with LoadMenuA and given to CreateWindowExA, the item functions
   on it, AppendMenuA's refusals of submenus that would make a cycle or are
   no menu, DestroyMenu of a tree, a MENU resource of 64 KB of zeros, and
   SC_MOUSEMENU to a window without a menu. Then the message loop: the
   test's scripted clicks open the popups and pick items, and the window
   procedure prints the menu messages it gets ("name wParam menu"), menus
   by name. The Exit command ends the program with code 0. With "quit" on
   the command line, WM_INITMENU posts WM_QUIT 42, which the program's own
   loop must still receive. Each check is one "label result error" line. */
#include "user_guest.h"

/* Loads a menu resource, checks item queries, appends, cycle refusals and destruction on it and on
   copies, then shows a window with that menu and runs a message loop that prints the menu
   notifications. The submenu handles taken in start are what menu_name compares against, so the
   procedure can print each menu by name. check_items and check_append_and_destroy are skipped in
   quit mode, leaving only the lines a quit run needs. The loop ends on WM_QUIT, and the quit code
   becomes both the printed value and the exit code. */
void* __stdcall GetModuleHandleA(const char* name);
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

typedef struct {
    int left, top, right, bottom;
} rect_t;

/* Laid out as PAINTSTRUCT so that BeginPaint can fill it; only hdc is read here. */
typedef struct {
    u32 hdc;
    u32 erase;
    rect_t paint;
    u32 restore, inc_update;
    unsigned char reserved[32];
} paintstruct_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, void* instance,
                              void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* m, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* m);
u32 __stdcall DispatchMessageA(const msg_t* m);
void __stdcall PostQuitMessage(int code);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall RedrawWindow(u32 window, const rect_t* r, u32 region, u32 flags);
u32 __stdcall BeginPaint(u32 window, paintstruct_t* paint);
int __stdcall EndPaint(u32 window, const paintstruct_t* paint);
int __stdcall FillRect(u32 hdc, const rect_t* r, u32 brush);
u32 __stdcall CreateSolidBrush(u32 colorref);
u32 __stdcall LoadMenuA(void* instance, const char* name);
u32 __stdcall AppendMenuA(u32 menu, u32 flags, u32 id, const char* text);
u32 __stdcall CheckMenuItem(u32 menu, u32 item, u32 flags);
u32 __stdcall EnableMenuItem(u32 menu, u32 item, u32 flags);
u32 __stdcall DestroyMenu(u32 menu);
u32 __stdcall GetMenu(u32 window);
u32 __stdcall GetMenuItemCount(u32 menu);
u32 __stdcall GetMenuItemID(u32 menu, int position);
u32 __stdcall GetSubMenu(u32 menu, int position);
u32 __stdcall GetSystemMenu(u32 window, int revert);

#define WS_OVERLAPPED_CAPTION 0x00C80000 /* WS_CAPTION | WS_SYSMENU */
#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WM_PAINT 0x000F
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_UNINITMENUPOPUP 0x0125
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define SC_MOUSEMENU 0xF090
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_UPDATENOW 0x0100
#define RDW_FRAME 0x0400
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
/* Turns a resource number into the name argument, the integer form of a resource name. */
#define RES(n) ((const char*)(n))

/* Set once in start before the window exists and read by menu_name inside the procedure; the
   levels below deep are found afresh on each call. */
static u32 bar, file, options, level, deep;
static int quit_mode;
static u32 brush;

/* Known handles first; otherwise walks the first-item submenus below deep, at most eight levels,
   naming level n "deepn", so the submenu two steps below deep gives "deep2". The text sits in one
   static buffer rewritten on each match, so it must be printed before the next call, as menu_line
   does. */
static const char* menu_name(u32 menu) {
    if (menu == bar) return "bar";
    if (menu == file) return "file";
    if (menu == options) return "options";
    if (menu == level) return "level";
    if (menu == deep) return "deep";
    u32 m = deep;
    /* The walk also stops when GetSubMenu answers 0, and a menu not found in the chain is "other". */
    for (int depth = 1; depth <= 8 && m; ++depth) {
        m = GetSubMenu(m, 0);
        if (menu == m) {
            static char text[] = "deep0";
            text[4] = (char)('0' + depth);
            return text;
        }
    }
    return "other";
}

static void menu_line(const char* label, u32 value, u32 menu) {
    put(label);
    put(" ");
    put_hex(value);
    put(" ");
    put(menu_name(menu));
    put("\n");
}

/* Menu messages are printed and answered 0; every other message, including the clicks that open
   the menus, goes to DefWindowProc, whose menu tracking sends those notifications. */
static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    switch (message) {
    case WM_ENTERMENULOOP: put("entermenuloop\n"); return 0;
    case WM_EXITMENULOOP: put("exitmenuloop\n"); return 0;
    case WM_INITMENU:
        menu_line("initmenu", 0, wparam);
        /* WM_QUIT 42 is posted while the menu is opening, and the loop in start must still receive
           it to print it and exit with 42. */
        if (quit_mode) PostQuitMessage(42);
        return 0;
    /* wParam is the popup menu; lParam, printed as the value, holds its position in the low word. */
    case WM_INITMENUPOPUP: menu_line("initmenupopup", lparam, wparam); return 0;
    case WM_UNINITMENUPOPUP: menu_line("uninitmenupopup", 0, wparam); return 0;
    /* Here the menu arrives in lParam, while wParam carries the item and its flags. */
    case WM_MENUSELECT: menu_line("menuselect", wparam, lparam); return 0;
    case WM_COMMAND:
        put("command ");
        put_hex(wparam);
        put("\n");
        /* Only command 102 ends the loop, with quit code 0. */
        if (wparam == 102) PostQuitMessage(0);
        return 0;
    /* BeginPaint and EndPaint validate the update region so the message is not sent again; the 640
       x 480 fill is larger than any client here and is clipped to the paint area. */
    case WM_PAINT: {
        paintstruct_t ps;
        const u32 hdc = BeginPaint(window, &ps);
        const rect_t all = {0, 0, 640, 480};
        FillRect(hdc, &all, brush);
        EndPaint(window, &ps);
        return 0;
    }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

/* A substring test, not a word match, so "quitting" counts too; with s = "prog quit", the match is
   found at offset 5 once all four letters agree. */
static int has_word(const char* s, const char* word) {
    for (; *s; ++s) {
        int i = 0;
        while (word[i] && s[i] == word[i]) ++i;
        if (!word[i]) return 1;
    }
    return 0;
}

/* The call's result and the last error it left (set to 0 before). */
#define CHECK(label, call)                      \
    do {                                        \
        SetLastError(0);                        \
        const u32 result_ = (u32)(call);        \
        line(label, result_, GetLastError(), 0); \
    } while (0)

static void check_items(void) {
    CHECK("bar_count", GetMenuItemCount(bar));
    CHECK("file_count", GetMenuItemCount(file));
    CHECK("options_count", GetMenuItemCount(options));
    CHECK("open_id", GetMenuItemID(file, 0));
    CHECK("separator_id", GetMenuItemID(file, 1));
    CHECK("popup_id", GetMenuItemID(bar, 0));
    CHECK("past_end_id", GetMenuItemID(file, 3));
    CHECK("hard_id", GetMenuItemID(level, 1));
    CHECK("no_submenu", GetSubMenu(file, 0));
    /* Descends eight levels through the first item of each submenu below deep, the chain menu_name
       walks, and asks for the ID of the first item of the last. */
    CHECK("deep_id", GetMenuItemID(GetSubMenu(GetSubMenu(GetSubMenu(GetSubMenu(GetSubMenu(GetSubMenu(
                                       GetSubMenu(GetSubMenu(deep, 0), 0), 0), 0), 0), 0), 0), 0), 0));
    /* By command through two levels of submenus, then by position. */
    CHECK("check_easy", CheckMenuItem(bar, 211, MF_CHECKED));
    CHECK("uncheck_easy", CheckMenuItem(bar, 211, 0));
    CHECK("check_sound", CheckMenuItem(bar, 201, MF_CHECKED | MF_GRAYED));
    /* Command 999 is not in the tree, and later 0x1234 is no menu handle. */
    CHECK("check_missing", CheckMenuItem(bar, 999, MF_CHECKED));
    CHECK("enable_grayed", EnableMenuItem(bar, 202, MF_ENABLED));
    /* These two go by position: index 1 of options, then index 4 in enable_past_end. */
    CHECK("gray_again", EnableMenuItem(options, 1, MF_BYPOSITION | MF_GRAYED));
    CHECK("enable_disabled_bits", EnableMenuItem(bar, 203, 2));
    CHECK("enable_past_end", EnableMenuItem(options, 4, MF_BYPOSITION));
    CHECK("check_bad_menu", CheckMenuItem(0x1234, 0, 0));
    line("missing_resource", LoadMenuA(0, RES(999)), 0, 0);
}

/* a and b are separate copies of resource 100, so changing them leaves bar alone. */
static void check_append_and_destroy(u32 window) {
    const u32 a = LoadMenuA(0, RES(100));
    const u32 b = LoadMenuA(0, RES(100));
    CHECK("append_string", AppendMenuA(a, MF_STRING, 500, "Extra"));
    CHECK("append_count", GetMenuItemCount(a));
    /* The appended item is read back at position 4. */
    CHECK("append_extra_id", GetMenuItemID(a, 4));
    /* Flag 0x800 with no text adds the separator the check's name gives. */
    CHECK("append_separator", AppendMenuA(a, 0x800, 0, 0));
    /* a into itself would make a cycle and the window handle is no menu; once b is inside a,
       putting a into b or into b's level submenu would close a cycle as well. */
    CHECK("append_self", AppendMenuA(a, MF_POPUP, a, "self"));
    CHECK("append_window", AppendMenuA(a, MF_POPUP, window, "window"));
    CHECK("append_b", AppendMenuA(a, MF_POPUP, b, "b"));
    CHECK("append_cycle", AppendMenuA(b, MF_POPUP, a, "a"));
    CHECK("append_deep_cycle", AppendMenuA(GetSubMenu(GetSubMenu(b, 1), 3), MF_POPUP, a, "a"));
    CHECK("append_bad_menu", AppendMenuA(0x1234, MF_STRING, 1, "x"));
    /* Counts only the appends that took. */
    CHECK("count_after", GetMenuItemCount(a));
    /* Taken before a is destroyed, because b is reachable only as long as it exists. */
    const u32 b_level = GetSubMenu(GetSubMenu(b, 1), 3);
    /* DestroyMenu also destroys submenus, so b, appended into a, goes with it, and so does b's
       level; the reads and the later destroys then meet handles already gone. */
    CHECK("destroy_a", DestroyMenu(a));
    CHECK("a_gone", GetMenuItemCount(a));
    CHECK("b_gone", GetMenuItemCount(b));
    CHECK("b_level_gone", GetMenuItemCount(b_level));
    CHECK("destroy_again", DestroyMenu(a));
    CHECK("destroy_b", DestroyMenu(b));

    /* Resource 200 is the 64 KB MENU resource of zeros. */
    const u32 zeros = LoadMenuA(0, RES(200));
    CHECK("zeros_count", GetMenuItemCount(zeros));
    CHECK("zeros_first_id", GetMenuItemID(zeros, 0));
    CHECK("destroy_zeros", DestroyMenu(zeros));
}

void start(void) {
    /* Read first, because quit mode skips the checks that would otherwise print lines before the
       window. */
    quit_mode = has_word(GetCommandLineA(), "quit");
    void* instance = GetModuleHandleA(0);
    /* Used by every WM_PAINT, so it is made before any window exists. */
    brush = CreateSolidBrush(0x00406040);
    wndclass_t c = {0, (void*)procedure, 0, 0, (u32)instance, 0, 0, 0, 0, "MenuTest"};
    RegisterClassA(&c);

    /* Handles into bar's tree, kept for menu_name: deep is position 3 of the bar and level is
       position 3 of options. */
    bar = LoadMenuA(instance, RES(100));
    file = GetSubMenu(bar, 0);
    options = GetSubMenu(bar, 1);
    level = GetSubMenu(options, 3);
    deep = GetSubMenu(bar, 3);
    if (!quit_mode) check_items();

    /* Passing bar as the menu argument makes it the window's menu bar, which window_menu compares
       by handle. */
    const u32 window = CreateWindowExA(0, "MenuTest", "Menus", WS_OVERLAPPED_CAPTION | WS_VISIBLE, 100, 50, 300,
                                       200, 0, bar, instance, 0);
    line("window_menu", GetMenu(window) == bar, 0, 0);
    CHECK("bad_window_menu", GetMenu(0x1234));
    CHECK("system_menu_revert", GetSystemMenu(window, 1));
    const u32 plain = CreateWindowExA(0, "MenuTest", "Plain", WS_POPUP, 0, 0, 10, 10, 0, 0, instance, 0);
    /* plain has no menu, so this shows what SC_MOUSEMENU answers without one. */
    CHECK("no_menu_track", SendMessageA(plain, WM_SYSCOMMAND, SC_MOUSEMENU, 0));
    if (!quit_mode) check_append_and_destroy(window);

    /* The frame with its menu bar is painted now, before any click. */
    RedrawWindow(window, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
    put("ready\n");
    msg_t m;
    int got;
    /* GetMessageA answers 0 on WM_QUIT and -1 on failure; both end the loop, and got tells them
       apart in the quit line. */
    while ((got = GetMessageA(&m, 0, 0, 0)) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    /* After WM_QUIT, m.wparam holds the quit code: 0 from command 102, 42 in quit mode, and the
       process exits with it. */
    line("quit", m.wparam, (u32)got, 0);
    ExitProcess(m.wparam);
}
