// The MENU template reader: a header {version, offset} and then items, each
// {flags, id unless MF_POPUP, text}; a popup's items follow it, and the last
// item of every level carries MF_END. Items always start 4 bytes in (the
// header's offset word is not used).
//
// A template is outside input: a run of zeros is an endless list of
// separators, and a resource can end before its levels close. The reader
// stops at the source's end, at an unreadable byte or after 65,535 items;
// what it read so far is kept, the open levels closing there.
#include <memory>

#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/menu.h"

namespace windows {

namespace {

constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

class cursor_t {
public:
    explicit cursor_t(template_source_t& source) : source(source) {}
    bool u8(uint8_t& out) {
        if (!source.read8(offset, out)) return false;
        ++offset;
        return true;
    }
    bool u16(uint16_t& out) {
        uint8_t lo = 0, hi = 0;
        if (!u8(lo) || !u8(hi)) return false;
        out = uint16_t(lo | hi << 8);
        return true;
    }
    bool text(bool sixteen_bit, qel::wstring_t& out) {
        for (;;) {
            char16_t c;
            if (sixteen_bit) {
                uint8_t b = 0;
                if (!u8(b)) return false;
                if (b == 0) return true;
                c = cp1252_menu_char(b);
            } else {
                uint16_t w = 0;
                if (!u16(w)) return false;
                if (w == 0) return true;
                c = char16_t(w);
            }
            out.push_back(c);
        }
    }
    template_source_t& source;
    uint32_t offset = 0;
};

} // namespace

char16_t cp1252_menu_char(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? cp1252_high[byte - 0x80] : char16_t(byte);
}

menu_template_t read_menu_template(template_source_t& source, bool sixteen_bit) {
    menu_template_t out;
    cursor_t at(source);
    uint16_t version = 0, header_offset = 0;
    if (!at.u16(version)) {
        out.cut_short = true;
        return out;
    }
    if (version != 0) {
        out.extended = true;
        return out;
    }
    if (!at.u16(header_offset)) {
        out.cut_short = true;
        return out;
    }
    // The end flags of the open levels, the root first.
    std::vector<bool> open{false};
    while (!open.empty()) {
        if (out.items.size() >= max_template_items) {
            out.cut_short = true;
            break;
        }
        menu_template_item_t item;
        uint16_t flags = 0, id = 0;
        if (!at.u16(flags) || (!(flags & mf_popup) && !at.u16(id)) || !at.text(sixteen_bit, item.text)) {
            out.cut_short = true;
            break;
        }
        item.depth = uint32_t(open.size() - 1);
        item.id = id;
        item.flags = flags;
        if (item.text.empty() && flags == 0 && id == 0)
            item.flags = mf_separator;
        else if (flags & mf_end)
            open.back() = true;
        if (flags & mf_popup) open.push_back(false);
        out.items.push_back(std::move(item));
        while (!open.empty() && open.back())
            open.pop_back();
    }
    return out;
}

uint32_t build_menu(handle_table_t& table, const font_t* font, const menu_template_t& layout) {
    const uint32_t root = table.allocate(std::make_unique<menu_t>(&table));
    if (!root) return 0;
    std::vector<uint32_t> levels{root};
    for (const menu_template_item_t& item : layout.items) {
        if (item.depth + 1 > levels.size()) break; // not made by read_menu_template
        levels.resize(item.depth + 1);
        uint32_t id = item.id;
        uint32_t sub = 0;
        if (item.flags & mf_popup) {
            sub = table.allocate(std::make_unique<menu_t>(&table));
            if (!sub) {
                destroy_menu(table, root);
                return 0;
            }
            id = sub;
        }
        menu_t* menu = table.find<menu_t>(levels.back());
        if (menu) menu->items.push_back(construct_menu_item(font, item.flags, id, item.text));
        if (sub) levels.push_back(sub);
    }
    return root;
}

} // namespace windows
