/* Writes bytes that are not text to standard output (a NUL, a byte above
   7Fh, a byte below the blank), as a program piping data would. */
#include "k1_guest.h"

void start(void) {
    static const char data[] = {'b', 'i', 'n', 0, (char)0xFF, 1, 0, 'e', 'n', 'd', '\n'};
    u32 written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT), data, sizeof data, &written, 0);
    ExitProcess(written == sizeof data ? 0 : 1);
}
