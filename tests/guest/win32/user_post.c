/* USER32's message posting, registered messages and hooks through win-run:
   each line is "name value ...", values in upper-case hexadecimal, the last
   error after a result that sets one. The program has no window of its own,
   so posting goes to its thread's queue. */
#include "user_guest.h"
#include "user_lines.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall GetCurrentThreadId(void);

u32 __stdcall RegisterWindowMessageA(const char* name);
u32 __stdcall RegisterWindowMessageW(const u16* name);
int __stdcall PostMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall PostMessageW(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall PostThreadMessageA(u32 thread, u32 message, u32 wparam, u32 lparam);
void __stdcall PostQuitMessage(int code);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall SendNotifyMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall CallWindowProcA(void* procedure, u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall SetWindowsHookExA(int type, void* procedure, u32 module, u32 thread);
int __stdcall UnhookWindowsHookEx(u32 hook);
u32 __stdcall CallNextHookEx(u32 hook, int code, u32 wparam, u32 lparam);

#define WM_USER 0x400

/* Returns the sum of its four arguments, so one number shows that CallWindowProcA passed each of
   them. For example, 0x1000 + 0x200 + 0x30 + 4 = 0x1234. */
static u32 __stdcall sum_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    return window + message + wparam + lparam;
}

/* Returns 0 for every call. The hook checks below only need its address to give to
   SetWindowsHookExA. */
static u32 __stdcall hook_procedure(int code, u32 wparam, u32 lparam) {
    return 0;
}

/* Window 0 with the range 0 to 0 takes the next message of any kind from this thread's queue. The
   line prints GetMessageA's result and then the four fields of the message. */
static void get_line(const char* name) {
    /* Zeroed, so any field that GetMessageA leaves unset prints as 0 rather than stack bytes. */
    msg_t m = {0};
    const int result = GetMessageA(&m, 0, 0, 0);
    put(name);
    put_word((u32)result);
    put_word(m.window);
    put_word(m.message);
    put_word(m.wparam);
    put_word(m.lparam);
    put("\n");
}

void start(void) {
    /* The same characters as the A name, as UTF-16 units, so register_w_same compares the two
       forms on one name. */
    static const u16 wide_ping[] = {'B', 'r', 'a', 'n', 'o', 'x', 'P', 'i', 'n', 'g', 0};
    static const u16 wide_empty[] = {0};

    /* Registered numbers: exact names, shared by the A and W forms. */
    const u32 ping = RegisterWindowMessageA("BranoxPing");
    result_line("register_a", ping);
    result_line("register_a_again", RegisterWindowMessageA("BranoxPing"));
    result_line("register_w_same", RegisterWindowMessageW(wide_ping));
    /* Differs from ping only in case. */
    result_line("register_other_case", RegisterWindowMessageA("branoxping"));
    result_line("register_w_empty", RegisterWindowMessageW(wide_empty));

    /* Posting: errors first, then the order of retrieval. */
    SetLastError(0);
    /* The error is cleared first, so the error printed belongs to this call alone. 0x12345 is an
       arbitrary thread id. */
    result_line("post_thread_bad_id", (u32)PostThreadMessageA(0x12345, WM_USER, 0, 0));
    SetLastError(0);
    /* 0xFFFF is HWND_BROADCAST. */
    result_line("post_broadcast", (u32)PostMessageA(0xFFFF, WM_USER, 0, 0));
    SetLastError(0);
    /* The program creates no window, so 0x1234 names none. */
    result_line("post_not_a_window", (u32)PostMessageW(0x1234, WM_USER, 0, 0));
    result_line("post_thread_own", (u32)PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 7, 8));
    /* Queues the quit with code 5, which comes back as the wParam of WM_QUIT. GetMessageA returns
       0 for that message. */
    PostQuitMessage(5);
    result_line("post_no_window", (u32)PostMessageA(0, WM_USER, 1, 2));
    result_line("post_registered", (u32)PostMessageW(0, ping, 3, 4));
    /* Four messages were queued: the own-thread one, the quit and the two window-less posts. These
       four reads print the order in which they come back. */
    get_line("get_1");
    get_line("get_2");
    get_line("get_3");
    get_line("get_4");

    /* Sending to no window answers 0; CallWindowProc calls the address. */
    put("send_not_a_window");
    put_word(SendMessageA(0x1234, WM_USER, 0, 0));
    put_word((u32)SendNotifyMessageA(0x1234, WM_USER, 0, 0));
    put("\n");
    put("call_window_proc");
    /* Expected sum: 0x1234. */
    put_word(CallWindowProcA((void*)sum_procedure, 0x1000, 0x200, 0x30, 4));
    put("\n");

    /* Hooks: the type range, installing and removing. */
    SetLastError(0);
    /* Hook types run from -1 (WH_MSGFILTER) to 14 (WH_MOUSE_LL), so 15 and -2 lie just outside
       that range. */
    result_line("hook_type_15", SetWindowsHookExA(15, (void*)hook_procedure, 0, 0));
    SetLastError(0);
    result_line("hook_type_minus2", SetWindowsHookExA(-2, (void*)hook_procedure, 0, 0));
    /* Installs message filter (-1), low-level mouse (14), CBT for this thread only (5) and a
       keyboard hook with no module or thread (2). */
    const u32 filter = SetWindowsHookExA(-1, (void*)hook_procedure, 0, 0);
    const u32 low_level = SetWindowsHookExA(14, (void*)hook_procedure, 0, 0);
    const u32 cbt = SetWindowsHookExA(5, (void*)hook_procedure, 0, GetCurrentThreadId());
    const u32 keyboard = SetWindowsHookExA(2, (void*)hook_procedure, 0, 0);
    put("hooks_installed");
    /* Prints 1 only if all four handles are nonzero; the next word checks that two of them differ. */
    put_word(filter != 0 && low_level != 0 && cbt != 0 && keyboard != 0);
    put_word(cbt != keyboard);
    put("\n");
    put("call_next");
    put_word(CallNextHookEx(cbt, 0, 1, 2));
    put("\n");
    result_line("unhook", (u32)UnhookWindowsHookEx(cbt));
    /* cbt was already removed by the line above. */
    result_line("unhook_again", (u32)UnhookWindowsHookEx(cbt));
    SetLastError(0);
    /* No hook was ever given the handle 0x1234. */
    result_line("unhook_not_a_hook", (u32)UnhookWindowsHookEx(0x1234));
    result_line("unhook_keyboard", (u32)UnhookWindowsHookEx(keyboard));
    ExitProcess(0);
}
