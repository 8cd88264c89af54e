/* Folders, directory searches, temporary names, drives and volumes, and
   OpenFile. The argument picks a part (find, dirs, temp, full, drives, open,
   fatal, nullroot); the test prepares the drives each part expects and holds
   the values it prints. Every call starts with the last error set to 1234h,
   so an untouched last error shows as 1234h. */
#include "k4_guest.h"

/* Every search call in first and next refills this with EEh bytes first, so a field the call did
   not write prints as EE bytes. */
static find_data_a_t found;
static find_data_w_t found_w;
/* Shared by the temp, drives and open parts; each use clears or fills it first, so the text it
   holds comes from the latest call. */
static char buffer[300];
/* UTF-16 output for the wide calls, cleared before each use and turned into ASCII by narrow before
   printing. */
static u16 wide[300];

/* One entry: "label result error name", then its attributes, sizes and the
   three times (high and low dwords). */
static void entry(const char* label, u32 result, u32 error) {
    /* After a failed call, name may still be EEh bytes with no terminating zero, so it is printed
       only when the result is neither 0 nor FFFFFFFFh. */
    line(label, result, error, result && result != 0xFFFFFFFF ? found.name : 0);
}

/* Prints the fields of the latest search entry held in found; each time is printed as index 1
   first, then index 0. */
static void details(void) {
    line("attributes", found.attributes, found.size_high, 0);
    /* reserved[0] and reserved[1] are ORed together, so the second value is nonzero when either
       word was set and EEEEEEEEh when neither was written. */
    line("size", found.size_low, found.reserved[0] | found.reserved[1], 0);
    line("created", found.created[1], found.created[0], 0);
    line("accessed", found.accessed[1], found.accessed[0], 0);
    line("written", found.written[1], found.written[0], 0);
    /* Only the first byte of short_name is printed: 00 for an empty short name, EE for a field the
       call left alone. */
    line("short", (u32)found.short_name[0], 0, 0);
}

static void* first(const char* label, const char* pattern) {
    fill(&found, sizeof found, 0xEE);
    SetLastError(0x1234);
    void* h = FindFirstFileA(pattern, &found);
    u32 e = GetLastError();
    /* The handle is printed as 1 or FFFFFFFFh so the line does not depend on the handle's value;
       the caller still gets the real handle. */
    entry(label, (u32)h == 0xFFFFFFFF ? 0xFFFFFFFF : 1, e);
    return h;
}

static void next(const char* label, void* h) {
    fill(&found, sizeof found, 0xEE);
    SetLastError(0x1234);
    int r = FindNextFileA(h, &found);
    u32 e = GetLastError();
    entry(label, (u32)r, e);
}

static void find_part(void) {
    /* Three files, then the end for ever. */
    void* h = first("first", "C:\\LIST\\*.*");
    next("next", h);
    next("next", h);
    next("next", h);
    next("next", h);
    CHECK("close", FindClose(h), 0);
    /* The second FindClose passes a handle that is already closed, to print the result and error
       of that case. */
    CHECK("close", FindClose(h), 0);

    /* One name, in another case; a folder; a folder with a trailing '\'. */
    h = first("exact", "c:\\list\\two.TXT");
    FindClose(h);
    h = first("folder", "C:\\LIST");
    /* Only the attributes are printed for a folder match; they tell a folder from a file. */
    line("attributes", found.attributes, 0, 0);
    FindClose(h);
    first("slash", "C:\\LIST\\");
    first("missing", "C:\\NOSUCH\\*.*");
    first("nomatch", "C:\\LIST\\*.BIN");

    /* A file on both mounts of C: counts once, as the first mount has it. */
    h = first("both", "C:\\BOTH\\*.*");
    /* The size tells which mount's copy the search reported. */
    line("size", found.size_low, 0, 0);
    /* A next call after the only entry shows that the second copy is not listed. */
    next("next", h);
    FindClose(h);

    /* 1,234 bytes dated 1980-01-01 00:00:00 UTC. */
    h = first("old", "C:\\OLD\\OLD.DAT");
    details();
    FindClose(h);

    /* The listing is taken once: a file made afterwards is not seen. */
    h = first("snapshot", "C:\\SNAP\\*");
    /* CREATE_NEW only makes a file that does not exist yet; 0x80 is the normal file attribute. */
    void* made = CreateFileA("C:\\SNAP\\LATER.TXT", GENERIC_WRITE, 0, 0, CREATE_NEW, 0x80, 0);
    line("made", made != BAD_HANDLE, 0, 0);
    next("next", h);
    FindClose(h);
    /* A new search for the same name shows that the file does exist, so the earlier missed entry
       comes from the snapshot. */
    h = first("again", "C:\\SNAP\\LATER.TXT");
    FindClose(h);

    /* Handles that are no searches. */
    void* file = CreateFileA("C:\\LIST\\ONE.TXT", GENERIC_READ, 0, 0, OPEN_EXISTING, 0x80, 0);
    /* A file handle and a zero handle go to FindNextFileA and FindClose to print how they are
       refused. */
    next("file", file);
    CHECK("closefile", FindClose(file), 0);
    next("zero", 0);

    /* A name outside ASCII: found in the ANSI code page and opened by it. */
    h = first("intl", "C:\\INTL\\*.*");
    put("bytes ");
    /* The +1 includes the terminating zero in the printed bytes. */
    put_bytes(found.name, text_length(found.name) + 1);
    put("\n");
    FindClose(h);
    char path[300] = "C:\\INTL\\";
    u32 n = text_length(path);
    for (u32 i = 0; found.name[i]; ++i)
        path[n++] = found.name[i];
    path[n] = 0;
    SetLastError(0x1234);
    void* opened = CreateFileA(path, GENERIC_READ, 0, 0, OPEN_EXISTING, 0x80, 0);
    u32 e = GetLastError();
    u32 done = 0;
    fill(buffer, sizeof buffer, 0);
    /* buffer was zeroed and at most 20 bytes are read, so the text printed after the line stays
       terminated. */
    if (opened != BAD_HANDLE) ReadFile(opened, buffer, 20, &done, 0);
    line("open", opened != BAD_HANDLE, e, buffer);

    /* The wide forms. */
    static const u16 pattern_w[] = {'C', ':', '\\', 'I', 'N', 'T', 'L', '\\', '*', 0};
    fill(&found_w, sizeof found_w, 0xEE);
    SetLastError(0x1234);
    h = FindFirstFileW(pattern_w, &found_w);
    e = GetLastError();
    put("firstw ");
    put_hex((u32)h != 0xFFFFFFFF);
    put(" ");
    put_hex(e);
    put(" ");
    /* 20 bytes are the first 10 UTF-16 units of the name; the next 2 bytes are unit 10, which
       shows where the name stops. */
    put_bytes(found_w.name, 20);
    put(" ");
    put_bytes(&found_w.name[10], 2);
    put("\n");
    fill(&found_w, sizeof found_w, 0xEE);
    SetLastError(0x1234);
    int r = FindNextFileW(h, &found_w);
    /* The next search result is passed to line directly, and its error is read in the argument
       list. */
    line("nextw", (u32)r, GetLastError(), 0);
    FindClose(h);
}

static void dirs_part(void) {
    static const u16 made_w[] = {'C', ':', '\\', 'W', 'I', 'D', 'E', 0};
    /* C:\LIST is one of the folders the find part searches, so creating it again checks the case
       of an existing folder. */
    CHECK("create", CreateDirectoryA("C:\\LIST", 0), "C:\\LIST");
    CHECK("create", CreateDirectoryA("C:\\NEWDIR", 0), "C:\\NEWDIR");
    CHECK("create", CreateDirectoryA("C:\\NEWDIR\\INNER", 0), "C:\\NEWDIR\\INNER");
    /* NEWDIR is removed while INNER is still inside it, then again once INNER is gone, so this
       order checks both a folder with contents and an empty one. */
    CHECK("remove", RemoveDirectoryA("C:\\NEWDIR"), "C:\\NEWDIR");
    CHECK("remove", RemoveDirectoryA("C:\\NEWDIR\\INNER"), "C:\\NEWDIR\\INNER");
    CHECK("remove", RemoveDirectoryA("C:\\NEWDIR"), "C:\\NEWDIR");
    CHECK("remove", RemoveDirectoryA("C:\\LIST"), "C:\\LIST");
    CHECK("remove", RemoveDirectoryA("C:\\LIST\\ONE.TXT"), "C:\\LIST\\ONE.TXT");
    CHECK("remove", RemoveDirectoryA("C:\\NOSUCH"), "C:\\NOSUCH");
    CHECK("createw", CreateDirectoryW(made_w, 0), 0);
    /* The same wide name twice: the second call meets a folder that already exists. */
    CHECK("createw", CreateDirectoryW(made_w, 0), 0);
    /* C:\KEEP is created here and not removed. */
    CHECK("keep", CreateDirectoryA("C:\\KEEP", 0), 0);
    /* Only inside an existing folder; a file's name is taken. */
    CHECK("create_no_parent", CreateDirectoryA("C:\\MISSING\\CHILD", 0), "C:\\MISSING\\CHILD");
    CHECK("remove_no_parent", RemoveDirectoryA("C:\\MISSING\\CHILD"), "C:\\MISSING\\CHILD");
    CHECK("create_file_name", CreateDirectoryA("C:\\LIST\\ONE.TXT", 0), "C:\\LIST\\ONE.TXT");
}

static void temp_name(const char* label, const char* folder, const char* prefix, u32 unique) {
    fill(buffer, sizeof buffer, 0);
    /* buffer is cleared first, so the printed text holds only what the call wrote. */
    CHECK(label, GetTempFileNameA(folder, prefix, unique, buffer), buffer);
}

static void temp_part(void) {
    fill(buffer, sizeof buffer, 0);
    CHECK("path", GetTempPathA(260, buffer), buffer);
    /* A zero size with no buffer shows what the call returns when it has nowhere to write. */
    CHECK("path0", GetTempPathA(0, 0), 0);
    fill(buffer, sizeof buffer, 0);
    /* A size of 3 is too small for a full folder path, so this checks the short-buffer case. */
    CHECK("path3", GetTempPathA(3, buffer), buffer);
    fill(wide, sizeof wide, 0);
    SetLastError(0x1234);
    u32 r = GetTempPathW(260, wide);
    /* Non-ASCII units show as '?' in the printed text. */
    narrow(buffer, sizeof buffer, wide);
    line("pathw", r, GetLastError(), buffer);

    /* A nonzero unique number is given in each of these calls, so the name does not depend on the
       clock; the cases vary the prefix (empty, null, long) and the number. */
    temp_name("name", "C:\\TEMP", "ABC", 0x1234);
    temp_name("name", "C:\\TEMP", "", 0x1234);
    temp_name("name", "C:\\TEMP", 0, 0x1234);
    temp_name("name", "C:\\TEMP", "WIN", 0x9ABCDEF0);
    temp_name("name", "C:\\TEMP", "TEMPFILE", 5);
    temp_name("name", "C:\\TMPS", "ABC", 5);
    /* Sets the current folder so that "." in the next call names C:\GAME. */
    SetCurrentDirectoryA("C:\\GAME");
    temp_name("name", ".", "ABC", 1);
    temp_name("name", "C:\\TMPS\\", "X", 0xFFFFFFFF);
    fill(buffer, sizeof buffer, 0);
    SetLastError(0x1234);
    /* Unique 0 leaves the number to the call itself. */
    r = GetTempFileNameA("C:\\TEMP", "ABC", 0, buffer);
    u32 e = GetLastError();
    /* The number comes from the clock: only its form is checked. */
    u32 length = text_length(buffer);
    int shaped = length >= 20 && buffer[8] == 'A' && buffer[9] == 'B' && buffer[10] == 'C' &&
                 buffer[length - 4] == '.' && buffer[length - 1] == 'P';
    line("clock", shaped, e, 0);

    static const u16 folder_w[] = {'C', ':', '\\', 'T', 'E', 'M', 'P', 0};
    static const u16 prefix_w[] = {'W', 'i', 'd', 'e', 0};
    fill(wide, sizeof wide, 0);
    SetLastError(0x1234);
    /* The wide form, with a mixed-case prefix and unique ABh; narrow makes the name printable. */
    r = GetTempFileNameW(folder_w, prefix_w, 0xAB, wide);
    narrow(buffer, sizeof buffer, wide);
    line("namew", r, GetLastError(), buffer);
}

static void full_part(void) {
    /* Every name the search may try is taken, the number wrapping to 0 on
       its way. */
    temp_name("full", "C:\\FULL", "ABC", 0xFFFFFFFF);
}

static void space(const char* label, const char* root) {
    /* Every output starts as EEEEEEEEh, so a value left unwritten can be told apart from one the
       call set. */
    u32 v[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    SetLastError(0x1234);
    int r = GetDiskFreeSpaceA(root, &v[0], &v[1], &v[2], &v[3]);
    u32 e = GetLastError();
    /* A null root is printed as "(null)". */
    line(label, (u32)r, e, root ? root : "(null)");
    line("values", v[0], v[1], 0);
    line("values", v[2], v[3], 0);
}

static void volume(const char* label, const char* root, u32 name_size, int with_name) {
    char name[64], file_system[16];
    u32 serial = 0xEEEEEEEE, length = 0xEEEEEEEE, flags = 0xEEEEEEEE;
    fill(name, sizeof name, 0);
    fill(file_system, sizeof file_system, 0);
    SetLastError(0x1234);
    /* With with_name 0 a null name buffer is passed with the size still given, to check that the
       name is skipped. */
    int r = GetVolumeInformationA(root, with_name ? name : 0, name_size, &serial, &length, &flags,
                                  file_system, sizeof file_system);
    u32 e = GetLastError();
    /* name was zero-filled, so it prints empty when the call did not write it. */
    line(label, (u32)r, e, name);
    line("serial", serial, length, 0);
    line("flags", flags, 0, file_system);
}

static void drives_part(void) {
    CHECK("mask", GetLogicalDrives(), 0);
    fill(buffer, sizeof buffer, 0xEE);
    CHECK("strings", GetLogicalDriveStringsA(100, buffer), 0);
    put("bytes ");
    put_bytes(buffer, 10);
    put("\n");
    fill(buffer, sizeof buffer, 0xEE);
    /* A size of 8 is smaller than the text written with size 100 (100 bytes shown from the first
       call are 10); only 2 bytes are printed, enough to show whether the buffer was touched (EE)
       or not. */
    CHECK("strings", GetLogicalDriveStringsA(8, buffer), 0);
    put("bytes ");
    put_bytes(buffer, 2);
    put("\n");
    fill(wide, sizeof wide, 0xEE);
    CHECK("stringsw", GetLogicalDriveStringsW(100, wide), 0);
    put("bytes ");
    /* 20 bytes are the first 10 UTF-16 units. */
    put_bytes(wide, 20);
    put("\n");

    /* The roots mix upper and lower case, a root without its backslash, a subfolder, an empty
       string and a non-letter. */
    static const char* const roots[] = {"A:\\", "b:",   "c:\\", "C:\\GAME", "D:\\",
                                        "E:\\", "F:\\", "Z:\\", "",         "1"};
    for (u32 i = 0; i < sizeof roots / sizeof roots[0]; ++i)
        CHECK("type", GetDriveTypeA(roots[i]), roots[i]);
    CHECK("type", GetDriveTypeA(0), "(null)");
    static const u16 d_w[] = {'d', ':', '\\', 0};
    CHECK("typew", GetDriveTypeW(d_w), 0);

    space("space", 0);
    space("space", "a:\\");
    space("space", "C:\\");
    space("space", "D:\\");
    space("space", "E:\\");
    space("space", "F:\\");
    /* Zeroed rather than EEh, so outputs that are not written print as 0. */
    u32 v[4] = {0, 0, 0, 0};
    CHECK("spacew", GetDiskFreeSpaceW(d_w, &v[0], &v[1], &v[2], &v[3]), 0);
    line("values", v[0], v[1], 0);
    line("values", v[2], v[3], 0);

    volume("volume", "C:\\", 64, 1);
    volume("volume", "D:\\", 64, 1);
    volume("volume", "e:\\", 64, 1);
    /* Name sizes 4 and 0 are smaller than a volume name needs, and the last call passes no name
       buffer. */
    volume("volume", "C:\\", 4, 1);
    volume("volume", "D:\\", 0, 1);
    volume("volume", "D:\\", 64, 0);

    static u16 name_w[64], file_system_w[16];
    u32 serial = 0;
    fill(name_w, sizeof name_w, 0);
    fill(file_system_w, sizeof file_system_w, 0);
    SetLastError(0x1234);
    /* The max_component and flags pointers are null, to check that the call skips them. */
    int r = GetVolumeInformationW(d_w, name_w, 64, &serial, 0, 0, file_system_w, 16);
    u32 e = GetLastError();
    narrow(buffer, sizeof buffer, name_w);
    line("volumew", (u32)r, e, buffer);
    narrow(buffer, sizeof buffer, file_system_w);
    line("serial", serial, 0, buffer);
}

/* Filled by open_file before each call and read by show_ofstruct afterwards. */
static ofstruct_t of;

static void show_ofstruct(void) {
    line("ofstruct", of.bytes, of.fixed_disk, 0);
    /* 88h is 136, the size of ofstruct_t (1 + 1 + 2 + 4 + 128), so any other value in bytes means
       the structure was not filled in. */
    if (of.bytes != 0x88) {
        /* Not written: the first bytes of the name field. */
        put("untouched ");
        put_bytes(of.path, 4);
        put("\n");
        return;
    }
    /* reserved[0] goes into the high 16 bits and reserved[1] into the low, so both words fit in
       one hex value. */
    line("codes", of.error, (u32)of.reserved[0] << 16 | of.reserved[1], of.path);
    /* The rest of the name field is zero. */
    put("tail ");
    /* Prints the 4 bytes from the terminator onward to show that the zeroing goes past the end of
       the name. */
    put_bytes(&of.path[text_length(of.path)], 4);
    put("\n");
}

/* OpenFile with the OFSTRUCT filled with EEh first; a handle is read from
   and closed. */
static void open_file(const char* label, const char* name, u32 style) {
    fill(&of, sizeof of, 0xEE);
    /* The zero at path[127] keeps text_length and printing inside the 128-byte field even when the
       call writes nothing. */
    of.path[127] = 0;
    SetLastError(0x1234);
    u32 r = OpenFile(name, &of, style);
    u32 e = GetLastError();
    fill(buffer, sizeof buffer, 0);
    /* Only a real handle is read from and closed; it is printed as 1, so the line does not depend
       on the handle's value. */
    if (r != 0 && r != 0xFFFFFFFF) {
        u32 done = 0;
        ReadFile((void*)r, buffer, 20, &done, 0);
        CloseHandle((void*)r);
    }
    line(label, r == 0 || r == 0xFFFFFFFF ? r : 1, e, buffer);
    show_ofstruct();
}

static void open_part(void) {
    SetCurrentDirectoryA("C:\\");
    open_file("read", "C:\\GAME\\DATA.DAT", 0);
    open_file("search", "DATA.DAT", 0);
    open_file("search", "ROOTSYS.DAT", 0);
    open_file("search", "SYSWIN.DAT", 0);
    open_file("search", "ONLYWIN.DAT", 0);
    open_file("missing", "NONE.DAT", 0);
    /* 4000h is OF_EXIST, 100h OF_PARSE and 200h OF_DELETE; the second delete meets a file the
       first one already removed. */
    open_file("exist", "C:\\GAME\\DATA.DAT", 0x4000);
    open_file("exist", "C:\\GAME\\NONE.DAT", 0x4000);
    open_file("parse", "SAVE.DAT", 0x100);
    open_file("delete", "C:\\GAME\\DEL.DAT", 0x200);
    open_file("delete", "C:\\GAME\\DEL.DAT", 0x200);
    open_file("disc", "D:\\DISC.TXT", 0);
    open_file("lower", "c:\\game\\data.dat", 0);
    /* A name with a byte above 7Fh, opened through the ANSI code page. */
    open_file("intl", "C:\\INTL\\CAF\xC9.TXT", 0);

    /* OF_WRITE makes a missing file; OF_CREATE | OF_WRITE empties one. */
    fill(&of, sizeof of, 0);
    /* Style 1 is OF_WRITE; WriteFile's result goes in the error column. */
    u32 h = OpenFile("C:\\GAME\\NEW.DAT", &of, 1);
    u32 done = 0;
    line("write", h != 0xFFFFFFFF, WriteFile((void*)h, "new", 3, &done, 0), 0);
    CloseHandle((void*)h);
    /* 1001h is OF_CREATE with OF_WRITE; GetFileSize shows whether the file was emptied. */
    h = OpenFile("C:\\GAME\\FULL.DAT", &of, 0x1001);
    line("create", h != 0xFFFFFFFF, GetFileSize((void*)h, 0), 0);
    CloseHandle((void*)h);

    /* OF_REOPEN reads the name from the OFSTRUCT. */
    fill(&of, sizeof of, 0);
    const char* again = "C:\\GAME\\DATA.DAT";
    /* of was zeroed first, so the copied name ends in a zero. */
    for (u32 i = 0; again[i]; ++i)
        of.path[i] = again[i];
    SetLastError(0x1234);
    /* 8000h is OF_REOPEN; the name argument differs from the name in of.path, so the text read
       shows which one was opened. */
    h = OpenFile("IGNORED.DAT", &of, 0x8000);
    u32 e = GetLastError();
    fill(buffer, sizeof buffer, 0);
    ReadFile((void*)h, buffer, 20, &done, 0);
    CloseHandle((void*)h);
    line("reopen", h != 0xFFFFFFFF, e, buffer);
    fill(&of, sizeof of, 0);
    const char* relative = "ONLYWIN.DAT";
    for (u32 i = 0; relative[i]; ++i)
        of.path[i] = relative[i];
    /* A null name with a relative name in of.path; of.path is printed after the call to show what
       OpenFile wrote back. */
    h = OpenFile(0, &of, 0x8000);
    CloseHandle((void*)h);
    line("reopen", h != 0xFFFFFFFF, 0, of.path);
}

void start(void) {
    /* Each part runs when same_word matches its word; "end" then marks that the program reached
       its last step. */
    const char* args = arguments_of(GetCommandLineA());
    if (same_word(args, "find")) find_part();
    if (same_word(args, "dirs")) dirs_part();
    if (same_word(args, "temp")) temp_part();
    if (same_word(args, "full")) full_part();
    if (same_word(args, "drives")) drives_part();
    if (same_word(args, "open")) open_part();
    if (same_word(args, "fatal")) volume("volume", "F:\\", 64, 1);
    if (same_word(args, "nullroot")) volume("volume", 0, 64, 1);
    put("end\n");
    ExitProcess(0);
}
