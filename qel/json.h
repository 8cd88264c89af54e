// JSON reading and writing for the settings file and the game descriptions.
//
// json_reader_t is a pull reader: the caller asks for one token at a time and
// takes the members it knows by name through the typed reads. It is strict about
// structure and lenient in three places: a comma may stand before "}" or "]", a
// number may be read as text, and a string may be read as a number or a flag.
// The document must be one object. Every error is a parse_error_t whose message
// starts with the line and column of the reader's cursor.
//
// json_writer_t builds indented JSON of objects and string members in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/string.h"
#include "qel/text_scanner.h"

namespace qel {

class json_reader_t {
public:
    // Token kinds (`kind`). 0 is only held while a token is being scanned.
    static constexpr uint8_t end_of_data = 1;
    static constexpr uint8_t object_start = 2;
    static constexpr uint8_t object_end = 3;
    static constexpr uint8_t array_start = 4;
    static constexpr uint8_t array_end = 5;
    static constexpr uint8_t number_token = 6;
    static constexpr uint8_t string_token = 7;
    static constexpr uint8_t bool_token = 8;
    static constexpr uint8_t null_token = 9;

    // Containers open at once. Callers walk nested containers recursively, so
    // a hostile file of a few kilobytes of "[" must end in a parse error, not
    // in a host stack overflow. Real documents nest a handful of levels.
    static constexpr size_t max_depth = 256;

    // Reads the document start: afterwards the reader stands on the first token
    // inside the top-level object. The text must outlive the reader; a null
    // text with length 0 is the empty document.
    json_reader_t(const char* text, size_t length);
    explicit json_reader_t(const char* text) : json_reader_t(std::string_view(text != nullptr ? text : "")) {}
    explicit json_reader_t(std::string_view text) : json_reader_t(text.data(), text.size()) {}
    explicit json_reader_t(const std::string& text) : json_reader_t(text.data(), text.size()) {}
    // The reader keeps pointers into the text: a temporary would be gone
    // before the first call to next.
    json_reader_t(const std::string&& text) = delete;

    // Scans the next token and returns its kind.
    uint8_t next();

    const char* name() const { return member_name.c_str(); }
    const string_t& name_string() const { return member_name; }

    // Typed reads. Each throws "Unexpected end of data" at the end of the data;
    // returns false without moving when `name` is given and is not the current
    // member's name; throws an "Expected ..." error when the token has the wrong
    // kind; otherwise stores the value, moves to the next token and returns true.
    bool begin_object(const char* name);
    bool begin_array(const char* name);
    // True (and moves on) at the end of the current array.
    bool end_array();
    // Any scalar as text: numbers in the "%f" form, flags "true"/"false", "null".
    bool read_string(const char* name, string_t& out);
    // Any scalar as a flag: null false, a string when not empty, a number or
    // flag when not 0.
    bool read_bool(const char* name, bool& out);
    // Any scalar as a number, truncated toward zero; the low 32 bits are kept.
    bool read_uint(const char* name, uint32_t& out);

    // The current scalar as a number (a string is trimmed in place and parsed;
    // 0 when that fails).
    double number_value();

    [[noreturn]] void expected_error(const char* description, const char* name) const;

    text_scanner_t scanner;
    uint8_t kind = 0;
    double number = 0;
    string_t member_name;
    string_t string_value;
    std::vector<uint8_t> containers; // 1 object, 2 array; innermost last

private:
    void check_not_end() const;
    void push_container(uint8_t container);
    void read_quoted(string_t& out);
    uint32_t read_hex4();
    void read_number();
};

class json_writer_t {
public:
    void write_indent();
    void write_name(const char* name);
    void begin_object(const char* name);
    void end_object();
    void write_string(const char* name, const char* value);

    // The text as a JSON string literal. Everything outside blank..DEL is
    // written as \u escapes (above U+FFFF as a surrogate pair); the text ends at
    // its first NUL.
    static string_t quote(const char* text);
    static void append_quoted(string_t& out, const char* text);

    // The document: the text with its trailing separators removed.
    string_t finish();

    // Opens an object for its lifetime.
    class object_scope_t {
    public:
        object_scope_t(json_writer_t& writer, const char* name) : writer(&writer) {
            writer.begin_object(name);
        }
        // Closing only appends a few bytes; should even that fail, a destructor
        // that may run during unwinding must not throw.
        ~object_scope_t() {
            try {
                writer->end_object();
            } catch (...) {
            }
        }
        object_scope_t(const object_scope_t&) = delete;
        object_scope_t& operator=(const object_scope_t&) = delete;

    private:
        json_writer_t* writer;
    };

    string_t text;
    int32_t indent = 0;
};

} // namespace qel
