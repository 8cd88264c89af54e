/* A program whose DLL imports from a DLL that imports back from it. */

int a_func(void);

int start(void) {
    return a_func();
}
