/* CopyFile, MoveFile and DeleteFile on a host folder C: (the test puts the
   files in C:\T) and a disc image D:. Prints "label result error" per call;
   the test holds the values and looks at the host folder afterwards. Every
   call starts with the last error set to 1234h. */
#include "k3_guest.h"

#define SENTINEL 0x1234

static void copy(const char* label, const char* source, const char* target, int fail_if_exists) {
    SetLastError(SENTINEL);
    int r = CopyFileA(source, target, fail_if_exists);
    line(label, (u32)r, GetLastError(), 0);
}

static void move(const char* label, const char* source, const char* target) {
    SetLastError(SENTINEL);
    int r = MoveFileA(source, target);
    line(label, (u32)r, GetLastError(), 0);
}

static void delete_file(const char* label, const char* name) {
    SetLastError(SENTINEL);
    int r = DeleteFileA(name);
    line(label, (u32)r, GetLastError(), 0);
}

void start(void) {
    copy("copy3m", "C:\\T\\SRC3", "C:\\T\\DST3", 0);
    copy("copy1m1", "C:\\T\\SRC1", "C:\\T\\DST1", 0);
    copy("copyempty", "C:\\T\\EMPTY", "C:\\T\\DSTE", 0);
    copy("itself", "C:\\T\\SRC1", "c:/t/./src1", 0);
    copy("failexists", "C:\\T\\SRC1", "C:\\T\\EXIST", 1);
    copy("overwrite", "C:\\T\\SMALL", "C:\\T\\EXIST", 0);
    copy("nosource", "C:\\T\\NOPE", "C:\\T\\NEVER", 0);
    copy("readonly", "C:\\T\\SMALL", "D:\\COPY", 0);
    {
        static const u16 source[] = {'C', ':', '\\', 'T', '\\', 'S', 'M', 'A', 'L', 'L', 0};
        static const u16 target[] = {'C', ':', '\\', 'T', '\\', 'S', 'M', 'A', 'L', 'L', 'W', 0};
        SetLastError(SENTINEL);
        int r = CopyFileW(source, target, 0);
        line("copyw", (u32)r, GetLastError(), 0);
    }
    move("move", "C:\\T\\SMALLW", "C:\\T\\MOVED");
    move("movemissing", "C:\\T\\NOPE", "C:\\T\\N2");
    move("movedisc", "D:\\DISC.TXT", "D:\\D2");
    delete_file("delete", "C:\\T\\MOVED");
    delete_file("deleteagain", "C:\\T\\MOVED");
    delete_file("deletedisc", "D:\\DISC.TXT");
    {
        static const u16 name[] = {'C', ':', '\\', 'T', '\\', 'D', 'S', 'T', 'E', 0};
        SetLastError(SENTINEL);
        int r = DeleteFileW(name);
        line("deletew", (u32)r, GetLastError(), 0);
    }
    /* A target in a folder that does not exist: nothing is made on the way. */
    copy("copynoparent", "C:\\T\\EXIST", "C:\\T\\NEWDIR\\COPY", 0);
    move("movenoparent", "C:\\T\\EXIST", "C:\\T\\NEWDIR\\MOVED");
    {
        SetLastError(SENTINEL);
        /* GENERIC_WRITE, CREATE_ALWAYS. */
        void* h = CreateFileA("C:\\T\\NEWDIR\\NEW", 0x40000000, 0, 0, 2, 0x80, 0);
        line("createnoparent", (u32)h, GetLastError(), 0);
    }
    ExitProcess(0);
}
