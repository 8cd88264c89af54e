// A drawing row of 21 test slots that record what they are given instead of
// drawing: the slot, its numbers (rectangles as left, top, right, bottom),
// the handles of the references it received and the DC. A test points a
// DC's drawing_row at recording_row() and reads recorded_calls().
//
// Each slot drops the references it was given when it returns, as every slot
// must; a test that checks the handle table's counts afterwards sees whether
// the caller left any behind.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"

namespace gdi_test {

using windows::brush_t;
using windows::dc_t;
using windows::live_handle_t;
using windows::pen_t;
using windows::point_t;
using windows::rect_t;

struct recorded_call_t {
    int slot = -1;
    std::vector<int64_t> values;
    // Handle values of the references given (0 for an empty one).
    std::vector<uint32_t> handles;
    const dc_t* dc = nullptr;
};

inline std::vector<recorded_call_t>& recorded_calls() {
    static std::vector<recorded_call_t> calls;
    return calls;
}

inline void add_rect(std::vector<int64_t>& values, const rect_t& r) {
    values.insert(values.end(), {r.left, r.top, r.right, r.bottom});
}

template <class T>
uint32_t held(const live_handle_t<T>& reference) {
    return reference ? reference.handle : 0;
}

namespace slot {

inline void record(dc_t& dc, int slot, std::vector<int64_t> values, std::vector<uint32_t> handles = {}) {
    recorded_calls().push_back({slot, std::move(values), std::move(handles), &dc});
}

inline void fill_solid(dc_t& dc, const rect_t& r, uint32_t colour) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.push_back(colour);
    record(dc, 0, v);
}
inline void fill_checker(dc_t& dc, const rect_t& r, uint32_t a, uint32_t b, point_t origin) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {a, b, origin.x, origin.y});
    record(dc, 1, v);
}
inline void fill_gradient(dc_t& dc, const rect_t& r, uint32_t left, uint32_t right) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {left, right});
    record(dc, 2, v);
}
inline void draw_focus_frame(dc_t& dc, const rect_t& r) {
    std::vector<int64_t> v;
    add_rect(v, r);
    record(dc, 3, v);
}
inline void draw_frame(dc_t& dc, const rect_t& r, uint32_t a, uint32_t b) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {a, b});
    record(dc, 4, v);
}
inline void draw_line(dc_t& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, live_handle_t<pen_t> pen) {
    record(dc, 5, {x0, y0, x1, y1}, {held(pen)});
}
inline void draw_rectangle(dc_t& dc, const rect_t& r, live_handle_t<pen_t> pen,
                           live_handle_t<brush_t> brush) {
    std::vector<int64_t> v;
    add_rect(v, r);
    record(dc, 6, v, {held(pen), held(brush)});
}
inline void draw_round_rect(dc_t& dc, const rect_t& r, int32_t w, int32_t h, live_handle_t<pen_t> pen,
                            live_handle_t<brush_t> brush) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {w, h});
    record(dc, 7, v, {held(pen), held(brush)});
}
template <int Slot>
void draw_arc_shape(dc_t& dc, const rect_t& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    live_handle_t<pen_t> pen, live_handle_t<brush_t> brush) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {x1, y1, x2, y2});
    record(dc, Slot, v, {held(pen), held(brush)});
}
inline void draw_polygon(dc_t& dc, const point_t* points, int32_t count, live_handle_t<pen_t> pen,
                         live_handle_t<brush_t> brush) {
    std::vector<int64_t> v{count};
    for (int32_t k = 0; k < count; ++k)
        v.insert(v.end(), {points[k].x, points[k].y});
    record(dc, 10, v, {held(pen), held(brush)});
}
// Values: layout rectangle, first line, flags, line count, text length.
inline void draw_text_lines(dc_t& dc, const rect_t& r, const qel::wstring_t& text,
                            const std::vector<windows::text_line_t>& lines, uint32_t first, uint32_t flags) {
    std::vector<int64_t> v;
    add_rect(v, r);
    v.insert(v.end(), {first, flags, int64_t(lines.size()), int64_t(text.size())});
    record(dc, 11, v);
}
template <int Slot>
void draw_image(dc_t& dc, live_handle_t<windows::icon_t> icon, const rect_t& destination,
                const rect_t& source) {
    std::vector<int64_t> v;
    add_rect(v, destination);
    add_rect(v, source);
    record(dc, Slot, v, {held(icon)});
}
// Values: destination, source rectangle, raster operation.
template <int Slot>
void blit(dc_t& dc, live_handle_t<windows::bitmap_t> source, const rect_t& destination, const rect_t& from,
          uint32_t rop) {
    std::vector<int64_t> v;
    add_rect(v, destination);
    add_rect(v, from);
    v.push_back(rop);
    record(dc, Slot, v, {held(source)});
}

} // namespace slot

inline const windows::drawing_ops_t* recording_row() {
    static const windows::drawing_ops_t row{
        &slot::fill_solid,
        &slot::fill_checker,
        &slot::fill_gradient,
        &slot::draw_focus_frame,
        &slot::draw_frame,
        &slot::draw_line,
        &slot::draw_rectangle,
        &slot::draw_round_rect,
        &slot::draw_arc_shape<8>,
        &slot::draw_arc_shape<9>,
        &slot::draw_polygon,
        &slot::draw_text_lines,
        &slot::draw_image<12>,
        &slot::draw_image<13>,
        {&slot::blit<14>, &slot::blit<15>, &slot::blit<16>, &slot::blit<17>, &slot::blit<18>, &slot::blit<19>,
         &slot::blit<20>},
    };
    return &row;
}

} // namespace gdi_test
