/* Greets on standard output and standard error (WriteFile), on the console
   (WriteConsoleA and WriteConsoleW, which go to standard output), checks
   that bad handles are refused (saying so only when they are not), and ends
   with the exit code its first argument gives (0 without one). */
#include "k1_guest.h"

void start(void) {
    u32 written = 0;
    put("Hello from Win32!\n");
    write_to(STD_ERROR, "to stderr\n");
    WriteConsoleA(GetStdHandle(STD_OUTPUT), "console A\n", 10, &written, 0);
    /* "console W \u00e9\u20ac\n": two non-ASCII characters. */
    static const u16 wide[] = {'c', 'o', 'n', 's', 'o', 'l', 'e', ' ', 'W', ' ', 0xE9, 0x20AC, '\n'};
    WriteConsoleW(GetStdHandle(STD_OUTPUT), wide, 13, &written, 0);
    if (written != 13) put("WriteConsoleW reported a wrong count\n");
    /* Refusals: an unknown standard handle number, a write to no handle. */
    if (GetStdHandle(-5) != (void*)-1) put("GetStdHandle(-5) gave a handle\n");
    if (WriteFile((void*)0x1234, "x", 1, &written, 0) != 0) put("WriteFile wrote to no handle\n");
    if (WriteConsoleA((void*)0x1234, "x", 1, &written, 0) != 0) put("WriteConsoleA wrote to no handle\n");
    ExitProcess(parse_decimal(arguments_of(GetCommandLineA()), 0));
}
