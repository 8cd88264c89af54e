/*
 * Exercises the settings store and its section views: case-insensitive keys, reading integers from
 * text, nameless sections, flattening nested JSON objects into slash-joined keys, the version
 * check, rejection of malformed text, the saved layout, round trips through a file, failed saves,
 * and use from several threads. Each test gets its own scratch folder from the fixture, so tests
 * never share a settings file. Expectations are written against `dump`, which walks
 * `store.entries` in map order, so several of them also pin down that order.
 */
#include "qel/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/json.h"
#include "qel/text_scanner.h"

namespace {

namespace fs = std::filesystem;
using qel::settings_section_t;
using qel::settings_t;

// Fixture giving each test a fresh folder and the path of a settings file inside it, which starts
// out absent.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // An unset or empty variable falls back to the system temporary folder.
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        fs::path base = scratch != nullptr && *scratch != 0 ? fs::path(scratch) : fs::temp_directory_path();
        fs::create_directories(base);
        // mkdtemp rewrites the trailing XXXXXX inside the buffer in place, so `pattern` holds the
        // created folder's name afterwards; the ASSERT ends SetUp if no folder could be made.
        std::string pattern = (base / "settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Saves write a sibling named "~config.json" first, which several tests check for next to
        // this path.
        config = (folder / "config.json").string();
    }
    void TearDown() override {
        std::error_code ignored;
        // Adds owner rights to the folder before deleting it so that remove_all can enter it; both
        // calls report into `ignored` instead of throwing from TearDown.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    // Binary mode, so the bytes on disk are exactly `text` with no newline translation.
    static void write_file(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every entry as "name=value" lines, in map order.
    static std::string dump(settings_t& store) {
        std::string out;
        for (const auto& [key, entry] : store.entries)
            out += entry.name + "=" + entry.value + "\n";
        return out;
    }
    // Passes the length explicitly, so an empty string is parsed as zero bytes.
    bool parse(settings_t& store, const std::string& text) { return store.parse(text.data(), text.size()); }

    fs::path folder;
    std::string config;
};

TEST_F(SettingsTest, KeysIgnoreTheCaseOfAsciiLetters) {
    settings_t store;
    {
        // A section made without an id writes under "global", as the dumps in later tests show.
        settings_section_t global(store);
        global.set_string("Window/Bounds/X", "10");
        // The lookup spells the key in a different case and still finds the entry written above.
        EXPECT_STREQ(global.get_string("window/bounds/x", nullptr), "10");
        EXPECT_EQ(global.get_int("WINDOW/BOUNDS/X", 0), 10);
        // Bytes above 7Fh are not folded.
        global.set_string("caf\xC3\xA9", "1");
        // Upper-casing the ASCII part still matches; the second key differs in a byte above 7Fh,
        // so it finds nothing.
        EXPECT_STREQ(global.get_string("CAF\xC3\xA9", nullptr), "1");
        EXPECT_EQ(global.get_string("CAF\xC3\x89", nullptr), nullptr);
    }
    std::string text;
    {
        qel::string_t json;
        store.to_json(json);
        text = json;
    }
    // The JSON member keeps the spelling used when the entry was written.
    EXPECT_NE(text.find("\"Window\""), std::string::npos) << text;

    // The file keeps the case of the last write.
    settings_section_t(store).set_string("window/bounds/x", "11");
    qel::string_t json;
    store.to_json(json);
    EXPECT_EQ(json.find("\"Window\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"window\""), std::string::npos) << json;
    // One entry for the window key and one for the key with the non-ASCII byte.
    EXPECT_EQ(store.entries.size(), 2u);
}

TEST_F(SettingsTest, GetIntReadsDecimalAndHexText) {
    struct case_t {
        const char* text;
        int32_t expected;
    };
    // -5 is the default passed to get_int, so it marks text that yields no number. Reading stops
    // at the first byte that is not a digit: "12abc" gives 12, and "0X1F" gives 0 because only a
    // lower-case x starts hex. "4294967297" is 2^32 + 1, which wraps to 1. A minus may be followed
    // by a plus, but not the other way round.
    const case_t cases[] = {
        {"abc", -5}, {"0x", -5}, {"0", 0},    {"12abc", 12}, {"0x1F", 31}, {"-7", -7},
        {"", -5},    {"-", -5},  {"-+3", -3}, {"+-3", -5},   {"0X1F", 0},  {"4294967297", 1},
    };
    settings_t store;
    settings_section_t global(store);
    for (const case_t& c : cases) {
        global.set_string("n", c.text);
        EXPECT_EQ(global.get_int("n", -5), c.expected) << c.text;
    }
    // A missing key returns the default unchanged, whether it is a number, null or a string.
    EXPECT_EQ(global.get_int("missing", 77), 77);
    EXPECT_EQ(global.get_string("missing", nullptr), nullptr);
    EXPECT_STREQ(global.get_string("missing", "dflt"), "dflt");

    // Written as a subtraction because the literal 2147483648 does not fit in int; the value comes
    // back as decimal text and reads back exactly.
    global.set_int("n", -2147483647 - 1);
    EXPECT_STREQ(global.get_string("n", nullptr), "-2147483648");
    EXPECT_EQ(global.get_int("n", 0), -2147483647 - 1);
}

TEST_F(SettingsTest, NamelessSectionIgnoresWrites) {
    settings_t store;
    // Both a null and an empty id give a section with an empty name, and writes through it are
    // dropped.
    for (const char* id : {static_cast<const char*>(nullptr), ""}) {
        settings_section_t nameless(store, id);
        EXPECT_EQ(nameless.name, "");
        nameless.set_string("x", "1");
        nameless.set_int("y", 2);
    }
    // The store-level setter drops a null section name in the same way; with nothing accepted,
    // `changed` stays false.
    store.set_string(nullptr, "x", "1");
    EXPECT_TRUE(store.entries.empty());
    EXPECT_FALSE(store.changed);

    settings_section_t game(store, "uionly");
    // A non-empty id gets the "config/" prefix.
    EXPECT_EQ(game.name, "config/uionly");
    game.set_string("x", "1");
    EXPECT_TRUE(store.changed);
    // The store-level getter takes the full section name, prefix included.
    EXPECT_STREQ(store.get_string("config/uionly", "x", nullptr), "1");
}

TEST_F(SettingsTest, ParseFlattensNestedObjects) {
    settings_t store;
    // Nested members become keys joined with "/". Of the three spellings of uid, only the first
    // survives, with its value 17 and its spelling. The result is listed in case-insensitive
    // order.
    ASSERT_TRUE(parse(store, R"({
  "config": {"uionly": {"window": {"bounds": {"x": "5"}}}, "lasticon": "A.png"},
  "top": "level",
  "global": {"version": "4", "uid": "17", "UID": "18", "Uid": "19"}
})"));
    EXPECT_EQ(dump(store), "config/lasticon=A.png\n"
                           "config/uionly/window/bounds/x=5\n"
                           "global/uid=17\n"
                           "global/version=4\n"
                           "top=level\n");
    // A version 4 file loads without marking the store changed.
    EXPECT_FALSE(store.changed);
}

TEST_F(SettingsTest, AnotherVersionIsDiscarded) {
    for (const char* text :
         {R"({"global": {"version": "3", "uid": "5"}})", R"({"global": {"uid": "5"}})",
          R"({"global": {"version": "4.0"}})", R"({"Global": {"Version": "4", "uid": "5"}})"}) {
        settings_t store;
        // Only the last text is a version 4 file, and it differs from the others only in the case
        // of its key names.
        const bool same_version = std::string(text).find("Global") != std::string::npos;
        ASSERT_TRUE(parse(store, text)) << text;
        if (same_version) {
            // Key lookups ignore case, so this is a version 4 file.
            EXPECT_FALSE(store.changed);
            EXPECT_EQ(store.entries.size(), 2u);
        } else {
            // A missing version, an older one, or one that is not exactly "4" drops every entry
            // except the version, and marks the store changed so that the next save rewrites the
            // file.
            EXPECT_EQ(dump(store), "global/version=4\n") << text;
            EXPECT_TRUE(store.changed) << text;
        }
    }
}

TEST_F(SettingsTest, MalformedTextLeavesOnlyTheVersion) {
    std::string deep = "{";
    // Nesting 50000 objects deep goes past the reader's nesting limit.
    for (int i = 0; i < 50000; ++i)
        deep += "\"a\":{";
    // Covers empty text, a top-level array, values that are not strings or objects, truncated
    // text, a bad escape, a missing comma, and the deep nesting.
    const std::string texts[] = {
        "",
        "[]",
        R"({"global": {"version": "4", "uid": 5}})",
        R"({"global": {"version": "4", "list": ["a"]}})",
        R"({"global": {"version": "4", "flag": true}})",
        R"({"global": {"version": "4", "none": null}})",
        R"({"global": {"version": "4")",
        R"({"global": {"version": "4", "x": "\q"}})",
        R"({"global": {"version": "4"} "x": "y"})",
        deep,
    };
    for (const std::string& text : texts) {
        settings_t store;
        settings_section_t(store).set_string("old", "value"); // replaced either way
        // Cleared here so that the check below sees only what parse did.
        store.changed = false;
        // After a failure only the version entry is left, and `changed` stays false, so nothing is
        // rewritten until the next real change.
        EXPECT_FALSE(parse(store, text)) << text.substr(0, 60);
        EXPECT_EQ(dump(store), "global/version=4\n") << text.substr(0, 60);
        EXPECT_FALSE(store.changed);
    }
}

TEST_F(SettingsTest, ParseErrorsNameTheirCause) {
    struct case_t {
        const char* text;
        const char* message;
    };
    // Columns count from 1 and name the position just after the last character read. In the first
    // case the 5 is column 20, so the message says 21; in the truncated text the last quote is
    // column 20, and the end of data is reported at 21.
    const case_t cases[] = {
        {R"({"global": {"uid": 5}})", "Line 1.21: Invalid data type, expected string or object"},
        {"{\"global\": {\n  \"list\": []}}", "Line 2.12: Invalid data type, expected string or object"},
        {R"({"global": {"a": "b")", "Line 1.21: Unexpected end of data"},
    };
    for (const case_t& c : cases) {
        qel::json_reader_t reader(c.text);
        // parse_object fills a caller-owned map; the empty prefix puts top-level members under
        // their bare names.
        settings_t::entry_map_t entries;
        try {
            settings_t::parse_object(reader, qel::string_t(), entries);
            // Reached only if parse_object returned without throwing.
            FAIL() << c.text;
        } catch (const qel::parse_error_t& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST_F(SettingsTest, SavedLayout) {
    settings_t store;
    {
        settings_section_t global(store);
        global.set_string("version", "4");
        global.set_string("window/bounds/x", "3");
        global.set_string("uid", "12");
        settings_section_t(store, "uionly").set_string("lasticon", "BRANOX.png");
    }
    qel::string_t json;
    store.to_json(json);
    // Slash-joined keys become nested objects, indented by two spaces per level. Members are
    // sorted, every value is a string, and the text ends at the closing brace with no newline.
    EXPECT_EQ(json, "{\n"
                    "  \"config\": {\n"
                    "    \"uionly\": {\n"
                    "      \"lasticon\": \"BRANOX.png\"\n"
                    "    }\n"
                    "  },\n"
                    "  \"global\": {\n"
                    "    \"uid\": \"12\",\n"
                    "    \"version\": \"4\",\n"
                    "    \"window\": {\n"
                    "      \"bounds\": {\n"
                    "        \"x\": \"3\"\n"
                    "      }\n"
                    "    }\n"
                    "  }\n"
                    "}");

    settings_t empty;
    // to_json replaces what `json` held: an empty store gives just the braces.
    empty.to_json(json);
    EXPECT_EQ(json, "{\n}");
}

// Each set of values survives save and load unchanged, and a second save
// writes the same bytes.
TEST_F(SettingsTest, RoundTrips) {
    struct value_t {
        const char* section;
        const char* key;
        const char* value;
    };
    // The second set has "a/b" both as a leaf and as the parent of "a/b/c", an empty key, and an
    // empty path component. The third and fourth sets hold non-ASCII text, control characters,
    // quotes and backslashes.
    const std::vector<std::vector<value_t>> sets = {
        {{"global", "uid", "42"}, {"global", "notelemetry", "true"}},
        {{"global", "window/bounds/x", "-10"},
         {"global", "window/bounds/y", "20"},
         {"config/game", "window/bounds/x", "1"},
         {"config/game", "window/maxpos/x", "2"},
         {"config/uionly", "lastvariant/GAME.png", "cd"},
         {"global", "a/b", "leaf and object"},
         {"global", "a/b/c", "below the leaf"},
         {"global", "a-b", "sorts between"},
         {"global", "", "empty key"},
         {"global", "x//y", "empty component"}},
        {{"global", "installpath", "/home/j\xC3\xBCrgen/Spiele"},
         {"global", "name", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
         {"global", "text", "tab\there \"quoted\" back\\slash\r\n/"},
         {"config/\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "cr\xC3\xA8me"}},
        {{"global", "emoji", "\xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E"},
         {"config/\xF0\x9F\x8E\xAE", "\xF0\x9F\x92\xBE", "\xF4\x8F\xBF\xBF"}},
    };
    for (size_t n = 0; n < sets.size(); ++n) {
        std::string expected;
        std::string first_file;
        {
            settings_t store;
            // Even though the load fails, it records the path, which lets the save below succeed
            // without a path being set.
            EXPECT_FALSE(store.load(config)) << "no file yet";
            for (const value_t& v : sets[n])
                store.set_string(v.section, v.key, v.value);
            expected = dump(store);
            ASSERT_TRUE(store.save()) << n;
            // A successful save clears `changed`.
            EXPECT_FALSE(store.changed);
            first_file = read_file(config);
            // Every byte of the written file is printable ASCII or a newline, so non-ASCII and
            // control characters must leave the file as escapes.
            for (const char c : first_file)
                ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "raw byte in " << first_file;
        }
        settings_t again;
        ASSERT_TRUE(again.load(config)) << first_file;
        // Nothing was discarded on load, so the store is not marked changed.
        EXPECT_FALSE(again.changed) << "nothing discarded";
        EXPECT_EQ(dump(again), expected) << first_file;
        // Marked changed before the second save, which must reproduce the first file byte for
        // byte.
        again.changed = true;
        ASSERT_TRUE(again.save());
        EXPECT_EQ(read_file(config), first_file);
        // Removed so that the next set's first load again finds no file.
        fs::remove(config);
    }
}

// A key of more components than the reader's nesting limit is still written
// as a file that reads back: the deepest components stay in the member name.
TEST_F(SettingsTest, KeysDeeperThanTheNestingLimit) {
    std::string key;
    // 600 components, each an object level in the file, are more than the reader allows.
    for (int i = 0; i < 600; ++i)
        key += "k/";
    key += "leaf";
    settings_t store;
    // Set directly because no load has recorded a path.
    store.path = config;
    store.set_string("global", "version", "4");
    store.set_string("global", key.c_str(), "deep");
    // Shares all 600 components with the first key and differs only in its last one.
    store.set_string("global", (key + "2").c_str(), "deeper");
    ASSERT_TRUE(store.save());
    settings_t again;
    ASSERT_TRUE(again.load(config));
    EXPECT_EQ(dump(again), dump(store));
    EXPECT_STREQ(again.get_string("global", key.c_str(), nullptr), "deep");
}

TEST_F(SettingsTest, FirstStartThenSecondStart) {
    {
        // A missing file leaves only the version entry and does not count as a change.
        settings_t store;
        EXPECT_FALSE(store.load(config));
        EXPECT_EQ(dump(store), "global/version=4\n");
        EXPECT_FALSE(store.changed);
        // Marks the store changed, so the destructor at the end of this block saves it.
        settings_section_t(store).set_int("uid", 123);
        // The destructor saves what changed.
    }
    // The temporary file used while saving is gone after a successful save.
    EXPECT_FALSE(fs::exists(folder / "~config.json"));
    settings_t store;
    ASSERT_TRUE(store.load(config));
    EXPECT_FALSE(store.changed);
    EXPECT_EQ(dump(store), "global/uid=123\nglobal/version=4\n");
}

// A first start: the user's config folder does not exist yet, and the first
// save makes it.
TEST_F(SettingsTest, SaveMakesAMissingFolder) {
    const fs::path file = folder / "config" / "branox" / "config.json";
    settings_t store;
    EXPECT_FALSE(store.load(file.string()));
    settings_section_t(store).set_int("uid", 7);
    // The save creates both missing parent folders.
    ASSERT_TRUE(store.save());
    settings_t again;
    ASSERT_TRUE(again.load(file.string()));
    EXPECT_EQ(dump(again), "global/uid=7\nglobal/version=4\n");
}

TEST_F(SettingsTest, LoadOfAMalformedFileKeepsTheFileUntilTheNextSave) {
    write_file(config, "{\"global\": {\"version\": \"4\", \"uid\": ");
    settings_t store;
    // The partial file fails to load, leaving only the version entry.
    EXPECT_FALSE(store.load(config));
    EXPECT_EQ(dump(store), "global/version=4\n");
    EXPECT_FALSE(store.changed);
    // The file on disk stays as it was because nothing has been saved.
    EXPECT_EQ(read_file(config), "{\"global\": {\"version\": \"4\", \"uid\": ");
}

TEST_F(SettingsTest, SaveWithoutPathFails) {
    settings_t store;
    settings_section_t(store).set_string("x", "1");
    // With no path recorded the save fails, and the store stays changed.
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.changed);
    store.changed = false; // nothing to save at destruction
}

TEST_F(SettingsTest, UnwritableFolderFailsAndStaysChanged) {
    // Tests run as root, for whom permissions do not deny: a folder path that
    // runs through a regular file cannot hold files for anyone.
    write_file(folder / "plain", "not a folder");
    settings_t store;
    // The load records the path even though its parent is a regular file.
    EXPECT_FALSE(store.load((folder / "plain" / "config.json").string()));
    settings_section_t(store).set_string("x", "1");
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.changed);
    // The failed save did not touch the file that blocks the path.
    EXPECT_EQ(read_file(folder / "plain"), "not a folder");
    store.path.clear(); // the destructor's save would fail the same way
}

TEST_F(SettingsTest, FailedSavesKeepThePreviousFile) {
    // Already in the saved layout, so any change to the file would show in the comparisons below.
    const std::string previous = "{\n  \"global\": {\n    \"uid\": \"1\",\n    \"version\": \"4\"\n  }\n}";
    write_file(config, previous);
    settings_t store;
    ASSERT_TRUE(store.load(config));
    settings_section_t(store).set_string("uid", "2");

    // The temporary name is taken by a folder: the new file cannot be created.
    fs::create_directory(folder / "~config.json");
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.changed);
    // The settings file is left as it was.
    EXPECT_EQ(read_file(config), previous);
    fs::remove(folder / "~config.json");

    // The disk fills up in the middle of the write (a file size limit stands
    // in for a full disk, and works for root too).
    struct rlimit old_limit;
    // The soft file size limit is lowered to 20 bytes, shorter than the new text. SIGXFSZ is
    // ignored so that a write past the limit fails instead of ending the process. Both are put
    // back before any EXPECT, so that the test's own output is not limited.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = store.save();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(store.changed);
    EXPECT_EQ(read_file(config), previous);
    EXPECT_FALSE(fs::exists(folder / "~config.json")) << "the partly written file is removed";

    // The settings file cannot be replaced (it has become a folder).
    fs::remove(config);
    // A non-empty folder now stands where the settings file was, so it cannot be replaced.
    fs::create_directories(folder / "config.json" / "inside");
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(fs::is_directory(config));
    // The temporary written for this attempt is removed again.
    EXPECT_FALSE(fs::exists(folder / "~config.json"));
    fs::remove_all(config);

    // Once the obstacles are gone the next save succeeds.
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.changed);
    settings_t reloaded;
    ASSERT_TRUE(reloaded.load(config));
    EXPECT_STREQ(reloaded.get_string("global", "uid", nullptr), "2");
}

TEST_F(SettingsTest, SaveReplacesAStaleTemporaryAndKeepsPermissions) {
    // A leftover temporary from an earlier save, plus a settings file with no version.
    write_file(folder / "~config.json", "stale");
    write_file(config, "{}");
    // Owner read and write only, which the replacing save must carry over to the new file.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    settings_t store;
    ASSERT_TRUE(store.load(config));
    EXPECT_TRUE(store.changed); // no version: rewritten at the next save
    ASSERT_TRUE(store.save());
    // The stale temporary was overwritten and then moved into place, so it no longer exists.
    EXPECT_FALSE(fs::exists(folder / "~config.json"));
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(config), "{\n  \"global\": {\n    \"version\": \"4\"\n  }\n}");
}

TEST_F(SettingsTest, SectionsFromSeveralThreads) {
    settings_t store;
    // A missing file, so only the version entry and the recorded path remain.
    store.load(config);
    constexpr int thread_count = 8;
    constexpr int writes = 200;
    std::vector<std::thread> threads;
    // Eight threads each write 200 keys into their own section and add one to a shared global
    // counter.
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&store, t] {
            const std::string id = "game" + std::to_string(t);
            for (int i = 0; i < writes; ++i) {
                // A section keeps the store's lock for as long as it lives, so the whole loop body
                // runs without other threads in between.
                settings_section_t section(store, id.c_str());
                // A copy locks once more; the recursive mutex allows it.
                const settings_section_t copy(section);
                const std::string key = "key" + std::to_string(i);
                section.set_int(key.c_str(), i);
                EXPECT_EQ(copy.get_int(key.c_str(), -1), i);
                // A third section on the same thread takes the lock again. That is why the read,
                // add and write of the counter cannot interleave with other threads.
                settings_section_t global(store);
                global.set_int("counter", global.get_int("counter", 0) + 1);
            }
        });
    }
    // An extra thread saves and parses the JSON ten times while the writers run; every snapshot
    // must be parsable text.
    threads.emplace_back([&store] {
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(store.save());
            qel::string_t json;
            store.to_json(json);
            settings_t copy;
            EXPECT_TRUE(copy.parse(json.data(), json.size()));
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    settings_section_t global(store);
    // Holds only if no increment was lost: 8 threads times 200 writes.
    EXPECT_EQ(global.get_int("counter", 0), thread_count * writes);
    // The version and the counter, plus one key per write.
    EXPECT_EQ(store.entries.size(), 2u + thread_count * writes);
    ASSERT_TRUE(store.save());
    settings_t reloaded;
    ASSERT_TRUE(reloaded.load(config));
    EXPECT_EQ(dump(reloaded), dump(store));
}

} // namespace
