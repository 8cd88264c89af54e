/* A single-instance check by named mutex, as two copies of one program run
   it on one machine: "first" makes the mutex and closes it after a while;
   "second" finds it, finds it again after the first has closed its handle,
   and makes a new one once both have closed theirs. */
#include "k2_guest.h"

void start(void) {
    const char* part = arguments_of(GetCommandLineA());
    if (same_word(part, "first")) {
        handle_t m = CreateMutexA(0, 0, "k2 single");
        show("first", GetLastError());
        Sleep(200);
        show("firstclose", CloseHandle(m));
        /* Still running while the second looks again: the objects a process
           made go with it when it ends. */
        Sleep(200);
    } else {
        Sleep(50);
        handle_t m = CreateMutexA(0, 0, "k2 single");
        show("second", GetLastError());
        /* The other process's mutex under an event's create: its handle, 183. */
        handle_t e = CreateEventA(0, 0, 0, "k2 single");
        show("eventonmutex", GetLastError());
        show("seteonm", SetEvent(e));
        CloseHandle(e);
        handle_t upper = CreateMutexA(0, 0, "K2 SINGLE");
        show("case", GetLastError());
        CloseHandle(upper);
        Sleep(250); /* the first has closed its handle */
        handle_t n = CreateMutexA(0, 0, "k2 single");
        show("stillnamed", GetLastError());
        CloseHandle(n);
        CloseHandle(m);
        handle_t fresh = CreateMutexA(0, 1, "k2 single");
        show("fresh", GetLastError());
        CloseHandle(fresh);
    }
    ExitProcess(0);
}
