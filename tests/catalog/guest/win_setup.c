/* A Windows game's own installer, the smallest there is: it makes its
   folder on the C: drive, writes the game's two files there and ends with
   exit code 0 (1 when a file could not be written). No C runtime: built at
   test time with -nostdlib -ffreestanding, entry "start", kernel32 through
   win_setup_kernel32.def. */
typedef unsigned int u32;

void __stdcall ExitProcess(u32 code);
int __stdcall CreateDirectoryA(const char* name, void* security);
void* __stdcall CreateFileA(const char* name, u32 access, u32 share, void* security, u32 disposition,
                            u32 flags, void* template_file);
int __stdcall WriteFile(void* file, const void* data, u32 count, u32* written, void* overlapped);
int __stdcall CloseHandle(void* handle);

#define GENERIC_WRITE 0x40000000u
#define CREATE_ALWAYS 2u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_HANDLE ((void*)-1)

static u32 length_of(const char* text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

static int write_file(const char* name, const char* text) {
    void* file = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE) return 0;
    u32 written = 0;
    const int ok = WriteFile(file, text, length_of(text), &written, 0) && written == length_of(text);
    return CloseHandle(file) && ok;
}

void start(void) {
    CreateDirectoryA("C:\\ECHO", 0);
    const int ok =
        write_file("C:\\ECHO\\ECHO.EXE", "echo program\n") && write_file("C:\\ECHO\\ECHO.DAT", "echo data");
    ExitProcess(ok ? 0 : 1);
}
