/* One of two DLLs that import from each other. */

int b_func(void);

int __stdcall DllMain(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}

int a_func(void) { return b_func() + 1; }
