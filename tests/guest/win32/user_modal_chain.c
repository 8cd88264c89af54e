/* Modal boxes and dialogs that follow one another, each answered by a key
   and never clicked: a box or dialog that comes up without the activation
   never sees its key, and the run stops at its limit. Printed as "label
   result" lines (hexadecimal):
   - two message boxes without an owner, then dialog 1 of user_modal.rc
     without an owner;
   - an owner window, two boxes it owns, then the dialog over it;
   - for each dialog: the active and focus windows seen in WM_INITDIALOG
     and once shown (a timer), as 0, "dialog", "owner" or "ok" (the OK
     button), or the handle when it is none of those. */
#include "user_guest.h"

void* __stdcall GetModuleHandleA(const char* name);

u32 __stdcall CreateWindowExA(u32 ex, const char* class_name, const char* title, u32 style, int x, int y,
                              int w, int h, u32 parent, u32 menu, void* instance, void* parameter);
int __stdcall DialogBoxParamA(void* instance, const char* name, u32 parent, void* procedure, u32 parameter);
int __stdcall EndDialog(u32 dialog, int result);
int __stdcall MessageBoxA(u32 owner, const char* text, const char* caption, u32 type);
u32 __stdcall SetTimer(u32 window, u32 id, u32 ms, void* procedure);
int __stdcall KillTimer(u32 window, u32 id);
u32 __stdcall GetActiveWindow(void);
u32 __stdcall GetFocus(void);
u32 __stdcall GetDlgItem(u32 dialog, int id);

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define IDOK 1

static u32 owner, seen_active_init, seen_focus_init, seen_active_shown, seen_focus_shown, shown_dialog, ok;

static void name(u32 window) {
    if (!window)
        put("0");
    else if (window == shown_dialog)
        put("dialog");
    else if (owner && window == owner)
        put("owner");
    else if (ok && window == ok)
        put("ok");
    else
        put_hex(window);
}

static int __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    (void)lparam;
    if (message == WM_INITDIALOG) {
        shown_dialog = window;
        ok = GetDlgItem(window, IDOK);
        seen_active_init = GetActiveWindow();
        seen_focus_init = GetFocus();
        SetTimer(window, 1, 50, 0);
        return 1;
    }
    if (message == WM_TIMER) {
        KillTimer(window, 1);
        seen_active_shown = GetActiveWindow();
        seen_focus_shown = GetFocus();
        return 1;
    }
    if (message == WM_COMMAND && (wparam & 0xFFFF) == IDOK) {
        EndDialog(window, 7);
        return 1;
    }
    return 0;
}

static void box(const char* label, u32 window, const char* text) {
    put(label);
    put(" ");
    put_hex((u32)MessageBoxA(window, text, label, 0));
    put("\n");
}

static void dialog(const char* label, u32 over) {
    const int result = DialogBoxParamA(0, (const char*)1, over, procedure, 0);
    put(label);
    put(" ");
    put_hex((u32)result);
    put(" init ");
    name(seen_active_init);
    put(" ");
    name(seen_focus_init);
    put(" shown ");
    name(seen_active_shown);
    put(" ");
    name(seen_focus_shown);
    put("\n");
    shown_dialog = ok = 0;
}

void start(void) {
    box("first", 0, "One.");
    box("second", 0, "Two.");
    dialog("dialog", 0);
    /* A plain popup at (0, 0), 400 x 300, shown and so active. */
    owner = CreateWindowExA(0, "Static", "Owner", 0x90000000, 0, 0, 400, 300, 0, 0, GetModuleHandleA(0), 0);
    put("owner_active ");
    name(GetActiveWindow());
    put("\n");
    box("owned_first", owner, "Three.");
    box("owned_second", owner, "Four.");
    dialog("owned_dialog", owner);
    ExitProcess(0);
}
