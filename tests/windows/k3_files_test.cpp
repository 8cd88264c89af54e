// Paths, file handles, copy, move and delete as Win32 programs see them:
// guest programs (tests/guest/win32/k3_*.c) run through win-run on a host
// folder C: and a read-only ISO 9660 image on D: (and on C:\DISC), made with
// genisoimage at test time. Each program prints "label result error [text]"
// per call; the expected lines below were worked out by hand from the
// documented behaviour of each call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::read_file;
using win_run_test::shell_quoted;
using win_run_test::WinRun;

class K3Files : public WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        write("GAME/DATA.TXT", "0123456789");
        write("GAME/FILE.EXE", "x");
        write("GAME/FILE.DAT", "y");
        write("GAME/SUB/INNER.TXT", "in");
        for (const char* name : {"E1", "E2", "E3", "E4", "E5", "E9", "TR"})
            write(std::string("T/") + name, "abc");
        // The disc: DISC.TXT and a folder.
        iso_source = dir + ".iso-source";
        iso = dir + ".iso";
        std::filesystem::create_directories(iso_source + "/DIR");
        std::ofstream(iso_source + "/DISC.TXT", std::ios::binary) << "DISC DATA";
        const std::string command =
            "genisoimage -quiet -J -R -o " + shell_quoted(iso) + " " + shell_quoted(iso_source);
        ASSERT_EQ(std::system(command.c_str()), 0) << "genisoimage (scripts/setup.sh installs it) failed";
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(iso_source, error);
        std::filesystem::remove(iso, error);
        WinRun::TearDown();
    }

    void write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = std::filesystem::path(dir) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string host(const std::string& relative) { return read_file(dir + "/" + relative); }
    bool exists(const std::string& relative) { return std::filesystem::exists(dir + "/" + relative); }

    // The program on C:\GAME with the disc on D: and on C:\DISC.
    outcome_t run_with_disc(const std::string& guest, const std::string& as) {
        put(guest, "GAME/" + as);
        return run("--limit 10 --mount D: " + shell_quoted(iso) + " --mount 'C:\\DISC' " +
                   shell_quoted(iso) + " " + shell_quoted(dir) + " 'GAME\\" + as + "'");
    }

    std::string iso_source;
    std::string iso;
};

TEST_F(K3Files, PathsAndTheCurrentDirectory) {
    const outcome_t o = run_with_disc("k3_paths", "K3PATHS.EXE");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // cwd C:\GAME; "." and ".." fold per component, ".." stops at the root.
    EXPECT_EQ(o.out, R"(start 00000003 00001234 C:\
set 00000001 00001234 C:\GAME
cwd 00000007 00001234 C:\GAME
full 00000015 00001234 C:\GAME\DATA\FILE.DAT
part 0000000D 00000000
full 0000000A 00001234 C:\WINDOWS
part 00000003 00000000
full 00000007 00001234 C:\SAVE
part 00000003 00000000
full 00000004 00001234 D:\Y
part 00000003 00000000
full 0000000B 00001234 C:\GAME\a\b
part 0000000A 00000000
full 00000008 00001234 C:\GAME\
part 00000008 00000000
full 00000003 00001234 C:\
part 00000003 00000000
full 00000007 00001234 C:\GAME
part 00000003 00000000
full 00000004 00001234 C:\B
part 00000003 00000000
full 00000003 00001234 C:\
part 00000003 00000000
full 00000007 00001234 C:\X\Y\
part 00000007 00000000
full 0000000E 00001234 C:\GAME\D:FILE
part 00000008 00000000
full 00000012 00001234 C:\GAME\DATA\X.DAT
part 0000000D 00000000
small 00000013 0000007A C:\
part 0000000D 00000000
fullw 00000012 00001234 C:\GAME\DATA\X.DAT
partw 0000001A 00000000
cwd0 00000008 00001234
swapped 00000007 00001234 C:\GAME
set 00000001 00001234 D:
cwd 00000007 00001234 C:\GAME
set 00000001 00001234 SUB\
cwd 0000000B 00001234 C:\GAME\SUB
set 00000001 00001234 ..
cwd 00000007 00001234 C:\GAME
set 00000001 00001234 D:\
cwd 00000003 00001234 D:\
set 00000001 00001234 C:\GAME
cwd 00000007 00001234 C:\GAME
set 00000001 00001234 DATA.TXT
cwd 00000010 00001234 C:\GAME\DATA.TXT
set 00000001 00001234 C:\GAME
cwd 00000007 00001234 C:\GAME
set 00000000 00000002 NOPE
cwd 00000007 00001234 C:\GAME
search 00000010 00001234 C:\GAME\FILE.EXE
part 00000008 00000000
search 00000010 00001234 C:\GAME\FILE.DAT
part 00000008 00000000
search 00000000 00000002 
part FFFFFFFF 00000000
search 00000000 00000002 
part FFFFFFFF 00000000
search 00000015 00001234 C:\GAME\SUB\INNER.TXT
part 0000000C 00000000
searchw 00000010 00001234 C:\GAME\FILE.EXE
partw 00000010 00000000
system 00000013 00001234 C:\WINDOWS\SYSTEM32
system10 00000014 0000007A C:\WINDOW
windows 0000000A 00001234 C:\WINDOWS
systemw 00000013 00001234 C:\WINDOWS\SYSTEM32
windowsw 0000000A 00001234 C:\WINDOWS
)");
}

TEST_F(K3Files, HandlesOnAFolderAndADisc) {
    const outcome_t o = run_with_disc("k3_files", "K3FILES.EXE");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // Disposition x existence with GENERIC_READ | GENERIC_WRITE: CREATE_NEW,
    // CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING and 9
    // (opens). "size": the handle's size, then a fresh handle's (FFFFFFFFh:
    // none). 50h = 80, B7h = 183, 7Ah = 122.
    EXPECT_EQ(o.out, R"(existing 00000000 00000050
size FFFFFFFF 00000003
missing 00000001 00001234
size 00000000 00000000
existing 00000001 000000B7
size 00000000 00000000
missing 00000001 00000000
size 00000000 00000000
existing 00000001 00001234
size 00000003 00000003
missing 00000000 00000002
size FFFFFFFF FFFFFFFF
existing 00000001 000000B7
size 00000003 00000003
missing 00000001 00000000
size 00000000 00000000
existing 00000001 00001234
size 00000000 00000000
missing 00000000 00000002
size FFFFFFFF FFFFFFFF
existing 00000001 00001234
size 00000003 00000003
missing 00000000 00000002
size FFFFFFFF FFFFFFFF
truncate 00000001 00001234
size 00000000 00000000
read 00000001 00001234 
count 00000000 00000000
write 00000000 00000005
count 00000000 00000000
none 00000001 00001234
size 0000000A 0000000A
read 00000001 00001234 0123
count 00000004 00000000
writeonly 00000001 00000000
size 00000000 00000000
write 00000001 00001234
count 00000005 00000000
read 00000000 00000005 
count 00000000 00000000
readalways 00000001 00000000
size 00000000 00000000
folder 00000000 00000002
size FFFFFFFF FFFFFFFF
disc 00000001 00001234
size 00000009 00000009
read 00000001 00001234 DISC DATA
count 00000009 00000000
discwrite 00000000 00000002
size FFFFFFFF 00000009
copyup 00000001 00001234
size 00000009 00000009
write 00000001 00001234
count 00000001 00000000
reread 00000001 00001234 XISC DATA
count 00000009 00000000
disc 00000001 00001234 DISC DATA
count 00000009 00000000
bigwrite 00000001 00001234
count 00030D40 00030D40
rewind 00000000 00000000
bigread 00000001 00001234
count 00030D40 00000000
end 00000001 00001234 
count 00000000 00000000
zero 00000001 00001234 
count 00000000 00000000
minus1 FFFFFFFF 00000000
four 00000004 00000000
back10 00000000 00000000
end 0000000A 00000000
high 00000005 00000000
highword 00000001 00000000
three 00000003 00000000
read 00000001 00001234 3456
count 00000004 00000000
bad FFFFFFFF 00000006
emptysize 00000000 00001234
high 00000000 00000000
badsize 00000000 00000006
typeout 00000002 00001234
typein 00000002 00001234
typedisk 00000001 00001234
typebad 00000000 00000006
time 00000001 00001234
timebad 00000000 00000006
standard output takes these one hundred bytes, counted by hand: ten, twenty... ninety, a hundred!!!
stdout 00000001 00001234
count 00000064 00000000
stdin 00000001 00001234 
count 00000000 00000000
attributes 00000010 00001234 C:\GAME
attributes 00000080 00001234 C:\GAME\DATA.TXT
attributes FFFFFFFF 00001234 C:\GAME\NOPE
attributes 00000080 00001234 C:\GAME\*.TXT
attributes 00000080 00001234 D:\DISC.TXT
attributes 00000010 00001234 GAME
attributesw 00000010 00001234
setattr 00000001 00001234
setattrmissing 00000000 00001234
)");
    // The host folder afterwards: truncations, the written files, the
    // writable copy of the disc file (the image itself is unchanged).
    EXPECT_EQ(host("T/E1"), "abc");
    EXPECT_EQ(host("T/E2"), "");
    EXPECT_EQ(host("T/E3"), "abc");
    EXPECT_EQ(host("T/E5"), "");
    EXPECT_EQ(host("T/TR"), "");
    EXPECT_EQ(host("T/WO"), "hello");
    EXPECT_EQ(host("GAME/DATA.TXT"), "0123456789");
    EXPECT_EQ(host("DISC/DISC.TXT"), "XISC DATA");
    EXPECT_FALSE(exists("T/M3"));
    EXPECT_FALSE(exists("T/M5"));
    EXPECT_EQ(host("T/BIG").size(), 200000u);
}

TEST_F(K3Files, CopyMoveAndDelete) {
    // Sources of 3 MiB and 1 MiB + 1 byte with a pattern a shifted chunk
    // would break.
    auto pattern = [](size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + (i >> 20) * 7 + (i >> 12));
        return bytes;
    };
    const std::string three = pattern(3 << 20), one = pattern((1 << 20) + 1);
    write("T/SRC3", three);
    write("T/SRC1", one);
    write("T/EMPTY", "");
    write("T/EXIST", "old");
    write("T/SMALL", "small");
    const outcome_t o = run_with_disc("k3_copy", "K3COPY.EXE");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // 20h = 32 (the same file), 50h = 80, 2 = no source, 6Eh = 110, 3 = a
    // target folder that does not exist.
    EXPECT_EQ(o.out, R"(copy3m 00000001 00001234
copy1m1 00000001 00001234
copyempty 00000001 00001234
itself 00000000 00000020
failexists 00000000 00000050
overwrite 00000001 00001234
nosource 00000000 00000002
readonly 00000000 0000006E
copyw 00000001 00001234
move 00000001 00001234
movemissing 00000000 00001234
movedisc 00000000 00001234
delete 00000001 00001234
deleteagain 00000000 00001234
deletedisc 00000000 00001234
deletew 00000001 00001234
copynoparent 00000000 00000003
movenoparent 00000000 00000003
createnoparent FFFFFFFF 00000003
)");
    EXPECT_FALSE(exists("T/NEWDIR")) << "a missing folder was made on the way to a file";
    EXPECT_EQ(host("T/EXIST"), "small") << "a refused move took the source away";
    EXPECT_TRUE(host("T/DST3") == three);
    EXPECT_TRUE(host("T/DST1") == one);
    EXPECT_TRUE(host("T/SRC1") == one) << "a copy onto itself left the source changed";
    EXPECT_EQ(host("T/EXIST"), "small");
    EXPECT_FALSE(exists("T/NEVER"));
    EXPECT_FALSE(exists("T/MOVED"));
    EXPECT_FALSE(exists("T/SMALLW"));
    EXPECT_FALSE(exists("T/DSTE"));
}

TEST_F(K3Files, TransfersAcrossAllocationsAndAFreedBuffer) {
    std::string span(0x2000, '\0');
    for (size_t i = 0; i < span.size(); ++i)
        span[i] = char(i * 13 + 1);
    write("T/SPAN", span);
    write("T/LARGE", std::string(0x400000, 'L'));
    const outcome_t o = run_with_disc("k3_memory", "K3MEMORY.EXE");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // The freeing thread may come before, during or after the read.
    const std::string head = R"(adjacent 00000001 00000000
span 00000001 00001234
count 00002000 00000000
spanout 00000001 00001234
count 00002000 00000000
)";
    EXPECT_TRUE(o.out == head + "freed: read whole\n" || o.out == head + "freed: refused\n") << o.out;
    EXPECT_TRUE(host("T/SPANOUT") == span);
}

TEST_F(K3Files, MountOptionRefusesWhatItCannotMount) {
    put("k1_hello", "HELLO.EXE");
    struct case_t {
        std::string options;
        const char* message;
    };
    const case_t cases[] = {
        {"--mount 1: " + shell_quoted(iso), "is no drive"},
        {"--mount DX " + shell_quoted(iso), "is no drive"},
        {"--mount D: " + shell_quoted(dir + ".missing"), "does not exist"},
    };
    for (const case_t& c : cases) {
        const outcome_t o = run(c.options + " " + shell_quoted(dir) + " HELLO.EXE");
        EXPECT_EQ(o.exit_code, 126) << c.options;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.options << "\n" << o.err;
    }
    // The option's two values missing at the end of the line.
    {
        const outcome_t o = run("--mount D:");
        EXPECT_EQ(o.exit_code, 126);
        EXPECT_NE(o.err.find("needs a drive and a path"), std::string::npos) << o.err;
    }
}

} // namespace
