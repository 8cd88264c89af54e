/* A property sheet along the user's path: PropertySheetA from comctl32
   builds a modeless sheet of two pages (dialogs 1 and 2 of ctl_sheet.rc)
   with a page callback; page 1 holds a trackbar over 0 to 10. The program
   places the sheet at (0, 0), gives each page 300 x 200 pixels in its
   WM_INITDIALOG, shows the sheet and runs its messages through
   IsDialogMessageA until WM_QUIT, which the callback posts when OK
   releases the pages. It prints the page callbacks ("callback msg"), every
   WM_NOTIFY a page gets ("page n notify code", with the PSHNOTIFY lParam
   for PSN_APPLY), the trackbar's WM_HSCROLL ("scroll code position") and
   its position at each PSN_APPLY ("position p"). With "wizard" on its
   command line it asks for a wizard (PSH_WIZARD), which the system does
   not build. */
#include "ctl_guest.h"

void* __stdcall FindResourceA(void* module, u32 name, u32 type);
void* __stdcall LoadResource(void* module, void* resource);
void* __stdcall LockResource(void* data);

int __stdcall IsDialogMessageA(u32 dialog, msg_t* m);
int __stdcall IsWindow(u32 window);
int __stdcall ShowWindow(u32 window, int command);
int __stdcall SetWindowPos(u32 window, u32 after, int x, int y, int cx, int cy, u32 flags);
int __stdcall MoveWindow(u32 window, int x, int y, int cx, int cy, int repaint);
u32 __stdcall GetDlgItem(u32 dialog, int id);
u32 __stdcall SetWindowLongA(u32 window, int index, u32 value);
void __stdcall PostQuitMessage(int code);
u32 __stdcall PropertySheetA(const void* header);

#define WM_INITDIALOG 0x0110
#define WM_HSCROLL 0x0114
#define TBM_GETPOS 0x0400
#define TBM_SETRANGE 0x0406
#define PSH_PROPSHEETPAGE 0x8
#define PSH_MODELESS 0x400
#define PSH_WIZARD 0x20
#define PSP_DLGINDIRECT 0x1
#define PSP_USECALLBACK 0x80
#define PSPCB_RELEASE 1
#define PSN_APPLY (-202)
#define DWL_MSGRESULT 0
#define RT_DIALOG 5
#define SWP_NOSIZE 1
#define SWP_NOZORDER 4
#define SW_SHOW 5
#define TRACKBAR_ID 100

typedef struct {
    u32 size, flags;
    void* instance;
    const void* resource;
    u32 icon;
    const char* title;
    void* procedure;
    u32 param;
    void* callback;
    u32 ref_parent;
} page_t;

typedef struct {
    u32 size, flags, parent;
    void* instance;
    u32 icon;
    const char* caption;
    u32 pages, start_page;
    const page_t* page_array;
    void* callback;
} header_t;

typedef struct {
    u32 from, id;
    int code;
    u32 lparam;
} pshnotify_t;

static u32 __stdcall page_proc(u32 window, u32 message, u32 wparam, u32 lparam, int number) {
    if (message == WM_INITDIALOG) {
        MoveWindow(window, 0, 0, 300, 200, 0);
        if (number == 1) {
            const u32 track = GetDlgItem(window, TRACKBAR_ID);
            MoveWindow(track, 10, 10, 224, 30, 0);
            SendMessageA(track, TBM_SETRANGE, 1, 10 << 16);
        }
        return 1;
    }
    if (message == WM_HSCROLL) {
        put("scroll ");
        put_dec(wparam & 0xFFFF);
        put(" ");
        put_dec(wparam >> 16);
        put("\n");
        return 1;
    }
    if (message == WM_NOTIFY) {
        const pshnotify_t* n = (const pshnotify_t*)lparam;
        put("page ");
        put_dec((u32)number);
        put(" notify ");
        put_int(n->code);
        if (n->code == PSN_APPLY) {
            put(" ");
            put_dec(n->lparam);
        }
        put("\n");
        if (n->code == PSN_APPLY && number == 1) {
            put("position ");
            put_dec(SendMessageA(GetDlgItem(window, TRACKBAR_ID), TBM_GETPOS, 0, 0));
            put("\n");
        }
        SetWindowLongA(window, DWL_MSGRESULT, 0);
        return 1;
    }
    return 0;
}

static u32 __stdcall page1_proc(u32 window, u32 message, u32 wparam, u32 lparam) {
    return page_proc(window, message, wparam, lparam, 1);
}

static u32 __stdcall page2_proc(u32 window, u32 message, u32 wparam, u32 lparam) {
    return page_proc(window, message, wparam, lparam, 2);
}

static u32 __stdcall page_callback(u32 window, u32 message, page_t* page) {
    (void)window;
    (void)page;
    put("callback ");
    put_dec(message);
    put("\n");
    if (message == PSPCB_RELEASE) PostQuitMessage(0);
    return 1;
}

/* True when `word` occurs in the command line. */
static int asked_for(const char* word) {
    const char* line = GetCommandLineA();
    for (u32 i = 0; line[i]; ++i) {
        u32 k = 0;
        while (word[k] && line[i + k] == word[k])
            ++k;
        if (!word[k]) return 1;
    }
    return 0;
}

static const void* dialog(u32 id) {
    void* module = GetModuleHandleA(0);
    return LockResource(LoadResource(module, FindResourceA(module, id, RT_DIALOG)));
}

void start(void) {
    page_t pages[2];
    void* const procedures[2] = {(void*)page1_proc, (void*)page2_proc};
    for (u32 i = 0; i < 2; ++i) {
        page_t* p = &pages[i];
        p->size = sizeof(page_t);
        p->flags = PSP_DLGINDIRECT | PSP_USECALLBACK;
        p->instance = GetModuleHandleA(0);
        p->resource = dialog(i + 1);
        p->icon = 0;
        p->title = 0;
        p->procedure = procedures[i];
        p->param = i;
        p->callback = (void*)page_callback;
        p->ref_parent = 0;
    }
    header_t h = {sizeof(header_t),
                  PSH_PROPSHEETPAGE | PSH_MODELESS,
                  0,
                  GetModuleHandleA(0),
                  0,
                  "Options",
                  2,
                  0,
                  pages,
                  0};
    if (asked_for("wizard")) h.flags |= PSH_WIZARD;
    const u32 sheet = PropertySheetA(&h);
    put("sheet ");
    put_dec(sheet != 0);
    put("\n");
    if (!sheet) ExitProcess(1);
    SetWindowPos(sheet, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(sheet, SW_SHOW);
    put("ready\n");
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        if (IsDialogMessageA(sheet, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    put("closed ");
    put_dec(IsWindow(sheet) != 0);
    put("\n");
    ExitProcess(0);
}
