/* Imports by ordinal the testdll.dll export that has no name. */

int hidden(void);

int start(void) {
    return hidden();
}
