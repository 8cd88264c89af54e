/* The shell functions and the version functions as a program meets them:
   file titles, associations, launches of CHILD.EXE (the process-creation
   tests' child, which prints its command line and current directory) and
   the program's own version block (shell_version.rc). Prints "label=value"
   lines: numbers in hexadecimal, text in brackets. */
#include "k1_guest.h"

/* Drives the shell and version functions through a fixed sequence and prints one "label=value"
   line per result. Each helper (title, association, launch, query) fills its output buffer or
   out-parameters with a marker before the call, so each line shows what the call wrote as well as
   what it returned. The version section depends on order: GetFileVersionInfoA must fill the shared
   static block before any query reads it, and every query reports pointers as offsets into that
   block. Launches run last; each returned child handle is waited on for up to five seconds, and
   the final launch, which keeps no handle, is followed by a half-second sleep. */
int __stdcall SetLastError(u32 error);
u32 __stdcall GetLastError(void);
u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
int __stdcall CloseHandle(void* handle);
void __stdcall Sleep(u32 milliseconds);

u32 __stdcall GetFileTitleA(const char* file, char* title, u32 size);
u32 __stdcall GetFileTitleW(const u16* file, u16* title, u32 size);
u32 __stdcall FindExecutableA(const char* file, const char* directory, char* result);
u32 __stdcall FindExecutableW(const u16* file, const u16* directory, u16* result);
u32 __stdcall ShellExecuteExA(void* info);
u32 __stdcall ShellExecuteExW(void* info);
u32 __stdcall GetFileVersionInfoSizeA(const char* file, u32* handle);
u32 __stdcall GetFileVersionInfoSizeW(const u16* file, u32* handle);
u32 __stdcall GetFileVersionInfoA(const char* file, u32 handle, u32 length, void* data);
u32 __stdcall GetFileVersionInfoW(const u16* file, u32 handle, u32 length, void* data);
u32 __stdcall VerQueryValueA(const void* block, const char* path, void** value, u32* length);
u32 __stdcall VerQueryValueW(const void* block, const u16* path, void** value, u32* length);

/* SHELLEXECUTEINFO, 60 bytes. */
typedef struct {
    /* size must hold sizeof info, and the mask bits choose extra behaviour such as handing back
       the child's process handle. */
    u32 size, mask;
    void* window;
    const void *verb, *file, *parameters, *directory;
    u32 show;
    void* instance;
    void *id_list, *class_name, *class_key;
    u32 hot_key;
    /* process is an out field: with SEE_MASK_NOCLOSEPROCESS it receives the child's handle, which
       the caller must wait on and close. */
    void *icon, *process;
} execute_info_t;

#define SEE_MASK_NOCLOSEPROCESS 0x40
#define SEE_MASK_FLAG_NO_UI 0x400

static void value(const char* label, u32 v) {
    put(label);
    put("=");
    put_hex(v);
    put("\n");
}

static void text(const char* label, const char* t) {
    put(label);
    put("=[");
    put(t);
    put("]\n");
}

/* UTF-16 text of ASCII characters, as bytes for the output. */
static void wide_text(const char* label, const u16* t) {
    char narrow[128];
    u32 i = 0;
    while (t[i] && i < sizeof narrow - 1) narrow[i] = (char)t[i], ++i;
    narrow[i] = 0;
    text(label, narrow);
}

static void fill(void* p, unsigned char byte, u32 n) {
    for (u32 i = 0; i < n; ++i) ((unsigned char*)p)[i] = byte;
}

static void title(const char* label, const char* path) {
    char buffer[64];
    /* The '*' fill makes bytes the call did not write show up in the printed title. */
    fill(buffer, '*', sizeof buffer);
    const u32 result = GetFileTitleA(path, buffer, sizeof buffer);
    put(label);
    put("=");
    put_hex(result);
    put(" [");
    put(buffer);
    put("]\n");
}

static void association(const char* label, const char* file) {
    char buffer[260];
    fill(buffer, 0, sizeof buffer);
    /* The buffer starts as "-" followed by zeros, so a call that writes nothing prints [-] and the
       text stays terminated. */
    buffer[0] = '-';
    const u32 result = FindExecutableA(file, 0, buffer);
    put(label);
    put("=");
    put_hex(result);
    put(" [");
    put(buffer);
    put("]\n");
}

static void launch(const char* label, const char* verb, const char* file, const char* parameters, u32 mask) {
    execute_info_t info;
    fill(&info, 0, sizeof info);
    info.size = sizeof info;
    info.mask = mask;
    info.verb = verb;
    info.file = file;
    info.parameters = parameters;
    /* A nonzero marker: the trailing digit prints 0 if the call cleared the field and 1 if it left
       the marker or stored a handle. */
    info.process = (void*)0xDEADBEEF;
    const u32 result = ShellExecuteExA(&info);
    put(label);
    put("=");
    put_hex(result);
    put(" ");
    put_hex(info.process ? 1 : 0);
    put("\n");
    /* A wait happens only when the call reported success and process is nonzero, so a failed
       launch prints no wait line. */
    if (result && info.process) {
        /* The child has ended when its handle is signalled. */
        value("wait", WaitForSingleObject(info.process, 5000));
        CloseHandle(info.process);
    }
}

/* Shared by the full read, query and the inline lookups; it is refilled with 0xEE before each
   read, so bytes past the written length show as EE. */
static unsigned char block[4096];
static const u16 own_name_w[] = {'s', 'h', 'e', 'l', 'l', '_', 'v', 'e', 'r', 's', 'i', 'o', 'n', '.', 'e', 'x', 'e', 0};

static void query(const char* label, const char* path) {
    /* The 0x11111111 and 0x22222222 markers show whether a failed lookup wrote its out-parameters. */
    void* pointer = (void*)0x11111111;
    u32 length = 0x22222222;
    const u32 found = VerQueryValueA(block, path, &pointer, &length);
    put(label);
    put("=");
    put_hex(found);
    put(" ");
    /* On success the pointer is printed as an offset from block, so a value at block+0x28 prints
       28 wherever block is loaded; on failure the raw pointer is printed, which is 11111111 if the
       call left it alone. */
    put_hex(found ? (u32)((unsigned char*)pointer - block) : (u32)pointer);
    put(" ");
    put_hex(length);
    put("\n");
}

void start(void) {
    /* Titles. */
    title("title_path", "C:\\GAMES\\SAVE.DAT");
    title("title_drive", "A:FILE");
    title("title_mixed", "dir/sub\\name.ext");
    title("title_root", "C:\\");
    {
        char buffer[8];
        fill(buffer, '*', sizeof buffer);
        /* Clearing the error first means title_short_error shows only what this call set. */
        SetLastError(0);
        /* A size of 4 is too small for "LONGNAME.TXT" and its terminator. buffer[4], just past the
           allowed size, is printed as a guard byte. It reads 2A, the '*' fill, if the call stayed
           inside the limit. */
        const u32 result = GetFileTitleA("C:\\X\\LONGNAME.TXT", buffer, 4);
        value("title_short", result);
        value("title_short_error", GetLastError());
        text("title_short_text", buffer);
        value("title_short_guard", (unsigned char)buffer[4]);
        /* A null buffer with size 0 asks only for the result value. */
        value("title_null", GetFileTitleA("C:\\X\\LONGNAME.TXT", 0, 0));
        static const u16 path_w[] = {'C', ':', '\\', 'W', '.', 'T', 'X', 'T', 0};
        u16 title_w[16];
        value("title_w", GetFileTitleW(path_w, title_w, 16));
        wide_text("title_w_text", title_w);
    }

    /* Associations. */
    association("exec_txt", "README.TXT");
    association("exec_exe", "Setup.EXE");
    association("exec_bmp", "a.bmp");
    association("exec_html", "page.HTML");
    association("exec_htm", "page.htm");
    association("exec_doc", "x.doc");
    association("exec_hlp", "x.Hlp");
    {
        static const u16 file_w[] = {'n', '.', 't', 'x', 't', 0};
        u16 result_w[260];
        value("exec_w", FindExecutableW(file_w, 0, result_w));
        wide_text("exec_w_text", result_w);
    }

    /* The version block of this program. */
    {
        /* 0x33333333 marks the handle out-parameter so version_handle shows whether it was
           written, and the marker is reset before each later call for the same reason. */
        u32 handle = 0x33333333;
        /* size is kept: it bounds the full read below and locates its guard byte. */
        const u32 size = GetFileVersionInfoSizeA("shell_version.exe", &handle);
        value("version_size", size);
        value("version_handle", handle);
        handle = 0x33333333;
        value("version_size_w", GetFileVersionInfoSizeW(own_name_w, &handle));
        handle = 0x44444444;
        /* The next two calls are failing cases, each printing the handle as left by the call. */
        value("version_size_missing", GetFileVersionInfoSizeA("MISSING.DLL", &handle));
        value("version_handle_missing", handle);
        handle = 0x44444444;
        value("version_size_none", GetFileVersionInfoSizeA("NORES.EXE", &handle));
        value("version_handle_none", handle);

        fill(block, 0xEE, sizeof block);
        /* Only 16 bytes are allowed. The first 16-bit word shows what was written, and block[16]
           stays EE unless the call wrote past the limit. */
        value("version_short", GetFileVersionInfoA("shell_version.exe", 0, 16, block));
        value("version_short_length", *(u16*)block);
        value("version_short_guard", block[16]);

        fill(block, 0xEE, sizeof block);
        /* The full read uses the reported size. block[size] is the first byte past it and stays EE
           unless the call wrote further. */
        value("version_info", GetFileVersionInfoA("shell_version.exe", 0, size, block));
        value("version_guard", block[size]);
        /* This failing read aims at block+2048, away from the start of the block that the queries
           read next. */
        value("version_missing", GetFileVersionInfoA("MISSING.DLL", 0, sizeof block, block + 2048));

        query("query_root", "\\");
        {
            void* pointer = 0;
            u32 length = 0;
            /* The root value is read as 32-bit words: word 0 is the signature, words 2 and 3 the
               high and low halves of the file version, and words 4 and 5 those of the product
               version. */
            if (VerQueryValueA(block, "\\", &pointer, &length)) {
                const u32* fixed = (const u32*)pointer;
                value("fixed_signature", fixed[0]);
                value("fixed_file_ms", fixed[2]);
                value("fixed_file_ls", fixed[3]);
                value("fixed_product_ms", fixed[4]);
                value("fixed_product_ls", fixed[5]);
            }
            if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &pointer, &length))
                value("translation", *(const u32*)pointer);
            /* String values are UTF-16, so they are printed through wide_text. */
            if (VerQueryValueA(block, "\\StringFileInfo\\040904b0\\FileVersion", &pointer, &length))
                wide_text("file_version", (const u16*)pointer);
        }
        query("query_translation", "\\VarFileInfo\\Translation");
        query("query_var", "\\VarFileInfo");
        /* Each of these lines changes one thing against a working path: a trailing backslash, the
           case of the language code, a missing leading backslash, or a key that is not there. */
        query("query_var_slash", "\\VarFileInfo\\");
        query("query_string", "\\StringFileInfo\\040904b0\\FileVersion");
        query("query_string_case", "\\StringFileInfo\\040904B0\\FileVersion");
        query("query_no_slash", "VarFileInfo\\Translation");
        query("query_missing", "\\StringFileInfo\\040904b0\\Nothing");
        {
            static const u16 root_w[] = {'\\', 0};
            void* pointer = 0;
            u32 length = 0;
            /* The wide query reads the same block that the ANSI reads filled. */
            const u32 found = VerQueryValueW(block, root_w, &pointer, &length);
            value("query_w", found);
            value("query_w_offset", (u32)((unsigned char*)pointer - block));
            value("query_w_length", length);
        }
    }

    /* Launches: the child prints its command line. */
    launch("launch_params", 0, "CHILD.EXE", "-x", SEE_MASK_NOCLOSEPROCESS);
    /* The verb is given in mixed case. */
    launch("launch_verb_case", "OpEn", "CHILD.EXE", "", SEE_MASK_NOCLOSEPROCESS);
    launch("launch_txt", 0, "NOTES.TXT", "", SEE_MASK_NOCLOSEPROCESS);
    launch("launch_bmp", 0, "PIC.BMP", "", SEE_MASK_NOCLOSEPROCESS);
    /* The print verb is tried with SEE_MASK_FLAG_NO_UI and then without it. */
    launch("launch_print_silent", "print", "CHILD.EXE", "", SEE_MASK_FLAG_NO_UI);
    launch("launch_print", "print", "CHILD.EXE", "", 0);
    {
        /* The wide form with a directory: the child starts there. */
        static const u16 file_w[] = {'C', 'H', 'I', 'L', 'D', '.', 'E', 'X', 'E', 0};
        static const u16 parameters_w[] = {'-', 'w', 0};
        static const u16 directory_w[] = {'C', ':', '\\', 'S', 'U', 'B', 0};
        /* This launch is built inline because launch only calls ShellExecuteExA and has no
           directory field. */
        execute_info_t info;
        fill(&info, 0, sizeof info);
        info.size = sizeof info;
        info.mask = SEE_MASK_NOCLOSEPROCESS;
        info.file = file_w;
        info.parameters = parameters_w;
        info.directory = directory_w;
        value("launch_w", ShellExecuteExW(&info));
        /* Unlike launch, this waits whenever a handle is present. fill left process zero, so if no
           handle was stored the wait is skipped. */
        if (info.process) {
            value("wait_w", WaitForSingleObject(info.process, 5000));
            CloseHandle(info.process);
        }
    }
    /* Without SEE_MASK_NOCLOSEPROCESS: started, no handle kept. The child
       ends on its own; the program gives it the time. */
    launch("launch_no_handle", 0, "CHILD.EXE", "-last", 0);
    Sleep(500);
    put("done\n");
    /* ExitProcess ends the program, so start never returns. */
    ExitProcess(0);
}
