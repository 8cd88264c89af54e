// A small JSON reader for the test vectors: the library's reader takes one
// top-level object, the vector files are top-level arrays of tests. Builds a
// tree of values; malformed input ends in std::runtime_error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cpu_vectors {

// kind says which field holds the value: number_value, bool_value, string_value, items for an
// array or members for an object. A null has only its kind.
struct json_value_t {
    enum kind_t : uint8_t { null, boolean, number, string, array, object } kind = null;
    double number_value = 0;
    bool bool_value = false;
    std::string string_value;
    std::vector<json_value_t> items;
    std::map<std::string, json_value_t> members;

    // Returns the named member or nullptr. A value that isn't an object has no members, so it also
    // gives nullptr.
    const json_value_t* find(const std::string& name) const {
        auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    }
    // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3.
    int64_t as_int() const { return static_cast<int64_t>(number_value); }
};

class json_parser_t {
public:
    // The text is viewed, not copied, so it must outlive the parser.
    explicit json_parser_t(std::string_view text) : text_(text) {}

    // Parses one value from the start and allows only blanks after it. For example, "[1] x" fails
    // with "trailing characters" at byte 4.
    json_value_t parse() {
        json_value_t v = value(0);
        skip_blanks();
        if (pos_ != text_.size()) fail("trailing characters");
        return v;
    }

private:
    // Bounds the recursion of value. The top-level value is at depth 0, and any value more than 64
    // levels below it fails.
    static constexpr int max_depth = 64;

    // Every error message carries the byte offset where parsing stood.
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error("JSON error at byte " + std::to_string(pos_) + ": " + what);
    }
    void skip_blanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    // Skips blanks first, so every caller sees the next meaningful character. Reaching the end of
    // the text fails.
    char peek() {
        skip_blanks();
        if (pos_ >= text_.size()) fail("unexpected end of data");
        return text_[pos_];
    }
    void expect(char c) {
        if (peek() != c) fail("unexpected character");
        ++pos_;
    }
    // Skips no blanks itself, because value calls it right after peek has done so. substr clamps
    // at the end, so "tru" at the end of the text compares unequal and returns false.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    json_value_t value(int depth) {
        if (depth > max_depth) fail("nested too deeply");
        json_value_t v;
        const char c = peek();
        if (c == '{') {
            ++pos_;
            v.kind = json_value_t::object;
            if (peek() == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                if (peek() != '"') fail("expected a member name");
                std::string name = quoted();
                expect(':');
                // A repeated member name keeps the last value parsed for it.
                v.members[name] = value(depth + 1);
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            ++pos_;
            v.kind = json_value_t::array;
            if (peek() == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                v.items.push_back(value(depth + 1));
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = json_value_t::string;
            v.string_value = quoted();
            return v;
        }
        if (literal("true")) {
            v.kind = json_value_t::boolean;
            v.bool_value = true;
            return v;
        }
        if (literal("false")) {
            v.kind = json_value_t::boolean;
            return v;
        }
        if (literal("null")) return v;
        // A number.
        const size_t begin = pos_;
        // Collects a run of the characters a number may contain without checking their order, then
        // leaves the reading to stod.
        while (pos_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-' ||
                text_[pos_] == '+' || text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            ++pos_;
        // A character that can't start any value, such as a stray '}', fails here.
        if (pos_ == begin) fail("unexpected character");
        v.kind = json_value_t::number;
        try {
            // stod throws on text with no leading number, such as "-" or "e5", and on values
            // beyond double's range, such as 1e999. Both cases become "bad number".
            v.number_value = std::stod(std::string(text_.substr(begin, pos_ - begin)));
        } catch (const std::exception&) {
            fail("bad number");
        }
        return v;
    }

    std::string quoted() {
        expect('"');
        std::string out;
        // An unterminated string runs to the end of the text, and the closing expect then fails
        // with "unexpected end of data".
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ >= text_.size()) fail("unexpected end of data");
                const char e = text_[pos_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u':
                    // The vectors hold no escapes beyond ASCII; keep a marker.
                    if (pos_ + 4 > text_.size()) fail("bad escape");
                    pos_ += 4;
                    c = '?';
                    break;
                default: c = e; break;
                }
            }
            out += c;
        }
        expect('"');
        return out;
    }

    std::string_view text_;
    // Index of the next unread byte. It only ever moves forward.
    size_t pos_ = 0;
};

} // namespace cpu_vectors
