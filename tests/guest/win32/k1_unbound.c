/* Calls a kernel32 export that has no implementation: the machine stops. */
#include "k1_guest.h"

void start(void) {
    AddAtomA("k1");
    ExitProcess(0);
}
