/* Imports "first" by name and "second" by ordinal from testdll.dll. */

int first(void);
int second(void);

int start(void) {
    return first() + second();
}
