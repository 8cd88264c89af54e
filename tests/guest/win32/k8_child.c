/* The program that the process-creation tests start: it prints its command
   line, its program path, its current directory and its whole environment,
   one line each. With the argument "-loop" it then enters its message loop
   (a second thread ends the process 300 ms later); with "-linger" it sleeps
   300 ms before it ends; with "-event" it creates the named event
   "K8 CHILD EVENT", sleeps 300 ms and ends with code 5. */
#include "k8_guest.h"

static u32 __stdcall ender(void* parameter) {
    (void)parameter;
    Sleep(300);
    put("child ends\n");
    ExitProcess(7);
    return 0;
}

void start(void) {
    const char* line = GetCommandLineA();
    char text[260];
    put("child cmd[");
    put(line);
    put("]\n");
    fill(text, 0, sizeof text);
    GetModuleFileNameA(0, text, sizeof text);
    put("child path[");
    put(text);
    put("]\n");
    fill(text, 0, sizeof text);
    GetCurrentDirectoryA(sizeof text, text);
    put("child cwd[");
    put(text);
    put("]\n");
    put("child env[");
    for (const char* p = GetEnvironmentStrings(); *p; p += text_length(p) + 1) {
        put(p);
        put(";");
    }
    put("]\n");

    const char* arguments = arguments_of(line);
    /* The -loop and -linger words may follow other words of the tail. */
    for (const char* p = arguments; *p; ++p) {
        if ((p == arguments || p[-1] == ' ') && same_word(p, "-loop")) {
            u32 id = 0;
            CreateThread(0, 0, (void*)ender, 0, 0, &id);
            put("child loop\n");
            u32 message[7];
            GetMessageA(message, 0, 0, 0);
            ExitProcess(9);
        }
        if ((p == arguments || p[-1] == ' ') && same_word(p, "-event")) {
            /* A named event, unsignalled, that the child never closes. */
            CreateEventA(0, 1, 0, "K8 CHILD EVENT");
            Sleep(300);
            put("child ends\n");
            ExitProcess(5);
        }
        if ((p == arguments || p[-1] == ' ') && same_word(p, "-linger")) {
            Sleep(300);
            put("child ends\n");
            ExitProcess(7);
        }
    }
    ExitProcess(7);
}
