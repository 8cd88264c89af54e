/* The debug, last-error and exception-filter services, and the string, code
   page and locale functions, as a program calls them. The first argument
   names the case; "<case>: ok" when every check held. The cases "declined"
   and "unhandled" end in the machine's unhandled-exception report. */
#include "k7_guest.h"

/* Written by the handler, the filter and the inline assembly, outside the compiler's view of
   control flow. resume_at holds the address where a faulting divide resumes, or 0 when no case set
   one. */
static volatile u32 calls, seen_code, resume_at;
/* The handler's answer, set by each case before it pushes the handler: 0 resumes execution, 1
   passes the exception on down the chain. */
static volatile u32 handler_result;

static int __cdecl handler(exception_record_t* record, registration_t* frame, u32* context, void* dispatcher) {
    (void)frame;
    (void)dispatcher;
    ++calls;
    seen_code = record->code;
    /* Only a nonzero resume_at moves the EIP slot at CONTEXT offset 0xB8. The debugbreak case
       never runs divide_by_zero, so there execution resumes from the context as it stood. */
    if (resume_at) context[0xB8 / 4] = resume_at;
    return (int)handler_result;
}

/* EXCEPTION_CONTINUE_EXECUTION, past the faulting instruction. */
static long __stdcall filter(u32* pointers) {
    /* The two words of the EXCEPTION_POINTERS block: the exception record first, the context
       second. */
    const exception_record_t* record = (const exception_record_t*)pointers[0];
    u32* context = (u32*)pointers[1];
    ++calls;
    seen_code = record->code;
    /* Unconditional, because the filter case gets here only through divide_by_zero, which stores
       resume_at before it faults. */
    context[0xB8 / 4] = resume_at;
    return -1;
}

static void divide_by_zero(void) {
    /* Stores label 2's address into resume_at, then divides EDX:EAX = 0:1 by ECX = 0. Resuming at
       label 2 skips the divl, which would fault again on every resume. */
    __asm__ volatile("movl $2f, %[r]\n\txorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\txorl %%edx, %%edx\n\t"
                     "divl %%ecx\n2:\n"
                     : [r] "=m"(resume_at)
                     :
                     : "eax", "ecx", "edx", "memory");
}

static u32 __stdcall second_thread(void* parameter) {
    (void)parameter;
    /* A new thread's last error starts at 0, and the 7 set here must not reach the first thread. */
    expect("new thread's error", GetLastError(), 0);
    SetLastError(7);
    expect("second thread", GetLastError(), 7);
    return 0;
}

static int same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    /* True only when both strings end together: "he" against "he" meets NUL and NUL, giving 1;
       "he" against "hel" compares NUL with 'l', giving 0. */
    return *a == *b;
}

static void strings(void) {
    expect("lstrcmpA abc abd", (u32)lstrcmpA("abc", "abd"), 0xFFFFFFFF);
    /* A proper prefix sorts first, so "ab" against "abc" gives -1. */
    expect("lstrcmpA ab abc", (u32)lstrcmpA("ab", "abc"), 0xFFFFFFFF);
    expect("lstrcmpiA", (u32)lstrcmpiA("HELLO", "hello"), 0);
    expect("lstrcmpiA C4 E4", (u32)lstrcmpiA("\xC4", "\xE4"), 0xFFFFFFFF);
    expect("lstrcmpA euro", (u32)lstrcmpA("\x80", "\xFF"), 1);
    expect("lstrlenA 5", (u32)lstrlenA((const char*)5), 2);
    /* Fifteen 'x' and a NUL, so any byte lstrcpynA leaves alone stays visible. */
    char buffer[16] = "xxxxxxxxxxxxxxx";
    SetLastError(0);
    /* With length 3 only "he" and a terminator fit. The cut copy still returns the destination. */
    expect("lstrcpynA", (u32)lstrcpynA(buffer, "hello", 3), (u32)buffer);
    expect("lstrcpynA text", same_text(buffer, "he"), 1);
    expect("lstrcpynA error", GetLastError(), 122);
    /* Appends after the cut "he", giving "hello" again. */
    lstrcatA(buffer, "llo");
    expect("lstrcatA", same_text(buffer, "hello"), 1);
    expect("CompareStringA", (u32)CompareStringA(0x409, 1, "A", -1, "a", -1), 1);
    expect("MulDiv", (u32)MulDiv(-164, 1, 10), (u32)-15);
    /* A zero denominator gives -1, seen here as 0xFFFFFFFF. */
    expect("MulDiv by 0", (u32)MulDiv(5, 1, 0), 0xFFFFFFFF);
    u16 wide[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    expect("MultiByteToWideChar", (u32)MultiByteToWideChar(65001, 0, "\xC3\xA9", 2, wide, 2), 2);
    expect("unit 0", wide[0], 0xC3);
    expect("unit 1", wide[1], 0xA9);
    const u16 pair[2] = {0xD83D, 0xDE00};
    char narrow[4] = {'x', 'x', 'x', 'x'};
    /* Preset so the check shows the call left used_default alone. */
    int used = 0x5A5A;
    expect("WideCharToMultiByte", (u32)WideCharToMultiByte(0, 0, pair, 2, narrow, 4, 0, &used), 2);
    expect("default 0", (unsigned char)narrow[0], '?');
    expect("default 1", (unsigned char)narrow[1], '?');
    expect("untouched", (unsigned char)narrow[2], 'x');
    expect("used default", (u32)used, 0x5A5A);
    char locale[8];
    expect("GetLocaleInfoA", (u32)GetLocaleInfoA(0x409, 0x0E, locale, 8), 1);
    expect("decimal", same_text(locale, "."), 1);
    int number = 0;
    expect("GetLocaleInfoA number", (u32)GetLocaleInfoA(0x409, 0x20001004, (char*)&number, 4), 4);
    expect("code page", (u32)number, 1252);
    expect("GetACP", GetACP(), 1252);
    const u16 sample[4] = {'A', '1', ' ', ','};
    u16 types[4] = {0};
    expect("GetStringTypeW", (u32)GetStringTypeW(1, sample, 4, types), 1);
    expect("A", types[0], 0x181);
    expect("1", types[1], 0x84);
    expect("blank", types[2], 0x48);
    expect("comma", types[3], 0x10);
    const u16 abc[4] = {'a', 'b', 'c', 0};
    u16 upper[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    expect("LCMapStringW", (u32)LCMapStringW(0x409, 0x200, abc, -1, upper, 10), 3);
    /* Packs the first and third units into one word: 'A' (0x41) and 'C' (0x43) give 0x410043. */
    expect("upper", (u32)upper[0] << 16 | upper[2], 0x410043);
    expect("no terminator", upper[3], 0xEEEE);
    /* Eighteen bytes fit the CPINFO layout: a 4-byte MaxCharSize, two DefaultChar bytes at offset
       4, and twelve lead bytes. */
    unsigned char info[18];
    expect("GetCPInfo", (u32)GetCPInfo(1252, info), 1);
    expect("MaxCharSize", info[0], 1);
    expect("DefaultChar", info[4], '?');
}

static void run_case(const char* name) {
    registration_t registration;
    if (same_word(name, "filter")) {
        /* The first answer is the built-in filter, kernel32's export. */
        const u32 previous = (u32)SetUnhandledExceptionFilter((void*)filter);
        /* The returned filter is compared with UnhandledExceptionFilter's address taken through
           the import table. */
        expect("previous filter", previous, (u32)UnhandledExceptionFilter);
        divide_by_zero();
        expect("filter calls", calls, 1);
        expect("code", seen_code, 0xC0000094);
        /* Passing 0 removes the test filter and must hand back the one installed above. */
        expect("second answer", (u32)SetUnhandledExceptionFilter(0), (u32)filter);
    } else if (same_word(name, "declined")) {
        /* ExceptionContinueSearch: the chain ends, the built-in filter reports. */
        handler_result = 1;
        /* Not popped, since this case ends in the machine's report; the put after the divide
           prints only if execution went on. */
        push_registration(&registration, (void*)handler);
        divide_by_zero();
        put("declined: went on\n");
    } else if (same_word(name, "unhandled")) {
        divide_by_zero();
        put("unhandled: went on\n");
    } else if (same_word(name, "debugbreak")) {
        /* ExceptionContinueExecution from the unchanged context: on past the
           breakpoint and back from DebugBreak. */
        handler_result = 0;
        push_registration(&registration, (void*)handler);
        DebugBreak();
        pop_registration(&registration);
        expect("calls", calls, 1);
        expect("code", seen_code, 0x80000003);
    } else if (same_word(name, "lasterror")) {
        SetLastError(5);
        expect("first thread", GetLastError(), 5);
        void* thread = CreateThread(0, 0, second_thread, 0, 0, 0);
        expect("thread", thread != 0, 1);
        /* An infinite wait that returns 0 once the thread has ended. */
        expect("wait", WaitForSingleObject(thread, 0xFFFFFFFF), 0);
        /* Last error is kept per thread, so the second thread's 7 leaves this thread's 5. */
        expect("first thread after", GetLastError(), 5);
        OutputDebugStringA("not shown");
        const u16 wide[3] = {'h', 'i', 0};
        OutputDebugStringW(wide);
        expect("after debug output", GetLastError(), 5);
    } else if (same_word(name, "strings")) {
        strings();
    } else {
        put("unknown case\n");
        /* Exit code 2 keeps an unknown case apart from finish's 0 and 1. */
        ExitProcess(2);
    }
}

void start(void) {
    const char* name = arguments_of(GetCommandLineA());
    run_case(name);
    finish(name);
}
