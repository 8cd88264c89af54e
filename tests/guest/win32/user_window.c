/* The first window program: a class, an overlapped window with a child, a
   GetMessage/DispatchMessage loop with a 100 ms timer, and the end through
   DestroyWindow and PostQuitMessage(3), whose code becomes the exit code.
   The window procedure writes every message it gets, one a line:
   "window message wParam lParam" in upper-case hexadecimal, the windows
   named "main" and "child" (a value equal to a window's handle is named
   too), and "*" for an lParam that points at a structure on the stack.
   With the argument "dblclk" the class has CS_DBLCLKS, for a run with
   scripted clicks. */
#include "user_guest.h"

void* __stdcall GetModuleHandleA(const char* name);

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x, int y,
                              int width, int height, u32 parent, u32 menu, void* instance, void* parameter);
int __stdcall DestroyWindow(u32 window);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* message);
u32 __stdcall DispatchMessageA(const msg_t* message);
void __stdcall PostQuitMessage(int code);
u32 __stdcall SetTimer(u32 window, u32 id, u32 elapse, void* procedure);

#define CS_DBLCLKS 0x8
#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000
#define CW_USEDEFAULT 0x80000000
#define WM_CREATE 0x01
#define WM_DESTROY 0x02
#define WM_GETMINMAXINFO 0x24
#define WM_NCCREATE 0x81
#define WM_NCCALCSIZE 0x83
#define WM_TIMER 0x113

static u32 main_window, child_window;
/* The window being created: its name, and its handle as its first message
   gives it, before CreateWindowExA has returned it. */
static const char* creating;
static u32 new_window;
static int timers;

static void put_name(u32 value) {
    if (value && value == main_window)
        put("main");
    else if (value && value == child_window)
        put("child");
    else if (value && value == new_window)
        put(creating);
    else
        put_hex(value);
}

static void put_value(u32 value) {
    put(" ");
    put_name(value);
}

static int points_at_structure(u32 message) {
    return message == WM_CREATE || message == WM_GETMINMAXINFO || message == WM_NCCREATE ||
           message == WM_NCCALCSIZE;
}

static u32 __stdcall log_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (window != main_window && window != child_window && !new_window) new_window = window;
    put_name(window);
    put(" ");
    put_hex(message);
    put_value(wparam);
    if (points_at_structure(message))
        put(" *");
    else
        put_value(lparam);
    put("\n");
    if (message == WM_TIMER && ++timers == 5) DestroyWindow(window);
    if (message == WM_DESTROY && window == main_window) PostQuitMessage(3);
    return DefWindowProcA(window, message, wparam, lparam);
}

static int has_argument(const char* word) {
    const char* p = GetCommandLineA();
    for (; *p; ++p) {
        const char* a = p;
        const char* b = word;
        while (*b && *a == *b) ++a, ++b;
        if (!*b && (*a == 0 || *a == ' ')) return 1;
    }
    return 0;
}

void start(void) {
    void* instance = GetModuleHandleA(0);
    wndclass_t c = {0};
    c.style = has_argument("dblclk") ? CS_DBLCLKS : 0;
    c.procedure = (void*)log_procedure;
    c.instance = (u32)instance;
    c.class_name = "UserWindow";
    if (!RegisterClassA(&c)) {
        put("register failed\n");
        ExitProcess(1);
    }
    creating = "main";
    main_window = CreateWindowExA(0, "UserWindow", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, (int)CW_USEDEFAULT, 0,
                                  (int)CW_USEDEFAULT, 0, 0, 0, instance, 0);
    new_window = 0;
    put("created main\n");
    creating = "child";
    child_window = CreateWindowExA(0, "UserWindow", "Child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, main_window,
                                   7, instance, 0);
    new_window = 0;
    put("created child\n");
    put("timer");
    put_value(SetTimer(main_window, 1, 100, 0));
    put("\n");
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    put("quit");
    put_value(m.wparam);
    put("\n");
    ExitProcess(m.wparam);
}
