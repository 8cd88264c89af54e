// Text elements: the markup parser, the three fitting modes and the line
// breaker (widths worked out by hand from the font table's advances), the
// drawing of glyphs, underlines, images, links and borders on small textures,
// and link hit tests.
#include "frontend/ui/text_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

constexpr uint32_t U = ui_text_element_t::underline_flag;
constexpr uint32_t L = ui_text_element_t::link_flag | ui_text_element_t::underline_flag;

int32_t adv(uint32_t c) {
    ui_font_build_map();
    return ui_font_glyphs[ui_font_map[c]].advance;
}

std::vector<uint32_t> plain(const char* text, uint32_t flags = 0) {
    std::vector<uint32_t> out;
    for (const char* p = text; *p; p++)
        out.push_back(uint8_t(*p) | flags);
    return out;
}

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// --- Markup ------------------------------------------------------------------------

struct markup_case_t {
    const char* text;
    bool plain_underscores;
    std::vector<uint32_t> codes;
    std::vector<qel::string_t> links;
};

class UiTextMarkup : public ::testing::TestWithParam<markup_case_t> {};

TEST_P(UiTextMarkup, ParsesIntoCodesAndLinks) {
    const markup_case_t& c = GetParam();
    ui_text_element_t text;
    text.plain_underscores = c.plain_underscores;
    text.set_text(c.text);
    EXPECT_EQ(text.codes, c.codes);
    EXPECT_EQ(text.links, c.links);
    EXPECT_EQ(text.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiTextMarkup,
    ::testing::Values(
        // A hot-key letter.
        markup_case_t{"*_L_*aunch Game", false, join({{'L' | U}, plain("aunch Game")}), {}},
        markup_case_t{"*_L_*", true, plain("*_L_*"), {}},
        // A link with its own target; the leading blank goes.
        markup_case_t{" (*[opt out~Telemetry:N]*)", false, join({plain("("), plain("opt out", L), plain(")")}),
                      {"Telemetry:N"}},
        // Without "~" the shown text is the target, whole characters and no
        // markers.
        markup_case_t{"*[Help]*", false, plain("Help", L), {"Help"}},
        markup_case_t{"*[\xC3\xA9t\xC3\xA9]*", false, {0xE9 | L, 't' | L, 0xE9 | L}, {"\xC3\xA9t\xC3\xA9"}},
        markup_case_t{"*[a*_b_*c]*", false, {'a' | L, 'b' | L | U, 'c' | L}, {"abc"}},
        // Unterminated: flagged, but no target.
        markup_case_t{"x*[ab", false, join({plain("x"), plain("ab", L)}), {}},
        // Two links.
        markup_case_t{"*[a~1]* *[b~2]*", false, {'a' | L, ' ', 'b' | L}, {"1", "2"}},
        // Blanks at both ends go; a blank before a line feed stays.
        markup_case_t{" \t\nA \nB \r\n", false, plain("A \nB"), {}},
        // A stray marker half and "~" outside a link are characters.
        markup_case_t{"a~b*", false, plain("a~b*"), {}},
        // A code point the font lacks stays (and is drawn as '?'); one beyond
        // the BMP, malformed bytes and an empty image slot become '?'.
        markup_case_t{"\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF\xEE\xA0\x8C", false, {0x4E2D, '?', '?', '?'}, {}},
        markup_case_t{"", false, {}, {}}));

// --- Line breaking -----------------------------------------------------------------

struct line_case_t {
    const char* name;
    const char* text;
    int32_t fit;
    int32_t limit; // element pixels; scale 1
    int32_t letter_spacing;
    // first, last, width, height, ellipsis
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t, bool>> lines;
};

class UiTextLines : public ::testing::TestWithParam<line_case_t> {};

TEST_P(UiTextLines, BreaksAsWorkedOut) {
    const line_case_t& c = GetParam();
    ui_text_element_t text;
    text.width = text.height = 500; // keeps its size
    text.fit = c.fit;
    text.letter_spacing = c.letter_spacing;
    text.set_text(c.text);
    text.break_lines(c.limit);
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t, bool>> got;
    for (const auto& line : text.lines)
        got.emplace_back(line.first, line.last, line.width, line.height, line.ellipsis);
    EXPECT_EQ(got, c.lines);
}

const int32_t a = adv('a'), b = adv('b'), c_ = adv('c'), d = adv('d'), e = adv('e'), f = adv('f'),
              g = adv('g'), sp = adv(' '), dash = adv('-'), W = adv('W'), ell = adv(0x2026), A = adv('A'),
              B = adv('B');

INSTANTIATE_TEST_SUITE_P(
    Cases, UiTextLines,
    ::testing::Values(
        // A letter, two line feeds, a letter: three lines, the middle one
        // blank, as wide as a space and half a cell high.
        line_case_t{"BlankLine", "A\n\nB", 0, 1280, 0, {{0, 0, A, 44, false}, {1, 1, sp, 22, false}, {3, 3, B, 44, false}}},
        line_case_t{"OneFeed", "A\nB", 0, 1280, 0, {{0, 0, A, 44, false}, {2, 2, B, 44, false}}},
        // The blank before a line feed stays in its line.
        line_case_t{"BlankBeforeFeed", "ab \ncd", 0, 1280, 0, {{0, 2, a + b + sp, 44, false}, {4, 5, c_ + d, 44, false}}},
        // "aa bb" overflows at the first b: broken after the blank, which is
        // trimmed.
        line_case_t{"WordWrap", "aa bb", 0, 2 * a + sp + b, 0, {{0, 1, 2 * a, 44, false}, {3, 4, 2 * b, 44, false}}},
        // A hyphen stays at the end of its line.
        line_case_t{"Hyphen", "ab-cd", 0, a + b + dash + c_ - 1, 0,
                    {{0, 2, a + b + dash, 44, false}, {3, 4, c_ + d, 44, false}}},
        // A path may break after a backslash.
        line_case_t{"Backslash", "a\\bc", 0, a + adv('\\') + b, 0,
                    {{0, 1, a + adv('\\'), 44, false}, {2, 3, b + c_, 44, false}}},
        // A word without break points is cut at the code that overflows.
        line_case_t{"LongWord", "abcdef", 0, a + b + c_ - 1, 0,
                    {{0, 1, a + b, 44, false}, {2, 3, c_ + d, 44, false}, {4, 5, e + f, 44, false}}},
        // A first code wider than the limit still takes a line: the breaker
        // moves on instead of looping.
        line_case_t{"WideFirstCode", "WW", 0, 10, 0, {{0, 0, W, 44, false}, {1, 1, W, 44, false}}},
        line_case_t{"WideFirstCodeCut", "WW", 2, 10, 0, {{0, 0, W + ell, 44, true}}},
        // Letter spacing is added to every advance but the last.
        line_case_t{"LetterSpacing", "abc", 0, 1280, 3, {{0, 2, a + b + c_ + 6, 44, false}}},
        // One line with an ellipsis: of "abcdefgh" the g overflows; with the
        // ellipsis and the g added, taking back g, f, e and d brings the sum
        // under the limit at j = 2, and code 2 is left out too.
        line_case_t{"Ellipsis", "abcdefgh", 2, a + b + c_ + d + e + f, 0, {{0, 1, a + b + ell, 44, true}}},
        // The first line only, and no ellipsis when it fits.
        line_case_t{"EllipsisFirstLineOnly", "ab\ncd", 2, 1280, 0, {{0, 1, a + b, 44, false}}},
        // No limit at all.
        line_case_t{"NoLimit", "abcdefg", 0, 0, 0, {{0, 6, a + b + c_ + d + e + f + g, 44, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiTextLayout, BalancedFitKeepsTheLineCountOnTheNarrowestWidth) {
    // "a a a a a" in 110 pixels: greedy gives "a a a a" / "a"; narrowing
    // keeps two lines down to "a a a" / "a a", where the next pixel makes
    // three.
    ASSERT_EQ(4 * a + 3 * sp, 95);
    ui_text_element_t text;
    text.width = 110;
    text.height = 200;
    text.fit = ui_text_element_t::fit_balanced;
    text.set_text("a a a a a");
    auto [w, h] = text.text_extent();
    EXPECT_EQ(w, 3 * a + 2 * sp);
    EXPECT_EQ(h, 88);
    ASSERT_EQ(text.lines.size(), 2u);
    EXPECT_EQ(text.lines[1].width, 2 * a + sp);
}

TEST(UiTextLayout, BalancedFitOnOneWideCharacterEnds) {
    ui_text_element_t text;
    text.fit = ui_text_element_t::fit_balanced;
    text.set_text("W"); // the limit comes down to 10, below the W
    EXPECT_EQ(text.width, W);
    ASSERT_EQ(text.lines.size(), 1u);
}

TEST(UiTextLayout, ExtentCountsLineSpacingBetweenLines) {
    ui_text_element_t text;
    text.width = text.height = 300;
    text.line_spacing = 5;
    text.set_text("A\nB\nC");
    EXPECT_EQ(text.text_extent(), std::make_pair(adv('C'), 3 * 44 + 2 * 5)); // C is the widest
    text.scale = 0.5f;
    EXPECT_EQ(text.measure(), std::make_pair(int32_t(std::ceil(adv('C') * 0.5)), 71));
}

TEST(UiTextLayout, ASizelessElementTakesItsTextsSizeOnce) {
    ui_text_element_t text;
    text.set_text("Hi");
    EXPECT_EQ(text.width, adv('H') + adv('i'));
    EXPECT_EQ(text.height, 44);
    const int32_t width = text.width;
    text.set_text("Hi Hi Hi");
    EXPECT_EQ(text.width, width); // keeps the old size and wraps inside it
    text.text_extent();
    EXPECT_EQ(text.lines.size(), 3u);

    ui_text_element_t scaled;
    scaled.scale = 0.5f;
    scaled.set_text("Hi");
    EXPECT_EQ(scaled.width, int32_t(std::ceil((adv('H') + adv('i')) * 0.5)));
    EXPECT_EQ(scaled.height, 22);

    ui_text_element_t empty;
    empty.set_text("");
    EXPECT_EQ(empty.width, 1);
    EXPECT_EQ(empty.height, 1);
}

TEST(UiTextLayout, ChangesWaitForTheNextDraw) {
    ui_text_element_t text;
    text.width = 200;
    text.height = 100;
    text.set_text("aa bb");
    EXPECT_TRUE(text.layout_pending);
    text.render();
    EXPECT_FALSE(text.layout_pending);
    EXPECT_FALSE(text.render()); // nothing changed
    text.wrap_width = 2 * a + sp;
    text.layout();
    EXPECT_TRUE(text.render());
    EXPECT_EQ(text.lines.size(), 2u);
}

// --- Drawing -----------------------------------------------------------------------

std::vector<uint32_t> row_of(ui_text_element_t& text, int32_t row) {
    auto* t = static_cast<ui_bitmap_texture_t*>(text.texture.get());
    const uint32_t* p = t->bitmap.pixels.data() + size_t(row) * t->bitmap.stride;
    return std::vector<uint32_t>(p, p + t->bitmap.width);
}

uint32_t pixel_of(ui_text_element_t& text, int32_t x, int32_t y) {
    auto* t = static_cast<ui_bitmap_texture_t*>(text.texture.get());
    return t->bitmap.pixels[size_t(y) * t->bitmap.stride + x];
}

// The columns and rows that hold a visible pixel.
std::pair<std::set<int32_t>, std::set<int32_t>> inked(ui_text_element_t& text) {
    std::set<int32_t> columns, rows;
    for (int32_t y = 0; y < text.texture->height; y++)
        for (int32_t x = 0; x < text.texture->width; x++)
            if (pixel_of(text, x, y) >> 24) {
                columns.insert(x);
                rows.insert(y);
            }
    return {columns, rows};
}

TEST(UiTextDraw, UnderlinedHotKeyLetter) {
    ui_text_element_t text;
    text.halign = ui_text_element_t::halign_left;
    text.set_text("*_L_*aunch");
    ASSERT_TRUE(text.render());
    // Rows 39 and 40 of the cell, from the pen over the L's bitmap width and
    // its x offset; the a after it is not underlined.
    const ui_glyph_t& l = ui_font_glyphs[ui_font_map['L']];
    const int32_t run = l.bitmap_width + std::max(l.x_offset, 0);
    for (int32_t row : {39, 40}) {
        std::vector<uint32_t> pixels = row_of(text, row);
        for (int32_t x = 0; x < int32_t(pixels.size()); x++)
            EXPECT_EQ(pixels[x], x < run ? 0xFFFFFFFFu : 0u) << "row " << row << " x " << x;
    }
    for (uint32_t p : row_of(text, 41))
        EXPECT_EQ(p, 0u);

    // Markers shown as characters: nothing underlined.
    ui_text_element_t literal;
    literal.plain_underscores = true;
    literal.set_text("*_L_*");
    literal.render();
    EXPECT_EQ(literal.codes.size(), 5u);
    for (uint32_t p : row_of(literal, 39))
        EXPECT_LT(p >> 24, 0xFFu);
}

TEST(UiTextDraw, AlignsLinesAndTheBlock) {
    // '|' is one bar; where its ink lands shows the pen.
    const ui_glyph_t& bar = ui_font_glyphs[ui_font_map['|']];
    struct case_t {
        int32_t halign, valign, pen, top;
    } cases[] = {
        {ui_text_element_t::halign_centre, ui_text_element_t::valign_middle, (100 - bar.advance) / 2, (80 - 44) / 2},
        {ui_text_element_t::halign_left, ui_text_element_t::valign_top, 0, 0},
        {ui_text_element_t::halign_right, ui_text_element_t::valign_bottom, 100 - bar.advance, 80 - 44},
    };
    ui_text_element_t reference;
    reference.width = 100;
    reference.height = 44;
    reference.halign = ui_text_element_t::halign_left;
    reference.valign = ui_text_element_t::valign_top;
    reference.set_text("|");
    reference.render();
    auto [ref_columns, ref_rows] = inked(reference);
    ASSERT_FALSE(ref_columns.empty());
    EXPECT_EQ(*ref_columns.begin(), bar.x_offset);
    for (const case_t& c : cases) {
        ui_text_element_t text;
        text.width = 100;
        text.height = 80;
        text.halign = c.halign;
        text.valign = c.valign;
        text.set_text("|");
        text.render();
        auto [columns, rows] = inked(text);
        EXPECT_EQ(*columns.begin(), c.pen + bar.x_offset) << c.halign;
        EXPECT_EQ(*rows.begin(), c.top + *ref_rows.begin()) << c.valign;
    }
}

TEST(UiTextDraw, GlyphsTakeTheTextColourAndCoverageAsAlpha) {
    ui_text_element_t text;
    text.color = 0x8000FF00; // the alpha of the colour is not used
    text.background = 0xFF000000;
    text.set_text("l");
    text.render();
    std::set<uint32_t> alphas;
    for (int32_t y = 0; y < text.texture->height; y++)
        for (int32_t x = 0; x < text.texture->width; x++) {
            uint32_t p = pixel_of(text, x, y);
            if (p == 0xFF000000) continue; // background
            EXPECT_EQ(p & 0x00FFFFFF, 0x00FF00u);
            alphas.insert(p >> 24);
        }
    EXPECT_TRUE(alphas.count(0xFE)); // the stem is fully covered
}

TEST(UiTextDraw, EmptyTextRedrawsBackgroundAndBorder) {
    ui_text_element_t text;
    text.width = 3;
    text.height = 3;
    text.background = 0xFF111111;
    text.border_color = 0xFF222222;
    text.border_width = 1;
    text.set_text("x");
    text.render();
    text.set_text("");
    EXPECT_TRUE(text.render());
    EXPECT_EQ(row_of(text, 1), (std::vector<uint32_t>{0xFF222222, 0xFF111111, 0xFF222222}));
}

TEST(UiTextDraw, ImagesStandInTheText) {
    qel::direct_bitmap_t picture(3, 2);
    picture.pixels = std::vector<uint32_t>(picture.pixels.size(), 0);
    picture.pixels[0] = 0xFF0000FF;
    picture.pixels[1] = 0x00FFFFFF; // transparent: left alone
    picture.pixels[2] = 0x80FF0000;
    picture.pixels[picture.stride + 2] = 0xFF00FF00;
    std::vector<qel::direct_bitmap_t*> list = {&picture};
    ui_text_element_t text;
    text.images = &list;
    text.background = 0xFF101010;
    text.halign = ui_text_element_t::halign_left;
    text.set_text("A\xEF\x80\x80"); // 'A', U+F000
    ASSERT_EQ(text.codes.size(), 2u);
    EXPECT_EQ(text.width, A + 3); // the image's width is its advance
    text.render();
    // Centred on the 44-pixel line: rows 21 and 22.
    EXPECT_EQ(pixel_of(text, A + 0, 21), 0xFF0000FFu);
    EXPECT_EQ(pixel_of(text, A + 1, 21), 0xFF101010u);
    EXPECT_EQ(pixel_of(text, A + 2, 21), 0x80FF0000u);
    EXPECT_EQ(pixel_of(text, A + 2, 22), 0xFF00FF00u);
    EXPECT_EQ(pixel_of(text, A + 0, 22), 0xFF101010u);

    // The owner empties the entry afterwards: drawn as '?', not read.
    list[0] = nullptr;
    text.layout();
    EXPECT_TRUE(text.render());
    ASSERT_EQ(text.lines.size(), 2u); // no longer fits the element's width
    EXPECT_EQ(text.lines[1].width, adv('?'));
}

TEST(UiTextDraw, ScaledTextureHoldsTheTextAtFontSize) {
    ui_text_element_t text;
    text.scale = 2.0f;
    text.set_text("Hi");
    EXPECT_EQ(text.width, 2 * (adv('H') + adv('i')));
    text.render();
    EXPECT_EQ(text.texture->width, adv('H') + adv('i'));
    EXPECT_EQ(text.texture->height, 44);
}

// --- Links -------------------------------------------------------------------------

TEST(UiTextLinks, HitOnALinkReportsItAndLightsIt) {
    ui_text_element_t text;
    text.x = 100;
    text.y = 50;
    text.halign = ui_text_element_t::halign_left;
    text.set_text(" (*[opt out~Telemetry:N]*)");
    text.render();
    const int32_t start = adv('('), end = start + 2 * adv('o') + adv('p') + 2 * adv('t') + sp + adv('u');
    ASSERT_EQ(text.link_rects.size(), 1u);
    const auto& r = text.link_rects[0];
    EXPECT_EQ(std::make_tuple(r.x0, r.y0, r.x1, r.y1, r.link), std::make_tuple(start, 0, end, 44, 0));

    EXPECT_EQ(text.hit_test(100 + start - 1, 60), -1);
    EXPECT_EQ(text.hit_test(100 + start, 60), ui_text_element_t::link_hit);
    EXPECT_EQ(text.id, ui_text_element_t::link_hit);
    EXPECT_EQ(text.hover_link, 0);
    EXPECT_EQ(text.links[text.hover_link], "Telemetry:N");

    // Highlighted, the hovered link is drawn yellow.
    text.highlighted = true;
    text.dirty = true;
    text.render();
    std::set<uint32_t> link_colours, other_colours;
    for (int32_t y = 0; y < 44; y++)
        for (int32_t x = 0; x < text.texture->width; x++) {
            uint32_t p = pixel_of(text, x, y);
            if (!(p >> 24)) continue;
            (x >= start && x < end ? link_colours : other_colours).insert(p & 0xFFFFFF);
        }
    EXPECT_EQ(link_colours, std::set<uint32_t>{0xFFFF00});
    EXPECT_EQ(other_colours, std::set<uint32_t>{0xFFFFFF});

    // Outside again: -1, and the id goes back to -1.
    EXPECT_EQ(text.hit_test(100 + end, 60), -1);
    EXPECT_EQ(text.id, -1);
    EXPECT_EQ(text.hover_link, -1);
}

TEST(UiTextLinks, IdsDecideWhatElseIsHit) {
    ui_text_element_t text;
    text.halign = ui_text_element_t::halign_left;
    text.set_text("ab *[c~x]* *[d~y]*");
    text.render();
    ASSERT_EQ(text.link_rects.size(), 1u); // one rectangle per line: the last link's index
    // Id 0: hit anywhere on the element.
    text.id = 0;
    EXPECT_EQ(text.hit_test(1, 1), 0);
    text.disabled = true; // then only its links
    EXPECT_EQ(text.hit_test(1, 1), -1);
    text.disabled = false;
    // A positive id is hit only on its links.
    text.id = 7;
    EXPECT_EQ(text.hit_test(1, 1), -1);
    EXPECT_EQ(text.hit_test(text.link_rects[0].x0, 1), ui_text_element_t::link_hit);
    EXPECT_EQ(text.hover_link, 1);
    // A hidden element still answers on its links.
    text.visible = false;
    EXPECT_EQ(text.hit_test(text.link_rects[0].x0, 1), ui_text_element_t::link_hit);
}

TEST(UiTextLinks, UnterminatedLinkNeverHits) {
    ui_text_element_t text;
    text.halign = ui_text_element_t::halign_left;
    text.set_text("*[abc");
    text.render();
    ASSERT_EQ(text.link_rects.size(), 1u);
    EXPECT_EQ(text.hit_test(1, 1), -1);
    EXPECT_EQ(text.hover_link, -1);
}

TEST(UiTextLinks, HitTestsScaleIntoFontPixels) {
    ui_text_element_t text;
    text.scale = 2.0f;
    text.halign = ui_text_element_t::halign_left;
    text.set_text("*[ab~t]*");
    text.render();
    const int32_t w = a + b;
    EXPECT_EQ(text.hit_test(2 * w - 1, 10), ui_text_element_t::link_hit); // floor((2w - 0.5) / 2) = w - 1
    EXPECT_EQ(text.hit_test(2 * w, 10), -1);
}

// --- Borders -----------------------------------------------------------------------

constexpr uint32_t C = 0xFFFF0000, G = 0xFF000000;

std::vector<std::vector<uint32_t>> all_rows(ui_text_element_t& text) {
    std::vector<std::vector<uint32_t>> rows;
    for (int32_t y = 0; y < text.texture->height; y++)
        rows.push_back(row_of(text, y));
    return rows;
}

ui_text_element_t& bordered(ui_text_element_t& text, int32_t w, int32_t h, int32_t width, int32_t radius,
                            uint32_t colour = C) {
    text.width = w;
    text.height = h;
    text.background = G;
    text.border_color = colour;
    text.border_width = width;
    text.corner_radius = radius;
    text.set_text("");
    text.render();
    return text;
}

TEST(UiTextBorder, SquareBorder) {
    ui_text_element_t text;
    bordered(text, 4, 4, 1, 0);
    EXPECT_EQ(all_rows(text), (std::vector<std::vector<uint32_t>>{
                                  {C, C, C, C}, {C, G, G, C}, {C, G, G, C}, {C, C, C, C}}));
    ui_text_element_t thick;
    bordered(thick, 3, 3, 2, 0); // wider than half the element: all border
    for (const auto& row : all_rows(thick))
        EXPECT_EQ(row, (std::vector<uint32_t>{C, C, C}));
    ui_text_element_t none;
    bordered(none, 2, 1, 0, 0); // no width: no border
    EXPECT_EQ(all_rows(none), (std::vector<std::vector<uint32_t>>{{G, G}}));
}

TEST(UiTextBorder, RoundedCornersWorkedOutByHand) {
    // 8 x 8, radius 2, width 1: r = 2, inner radius 2.
    // Row 0: t = 2 - sqrt(4 - 1.5^2) = 0.677; pixel 0 is 173/256 outside,
    //   so it takes alpha 255 x 83 / 256 = 82; the band fills 1-6.
    // Row 1: t = 2 - sqrt(4 - 0.5^2) = 0.0635, f = 16, alpha 239; the inner
    //   circle gives s = 3 - sqrt(4 - 1.5^2) = 1.677: pixel 1 mixes with
    //   f = 173, red (255 x 173) >> 8 = 172.
    // Row 2: s = 3 - sqrt(4 - 0.5^2) = 1.0635: pixel 0 border, pixel 1
    //   mixes with f = 16, red 15.
    // Rows 3 and 4: the sides. Rows 5-7 mirror rows 2-0.
    ui_text_element_t text;
    bordered(text, 8, 8, 1, 2);
    const uint32_t o0 = 0x52FF0000, o1 = 0xEFFF0000, m1 = 0xFFAC0000, m2 = 0xFF0F0000;
    const std::vector<std::vector<uint32_t>> expected = {
        {o0, C, C, C, C, C, C, o0}, {o1, m1, G, G, G, G, m1, o1}, {C, m2, G, G, G, G, m2, C},
        {C, G, G, G, G, G, G, C},   {C, G, G, G, G, G, G, C},     {C, m2, G, G, G, G, m2, C},
        {o1, m1, G, G, G, G, m1, o1}, {o0, C, C, C, C, C, C, o0},
    };
    EXPECT_EQ(all_rows(text), expected);

    // Top corners only: the bottom rows are a straight band.
    ui_text_element_t top;
    top.top_corners_only = true;
    bordered(top, 8, 8, 1, 2);
    auto rows = all_rows(top);
    EXPECT_EQ(rows[0], expected[0]);
    EXPECT_EQ(rows[7], (std::vector<uint32_t>(8, C)));
    EXPECT_EQ(rows[6], (std::vector<uint32_t>{C, G, G, G, G, G, G, C}));
}

TEST(UiTextBorder, AntialiasedCornerKeepsATranslucentBordersAlpha) {
    // A half-transparent border: the corner pixel, mostly outside the curve,
    // gets less alpha than the border itself (128 x 83 / 256 = 41).
    ui_text_element_t text;
    bordered(text, 8, 8, 1, 2, 0x80FF0000);
    EXPECT_EQ(pixel_of(text, 0, 0), 0x29FF0000u);
    EXPECT_EQ(pixel_of(text, 1, 0), 0x80FF0000u);
}

TEST(UiTextBorder, ThickBordersOnSmallElementsStayInRange) {
    // Borders as wide as (or wider than) the element, radii beyond half the
    // element, scaled textures taller than the element: every pixel is
    // cleared, border, background or an edge in the border's colour.
    struct case_t {
        int32_t w, h, width, radius;
        float scale;
        bool top;
    } cases[] = {
        {6, 6, 10, 3, 1, false},  {4, 40, 9, 50, 1, false}, {10, 10, 8, 2, 1, true}, {3, 3, 20, 100, 0.25f, false},
        {2, 30, 7, 1, 0.5f, true}, {1, 1, 1, 1, 1, false},  {20, 6, 30, 4, 1, true}, {5, 9, 3, 7, 0.3f, false},
    };
    for (const case_t& c : cases) {
        ui_text_element_t text;
        text.scale = c.scale;
        text.top_corners_only = c.top;
        bordered(text, c.w, c.h, c.width, c.radius);
        for (const auto& row : all_rows(text))
            for (uint32_t p : row)
                EXPECT_TRUE(p == 0 || p == C || p == G || (p & 0x00FFFF) == 0)
                    << std::hex << p << " in " << c.w << "x" << c.h << " border " << c.width;
    }
}

} // namespace
