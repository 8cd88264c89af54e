/* Keys for an active window that never takes the keyboard focus, through
   win-run --input: a WH_CBT hook refuses every HCBT_SETFOCUS, so the shown
   pop-up becomes the active window while no window has the focus. Windows
   then posts the keys to the active window as WM_SYSKEYDOWN and
   WM_SYSKEYUP. Prints the state, then "name wParam lParam to-the-window" for
   each key message retrieved; the release of B ends the program. */
#include "user_guest.h"

u32 __stdcall GetCurrentThreadId(void);
u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
u32 __stdcall DispatchMessageA(const msg_t* message);
u32 __stdcall SetWindowsHookExA(int type, void* procedure, u32 module, u32 thread);
u32 __stdcall CallNextHookEx(u32 hook, int code, u32 wparam, u32 lparam);
u32 __stdcall SetActiveWindow(u32 window);
u32 __stdcall GetActiveWindow(void);
u32 __stdcall GetFocus(void);

#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WH_CBT 5
#define HCBT_SETFOCUS 9
#define WM_KEYDOWN 0x100
#define WM_KEYUP 0x101
#define WM_SYSKEYDOWN 0x104
#define WM_SYSKEYUP 0x105

static u32 cbt_hook;

static u32 __stdcall refuse_focus(int code, u32 wparam, u32 lparam) {
    if (code == HCBT_SETFOCUS) return 1;
    return CallNextHookEx(cbt_hook, code, wparam, lparam);
}

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

static void value_line(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

void start(void) {
    cbt_hook = SetWindowsHookExA(WH_CBT, (void*)refuse_focus, 0, GetCurrentThreadId());
    wndclass_t c = {0, (void*)procedure, 0, 0, 0x400000, 0, 0, 0, 0, "Unfocused"};
    value_line("register", RegisterClassA(&c) != 0);
    const u32 window =
        CreateWindowExA(0, "Unfocused", "Keys", WS_POPUP | WS_VISIBLE, 100, 50, 200, 100, 0, 0, 0x400000, 0);
    SetActiveWindow(window);
    value_line("active", GetActiveWindow() == window);
    value_line("focus", GetFocus());
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        const char* name = m.message == WM_KEYDOWN      ? "keydown" :
                           m.message == WM_KEYUP        ? "keyup" :
                           m.message == WM_SYSKEYDOWN   ? "syskeydown" :
                           m.message == WM_SYSKEYUP     ? "syskeyup" :
                                                          0;
        if (!name) {
            DispatchMessageA(&m);
            continue;
        }
        put(name);
        put(" ");
        put_hex(m.wparam);
        put(" ");
        put_hex(m.lparam);
        put(" ");
        put_hex(m.window == window);
        put("\n");
        if (m.wparam == 'B' && (m.message == WM_KEYUP || m.message == WM_SYSKEYUP)) break;
    }
    ExitProcess(0);
}
