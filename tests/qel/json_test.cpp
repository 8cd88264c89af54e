/*
 * Tests the JSON reader and writer. The helpers wrap a value in a one-member object, because
 * constructing a reader already moves it onto the first member's token, which exposes that value's
 * kind and its number or string. read_all pulls tokens to the end and returns any parse_error_t
 * text. The reader tests cover positioned "Line L.C" errors, accepted lenient forms, the nesting
 * limit, tokens, numbers, escapes, typed reads, and a caller-style walk. The writer tests cover
 * indentation, quoting, and a round trip back through the reader.
 */
#include "qel/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qel::json_reader_t;
using qel::json_writer_t;
using qel::parse_error_t;

// Reads every token of the text; returns the error message, or "" when the
// whole text was read.
std::string read_all(const std::string& text) {
    // The constructor already reads the first token and can throw, so it sits inside the try.
    try {
        json_reader_t reader(text);
        while (reader.kind != json_reader_t::end_of_data)
            reader.next();
        return "";
    } catch (const parse_error_t& e) {
        return e.what();
    }
}

// The value of `{"v": <number>}` as the reader computes it.
double number_of(const std::string& number) {
    const std::string text = "{\"v\": " + number + "}";
    json_reader_t reader(text);
    EXPECT_EQ(reader.kind, json_reader_t::number_token) << number;
    return reader.number;
}

// The string value of `{"v": "<literal>"}`.
std::string string_of(const std::string& literal) {
    const std::string text = "{\"v\": \"" + literal + "\"}";
    json_reader_t reader(text);
    EXPECT_EQ(reader.kind, json_reader_t::string_token) << literal;
    return reader.string_value;
}

TEST(JsonReaderTest, MalformedTextGivesPositionedErrors) {
    struct case_t {
        const char* text;
        const char* message;
    };
    const case_t cases[] = {
        {"", "Line 1.1: Expected JSON object to start with an open brace {"},
        {"  \n\t ", "Line 2.3: Expected JSON object to start with an open brace {"},
        {"[1]", "Line 1.1: Expected JSON object to start with an open brace {"},
        {"\"a\"", "Line 1.1: Expected JSON object to start with an open brace {"},
        {"{\"a\" 1}", "Line 1.6: Expected colon (:) after name"},
        {"{\n  \"a\" 1}", "Line 2.7: Expected colon (:) after name"},
        {"{\"a\":}", "Line 1.7: Found end brace } after name"},
        {"{\"a\":1 \"b\":2}", "Line 1.8: Value followed by unexpected delimiter"},
        {"{/* c */}", "Line 1.2: Expected quoted name"},
        {"{\"a\": // c\n 1}", "Line 1.7: Unrecognized item in JSON"},
        {"{a:1}", "Line 1.2: Expected quoted name"},
        {"{\"a\":tru}", "Line 1.6: Unrecognized item in JSON"},
        {"{\"a\":+1}", "Line 1.6: Unrecognized item in JSON"},
        {"{\"a\":.5}", "Line 1.6: Unrecognized item in JSON"},
        {"{\"a\":1x}", "Line 1.7: Value followed by unexpected delimiter"},
        {"{\"a\":\"x}", "Line 1.9: Missing closing quote"},
        {"{\"a", "Line 1.4: Missing closing quote"},
        {"{\"a\":\"\\x\"}", "Line 1.9: Unexpected escape sequence in string"},
        {"{\"a\":\"\\", "Line 1.8: Unexpected escape sequence in string"},
        {"{\"a\":\"\\u12G4\"}", "Line 1.11: Invalid character in unicode escape sequence"},
        {"{\"a\":\"\\u12\"}", "Line 1.11: Invalid character in unicode escape sequence"},
        {"{\"a\":\"\\ud83d\\uZZZZ\"}", "Line 1.15: Invalid character in unicode escape sequence"},
        {"{\"a\":[1}", "Line 1.9: Found end brace } with no open object container"},
        {"{\"a\":]}", "Line 1.7: Found end bracket ] after name"},
        {"{]", "Line 1.2: Expected quoted name"},
        {"{\"a\":[1]]}", "Line 1.9: Expected quoted name"},
        {"{\"a\":1}]", "Line 1.9: Found end bracket ] with no open array container"},
        {"{}}", "Line 1.4: Found end brace } with no open object container"},
        {"{} x", "Line 1.4: Value followed by unexpected delimiter"},
        {"{}\r\n{", "Line 2.1: Value followed by unexpected delimiter"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(read_all(c.text), c.message) << "text " << testing::PrintToString(std::string(c.text));
}

TEST(JsonReaderTest, LenientFormsAreAccepted) {
    // Trailing commas, a missing final brace, raw control bytes inside strings, and empty or
    // repeated names all read through without error.
    const char* texts[] = {
        "{}",
        " \r\n{ } \n",
        "{\"a\":\"x\",}",
        "{\"a\":[1,2,],}",
        "{\"a\":{\"b\":{}},\"c\":[[],[{}]]}",
        "{\"a\":1",              // the reader does not insist on the closing brace
        "{\"a\":\"\x01\t\n\"}",  // control characters inside strings pass through
        "{\"\":null,\"\":true}", // names may repeat and be empty
    };
    for (const char* text : texts)
        EXPECT_EQ(read_all(text), "") << text;
}

TEST(JsonReaderTest, DeepNestingEndsInAParseError) {
    struct case_t {
        const char* start;
        const char* level;
        const char* message;
    };
    const case_t cases[] = {
        {"{\"a\":", "[", "Line 1.262: Containers nested too deeply"}, // the 257th container, after column 261
        {"{", "\"a\":{",
         "Line 1.1282: Containers nested too deeply"}, // 256 levels of 5 bytes after the first
    };
    for (const case_t& c : cases) {
        std::string text = c.start;
        // Nesting 100000 levels goes far past the limit, and the reader must stop with a parse
        // error at the first container over it instead of going on.
        for (int i = 0; i < 100000; ++i)
            text += c.level;
        EXPECT_EQ(read_all(text), c.message) << c.level;
    }
    // Nesting up to the limit is fine.
    std::string text = "{";
    // The outer object plus max_depth - 1 nested ones makes exactly max_depth open containers,
    // which the max_depth braces then close.
    for (size_t i = 1; i < json_reader_t::max_depth; ++i)
        text += "\"a\":{";
    text += std::string(json_reader_t::max_depth, '}');
    EXPECT_EQ(read_all(text), "");
}

TEST(JsonReaderTest, TokensNamesAndValues) {
    // The trailing commas in the array and the object add no tokens.
    json_reader_t reader("{\"a\": 1, \"b\": [true, false, null, \"s\",], \"c\": {},}");
    struct token_t {
        uint8_t kind;
        const char* name;
    };
    const token_t expected[] = {
        {json_reader_t::number_token, "a"}, {json_reader_t::array_start, "b"},
        {json_reader_t::bool_token, ""},    {json_reader_t::bool_token, ""},
        {json_reader_t::null_token, ""},    {json_reader_t::string_token, ""},
        {json_reader_t::array_end, ""},     {json_reader_t::object_start, "c"},
        {json_reader_t::object_end, ""},    {json_reader_t::object_end, ""},
        {json_reader_t::end_of_data, ""},
    };
    // Token 0 is read by the constructor, so next() runs only from the second token onwards.
    // Container starts and member values carry the member name, while array elements and end
    // tokens have an empty name.
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (i > 0) reader.next();
        EXPECT_EQ(reader.kind, expected[i].kind) << "token " << i;
        EXPECT_STREQ(reader.name(), expected[i].name) << "token " << i;
    }
    // Once at end_of_data, next() keeps returning end_of_data.
    EXPECT_EQ(reader.next(), json_reader_t::end_of_data);
}

TEST(JsonReaderTest, EmptyObjectAndTrailingComma) {
    json_reader_t empty("{}");
    // For "{}" the constructor's first token is already object_end.
    EXPECT_EQ(empty.kind, json_reader_t::object_end);
    EXPECT_EQ(empty.next(), json_reader_t::end_of_data);

    json_reader_t reader("{\"a\":\"x\",}");
    EXPECT_EQ(reader.name_string(), "a");
    EXPECT_EQ(reader.string_value, "x");
    EXPECT_EQ(reader.next(), json_reader_t::object_end);
}

TEST(JsonReaderTest, Numbers) {
    struct case_t {
        const char* text;
        double value;
    };
    // Integer digits accumulate in 64 bits and wrap: 18446744073709551617 is 2^64 + 1, which gives
    // 1. Overflow becomes infinity and underflow becomes 0, and "5." with no fraction digits is
    // accepted.
    const case_t cases[] = {
        {"0", 0},
        {"1.5e3", 1500},
        {"-0.25", -0.25},
        {"1E+2", 100},
        {"25e-1", 2.5},
        {"5.", 5},
        {"-12", -12},
        {"18446744073709551617", 1}, // integer digits wrap modulo 2^64
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0},
        // Exponents far beyond 32 bits saturate instead of overflowing.
        {"1e99999999999999999999999", std::numeric_limits<double>::infinity()},
        {"1e-99999999999999999999999", 0},
        {"0e400", 0}, // zero stays zero, not 0 x infinity
        {"0.0e99999999999", 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(number_of(c.text), c.value) << c.text;

    // A lone minus sign is negative zero.
    EXPECT_TRUE(std::signbit(number_of("-")));
    EXPECT_EQ(number_of("-"), 0);
    // A long fraction stops counting digits at the mantissa bound.
    EXPECT_DOUBLE_EQ(number_of("0.12345678901234567890123456789"), 0.12345678901234567);
    EXPECT_DOUBLE_EQ(number_of("3.14159265358979323846264338327950288"), 3.141592653589793);
}

TEST(JsonReaderTest, StringEscapes) {
    struct case_t {
        const char* literal;
        std::string value;
    };
    const case_t cases[] = {
        {"plain", "plain"},
        {"\\\"\\/\\\\", "\"/\\"},
        {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\u00E9\\u0041", "\xC3\xA9"
                           "A"},
        {"\\u20ac", "\xE2\x82\xAC"},
        {"\\u0000x", std::string("\0x", 2)},
        // A surrogate pair is one character above U+FFFF.
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uD834\\uDD1E!", "\xF0\x9D\x84\x9E!"},
        {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},
        // A surrogate without its partner is kept alone.
        {"\\ud83d", "\xED\xA0\xBD"},
        {"\\ude00", "\xED\xB8\x80"},
        {"\\ud83d\\u0041", "\xED\xA0\xBD"
                           "A"},
        {"\\ud83d\\ud83d\\ude00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"\\ud83dx\\ude00", "\xED\xA0\xBDx\xED\xB8\x80"},
        // Raw bytes pass through unchanged, valid UTF-8 or not.
        {"\xC3\xA9\xFF", "\xC3\xA9\xFF"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(string_of(c.literal), c.value) << c.literal;
}

TEST(JsonReaderTest, TypedReads) {
    // Each read_* call checks the current member's name. On a match it stores the value, moves to
    // the next member and returns true. On a mismatch it returns false and leaves the reader where
    // it was. A null name matches any member.
    json_reader_t reader(
        "{\"n\": 4, \"s\": \"0\", \"z\": 0, \"u\": \" 42 \", \"t\": true, \"f\": false, \"x\": null}");
    qel::string_t text;
    bool flag = true;
    uint32_t value = 0;

    EXPECT_FALSE(reader.read_string("s", text)); // wrong name: nothing moves
    EXPECT_EQ(reader.name_string(), "n");
    EXPECT_TRUE(reader.read_string("n", text));
    // A number read as a string is formatted with six decimals.
    EXPECT_EQ(text, "4.000000");
    EXPECT_TRUE(reader.read_bool("s", flag));
    EXPECT_TRUE(flag);
    // The string "0" left flag true on the line before, while here the number 0 under any name
    // gives false.
    EXPECT_TRUE(reader.read_bool(nullptr, flag));
    EXPECT_FALSE(flag);
    ASSERT_EQ(reader.name_string(), "u");
    EXPECT_TRUE(reader.read_uint("u", value));
    EXPECT_EQ(value, 42u);
    // read_uint trims the whitespace around " 42 " inside string_value itself before converting.
    EXPECT_EQ(reader.string_value, "42"); // trimmed in place
    EXPECT_TRUE(reader.read_string("t", text));
    EXPECT_EQ(text, "true");
    EXPECT_TRUE(reader.read_string("f", text));
    EXPECT_EQ(text, "false");
    EXPECT_TRUE(reader.read_bool("x", flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(reader.kind, json_reader_t::object_end);
    EXPECT_EQ(reader.next(), json_reader_t::end_of_data);

    // At end_of_data, a typed read throws a message that ends in "Unexpected end of data", and
    // end_array throws as well.
    try {
        reader.read_string(nullptr, text);
        FAIL() << "read at the end of the data";
    } catch (const parse_error_t& e) {
        EXPECT_NE(std::string(e.what()).find(": Unexpected end of data"), std::string::npos) << e.what();
    }
    EXPECT_THROW(reader.end_array(), parse_error_t);
}

TEST(JsonReaderTest, ReadUintConversions) {
    struct case_t {
        const char* value;
        uint32_t expected;
    };
    // Fractions are truncated (7.9 becomes 7), and negatives wrap modulo 2^32 ("-1" and "-3" as
    // shown). 2^32 + 1 gives 1. Strings convert only their leading decimal digits, so "12abc"
    // gives 12 and "0x10" gives 0. null gives 0 and true gives 1. Doubles out of range, such as
    // 1e30, 1e400 and -0.5, give 0. The starting value 12345 shows that every case overwrites the
    // result.
    const case_t cases[] = {
        {"7.9", 7},        {"-1", 0xFFFFFFFF},
        {"4294967297", 1}, {"\"0x10\"", 0},
        {"\"12abc\"", 12}, {"\"\"", 0},
        {"null", 0},       {"true", 1},
        {"-0.5", 0},       {"1e30", 0},
        {"-1e30", 0},      {"\"1e999\"", 0},
        {"1e400", 0},      {"\"-3\"", 0xFFFFFFFD},
    };
    for (const case_t& c : cases) {
        const std::string text = std::string("{\"v\": ") + c.value + "}";
        json_reader_t reader(text);
        uint32_t value = 12345;
        EXPECT_TRUE(reader.read_uint("v", value)) << c.value;
        EXPECT_EQ(value, c.expected) << c.value;
    }
}

TEST(JsonReaderTest, WrongKindsReportTheItem) {
    json_reader_t reader("{\"y\": 1, \"x\": 2}");
    // With the wrong name, begin_object returns false and leaves the reader on "y".
    EXPECT_FALSE(reader.begin_object("x"));
    EXPECT_EQ(reader.name_string(), "y");
    reader.next();
    try {
        reader.begin_object("x");
        FAIL();
    } catch (const parse_error_t& e) {
        // Column 16 is just past the value 2. The names match, but the value is a number, so
        // begin_object throws and names the item.
        EXPECT_STREQ(e.what(), "Line 1.16: Expected object value for item 'x'");
    }
    try {
        reader.begin_array(nullptr);
        FAIL();
    } catch (const parse_error_t& e) {
        EXPECT_STREQ(e.what(), "Line 1.16: Epxected array value for item");
    }

    json_reader_t object("{\"o\": {}}");
    uint32_t value = 0;
    // read_uint throws on an object value instead of converting it.
    EXPECT_THROW(object.read_uint("o", value), parse_error_t);
}

// The way the catalogue and the settings store walk a document.
TEST(JsonReaderTest, CallerWalk) {
    const std::string text = R"({
  "name": "Game",
  "size": 3,
  "files": ["A.EXE", "B.DAT"],
  "options": {"fast": "true"}
})";
    json_reader_t reader(text);
    qel::string_t name;
    uint32_t size = 0;
    std::vector<qel::string_t> files;
    bool fast = false;
    // Each pass tries every known member in turn. A matching read consumes its member and the loop
    // continues, while each mismatch leaves the reader in place for the next try, so only an
    // unknown member reaches the final throw.
    for (;;) {
        if (reader.kind == json_reader_t::object_end) {
            reader.next();
            break;
        }
        if (reader.read_string("name", name) || reader.read_uint("size", size)) continue;
        if (reader.begin_array("files")) {
            // end_array returns false while elements remain and true at the closing bracket. The
            // loop then goes on with the member after the array.
            while (!reader.end_array()) {
                qel::string_t file;
                reader.read_string(nullptr, file);
                files.push_back(file);
            }
            continue;
        }
        if (reader.begin_object("options")) {
            // The string "true" read through read_bool sets fast. The loop runs until the inner
            // object's end, and anything else throws.
            while (reader.kind != json_reader_t::object_end)
                if (!reader.read_bool("fast", fast))
                    throw parse_error_t(reader.scanner, "Unknown option '%s'", reader.name());
            // This next() steps past the inner object_end onto the following token.
            reader.next();
            continue;
        }
        throw parse_error_t(reader.scanner, "Unknown member '%s'", reader.name());
    }
    EXPECT_EQ(reader.kind, json_reader_t::end_of_data);
    EXPECT_EQ(name, "Game");
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], "B.DAT");
    EXPECT_TRUE(fast);
}

TEST(JsonWriterTest, DocumentLayout) {
    {
        // An object_scope_t begins the object in its constructor and ends it in its destructor.
        // The writer indents by two spaces per level, separates members with ",\n", and puts each
        // closing brace on its own line at the parent's indent, so an empty object comes out as
        // "{\n}".
        json_writer_t writer;
        { json_writer_t::object_scope_t outer(writer, nullptr); }
        EXPECT_EQ(writer.finish(), "{\n}");
    }
    {
        json_writer_t writer;
        {
            json_writer_t::object_scope_t outer(writer, nullptr);
            writer.write_string("x", "y");
        }
        EXPECT_EQ(writer.finish(), "{\n  \"x\": \"y\"\n}");
    }
    {
        json_writer_t writer;
        writer.begin_object(nullptr);
        writer.begin_object("config");
        writer.begin_object("uionly");
        writer.write_string("lasticon", "BRANOX.png");
        writer.end_object();
        writer.end_object();
        writer.begin_object("global");
        writer.write_string("version", "4");
        writer.write_string("uid", "17");
        writer.end_object();
        writer.begin_object("empty");
        writer.end_object();
        writer.end_object();
        EXPECT_EQ(writer.finish(), "{\n"
                                   "  \"config\": {\n"
                                   "    \"uionly\": {\n"
                                   "      \"lasticon\": \"BRANOX.png\"\n"
                                   "    }\n"
                                   "  },\n"
                                   "  \"global\": {\n"
                                   "    \"version\": \"4\",\n"
                                   "    \"uid\": \"17\"\n"
                                   "  },\n"
                                   "  \"empty\": {\n"
                                   "  }\n"
                                   "}");
    }
}

TEST(JsonWriterTest, Quoting) {
    struct case_t {
        std::string text;
        const char* quoted;
    };
    const case_t cases[] = {
        {"", "\"\""},
        {"\t\xC3\xA9\x01", "\"\\t\\u00e9\\u0001\""},
        {"\"\\/", "\"\\\"\\\\/\""},
        {"\b\f\n\r\x1F\x7F", "\"\\b\\f\\n\\r\\u001f\x7F\""},
        {"\xE2\x82\xAC", "\"\\u20ac\""},
        // Beyond U+FFFF: a surrogate pair.
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"\xF4\x8F\xBF\xBF", "\"\\udbff\\udfff\""},
        // A lone surrogate (as the reader keeps it) is written back as itself.
        {"\xED\xA0\xBD", "\"\\ud83d\""},
        // Broken sequences become U+FFFD; the byte that broke one is kept.
        {"\xC3"
         "A",
         "\"\\ufffdA\""},
        {"\x80z", "\"\\ufffdz\""},
        {"\xF8\xFF", "\"\\ufffd\\ufffd\""},
        {"\xF4\x90\x80\x80", "\"\\ufffd\""}, // above U+10FFFF
        // Overlong forms pass as they decode; one that decodes to 0 ends the text.
        {"\xC1\x81", "\"A\""},
        {"a\xC0\x80"
         "b",
         "\"a\""},
        // A NUL ends the text, also in the middle of a sequence.
        {std::string("a\0b", 3), "\"a\""},
        {std::string("a\xE2\0b", 4), "\"a\""},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(json_writer_t::quote(c.text.c_str()), c.quoted) << testing::PrintToString(c.text);

    json_writer_t writer;
    writer.write_string("n\xC3\xA9", "v");
    // A name is quoted the same way as a value.
    EXPECT_EQ(writer.text, "\"n\\u00e9\": \"v\",\n");
}

TEST(JsonWriterTest, StringsSurviveWritingAndReading) {
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "tab\there",
                                      "quote\" back\\slash",
                                      "caf\xC3\xA9",
                                      "\xE6\x97\xA5\xE6\x9C\xAC",
                                      "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
                                      "\xED\xA0\xBD"};
    // Every code point class: controls, ASCII, two-, three- and four-byte forms.
    std::string all;
    // These are the edge code points of each UTF-8 length, built with append_utf8, up to the last
    // valid one, U+10FFFF.
    for (uint32_t cp : {0x01u, 0x1Fu, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu,
                        0x10000u, 0x10FFFFu}) {
        qel::string_t one;
        one.append_utf8(cp);
        all += one;
    }
    texts.push_back(all);
    for (const std::string& text : texts) {
        json_writer_t writer;
        writer.begin_object(nullptr);
        writer.write_string(text.c_str(), text.c_str());
        writer.end_object();
        const qel::string_t document = writer.finish();
        // The written document may hold only newlines and bytes from 0x20 to 0x7F, so every other
        // character must have been escaped.
        for (const char c : document)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7F)) << "raw byte in " << document;
        // Reading the document back must give each text, as both the name and the value, byte for
        // byte.
        json_reader_t reader(document);
        EXPECT_EQ(reader.name_string(), text);
        EXPECT_EQ(reader.string_value, text);
    }
}

} // namespace
