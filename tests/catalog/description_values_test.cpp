// Value rules of the description reader and the records it fills.
#include <gtest/gtest.h>

#include <string>

#include "description_fixture.h"

namespace {

using catalog_test::base_keys;
using catalog_test::describe;

// describe puts these members before the base keys, so a member that the base keys also set is
// replaced by them.
game_description_t read(const std::string& members) {
    return game_description_t(describe(members));
}

TEST(DescriptionValues, Defaults) {
    const game_description_t d = read("");
    EXPECT_EQ(d.ramkb, 8192u);
    EXPECT_EQ(d.mips, 1000u);
    EXPECT_FALSE(d.fixdiv0);
    EXPECT_FALSE(d.timedjoystick);
    EXPECT_FALSE(d.floppymenu);
    EXPECT_FALSE(d.cdrommenu);
    EXPECT_EQ(d.osenv, osenv_t::dos);
    EXPECT_EQ(d.configid, "generic");
    EXPECT_EQ(d.relmouse, "capture");
    EXPECT_EQ(d.win32crop, "false");
    // No name: the launch text stands in.
    EXPECT_EQ(d.name, "G.EXE");
    EXPECT_EQ(d.rootpath, "C:\\G");
    ASSERT_EQ(d.variants.size(), 1u);
    // at(0) stops the test with an exception, instead of reading past the end, if the variant has
    // no files.
    const file_desc_t& file = d.variants[0].files.at(0);
    EXPECT_EQ(file.name, "G.EXE");
    EXPECT_EQ(file.size, 10);
    EXPECT_EQ(file.crc, 0x1234abcdu);
}

// A quoted value counts as true when it is not empty, so a quoted "false" is true. A number is
// true when it is not zero, so -0.5 is true, and null is false.
TEST(DescriptionValues, Booleans) {
    struct {
        const char* json;
        bool expected;
    } cases[] = {
        {R"("false")", true}, {R"("")", false}, {"0", false},   {"null", false},
        {"2", true},          {"-0.5", true},   {"true", true}, {"false", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(std::string(R"("fixdiv0": )") + c.json).fixdiv0, c.expected) << c.json;
}

// Worked cases: "1e3" is read as a number and gives 1000, and 33.9 truncates to 33. -1 wraps to
// 0xFFFFFFFF, and 4294967297 is 2^32 + 1, which keeps its low 32 bits and gives 1. Quoted text
// skips leading blanks and gives 0 when it holds no number. mips and ramkb follow the same rules.
TEST(DescriptionValues, Integers) {
    struct {
        const char* json;
        uint32_t expected;
    } cases[] = {
        {R"("33")", 33},   {R"("fast")", 0},    {"33.9", 33},      {"null", 0},        {"true", 1},
        {R"(" 12 ")", 12}, {"-1", 0xFFFFFFFFu}, {"4294967297", 1}, {R"("1e3")", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(std::string(R"("mips": )") + c.json).mips, c.expected) << c.json;
        EXPECT_EQ(read(std::string(R"("ramkb": )") + c.json).ramkb, c.expected) << c.json;
    }
}

TEST(DescriptionValues, Texts) {
    // A number turns into text with six decimals, null and true turn into their words, and a
    // repeated key keeps its last value.
    EXPECT_EQ(read(R"("name": 5)").name, "5.000000");
    EXPECT_EQ(read(R"("name": null)").name, "null");
    EXPECT_EQ(read(R"("name": true)").name, "true");
    EXPECT_EQ(read(R"("name": "first", "name": "second")").name, "second");
    // References stay as written.
    EXPECT_EQ(read(R"("name": "$(X) Demo")").name, "$(X) Demo");
}

TEST(DescriptionValues, Osenv) {
    // A later key replaces an earlier one.
    EXPECT_EQ(
        game_description_t(R"({"osenv": "win32", )" + base_keys + ", " + catalog_test::one_variant + "}")
            .osenv,
        osenv_t::dos);
    // Here "win32" comes after the "dos" of the base keys, so it stays.
    EXPECT_EQ(
        game_description_t("{" + base_keys + R"(, "osenv": "win32", )" + catalog_test::one_variant + "}")
            .osenv,
        osenv_t::win32);
    // fmtowns still needs the root path and the launch text, as dos and win32 do.
    EXPECT_EQ(game_description_t(R"({"osenv": "fmtowns", "rootpath": "C:\\", "launch": "X", )" +
                                 catalog_test::one_variant + "}")
                  .osenv,
              osenv_t::fmtowns);
    // BIOS-only needs neither a root path nor a launch text.
    const game_description_t bios(R"({"osenv": "bios", )" + catalog_test::one_variant + "}");
    EXPECT_EQ(bios.osenv, osenv_t::bios);
    // Without a launch text, the name has nothing to fall back on and stays empty.
    EXPECT_EQ(bios.name, "");
}

// Lists are split at '+'. Empty pieces and unknown names add nothing, and names match only
// exactly, so "VGA" and " vga" give 0. "fixed" sets 0x8000 in both masks. "tandy" alone gives 0 in
// both, yet "tandy+cms" gives audio 0x0002, so that is the bit of cms.
TEST(DescriptionValues, HardwareLists) {
    struct {
        const char* text;
        uint16_t video;
        uint16_t audio;
    } cases[] = {
        {"vga+foo", 0x0008, 0},
        {"fixed", 0x8000, 0x8000},
        {"", 0, 0},
        {"adlib+sb16", 0, 0x000C},
        {"ega+vga+mcga", 0x001C, 0},
        {"tandy", 0, 0},
        {"speaker+cms+mt32+gmidi", 0, 0x0033},
        {"hercules+cga+svga", 0x0023, 0},
        {"VGA", 0, 0},
        {"++vga++", 0x0008, 0},
        {" vga", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_videohw(c.text), c.video) << c.text;
        EXPECT_EQ(parse_audiohw(c.text), c.audio) << c.text;
    }
    // The lists of each option go through the same parsers: an empty videohw gives 0, and the name
    // keeps its $(...) reference unexpanded.
    const game_description_t d = read(R"j("config": [{"title": "Sound", "id": "audio", "options": [
        {"name": "$(ADLIB_NAME)", "id": "adlib", "audiohw": "adlib+sb16", "videohw": "", "priority": 2},
        {"name": "x", "id": "y", "videohw": "vga+foo", "audiohw": "tandy+cms"}]}])j");
    ASSERT_EQ(d.config.size(), 1u);
    ASSERT_EQ(d.config[0].options.size(), 2u);
    EXPECT_EQ(d.config[0].options[0].audiohw, 0x000C);
    EXPECT_EQ(d.config[0].options[0].videohw, 0);
    EXPECT_EQ(d.config[0].options[0].priority, 2);
    EXPECT_EQ(d.config[0].options[0].name, "$(ADLIB_NAME)");
    EXPECT_EQ(d.config[0].options[1].videohw, 0x0008);
    EXPECT_EQ(d.config[0].options[1].audiohw, 0x0002);
}

TEST(DescriptionValues, RepeatedArraysAppend) {
    // A second "mount" key adds its entries after the first instead of replacing them. A disc of
    // -2 stays negative, and the non-empty "yes" makes optional true. A repeated var keeps its
    // last value, and a null var becomes the text "null".
    const game_description_t d =
        read(R"j("mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": 1}],
        "mount": [{"vpath": "D:\\", "hostpath": "cd.iso", "disc": -2, "optional": "yes",
                   "subpath": "sub", "condition": "exists(C:\\X)", "vars": {"A": 1, "A": "2", "B": null},
                   "comment": "ignored"}])j");
    ASSERT_EQ(d.mount.size(), 2u);
    EXPECT_EQ(d.mount[0].vpath, "C:\\");
    EXPECT_TRUE(d.mount[0].writable);
    EXPECT_FALSE(d.mount[0].optional);
    EXPECT_EQ(d.mount[0].disc, 0);
    EXPECT_EQ(d.mount[1].hostpath, "cd.iso");
    EXPECT_EQ(d.mount[1].disc, -2);
    EXPECT_TRUE(d.mount[1].optional);
    EXPECT_EQ(d.mount[1].subpath, "sub");
    EXPECT_EQ(d.mount[1].condition, "exists(C:\\X)");
    EXPECT_EQ(d.mount[1].vars, (variables_t{{"A", "2"}, {"B", "null"}}));
}

TEST(DescriptionValues, RegistryEntries) {
    // Six entries are written and four are kept: the entry with only a comment and the string
    // entry without a name are dropped. Kept entries stay in file order, and overwrite is true
    // unless set to false.
    const game_description_t d = read(R"("registry": [
        {"key": "HKEY_LOCAL_MACHINE\\Software\\Maker"},
        {"name": "Path", "string": "C:\\GAME", "overwrite": false},
        {"name": "Level", "value": "dword:00000009"},
        {"comment": "only a comment: dropped"},
        {"string": "no path: dropped"},
        {"name": "ignored", "key": "Software\\Other"}])");
    ASSERT_EQ(d.registry.size(), 4u);
    // "name" leaves the kind unset, so a later "key" is no error and replaces the path.
    EXPECT_EQ(d.registry[3].kind, registry_desc_t::key);
    EXPECT_EQ(d.registry[3].path, "Software\\Other");
    EXPECT_EQ(d.registry[0].kind, registry_desc_t::key);
    EXPECT_EQ(d.registry[0].path, "HKEY_LOCAL_MACHINE\\Software\\Maker");
    EXPECT_TRUE(d.registry[0].overwrite);
    EXPECT_EQ(d.registry[1].kind, registry_desc_t::string);
    EXPECT_EQ(d.registry[1].path, "Path");
    EXPECT_EQ(d.registry[1].data, "C:\\GAME");
    EXPECT_FALSE(d.registry[1].overwrite);
    EXPECT_EQ(d.registry[2].kind, registry_desc_t::typed);
    EXPECT_EQ(d.registry[2].data, "dword:00000009");
}

TEST(DescriptionValues, SmallEntries) {
    const game_description_t d = read(R"(
        "idle": [{"match": "ec|a808|74f6"}, {"match": "90", "patchoffs": "-3", "minimal": true}],
        "dynamicfiles": [{"path": "C:\\GAME\\SETUP.CFG", "attributes": 511, "disc": "2",
                          "contents": ["line", 5, "BINARY: 0x41"]}],
        "configutil": [{"name": "Setup", "launch": "SETUP.EXE", "message": "m", "condition": "c"}],
        "environment": {"PATH": "C:\\", "BLASTER": "A220", "PATH": "D:\\"},
        "vars": {"EXE": "GAME", "EXE": "MAIN", "CMDLINE_EXTRA": ""})");
    ASSERT_EQ(d.idle.size(), 2u);
    // An idle entry without patchoffs gets -10000; a quoted "-3" is read as the number -3.
    EXPECT_EQ(d.idle[0].patchoffs, -10000);
    EXPECT_FALSE(d.idle[0].minimal);
    EXPECT_EQ(d.idle[1].patchoffs, -3);
    EXPECT_TRUE(d.idle[1].minimal);
    ASSERT_EQ(d.dynamicfiles.size(), 1u);
    EXPECT_EQ(d.dynamicfiles[0].attributes, 0xFF); // low 8 bits
    EXPECT_EQ(d.dynamicfiles[0].disc, 2);
    // The number 5 in contents becomes "5.000000", as other numbers turned into text do.
    EXPECT_EQ(d.dynamicfiles[0].contents, (std::vector<qel::string_t>{"line", "5.000000", "BINARY: 0x41"}));
    ASSERT_EQ(d.configutil.size(), 1u);
    EXPECT_EQ(d.configutil[0].launch, "SETUP.EXE");
    // The environment keeps every pair in file order; variables keep the last value.
    ASSERT_EQ(d.environment.size(), 3u);
    EXPECT_EQ(d.environment[0], (std::pair<qel::string_t, qel::string_t>{"PATH", "C:\\"}));
    EXPECT_EQ(d.environment[2], (std::pair<qel::string_t, qel::string_t>{"PATH", "D:\\"}));
    EXPECT_EQ(d.vars, (variables_t{{"CMDLINE_EXTRA", ""}, {"EXE", "MAIN"}}));
}

TEST(DescriptionValues, FileEntries) {
    // The crc is read as hex text: "0000ffff" is 0xFFFF, while "xyz" and " 1" give 0, so a leading
    // blank is not skipped here as it is for the integer fields. A size of "12" gives 12 and 3.7
    // gives 3. An empty cdda text gives one zero length; a missing one gives an empty list.
    const game_description_t d("{" + base_keys +
                               R"(, "variants": [{"name": "V", "id": "v", "anchorfiles": ["A"], "files": [
            {"name": "A", "size": "12", "crc": "0000ffff"},
            {"name": "B", "size": 1, "crc": "xyz"},
            {"name": "C", "size": 1, "crc": 1234},
            {"name": "D", "optional": true, "crc": "123456789"},
            {"name": "CDDA.SOU", "size": 0, "cdda": "38/246/244"},
            {"name": "E", "size": 0, "cdda": ""},
            {"name": "F", "size": 3.7, "crc": " 1"}]}]})");
    const auto& files = d.variants.at(0).files;
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files[0].size, 12);
    EXPECT_EQ(files[0].crc, 0xFFFFu);
    EXPECT_EQ(files[1].crc, 0u);
    EXPECT_EQ(files[2].crc, 0x1234u); // the number's text is "1234.000000"
    EXPECT_EQ(files[3].size, 0);      // optional without a size
    EXPECT_TRUE(files[3].optional);
    EXPECT_EQ(files[3].crc, 0x23456789u); // nine digits: the low 32 bits
    EXPECT_EQ(files[4].cdda, (std::vector<uint16_t>{38, 246, 244}));
    EXPECT_EQ(files[5].cdda, (std::vector<uint16_t>{0}));
    EXPECT_TRUE(files[0].cdda.empty());
    EXPECT_EQ(files[6].size, 3);
    EXPECT_EQ(files[6].crc, 0u);
}

TEST(DescriptionValues, TestDescriptionKeepsNoVariants) {
    // A top-level "test" flag empties the variants. Unlike a description whose variants are all
    // test ones, it raises no missing-variants error.
    const game_description_t d = read(R"("test": true)");
    EXPECT_TRUE(d.variants.empty());
    // A test variant drops only itself.
    const game_description_t one("{" + base_keys + R"(, "variants": [
        {"name": "A", "id": "a", "anchorfiles": ["A"]},
        {"name": "B", "id": "b", "anchorfiles": ["B"], "test": 1}]})");
    ASSERT_EQ(one.variants.size(), 1u);
    EXPECT_EQ(one.variants[0].id, "a");
}

// Blanks after the document are fine; anything else is a token in the wrong place.
TEST(DescriptionValues, TextAfterTheDocument) {
    EXPECT_EQ(catalog_test::parse_outcome(describe("") + "\n\n"), "ok");
    // The error is found by substring because the outcome also carries its line and column.
    EXPECT_NE(catalog_test::parse_outcome(describe("") + " trailing")
                  .find("Value followed by unexpected delimiter"),
              std::string::npos);
}

} // namespace
