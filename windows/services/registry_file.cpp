#include "windows/core/win_constants/kernel.h"
#include "windows/services/registry_file.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "filesystem/collection.h"
#include "machine/machine_config.h"
#include "qel/exception.h"
#include "qel/file.h"
#include "windows/core/guest_strings.h"

namespace windows {

namespace {

// A file larger than this is no registry a game made; it is not read.
constexpr uint64_t largest_file = uint64_t(256) << 20;
// Bytes per write call while a save writes its text.
constexpr size_t write_chunk = size_t(1) << 20;
// Bytes per line of a byte list: the line breaks after every 16th.
constexpr size_t bytes_per_line = 16;

constexpr std::u16string_view header_regedit4 = u"\uFEFFREGEDIT4";
constexpr std::u16string_view header_version5 = u"\uFEFFWindows Registry Editor Version 5.00";

bool is_space(char16_t unit) {
    return unit == u' ' || (unit >= 0x09 && unit <= 0x0D);
}

int hex_value(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

// A cursor over UTF-16 text. Every test looks at the whole 16-bit unit, so a
// unit such as U+FF10 (a full-width digit) is no digit.
struct text_cursor_t {
    std::u16string_view text;
    size_t position = 0;

    bool at_end() const { return position >= text.size(); }
    // The unit at the cursor, 0 at the end.
    char16_t peek() const { return at_end() ? u'\0' : text[position]; }
    bool accept(char16_t unit) {
        if (at_end() || text[position] != unit) return false;
        ++position;
        return true;
    }
    bool match(std::u16string_view literal) {
        if (!text.substr(position).starts_with(literal)) return false;
        position += literal.size();
        return true;
    }
    void skip_space() {
        while (!at_end() && is_space(text[position]))
            ++position;
    }
};

// Up to `most` hex digits as a number; false, with the cursor unmoved and 0,
// when none is there.
bool parse_hex_number(text_cursor_t& at, int most, uint32_t& out) {
    out = 0;
    int digits = 0;
    for (; digits < most && !at.at_end(); ++digits) {
        const int digit = hex_value(at.peek());
        if (digit < 0) break;
        out = out << 4 | uint32_t(digit);
        ++at.position;
    }
    return digits > 0;
}

// An optional sign and decimal digits, wrapping at 32 bits; false, with the
// cursor unmoved, when no digit follows the sign.
bool parse_decimal_number(text_cursor_t& at, uint32_t& out) {
    const size_t start = at.position;
    const bool negative = at.accept(u'-');
    if (!negative) at.accept(u'+');
    if (at.peek() < u'0' || at.peek() > u'9') {
        at.position = start;
        return false;
    }
    uint32_t number = 0;
    while (at.peek() >= u'0' && at.peek() <= u'9') {
        number = number * 10 + uint32_t(at.peek() - u'0');
        ++at.position;
    }
    out = negative ? 0u - number : number;
    return true;
}

// The text up to the closing double quote (the opening one is behind the
// cursor), escapes resolved. False when the text ends first.
bool read_quoted(text_cursor_t& at, qel::wstring_t& out) {
    while (!at.at_end()) {
        const char16_t unit = at.text[at.position++];
        if (unit == u'"') return true;
        if (unit != u'\\') {
            out.push_back(unit);
            continue;
        }
        if (at.at_end()) return false;
        const char16_t escaped = at.text[at.position++];
        switch (escaped) {
        case u'a': out.push_back(0x07); break;
        case u'b': out.push_back(0x08); break;
        case u'f': out.push_back(0x0C); break;
        case u'n': out.push_back(0x0A); break;
        case u'r': out.push_back(0x0D); break;
        case u't': out.push_back(0x09); break;
        case u'v': out.push_back(0x0B); break;
        case u'x': {
            // Two digits at most, as the writer writes them: "\x01" followed
            // by "a" stays two units.
            uint32_t number = 0;
            parse_hex_number(at, 2, number);
            out.push_back(char16_t(number));
            break;
        }
        default: out.push_back(escaped); break;
        }
    }
    return false;
}

// Bytes of one or two hex digits separated by commas; white space and a
// backslash (the line continuation) may stand around each byte, and the list
// ends at the first byte that is not there or the first missing comma.
void parse_byte_list(text_cursor_t& at, std::vector<uint8_t>& out) {
    for (;;) {
        // The writer's continuation is a backslash followed by a line end and
        // the next line's indent, so white space goes on both sides of it.
        at.skip_space();
        at.accept(u'\\');
        at.skip_space();
        uint32_t byte = 0;
        if (!parse_hex_number(at, 2, byte)) return;
        out.push_back(uint8_t(byte));
        at.skip_space();
        at.accept(u'\\');
        at.skip_space();
        if (!at.accept(u',')) return;
    }
}

bool parse_value(text_cursor_t& at, registry_value_t& value) {
    value.data.clear();
    at.skip_space();
    if (at.accept(u'"')) {
        value.type = reg_sz;
        qel::wstring_t text;
        const bool closed = read_quoted(at, text);
        // A string cut short by the end of the text keeps what it read, with
        // its NUL unit like every string value.
        value = registry_value_t::from_wstring(text);
        return closed;
    }
    if (at.match(u"dword:")) {
        value.type = reg_dword;
        uint32_t number = 0;
        const bool found = parse_hex_number(at, 8, number);
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(uint8_t(number >> shift));
        return found;
    }
    if (at.match(u"hex:")) {
        value.type = reg_binary;
        parse_byte_list(at, value.data);
        return true;
    }
    if (at.match(u"hex(")) {
        uint32_t type = 0;
        if (!parse_decimal_number(at, type)) {
            value.type = reg_binary;
            return false;
        }
        value.type = type;
        if (!at.accept(u')') || !at.accept(u':')) return false;
        parse_byte_list(at, value.data);
        return true;
    }
    return false;
}

void append_byte_list(qel::wstring_t& out, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(u',');
            if (i % bytes_per_line == 0) out.append(u"\\\n  ");
        }
        out.append_hex(bytes[i], 2);
    }
}

// A REG_SZ is written as quoted text only when that text reads back as the
// same bytes: whole units ending in the NUL unit. Anything else goes out as
// hex(1) with its bytes.
bool is_whole_string(const std::vector<uint8_t>& data) {
    return data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 2] == 0 && data.back() == 0;
}

// The text as UTF-16LE bytes.
std::vector<uint8_t> little_endian_bytes(const qel::wstring_t& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return bytes;
}

// Writes the whole text to C:\REGISTRY.TMP; false when it does not open or
// takes fewer bytes than given (the file is then closed, not removed).
bool write_temp_file(filesystem_collection_t& files, const qel::wstring_t& text) {
    std::unique_ptr<qel::file_interface_t> file = files.open(registry_temp_path, open_create);
    if (!file) return false;
    const std::vector<uint8_t> bytes = little_endian_bytes(text);
    try {
        for (size_t done = 0; done < bytes.size();) {
            const uint32_t count = uint32_t(std::min(bytes.size() - done, write_chunk));
            if (file->write(bytes.data() + done, count) != count) return false;
            done += count;
        }
    } catch (const qel::file_error_t&) {
        return false;
    }
    return true;
}

// Puts C:\REGISTRY.TMP in the place of C:\REGISTRY.REG. A host folder's
// rename replaces the old file in one step, so there is no moment without a
// registry file; a mount whose rename cannot replace gets the old file
// removed first (a crash between the two leaves REGISTRY.TMP, which load
// falls back to).
bool replace_file(filesystem_collection_t& files) {
    const bool replaces = !files.host_path(registry_temp_path, false).empty();
    if (!replaces) files.remove(registry_file_path);
    if (files.rename(registry_file_path, registry_temp_path)) return true;
    if (!replaces) return false;
    files.remove(registry_file_path);
    return files.rename(registry_file_path, registry_temp_path);
}

} // namespace

// --- Value texts --------------------------------------------------------------------

void append_quoted_text(qel::wstring_t& out, std::u16string_view text) {
    out.push_back(u'"');
    for (const char16_t unit : text) {
        switch (unit) {
        case 0x07: out.append(u"\\a"); break;
        case 0x08: out.append(u"\\b"); break;
        case 0x09: out.append(u"\\t"); break;
        case 0x0A: out.append(u"\\n"); break;
        case 0x0B: out.append(u"\\v"); break;
        case 0x0C: out.append(u"\\f"); break;
        case 0x0D: out.append(u"\\r"); break;
        case u'"': out.append(u"\\\""); break;
        case u'\\': out.append(u"\\\\"); break;
        default:
            if (unit < 0x20) {
                out.append(u"\\x");
                out.append_hex(unit, 2);
            } else {
                out.push_back(unit);
            }
            break;
        }
    }
    out.push_back(u'"');
}

void append_value_text(qel::wstring_t& out, const registry_value_t& value) {
    if (value.type == reg_sz && is_whole_string(value.data)) {
        qel::wstring_t text = value.to_wstring();
        append_quoted_text(out, text);
        return;
    }
    if (value.type == reg_dword && value.data.size() == 4) {
        // A dword of any other size goes out as hex(4) below: its own bytes,
        // nothing read past them.
        out.append(u"dword:");
        out.append_hex(uint32_t(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                uint32_t(value.data[3]) << 24),
                       8);
        return;
    }
    if (value.type == reg_binary) {
        out.append(u"hex:");
    } else {
        out.append(u"hex(");
        out.append_decimal(value.type);
        out.append(u"):");
    }
    append_byte_list(out, value.data);
}

bool parse_value_text(std::u16string_view text, size_t& position, registry_value_t& value) {
    text_cursor_t at{text, position};
    const bool parsed = parse_value(at, value);
    position = at.position;
    return parsed;
}

bool parse_registry_default(std::string_view text, registry_value_t& value) {
    // The descriptions are UTF-8: their text is read as the characters it
    // spells, so a quoted "é" is the unit E9h as in the file.
    qel::wstring_t wide;
    wstring_assign_utf8(wide, qel::string_t(text).c_str());
    text_cursor_t at{wide, 0};
    return parse_value(at, value);
}

// --- registry_t: the file ----------------------------------------------------------

registry_t::~registry_t() {
    if (!loaded_from || !dirty.load()) return;
    try {
        save(*loaded_from);
    } catch (const std::exception&) {
        // The machine is going; a registry that cannot be written now stays
        // as the last save left it.
    }
}

qel::wstring_t registry_t::write_text() {
    std::lock_guard guard(mutex);
    qel::wstring_t out;
    out.reserve(last_text_length + 256);
    out.append(header_regedit4);
    out.append(u"\r\n");
    for (const auto& [path, values] : keys) {
        out.append(u"\r\n[");
        out.append(path);
        out.append(u"]\r\n");
        for (const auto& [name, value] : values) {
            append_quoted_text(out, name);
            out.push_back(u'=');
            append_value_text(out, value);
            out.append(u"\r\n");
        }
    }
    last_text_length = out.size();
    return out;
}

registry_load_t registry_t::read_text(std::u16string_view text) {
    std::lock_guard guard(mutex);
    text_cursor_t at{text, 0};
    if (!at.match(header_regedit4) && !at.match(header_version5)) return registry_load_t::not_a_registry;
    bool in_key = false;
    qel::wstring_t path;
    for (;;) {
        at.skip_space();
        if (at.at_end()) break;
        if (at.peek() == u'[') {
            // The path runs to the last ']' of its line, so a path holding ']'
            // reads back whole.
            const size_t start = at.position + 1;
            size_t line_end = start;
            while (line_end < text.size() && text[line_end] != u'\r' && text[line_end] != u'\n' &&
                   text[line_end] != u'\0')
                ++line_end;
            const size_t close = text.substr(start, line_end - start).rfind(u']');
            if (close == std::u16string_view::npos) break;
            path.assign(text.substr(start, close));
            in_key = true;
            // A key line stands for its key, values or not: a key a program
            // created empty comes back from the file. The file holds it
            // already, so the store is no dirtier for it.
            find_or_add_key(path);
            at.position = start + close + 1;
            continue;
        }
        if (at.peek() == u'"' && in_key) {
            ++at.position;
            qel::wstring_t name;
            if (!read_quoted(at, name)) break;
            at.skip_space();
            if (!at.accept(u'=')) continue; // a name without a value is passed over
            // A value text that fails is kept as far as it was read; the
            // reading goes on where it stopped (and usually ends there).
            registry_value_t value;
            parse_value(at, value);
            registry_value_t& stored = find_or_add_value(find_or_add_key(path), name);
            if (stored != value) {
                stored = std::move(value);
                dirty.store(true);
            }
            continue;
        }
        // A comment, a default value written as @, a deletion line or
        // anything else ends the reading; what came before stays.
        break;
    }
    return registry_load_t::loaded;
}

registry_load_t registry_t::load(filesystem_collection_t& files) {
    {
        std::lock_guard guard(mutex);
        keys.clear();
    }
    loaded_from = &files;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard guard(file_mutex);
        std::unique_ptr<qel::file_interface_t> file = files.open(registry_file_path, open_read);
        if (!file) file = files.open(registry_temp_path, open_read);
        if (!file) return registry_load_t::no_file;
        try {
            const uint64_t size = file->size();
            if (size > largest_file) return registry_load_t::unreadable;
            bytes.resize(size_t(size));
            if (size > 0 && file->read(bytes.data(), uint32_t(size)) < size)
                return registry_load_t::unreadable;
        } catch (const qel::file_error_t&) {
            return registry_load_t::unreadable;
        }
    }
    // Whole units only: a last odd byte belongs to no character.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return read_text(text);
}

void registry_t::apply_defaults(std::span<const registry_default_t> entries, filesystem_collection_t& files) {
    qel::wstring_t key;
    for (const registry_default_t& entry : entries) {
        qel::wstring_t name;
        wstring_assign_utf8(name, entry.name.c_str());
        // For a key entry this looks for a value named like the new key under
        // the previous key, as the descriptions have always been read.
        if (!entry.overwrite && get_value(key, name).type != reg_none) continue;
        registry_value_t value;
        switch (entry.kind) {
        case registry_default_t::key: key = std::move(name); continue;
        case registry_default_t::string: {
            qel::wstring_t text;
            wstring_assign_utf8(text, entry.data.c_str());
            value = registry_value_t::from_wstring(text);
            break;
        }
        case registry_default_t::typed: parse_registry_default(entry.data, value); break;
        default: continue;
        }
        set_value(key, name, value);
    }
    save(files);
}

bool registry_t::save(filesystem_collection_t& files) {
    if (!dirty.load()) return true;
    qel::wstring_t text;
    uint64_t number = 0;
    {
        std::lock_guard guard(mutex);
        if (!dirty.load()) return true;
        text = write_text();
        // Cleared with the text taken: a value set from now on sets it again
        // and reaches the next save.
        dirty.store(false);
        number = ++texts_built;
    }
    std::lock_guard guard(file_mutex);
    // A newer text already reached the file: it holds everything this one
    // does.
    if (number <= text_in_file) return true;
    if (!write_temp_file(files, text)) {
        files.remove(registry_temp_path);
        dirty.store(true);
        return false;
    }
    if (!replace_file(files)) {
        dirty.store(true);
        return false;
    }
    text_in_file = number;
    return true;
}

} // namespace windows
