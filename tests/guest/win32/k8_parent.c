/* Starts other programs of the same machine with CreateProcessA/W and
   WinExec. The argument names the case; each call prints
   "label result error" and, for a started child, waits on the child's
   thread handle before it goes on, so the child's lines come in between. */
#include "k8_guest.h"

static char command_text[512];

static void copy_text(char* target, const char* source) {
    while ((*target++ = *source++) != 0) {
    }
}

static void report(const char* label, u32 result) {
    put(label);
    put(" ");
    put_dec(result);
    put(" ");
    put_dec(GetLastError());
    put("\n");
}

static void startup(startup_info_t* info, u32 flags) {
    fill(info, 0, sizeof *info);
    info->cb = sizeof *info;
    info->flags = flags;
    /* Ignored with STARTF_USESHOWWINDOW as without it. */
    info->show_window = 0;
}

/* CreateProcessA of (application, command line) in `directory`; waits for the
   child when it started. */
static u32 start_a(const char* label, const char* application, const char* command_line, const char* directory,
                   void* environment, u32 flags) {
    startup_info_t info;
    process_information_t started;
    startup(&info, flags);
    fill(&started, 0xEE, sizeof started);
    copy_text(command_text, command_line);
    SetLastError(1234);
    const u32 result = CreateProcessA(application, command_text, 0, 0, 0, 0, environment, directory, &info, &started);
    report(label, result);
    if (!result) return 0;
    /* A new process and a new thread with ids of their own; the thread
       handle can be waited on. */
    put("ids ");
    put_dec(started.process != 0 && started.thread != 0 && started.process != started.thread);
    put(" ");
    put_dec(started.process_id != 0 && started.process_id != GetCurrentProcessId());
    put(" ");
    put_dec(started.thread_id != 0 && started.thread_id != 0xEEEEEEEEu);
    put("\n");
    const u32 waited = WaitForSingleObject(started.thread, INFINITE);
    put("joined ");
    put_dec(waited);
    put(" ");
    put_dec(CloseHandle(started.thread));
    put(" ");
    put_dec(CloseHandle(started.process));
    put("\n");
    return result;
}

static void wide_case(void) {
    static u16 wide_line[] = {'C', 'H', 'I', 'L', 'D', ' ', 'w', 0};
    static const u16 block[] = {'W', '=', '1', 0, 0};
    startup_info_t info;
    process_information_t started;
    startup(&info, 0);
    SetLastError(1234);
    const u32 result = CreateProcessW(0, wide_line, 0, 0, 0, 0, (void*)block, 0, &info, &started);
    report("wide", result);
    if (result) {
        WaitForSingleObject(started.thread, INFINITE);
        CloseHandle(started.thread);
        CloseHandle(started.process);
    }
}

void start(void) {
    const char* arguments = arguments_of(GetCommandLineA());
    if (same_word(arguments, "search")) {
        /* C:\GAMES\MY is a folder and C:\GAMES\MY.exe missing: the second
           pass finds the program, whose path holds a space. */
        start_a("search", 0, "C:\\GAMES\\MY GAME\\SETUP.EXE /S", 0, 0, 0);
    } else if (same_word(arguments, "bare")) {
        /* C:\DIR\GAME is a folder; GAME.EXE lies beside it. */
        SetLastError(1234);
        report("cd", SetCurrentDirectoryA("C:\\DIR"));
        start_a("bare", 0, "GAME", 0, 0, 0);
    } else if (same_word(arguments, "quoted")) {
        start_a("quoted", 0, "  \"C:\\GAMES\\MY GAME\\SETUP.EXE\"  -x ", 0, 0, 0);
        start_a("unclosed", 0, "\"C:\\GAMES\\MY GAME\\SETUP.EXE -x", 0, 0, 0);
    } else if (same_word(arguments, "application")) {
        start_a("application", "C:\\X.EXE", "X.EXE -a", 0, 0, STARTF_USESHOWWINDOW);
        start_a("application-missing", "C:\\NONE.EXE", "X.EXE -a", 0, 0, 0);
    } else if (same_word(arguments, "directory")) {
        /* RUN.EXE lies both in D:\SUB and in C:\ (the caller's folder). */
        start_a("directory", 0, "RUN", "D:\\SUB", 0, 0);
        start_a("caller", 0, "RUN", 0, 0, 0);
        /* Only in the caller's folder: found there, started in D:\SUB. */
        start_a("fallback", 0, "ONLYC", "D:\\SUB", 0, 0);
    } else if (same_word(arguments, "refused")) {
        start_a("dos", 0, "C:\\DOSPROG.EXE", 0, 0, 0);
        start_a("short", 0, "C:\\SHORT.EXE", 0, 0, 0);
        start_a("empty", 0, "", 0, 0, 0);
        start_a("missing", 0, "NOSUCH ARGS", 0, 0, 0);
    } else if (same_word(arguments, "environment")) {
        static const char block[] = "A=1\0a=2\0NOEQUALS\0\0";
        start_a("environment", 0, "CHILD", 0, (void*)block, 0);
        start_a("inherited", 0, "CHILD", 0, 0, 0);
        wide_case();
    } else if (same_word(arguments, "nowait")) {
        startup_info_t info;
        startup(&info, 0);
        copy_text(command_text, "CHILD -linger");
        report("nowait", CreateProcessA(0, command_text, 0, 0, 0, 0, 0, 0, &info, 0));
        put("parent goes on\n");
        Sleep(1000);
    } else if (same_word(arguments, "stdhandles")) {
        start_a("stdhandles", 0, "CHILD", 0, 0, STARTF_USESTDHANDLES);
        put("not reached\n");
    } else if (same_word(arguments, "outlive")) {
        /* The child's process handle and its named event outlive the child:
           the wait on the process ends signalled, GetExitCodeProcess gives
           STILL_ACTIVE (259) before and the child's code after, and the
           event still works and is still found by its name. */
        startup_info_t info;
        process_information_t started;
        startup(&info, 0);
        copy_text(command_text, "CHILD -event");
        report("outlive", CreateProcessA(0, command_text, 0, 0, 0, 0, 0, 0, &info, &started));
        void* event = 0;
        for (u32 tries = 0; tries < 1000 && !event; ++tries) {
            event = OpenEventA(0x1F0003, 0, "K8 CHILD EVENT");
            if (!event) Sleep(1);
        }
        u32 code = 1234;
        put("running ");
        put_dec(event != 0);
        put(" ");
        put_dec(GetExitCodeProcess(started.process, &code));
        put(" ");
        put_dec(code);
        put("\n");
        const u32 waited = WaitForSingleObject(started.process, INFINITE);
        code = 1234;
        const u32 got = GetExitCodeProcess(started.process, &code);
        put("ended ");
        put_dec(waited);
        put(" ");
        put_dec(got);
        put(" ");
        put_dec(code);
        put("\n");
        put("event ");
        put_dec(WaitForSingleObject(event, 0));
        put(" ");
        put_dec(SetEvent(event));
        put(" ");
        put_dec(WaitForSingleObject(event, 0));
        put(" ");
        put_dec(ResetEvent(event));
        put(" ");
        put_dec(WaitForSingleObject(event, 0));
        put("\n");
        void* again = OpenEventA(0x1F0003, 0, "K8 CHILD EVENT");
        put("named ");
        put_dec(again != 0);
        put(" ");
        put_dec(CloseHandle(again));
        put(" ");
        put_dec(CloseHandle(event));
        put(" ");
        put_dec(OpenEventA(0x1F0003, 0, "K8 CHILD EVENT") != 0);
        put(" ");
        put_dec(CloseHandle(started.thread));
        put(" ");
        put_dec(CloseHandle(started.process));
        put("\n");
    } else if (same_word(arguments, "winexec")) {
        /* The child enters its message loop: WinExec returns before the
           child ends. */
        SetLastError(0);
        report("winexec-loop", WinExec("CHILD -loop", 1));
        Sleep(1000);
        /* The child never asks for a message: WinExec returns once it ended. */
        SetLastError(0);
        report("winexec-end", WinExec("CHILD -linger", 1));
        SetLastError(1234);
        report("winexec-missing", WinExec("NOSUCH", 1));
    }
    ExitProcess(0);
}
