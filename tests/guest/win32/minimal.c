/* The smallest Win32 program the loader tests use: one import from
   kernel32.dll, and a pointer in its data that base relocations adjust.
   Built with -nostdlib -nostartfiles -ffreestanding; "start" is the entry. */

void __stdcall ExitProcess(unsigned code);

/* The marker lets a test find the pointer in the loaded image without
   reading the symbol table; `value` is what the pointer points at. */
int value = 0x12345678;
struct marker {
    unsigned magic;
    int* pointer;
} marker = {0x4B52414Du, &value};

void start(void) {
    ExitProcess((unsigned)*marker.pointer);
}
