// A read-only cursor over 8-bit text that counts lines as it moves, and the
// exception that reports where such a parse stopped.
//
// The JSON reader sits on the scanner, and so do the small line-oriented text
// parsers elsewhere in the program: they cut the text into lines, words and
// quoted pieces with read_line / read_until, and every piece is itself a
// scanner that still knows the line number and line start of its position in
// the whole text, so errors inside a piece point into the original file.
#pragma once

#include <cstdint>

#include "qel/exception.h"
#include "qel/string.h"

namespace qel {

class text_scanner_t {
public:
    // The empty scanner: every pointer null, line 1. peek gives 0 and nothing
    // moves it. read_until returns it when the delimiter is missing.
    text_scanner_t() = default;

    // A scanner over [begin, end). A null end means "up to the terminating
    // NUL of the text"; a null begin gives the empty span.
    text_scanner_t(const char* begin, const char* end);

    // A piece of another scanner: the span runs from the source's cursor to
    // `end` (null: to the first NUL at or after the cursor, never beyond the
    // source's end). It keeps the source's line number and line start, so
    // positions inside the piece are reported as positions in the whole text.
    text_scanner_t(const text_scanner_t& source, const char* end);

    text_scanner_t(const text_scanner_t&) = default;
    text_scanner_t& operator=(const text_scanner_t&) = default;

    // The byte at the cursor, or 0 when the cursor is outside the span.
    char peek() const { return cursor != nullptr && cursor >= begin && cursor < end ? *cursor : 0; }
    bool at_end() const { return cursor == nullptr || cursor >= end; }

    // One byte forward (never past the end), counting a line end: "\n", or a
    // "\r" that is not followed by "\n" and is not the span's last byte.
    text_scanner_t& advance();
    // Forward over the bytes isspace accepts.
    text_scanner_t& skip_whitespace();
    // True when the cursor byte is c; moves past it when consume is set.
    bool skip_char(char c, bool consume);
    // True when the whole NUL-terminated text follows at the cursor; the cursor
    // ends after it only when it matched and consume is set.
    bool match(const char* text, bool consume);
    // The rest of the current line without its line end ("\r\n", "\n" or a lone
    // "\r"); the cursor moves past the line end.
    text_scanner_t read_line();
    // The text before the next c (or NUL byte); the cursor moves past that
    // delimiter. When neither occurs before the end, the cursor stays and the
    // result is the empty scanner (test it by its null begin).
    text_scanner_t read_until(char c);

    // First character of the cursor's line, worked out from the text when it is
    // not known yet ("\r\n" counts as the end of the line it closes).
    const char* cursor_line_start() const;

    const char* cursor = nullptr;
    const char* line_start = nullptr;
    int32_t line = 1;
    const char* begin = nullptr;
    const char* first_line_start = nullptr;
    const char* end = nullptr;
};

// The exception of the JSON layer and of the text parsers built on the scanner.
// Its message starts with "Line <line>.<column>: " for the scanner's cursor
// (both counted from 1), and it keeps that position.
class parse_error_t : public string_exception_t {
public:
    // The message as given (it is not a format).
    parse_error_t(const text_scanner_t& at, const char* message);
    // A format with one text argument ("%s" and friends).
    parse_error_t(const text_scanner_t& at, const char* format, const char* argument);

    // "Expected <description> for item '<item>'".
    static parse_error_t expected_item(const text_scanner_t& at, const char* item, const char* description);

    parse_error_t(const parse_error_t&) = default;
    parse_error_t& operator=(const parse_error_t&) = default;
    ~parse_error_t() override;

    int32_t line = 0;
    int32_t column = 0;
    int32_t end_line = 0;
    int32_t end_column = 0;

private:
    parse_error_t(const text_scanner_t& at, const string_t& body);
};

} // namespace qel
