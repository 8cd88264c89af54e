/* The "Edit" control along the user's path: a single-line edit with a
   border, made with its title "Hello", that the test's scripted click and
   keys edit (typed letters, Home, End, Delete, Backspace, Shift with the
   arrows), and a multi-line edit of five lines scrolled down two lines
   with WM_VSCROLL. The main window has WS_VSCROLL and answers SB_LINEDOWN
   with SetScrollPos, printing each scroll code and the position SetScrollPos
   reports as the previous one. Three seconds in, a timer prints the
   single-line edit's text (GetWindowTextA) and selection. Each check is one "label value" line; the program
   runs until the test's time limit. */
#include "ctl_guest.h"

u32 __stdcall SetTimer(u32 window, u32 id, u32 elapse, void* procedure);
int __stdcall KillTimer(u32 window, u32 id);
int __stdcall GetWindowTextA(u32 window, char* text, int size);
int __stdcall SetScrollPos(u32 window, int bar, int position, int redraw);

#define ES_MULTILINE 0x4
#define WM_KEYDOWN 0x0100
#define WM_TIMER 0x0113
#define VK_PRIOR 0x21
#define VK_DELETE 0x2E
#define WM_VSCROLL 0x0115
#define EM_GETSEL 0xB0
#define EM_GETLINECOUNT 0xBA
#define SB_VERT 1
#define SB_LINEDOWN 1
#define SB_BOTTOM 7

static u32 line_edit;
static int position;

static u32 __stdcall main_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_VSCROLL) {
        put("vscroll ");
        put_dec(wparam & 0xFFFF);
        if ((wparam & 0xFFFF) == SB_LINEDOWN) {
            ++position;
            put(" previous ");
            put_dec((u32)SetScrollPos(window, SB_VERT, position, 1));
        }
        put("\n");
        return 0;
    }
    if (message == WM_TIMER && wparam == 1) {
        KillTimer(window, 1);
        char text[64];
        const int n = GetWindowTextA(line_edit, text, sizeof text);
        put("text ");
        put_dec((u32)n);
        put(" [");
        put(text);
        put("]\n");
        u32 start = 0, end = 0;
        SendMessageA(line_edit, EM_GETSEL, (u32)&start, (u32)&end);
        put("sel ");
        put_dec(start);
        put(" ");
        put_dec(end);
        put("\n");
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    register_main_class("EditMain", (void*)main_procedure);
    const u32 main = CreateWindowExA(0, "EditMain", "Edit", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0, 320,
                                     200, 0, 0, GetModuleHandleA(0), 0);
    line_edit = CreateWindowExA(0, "Edit", "Hello", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 20, main,
                                (u32)201, GetModuleHandleA(0), 0);
    const u32 lines = CreateWindowExA(0, "Edit", "L0\rL1\rL2\rL3\rL4",
                                      WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | WS_VSCROLL, 10, 40,
                                      200, 52, main, (u32)202, GetModuleHandleA(0), 0);
    check("made", (main != 0) | (line_edit != 0) << 1 | (lines != 0) << 2);
    char text[64];
    check("title_length", (u32)GetWindowTextA(line_edit, text, sizeof text));
    u32 start = 7, end = 7;
    SendMessageA(line_edit, EM_GETSEL, (u32)&start, (u32)&end);
    check("made_sel", start << 16 | end);
    check("line_count", SendMessageA(lines, EM_GETLINECOUNT, 0, 0));
    /* Three rows of five lines: two down shows L2 to L4, and the bottom
       cannot go further. */
    SendMessageA(lines, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(lines, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(lines, WM_VSCROLL, SB_BOTTOM, 0);
    put("ready\n");

    SetTimer(main, 1, 3000, 0);
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        /* The scripted keys arrive by scan code without the E0 prefix, so
           Home, End, Delete and the arrows would also type the keypad's
           digits: only the other keys are translated into characters. */
        if (m.message != WM_KEYDOWN || m.wparam < VK_PRIOR || m.wparam > VK_DELETE) TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    ExitProcess(0);
}
