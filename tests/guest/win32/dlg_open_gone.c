/* The open dialog's answer to a file that vanished while the list showed
   it: a thread timer deletes C:\SAVE\GONE.SAV (preselected, the first row)
   after the dialog came up, and the test's script presses OK on it. Prints
   the timer's deletion, then the dialog's result and lpstrFile as
   "label=value" lines. */
#include "dlg_guest.h"

typedef void(__stdcall* timer_proc_t)(u32 window, u32 message, u32 id, u32 time);
u32 __stdcall SetTimer(u32 window, u32 id, u32 elapse, timer_proc_t proc);
int __stdcall KillTimer(u32 window, u32 id);

#define OFN_PATHMUSTEXIST 0x800
#define OFN_FILEMUSTEXIST 0x1000

static char buffer[300];
static u32 timer;

static void __stdcall delete_listed_file(u32 window, u32 message, u32 id, u32 time) {
    (void)message;
    (void)id;
    (void)time;
    KillTimer(window, timer);
    value("deleted", (u32)DeleteFileA("C:\\SAVE\\GONE.SAV"));
}

void start(void) {
    ofn_t ofn;
    open_file_name(&ofn, "Saved games\0*.SAV\0", buffer, sizeof buffer);
    ofn.flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    const char* name = "GONE.SAV";
    for (u32 i = 0; name[i]; ++i)
        buffer[i] = name[i];
    timer = SetTimer(0, 0, 500, delete_listed_file);
    const u32 result = GetOpenFileNameA(&ofn);
    answer("open", result, buffer);
    ExitProcess(0);
}
