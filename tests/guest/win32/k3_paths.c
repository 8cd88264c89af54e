/* Paths and the current directory: the program starts in C:\ and moves to
   C:\GAME, then prints what GetFullPathName, Get/SetCurrentDirectory,
   SearchPath and the system folders give. The test holds the values. Every
   call starts with the last error set to 1234h, so an untouched last error
   shows as 1234h. */
#include "k3_guest.h"

static char buffer[300];
static u16 wide[300];

#define SENTINEL 0x1234

static void full_path(const char* name) {
    char* part = (char*)1;
    SetLastError(SENTINEL);
    u32 r = GetFullPathNameA(name, 260, buffer, &part);
    u32 e = GetLastError();
    line("full", r, e, buffer);
    line("part", (u32)(part - buffer), 0, 0);
}

static void current(const char* label) {
    SetLastError(SENTINEL);
    u32 r = GetCurrentDirectoryA(260, buffer);
    line(label, r, GetLastError(), buffer);
}

static void set_current(const char* path) {
    SetLastError(SENTINEL);
    u32 r = SetCurrentDirectoryA(path);
    u32 e = GetLastError();
    line("set", r, e, path);
    current("cwd");
}

static void search(const char* folder, const char* name, const char* extension) {
    char* part = (char*)1;
    buffer[0] = 0;
    SetLastError(SENTINEL);
    u32 r = SearchPathA(folder, name, extension, 260, buffer, &part);
    u32 e = GetLastError();
    line("search", r, e, buffer);
    line("part", part == (char*)1 ? 0xFFFFFFFF : (u32)(part - buffer), 0, 0);
}

void start(void) {
    current("start");
    set_current("C:\\GAME");

    /* The folding table. */
    static const char* const names[] = {
        "DATA\\FILE.DAT", "\\WINDOWS", "..\\SAVE", "D:\\X\\..\\Y", "a/b", "", "..", ".",
        "C:\\A\\.\\..\\B", "C:\\A\\..x\\..\\..\\..\\", "  C:/X//Y/  ", "D:FILE", "DATA\\X.DAT",
    };
    for (u32 i = 0; i < sizeof names / sizeof names[0]; ++i)
        full_path(names[i]);

    /* A 4-byte buffer: cut, 122, the file part still written. */
    {
        char* part = 0;
        SetLastError(SENTINEL);
        u32 r = GetFullPathNameA("DATA\\X.DAT", 4, buffer, &part);
        u32 e = GetLastError();
        line("small", r, e, buffer);
        line("part", (u32)(part - buffer), 0, 0);
    }
    /* The wide form: the file part counts 16-bit units. */
    {
        static const u16 name[] = {'D', 'A', 'T', 'A', '\\', 'X', '.', 'D', 'A', 'T', 0};
        u16* part = 0;
        SetLastError(SENTINEL);
        u32 r = GetFullPathNameW(name, 260, wide, &part);
        u32 e = GetLastError();
        line_w("fullw", r, e, wide);
        line("partw", (u32)((char*)part - (char*)wide), 0, 0);
    }

    /* GetCurrentDirectory: no buffer; the arguments swapped. */
    CHECK("cwd0", GetCurrentDirectoryA(0, 0), 0);
    buffer[0] = 0;
    SetLastError(SENTINEL);
    {
        u32 (__stdcall *swapped)(char*, u32) = (u32 (__stdcall *)(char*, u32))GetCurrentDirectoryA;
        u32 r = swapped(buffer, 260);
        line("swapped", r, GetLastError(), buffer);
    }

    /* SetCurrentDirectory. */
    set_current("D:");
    set_current("SUB\\");
    set_current("..");
    set_current("D:\\");
    set_current("C:\\GAME");
    set_current("DATA.TXT");
    set_current("C:\\GAME");
    set_current("NOPE");

    /* SearchPath in the current folder or one given folder. */
    search(0, "FILE", ".EXE");
    search(0, "FILE.DAT", ".EXE");
    search("C:\\WINDOWS;C:\\GAME", "FILE", ".EXE");
    search(0, "NOPE", ".EXE");
    search("C:\\GAME\\SUB", "INNER.TXT", 0);
    {
        static const u16 name[] = {'F', 'I', 'L', 'E', 0};
        static const u16 extension[] = {'.', 'E', 'X', 'E', 0};
        u16* part = 0;
        SetLastError(SENTINEL);
        u32 r = SearchPathW(0, name, extension, 260, wide, &part);
        u32 e = GetLastError();
        line_w("searchw", r, e, wide);
        line("partw", (u32)((char*)part - (char*)wide), 0, 0);
    }

    /* The system folders. */
    CHECK("system", GetSystemDirectoryA(buffer, 260), buffer);
    CHECK("system10", GetSystemDirectoryA(buffer, 10), buffer);
    CHECK("windows", GetWindowsDirectoryA(buffer, 260), buffer);
    CHECK_W("systemw", GetSystemDirectoryW(wide, 260), wide);
    CHECK_W("windowsw", GetWindowsDirectoryW(wide, 260), wide);
    ExitProcess(0);
}
