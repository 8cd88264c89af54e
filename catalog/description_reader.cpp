/*
 * Implements the typed reads of member_reader_t. Each read takes the current member only when the
 * stored key equals its name, and hands the value to json_reader_t's matching read, which also
 * advances past it. The exception is peek_text, which leaves the reader on the value. byte, crc
 * and ignored are built on signed32 and text. Every failure is thrown as a qel::parse_error_t
 * carrying the scanner, so its position is the reader's current one.
 */
#include "catalog/description_reader.h"

#include <limits>

namespace catalog_detail {

// Reads that switch on reader.kind call this first, so an input cut short is reported as such
// rather than as a wrong value type.
void member_reader_t::at_least_one_token() const {
    if (reader.kind == qel::json_reader_t::end_of_data)
        throw qel::parse_error_t(reader.scanner, "Unexpected end of data");
}

bool member_reader_t::text(const char* name, qel::string_t& out) {
    return is(name) && reader.read_string(name, out);
}

bool member_reader_t::peek_text(const char* name, qel::string_t& out) {
    if (!is(name)) return false;
    at_least_one_token();
    switch (reader.kind) {
    // "%f" keeps six decimals, so the number 1 comes out as "1.000000".
    case qel::json_reader_t::number_token: out.format("%f", reader.number); break;
    case qel::json_reader_t::string_token: out = reader.string_value; break;
    case qel::json_reader_t::bool_token: out = reader.number != 0 ? "true" : "false"; break;
    case qel::json_reader_t::null_token: out = "null"; break;
    // Objects and arrays land here; the call is expected not to return, so out is left unset only
    // on a throw.
    default: reader.expected_error("value type", name);
    }
    return true;
}

bool member_reader_t::flag(const char* name, bool& out) {
    return is(name) && reader.read_bool(name, out);
}

bool member_reader_t::unsigned32(const char* name, uint32_t& out) {
    return is(name) && reader.read_uint(name, out);
}

int32_t to_int32(double value) {
    // The test is written negated so that NaN, which fails every comparison, also takes the
    // minimum. For example, 2147483647.9 truncates to 2147483647, -2147483648.5 truncates to
    // -2147483648, and 2147483648.0 gives INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool member_reader_t::signed32(const char* name, int32_t& out) {
    if (!is(name)) return false;
    at_least_one_token();
    // Accepts the kinds from number_token through null_token in their enum order, and relies on
    // number_value() to turn each of them into a double.
    if (reader.kind < qel::json_reader_t::number_token || reader.kind > qel::json_reader_t::null_token)
        reader.expected_error("value type", name);
    out = to_int32(reader.number_value());
    reader.next();
    return true;
}

bool member_reader_t::byte(const char* name, uint8_t& out) {
    int32_t value = 0;
    if (!signed32(name, value)) return false;
    // Keeps the low 8 bits of the 32-bit value, so 300 becomes 44 and -1 becomes 255.
    out = static_cast<uint8_t>(value);
    return true;
}

bool member_reader_t::crc(const char* name, uint32_t& out) {
    qel::string_t value;
    if (!text(name, value)) return false;
    // "0x" in front makes the text hexadecimal; reading stops at the first
    // character that is not a hex digit, so "123.000000" (a JSON number) is
    // 123h and a text that starts with anything else is 0.
    int32_t number = 0;
    qel::string_t("0x" + value).to_int(number);
    out = static_cast<uint32_t>(number);
    return true;
}

bool member_reader_t::ignored(const char* name) {
    qel::string_t dropped;
    return text(name, dropped);
}

// Each element is read with a null name and must be a scalar, so a nested array or object fails
// inside read_string.
bool member_reader_t::text_list(const char* name, std::vector<qel::string_t>& out) {
    if (!is(name)) return false;
    reader.begin_array(name);
    while (!reader.end_array()) {
        qel::string_t value;
        reader.read_string(nullptr, value);
        out.push_back(std::move(value));
    }
    return true;
}

void member_reader_t::read_variables(qel::json_reader_t& reader, variables_t& out) {
    member_reader_t m(reader);
    // each_member stops on the object's '}' without consuming it.
    m.each_member([&] {
        // The name is read with no name test: a member name holding a NUL
        // would never equal its own C string.
        if (reader.kind == qel::json_reader_t::object_start || reader.kind == qel::json_reader_t::array_start)
            reader.expected_error("value type", m.key.c_str());
        qel::string_t value;
        reader.read_string(nullptr, value);
        out.insert_or_assign(m.key, std::move(value));
    });
    // Consumes that '}' so the caller continues with the member that follows the object.
    reader.next();
}

bool member_reader_t::variables(const char* name, variables_t& out) {
    if (!is(name)) return false;
    reader.begin_object(name);
    read_variables(reader, out);
    return true;
}

void member_reader_t::unrecognized(const char* container) const {
    // The container text becomes part of the format itself, while the key is passed as an
    // argument, so a '%' in a member name is printed literally.
    qel::string_t format = "Unrecognized field '%s' in ";
    format += container;
    throw qel::parse_error_t(reader.scanner, format.c_str(), key.c_str());
}

void member_reader_t::fail(const char* message) const {
    throw qel::parse_error_t(reader.scanner, message);
}

void member_reader_t::fail(const char* format, const char* argument) const {
    throw qel::parse_error_t(reader.scanner, format, argument);
}

} // namespace catalog_detail
