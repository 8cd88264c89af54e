#include "qel/text_scanner.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace qel {

namespace {

// First NUL in [from, limit), or limit when there is none; a null limit means
// the text is NUL-terminated and the search is unbounded.
const char* nul_position(const char* from, const char* limit) {
    if (from == nullptr) return nullptr;
    if (limit == nullptr) return from + std::strlen(from);
    if (limit <= from) return from;
    const void* nul = std::memchr(from, 0, static_cast<size_t>(limit - from));
    return nul != nullptr ? static_cast<const char*>(nul) : limit;
}

} // namespace

text_scanner_t::text_scanner_t(const char* begin_, const char* end_)
    : cursor(begin_), line_start(begin_), begin(begin_), first_line_start(begin_),
      end(begin_ == nullptr ? nullptr : (end_ != nullptr ? end_ : begin_ + std::strlen(begin_))) {}

text_scanner_t::text_scanner_t(const text_scanner_t& source, const char* end_)
    : cursor(source.cursor), line(source.line), begin(source.cursor) {
    const char* start_of_line = source.line_start != nullptr ? source.line_start : source.cursor;
    line_start = start_of_line;
    first_line_start = start_of_line;
    if (source.cursor == nullptr)
        end = nullptr;
    else if (end_ != nullptr)
        end = end_;
    else
        end = nul_position(source.cursor, source.end);
}

text_scanner_t& text_scanner_t::advance() {
    if (cursor == nullptr || cursor >= end) return *this;
    const char* p = cursor++;
    // "\r\n" counts once, at its "\n"; a "\r" that ends the span does not count,
    // because we cannot know yet whether its "\n" follows in the next piece.
    if (*p == '\n' || (*p == '\r' && p < end - 1 && p[1] != '\n')) {
        // A text of two billion line ends is within what a loaded file may
        // hold; stop counting rather than overflow.
        if (line < std::numeric_limits<int32_t>::max()) ++line;
        line_start = p + 1;
    }
    return *this;
}

text_scanner_t& text_scanner_t::skip_whitespace() {
    for (char c = peek(); c != 0 && std::isspace(static_cast<unsigned char>(c)); c = peek())
        advance();
    return *this;
}

bool text_scanner_t::skip_char(char c, bool consume) {
    if (peek() != c) return false;
    if (consume) advance();
    return true;
}

bool text_scanner_t::match(const char* text, bool consume) {
    const text_scanner_t snapshot(*this, end);
    bool matched = true;
    for (const char* t = text; *t != 0; ++t) {
        const char c = peek();
        advance();
        if (c != *t) {
            matched = false;
            break;
        }
    }
    if (!matched || !consume) *this = snapshot;
    return matched;
}

text_scanner_t text_scanner_t::read_line() {
    const text_scanner_t snapshot(*this, end);
    while (!at_end() && peek() != '\n' && peek() != '\r')
        advance();
    text_scanner_t piece(snapshot, cursor);
    if (!at_end() && peek() == '\r') advance();
    if (!at_end() && peek() == '\n') advance();
    return piece;
}

text_scanner_t text_scanner_t::read_until(char c) {
    const text_scanner_t snapshot(*this, end);
    while (!at_end() && peek() != c && peek() != 0)
        advance();
    if (!at_end()) {
        text_scanner_t piece(snapshot, cursor);
        advance();
        return piece;
    }
    *this = snapshot;
    return text_scanner_t();
}

const char* text_scanner_t::cursor_line_start() const {
    if (line_start != nullptr || cursor == nullptr) return line_start;
    const char* p = cursor;
    if (p < end && *p == '\n' && p > begin && p[-1] == '\r') --p;
    while (p > begin && p[-1] != '\n' && p[-1] != '\r')
        --p;
    return p == begin ? first_line_start : p;
}

parse_error_t::parse_error_t(const text_scanner_t& at, const string_t& body)
    : string_exception_t(string_t()) {
    // Only the low 32 bits of the two addresses count, so the column is
    // computed in unsigned arithmetic and cannot overflow.
    const uint32_t cursor_low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at.cursor));
    const uint32_t start_low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at.cursor_line_start()));
    line = at.line;
    column = static_cast<int32_t>(cursor_low - start_low + 1u);
    end_line = line;
    end_column = static_cast<int32_t>(static_cast<uint32_t>(column) + 1u);
    message.format("Line %d.%d: ", line, column);
    message += body;
}

parse_error_t::parse_error_t(const text_scanner_t& at, const char* message_text)
    : parse_error_t(at, string_t(message_text != nullptr ? message_text : "")) {}

parse_error_t::parse_error_t(const text_scanner_t& at, const char* format, const char* argument)
    : parse_error_t(at, string_t().format(format, argument != nullptr ? argument : "")) {}

parse_error_t parse_error_t::expected_item(const text_scanner_t& at, const char* item,
                                           const char* description) {
    return parse_error_t(at, string_t().format("Expected %s for item '%s'",
                                               description != nullptr ? description : "",
                                               item != nullptr ? item : ""));
}

parse_error_t::~parse_error_t() = default;

} // namespace qel
