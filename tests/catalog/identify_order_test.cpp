// The orderings of identification reports: guest paths compared without
// regard to case, folder part before last component.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

} // namespace
