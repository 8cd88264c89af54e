/* What the path and file test programs share beyond k1_guest.h: the kernel32
   file and path functions (bound through k3_kernel32.def) and result lines.
   Each check prints one line, "label result error" in hexadecimal, followed
   by text where there is some, so the test reads every value the program saw. */
#ifndef K3_GUEST_H
#define K3_GUEST_H

#include "k1_guest.h"

/* Every kernel32 entry point is declared __stdcall, so the called function pops its own arguments;
   a prototype whose argument count differs from the real one leaves the guest stack unbalanced
   after the call. */
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall GetCurrentDirectoryA(u32 size, char* buffer);
u32 __stdcall GetCurrentDirectoryW(u32 size, u16* buffer);
int __stdcall SetCurrentDirectoryA(const char* path);
int __stdcall SetCurrentDirectoryW(const u16* path);
u32 __stdcall GetFullPathNameA(const char* name, u32 size, char* buffer, char** file_part);
u32 __stdcall GetFullPathNameW(const u16* name, u32 size, u16* buffer, u16** file_part);
u32 __stdcall SearchPathA(const char* path, const char* name, const char* extension, u32 size, char* buffer,
                          char** file_part);
u32 __stdcall SearchPathW(const u16* path, const u16* name, const u16* extension, u32 size, u16* buffer,
                          u16** file_part);
u32 __stdcall GetSystemDirectoryA(char* buffer, u32 size);
u32 __stdcall GetSystemDirectoryW(u16* buffer, u32 size);
u32 __stdcall GetWindowsDirectoryA(char* buffer, u32 size);
u32 __stdcall GetWindowsDirectoryW(u16* buffer, u32 size);
/* CreateFile reports failure as BAD_HANDLE, not as a null pointer, so callers compare its result
   with BAD_HANDLE. */
void* __stdcall CreateFileA(const char* name, u32 access, u32 share, void* security, u32 disposition, u32 flags,
                            void* template_file);
void* __stdcall CreateFileW(const u16* name, u32 access, u32 share, void* security, u32 disposition, u32 flags,
                            void* template_file);
/* done receives the number of bytes actually moved, which can be less than count at the end of a
   file. */
int __stdcall ReadFile(void* file, void* data, u32 count, u32* done, void* overlapped);
/* The result is the new low 32 bits of the position; when distance_high is not null it supplies
   and receives the high 32 bits. */
u32 __stdcall SetFilePointer(void* file, int distance, int* distance_high, u32 method);
u32 __stdcall GetFileSize(void* file, u32* size_high);
u32 __stdcall GetFileType(void* file);
int __stdcall SetFileTime(void* file, const void* created, const void* accessed, const void* written);
u32 __stdcall GetFileAttributesA(const char* name);
u32 __stdcall GetFileAttributesW(const u16* name);
int __stdcall SetFileAttributesA(const char* name, u32 attributes);
int __stdcall SetFileAttributesW(const u16* name, u32 attributes);
int __stdcall CopyFileA(const char* source, const char* target, int fail_if_exists);
int __stdcall CopyFileW(const u16* source, const u16* target, int fail_if_exists);
int __stdcall MoveFileA(const char* source, const char* target);
int __stdcall MoveFileW(const u16* source, const u16* target);
int __stdcall DeleteFileA(const char* name);
int __stdcall DeleteFileW(const u16* name);
/* The start routine's return value becomes the thread's exit code; a stack_size of 0 asks for the
   default size. */
void* __stdcall CreateThread(void* attributes, u32 stack_size, u32(__stdcall* start)(void*), void* parameter,
                             u32 flags, u32* id);
void __stdcall Sleep(u32 milliseconds);
void* __stdcall VirtualAlloc(void* address, u32 size, u32 type, u32 protect);
int __stdcall VirtualFree(void* address, u32 size, u32 type);

/* The access rights are the top two bits of the mask, so read and write together give C0000000h. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
/* The dispositions are the numbers 1 to 5; a value outside that range can still be passed as a
   plain number. */
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
/* All 32 bits set, FFFFFFFFh on this 32-bit guest; the helpers compare handles with it by value. */
#define BAD_HANDLE ((void*)-1)

/* put takes a zero-terminated string, so the single character is wrapped in a two-byte array with
   its terminator. */
static inline void put_char(char c) {
    char text[2] = {c, 0};
    put(text);
}

/* The same for UTF-16 text: ASCII as it is, anything else as '?'. */
static inline void line_w(const char* label, u32 result, u32 error, const u16* text) {
    /* At most 299 units are copied, so the terminator always fits and longer text is cut. text is
       read before any check, so it must not be null; for example L"C:\\Ä" prints as "C:\\?"
       because Ä is C4h, which is not below 80h. */
    char narrow[300];
    u32 i = 0;
    for (; text[i] && i < sizeof narrow - 1; ++i)
        narrow[i] = text[i] < 0x80 ? (char)text[i] : '?';
    narrow[i] = 0;
    line(label, result, error, narrow);
}

/* One call with the last error set to 1234h first, then its line: the
   result is taken before the last error is read. */
#define CHECK(label, call, text)                                                                                   \
    do {                                                                                                           \
        SetLastError(0x1234);                                                                                      \
        u32 result_ = (u32)(call);                                                                                 \
        u32 error_ = GetLastError();                                                                               \
        line(label, result_, error_, text);                                                                        \
    } while (0)
/* Works like CHECK, but text is UTF-16 and goes through line_w. The result is cast to u32 and
   stored before GetLastError runs, so the error read is the one the call left. */
#define CHECK_W(label, call, text)                                                                                 \
    do {                                                                                                           \
        SetLastError(0x1234);                                                                                      \
        u32 result_ = (u32)(call);                                                                                 \
        u32 error_ = GetLastError();                                                                               \
        line_w(label, result_, error_, text);                                                                      \
    } while (0)

/* Guest memory helpers without a C runtime. */
static inline void fill(void* p, u32 n, unsigned char value) {
    /* Copies byte by byte because no C runtime memset is linked in; an n of 0 writes nothing. */
    unsigned char* b = (unsigned char*)p;
    for (u32 i = 0; i < n; ++i) b[i] = value;
}

#endif
