/* A Windows program that looks for its CD on drive D: as games do before
   they play: which drives exist, what kind D: is, the disc's label, and a
   file read from the disc. One "label=value" line per result. */
#include "k4_guest.h"

static char buffer[300];

static void value(const char* label, u32 v) {
    put(label);
    put("=");
    put_hex(v);
    put("\n");
}

void start(void) {
    value("drives", GetLogicalDrives());
    value("type", GetDriveTypeA("D:\\"));

    u32 serial = 0, longest = 0, flags = 0;
    char file_system[16];
    int known = GetVolumeInformationA("D:\\", buffer, sizeof buffer, &serial, &longest, &flags, file_system,
                                      sizeof file_system);
    value("volume", (u32)known);
    if (known) {
        put("label=");
        put(buffer);
        put("\n");
    }

    void* file = CreateFileA("D:\\README.TXT", GENERIC_READ, 0, 0, OPEN_EXISTING, 0x80, 0);
    value("opened", file != BAD_HANDLE);
    if (file != BAD_HANDLE) {
        u32 size = GetFileSize(file, 0);
        u32 done = 0;
        int read = ReadFile(file, buffer, sizeof buffer - 1, &done, 0);
        buffer[read ? done : 0] = 0;
        value("size", size);
        value("read", done);
        put("text=");
        put(buffer);
        put("\n");
        CloseHandle(file);
    }
    /* The disc is read-only. */
    void* made = CreateFileA("D:\\NEW.TXT", GENERIC_WRITE, 0, 0, CREATE_NEW, 0x80, 0);
    value("created", made != BAD_HANDLE);
    ExitProcess(0);
}
