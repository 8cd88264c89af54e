// The comparison of identification reports on scan results made by hand:
// the orderings of guest paths, and CD audio told by track lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/command_line.h"
#include "catalog/game_description.h"
#include "catalog/identify.h"

namespace {

TEST(IdentifyOrder, FoldersFirstThenNamesWithoutRegardToCase) {
    // Hand-sorted: the root's files first (folder part ""), then by folder;
    // '/' counts as '\', letters as upper case, and bytes 80h and above
    // sort before ASCII (compared as signed bytes).
    const std::vector<std::string> sorted = {
        "b.txt", "Z.TXT", "\x81\\A", "A\\z.dat", "AB\\a", "a/Y.DAT\\n", "SOUND\\\x82.DAT", "SOUND\\MUSIC.DAT",
    };
    std::vector<std::string> shuffled = {sorted[5], sorted[2], sorted[7], sorted[0],
                                         sorted[6], sorted[4], sorted[1], sorted[3]};
    // "a/Y.DAT\n" has the folder part "a/Y.DAT" ("A\Y.DAT" when mapped), which
    // sorts after "AB" ('B' is below '\').
    std::sort(shuffled.begin(), shuffled.end(), [](const std::string& a, const std::string& b) {
        return compare_paths_nocase(qel::string_t(a), qel::string_t(b));
    });
    EXPECT_EQ(shuffled, sorted);
}

TEST(IdentifyOrder, EqualPathsAreNeitherBefore) {
    EXPECT_FALSE(compare_paths_nocase("DATA\\LEVEL1.DAT", "data\\level1.dat"));
    EXPECT_FALSE(compare_paths_nocase("data\\level1.dat", "DATA\\LEVEL1.DAT"));
    // A proper prefix comes first, in the folder part and in the name.
    EXPECT_TRUE(compare_paths_nocase("DAT\\X", "DATA\\X"));
    EXPECT_TRUE(compare_paths_nocase("DATA\\X", "DATA\\XY"));
    // Normalized copies: blanks around and '/' do not count.
    EXPECT_FALSE(compare_normalized_paths(" data/x ", "DATA\\X"));
    EXPECT_TRUE(compare_normalized_paths(" data/x ", "DATA\\Y"));
}

TEST(IdentifyOrder, ScanKeysCompareWithoutRegardToCase) {
    scan_results_t results;
    results.files.emplace("Data\\Level1.dat", scanned_file_t{1, 5, 10});
    results.files.emplace("DATA\\LEVEL1.DAT", scanned_file_t{2, 6, 10});
    // Letters fold and '/' counts as '\'.
    EXPECT_EQ(results.files.count("data/level1.dat"), 2u);
    EXPECT_EQ(results.files.count("data\\level1.da"), 0u);
}

// A release with its CD audio: two tracks of 100 and 200 seconds.
const char* const disc_game = R"json({
  "name": "Disc Game", "configid": "disc-game", "osenv": "dos", "rootpath": "C:\\", "launch": "GAME.EXE",
  "variants": [ { "name": "CD", "id": "cd", "anchorfiles": [ "GAME.EXE" ],
                  "files": [ { "name": "GAME.EXE", "size": 4, "crc": "00000000" },
                             { "name": "CDDA.SOU", "size": 0, "crc": "00000000", "cdda": "100/200" } ] } ] })json";

std::string report(const scan_results_t& results) {
    const game_description_t game(disc_game);
    game_selection_t selection;
    selection.game = &game;
    selection.variant = &game.variants.front();
    ::testing::internal::CaptureStdout();
    command_line_t::compare_variants("", selection, results);
    return ::testing::internal::GetCapturedStdout();
}

TEST(IdentifyCompare, CdAudioIsToldByTrackLengthsWithinTenSeconds) {
    const std::string head = "\n\nComparing variant Disc Game; CD....\n  0 mismatches:\n";
    const std::string sou = "    { \"name\": \"CDDA.SOU\", \"remove\": true },\n";
    const std::string tail = "  0 missing optional:\n  0 extra:\n";
    struct case_t {
        std::vector<cdda_lengths_t> discs;
        std::string middle;
    } cases[] = {
        // 10 seconds off on each track still matches; the second disc was
        // never compared and is reported as one to remove.
        {{{110, 190}, {50}}, "  0 missing:\n" + sou},
        // 11 seconds off: no disc matches, and the audio is missing.
        {{{111, 200}}, "  1 missing:\n" + sou},
        // Another number of tracks never matches; a later disc may.
        {{{100}, {95, 205}}, "  0 missing:\n"},
        {{}, "  1 missing:\n" + sou},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.middle);
        scan_results_t results;
        results.folders = {""};
        // The description's CRC of GAME.EXE is 0: never a mismatch.
        results.files.emplace("GAME.EXE", scanned_file_t{7, 0x12345678, 4});
        results.names.emplace("GAME.EXE", "GAME.EXE");
        results.discs = c.discs;
        EXPECT_EQ(report(results), head + c.middle + tail);
    }
}

TEST(IdentifyCompare, NoAnchorNoReport) {
    scan_results_t results;
    results.folders = {""};
    results.files.emplace("OTHER.EXE", scanned_file_t{7, 1, 4});
    EXPECT_EQ(report(results), "");
}

} // namespace
