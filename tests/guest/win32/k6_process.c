/* What a program learns about its own process: the command line and where
   its wide copy lies, STARTUPINFO, the standard handles, the process's id and
   pseudo handle, its priority class, affinity and version. Prints one line
   per check; with the argument "own" it asks for the version of its own
   process id instead (which stops the machine). */
#include "k6_guest.h"

#define NORMAL_PRIORITY_CLASS 0x20
#define IDLE_PRIORITY_CLASS 0x40
#define HIGH_PRIORITY_CLASS 0x80
#define CREATE_SUSPENDED 4

static u32 __stdcall idle_thread(void* parameter) {
    (void)parameter;
    return 0;
}

static void command_line(void) {
    const char* a = GetCommandLineA();
    const u16* w = GetCommandLineW();
    put("cmd[");
    put(a);
    put("]\n");
    /* The wide copy starts right behind the ANSI terminator and says the same. */
    const u32 length = text_length(a);
    int same = (const char*)w == a + length + 1;
    for (u32 i = 0; same && i <= length; ++i)
        same = w[i] == (u8)a[i];
    put("wide-after-ansi=");
    put_dec(same);
    put(" same-address-twice=");
    put_dec(GetCommandLineA() == a && GetCommandLineW() == w);
    put("\n");
}

static void startup_info(void) {
    u8 info[72];
    fill(info, 0xCC, sizeof info);
    GetStartupInfoA(info);
    put("startupA ");
    put_dwords(info, 18);
    put("\n");
    fill(info, 0xCC, sizeof info);
    GetStartupInfoW(info);
    put("startupW ");
    put_dwords(info, 18);
    put("\n");
}

static void standard_handles(void) {
    void* out = GetStdHandle(-11);
    put("stdout-twice=");
    put_dec(out == GetStdHandle(-11) && out != (void*)-1);
    put(" distinct=");
    put_dec(GetStdHandle(-10) != out && GetStdHandle(-12) != out);
    SetLastError(0);
    void* none = GetStdHandle(0);
    put(" std0=");
    put_hex((u32)none);
    put(" error=");
    put_dec(GetLastError());
    put("\n");
}

static void priority(const char* label, void* process, u32 priority_class) {
    SetLastError(0);
    const int result = SetPriorityClass(process, priority_class);
    put(label);
    put(" result=");
    put_dec(result);
    put(" error=");
    put_dec(GetLastError());
    put("\n");
}

static void priorities(void) {
    void* self = GetCurrentProcess();
    put("pseudo=");
    put_hex((u32)self);
    put(" id=");
    put_dec(GetCurrentProcessId());
    put("\n");
    priority("high", self, HIGH_PRIORITY_CLASS);
    priority("zero", self, 0);
    priority("idle", self, IDLE_PRIORITY_CLASS);
    priority("normal", self, NORMAL_PRIORITY_CLASS);
    priority("idle|high", self, IDLE_PRIORITY_CLASS | HIGH_PRIORITY_CLASS);
    u32 id = 0;
    void* thread = CreateThread(0, 0x1000, (void*)idle_thread, 0, CREATE_SUSPENDED, &id);
    priority("thread", thread, NORMAL_PRIORITY_CLASS);
    priority("file", GetStdHandle(-11), NORMAL_PRIORITY_CLASS);
}

static void affinity(void) {
    u32 process_mask = 0xCCCCCCCC, system_mask = 0xCCCCCCCC;
    int result = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, 0);
    put("affinity result=");
    put_dec(result);
    put(" process=");
    put_hex(process_mask);
    process_mask = 0xCCCCCCCC;
    result = GetProcessAffinityMask(GetCurrentProcess(), 0, &system_mask);
    put(" result=");
    put_dec(result);
    put(" system=");
    put_hex(system_mask);
    SetLastError(0);
    result = GetProcessAffinityMask(GetStdHandle(-11), &process_mask, &system_mask);
    put(" file-result=");
    put_dec(result);
    put(" error=");
    put_dec(GetLastError());
    put(" untouched=");
    put_hex(process_mask);
    put("\n");
}

void start(void) {
    const char* line = GetCommandLineA();
    /* The last word of the command line, when it is "own". */
    const u32 length = text_length(line);
    if (length >= 3 && line[length - 3] == 'o' && line[length - 2] == 'w' && line[length - 1] == 'n') {
        put("asking\n");
        GetProcessVersion(GetCurrentProcessId());
        put("returned\n");
        ExitProcess(1);
    }
    command_line();
    startup_info();
    standard_handles();
    priorities();
    affinity();
    put("version=");
    put_hex(GetProcessVersion(0));
    put("\n");
    ExitProcess(0);
}
