// Built-in variables, mounts with conditions, optional and writable entries,
// the folder rule of writable mounts, and the finishing texts.
#include "tests/catalog/game_config_fixture.h"

#include <cstdlib>

namespace catalog_test {
namespace {

// INSTALLPATH carries the "(0000002a)" suffix from install_id 42. Built-in names such as VGA_NAME
// override the description's own value, while OWN, which is not built in, keeps it.
TEST_F(GameConfigTest, BuiltInVariablesReplaceTheDescriptions) {
    game_config_t& config = configure(game(R"~("vars": {"VGA_NAME": "mine", "OWN": "a"})~"), 42);
    // The target folder is set before finalize so that TARGETPATH picks it up.
    config.target_folder = dir / "target";
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config.vars["INSTALLPATH"], (dir / "user/install/g/floppy(0000002a)").string());
    EXPECT_EQ(config.vars["DATAPATH"], (dir / "user/gamedata/g").string());
    EXPECT_EQ(config.vars["TARGETPATH"], (dir / "target").string());
    EXPECT_EQ(config.vars["EXEPATH"], (dir / "program").string());
    EXPECT_EQ(config.vars["VGA_NAME"], "VGA (16/256 colors)");
    EXPECT_EQ(config.vars["CMS_NAME"], "GameBlaster (2\xC3\x97SAA1099)");
    EXPECT_EQ(config.vars["GMIDI_NAME"], "General MIDI");
    EXPECT_EQ(config.vars["OWN"], "a");
}

// On a shared name the variant's variable wins, and the game's other variables are kept. Both are
// available right after configure, before finalize.
TEST_F(GameConfigTest, VariantVariablesOverTheGames) {
    configure(R"~({"configid": "g", "osenv": "dos", "rootpath": "C:\\", "launch": "G.EXE", "vars": {"A": "game", "B": "game"},
                  "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"], "vars": {"A": "variant"},
                                "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})~");
    EXPECT_EQ(config->vars["A"], "variant");
    EXPECT_EQ(config->vars["B"], "game");
}

// After $(DATAPATH) is expanded, the host path lies under the data folder, so finalize creates the
// missing a and then b. The mount's own variables are added once it succeeds.
TEST_F(GameConfigTest, WritableMountCreatesItsFolderChain) {
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)/a/b", "writable": true,
                                 "vars": {"M": "1"}}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_TRUE(fs::is_directory(dir / "user/gamedata/g/a/b"));
    EXPECT_EQ(config->vars["M"], "1");
    // Writable: a guest file lands in the host folder.
    auto file = config->drives->open("C:\\NEW.TXT", 2);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("x", 1), 1u);
    // Closing the file before checking the host makes sure the write has reached the host folder.
    file.reset();
    EXPECT_TRUE(fs::exists(dir / "user/gamedata/g/a/b/NEW.TXT"));
}

TEST_F(GameConfigTest, ReadOnlyMountRefusesWrites) {
    fs::create_directories(dir / "files");
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": ")~" + (dir / "files").string() + R"~("}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    // Takes the first mount that answers for C:\. A mount without "writable" is read-only.
    EXPECT_EQ(config->drives->mount_flags(config->drives->resolve_all("C:\\", false).at(0).filesystem_id) &
                  mount_read_only,
              mount_read_only);
    EXPECT_FALSE(config->drives->open("C:\\NEW.TXT", 2));
}

// A writable mount never makes folders outside the player's data and install
// folders, whatever its variables or the environment expand to; the mount
// then fails as a missing location (or is skipped when optional).
TEST_F(GameConfigTest, WritableMountCreatesNothingOutsideThePlayersFolders) {
    // Each path expands outside the data, install and target folders. never_made is the folder
    // that would appear if creation escaped; a non-optional mount fails and an optional one is
    // skipped.
    const fs::path outside = dir / "outside";
    ::setenv("BRANOX_TEST_OUTSIDE", outside.c_str(), 1);
    const struct {
        const char* hostpath;
        bool optional;
        fs::path never_made;
    } cases[] = {
        {"$(BRANOX_TEST_OUTSIDE)/a", false, outside},
        {"$(BRANOX_TEST_OUTSIDE)/a", true, outside},
        {"$(DATAPATH)/../../../outside/b", false, outside},
        {"$(EXEPATH)/sub", false, dir / "program/sub"},
        {"$(INSTALLPATH)/../../../../escaped", false, dir / "escaped"},
        {"$(DATAPATH)/../../../user2", false, dir / "user2"}, // shares the text "user", not the folder
        {"relative/folder", false, fs::current_path() / "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostpath);
        std::string json = game(std::string(R"~("mount": [{"vpath": "C:\\", "writable": true, "optional": )~") +
                                (c.optional ? "true" : "false") + R"~(, "hostpath": ")~" + c.hostpath + R"~("}])~");
        configure(json);
        const std::string outcome = finalize_outcome();
        if (c.optional) EXPECT_EQ(outcome, "ok");
        else EXPECT_TRUE(outcome.starts_with("File/path ") && outcome.ends_with(" not found")) << outcome;
        EXPECT_FALSE(fs::exists(c.never_made));
    }
    ::unsetenv("BRANOX_TEST_OUTSIDE");
}

// A link inside the data folder does not carry folder creation out of it.
TEST_F(GameConfigTest, WritableMountFollowsLinksBeforeCreating) {
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "user/gamedata/g");
    // Without the link being resolved, creating link/new would land in outside/new.
    fs::create_directory_symlink(dir / "outside", dir / "user/gamedata/g/link");
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)/link/new", "writable": true}])~"));
    // The message shows the path as written, with the link unresolved.
    EXPECT_EQ(finalize_outcome(), "File/path " + (dir / "user/gamedata/g/link/new").string() + " not found");
    EXPECT_FALSE(fs::exists(dir / "outside/new"));
}

TEST_F(GameConfigTest, WritableMountMayUseEnvironmentInsideTheDataFolder) {
    ::setenv("BRANOX_TEST_SUB", "saves", 1);
    // Environment variables are allowed in the path as long as the result stays under the data
    // folder.
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)/$(BRANOX_TEST_SUB)", "writable": true}])~"));
    EXPECT_EQ(finalize_outcome(), "ok");
    EXPECT_TRUE(fs::is_directory(dir / "user/gamedata/g/saves"));
    ::unsetenv("BRANOX_TEST_SUB");
}

// The install and target folders are also allowed roots. With install_id 0 the install folder has
// no suffix.
TEST_F(GameConfigTest, WritableMountMayCreateTheInstallAndTargetFolders) {
    game_config_t& config = configure(game(
        R"~("mount": [{"vpath": "C:\\", "hostpath": "$(INSTALLPATH)", "writable": true},
                     {"vpath": "D:\\", "hostpath": "$(TARGETPATH)/x", "writable": true}])~"));
    config.target_folder = dir / "chosen";
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_TRUE(fs::is_directory(dir / "user/install/g/floppy"));
    EXPECT_TRUE(fs::is_directory(dir / "chosen/x"));
}

TEST_F(GameConfigTest, InstallPathSettingMovesTheInstallRoot) {
    host.store.set_string("global", "installpath", (dir / "games").c_str());
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": "$(INSTALLPATH)", "writable": true}])~"));
    // install_folder is already computed at configure time, before finalize.
    EXPECT_EQ(config->install_folder, dir / "games/g/floppy");
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_TRUE(fs::is_directory(dir / "games/g/floppy"));
}

TEST_F(GameConfigTest, OptionalMissingMountIsSkippedWithoutItsVariables) {
    write(dir / "c/KEEP.TXT", "k");
    configure(game(R"~("mount": [
        {"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~("},
        {"vpath": "D:\\", "hostpath": ")~" + (dir / "none").string() + R"~(", "optional": true, "vars": {"D": "1"}},
        {"vpath": "E:\\", "hostpath": ")~" + (dir / "c").string() + R"~(", "condition": "exists(D:\\)",
         "vars": {"E": "1"}},
        {"vpath": "F:\\", "hostpath": ")~" + (dir / "c").string() + R"~(", "condition": "exists( \"c:/keep.txt\" )",
         "vars": {"F": "1"}}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->vars.count("D"), 0u);
    EXPECT_EQ(config->vars.count("E"), 0u);
    EXPECT_EQ(config->vars["F"], "1");
    EXPECT_EQ(config->drives->drive_mask(), (1u << 2) | (1u << 5));
}

TEST_F(GameConfigTest, ConditionsSeeVariablesOfEarlierMounts) {
    write(dir / "c/A.TXT", "a");
    configure(game(R"~("mount": [
        {"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~(", "vars": {"P": "C:\\A.TXT"}},
        {"vpath": "D:\\", "hostpath": ")~" + (dir / "c").string() + R"~(", "condition": "exists($(P))"}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->drives->drive_mask(), (1u << 2) | (1u << 3));
}

// The failures are: a host path that does not exist, an existing file that cannot be mounted, and
// conditions that are not a complete exists(...) call.
TEST_F(GameConfigTest, MountFailures) {
    const fs::path image = dir / "thing.xyz";
    write(image, "not an image");
    const struct {
        std::string mount;
        std::string message;
    } cases[] = {
        {R"~({"vpath": "C:\\", "hostpath": ")~" + (dir / "none").string() + R"~("})~",
         "File/path " + (dir / "none").string() + " not found"},
        {R"~({"vpath": "C:\\", "hostpath": ")~" + image.string() + R"~("})~", "Error mounting path " + image.string()},
        {R"~({"vpath": "C:\\", "hostpath": "x", "condition": "present(C:\\)"})~",
         "Only exists() supported as condition for the moment"},
        {R"~({"vpath": "C:\\", "hostpath": "x", "condition": "exists(C:\\"})~",
         "Only exists() supported as condition for the moment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mount);
        configure(game(R"~("mount": [)~" + c.mount + "]"));
        EXPECT_EQ(finalize_outcome(), c.message);
    }
}

// Name, machine, launch, relmouse, win32crop and environment keys are all expanded from the
// variables. The root path is trimmed and given backslashes but keeps its letter case, and it
// becomes the current directory. The later BLASTER entry wins over the earlier one. display_name
// is the name, "; " and the variant name. With no discs, current_disc is 0.
TEST_F(GameConfigTest, FinishingTexts) {
    fs::create_directories(dir / "c/GAME");
    game_config_t& config = configure(
        R"~({"configid": "g", "name": "Game $(N)", "osenv": "dos", "machine": "$(MACHINE)",
            "rootpath": " c:/game ", "launch": "$(EXE) /x", "relmouse": "$(RM)", "win32crop": "$(CROP)",
            "vars": {"N": "One", "MACHINE": "tandy", "EXE": "G.EXE", "RM": "never", "CROP": "true"},
            "environment": {"BLASTER": "A220", "$(EXE)": "1", "BLASTER": "A240"},
            "mount": [{"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~("}],
            "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"], "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})~");
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_TRUE(config.tandy);
    EXPECT_EQ(config.rootpath, "c:\\game");
    EXPECT_EQ(config.drives->current_directory(), "c:\\game");
    EXPECT_EQ(config.launch, "G.EXE /x");
    EXPECT_EQ(config.relmouse, "never");
    EXPECT_TRUE(config.win32crop);
    EXPECT_EQ(config.display_name, "Game One; V");
    EXPECT_EQ(config.environment.size(), 2u);
    EXPECT_EQ(config.environment["BLASTER"], "A240");
    EXPECT_EQ(config.environment["G.EXE"], "1");
    EXPECT_EQ(config.current_disc, 0);
}

// The machine must match one of the lowercase words exactly, and an empty value is allowed. Only
// "tandy" sets the tandy flag, and a refused value leaves it false.
TEST_F(GameConfigTest, MachineText) {
    const struct {
        const char* machine;
        const char* outcome;
        bool tandy;
    } cases[] = {
        {"", "ok", false},
        {"pc", "ok", false},
        {"fmtowns", "ok", false},
        {"tandy", "ok", true},
        {"PC", "Expected one of 'pc', 'tandy', or 'fmtowns' in machine", false},
        {"amiga", "Expected one of 'pc', 'tandy', or 'fmtowns' in machine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        configure(game(std::string(R"~("machine": ")~") + c.machine + "\""));
        EXPECT_EQ(finalize_outcome(), c.outcome);
        EXPECT_EQ(config->tandy, c.tandy);
    }
}

// The "win32" environment maps to 4. The description's ramkb stays in ramkb, while the value
// assigned before finalize becomes ramkb_override. The mips override stays 0 because nothing sets
// it.
TEST_F(GameConfigTest, MachineValues) {
    game_config_t& config = configure(R"~({"configid": "g", "osenv": "win32", "ramkb": 16384, "mips": 200,
        "fixdiv0": true, "rootpath": "C:\\", "launch": "G.EXE",
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"], "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})~");
    config.ramkb = 4096;
    ASSERT_EQ(finalize_outcome(), "ok");
    const game_machine_values_t values = config.machine_values();
    EXPECT_EQ(values.osenv, 4);
    EXPECT_EQ(values.ramkb, 16384u);
    EXPECT_EQ(values.ramkb_override, 4096u);
    EXPECT_EQ(values.mips, 200u);
    EXPECT_EQ(values.mips_override, 0u);
    EXPECT_EQ(values.video_flags, 0x08u); // vga until an option says otherwise
    EXPECT_EQ(values.audio_flags, 0x08u); // sb16
    EXPECT_TRUE(values.fixdiv0);
    EXPECT_FALSE(values.tandy);
}

} // namespace
} // namespace catalog_test
