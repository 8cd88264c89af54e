/* The open dialog answered from the keyboard alone: the test's script moves
   through the file list with the arrow keys and presses Enter there, twice
   (the second dialog follows the first without a click). Prints each
   call's result and lpstrFile as "label=value" lines. */
#include "dlg_guest.h"

static char buffer[300];

static void open_dialog(const char* label) {
    ofn_t ofn;
    open_file_name(&ofn, "Saved games\0*.SAV\0", buffer, sizeof buffer);
    const u32 result = GetOpenFileNameA(&ofn);
    answer(label, result, buffer);
}

void start(void) {
    /* Nothing preselected: Down, Down, Enter. */
    open_dialog("first");
    /* The name just chosen is preselected: Up, Enter. */
    open_dialog("second");
    ExitProcess(0);
}
