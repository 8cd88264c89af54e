#include "qel/json.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qel {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_high_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Fraction digits stop counting once the mantissa reaches this bound (the
// largest signed 64-bit value divided by 10), so long fractions lose their
// trailing digits instead of overflowing.
constexpr uint64_t fraction_mantissa_bound = 922337203685477580ull;

} // namespace

// --- Reader -------------------------------------------------------------------

json_reader_t::json_reader_t(const char* text, size_t length)
    : scanner(text, text != nullptr ? text + length : nullptr) {
    scanner.skip_whitespace();
    if (!scanner.skip_char('{', true))
        throw parse_error_t(scanner, "Expected JSON object to start with an open brace {");
    push_container(1);
    kind = object_start;
    next();
}

void json_reader_t::push_container(uint8_t container) {
    if (containers.size() >= max_depth) throw parse_error_t(scanner, "Containers nested too deeply");
    containers.push_back(container);
}

uint8_t json_reader_t::next() {
    const uint8_t innermost = containers.empty() ? 0 : containers.back();
    kind = 0;
    scanner.skip_whitespace();
    if (scanner.at_end()) {
        kind = end_of_data;
        return kind;
    }
    if (innermost == 1 && scanner.peek() != '}') {
        if (!scanner.skip_char('"', true)) throw parse_error_t(scanner, "Expected quoted name");
        read_quoted(member_name);
        scanner.skip_whitespace();
        if (!scanner.skip_char(':', true)) throw parse_error_t(scanner, "Expected colon (:) after name");
    } else {
        member_name.clear();
    }

    scanner.skip_whitespace();
    const char c = scanner.peek();
    switch (c) {
    case '{':
        scanner.advance();
        push_container(1);
        kind = object_start;
        return kind;
    case '[':
        scanner.advance();
        push_container(2);
        kind = array_start;
        return kind;
    case '}':
        scanner.advance();
        if (!member_name.empty()) throw parse_error_t(scanner, "Found end brace } after name");
        if (containers.empty() || containers.back() != 1)
            throw parse_error_t(scanner, "Found end brace } with no open object container");
        containers.pop_back();
        kind = object_end;
        break;
    case ']':
        scanner.advance();
        if (!member_name.empty()) throw parse_error_t(scanner, "Found end bracket ] after name");
        if (containers.empty() || containers.back() != 2)
            throw parse_error_t(scanner, "Found end bracket ] with no open array container");
        containers.pop_back();
        kind = array_end;
        break;
    case '"':
        scanner.advance();
        read_quoted(string_value);
        kind = string_token;
        break;
    default:
        if (c == '-' || is_digit(c)) {
            read_number();
            kind = number_token;
        } else if (scanner.match("true", true)) {
            kind = bool_token;
            number = 1;
        } else if (scanner.match("false", true)) {
            kind = bool_token;
            number = 0;
        } else if (scanner.match("null", true)) {
            kind = null_token;
        } else {
            throw parse_error_t(scanner, "Unrecognized item in JSON");
        }
        break;
    }

    // A comma is taken after every value and closing token but never required
    // before a closing token or at the end of the data.
    scanner.skip_whitespace();
    if (!scanner.skip_char(',', true) && !scanner.at_end() && scanner.peek() != ']' && scanner.peek() != '}')
        throw parse_error_t(scanner, "Value followed by unexpected delimiter");
    return kind;
}

uint32_t json_reader_t::read_hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit_value(scanner.peek());
        if (digit < 0) throw parse_error_t(scanner, "Invalid character in unicode escape sequence");
        scanner.advance();
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

void json_reader_t::read_quoted(string_t& out) {
    out.clear();
    for (;;) {
        if (scanner.at_end()) throw parse_error_t(scanner, "Missing closing quote");
        const char c = scanner.peek();
        scanner.advance();
        if (c == '"') return;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        const char e = scanner.peek();
        scanner.advance();
        switch (e) {
        case '"':
        case '/':
        case '\\': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            // Characters above U+FFFF arrive as a pair of escapes (high, then
            // low surrogate); the pair is one character and becomes one 4-byte
            // UTF-8 sequence. A surrogate without its partner is kept on its
            // own, so that the writer gives back the same escape.
            uint32_t unit = read_hex4();
            while (is_high_surrogate(unit) && scanner.match("\\u", true)) {
                const uint32_t second = read_hex4();
                if (is_low_surrogate(second)) {
                    unit = 0x10000 + ((unit & 0x3FF) << 10) + (second & 0x3FF);
                    break;
                }
                out.append_utf8(unit);
                unit = second;
            }
            out.append_utf8(unit);
            break;
        }
        default: throw parse_error_t(scanner, "Unexpected escape sequence in string");
        }
    }
}

void json_reader_t::read_number() {
    const bool negative = scanner.match("-", true);
    uint64_t mantissa = 0;
    int64_t decimal_exponent = 0; // fraction digits counted; may exceed 32 bits on huge inputs
    while (is_digit(scanner.peek())) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(scanner.peek() - '0'); // wraps modulo 2^64
        scanner.advance();
    }
    if (scanner.skip_char('.', true)) {
        while (is_digit(scanner.peek())) {
            if (mantissa < fraction_mantissa_bound) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(scanner.peek() - '0');
                --decimal_exponent;
            }
            scanner.advance();
        }
    }
    int64_t exponent = 0;
    if (scanner.peek() == 'E' || scanner.peek() == 'e') {
        scanner.advance();
        const bool exponent_negative = scanner.match("-", true);
        scanner.match("+", true);
        // The exponent is a 32-bit value; a longer run of digits saturates it
        // (10 to such a power is infinite or zero anyway) instead of overflowing.
        while (is_digit(scanner.peek())) {
            exponent = exponent * 10 + (scanner.peek() - '0');
            if (exponent > std::numeric_limits<int32_t>::max())
                exponent = std::numeric_limits<int32_t>::max();
            scanner.advance();
        }
        if (exponent_negative) exponent = -exponent;
    }
    // A zero mantissa is zero whatever the exponent ("0e400" would otherwise
    // be zero times infinity, a NaN).
    double value = 0;
    if (mantissa != 0)
        value =
            std::pow(10.0, static_cast<double>(decimal_exponent + exponent)) * static_cast<double>(mantissa);
    number = negative ? -value : value;
}

void json_reader_t::check_not_end() const {
    if (kind == end_of_data) throw parse_error_t(scanner, "Unexpected end of data");
}

void json_reader_t::expected_error(const char* description, const char* name) const {
    if (name != nullptr) throw parse_error_t::expected_item(scanner, name, description);
    throw parse_error_t(scanner, "Epxected %s for item", description);
}

bool json_reader_t::begin_object(const char* name) {
    check_not_end();
    if (name != nullptr && member_name != name) return false;
    if (kind != object_start) expected_error("object value", name);
    next();
    return true;
}

bool json_reader_t::begin_array(const char* name) {
    check_not_end();
    if (name != nullptr && member_name != name) return false;
    if (kind != array_start) expected_error("array value", name);
    next();
    return true;
}

bool json_reader_t::end_array() {
    check_not_end();
    if (kind != array_end) return false;
    next();
    return true;
}

bool json_reader_t::read_string(const char* name, string_t& out) {
    check_not_end();
    if (name != nullptr && member_name != name) return false;
    switch (kind) {
    case number_token: out.format("%f", number); break;
    case string_token: out = string_value; break;
    case bool_token: out = number != 0 ? "true" : "false"; break;
    case null_token: out = "null"; break;
    default: expected_error("value type", name);
    }
    next();
    return true;
}

bool json_reader_t::read_bool(const char* name, bool& out) {
    check_not_end();
    if (name != nullptr && member_name != name) return false;
    switch (kind) {
    case null_token: out = false; break;
    case string_token: out = !string_value.empty(); break;
    case number_token:
    case bool_token:
        out = number < 0 || number > 0; // a NaN counts as false
        break;
    default: expected_error("value type", name);
    }
    next();
    return true;
}

bool json_reader_t::read_uint(const char* name, uint32_t& out) {
    check_not_end();
    if (name != nullptr && member_name != name) return false;
    if (kind < number_token || kind > null_token) expected_error("value type", name);
    const double value = number_value();
    // Truncation toward zero to a signed 64-bit integer. NaN and values outside
    // that range have no such integer; they give the x86 conversion's
    // "indefinite" result 8000000000000000h, whose low 32 bits are 0.
    int64_t whole = std::numeric_limits<int64_t>::min();
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) whole = static_cast<int64_t>(value);
    out = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    next();
    return true;
}

double json_reader_t::number_value() {
    switch (kind) {
    case number_token:
    case bool_token: return number;
    case string_token: {
        string_value.trim(" \r\n\t");
        double value = 0;
        return string_value.to_double(value) ? value : 0;
    }
    default: return 0;
    }
}

// --- Writer -------------------------------------------------------------------

void json_writer_t::write_indent() {
    if (indent > 0) text.append(static_cast<size_t>(indent), ' ');
}

void json_writer_t::write_name(const char* name) {
    write_indent();
    if (name != nullptr) {
        append_quoted(text, name);
        text += ": ";
    }
}

void json_writer_t::begin_object(const char* name) {
    write_name(name);
    text += "{";
    indent += 2;
    text += "\n";
}

void json_writer_t::end_object() {
    indent -= 2;
    // Every member ended with ",\n" in case another followed; take the last
    // separator back now that we know it was the last.
    text.trim_right(" \n,");
    text += "\n";
    write_indent();
    text += "},\n";
}

void json_writer_t::write_string(const char* name, const char* value) {
    write_name(name);
    append_quoted(text, value);
    text += ",\n";
}

string_t json_writer_t::finish() {
    text.trim_right(" \n,");
    return text;
}

string_t json_writer_t::quote(const char* text) {
    string_t out;
    append_quoted(out, text);
    return out;
}

namespace {

constexpr uint32_t invalid_code_point = 0xFFFFFFFF;
constexpr uint32_t replacement_character = 0xFFFD;

void append_unit_escape(string_t& out, uint32_t unit) {
    static const char digits[] = "0123456789abcdef";
    const char escape[6] = {'\\',
                            'u',
                            digits[(unit >> 12) & 15],
                            digits[(unit >> 8) & 15],
                            digits[(unit >> 4) & 15],
                            digits[unit & 15]};
    out.append(escape, sizeof(escape));
}

} // namespace

void json_writer_t::append_quoted(string_t& out, const char* text) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    for (;;) {
        const unsigned char lead = *p;
        if (lead == 0) break;
        ++p;
        uint32_t code_point = lead;
        if (lead >= 0x80) {
            int continuation_bytes = -1;
            if ((lead & 0xE0) == 0xC0) {
                continuation_bytes = 1;
                code_point = lead & 0x1F;
            } else if ((lead & 0xF0) == 0xE0) {
                continuation_bytes = 2;
                code_point = lead & 0x0F;
            } else if ((lead & 0xF8) == 0xF0) {
                continuation_bytes = 3;
                code_point = lead & 0x07;
            }
            if (continuation_bytes < 0) code_point = invalid_code_point;
            bool ended = false;
            for (int i = 0; i < continuation_bytes; ++i) {
                const unsigned char byte = *p;
                if (byte == 0) {
                    ended = true;
                    break;
                }
                if ((byte & 0xC0) != 0x80) {
                    // Not a continuation byte: the sequence is broken, but this
                    // byte starts the next character and is not eaten with it.
                    code_point = invalid_code_point;
                    break;
                }
                code_point = code_point << 6 | (byte & 0x3F);
                ++p;
            }
            if (ended) break;
        }
        if (code_point == 0) // the overlong form C0 80 ends the text like a NUL
            break;

        switch (code_point) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (code_point >= 0x20 && code_point <= 0x7F) {
            out += static_cast<char>(code_point);
        } else if (code_point <= 0xFFFF) {
            append_unit_escape(out, code_point);
        } else if (code_point <= 0x10FFFF) {
            // A \u escape holds 16 bits: characters beyond that are written as
            // a UTF-16 surrogate pair, which the reader joins again.
            const uint32_t offset = code_point - 0x10000;
            append_unit_escape(out, 0xD800 | (offset >> 10));
            append_unit_escape(out, 0xDC00 | (offset & 0x3FF));
        } else {
            // A broken sequence or a value beyond Unicode has no escape that
            // reads back as the same bytes; mark it with the replacement
            // character rather than write something that is not a \u escape.
            append_unit_escape(out, replacement_character);
        }
    }
    out += '"';
}

} // namespace qel
