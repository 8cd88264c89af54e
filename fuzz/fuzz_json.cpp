// libFuzzer target for the JSON reader, the JSON writer and the settings
// store's reading and writing of "config.json".
//
// Whatever the reader accepts is turned into a tree (arrays become objects with
// the element numbers as names, scalars become their text), written back with
// the writer and read again. The second reading must succeed, and writing it
// must give the same text again. When every text in the tree is well-formed
// UTF-8 without NUL characters, the tree read back must equal the first one.
// The settings store gets the same treatment through parse and to_json.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qel/json.h"
#include "qel/settings.h"
#include "qel/text_scanner.h"

namespace {

struct node_t {
    bool is_object = false;
    std::string value;
    std::vector<std::pair<std::string, node_t>> members;

    bool operator==(const node_t&) const = default;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_json: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void read_members(qel::json_reader_t& reader, node_t& object);

node_t read_value(qel::json_reader_t& reader) {
    node_t node;
    if (reader.kind == qel::json_reader_t::object_start) {
        reader.begin_object(nullptr);
        read_members(reader, node);
    } else if (reader.kind == qel::json_reader_t::array_start) {
        reader.begin_array(nullptr);
        node.is_object = true;
        while (!reader.end_array()) {
            std::string index = std::to_string(node.members.size());
            node_t element = read_value(reader);
            node.members.emplace_back(std::move(index), std::move(element));
        }
    } else {
        qel::string_t text;
        reader.read_string(nullptr, text);
        node.value = text;
    }
    return node;
}

void read_members(qel::json_reader_t& reader, node_t& object) {
    object.is_object = true;
    for (;;) {
        if (reader.kind == qel::json_reader_t::end_of_data)
            throw qel::parse_error_t(reader.scanner, "Unexpected end of data");
        if (reader.kind == qel::json_reader_t::object_end) {
            reader.next();
            return;
        }
        std::string name = reader.name_string();
        node_t value = read_value(reader);
        object.members.emplace_back(std::move(name), std::move(value));
    }
}

node_t read_document(const char* text, size_t length) {
    qel::json_reader_t reader(text, length);
    node_t root;
    read_members(reader, root);
    return root;
}

void write_members(qel::json_writer_t& writer, const node_t& object) {
    for (const auto& [name, node] : object.members) {
        if (node.is_object) {
            qel::json_writer_t::object_scope_t scope(writer, name.c_str());
            write_members(writer, node);
        } else {
            writer.write_string(name.c_str(), node.value.c_str());
        }
    }
}

std::string write_document(const node_t& root) {
    qel::json_writer_t writer;
    {
        qel::json_writer_t::object_scope_t scope(writer, nullptr);
        write_members(writer, root);
    }
    return writer.finish();
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF, no NUL. Such text passes through the writer and the reader
// unchanged; anything else is written in a repaired form.
bool is_clean(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead == 0) return false;
        if (lead < 0x80) continue;
        int extra;
        uint32_t cp;
        uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        for (int i = 0; i < extra; ++i) {
            if (p >= end || (*p & 0xC0) != 0x80) return false;
            cp = cp << 6 | (*p++ & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

bool is_clean(const node_t& node) {
    if (!is_clean(node.value)) return false;
    for (const auto& [name, member] : node.members)
        if (!is_clean(name) || !is_clean(member)) return false;
    return true;
}

void check_tree(const uint8_t* data, size_t size) {
    node_t first;
    try {
        first = read_document(reinterpret_cast<const char*>(data), size);
    } catch (const qel::parse_error_t&) {
        return;
    }
    const std::string written = write_document(first);
    node_t second;
    try {
        second = read_document(written.data(), written.size());
    } catch (const qel::parse_error_t& e) {
        fail(e.what(), written);
    }
    if (write_document(second) != written) fail("writing the tree read back gives other text", written);
    if (is_clean(first) && !(first == second)) fail("the tree read back differs", written);
}

bool entries_clean(const qel::settings_t& store) {
    for (const auto& [key, entry] : store.entries)
        if (!is_clean(entry.name) || !is_clean(entry.value)) return false;
    return true;
}

bool same_entries(const qel::settings_t& a, const qel::settings_t& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (auto i = a.entries.begin(), j = b.entries.begin(); i != a.entries.end(); ++i, ++j)
        if (i->first != j->first || i->second.name != j->second.name || i->second.value != j->second.value)
            return false;
    return true;
}

void check_settings(const uint8_t* data, size_t size) {
    qel::settings_t first;
    if (!first.parse(reinterpret_cast<const char*>(data), size)) return;
    qel::string_t text1, text2, text3;
    first.to_json(text1);
    qel::settings_t second;
    if (!second.parse(text1.data(), text1.size())) fail("settings text does not read back", text1);
    second.to_json(text2);
    qel::settings_t third;
    if (!third.parse(text2.data(), text2.size())) fail("settings text does not read back", text2);
    third.to_json(text3);
    if (text2 != text3) fail("settings text is not stable", text2);
    if (entries_clean(first) && (text1 != text2 || !same_entries(first, second)))
        fail("settings read back differ", text1);
    // Nothing here was loaded from or is bound to a file.
    first.changed = second.changed = third.changed = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_tree(data, size);
    check_settings(data, size);
    return 0;
}
