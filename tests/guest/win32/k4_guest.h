/* What the folder, search, temporary-name, drive and OpenFile test program
   uses beyond k1_guest.h: its kernel32 functions (bound through
   k4_kernel32.def) and result lines. Each check prints one line, "label
   result error" in hexadecimal, then text where there is some, so the test
   reads every value the program saw. */
#ifndef K4_GUEST_H
#define K4_GUEST_H

#include "k1_guest.h"

/* The search entry as FindFirstFileA fills it: each time is two dwords, and details prints index 1
   before index 0. */
typedef struct {
    u32 attributes;
    u32 created[2], accessed[2], written[2];
    u32 size_high, size_low;
    u32 reserved[2];
    /* name holds up to 259 characters plus a zero; short_name holds 14 bytes. */
    char name[260];
    char short_name[14];
} find_data_a_t;

/* The same layout as find_data_a_t, with the two names in UTF-16 units. */
typedef struct {
    u32 attributes;
    u32 created[2], accessed[2], written[2];
    u32 size_high, size_low;
    u32 reserved[2];
    u16 name[260];
    u16 short_name[14];
} find_data_w_t;

/* 136 bytes in all (1 + 1 + 2 + 4 + 128, or 88h), the value show_ofstruct looks for in bytes to
   tell a structure that was written. */
typedef struct {
    unsigned char bytes;
    unsigned char fixed_disk;
    u16 error;
    /* Printed as one value, reserved[0] above reserved[1]. */
    u16 reserved[2];
    char path[128];
} ofstruct_t;

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
int __stdcall SetCurrentDirectoryA(const char* path);
void* __stdcall CreateFileA(const char* name, u32 access, u32 share, void* security, u32 disposition,
                            u32 flags, void* template_file);
int __stdcall ReadFile(void* file, void* data, u32 count, u32* done, void* overlapped);
u32 __stdcall GetFileSize(void* file, u32* size_high);
int __stdcall CloseHandle(void* object);
int __stdcall CreateDirectoryA(const char* path, void* security);
int __stdcall CreateDirectoryW(const u16* path, void* security);
int __stdcall RemoveDirectoryA(const char* path);
int __stdcall RemoveDirectoryW(const u16* path);
void* __stdcall FindFirstFileA(const char* pattern, find_data_a_t* data);
void* __stdcall FindFirstFileW(const u16* pattern, find_data_w_t* data);
int __stdcall FindNextFileA(void* search, find_data_a_t* data);
int __stdcall FindNextFileW(void* search, find_data_w_t* data);
int __stdcall FindClose(void* search);
u32 __stdcall GetTempPathA(u32 size, char* buffer);
u32 __stdcall GetTempPathW(u32 size, u16* buffer);
u32 __stdcall GetTempFileNameA(const char* folder, const char* prefix, u32 unique, char* buffer);
u32 __stdcall GetTempFileNameW(const u16* folder, const u16* prefix, u32 unique, u16* buffer);
u32 __stdcall GetLogicalDrives(void);
u32 __stdcall GetLogicalDriveStringsA(u32 size, char* buffer);
u32 __stdcall GetLogicalDriveStringsW(u32 size, u16* buffer);
u32 __stdcall GetDriveTypeA(const char* root);
u32 __stdcall GetDriveTypeW(const u16* root);
int __stdcall GetDiskFreeSpaceA(const char* root, u32* sectors_per_cluster, u32* bytes_per_sector,
                                u32* free_clusters, u32* total_clusters);
int __stdcall GetDiskFreeSpaceW(const u16* root, u32* sectors_per_cluster, u32* bytes_per_sector,
                                u32* free_clusters, u32* total_clusters);
int __stdcall GetVolumeInformationA(const char* root, char* name, u32 name_size, u32* serial,
                                    u32* max_component, u32* flags, char* file_system, u32 file_system_size);
int __stdcall GetVolumeInformationW(const u16* root, u16* name, u32 name_size, u32* serial,
                                    u32* max_component, u32* flags, u16* file_system, u32 file_system_size);
u32 __stdcall OpenFile(const char* name, ofstruct_t* data, u32 style);

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1
#define OPEN_EXISTING 3
/* The all-ones handle value that CreateFileA returns when it fails. */
#define BAD_HANDLE ((void*)-1)

/* UTF-16 text as ASCII, anything else as '?'. */
static inline void narrow(char* out, u32 size, const u16* text) {
    u32 i = 0;
    /* size must be at least 1: the bound size - 1 leaves room for the zero written at out[i]. With
       size 4, at most 3 units are copied. */
    for (; text[i] && i < size - 1; ++i)
        out[i] = text[i] < 0x80 ? (char)text[i] : '?';
    out[i] = 0;
}

/* Bytes as upper-case hexadecimal pairs. */
static inline void put_bytes(const void* data, u32 count) {
    const unsigned char* b = (const unsigned char*)data;
    char text[3];
    for (u32 i = 0; i < count; ++i) {
        /* The high nibble comes first: byte 3Ah prints as "3A". */
        text[0] = "0123456789ABCDEF"[b[i] >> 4];
        text[1] = "0123456789ABCDEF"[b[i] & 15];
        text[2] = 0;
        put(text);
    }
}

/* Sets n bytes at p to value; the test fills buffers with EEh before a call so that bytes the call
   did not write show up as EE. */
static inline void fill(void* p, u32 n, unsigned char value) {
    unsigned char* b = (unsigned char*)p;
    for (u32 i = 0; i < n; ++i)
        b[i] = value;
}

/* One call with the last error set to 1234h first, then its line: the
   result is taken before the last error is read. */
#define CHECK(label, call, text)                                                                             \
    do {                                                                                                     \
        SetLastError(0x1234);                                                                                \
        u32 result_ = (u32)(call);                                                                           \
        u32 error_ = GetLastError();                                                                         \
        line(label, result_, error_, text);                                                                  \
    } while (0)

#endif
