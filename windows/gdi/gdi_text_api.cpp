// The GDI font and text calls over the built-in raster fonts. Text output
// goes through the DC's text layout as one line in a box built from the
// alignment; measuring is one width lookup per character.
//
// Counts come from the guest unchecked: a count below 0 or above 8192 (the
// most any text output of the system takes) is refused before anything is
// read, and GetCharABCWidthsA refuses a range of more than 65,536 codes, the
// whole code-unit space, so no call reads or writes without bound.
#include "windows/gdi/gdi_api.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/raster_fonts.h"

namespace windows {

namespace {

constexpr int32_t text_count_limit = 8192;
// The reach of the layout box on either side of x.
constexpr int64_t text_reach = 1000;

int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The DC and its font, both referenced while the call works; empty when
// either is missing.
struct text_target_t {
    live_handle_t<dc_t> dc;
    live_handle_t<font_t> font;
    explicit operator bool() const { return dc && font; }
};

text_target_t resolve(windows_process_t& process, uint32_t hdc) {
    text_target_t target;
    target.dc = live_handle_t<dc_t>(process.handles, hdc);
    if (target.dc)
        target.font = live_handle_t<font_t>(static_cast<const live_handle_t<font_t>&>(target.dc->font));
    return target;
}

bool count_acceptable(int32_t count) {
    return count >= 0 && count <= text_count_limit;
}

qel::wstring_t read_text(windows_process_t& process, uint32_t text, int32_t count, bool wide) {
    if (count == 0) return {};
    return wide ? read_guest_string_w(process, text, count) : read_guest_string_a(process, text, count);
}

// The box and layout flags of a single line of text at (x, y) under the DC's
// alignment.
void text_box(const dc_t& dc, const font_t& font, int32_t x, int32_t y, rect_t& box, uint32_t& flags) {
    const uint32_t align = dc.text_align;
    if ((align & ta_center) == ta_center) {
        box.left = clamp32(int64_t(x) - text_reach);
        box.right = clamp32(int64_t(x) + text_reach);
        flags = dt_singleline | dt_center;
    } else if (align & ta_right) {
        box.left = clamp32(int64_t(x) - text_reach);
        box.right = x;
        flags = dt_singleline | dt_right;
    } else {
        box.left = x;
        box.right = clamp32(int64_t(x) + text_reach);
        flags = dt_singleline;
    }
    int64_t top = y;
    if ((align & ta_baseline) == ta_baseline)
        top = int64_t(y) - font.metrics.tmAscent;
    else if (align & ta_bottom)
        top = int64_t(y) - font.metrics.tmHeight;
    box.top = clamp32(top);
    box.bottom = clamp32(top + font.metrics.tmHeight);
}

} // namespace

namespace {

uint32_t create_font(windows_process_t& process, int32_t height, uint32_t weight, uint32_t italic,
                     uint32_t underline, uint32_t strikeout, const qel::wstring_t& face) {
    return process.handles->allocate(
        std::make_unique<font_t>(process.handles, std::u16string_view(face.data(), face.size()), height,
                                 weight, italic ? 1 : 0, underline ? 1 : 0, strikeout ? 1 : 0));
}

uint32_t text_out(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t text,
                  int32_t count, bool wide) {
    text_target_t target = resolve(process, hdc);
    if (!target || !count_acceptable(count)) return 0;
    const qel::wstring_t string = read_text(process, text, count, wide);
    rect_t box;
    uint32_t flags = 0;
    text_box(*target.dc, *target.font, x, y, box, flags);
    rect_t drawn;
    if (!string.empty()) target.dc->draw_text(box, string, flags, drawn);
    return 1;
}

uint32_t ext_text_out(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                      uint32_t rect, uint32_t text, int32_t count, uint32_t spacing, bool wide) {
    text_target_t target = resolve(process, hdc);
    if (!target) return 0;
    if (spacing && process.system) process.system->fatal_error("ExtTextOut called with non-NULL pdx");
    if (!count_acceptable(count)) return 0;
    const qel::wstring_t string = read_text(process, text, count, wide);
    rect_t box;
    uint32_t flags = 0;
    text_box(*target.dc, *target.font, x, y, box, flags);
    // Without a rectangle the options have nothing to work with and are
    // left out.
    if (rect) {
        rect_t r;
        process.cpu->read_linear(&r, rect, sizeof r);
        if (options & eto_opaque)
            target.dc->drawing_row->fill_solid(*target.dc, r, target.dc->background_colour);
        if (options & eto_clipped) {
            box.left = std::max(box.left, r.left);
            box.top = std::max(box.top, r.top);
            box.right = std::min(box.right, r.right);
            box.bottom = std::min(box.bottom, r.bottom);
        }
    }
    rect_t drawn;
    if (!string.empty() && box.left < box.right && box.top < box.bottom)
        target.dc->draw_text(box, string, flags, drawn);
    return 1;
}

uint32_t text_extent(windows_process_t& process, uint32_t hdc, uint32_t text, int32_t count, uint32_t size,
                     bool wide) {
    text_target_t target = resolve(process, hdc);
    if (!target || !count_acceptable(count)) return 0;
    const qel::wstring_t string = read_text(process, text, count, wide);
    int64_t cx = 0;
    for (char16_t unit : string) {
        if (unit == 0) break;
        cx += target.font->char_width(unit);
    }
    const uint32_t out[2] = {uint32_t(clamp32(cx)), uint32_t(target.font->metrics.tmHeight)};
    process.cpu->write_linear(size, out, sizeof out);
    return 1;
}

} // namespace

uint32_t CreateFontA(windows_process_t& process, int32_t height, int32_t, int32_t, int32_t, uint32_t weight,
                     uint32_t italic, uint32_t underline, uint32_t strikeout, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t, uint32_t face) {
    return create_font(process, height, weight, italic, underline, strikeout,
                       face ? read_guest_string_a(process, face) : qel::wstring_t());
}

uint32_t CreateFontW(windows_process_t& process, int32_t height, int32_t, int32_t, int32_t, uint32_t weight,
                     uint32_t italic, uint32_t underline, uint32_t strikeout, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t, uint32_t face) {
    return create_font(process, height, weight, italic, underline, strikeout,
                       face ? read_guest_string_w(process, face) : qel::wstring_t());
}

uint32_t TextOutA(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t text,
                  int32_t count) {
    return text_out(process, hdc, x, y, text, count, false);
}

uint32_t TextOutW(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t text,
                  int32_t count) {
    return text_out(process, hdc, x, y, text, count, true);
}

uint32_t ExtTextOutA(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                     uint32_t rect, uint32_t text, int32_t count, uint32_t spacing) {
    return ext_text_out(process, hdc, x, y, options, rect, text, count, spacing, false);
}

uint32_t ExtTextOutW(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                     uint32_t rect, uint32_t text, int32_t count, uint32_t spacing) {
    return ext_text_out(process, hdc, x, y, options, rect, text, count, spacing, true);
}

uint32_t GetTextExtentPoint32A(windows_process_t& process, uint32_t hdc, uint32_t text, int32_t count,
                               uint32_t size) {
    return text_extent(process, hdc, text, count, size, false);
}

uint32_t GetTextExtentPoint32W(windows_process_t& process, uint32_t hdc, uint32_t text, int32_t count,
                               uint32_t size) {
    return text_extent(process, hdc, text, count, size, true);
}

uint32_t GetTextMetricsA(windows_process_t& process, uint32_t hdc, uint32_t metrics) {
    text_target_t target = resolve(process, hdc);
    if (!target) return 0;
    process.cpu->write_linear(metrics, &target.font->metrics, sizeof(textmetric_a_t));
    return 1;
}

uint32_t GetCharABCWidthsA(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t last,
                           uint32_t widths) {
    text_target_t target = resolve(process, hdc);
    if (!target) return 0;
    if (first > last) return 1;
    // Codes index the glyph table by their low 16 bits: a longer range only
    // repeats it, and FFFFFFFFh as the last code would never end the loop.
    if (uint64_t(last) - first >= 0x10000) return 0;
    std::vector<uint32_t> out;
    out.reserve(3 * (size_t(last - first) + 1));
    for (uint64_t c = first; c <= last; ++c) {
        out.push_back(0);
        out.push_back(uint32_t(target.font->char_width(char16_t(c & 0xFFFF))));
        out.push_back(0);
    }
    process.cpu->write_linear(widths, out.data(), uint32_t(4 * out.size()));
    return 1;
}

} // namespace windows
