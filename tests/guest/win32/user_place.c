/* Showing, moving, sizing, activation, focus, capture and enabling as a
   program sees them: two hidden pop-ups A at (10, 10) and B at (300, 10),
   200 x 150, whose procedure writes down the placement, activation, focus,
   capture and enabling messages it gets (answering them itself, so that no
   default handling adds to them). Each step compares what it heard with
   the order worked out by hand from the Windows rules and prints
   "ok <step>" or "bad <step>" with both lists; the exit code is the number
   of bad steps.

   An entry is "<window> <message> <wParam> <lParam>" with A, B or 0 for a
   window handle (D the desktop) and T for a thread id; for WM_WINDOWPOSCHANGING/CHANGED the WINDOWPOS flags
   and insert-after window take the places of wParam and lParam; numbers are in hexadecimal. SWP_NOSIZE 1,
   SWP_NOMOVE 2, SWP_NOZORDER 4, SWP_NOACTIVATE 10h, SWP_SHOWWINDOW 40h, SWP_HIDEWINDOW 80h; ShowWindow adds
   1804h to its WM_WINDOWPOSCHANGED; WA_ACTIVE 1. */
#include "user_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

typedef struct {
    int left, top, right, bottom;
} rect_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance,
                              void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall DestroyWindow(u32 window);
int __stdcall ShowWindow(u32 window, int command);
int __stdcall SetWindowPos(u32 window, u32 after, int x, int y, int cx, int cy, u32 flags);
int __stdcall MoveWindow(u32 window, int x, int y, int cx, int cy, int repaint);
u32 __stdcall SetActiveWindow(u32 window);
u32 __stdcall GetActiveWindow(void);
u32 __stdcall GetForegroundWindow(void);
u32 __stdcall SetFocus(u32 window);
u32 __stdcall GetFocus(void);
u32 __stdcall SetCapture(u32 window);
int __stdcall ReleaseCapture(void);
u32 __stdcall GetCapture(void);
int __stdcall EnableWindow(u32 window, int enable);
int __stdcall IsWindowEnabled(u32 window);
u32 __stdcall BeginDeferWindowPos(int count);
u32 __stdcall DeferWindowPos(u32 list, u32 window, u32 after, int x, int y, int cx, int cy, u32 flags);
int __stdcall EndDeferWindowPos(u32 list);
int __stdcall GetWindowRect(u32 window, rect_t* r);
u32 __stdcall GetDesktopWindow(void);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
u32 __stdcall DispatchMessageA(const msg_t* message);
void __stdcall PostQuitMessage(int code);

#define WS_POPUP 0x80000000

static u32 a, b, desktop;
static char heard[4096];
static u32 heard_length;
static int failures;

static void add(const char* s) {
    while (*s && heard_length + 1 < sizeof heard)
        heard[heard_length++] = *s++;
    heard[heard_length] = 0;
}

static void add_hex(u32 value) {
    char text[9];
    int i = 8;
    text[i] = 0;
    do {
        text[--i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value);
    add(text + i);
}

static void add_window(u32 value) {
    if (value == a && a)
        add("A");
    else if (value == b && b)
        add("B");
    else if (value == desktop && desktop)
        add("D");
    else
        add_hex(value);
}

static const char* message_name(u32 message) {
    switch (message) {
    case 0x03: return "MOVE";
    case 0x05: return "SIZE";
    case 0x06: return "ACTIVATE";
    case 0x07: return "SETFOCUS";
    case 0x08: return "KILLFOCUS";
    case 0x0A: return "ENABLE";
    case 0x18: return "SHOWWINDOW";
    case 0x1C: return "ACTIVATEAPP";
    case 0x1F: return "CANCELMODE";
    case 0x46: return "POSCHANGING";
    case 0x47: return "POSCHANGED";
    case 0x86: return "NCACTIVATE";
    case 0x215: return "CAPTURECHANGED";
    case 0x30F: return "QUERYNEWPALETTE";
    }
    return 0;
}

static void step(const char* name, const char* expected);

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    /* WM_MOUSEACTIVATE: MA_ACTIVATE. */
    if (message == 0x21) return 1;
    /* The scripted click's release on B ends the program. */
    if (message == 0x202 && window == b) {
        step("click B",
             "A NCACTIVATE 0 B;A ACTIVATE 0 B;A POSCHANGING 13 B;B POSCHANGING 3 0;"
             "B QUERYNEWPALETTE 0 0;B NCACTIVATE 1 A;B ACTIVATE 2 A;A KILLFOCUS B 0;B SETFOCUS A 0");
        PostQuitMessage(0);
        return 0;
    }
    const char* name = message_name(message);
    if (!name) return DefWindowProcA(window, message, wparam, lparam);
    if (heard_length) add(";");
    add_window(window);
    add(" ");
    add(name);
    add(" ");
    if (message == 0x46 || message == 0x47) {
        const u32* pos = (const u32*)lparam;
        add_hex(pos[6]);
        add(" ");
        add_window(pos[1]);
    } else {
        if (message == 0x07 || message == 0x08)
            add_window(wparam);
        else
            add_hex(wparam);
        add(" ");
        if (message == 0x03 || message == 0x05)
            add_hex(lparam);
        else if (message == 0x1C)
            add(lparam ? "T" : "0");
        else
            add_window(lparam);
    }
    return message == 0x86 ? 1 : 0;
}

static int same(const char* x, const char* y) {
    while (*x && *x == *y)
        ++x, ++y;
    return *x == *y;
}

/* Compares what was heard since the last step with `expected`. */
static void step(const char* name, const char* expected) {
    if (same(heard, expected)) {
        put("ok ");
        put(name);
        put("\n");
    } else {
        ++failures;
        put("bad ");
        put(name);
        put("\n  expected: ");
        put(expected);
        put("\n  heard:    ");
        put(heard);
        put("\n");
    }
    heard_length = 0;
    heard[0] = 0;
}

/* A value the program checks: "ok" or "bad" with both values. */
static void check(const char* name, u32 got, u32 expected) {
    if (got == expected) return;
    ++failures;
    put("bad value ");
    put(name);
    put(": ");
    put_hex(got);
    put(" expected ");
    put_hex(expected);
    put("\n");
}

void start(void) {
    wndclass_t c = {0};
    c.procedure = (void*)procedure;
    c.class_name = "UserPlace";
    if (!RegisterClassA(&c)) {
        put("register failed\n");
        ExitProcess(100);
    }
    desktop = GetDesktopWindow();
    a = CreateWindowExA(0, "UserPlace", "A", WS_POPUP, 10, 10, 200, 150, 0, 0, 0, 0);
    b = CreateWindowExA(0, "UserPlace", "B", WS_POPUP, 300, 10, 200, 150, 0, 0, 0, 0);
    if (!a || !b) {
        put("create failed\n");
        ExitProcess(101);
    }
    heard_length = 0;
    heard[0] = 0;

    /* The program's first activation takes the foreground from the
       desktop's thread, whose active window is the desktop (D) of another
       process: WM_ACTIVATEAPP carries that thread's id (T). */
    check("show A", (u32)ShowWindow(a, 1), 0);
    step("show A", "A SHOWWINDOW 1 0;A POSCHANGING 43 0;A POSCHANGING 3 0;A QUERYNEWPALETTE 0 0;"
                   "A ACTIVATEAPP 1 T;A NCACTIVATE 1 D;A ACTIVATE 1 D;A SETFOCUS 0 0;"
                   "A POSCHANGED 1847 0;A SIZE 0 9600C8;A MOVE 0 A000A");
    check("active", GetActiveWindow(), a);
    check("foreground", GetForegroundWindow(), a);
    check("focus", GetFocus(), a);
    check("show A again", (u32)ShowWindow(a, 5), 1);
    step("show A again", "");

    /* Shown without activation, below A. */
    check("show B", (u32)ShowWindow(b, 8), 0);
    step("show B", "B SHOWWINDOW 1 0;B POSCHANGING 53 A;B POSCHANGED 1857 A;B SIZE 0 9600C8;B MOVE 0 A012C");

    /* SetWindowPos without SWP_NOACTIVATE activates B and brings it to the
       front; nothing moved, so no WM_WINDOWPOSCHANGED. */
    check("activate B", (u32)SetWindowPos(b, 0, 0, 0, 0, 0, 3), 1);
    step("activate B", "B POSCHANGING 3 0;A NCACTIVATE 0 B;A ACTIVATE 0 B;A POSCHANGING 13 B;"
                       "B POSCHANGING 3 0;B QUERYNEWPALETTE 0 0;B NCACTIVATE 1 A;B ACTIVATE 1 A;"
                       "A KILLFOCUS B 0;B SETFOCUS A 0");

    /* Moved and sized: the flags as passed, nothing added. */
    check("move A", (u32)MoveWindow(a, 20, 30, 180, 120, 1), 1);
    step("move A", "A POSCHANGING 14 0;A POSCHANGED 14 0");
    rect_t r = {0};
    GetWindowRect(a, &r);
    check("moved left", (u32)r.left, 20);
    check("moved bottom", (u32)r.bottom, 150);

    /* Deferred: a move of B run at the end; a bad list is refused. */
    const u32 list = BeginDeferWindowPos(1);
    check("defer", DeferWindowPos(list, b, 0, 310, 20, 200, 150, 0x14), list);
    step("deferred", "");
    check("end defer", (u32)EndDeferWindowPos(list), 1);
    step("end defer", "B POSCHANGING 14 0;B POSCHANGED 15 0");
    SetLastError(0);
    check("defer on an ended list", DeferWindowPos(list, b, 0, 0, 0, 0, 0, 0), list);
    check("defer error", GetLastError(), 87);

    /* Capture moves from A to B, then goes. */
    check("capture A", SetCapture(a), 0);
    check("capture B", SetCapture(b), a);
    check("release", (u32)ReleaseCapture(), 1);
    check("no capture", GetCapture(), 0);
    step("capture", "A CAPTURECHANGED 0 B;B CAPTURECHANGED 0 0");

    /* Disabling the focus window takes its focus; enabling B again changes
       no activation, B being the active window. */
    check("disable B", (u32)EnableWindow(b, 0), 0);
    check("disabled", (u32)IsWindowEnabled(b), 0);
    check("focus after disable", GetFocus(), 0);
    check("enable B", (u32)EnableWindow(b, 1), 1);
    step("enable", "B CANCELMODE 0 0;B KILLFOCUS 0 0;B ENABLE 0 0;B ENABLE 1 0");

    check("focus A", SetFocus(a), 0);
    step("focus A", "A SETFOCUS 0 0");

    /* Within one process the old window gets WM_WINDOWPOSCHANGING in place
       of WM_ACTIVATEAPP; A already has the focus. */
    check("activate A", SetActiveWindow(a), b);
    step("activate A", "B NCACTIVATE 0 A;B ACTIVATE 0 A;B POSCHANGING 13 A;A POSCHANGING 3 0;"
                       "A QUERYNEWPALETTE 0 0;A NCACTIVATE 1 B;A ACTIVATE 1 B");
    check("activate A again", SetActiveWindow(a), 0);
    step("activate A again", "");

    /* Hiding the active window activates the next one (B), which takes
       the focus. */
    check("hide A", (u32)ShowWindow(a, 0), 1);
    step("hide A", "A SHOWWINDOW 0 0;A POSCHANGING 83 0;A KILLFOCUS 0 0;A NCACTIVATE 0 B;A ACTIVATE 0 B;"
                   "A POSCHANGING 13 B;B POSCHANGING 3 0;B QUERYNEWPALETTE 0 0;B NCACTIVATE 1 A;"
                   "B ACTIVATE 1 A;B SETFOCUS 0 0;A POSCHANGED 1887 B;A SIZE 0 7800B4;A MOVE 0 1E0014");
    check("active after hide", GetActiveWindow(), b);

    /* A shown and active again; then the player's click on B's client
       area (--input) activates B as a click does (WA_CLICKACTIVE 2). */
    ShowWindow(a, 5);
    check("active before the click", GetActiveWindow(), a);
    heard_length = 0;
    heard[0] = 0;
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0)
        DispatchMessageA(&m);
    check("active after the click", GetActiveWindow(), b);

    DestroyWindow(a);
    DestroyWindow(b);
    put("failures ");
    put_dec((u32)failures);
    put("\n");
    ExitProcess((u32)failures);
}
