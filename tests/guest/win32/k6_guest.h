/* What the start-up, environment, time and system-information test programs
   share beyond k1_guest.h: their kernel32 imports (bound through
   k6_kernel32.def), and numbers and memory as text. No C runtime: built with
   -nostdlib -nostartfiles -ffreestanding, entry "start". Arguments that
   Windows declares as WORD are taken as dwords here, so a program can pass
   set bits above bit 15. */
#ifndef K6_GUEST_H
#define K6_GUEST_H

#include "k1_guest.h"

typedef unsigned char u8;

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall CreateThread(void* attributes, u32 stack, void* start, void* parameter, u32 flags, u32* id);
void __stdcall GetStartupInfoA(void* info);
void __stdcall GetStartupInfoW(void* info);
void* __stdcall GetCurrentProcess(void);
u32 __stdcall GetCurrentProcessId(void);
int __stdcall SetPriorityClass(void* process, u32 priority_class);
int __stdcall GetProcessAffinityMask(void* process, u32* process_mask, u32* system_mask);
u32 __stdcall GetProcessVersion(u32 id);
char* __stdcall GetEnvironmentStrings(void);
u16* __stdcall GetEnvironmentStringsW(void);
int __stdcall FreeEnvironmentStringsA(char* block);
int __stdcall FreeEnvironmentStringsW(u16* block);
u32 __stdcall GetEnvironmentVariableA(const char* name, char* buffer, u32 size);
u32 __stdcall GetEnvironmentVariableW(const u16* name, u16* buffer, u32 size);
int __stdcall SetEnvironmentVariableA(const char* name, const char* value);
int __stdcall SetEnvironmentVariableW(const u16* name, const u16* value);
u32 __stdcall GetTickCount(void);
int __stdcall QueryPerformanceCounter(u32* count);
int __stdcall QueryPerformanceFrequency(u32* frequency);
void __stdcall GetSystemTimeAsFileTime(u32* file_time);
void __stdcall GetSystemTime(u16* system_time);
void __stdcall GetLocalTime(u16* system_time);
int __stdcall FileTimeToSystemTime(const u32* file_time, u16* system_time);
int __stdcall FileTimeToLocalFileTime(const u32* file_time, u32* local_file_time);
int __stdcall LocalFileTimeToFileTime(const u32* local_file_time, u32* file_time);
int __stdcall DosDateTimeToFileTime(u32 fat_date, u32 fat_time, u32* file_time);
u32 __stdcall GetTimeZoneInformation(void* information);
u32 __stdcall GetVersion(void);
int __stdcall GetVersionExA(void* information);
int __stdcall GetVersionExW(void* information);
void __stdcall GetSystemInfo(void* information);
int __stdcall GetComputerNameA(char* buffer, u32* size);
int __stdcall GetComputerNameW(u16* buffer, u32* size);
int __stdcall IsProcessorFeaturePresent(u32 feature);
u32 __stdcall GlobalGetAtomNameA(u32 atom, char* buffer, int size);
u32 __stdcall GlobalGetAtomNameW(u32 atom, u16* buffer, int size);

static inline void put_bytes(const void* data, u32 count) {
    u32 written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT), data, count, &written, 0);
}

/* "name=value " as a line item: the label, then the number in decimal. */
static inline void put_field(const char* label, u32 value) {
    put(label);
    put("=");
    put_dec(value);
    put(" ");
}

/* A wide string narrowed to bytes (the tests pass only ASCII). */
static inline void put_wide(const u16* s) {
    char narrow[256];
    u32 n = 0;
    while (s[n] && n < sizeof narrow - 1) {
        narrow[n] = (char)s[n];
        ++n;
    }
    narrow[n] = 0;
    put(narrow);
}

static inline void fill(void* p, u8 value, u32 count) {
    u8* b = (u8*)p;
    for (u32 i = 0; i < count; ++i)
        b[i] = value;
}

/* The dwords of a block in hexadecimal, separated by blanks. */
static inline void put_dwords(const void* p, u32 count) {
    const u32* d = (const u32*)p;
    for (u32 i = 0; i < count; ++i) {
        if (i) put(" ");
        put_hex(d[i]);
    }
}

#endif
