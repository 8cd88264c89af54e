/* The open and save dialogs' edge cases, each answered by the test's script
   (Enter, Escape, typed names, the message boxes' buttons); prints each
   call's result and lpstrFile, and the owner window's state. */
#include "dlg_guest.h"

u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, void* instance,
                              void* parameter);
int __stdcall EnableWindow(u32 window, int enable);
int __stdcall IsWindowEnabled(u32 window);

static char buffer[300];

static void copy(char* to, const char* from) {
    while ((*to++ = *from++)) {
    }
}

/* A dialog for `file` (lpstrFile's text) with no filter; prints its result
   and the buffer afterwards. */
static void dialog(const char* label, int save, const char* file, const char* extension, const char* filter,
                   u32 owner) {
    ofn_t ofn;
    clear(&ofn, sizeof ofn);
    ofn.size = sizeof ofn;
    ofn.owner = owner;
    ofn.file = buffer;
    ofn.max_file = 260;
    ofn.default_extension = extension;
    ofn.filter = filter;
    clear(buffer, sizeof buffer);
    copy(buffer, file);
    const u32 result = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    answer(label, result, buffer);
}

void start(void) {
    /* 1. A file in C:\GAMES, no filter and no extension: Enter. */
    dialog("games", 1, "C:\\GAMES\\HERO.DAT", 0, 0, 0);
    /* 2. Escape: the buffer stays as it was. */
    dialog("cancel", 1, "C:\\GAMES\\OTHER.DAT", 0, 0, 0);
    /* 3. The name remembered for .DAT (HERO.DAT) in OTHER.DAT's place,
       in the folder lpstrFile names: Enter. */
    dialog("remembered", 1, "C:\\GAMES\\OTHER.DAT", 0, 0, 0);
    /* 4. "x/save4" typed with extension "sav": the folder part goes. */
    dialog("typed", 1, "", "sav", 0, 0);
    /* 5. Enter with no name: the box, OK, then Escape. */
    dialog("no_name", 1, "", "tmp", 0, 0);
    /* 6. Enter with nothing listed: the box, OK, then Escape. */
    dialog("no_selection", 0, "", 0, "None\0*.NONE\0", 0);
    /* 7. The replace question answered Yes (Tab to it, Space). */
    void* file = CreateFileA("C:\\GAMES\\HERO.DAT", 0xC0000000, 0, 0, 2, 0x80, 0);
    CloseHandle(file);
    dialog("replace", 1, "C:\\GAMES\\HERO.DAT", 0, 0, 0);
    /* 8. An owner: disabled before stays disabled; enabled before is
       enabled again. Escape each time. */
    const u32 owner = CreateWindowExA(0, "Static", "owner", 0x90000000, 0, 0, 100, 100, 0, 0, 0, 0);
    EnableWindow(owner, 0);
    dialog("owner_disabled", 0, "", "sav", 0, owner);
    value("enabled_after", (u32)IsWindowEnabled(owner));
    EnableWindow(owner, 1);
    dialog("owner_enabled", 0, "", "sav", 0, owner);
    value("enabled_after", (u32)IsWindowEnabled(owner));
    ExitProcess(0);
}
