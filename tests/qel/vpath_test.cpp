/*
 * Checks vpath_t, a path string that is normalized when built. Building trims the outer
 * whitespace, drops control bytes, 0x7f, 0xff and NUL, keeps 0x80 and inner blanks, turns '/' into
 * '\' and folds neither case nor dots. The tests then cover splitting into directory and filename,
 * joining with append, child and combine, strip_fs_id, ends_with, make_absolute against a base,
 * and the two wildcard matchers. The last two tests compare match_wildcard_tail with a plain
 * recursive rule over random inputs and run it on a pattern built to defeat backtracking.
 */
#include "qel/vpath.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace {

struct text_case_t {
    const char* input;
    const char* expected;
};

TEST(Vpath, NormalizesWhenBuilt) {
    // Worked: " c:/games/x.dat\r\n" loses the leading blank and the trailing CR LF, and both '/'
    // become '\'. The drive letter keeps its case.
    const text_case_t cases[] = {
        {" c:/games/x.dat\r\n", "c:\\games\\x.dat"},
        {"C:\\A\tB", "C:\\AB"},               // a tab inside disappears
        {"C:\\MY GAME\\X", "C:\\MY GAME\\X"}, // a blank inside stays
        {"\t \r\n", ""},
        {"a\x01"
         "b\x7f"
         "c\xff"
         "d\x80",
         "abcd\x80"},
        {"C:\\\\A\\.\\..\\B", "C:\\\\A\\.\\..\\B"}, // nothing is folded
        {"lower/Case", "lower\\Case"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpath_t(c.input), c.expected) << c.input;
    // Embedded NUL characters count as invalid, and a null text is empty.
    EXPECT_EQ(vpath_t(qel::string_t(std::string(" A\0B ", 5))), "AB");
    EXPECT_EQ(vpath_t(static_cast<const char*>(nullptr)), "");
}

TEST(Vpath, DirectoryAndFilename) {
    // The trailing backslash stays only for the drive root "C:\". A lone leading backslash gives
    // an empty directory, and a "<3>" prefix is returned as the directory.
    const text_case_t directories[] = {
        {"C:\\X.DAT", "C:\\"}, {"C:\\A\\X.DAT", "C:\\A"}, {"X.DAT", ""}, {"\\X.DAT", ""}, {"<3>\\X", "<3>"},
    };
    for (const auto& c : directories)
        EXPECT_EQ(vpath_t(c.input).directory(), c.expected) << c.input;
    // The filename is what follows the last backslash, so it is empty when the path ends with one.
    const text_case_t filenames[] = {
        {"C:\\A\\X.DAT", "X.DAT"},
        {"X.DAT", "X.DAT"},
        {"C:\\A\\", ""},
        {"\\X", "X"},
    };
    for (const auto& c : filenames)
        EXPECT_EQ(vpath_t(c.input).filename(), c.expected) << c.input;
}

TEST(Vpath, AppendChildCombine) {
    struct append_case_t {
        const char* path;
        const char* component;
        const char* expected;
    };
    // Exactly one backslash goes between the parts. Nothing is added for an empty component or in
    // front of an empty path, and the component is normalized, as "x/y " shows.
    const append_case_t cases[] = {
        {"C:\\A", "B", "C:\\A\\B"}, {"C:\\A\\", "B", "C:\\A\\B"},     {"", "B", "B"},
        {"C:\\A", "", "C:\\A"},     {"C:\\A", "x/y ", "C:\\A\\x\\y"},
    };
    for (const auto& c : cases) {
        vpath_t p(c.path);
        EXPECT_EQ(p.append(c.component), c.expected) << c.path << " + " << c.component;
        EXPECT_EQ(vpath_t::child(vpath_t(c.path), c.component), c.expected);
    }
    // combine applies the same separator rule as append but takes the component as it is.
    EXPECT_EQ(vpath_t::combine("C:\\A", "B"), "C:\\A\\B");
    EXPECT_EQ(vpath_t::combine("C:\\A\\", "B"), "C:\\A\\B");
    EXPECT_EQ(vpath_t::combine("", "B"), "B");
    EXPECT_EQ(vpath_t::combine("C:\\A", ""), "C:\\A");
    EXPECT_EQ(vpath_t::combine("C:\\A", "b/c "), "C:\\A\\b/c "); // not normalized
}

TEST(Vpath, StripFsId) {
    // Only a closed "<digits>" prefix is removed. "<X>" and the unclosed "<12" stay, and "<1>"
    // alone becomes empty.
    const text_case_t cases[] = {
        {"<12>\\DIR\\F", "\\DIR\\F"}, {"<X>\\F", "<X>\\F"}, {"C:\\F", "C:\\F"}, {"<12", "<12"}, {"<1>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpath_t(c.input).strip_fs_id(), c.expected) << c.input;
}

TEST(Vpath, EndsWith) {
    // The comparison ignores case, a '/' in the suffix matches '\', and an empty suffix always
    // matches.
    EXPECT_TRUE(vpath_t("C:\\X.DAT").ends_with(".dat"));
    EXPECT_TRUE(vpath_t("C:\\X.DAT").ends_with(""));
    EXPECT_TRUE(vpath_t("C:\\A\\X.DAT").ends_with("a/x.dat"));
    EXPECT_FALSE(vpath_t("X.DAT").ends_with("LONGER.DAT"));
    EXPECT_FALSE(vpath_t("C:\\X.DAT").ends_with(".DAX"));
}

TEST(Vpath, MakeAbsolute) {
    // Relative paths go under the base, and a leading backslash goes to the base drive's root. "."
    // is dropped, ".." never climbs above the root, doubled backslashes collapse, and a trailing
    // backslash stays. Worked: "C:\..\..\X\..\..\Y" stays at the root twice, adds then removes X,
    // stays again, and gives "C:\Y".
    const text_case_t cases[] = {
        {"SAVE\\A.SAV", "C:\\GAME\\SAVE\\A.SAV"},
        {"\\A.SAV", "C:\\A.SAV"},
        {"..\\X", "C:\\X"},
        {"..\\..\\X", "C:\\X"},
        {".\\X", "C:\\GAME\\X"},
        {"D:\\A\\..\\B", "D:\\B"},
        {"C:\\A\\..", "C:\\"},
        {"C:\\..", "C:\\"},
        {"C:\\..\\..\\X\\..\\..\\Y", "C:\\Y"},
        {"C:\\A\\.\\..\\B", "C:\\B"}, // "." goes before ".." is folded
        {"C:\\A\\...\\..\\..\\..\\X", "C:\\X"}, // "..." is a name, not a stop
        {"C:\\A\\B\\", "C:\\A\\B\\"},
        {"C:\\A\\..B", "C:\\A\\..B"},
        {"", "C:\\GAME\\"},
        {"C:NAME", "C:\\GAME\\C:NAME"}, // drive-relative counts as relative
        {"A\\\\B", "C:\\GAME\\A\\B"},
        {"..\\..\\..\\..\\X", "C:\\X"},
        {"A\\..B\\..\\C", "C:\\GAME\\A\\C"}, // '..B' is a name; the '..' after it still folds
        {"..B\\..\\..\\..\\..\\X", "C:\\X"},
    };
    for (const auto& c : cases) {
        vpath_t p(c.input);
        EXPECT_EQ(p.make_absolute("C:\\GAME"), c.expected) << c.input;
    }
    vpath_t p("X");
    // A base that already ends in a backslash does not get a second one.
    EXPECT_EQ(p.make_absolute("C:\\"), "C:\\X");
}

struct match_case_t {
    const char* path;
    const char* pattern;
    bool matches;
};

TEST(Vpath, MatchesPattern) {
    // Matching ignores case, and '*' spans only within the last component, so "C:\*.TXT" fails.
    // '?' needs exactly one character, so "*?" fails on an empty name, while "*.*" still accepts
    // "FILE".
    const match_case_t cases[] = {
        {"C:\\D\\FILE.TXT", "C:\\D\\*", true},
        {"C:\\D\\FILE.TXT", "c:\\d\\*.*", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\F*.T?T", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\*E.TXT", true},
        {"C:\\D\\FILE.TXT", "C:\\*.TXT", false},
        {"C:\\D\\FILE.TXT", "C:\\D\\F?.TXT", false},
        {"C:\\D\\FILE.TXT", "C:\\E\\*", false},
        {"FILE.TXT", "*.TXT", true},
        {"FILE", "*.*", true},
        {"FILE", "F*.*", false},
        {"C:\\D\\file.txt", "C:\\D\\FILE.TXT", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\FILE.TXT?", false},
        {"C:\\D\\ABAB", "C:\\D\\*AB", true},
        {"C:\\D\\ABA", "C:\\D\\*AB", false},
        {"C:\\D\\A", "C:\\D\\**?", true},
        {"C:\\D\\", "C:\\D\\*?", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpath_t(c.path).matches_pattern(vpath_t(c.pattern)), c.matches)
            << c.path << " ~ " << c.pattern;
}

TEST(Vpath, MatchesPattern83) {
    // Name and extension split at the last dot. Worked: "LONGNAME1" is over eight characters, so
    // its ninth, '1', is compared as the extension and matches "LONGNAME.1".
    const match_case_t cases[] = {
        {"C:\\D\\FILE.TXT", "C:\\D\\*.*", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\F*.TXT", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\????????.???", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\FILE.T*", true},
        {"C:\\D\\FILE", "C:\\D\\FILE.*", true},
        {"C:\\D\\FILE", "C:\\D\\FILE.", true},
        {"C:\\D\\FILE", "C:\\D\\FILE.T*", false},
        {"C:\\D\\FILE.TXT", "C:\\E\\*.*", false},
        {"C:\\D\\ABC.TXT", "C:\\D\\A*", true},
        {"C:\\D\\ABC.TXT", "C:\\D\\A*.T", false},
        {"C:\\D\\A.B.C", "C:\\D\\A.C", true},              // only the last extension counts
        {"C:\\D\\LONGNAME1", "C:\\D\\LONGNAME.1", true},   // the 9th character runs into the extension
        {"C:\\D\\LONGNAME1.X", "C:\\D\\LONGNAME.X", true}, // ... until a dot blanks it
        {"c:\\d\\file.txt", "C:\\D\\FILE.TXT", true},
        {"C:\\D\\FILE.TXT", "C:\\D\\FILE", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpath_t(c.path).matches_pattern_83(vpath_t(c.pattern)), c.matches)
            << c.path << " ~ " << c.pattern;
}

// The matcher as its rule reads: every split of every '*', shortest first.
bool reference_match(const char* pattern, const char* name) {
    // An exhausted pattern matches only an exhausted name.
    if (!*pattern) return !*name;
    if (*pattern == '?') return *name && reference_match(pattern + 1, name + 1);
    // A star either matches nothing here or swallows one name character and is tried again.
    if (*pattern == '*')
        return reference_match(pattern + 1, name) || (*name && reference_match(pattern, name + 1));
    return *name && std::toupper(uint8_t(*pattern)) == std::toupper(uint8_t(*name)) &&
           reference_match(pattern + 1, name + 1);
}

TEST(Vpath, WildcardTailAgreesWithTheRecursiveRule) {
    // Mixed case in the pattern alphabet and the name alphabet exercises case folding in both
    // directions.
    const char alphabet[] = {'a', 'B', '*', '?', '.'};
    // The fixed seed makes every run draw the same 20000 cases, so a failure reproduces.
    uint32_t state = 7;
    auto next = [&](uint32_t n) {
        state = state * 1664525 + 1013904223;
        return (state >> 16) % n;
    };
    int matched = 0;
    for (int round = 0; round < 20000; round++) {
        std::string pattern, name;
        // Pattern and name lengths each range from 0 to 6.
        for (uint32_t i = next(7); i > 0; i--)
            pattern += alphabet[next(5)];
        for (uint32_t i = next(7); i > 0; i--)
            name += "aAbB."[next(5)];
        bool expected = reference_match(pattern.c_str(), name.c_str());
        ASSERT_EQ(vpath_t::match_wildcard_tail(pattern.c_str(), name.c_str()), expected)
            << "'" << pattern << "' ~ '" << name << "'";
        matched += expected;
    }
    EXPECT_GT(matched, 1000); // the table exercises both outcomes
}

TEST(Vpath, WildcardTailStaysLinearOnHostilePatterns) {
    // Exponential for a matcher that retries every split of every star.
    std::string pattern, name(200, 'a');
    for (int i = 0; i < 40; i++)
        pattern += "*a";
    pattern += "*b";
    // The name has no 'b', so the match fails. After a 'b' is appended it succeeds, and both
    // answers must come without retrying each star's splits.
    EXPECT_FALSE(vpath_t::match_wildcard_tail(pattern.c_str(), name.c_str()));
    name += "b";
    EXPECT_TRUE(vpath_t::match_wildcard_tail(pattern.c_str(), name.c_str()));
}

} // namespace
