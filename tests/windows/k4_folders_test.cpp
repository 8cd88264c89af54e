// Folders, directory searches, temporary names, drives and volumes, and
// OpenFile as a Win32 program sees them: tests/guest/win32/k4_folders.c runs
// through win-run on a host folder C: (with a second host folder mounted on
// C: as well) and an ISO 9660 image on D: labelled GAMEDISC, made with
// genisoimage at test time. The program prints "label result error [text]"
// per call; the expected lines were worked out by hand from the documented
// behaviour of each call (FILETIME of 1980-01-01: (315,532,800 +
// 11,644,473,600) x 10^7 = 119,600,064,000,000,000 = 01A8E79F E1D58000h).
// The last part checks, on the dispatcher rig, that a disc taken out of its
// drive leaves the drive mask while the drive stays a CD-ROM drive.
#include <gtest/gtest.h>

#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fault_rig.h"
#include "filesystem/cdrom.h"
#include "filesystem/collection.h"
#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::read_file;
using win_run_test::shell_quoted;
using win_run_test::WinRun;

class K4Folders : public WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        second = dir + ".second";
        iso_source = dir + ".iso-source";
        iso = dir + ".iso";
        put("k4_folders", "GAME/K4.EXE");
        write("LIST/ONE.TXT", "1");
        write("LIST/TWO.TXT", "2");
        write("LIST/THREE.TXT", "3");
        write("BOTH/X.TXT", "abc");
        write(second + "/BOTH/X.TXT", "abcde", true);
        write(second + "/BOTH/ONLY2.TXT", "2", true);
        write("OLD/OLD.DAT", std::string(1234, 'o'));
        const utimbuf stamp{315532800, 315532800}; // 1980-01-01 00:00:00 UTC
        ASSERT_EQ(::utime((dir + "/OLD/OLD.DAT").c_str(), &stamp), 0);
        write("SNAP/S1.TXT", "s");
        write("INTL/CAF\xC3\x89.TXT", "caf\xC3\xA9"); // "CAFÉ.TXT" in UTF-8
        write("TMPS/ABC00005.TMP", "");
        write("TMPS/ABC00006.TMP", "");
        write("GAME/DATA.DAT", "game");
        write("DATA.DAT", "root");
        write("WINDOWS/SYSTEM32/DATA.DAT", "sys32");
        write("WINDOWS/DATA.DAT", "win");
        write("ROOTSYS.DAT", "root");
        write("WINDOWS/SYSTEM32/ROOTSYS.DAT", "sys32");
        write("WINDOWS/SYSTEM32/SYSWIN.DAT", "sys32");
        write("WINDOWS/SYSWIN.DAT", "win");
        write("WINDOWS/ONLYWIN.DAT", "win");
        write("GAME/DEL.DAT", "del");
        write("GAME/FULL.DAT", "full data");
        write(iso_source + "/DISC.TXT", "disc", true);
        const std::string command =
            "genisoimage -quiet -V GAMEDISC -J -R -o " + shell_quoted(iso) + " " + shell_quoted(iso_source);
        ASSERT_EQ(std::system(command.c_str()), 0) << "genisoimage (scripts/setup.sh installs it) failed";
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(second, error);
        std::filesystem::remove_all(iso_source, error);
        std::filesystem::remove(iso, error);
        WinRun::TearDown();
    }

    // A file below C: (or at an absolute host path).
    void write(const std::string& name, const std::string& bytes, bool absolute = false) {
        const std::filesystem::path path =
            absolute ? std::filesystem::path(name) : std::filesystem::path(dir) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    // One part of the program, C: mounted twice and the disc on D:.
    outcome_t run_part(const std::string& part) {
        return run("--limit 20 --mount C: " + shell_quoted(second) + " --mount D: " + shell_quoted(iso) +
                   " " + shell_quoted(dir) + " 'GAME\\K4.EXE' " + part);
    }

    std::string second;
    std::string iso_source;
    std::string iso;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(K4Folders, SearchesListASnapshotOnce) {
    const outcome_t o = run_part("find");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    // The listing is not sorted: the three files in any order, each once.
    std::vector<std::string> names;
    for (size_t i = 0; i < 3; ++i) {
        const std::string prefix = i == 0 ? "first 00000001 00001234 " : "next 00000001 00001234 ";
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        names.push_back(lines[i].substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "THREE.TXT", "TWO.TXT"}));

    std::string rest;
    for (size_t i = 3; i < lines.size(); ++i)
        rest += lines[i] + "\n";
    // 18: ERROR_NO_MORE_FILES, for ever; 6: ERROR_INVALID_HANDLE; 2:
    // ERROR_FILE_NOT_FOUND. The non-ASCII name comes in Windows-1252 (C9h)
    // and opens under those bytes; the W form has it as 00C9h.
    EXPECT_EQ(rest, "next 00000000 00000012\n"
                    "next 00000000 00000012\n"
                    "close 00000001 00001234\n"
                    "close 00000000 00000006\n"
                    "exact 00000001 00001234 TWO.TXT\n"
                    "folder 00000001 00001234 LIST\n"
                    "attributes 00000010 00000000\n"
                    "slash FFFFFFFF 00000002\n"
                    "missing FFFFFFFF 00000002\n"
                    "nomatch FFFFFFFF 00000002\n"
                    "both 00000001 00001234 X.TXT\n"
                    "size 00000003 00000000\n"
                    "next 00000001 00001234 ONLY2.TXT\n"
                    "old 00000001 00001234 OLD.DAT\n"
                    "attributes 00000080 00000000\n"
                    "size 000004D2 00000000\n"
                    "created 01A8E79F E1D58000\n"
                    "accessed 01A8E79F E1D58000\n"
                    "written 01A8E79F E1D58000\n"
                    "short 00000000 00000000\n"
                    "snapshot 00000001 00001234 S1.TXT\n"
                    "made 00000001 00000000\n"
                    "next 00000000 00000012\n"
                    "again 00000001 00001234 LATER.TXT\n"
                    "file 00000000 00000006\n"
                    "closefile 00000000 00000006\n"
                    "zero 00000000 00000006\n"
                    "intl 00000001 00001234 CAF\xC9.TXT\n"
                    "bytes 434146C92E54585400\n"
                    "open 00000001 00001234 caf\xC3\xA9\n"
                    "firstw 00000001 00001234 430041004600C9002E0054005800540000000000 0000\n"
                    "nextw 00000000 00000012\n"
                    "end\n");
}

TEST_F(K4Folders, FoldersAreMadeAndRemoved) {
    const outcome_t o = run_part("dirs");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // 183: ERROR_ALREADY_EXISTS; 145: ERROR_DIR_NOT_EMPTY; 2: not a folder;
    // 3: ERROR_PATH_NOT_FOUND, the parent folder is missing.
    EXPECT_EQ(o.out, R"(create 00000000 000000B7 C:\LIST
create 00000001 00001234 C:\NEWDIR
create 00000001 00001234 C:\NEWDIR\INNER
remove 00000000 00000091 C:\NEWDIR
remove 00000001 00001234 C:\NEWDIR\INNER
remove 00000001 00001234 C:\NEWDIR
remove 00000000 00000091 C:\LIST
remove 00000000 00000002 C:\LIST\ONE.TXT
remove 00000000 00000002 C:\NOSUCH
createw 00000001 00001234
createw 00000000 000000B7
keep 00000001 00001234
create_no_parent 00000000 00000003 C:\MISSING\CHILD
remove_no_parent 00000000 00000003 C:\MISSING\CHILD
create_file_name 00000000 000000B7 C:\LIST\ONE.TXT
end
)");
    EXPECT_FALSE(exists("NEWDIR"));
    EXPECT_FALSE(exists("MISSING")) << "a missing parent folder was made";
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/KEEP"));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/WIDE"));
    EXPECT_TRUE(exists("LIST/ONE.TXT"));
}

TEST_F(K4Folders, TemporaryNames) {
    const outcome_t o = run_part("temp");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // The name: prefix (three characters at most), zeros up to eight
    // characters, the number in lower-case hexadecimal, ".TMP". "." is
    // C:\GAME folded. 7Ah: ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(o.out, R"(path 00000007 00001234 C:\TEMP
path0 00000008 00001234
path3 00000008 0000007A C:
pathw 00000007 00001234 C:\TEMP
name 00001234 00001234 C:\TEMP\ABC01234.TMP
name 00001234 00001234 C:\TEMP\00001234.TMP
name 00001234 00001234 C:\TEMP\00001234.TMP
name 9ABCDEF0 00001234 C:\TEMP\WIN9abcdef0.TMP
name 00000005 00001234 C:\TEMP\TEM00005.TMP
name 00000007 00001234 C:\TMPS\ABC00007.TMP
name 00000001 00001234 C:\GAME\ABC00001.TMP
name FFFFFFFF 00001234 C:\TMPS\Xffffffff.TMP
clock 00000001 00001234
namew 000000AB 00001234 C:\TEMP\Wid000ab.TMP
end
)");
    // The folder is named, never made, and no name becomes a file.
    EXPECT_FALSE(exists("TEMP"));
    EXPECT_FALSE(exists("GAME/ABC00001.TMP"));
}

TEST_F(K4Folders, TemporaryNamesGiveUpWhenEveryNameIsTaken) {
    // From FFFFFFFFh the number wraps to 0; 65,536 names in all are tried.
    write("FULL/ABCffffffff.TMP", "");
    for (uint32_t n = 0; n < 0xFFFF; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/FULL/ABC%05x.TMP", n);
        std::ofstream(dir + name, std::ios::binary);
    }
    const outcome_t o = run_part("full");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // 50h: ERROR_FILE_EXISTS, nothing written.
    EXPECT_EQ(o.out, "full 00000000 00000050 \nend\n");
}

TEST_F(K4Folders, DrivesAndVolumes) {
    const outcome_t o = run_part("drives");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // Drive types, free space and volume data by letter; D:'s name is the
    // disc's label. Serial numbers: letter - 5EBC0ACEh.
    EXPECT_EQ(o.out, R"(mask 0000000C 00001234
strings 00000008 00001234
bytes 433A5C00443A5C0000EE
strings 00000009 0000007A
bytes EEEE
stringsw 00000008 00001234
bytes 43003A005C00000044003A005C0000000000EEEE
type 00000002 00001234 A:\
type 00000002 00001234 b:
type 00000003 00001234 c:\
type 00000003 00001234 C:\GAME
type 00000005 00001234 D:\
type 00000005 00001234 E:\
type 00000000 00001234 F:\
type 00000000 00001234 Z:\
type 00000000 00001234 
type 00000000 00001234 1
type 00000000 00001234 (null)
typew 00000005 00001234
space 00000001 00001234 (null)
values 00000010 00000200
values 00007D00 0000FA00
space 00000001 00001234 a:\
values 00000002 00000200
values 00000168 000002D0
space 00000001 00001234 C:\
values 00000010 00000200
values 00007D00 0000FA00
space 00000001 00001234 D:\
values 00000001 00000800
values 00025800 0004B000
space 00000000 00000002 E:\
values EEEEEEEE EEEEEEEE
values EEEEEEEE EEEEEEEE
space 00000000 00000002 F:\
values EEEEEEEE EEEEEEEE
values EEEEEEEE EEEEEEEE
spacew 00000001 00001234
values 00000001 00000800
values 00025800 0004B000
volume 00000001 00001234 System
serial A143F575 000000FF
flags 03E70EFF 00000000 NTFS
volume 00000001 00001234 GAMEDISC
serial A143F576 0000006E
flags 01080005 00000000 CDFS
volume 00000001 00001234 CDROM
serial A143F577 0000006E
flags 01080005 00000000 CDFS
volume 00000001 0000007A Sys
serial A143F575 000000FF
flags 03E70EFF 00000000 NTFS
volume 00000001 00001234 
serial A143F576 0000006E
flags 01080005 00000000 CDFS
volume 00000001 00001234 
serial A143F576 0000006E
flags 01080005 00000000 CDFS
volumew 00000001 00001234 GAMEDISC
serial A143F576 00000000 CDFS
end
)");
}

TEST_F(K4Folders, VolumeInformationOfAnUnknownDriveStopsTheMachine) {
    for (const char* part : {"fatal", "nullroot"}) {
        const outcome_t o = run_part(part);
        EXPECT_EQ(o.exit_code, 125) << part;
        EXPECT_EQ(o.out, "") << part;
        EXPECT_NE(o.err.find("GetVolumeInformationA called for unsupported drive"), std::string::npos)
            << o.err;
    }
}

TEST_F(K4Folders, OpenFileSearchesAndFillsTheOfstruct) {
    const outcome_t o = run_part("open");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // The current directory is C:\, the program in C:\GAME: the program's
    // folder, then C:\, then SYSTEM32, then WINDOWS. A failed open leaves
    // the OFSTRUCT (EEh) alone; a search keeps the last error of the
    // candidates that failed before. szPathName is in Windows-1252.
    EXPECT_EQ(o.out, "read 00000001 00001234 game\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\DATA.DAT\n"
                     "tail 00000000\n"
                     "search 00000001 00001234 game\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\DATA.DAT\n"
                     "tail 00000000\n"
                     "search 00000001 00000002 root\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\ROOTSYS.DAT\n"
                     "tail 00000000\n"
                     "search 00000001 00000002 sys32\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\WINDOWS\\SYSTEM32\\SYSWIN.DAT\n"
                     "tail 00000000\n"
                     "search 00000001 00000002 win\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\WINDOWS\\ONLYWIN.DAT\n"
                     "tail 00000000\n"
                     "missing FFFFFFFF 00000002 \n"
                     "ofstruct 000000EE 000000EE\n"
                     "untouched EEEEEEEE\n"
                     "exist 00000000 00001234 \n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\DATA.DAT\n"
                     "tail 00000000\n"
                     "exist FFFFFFFF 00000002 \n"
                     "ofstruct 000000EE 000000EE\n"
                     "untouched EEEEEEEE\n"
                     "parse 00000000 00001234 \n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\SAVE.DAT\n"
                     "tail 00000000\n"
                     "delete 00000000 00001234 \n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\DEL.DAT\n"
                     "tail 00000000\n"
                     "delete FFFFFFFF 00001234 \n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\GAME\\DEL.DAT\n"
                     "tail 00000000\n"
                     "disc 00000001 00001234 disc\n"
                     "ofstruct 00000088 00000000\n"
                     "codes 00000000 00000000 D:\\DISC.TXT\n"
                     "tail 00000000\n"
                     "lower 00000001 00001234 game\n"
                     "ofstruct 00000088 00000000\n"
                     "codes 00000000 00000000 c:\\game\\data.dat\n"
                     "tail 00000000\n"
                     "intl 00000001 00001234 caf\xC3\xA9\n"
                     "ofstruct 00000088 00000001\n"
                     "codes 00000000 00000000 C:\\INTL\\CAF\xC9.TXT\n"
                     "tail 00000000\n"
                     "write 00000001 00000001\n"
                     "create 00000001 00000000\n"
                     "reopen 00000001 00001234 game\n"
                     "reopen 00000001 00000000 C:\\WINDOWS\\ONLYWIN.DAT\n"
                     "end\n");
    EXPECT_FALSE(exists("GAME/SAVE.DAT"));
    EXPECT_FALSE(exists("GAME/DEL.DAT"));
    EXPECT_EQ(read_file(dir + "/GAME/NEW.DAT"), "new");
    EXPECT_EQ(read_file(dir + "/GAME/FULL.DAT"), "");
}

// --- A disc taken out of its drive, on the dispatcher rig ----------------------------------

class K4Drives : public fault_test::fault_rig_t {
protected:
    static constexpr uint32_t return_address = 0x401234;
    static constexpr uint32_t text = 0x401400;

    void SetUp() override {
        fault_rig_t::SetUp();
        if (HasFatalFailure()) return;
        code(return_address, {0xEB, 0xFE});
    }
    uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
        return call_export("kernel32.dll", name, args, return_address);
    }
};

TEST_F(K4Drives, ADiscKeepsItsLabelAndLeavesTheMaskWhenTakenOut) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("k4-disc." + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder + "/src");
    std::ofstream(folder + "/src/A.TXT") << "a";
    const std::string image = folder + "/disc.iso";
    const std::string command =
        "genisoimage -quiet -V 'SAVED DISC' -o " + shell_quoted(image) + " " + shell_quoted(folder + "/src");
    ASSERT_EQ(std::system(command.c_str()), 0);

    ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    const uint16_t disc = drives->mount_host("D:\\", image, "", mount_read_only);
    ASSERT_NE(disc, 0xFFFF);
    // The disc's label is its volume identifier, the padding blanks gone.
    auto* image_fs = dynamic_cast<filesystem_cdrom_t*>(drives->find_filesystem(disc));
    ASSERT_NE(image_fs, nullptr);
    EXPECT_EQ(image_fs->volume_label(), "SAVED DISC");
    cpu().write_linear(text, "D:\\", 4);

    EXPECT_EQ(call("GetLogicalDrives", {}), 0x0Cu);
    drives->set_mount_flags(disc, mount_inactive, 0);
    EXPECT_EQ(call("GetLogicalDrives", {}), 0x04u);
    EXPECT_EQ(call("GetDriveTypeA", {text}), 5u);
    drives->set_mount_flags(disc, 0, mount_inactive);
    EXPECT_EQ(call("GetLogicalDrives", {}), 0x0Cu);

    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace
