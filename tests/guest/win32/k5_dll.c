/* A DLL that says which notifications its entry point gets ("dllmain
   <reason>" on standard output), exports one function by name and ordinal
   (k5_dll.def) and carries the resources of k5_resources.rc. Built with
   REFUSE its entry point answers FALSE. */
#include "k5_guest.h"

int __stdcall DllMain(void* instance, u32 reason, void* reserved) {
    (void)instance;
    (void)reserved;
    show("dllmain", reason);
#ifdef REFUSE
    return 0;
#else
    return 1;
#endif
}

int k5_answer(void) { return 42; }
