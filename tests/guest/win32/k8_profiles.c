/* Profiles kept in the guest registry. With the argument "write" the program
   writes its entries, then reads everything back; with "read" it only reads
   (a new machine, with the registry file the first run saved). Each read
   prints "label=result error [text]", the text with NULs shown as "|". */
#include "k8_guest.h"

/* Shared by every string read; show_string refills it before each call. */
static char buffer[64];

static void show_int(const char* label, u32 value) {
    put(label);
    put("=");
    put_hex(value);
    put("\n");
}

/* GetPrivateProfileStringA into a buffer of `size` filled with 'x'; shows
   `shown` bytes of it. */
static void show_string(const char* label, const char* section, const char* key, const char* fallback, u32 size,
                        const char* file, u32 shown) {
    /* The 'x' fill shows which bytes the call wrote and which it left. */
    fill(buffer, 'x', sizeof buffer);
    /* Cleared so the printed error comes from this call alone. */
    SetLastError(0);
    const u32 result = GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
    put(label);
    put("=");
    put_dec(result);
    put(" ");
    put_dec(GetLastError());
    put(" [");
    put_bytes_shown(buffer, shown);
    put("]\n");
}

static void write_entries(void) {
    /* Texts for the integer reads, mixing signs, hex prefixes, a leading space and trailing
       letters. V9 is never written, so its read gets the fallback 5. */
    static const char* const numbers[][2] = {
        {"V1", "12abc"}, {"V2", "0x1F"}, {"V3", "0X1F"}, {"V4", "-+3"},
        {"V5", "+-3"},   {"V6", "-7"},   {"V7", " 7"},   {"V8", "abc"},
    };
    for (u32 i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
        WritePrivateProfileStringA("Sound", numbers[i][0], numbers[i][1], "GAME.INI");
    /* The same file is named three ways across these writes and the later reads: bare, with
       backslashes, and with forward slashes. */
    WritePrivateProfileStringA("Text", "Q1", "\"Hello\"", "C:\\GAME\\GAME.INI");
    WritePrivateProfileStringA("Text", "Q2", "\"", "GAME.INI");
    WritePrivateProfileStringA("Text", "Q3", "\"abc'", "GAME.INI");
    WritePrivateProfileStringA("Text", "Eight", "ABCDEFGH", "GAME.INI");
    /* A null text removes the entry, so the later Empty read meets its default. */
    WritePrivateProfileStringA("Text", "Empty", 0, "GAME.INI");
    /* The unnamed value of the section; the section and its entries stay. */
    WritePrivateProfileStringA("Text", 0, 0, "GAME.INI");
    WritePrivateProfileStringA("Other", "V2", "99", "C:/GAME/GAME.INI");
    /* With no file name the entry goes to the profile that GetProfileStringA reads. The next line
       puts the same key into WIN.INI with other text, so the reads can tell the two apart. */
    WritePrivateProfileStringA("Win", "Key", "default-ini", 0);
    WritePrivateProfileStringA("Win", "Key", "win-ini", "WIN.INI");
    WritePrivateProfileStringA("S", "A", "1", "LIST.INI");
    WritePrivateProfileStringA("S", "BC", "2", "LIST.INI");
    WritePrivateProfileStringA("T", "k", "v", "LIST.INI");
    /* Beside sections S and T of LIST.INI, these add a section nested under T and a file whose
       name begins with LIST.INI. */
    WritePrivateProfileStringA("T\\Deep", "k", "v", "LIST.INI");
    WritePrivateProfileStringA("U", "k", "v", "LIST.INI2");
    static const u16 wide_section[] = {'W', 'i', 'd', 'e', 0};
    static const u16 wide_key[] = {'N', 0};
    static const u16 wide_value[] = {'4', '2', 0};
    static const u16 wide_file[] = {'G', 'A', 'M', 'E', '.', 'I', 'N', 'I', 0};
    put("write=");
    put_dec(WritePrivateProfileStringW(wide_section, wide_key, wide_value, wide_file));
    put("\n");
}

static void read_entries(void) {
    static const char* const keys[] = {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9"};
    for (u32 i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        show_int(keys[i], GetPrivateProfileIntA("Sound", keys[i], 5, "GAME.INI"));
    show_int("V2-path", GetPrivateProfileIntA("Sound", "V2", 5, "C:\\GAME\\GAME.INI"));
    show_int("V2-slash", GetPrivateProfileIntA("Sound", "V2", 5, "C:/GAME/GAME.INI"));
    show_int("Other-slash", GetPrivateProfileIntA("Other", "V2", 5, "C:/GAME/GAME.INI"));
    show_int("Other-plain", GetPrivateProfileIntA("Other", "V2", 5, "GAME.INI"));
    show_string("Q1", "Text", "Q1", "d", 64, "GAME.INI", 6);
    show_string("Q2", "Text", "Q2", "d", 64, "GAME.INI", 1);
    show_string("Q3", "Text", "Q3", "d", 64, "GAME.INI", 6);
    show_string("Quoted-default", "Text", "None", "'dflt'", 64, "GAME.INI", 5);
    /* Nine bytes shown: the eight letters and a terminator. */
    show_string("Eight", "Text", "Eight", "d", 64, "GAME.INI", 9);
    /* Size 4 fits at most three letters and a terminator; the fifth byte shown tells whether the
       call wrote past its size. */
    show_string("Eight-4", "Text", "Eight", "d", 4, "GAME.INI", 5);
    show_string("Empty", "Text", "Empty", "dflt", 64, "GAME.INI", 2);
    show_string("Missing", "Text", "None", "dflt", 64, "GAME.INI", 5);
    show_string("Null-default", "Text", "None", 0, 64, "GAME.INI", 2);
    SetLastError(0);
    put("Null-buffer=");
    /* A null buffer of size 0; the printed count and error show how the call answers that. */
    put_dec(GetPrivateProfileStringA("Text", "Q1", "d", 0, 0, "GAME.INI"));
    put(" ");
    put_dec(GetLastError());
    put("\n");
    show_string("Zero-size", "Text", "Q1", "d", 0, "GAME.INI", 2);
    show_string("Q1-path", "Text", "Q1", "d", 64, "C:\\GAME\\GAME.INI", 6);
    show_string("Q1-slash", "Text", "Q1", "d", 64, "C:/GAME/GAME.INI", 6);
    /* The profile without a file name is DEFAULT.INI, not WIN.INI. */
    fill(buffer, 'x', sizeof buffer);
    put("Profile=");
    put_dec(GetProfileStringA("Win", "Key", "none", buffer, 64));
    put(" [");
    put(buffer);
    put("]\n");
    show_string("Private-null", "Win", "Key", "none", 64, 0, 12);
    show_string("Private-default", "Win", "Key", "none", 64, "DEFAULT.INI", 12);
    show_string("Private-win", "Win", "Key", "none", 64, "WIN.INI", 8);
    /* Listings: the entries of a section, then the sections of a file. */
    show_string("Keys-7", "S", 0, "d", 7, "LIST.INI", 8);
    show_string("Keys-6", "S", 0, "d", 6, "LIST.INI", 7);
    show_string("Keys-5", "S", 0, "d", 5, "LIST.INI", 6);
    show_string("Keys-missing", "None", 0, "d", 10, "LIST.INI", 3);
    show_string("Keys-unnamed", "Text", 0, "d", 64, "GAME.INI", 24);
    show_string("Sections", 0, 0, "d", 64, "LIST.INI", 6);
    show_string("Sections-missing", 0, 0, "d", 10, "NONE.INI", 3);
    static const u16 wide_section[] = {'W', 'i', 'd', 'e', 0};
    static const u16 wide_key[] = {'N', 0};
    static const u16 wide_file[] = {'G', 'A', 'M', 'E', '.', 'I', 'N', 'I', 0};
    static const u16 wide_default[] = {'d', 0};
    show_int("Wide-int", GetPrivateProfileIntW(wide_section, wide_key, 5, wide_file));
    /* Reads the entry written by WritePrivateProfileStringW through the ANSI call; three bytes
       cover "42" and its terminator. */
    show_string("Wide-as-ansi", "Wide", "N", "d", 64, "GAME.INI", 3);
    u16 wide_buffer[8];
    /* Each byte 0xFF makes every unit 0xFFFF, so a missing terminator cannot pass the check below. */
    fill(wide_buffer, 0xFF, sizeof wide_buffer);
    const u32 got = GetPrivateProfileStringW(wide_section, wide_key, wide_default, wide_buffer, 8, wide_file);
    put("Wide-string=");
    put_dec(got);
    put(" ");
    put_dec(wide_buffer[0] == '4' && wide_buffer[1] == '2' && wide_buffer[2] == 0);
    put("\n");
    static const u16 win_section[] = {'W', 'i', 'n', 0};
    static const u16 win_key[] = {'K', 'e', 'y', 0};
    /* Win/Key was written only as text, in two files, so these reads show what the integer calls
       make of it against the fallback 6. */
    show_int("Profile-int-W", GetProfileIntW(win_section, win_key, 6));
    show_int("Profile-int-A", GetProfileIntA("Win", "Key", 6));
}

void start(void) {
    const char* arguments = arguments_of(GetCommandLineA());
    /* Only the write run writes; both runs then read the same entries, so their output can be
       compared. */
    if (same_word(arguments, "write")) write_entries();
    read_entries();
    ExitProcess(0);
}
