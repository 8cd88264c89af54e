/* Modules and resources at run time. Run as BIN\K5MOD.EXE with K5DLL.DLL
   beside it. Each check prints "name value [error]"; the DLL adds its
   "dllmain <reason>" lines where its entry point runs. Arguments: none for
   the main checks, "mydll" for the search of a name without extension,
   "refuse" for a DLL whose entry point refuses and a name in a system
   folder, "flag8" for a flag the machine does not handle, which stops it. */
#include "k5_guest.h"

/* Integer resource type 10, passed where a name pointer is expected; the resource calls tell it
   from a name by its small value. */
#define RT_RCDATA ((const char*)10)
/* Wraps a small number as a name pointer, so GetProcAddress asks by ordinal and the resource calls
   ask by numeric id. */
#define ID(n) ((const char*)(n))

/* Prints one "name text" line, the text counterpart of show. */
static void show_text(const char* name, const char* text) {
    put(name);
    put(" ");
    put(text);
    put("\n");
}

/* Stops at the first difference or at the end of a, so it returns 1 only when both strings end
   together: "ab" against "abc" stops at a's terminator, compares 0 with 'c' and returns 0. */
static int same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* The extension is tried only when the bare name fails, so "mydll_with_extension" is printed only
   in that case. */
static void check_mydll(void) {
    SetLastError(0);
    void* h = LoadLibraryA("mydll");
    show_error("mydll", h != 0);
    if (!h) {
        h = LoadLibraryA("mydll.dll");
        show("mydll_with_extension", h != 0);
    }
}

/* An entry point that refuses, and a request for a file in a system folder
   that is no built-in module. */
static void check_refusal(void) {
    /* Clearing the error first makes show_error report only what the failing load sets. */
    SetLastError(0);
    show_error("refused", (u32)LoadLibraryA("K5REFUSE.DLL"));
    /* Whether the module stays registered although its entry point refused. */
    show("refused_kept", GetModuleHandleA("K5REFUSE.DLL") != 0);
    /* Passes only if the full system-folder path resolves to the same module as the short name
       "k5dll". */
    void* h = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\K5DLL.DLL");
    show("system_folder", h != 0 && h == GetModuleHandleA("k5dll"));
}

static void check_dll(void) {
    void* h1 = LoadLibraryA("K5DLL.DLL");
    /* Low 16 bits zero means the module landed on a 64K boundary. */
    show("load", h1 != 0 && ((u32)h1 & 0xFFFF) == 0);
    /* A second load under another case and without extension must give the same handle. */
    void* h2 = LoadLibraryA("k5dll");
    show("load_again", h2 == h1);
    int (*answer)(void) = (int (*)(void))GetProcAddress(h1, "k5_answer");
    show("by_name", answer ? (u32)answer() : 0);
    /* Ordinal 7 must name the same export as "k5_answer". */
    show("by_ordinal", GetProcAddress(h1, ID(7)) == (void*)answer);
    SetLastError(0);
    show_error("no_ordinal", (u32)GetProcAddress(h1, ID(9)));
    SetLastError(0);
    show_error("wrong_case", (u32)GetProcAddress(h1, "K5_ANSWER"));
    /* Two loads were made, so two frees succeed and the third finds no reference left. */
    show("free1", FreeLibrary(h1));
    show("free2", FreeLibrary(h1));
    SetLastError(0);
    show_error("free3", FreeLibrary(h1));

    /* A data file: base + 1, no entry point, resources usable. */
    void* hd = LoadLibraryExA("K5DLL.DLL", 0, 2);
    /* Flag 2 loads as a data file; the handle is the base plus 1, so its low 16 bits read 1. */
    show("data_file", ((u32)hd & 0xFFFF) == 1);
    void* info = FindResourceA(hd, ID(101), RT_RCDATA);
    void* loaded = LoadResource(hd, info);
    const char* data = LockResource(loaded);
    show("data_found", info != 0 && loaded != 0);
    /* "-" stands in when locking failed, so show_text is never given a null pointer. */
    show_text("data_text", data ? data : "-");
    show("data_size", SizeofResource(hd, info));
    show("data_free", FreeLibrary(hd));
    /* After FreeLibrary these reuse the stale handles, showing what still answers. */
    show("after_load", (u32)LoadResource(hd, info));
    show("after_size", SizeofResource(hd, info));
    show("after_lock", (u32)LockResource(loaded));
    show("after_free", FreeResource(loaded));
}

static void check_resources(void) {
    u8* base = GetModuleHandleA(0);
    void* r1 = FindResourceA(0, ID(101), RT_RCDATA);
    void* r2 = FindResourceA(0, ID(101), RT_RCDATA);
    /* Both finds return the same small handle, below 0x1000, so it is no address. */
    show("find", r1 != 0 && r1 == r2 && (u32)r1 < 0x1000);
    show("find_w", FindResourceW(0, (const u16*)101, (const u16*)10) == r1);
    void* l1 = LoadResource(0, r1);
    /* Module 0 and the program's base must name the same module and give one loaded handle. */
    show("load_same", l1 != 0 && LoadResource(0, r1) == l1 && LoadResource(base, r1) == l1);
    const u8* p = LockResource(l1);
    /* The locked data lies inside the program's image, within its first megabyte. */
    show("lock_inside", p > base && p < base + 0x100000);
    show_text("lock_text", p ? (const char*)p : "-");
    show("size", SizeofResource(0, r1));
    /* r1 + 4 was never returned by FindResource. */
    show("unknown_value", (u32)LoadResource(0, (u8*)r1 + 4));
    show("lock_not_resource", (u32)LockResource((void*)0x1234));
    show("free_not_resource", FreeResource((void*)0x1234));
    show("free_resource", FreeResource(l1));
    /* Freeing does not move or drop the data: locking again gives the same pointer. */
    show("lock_after_free", LockResource(l1) == p);
    /* Languages: an exact one, a missing one, and 0 for the first. */
    void* german = FindResourceExA(0, RT_RCDATA, ID(102), 0x407);
    void* english = FindResourceExA(0, RT_RCDATA, ID(102), 0x409);
    show("language_missing", (u32)FindResourceExA(0, RT_RCDATA, ID(102), 0x40C));
    show_text("language_german", german ? (const char*)LockResource(LoadResource(0, german)) : "-");
    show_text("language_english", english ? (const char*)LockResource(LoadResource(0, english)) : "-");
    void* first = FindResourceExA(0, RT_RCDATA, ID(102), 0);
    /* Language 0 must pick the same entry as the plain FindResourceA. */
    show("language_first", first != 0 && first == FindResourceA(0, ID(102), RT_RCDATA));
    show_text("language_first_text", first ? (const char*)LockResource(LoadResource(0, first)) : "-");
}

/* Declared ahead so check_system_modules can take start's address. */
void start(void);

static void check_system_modules(void) {
    void* kernel = LoadLibraryA("KERNEL32");
    show("kernel32", kernel != 0 && kernel == GetModuleHandleA("kernel32.dll"));
    /* A full system-folder path must resolve to the built-in module under its short name. */
    void* ddraw = LoadLibraryA("C:\\WINDOWS\\SYSTEM32\\DDRAW.DLL");
    show("ddraw", ddraw != 0 && ddraw == GetModuleHandleA("ddraw"));
    static const u16 user32[] = {'U', 'S', 'E', 'R', '3', '2', 0};
    show("user32", GetModuleHandleW(user32) != 0 && GetModuleHandleW(user32) == GetModuleHandleA("USER32.DLL"));
    show("proc", GetProcAddress(kernel, "GetTickCount") != 0);
    SetLastError(0);
    show_error("proc_case", (u32)GetProcAddress(kernel, "gettickcount"));
    SetLastError(0);
    show_error("proc_module_0", (u32)GetProcAddress(0, "GetTickCount"));
    /* Freeing a built-in module leaves its exports reachable. */
    show("free_builtin", FreeLibrary(kernel));
    show("builtin_kept", GetProcAddress(kernel, "GetTickCount") != 0);

    u8* base = GetModuleHandleA(0);
    /* The program's base is start's address rounded down to 64K. */
    show("program", (u32)base == ((u32)start & 0xFFFF0000));
    SetLastError(0);
    show_error("program_by_name", (u32)GetModuleHandleA("K5MOD.EXE"));

    char name[260];
    u16 wide[260];
    /* The length printed excludes the terminator. */
    show("file_name_length", GetModuleFileNameA(0, name, 260));
    show_text("file_name", name);
    show("file_name_w_length", GetModuleFileNameW(0, wide, 260));
    /* "C:\BIN\K5MOD.EXE" has 16 characters: 'C' at 0, 'B' at 3, terminator at 16. */
    show("file_name_w", wide[0] == 'C' && wide[3] == 'B' && wide[16] == 0);
    GetModuleFileNameA(kernel, name, 260);
    show_text("kernel_file_name", name);
    SetLastError(0);
    /* A 5-byte buffer forces truncation; the text line shows what was written. */
    show_error("file_name_short", GetModuleFileNameA(kernel, name, 5));
    show_text("file_name_short_text", name);
    SetLastError(0);
    show_error("file_name_bad", GetModuleFileNameA((void*)0x1234, name, 260));
    /* The running program is never unloaded. */
    show("free_program", FreeLibrary(base));
    /* 16 is the length of "C:\BIN\K5MOD.EXE". */
    show("program_kept", GetModuleFileNameA(0, name, 260) == 16 && same_text(name, "C:\\BIN\\K5MOD.EXE"));
}

/* Each special argument runs its own check and exits before the main checks. */
void start(void) {
    const char* arguments = arguments_of(GetCommandLineA());
    if (same_word(arguments, "flag8")) {
        LoadLibraryExA("K5DLL.DLL", 0, 8);
        put("still running\n");
        ExitProcess(1);
    }
    if (same_word(arguments, "refuse")) {
        check_refusal();
        ExitProcess(0);
    }
    if (same_word(arguments, "mydll")) {
        check_mydll();
        ExitProcess(0);
    }
    check_dll();
    check_resources();
    check_system_modules();
    ExitProcess(0);
}
