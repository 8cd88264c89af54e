/* What the string, unwinding and debug test programs share: the headless
   helpers of k1_guest.h, the further kernel32 functions they call (through
   k7_kernel32.def) and the check that prints what differed. Each program
   takes a case name as its argument, prints "<case>: ok" when every check
   held and ends with 0 (1 after a difference). */
#ifndef K7_GUEST_H
#define K7_GUEST_H

#include "k1_guest.h"

void __stdcall RtlUnwind(void* target_frame, void* target_ip, void* record, u32 return_value);
void __stdcall DebugBreak(void);
void __stdcall OutputDebugStringA(const char* text);
void __stdcall OutputDebugStringW(const u16* text);
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall CreateThread(void* attributes, u32 stack_size, u32(__stdcall* start)(void*), void* parameter,
                             u32 flags, u32* id);
u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
/* Imported through the IAT, so that its address is the export's own. */
__declspec(dllimport) long __stdcall UnhandledExceptionFilter(void* pointers);
int __stdcall lstrcmpA(const char* a, const char* b);
int __stdcall lstrcmpiA(const char* a, const char* b);
int __stdcall lstrlenA(const char* s);
char* __stdcall lstrcpynA(char* destination, const char* source, int length);
char* __stdcall lstrcatA(char* destination, const char* source);
int __stdcall MulDiv(int number, int numerator, int denominator);
int __stdcall MultiByteToWideChar(u32 code_page, u32 flags, const char* source, int count, u16* destination,
                                  int size);
int __stdcall WideCharToMultiByte(u32 code_page, u32 flags, const u16* source, int count, char* destination,
                                  int size, const char* default_char, int* used_default);
int __stdcall GetLocaleInfoA(u32 locale, u32 type, char* buffer, int size);
u32 __stdcall GetACP(void);
int __stdcall GetCPInfo(u32 code_page, void* info);
int __stdcall CompareStringA(u32 locale, u32 flags, const char* a, int count_a, const char* b, int count_b);
int __stdcall GetStringTypeW(u32 type, const u16* source, int count, u16* types);
int __stdcall LCMapStringW(u32 locale, u32 flags, const u16* source, int count, u16* destination, int size);

static u32 failures;

static void expect(const char* what, u32 seen, u32 wanted) {
    if (seen == wanted) return;
    ++failures;
    put(what);
    put(" ");
    put_hex(seen);
    put(" wanted ");
    put_hex(wanted);
    put("\n");
}

/* "<case>: ok" after a clean run; the exit code says whether it was. */
static void finish(const char* name) {
    if (failures == 0) {
        char word[32];
        u32 n = 0;
        while (name[n] && name[n] != ' ' && n < sizeof word - 1) word[n] = name[n], ++n;
        word[n] = 0;
        put(word);
        put(": ok\n");
    }
    ExitProcess(failures ? 1 : 0);
}

#endif
