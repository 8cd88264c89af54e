// The FM Towns program launch: RUN386.EXE beside the program, in its parent
// folder, one level above the host folder (mounted read-only as "__LAUNCH"),
// or missing; run headless through dos-run --fmtowns with a stand-in extender
// of our own that prints its command tail and some port readings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "filesystem/filesystem.h"
#include "machine/fmtowns.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

using machine_test::fmtowns_rig_t;

// The stand-in's lines after its name and tail: the DOS version and the port
// answers it prints (see fmtowns_run386.asm).
const std::string port_lines = "dos=0A03\np31=0101\npad=7F7F\ncmos=3000\ncrtc=12AB\ncmosrw=AA55\n";

// Assembles the stand-in extender, printing `which` first, to `path`.
void put_extender(const std::string& path, const std::string& which) {
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
    const std::string made = machine_test::assemble_file(folder + "fmtowns_run386.asm", "fmtowns_run386",
                                                         "-I" + folder + " -DWHICH='\"" + which + "\"'");
    ASSERT_FALSE(made.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::rename(made, path);
}

void put_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FmTownsLaunch : public ::testing::Test {
protected:
    void SetUp() override { dir = machine_test::dos_scratch_dir(); }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string dir;
};

machine_test::command_outcome_t dos_run(const std::string& arguments, const std::string& messages_file) {
    return machine_test::run_command(std::string(DOS_RUN) + " --fmtowns " + arguments + " 2>" +
                                     messages_file);
}

TEST_F(FmTownsLaunch, ExtenderBesideInTheParentOrAboveTheHostFolder) {
    struct launch_case_t {
        const char* name;
        std::vector<std::pair<std::string, std::string>> extenders; // path under dir, name it prints
        const char* mounted;                                        // host folder under dir that is C:
        const char* command;                                        // PROGRAM ARGS
        std::string out;
    };
    const launch_case_t cases[] = {
        {"beside the program wins",
         {{"GAME/RUN386.EXE", "beside"}, {"RUN386.EXE", "parent"}},
         "",
         "'GAME\\GAME.EXP' one two",
         "beside\ntail=[GAME\\GAME.EXP one two]\n" + port_lines},
        {"in the parent folder",
         {{"RUN386.EXE", "parent"}},
         "",
         "'GAME\\GAME.EXP' -x",
         "parent\ntail=[GAME\\GAME.EXP -x]\n" + port_lines},
        {"above the host folder",
         {{"top/RUN386.EXE", "above"}},
         "top/game",
         "GAME.EXP",
         "above\ntail=[GAME.EXP ]\n" + port_lines},
    };
    for (const launch_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        for (const auto& [path, which] : c.extenders)
            put_extender(dir + "/" + path, which);
        const std::string c_drive = dir + "/" + c.mounted;
        put_file(c_drive + (std::string(c.mounted).empty() ? "/GAME/GAME.EXP" : "/GAME.EXP"),
                 "not run by the stand-in");
        const machine_test::command_outcome_t o = dos_run(c_drive + " " + c.command, dir + "/messages.txt");
        EXPECT_EQ(o.exit_code, 0) << read_text(dir + "/messages.txt");
        EXPECT_EQ(o.out, c.out);
    }
}

TEST_F(FmTownsLaunch, MissingExtenderIsNamed) {
    // The host folder lies inside `dir`, so the folder above it is ours too.
    put_file(dir + "/inner/GAME/GAME.EXP", "x");
    const machine_test::command_outcome_t o = dos_run(dir + "/inner 'GAME\\GAME.EXP'", dir + "/messages.txt");
    EXPECT_EQ(o.exit_code, 126);
    EXPECT_NE(read_text(dir + "/messages.txt")
                  .find("The game's DOS extender (RUN386.EXE) was not found in the game's folder C:\\GAME\\"),
              std::string::npos)
        << read_text(dir + "/messages.txt");
    fmtowns_rig_t rig(true, "");
    put_file(rig.dir + "/GAME/GAME.EXP", "x");
    try {
        rig.machine->start_program("C:\\GAME\\GAME.EXP", "");
        ADD_FAILURE() << "the launch did not fail";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The game's DOS extender (RUN386.EXE) was not found in the game's folder C:\\GAME\\");
    }
}

// What a Towns program writes through DOS reaches the console as it is,
// once, in the program (no headless runner echoing the "stdout" channel):
// no line per character about the video BIOS.
TEST_F(FmTownsLaunch, ProgramTextGoesToTheConsole) {
    fmtowns_rig_t rig(true, "");
    put_extender(rig.dir + "/RUN386.EXE", "console");
    put_file(rig.dir + "/GAME.EXP", "x");
    rig.machine->start_program("C:\\GAME.EXP", "go");
    host_run_result_t result;
    rig.host->run(result, "");
    EXPECT_EQ(std::string(rig.host->output().c_str()), "console\ntail=[C:\\GAME.EXP go]\n" + port_lines);
}

// The frame written by --png is the FM Towns frame: with no layer shown,
// 320 x 240.
TEST_F(FmTownsLaunch, PngOfTheFrame) {
    put_extender(dir + "/RUN386.EXE", "png");
    put_file(dir + "/GAME.EXP", "x");
    const std::string png = dir + "/frame.png";
    const machine_test::command_outcome_t o =
        dos_run("--png " + png + " " + dir + " GAME.EXP", dir + "/messages.txt");
    EXPECT_EQ(o.exit_code, 0);
    const std::string bytes = read_text(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 240u);
}

// The extender one level above the host folder is mounted read-only inside
// the program's folder, once for every launch line; nothing is written
// through that mount.
TEST_F(FmTownsLaunch, LaunchFolderIsReadOnly) {
    put_extender(dir + "/top/RUN386.EXE", "above");
    const std::string extender = read_text(dir + "/top/RUN386.EXE");
    put_file(dir + "/top/game/GAME.EXP", "x");
    fmtowns_rig_t rig(true, dir + "/top/game");
    std::string out;
    log_type_t* channel = rig.machine->get_log_type("stdout");
    channel->level = 2;
    channel->output = [&](const char* text) { out += text; };
    rig.machine->instruction_limit = rig.cpu().instruction_count + 5'000'000;
    EXPECT_EQ(run_launch(*rig.machine, "GAME.EXP a b && GAME.EXP c"), "");
    EXPECT_EQ(out, "above\ntail=[GAME.EXP a b]\n" + port_lines + "above\ntail=[GAME.EXP c]\n" + port_lines);

    filesystem_collection_t& m = rig.mounts;
    EXPECT_TRUE(m.is_directory("C:\\__LAUNCH"));
    EXPECT_TRUE(m.exists("C:\\__LAUNCH\\RUN386.EXE"));
    size_t launch_mounts = 0;
    for (const mount_entry_t& e : m.mounts) {
        if (e.mount_point != "C:\\__LAUNCH") continue;
        ++launch_mounts;
        EXPECT_EQ(e.flags & mount_read_only, mount_read_only);
    }
    EXPECT_EQ(launch_mounts, 1u);
    // Writes under the folder land in the writable drive, never in the
    // extender's host folder.
    if (auto f = m.open("C:\\__LAUNCH\\NEW.TXT", open_create)) f->write("n", 1);
    if (auto f = m.open("C:\\__LAUNCH\\RUN386.EXE", open_create)) f->write("changed", 7);
    m.remove("C:\\__LAUNCH\\RUN386.EXE");
    EXPECT_EQ(read_text(dir + "/top/RUN386.EXE"), extender);
    EXPECT_FALSE(std::filesystem::exists(dir + "/top/NEW.TXT"));
}

} // namespace
