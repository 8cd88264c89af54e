/* Calls the machine stops on rather than answer, one per first argument:
   "broadcast" sends a message to HWND_BROADCAST, "copydata" sends
   WM_COPYDATA, "read" and "write" pass an OVERLAPPED block to ReadFile and
   WriteFile, "menuex" loads an extended (version 1) menu template, "opengl"
   calls glClear, which opengl32.dll names without an implementation. Each
   prints "before" first; "after" never comes. */
#include "k1_guest.h"

u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall ReadFile(void* file, void* data, u32 count, u32* read, void* overlapped);
u32 __stdcall LoadMenuIndirectA(const void* menu_template);
void __stdcall glClear(u32 mask);

#define HWND_BROADCAST 0xFFFFu
#define WM_COPYDATA 0x004Au
#define STD_INPUT (-10)

/* OVERLAPPED: Internal, InternalHigh, Offset, OffsetHigh, hEvent. */
static u32 overlapped[5];

/* MENUEX_TEMPLATE_HEADER: wVersion 1, wOffset 4, dwHelpId; then one item. */
static const u16 extended_menu[] = {1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 'F', 0, 0};

void start(void) {
    const char* which = arguments_of(GetCommandLineA());
    char byte = 0;
    u32 count = 0;
    put("before\n");
    if (same_word(which, "broadcast"))
        SendMessageA(HWND_BROADCAST, 0x0400, 0, 0);
    else if (same_word(which, "copydata"))
        SendMessageA(0, WM_COPYDATA, 0, 0);
    else if (same_word(which, "read"))
        ReadFile(GetStdHandle(STD_INPUT), &byte, 1, &count, overlapped);
    else if (same_word(which, "write"))
        WriteFile(GetStdHandle(STD_OUTPUT), "x", 1, &count, overlapped);
    else if (same_word(which, "menuex"))
        LoadMenuIndirectA(extended_menu);
    else if (same_word(which, "opengl"))
        glClear(0x4000); /* GL_COLOR_BUFFER_BIT */
    put("after\n");
    ExitProcess(0);
}
