// Identification and the direct start of a game folder, run as a user runs
// them: a copy of the built program with the sample descriptions and a test
// game's description in an "ifs/json" folder beside it, on fixture folders,
// ISO images (genisoimage) and ZIP archives (zip) made here. Expected CRCs
// come from zlib. Games run on SDL's dummy drivers.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../filesystem/image_tools.h"
#include "branox_program.h"

namespace fs = std::filesystem;

namespace {

const std::string program = BRANOX_PROGRAM;
const fs::path source_dir = BRANOX_SOURCE_DIR;

uLong crc_of(const std::string& bytes) {
    return crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
}

std::string hex8(uLong value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", value);
    return text;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    write_bytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// One report line of a file with its size and CRC.
std::string file_line(const std::string& name, size_t size, const std::string& crc) {
    return "    { \"name\": \"" + name + "\", \"size\": " + std::to_string(size) + ", \"crc\": \"" + crc + "\" },\n";
}
std::string remove_line(const std::string& name) {
    return "    { \"name\": \"" + name + "\", \"remove\": true },\n";
}

// The report block of one variant; the lists are ready lines.
std::string block(const std::string& variant, const std::vector<std::string>& mismatches,
                  const std::vector<std::string>& missing, const std::vector<std::string>& optional,
                  const std::vector<std::string>& extra) {
    std::string text = "\n\nComparing variant Test Quest; " + variant + "....\n";
    const auto list = [&text](const char* title, const std::vector<std::string>& lines) {
        text += "  " + std::to_string(lines.size()) + " " + title + ":\n";
        for (const auto& line : lines) text += line;
    };
    list("mismatches", mismatches);
    list("missing", missing);
    list("missing optional", optional);
    list("extra", extra);
    return text;
}

class Identify : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The game program: ends at once with code 0.
        const fs::path exe = dir / "quest.exe";
        ASSERT_TRUE(run_command("nasm -f bin -o " + quoted(exe) + " " +
                                quoted(source_dir / "tests" / "catalog" / "guest" / "quit.asm")));
        const auto bytes = read_bytes(exe);
        quest = std::string(bytes.begin(), bytes.end());
        // The CD release's level file is 3 MiB; descriptions hold the CRC of
        // its first 2 MiB.
        level1_cd.resize(3 * 1024 * 1024);
        for (size_t i = 0; i < level1_cd.size(); i++) level1_cd[i] = char((i * 7 + i / 4096) % 251);
        level1_cd_crc = hex8(crc_of(level1_cd.substr(0, 2 * 1024 * 1024)));
        ASSERT_NE(level1_cd_crc, hex8(crc_of(level1_cd)));
        prog = install_program(dir / "prog");
    }

    // A copy of the program in `folder` with the descriptions in ifs/json
    // beside it; the path of the copy.
    fs::path install_program(const fs::path& folder) {
        fs::create_directories(folder / "ifs" / "json");
        const fs::path copy = folder / "branox";
        std::error_code error;
        fs::create_hard_link(program, copy, error);
        if (error) fs::copy_file(program, copy);
        for (const char* sample : {"cga.json", "hello.json", "vga.json"})
            fs::copy_file(source_dir / "resources" / "json" / sample, folder / "ifs" / "json" / sample);
        write_file(folder / "ifs" / "json" / "quest.json", quest_description());
        write_file(folder / "ifs" / "json" / "questsetup.json", R"({
  "name": "Test Quest Setup", "configid": "test-quest-setup", "installid": "test-quest", "osenv": "dos",
  "rootpath": "C:\\", "launch": "SETUP.EXE",
  "variants": [ { "name": "Setup", "id": "setup", "installid": "floppy", "anchorfiles": [ "SETUP.EXE" ],
                  "files": [ { "name": "SETUP.EXE", "size": 1, "crc": "00000000" } ] } ] })");
        return copy;
    }

    std::string file_entry(const std::string& name, const std::string& bytes, const std::string& crc,
                           bool optional = false) const {
        return "{ \"name\": \"" + name + "\", \"size\": " + std::to_string(bytes.size()) + ", \"crc\": \"" + crc +
               "\"" + (optional ? ", \"optional\": true" : "") + " }";
    }

    // Two releases that share QUEST.EXE and DATA\LEVEL2.DAT and differ in
    // DATA\LEVEL1.DAT; the floppy one has an optional SOUND.DAT, the CD one a
    // required CD\MOVIE.DAT. Each runs the program its EXE variable names.
    std::string quest_description() const {
        return R"json({
  "name": "Test Quest", "configid": "test-quest", "machine": "pc", "osenv": "dos", "mips": 10, "ramkb": 640,
  "rootpath": "C:\\", "launch": "$(EXE)",
  "mount": [ { "vpath": "C:\\", "hostpath": "$(INSTALLPATH)" } ],
  "variants": [
    { "name": "Floppy", "id": "floppy", "vars": { "EXE": "QUEST.EXE" }, "anchorfiles": [ "QUEST.EXE" ],
      "files": [ )json" + file_entry("QUEST.EXE", quest, hex8(crc_of(quest))) + ", " +
               file_entry("DATA\\\\LEVEL1.DAT", level1_floppy, hex8(crc_of(level1_floppy))) + ", " +
               file_entry("DATA\\\\LEVEL2.DAT", level2, hex8(crc_of(level2))) + ", " +
               file_entry("SOUND.DAT", sound, hex8(crc_of(sound)), true) + R"json( ] },
    { "name": "CD", "id": "cd", "vars": { "EXE": "CDQUEST.EXE" }, "anchorfiles": [ "QUEST.EXE" ],
      "files": [ )json" + file_entry("QUEST.EXE", quest, hex8(crc_of(quest))) + ", " +
               file_entry("DATA\\\\LEVEL1.DAT", level1_cd, level1_cd_crc) + ", " +
               file_entry("DATA\\\\LEVEL2.DAT", level2, hex8(crc_of(level2))) + ", " +
               file_entry("CD\\\\MOVIE.DAT", movie, hex8(crc_of(movie))) + R"json( ] }
  ] })json";
    }

    // The floppy release's files in `folder` (SOUND.DAT only when asked).
    fs::path make_floppy(const fs::path& folder, bool with_sound = true) {
        write_file(folder / "QUEST.EXE", quest);
        write_file(folder / "DATA" / "LEVEL1.DAT", level1_floppy);
        write_file(folder / "DATA" / "LEVEL2.DAT", level2);
        if (with_sound) write_file(folder / "SOUND.DAT", sound);
        return folder;
    }
    fs::path make_cd(const fs::path& folder) {
        write_file(folder / "QUEST.EXE", quest);
        write_file(folder / "DATA" / "LEVEL1.DAT", level1_cd);
        write_file(folder / "DATA" / "LEVEL2.DAT", level2);
        write_file(folder / "CD" / "MOVIE.DAT", movie);
        return folder;
    }

    program_run_t run(const std::vector<std::string>& args) { return run_program(prog.string(), args); }

    // The report on a folder that holds the floppy release with SOUND.DAT:
    // the floppy release matches in full; against the CD release the level
    // file differs, the movie is missing and the sound file is extra.
    std::string floppy_folder_report() const {
        return block("Floppy", {}, {}, {}, {}) +
               block("CD", {file_line("DATA\\\\LEVEL1.DAT", level1_floppy.size(), hex8(crc_of(level1_floppy)))},
                     {remove_line("CD\\\\MOVIE.DAT")}, {}, {file_line("SOUND.DAT", sound.size(), hex8(crc_of(sound)))});
    }

    fs::path prog;
    std::string quest;
    const std::string level1_floppy = "level one, floppy edition\n";
    std::string level1_cd, level1_cd_crc;
    const std::string level2 = "level two\n";
    const std::string sound = "sound\n";
    const std::string movie = "movie frames\n";
};

const std::string scan_done = "Scan Complete                 \n";

TEST_F(Identify, FolderWithOneReleaseMatchesItAndReportsTheOther) {
    const fs::path game = make_floppy(dir / "game");
    const auto result = run({"-id", game.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.err.ends_with(scan_done)) << result.err;
    // No sample description has its anchor here, so none is reported.
    EXPECT_EQ(result.out, floppy_folder_report());
}

TEST_F(Identify, IsoImageWithTheGameInASubfolder) {
    // GAME\ holds the CD release and a read-me; DIRECTX\ below it is never
    // looked at.
    const fs::path tree = make_cd(dir / "tree" / "GAME");
    write_file(tree / "README.TXT", "read me\n");
    write_file(tree / "DIRECTX" / "DXSETUP.EXE", "directx\n");
    const fs::path image = dir / "quest.iso";
    ASSERT_TRUE(run_command("genisoimage -quiet -o " + quoted(image) + " " + quoted(dir / "tree")));

    const auto result = run({"-id", image.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Names are relative to GAME\. The CD release's 3 MiB level file matches
    // by the CRC of its first 2 MiB, which is also what a mismatch shows.
    const std::string readme = file_line("README.TXT", 8, hex8(crc_of("read me\n")));
    EXPECT_EQ(result.out,
              block("Floppy", {file_line("DATA\\\\LEVEL1.DAT", level1_cd.size(), level1_cd_crc)}, {},
                    {remove_line("SOUND.DAT")},
                    {readme, file_line("CD\\\\MOVIE.DAT", movie.size(), hex8(crc_of(movie)))}) +
                  block("CD", {}, {}, {}, {readme}));
}

TEST_F(Identify, TwoSourcesOfOneFileEachReleaseTakesTheCopyThatMatches) {
    // The floppy release in a folder, and a ZIP archive with the CD level
    // file and the same QUEST.EXE, mounted together; both hold GAME\, which
    // is walked and reported once.
    const fs::path game = dir / "game";
    make_floppy(game / "GAME", false);
    const fs::path other = dir / "other";
    write_file(other / "GAME" / "QUEST.EXE", quest);
    write_file(other / "GAME" / "DATA" / "LEVEL1.DAT", level1_cd);
    const fs::path archive = dir / "cd.zip";
    ASSERT_TRUE(run_command("cd " + quoted(other) + " && zip -q -X -r " + quoted(archive) + " ."));

    const auto result = run({"-id", game.string(), archive.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // QUEST.EXE is the same in both: one record, never extra. The level file
    // each release does not take is extra.
    EXPECT_EQ(result.out,
              block("Floppy", {}, {}, {remove_line("SOUND.DAT")},
                    {file_line("DATA\\\\LEVEL1.DAT", level1_cd.size(), level1_cd_crc)}) +
                  block("CD", {}, {remove_line("CD\\\\MOVIE.DAT")}, {},
                        {file_line("DATA\\\\LEVEL1.DAT", level1_floppy.size(), hex8(crc_of(level1_floppy)))}));
}

TEST_F(Identify, LinksBackIntoTheFolderAreWalkedOnce) {
    const fs::path game = make_floppy(dir / "game");
    fs::create_directory_symlink(".", game / "SELF");
    fs::create_directory_symlink("..", game / "DATA" / "BACK");
    // A walk that followed the links would never end.
    const auto result = run_program("timeout", {"60", prog.string(), "-id", game.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Nothing is seen twice: the report is that of the folder alone.
    EXPECT_EQ(result.out, floppy_folder_report());
}

TEST_F(Identify, FileInAnotherSubfolderIsMatchedByName) {
    const fs::path game = make_floppy(dir / "game");
    fs::create_directories(game / "MOVED");
    fs::rename(game / "DATA" / "LEVEL2.DAT", game / "MOVED" / "LEVEL2.DAT");
    const auto result = run({"-id", game.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(block("Floppy", {}, {}, {}, {}))) << result.out;
}

TEST_F(Identify, BadPathsAndImagesEndWithAnError) {
    write_file(work / "notes.txt", "just text\n");
    write_file(work / "bad.iso", std::string(40000, 'x'));
    write_file(work / "bad.zip", "PK\x05\x06 broken");
    struct case_t {
        std::string path;
        std::string err; // the whole message, or its start when it ends in '*'
    } cases[] = {
        {"nope", "Path 'nope' doesn't exist\n"},
        {"notes.txt", "notes.txt is not a recognized image file or directory\n"},
        {"bad.iso", "Error: *"},
        {"bad.zip", "Error: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = run({"-id", c.path});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        if (c.err.back() == '*')
            EXPECT_TRUE(result.err.starts_with(c.err.substr(0, c.err.size() - 1))) << result.err;
        else
            EXPECT_EQ(result.err, c.err);
    }
}

// Mode 1: a folder on the command line.
TEST_F(Identify, DirectStartFailuresSayWhy) {
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    const fs::path setup = dir / "setup";
    write_file(setup / "SETUP.EXE", "s");
    // Both releases are incomplete: the floppy one lacks one file, the CD
    // one two; only the nearest is offered.
    const fs::path partial = dir / "partial";
    write_file(partial / "QUEST.EXE", quest);
    write_file(partial / "DATA" / "LEVEL1.DAT", level1_floppy);
    struct case_t {
        fs::path folder;
        std::string out, err;
    } cases[] = {
        {empty, "", "No matching games found in " + empty.string() + "\n"},
        // Installers are never started this way.
        {setup, "", "No matching games found in " + setup.string() + "\n"},
        {partial,
         "Potential match of Test Quest; Floppy, but missing these files:\n   " +
             (partial / "DATA" / "LEVEL2.DAT").string() + "\n\n",
         "Required files missing in path " + partial.string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const auto result = run({c.folder.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // A relative path is reported made absolute.
    const auto result = run_program(prog.string(), {"empty"}, dir);
    EXPECT_EQ(result.err, "No matching games found in " + empty.string() + "\n");
}

TEST_F(Identify, DirectStartRunsTheReleaseTheFilesBelongTo) {
    // The floppy release runs QUEST.EXE, which ends at once; the CD release
    // names CDQUEST.EXE, which no folder holds, so its start fails naming it.
    const fs::path floppy = make_floppy(dir / "floppy", false);
    const fs::path cd = make_cd(dir / "cd");
    // The CD folder's level file is 3 MiB: only the CRC of its first 2 MiB
    // tells the CD release. Both releases complete, with a level file of
    // neither: the earlier wins.
    const fs::path neither = make_cd(dir / "neither");
    write_file(neither / "DATA" / "LEVEL1.DAT", "level one, some other edition\n");
    struct case_t {
        fs::path folder;
        bool cd_chosen;
    } cases[] = {{floppy, false}, {cd, true}, {neither, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const auto result = run({c.folder.string(), (dir / "empty-second").string()});
        if (c.cd_chosen) {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_NE(result.err.find("CDQUEST.EXE"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err.find("CDQUEST.EXE"), std::string::npos) << result.err;
        }
        // The machine may log to standard output; no report comes.
        EXPECT_EQ(result.out.find("Potential match"), std::string::npos) << result.out;
    }
}

// A disc image given like a folder: the game on it runs from the image (a
// game description would be read as JSON).
TEST_F(Identify, DirectStartRunsTheGameOfADiscImage) {
    const fs::path tree = make_floppy(dir / "disc", false);
    const fs::path image = dir / "quest.iso";
    ASSERT_TRUE(run_command("genisoimage -quiet -o " + quoted(image) + " " + quoted(tree)));
    const auto result = run({image.string(), (dir / "empty-second").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("JSON"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Potential match"), std::string::npos) << result.out;
}

// Mode 2: the program inside a game folder, started without arguments.
TEST_F(Identify, ProgramInsideAGameFolderRunsIt) {
    const fs::path game = make_floppy(dir / "game");
    const fs::path copy = install_program(game);
    auto result = run_program(copy.string(), {});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find("Usage:"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("Error"), std::string::npos) << result.err;

    // Incomplete: the nearest match is reported and the program goes on as
    // if started anywhere else, to the game manager (on SDL's dummy driver
    // here, stopped after six seconds: it waits for the player).
    fs::remove(game / "DATA" / "LEVEL2.DAT");
    result = run_program("/usr/bin/env", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout", "6",
                                          copy.string()});
    EXPECT_EQ(result.exit_code, 124) << "the game manager was still open: " << result.err;
    const std::string report = "Potential match of Test Quest; Floppy, but missing these files:\n   " +
                               (game / "DATA" / "LEVEL2.DAT").string() + "\n\n";
    EXPECT_TRUE(result.out.starts_with(report)) << result.out;
    EXPECT_EQ(result.out.find("Usage: branox"), std::string::npos) << result.out;
}

} // namespace

#endif // BRANOX_PROGRAM
