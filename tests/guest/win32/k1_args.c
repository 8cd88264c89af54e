/* Prints its command line as GetCommandLineA and GetCommandLineW give it,
   each between brackets on a line of its own (the wide form narrowed to
   bytes; only ASCII is passed to it). */
#include "k1_guest.h"

void start(void) {
    put("A[");
    put(GetCommandLineA());
    put("]\nW[");
    const u16* wide = GetCommandLineW();
    char narrow[512];
    u32 n = 0;
    while (wide[n] && n < sizeof narrow - 1) {
        narrow[n] = (char)wide[n];
        ++n;
    }
    narrow[n] = 0;
    put(narrow);
    put("]\n");
    ExitProcess(0);
}
