/* The trackbar along the user's path: a horizontal "msctls_trackbar32"
   with automatic ticks over 0-100 that holds the focus, and two more for
   the picture (a vertical one with ticks on both sides, a horizontal one
   with top ticks). The test's script presses Page Down, Left and Right,
   drags the thumb and holds the button in the channel. The parent prints
   every WM_HSCROLL as "hscroll code high-word position" (the position from
   TBM_GETPOS) and every WM_NOTIFY from the trackbar as "notify code dwPos
   nReason". The program runs until the test's time limit. */
#include "ctl_guest.h"

u32 __stdcall SetFocus(u32 window);
void __stdcall InitCommonControls(void);

#define WM_HSCROLL 0x0114
#define TBS_AUTOTICKS 1
#define TBS_VERT 2
#define TBS_TOP 4
#define TBS_BOTH 8
#define TBM_GETPOS 0x400
#define TBM_SETPOS 0x405
#define TBM_SETRANGE 0x406
#define TRACK_ID 401

static u32 track;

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
    register_main_class("TrackbarMain", (void*)main_procedure);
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

    run_messages();
}
