/* The open and save dialogs along the user's path. The test's script types
   a name and presses Enter, clicks rows and buttons; the program prints each
   dialog's result and lpstrFile as "label=value" lines (numbers in
   hexadecimal, text in brackets):
   1. GetSaveFileNameA with the filter "Saved games" *.SAV, lpstrDefExt
      "sav", nMaxFile 260, lpstrFile empty: "save3" typed, Enter.
   2. The chosen file is made (24 bytes, dated 2024-03-05 13:02:03 UTC), then
      GetOpenFileNameA: the remembered name's row is clicked, then OK.
   3. GetOpenFileNameA with nMaxFile 8, 18 (an exact fit) and 17: OK.
   4. A last save dialog stays open for the screen picture. */
#include "dlg_guest.h"

static char buffer[300];

static void prepare(ofn_t* ofn, u32 max_file) {
    clear(ofn, sizeof *ofn);
    ofn->size = sizeof *ofn;
    ofn->filter = "Saved games\0*.SAV\0";
    ofn->file = buffer;
    ofn->max_file = max_file;
    ofn->default_extension = "sav";
    clear(buffer, sizeof buffer);
}

/* Opens the dialog; prints its result, then the buffer as text, or its first
   two bytes when the call failed. */
static void open_with(const char* label, u32 max_file) {
    ofn_t ofn;
    prepare(&ofn, max_file);
    for (u32 i = 0; i < 8; ++i)
        buffer[i] = (char)('a' + i);
    const u32 result = GetOpenFileNameA(&ofn);
    put(label);
    put("=");
    put_hex(result);
    put(" ");
    if (result) {
        put("[");
        put(buffer);
        put("]\n");
    } else {
        put_hex((u32)(unsigned char)buffer[0] | (u32)(unsigned char)buffer[1] << 8);
        put(" ");
        put_hex((u32)(unsigned char)buffer[2]);
        put("\n");
    }
}

void start(void) {
    ofn_t ofn;
    prepare(&ofn, 260);
    value("save", GetSaveFileNameA(&ofn));
    text("save_path", buffer);

    /* The file the save dialog chose, with a fixed date. */
    void* file = CreateFileA(buffer, 0xC0000000, 0, 0, 2, 0x80, 0);
    u32 written = 0;
    WriteFile(file, "twenty-four bytes saved.", 24, &written, 0);
    CloseHandle(file);
    /* Dated once written: the write's own stamp would come later. */
    file = CreateFileA(buffer, 0xC0000000, 0, 0, 3, 0x80, 0);
    const u32 when[2] = {0x51435780, 0x01DA6EFD};
    value("dated", (u32)SetFileTime(file, when, when, when));
    CloseHandle(file);

    open_with("open", 260);
    open_with("open8", 8);
    open_with("open18", 18);
    open_with("open17", 17);

    prepare(&ofn, 260);
    put("last\n");
    value("last_save", GetSaveFileNameA(&ofn));
    ExitProcess(0);
}
