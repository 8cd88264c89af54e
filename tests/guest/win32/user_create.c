/* USER32's window creation and destruction through win-run: a class whose
   procedure logs every message it receives ("msg", the window's name, the
   message's name, wParam and, where it says something stable, lParam; a
   window handle in lParam is shown by the window's name), then a top-level
   window, a window it owns and a visible child, destroyed together. Other
   lines are "name value ...", values in upper-case hexadecimal, the last
   error after a result of 0. The procedure answers 1 to WM_NCCREATE and 0
   to everything else. */
#include "user_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

typedef struct {
    u32 parameter, instance, menu, parent;
    int cy, cx, y, x;
    u32 style;
    const char* name;
    const char* class_name;
    u32 extended_style;
} createstruct_t;

typedef struct {
    int left, top, right, bottom;
} rect_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
int __stdcall DestroyWindow(u32 window);
int __stdcall GetWindowRect(u32 window, rect_t* r);

#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000
#define CW_USEDEFAULT ((int)0x80000000)

/* The windows by name, as the procedure learns their handles: a window is
   named after the creation in progress when it first shows up. */
static const char* window_names[4] = {"top", "owned", "child", "?"};
static u32 handles[4];
static int creating;

static const char* name_of(u32 window) {
    for (int i = 0; i < 3; ++i)
        if (handles[i] == window) return window_names[i];
    if (creating < 3 && !handles[creating]) {
        handles[creating] = window;
        return window_names[creating];
    }
    return window_names[3];
}

static const char* message_name(u32 message) {
    switch (message) {
    case 0x0001: return "WM_CREATE";
    case 0x0002: return "WM_DESTROY";
    case 0x0003: return "WM_MOVE";
    case 0x0005: return "WM_SIZE";
    case 0x0024: return "WM_GETMINMAXINFO";
    case 0x0081: return "WM_NCCREATE";
    case 0x0082: return "WM_NCDESTROY";
    case 0x0083: return "WM_NCCALCSIZE";
    case 0x0210: return "WM_PARENTNOTIFY";
    default: return "other";
    }
}

static void put_word(u32 value) {
    put(" ");
    put_hex(value);
}

static u32 __stdcall logging_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    put("msg ");
    put(name_of(window));
    put(" ");
    put(message_name(message));
    if (message == 0x0081 || message == 0x0001) {
        /* The CREATESTRUCT: place, size, style and the title's text. */
        const createstruct_t* cs = (const createstruct_t*)lparam;
        put_word((u32)cs->x);
        put_word((u32)cs->y);
        put_word((u32)cs->cx);
        put_word((u32)cs->cy);
        put_word(cs->style);
        put(" ");
        put(cs->name);
    } else if (message == 0x0210) {
        put_word(wparam);
        put(" ");
        put(name_of(lparam));
    } else if (message == 0x0005 || message == 0x0003) {
        put_word(wparam);
        put_word(lparam);
    }
    put("\n");
    return message == 0x0081 ? 1 : 0;
}

static void result_line(const char* name, u32 result) {
    put(name);
    put_word(result);
    if (!result) put_word(GetLastError());
    put("\n");
}

static void rect_line(const char* name, u32 window) {
    rect_t r = {0, 0, 0, 0};
    put(name);
    put_word((u32)GetWindowRect(window, &r));
    put_word((u32)r.left);
    put_word((u32)r.top);
    put_word((u32)r.right);
    put_word((u32)r.bottom);
    put("\n");
}

void start(void) {
    wndclass_t c = {0, (void*)logging_procedure, 0, 0, 0x400000, 0, 0, 0, 0, "Logged"};
    result_line("register", RegisterClassA(&c) != 0);

    creating = 0;
    const u32 top = CreateWindowExA(0, "Logged", "Top", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0,
                                    0, 0x400000, 0);
    result_line("create_top", top == handles[0] && top != 0);
    rect_line("top_rect", top);

    creating = 1;
    const u32 owned = CreateWindowExA(0, "Logged", "Owned", WS_POPUP, 50, 60, 70, 80, top, 0, 0x400000, 0);
    result_line("create_owned", owned == handles[1] && owned != 0);

    creating = 2;
    const u32 child =
        CreateWindowExA(0, "Logged", "Child", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top, 5, 0x400000, 0);
    result_line("create_child", child == handles[2] && child != 0);

    creating = 3;
    SetLastError(0);
    result_line("create_unknown_class",
                CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0x400000, 0));
    SetLastError(0);
    result_line("create_child_without_parent",
                CreateWindowExA(0, "Logged", "", WS_CHILD, 0, 0, 10, 10, 0, 0, 0x400000, 0));

    put("destroying\n");
    result_line("destroy_top", (u32)DestroyWindow(top));
    SetLastError(0);
    result_line("destroy_again", (u32)DestroyWindow(top));
    SetLastError(0);
    result_line("destroy_child_gone", (u32)DestroyWindow(child));
    ExitProcess(0);
}
