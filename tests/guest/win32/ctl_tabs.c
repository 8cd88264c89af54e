/* The tab control along the user's path: a "SysTabControl32" made by class
   name after InitCommonControls, given the "Courier" font and three tabs
   (General and Sound, then Advanced inserted between them), its answers
   printed as "label value" lines. The test's scripted clicks and keys then
   switch tabs. The parent prints every WM_NOTIFY it gets as "notify id code
   sel n", n the control's TCM_GETCURSEL at that moment, and refuses the
   first request to leave the Sound tab (printing "veto"). The program runs
   until the test's time limit. */
#include "ctl_guest.h"

void __stdcall InitCommonControls(void);

u32 __stdcall CreateFontA(int height, int width, int escapement, int orientation, int weight, u32 italic,
                          u32 underline, u32 strikeout, u32 charset, u32 out_precision, u32 clip_precision,
                          u32 quality, u32 pitch_and_family, const char* face);

/* TCITEMA. */
typedef struct {
    u32 mask, state, state_mask;
    const char* text;
    int text_max, image;
    u32 lparam;
} tcitem_t;

/* NMHDR. */
typedef struct {
    u32 from, id;
    int code;
} nmhdr_t;

#define WM_SETFONT 0x0030
#define TCM_GETITEMCOUNT 0x1304
#define TCM_INSERTITEMA 0x1307
#define TCM_GETCURSEL 0x130B
#define TCM_SETCURSEL 0x130C
#define TCIF_TEXT 1
#define TCIF_PARAM 8
#define TCN_SELCHANGE (-551)
#define TCN_SELCHANGING (-552)
#define TABS_ID 301
#define SOUND 2

static u32 tabs;
static int vetoed;

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_NOTIFY) {
        const nmhdr_t* n = (const nmhdr_t*)lparam;
        const int sel = (int)SendMessageA(n->from, TCM_GETCURSEL, 0, 0);
        put("notify ");
        put_dec(n->id);
        put(" ");
        put_int(n->code);
        put(" sel ");
        put_int(sel);
        put(n->from == tabs && wparam == 0 ? "\n" : " (wrong header)\n");
        if (n->code == TCN_SELCHANGING && sel == SOUND && !vetoed) {
            vetoed = 1;
            put("veto\n");
            return 1;
        }
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static u32 insert(u32 index, const char* text) {
    tcitem_t item = {0};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.text = text;
    item.lparam = index;
    return SendMessageA(tabs, TCM_INSERTITEMA, index, (u32)&item);
}

void start(void) {
    InitCommonControls();
    register_main_class("TabsMain", (void*)main_procedure);
    const u32 main = CreateWindowExA(0, "TabsMain", "Tabs", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, 0, 0,
                                     GetModuleHandleA(0), 0);
    tabs = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 240, 120,
                           main, TABS_ID, GetModuleHandleA(0), 0);
    check("made", (main != 0) | (tabs != 0) << 1);
    const u32 font = CreateFontA(0, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier");
    SendMessageA(tabs, WM_SETFONT, font, 0);

    check("insert", insert(0, "General"));
    check("insert", insert(1, "Sound"));
    check("insert", insert(1, "Advanced"));
    check("count", SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    check("sel", SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    check("set_past_end", SendMessageA(tabs, TCM_SETCURSEL, 3, 0));
    check("sel", SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    put("ready\n");

    run_messages();
}
