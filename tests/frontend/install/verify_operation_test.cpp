// Verification of installed games: the games a host folder holds, where they
// belong, their install ids from differing files, the clean-up list, the
// search of sub-folders (bounded, each real folder once) and the nesting of
// results by whole path components. Expected CRCs come from zlib over the
// bytes the tests write.
#include "frontend/install/verify_operation.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "frontend/install/path_within.h"
#include "qel/exception.h"

namespace {

// The byte contents the tests write. Each string differs from the others, so each has its own CRC,
// and the catalogue entries below are built from the same strings, so a written file agrees with
// its entry unless a test passes one of the "changed" strings instead.
const std::string game_exe = "alpha game program";
const std::string install_exe = "alpha installer program!";
const std::string data_dat = "alpha data file";
const std::string music_dat = "alpha music tracks";
const std::string changed = "alpha data, another release";
const std::string changed_music = "alpha music, another release";
const std::string twin_exe = "twin program";
const std::string twin_dat = "twin data";
const std::string music_exe = "music program";

// 3 MB whose first 2 MiB the catalogue knows; the rest may be anything.
std::string big_content(char tail) {
    // Bytes 0 to 0x1FFFFF (2,097,152 bytes) follow the pattern (i * 7) >> 3 cut to a char; for
    // example byte 8 holds 7. Only the tail after them depends on the argument.
    std::string bytes(3'000'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) >> 3);
    // The tail begins exactly at 2 MiB. The first case of SizesAndTheFirstTwoMebibytes expects a
    // file with another tail to still match.
    for (size_t i = 0x200000; i < bytes.size(); ++i)
        bytes[i] = tail;
    return bytes;
}

// Describes six games for the verification tests: alpha and its setup release, a large file, CD
// audio, two releases sharing an anchor, and a file inside a folder.
class Verify : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // README.TXT is optional and no test writes it. The "all agree" case expects install id 0,
        // so an absent optional file does not count as differing.
        describe("alpha", R"("name": "Alpha", "configid": "alpha")",
                 variant("v1", R"("DATA.DAT")",
                         {file_entry("GAME.EXE", game_exe), file_entry("INSTALL.EXE", install_exe),
                          file_entry("DATA.DAT", data_dat), file_entry("MUSIC.DAT", music_dat),
                          R"({ "name": "README.TXT", "size": 5, "crc": "12345678", "optional": true })"}));
        // The setup release is anchored on SETUP.EXE alone. EmptyFolderAndInstallers finds it only
        // when run is given installers = true.
        describe(
            "alphasetup", R"("name": "Alpha Setup", "configid": "alphasetup", "installid": "alpha")",
            variant("s", R"("SETUP.EXE")", {file_entry("SETUP.EXE", "setup")}, R"(, "installid": "v1")"));
        // The declared size, 2,500,000, lies between the 2 MiB prefix and the 3,000,000 bytes
        // big_content returns. The CRC comes from catalogue_crc over the 'x' content, not from
        // zlib_crc.
        describe(
            "big", R"("name": "Big", "configid": "big")",
            R"({ "name": "b", "id": "b", "anchorfiles": ["BIG.BIN"], "files": [ { "name": "BIG.BIN", "size": 2500000, "crc": ")" +
                hex8(catalogue_crc(big_content('x'))) + R"(" } ] })");
        // CDDA.SOU has size 0 and lists its track lengths as "100/200". CdAudioTrackLengths writes
        // sou_file tracks against these two values.
        describe("music", R"("name": "Music", "configid": "music")",
                 variant("m", R"("MUSIC.EXE")",
                         {file_entry("MUSIC.EXE", music_exe),
                          R"({ "name": "CDDA.SOU", "size": 0, "cdda": "100/200" })"}));
        // Both releases of twin share TWIN.EXE and the TWIN.DAT anchor and differ only in
        // TWIN.DAT's bytes. A folder therefore matches both, and the verification must pick one.
        describe("twin", R"("name": "Twin", "configid": "twin")",
                 variant("a", R"("TWIN.DAT")",
                         {file_entry("TWIN.EXE", twin_exe), file_entry("TWIN.DAT", twin_dat)}) +
                     ", " +
                     variant("c", R"("TWIN.DAT")",
                             {file_entry("TWIN.EXE", twin_exe), file_entry("TWIN.DAT", "other")}));
        // Inside the raw string, the JSON escape gives the file name DATA\LEVEL.DAT, a folder and
        // a file in the catalogue's separator.
        describe("nested", R"("name": "Nested", "configid": "nested")",
                 variant("n", R"("DATA\\LEVEL.DAT")",
                         {file_entry("PLAY.EXE", "play"), file_entry("DATA\\LEVEL.DAT", "level")}));
        load();
        // An ASSERT in SetUp ends the test here if any description failed to load. The tests below
        // rely on all six being present.
        ASSERT_EQ(catalogue.games.size(), 6u);
        // With a host, results get an expected folder under the install root and a clean-up list.
        // WithoutAHostNothingIsCleanedUp clears it again.
        operation.host = &host;
        // The install root that expected folders are reported under, as user/install relative to
        // the test folder.
        install = dir / "user" / "install";
    }

    // Writes alpha's four required files. The defaults make every file agree; passing another data
    // or music string makes that file differ.
    void alpha_in(const fs::path& folder, const std::string& data = data_dat,
                  const std::string& music = music_dat) {
        write(folder / "GAME.EXE", game_exe);
        write(folder / "INSTALL.EXE", install_exe);
        write(folder / "DATA.DAT", data);
        write(folder / "MUSIC.DAT", music);
    }
    void twin_in(const fs::path& folder) {
        write(folder / "TWIN.EXE", twin_exe);
        write(folder / "TWIN.DAT", twin_dat);
    }

    // Waits for the background job, so results, state and messages are final when run returns. The
    // extra folder is passed on to start, and the tests expect it to join cleanup_folders.
    void run(const fs::path& folder, bool installers = false, const fs::path& extra = {}) {
        operation.start(folder, catalogue, installers, extra);
        operation.wait();
    }
    // One line per result: what, where found, where expected (relative to
    // the test's folder).
    std::vector<std::string> summary() const {
        std::vector<std::string> lines;
        for (const verify_result_t& r : operation.results)
            lines.push_back(
                r.selection.full_id() + " in " + r.found_folder.lexically_relative(dir).string() + " to " +
                (r.expected_folder.empty() ? "-" : r.expected_folder.lexically_relative(dir).string()));
        return lines;
    }
    // Checks only the game's first variant in this one folder, with install id 0 in the selection,
    // without the sub-folder search that start does.
    verify_match_t compare(const fs::path& folder, const char* configid) {
        const game_description_t& g = game(configid);
        return operation.verify_variant(folder, {&g, &g.variants[0], 0});
    }

    // Built with two null pointers. SetUp then sets only the host.
    verify_operation_t operation{nullptr, nullptr};
    fs::path install;
};

TEST_F(Verify, GameInPlaceOrInATemporaryFolder) {
    alpha_in(install / "alpha" / "v1");
    // Verifying the game inside its own install folder gives no expected folder ("-") and nothing
    // to clean up.
    run(install / "alpha" / "v1");
    EXPECT_EQ(operation.state.load(), async_operation_t::state_idle) << operation.pop_message();
    EXPECT_EQ(summary(), std::vector<std::string>{"alpha/v1 in user/install/alpha/v1 to -"});
    EXPECT_TRUE(operation.cleanup_folders.empty());

    alpha_in(dir / "tmp");
    // In a temporary folder, the result is expected at install/alpha/v1. The clean-up list holds
    // the searched folder first and then the extra folder.
    run(dir / "tmp", false, dir / "unpacked");
    EXPECT_EQ(summary(), std::vector<std::string>{"alpha/v1 in tmp to user/install/alpha/v1"});
    EXPECT_EQ(operation.cleanup_folders, (std::vector<fs::path>{dir / "tmp", dir / "unpacked"}));
}

TEST_F(Verify, WithoutAHostNothingIsCleanedUp) {
    alpha_in(dir / "tmp");
    operation.host = nullptr;
    // Without a host, the result has an empty expected folder and nothing is queued for removal.
    run(dir / "tmp");
    EXPECT_EQ(summary(), std::vector<std::string>{"alpha/v1 in tmp to -"});
    EXPECT_TRUE(operation.cleanup_folders.empty());
}

// The install id is the wrapping uint32 sum of the zlib CRCs of the differing files, and 0 when
// all agree. A non-zero id becomes part of the expected folder name, as v1(xxxxxxxx) with hex8 of
// the id.
TEST_F(Verify, DifferingFilesGiveTheSumOfTheirCrcs) {
    struct sum_case_t {
        const char* what;
        std::string data, music;
        uint32_t install_id;
    } cases[] = {
        {"all agree", data_dat, music_dat, 0},
        {"one differs", changed, music_dat, zlib_crc(changed)},
        {"two differ", changed, changed_music, uint32_t(zlib_crc(changed) + zlib_crc(changed_music))},
    };
    for (const sum_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / c.what;
        alpha_in(folder, c.data, c.music);
        run(folder);
        ASSERT_EQ(operation.results.size(), 1u);
        EXPECT_EQ(operation.results[0].selection.install_id, c.install_id);
        EXPECT_EQ(operation.results[0].expected_folder,
                  install / "alpha" / (c.install_id ? "v1(" + hex8(c.install_id) + ")" : "v1"));
    }
}

// Tests what counts as a match for a file larger than 2 MiB. When the file differs, the install id
// is catalogue_crc over its bytes, not the sum of zlib CRCs.
TEST_F(Verify, SizesAndTheFirstTwoMebibytes) {
    struct big_case_t {
        const char* what;
        std::string bytes;
        uint32_t matching, differing;
    } cases[] = {
        {"longer than the catalogue says, other tail", big_content('y'), 1, 0},
        {"shorter than the catalogue says", big_content('x').substr(0, 2'400'000), 0, 1},
        {"other bytes in the first 2 MiB", "x" + big_content('x').substr(1), 0, 1},
    };
    for (const big_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / c.what;
        write(folder / "BIG.BIN", c.bytes);
        const verify_match_t match = compare(folder, "big");
        EXPECT_EQ(match.folder, folder);
        EXPECT_EQ(match.matching, c.matching);
        EXPECT_EQ(match.differing, c.differing);
        EXPECT_EQ(match.selection.install_id, c.differing ? catalogue_crc(c.bytes) : 0u);
    }
}

// The catalogue lists tracks of 100 and 200. A track may be off by up to ten and still match: 90
// and 210 match, while 211 is 11 off. A different track count also fails. MUSIC.EXE always
// matches, so matching is at least 1 of the 2 files.
TEST_F(Verify, CdAudioTrackLengths) {
    struct sou_case_t {
        const char* what;
        std::vector<int> tracks;
        uint32_t matching;
    } cases[] = {
        {"equal", {100, 200}, 2},
        {"each within ten seconds", {90, 210}, 2},
        {"eleven seconds off", {100, 211}, 1},
        {"one track more", {100, 200, 50}, 1},
        {"one track less", {100}, 1},
    };
    for (const sou_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / c.what;
        write(folder / "MUSIC.EXE", music_exe);
        write(folder / "CDDA.SOU", sou_file(c.tracks));
        const verify_match_t match = compare(folder, "music");
        EXPECT_EQ(match.matching, c.matching);
        EXPECT_EQ(match.differing, 2 - c.matching);
    }
}

TEST_F(Verify, SubFoldersAndNesting) {
    // Only in a sub-folder, with the host's names in another letter case.
    write(dir / "a" / "DISC" / "SUB" / "game.exe", game_exe);
    write(dir / "a" / "DISC" / "SUB" / "Install.Exe", install_exe);
    write(dir / "a" / "DISC" / "SUB" / "data.dat", data_dat);
    write(dir / "a" / "DISC" / "SUB" / "music.dat", music_dat);
    run(dir / "a");
    EXPECT_EQ(summary(), std::vector<std::string>{"alpha/v1 in a/DISC/SUB to user/install/alpha/v1"});
    // The clean-up list holds the searched folder a, not the DISC/SUB folder where the game lay.
    EXPECT_EQ(operation.cleanup_folders, std::vector<fs::path>{dir / "a"});

    // Siblings whose names extend one another are both reported.
    alpha_in(dir / "b" / "GAME");
    twin_in(dir / "b" / "GAME2");
    // GAME2 begins with GAME, but it is a separate path component, so the twin game in GAME2 is
    // still reported next to alpha.
    run(dir / "b");
    EXPECT_EQ(summary(), (std::vector<std::string>{"alpha/v1 in b/GAME to user/install/alpha/v1",
                                                   "twin/a in b/GAME2 to user/install/twin/a"}));

    // A game inside another game's folder belongs to it.
    alpha_in(dir / "c" / "GAME");
    // The twin files under GAME/EXTRA are not reported, because EXTRA lies within a folder that
    // already holds a result.
    twin_in(dir / "c" / "GAME" / "EXTRA");
    run(dir / "c");
    EXPECT_EQ(summary(), std::vector<std::string>{"alpha/v1 in c/GAME to user/install/alpha/v1"});
}

// The catalogue's DATA\LEVEL.DAT is found as Data/level.DAT on the host. file_cache is keyed by
// the host's real path.
TEST_F(Verify, CatalogueNamesWithFoldersAnyLetterCase) {
    write(dir / "n" / "play.exe", "play");
    write(dir / "n" / "Data" / "level.DAT", "level");
    const verify_match_t match = compare(dir / "n", "nested");
    EXPECT_EQ(match.folder, dir / "n");
    EXPECT_EQ(match.matching, 2u);
    EXPECT_EQ(operation.file_cache.count(dir / "n" / "Data" / "level.DAT"), 1u);
}

TEST_F(Verify, OneReleasePerFolderTheFewestDiffering) {
    write(dir / "t" / "TWIN.EXE", twin_exe);
    write(dir / "t" / "TWIN.DAT", "other");
    // The files agree with variant c and differ from variant a in TWIN.DAT. The result keeps the
    // variant with the fewest differing files, not the first one found.
    run(dir / "t");
    // Variant a differs in TWIN.DAT, c agrees: c wins though found later.
    EXPECT_EQ(summary(), std::vector<std::string>{"twin/c in t to user/install/twin/c"});
}

TEST_F(Verify, SearchEndsAtLinksAndDepth) {
    // A link back to the folder itself, and one to its parent.
    fs::create_directories(dir / "loop" / "SUB");
    fs::create_directory_symlink(dir / "loop", dir / "loop" / "SUB" / "BACK");
    fs::create_directory_symlink(dir, dir / "loop" / "UP");
    run(dir / "loop");
    EXPECT_EQ(operation.state.load(), async_operation_t::state_failed);
    EXPECT_EQ(operation.pop_message(), no_known_games_text);
    EXPECT_TRUE(operation.results.empty());

    // Ten levels below the folder are searched, eleven are not.
    for (const int levels : {10, 11}) {
        SCOPED_TRACE(levels);
        // Builds top/D/D/... with the given number of D levels and puts alpha at the bottom. At 10
        // levels the game is found, at 11 it is not.
        fs::path deep = dir / ("deep" + std::to_string(levels));
        const fs::path top = deep;
        for (int i = 0; i < levels; ++i)
            deep /= "D";
        alpha_in(deep);
        run(top);
        EXPECT_EQ(operation.results.size(), levels == 10 ? 1u : 0u);
    }
}

TEST_F(Verify, EmptyFolderAndInstallers) {
    fs::create_directories(dir / "empty");
    // An empty folder makes the job fail with exactly one message. The searched folder stays, but
    // the extra folder is still queued for clean-up.
    run(dir / "empty", false, dir / "unpacked");
    EXPECT_EQ(operation.state.load(), async_operation_t::state_failed);
    EXPECT_EQ(operation.message_count(), 1u);
    EXPECT_EQ(operation.pop_message(), "Unable to locate any known games in target directory.");
    // Nothing found: the folder stays; the extra folder may still go.
    EXPECT_EQ(operation.cleanup_folders, std::vector<fs::path>{dir / "unpacked"});

    write(dir / "setup" / "SETUP.EXE", "setup");
    // A folder holding only the setup release gives no result unless installers is true.
    run(dir / "setup");
    EXPECT_TRUE(operation.results.empty());
    run(dir / "setup", true);
    EXPECT_EQ(summary(), std::vector<std::string>{"alphasetup/s in setup to user/install/alphasetup/s"});
}

TEST_F(Verify, CancelledAtTheNextVariant) {
    alpha_in(dir / "g");
    // With cancel already requested, verify_variant throws string_exception_t before its result is
    // returned. Reaching ADD_FAILURE means it did not.
    operation.cancel_requested = true;
    try {
        compare(dir / "g", "alpha");
        ADD_FAILURE() << "not cancelled";
    } catch (const qel::string_exception_t& error) {
        EXPECT_STREQ(error.what(), "Operation cancelled.");
    }
}

TEST_F(Verify, Titles) {
    struct title_case_t {
        uint32_t number, count;
        const char* title;
    } cases[] = {
        {0, 0, "Verifying Installation…"},
        {2, 5, "Verifying Installation (2 of 5)…"},
        {5, 5, "Verifying Installation (5 of 5)…"},
        {6, 5, "Verifying Installation…"},
    };
    // The "(n of m)" form appears only when 1 ≤ number ≤ count; 0 of 0 and 6 of 5 fall back to the
    // plain title.
    for (const title_case_t& c : cases) {
        operation.folder_number = c.number;
        operation.folder_count = c.count;
        EXPECT_EQ(operation.title_text(), c.title);
    }
    operation.folder_number = 2;
    operation.folder_count = 5;
    fs::create_directories(dir / "e");
    // After a failed run on an empty folder, display() still shows the folder numbering that was
    // set beforehand.
    run(dir / "e");
    EXPECT_EQ(operation.display().title, "Verifying Installation (2 of 5)…");
}

// A release whose files are all optional is not found in every folder: only
// where one of its anchor files lies.
class VerifyOptionalOnly : public CatalogueFixture {
protected:
    // SAMPLE.COM is the only file, it is optional and has no size or CRC, so a folder can only be
    // told apart by whether the anchor exists.
    void SetUp() override {
        CatalogueFixture::SetUp();
        describe("sample", R"("name": "Sample", "configid": "sample")",
                 R"({ "name": "d", "id": "d", "anchorfiles": ["SAMPLE.COM"], "files": [ )"
                 R"({ "name": "SAMPLE.COM", "optional": true } ] })");
        load();
        ASSERT_EQ(catalogue.games.size(), 1u);
    }
    verify_operation_t operation{nullptr, nullptr};
};

TEST_F(VerifyOptionalOnly, FoundOnlyWhereAnAnchorLies) {
    const game_description_t& g = game("sample");
    write(dir / "other" / "README.TXT", "not the sample");
    // An empty folder in the result means no match: README.TXT alone is not the anchor.
    EXPECT_TRUE(operation.verify_variant(dir / "other", {&g, &g.variants[0], 0}).folder.empty());
    write(dir / "here" / "sample.com", "any bytes");
    // The anchor matches in lower case as sample.com, and then the result is that folder.
    EXPECT_EQ(operation.verify_variant(dir / "here", {&g, &g.variants[0], 0}).folder, dir / "here");
}

// path_is_within compares whole components after lexical normalisation: a trailing slash, "//" and
// "." are ignored and ".." is resolved, so GAME/../GAME2 is outside GAME. Letter case counts. "/"
// contains everything, while an empty or relative folder contains nothing absolute.
TEST(HostPathWithin, WholeComponentsOnly) {
    struct within_case_t {
        const char* folder;
        const char* candidate;
        bool within;
    } cases[] = {
        {"/games/GAME", "/games/GAME", true},
        {"/games/GAME", "/games/GAME/SUB", true},
        {"/games/GAME/", "/games/GAME/SUB", true},
        {"/games/GAME", "/games/GAME2", false},
        {"/games/GAME", "/games//GAME/./SUB", true},
        {"/games/GAME", "/games/GAME/../GAME2", false},
        {"/games/GAME", "/games/game/SUB", false},
        {"/games/GAME/SUB", "/games/GAME", false},
        {"/", "/anything", true},
        {"", "/anything", false},
        {"games", "/games/x", false},
    };
    for (const within_case_t& c : cases)
        EXPECT_EQ(path_is_within(c.folder, c.candidate), c.within) << c.folder << " " << c.candidate;
    // same_host_path also ignores doubled and trailing separators, but a longer path is never the
    // same.
    EXPECT_TRUE(same_host_path("/a//b/", "/a/b"));
    EXPECT_FALSE(same_host_path("/a/b", "/a/b/c"));
}

} // namespace
