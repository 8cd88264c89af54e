/* File handles through the mount table: CreateFile's dispositions and
   access, ReadFile and WriteFile, SetFilePointer, GetFileSize, GetFileType,
   SetFileTime and the attribute calls. The test prepares C:\GAME and C:\T on
   a host folder, a disc image on D: and the same image on C:\DISC, and holds
   the values this program prints. Every call starts with the last error set
   to 1234h, so an untouched last error shows as 1234h. */
#include "k3_guest.h"

#define SENTINEL 0x1234

static char buffer[300];
static unsigned char big_out[200000];
static unsigned char big_in[200000];

static void* open_file(const char* name, u32 access, u32 disposition) {
    return CreateFileA(name, access, 0, 0, disposition, 0x80, 0);
}

/* The size of the file as a fresh handle sees it; FFFFFFFFh when it is missing. */
static u32 size_of(const char* name) {
    void* h = open_file(name, GENERIC_READ, OPEN_EXISTING);
    return h == BAD_HANDLE ? 0xFFFFFFFF : GetFileSize(h, 0);
}

/* One CreateFile and what follows: "label ok error", "size handle-size after". */
static void* create(const char* label, const char* name, u32 access, u32 disposition) {
    SetLastError(SENTINEL);
    void* h = open_file(name, access, disposition);
    u32 e = GetLastError();
    line(label, h != BAD_HANDLE, e, 0);
    line("size", h == BAD_HANDLE ? 0xFFFFFFFF : GetFileSize(h, 0), size_of(name), 0);
    return h;
}

static void read_text(const char* label, void* h, u32 count) {
    u32 done = 0xEEEE;
    fill(buffer, sizeof buffer, 0);
    SetLastError(SENTINEL);
    int r = ReadFile(h, buffer, count, &done, 0);
    u32 e = GetLastError();
    line(label, (u32)r, e, buffer);
    line("count", done, 0, 0);
}

static void write_text(const char* label, void* h, const char* text) {
    u32 done = 0xEEEE;
    SetLastError(SENTINEL);
    int r = WriteFile(h, text, text_length(text), &done, 0);
    u32 e = GetLastError();
    line(label, (u32)r, e, 0);
    line("count", done, 0, 0);
}

static void seek(const char* label, void* h, int distance, int* high, u32 method) {
    SetLastError(SENTINEL);
    u32 r = SetFilePointer(h, distance, high, method);
    line(label, r, GetLastError(), 0);
}

void start(void) {
    /* The disposition table: existing files (three bytes each) and missing ones. */
    static const char* const existing[] = {"C:\\T\\E1", "C:\\T\\E2", "C:\\T\\E3", "C:\\T\\E4", "C:\\T\\E5", "C:\\T\\E9"};
    static const char* const missing[] = {"C:\\T\\M1", "C:\\T\\M2", "C:\\T\\M3", "C:\\T\\M4", "C:\\T\\M5", "C:\\T\\M9"};
    static const u32 dispositions[] = {1, 2, 3, 4, 5, 9};
    for (u32 i = 0; i < 6; ++i) {
        create("existing", existing[i], GENERIC_READ | GENERIC_WRITE, dispositions[i]);
        create("missing", missing[i], GENERIC_READ | GENERIC_WRITE, dispositions[i]);
    }

    /* Access: read only after truncation, none, write only, a new file read only. */
    void* h = create("truncate", "C:\\T\\TR", GENERIC_READ, TRUNCATE_EXISTING);
    read_text("read", h, 10);
    write_text("write", h, "no");
    h = create("none", "C:\\GAME\\DATA.TXT", 0, OPEN_EXISTING);
    read_text("read", h, 4);
    h = create("writeonly", "C:\\T\\WO", GENERIC_WRITE, CREATE_ALWAYS);
    write_text("write", h, "hello");
    read_text("read", h, 5);
    create("readalways", "C:\\T\\OA", GENERIC_READ, OPEN_ALWAYS);
    create("folder", "C:\\GAME", GENERIC_READ, OPEN_EXISTING);

    /* The disc: read, refused for writing on D:, a writable copy on C:\DISC. */
    h = create("disc", "D:\\DISC.TXT", GENERIC_READ, OPEN_EXISTING);
    read_text("read", h, 100);
    create("discwrite", "D:\\DISC.TXT", GENERIC_WRITE, OPEN_EXISTING);
    h = create("copyup", "C:\\DISC\\DISC.TXT", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    write_text("write", h, "X");
    h = open_file("C:\\DISC\\DISC.TXT", GENERIC_READ, OPEN_EXISTING);
    read_text("reread", h, 100);
    h = open_file("D:\\DISC.TXT", GENERIC_READ, OPEN_EXISTING);
    read_text("disc", h, 100);

    /* Transfers: 200,000 bytes out and back in, the end of the file, count 0. */
    for (u32 i = 0; i < sizeof big_out; ++i)
        big_out[i] = (unsigned char)(i * 7 + (i >> 9));
    h = open_file("C:\\T\\BIG", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    {
        u32 done = 0;
        SetLastError(SENTINEL);
        int r = WriteFile(h, big_out, sizeof big_out, &done, 0);
        line("bigwrite", (u32)r, GetLastError(), 0);
        line("count", done, GetFileSize(h, 0), 0);
        seek("rewind", h, 0, 0, 0);
        done = 0;
        SetLastError(SENTINEL);
        r = ReadFile(h, big_in, sizeof big_in, &done, 0);
        u32 e = GetLastError();
        u32 differ = 0;
        for (u32 i = 0; i < sizeof big_in; ++i)
            differ += big_in[i] != big_out[i];
        line("bigread", (u32)r, e, 0);
        line("count", done, differ, 0);
        read_text("end", h, 10);
        read_text("zero", h, 0);
    }

    /* Seeking in DATA.TXT (ten bytes, 0123456789). */
    h = open_file("C:\\GAME\\DATA.TXT", GENERIC_READ, OPEN_EXISTING);
    seek("minus1", h, -1, 0, 0);
    seek("four", h, 4, 0, 0);
    seek("back10", h, -10, 0, 1);
    seek("end", h, 0, 0, 2);
    {
        int high = 1;
        seek("high", h, 5, &high, 0);
        line("highword", (u32)high, 0, 0);
    }
    seek("three", h, 3, 0, 0);
    read_text("read", h, 4);
    seek("bad", BAD_HANDLE, 0, 0, 0);

    /* Sizes, types, times. */
    {
        u32 high = 0xEEEE;
        void* empty = open_file("C:\\T\\M2", GENERIC_READ, OPEN_EXISTING);
        SetLastError(SENTINEL);
        u32 r = GetFileSize(empty, &high);
        line("emptysize", r, GetLastError(), 0);
        line("high", high, 0, 0);
        SetLastError(SENTINEL);
        r = GetFileSize(BAD_HANDLE, 0);
        line("badsize", r, GetLastError(), 0);
    }
    CHECK("typeout", GetFileType(GetStdHandle(STD_OUTPUT)), 0);
    CHECK("typein", GetFileType(GetStdHandle(-10)), 0);
    CHECK("typedisk", GetFileType(h), 0);
    CHECK("typebad", GetFileType(BAD_HANDLE), 0);
    CHECK("time", (u32)SetFileTime(h, 0, 0, 0), 0);
    CHECK("timebad", (u32)SetFileTime(BAD_HANDLE, 0, 0, 0), 0);

    /* Standard handles: 100 bytes to standard output, nothing from input. */
    {
        static const char hundred[] =
            "standard output takes these one hundred bytes, counted by hand: ten, twenty... ninety, a hundred!!!\n";
        u32 done = 0;
        SetLastError(SENTINEL);
        int r = WriteFile(GetStdHandle(STD_OUTPUT), hundred, 100, &done, 0);
        line("stdout", (u32)r, GetLastError(), 0);
        line("count", done, 0, 0);
        read_text("stdin", GetStdHandle(-10), 10);
    }

    /* Attributes. */
    static const char* const paths[] = {"C:\\GAME", "C:\\GAME\\DATA.TXT", "C:\\GAME\\NOPE", "C:\\GAME\\*.TXT",
                                        "D:\\DISC.TXT", "GAME"};
    for (u32 i = 0; i < 6; ++i) {
        CHECK("attributes", GetFileAttributesA(paths[i]), paths[i]);
    }
    {
        static const u16 game[] = {'C', ':', '\\', 'G', 'A', 'M', 'E', 0};
        CHECK("attributesw", GetFileAttributesW(game), 0);
    }
    CHECK("setattr", (u32)SetFileAttributesA("C:\\GAME\\DATA.TXT", 1), 0);
    CHECK("setattrmissing", (u32)SetFileAttributesA("C:\\GAME\\NOPE", 1), 0);
    ExitProcess(0);
}
