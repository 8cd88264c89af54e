/* The guest C runtime as a program sees it: formatting, scanning, strings,
   memory, the heap, getenv, files, qsort and the mathematics, each result
   printed as one line. Built twice: as a Win32 guest importing msvcrt.dll
   (no C start-up, entry "start"), and for the host with CRT_HOST against
   the host C library, whose output is the expected text. Only behaviour
   both share is printed. */
#ifdef CRT_HOST
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <ctype.h>
/* The host build maps the guest runtime's underscore names onto their POSIX counterparts, so the
   shared code below calls one set of names in both builds. */
#define _stricmp strcasecmp
#define _strdup strdup
#define _strnicmp strncasecmp
/* Host counterpart of the guest's put: fputs adds no newline, so every caller supplies its own
   "\n". */
static void put(const char* s) {
    fputs(s, stdout);
}
#else
#include "k1_guest.h"
/* The guest build includes no C headers, so size_t and the runtime's prototypes are declared here;
   FILE stays an incomplete type whose pointers are only passed back to the runtime. */
typedef unsigned int size_t;
typedef struct crt_file FILE;
int sprintf(char* buffer, const char* format, ...);
int sscanf(const char* input, const char* format, ...);
size_t strlen(const char* s);
char* strcpy(char* d, const char* s);
char* strcat(char* d, const char* s);
char* strncat(char* d, const char* s, size_t n);
int strcmp(const char* a, const char* b);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* s, const char* sub);
char* strtok(char* s, const char* delimiters);
char* _strdup(const char* s);
int toupper(int c);
int atoi(const char* s);
void* memcpy(void* d, const void* s, size_t n);
void* memmove(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* malloc(size_t n);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t n);
void free(void* p);
char* getenv(const char* name);
FILE* fopen(const char* name, const char* mode);
int fclose(FILE* f);
size_t fread(void* buffer, size_t size, size_t count, FILE* f);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* f);
int fseek(FILE* f, long offset, int origin);
long ftell(FILE* f);
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
double sin(double x);
double cos(double x);
double sqrt(double x);
double pow(double x, double y);
double ceil(double x);
double floor(double x);
/* The standard origin values that fseek receives. */
#define SEEK_SET 0
#define SEEK_END 2
#endif

/* One shared line buffer: each section formats into it with sprintf, then prints it with put. */
static char text_line[512];

/* Yields -1, 0 or 1 by comparison rather than by subtraction, so values far apart cannot overflow;
   3 against 9 gives -1. */
static int by_value(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y;
}

/* A double as an integer number of millionths, rounded toward zero by the
   compiler's own conversion. */
static int millionths(double x) {
    /* sin(0.5) = 0.4794255… becomes 479425; a negative such as -2.7e-6 becomes -2. Both builds
       then print the same integer, whatever each library does with the last digits. */
    return (int)(x * 1000000.0);
}

static void formatting(void) {
    /* Standard results include %.3d of 7 as "007", %08.3d as "     007" (a precision makes the 0
       flag ignored), %u of 0xFFFFFFFF as 4294967295 and the cast value as -2147483648. */
    sprintf(text_line, "fmt [%5d][%-5d][%05d][%+d][%.3d][%08.3d][%x][%X][%08X][%u][%d]\n", -42, -42, -42, 5, 7, 7, 255,
            255, 0xABCD, 0xFFFFFFFFu, (int)0x80000000u);
    put(text_line);
    /* %*d takes its width 4 from the arguments, giving "   9"; %.*s takes precision 2, giving
       "xy". */
    sprintf(text_line, "fmt [%s][%.2s][%6s][%-6s][%c][%3c][%*d][%.*s][%%]\n", "abc", "abc", "abc", "abc", 'A', 'B', 4, 9,
            2, "xyz");
    put(text_line);
    /* sprintf returns the characters written without the terminator: 12 here. */
    int n = sprintf(text_line, "%s", "twelve chars");
    sprintf(text_line, "fmt count=%d\n", n);
    put(text_line);
}

static void scanning(void) {
    int a = -1, b = -1, c = -1;
    int n = sscanf("12 34", "%d %d", &a, &b);
    sprintf(text_line, "scan n=%d a=%d b=%d\n", n, a, b);
    put(text_line);
    a = b = -1;
    /* The conversion stops at "x": n is 1 and b keeps the -1 set just before, which is why each
       case resets the variables. */
    n = sscanf("1,x", "%d,%d", &a, &b);
    sprintf(text_line, "scan n=%d a=%d b=%d\n", n, a, b);
    put(text_line);
    a = b = -1;
    /* A width of 3 splits the digits: a is 123, b is 45. */
    n = sscanf("12345", "%3d%d", &a, &b);
    sprintf(text_line, "scan n=%d a=%d b=%d\n", n, a, b);
    put(text_line);
    a = b = c = -1;
    /* %*d reads 8 but assigns and counts nothing, so a=-7, b=9, n=2, and c stays -1. */
    n = sscanf("  -7 8 9", "%d %*d %u", &a, &b);
    sprintf(text_line, "scan n=%d a=%d b=%d c=%d\n", n, a, b, c);
    put(text_line);
}

static void strings(void) {
    char buffer[32];
    strcpy(buffer, "xy");
    strcat(buffer, "z");
    /* strncat appends at most 3 characters, leaving "xyzabc" of length 6. */
    strncat(buffer, "abcdef", 3);
    /* Only the sign of a comparison is defined, so results are reduced to 0 or 1; _strnicmp over
       two characters compares "ab" with "AB" and gives 0. */
    sprintf(text_line, "str [%s] len=%d cmp=%d,%d,%d icmp=%d,%d nicmp=%d\n", buffer, (int)strlen(buffer),
            strcmp("abc", "abd") < 0, strcmp("b", "a") > 0, strcmp("same", "same"), _stricmp("ABC", "abc"),
            _stricmp("ABC", "abd") < 0, _strnicmp("abc", "ABD", 2));
    put(text_line);
    const char* path = "a/b/c";
    /* On "a/b/c" the first slash is at 1, the last at 3, and searching for the terminator finds
       index 5; atoi gives -12, 0 and 77. */
    sprintf(text_line, "str chr=%d rchr=%d nul=%d str=%d,%d none=%d upper=%c%c atoi=%d,%d,%d\n",
            (int)(strchr(path, '/') - path), (int)(strrchr(path, '/') - path), (int)(strchr(path, 0) - path),
            (int)(strstr("aab", "ab") - "aab" == 1), strstr("abc", "") != 0, strstr("abc", "x") == 0, toupper('q'),
            toupper('Q'), atoi("  -12x"), atoi("+"), atoi("77"));
    put(text_line);
    /* A writable array, since strtok writes terminators into it; leading, doubled and trailing
       delimiters yield no empty tokens, printing " one two three". */
    char tokens[] = ",one,,two;three;";
    put("tok");
    for (char* t = strtok(tokens, ",;"); t; t = strtok(0, ",;")) {
        put(" ");
        put(t);
    }
    put("\n");
    char* copy = _strdup("duplicate");
    sprintf(text_line, "dup [%s] distinct=%d\n", copy, copy != 0);
    put(text_line);
    free(copy);
}

static void memory(void) {
    char block[16] = "0123456789";
    /* Overlapping ranges: bytes 2..7 become "012345", so the block reads "0101234589". */
    memmove(block + 2, block, 6);
    memcpy(block + 12, "ab", 2);
    memset(block + 14, 'z', 1);
    block[15] = 0;
    sprintf(text_line, "mem [%.10s] cmp=%d,%d,%d\n", block, memcmp("ab", "ac", 2) < 0, memcmp("b", "a", 1) > 0,
            memcmp("x", "x", 1));
    put(text_line);
    /* calloc must return zeros; realloc from 8 to 64 bytes must keep 11 and 22. */
    int* zeros = calloc(4, sizeof(int));
    int* grown = malloc(8);
    grown[0] = 11;
    grown[1] = 22;
    grown = realloc(grown, 64);
    sprintf(text_line, "heap zero=%d,%d,%d,%d kept=%d,%d\n", zeros[0], zeros[1], zeros[2], zeros[3], grown[0], grown[1]);
    put(text_line);
    free(zeros);
    free(grown);
}

static void sorting(void) {
    /* Duplicates and negatives; the sorted result is -4 0 1 3 3 5 7 9. */
    int values[] = {5, 3, 9, 1, 7, 3, 0, -4};
    qsort(values, 8, sizeof(int), by_value);
    put("sort");
    for (int i = 0; i < 8; ++i) {
        sprintf(text_line, " %d", values[i]);
        put(text_line);
    }
    put("\n");
    /* Input already in order, 1000 elements, static so it lives outside the stack; ordered stays 1
       only if each element is back at its index. */
    static int many[1000];
    for (int i = 0; i < 1000; ++i) many[i] = i;
    qsort(many, 1000, sizeof(int), by_value);
    int ordered = 1;
    for (int i = 0; i < 1000; ++i) ordered &= many[i] == i;
    sprintf(text_line, "sort sorted-input ordered=%d\n", ordered);
    put(text_line);
}

static void maths(void) {
    /* ceil(-2.5) is -2 and floor(-2.5) is -3, while the casts of 3.9 and -1.5 truncate toward zero
       to 3 and -1. */
    sprintf(text_line, "math sin=%d cos=%d sqrt=%d pow=%d ceil=%d,%d floor=%d,%d trunc=%d,%d\n", millionths(sin(0.5)),
            millionths(cos(0.5)), millionths(sqrt(2.0)), millionths(pow(1.5, 3.0)), (int)ceil(2.5), (int)ceil(-2.5),
            (int)floor(2.5), (int)floor(-2.5), (int)3.9, (int)-1.5);
    put(text_line);
}

static void files(void) {
    FILE* f = fopen("crtfile.dat", "wb");
    const char data[] = "0123456789";
    sprintf(text_line, "file open=%d wrote=%d\n", f != 0, (int)fwrite(data, 1, 10, f));
    put(text_line);
    fclose(f);
    /* Appending "abc" makes the file 13 bytes: "0123456789abc". */
    f = fopen("crtfile.dat", "ab");
    fwrite("abc", 1, 3, f);
    fclose(f);
    f = fopen("crtfile.dat", "rb+");
    char back[16] = {0};
    /* Four elements of 4 bytes ask for 16 of the 13 bytes, so only 3 whole elements count. */
    int got = (int)fread(back, 4, 4, f);
    long at = ftell(f);
    /* Update streams need a seek between reading and writing; this one also places "XY" at offset
       2, giving "01XY456789abc". */
    fseek(f, 2, SEEK_SET);
    fwrite("XY", 1, 2, f);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    fread(back, 1, 13, f);
    sprintf(text_line, "file elements=%d at=%d size=%d [%.13s] zero=%d\n", got, (int)at, (int)size, back,
            (int)fread(back, 0, 5, f));
    put(text_line);
    fclose(f);
    sprintf(text_line, "file missing=%d\n", fopen("no such file", "rb") == 0);
    put(text_line);
}

#ifndef CRT_HOST
/* trace gathers " x:y" per comparison; traced is the length so far, used both as the write offset
   and as evidence of calls. */
static char trace[128];
static int traced;

static int by_value_traced(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    traced += sprintf(trace + traced, " %d:%d", x, y);
    return x < y ? -1 : x > y;
}

/* The order of the comparisons, which the host's qsort need not share:
   the last element is the pivot, the left part is sorted first. */
static void sort_order(void) {
    /* Guest only, because the order of comparisons is the runtime's own and the host's qsort need
       not match it. */
    int three[] = {3, 1, 2};
    int five[] = {4, 1, 5, 2, 3};
    traced = 0;
    trace[0] = 0;
    qsort(three, 3, sizeof(int), by_value_traced);
    sprintf(text_line, "order3%s -> %d %d %d\n", trace, three[0], three[1], three[2]);
    put(text_line);
    traced = 0;
    trace[0] = 0;
    qsort(five, 5, sizeof(int), by_value_traced);
    sprintf(text_line, "order5%s -> %d %d %d %d %d\n", trace, five[0], five[1], five[2], five[3], five[4]);
    put(text_line);
    traced = 0;
    trace[0] = 0;
    /* One or zero elements must cause no comparison, so calls stays 0. */
    qsort(five, 1, sizeof(int), by_value_traced);
    qsort(five, 0, sizeof(int), by_value_traced);
    sprintf(text_line, "order1 calls=%d\n", traced);
    put(text_line);
}

static void environment(void) {
    const char* value = getenv("windir");
    sprintf(text_line, "env windir=%s unset=%d\n", value ? value : "(none)", getenv("NO_SUCH_VARIABLE") == 0);
    put(text_line);
}
#endif

/* The shared sections come first, in a fixed order, so the guest's output begins with exactly the
   host's expected lines. */
static void run(void) {
    formatting();
    scanning();
    strings();
    memory();
    sorting();
    maths();
    files();
#ifndef CRT_HOST
    environment();
    sort_order();
#endif
}

#ifdef CRT_HOST
int main(void) {
    run();
    return 0;
}
#else
/* With no C start-up behind start, the program ends through ExitProcess instead of returning. */
void start(void) {
    run();
    ExitProcess(0);
}
#endif
