/* Imports one function from each of two system DLLs. */

void __stdcall ExitProcess(unsigned code);
int __stdcall MessageBoxA(void* window, const char* text, const char* caption, unsigned type);

void start(void) {
    ExitProcess((unsigned)MessageBoxA(0, "text", "caption", 0));
}
