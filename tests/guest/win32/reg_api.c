/* The registry functions of advapi32.dll. The argument picks the run:
     table    the edge cases, each printed as "label=numbers" (decimal, bytes
              in hexadecimal); expects C:\REGISTRY.REG to hold the key
              HKEY_CURRENT_USER\Software\Empty without values and its subkey
              Empty\Child with "v"="1"
     write    HKEY_CURRENT_USER\Software\Test with a REG_SZ, a REG_DWORD, a
              REG_BINARY and a REG_SZ holding the byte 81h
     read     prints those four values (a new machine on the saved file)
     classes  opens a key below HKEY_CLASSES_ROOT, which stops the machine
     threads  one thread sets a value 200 times while the main thread
              queries it (on a registry without that value yet)
     create-empty  creates HKEY_CURRENT_USER\Software\Hollow\Inner
              without values
     open-empty  finds that key again (a new machine on the saved file) */
#include "k1_guest.h"

/* Exercises advapi32's registry functions in one of seven runs, chosen by the command-line word
   that start compares against. table takes HKEY_CURRENT_USER\Software\Test through create, open,
   close, set, query, enumerate, info and delete edge cases. It prints return codes and outputs
   from sentinel-filled buffers, so anything a call did not write shows up. write and read run on
   two machines sharing one saved registry, as do create-empty and open-empty, while threads races
   a writer thread against a reader. Each case prints one line through put, put_dec and the show
   helpers, ended by end_line. */
typedef unsigned char u8;

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall CreateThread(void* attributes, u32 stack, u32(__stdcall* start)(void*), void* parameter,
                             u32 flags, u32* id);
u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
int __stdcall CloseHandle(void* handle);

typedef u32 hkey_t;
u32 __stdcall RegCloseKey(hkey_t key);
u32 __stdcall RegCreateKeyA(hkey_t key, const char* subkey, hkey_t* result);
u32 __stdcall RegCreateKeyW(hkey_t key, const u16* subkey, hkey_t* result);
u32 __stdcall RegCreateKeyExA(hkey_t key, const char* subkey, u32 reserved, char* class_name, u32 options,
                              u32 access, void* security, hkey_t* result, u32* disposition);
u32 __stdcall RegCreateKeyExW(hkey_t key, const u16* subkey, u32 reserved, u16* class_name, u32 options,
                              u32 access, void* security, hkey_t* result, u32* disposition);
u32 __stdcall RegDeleteKeyA(hkey_t key, const char* subkey);
u32 __stdcall RegDeleteKeyW(hkey_t key, const u16* subkey);
u32 __stdcall RegEnumValueA(hkey_t key, u32 index, char* name, u32* name_chars, u32* reserved, u32* type,
                            void* data, u32* data_size);
u32 __stdcall RegEnumValueW(hkey_t key, u32 index, u16* name, u32* name_chars, u32* reserved, u32* type,
                            void* data, u32* data_size);
u32 __stdcall RegOpenKeyA(hkey_t key, const char* subkey, hkey_t* result);
u32 __stdcall RegOpenKeyW(hkey_t key, const u16* subkey, hkey_t* result);
u32 __stdcall RegOpenKeyExA(hkey_t key, const char* subkey, u32 options, u32 access, hkey_t* result);
u32 __stdcall RegOpenKeyExW(hkey_t key, const u16* subkey, u32 options, u32 access, hkey_t* result);
u32 __stdcall RegQueryInfoKeyA(hkey_t key, char* class_name, u32* class_chars, u32* reserved, u32* subkeys,
                               u32* max_subkey, u32* max_class, u32* values, u32* max_value_name,
                               u32* max_value, u32* security, u32* last_write);
u32 __stdcall RegQueryInfoKeyW(hkey_t key, u16* class_name, u32* class_chars, u32* reserved, u32* subkeys,
                               u32* max_subkey, u32* max_class, u32* values, u32* max_value_name,
                               u32* max_value, u32* security, u32* last_write);
u32 __stdcall RegQueryValueA(hkey_t key, const char* subkey, char* data, u32* data_size);
u32 __stdcall RegQueryValueW(hkey_t key, const u16* subkey, u16* data, u32* data_size);
u32 __stdcall RegQueryValueExA(hkey_t key, const char* name, u32* reserved, u32* type, void* data,
                               u32* data_size);
u32 __stdcall RegQueryValueExW(hkey_t key, const u16* name, u32* reserved, u32* type, void* data,
                               u32* data_size);
u32 __stdcall RegSetValueA(hkey_t key, const char* subkey, u32 type, const char* data, u32 size);
u32 __stdcall RegSetValueW(hkey_t key, const u16* subkey, u32 type, const u16* data, u32 size);
u32 __stdcall RegSetValueExA(hkey_t key, const char* name, u32 reserved, u32 type, const void* data,
                             u32 size);
u32 __stdcall RegSetValueExW(hkey_t key, const u16* name, u32 reserved, u32 type, const void* data, u32 size);

#define HKCR 0x80000000u
#define HKCU 0x80000001u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

static void put_byte(u8 value) {
    /* Two upper-case hexadecimal digits, high nibble first: 0x9F prints "9F". */
    char text[3] = {"0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 15], 0};
    put(text);
}

/* "label=" and the numbers, blank-separated. */
static void show(const char* label, int count, u32 a, u32 b, u32 c, u32 d) {
    /* Only the first count numbers print, with no newline, so callers can append more before
       end_line. */
    const u32 numbers[4] = {a, b, c, d};
    put(label);
    put("=");
    for (int i = 0; i < count; ++i) {
        if (i) put(" ");
        put_dec(numbers[i]);
    }
}

static void show_bytes(const void* data, u32 count) {
    /* Each byte gets a leading blank, so "abc" appends " 61 62 63". */
    for (u32 i = 0; i < count; ++i) {
        put(" ");
        put_byte(((const u8*)data)[i]);
    }
}

static void end_line(void) {
    put("\n");
}

static void fill(void* target, u8 value, u32 count) {
    /* Writes through a volatile pointer so every byte store is kept. */
    volatile u8* p = (volatile u8*)target;
    for (u32 i = 0; i < count; ++i)
        p[i] = value;
}

static const char* arguments(void) {
    return arguments_of(GetCommandLineA());
}

static int same(const char* a, const char* b) {
    /* Exact match: returns 1 only when both strings end together, so "read" matches neither
       "readx" nor "rea". */
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

/* Shared output buffer of the query and enum helpers. Each fills it with a marker first, so bytes
   the call left alone show as EE. */
static u8 data[64];

/* Queries `name` of `key` through the A function with a capacity of `size`:
   "label=result type size" and the bytes written when it succeeded. */
static void query_a(const char* label, hkey_t key, const char* name, u32 size) {
    /* 99 is no type used here, so a type the call never wrote prints as 99. size goes in as the
       capacity and prints as the call left it. */
    u32 type = 99;
    fill(data, 0xEE, sizeof data);
    const u32 result = RegQueryValueExA(key, name, 0, &type, data, &size);
    show(label, 3, result, type, size, 0);
    /* Bytes print only on success, as many as the returned size says. */
    if (result == 0) show_bytes(data, size);
    end_line();
}

static void query_w(const char* label, hkey_t key, const u16* name, u32 size) {
    /* Works as query_a does, through RegQueryValueExW with a UTF-16 value name; the capacity stays
       in bytes. */
    u32 type = 99;
    fill(data, 0xEE, sizeof data);
    const u32 result = RegQueryValueExW(key, name, 0, &type, data, &size);
    show(label, 3, result, type, size, 0);
    if (result == 0) show_bytes(data, size);
    end_line();
}

static void enum_a(const char* label, hkey_t key, u32 index, u32 name_chars) {
    char name[16];
    /* name_chars goes in as the capacity in characters and prints as the call returns it. */
    u32 type = 99, size = sizeof data;
    /* The 'x' fill makes an unwritten name visible, and forcing name[15] to 0 keeps printing
       inside the array. */
    fill(name, 'x', sizeof name);
    /* Cleared so the printed last error belongs to this call. */
    SetLastError(0);
    const u32 result = RegEnumValueA(key, index, name, &name_chars, 0, &type, data, &size);
    show(label, 4, result, name_chars, type, size);
    put(" ");
    put_dec(GetLastError());
    put(" ");
    name[15] = 0;
    put(result == 0 ? name : "-");
    end_line();
}

static void table(void) {
    hkey_t key = 0, other = 0, test = 0;
    u32 disposition = 0, size = 0;

    /* Opening asks nothing of the store; the value is missing. */
    u32 open = RegOpenKeyExA(HKCU, "Software\\Missing", 0, 0, &key);
    /* The query runs on whatever handle the open produced, asking for the size only. */
    show("open-missing", 2, open, RegQueryValueExA(key, "x", 0, 0, 0, &size), 0, 0);
    end_line();
    RegCloseKey(key);

    /* New the first time only: creating makes the key. */
    u32 created = RegCreateKeyExA(HKCU, "Software\\Test", 0, 0, 0, 0, 0, &test, &disposition);
    show("create-new", 2, created, disposition, 0, 0);
    end_line();
    u32 again = RegCreateKeyExA(HKCU, "Software\\Test", 0, 0, 0, 0, 0, &other, &disposition);
    show("create-again", 2, again, disposition, 0, 0);
    end_line();
    RegCloseKey(other);
    /* Three bytes with no terminator; the abc queries below show how that string is stored. */
    show("set-abc", 1, RegSetValueExA(test, "Name", 0, REG_SZ, "abc", 3), 0, 0, 0);
    end_line();
    /* Reset so a disposition that the folded create leaves unwritten prints as 0. */
    disposition = 0;
    /* Leading and trailing backslashes, to see whether the path folds onto Software\Test. */
    again = RegCreateKeyExA(HKCU, "\\Software\\Test\\", 0, 0, 0, 0, 0, &other, &disposition);
    show("create-folded", 2, again, disposition, 0, 0);
    end_line();
    RegCloseKey(other);

    /* Null, empty and FFFFFFFFh subkeys name the key itself. */
    static const struct {
        const char* label;
        const char* subkey;
    } itself[] = {{"subkey-null", 0}, {"subkey-empty", ""}, {"subkey-ffffffff", (const char*)0xFFFFFFFFu}};
    /* Each subkey form is opened from test, and the printed size shows whether the handle reached
       Name. */
    for (u32 i = 0; i < 3; ++i) {
        other = 0;
        open = RegOpenKeyExA(test, itself[i].subkey, 0, 0, &other);
        /* Reset each pass so a size the query leaves unwritten prints as 0. */
        size = 0;
        const u32 query = RegQueryValueExA(other, "Name", 0, 0, 0, &size);
        show(itself[i].label, 3, open, query, size, 0);
        end_line();
        RegCloseKey(other);
    }

    /* Closing: the roots are no handles; a second close finds nothing. */
    show("close-root", 1, RegCloseKey(HKCU), 0, 0, 0);
    end_line();
    RegOpenKeyA(HKCU, "Software\\Test", &other);
    /* The first close is stored before the call holding the second, because C leaves the order of
       argument evaluation open. */
    u32 first = RegCloseKey(other);
    show("close-twice", 2, first, RegCloseKey(other), 0, 0);
    end_line();
    /* ... and the closed handle is no base key any more. */
    show("closed-base", 2, RegQueryValueExA(other, "Name", 0, 0, 0, &size),
         RegSetValueExA(other, "Name", 0, REG_SZ, "zz", 2), 0, 0);
    end_line();
    /* Handles that no open returned, for a query and a delete. */
    show("made-up-base", 2, RegQueryValueExA(0x12345678u, "Name", 0, 0, 0, &size), RegDeleteKeyA(0xC00u, "x"),
         0, 0);
    end_line();

    /* "abc" is stored as four UTF-16 units: 4 bytes narrow, 8 wide. */
    query_a("abc-3", test, "Name", 3);
    query_a("abc-4", test, "Name", 4);
    static const u16 wide_name[] = {'N', 'a', 'm', 'e', 0};
    /* Four UTF-16 units take 8 bytes, so 7 is one short and 8 fits. */
    query_w("abc-w-7", test, wide_name, 7);
    query_w("abc-w-8", test, wide_name, 8);
    /* A null data pointer asks for the type and size only. */
    u32 type = 0;
    size = 0;
    const u32 size_only = RegQueryValueExA(test, "Name", 0, &type, 0, &size);
    show("size-only", 3, size_only, type, size, 0);
    end_line();

    /* A DWORD and then a blob with a zero byte inside, each read back with room for 64 bytes. */
    const u32 number = 0x12345678u;
    RegSetValueExA(test, "Count", 0, REG_DWORD, &number, 4);
    query_a("dword", test, "Count", 64);
    static const u8 blob[] = {0x80, 0x9F, 0x00, 0x41};
    RegSetValueExA(test, "Blob", 0, REG_BINARY, blob, 4);
    query_a("binary", test, "Blob", 64);
    /* The code page's unassigned bytes survive the round trip. */
    RegSetValueExA(test, "Cut", 0, REG_SZ, "\x81\x8D\x8F\x90\x9D\x80", 6);
    query_a("cut-a", test, "Cut", 64);
    static const u16 wide_cut[] = {'C', 'u', 't', 0};
    query_w("cut-w", test, wide_cut, 64);
    static const u16 wide_empty[] = {'E', 0};
    /* The name array doubles as data with a size of 0, giving E an empty REG_SZ. */
    RegSetValueExW(test, wide_empty, 0, REG_SZ, wide_empty, 0);
    query_w("empty-w", test, wide_empty, 64);

    /* The default value: RegSetValueA/RegQueryValueA and a null or empty
       value name. */
    RegSetValueA(HKCU, "Software\\Test", REG_SZ, "def", 3);
    size = 64;
    fill(data, 0xEE, sizeof data);
    const u32 default_value = RegQueryValueA(HKCU, "Software\\Test", (char*)data, &size);
    show("default-subkey", 2, default_value, size, 0, 0);
    /* The bytes print whatever the result, up to the size the call returned. */
    show_bytes(data, size);
    end_line();
    query_a("default-null", test, 0, 64);
    query_a("default-empty", test, "", 64);

    /* Registry order of the names, then the end. */
    RegCreateKeyA(HKCU, "Software\\Test\\Enum", &other);
    /* Set in the order b, A, c, so the enumeration shows whether it follows insertion or the
       names. */
    RegSetValueExA(other, "b", 0, REG_SZ, "1", 1);
    RegSetValueExA(other, "A", 0, REG_SZ, "2", 1);
    RegSetValueExA(other, "c", 0, REG_SZ, "33", 2);
    enum_a("enum-0", other, 0, 16);
    enum_a("enum-1", other, 1, 16);
    enum_a("enum-2", other, 2, 16);
    /* Index 3 is one past the three values. */
    enum_a("enum-3", other, 3, 16);
    /* A capacity of 1 character leaves no room for any name plus its terminator. */
    enum_a("enum-cut", other, 0, 1);
    /* Four UTF-16 units for index 2; only the first unit and the sizes print. */
    u16 wide_value_name[4];
    u32 chars = 4;
    size = sizeof data;
    const u32 enum_w = RegEnumValueW(other, 2, wide_value_name, &chars, 0, 0, data, &size);
    show("enum-w", 4, enum_w, chars, wide_value_name[0], size);
    show_bytes(data, size);
    end_line();

    /* 9 in every output, so a field the call does not write prints as 9. */
    u32 subkeys = 9, max_subkey = 9, max_class = 9, values = 9, max_name = 9, max_value = 9, security = 9;
    u32 last_write[2] = {0, 0};
    u32 info = RegQueryInfoKeyA(other, 0, 0, 0, &subkeys, &max_subkey, &max_class, &values, &max_name,
                                &max_value, &security, last_write);
    show("info-enum", 4, info, subkeys, max_subkey, max_class);
    put(" ");
    put_dec(values);
    put(" ");
    put_dec(max_name);
    put(" ");
    put_dec(max_value);
    put(" ");
    put_dec(security);
    /* The last-write time prints only as present or absent, since its value is a time. */
    put(last_write[0] | last_write[1] ? " time" : " no-time");
    end_line();
    /* Only subkeys is reset. max_subkey and values keep the previous call's answers if this call
       leaves them. */
    subkeys = 9;
    info = RegQueryInfoKeyA(test, 0, 0, 0, &subkeys, &max_subkey, 0, &values, 0, 0, 0, 0);
    /* Software\Test\Enum: 22 units after "HKEY_CURRENT_USER\" (18). */
    show("info-test", 4, info, subkeys, max_subkey, values);
    end_line();
    /* Nowhere is never created, and the info call on this handle shows where a missing key gets
       reported. */
    RegOpenKeyA(HKCU, "Software\\Nowhere", &key);
    show("info-missing", 1, RegQueryInfoKeyW(key, 0, 0, 0, &subkeys, 0, 0, 0, 0, 0, 0, 0), 0, 0, 0);
    end_line();
    RegCloseKey(key);

    /* Null out pointers, wild sizes and ranges, unstorable paths. */
    hkey_t untouched = 0x5A5A5A5Au;
    /* Null result-handle pointers for an open and a create. */
    show("null-phk", 2, RegOpenKeyExA(HKCU, "Software\\Test", 0, 0, 0), RegCreateKeyA(HKCU, "Software\\X", 0),
         0, 0);
    end_line();
    /* Null size pointers with a data buffer given, for a query and an enumeration. */
    show("null-cb", 2, RegQueryValueExA(test, "Name", 0, 0, data, 0),
         RegEnumValueA(other, 0, 0, 0, 0, 0, data, 0), 0, 0);
    end_line();
    /* A name buffer passed without its character count. */
    show("null-cch", 1, RegEnumValueA(other, 0, (char*)data, 0, 0, 0, 0, 0), 0, 0, 0);
    end_line();
    /* Five bytes claimed from a null data pointer. */
    show("null-data", 1, RegSetValueExA(test, "Z", 0, REG_BINARY, 0, 5), 0, 0, 0);
    end_line();
    /* Above 1 MiB; past the top of the address space; the first page, which
       no program maps. */
    show("huge", 3, RegSetValueExA(test, "Z", 0, REG_BINARY, data, 0x100001u),
         RegSetValueExA(test, "Z", 0, REG_BINARY, (const void*)0xFFFFF000u, 0x2000u),
         RegSetValueExA(test, "Z", 0, REG_BINARY, (const void*)0x10u, 4), 0);
    end_line();
    /* 77 shows whether the create with a newline wrote any disposition. */
    disposition = 77;
    show("line-end", 4, RegCreateKeyExA(HKCU, "Soft\nware", 0, 0, 0, 0, 0, &untouched, &disposition),
         RegOpenKeyExA(HKCU, "Soft\rware", 0, 0, &untouched),
         RegSetValueA(HKCU, "Bad\x01Key", REG_SZ, "x", 1), disposition);
    put(untouched == 0x5A5A5A5Au ? " untouched" : " written");
    end_line();
    /* Z is queried after every set above that targeted it. */
    size = 0;
    show("not-set", 1, RegQueryValueExA(test, "Z", 0, 0, 0, &size), 0, 0, 0);
    end_line();

    /* Deleting: values keep a key; a missing key; a key without values goes
       and its subkey stays. */
    show("delete-values", 1, RegDeleteKeyA(HKCU, "Software\\Test\\Enum"), 0, 0, 0);
    end_line();
    static const u16 wide_nothing[] = {'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\\', 'N', 'o', 0};
    show("delete-missing", 1, RegDeleteKeyW(HKCU, wide_nothing), 0, 0, 0);
    end_line();
    show("delete-empty", 1, RegDeleteKeyA(HKCU, "Software\\Empty"), 0, 0, 0);
    end_line();
    /* The child of the Empty key whose delete was just tried, read for its v. */
    RegOpenKeyA(HKCU, "Software\\Empty\\Child", &key);
    query_a("child-kept", key, "v", 64);
    RegCloseKey(key);
    RegCloseKey(other);
    RegCloseKey(test);
}

/* File-scope copy for write_values, since table's blob is local to it. */
static const u8 blob[] = {0x80, 0x9F, 0x00, 0x41};

static void write_values(void) {
    hkey_t key = 0;
    u32 disposition = 0;
    /* Every return code is ORed in, so the result is 0 only if all six calls returned 0. */
    u32 result = RegCreateKeyExA(HKCU, "Software\\Test", 0, 0, 0, 0, 0, &key, &disposition);
    const u32 number = 0x12345678u;
    /* Size 4 here includes the terminator, unlike the 3 in table. */
    result |= RegSetValueExA(key, "Name", 0, REG_SZ, "abc", 4);
    result |= RegSetValueExA(key, "Count", 0, REG_DWORD, &number, 4);
    result |= RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, 4);
    /* Split because "\x81A" would parse as one hex escape; the stored bytes are 81h and then A. */
    result |= RegSetValueExA(key, "Cut", 0, REG_SZ,
                             "\x81"
                             "A",
                             2);
    result |= RegCloseKey(key);
    show("write", 2, result, disposition, 0, 0);
    end_line();
}

static void read_values(void) {
    hkey_t key = 0;
    u32 disposition = 0;
    /* On a new machine after write, the printed disposition tells whether Software\Test came from
       the saved file. */
    RegCreateKeyExA(HKCU, "Software\\Test", 0, 0, 0, 0, 0, &key, &disposition);
    show("existing", 1, disposition, 0, 0, 0);
    end_line();
    query_a("Name", key, "Name", 64);
    query_a("Count", key, "Count", 64);
    query_a("Blob", key, "Blob", 64);
    query_a("Cut", key, "Cut", 64);
    RegCloseKey(key);
}

/* A key created without values, then (a new machine on the saved file)
   found again: RegQueryInfoKey answers for it, and creating it once more
   opens the existing key. */
static void create_empty(void) {
    hkey_t key = 0;
    u32 disposition = 0;
    const u32 result = RegCreateKeyExA(HKCU, "Software\\Hollow\\Inner", 0, 0, 0, 0, 0, &key, &disposition);
    show("made", 2, result, disposition, 0, 0);
    end_line();
    RegCloseKey(key);
}

static void open_empty(void) {
    hkey_t key = 0;
    u32 values = 99;
    /* ORed so result is 0 only if both calls return 0; values starts at 99 to show whether info
       wrote it. */
    u32 result = RegOpenKeyExA(HKCU, "Software\\Hollow\\Inner", 0, 0, &key);
    result |= RegQueryInfoKeyA(key, 0, 0, 0, 0, 0, 0, &values, 0, 0, 0, 0);
    show("info", 2, result, values, 0, 0);
    end_line();
    RegCloseKey(key);
    /* Hollow\Other is created by no run here, and its handle goes straight to the info call. */
    RegOpenKeyExA(HKCU, "Software\\Hollow\\Other", 0, 0, &key);
    show("info-other", 1, RegQueryInfoKeyA(key, 0, 0, 0, 0, 0, 0, &values, 0, 0, 0, 0), 0, 0, 0);
    end_line();
    RegCloseKey(key);
    u32 disposition = 0;
    /* Creating Inner once more; the disposition shows whether the saved key was opened. */
    result = RegCreateKeyExA(HKCU, "Software\\Hollow\\Inner", 0, 0, 0, 0, 0, &key, &disposition);
    show("again", 2, result, disposition, 0, 0);
    end_line();
    RegCloseKey(key);
}

/* Set by the writer after its last write. volatile makes the reader's loop load it again on every
   pass. */
static volatile u32 writer_done;

/* The key handle arrives in the thread parameter. i runs 1 to 200, and its address is the data, so
   each set stores the current count. */
static u32 __stdcall writer(void* parameter) {
    hkey_t key = (hkey_t)parameter;
    for (u32 i = 1; i <= 200; ++i)
        RegSetValueExA(key, "N", 0, REG_DWORD, &i, 4);
    writer_done = 1;
    return 0;
}

/* The reader sees no value yet or one the writer set: never less than what
   it saw before, never more than 200. */
static void threads(void) {
    hkey_t key = 0;
    RegCreateKeyA(HKCU, "Software\\Threads", &key);
    void* thread = CreateThread(0, 0, writer, (void*)key, 0, 0);
    u32 seen = 0, bad = 0, queries = 0;
    /* Runs until the writer is done and at least 200 queries have run, so even a fast writer
       leaves the reader 200 checks. */
    while (!writer_done || queries < 200) {
        u32 value = 0, size = 4;
        const u32 result = RegQueryValueExA(key, "N", 0, 0, &value, &size);
        /* A value below the last one seen, above 200, or not 4 bytes is bad: after seeing 57, a
           later 56 counts. */
        if (result == 0 && (value < seen || value > 200 || size != 4)) ++bad;
        /* Any failure other than 2 is bad. 2 is allowed only while seen is still 0, which lasts
           until the first success because the writer never stores 0. */
        if (result != 0 && (result != 2 || seen)) ++bad;
        if (result == 0) seen = value;
        ++queries;
    }
    /* 0xFFFFFFFF waits without a time limit. */
    WaitForSingleObject(thread, 0xFFFFFFFFu);
    CloseHandle(thread);
    u32 value = 0, size = 4;
    /* After the join, the final read prints the writer's last stored value beside the bad count. */
    RegQueryValueExA(key, "N", 0, 0, &value, &size);
    show("threads", 2, bad, value, 0, 0);
    end_line();
    RegCloseKey(key);
}

void start(void) {
    const char* mode = arguments();
    if (same(mode, "table")) {
        table();
    } else if (same(mode, "write")) {
        write_values();
    } else if (same(mode, "read")) {
        read_values();
    } else if (same(mode, "classes")) {
        hkey_t key = 0;
        /* Nothing follows the open, so the line prints only if the call returns. */
        RegOpenKeyExA(HKCR, ".txt", 0, 0, &key);
        put("classes=returned\n");
    } else if (same(mode, "threads")) {
        threads();
    } else if (same(mode, "create-empty")) {
        create_empty();
    } else if (same(mode, "open-empty")) {
        open_empty();
    } else {
        /* Any other word prints this and exits with 1 instead of 0. */
        put("unknown mode\n");
        ExitProcess(1);
    }
    ExitProcess(0);
}
