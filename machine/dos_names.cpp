// DOS names as text: guest paths made absolute and checked, FCB names,
// Shift_JIS names. No machine state: everything comes in as arguments.
#include "machine/dos_names.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Whether the components after `root` climb above it through "..".
bool climbs_above_root(const qel::string_t& path, size_t root) {
    int depth = 0;
    size_t start = root;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == qel::string_t::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "..") {
            if (depth == 0) return true;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// DOS names have eight characters and an extension of three: longer ones
// are cut, component by component ("LONGFILENAME.TEXT" is LONGFILE.TEX).
vpath_t shorten_components(const vpath_t& path) {
    qel::string_t out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == qel::string_t::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == ".." || part.find(':') != std::string_view::npos) {
            out.append(part);
        } else {
            const size_t dot = part.find('.');
            // Blanks at the end of a name or an extension are padding.
            auto trimmed = [](std::string_view text) {
                while (!text.empty() && text.back() == ' ')
                    text.remove_suffix(1);
                return text;
            };
            out.append(trimmed(part.substr(0, dot)).substr(0, 8));
            if (dot != std::string_view::npos) {
                out.push_back('.');
                out.append(trimmed(part.substr(dot + 1)).substr(0, 3));
            }
        }
        if (end == path.size()) break;
        out.push_back('\\');
        start = end + 1;
    }
    return vpath_t(out);
}

// Shift_JIS to Unicode: row 0 single bytes, rows 1-32 lead bytes 80h-9Fh,
// rows 33-48 lead bytes E0h-EFh.
constexpr uint16_t shift_jis_table[49][256] = {
#include "machine/dos_shift_jis_table.inc"
};

void append_utf8(qel::string_t& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// The FM Towns names its files in Shift_JIS; the file systems take UTF-8.
vpath_t finish(const vpath_t& path, bool shift_jis) {
    return shift_jis ? vpath_t(dos_shift_jis_to_utf8(path)) : path;
}

} // namespace

qel::string_t dos_strip_trailing_dots(qel::string_t text) {
    while (!text.empty() && text[0] != '.' && text.back() == '.')
        text.pop_back();
    return text;
}

qel::string_t dos_shift_jis_to_utf8(const qel::string_t& text) {
    qel::string_t out;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t first = uint8_t(text[i]);
        if ((first >= 0x80 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF)) {
            const uint8_t second = i + 1 < text.size() ? uint8_t(text[++i]) : 0;
            const unsigned row = first <= 0x9F ? (first & 0x1Fu) + 1 : (first & 0x0Fu) + 0x21;
            append_utf8(out, shift_jis_table[row][second]);
        } else if (first == 0x5C) {
            out.push_back('\\');
        } else {
            append_utf8(out, shift_jis_table[0][first]);
        }
    }
    return out;
}

std::optional<vpath_t> dos_resolve_path(const vpath_t& path, char current_drive,
                                        const qel::string_t (&current_directories)[4], bool shift_jis) {
    // Cut to 8.3 first, so that the checks below see the components the
    // file systems will see.
    vpath_t result = shorten_components(path);
    // A ':' belongs after a drive letter alone; anywhere else it would name
    // a stream or a device on some hosts.
    for (size_t i = 0; i < result.size(); ++i)
        if (result[i] == ':' && (i != 1 || !std::isalpha(static_cast<unsigned char>(result[0]))))
            return std::nullopt;
    const int index = dos_drive_index(result, current_drive);
    if (index >= 0 && index < 4) {
        if (result.size() >= 2 && result[1] == ':' && (result.size() == 2 || result[2] != '\\')) result.erase(0, 2);
        // The text before folding, to see whether ".." would leave the drive.
        const qel::string_t& current = current_directories[index];
        qel::string_t whole;
        if (result.size() >= 3 && result[1] == ':' && result[2] == '\\')
            whole = result;
        else if (!result.empty() && result[0] == '\\')
            whole = current.substr(0, 2) + result;
        else
            whole = current + (current.back() == '\\' ? "" : "\\") + result;
        if (climbs_above_root(whole, 3)) return std::nullopt;
        result.make_absolute(current);
        return finish(result, shift_jis);
    }
    // Other drives are passed on as they are; a ".." that climbs above the
    // start of the path is refused all the same.
    const bool has_drive = result.size() >= 2 && result[1] == ':';
    const size_t root = !has_drive ? 0 : result.size() >= 3 && result[2] == '\\' ? 3 : 2;
    if (climbs_above_root(result, root)) return std::nullopt;
    return finish(result, shift_jis);
}


uint8_t dos_parse_filename(const qel::string_t& text, uint8_t flags, uint32_t drive_mask, uint8_t fcb[12], size_t& consumed) {
    size_t at = 0;
    consumed = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if ((flags & 1) && at < text.size() && std::strchr(":.;,=+", text[at])) ++at;
    bool named_drive = false;
    uint8_t drive = 0;
    if (text.size() - at >= 2 && text[at + 1] == ':') {
        const char letter = dos_upper(text[at]);
        if (letter < 'A' || letter > 'Z' || !(drive_mask >> (letter - 'A') & 1)) return 0xFF;
        named_drive = true;
        drive = uint8_t(letter - 'A' + 1);
        at += 2;
    }
    char name[11];
    std::memset(name, ' ', sizeof name);
    size_t position = 0;
    for (; at < text.size(); ++at) {
        const unsigned char ch = static_cast<unsigned char>(text[at]);
        if (ch == '.') {
            std::memset(name + 8, ' ', 3);
            position = 8;
        } else if (ch == '*') {
            for (; position < 11; ++position)
                name[position] = '?';
        } else if (ch < 0x20 || ch >= 0x80 || std::strchr(":;,=+/\\\"[]<>| ", ch)) {
            break;
        } else if (position < 11) {
            name[position++] = char(ch);
        }
    }
    consumed = at;
    if (named_drive || !(flags & 2)) fcb[0] = drive;
    if (!(name[0] == ' ' && (flags & 4))) std::memcpy(fcb + 1, name, 8);
    if (!(name[8] == ' ' && (flags & 8))) std::memcpy(fcb + 9, name + 8, 3);
    return std::memchr(name, '?', sizeof name) ? 0x01 : 0x00;
}
