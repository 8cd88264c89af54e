/* Calls the machine stops on rather than answer, one per first argument:
   "broadcast" sends a message to HWND_BROADCAST, "copydata" sends
   WM_COPYDATA, "read" and "write" pass an OVERLAPPED block to ReadFile and
   WriteFile. Each prints "before" first; "after" never comes. */
#include "k1_guest.h"

u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall ReadFile(void* file, void* data, u32 count, u32* read, void* overlapped);

#define HWND_BROADCAST 0xFFFFu
#define WM_COPYDATA 0x004Au
#define STD_INPUT (-10)

/* OVERLAPPED: Internal, InternalHigh, Offset, OffsetHigh, hEvent. */
static u32 overlapped[5];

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
    put("after\n");
    ExitProcess(0);
}
