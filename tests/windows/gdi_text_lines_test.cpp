// The text lines of all seven drawing rows (slot 11): hand-worked pixels on a
// small font made here (glyphs 0, 2, 6, 9 and 16 pixels wide, so that ink
// crosses byte edges), then sweeps against a per-pixel painter written here
// that shares no code with the slot: it places every line, walks every
// character and tests every pixel of a glyph's box against the line
// rectangle, the bitmap and the band list on its own.
//
// Pixel blocks end at an inaccessible page; after every call the bitmap is
// marked modified and every reference and pin count is where it was. Clip
// invariance: the same text through one clip rectangle and through random
// cuts of it into bands and spans gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"
#include "windows/gdi/text_layout.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::bitmap_t;
using windows::dc_t;
using windows::font_t;
using windows::live_handle_t;
using windows::raster_font_header_t;
using windows::raster_glyph_t;
using windows::rect_t;
using windows::text_line_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::in_bands;
using gdi_draw_test::picture_t;

// DrawText flags.
constexpr uint32_t DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_SINGLELINE = 0x20,
                   DT_NOCLIP = 0x100, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000, DT_HIDEPREFIX = 0x100000;
constexpr uint32_t OPAQUE = 2, TRANSPARENT = 1;

// The colours and the values they take per format (paletted tables are set
// so that the text colour is entry 1 and the background entry 2, 0 on 1 bpp).
constexpr uint32_t text_colour = 0xFF1044A0, background_colour = 0xFFD4D0C8;
uint32_t text_value(uint32_t bpp) {
    switch (bpp) {
    case 16: return 0x1234; // 10h, 44h, A0h in 5-6-5
    case 24: return 0x1044A0;
    case 32: return 0x001044A0; // the top byte stays 0
    default: return 1;
    }
}
uint32_t background_value(uint32_t bpp) {
    switch (bpp) {
    case 1: return 0;
    case 16: return 0xD699;
    case 24: return 0xD4D0C8;
    case 32: return 0x00D4D0C8;
    default: return 2;
    }
}

// --- The test font ---------------------------------------------------------------------
// Cell 16 rows, ascent 12 (underline row top + 13), default character '?'.

struct glyph_drawing_t {
    char16_t code;
    int32_t advance, width, height, x_offset;
    std::vector<uint8_t> bits; // height rows of (width + 7) / 8 bytes
};

const std::vector<glyph_drawing_t>& glyph_drawings() {
    static const std::vector<glyph_drawing_t> drawings = {
        {u'A', 7, 6, 10, 0, {0x30, 0x48, 0x84, 0x84, 0xFC, 0x84, 0x84, 0x84, 0x84, 0x84}},
        // Nine pixels: the ninth in the top bit of the second byte.
        {u'B', 10, 9, 8, 1,
         {0xFF, 0x00, 0x80, 0x80, 0x80, 0x80, 0xFF, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF, 0x80}},
        // Sixteen pixels; its first row is 00h 80h, one pixel at gx + 8.
        {u'W', 16, 16, 16, 0, {0x00, 0x80, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x89, 0x91, 0x95, 0xA9,
                               0xA5, 0xA5, 0xC3, 0xC3, 0xC3, 0xC3, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                               0x00, 0x00, 0xFF, 0xFF}},
        {u'F', 7, 6, 9, 0, {0xFC, 0x80, 0x80, 0xF8, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {u'i', 4, 2, 9, 1, {0xC0, 0x00, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}},
        {u'l', 4, 2, 9, 1, {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}},
        {u'e', 7, 6, 9, 0, {0x00, 0x00, 0x78, 0x84, 0xFC, 0x80, 0x80, 0x84, 0x78}},
        {u'&', 7, 6, 9, 0, {0x60, 0x90, 0x90, 0x60, 0x64, 0x98, 0x88, 0x98, 0x64}},
        {u'.', 4, 2, 10, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xC0}},
        {u'?', 7, 6, 9, 0, {0x78, 0x84, 0x04, 0x08, 0x10, 0x20, 0x20, 0x00, 0x20}},
        // A blank: advance, no bitmap.
        {u' ', 4, 0, 0, 0, {}},
        // Line breaks with ink that must never show.
        {u'\r', 3, 6, 9, 0, {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}},
        {u'\n', 5, 6, 9, 0, {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}},
    };
    return drawings;
}

// A glyph block, bits block and index for the drawings above;
// `default_char` names the stand-in glyph (one without a glyph leaves every
// character without).
struct test_font_t {
    raster_font_header_t header{};
    std::vector<raster_glyph_t> glyphs;
    std::vector<uint8_t> bits;
    std::vector<uint16_t> index = std::vector<uint16_t>(65536, 0);
    windows::raster_font_row_t row{};

    explicit test_font_t(uint16_t default_char = u'?') {
        header.magic = 999999;
        header.height = 16;
        header.ascent = 12;
        header.descent = 4;
        header.default_char = default_char;
        for (const glyph_drawing_t& d : glyph_drawings()) {
            EXPECT_EQ(d.bits.size(), size_t(d.height > 0 ? d.height * ((d.width + 7) / 8) : 0));
            glyphs.push_back({d.code, d.advance, d.width, d.height, d.x_offset, 0,
                              int32_t(bits.size())});
            bits.insert(bits.end(), d.bits.begin(), d.bits.end());
            index[d.code] = uint16_t(glyphs.size());
        }
        glyphs.push_back({});
        row = {0, 100, 0, 1000, u"Test", &header, glyphs.data(), bits.data()};
    }
};

// --- The reference painter ------------------------------------------------------------

// The font as the painter sees it: a glyph table, its bits, an index and
// the default character, read straight from the data.
struct model_font_t {
    const raster_glyph_t* glyphs;
    const uint8_t* bits;
    const uint16_t* index;
    uint16_t default_char;
    int32_t height;
    int32_t ascent;

    // Null for a character with neither a glyph nor a default glyph.
    const raster_glyph_t* glyph(char16_t c) const {
        uint16_t n = index[c];
        if (!n) n = index[default_char & 0xFF];
        return n ? &glyphs[n - 1] : nullptr;
    }
};

struct model_request_t {
    rect_t layout;
    std::u16string text;
    std::vector<text_line_t> lines;
    uint32_t first = 0;
    uint32_t flags = 0;
    uint32_t mode = TRANSPARENT;
    int32_t origin_x = 0, origin_y = 0;
};

void paint_model(const picture_t& pic, const model_font_t& font, const std::vector<int32_t>& bands,
                 const model_request_t& q) {
    const rect_t& r = q.layout;
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int64_t L = font.height;
    const int64_t left = int64_t(r.left) + q.origin_x, right = int64_t(r.right) + q.origin_x;
    const int64_t top = int64_t(r.top) + q.origin_y, bottom = int64_t(r.bottom) + q.origin_y;
    const int64_t W = right - left, H = bottom - top;
    const uint32_t tv = text_value(pic.bpp), bv = background_value(pic.bpp);
    const bool opaque = q.mode == OPAQUE;
    // Lines q.first onwards while they start above the rectangle's bottom
    // edge (before any vertical alignment).
    for (uint64_t n = q.first; n < q.lines.size() && int64_t(n - q.first) * L < H; ++n) {
        const text_line_t& line = q.lines[n];
        int64_t x0 = left, x1 = left + line.width, y0 = top + int64_t(n - q.first) * L, y1 = y0 + L;
        if (q.flags & DT_CENTER) {
            const int64_t d = (W - line.width) / 2;
            x0 += d, x1 += d;
        } else if (q.flags & DT_RIGHT) {
            x0 = right - line.width, x1 = right;
        }
        const int64_t dy = q.flags & DT_VCENTER ? (H - L) / 2 : q.flags & DT_BOTTOM ? H - L : 0;
        y0 += dy, y1 += dy;
        if (!(q.flags & DT_NOCLIP)) {
            x0 = std::max(x0, left), x1 = std::min(x1, right);
            y0 = std::max(y0, top), y1 = std::min(y1, bottom);
        }
        const auto visible = [&](int64_t x, int64_t y) {
            return x >= x0 && x < x1 && y >= y0 && y < y1 && x >= 0 && x < pic.width && y >= 0 &&
                   y < pic.height && in_bands(bands, x, y);
        };
        int64_t pen = x0;
        bool underline = false, after_prefix = false;
        const uint64_t stop = uint64_t(line.last) + (line.ellipsis ? 3 : 0);
        for (uint64_t i = uint32_t(line.first); i <= stop; ++i) {
            const char16_t c = i > line.last ? u'.' : i < q.text.size() ? q.text[i] : u'\0';
            if (i <= line.last && c == u'&' && !(q.flags & DT_NOPREFIX) && !after_prefix) {
                after_prefix = true;
                underline = (i + 1 < q.text.size() ? q.text[i + 1] : u'\0') != u'&';
                continue;
            }
            after_prefix = false;
            const raster_glyph_t* g = font.glyph(c);
            if (!g) {
                underline = false;
                continue;
            }
            const bool line_break = i <= line.last && (c == u'\r' || c == u'\n');
            if (!line_break && g->bitmap_width > 0 && g->bitmap_height > 0) {
                const int64_t gx = pen + g->x_offset;
                const int64_t bpr = (g->bitmap_width + 7) / 8;
                const int64_t rows = opaque ? L : g->bitmap_height;
                for (int64_t j = 0; j < rows; ++j)
                    for (int64_t c8 = 0; c8 < 8 * bpr; ++c8) {
                        const int64_t x = gx + c8, y = y0 + j;
                        if (!visible(x, y)) continue;
                        const bool ink =
                            j < g->bitmap_height && (font.bits[g->bits_offset + j * bpr + c8 / 8] >> (7 - c8 % 8)) & 1;
                        if (ink)
                            pic.set(int32_t(x), int32_t(y), tv);
                        else if (opaque)
                            pic.set(int32_t(x), int32_t(y), bv);
                    }
                if (underline && !(q.flags & DT_HIDEPREFIX))
                    for (int64_t x = gx; x < gx + g->advance; ++x)
                        if (visible(x, y0 + font.ascent + 1)) pic.set(int32_t(x), int32_t(y0 + font.ascent + 1), tv);
            }
            underline = false;
            pen += g->advance;
        }
    }
}

// --- The fixture ------------------------------------------------------------------------

class GdiTextLines : public gdi_draw_test::DrawRig {
protected:
    live_handle_t<font_t> font;
    test_font_t test_font;

    void SetUp() override {
        DrawRig::SetUp();
        use_test_font(test_font);
        dc->text_colour = text_colour;
        dc->background_colour = background_colour;
        dc->background_mode = TRANSPARENT;
    }
    void TearDown() override {
        drop_bitmap();
        dc->select_font(live_handle_t<font_t>()).reset();
        drop_font();
        close_dc();
    }

    // A font object bound to `f`'s glyphs, selected into the DC.
    void use_test_font(test_font_t& f) {
        dc->select_font(live_handle_t<font_t>()).reset();
        drop_font();
        auto made = std::make_unique<font_t>(&table, u"System", 0, 400, 0, 0, 0);
        made->raster_font = &f.row;
        made->glyph_index = f.index.data();
        font = live_handle_t<font_t>(&table, table.allocate(std::move(made)));
        dc->select_font(font).reset();
    }
    // A font object bound to a built-in row.
    void use_builtin_font(int32_t height, uint32_t weight) {
        dc->select_font(live_handle_t<font_t>()).reset();
        drop_font();
        font = live_handle_t<font_t>(
            &table, table.allocate(std::make_unique<font_t>(&table, u"System", height, weight, 0, 0, 0)));
        dc->select_font(font).reset();
    }
    void drop_font() {
        if (!font) return;
        const uint32_t handle = font.handle;
        font.reset();
        table.close(handle);
    }
    model_font_t model_font() const {
        return {font->raster_font->glyphs,         font->raster_font->glyph_bits,
                font->glyph_index,                 font->raster_font->header->default_char,
                font->raster_font->header->height, font->raster_font->header->ascent};
    }

    // The colour table set as the values above expect.
    void colour_bitmap(bitmap_t& made) override {
        const uint32_t bpp = made.bits_per_pixel();
        if (bpp <= 8) {
            made.set_colour_table(std::vector<uint32_t>(size_t(1) << bpp, 0));
            for (size_t i = 0; i < made.colour_table().size(); ++i)
                made.set_colour(i, 0xFF000000 | uint32_t(i));
            if (bpp == 1) {
                made.set_colour_table({background_colour, text_colour});
            } else {
                made.set_colour(1, text_colour);
                made.set_colour(2, background_colour);
            }
        }
    }

    // The request through the DC's row: modified mark and counts checked.
    void draw(const model_request_t& q) {
        dc->origin = {q.origin_x, q.origin_y};
        dc->background_mode = q.mode;
        const qel::wstring_t text(q.text);
        bitmap->modified = 0;
        const auto before = counts();
        dc->drawing_row->draw_text_lines(*dc, q.layout, text, q.lines, q.first, q.flags);
        EXPECT_EQ(bitmap->modified, 1);
        EXPECT_TRUE(counts() == before);
    }
    // The request against the painter, byte for byte.
    void check(const model_request_t& q) {
        const picture_t pic = picture();
        std::vector<uint8_t> expected = block();
        paint_model(pic.over(expected.data()), model_font(), dc->clip_region->bands, q);
        draw(q);
        expect_block(expected);
    }
};

// One line holding the whole text.
std::vector<text_line_t> one_line(const std::u16string& text, int32_t width, uint8_t ellipsis = 0) {
    return {text_line_t{0, uint32_t(text.size() - 1), width, ellipsis}};
}

// --- Hand-worked pixels, every format ----------------------------------------------------

// Each case draws into an 80 x 40 bitmap of random bytes, then checks the
// listed pixels ('t' text, 'b' background, '=' unchanged) and the whole
// block against the painter.
struct probe_t {
    int32_t x, y;
    char what;
};
struct hand_case_t {
    const char* name;
    model_request_t q;
    std::vector<probe_t> probes;
};

std::vector<hand_case_t> hand_cases() {
    std::vector<hand_case_t> cases;
    const rect_t r{2, 1, 70, 30};
    // '&File': F at 2 (its first row FCh: columns 2 to 7), underline on row
    // 1 + 12 + 1 = 14 over F's advance from its left edge, columns 2 to 8.
    cases.push_back({"prefix underline",
                     {r, u"&File", one_line(u"&File", 24), 0, 0},
                     {{2, 1, 't'}, {7, 1, 't'}, {8, 1, '='}, {1, 14, '='}, {2, 14, 't'}, {8, 14, 't'},
                      {9, 14, '='}, {2, 13, '='}, {2, 15, '='}, {10, 3, 't'} /* i at 9, offset 1 */}});
    cases.push_back({"hidden prefix",
                     {r, u"&File", one_line(u"&File", 24), 0, DT_HIDEPREFIX},
                     {{2, 1, 't'}, {2, 14, '='}, {5, 14, '='}, {8, 14, '='}}});
    // DT_NOPREFIX: '&' (first row 60h: columns 3 and 4) at 2, F at 9.
    cases.push_back({"no prefix",
                     {r, u"&File", one_line(u"&File", 31), 0, DT_NOPREFIX},
                     {{2, 1, '='}, {3, 1, 't'}, {4, 1, 't'}, {9, 1, 't'}, {14, 1, 't'}, {15, 1, '='},
                      {9, 14, '='}}});
    // 'A&&B': A at 2, one '&' at 9, B at 16 + 1; no underline anywhere.
    cases.push_back({"doubled prefix",
                     {r, u"A&&B", one_line(u"A&&B", 24), 0, 0},
                     {{4, 1, 't'}, {5, 1, 't'}, {10, 1, 't'}, {11, 1, 't'}, {12, 1, '='}, {17, 1, 't'}, {25, 1, '='},
                      {25, 2, 't'} /* B's ninth pixel */, {26, 2, '='}, {25, 8, 't'}, {9, 14, '='}, {17, 14, '='}}});
    // A final '&' draws nothing.
    cases.push_back({"final prefix",
                     {r, u"A&", one_line(u"A&", 7), 0, 0},
                     {{4, 1, 't'}, {10, 1, '='}, {11, 1, '='}, {12, 1, '='}, {9, 14, '='}, {10, 14, '='}}});
    // CR LF advance 3 and 5 without drawing: B at 2 + 7 + 3 + 5 + 1 = 18.
    cases.push_back({"line breaks",
                     {r, u"A\r\nB", one_line(u"A\r\nB", 25), 0, 0},
                     {{9, 1, '='}, {11, 1, '='}, {14, 1, '='}, {17, 1, '='}, {18, 1, 't'}, {25, 1, 't'},
                      {26, 1, '='}}});
    // An ellipsis record: A, then dots at pen 9, 13, 17 (ink at 10-11, 14-15,
    // 18-19 on rows 9 and 10).
    cases.push_back({"ellipsis",
                     {r, u"AB", {text_line_t{0, 0, 19, 1}}, 0, 0},
                     {{10, 9, 't'}, {11, 10, 't'}, {14, 9, 't'}, {18, 9, 't'}, {19, 10, 't'}, {20, 9, '='},
                      {17, 1, '='} /* no B */}});
    // The same cut by the layout rectangle at 17: the third dot is not drawn.
    cases.push_back({"ellipsis, cut",
                     {{2, 1, 17, 30}, u"AB", {text_line_t{0, 0, 19, 1}}, 0, 0},
                     {{14, 9, 't'}, {15, 10, 't'}, {16, 9, '='}, {18, 9, '='}, {19, 10, '='}}});
    // OPAQUE: A's box is columns 2 to 9 and rows 1 to 16; the blank at 9
    // paints nothing, the second A's box is 13 to 20; 10 to 12 keep theirs.
    cases.push_back({"opaque boxes",
                     {r, u"A A", one_line(u"A A", 18), 0, 0, OPAQUE},
                     {{2, 1, 'b'}, {4, 1, 't'}, {8, 1, 'b'}, {9, 1, 'b'}, {9, 16, 'b'}, {2, 16, 'b'},
                      {2, 17, '='}, {10, 5, '='}, {12, 5, '='}, {13, 5, 't'}, {18, 5, 't'}, {19, 5, 'b'},
                      {20, 5, '='} /* past the line's width, 18 */, {1, 5, '='}}});
    // A first glyph row of 00h 80h: one pixel at gx + 8.
    cases.push_back({"second byte, transparent",
                     {r, u"W", one_line(u"W", 16), 0, 0},
                     {{2, 1, '='}, {9, 1, '='}, {10, 1, 't'}, {11, 1, '='}, {17, 1, '='}, {17, 2, 't'}}});
    cases.push_back({"second byte, opaque",
                     {r, u"W", one_line(u"W", 16), 0, 0, OPAQUE},
                     {{2, 1, 'b'}, {9, 1, 'b'}, {10, 1, 't'}, {11, 1, 'b'}, {17, 1, 'b'}, {18, 1, '='}}});
    // A 20-pixel rectangle: two lines (tops 1 and 17), the second cut after
    // 4 rows; a third record is not drawn.
    cases.push_back({"two lines, the second cut",
                     {{2, 1, 70, 21}, u"A\nA\nA",
                      {text_line_t{0, 1, 7, 0}, text_line_t{2, 3, 7, 0}, text_line_t{4, 4, 7, 0}}, 0, 0,
                      OPAQUE},
                     {{4, 1, 't'}, {4, 17, 't'}, {2, 20, 't'}, {7, 20, 't'}, {3, 20, 'b'}, {2, 21, '='},
                      {4, 33, '='}}});
    // First line 3 at the top: F.
    cases.push_back({"first line 3",
                     {r, u"A\nB\nW\nF",
                      {text_line_t{0, 1, 7, 0}, text_line_t{2, 3, 10, 0}, text_line_t{4, 5, 16, 0},
                       text_line_t{6, 6, 7, 0}},
                      3, 0},
                     {{2, 1, 't'}, {7, 1, 't'}, {2, 4, 't'}, {6, 4, 't'}, {7, 4, '='} /* F's bar F8h: 2 to 6 */}});
    // A 100-pixel line in 60 pixels, DT_CENTER: d = -20, clamped to 10; W's
    // ink of its first row at 10 + 8, 26 + 8 ... With DT_NOCLIP from -10:
    // at 14, 30 and 46, and nothing left of the rectangle is cut.
    cases.push_back({"centred, clamped",
                     {{10, 0, 70, 16}, u"WWWWWWW", one_line(u"WWWWWWW", 100), 0, DT_CENTER},
                     {{14, 0, '='}, {18, 0, 't'}, {34, 0, 't'}, {66, 0, 't'}, {30, 0, '='}}});
    cases.push_back({"centred, not clipped",
                     {{10, 0, 70, 16}, u"WWWWWWW", one_line(u"WWWWWWW", 100), 0, DT_CENTER | DT_NOCLIP},
                     {{14, 0, 't'}, {30, 0, 't'}, {46, 0, 't'}, {18, 0, '='}, {6, 15, 't'}, {7, 15, 't'}}});
    // DT_RIGHT and DT_BOTTOM: A ends at 70; the line sits on the bottom.
    cases.push_back({"right, bottom",
                     {{2, 1, 70, 30}, u"A", one_line(u"A", 7), 0, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE},
                     {{65, 14, 't'} /* 63 + 2, row 30 - 16 */, {66, 14, 't'}, {63, 18, 't'}, {65, 13, '='}}});
    // The character without a glyph draws the default '?' (78h: 3 to 6).
    cases.push_back({"default character",
                     {r, u"x", one_line(u"x", 7), 0, 0},
                     {{2, 1, '='}, {3, 1, 't'}, {6, 1, 't'}, {7, 1, '='}}});
    return cases;
}

TEST_F(GdiTextLines, HandWorkedPixels) {
    for (const hand_case_t& c : hand_cases())
        for (const uint32_t bpp : depths) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bpp << " bpp");
            make_bitmap(80, 40, bpp, bpp % 2 == 0);
            const std::vector<uint8_t> before = block();
            const picture_t pic = picture();
            const picture_t old = pic.over(const_cast<uint8_t*>(before.data()));
            draw(c.q);
            for (const probe_t& p : c.probes) {
                const uint32_t want = p.what == 't' ? text_value(bpp)
                                      : p.what == 'b' ? background_value(bpp)
                                                      : old.get(p.x, p.y);
                EXPECT_EQ(pic.get(p.x, p.y), want) << "pixel " << p.x << "," << p.y << " '" << p.what << "'";
            }
            // And the whole block against the painter.
            std::vector<uint8_t> expected = before;
            paint_model(pic.over(expected.data()), model_font(), dc->clip_region->bands, c.q);
            EXPECT_TRUE(block() == expected);
        }
}

TEST_F(GdiTextLines, NothingDrawnStillMarks) {
    for (const uint32_t bpp : depths) {
        SCOPED_TRACE(bpp);
        make_bitmap(40, 20, bpp, false);
        const std::vector<uint8_t> before = block();
        const std::u16string t = u"AB";
        // Empty rectangles, before the origin is added (which would wrap them
        // into non-empty ones).
        draw({{10, 0, 10, 16}, t, one_line(t, 17)});
        draw({{0, 5, 30, 4}, t, one_line(t, 17)});
        draw({{INT32_MAX, 0, INT32_MIN, 16}, t, one_line(t, 17), 0, 0, TRANSPARENT, 5, 0});
        // The first line past the records.
        draw({{0, 0, 30, 16}, t, one_line(t, 17), 1});
        // No records.
        draw({{0, 0, 30, 16}, t, {}});
        // An empty clip region.
        set_clip({end_marker});
        draw({{0, 0, 30, 16}, t, one_line(t, 17), 0, 0, OPAQUE});
        dc->clip_region->set_rect({0, 0, 40, 20});
        // No font.
        dc->select_font(live_handle_t<font_t>()).reset();
        draw({{0, 0, 30, 16}, t, one_line(t, 17), 0, 0, OPAQUE});
        dc->select_font(font).reset();
        EXPECT_TRUE(block() == before);
    }
}

// Mend: a font whose default character has no glyph either draws nothing
// for a character without one (and moves the pen by nothing), instead of
// reading the block's header as a glyph.
TEST_F(GdiTextLines, MissingDefaultGlyphDrawsNothing) {
    test_font_t no_default(u'x');
    use_test_font(no_default);
    for (const uint32_t bpp : depths) {
        SCOPED_TRACE(bpp);
        make_bitmap(40, 20, bpp, false);
        const picture_t pic = picture();
        const std::vector<uint8_t> before = block();
        draw({{2, 1, 40, 20}, u"xyA", one_line(u"xyA", 7), 0, 0, OPAQUE});
        // A at 2: its box is the only change.
        EXPECT_EQ(pic.get(4, 1), text_value(bpp));
        EXPECT_EQ(pic.get(2, 1), background_value(bpp));
        std::vector<uint8_t> expected = before;
        paint_model(pic.over(expected.data()), model_font(),
                    dc->clip_region->bands, {{2, 1, 40, 20}, u"xyA", one_line(u"xyA", 7), 0, 0, OPAQUE});
        EXPECT_TRUE(block() == expected);
    }
}

// Mend: rectangles near the ends of the 32-bit range place their lines in 64
// bits: a right-aligned line ends at the rectangle's right edge, a
// bottom-aligned one sits on its bottom, however far the other edges are.
TEST_F(GdiTextLines, FarRectanglesPlaceExactly) {
    for (const uint32_t bpp : {8u, 32u}) {
        SCOPED_TRACE(bpp);
        make_bitmap(80, 40, bpp, false);
        const std::u16string t = u"A";
        // The reference: the same line in a near rectangle.
        const picture_t pic = picture();
        std::memset(pic.bytes, 0, block_size());
        draw({{40, 10, 70, 30}, t, one_line(t, 7), 0, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE});
        const std::vector<uint8_t> near = block();
        EXPECT_EQ(pic.get(65, 14), text_value(bpp));
        const model_request_t far[] = {
            {{INT32_MIN, INT32_MIN, 70, 30}, t, one_line(t, 7), 0, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE},
            {{INT32_MIN + 5, -2000000000, 1070, 1030}, t, one_line(t, 7), 0, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE,
             TRANSPARENT, -1000, -1000},
            // Centred in [-2^31 + 80, 2^31 - 1 - 80] moved by the origin to
            // columns 40 to 69 again.
            {{INT32_MIN + 80, 10, INT32_MAX - 80, 30}, t, one_line(t, 7), 0,
             DT_CENTER | DT_BOTTOM | DT_SINGLELINE, TRANSPARENT, 0, 0},
        };
        for (const model_request_t& q : far) {
            std::memset(pic.bytes, 0, block_size());
            draw(q);
            if (&q != &far[2]) {
                EXPECT_TRUE(block() == near);
            } else {
                // W = 2^32 - 161, d = (W - 7) / 2 = 2147483564 from the left
                // edge: A at -2^31 + 80 + d = -4, its row 4 (FCh) at -4 to 1.
                EXPECT_EQ(pic.get(0, 18), text_value(bpp));
                EXPECT_EQ(pic.get(1, 18), text_value(bpp));
                EXPECT_EQ(pic.get(2, 18), 0u);
                std::vector<uint8_t> expected(block_size(), 0);
                paint_model(pic.over(expected.data()), model_font(), dc->clip_region->bands, q);
                EXPECT_TRUE(block() == expected);
            }
        }
    }
}

// Mend: what a pixel shows does not depend on how the clip region is cut.
// A clip rectangle below a glyph's own rows still gets the OPAQUE box's
// background, and one right of its ink but inside its advance still gets
// the underline.
TEST_F(GdiTextLines, CutsBesideTheInk) {
    for (const uint32_t bpp : depths) {
        SCOPED_TRACE(bpp);
        make_bitmap(40, 20, bpp, false);
        const picture_t pic = picture();
        // A (10 rows) at 2, top 1: rows 11 to 16 of its box are background.
        set_clip({11, 17, 1, 0, 40, end_marker});
        draw({{2, 1, 40, 20}, u"A", one_line(u"A", 7), 0, 0, OPAQUE});
        EXPECT_EQ(pic.get(2, 11), background_value(bpp));
        EXPECT_EQ(pic.get(8, 16), background_value(bpp));
        // '&A': A's ink ends at column 7, its advance at 8; the underline on
        // row 14 reaches column 8 in a clip rectangle that starts there.
        set_clip({0, 20, 1, 8, 40, end_marker});
        draw({{2, 1, 40, 20}, u"&A", one_line(u"&A", 7), 0, 0, TRANSPARENT});
        EXPECT_EQ(pic.get(8, 14), text_value(bpp));
    }
}

// --- Sweeps against the painter, and clip invariance -----------------------------------

std::u16string random_text(std::mt19937& random) {
    static const char16_t alphabet[] = u"ABWFile&&&. ?x\r\n";
    std::u16string text;
    const size_t n = 1 + random() % 24;
    for (size_t i = 0; i < n; ++i)
        text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    return text;
}

// A band list that covers exactly `c`: rows cut into bands, each band's
// columns cut into spans, at random points (inside glyph bytes too).
std::vector<int32_t> random_cuts(std::mt19937& random, const rect_t& c) {
    std::vector<int32_t> bands;
    for (int32_t y = c.top; y < c.bottom;) {
        const int32_t y1 = std::min(c.bottom, y + 1 + int32_t(random() % 9));
        bands.push_back(y);
        bands.push_back(y1);
        const size_t count_at = bands.size();
        bands.push_back(0);
        int32_t n = 0;
        for (int32_t x = c.left; x < c.right; ++n) {
            const int32_t x1 = std::min(c.right, x + 1 + int32_t(random() % 13));
            bands.push_back(x);
            bands.push_back(x1);
            x = x1;
        }
        bands[count_at] = n;
        y = y1;
    }
    bands.push_back(end_marker);
    return bands;
}

TEST_F(GdiTextLines, RandomAgainstPainterAndCuts) {
    std::mt19937 random(92);
    for (int round = 0; round < 400; ++round) {
        const uint32_t bpp = depths[round % 7];
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << bpp << " bpp");
        // Every fourth round in a built-in row.
        if (round % 4 == 3)
            use_builtin_font(int32_t(random() % 30) - 15, random() % 2 ? 400 : 700);
        else if (round % 4 == 0)
            use_test_font(test_font);
        const int32_t width = 20 + int32_t(random() % 100), height = 10 + int32_t(random() % 50);
        make_bitmap(width, height, bpp, random() % 2, uint32_t(round));
        model_request_t q;
        q.text = random_text(random);
        const uint32_t layout_flags_pick[] = {0, DT_SINGLELINE, DT_END_ELLIPSIS | DT_SINGLELINE, DT_NOPREFIX,
                                              DT_END_ELLIPSIS};
        const uint32_t layout_flags = layout_flags_pick[random() % 5];
        const int32_t x = int32_t(random() % 60) - 20, y = int32_t(random() % 40) - 10;
        q.layout = {x, y, x + 1 + int32_t(random() % 110), y + 1 + int32_t(random() % 50)};
        font->layout_text(q.text, q.lines, random() % 3 ? q.layout.right - q.layout.left : 0, layout_flags);
        q.flags = layout_flags & ~uint32_t(DT_END_ELLIPSIS);
        const uint32_t extra[] = {0, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_NOCLIP, DT_HIDEPREFIX,
                                  DT_CENTER | DT_NOCLIP};
        q.flags |= extra[random() % 8] | (random() % 4 == 0 ? extra[random() % 8] : 0);
        q.first = random() % 4 == 0 ? random() % 3 : 0;
        q.mode = random() % 2 ? OPAQUE : TRANSPARENT;
        q.origin_x = int32_t(random() % 9) - 4;
        q.origin_y = int32_t(random() % 9) - 4;

        // One clip rectangle, part of the bitmap (or past its edges).
        const rect_t c{int32_t(random() % 10) - 3, int32_t(random() % 8) - 3, width - 5 + int32_t(random() % 10),
                       height - 4 + int32_t(random() % 8)};
        set_clip({c.top, c.bottom, 1, c.left, c.right, end_marker});
        const std::vector<uint8_t> before = block();
        check(q);
        const std::vector<uint8_t> whole = block();
        // The same through random cuts of that rectangle.
        for (int cut = 0; cut < 3; ++cut) {
            std::memcpy(bitmap->pixels.host, before.data(), before.size());
            set_clip(random_cuts(random, c));
            draw(q);
            EXPECT_TRUE(block() == whole) << "cut " << cut;
        }
    }
}

// A glyph at the last row and column of a bitmap whose block ends at an
// inaccessible page writes nothing past it, in both row orders.
TEST_F(GdiTextLines, LastRowAndColumn) {
    for (const uint32_t bpp : depths)
        for (const bool bottom_up : {false, true})
            for (const int32_t width : {13, 17, 24}) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp, width " << width << (bottom_up ? ", bottom-up" : ""));
                make_bitmap(width, 12, bpp, bottom_up);
                // W and an underlined W over the right edge and the bottom row.
                check({{width - 20, -6, width + 20, 30}, u"W&W", one_line(u"W&W", 32), 0, DT_RIGHT, OPAQUE});
                check({{width - 9, 12 - 13, width + 9, 40}, u"&WB", one_line(u"&WB", 26), 0, 0, OPAQUE});
                check({{width - 9, 12 - 13, width + 9, 40}, u"&WB", one_line(u"&WB", 26), 0, 0, TRANSPARENT});
            }
}

// One real font row: System's '&File' underlines F on row top + ascent + 1.
TEST_F(GdiTextLines, BuiltInRow) {
    use_builtin_font(16, 700);
    const raster_font_header_t& header = *font->raster_font->header;
    const raster_glyph_t& f = font->glyph(u'F');
    ASSERT_GT(f.bitmap_width, 0);
    for (const uint32_t bpp : depths) {
        SCOPED_TRACE(bpp);
        make_bitmap(120, 40, bpp, true);
        const picture_t pic = picture();
        std::memset(pic.bytes, 0, block_size());
        const int32_t top = 3, left = 5;
        model_request_t q{{left, top, 120, 40}, u"&File", {}, 0, 0};
        font->layout_text(q.text, q.lines, 0, 0);
        draw(q);
        const int32_t row = top + header.ascent + 1;
        for (int32_t x = 0; x < 120; ++x) {
            const bool under = x >= left + f.x_offset && x < left + f.x_offset + f.advance;
            if (under) EXPECT_EQ(pic.get(x, row), text_value(bpp)) << x;
        }
        std::vector<uint8_t> expected(block_size(), 0);
        paint_model(pic.over(expected.data()), model_font(), dc->clip_region->bands, q);
        EXPECT_TRUE(block() == expected);
        // OPAQUE, ellipsis, every flag of alignment: against the painter.
        std::memset(pic.bytes, 0, block_size());
        q = {{left, top, 60, 40}, u"&Hello, World && more text", {}, 0, DT_CENTER | DT_SINGLELINE, OPAQUE};
        font->layout_text(q.text, q.lines, 55, DT_SINGLELINE | DT_END_ELLIPSIS);
        ASSERT_EQ(q.lines.size(), 1u);
        EXPECT_EQ(q.lines[0].ellipsis, 1);
        check(q);
    }
}

// DrawText's path in the DC: the text laid out in the DC's font reaches the
// row's slot and draws what the painter draws for the same lines.
TEST_F(GdiTextLines, ThroughDcDrawText) {
    use_builtin_font(0, 400);
    for (const uint32_t bpp : {1u, 8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(bpp);
        make_bitmap(160, 60, bpp, true);
        const picture_t pic = picture();
        model_request_t q{{4, 2, 150, 58}, u"&Open\r\nSave && quit", {}, 0, DT_CENTER, OPAQUE};
        font->layout_text(q.text, q.lines, q.layout.right - q.layout.left, q.flags);
        ASSERT_EQ(q.lines.size(), 2u);
        std::vector<uint8_t> expected = block();
        paint_model(pic.over(expected.data()), model_font(), dc->clip_region->bands, q);
        dc->background_mode = OPAQUE;
        bitmap->modified = 0;
        rect_t out{};
        dc->draw_text(q.layout, qel::wstring_t(q.text), q.flags, out);
        EXPECT_EQ(bitmap->modified, 1);
        EXPECT_TRUE(block() == expected);
        // Some text pixels, in the line's first row of ink.
        int text_pixels = 0;
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x)
                text_pixels += pic.get(x, y) == text_value(bpp);
        EXPECT_GT(text_pixels, 50);
    }
}

} // namespace
