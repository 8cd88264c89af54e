// The catalogue: loading from a source with its error reports, the index,
// find_installed and the two text forms of a selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "catalog/game_database.h"
#include "catalog/variables.h"
#include "description_fixture.h"
#include "qel/file.h"

namespace {

using catalog_test::base_keys;

// Description files held in memory, listed in name order.
class memory_source_t : public description_source_t {
public:
    // The keys are full guest paths. std::map keeps them sorted, which is what gives list its name
    // order.
    std::map<std::string, std::string> files; // full guest path -> bytes
    // Records every path passed to open, in call order, so a test can check which files load
    // tried.
    std::vector<std::string> opened;

    // Returns bare file names of the stored paths that match the pattern, with no folder part; the
    // caller puts the pattern's directory back in front.
    std::vector<qel::string_t> list(const vpath_t& pattern) override {
        std::vector<qel::string_t> names;
        for (const auto& [path, bytes] : files) {
            const vpath_t file(path);
            if (file.matches_pattern(pattern)) names.push_back(file.filename());
        }
        return names;
    }
    std::unique_ptr<qel::file_interface_t> open(const vpath_t& path) override {
        opened.push_back(path);
        const auto found = files.find(path);
        // An unknown path and the marker text "<unopenable>" both give nullptr. This lets a listed
        // file fail at open.
        if (found == files.end() || found->second == "<unopenable>") return nullptr;
        return std::make_unique<qel::ram_file_t>(found->second.data(), found->second.size());
    }
};

// base_keys comes first. extra is appended before the closing brace, so it must begin with a
// comma.
std::string game(const std::string& configid, const std::string& variants, const std::string& extra = "") {
    return "{" + base_keys + R"(, "configid": ")" + configid + R"(", "variants": [)" + variants + "]" +
           extra + "}";
}

// Each variant anchors on G.EXE and lists no files, which is all that loading and the index need.
std::string variant(const std::string& id, const std::string& name = "English") {
    return R"({"name": ")" + name + R"(", "id": ")" + id + R"(", "anchorfiles": ["G.EXE"]})";
}

struct Catalogue : ::testing::Test {
    memory_source_t source;
    game_database_t database;

    // Loads "json\*.json" and returns what went to standard error.
    std::string load() {
        // Captures everything load writes to standard error, so that error reports can be compared
        // as one string.
        testing::internal::CaptureStderr();
        database.load(source, vpath_t("json\\*.json"));
        return testing::internal::GetCapturedStderr();
    }
};

// Here a.json and e.JSON load, and b.json reports its unknown field with line and column. The
// empty c.json and the unopenable d.json add nothing and print nothing. f.txt and other\g.json are
// never opened, because they fall outside the pattern, which matches .JSON regardless of case.
TEST_F(Catalogue, LoadsReportsAndSkips) {
    source.files["json\\a.json"] = game("alpha", variant("en") + "," + variant("de", "Deutsch"));
    source.files["json\\b.json"] = "{\"osenv\": \"dos\",\n\"bogus\": 1}";
    source.files["json\\c.json"] = "";
    source.files["json\\d.json"] = "<unopenable>";
    source.files["json\\e.JSON"] = game("echo", variant("en"));
    source.files["json\\f.txt"] = "not a description";
    source.files["other\\g.json"] = game("golf", variant("en"));
    EXPECT_EQ(load(), "Error loading b.json: Line 2.11: Unrecognized field 'bogus' in top level\n");
    // The pattern's directory is put in front of every listed name.
    EXPECT_EQ(source.opened, (std::vector<std::string>{"json\\a.json", "json\\b.json", "json\\c.json",
                                                       "json\\d.json", "json\\e.JSON"}));
    ASSERT_EQ(database.games.size(), 2u);
    EXPECT_EQ(database.games[0]->configid, "alpha");
    EXPECT_EQ(database.games[1]->configid, "echo");
    std::vector<std::string> keys;
    for (const auto& [key, entry] : database.index)
        keys.push_back(key + "=" + std::to_string(entry.game) + "," + std::to_string(entry.variant));
    // A bare configid maps to variant -1, and each configid/variant id maps to that variant's
    // position. Map order puts alpha/de before alpha/en.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha=0,-1", "alpha/de=0,1", "alpha/en=0,0", "echo=1,-1",
                                              "echo/en=1,0"}));
}

// Both files use configid same and share variant b. The bare key and same/b point to the later
// file, while same/a, found only in the first file, still points there.
TEST_F(Catalogue, ALaterFileTakesOverSharedKeys) {
    source.files["json\\1.json"] = game("same", variant("a") + "," + variant("b"));
    source.files["json\\2.json"] = game("same", variant("b") + "," + variant("c"));
    EXPECT_EQ(load(), "");
    ASSERT_EQ(database.games.size(), 2u);
    EXPECT_EQ(database.find_installed("same").game, database.games[1].get());
    EXPECT_EQ(database.find_installed("same/a").game, database.games[0].get());
    EXPECT_EQ(database.find_installed("same/b").game, database.games[1].get());
    EXPECT_EQ(database.find_installed("same/c").variant, &database.games[1]->variants[1]);
}

// A test description keeps no variants, so only its bare configid resolves.
TEST_F(Catalogue, TestDescriptionsAreKeptUnderTheirConfigid) {
    source.files["json\\t.json"] = game("trial", variant("en"), R"(, "test": true)");
    EXPECT_EQ(load(), "");
    ASSERT_EQ(database.games.size(), 1u);
    EXPECT_TRUE(database.games[0]->variants.empty());
    EXPECT_FALSE(database.find_installed("trial").empty());
    EXPECT_TRUE(database.find_installed("trial/en").empty());
}

// A name whose references never end is refused when the catalogue loads, so
// the game list never meets it.
TEST_F(Catalogue, ACyclicNameIsRefusedAtLoad) {
    source.files["json\\loop.json"] =
        game("loop", variant("en"), R"j(, "name": "$(A)", "vars": {"A": "x$(A)"})j");
    source.files["json\\ok.json"] = game("fine", variant("en"));
    const std::string errors = load();
    // Comparing the position with 0 checks that the message starts the captured text; whatever
    // follows it is not checked.
    EXPECT_EQ(errors.find("Error loading loop.json: Variable references in '$(A)' do not end"), 0u) << errors;
    ASSERT_EQ(database.games.size(), 1u);
    EXPECT_EQ(database.games[0]->configid, "fine");
}

// An install id is hex digits inside parentheses whose '(' is the tenth character from the end.
// For example, "G/V(0000002a)" gives 42, and upper-case digits parse the same. Any other form
// resolves to nothing.
TEST_F(Catalogue, FindInstalled) {
    source.files["json\\g.json"] = game("G", variant("V") + "," + variant("floppy"));
    ASSERT_EQ(load(), "");
    const game_description_t* g = database.games[0].get();
    struct {
        const char* text;
        const game_description_t* game;
        const variant_desc_t* variant;
        uint32_t install_id;
    } cases[] = {
        {"G/V", g, &g->variants[0], 0},
        {"G/V(0000002a)", g, &g->variants[0], 42},
        {"G/V(0000002A)", g, &g->variants[0], 42},
        {"G/floppy(ffffffff)", g, &g->variants[1], 0xFFFFFFFF},
        {"G/V(2a)", nullptr, nullptr, 0},          // the '(' must be tenth from the end
        {"G/V(2a      )", g, &g->variants[0], 42}, // digits end at the first non-hex character
        {"G/V(zzzzzzzz)", nullptr, nullptr, 0},
        {"G", g, nullptr, 0},
        {"G(0000002a)", g, nullptr, 0}, // a game key drops the install id
        {"g/v", nullptr, nullptr, 0},   // keys are case-sensitive
        {"", nullptr, nullptr, 0},
        {"(0000002a)", nullptr, nullptr, 0},
        {"G/V/", nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        const game_selection_t s = database.find_installed(c.text);
        EXPECT_EQ(s.game, c.game) << c.text;
        EXPECT_EQ(s.variant, c.variant) << c.text;
        EXPECT_EQ(s.install_id, c.install_id) << c.text;
        EXPECT_EQ(s.empty(), c.game == nullptr) << c.text;
    }
}

// display_name joins the expanded game name and the variant name with "; ", then adds the install
// id in brackets as eight lower-case hex digits. full_id appends the same digits in parentheses.
TEST_F(Catalogue, FullIdAndDisplayName) {
    source.files["json\\g.json"] =
        game("G", variant("V", "English"), R"(, "name": "$(X) Demo", "vars": {"X": "Test"})");
    ASSERT_EQ(load(), "");
    const game_selection_t plain = database.find_installed("G/V");
    EXPECT_EQ(plain.full_id(), "G/V");
    EXPECT_EQ(plain.display_name(), "Test Demo; English");
    const game_selection_t installed = database.find_installed("G/V(0000002a)");
    EXPECT_EQ(installed.full_id(), "G/V(0000002a)");
    EXPECT_EQ(installed.display_name(), "Test Demo; English [0000002a]");
    // install_id is a plain field: setting it on a copy changes both text forms with no lookup.
    game_selection_t one = plain;
    one.install_id = 1;
    EXPECT_EQ(one.display_name(), "Test Demo; English [00000001]");
    EXPECT_EQ(one.full_id(), "G/V(00000001)");
    // Defined answers off the documented path.
    EXPECT_EQ(database.find_installed("G").full_id(), "G");
    EXPECT_EQ(database.find_installed("G").display_name(), "Test Demo");
    EXPECT_EQ(game_selection_t{}.full_id(), "");
    EXPECT_EQ(game_selection_t{}.display_name(), "");
}

// The text lacks the required keys, so add throws a parse error, and neither games nor index gains
// an entry.
TEST_F(Catalogue, AddThrowsAndAddsNothing) {
    EXPECT_THROW(database.add("{\"osenv\": \"dos\"}"), qel::parse_error_t);
    EXPECT_TRUE(database.games.empty());
    EXPECT_TRUE(database.index.empty());
}

// A host folder as source: guest-style patterns below it, name order, no way
// out through "..".
TEST(HostFolderSource, ListsAndOpensBelowItsFolder) {
    // The folder tree is removed before the test and again after it, so files left by an earlier
    // run cannot affect the listings.
    const char* tmp = std::getenv("BRANOX_TEST_TMP");
    const std::filesystem::path root =
        std::filesystem::path(tmp ? tmp : "/tmp") / "host_folder_source" / "root";
    std::filesystem::remove_all(root.parent_path());
    std::filesystem::create_directories(root / "json" / "sub");
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    write(root / "json" / "b.json", "B");
    write(root / "json" / "a.JSON", "A");
    write(root / "json" / "c.txt", "C");
    // outside.json sits beside root and can be reached only through "..", which both list and open
    // refuse.
    write(root.parent_path() / "outside.json", "O");

    host_folder_source_t source(root);
    // The pattern matches a.JSON regardless of case, and c.txt is left out; the names come back
    // sorted.
    EXPECT_EQ(source.list(vpath_t("json\\*.json")), (std::vector<qel::string_t>{"a.JSON", "b.json"}));
    EXPECT_EQ(source.list(vpath_t("json\\b*")), (std::vector<qel::string_t>{"b.json"}));
    EXPECT_TRUE(source.list(vpath_t("..\\*.json")).empty());
    EXPECT_TRUE(source.list(vpath_t("missing\\*.json")).empty());
    auto file = source.open(vpath_t("json\\b.json"));
    ASSERT_NE(file, nullptr);
    char byte = 0;
    EXPECT_EQ(file->read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'B');
    EXPECT_EQ(source.open(vpath_t("json\\missing.json")), nullptr);
    // A folder is not opened as a file, so open returns nullptr for it as it does for a missing
    // name.
    EXPECT_EQ(source.open(vpath_t("json\\sub")), nullptr);
    EXPECT_EQ(source.open(vpath_t("json\\..\\..\\outside.json")), nullptr);
    std::filesystem::remove_all(root.parent_path());
}

} // namespace
