// The dialog template reader, the three layouts: the 32-bit DLGTEMPLATE and
// DLGTEMPLATEEX (told apart by the first dword, FFFF0001h) and the 16-bit
// template of USER.EXE programs. A template is outside input: every read
// stops at the source's end or an unreadable byte, and a template cut short
// is refused as a whole. Also the dialog-unit arithmetic.
#include <algorithm>

#include "windows/core/win_constants/styles.h"
#include "windows/user/dialog.h"

namespace windows {

namespace {

constexpr uint32_t extended_signature = 0xFFFF0001;

class cursor_t {
public:
    cursor_t(template_source_t& source, uint32_t base) : source(source), base(base) {}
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
    bool u32(uint32_t& out) {
        uint16_t lo = 0, hi = 0;
        if (!u16(lo) || !u16(hi)) return false;
        out = uint32_t(lo) | uint32_t(hi) << 16;
        return true;
    }
    bool s16(int16_t& out) {
        uint16_t v = 0;
        if (!u16(v)) return false;
        out = int16_t(v);
        return true;
    }
    bool skip(uint32_t count) {
        uint8_t b;
        for (uint32_t i = 0; i < count; ++i)
            if (!u8(b)) return false;
        return true;
    }
    // Items of a 32-bit template start on a dword of guest memory.
    void align4() { offset += (4 - ((base + offset) & 3)) & 3; }

    // A name field: an ordinal ("#n") or text up to its terminator.
    bool name(bool sixteen_bit, bool class_mode, qel::wstring_t& out) {
        out.clear();
        if (sixteen_bit) {
            uint8_t b = 0;
            if (!u8(b)) return false;
            if (class_mode && b >= 0x80 && b <= 0x85) {
                out.push_back(u'#');
                out.append_decimal(b);
                return true;
            }
            if (b == 0xFF) {
                uint16_t ordinal = 0;
                if (!u16(ordinal)) return false;
                out.push_back(u'#');
                out.append_decimal(ordinal);
                return true;
            }
            // Bytes widen to units as they are: no code page applies.
            while (b != 0) {
                out.push_back(char16_t(b));
                if (!u8(b)) return false;
            }
            return true;
        }
        uint16_t w = 0;
        if (!u16(w)) return false;
        if (w == 0xFFFF || w == 0x00FF) {
            uint16_t ordinal = 0;
            if (!u16(ordinal)) return false;
            out.push_back(u'#');
            out.append_decimal(ordinal);
            return true;
        }
        while (w != 0) {
            out.push_back(char16_t(w));
            if (!u16(w)) return false;
        }
        return true;
    }

    template_source_t& source;
    uint32_t base;
    uint32_t offset = 0;
};

// The predefined control classes a template names by number.
void replace_predefined_class(qel::wstring_t& name) {
    static constexpr struct {
        std::u16string_view number, name;
    } classes[] = {{u"#128", u"Button"},  {u"#129", u"Edit"},      {u"#130", u"Static"},
                   {u"#131", u"ListBox"}, {u"#132", u"ScrollBar"}, {u"#133", u"ComboBox"}};
    for (const auto& c : classes)
        if (std::u16string_view(name) == c.number) {
            name.assign(c.name);
            return;
        }
}

// An item of the template's layout: a DLGTEMPLATEEX's items are
// DLGITEMTEMPLATEEX, else the process's kind decides. Names follow the
// process's kind; only a 32-bit process's items are dword-aligned.
bool read_item(cursor_t& at, bool sixteen_bit, bool extended, dialog_item_template_t& item) {
    if (sixteen_bit && !extended) {
        uint16_t id = 0;
        uint8_t data_size = 0;
        if (!at.s16(item.x) || !at.s16(item.y) || !at.u16(item.cx) || !at.u16(item.cy) || !at.u16(id) ||
            !at.u32(item.style) || !at.name(true, true, item.class_name) ||
            !at.name(true, false, item.title) || !at.u8(data_size) || !at.skip(data_size))
            return false;
        item.id = id;
    } else {
        if (!sixteen_bit) at.align4();
        uint32_t help_id = 0;
        uint16_t data_size = 0;
        if (extended) {
            if (!at.u32(help_id) || !at.u32(item.extended_style) || !at.u32(item.style)) return false;
        } else {
            if (!at.u32(item.style) || !at.u32(item.extended_style)) return false;
        }
        if (!at.s16(item.x) || !at.s16(item.y) || !at.u16(item.cx) || !at.u16(item.cy)) return false;
        if (extended) {
            if (!at.u32(item.id)) return false;
        } else {
            uint16_t id = 0;
            if (!at.u16(id)) return false;
            item.id = id;
        }
        if (!at.name(sixteen_bit, true, item.class_name) || !at.name(sixteen_bit, false, item.title) ||
            !at.u16(data_size) || !at.skip(data_size))
            return false;
    }
    replace_predefined_class(item.class_name);
    return true;
}

// Floor division by a positive divisor.
int32_t floor_divide(int64_t value, int64_t divisor) {
    int64_t q = value / divisor;
    if (value % divisor != 0 && value < 0) --q;
    return int32_t(q);
}

} // namespace

bool read_dialog_template(template_source_t& source, bool sixteen_bit, dialog_template_t& out,
                          uint32_t base) {
    out = dialog_template_t{};
    cursor_t at(source, base);
    uint32_t first = 0;
    if (!at.u32(first)) return false;
    uint32_t count = 0;
    if (first == extended_signature) {
        out.extended = true;
        uint32_t help_id = 0;
        uint16_t items = 0;
        if (!at.u32(help_id) || !at.u32(out.extended_style) || !at.u32(out.style) || !at.u16(items))
            return false;
        count = items;
    } else if (sixteen_bit) {
        out.style = first;
        uint8_t items = 0;
        if (!at.u8(items)) return false;
        count = items;
    } else {
        out.style = first;
        uint16_t items = 0;
        if (!at.u32(out.extended_style) || !at.u16(items)) return false;
        count = items;
    }
    if (!at.s16(out.x) || !at.s16(out.y) || !at.u16(out.cx) || !at.u16(out.cy) ||
        !at.name(sixteen_bit, false, out.menu) || !at.name(sixteen_bit, false, out.class_name) ||
        !at.name(sixteen_bit, false, out.caption))
        return false;
    out.weight = sixteen_bit ? 700 : 400;
    if (out.style & ds_setfont) {
        if (!at.u16(out.point_size)) return false;
        if (out.extended) {
            uint16_t weight = 0;
            uint8_t italic = 0, charset = 0;
            if (!at.u16(weight) || !at.u8(italic) || !at.u8(charset)) return false;
            out.weight = weight ? weight : 400;
            out.italic = italic != 0;
        }
        if (!at.name(sixteen_bit, false, out.face)) return false;
    }
    // The item count is at most 65,535, and each item takes at least 18
    // bytes of the source, so a lying count ends at the source's end.
    out.items.reserve(std::min<uint32_t>(count, 256));
    for (uint32_t i = 0; i < count; ++i) {
        dialog_item_template_t item;
        if (!read_item(at, sixteen_bit, out.extended, item)) return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

int32_t dialog_units_x(int32_t v, uint32_t base_x) {
    return floor_divide(int64_t(v) * base_x + 2, 4);
}

int32_t dialog_units_y(int32_t v, uint32_t base_y) {
    return floor_divide(int64_t(v) * base_y + 4, 8);
}

} // namespace windows
