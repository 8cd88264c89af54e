/* A program built with MinGW's own C start-up, which calls msvcrt.dll
   functions that the runtime does not serve before main. */
int main(void) {
    return 0;
}
