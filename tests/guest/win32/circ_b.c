/* The other of two DLLs that import from each other. */

int a_func(void);

int __stdcall DllMain(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}

int b_func(void) { return a_func() - 1; }
