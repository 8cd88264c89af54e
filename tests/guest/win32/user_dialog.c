/* Modeless dialogs along the user's path: dialog 1 of user_dialog.rc (a
   windres DIALOGEX: OK as the default, Cancel, three automatic radio
   buttons, a check box and a text) is made with CreateDialogParamA and run
   by a message loop that hands every message to IsDialogMessageA, so the
   test's scripted keys (Tab, Shift+Tab, the arrows, Space, Enter, Escape)
   move the focus and press the buttons. The dialog procedure prints every
   WM_COMMAND ("command wParam focus-id"); OK prints the item states and
   ends the program, Cancel only prints.

   Before the loop the item functions are checked on dialog 1 and on dialog
   3 (a classic DIALOG made hidden), each as "label result error". With the
   argument "edit", dialog 4 (an edit item) is made as well. */
#include "user_guest.h"

void* __stdcall GetModuleHandleA(const char* name);
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

typedef struct {
    int left, top, right, bottom;
} rect_t;

u32 __stdcall CreateDialogParamA(void* instance, const char* name, u32 parent, void* procedure,
                                 u32 parameter);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* m, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* m);
u32 __stdcall DispatchMessageA(const msg_t* m);
int __stdcall IsDialogMessageA(u32 dialog, msg_t* m);
int __stdcall DestroyWindow(u32 window);
void __stdcall PostQuitMessage(int code);
int __stdcall GetWindowRect(u32 window, rect_t* r);
u32 __stdcall GetDlgItem(u32 dialog, int id);
int __stdcall GetDlgCtrlID(u32 window);
u32 __stdcall GetDlgItemTextA(u32 dialog, int id, char* buffer, int size);
int __stdcall SetDlgItemTextA(u32 dialog, int id, const char* text);
u32 __stdcall SendDlgItemMessageA(u32 dialog, int id, u32 message, u32 wparam, u32 lparam);
int __stdcall CheckDlgButton(u32 dialog, int id, u32 state);
int __stdcall CheckRadioButton(u32 dialog, int first, int last, int checked);
u32 __stdcall IsDlgButtonChecked(u32 dialog, int id);
u32 __stdcall GetNextDlgTabItem(u32 dialog, u32 control, int previous);
u32 __stdcall GetNextDlgGroupItem(u32 dialog, u32 control, int previous);
u32 __stdcall GetFocus(void);

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define DM_GETDEFID 0x400
#define BM_GETCHECK 0xF0
#define IDOK 1
#define IDCANCEL 2

/* Handle of dialog 1. It is cleared once OK destroys the dialog, so the loop stops offering
   messages to IsDialogMessageA and the procedure ignores later messages. */
static u32 main_dialog;
/* Written by WM_INITDIALOG during CreateDialogParamA, so after each creation they describe the
   dialog just made. */
static u32 init_focus_id, init_parameter;

/* A substring search, not a word match: "edit" anywhere in the command line counts, even inside a
   longer word. */
static int has_word(const char* s, const char* word) {
    for (; *s; ++s) {
        int i = 0;
        while (word[i] && s[i] == word[i])
            ++i;
        if (!word[i]) return 1;
    }
    return 0;
}

/* Clears the error before the call, so the error column shows only what that call set. The final 0
   passes no text. */
#define CHECK(label, call)                                                                                   \
    do {                                                                                                     \
        SetLastError(0);                                                                                     \
        u32 result_ = (u32)(call);                                                                           \
        line(label, result_, GetLastError(), 0);                                                             \
    } while (0)

static void put_text_line(const char* label, u32 dialog, int id) {
    char text[32];
    /* Pre-terminated so a failing GetDlgItemTextA prints empty text rather than whatever the stack
       held. */
    text[0] = 0;
    u32 n = GetDlgItemTextA(dialog, id, text, sizeof text);
    line(label, n, 0, text);
}

/* Returns 0 when nothing has focus, otherwise the control ID of the focused window. */
static u32 focus_id(void) {
    u32 f = GetFocus();
    return f ? (u32)GetDlgCtrlID(f) : 0;
}

static int __stdcall dialog_procedure(u32 dialog, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_INITDIALOG) {
        /* wParam is the control proposed for the initial focus. It is stored as its ID, or 0 if
           none. */
        init_focus_id = wparam ? (u32)GetDlgCtrlID(wparam) : 0;
        init_parameter = lparam;
        /* Returning 1 lets the dialog manager give the focus to that control. */
        return 1;
    }
    /* Only dialog 1's commands are printed. The classic and edit dialogs fall through and return
       0. */
    if (message == WM_COMMAND && dialog == main_dialog) {
        put("command ");
        put_hex(wparam);
        put(" ");
        put_hex(focus_id());
        put("\n");
        if (wparam == IDOK) {
            put("states");
            /* Items 10 to 12 are the radio buttons, and 20 is the check box. */
            for (int id = 10; id <= 12; ++id) {
                put(" ");
                put_dec(IsDlgButtonChecked(dialog, id));
            }
            put(" ");
            put_dec(IsDlgButtonChecked(dialog, 20));
            put("\n");
            DestroyWindow(dialog);
            /* Cleared before quitting so messages still queued skip IsDialogMessageA for the
               destroyed dialog. */
            main_dialog = 0;
            PostQuitMessage(0);
        }
        return 1;
    }
    return 0;
}

void start(void) {
    void* instance = GetModuleHandleA(0);

    /* The classic template, hidden: items by number, its tab walk. */
    u32 classic = CreateDialogParamA(instance, (const char*)3, 0, dialog_procedure, 5);
    CHECK("classic_made", classic != 0);
    CHECK("classic_init_focus", init_focus_id);
    CHECK("classic_defid", SendMessageA(classic, DM_GETDEFID, 0, 0));
    put_text_line("classic_text", classic, 40);
    CHECK("classic_tab", GetDlgCtrlID(GetNextDlgTabItem(classic, GetDlgItem(classic, 42), 0)));
    CHECK("classic_back", GetDlgCtrlID(GetNextDlgTabItem(classic, GetDlgItem(classic, 41), 1)));
    CHECK("classic_destroy", DestroyWindow(classic));
    /* There is no template 99, so a result of 0 and its error are expected. */
    CHECK("missing_resource", CreateDialogParamA(instance, (const char*)99, 0, dialog_procedure, 0));

    /* 77 should come back through init_parameter. */
    main_dialog = CreateDialogParamA(instance, (const char*)1, 0, dialog_procedure, 77);
    u32 d = main_dialog;
    CHECK("made", d != 0);
    CHECK("init_focus", init_focus_id);
    CHECK("init_parameter", init_parameter);
    CHECK("focus", focus_id());
    CHECK("defid", SendMessageA(d, DM_GETDEFID, 0, 0));
    put_text_line("ok_text", d, IDOK);
    CHECK("set_text", SetDlgItemTextA(d, 30, "Difficulty:"));
    put_text_line("label_text", d, 30);
    CHECK("no_item", GetDlgItem(d, 999));
    /* Item 999 does not exist, so this checks the failure result and its error. */
    CHECK("no_item_text", SetDlgItemTextA(d, 999, "x"));
    CHECK("item_id", GetDlgCtrlID(GetDlgItem(d, 20)));
    CHECK("check_box", CheckDlgButton(d, 20, 1));
    CHECK("box_checked", IsDlgButtonChecked(d, 20));
    CHECK("uncheck_box", CheckDlgButton(d, 20, 0));
    CHECK("radio", CheckRadioButton(d, 10, 12, 12));
    /* Packs the three check states into bits 0 to 2. With only item 12 checked, the value is 4. */
    CHECK("radio_state", SendDlgItemMessageA(d, 10, BM_GETCHECK, 0, 0) |
                             SendDlgItemMessageA(d, 11, BM_GETCHECK, 0, 0) << 1 |
                             SendDlgItemMessageA(d, 12, BM_GETCHECK, 0, 0) << 2);
    /* Passes the range in reverse order, and the next call passes a range of 0 to -1, to see
       whether item 10 still becomes the checked one. */
    CHECK("radio_reversed", CheckRadioButton(d, 12, 10, 10));
    CHECK("radio_wide", CheckRadioButton(d, 0, -1, 10));
    CHECK("radio_state_after", IsDlgButtonChecked(d, 10) | IsDlgButtonChecked(d, 12) << 2);
    CHECK("group_next", GetDlgCtrlID(GetNextDlgGroupItem(d, GetDlgItem(d, 12), 0)));
    CHECK("group_previous", GetDlgCtrlID(GetNextDlgGroupItem(d, GetDlgItem(d, 10), 1)));
    rect_t r;
    GetWindowRect(d, &r);
    /* Packs left into the high 16 bits and top into the low 16 bits. For example, left 100 and top
       50 give 00640032. */
    line("dialog_rect", (u32)(r.left << 16 | r.top), (u32)(r.right << 16 | r.bottom), 0);
    GetWindowRect(GetDlgItem(d, IDOK), &r);
    line("ok_rect", (u32)(r.left << 16 | r.top), (u32)(r.right << 16 | r.bottom), 0);
    GetWindowRect(GetDlgItem(d, IDCANCEL), &r);
    line("cancel_rect", (u32)(r.left << 16 | r.top), (u32)(r.right << 16 | r.bottom), 0);

    if (has_word(GetCommandLineA(), "edit")) {
        u32 e = CreateDialogParamA(instance, (const char*)4, 0, dialog_procedure, 0);
        CHECK("edit_made", e != 0);
        CHECK("edit_set", SetDlgItemTextA(e, 100, "typed"));
        put_text_line("edit_text", e, 100);
    }
    put("ready\n");

    msg_t m;
    int got;
    while ((got = GetMessageA(&m, 0, 0, 0)) > 0) {
        /* A message that IsDialogMessageA consumes is neither translated nor dispatched a second
           time. */
        if (main_dialog && IsDialogMessageA(main_dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    /* Reached once GetMessageA returns 0 after the WM_QUIT posted on OK, or if it returns -1. */
    put("quit\n");
    ExitProcess(0);
}
