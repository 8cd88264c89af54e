/* The trackbar along the user's path: a horizontal "msctls_trackbar32"
   with automatic ticks over 0-100 that holds the focus, and two more for
   the picture (a vertical one with ticks on both sides, a horizontal one
   with top ticks). The test's script presses Page Down, Left and Right,
   drags the thumb and holds the button in the channel. The parent prints
   every WM_HSCROLL as "hscroll code high-word position" (the position from
   TBM_GETPOS) and every WM_NOTIFY from the trackbar as "notify code dwPos
   nReason". The program runs until the test's time limit. */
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
u32 __stdcall SetFocus(u32 window);
void __stdcall InitCommonControls(void);

#define WS_CHILD 0x40000000
#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WS_TABSTOP 0x00010000
#define WM_NOTIFY 0x004E
#define WM_HSCROLL 0x0114
#define TBS_AUTOTICKS 1
#define TBS_VERT 2
#define TBS_TOP 4
#define TBS_BOTH 8
#define TBM_GETPOS 0x400
#define TBM_SETPOS 0x405
#define TBM_SETRANGE 0x406
#define WHITE_BRUSH 0
#define TRACK_ID 401

static u32 track;

static void put_int(int v) {
    if (v < 0) {
        put("-");
        put_dec((u32)-v);
    } else {
        put_dec((u32)v);
    }
}

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_HSCROLL && lparam == track) {
        put("hscroll ");
        put_dec(wparam & 0xFFFF);
        put(" ");
        put_dec(wparam >> 16);
        put(" ");
        put_int((int)SendMessageA(track, TBM_GETPOS, 0, 0));
        put("\n");
        return 0;
    }
    if (message == WM_NOTIFY) {
        /* NMTRBTHUMBPOSCHANGING: hwndFrom, idFrom, code, dwPos, nReason. */
        const u32* record = (const u32*)lparam;
        if (record[0] != track || record[1] != TRACK_ID) return 0;
        put("notify ");
        put_int((int)record[2]);
        put(" ");
        put_dec(record[3]);
        put(" ");
        put_dec(record[4]);
        put("\n");
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    InitCommonControls();
    wndclass_t c = {0};
    c.procedure = (void*)main_procedure;
    c.instance = (u32)GetModuleHandleA(0);
    c.background = GetStockObject(WHITE_BRUSH);
    c.class_name = "TrackbarMain";
    RegisterClassA(&c);
    const u32 main = CreateWindowExA(0, "TrackbarMain", "Trackbar", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0,
                                     0, GetModuleHandleA(0), 0);
    track = CreateWindowExA(0, "msctls_trackbar32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS,
                            10, 10, 224, 40, main, TRACK_ID, GetModuleHandleA(0), 0);
    const u32 vertical = CreateWindowExA(0, "msctls_trackbar32", "",
                                         WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_BOTH | TBS_AUTOTICKS, 260, 10,
                                         40, 224, main, 402, GetModuleHandleA(0), 0);
    const u32 top =
        CreateWindowExA(0, "msctls_trackbar32", "", WS_CHILD | WS_VISIBLE | TBS_TOP | TBS_AUTOTICKS, 10, 60,
                        224, 40, main, 403, GetModuleHandleA(0), 0);
    put("made ");
    put_dec((main != 0) | (track != 0) << 1 | (vertical != 0) << 2 | (top != 0) << 3);
    put("\n");
    SendMessageA(track, TBM_SETRANGE, 1, 100u << 16);
    SendMessageA(vertical, TBM_SETRANGE, 1, 10u << 16);
    SendMessageA(vertical, TBM_SETPOS, 1, 3);
    SendMessageA(top, TBM_SETRANGE, 1, 10u << 16);
    SendMessageA(top, TBM_SETPOS, 1, 5);
    SetFocus(track);
    put("ready\n");

    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    ExitProcess(0);
}
