/* USER32's window longs, properties, titles and window lookup through
   win-run: a class with eight extra bytes whose procedure keeps each
   window's title itself (WM_GETTEXT, WM_SETTEXT, WM_GETTEXTLENGTH) and logs
   the style-change messages with their STYLESTRUCT; a visible top-level
   window "Large" with a visible child "Alpha" (id 5) and a hidden child
   "Beta" (id 6). Each check prints "name result last-error [text]" in
   upper-case hexadecimal, the last error cleared before the call; windows
   in results are compared with the handles CreateWindowEx gave (1 when
   equal). */
#include "user_guest.h"

/* Creates three windows of one class, then runs window longs, properties, titles and lookups
   against them and prints each outcome through CHECK or line. The class procedure never calls
   DefWindowProc: it answers the text messages from a four-slot table that title_of fills as
   windows first reach it, and it may rewrite a pending style through the veto flag. enumerate
   gathers the windows EnumChildWindows reports into a small array. The order in start matters,
   because the title, style and property state each group sets is what later checks read, and
   destroying the top window last lets the final checks probe handles that are gone. */
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall GetCurrentThreadId(void);
u32 __stdcall GetCurrentProcessId(void);

/* Laid out as CREATESTRUCTA; WM_NCCREATE's lParam points at one, and only name is read, to seed
   the kept title. */
typedef struct {
    u32 parameter, instance, menu, parent;
    int cy, cx, y, x;
    u32 style;
    const char* name;
    const char* class_name;
    u32 extended_style;
} createstruct_t;

/* Passed by value to WindowFromPoint, as POINT is, in screen coordinates. */
typedef struct {
    int x, y;
} point_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
int __stdcall DestroyWindow(u32 window);
u32 __stdcall GetWindowLongA(u32 window, int offset);
u32 __stdcall SetWindowLongA(u32 window, int offset, u32 value);
int __stdcall SetPropA(u32 window, const char* name, u32 value);
u32 __stdcall GetPropA(u32 window, const char* name);
u32 __stdcall GetPropW(u32 window, const u16* name);
u32 __stdcall RemovePropA(u32 window, const char* name);
int __stdcall GetWindowTextA(u32 window, char* buffer, int size);
int __stdcall GetWindowTextLengthA(u32 window);
int __stdcall SetWindowTextA(u32 window, const char* text);
u32 __stdcall GetWindowThreadProcessId(u32 window, u32* process_id);
u32 __stdcall FindWindowA(const char* class_name, const char* title);
u32 __stdcall FindWindowExA(u32 parent, u32 after, const char* class_name, const char* title);
int __stdcall EnumChildWindows(u32 parent, void* callback, u32 parameter);
u32 __stdcall GetWindow(u32 window, u32 command);
u32 __stdcall GetParent(u32 window);
int __stdcall IsChild(u32 parent, u32 window);
int __stdcall IsWindow(u32 window);
int __stdcall IsWindowVisible(u32 window);
u32 __stdcall GetDesktopWindow(void);
u32 __stdcall WindowFromPoint(point_t p);

#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000

/* Each window's title, kept by the procedure. */
#define WINDOWS 4
/* Parallel arrays: handles[i] is the window whose title is titles[i], and zero marks a free slot. */
static u32 handles[WINDOWS];
static char titles[WINDOWS][32];
/* When set, WM_STYLECHANGING copies the old style over the new one, so the pending change asks for
   the style already in place. */
static int veto;

/* Finds the window's slot, else claims the first free one; slots are never freed, so once all four
   are taken every further window gets the last slot's title, shared with that slot's owner.
   Windows take slots in the order they first send a message. */
static char* title_of(u32 window) {
    for (int i = 0; i < WINDOWS; ++i)
        if (handles[i] == window) return titles[i];
    for (int i = 0; i < WINDOWS; ++i)
        if (!handles[i]) {
            handles[i] = window;
            return titles[i];
        }
    return titles[WINDOWS - 1];
}

/* Copies at most size - 1 characters and always writes a terminator; with size 5 and the title
   "Large" it leaves "Larg", so WM_GETTEXT answers 4. */
static void copy(char* to, const char* from, u32 size) {
    u32 i = 0;
    for (; from[i] && i + 1 < size; ++i) to[i] = from[i];
    to[i] = 0;
}

/* Answers 0 to every message it does not handle, without DefWindowProc, so titles hold the only
   copy of each title; WM_NCCREATE must answer 1 or CreateWindowEx fails. */
static u32 __stdcall keeping_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    char* title = title_of(window);
    switch (message) {
    case 0x0081: /* WM_NCCREATE */
        copy(title, ((const createstruct_t*)lparam)->name, 32);
        return 1;
    case 0x000C: /* WM_SETTEXT */
        copy(title, (const char*)lparam, 32);
        return 1;
    case 0x000D: /* WM_GETTEXT */
        /* wParam is the caller's buffer size, and the answer is the length of what was copied, not
           of the whole title. */
        copy((char*)lparam, title, wparam);
        return text_length((const char*)lparam);
    case 0x000E: /* WM_GETTEXTLENGTH */
        return text_length(title);
    case 0x007C:   /* WM_STYLECHANGING */
    case 0x007D: { /* WM_STYLECHANGED */
        /* lParam points at a STYLESTRUCT: style[0] is the old style and style[1] the new one,
           while wParam tells which style is changing. */
        u32* style = (u32*)lparam;
        put(message == 0x007C ? "msg WM_STYLECHANGING " : "msg WM_STYLECHANGED ");
        put_hex(wparam);
        put(" ");
        put_hex(style[0]);
        put(" ");
        put_hex(style[1]);
        put("\n");
        /* Only the changing message is given the chance to alter the new style before it is
           stored; the changed message merely logs the result. */
        if (message == 0x007C && veto) style[1] = style[0];
        return 0;
    }
    }
    return 0;
}

/* Past eight windows nothing more is recorded and the count stays at 8. */
static u32 enumerated[8];
static u32 enumerated_count;

/* Answers nonzero only for parameter 0x77, so with 0x77 every child is visited and with 0 the walk
   stops after the first, leaving enumerated_count at 1. */
static int __stdcall enumerate(u32 window, u32 parameter) {
    if (enumerated_count < 8) enumerated[enumerated_count++] = window;
    return parameter == 0x77;
}

/* Clears the last error, evaluates the expression once and prints its value with the error left
   afterwards; where the expression holds several calls, the error is what they left together. */
#define CHECK(name, expression)                                                                                      \
    do {                                                                                                             \
        SetLastError(0);                                                                                             \
        const u32 value_ = (u32)(expression);                                                                        \
        line(name, value_, GetLastError(), 0);                                                                       \
    } while (0)

void start(void) {
    /* window_extra 8 gives eight extra bytes per window, which the offset checks below probe from
       inside and past the end. */
    wndclass_t c = {0, (void*)keeping_procedure, 0, 8, 0x400000, 0, 0, 0, 0, "Looked"};
    CHECK("register", RegisterClassA(&c) != 0);
    const u32 top = CreateWindowExA(0, "Looked", "Large", WS_POPUP | WS_VISIBLE, 10, 20, 200, 150, 0, 0, 0x400000, 0);
    /* A child's menu argument is its id, so Alpha's id is 5 and Beta's 6, which long_id reads
       back. */
    const u32 alpha = CreateWindowExA(0, "Looked", "Alpha", WS_CHILD | WS_VISIBLE, 5, 6, 30, 40, top, 5, 0x400000, 0);
    const u32 beta = CreateWindowExA(0, "Looked", "Beta", WS_CHILD, 50, 6, 30, 40, top, 6, 0x400000, 0);
    CHECK("created", top && alpha && beta);

    /* Window longs. */
    CHECK("long_style", GetWindowLongA(top, -16));
    CHECK("long_id", GetWindowLongA(alpha, -12));
    CHECK("long_instance", GetWindowLongA(alpha, -6));
    CHECK("long_hwndparent", GetWindowLongA(alpha, -8));
    CHECK("long_procedure", GetWindowLongA(top, -4) == (u32)keeping_procedure);
    /* The value is written at -21 and read at -24, so the read shows whether the two offsets reach
       the same long. */
    CHECK("set_user", SetWindowLongA(top, -21, 0x1234));
    CHECK("long_user_at_24", GetWindowLongA(top, -24));
    /* Offset 4 is the last long that fits in the eight extra bytes; offset 6 overlaps its upper
       half and two bytes beyond the area, and 8 starts past it altogether. */
    CHECK("set_extra", SetWindowLongA(top, 4, 0xBEEF));
    CHECK("long_extra_at_6", GetWindowLongA(top, 6));
    CHECK("long_past_area", GetWindowLongA(top, 8));
    CHECK("set_past_area", SetWindowLongA(top, 8, 1));
    /* Each style change runs WM_STYLECHANGING and WM_STYLECHANGED through the procedure, so its
       msg lines appear among these check lines. */
    CHECK("set_style_0", SetWindowLongA(top, -16, 0));
    CHECK("long_style", GetWindowLongA(top, -16));
    CHECK("set_style_back", SetWindowLongA(top, -16, WS_POPUP | WS_VISIBLE));
    /* veto is set around this one call only, so the later style changes go through unaltered. */
    veto = 1;
    CHECK("set_style_vetoed", SetWindowLongA(top, -16, 0));
    veto = 0;
    /* 0x94000000 is WS_POPUP | WS_VISIBLE with bit 0x04000000 added; the read after it shows the
       style then stored. */
    CHECK("set_style_same", SetWindowLongA(top, -16, 0x94000000));
    CHECK("long_style", GetWindowLongA(top, -16));

    /* Properties. */
    static const u16 wide_foo[] = {'F', 'o', 'o', 0};
    CHECK("set_prop", SetPropA(top, "Foo", 7));
    /* The same name is asked for through the wide form and in another letter case, to see whether
       each finds the value set under "Foo". */
    CHECK("get_prop_wide", GetPropW(top, wide_foo));
    CHECK("get_prop_other_case", GetPropA(top, "foo"));
    /* A small integer passed as the name is an atom, not text; the next call asks for the same
       property by the text "#49153". */
    CHECK("set_prop_atom", SetPropA(top, (const char*)49153, 9));
    CHECK("get_prop_atom_text", GetPropA(top, "#49153"));
    CHECK("remove_prop", RemovePropA(top, "Foo"));
    CHECK("get_prop_removed", GetPropA(top, "Foo"));

    /* Titles. */
    char buffer[64];
    /* Size 5 leaves room for four characters and the terminator; line prints the buffer after the
       count. */
    SetLastError(0);
    u32 n = (u32)GetWindowTextA(top, buffer, 5);
    line("text_size_5", n, GetLastError(), buffer);
    SetLastError(0);
    n = (u32)GetWindowTextA(top, buffer, 64);
    line("text", n, GetLastError(), buffer);
    CHECK("set_text", SetWindowTextA(top, "Small"));
    SetLastError(0);
    n = (u32)GetWindowTextA(top, buffer, 64);
    line("text", n, GetLastError(), buffer);
    CHECK("text_length", GetWindowTextLengthA(top));
    /* The desktop belongs to another process and has no caption. */
    buffer[0] = '#';
    buffer[1] = 0;
    SetLastError(0);
    n = (u32)GetWindowTextA(GetDesktopWindow(), buffer, 64);
    line("desktop_text", n, GetLastError(), buffer);
    u32 process_id = 0;
    /* The thread id is the result and the process id arrives through the out parameter, checked on
       the next line. */
    CHECK("thread_of_window", GetWindowThreadProcessId(top, &process_id) == GetCurrentThreadId());
    CHECK("process_of_window", process_id == GetCurrentProcessId());

    /* Lookup. */
    CHECK("find_class", FindWindowA("looked", "Nothing") == top);
    CHECK("find_title", FindWindowA(0, "Small") == top);
    CHECK("find_unknown_class", FindWindowA("NoSuchClass", 0));
    CHECK("find_child_title", FindWindowA(0, "Alpha"));
    /* Each result is fed back as the after window, so the three calls walk the children of top and
       then run past the last. */
    u32 found = FindWindowExA(top, 0, "Looked", 0);
    CHECK("find_ex_first", found == alpha);
    found = FindWindowExA(top, found, "Looked", 0);
    CHECK("find_ex_next", found == beta);
    CHECK("find_ex_end", FindWindowExA(top, found, "Looked", 0));
    CHECK("find_ex_title", FindWindowExA(top, 0, 0, "Beta") == beta);
    /* The after window beta is a child of top, not of alpha. */
    CHECK("find_ex_foreign_after", FindWindowExA(alpha, beta, 0, 0));
    CHECK("enum_children", EnumChildWindows(top, (void*)enumerate, 0x77));
    CHECK("enum_order", enumerated_count == 2 && enumerated[0] == alpha && enumerated[1] == beta);
    /* Reset so that enum_stopped_count counts only the walk that stops. */
    enumerated_count = 0;
    CHECK("enum_stopped", EnumChildWindows(top, (void*)enumerate, 0));
    CHECK("enum_stopped_count", enumerated_count);
    CHECK("enum_no_parent", EnumChildWindows(0, (void*)enumerate, 0x77));
    /* Commands 5, 2, 3 and 4 ask for the first child, the next and previous sibling and the owner;
       7 is passed as it stands. */
    CHECK("gw_child", GetWindow(top, 5) == alpha);
    CHECK("gw_next", GetWindow(alpha, 2) == beta);
    CHECK("gw_prev", GetWindow(beta, 3) == alpha);
    CHECK("gw_owner_of_child", GetWindow(alpha, 4));
    CHECK("gw_7", GetWindow(top, 7));
    CHECK("parent", GetParent(alpha) == top);
    CHECK("is_child", IsChild(top, alpha));
    CHECK("is_child_reversed", IsChild(alpha, top));
    CHECK("desktop_is_ancestor", IsChild(GetDesktopWindow(), top));
    CHECK("is_window", IsWindow(alpha));
    CHECK("visible_alpha", IsWindowVisible(alpha));
    CHECK("visible_beta", IsWindowVisible(beta));
    /* The top window has no frame style, so its client starts at its screen corner (10, 20); Alpha
       then covers x 15 to 44 and y 26 to 65, which holds (17, 28). */
    point_t p = {17, 28};
    CHECK("point_alpha", WindowFromPoint(p) == alpha);
    /* At x 70 the point lies in Beta's rectangle, x 60 to 89, but Beta is hidden, so top is
       expected there. */
    p.x = 70;
    CHECK("point_hidden_beta", WindowFromPoint(p) == top);

    /* Destroying top destroys its children too, so the checks after it probe the stale handles of
       both. */
    CHECK("destroy", DestroyWindow(top));
    CHECK("is_window_gone", IsWindow(alpha));
    CHECK("long_gone", GetWindowLongA(top, -16));
    CHECK("prop_gone", GetPropA(top, "Foo"));
    ExitProcess(0);
}
