/* What the control programs share: the USER32 calls that register a
   white main window's class, make windows and run the message loop, the
   window styles they use, and their "label value" lines. Each program
   imports only the calls it makes, through its own user32 .def. */
#ifndef CTL_GUEST_H
#define CTL_GUEST_H

#include "user_guest.h"

void* __stdcall GetModuleHandleA(const char* name);

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, void* instance,
                              void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* m, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* m);
u32 __stdcall DispatchMessageA(const msg_t* m);
u32 __stdcall GetStockObject(int index);

#define WS_CHILD 0x40000000
#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WS_BORDER 0x00800000
#define WS_VSCROLL 0x00200000
#define WS_TABSTOP 0x00010000
#define WM_NOTIFY 0x004E
#define WHITE_BRUSH 0

/* "label value" with the value in hexadecimal. */
static inline void check(const char* label, u32 value) {
    put(label);
    put(" ");
    put_hex(value);
    put("\n");
}

/* A signed number in decimal. */
static inline void put_int(int v) {
    if (v < 0) {
        put("-");
        put_dec((u32)-v);
    } else {
        put_dec((u32)v);
    }
}

/* The main window's class `name`: `procedure`, the program's instance and
   a white background. */
static inline void register_main_class(const char* name, void* procedure) {
    wndclass_t c = {0};
    c.procedure = procedure;
    c.instance = (u32)GetModuleHandleA(0);
    c.background = GetStockObject(WHITE_BRUSH);
    c.class_name = name;
    RegisterClassA(&c);
}

/* Every message translated and dispatched until WM_QUIT; then the end. */
static inline void run_messages(void) {
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    ExitProcess(0);
}

#endif
