// The sample descriptions shipped in resources/json all load, and each is
// consistent with itself: what it launches and anchors on is one of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "catalog/game_database.h"

namespace {

// True when any entry in the variant's file list has exactly this name; the launch program and
// every anchor are checked with it.
bool lists(const variant_desc_t& variant, const qel::string_t& name) {
    return std::any_of(variant.files.begin(), variant.files.end(),
                       [&](const file_desc_t& file) { return file.name == name; });
}

TEST(SampleDescriptions, AllLoad) {
    host_folder_source_t source(std::filesystem::path(BRANOX_SOURCE_DIR) / "resources");
    // The matching file names are counted before loading, so that the load can be checked to give
    // one game per description file.
    const std::vector<qel::string_t> names = source.list(vpath_t("json\\*.json"));
    game_database_t database;
    // The load is expected to write nothing to stderr: any warning about a sample description
    // makes the captured text non-empty, and the test fails.
    testing::internal::CaptureStderr();
    database.load(source, vpath_t("json\\*.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(database.games.size(), names.size());

    std::set<std::string> configids;
    for (const auto& game : database.games) {
        // A repeated configid makes insert return false, so each duplicate fails and is named by
        // its id.
        EXPECT_TRUE(configids.insert(game->configid).second) << game->configid;
        EXPECT_EQ(game->osenv, osenv_t::dos) << game->configid;
        ASSERT_FALSE(game->variants.empty()) << game->configid;
        for (const auto& variant : game->variants) {
            // Looking up "configid/variant-id" must give back this very variant by address, which
            // shows the selection points into the database and holds no copy.
            const game_selection_t selection = database.find_installed(game->configid + "/" + variant.id);
            EXPECT_EQ(selection.variant, &variant);
            EXPECT_FALSE(selection.display_name().empty());
            // The launch line names the program, which the variant lists and anchors on.
            EXPECT_TRUE(lists(variant, game->launch)) << game->configid << ": " << game->launch;
            for (const auto& anchor : variant.anchorfiles)
                EXPECT_TRUE(lists(variant, anchor)) << game->configid << ": " << anchor;
        }
    }
    for (const char* id : {"sample-hello", "sample-cga", "sample-vga"})
        EXPECT_EQ(configids.count(id), 1u) << id;

    const game_selection_t cga = database.find_installed("sample-cga/dos");
    ASSERT_FALSE(cga.empty());
    ASSERT_FALSE(cga.game->config.empty());
    // The CGA sample's first config entry must have at least one option, because at() throws on an
    // empty list, and that option selects CGA video hardware.
    EXPECT_EQ(cga.game->config[0].options.at(0).videohw, videohw::cga);
    EXPECT_EQ(cga.display_name(), "BRANOX sample: CGA graphics; DOS");
}

} // namespace
