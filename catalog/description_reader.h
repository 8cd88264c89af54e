// The member-by-member walk shared by every container of a game description.
//
// Each container reads its members with one chain of typed reads,
//
//     member_reader_t m(reader);
//     m.each_member([&] {
//         if (m.text("vpath", entry.vpath) || m.flag("writable", entry.writable) || ...) return;
//         m.unrecognized("mount");
//     });
//
// where a typed read takes the current member when its name is the key, reads
// the value by that field's rule and moves on. A name that no read takes ends
// the text at once, so no key is ever skipped unseen.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/game_description.h"
#include "qel/json.h"
#include "qel/text_scanner.h"

namespace catalog_detail {

class member_reader_t {
public:
    explicit member_reader_t(qel::json_reader_t& reader) : reader(reader) {}

    // Calls `read` for every member of the object the reader stands in and
    // stops on its '}', so that an error about the whole object points just
    // behind it. `key` holds the member's name meanwhile.
    template <typename Read>
    void each_member(Read&& read) {
        for (;;) {
            at_least_one_token();
            if (reader.kind == qel::json_reader_t::object_end) return;
            key = reader.name_string();
            read();
        }
    }

    // Calls `read` for every element of the array the reader stands in, each
    // of which must be an object, and steps past the ']'. `read` is entered
    // standing on the element's first member and leaves on its '}'.
    template <typename Read>
    void each_object(Read&& read) {
        while (!reader.end_array()) {
            reader.begin_object(nullptr);
            read();
            reader.next();
        }
    }

    // Typed reads of the current member: false when its name is not `name`.
    // Text: any scalar as text. Flag: any scalar as a boolean. The integer
    // reads truncate toward zero (strings are trimmed and parsed, 0 when no
    // number); unsigned keeps the low 32 bits of a 64-bit conversion, signed
    // converts to 32 bits, byte keeps the low 8 bits of that.
    bool text(const char* name, qel::string_t& out);
    // The same without moving on, so that a check of the value can report the
    // position right behind it; the caller then calls reader.next().
    bool peek_text(const char* name, qel::string_t& out);
    bool flag(const char* name, bool& out);
    bool unsigned32(const char* name, uint32_t& out);
    bool signed32(const char* name, int32_t& out);
    bool byte(const char* name, uint8_t& out);
    // A CRC: the text read as hexadecimal up to the first non-hex character.
    bool crc(const char* name, uint32_t& out);
    // A member read as text and dropped ("comment").
    bool ignored(const char* name);
    // An array of scalars, each kept as text.
    bool text_list(const char* name, std::vector<qel::string_t>& out);
    // An object of scalars into a variable map (the last of a repeated name wins).
    bool variables(const char* name, variables_t& out);
    // Steps into an array value (the entry readers then walk its elements).
    bool array(const char* name) { return is(name) && reader.begin_array(name); }

    [[noreturn]] void unrecognized(const char* container) const;
    [[noreturn]] void fail(const char* message) const;
    [[noreturn]] void fail(const char* format, const char* argument) const;

    // Every member of the current object into a variable map; steps past its '}'.
    static void read_variables(qel::json_reader_t& reader, variables_t& out);

    qel::json_reader_t& reader;
    qel::string_t key;

private:
    bool is(const char* name) const { return key == name; }
    void at_least_one_token() const;
};

// Signed 32-bit conversion of a JSON number: truncated toward zero; NaN and
// values outside the range give the processor's "indefinite" 80000000h.
int32_t to_int32(double value);

} // namespace catalog_detail
