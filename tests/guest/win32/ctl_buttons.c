/* The built-in controls along the user's path: one window of each kind made
   with CreateWindowExA by class name ("Button" as push button, check box,
   three-state box, three automatic radio buttons and a group box; "Static"
   as text with SS_NOTIFY and as an icon, a cursor and a bitmap from the
   program's resources; "msctls_progress32"; "SysAnimate32"). A timer steps the bar five
   times; the test's scripted clicks press the controls, and the parent
   prints every WM_COMMAND it gets ("command id code") with the check
   states of the boxes after it. The procedures are also reached through
   their user32 exports with CallWindowProcA, on their own windows and on
   another class's. Each check is one "label value" line. The program runs
   until the test's time limit. */
#include "ctl_guest.h"

typedef struct {
    int left, top, right, bottom;
} rect_t;

u32 __stdcall CallWindowProcA(u32 procedure, u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall SetTimer(u32 window, u32 id, u32 elapse, void* procedure);
int __stdcall KillTimer(u32 window, u32 id);
int __stdcall GetWindowRect(u32 window, rect_t* r);
u32 __stdcall GetWindowLongA(u32 window, int index);

#define WS_GROUP 0x00020000
#define GWL_STYLE (-16)
#define GWL_WNDPROC (-4)
#define WM_TIMER 0x0113
#define WM_COMMAND 0x0111
#define BS_PUSHBUTTON 0
#define BS_AUTOCHECKBOX 3
#define BS_AUTO3STATE 6
#define BS_GROUPBOX 7
#define BS_AUTORADIOBUTTON 9
#define BS_NOTIFY 0x4000
#define SS_LEFT 0
#define SS_ICON 3
#define SS_NOTIFY 0x100
#define SS_REALSIZEIMAGE 0x800
#define BM_GETCHECK 0xF0
#define BM_GETSTATE 0xF2
#define STM_GETICON 0x171
#define PBM_SETRANGE 0x401
#define PBM_SETPOS 0x402
#define PBM_STEPIT 0x405
#define PBM_GETRANGE 0x407
#define PBM_GETPOS 0x408
#define ACM_OPENA 0x464
#define ACM_PLAY 0x465

static u32 boxes[5];
static u32 progress;
static int steps;

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_COMMAND) {
        put("command ");
        put_dec(wparam & 0xFFFF);
        put(" ");
        put_dec(wparam >> 16);
        put(" checks");
        for (int i = 0; i < 5; ++i) {
            put(" ");
            put_dec(SendMessageA(boxes[i], BM_GETCHECK, 0, 0));
        }
        put("\n");
        return 0;
    }
    if (message == WM_TIMER && wparam == 1) {
        const u32 old = SendMessageA(progress, PBM_STEPIT, 0, 0);
        put("step ");
        put_dec(old);
        put("\n");
        if (++steps == 5) {
            KillTimer(window, 1);
            check("progress_pos", SendMessageA(progress, PBM_GETPOS, 0, 0));
        }
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static u32 child(const char* class_name, const char* title, u32 style, int x, int y, int w, int h, u32 parent,
                 u32 id) {
    return CreateWindowExA(0, class_name, title, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id,
                           GetModuleHandleA(0), 0);
}

void start(void) {
    register_main_class("CtlMain", (void*)main_procedure);
    const u32 main = CreateWindowExA(0, "CtlMain", "Controls", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, 0, 0,
                                     GetModuleHandleA(0), 0);
    const u32 push =
        child("Button", "Push", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, 10, 10, 80, 24, main, 101);
    boxes[0] = child("Button", "Check", BS_AUTOCHECKBOX, 10, 40, 100, 20, main, 102);
    boxes[1] = child("Button", "Three", BS_AUTO3STATE, 10, 64, 100, 20, main, 103);
    boxes[2] = child("Button", "One", BS_AUTORADIOBUTTON | WS_GROUP, 120, 10, 80, 20, main, 104);
    boxes[3] = child("Button", "Two", BS_AUTORADIOBUTTON, 120, 34, 80, 20, main, 105);
    boxes[4] = child("Button", "Third", BS_AUTORADIOBUTTON, 120, 58, 80, 20, main, 106);
    const u32 group = child("Button", "Group", BS_GROUPBOX | WS_GROUP, 210, 10, 100, 70, main, 107);
    const u32 label = child("Static", "Label", SS_LEFT | SS_NOTIFY, 10, 92, 80, 16, main, 108);
    const u32 icon = child("Static", "#1", SS_ICON | WS_BORDER, 100, 90, 10, 10, main, 109);
    progress = child("msctls_progress32", "", 0, 10, 140, 104, 16, main, 110);
    const u32 animation = child("SysAnimate32", "", 0, 130, 140, 40, 20, main, 111);
    check("made", (main != 0) | (push != 0) << 1 | (group != 0) << 2 | (label != 0) << 3 | (icon != 0) << 4 |
                      (progress != 0) << 5 | (animation != 0) << 6 | (boxes[4] != 0) << 7);

    /* The icon static takes the icon's 32 x 32 and its 2-pixel border. */
    rect_t r;
    GetWindowRect(icon, &r);
    check("icon_width", (u32)(r.right - r.left));
    check("icon_height", (u32)(r.bottom - r.top));
    check("icon_loaded", SendMessageA(icon, STM_GETICON, 0, 0) != 0);
    /* A name that names a cursor shows the cursor; one that names only a
       bitmap shows the bitmap, 32 x 32 or (SS_REALSIZEIMAGE) its own 8 x 8. */
    const u32 cursor = child("Static", "#8", SS_ICON, 250, 100, 10, 10, main, 112);
    const u32 bitmap = child("Static", "#9", SS_ICON, 250, 140, 10, 10, main, 113);
    const u32 real = child("Static", "#9", SS_ICON | SS_REALSIZEIMAGE, 290, 140, 10, 10, main, 114);
    check("cursor_loaded", SendMessageA(cursor, STM_GETICON, 0, 0) != 0);
    check("bitmap_icon", SendMessageA(bitmap, STM_GETICON, 0, 0));
    GetWindowRect(bitmap, &r);
    check("bitmap_size", (u32)((r.right - r.left) << 16 | (r.bottom - r.top)));
    GetWindowRect(real, &r);
    check("real_size", (u32)((r.right - r.left) << 16 | (r.bottom - r.top)));

    /* The bar's first range answer is the default 0..100. */
    check("set_range", SendMessageA(progress, PBM_SETRANGE, 0, 100u << 16));
    check("get_range_min", SendMessageA(progress, PBM_GETRANGE, 1, 0));
    check("get_range_max", SendMessageA(progress, PBM_GETRANGE, 0, 0));
    check("set_pos_past_end", SendMessageA(progress, PBM_SETPOS, 150, 0));
    check("set_pos_back", SendMessageA(progress, PBM_SETPOS, 0, 0));
    /* The animation control plays nothing. */
    check("acm_open", SendMessageA(animation, ACM_OPENA, 0, 0));
    check("acm_play", SendMessageA(animation, ACM_PLAY, 0xFFFFFFFF, 0));

    /* The exported procedures, on their own windows and on another class's,
       where they leave the foreign window's data alone. */
    const u32 button_procedure = GetWindowLongA(push, GWL_WNDPROC);
    const u32 static_procedure = GetWindowLongA(icon, GWL_WNDPROC);
    const u32 progress_procedure = GetWindowLongA(progress, GWL_WNDPROC);
    check("button_state", CallWindowProcA(button_procedure, push, BM_GETSTATE, 0, 0));
    check("static_on_static", CallWindowProcA(static_procedure, icon, STM_GETICON, 0, 0) != 0);
    check("static_on_progress", CallWindowProcA(static_procedure, progress, STM_GETICON, 0, 0));
    check("progress_on_static", CallWindowProcA(progress_procedure, icon, PBM_GETPOS, 0, 0));
    check("progress_on_progress", CallWindowProcA(progress_procedure, progress, PBM_GETRANGE, 0, 0));
    check("radio_tabstop", (GetWindowLongA(boxes[2], GWL_STYLE) & WS_TABSTOP) != 0);
    put("ready\n");

    SetTimer(main, 1, 100, 0);
    run_messages();
}
