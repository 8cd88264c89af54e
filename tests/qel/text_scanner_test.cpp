/*
 * Checks text_scanner_t and parse_error_t. text_scanner_t is a cursor over a byte span that counts
 * lines as it moves. parse_error_t turns a scanner position into a message prefixed "Line L.C: ".
 * Most tests build a scanner over a std::string with over(), move it with advance, read_line,
 * read_until, match or the skip calls, then compare the cursor offset, the line count and the
 * returned pieces. Pieces are scanners over a sub-span. The later tests check that errors raised
 * from such a piece, or from a scanner whose line start was cleared, still report the line and
 * column in the whole text.
 */
#include "qel/text_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qel::parse_error_t;
using qel::text_scanner_t;

// The span ends at text.size(), so NUL bytes inside the string stay inside the span, which the NUL
// case of read_until relies on.
text_scanner_t over(const std::string& text) {
    return text_scanner_t(text.data(), text.data() + text.size());
}

// Copies from begin to end rather than from the cursor, so the result is the whole piece however
// far the piece itself has been read.
std::string piece_text(const text_scanner_t& piece) {
    return std::string(piece.begin, piece.end);
}

// Where the scanner stands, as the text between the start and the cursor.
size_t offset_in(const std::string& text, const text_scanner_t& s) {
    // Meaningful only while s scans text's own buffer, since it subtracts pointers into that
    // buffer.
    return static_cast<size_t>(s.cursor - text.data());
}

// A "\r\n" pair, a lone "\r" and a lone "\n" each end one line, and the final "\n" also counts, so
// the line reaches 4.
TEST(TextScannerTest, ReadsLinesWithEveryKindOfLineEnd) {
    const std::string text = "a\r\nb\rc\n";
    text_scanner_t s = over(text);
    struct expected_line_t {
        const char* text;
        int32_t line;
    };
    for (const expected_line_t& expected :
         {expected_line_t{"a", 1}, expected_line_t{"b", 2}, expected_line_t{"c", 3}}) {
        const text_scanner_t piece = s.read_line();
        EXPECT_EQ(piece_text(piece), expected.text);
        EXPECT_EQ(piece.line, expected.line);
    }
    // Past the last line the cursor rests on end, where peek yields 0 rather than reading beyond
    // the span.
    EXPECT_EQ(s.cursor, s.end);
    EXPECT_EQ(s.line, 4);
    EXPECT_TRUE(s.at_end());
    EXPECT_EQ(s.peek(), 0);
}

TEST(TextScannerTest, CountsLineEnds) {
    struct case_t {
        const char* text;
        int32_t lines_after_all;
    };
    // Worked: in "\r\r" the first "\r" is followed by another byte and counts, but the last one
    // sits at the end, giving 2. In "\n\r\n" the pair counts once, giving 3.
    const case_t cases[] = {
        {"", 1},     {"abc", 1},    {"\n", 2},   {"\r\n", 2},   {"\r", 1}, // a final "\r" waits for its "\n"
        {"\r\r", 2}, {"\n\r\n", 3}, {"a\rb", 2}, {"\n\n\n", 4}, {"\r\n\r", 2},
    };
    for (const case_t& c : cases) {
        const std::string text = c.text;
        text_scanner_t s = over(text);
        for (size_t i = 0; i < text.size() + 2; ++i) // moving never passes the end
            s.advance();
        EXPECT_EQ(s.line, c.lines_after_all) << "text " << testing::PrintToString(text);
        EXPECT_EQ(s.cursor, s.end);
    }
}

// With a null end the span stops at the first NUL, here text + 2. With a null begin the end stays
// null, and peek and advance leave the cursor null.
TEST(TextScannerTest, NullEndRunsToTheTerminatingNul) {
    const char* text = "ab\0cd";
    text_scanner_t s(text, nullptr);
    EXPECT_EQ(s.end, text + 2);
    text_scanner_t empty(nullptr, nullptr);
    EXPECT_EQ(empty.end, nullptr);
    EXPECT_EQ(empty.peek(), 0);
    empty.advance();
    EXPECT_EQ(empty.cursor, nullptr);
}

TEST(TextScannerTest, PeekSkipAndWhitespace) {
    const std::string text = " \t\r\n\v\fx y";
    text_scanner_t s = over(text);
    // The whitespace set includes "\v" and "\f", and the "\r\n" pair among them raises the line
    // only once, to 2.
    s.skip_whitespace();
    EXPECT_EQ(s.peek(), 'x');
    EXPECT_EQ(s.line, 2);
    // A mismatch returns false and leaves the cursor. A match with consume false returns true but
    // also leaves it, as the next peek shows.
    EXPECT_FALSE(s.skip_char('y', true));
    EXPECT_TRUE(s.skip_char('x', false));
    EXPECT_EQ(s.peek(), 'x');
    EXPECT_TRUE(s.skip_char('x', true));
    s.skip_whitespace();
    EXPECT_TRUE(s.skip_char('y', true));
    s.skip_whitespace(); // stops at the end of the span
    EXPECT_TRUE(s.at_end());
    // Whatever skip_char reports for a NUL at the end, the cursor must not pass end.
    EXPECT_FALSE(s.skip_char(0, true) && s.cursor > s.end);
}

TEST(TextScannerTest, MatchMovesOnlyOnAConsumedMatch) {
    struct case_t {
        const char* text;
        const char* word;
        bool consume;
        bool matched;
        size_t cursor_after;
    };
    // Only a full, case-sensitive match with consume set moves the cursor. An empty word matches
    // without moving, and consuming "\n" raises the line to 2.
    const case_t cases[] = {
        {"tru", "true", true, false, 0},    {"true,", "true", false, true, 0},
        {"true,", "true", true, true, 4},   {"truE", "true", true, false, 0},
        {"x", "", true, true, 0},           {"\ntrue", "\nt", true, true, 2},
        {"\nfalse", "\nt", true, false, 0},
    };
    for (const case_t& c : cases) {
        const std::string text = c.text;
        text_scanner_t s = over(text);
        EXPECT_EQ(s.match(c.word, c.consume), c.matched) << c.text << " / " << c.word;
        EXPECT_EQ(offset_in(text, s), c.cursor_after) << c.text << " / " << c.word;
        // Only the consumed "\n" case leaves the cursor at 2, so the expected line is derived from
        // the offset.
        EXPECT_EQ(s.line, c.cursor_after == 2 ? 2 : 1) << c.text << " / " << c.word;
    }
}

TEST(TextScannerTest, ReadUntilDelimiter) {
    {
        const std::string text = "abc";
        text_scanner_t s = over(text);
        // Without the delimiter the result is an empty scanner with null begin and cursor, and the
        // source does not move.
        const text_scanner_t piece = s.read_until(' ');
        EXPECT_EQ(piece.begin, nullptr);
        EXPECT_EQ(piece.cursor, nullptr);
        EXPECT_EQ(piece.peek(), 0);
        EXPECT_EQ(offset_in(text, s), 0u);
    }
    {
        const std::string text = "ab cd";
        text_scanner_t s = over(text);
        // The delimiter is consumed along with the piece, so the source next peeks at the byte
        // after it.
        EXPECT_EQ(piece_text(s.read_until(' ')), "ab");
        EXPECT_EQ(s.peek(), 'c');
    }
    {
        // A NUL byte inside the span ends the piece as well.
        const std::string text("ab\0cd", 5);
        text_scanner_t s = over(text);
        EXPECT_EQ(piece_text(s.read_until(' ')), "ab");
        EXPECT_EQ(s.peek(), 'c');
    }
    {
        const std::string text = "k=v\nx=1";
        text_scanner_t s = over(text);
        // A line piece can be split again. After read_until('='), its read_line returns the rest,
        // and each piece keeps the line number it had in the whole text.
        text_scanner_t line = s.read_line();
        EXPECT_EQ(piece_text(line.read_until('=')), "k");
        EXPECT_EQ(piece_text(line.read_line()), "v");
        line = s.read_line();
        EXPECT_EQ(line.line, 2);
        EXPECT_EQ(piece_text(line.read_until('=')), "x");
    }
}

TEST(ParseErrorTest, PrefixesLineAndColumn) {
    const std::string text = "{\n\n  \"a\"  1}";
    text_scanner_t s = over(text);
    while (s.peek() != '1')
        s.advance();
    try {
        throw parse_error_t::expected_item(s, "a", "colon");
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Line 3.8: Expected colon for item 'a'");
        const auto& error = dynamic_cast<const parse_error_t&>(e);
        EXPECT_EQ(error.line, 3);
        EXPECT_EQ(error.column, 8);
        EXPECT_EQ(error.end_line, 3);
        EXPECT_EQ(error.end_column, 9);
    }
    // Without arguments the message is not treated as a format, so "100%" survives. With arguments
    // it is formatted printf style.
    EXPECT_STREQ(parse_error_t(s, "Plain 100% text").what(), "Line 3.8: Plain 100% text");
    EXPECT_STREQ(parse_error_t(s, "Unknown member '%s'", "zz").what(), "Line 3.8: Unknown member 'zz'");

    const parse_error_t original(s, "kept");
    // A copy keeps both the message text and the position fields.
    parse_error_t copy(original);
    EXPECT_STREQ(copy.what(), "Line 3.8: kept");
    EXPECT_EQ(copy.column, 8);
}

TEST(ParseErrorTest, SubScannerReportsThePositionInTheWholeText) {
    const std::string text = "1\n2\n3\n4\n5\n6\nname = value";
    text_scanner_t s = over(text);
    for (int i = 0; i < 6; ++i)
        s.read_line();
    text_scanner_t line = s.read_line();
    line.read_until('=');
    line.skip_whitespace();
    // value starts at line's cursor, which sits on 'v' in "name = value": n, a, m, e, blank, '=',
    // blank, then 'v' at column 8.
    const text_scanner_t value(line, line.end);
    const parse_error_t error(value, "bad");
    EXPECT_EQ(error.line, 7);
    EXPECT_EQ(error.column, 8);
    EXPECT_STREQ(error.what(), "Line 7.8: bad");
}

TEST(ParseErrorTest, CursorOnTheLineFeedOfACarriageReturnPair) {
    const std::string text = "x\nab\r\ncd";
    text_scanner_t s = over(text);
    while (s.cursor < text.data() + 5)
        s.advance();
    ASSERT_EQ(s.peek(), '\n');
    EXPECT_STREQ(parse_error_t(s, "e").what(), "Line 2.4: e"); // the "\r" is column 3

    // The same when the line start has to be worked out from the text.
    s.line_start = nullptr;
    EXPECT_EQ(s.cursor_line_start(), text.data() + 2);
    EXPECT_STREQ(parse_error_t(s, "e").what(), "Line 2.4: e");
}

TEST(ParseErrorTest, LineStartWorkedOutFromTheText) {
    const std::string text = "abc\rdef";
    text_scanner_t s = over(text);
    // Offset 6 is 'f'. The lone "\r" at offset 3 ends the first line, so the line starts at offset
    // 4, while offset 2 lies on the first line.
    s.cursor = text.data() + 6;
    s.line_start = nullptr;
    EXPECT_EQ(s.cursor_line_start(), text.data() + 4);
    s.cursor = text.data() + 2;
    EXPECT_EQ(s.cursor_line_start(), s.first_line_start);

    // An empty scanner reports column 1 and never touches memory.
    const parse_error_t error(text_scanner_t(), "nothing");
    EXPECT_STREQ(error.what(), "Line 1.1: nothing");
}

} // namespace
