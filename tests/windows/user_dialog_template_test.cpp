// The dialog template reader over hand-made bytes of the three layouts
// (32-bit DLGTEMPLATE and DLGTEMPLATEEX, the 16-bit USER.EXE template), and
// the dialog-unit arithmetic. Expected values are read off the bytes as
// written and worked by hand from the template rules: an ordinal is "#" and
// its decimal number, the numbers 128-133 name the predefined classes,
// 32-bit items start on a dword.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/windows/dialog_bytes.h"
#include "windows/user/dialog.h"

namespace {

using dialog_test::bytes_t;
using windows::dialog_template_t;

bool read(const bytes_t& b, bool sixteen_bit, dialog_template_t& out) {
    windows::template_bytes_t source({b.v.data(), b.v.size()});
    return windows::read_dialog_template(source, sixteen_bit, out);
}

std::string ascii(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// DLGTEMPLATE header: style, extended style, count, x, y, cx, cy.
bytes_t header32(uint32_t style, uint16_t count) {
    bytes_t b;
    b.u32(style).u32(0x80).u16(count).u16(uint16_t(-3)).u16(4).u16(200).u16(100);
    return b;
}

TEST(DialogTemplate, ClassicHeaderNamesAndItems) {
    // No menu, a class given as the ordinal word 00FFh (read like FFFFh),
    // a caption, DS_SETFONT with 8 point "Tahoma"; two items: a button by
    // ordinal 80h and an edit by ordinal FFFFh 0081h, the second with three
    // bytes of creation data.
    bytes_t b = header32(0x10C800C0, 2);
    b.u16(0).u16(0x00FF).u16(7).wide(u"Hello").u16(8).wide(u"Tahoma");
    b.align4().u32(0x50010001).u32(4).u16(uint16_t(-1)).u16(2).u16(50).u16(14).u16(1);
    b.u16(0xFFFF).u16(0x80).wide(u"OK").u16(0);
    b.align4().u32(0x50810080).u32(0).u16(1).u16(20).u16(60).u16(12).u16(100);
    b.u16(0xFFFF).u16(0x81).u16(0xFFFF).u16(300).u16(3).u8(1).u8(2).u8(3);
    dialog_template_t t;
    ASSERT_TRUE(read(b, false, t));
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, 0x10C800C0u);
    EXPECT_EQ(t.extended_style, 0x80u);
    EXPECT_EQ(t.x, -3);
    EXPECT_EQ(t.cx, 200);
    EXPECT_EQ(ascii(t.menu), "");
    EXPECT_EQ(ascii(t.class_name), "#7");
    EXPECT_EQ(ascii(t.caption), "Hello");
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.weight, 400u);
    EXPECT_FALSE(t.italic);
    EXPECT_EQ(ascii(t.face), "Tahoma");
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].style, 0x50010001u);
    EXPECT_EQ(t.items[0].extended_style, 4u);
    EXPECT_EQ(t.items[0].x, -1);
    EXPECT_EQ(t.items[0].id, 1u);
    EXPECT_EQ(ascii(t.items[0].class_name), "Button");
    EXPECT_EQ(ascii(t.items[0].title), "OK");
    EXPECT_EQ(t.items[1].id, 100u);
    EXPECT_EQ(ascii(t.items[1].class_name), "Edit");
    EXPECT_EQ(ascii(t.items[1].title), "#300");
}

TEST(DialogTemplate, ExtendedHeaderFontFields) {
    struct row_t {
        uint16_t weight;
        uint8_t italic;
        uint32_t expected_weight;
        bool expected_italic;
    };
    for (const row_t& row :
         {row_t{0, 0, 400, false}, row_t{700, 1, 700, true}, row_t{300, 0xFF, 300, true}}) {
        bytes_t b;
        b.u16(1).u16(0xFFFF).u32(99).u32(0x10000).u32(0x80C80040).u16(1).u16(0).u16(0).u16(100).u16(50);
        b.u16(0).wide(u"#32770").wide(u"");
        b.u16(9).u16(row.weight).u8(row.italic).u8(0xEE).wide(u"MS Sans Serif");
        // DLGITEMTEMPLATEEX: help id, ex style, style, x, y, cx, cy, id (u32).
        b.align4().u32(5).u32(0).u32(0x50000000).u16(0).u16(0).u16(10).u16(10).u32(0x12345);
        b.wide(u"#1290").wide(u"text").u16(0);
        dialog_template_t t;
        ASSERT_TRUE(read(b, false, t));
        EXPECT_TRUE(t.extended);
        EXPECT_EQ(t.style, 0x80C80040u);
        EXPECT_EQ(t.extended_style, 0x10000u);
        EXPECT_EQ(ascii(t.class_name), "#32770");
        EXPECT_EQ(t.point_size, 9);
        EXPECT_EQ(t.weight, row.expected_weight);
        EXPECT_EQ(t.italic, row.expected_italic);
        EXPECT_EQ(ascii(t.face), "MS Sans Serif");
        ASSERT_EQ(t.items.size(), 1u);
        EXPECT_EQ(t.items[0].id, 0x12345u);
        // A class named by number text other than 128-133 stays as it is.
        EXPECT_EQ(ascii(t.items[0].class_name), "#1290");
    }
}

TEST(DialogTemplate, WithoutSetFontNoFontFieldsAreRead) {
    // The item begins right after the caption (aligned): were font fields
    // read, the item's style would be taken for the point size.
    bytes_t b = header32(0x00C80000, 1);
    b.u16(0).u16(0).wide(u"X");
    b.align4().u32(0x50000000).u32(0).u16(1).u16(2).u16(3).u16(4).u16(5).u16(0xFFFF).u16(0x82).u16(0).u16(0);
    dialog_template_t t;
    ASSERT_TRUE(read(b, false, t));
    EXPECT_EQ(t.point_size, 0);
    EXPECT_EQ(t.weight, 400u);
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].style, 0x50000000u);
    EXPECT_EQ(ascii(t.items[0].class_name), "Static");
}

TEST(DialogTemplate, SixteenBitLayout) {
    // Style, count (byte), x, y, cx, cy, menu, class, caption, then the
    // font; items unaligned: x, y, cx, cy, id, style, class, title, data.
    bytes_t b;
    b.u32(0x80C00040).u8(3).u16(10).u16(20).u16(160).u16(80).u8(0).u8(0).narrow("Caf\xe9");
    b.u16(8).narrow("Helv");
    // Class byte 82h: "Static"; title by ordinal FFh 0005h.
    b.u16(1).u16(2).u16(3).u16(4).u16(7).u32(0x50000000).u8(0x82).u8(0xFF).u16(5).u8(0);
    // Class byte 86h begins a byte string; two bytes of creation data.
    b.u16(0).u16(0).u16(0).u16(0).u16(8).u32(0).u8(0x86).u8('Z').u8(0).narrow("t").u8(2).u8(9).u8(9);
    // A class by name.
    b.u16(0).u16(0).u16(0).u16(0).u16(9).u32(0).narrow("Button").narrow("").u8(0);
    dialog_template_t t;
    ASSERT_TRUE(read(b, true, t));
    EXPECT_EQ(t.style, 0x80C00040u);
    EXPECT_EQ(t.extended_style, 0u);
    EXPECT_EQ(t.caption, std::u16string(u"Caf\u00e9"));
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.weight, 700u);
    EXPECT_EQ(ascii(t.face), "Helv");
    ASSERT_EQ(t.items.size(), 3u);
    EXPECT_EQ(ascii(t.items[0].class_name), "Static");
    EXPECT_EQ(ascii(t.items[0].title), "#5");
    EXPECT_EQ(t.items[0].id, 7u);
    EXPECT_EQ(t.items[1].class_name, std::u16string(u"\u0086Z"));
    EXPECT_EQ(ascii(t.items[2].class_name), "Button");
    EXPECT_EQ(t.items[2].id, 9u);
}

TEST(DialogTemplate, CutShortFails) {
    // Every proper prefix of a complete template fails, the whole one reads.
    bytes_t b = header32(0x80C80040, 1);
    b.u16(0).u16(0).wide(u"T").u16(8).wide(u"F");
    b.align4()
        .u32(0x50000000)
        .u32(0)
        .u16(1)
        .u16(2)
        .u16(3)
        .u16(4)
        .u16(5)
        .u16(0xFFFF)
        .u16(0x80)
        .wide(u"ab")
        .u16(2);
    b.u8(1).u8(2);
    dialog_template_t t;
    ASSERT_TRUE(read(b, false, t));
    for (size_t n = 0; n < b.v.size(); ++n) {
        bytes_t cut;
        cut.v.assign(b.v.begin(), b.v.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(read(cut, false, t)) << n;
    }
    // A count far beyond the items present.
    bytes_t lying = header32(0, 0xFFFF);
    lying.u16(0).u16(0).u16(0);
    EXPECT_FALSE(read(lying, false, t));
}

TEST(DialogTemplate, DialogUnits) {
    // base_x 6: floor((v * 6 + 2) / 4); base_y 13: floor((v * 13 + 4) / 8).
    struct row_t {
        int32_t v, x, y;
    };
    for (const row_t& r : {row_t{2, 3, 3}, row_t{-1, -1, -2}, row_t{1, 2, 2}, row_t{0, 0, 0},
                           row_t{-2, -3, -3}, row_t{100, 150, 163}}) {
        EXPECT_EQ(windows::dialog_units_x(r.v, 6), r.x) << r.v;
        EXPECT_EQ(windows::dialog_units_y(r.v, 13), r.y) << r.v;
    }
}

} // namespace
