// The program's console modes, run as a user runs them: the built program on
// fixture folders, FAT images, ZIP archives and ISO images made here with
// Debian tools (mtools, zip, genisoimage), with TZ=UTC. Expected checksums
// come from zlib.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../filesystem/image_tools.h"
#include "branox_program.h"

namespace fs = std::filesystem;

namespace {

// The path of the built program under test; the whole file compiles only when the build defines
// BRANOX_PROGRAM.
const std::string program = BRANOX_PROGRAM;

// The fixed time of every fixture file and folder: 2001-02-03 04:05:06 UTC.
constexpr const char* fixture_stamp = "2001-02-03 04:05:06 UTC";
// The way the listings print fixture_stamp. tree_listing compares it literally with the times the
// tools stored, so it must name the same instant as fixture_stamp, in month/day/two-digit-year
// order.
constexpr const char* fixture_time = "02/03/01 04:05:06";

// Formats the zlib CRC-32 of the bytes as eight zero-padded lowercase hex digits, the form
// -dirjson prints. The CRC starts from 0, zlib's initial value, and the buffer leaves room for the
// terminating NUL.
std::string crc_text(const std::string& bytes) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

// Missing parent folders are created first, so a fixture can name a deep path in one call. Bytes
// pass through unchanged, embedded NULs included, which NUL.TXT relies on.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    write_bytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// '#' in the expected line matches any one character.
bool line_matches(const std::string& expected, const std::string& actual) {
    // Lines of different length never match, so each '#' stands for exactly one character and
    // cannot absorb a longer or shorter field.
    if (expected.size() != actual.size()) return false;
    for (size_t i = 0; i < expected.size(); i++)
        if (expected[i] != '#' && expected[i] != actual[i]) return false;
    return true;
}

void expect_lines(const std::vector<std::string>& expected, const std::string& output) {
    const auto actual = text_lines(output);
    // ASSERT stops on a line-count mismatch before the loop could index past the shorter list. A
    // failing line is then reported with its index and both texts.
    ASSERT_EQ(actual.size(), expected.size()) << output;
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(line_matches(expected[i], actual[i])) << "line " << i << ": expected '" << expected[i]
                                                          << "', got '" << actual[i] << "'";
}

// Files and folders below a host folder, as sorted relative paths (folders
// end in '/').
std::vector<std::string> tree_of(const fs::path& root) {
    // The directory iterator's order is unspecified, so names are sorted afterwards. The '/'
    // suffix keeps an empty folder distinct from a file of the same name.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Program : public ProgramFolder {
protected:
    // The fixture tree: A\ONE.TXT, A\C (empty), B\TWO.BIN, EMPTY.DAT.
    fs::path make_tree() {
        // Every make_* helper rebuilds this same tree under dir, so a test that makes several
        // images rewrites the files and their times before each one.
        const fs::path tree = dir / "tree";
        write_file(tree / "A" / "ONE.TXT", one);
        fs::create_directories(tree / "A" / "C");
        write_file(tree / "B" / "TWO.BIN", two);
        write_file(tree / "EMPTY.DAT", "");
        // The touch runs after all writes because writing ONE.TXT or creating C changes the parent
        // folder's time. The '.' also pins the tree folder itself.
        EXPECT_TRUE(run_command("cd " + quoted(tree) + " && TZ=UTC touch -d '" + fixture_stamp +
                                "' A/ONE.TXT A/C B/TWO.BIN EMPTY.DAT A B ."));
        return tree;
    }
    fs::path make_fat() {
        const fs::path tree = make_tree(), image = dir / "floppy.img";
        // -C creates a new image of 1440 one-KiB blocks labelled TESTDISK. The label is why FAT
        // listings carry a <LABEL> line.
        EXPECT_TRUE(run_command("mkfs.fat -C -n TESTDISK " + quoted(image) + " 1440"));
        const std::string i = "TZ=UTC mmd -i " + quoted(image) + " ";
        // mcopy -m keeps each host file's modification time, so files in the image show
        // fixture_time. Folders made by mmd get the current time, which tree_listing masks with
        // '#' when label is set.
        const std::string c = "TZ=UTC mcopy -m -i " + quoted(image) + " ";
        EXPECT_TRUE(run_command(i + "::/A ::/A/C ::/B"));
        EXPECT_TRUE(run_command(c + quoted(tree / "A" / "ONE.TXT") + " ::/A/ONE.TXT"));
        EXPECT_TRUE(run_command(c + quoted(tree / "B" / "TWO.BIN") + " ::/B/TWO.BIN"));
        EXPECT_TRUE(run_command(c + quoted(tree / "EMPTY.DAT") + " ::/EMPTY.DAT"));
        return image;
    }
    fs::path make_zip() {
        const fs::path tree = make_tree(), archive = dir / "tree.zip";
        // The archive is made from inside the tree so members are stored as relative names such as
        // A/ONE.TXT. -X leaves out extra file attributes.
        EXPECT_TRUE(run_command("cd " + quoted(tree) + " && TZ=UTC zip -q -X -r " + quoted(archive) + " ."));
        return archive;
    }
    fs::path make_iso() {
        const fs::path tree = make_tree(), image = dir / "tree.iso";
        // The ISO is built straight from the touched tree, so its folders as well as its files
        // carry fixture_time, unlike FAT.
        EXPECT_TRUE(run_command("TZ=UTC genisoimage -quiet -o " + quoted(image) + " " + quoted(tree)));
        return image;
    }

    // ONE.TXT holds 6 bytes and TWO.BIN holds 1, the sizes that the listing and the JSON lines
    // expect.
    const std::string one = "hello\n";
    const std::string two = "x";
};

// The listing of the fixture tree, in the order of an image that keeps its
// entries in name or creation order; '#' marks times the tools choose.
std::vector<std::string> tree_listing(bool label) {
    const std::string t = fixture_time;
    // Lines come breadth first: the root's entries, then \A, then \B, and last the empty \A\C,
    // each block preceded by a blank line. With label set, the FAT label line is added and folder
    // times become '#'.
    std::vector<std::string> lines = {"", "Directory \\"};
    if (label) lines.push_back("     <LABEL> ##/##/## ##:##:## TESTDISK");
    const std::string dir_time = label ? "##/##/## ##:##:##" : t;
    for (const std::string& line :
         {"       <DIR> " + dir_time + " A", "       <DIR> " + dir_time + " B", "           0 " + t + " EMPTY.DAT",
          std::string(), std::string("Directory \\A"), "       <DIR> " + dir_time + " C",
          "           6 " + t + " ONE.TXT", std::string(), std::string("Directory \\B"),
          "           1 " + t + " TWO.BIN", std::string(), std::string("Directory \\A\\C")})
        lines.push_back(line);
    return lines;
}

TEST_F(Program, DirListsFatZipAndIsoBreadthFirst) {
    struct image_case_t {
        const char* kind;
        fs::path image;
        bool label;
    };
    // All three images are built before the loop, each from a freshly rewritten tree.
    const image_case_t cases[] = {{"fat", make_fat(), true}, {"zip", make_zip(), false}, {"iso", make_iso(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Apart from '#' positions, stdout must match the listing exactly, and stderr must stay
        // empty.
        const auto result = run_program(program, {"-dir", c.image.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expect_lines(tree_listing(c.label), result.out);
    }
}

TEST_F(Program, DirOfAHostFolderListsEveryFolderOnce) {
    const fs::path tree = make_tree();
    const auto result = run_program(program, {"-dir", tree.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A host folder lists in the host's order: compare each folder's lines as
    // a set, and the folders in walking order.
    auto expected = tree_listing(false);
    // The size check on headings[3] relies on "Directory \A" and "Directory \B" being two
    // characters shorter than "Directory \A\C". Only a depth-two folder can therefore come fourth,
    // which proves the walk is breadth first.
    auto actual = text_lines(result.out);
    ASSERT_EQ(actual.size(), expected.size()) << result.out;
    std::vector<std::string> headings;
    for (const auto& line : actual)
        if (line.starts_with("Directory")) headings.push_back(line);
    ASSERT_EQ(headings.size(), 4u);
    EXPECT_EQ(headings[0], "Directory \\");
    EXPECT_EQ(headings[3].size(), std::string("Directory \\A\\C").size());
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

// Links back to the folder itself and to a parent: each host folder is
// walked once, so the walks end (under `timeout`, a regression fails rather
// than hangs) with every file once.
TEST_F(Program, LinksBackIntoAHostFolderAreWalkedOnce) {
    const fs::path tree = make_tree();
    // SELF points at the tree itself and A\BACK at A's parent, which is also the tree, so each
    // link forms a cycle.
    fs::create_directory_symlink(".", tree / "SELF");
    fs::create_directory_symlink("..", tree / "A" / "BACK");

    // timeout ends a looping walk after 60 seconds with a nonzero exit code, and the ASSERT then
    // fails.
    const auto listing = run_program("timeout", {"60", program, "-dir", tree.string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    std::vector<std::string> headings, files;
    int links = 0;
    for (const auto& line : text_lines(listing.out)) {
        if (line.starts_with("Directory")) headings.push_back(line);
        // Three file lines are expected: ONE.TXT, TWO.BIN and EMPTY.DAT. A walk through SELF or
        // BACK would list them again.
        if (line.ends_with(".TXT") || line.ends_with(".BIN") || line.ends_with(".DAT")) files.push_back(line);
        // The links are listed as folders; they are not entered.
        if (line.starts_with("       <DIR> ") && (line.ends_with(" SELF") || line.ends_with(" BACK"))) links++;
    }
    std::sort(headings.begin(), headings.end());
    EXPECT_EQ(headings, (std::vector<std::string>{"Directory \\", "Directory \\A", "Directory \\A\\C",
                                                  "Directory \\B"}));
    EXPECT_EQ(files.size(), 3u) << listing.out;
    EXPECT_EQ(links, 2) << listing.out;

    const auto json = run_program("timeout", {"60", program, "-dirjson", tree.string()});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // The output must be exactly these two lines, so EMPTY.DAT is absent and no other line is
    // printed. The backslash in each name is escaped as \\.
    expect_lines({"    { \"name\": \"A\\\\ONE.TXT\", \"size\": 6, \"crc\": \"" + crc_text(one) + "\" },",
                  "    { \"name\": \"B\\\\TWO.BIN\", \"size\": 1, \"crc\": \"" + crc_text(two) + "\" },"},
                 json.out);

    const fs::path target = work / "out";
    const auto extracted = run_program("timeout", {"60", program, "-extractall", target.string(), tree.string()});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    // The copied tree holds neither link and no EMPTY.DAT.
    EXPECT_EQ(tree_of(target), (std::vector<std::string>{"A/", "A/C/", "A/ONE.TXT", "B/", "B/TWO.BIN"}));
}

TEST_F(Program, DirjsonPrintsSortedFilesWithTheirCrc) {
    const std::vector<std::string> expected = {
        "    { \"name\": \"A\\\\ONE.TXT\", \"size\": 6, \"crc\": \"" + crc_text(one) + "\" },",
        "    { \"name\": \"B\\\\TWO.BIN\", \"size\": 1, \"crc\": \"" + crc_text(two) + "\" },"};
    // The three images and the host tree they were made from must all give the same two JSON
    // lines. dir / "tree" exists because every make_* call rewrote it.
    for (const fs::path& image : {make_fat(), make_zip(), make_iso(), dir / "tree"}) {
        SCOPED_TRACE(image.string());
        const auto result = run_program(program, {"-dirjson", image.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        expect_lines(expected, result.out);
    }
}

TEST_F(Program, DirjsonEscapesQuotesInNames) {
    const fs::path folder = dir / "quotes";
    write_file(folder / "say \"hi\".txt", "q");
    const fs::path archive = dir / "quotes.zip";
    // The single quotes pass the name with its double quotes to zip as one shell argument.
    ASSERT_TRUE(run_command("cd " + quoted(folder) + " && zip -q -X " + quoted(archive) + " 'say \"hi\".txt'"));
    // Each double quote in the name is printed as \" inside the JSON string.
    const std::string expected = "    { \"name\": \"say \\\"hi\\\".txt\", \"size\": 1, \"crc\": \"" + crc_text("q") + "\" },";
    for (const fs::path& source : {folder, archive}) {
        const auto result = run_program(program, {"-dirjson", source.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        expect_lines({expected}, result.out);
    }
}

TEST_F(Program, TypePrintsUpToTheFirstNul) {
    const fs::path tree = make_tree();
    // The length argument keeps all 5 bytes, with a NUL at index 2.
    write_file(tree / "NUL.TXT", std::string("ab\0cd", 5));
    struct type_case_t {
        std::string file;
        int exit_code;
        std::string out, err;
    };
    // -type prints the file followed by a newline, hence "hello\n\n". A lowercase name with '/'
    // and a C: prefix finds the same file. Output stops at the NUL. An empty file fails exactly
    // like a missing one.
    const type_case_t cases[] = {
        {"A\\ONE.TXT", 0, "hello\n\n", ""},
        {"c:/a/one.txt", 0, "hello\n\n", ""},
        {"NUL.TXT", 0, "ab\n", ""},
        {"EMPTY.DAT", 1, "", "Unable to open file 'EMPTY.DAT'\n"},
        {"NOPE.TXT", 1, "", "Unable to open file 'NOPE.TXT'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = run_program(program, {"-type", c.file, tree.string()});
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(Program, ExtractWritesTheFileIntoTheCurrentFolder) {
    const fs::path archive = make_zip();
    // The member's folder is dropped, and only ONE.TXT lands in work, as the tree_of check
    // confirms.
    auto result = run_program(program, {"-extract", "A\\ONE.TXT", archive.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_text(work / "ONE.TXT"), one);
    EXPECT_EQ(tree_of(work), std::vector<std::string>{"ONE.TXT"});

    // A missing member gives exit code 1 and an error that quotes the path as given.
    result = run_program(program, {"-extract", "B\\NOPE.BIN", archive.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Unable to open file 'B\\NOPE.BIN'\n");
}

TEST_F(Program, ExtractallCopiesTheTreeOfEveryKind) {
    for (const fs::path& image : {make_fat(), make_zip(), make_iso(), dir / "tree"}) {
        SCOPED_TRACE(image.string());
        // Each image gets its own target, named after the image file (floppy.img, tree.zip,
        // tree.iso, tree).
        const fs::path target = work / ("out-" + image.filename().string());
        // A file already there is overwritten; one the image lacks stays.
        write_file(target / "A" / "ONE.TXT", "old contents");
        // KEEP.ME must survive with its own contents, so -extractall does not clear the target
        // first.
        write_file(target / "KEEP.ME", "mine");
        const auto result = run_program(program, {"-extractall", target.string(), image.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // Empty folders come along; empty files do not.
        EXPECT_EQ(tree_of(target), (std::vector<std::string>{"A/", "A/C/", "A/ONE.TXT", "B/", "B/TWO.BIN", "KEEP.ME"}));
        EXPECT_EQ(read_text(target / "A" / "ONE.TXT"), one);
        EXPECT_EQ(read_text(target / "B" / "TWO.BIN"), two);
        EXPECT_EQ(read_text(target / "KEEP.ME"), "mine");
    }
}

// An ISO whose folder "QQ" is renamed ".." and whose file "ZZ" inside it is
// renamed "..". Walked as a folder, "C:\.." is the root again: a naive join
// would write GOOD.TXT into every folder above the target.
TEST_F(Program, ExtractallRefusesDotDotNamesOfAnIso) {
    const fs::path source = dir / "crafted";
    write_file(source / "QQ" / "ZZ", "escaped\n");
    write_file(source / "GOOD.TXT", "ok\n");
    const fs::path image = dir / "crafted.iso";
    ASSERT_TRUE(run_command("genisoimage -quiet -o " + quoted(image) + " " + quoted(source)));
    // "ZZ.;1" (length 5) becomes "..;1" plus a NUL pad, so the record keeps its 6 bytes and
    // nothing after it moves. Each replacement must hit exactly one place.
    auto bytes = read_bytes(image);
    // Directory records: the name's length byte, then the name.
    ASSERT_EQ(replace_all_bytes(bytes, std::string("\x05ZZ.;1", 6), std::string("\x04..;1\0", 6)), 1);
    // Folder records carry no ";1" suffix, so "QQ" keeps its length byte of 2 as "..".
    ASSERT_EQ(replace_all_bytes(bytes, std::string("\x02QQ", 3), std::string("\x02..", 3)), 1);
    write_bytes(image, bytes);

    const fs::path target = work / "x" / "t";
    const auto result = run_program(program, {"-extractall", target.string(), image.string()});
    // The run fails with exit code 1 yet still extracts GOOD.TXT into the target. Nothing appears
    // above x/t in work, and the source folder is unchanged.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Not extracted: 'C:\\..'"), std::string::npos) << result.err;
    EXPECT_EQ(tree_of(work), (std::vector<std::string>{"x/", "x/t/", "x/t/GOOD.TXT"}));
    EXPECT_EQ(tree_of(dir / "crafted"), (std::vector<std::string>{"GOOD.TXT", "QQ/", "QQ/ZZ"}));

    // The listing shows the folder but does not walk into it (which would
    // come back to the root for ever).
    const auto listing = run_program(program, {"-dir", image.string()});
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    // The root block is the whole listing: no heading follows for the ".." folder, and GOOD.TXT
    // shows its 3 bytes.
    expect_lines({"", "Directory \\", "       <DIR> ##/##/## ##:##:## ..", "           3 ##/##/## ##:##:## GOOD.TXT"},
                 listing.out);
}

// A ZIP whose members climb out with "..": nothing lands outside the target.
TEST_F(Program, ExtractallKeepsZipMembersInsideTheTarget) {
    const fs::path source = dir / "zipsrc";
    write_file(source / "xx" / "evil.txt", "1");
    write_file(source / "yy" / "zz" / "evil2.txt", "2");
    write_file(source / "good.txt", "3");
    const fs::path archive = dir / "crafted.zip";
    ASSERT_TRUE(run_command("cd " + quoted(source) + " && zip -q -X -D " + quoted(archive) +
                            " xx/evil.txt yy/zz/evil2.txt good.txt"));
    auto bytes = read_bytes(archive);
    // Each name appears twice in a ZIP, in the local header and in the central directory. Each
    // replacement is the same length as the original (11 and 15 bytes), so no offset shifts. -D
    // leaves out folder entries that would carry xx or yy.
    ASSERT_EQ(replace_all_bytes(bytes, "xx/evil.txt", "../evil.txt"), 2);
    ASSERT_EQ(replace_all_bytes(bytes, "yy/zz/evil2.txt", "../../evil2.txt"), 2);
    write_bytes(archive, bytes);

    const fs::path target = work / "x" / "t";
    const auto result = run_program(program, {"-extractall", target.string(), archive.string()});
    // Unlike the ISO case, this run exits 0: the climbing members are simply left out, and neither
    // lands in work or in dir.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(tree_of(work), (std::vector<std::string>{"x/", "x/t/", "x/t/good.txt"}));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil2.txt"));
}

TEST_F(Program, BadPathsAndUnknownOptionsFail) {
    // A file that is neither a folder, an image nor an archive is named, not
    // left out of the listing without a word.
    write_file(work / "notes.txt", "just text\n");
    struct failure_case_t {
        std::vector<std::string> args;
        std::string err;
    };
    // notes.txt and out are relative names; the checks below look for out under work.
    const std::string unknown = "notes.txt is not a recognized image file or directory\n";
    // Every mode gives the same unrecognized-file message. An unknown option is rejected even
    // where a path is expected, and stdout stays empty in every case.
    const failure_case_t cases[] = {
        {{"-dir", "nope"}, "Path 'nope' doesn't exist\n"},
        {{"-dir", "notes.txt"}, unknown},
        {{"-dirjson", "notes.txt"}, unknown},
        {{"-extractall", "out", "notes.txt"}, unknown},
        {{"-type", "notes.txt", "notes.txt"}, unknown},
        {{"-extract", "notes.txt", "notes.txt"}, unknown},
        {{"-type", "a.txt", "nope"}, "Path 'nope' doesn't exist\n"},
        {{"-bogus"}, "Error: Unknown command line option '-bogus'\n"},
        {{"-dir", "-mips"}, "Error: Unknown command line option '-mips'\n"},
    };
    for (const auto& c : cases) {
        // The trace shows the mode and the last argument, which tells the cases apart.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto result = run_program(program, c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // A failed -extractall does not create its target folder.
    EXPECT_FALSE(fs::exists(work / "out"));
}

TEST_F(Program, ResourceArchiveMountedTwiceStaysReadable) {
    // The test reads ":ifs" as the program's resource archive. Mounted twice, json\hello.json must
    // still print, followed by the added newline.
    const std::string description = read_text(fs::path(BRANOX_SOURCE_DIR) / "resources" / "json" / "hello.json");
    auto result = run_program(program, {"-type", "json\\hello.json", ":ifs", ":ifs"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, description + "\n");

    result = run_program(program, {"-dir", ":ifs", ":ifs"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto lines = text_lines(result.out);
    // Both the \json heading and hello.json appear exactly once, so the second mount adds no
    // duplicates.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Directory \\json"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" hello.json"); }), 1);
}

TEST_F(Program, HelpPrintsUsageAndTheCatalogue) {
    const auto result = run_program(program, {"-help"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // -help prints the usage line and a catalogue of samples, each with its id and name.
    EXPECT_NE(result.out.find("Usage: branox"), std::string::npos);
    EXPECT_NE(result.out.find("sample-hello"), std::string::npos);
    EXPECT_NE(result.out.find("BRANOX sample: Hello (DOS text)"), std::string::npos);
}

TEST_F(Program, IfsFolderBesideTheProgramComesBeforeTheArchive) {
    // A copy of the program with an "ifs" folder beside it.
    const fs::path folder = dir / "prog";
    fs::create_directories(folder / "ifs" / "json");
    fs::copy_file(program, folder / "branox");
    std::string hello = read_text(fs::path(BRANOX_SOURCE_DIR) / "resources" / "json" / "hello.json");
    const std::string old_name = "BRANOX sample: Hello (DOS text)";
    std::string renamed = hello;
    renamed.replace(renamed.find(old_name), old_name.size(), "Hello from the ifs folder");
    write_file(folder / "ifs" / "json" / "hello.json", renamed);
    std::string extra = hello;
    // 14 is the length of "sample-hello" with its two quotes, so only the id changes and the rest
    // of the description stays.
    extra.replace(extra.find("\"sample-hello\""), 14, "\"sample-extra\"");
    write_file(folder / "ifs" / "json" / "extra.json", extra);

    const auto result = run_program((folder / "branox").string(), {"-help"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The folder's hello.json hides the archive's file of the same name.
    EXPECT_NE(result.out.find("sample-hello             Hello from the ifs folder\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("sample-hello             " + old_name), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("sample-extra"), std::string::npos);
    // sample-vga comes only from the archive, so the folder adds to the archive rather than
    // replacing it.
    EXPECT_NE(result.out.find("sample-vga"), std::string::npos);
}

TEST_F(Program, MalformedConfigStopsBeforeAnythingRuns) {
    const fs::path config = home / "config" / "branox" / "config.json";
    // The settings file is truncated JSON; the run must fail before any window or mode starts and
    // must not rewrite the file.
    write_file(config, "{ \"global\": ");
    const auto result = run_program(program, {});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
    EXPECT_EQ(read_text(config), "{ \"global\": ");
}

TEST_F(Program, VersionPrintsTheBannerAndTheCheckResult) {
    auto result = run_program(program, {"-version"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    auto lines = text_lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_TRUE(lines[1].starts_with("Linux x64 0.1 (Dec 14 2026) / SDL 2.")) << lines[1];
    EXPECT_EQ(lines[2], "");
    // Without an update address, the fourth line says the check is off.
    EXPECT_EQ(lines[3], "The update check is off (no \"updateurl\" setting).");

    // With an address the check runs, over the transport that sends nothing.
    const fs::path config = home / "config" / "branox" / "config.json";
    const std::string settings =
        "{ \"global\": { \"version\": \"4\", \"updateurl\": \"http://updates.invalid/branox/version.txt\" } }";
    write_file(config, settings);
    // -option changes a setting for this run only: the settings file must come back byte for byte.
    result = run_program(program, {"-version", "-option", "window/fullscreen=true"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    lines = text_lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[3], "Error 503 fetching version information.");
    EXPECT_NE(result.err.find("Done"), std::string::npos);
    // A console mode leaves the settings file as it was.
    EXPECT_EQ(read_text(config), settings);
}

// Starting a game from the command line, on SDL's dummy drivers: what each
// kind of argument leads to. A machine that cannot run its launch text ends
// the run with "Error: " and its message after the window was opened.
TEST_F(Program, StartingAGameReportsWhatStopsIt) {
    // SDL's dummy drivers let windows and audio open without a display or sound device. setenv
    // lasts for the rest of the test process.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path broken = work / "broken.json";
    std::ofstream(broken) << "{ \"name\": ";
    const std::filesystem::path bios = work / "bios.json";
    // GAME.EXE is named as the launch and marked optional but never created, so the machine is
    // built and then fails at launch.
    std::ofstream(bios) << R"({ "name": "Window test", "configid": "window-test", "osenv": "bios", "mips": 1,
                               "ramkb": 640, "launch": "GAME.EXE",
                               "variants": [ { "name": "Test", "id": "test", "anchorfiles": [ "GAME.EXE" ],
                                              "files": [ { "name": "GAME.EXE", "optional": true } ] } ] })";
    // The cases cover a folder with no matching description, a missing path, truncated JSON, a
    // sample given a missing folder, and the BIOS description that fails at launch.
    struct case_t {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{dir.string()}, "No matching games found in"},
        {{(work / "no-such-game").string()}, "doesn't exist"},
        {{broken.string()}, "Error loading"},
        {{"sample-cga", (work / "missing-folder").string()}, "must be a directory"},
        {{bios.string()}, "Error: "},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto result = run_program(program, c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
        // Neither message may appear in any case, so each run must fail for its expected reason
        // alone.
        EXPECT_EQ(result.err.find("not available"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Failed to create"), std::string::npos) << result.err;
    }
    // The description's machine was built and reached its launch.
    const auto result = run_program(program, {bios.string()});
    // The launch error names the file the machine tried to start.
    EXPECT_NE(result.err.find("GAME.EXE"), std::string::npos) << result.err;
}

// A description whose program is not on its drives: DOS and Windows
// machines both name the file they looked for, with its drive.
TEST_F(Program, MissingProgramIsNamedWithItsDrive) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path drive = work / "drive";
    // The drive has a GAMES folder but no PLAY.EXE.
    std::filesystem::create_directories(drive / "GAMES");
    for (const char* osenv : {"dos", "win32"}) {
        SCOPED_TRACE(osenv);
        const std::filesystem::path description = work / (std::string(osenv) + ".json");
        std::ofstream(description) << R"({ "name": "Missing test", "configid": "missing-test", "osenv": ")"
                                   << osenv << R"(", "mips": 1, "ramkb": 640, "rootpath": "C:\\GAMES",
                                      "launch": "PLAY.EXE",
                                      "mount": [ { "vpath": "C:\\", "hostpath": ")"
                                   << drive.string() << R"(", "writable": true } ],
                                      "variants": [ { "name": "Test", "id": "test", "anchorfiles": [ "PLAY.EXE" ],
                                                     "files": [ { "name": "PLAY.EXE", "optional": true } ] } ] })";
        const auto result = run_program(program, {description.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("Error: Failed to open EXE file C:\\GAMES\\PLAY.EXE\n"), std::string::npos)
            << result.err;
    }
}

} // namespace

#endif // BRANOX_PROGRAM
