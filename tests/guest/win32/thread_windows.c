/* A thread's windows end with the thread: two threads each make a window
   with a child, one leaving through ExitThread and one by returning from its
   procedure; afterwards neither window exists, and no message reached their
   procedure once the thread had gone. Prints "label=value" lines, values in
   hexadecimal. */
#include "user_guest.h"

/* Checks that windows made on a thread are gone once that thread ends. Each worker thread stores a
   top-level window and its child in the static windows array: slots 0–1 for the ExitThread path
   and 2–3 for the returning path. start waits for each thread, prints its exit code, then asks
   IsWindow about each saved handle. procedure counts WM_DESTROY and WM_NCDESTROY in ends_seen,
   which is printed last. */
u32 __stdcall GetModuleHandleA(const char* name);
void* __stdcall CreateThread(void* attributes, u32 stack, u32(__stdcall* start)(void*), void* parameter,
                             u32 flags, u32* id);
void __stdcall ExitThread(u32 code);
u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
int __stdcall GetExitCodeThread(void* thread, u32* code);
int __stdcall CloseHandle(void* handle);

u16 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended, const char* class_name, const char* title, u32 style, int x, int y,
                              int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
int __stdcall IsWindow(u32 window);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);

#define WM_DESTROY 0x02
#define WM_NCDESTROY 0x82
#define WS_CHILD 0x40000000
#define WS_OVERLAPPEDWINDOW 0x00CF0000

/* Counts both destroy messages over all four windows, since all of them share this procedure. */
static u32 ends_seen;

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) ++ends_seen;
    return DefWindowProcA(window, message, wparam, lparam);
}

static void value(const char* label, u32 v) {
    put(label);
    put("=");
    put_hex(v);
    put("\n");
}

static u32 windows[4];

static void make_windows(u32 which) {
    windows[which] = CreateWindowExA(0, "ThreadWindow", "top", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, 0, 0,
                                     GetModuleHandleA(0), 0);
    /* The child is parented to the top window just made, so it must be created after it. */
    windows[which + 1] =
        CreateWindowExA(0, "ThreadWindow", "child", WS_CHILD, 5, 5, 50, 20, windows[which], 0, GetModuleHandleA(0), 0);
}

static u32 __stdcall leaves_by_exit_thread(void* unused) {
    (void)unused;
    make_windows(0);
    /* ExitThread(7) ends the thread here, so return 1 is never reached and the printed code is 7. */
    ExitThread(7);
    return 1;
}

static u32 __stdcall leaves_by_returning(void* unused) {
    (void)unused;
    make_windows(2);
    return 9;
}

static void run(const char* label, u32(__stdcall* start)(void*)) {
    u32 id = 0, code = 0;
    void* thread = CreateThread(0, 0, start, 0, 0, &id);
    /* The infinite wait makes sure the thread has ended before its windows are checked. */
    WaitForSingleObject(thread, 0xFFFFFFFF);
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    put(label);
    put("_code=");
    put_hex(code);
    put("\n");
}

void start(void) {
    wndclass_t c = {0};
    c.procedure = (void*)procedure;
    c.instance = GetModuleHandleA(0);
    c.class_name = "ThreadWindow";
    /* The class must exist before either thread creates windows; the line prints 1 on success. */
    value("register", RegisterClassA(&c) != 0);

    run("exit_thread", leaves_by_exit_thread);
    value("made", windows[0] && windows[1]);
    value("top_after_exit_thread", IsWindow(windows[0]));
    value("child_after_exit_thread", IsWindow(windows[1]));

    run("returned", leaves_by_returning);
    value("made_again", windows[2] && windows[3]);
    value("top_after_return", IsWindow(windows[2]));
    value("child_after_return", IsWindow(windows[3]));

    value("ends_seen", ends_seen);
    ExitProcess(0);
}
