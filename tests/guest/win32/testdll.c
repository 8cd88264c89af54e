/* A DLL with named exports and an export that has only an ordinal
   (testdll.def). */

int __stdcall DllMain(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}

int first(void) { return 1; }
int second(void) { return 2; }
int hidden(void) { return 3; }
