/* Modal dialogs and message boxes along the user's path. Each result is
   printed as "label result error":
   - dialog 1 of user_modal.rc by DialogBoxParamA over a plain owner window;
     the test clicks OK and the procedure ends the dialog with 7;
   - the same dialog ended inside WM_INITDIALOG (with 9), ended by a second
     thread (with 5) and destroyed by its own procedure on a timer, each of
     which must come back instead of waiting;
   - MessageBoxA with each button set, answered by scripted clicks and keys;
   - WinHelpA (HELP_QUIT, then a command that shows its box), MessageBeep;
   - a last box that nobody answers, left on the screen for the picture. */
#include "user_guest.h"

void* __stdcall GetModuleHandleA(const char* name);
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall CreateThread(void* attributes, u32 stack, void* routine, void* parameter, u32 flags, u32* id);
void __stdcall Sleep(u32 ms);

u32 __stdcall CreateWindowExA(u32 ex, const char* class_name, const char* title, u32 style, int x, int y,
                              int w, int h, u32 parent, u32 menu, void* instance, void* parameter);
int __stdcall DialogBoxParamA(void* instance, const char* name, u32 parent, void* procedure, u32 parameter);
int __stdcall EndDialog(u32 dialog, int result);
int __stdcall DestroyWindow(u32 window);
int __stdcall IsWindow(u32 window);
int __stdcall IsWindowEnabled(u32 window);
int __stdcall MessageBoxA(u32 owner, const char* text, const char* caption, u32 type);
int __stdcall MessageBeep(u32 type);
int __stdcall WinHelpA(u32 window, const char* file, u32 command, u32 data);
u32 __stdcall SetTimer(u32 window, u32 id, u32 ms, void* procedure);
int __stdcall KillTimer(u32 window, u32 id);
u32 __stdcall GetDesktopWindow(void);
void __stdcall PostQuitMessage(int code);
int __stdcall GetMessageA(msg_t* m, u32 window, u32 first, u32 last);

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define IDOK 1

enum { by_click, in_init, by_thread, by_destroy, by_quit, on_desktop, nested_outer, nested_inner };

static u32 owner, dialog, mode, owner_enabled_inside, parent, outer, inner_result;

static u32 __stdcall ender(void* parameter) {
    (void)parameter;
    Sleep(100);
    return (u32)EndDialog(dialog, 5);
}

static int __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    (void)lparam;
    if (message == WM_INITDIALOG) {
        dialog = window;
        owner_enabled_inside = (u32)IsWindowEnabled(parent);
        if (mode == in_init) EndDialog(window, 9);
        if (mode == by_thread) CreateThread(0, 0, ender, 0, 0, 0);
        if (mode == by_destroy || mode == on_desktop || mode == nested_outer) SetTimer(window, 1, 50, 0);
        if (mode == by_quit) PostQuitMessage(33);
        /* Inside the inner dialog's WM_INITDIALOG only the outer one runs a
           loop: the thread's end request is taken by the inner loop. */
        if (mode == nested_inner) EndDialog(outer, 1);
        return 1;
    }
    if (message == WM_COMMAND && mode == by_click && (wparam & 0xFFFF) == IDOK) {
        EndDialog(window, 7);
        return 1;
    }
    if (message == WM_TIMER && mode == by_destroy) {
        KillTimer(window, 1);
        DestroyWindow(window);
        return 1;
    }
    if (message == WM_TIMER && mode == on_desktop) {
        KillTimer(window, 1);
        EndDialog(window, 3);
        return 1;
    }
    if (message == WM_TIMER && mode == nested_outer) {
        KillTimer(window, 1);
        outer = window;
        mode = nested_inner;
        inner_result = (u32)DialogBoxParamA(0, (const char*)1, owner, procedure, 0);
        /* The outer dialog still runs: end it for good. */
        mode = nested_outer;
        EndDialog(outer, 2);
        return 1;
    }
    return 0;
}

static void run_dialog(const char* label, u32 how, u32 over) {
    mode = how;
    parent = over;
    SetLastError(0);
    const int result = DialogBoxParamA(0, (const char*)1, over, procedure, 0);
    line(label, (u32)result, GetLastError(), 0);
    put("  owner_disabled_inside ");
    put_hex(!owner_enabled_inside);
    put(" owner_enabled_after ");
    put_hex((u32)IsWindowEnabled(over));
    put(" dialog_gone ");
    put_hex(!IsWindow(dialog));
    put("\n");
}

static void box(const char* label, u32 window, const char* text, const char* caption, u32 type) {
    line(label, (u32)MessageBoxA(window, text, caption, type), 0, 0);
}

void start(void) {
    /* A plain popup at (0, 0), 400 x 300, as the owner: no frame, so its
       client area and its window rectangle are the same. */
    owner = CreateWindowExA(0, "Static", "Owner", 0x90000000, 0, 0, 400, 300, 0, 0, GetModuleHandleA(0), 0);
    run_dialog("click", by_click, owner);
    run_dialog("end_in_init", in_init, owner);
    run_dialog("end_from_thread", by_thread, owner);
    run_dialog("destroyed", by_destroy, owner);
    /* The desktop as parent: disabled while the dialog runs, enabled after. */
    run_dialog("desktop", on_desktop, GetDesktopWindow());
    run_dialog("nested", nested_outer, owner);
    line("nested_inner", inner_result, 0, 0);
    /* WM_QUIT ends the loop with 0 and reaches the thread's next GetMessage. */
    run_dialog("quit", by_quit, owner);
    {
        msg_t m;
        const int got = GetMessageA(&m, 0, 0, 0);
        line("next_get", (u32)got, m.wparam, 0);
    }
    box("yes_no", owner, "Save?", "Question", 0x24);
    box("yes_no_cancel_def2", owner, "Save?", "Question", 0x103);
    box("ok_cancel", owner, "Go on?", 0, 0x01);
    box("abort_retry_ignore", owner, "Disk?", "Error", 0x12);
    box("cancel_try_continue", owner, "Again?", "Error", 0x06);
    box("yes_no_def3", owner, "Sure?", "Question", 0x204);
    line("help_quit", (u32)WinHelpA(owner, "GAME.HLP", 2, 0), 0, 0);
    line("help_contents", (u32)WinHelpA(owner, "GAME.HLP", 3, 0), 0, 0);
    line("beep", (u32)MessageBeep(0xFFFFFFFF), 0, 0);
    put("ready\n");
    box("left_up", 0, "Insert the game disc\r\nand choose Retry.", "BRANOX", 0x35);
    ExitProcess(0);
}
