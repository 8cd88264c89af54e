/* A DLL that records every notification its entry point receives, in order,
   in its own data (notify.def exports the record), and that can switch its
   thread notifications off. */

__declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void* module);

static void* own_module;

/* reasons[0] is the number of notifications, reasons[1..] their reasons. */
unsigned reasons[16];

int __stdcall DllMain(void* instance, unsigned reason, void* reserved) {
    (void)reserved;
    own_module = instance;
    if (reasons[0] < 15) reasons[1 + reasons[0]++] = reason;
    return 1;
}

/* Asks for no thread attach or detach notifications from now on; returns
   DisableThreadLibraryCalls's answer. */
int quiet(void) {
    return DisableThreadLibraryCalls(own_module);
}
