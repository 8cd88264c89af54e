/* Scroll bars along the user's path: a window with WS_VSCROLL whose own bar
   the parent answers with SetScrollPos (one line per SB_LINEUP or
   SB_LINEDOWN, ten per page, the thumb's place on SB_THUMBPOSITION), and a
   stand-alone SBS_HORZ "ScrollBar" control answered with SBM_SETPOS. The
   test's scripted clicks press the arrows and the track, drag the thumb and
   type keys, which the parent hands to the control. Every notification is
   printed as "vscroll CODE POS LPARAM-IS-0 -> NEW" or "hscroll ..."; the
   set-up prints one "label value" line per check. The program runs until
   the test's time limit. */
#include "ctl_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

int __stdcall GetScrollPos(u32 window, int bar);
int __stdcall SetScrollPos(u32 window, int bar, int pos, int redraw);
int __stdcall GetScrollRange(u32 window, int bar, int* min, int* max);
int __stdcall SetScrollRange(u32 window, int bar, int min, int max, int redraw);
int __stdcall ShowScrollBar(u32 window, int bar, int show);
int __stdcall EnableScrollBar(u32 window, u32 bar, u32 arrows);

#define WM_KEYDOWN 0x0100
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define SBS_HORZ 0
#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SBM_SETPOS 0xE0
#define SBM_GETPOS 0xE1
#define SBM_SETRANGE 0xE2
#define SBM_SETSCROLLINFO 0xE9
#define SIF_PAGE 2

static u32 bar;

typedef struct {
    u32 size, mask;
    int min, max;
    u32 page;
    int pos, track_pos;
} scrollinfo_t;

static int moved(int code, int pos, int now) {
    switch (code) {
    case SB_LINEUP: return now - 1;
    case SB_LINEDOWN: return now + 1;
    case SB_PAGEUP: return now - 10;
    case SB_PAGEDOWN: return now + 10;
    case SB_THUMBPOSITION: return pos;
    default: return now;
    }
}

static void report(const char* what, u32 wparam, u32 lparam) {
    put(what);
    put(" ");
    put_dec(wparam & 0xFFFF);
    put(" ");
    put_dec(wparam >> 16);
    put(" ");
    put_dec(lparam == 0);
    put(" -> ");
}

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_VSCROLL) {
        report("vscroll", wparam, lparam);
        const int now = GetScrollPos(window, SB_VERT);
        SetScrollPos(window, SB_VERT, moved(wparam & 0xFFFF, (int)(wparam >> 16), now), 1);
        put_dec(GetScrollPos(window, SB_VERT));
        put("\n");
        return 0;
    }
    if (message == WM_HSCROLL) {
        report("hscroll", wparam, lparam);
        const int now = (int)SendMessageA(lparam, SBM_GETPOS, 0, 0);
        /* SB_THUMBTRACK is only shown, not taken. */
        if ((wparam & 0xFFFF) != 5)
            SendMessageA(lparam, SBM_SETPOS, (u32)moved(wparam & 0xFFFF, (int)(wparam >> 16), now), 1);
        put_dec(SendMessageA(lparam, SBM_GETPOS, 0, 0));
        put("\n");
        return 0;
    }
    /* The keys go to the control, as a dialog would hand them on. */
    if (message == WM_KEYDOWN) return SendMessageA(bar, WM_KEYDOWN, wparam, lparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    register_main_class("ScrollMain", (void*)main_procedure);
    /* A 200 x 100 client area beside the 16-pixel bar. */
    const u32 main = CreateWindowExA(0, "ScrollMain", "Scroll", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0, 216,
                                     100, 0, 0, GetModuleHandleA(0), 0);
    bar = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 60, 150, 16, main, 201,
                          GetModuleHandleA(0), 0);
    check("made", (main != 0) | (bar != 0) << 1);

    check("set_range", (u32)SetScrollRange(main, SB_VERT, 0, 20, 0));
    check("set_pos", (u32)SetScrollPos(main, SB_VERT, 3, 1));
    int min = -1, max = -1;
    check("get_range", (u32)GetScrollRange(main, SB_VERT, &min, &max));
    check("range", (u32)(min << 16 | max));
    /* The window never had WS_HSCROLL: no bar behind SB_HORZ. */
    SetLastError(0);
    check("horz_pos", (u32)GetScrollPos(main, SB_HORZ));
    check("horz_error", GetLastError());
    check("show_again", (u32)ShowScrollBar(main, SB_VERT, 1));
    check("enable_none", (u32)EnableScrollBar(main, SB_VERT, 0));

    check("ctl_range", SendMessageA(bar, SBM_SETRANGE, 0, 100));
    scrollinfo_t info = {sizeof info, SIF_PAGE, 0, 0, 10, 0, 0};
    check("ctl_page", SendMessageA(bar, SBM_SETSCROLLINFO, 1, (u32)&info));
    put("ready\n");

    run_messages();
}
