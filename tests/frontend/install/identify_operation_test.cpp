// Identification of games in dropped folders and files: the candidates
// (exact, unfamiliar, partial), their copy entries, reconstruction sources
// and differing-file lines, their order, the pruning of nested and duplicate
// sets, and the targets of updaters. Expected sizes and CRCs come from zlib
// over the bytes the tests write.
#include "frontend/install/identify_operation.h"

#include <gtest/gtest.h>

#include <functional>

#include "catalogue_fixture.h"
#include "filesystem/image_tools.h"
#include "frontend/install/path_within.h"

namespace {

const std::string game_exe = "alpha game program";
const std::string install_exe = "alpha installer program!";
const std::string data_dat = "alpha data file";
const std::string music_dat = "alpha music tracks";
const std::string changed = "alpha data, another release";
const std::string twin_exe = "twin program";
const std::string twin_dat = "twin data";
const std::string twin_dat2 = "twin data, second";
const std::string demo_exe = "demo program";
// The copy written under `other` in the updater test differs from this only in the case of its
// last letter, so its size is the same but its CRC is not.
const std::string patch_exe = "MZ the alpha patch";
const std::string part1 = "first half of ";
const std::string part2 = "the joined data";
// BIG.DAT's content; the reconstruction entry for it lists PART1.BIN and PART2.BIN as its sources,
// under this string's CRC.
const std::string joined = "joined data, rebuilt";
const std::string music_exe = "music program";

// Creates any missing parent folders first. Being a free function, the case lambdas can call it
// without the fixture.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

class Identify : public CatalogueFixture {
public:
    // Builds a catalogue of eight games, each with a variant whose second argument is the anchor
    // file the matcher looks for.
    void SetUp() override {
        CatalogueFixture::SetUp();
        // Two executables and two data files: the cases show one missing executable still gives a
        // partial candidate, while two missing executables or a missing data file give none.
        const std::vector<std::string> alpha_files = {
            file_entry("GAME.EXE", game_exe), file_entry("INSTALL.EXE", install_exe),
            file_entry("DATA.DAT", data_dat), file_entry("MUSIC.DAT", music_dat)};
        describe("alpha", R"("name": "Alpha", "configid": "alpha", "icon": "alpha.png")",
                 variant("v1", R"("DATA.DAT")", alpha_files));
        // The icon "aaa.png" sorts before "alpha.png", yet the demo is still expected after the
        // full game, so demo status outranks icon order.
        describe("alphademo", R"("name": "Alpha Demo", "configid": "alphademo", "icon": "aaa.png")",
                 variant("d1", R"("DEMO.EXE")", {file_entry("DEMO.EXE", demo_exe)}));
        // An updater for alpha; "upgradeids" names v1 as the variant it applies to, which
        // `resolve_upgrade_targets` checks below.
        describe(
            "alphapatch",
            R"("name": "Alpha Patch", "configid": "alphapatch", "icon": "alpha.png", "upgradeid": "alpha")",
            variant("p1", R"("PATCH.EXE")", {file_entry("PATCH.EXE", patch_exe)},
                    R"(, "upgradeids": ["v1"])"));
        // Variants a and b have identical files, so an exact match yields both; c differs only in
        // TWIN.DAT's content.
        describe("twin", R"("name": "Twin", "configid": "twin", "icon": "twin.png")",
                 variant("a", R"("TWIN.DAT")",
                         {file_entry("TWIN.EXE", twin_exe), file_entry("TWIN.DAT", twin_dat)}) +
                     ", " +
                     variant("b", R"("TWIN.DAT")",
                             {file_entry("TWIN.EXE", twin_exe), file_entry("TWIN.DAT", twin_dat)}) +
                     ", " +
                     variant("c", R"("TWIN.DAT")",
                             {file_entry("TWIN.EXE", twin_exe), file_entry("TWIN.DAT", twin_dat2)}));
        // The anchor and PART1.DAT on one disk and PART2.DAT on another; the split test finds the
        // game only with both folders dropped together.
        describe("split", R"("name": "Split", "configid": "split", "icon": "split.png")",
                 variant("s", R"("DISK1.ID")",
                         {file_entry("DISK1.ID", "1"), file_entry("PART1.DAT", part1),
                          file_entry("PART2.DAT", part2)}));
        // BIG.DAT can be rebuilt from two parts; the "crc" field is the target's CRC, the one the
        // reconstruction data file name begins with.
        describe(
            "rebuilt", R"("name": "Rebuilt", "configid": "rebuilt", "icon": "rebuilt.png")",
            variant("r", R"("MAIN.EXE")", {file_entry("MAIN.EXE", "main"), file_entry("BIG.DAT", joined)},
                    R"(, "reconstructions": [ { "crc": ")" + hex8(zlib_crc(joined)) + R"(", "files": [ )" +
                        file_entry("PART1.BIN", part1) + ", " + file_entry("PART2.BIN", part2) + " ] } ]"));
        // A zero-size entry described only by track lengths 95 and 208; the CD audio cases compare
        // a found SOU file's lengths against these.
        describe("music", R"("name": "Music", "configid": "music", "icon": "music.png")",
                 variant("m", R"("MUSIC.EXE")",
                         {file_entry("MUSIC.EXE", music_exe),
                          R"({ "name": "CDDA.SOU", "size": 0, "cdda": "95/208" })"}));
        // The anchor sits in a sub-folder; the JSON "\\" is one backslash, giving the guest path
        // DATA\LEVEL.DAT.
        describe("nested", R"("name": "Nested", "configid": "nested", "icon": "nested.png")",
                 variant("n", R"("DATA\\LEVEL.DAT")",
                         {file_entry("PLAY.EXE", "play"), file_entry("DATA\\LEVEL.DAT", "level")}));
        // Expects exactly the eight games described above; a description that fails to load shows
        // up here first.
        load();
        ASSERT_EQ(catalogue.games.size(), 8u);
    }

    // The alpha release in a folder, without the files named.
    void alpha_in(const fs::path& folder, const std::vector<std::string>& leave_out = {},
                  const std::string& data = data_dat) {
        // Every alpha file with its bytes; only DATA.DAT's content can be replaced, through
        // `data`.
        const std::pair<std::string, std::string> files[] = {{"GAME.EXE", game_exe},
                                                             {"INSTALL.EXE", install_exe},
                                                             {"DATA.DAT", data},
                                                             {"MUSIC.DAT", music_dat}};
        for (const auto& [name, bytes] : files)
            if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end())
                write(folder / name, bytes);
    }

    // Sets catalogue and host before each start, since the member is built with null pointers.
    // Standard output is captured because elimination notices are printed there and compared per
    // case.
    void run(std::vector<fs::path> paths) {
        operation.catalogue = &catalogue;
        operation.host = &host;
        testing::internal::CaptureStdout();
        operation.start(std::move(paths));
        // Blocks until the operation is done, so candidates and state are final when read.
        operation.wait();
        printed = testing::internal::GetCapturedStdout();
    }

    // One line per candidate: what was found, how, where.
    std::vector<std::string> summary() const {
        std::vector<std::string> lines;
        for (const identify_candidate_t& c : operation.candidates) {
            // Format "configid/variant kind K id CRC score S root R"; the id is 00000000 for every
            // exact and partial candidate in the expectations and the differing file's CRC for
            // unfamiliar ones.
            std::string line = c.selection.game->configid + "/" + c.selection.variant->id + " kind " +
                               std::to_string(c.kind) + " id " + hex8(c.selection.install_id) + " score " +
                               std::to_string(c.score) + " root " + c.root;
            // Set for partial candidates only: the executable that was not found.
            if (!c.missing_executable.empty()) line += " missing " + c.missing_executable;
            lines.push_back(line);
        }
        return lines;
    }

protected:
    identify_operation_t operation{nullptr, nullptr};
    std::string printed;
};

struct identify_case_t {
    const char* what;
    std::function<void(Identify&, const fs::path&)> fill; // the dropped folder's contents
    std::vector<std::string> expected;
    // Empty by default: the case expects nothing printed.
    const char* printed = "";
};

// Kind 1 is an exact match, 2 an unfamiliar one with one differing file, 3 a partial one missing
// an executable. Score counts matching files: the complete alpha set gives 4, one change or
// missing executable gives 3.
const identify_case_t identify_cases[] = {
    {"complete",
     [](Identify& t, const fs::path& d) { t.alpha_in(d); },
     {"alpha/v1 kind 1 id 00000000 score 4 root Z:\\"}},
    {"one changed file",
     [](Identify& t, const fs::path& d) { t.alpha_in(d, {}, changed); },
     {"alpha/v1 kind 2 id " + hex8(zlib_crc(changed)) + " score 3 root Z:\\"}},
    {"one executable missing",
     [](Identify& t, const fs::path& d) { t.alpha_in(d, {"INSTALL.EXE"}); },
     {"alpha/v1 kind 3 id 00000000 score 3 root Z:\\ missing INSTALL.EXE"}},
    {"two executables missing",
     [](Identify& t, const fs::path& d) {
         // With two executables missing nothing is reported, unlike the single missing executable
         // above.
         t.alpha_in(d, {"INSTALL.EXE", "GAME.EXE"});
     },
     {}},
    {"a data file missing", [](Identify& t, const fs::path& d) { t.alpha_in(d, {"MUSIC.DAT"}); }, {}},
    {"a file under another name",
     [](Identify& t, const fs::path& d) {
         t.alpha_in(d, {"MUSIC.DAT"});
         // MUSIC.DAT's bytes under another name are matched by content, so the result stays exact
         // with score 4.
         put(d / "TUNES.BIN", music_dat);
     },
     {"alpha/v1 kind 1 id 00000000 score 4 root Z:\\"}},
    {"a backup below the game",
     [](Identify& t, const fs::path& d) {
         t.alpha_in(d);
         // The backup's root lies inside Z:\, so it is pruned and the notice printed below is
         // expected.
         t.alpha_in(d / "BACKUP", {}, changed);
     },
     {"alpha/v1 kind 1 id 00000000 score 4 root Z:\\"},
     "Eliminating Z:\\BACKUP because it's under Z:\\\n"},
    {"a sibling whose name extends the game's folder",
     [](Identify& t, const fs::path& d) {
         t.alpha_in(d / "GAME");
         // GAME2 only starts with GAME's name, not within it, so both candidates stay, the exact
         // one first.
         t.alpha_in(d / "GAME2", {}, changed);
     },
     {"alpha/v1 kind 1 id 00000000 score 4 root Z:\\GAME",
      "alpha/v1 kind 2 id " + hex8(zlib_crc(changed)) + " score 3 root Z:\\GAME2"}},
    {"several exact variants",
     [](Identify&, const fs::path& d) {
         put(d / "TWIN.EXE", twin_exe);
         put(d / "TWIN.DAT", twin_dat);
     },
     {"twin/a kind 1 id 00000000 score 2 root Z:\\", "twin/b kind 1 id 00000000 score 2 root Z:\\"}},
    {"no exact variant: the best one",
     [](Identify&, const fs::path& d) {
         put(d / "TWIN.EXE", twin_exe);
         // No variant has this data, so only the best one, a, is reported; its score of 1 is
         // TWIN.EXE alone and its id is the unknown file's CRC.
         put(d / "TWIN.DAT", "twin data, unknown release");
     },
     {"twin/a kind 2 id " + hex8(zlib_crc("twin data, unknown release")) + " score 1 root Z:\\"}},
    {"a demo after its full game",
     [](Identify& t, const fs::path& d) {
         // Dropped before the full game, yet listed after it.
         put(d / "DEMO" / "DEMO.EXE", demo_exe);
         t.alpha_in(d / "FULL");
     },
     {"alpha/v1 kind 1 id 00000000 score 4 root Z:\\FULL",
      "alphademo/d1 kind 1 id 00000000 score 1 root Z:\\DEMO"}},
    {"CD audio within ten seconds a track",
     [](Identify&, const fs::path& d) {
         put(d / "MUSIC.EXE", music_exe);
         // Found 100 and 200 against 95 and 208: off by 5 and 8, both within ten, so exact.
         put(d / "CDDA.SOU", sou_file({100, 200}));
     },
     {"music/m kind 1 id 00000000 score 2 root Z:\\"}},
    {"CD audio further off",
     [](Identify&, const fs::path& d) {
         put(d / "MUSIC.EXE", music_exe);
         // 219 against 208 is 11 off, beyond ten, so the match is unfamiliar and the id is the
         // whole SOU file's CRC.
         put(d / "CDDA.SOU", sou_file({100, 219}));
     },
     {"music/m kind 2 id " + hex8(zlib_crc(sou_file({100, 219}))) + " score 1 root Z:\\"}},
    {"an anchor in a sub-folder",
     [](Identify&, const fs::path& d) {
         put(d / "GAME" / "PLAY.EXE", "play");
         // The anchor's folder DATA is matched above it, so the root is Z:\GAME rather than the
         // drop's root.
         put(d / "GAME" / "DATA" / "LEVEL.DAT", "level");
     },
     {"nested/n kind 1 id 00000000 score 2 root Z:\\GAME"}},
    {"an anchor's folder name only ending the found one",
     [](Identify&, const fs::path& d) {
         put(d / "GAME" / "PLAY.EXE", "play");
         // MYDATA only ends in DATA; with whole components required, no anchor is found.
         put(d / "GAME" / "MYDATA" / "LEVEL.DAT", "level");
     },
     {}},
    {"a reconstruction without its data",
     [](Identify&, const fs::path& d) {
         // Without the reconstruction data file under ifs/recon the parts cannot make BIG.DAT, so
         // no candidate appears; the reconstruction test below adds it.
         put(d / "MAIN.EXE", "main");
         put(d / "PART1.BIN", part1);
         put(d / "PART2.BIN", part2);
     },
     {}},
};

TEST_F(Identify, CandidatesOfOneDroppedFolder) {
    for (const identify_case_t& c : identify_cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder named after it, so files from earlier cases never mix in;
        // the drop shows up as root Z:\.
        const fs::path drop = dir / "drop" / c.what;
        fs::create_directories(drop);
        c.fill(*this, drop);
        run({drop});
        // Any failure message is streamed so a broken case says why.
        EXPECT_EQ(operation.state.load(), async_operation_t::state_idle) << operation.pop_message();
        EXPECT_EQ(summary(), c.expected);
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(Identify, CopyEntriesAndTheDifferingFileLine) {
    const fs::path drop = dir / "drop";
    alpha_in(drop, {"MUSIC.DAT"}, changed);
    write(drop / "TUNES.BIN", music_dat);
    run({drop});
    ASSERT_EQ(operation.candidates.size(), 1u);
    const identify_candidate_t& c = operation.candidates[0];
    // A single dropped folder gives one source, and the candidate points at it.
    EXPECT_EQ(c.source, operation.sources[0].get());
    std::vector<std::string> copies;
    for (const copy_entry_t& entry : c.copy_entries) {
        const std::string source = entry.source;
        // Sources carry a "<id>" prefix naming the mounted file system; only the guest path after
        // '>' is compared.
        copies.push_back(source.substr(source.find('>') + 1) + " -> " + entry.destination);
        EXPECT_EQ(source[0], '<');
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"Z:\\GAME.EXE -> GAME.EXE", "Z:\\INSTALL.EXE -> INSTALL.EXE",
                                                "Z:\\DATA.DAT -> DATA.DAT", "Z:\\TUNES.BIN -> MUSIC.DAT"}));
    // Only DATA.DAT differs; TUNES.BIN matched MUSIC.DAT by content and is not listed. The line is
    // in catalogue entry form, indented sixteen spaces.
    EXPECT_EQ(c.differing_files,
              "                { \"name\": \"DATA.DAT\", \"size\": " + std::to_string(changed.size()) +
                  ", \"crc\": \"" + hex8(zlib_crc(changed)) + "\" },\n");
}

// For a CD audio mismatch the line records the found lengths, 100/219, in place of a size and CRC.
TEST_F(Identify, CdAudioLineNamesTheFoundLengths) {
    const fs::path drop = dir / "drop";
    write(drop / "MUSIC.EXE", music_exe);
    write(drop / "CDDA.SOU", sou_file({100, 219}));
    run({drop});
    ASSERT_EQ(operation.candidates.size(), 1u);
    EXPECT_EQ(operation.candidates[0].differing_files,
              "                { \"name\": \"CDDA.SOU\", \"size\": 0, \"cdda\": \"100/219\" },\n");
}

TEST_F(Identify, ReconstructionFoundThroughItsData) {
    const fs::path drop = dir / "drop";
    write(drop / "MAIN.EXE", "main");
    write(drop / "PART1.BIN", part1);
    write(drop / "PART2.BIN", part2);
    // The data file's name: target CRC, then each source's CRC.
    write(dir / "ifs" / "recon" /
              (hex8(zlib_crc(joined)) + "_" + hex8(zlib_crc(part1)) + "_" + hex8(zlib_crc(part2)) + ".bin"),
          "instructions");
    run({drop});
    EXPECT_EQ(summary(), std::vector<std::string>{"rebuilt/r kind 1 id 00000000 score 2 root Z:\\"});
    ASSERT_EQ(operation.candidates.size(), 1u);
    const identify_candidate_t& c = operation.candidates[0];
    // Each source carries the CRC of the file it rebuilds, and they keep the order the catalogue
    // lists them in.
    ASSERT_EQ(c.recon_sources.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(c.recon_sources[i].crc, zlib_crc(joined));
        const std::string source = c.recon_sources[i].source;
        EXPECT_EQ(source.substr(source.find('>') + 1), i == 0 ? "Z:\\PART1.BIN" : "Z:\\PART2.BIN");
    }
    ASSERT_EQ(c.copy_entries.size(), 1u); // MAIN.EXE only; BIG.DAT is rebuilt
}

// The folder itself holds only README.TXT, so both twin candidates must come from the ISO built
// from `tree`.
TEST_F(Identify, ImagesOfAFolderWithoutAGame) {
    put(dir / "tree" / "TWIN.EXE", twin_exe);
    put(dir / "tree" / "TWIN.DAT", twin_dat);
    put(dir / "drop" / "README.TXT", "read me");
    ASSERT_TRUE(run_command("genisoimage -quiet -o " + quoted(dir / "drop" / "TWIN.ISO") + " " +
                            quoted(dir / "tree")));
    run({dir / "drop"});
    EXPECT_EQ(summary(), (std::vector<std::string>{"twin/a kind 1 id 00000000 score 2 root Z:\\",
                                                   "twin/b kind 1 id 00000000 score 2 root Z:\\"}));
    ASSERT_EQ(operation.sources.size(), 2u); // the folder, then its image
    // The candidates point at the image's source, not the folder's.
    EXPECT_EQ(operation.candidates[0].source, operation.sources[1].get());
    // The image dropped itself.
    run({dir / "drop" / "TWIN.ISO"});
    EXPECT_EQ(summary().size(), 2u);
    // Dropped directly, the image is the only source.
    EXPECT_EQ(operation.sources.size(), 1u);
}

TEST_F(Identify, DisksInTwoFoldersFoundOnlyTogether) {
    write(dir / "DISK1" / "DISK1.ID", "1");
    write(dir / "DISK1" / "PART1.DAT", part1);
    write(dir / "DISK2" / "PART2.DAT", part2);
    run({dir / "DISK1"});
    EXPECT_TRUE(summary().empty());
    run({dir / "DISK2"});
    EXPECT_TRUE(summary().empty());
    // Both folders together add a third source joining them, and only that one holds the whole
    // split set.
    run({dir / "DISK1", dir / "DISK2"});
    EXPECT_EQ(summary(), std::vector<std::string>{"split/s kind 1 id 00000000 score 3 root Z:\\"});
    EXPECT_EQ(operation.sources.size(), 3u); // each folder, then both together
}

TEST_F(Identify, UpdaterByExactSizeAndCrcWithItsTargets) {
    write(dir / "PATCH.EXE", patch_exe);
    // Same size, one letter's case changed: identification needs size and CRC to match.
    write(dir / "other" / "PATCH.EXE", "MZ the alpha patcH");
    run({dir / "other" / "PATCH.EXE"});
    EXPECT_TRUE(summary().empty());

    run({dir / "PATCH.EXE"});
    ASSERT_EQ(summary(), std::vector<std::string>{"alphapatch/p1 kind 1 id 00000000 score 1 root Z:\\"});
    // Index 5 is past the single candidate, so resolution fails.
    EXPECT_FALSE(operation.resolve_upgrade_targets(5, {}));
    // Neither name is an alpha variant in full form, so no target resolves and the call fails.
    EXPECT_FALSE(operation.resolve_upgrade_targets(0, {"twin/a", "alpha"}));
    // The two alpha/v1 names resolve while twin/a and alphademo/d1 are passed over; each target
    // gets its own candidate, in the order given.
    EXPECT_TRUE(
        operation.resolve_upgrade_targets(0, {"twin/a", "alpha/v1", "alphademo/d1", "alpha/v1(0000002a)"}));
    ASSERT_EQ(operation.candidates.size(), 2u);
    EXPECT_EQ(operation.candidates[0].target.full_id(), "alpha/v1");
    EXPECT_EQ(operation.candidates[1].target.full_id(), "alpha/v1(0000002a)");
    // The extra candidate still selects the updater; only its target differs.
    EXPECT_EQ(operation.candidates[1].selection.full_id(), "alphapatch/p1");
    // A target once set stays.
    EXPECT_TRUE(operation.resolve_upgrade_targets(0, {}));
    EXPECT_EQ(operation.candidates.size(), 2u);
}

TEST_F(Identify, InstalledCopiesComeLast) {
    // An existing install folder for twin/a marks that candidate installed, which moves it after
    // b.
    fs::create_directories(dir / "user" / "install" / "twin" / "a");
    const fs::path drop = dir / "drop";
    write(drop / "TWIN.EXE", twin_exe);
    write(drop / "TWIN.DAT", twin_dat);
    run({drop});
    EXPECT_EQ(summary(), (std::vector<std::string>{"twin/b kind 1 id 00000000 score 2 root Z:\\",
                                                   "twin/a kind 1 id 00000000 score 2 root Z:\\"}));
    EXPECT_FALSE(operation.candidates[0].installed);
    EXPECT_TRUE(operation.candidates[1].installed);
}

TEST_F(Identify, PathsThatDoNotOpen) {
    // A path that does not exist is dropped without a word.
    run({dir / "nothing-here"});
    // The missing path ends in the idle state, with no candidates and no failure.
    EXPECT_EQ(operation.state.load(), async_operation_t::state_idle);
    EXPECT_TRUE(operation.candidates.empty());
    // A file that is no image stops the identification with its message.
    const fs::path drop = dir / "drop";
    alpha_in(drop);
    write(dir / "notes.txt", "text");
    // The drop holds a full alpha set, yet the failing text file leaves no candidates at all.
    run({drop, dir / "notes.txt"});
    EXPECT_EQ(operation.state.load(), async_operation_t::state_failed);
    EXPECT_EQ(operation.message_count(), 1u);
    EXPECT_TRUE(operation.candidates.empty());
}

TEST_F(Identify, CancelledBeforeMatching) {
    const fs::path drop = dir / "drop";
    alpha_in(drop);
    operation.catalogue = &catalogue;
    // Opens the drop as a source without starting the worker, so identification runs on this
    // thread.
    extended_fscollection_t* source = open_sources(operation, operation.sources, {drop}, true);
    ASSERT_NE(source, nullptr);
    operation.cancel_requested = true;
    // On this thread: start() would clear the request.
    try {
        operation.identify_source(*source);
        ADD_FAILURE() << "not cancelled";
    } catch (const qel::string_exception_t& error) {
        EXPECT_STREQ(error.what(), "Operation cancelled.");
    }
    EXPECT_EQ(operation.current_index, nullptr); // dropped on the way out
}

TEST_F(Identify, OrderOfCandidates) {
    const game_description_t& alpha = game("alpha");
    const game_description_t& demo = game("alphademo");
    const game_description_t& patch = game("alphapatch");
    const game_description_t& twin = game("twin");
    // Builds a bare candidate on the game's first variant with install id 0.
    const auto make = [](const game_description_t& g, int kind, bool installed, uint32_t score) {
        identify_candidate_t c;
        c.selection = {&g, &g.variants[0], 0};
        c.kind = kind;
        c.installed = installed;
        c.score = score;
        return c;
    };
    struct order_case_t {
        const char* what;
        identify_candidate_t first, second;
    } cases[] = {
        {"full game before demo", make(alpha, 3, true, 1), make(demo, 1, false, 9)},
        {"game before updater", make(alpha, 3, true, 1), make(patch, 1, false, 9)},
        {"exact before unfamiliar", make(twin, 1, true, 1), make(alpha, 2, false, 9)},
        {"unfamiliar before partial", make(twin, 2, true, 1), make(alpha, 3, false, 9)},
        {"not installed first", make(twin, 1, false, 1), make(alpha, 1, true, 9)},
        {"by icon name", make(alpha, 1, false, 1), make(twin, 1, false, 9)},
        {"higher score first", make(alpha, 1, false, 9), make(alpha, 1, false, 1)},
    };
    for (const order_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(candidate_before(c.first, c.second));
        EXPECT_FALSE(candidate_before(c.second, c.first));
    }
    EXPECT_TRUE(is_demo(make(demo, 1, false, 0)));
    EXPECT_FALSE(is_demo(make(alpha, 1, false, 0)));
}

// Compares whole path components, ignoring case, a trailing backslash and slash direction; an
// empty folder contains every path.
TEST(GuestPathWithin, WholeComponentsOnly) {
    struct within_case_t {
        const char* folder;
        const char* candidate;
        bool within;
    } cases[] = {
        {"Z:\\GAME", "Z:\\GAME", true},
        {"Z:\\GAME", "Z:\\GAME\\SUB", true},
        {"Z:\\GAME", "z:\\game\\sub", true},
        {"Z:\\GAME", "Z:\\GAME2", false},
        {"Z:\\GAME\\", "Z:\\GAME2", false},
        {"Z:\\", "Z:\\BACKUP", true},
        {"Z:\\", "Z:\\", true},
        {"", "Z:\\ANY", true},
        {"Z:\\GAME\\SUB", "Z:\\GAME", false},
        {"Z:\\GAME", "Z:/GAME/SUB", true},
    };
    for (const within_case_t& c : cases)
        EXPECT_EQ(guest_path_is_within(c.folder, c.candidate), c.within) << c.folder << " " << c.candidate;
}

} // namespace
