// Paths, drives, directories, file handles and the directory search, from
// small COM programs: each call's AX is printed as four hex digits followed by
// '!' when the carry flag came back set, else a blank; the expected texts are
// worked out by hand from DOS's documented results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <regex>

#include "dos_rig.h"
#include "machine/dos.h"
#include "machine/dos_files.h"
#include "machine/dos_names.h"

namespace {

using machine_test::dos_rig_t;
namespace fs = std::filesystem;

const std::string guest_folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";

// A COM program: `body` after the helpers (report, print_z, the call21 macro),
// then the exit, then `data`.
std::string file_program(const std::string& body, const std::string& data) {
    return "bits 16\norg 0x100\n    jmp main\n%include \"dos_print_hex.inc\"\n"
           "report:\n    pushf\n    push bp\n    push ax\n    push cx\n    push dx\n    mov bp, sp\n"
           "    call print_hex_ax\n    mov dl, ' '\n    test byte [bp+8], 1\n    jz .clear\n    mov dl, '!'\n"
           ".clear:\n    mov ah, 0x02\n    int 0x21\n    pop dx\n    pop cx\n    pop ax\n    pop bp\n    popf\n    ret\n"
           "print_z:\n    push ax\n    push dx\n    push si\n.next:\n    mov al, [si]\n    inc si\n    test al, al\n"
           "    jz .done\n    mov dl, al\n    mov ah, 0x02\n    int 0x21\n    jmp .next\n.done:\n    mov dl, ' '\n"
           "    mov ah, 0x02\n    int 0x21\n    pop si\n    pop dx\n    pop ax\n    ret\n"
           "%macro call21 0\n    int 0x21\n    call report\n%endmacro\n"
           "main:\n" +
           body + "\n    mov ax, 0x4C00\n    int 0x21\n" + data + "\n";
}

std::vector<uint8_t> assemble_program(const std::string& name, const std::string& body, const std::string& data) {
    return machine_test::assemble_text(file_program(body, data), "dos_files_" + name, "-I" + guest_folder);
}

// The files every case starts with: DATA.BIN holds the bytes 0-99, dated
// 2001-02-03 04:05:06 local time.
void make_files(const std::string& dir) {
    std::vector<char> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i);
    std::ofstream(dir + "/DATA.BIN", std::ios::binary).write(data.data(), std::streamsize(data.size()));
    std::ofstream(dir + "/GONE.TXT") << "gone";
    std::ofstream(dir + "/OLD.TXT") << "old";
    fs::create_directories(dir + "/SUB");
    std::ofstream(dir + "/SUB/INNER.TXT") << "inner";
    ASSERT_EQ(machine_test::run_command("touch -d '2001-02-03 04:05:06' '" + dir + "/DATA.BIN'").exit_code, 0);
}

// Names shared by the programs.
const char* const common_data = "data_name: db 'data.bin', 0\n"
                                "missing: db 'nothere.txt', 0\n"
                                "missing_dir: db 'nodir\\x.txt', 0\n"
                                "hello: db 'hello'\n"
                                "buffer: times 80 db 0\n";

// Host folders list their files in no fixed order: the names a program
// prints between '[' and ']' are compared sorted. "." and ".." come first
// whatever the order of the rest.
std::string in_listing_order(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('[', at);
        const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        if (close == std::string::npos) break;
        out += text.substr(at, open + 1 - at);
        std::vector<std::string> words;
        std::string word;
        // Records end in ';' where a program prints more than a name.
        const bool records = text.find(';', open) < close;
        for (size_t i = open + 1; i < close; ++i) {
            word += text[i];
            if (records ? text[i] == ';' || text[i] == '!' : text[i] == ' ' || text[i] == '!') {
                words.push_back(word);
                word.clear();
            }
        }
        if (!word.empty()) words.push_back(word);
        const size_t dots = size_t(std::count_if(words.begin(), words.end(), [](const std::string& w) {
            return w.starts_with(". ") || w.starts_with(".. ");
        }));
        // An error record closes the listing.
        const size_t last = !words.empty() && words.back().ends_with("!") ? 1 : 0;
        std::sort(words.begin() + std::ptrdiff_t(dots), words.end() - std::ptrdiff_t(last));
        for (const std::string& w : words)
            out += w;
        at = close;
    }
    return out + text.substr(at);
}

struct file_case_t {
    const char* name;
    const char* body;
    const char* data;
    const char* output;
};

class FileRows : public ::testing::TestWithParam<file_case_t> {};

TEST_P(FileRows, ReturnWhatTheRowSays) {
    const file_case_t& k = GetParam();
    const std::vector<uint8_t> image = assemble_program(k.name, k.body, std::string(common_data) + k.data);
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    make_files(rig.dir);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(in_listing_order(rig.output), in_listing_order(k.output));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileRows,
    ::testing::Values(
        file_case_t{"create_write_read",
                    "mov dx, new_name\nxor cx, cx\nmov ah, 0x3C\ncall21\nmov bx, ax\n"
                    "mov dx, hello\nmov cx, 5\nmov ah, 0x40\ncall21\nmov ah, 0x3E\ncall21\n"
                    "mov dx, new_name\nmov ax, 0x3D00\ncall21\nmov bx, ax\n"
                    "mov dx, buffer\nmov cx, 10\nmov ah, 0x3F\ncall21\nmov cx, 10\nmov ah, 0x3F\ncall21\n"
                    "xor cx, cx\nmov ah, 0x3F\ncall21\nmov ah, 0x3E\ncall21\nmov si, buffer\ncall print_z\n"
                    // The new file's date and time come from the file system.
                    "mov dx, new_name\nmov ah, 0x5B\ncall21\n",
                    "new_name: db 'new.txt', 0\n",
                    "0006 0005 0001 0006 0005 0000 0000 0001 hello 0050!"},
        // Read mode and a missing file: 2, or 3 when the folder is missing
        // too; a missing file opened for writing is made; access codes above
        // 2; a folder; names that would climb out of the drive; the expanded
        // memory manager's name on a machine without expanded memory.
        file_case_t{"open_errors",
                    "mov dx, missing\nmov ax, 0x3D00\ncall21\nmov dx, missing_dir\nmov ax, 0x3D00\ncall21\n"
                    "mov ax, 0x3D02\ncall21\nmov dx, missing\nmov ax, 0x3D03\ncall21\n"
                    "mov dx, sub\nmov ax, 0x3D00\ncall21\nmov dx, missing\nmov ax, 0x3D01\ncall21\n"
                    "mov dx, escape\nmov ax, 0x3D00\ncall21\nmov dx, escape2\nmov ax, 0x3D00\ncall21\n"
                    "mov dx, escape3\nmov ax, 0x3D00\ncall21\n"
                    "mov dx, emm\nmov ax, 0x3D00\ncall21\nmov dx, trailing\nmov ax, 0x3D00\ncall21\n",
                    "sub: db 'sub', 0\nescape: db '..\\..\\etc\\passwd', 0\nescape2: db 'sub/../../x', 0\n"
                    "escape3: db 'c:\\sub\\..\\..\\x', 0\nemm: db 'emmxxxx0', 0\ntrailing: db 'sub\\', 0\n",
                    "0002!0003!0003!000C!0005!0006 0003!0003!0003!0002!0002!"},
        file_case_t{"invalid_handles",
                    "mov bx, 64\nmov ah, 0x3E\ncall21\nmov bx, 10\nmov ah, 0x3E\ncall21\n"
                    "mov bx, 64\nmov cx, 1\nmov dx, buffer\nmov ah, 0x3F\ncall21\n"
                    "mov bx, 64\nmov ah, 0x40\ncall21\nmov bx, 99\nmov ax, 0x4200\ncall21\n"
                    "mov bx, 64\nmov ax, 0x4400\ncall21\nmov bx, 64\nmov ax, 0x5700\ncall21\n"
                    "mov bx, 9\nmov ah, 0x45\ncall21\n"
                    "mov bx, 5\nmov ax, 0x4400\nint 0x21\nmov ax, dx\ncall report\n"
                    "mov bx, 2\nmov ah, 0x3E\ncall21\n",
                    "",
                    "0006!0006!0006!0006!0006!0006!0006!0006!0080 0001 "},
        // Ten bytes before the end, reads there and past the end, a
        // position before the start, a write past the end, a cut by a write
        // of nothing.
        file_case_t{"seek_and_size",
                    "mov dx, data_name\nmov ax, 0x3D02\ncall21\nmov bx, ax\n"
                    "mov ax, 0x4202\nmov cx, 0xFFFF\nmov dx, 0xFFF6\ncall21\nmov ax, dx\ncall report\n"
                    "mov dx, buffer\nmov cx, 16\nmov ah, 0x3F\ncall21\nmov al, [buffer]\nxor ah, ah\ncall report\n"
                    "mov ax, 0x4201\nmov cx, 0xFFFF\nmov dx, 0xFF00\ncall21\n"
                    "mov ax, 0x4200\nxor cx, cx\nmov dx, 200\ncall21\n"
                    "mov dx, buffer\nmov cx, 4\nmov ah, 0x3F\ncall21\n"
                    "mov dx, hello\nmov cx, 1\nmov ah, 0x40\ncall21\n"
                    "mov ax, 0x4202\nxor cx, cx\nxor dx, dx\ncall21\n"
                    "mov ax, 0x4200\nxor cx, cx\nmov dx, 50\ncall21\n"
                    "xor cx, cx\nmov ah, 0x40\ncall21\n"
                    "mov ax, 0x4202\nxor cx, cx\nxor dx, dx\ncall21\n"
                    "mov ax, 0x4400\nint 0x21\nmov ax, dx\ncall report\n"
                    "mov ah, 0x3E\ncall21\n",
                    "",
                    "0006 005A 0000 000A 005A 0000 00C8 0000 0001 00C9 0032 0000 0032 0000 0001 "},
        // Seeks from the current position, forwards and backwards: after
        // reading 10 bytes, +5 reaches 15 (the byte there is 15), and after
        // reading it, -2 reaches 14.
        file_case_t{"seek_from_current",
                    "mov dx, data_name\nmov ax, 0x3D00\nint 0x21\nmov bx, ax\n"
                    "mov dx, buffer\nmov cx, 10\nmov ah, 0x3F\ncall21\n"
                    "mov ax, 0x4201\nxor cx, cx\nmov dx, 5\ncall21\n"
                    "mov dx, buffer\nmov cx, 1\nmov ah, 0x3F\ncall21\nmov al, [buffer]\nxor ah, ah\ncall report\n"
                    "mov ax, 0x4201\nmov cx, 0xFFFF\nmov dx, 0xFFFE\ncall21\nmov ax, dx\ncall report\n"
                    "mov ah, 0x3E\nint 0x21\n",
                    "",
                    "000A 000F 0001 000F 000E 0000 "},
        // Access bits: no writes through a read handle (not even of
        // nothing), no reads through a write handle.
        file_case_t{"access_modes",
                    "mov dx, data_name\nmov ax, 0x3D00\ncall21\nmov bx, ax\n"
                    "mov dx, hello\nmov cx, 1\nmov ah, 0x40\ncall21\nxor cx, cx\nmov ah, 0x40\ncall21\n"
                    "mov ax, 0x4400\nint 0x21\nmov ax, dx\ncall report\n"
                    "mov dx, data_name\nmov ax, 0x3D01\ncall21\nmov bx, ax\n"
                    "mov dx, buffer\nmov cx, 1\nmov ah, 0x3F\ncall21\n"
                    "mov ax, 0x5700\nmov bx, 6\ncall21\nmov ax, cx\ncall report\nmov ax, dx\ncall report\n",
                    "",
                    "0006 0005!0005!0040 0007 0005!5700 20A3 2A43 "},
        file_case_t{"delete_and_rename",
                    "mov dx, gone\nmov ah, 0x41\ncall21\nmov ah, 0x41\ncall21\n"
                    "mov dx, missing_dir\nmov ah, 0x41\ncall21\n"
                    "mov dx, old\nmov di, renamed\nmov ah, 0x56\ncall21\nmov ah, 0x56\ncall21\n"
                    "mov dx, data_name\nmov di, missing_dir\nmov ah, 0x56\ncall21\n"
                    "mov dx, data_name\nmov di, gone_sub\nmov ah, 0x56\ncall21\n"
                    "mov dx, gone\nmov ax, 0x4300\ncall21\n",
                    "gone: db 'gone.txt', 0\nold: db 'old.txt', 0\nrenamed: db 'sub\\new.txt', 0\n"
                    "gone_sub: db 'sub\\new.txt', 0\n",
                    "0001 0002!0003!0001 0002!0003!0005!0002!"},
        file_case_t{"directories",
                    "mov dx, games\nmov ah, 0x39\ncall21\nmov ah, 0x39\ncall21\n"
                    "mov dx, missing_dir\nmov ah, 0x39\ncall21\n"
                    "mov dx, games\nmov ah, 0x3B\ncall21\nmov dx, level\nmov ah, 0x39\ncall21\n"
                    "mov ah, 0x3B\ncall21\n"
                    "mov dl, 0\nmov si, buffer\nmov ah, 0x47\ncall21\ncall print_z\n"
                    "mov dl, 5\nmov ah, 0x47\ncall21\n"
                    "mov dx, dot\nmov ah, 0x3A\ncall21\n"
                    "mov dx, up2\nmov ah, 0x3B\ncall21\nmov ah, 0x3B\ncall21\n"
                    "mov dx, games\nmov ah, 0x3A\ncall21\nmov dx, game_level\nmov ah, 0x3A\ncall21\n"
                    "mov dx, games\nmov ah, 0x3A\ncall21\nmov ah, 0x3B\ncall21\n"
                    "mov dl, 3\nmov si, buffer\nmov ah, 0x47\ncall21\ncall print_z\n",
                    "games: db 'games', 0\nlevel: db 'level', 0\ndot: db '.', 0\nup2: db '..\\..', 0\n"
                    "game_level: db 'games\\level', 0\n",
                    "0001 0005!0003!0001 0001 0001 0100 GAMES\\LEVEL 000F!0010!0001 0003!0005!0001 0001 0003!0100  "},
        // The current drive is C: and only C: is mounted: three drive
        // letters; selecting an unmounted one changes nothing.
        file_case_t{"drives",
                    "mov ah, 0x19\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov dl, 25\nmov ah, 0x0E\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov ah, 0x19\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov dl, 0\nmov ah, 0x36\ncall21\nmov ax, bx\ncall report\nmov ax, cx\ncall report\n"
                    "mov ax, dx\ncall report\n"
                    "mov dl, 5\nmov ah, 0x36\ncall21\n"
                    "mov ax, 0x4408\nmov bl, 3\ncall21\nmov ax, 0x4408\nmov bl, 1\ncall21\n"
                    "mov ax, 0x4408\nmov bl, 6\ncall21\n",
                    "",
                    "0002 0003 0002 0008 8000 0200 7530 FFFF!0001 0000 000F!"},
        // Allocation information and parameter blocks: C: by default, A: and
        // D: by number; DS:BX at the media byte or the block's first byte.
        file_case_t{"drive_tables",
                    "push ds\nmov ah, 0x1B\nint 0x21\nmov bl, [bx]\npop ds\nmov ah, 0\ncall report\n"
                    "mov ax, cx\ncall report\nmov ax, dx\ncall report\nmov ax, bx\nmov ah, 0\ncall report\n"
                    "push ds\nmov dl, 1\nmov ah, 0x1C\nint 0x21\nmov bl, [bx]\npop ds\nmov ah, 0\ncall report\n"
                    "mov ax, cx\ncall report\nmov ax, dx\ncall report\nmov ax, bx\nmov ah, 0\ncall report\n"
                    "push ds\nmov dl, 4\nmov ah, 0x1C\nint 0x21\nmov bl, [bx]\npop ds\nmov ah, 0\ncall report\n"
                    "mov ax, cx\ncall report\nmov ax, dx\ncall report\nmov ax, bx\nmov ah, 0\ncall report\n"
                    "push ds\nmov ah, 0x1F\nint 0x21\nmov bl, [bx]\npop ds\nmov ah, 0\ncall report\n"
                    "mov ax, bx\nmov ah, 0\ncall report\n"
                    "push ds\nmov dl, 1\nmov ah, 0x32\nint 0x21\nmov bl, [bx]\npop ds\nmov ah, 0\ncall report\n"
                    "mov ax, bx\nmov ah, 0\ncall report\n"
                    "mov dl, 2\nmov ah, 0x32\nint 0x21\nmov ah, 0\ncall report\n",
                    "",
                    "0004 0200 A628 00F8 0002 0200 0163 00FD 0010 0800 5372 00F0 0000 0002 0000 0000 00FF!"},
        file_case_t{"canonical_names",
                    "mov si, messy\nmov di, buffer\nmov ah, 0x60\nint 0x21\nmov si, buffer\ncall print_z\n"
                    "mov si, messy2\nmov di, buffer\nmov ah, 0x60\nint 0x21\nmov si, buffer\ncall print_z\n"
                    "mov si, long_name\nmov di, buffer\nmov ah, 0x60\nint 0x21\nmov si, buffer\ncall print_z\n"
                    "mov si, trailing\nmov di, buffer\nmov ah, 0x60\nint 0x21\nmov si, buffer\ncall print_z\n",
                    "messy: db 'sub/../data.bin', 0\nmessy2: db 'd:x\\.\\y.', 0\n"
                    "long_name: db 'longdirectory\\longfilename.text', 0\ntrailing: db 'c:\\sub\\..', 0\n",
                    "C:\\DATA.BIN D:\\X\\Y C:\\LONGDIRE\\LONGFILE.TEX C:\\SUB\\ "},
        // File names into FCBs: drive, case kept, '*' as '?', an unmounted
        // drive, a long name running into the extension.
        file_case_t{"parse_fcb",
                    "mov si, name1\nmov di, fcb\nmov ax, 0x2900\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov al, [fcb]\nxor ah, ah\ncall report\npush si\nmov si, fcb+1\ncall print_z\npop si\n"
                    "mov ax, si\nsub ax, name1\ncall report\n"
                    "mov si, name2\nmov ax, 0x2900\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov si, fcb+1\ncall print_z\n"
                    "mov si, name3\nmov ax, 0x2900\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov ax, si\nsub ax, name3\ncall report\n"
                    "mov si, name4\nmov ax, 0x2900\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov si, fcb+1\ncall print_z\n"
                    "mov byte [fcb], 7\nmov si, name5\nmov ax, 0x2903\nint 0x21\nmov ah, 0\ncall report\n"
                    "mov al, [fcb]\nxor ah, ah\ncall report\nmov si, fcb+1\ncall print_z\n",
                    "name1: db '  c:readme.txt', 0\nname2: db '*.DAT', 0\nname3: db 'q:x', 0\n"
                    "name4: db 'longfilename.text', 0\nname5: db ';a?c', 0\nfcb: times 16 db 0\n",
                    "0000 0003 readme  txt 000E 0001 ????????DAT 00FF!0000 0000 longfiletex 0001 0007 a?c         "},
        // The directory search: files only, then folders and the dot
        // entries, a single file's record, and the errors.
        file_case_t{"find",
                    "mov di, dta\nmov cx, 64\nmov al, 0xEE\nfill:\nmov [di], al\ninc di\nloop fill\n"
                    "mov dx, dta\nmov ah, 0x1A\nint 0x21\nmov ah, 0x2F\nint 0x21\nmov ax, bx\nsub ax, dta\ncall report\n"
                    "mov dl, '['\nmov ah, 0x02\nint 0x21\nmov dx, all\nxor cx, cx\nmov ah, 0x4E\nfiles:\nint 0x21\njc files_done\n"
                    "mov si, dta+0x1E\ncall print_z\nmov ah, 0x4F\njmp files\nfiles_done:\ncall report\nmov dl, ']'\nmov ah, 0x02\nint 0x21\n"
                    "mov dl, '['\nmov ah, 0x02\nint 0x21\nmov dx, all\nmov cx, 0x10\nmov ah, 0x4E\nfolders:\nint 0x21\njc folders_done\n"
                    "mov si, dta+0x1E\ncall print_z\nmov ah, 0x4F\njmp folders\nfolders_done:\ncall report\nmov dl, ']'\nmov ah, 0x02\nint 0x21\n"
                    "mov dx, data_name\nxor cx, cx\nmov ah, 0x4E\ncall21\n"
                    "mov al, [dta]\nxor ah, ah\ncall report\nmov al, [dta+0x14]\ncall report\n"
                    "mov al, [dta+0x15]\ncall report\nmov ax, [dta+0x16]\ncall report\nmov ax, [dta+0x18]\n"
                    "call report\nmov ax, [dta+0x1A]\ncall report\nmov ax, [dta+0x1C]\ncall report\n"
                    "mov al, [dta+0x26]\nxor ah, ah\ncall report\nmov al, [dta+0x2B]\ncall report\n"
                    "mov ah, 0x4F\ncall21\n"
                    "mov dx, all\nmov cx, 0x08\nmov ah, 0x4E\ncall21\n"
                    "mov dx, none\nxor cx, cx\nmov ah, 0x4E\ncall21\n"
                    "mov dx, nodir\nxor cx, cx\nmov ah, 0x4E\ncall21\n"
                    "mov dx, inner\nxor cx, cx\nmov ah, 0x4E\ncall21\nmov si, dta+0x1E\ncall print_z\n"
                    "mov dx, data_name\nmov ax, 0x4300\ncall21\nmov ax, cx\ncall report\n"
                    "mov dx, sub\nmov ax, 0x4300\ncall21\nmov ax, cx\ncall report\n"
                    "mov dx, missing\nmov ax, 0x4300\ncall21\nmov dx, missing_dir\nmov ax, 0x4300\ncall21\n"
                    "mov dx, data_name\nmov ax, 0x4301\nmov cx, 1\ncall21\n",
                    "all: db '*.*', 0\nnone: db 'none.*', 0\nnodir: db 'nodir\\*.*', 0\n"
                    "inner: db 'sub\\i*.t?t', 0\nsub: db 'sub', 0\ndta: times 64 db 0\n",
                    "0000 [DATA.BIN GONE.TXT OLD.TXT 0012!][. .. DATA.BIN GONE.TXT OLD.TXT SUB 0012!]4E12 00EE 00EE "
                    "0020 20A3 2A43 0064 0000 0000 00EE 0012!0012!0002!0003!4E03 INNER.TXT 4300 0020 4300 0030 "
                    "0002!0003!4301 "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Path resolution --------------------------------------------------------------------------

struct resolve_case_t {
    const char* input;
    const char* resolved; // null: refused
};

// C: is current with C:\GAME as its directory, D:'s directory is D:\CD.
TEST(DosFiles, ResolvesPathsAgainstTheDrivesDirectories) {
    dos_rig_t rig;
    rig.dos().current_directories[2] = "C:\\GAME";
    rig.dos().current_directories[3] = "D:\\CD";
    const resolve_case_t cases[] = {
        {"FILE.TXT", "C:\\GAME\\FILE.TXT"},
        {"..\\X", "C:\\X"},
        {".\\X", "C:\\GAME\\X"},
        {"\\A\\B", "C:\\A\\B"},
        {"a/b", "C:\\GAME\\a\\b"},
        {"  name.txt  ", "C:\\GAME\\name.txt"},
        {"C:\\GAME\\", "C:\\GAME\\"},
        {"C:\\GAME\\.\\SUB\\..\\X", "C:\\GAME\\X"},
        {"c:x.dat", "C:\\GAME\\x.dat"},
        {"D:DATA\\X.DAT", "D:\\CD\\DATA\\X.DAT"},
        {"D:\\Y", "D:\\Y"},
        {"D:..", "D:\\"},
        {"LONGFILENAME.TEXT", "C:\\GAME\\LONGFILE.TEX"},
        {"LONGDIRECTORY\\A.B", "C:\\GAME\\LONGDIRE\\A.B"},
        {"*.*", "C:\\GAME\\*.*"},
        {"E:\\X\\..\\Y", "E:\\X\\..\\Y"},
        // Out of the drive, or a ':' where no drive letter stands.
        {"..\\..\\X", nullptr},
        {"C:\\..", nullptr},
        {"\\..\\X", nullptr},
        {"D:..\\..\\..", nullptr},
        {"E:\\..\\Y", nullptr},
        {"E:..", nullptr},
        {"C:X:Y", nullptr},
        {"NUL:", nullptr},
        {"1:\\X", nullptr},
        // Blanks that pad a name cannot make a "." or ".." of it.
        {". \\X", "C:\\GAME\\X"},
        {".. \\X", "C:\\X"},
        {"\\.. \\X", nullptr},
        {"A .TXT", "C:\\GAME\\A.TXT"},
    };
    for (const resolve_case_t& k : cases) {
        const std::optional<vpath_t> got = rig.dos().file_services->resolve(vpath_t(k.input));
        if (!k.resolved) {
            EXPECT_FALSE(got) << k.input << " -> " << got->c_str();
        } else {
            ASSERT_TRUE(got) << k.input;
            EXPECT_EQ(std::string(got->c_str()), k.resolved) << k.input;
        }
    }
}

// Expected bytes from the host's Shift_JIS codec (Python's "shift_jis"),
// except where the Unicode Consortium's table differs from it: 7Eh is the
// overline and 815Fh the backslash.
TEST(DosFiles, ShiftJisNamesBecomeUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"\x82\xA0", "\xE3\x81\x82"},         // hiragana A
        {"\x88\x9F", "\xE4\xBA\x9C"},         // a kanji
        {"\xB1", "\xEF\xBD\xB1"},              // half-width katakana A
        {"\x7E", "\xE2\x80\xBE"},              // overline
        {"A\\B", "A\\B"},                     // 5Ch alone stays a backslash
        {"\x81\x5F", "\\"},
        {"\x7F", " "},
        {"\x01", "\x01"},
        {"X\x82", "X "},                        // a lead byte at the end
        {"\xEF\x40", " "},                      // undefined
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(std::string(dos_shift_jis_to_utf8(text).c_str()), expected) << text;
}

// On the FM Towns the resolved name reaches the file systems in UTF-8.
TEST(DosFiles, FmTownsPathsAreConvertedFromShiftJis) {
    filesystem_collection_t mounts;
    mounts.mount_host("C:\\", "ram", "", 0);
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::fmtowns;
    config.mounts = &mounts;
    system_t machine(config);
    ASSERT_TRUE(machine.dos);
    const std::optional<vpath_t> got = machine.dos->file_services->resolve(vpath_t("\x82\xA0\\X.TXT"));
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->c_str()), "C:\\\xE3\x81\x82\\X.TXT");
}

// Trailing dots go unless the name begins with a dot.
TEST(DosFiles, ReadPathStripsTrailingDots) {
    dos_rig_t rig;
    const std::pair<const char*, const char*> cases[] = {
        {"FILE.", "FILE"}, {"C:\\GAME\\..", "C:\\GAME\\"}, {"..", ".."}, {".", "."}, {"A...", "A"}, {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        rig.cpu().write_linear(0x20000, text, uint32_t(std::strlen(text)) + 1);
        EXPECT_EQ(std::string(rig.dos().file_services->read_path(0x2000, 0).c_str()), expected) << text;
    }
}

// --- The handle table -------------------------------------------------------------------------

// Handles 6-63 in use: the next open, create, duplicate and temporary file
// are refused with error 4; a closed handle is taken again.
TEST(DosFiles, SixtyFourHandles) {
    const std::vector<uint8_t> image = assemble_program(
        "sixty_four",
        "mov bp, 58\nopen_one:\nmov dx, data_name\nmov ax, 0x3D00\nint 0x21\njc stop\ndec bp\njnz open_one\n"
        "stop:\ncall report\n"
        "mov ax, 0x3D00\ncall21\nmov dx, missing\nxor cx, cx\nmov ah, 0x3C\ncall21\n"
        "mov bx, 6\nmov ah, 0x45\ncall21\nmov dx, dot\nmov ah, 0x5A\ncall21\n"
        "mov bx, 20\nmov ah, 0x3E\ncall21\nmov dx, data_name\nmov ax, 0x3D00\ncall21\n"
        "mov bx, 21\nmov cx, 20\nmov ah, 0x46\ncall21\nmov bx, 20\nmov ah, 0x3E\ncall21\n"
        "mov bx, 21\nmov cx, 1\nmov dx, buffer\nmov ah, 0x3F\ncall21\n",
        std::string(common_data) + "dot: db '.', 0\ntimes 13 db 0\n");
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    make_files(rig.dir);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    // The last open gave 63; the forced duplicate leaves 20 closed by its
    // own close while 21 still reads.
    EXPECT_EQ(rig.output, "003F 0004!0004!0004!0004!0001 0014 4614 0001 0001 ");
    EXPECT_FALSE(fs::exists(rig.dir + "/nothere.txt"));
}

// --- The same program on a host folder and on a FAT image ---------------------------------------

const char* const reading_body =
    "mov dx, dta\nmov ah, 0x1A\nint 0x21\n"
    "mov dl, '['\nmov ah, 0x02\nint 0x21\nmov dx, all\nmov cx, 0x16\nmov ah, 0x4E\nlist:\nint 0x21\njc list_done\n"
    "mov si, dta+0x1E\ncall print_z\nmov al, [dta+0x15]\nand ax, 0x1F\ncall report\nmov dl, ';'\nmov ah, 0x02\n"
    "int 0x21\nmov ah, 0x4F\njmp list\n"
    "list_done:\ncall report\nmov dl, ']'\nmov ah, 0x02\nint 0x21\n"
    "mov dx, data_name\nmov ax, 0x3D00\ncall21\nmov bx, ax\n"
    "mov ax, 0x4202\nmov cx, 0xFFFF\nmov dx, 0xFFFC\ncall21\n"
    "mov dx, buffer\nmov cx, 8\nmov ah, 0x3F\ncall21\nmov ax, [buffer]\ncall report\nmov ax, [buffer+2]\ncall report\n"
    "mov ah, 0x3F\ncall21\nmov ax, 0x5700\ncall21\nmov ax, cx\ncall report\nmov ax, dx\ncall report\n"
    "mov ah, 0x3E\ncall21\n"
    "mov dx, sub\nmov ah, 0x3B\ncall21\n"
    "mov dl, '['\nmov ah, 0x02\nint 0x21\nmov dx, all\nmov cx, 0x10\nmov ah, 0x4E\nsub_list:\nint 0x21\njc sub_done\n"
    "mov si, dta+0x1E\ncall print_z\nmov ax, [dta+0x1A]\ncall report\nmov dl, ';'\nmov ah, 0x02\nint 0x21\n"
    "mov ah, 0x4F\njmp sub_list\n"
    "sub_done:\ncall report\nmov dl, ']'\nmov ah, 0x02\nint 0x21\n"
    "mov dx, inner\nmov ax, 0x3D00\ncall21\nmov bx, ax\nmov dx, buffer\nmov cx, 80\nmov ah, 0x3F\ncall21\n"
    "mov si, buffer\ncall print_z\nmov ah, 0x3E\ncall21\n"
    "mov dx, up_data\nmov ax, 0x4300\ncall21\nmov ax, cx\ncall report\n"
    "mov dx, missing\nmov ax, 0x3D00\ncall21\nmov dx, missing_dir\nmov ax, 0x3D00\ncall21\n"
    "mov dx, escape\nmov ax, 0x3D00\ncall21\n";
const char* const reading_data = "all: db '*.*', 0\nsub: db 'sub', 0\ninner: db 'inner.txt', 0\n"
                                 "up_data: db '..\\data.bin', 0\nescape: db '..\\..\\data.bin', 0\n"
                                 "dta: times 64 db 0\n";

// A 1.44 MB FAT12 image holding what make_files writes to a folder.
std::string make_fat_image(const std::string& dir) {
    const std::string files = dir + "/files";
    fs::create_directories(files);
    make_files(files);
    const std::string image = dir + "/disk.img";
    const std::string i = " -i '" + image + "' ";
    for (const std::string& command :
         {"mkfs.fat -C -F 12 '" + image + "' 1440 >/dev/null", "mcopy -m" + i + "'" + files + "/DATA.BIN' ::/DATA.BIN",
          "mcopy" + i + "'" + files + "/GONE.TXT' ::/GONE.TXT", "mcopy" + i + "'" + files + "/OLD.TXT' ::/OLD.TXT",
          "mmd" + i + "::/SUB", "mcopy" + i + "'" + files + "/SUB/INNER.TXT' ::/SUB/INNER.TXT"})
        if (machine_test::run_command(command + " 2>&1").exit_code != 0) return "";
    fs::remove_all(files);
    return image;
}

TEST(DosFiles, SameResultsOnAHostFolderAndAFatImage) {
    const std::vector<uint8_t> image =
        assemble_program("host_and_fat", reading_body, std::string(common_data) + reading_data);
    ASSERT_FALSE(image.empty());
    std::string outputs[2];
    for (int on_fat = 0; on_fat < 2; ++on_fat) {
        dos_rig_t rig;
        if (on_fat) {
            const std::string disk = make_fat_image(rig.dir);
            ASSERT_FALSE(disk.empty());
            rig.mounts.unmount_all();
            ASSERT_NE(rig.mounts.mount_host("C:\\", disk, "", 0), 0xFFFF);
            rig.mounts.change_directory("C:\\");
        } else {
            make_files(rig.dir);
        }
        rig.load(image);
        EXPECT_TRUE(rig.run()) << rig.result.error;
        outputs[on_fat] = in_listing_order(rig.output);
    }
    // Worked out by hand: the files and SUB (directory bit), 60h-63h read
    // four bytes before the end, 2001-02-03 04:05:06, SUB's listing.
    EXPECT_EQ(outputs[0], "[. 0010 ;.. 0010 ;DATA.BIN 0000 ;GONE.TXT 0000 ;OLD.TXT 0000 ;SUB 0010 ;0012!]0006 0060 0004 "
                          "6160 6362 0000 5700 20A3 2A43 0001 0001 [. 0000 ;.. 0000 ;INNER.TXT 0005 ;0012!]0006 0005 "
                          "inner 0001 4300 0020 0002!0003!0003!");
    EXPECT_EQ(outputs[1], outputs[0]);
}

// A read-only mount: creations, removals and renames are refused with access
// denied; its files open for writing (games open their data that way) but
// take no bytes; a hidden file shows only when asked for.
TEST(DosFiles, ReadOnlyMountRefusesChanges) {
    const std::vector<uint8_t> image = assemble_program(
        "read_only",
        "mov dx, missing\nxor cx, cx\nmov ah, 0x3C\ncall21\nmov dx, data_name\nmov ax, 0x3D02\ncall21\n"
        "mov bx, ax\nmov dx, hello\nmov cx, 1\nmov ah, 0x40\ncall21\nmov dx, data_name\n"
        "mov ax, 0x3D01\ncall21\nmov ah, 0x41\ncall21\nmov dx, newdir\nmov ah, 0x39\ncall21\n"
        "mov dx, data_name\nmov di, newdir\nmov ah, 0x56\ncall21\n"
        "mov dx, dot\nmov ah, 0x5A\ncall21\nmov dx, subdir\nmov ah, 0x3A\ncall21\n"
        "mov dx, dta\nmov ah, 0x1A\nint 0x21\n"
        "mov dx, pattern\nxor cx, cx\nmov ah, 0x4E\ncall21\nmov cx, 2\nmov ah, 0x4E\ncall21\n"
        "mov al, [dta+0x15]\nand ax, 0x1F\ncall report\n",
        std::string(common_data) +
            "newdir: db 'newdir', 0\ndot: db '.', 0\ntimes 13 db 0\nsubdir: db 'sub', 0\npattern: db 'g*.*', 0\n"
            "dta: times 64 db 0\n");
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    const std::string disk = make_fat_image(rig.dir);
    ASSERT_FALSE(disk.empty());
    ASSERT_EQ(machine_test::run_command("mattrib -i '" + disk + "' +h ::/GONE.TXT").exit_code, 0);
    rig.mounts.unmount_all();
    ASSERT_NE(rig.mounts.mount_host("C:\\", disk, "", mount_read_only), 0xFFFF);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.output, "0005!0006 0000!0007 0005!0005!0005!0005!0005!0012!4E12 0002 ");
}

// Temporary files: the name goes after the caller's own text, inside its 13
// bytes, even where the resolved path is longer; two in a row differ.
TEST(DosFiles, TemporaryFileNameStaysInTheCallersBuffer) {
    const std::vector<uint8_t> image = assemble_program(
        "temporary_file",
        "mov dx, sub\nmov ah, 0x3B\nint 0x21\n"
        "mov dx, temp\nxor cx, cx\nmov ah, 0x5A\ncall21\nmov si, temp\ncall print_z\n"
        "mov al, [temp+11]\nxor ah, ah\ncall report\nmov al, [temp+12]\ncall report\n"
        "mov al, [guard]\ncall report\n"
        "mov dx, temp2\nxor cx, cx\nmov ah, 0x5A\ncall21\nmov si, temp2\ncall print_z\n"
        "mov dx, missing_dir\nmov ah, 0x5A\ncall21\n",
        std::string(common_data) +
            "sub: db 'sub', 0\ntemp: db '.', 0\ntimes 12 db 0xEE\nguard: db 0x77\n"
            "temp2: db '\\sub\\', 0\ntimes 13 db 0xEE\n");
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    make_files(rig.dir);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    std::smatch m;
    const std::regex shape(
        "0006 \\.\\\\([0-9A-F]{8}) 00EE 00EE 0077 0007 \\\\sub\\\\([0-9A-F]{8}) 0003!");
    ASSERT_TRUE(std::regex_match(rig.output, m, shape)) << rig.output;
    EXPECT_NE(m[1].str(), m[2].str());
    EXPECT_TRUE(fs::exists(rig.dir + "/SUB/" + m[1].str()));
    EXPECT_TRUE(fs::exists(rig.dir + "/SUB/" + m[2].str()));
}

} // namespace
