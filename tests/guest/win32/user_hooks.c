/* What window procedures and hooks answer through win-run: DispatchMessage,
   SendMessage, CallWindowProc and DefWindowProc return the procedure's
   result, SendNotifyMessage whether the message went out; CallNextHookEx
   hands on to the hook behind the caller and returns its answer; an
   unhooked hook's handle is gone. Each line is "name value ...", values in
   upper-case hexadecimal, the last error after a result that sets one. */
#include "user_guest.h"
#include "user_lines.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall GetCurrentThreadId(void);

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall DestroyWindow(u32 window);
int __stdcall PostMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
u32 __stdcall DispatchMessageA(const msg_t* message);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall SendNotifyMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall CallWindowProcA(void* procedure, u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall SetWindowsHookExA(int type, void* procedure, u32 module, u32 thread);
int __stdcall UnhookWindowsHookEx(u32 hook);
u32 __stdcall CallNextHookEx(u32 hook, int code, u32 wparam, u32 lparam);

#define WM_USER 0x400
#define WM_GETTEXTLENGTH 0x0E
#define WH_CALLWNDPROC 4
#define WH_CBT 5

/* WM_USER answers 12340000h + wParam; the rest goes to DefWindowProc. */
static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_USER) return 0x12340000 + wparam;
    return DefWindowProcA(window, message, wparam, lparam);
}

/* Two WH_CALLWNDPROC hooks: the newer (second) hands on with its own
   handle, or with 0 when `pass_zero` is set, and records what the older
   (first) answered; the first hands on too (at the end of the chain) and
   answers A000h + that answer. The calls are traced in `trace`. */
static u32 first_hook, second_hook;
static int pass_zero;
static char trace[64];
static u32 traced;
static u32 second_got, first_got;

static void trace_letter(char c) {
    if (traced + 1 < sizeof trace) trace[traced++] = c;
    trace[traced] = 0;
}

static u32 __stdcall first_procedure(int code, u32 wparam, u32 lparam) {
    trace_letter('1');
    first_got = CallNextHookEx(first_hook, code, wparam, lparam);
    return 0xA000 + first_got;
}

static u32 __stdcall second_procedure(int code, u32 wparam, u32 lparam) {
    trace_letter('2');
    second_got = CallNextHookEx(pass_zero ? 0 : second_hook, code, wparam, lparam);
    return 0xB000;
}

static void chain_line(const char* name, u32 window) {
    traced = 0;
    trace[0] = 0;
    second_got = first_got = 0xEEEE;
    const u32 sent = SendMessageA(window, WM_USER, 5, 0);
    put(name);
    put(" ");
    put(traced ? trace : "-");
    put_word(sent);
    put_word(second_got);
    put_word(first_got);
    put("\n");
}

void start(void) {
    wndclass_t c = {0, (void*)procedure, 0, 0, 0x400000, 0, 0, 0, 0, "Answers"};
    result_line("register", RegisterClassA(&c) != 0);
    const u32 window = CreateWindowExA(0, "Answers", "Hooks", 0, 0, 0, 100, 100, 0, 0, 0x400000, 0);
    result_line("created", window != 0);

    /* The procedure's answer through each way of calling it. */
    PostMessageA(window, WM_USER, 1, 0);
    msg_t m = {0};
    GetMessageA(&m, 0, 0, 0);
    result_line("dispatch", DispatchMessageA(&m));
    result_line("send", SendMessageA(window, WM_USER, 2, 0));
    result_line("call_window_proc", CallWindowProcA((void*)procedure, window, WM_USER, 3, 0));
    result_line("def_window_proc_text_length", DefWindowProcA(window, WM_GETTEXTLENGTH, 0, 0));
    result_line("send_text_length", SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    /* A notification answers whether it went out, not the procedure. */
    result_line("send_notify", (u32)SendNotifyMessageA(window, WM_USER, 4, 0));

    /* A chain of two: the newer is called, hands on to the older, whose
       CallNextHookEx finds the end of the chain. */
    first_hook = SetWindowsHookExA(WH_CALLWNDPROC, (void*)first_procedure, 0, GetCurrentThreadId());
    second_hook = SetWindowsHookExA(WH_CALLWNDPROC, (void*)second_procedure, 0, GetCurrentThreadId());
    put("hooks_installed");
    put_word(first_hook != 0 && second_hook != 0 && first_hook != second_hook);
    put("\n");
    chain_line("chain", window);
    pass_zero = 1;
    chain_line("chain_handle_0", window);
    pass_zero = 0;
    /* A hook of another type is no link of this chain. */
    const u32 cbt = SetWindowsHookExA(WH_CBT, (void*)first_procedure, 0, GetCurrentThreadId());
    put("call_next_other_type_end");
    put_word(CallNextHookEx(cbt, 0, 0, 0));
    put("\n");
    result_line("unhook_cbt", (u32)UnhookWindowsHookEx(cbt));

    /* Unhooking frees the handle: a second unhook fails, and the chain
       holds the older hook alone. */
    result_line("unhook_second", (u32)UnhookWindowsHookEx(second_hook));
    SetLastError(0);
    result_line("unhook_second_again", (u32)UnhookWindowsHookEx(second_hook));
    chain_line("chain_after_unhook", window);
    result_line("unhook_first", (u32)UnhookWindowsHookEx(first_hook));
    chain_line("chain_empty", window);

    /* Hooking and unhooking without end does not use the handles up. */
    u32 failures = 0, repeated = 0;
    for (u32 i = 0; i < 100000; ++i) {
        const u32 hook = SetWindowsHookExA(WH_CBT, (void*)first_procedure, 0, GetCurrentThreadId());
        if (!hook || !UnhookWindowsHookEx(hook)) ++failures;
        else if (UnhookWindowsHookEx(hook)) ++repeated;
    }
    put("hook_unhook_100000");
    put_word(failures);
    put_word(repeated);
    put("\n");
    result_line("destroy", (u32)DestroyWindow(window));
    ExitProcess(0);
}
