/* A DLL the program imports (K5DLL.DLL beside it), loaded once more with
   LoadLibrary and freed more often than that: the program's own import keeps
   it loaded and callable. Each check prints "name value"; the DLL adds its
   "dllmain <reason>" lines where its entry point runs. */
#include "k5_guest.h"

int k5_answer(void);

void start(void) {
    void* imported = GetModuleHandleA("k5dll");
    void* h = LoadLibraryA("K5DLL.DLL");
    show("same_module", h != 0 && h == imported);
    show("free1", FreeLibrary(h));
    show("free2", FreeLibrary(h));
    show("free3", FreeLibrary(h));
    show("still_loaded", GetModuleHandleA("k5dll") == h);
    show("proc", GetProcAddress(h, "k5_answer") != 0);
    show("call", (u32)k5_answer());
    /* Loaded again, then freed once: the import still holds it. */
    show("load_again", LoadLibraryA("k5dll") == h);
    show("free4", FreeLibrary(h));
    show("call_again", (u32)k5_answer());
    ExitProcess(0);
}
