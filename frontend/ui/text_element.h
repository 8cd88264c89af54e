// The leaf that shows text: UTF-8 with a small inline markup, broken into
// lines in one of three fitting modes, aligned, and drawn with the built-in
// font over an optional background and square or rounded border. Its hit
// test reports links under the pointer.
//
// Markup: "*_" and "_*" start and end underlining (a hot-key letter);
// "*[shown~target]*" is a link ("*[shown]*" links to its own text).
//
// The element may be drawn at a scale: its texture holds the text at font
// size (element size / scale) and the host stretches it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "frontend/ui/element.h"
#include "frontend/ui/font.h"
#include "qel/string.h"

class ui_text_element_t : public ui_element_t {
public:
    // Flags above the 17 bits of code point in a code.
    static constexpr uint32_t underline_flag = 0x00800000;
    static constexpr uint32_t link_flag = 0x01000000;
    static constexpr uint32_t code_point_mask = 0x1FFFF;
    // What hit_test returns (and leaves in `id`) for a hit on a link.
    static constexpr int32_t link_hit = int32_t(0x80000000u);

    enum : int32_t { halign_centre = 0, halign_left = 1, halign_right = 2 };
    enum : int32_t { valign_top = 0, valign_middle = 1, valign_bottom = 2 };
    enum : int32_t { fit_wrap = 0, fit_balanced = 1, fit_ellipsis = 2 };

    // In font pixels. A line whose `last` is below its `first` holds no codes.
    struct line_t {
        int32_t width = 0;
        int32_t height = 0;
        uint32_t first = 0;
        uint32_t last = 0;
        bool ellipsis = false; // "…" drawn after the last code
    };
    // In font pixels, relative to the texture; right and bottom exclusive.
    struct link_rect_t {
        int32_t x0, y0, x1, y1;
        int32_t link;
    };

    ui_text_element_t();

    bool render() override;
    void layout() override { layout_pending = true; }
    int32_t hit_test(int32_t px, int32_t py) override;

    // Parses the markup into `codes` and `links`. An element without a size
    // takes the size of its text; one with a size keeps it and wraps inside.
    void set_text(const qel::string_t& new_text);
    // Widest line and total height in font pixels.
    std::pair<int32_t, int32_t> text_extent();
    // The extent in element pixels (times `scale`, rounded up).
    std::pair<int32_t, int32_t> measure();
    // Breaks `codes` into `lines` for a width limit in element pixels.
    void break_lines(int32_t limit);
    // Breaks the lines for the current size, wrap width and fit mode.
    void relayout();
    int32_t glyph_advance(uint32_t code) const;

    float scale = 1.0f;
    bool layout_pending = false;
    int32_t hover_link = -1;
    bool plain_underscores = false;
    int32_t wrap_width = 0; // element pixels; 0 = the width, or 1280 without one
    int32_t halign = halign_centre;
    int32_t valign = valign_middle;
    int32_t fit = fit_wrap;
    int32_t letter_spacing = 0; // font pixels added to every advance
    int32_t line_spacing = 0;   // font pixels between lines
    uint32_t background = 0;
    uint32_t border_color = 0;
    int32_t border_width = 0;
    int32_t corner_radius = 0;
    bool top_corners_only = false;
    std::vector<uint32_t> codes;
    qel::string_t text;
    std::vector<line_t> lines;
    std::vector<link_rect_t> link_rects;
    std::vector<qel::string_t> links;
    const std::vector<qel::direct_bitmap_t*>* images = nullptr; // U+F000 + i; the owner's

private:
    // The source a code is measured and drawn with: one without an image or
    // glyph (an empty slot) stands as '?'.
    ui_glyph_source_t source_of(uint32_t code) const;
    int32_t total_height() const;
    void draw_square_border(const ui_texture_lock_t& target, int32_t tw, int32_t th);
    void draw_rounded_border(const ui_texture_lock_t& target, int32_t tw, int32_t th);
};
