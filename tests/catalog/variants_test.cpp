// Variant finishing: inheritance through file groups and other variants,
// removal of entries marked "remove", and the anchor files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description_fixture.h"

namespace {

using catalog_test::base_keys;
using catalog_test::parse_outcome;

// Builds a whole description by putting the shared base keys ahead of the given members inside one
// object, so each test writes only its file groups and variants.
game_description_t with(const std::string& members) {
    return game_description_t("{" + base_keys + ", " + members + "}");
}

// "NAME:size" for each file, in list order.
std::vector<std::string> listing(const variant_desc_t& variant) {
    std::vector<std::string> out;
    for (const auto& file : variant.files)
        out.push_back(file.name + ":" + std::to_string(file.size));
    return out;
}

using names_t = std::vector<std::string>;

TEST(Variants, OwnFilesWinThenTheFirstGroupInListOrder) {
    const game_description_t d = with(R"(
        "filegroups": [
            {"name": "common", "files": [{"name": "a.dat", "size": 1}, {"name": "B.DAT", "size": 2},
                                         {"name": "c.dat", "size": 3, "crc": "c", "cdda": "1/2"}]},
            {"name": "extra", "files": [{"name": "C.DAT", "size": 30}, {"name": "d.dat", "size": 4}]}],
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["A.DAT"], "filegroups": ["common", "extra"],
                      "files": [{"name": "b.dat", "size": 20}]}])");
    const variant_desc_t& v = d.variants.at(0);
    // Own files come first and b.dat blocks B.DAT from common, names matching in any case; a.dat
    // and c.dat follow from common, c.dat blocks extra's C.DAT because the earlier group wins, and
    // only d.dat is new from extra.
    EXPECT_EQ(listing(v), (names_t{"b.dat:20", "a.dat:1", "c.dat:3", "d.dat:4"}));
    // Inherited records are whole copies.
    EXPECT_EQ(v.files[2].crc, 0xCu);
    // The crc string "c" is read as hex, giving 0xC, and cdda "1/2" becomes the list {1, 2}; both
    // arrive intact in the inherited third entry.
    EXPECT_EQ(v.files[2].cdda, (std::vector<uint16_t>{1, 2}));
}

TEST(Variants, RemoveBlocksAnInheritedNameInAnyCase) {
    const game_description_t d = with(R"(
        "filegroups": [{"name": "g", "files": [{"name": "X.DAT", "size": 1}, {"name": "y.dat", "size": 2}]}],
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["Y.DAT"], "filegroups": ["g"],
                      "files": [{"name": "x.dat", "remove": true}]}])");
    // The remove entry x.dat blocks the group's X.DAT and then leaves no entry of its own, so only
    // y.dat is listed.
    EXPECT_EQ(listing(d.variants.at(0)), (names_t{"y.dat:2"}));
}

TEST(Variants, AFileGroupWinsOverAVariantOfTheSameName) {
    const game_description_t d = with(R"(
        "filegroups": [{"name": "base", "files": [{"name": "group.dat", "size": 1}]}],
        "variants": [{"name": "Base", "id": "base", "anchorfiles": ["B"], "files": [{"name": "variant.dat", "size": 2}]},
                     {"name": "V", "id": "v", "filegroups": ["base"], "anchorfiles": ["A"]}])");
    // "base" names both a file group and the first variant's id; the file group is taken, so
    // variant.dat is not inherited.
    EXPECT_EQ(listing(d.variants.at(1)), (names_t{"group.dat:1"}));
}

TEST(Variants, AVariantSourceGivesReconstructionsAndAnchors) {
    const game_description_t d = with(R"(
        "filegroups": [{"name": "g", "files": [{"name": "g.dat", "size": 5}]}],
        "variants": [
            {"name": "CD", "id": "cd", "anchorfiles": ["GAME.EXE"],
             "files": [{"name": "GAME.EXE", "size": 100}],
             "reconstructions": [{"crc": "abcd", "files": [{"name": "PART1", "size": 1}]}]},
            {"name": "Patched", "id": "patched", "filegroups": ["g", "cd"],
             "reconstructions": [{"crc": "1", "files": []}]},
            {"name": "Own anchors", "id": "own", "filegroups": ["cd"], "anchorfiles": ["OWN.EXE"]}])");
    const variant_desc_t& patched = d.variants.at(1);
    // Files follow the filegroups list: g.dat from group g first, then GAME.EXE from variant cd.
    EXPECT_EQ(listing(patched), (names_t{"g.dat:5", "GAME.EXE:100"}));
    ASSERT_EQ(patched.reconstructions.size(), 2u);
    // Own reconstructions come before inherited ones: crc "1" gives 1, and cd's "abcd" follows as
    // 0xABCD.
    EXPECT_EQ(patched.reconstructions[0].crc, 1u);
    EXPECT_EQ(patched.reconstructions[1].crc, 0xABCDu);
    EXPECT_EQ(patched.reconstructions[1].files.at(0).name, "PART1");
    // Patched lists no anchor files, so it takes cd's; the third variant keeps its own OWN.EXE
    // instead.
    EXPECT_EQ(patched.anchorfiles, (std::vector<qel::string_t>{"GAME.EXE"}));
    EXPECT_EQ(d.variants.at(2).anchorfiles, (std::vector<qel::string_t>{"OWN.EXE"}));
}

// A later variant is taken as it stands: only its own entries, those marked
// "remove" included, which then block and vanish in the inheriting variant.
TEST(Variants, ALaterVariantGivesItsUnfinishedEntries) {
    const game_description_t d = with(R"(
        "filegroups": [{"name": "g", "files": [{"name": "old.dat", "size": 1}, {"name": "keep.dat", "size": 2}]}],
        "variants": [
            {"name": "Early", "id": "early", "filegroups": ["late", "g"]},
            {"name": "Late", "id": "late", "anchorfiles": ["L"], "filegroups": ["g"],
             "files": [{"name": "OLD.DAT", "remove": true}, {"name": "new.dat", "size": 3}]}])");
    // Early inherits from late before late is finished, so it receives the OLD.DAT remove mark and
    // new.dat. The mark then blocks g's old.dat, keep.dat is added, and the mark itself vanishes
    // from the result.
    EXPECT_EQ(listing(d.variants.at(0)), (names_t{"new.dat:3", "keep.dat:2"}));
    EXPECT_EQ(d.variants.at(0).anchorfiles, (std::vector<qel::string_t>{"L"}));
    // Late finished on its own gives the same list: its new.dat, then keep.dat from g, with its
    // mark blocking old.dat.
    EXPECT_EQ(listing(d.variants.at(1)), (names_t{"new.dat:3", "keep.dat:2"}));
}

// An earlier variant is already finished when a later one inherits from it.
TEST(Variants, AnEarlierVariantIsFinished) {
    // "remove": 1 acts as the mark here as well as true does, since x is gone from a and B
    // receives only y from it.
    const game_description_t d = with(R"(
        "filegroups": [{"name": "g", "files": [{"name": "x", "size": 1}, {"name": "y", "size": 2}]}],
        "variants": [
            {"name": "A", "id": "a", "anchorfiles": ["y"], "filegroups": ["g"], "files": [{"name": "x", "remove": 1}]},
            {"name": "B", "id": "b", "filegroups": ["a", "g"]}])");
    // From a only y arrives; x then comes from g, as a no longer blocks it.
    EXPECT_EQ(listing(d.variants.at(1)), (names_t{"y:2", "x:1"}));
}

TEST(Variants, GroupNamesAreExactAndCaseDistinct) {
    const game_description_t d = with(R"(
        "filegroups": [{"name": "g", "files": [{"name": "lower", "size": 1}]},
                       {"name": "G", "files": [{"name": "upper", "size": 1}]}],
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["A"], "filegroups": ["G"]}])");
    // Only group "G" matches; "g" differs in case and gives nothing.
    EXPECT_EQ(listing(d.variants.at(0)), (names_t{"upper:1"}));
    // The variant's name "V" is neither a file group nor a variant id, so the lookup fails and the
    // reader reports an unknown filegroup.
    EXPECT_EQ(parse_outcome("{" + base_keys + R"(, "variants": [{"name": "V", "id": "v", "anchorfiles": ["A"],
        "filegroups": ["V"]}]})"),
              "Line 2.31: Unknown filegroup 'V'");
}

// A variant that lists itself again and again would double its
// reconstructions with every mention; the reader stops that with a message.
TEST(Variants, SelfInheritanceCannotExplode) {
    std::string groups;
    // Forty mentions of the variant's own id "v", joined by commas.
    for (int i = 0; i < 40; ++i)
        groups += std::string(i ? ", " : "") + "\"v\"";
    const std::string text = "{" + base_keys +
                             R"(, "variants": [{"name": "V", "id": "v", "anchorfiles": ["A"],
        "reconstructions": [{"crc": "1", "files": []}], "filegroups": [)" +
                             groups + "]}]}";
    // Each mention copies every reconstruction the variant holds at that point, doubling the
    // count, so forty mentions would reach 2^40; the reader stops with this message.
    EXPECT_NE(parse_outcome(text).find("Too many reconstructions inherited by variant 'v'"),
              std::string::npos);
    // A few mentions are allowed, with no duplicate test.
    const game_description_t d = with(R"("variants": [{"name": "V", "id": "v", "anchorfiles": ["A"],
        "reconstructions": [{"crc": "1", "files": []}], "filegroups": ["v", "v"]}])");
    // Two mentions: the one own reconstruction, doubled to 2 by the first "v", then to 4 by the
    // second, with no duplicate check.
    EXPECT_EQ(d.variants.at(0).reconstructions.size(), 4u);
}

TEST(Variants, DuplicateIdOfATestVariantStillCollides) {
    // Marking the second variant "test" does not exempt its id "v" from the duplicate check
    // against the first.
    EXPECT_NE(parse_outcome("{" + base_keys + R"(, "variants": [
        {"name": "A", "id": "v", "anchorfiles": ["A"]},
        {"name": "T", "id": "v", "anchorfiles": ["A"], "test": true}]})")
                  .find("Duplicate id found for variant"),
              std::string::npos);
}

} // namespace
