/*
 * Transforms vertices for the raster workers. transform_state_t carries the matrices, the viewport
 * and the render and stage states; reset sets their defaults and set_viewport builds the viewport
 * matrix. update_combined must run again after world, view or projection change, because
 * transform_vertex reads only the cached combined product. transform_vertex multiplies the
 * position as a row vector by that product in double, projects it with the viewport matrix and
 * computes its clip codes; build_object_record uses it to write a record. For clipping,
 * unproject_vertex turns a record back into clip space, lerp_clip_vertex interpolates along an
 * edge, and project_clip_vertex writes the result back as a record.
 */
#include "windows/directx/raster/transform.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace windows::raster {

namespace {

// Float identity for the four float matrices and double identity for the combined product, so an
// untouched state passes positions through the matrices unchanged.
constexpr matrix_f identity_f = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr matrix_d identity_d = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float as_float(std::uint32_t w) {
    return std::bit_cast<float>(w);
}
std::uint32_t as_word(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Word offsets of the fields of a record of `format`; -1 when absent.
struct record_layout_t {
    int diffuse = -1, specular = -1, texture = -1;
};

// Walks the record's words in order: three position words, one more when is_screen_format holds,
// the weight words, three words for bit 0x10, one for bit 0x20, then diffuse, specular and the
// first texture pair.
record_layout_t record_layout(std::uint32_t format) {
    record_layout_t l;
    int at = 3 + (is_screen_format(format) ? 1 : 0);
    // The three-bit field less two, floored at zero: a field of 4 gives two words, while fields 0
    // to 2 give none.
    const int weights = static_cast<int>((format >> 1) & 7) - 2;
    at += weights > 0 ? weights : 0;
    at += (format & 0x10) ? 3 : 0;
    at += (format & 0x20) ? 1 : 0;
    if (format & 0x40) {
        l.diffuse = at++;
    }
    if (format & 0x80) {
        l.specular = at++;
    }
    // Only the offset of the first coordinate pair is recorded, whatever the number of sets in
    // bits 8 to 11.
    if (format & 0xF00) {
        l.texture = at;
    }
    return l;
}

} // namespace

// Counts the same fields as record_layout plus two words per texture set. For 0x1C4 that is 3, one
// diffuse word, one specular word and one pair, plus one word more if is_screen_format holds.
std::uint32_t vertex_size_words(std::uint32_t format) {
    const int weights = static_cast<int>((format >> 1) & 7) - 2;
    return 3 + (is_screen_format(format) ? 1 : 0) + (weights > 0 ? weights : 0) + ((format & 0x10) ? 3 : 0) +
           ((format & 0x20) ? 1 : 0) + ((format & 0x40) ? 1 : 0) + ((format & 0x80) ? 1 : 0) +
           2 * ((format >> 8) & 0x0F);
}

void transform_state_t::reset(std::uint32_t version) {
    // Zeroes every state and slot first, so any index not set below defaults to 0.
    std::memset(this, 0, sizeof *this);
    world = view = projection = viewport_matrix = identity_f;
    combined = identity_d;
    vertex_format = 0x1C4;
    vertex_size = 8;
    auto& rs = render_states;
    rs[3] = 1;
    // States 4 and 29 depend on the interface version that reset is given.
    rs[4] = version >= 3 ? 1 : 0;
    rs[8] = 3;
    rs[9] = 2;
    rs[12] = 13;
    rs[13] = 0xFFFFFFFFu;
    rs[14] = 1;
    rs[16] = 1;
    rs[17] = 1;
    rs[18] = 1;
    rs[19] = 2;
    rs[20] = 1;
    rs[21] = 2;
    rs[22] = 3;
    rs[23] = 4;
    rs[25] = 8;
    rs[29] = version < 3 ? 1 : 0;
    rs[38] = 0x3F800000u;
    rs[44] = 1;
    rs[45] = 1;
    rs[53] = 1;
    rs[54] = 1;
    rs[55] = 1;
    rs[56] = 8;
    rs[58] = 0xFFFFFFFFu;
    rs[59] = 0xFFFFFFFFu;
    rs[136] = 1;
    rs[137] = 1;
    rs[141] = 1;
    rs[142] = 1;
    rs[145] = 1;
    rs[146] = 2;
    rs[147] = 2;
    auto& ss = stage_states;
    ss[1] = 4;
    ss[2] = 2;
    ss[3] = 1;
    ss[4] = 2;
    ss[5] = 2;
    ss[6] = 1;
    ss[12] = 1;
    ss[13] = 1;
    ss[14] = 1;
    ss[16] = 1;
    ss[17] = 1;
    ss[18] = 1;
    ss[21] = 1;
}

void transform_state_t::set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                     float minz, float maxz) {
    viewport_x = x;
    viewport_y = y;
    viewport_width = width;
    viewport_height = height;
    min_z = minz;
    max_z = maxz;
    // Maps clip x from -1 to 1 onto x to x + width, y from 1 to -1 onto y to y + height (screen y
    // grows downward), and z from 0 to 1 onto minz to maxz. Example: width 640 at x 0 sends -1 to
    // 0 and 1 to 640.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Clearing the matrix leaves every off-diagonal term zero except the translation row.
    viewport_matrix = {};
    viewport_matrix[0] = w / 2;
    viewport_matrix[5] = -h / 2;
    viewport_matrix[10] = maxz - minz;
    viewport_matrix[12] = static_cast<float>(x) + w / 2;
    viewport_matrix[13] = static_cast<float>(y) + h / 2;
    viewport_matrix[14] = minz;
    viewport_matrix[15] = 1;
}

// Row-vector order: world applies first. Both products are summed in double, so the float inputs
// lose nothing before the final rounding.
void transform_state_t::update_combined() {
    combined = multiply_matrix_df(multiply_matrix_ff(world, view), projection);
}

matrix_d multiply_matrix_ff(const matrix_f& a, const matrix_f& b) {
    matrix_d m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) {
                s += static_cast<double>(a[r * 4 + k]) * static_cast<double>(b[k * 4 + c]);
            }
            m[r * 4 + c] = s;
        }
    }
    return m;
}

matrix_d multiply_matrix_df(const matrix_d& a, const matrix_f& b) {
    matrix_d m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) {
                s += a[r * 4 + k] * static_cast<double>(b[k * 4 + c]);
            }
            m[r * 4 + c] = s;
        }
    }
    return m;
}

// Position times combined as [x y z 1], then rhw times the viewport scale times the clip
// coordinate plus the offset, which is the perspective divide folded into the viewport mapping.
transformed_vertex_t transform_vertex(const transform_state_t& state, float xf, float yf, float zf) {
    const auto& c = state.combined;
    const auto& v = state.viewport_matrix;
    const double x = xf, y = yf, z = zf;
    const double cx = x * c[0] + y * c[4] + z * c[8] + c[12];
    const double cy = x * c[1] + y * c[5] + z * c[9] + c[13];
    const double cz = x * c[2] + y * c[6] + z * c[10] + c[14];
    const double w = x * c[3] + y * c[7] + z * c[11] + c[15];
    transformed_vertex_t out;
    // w is rounded to float before its reciprocal is taken, and that same rhw scales x, y and z.
    out.rhw = 1.0f / static_cast<float>(w);
    out.x = (out.rhw * v[0]) * static_cast<float>(cx) + v[12];
    out.y = (out.rhw * v[5]) * static_cast<float>(cy) + v[13];
    out.z = (out.rhw * v[10]) * static_cast<float>(cz) + v[14];
    // w of zero, below zero or not a number marks the vertex as behind.
    std::uint8_t code = w > 0 ? 0 : clip_code::behind;
    // The negated comparisons also set left, bottom or near for a coordinate that is not a number;
    // the opposite side is tested only when the first one fails.
    if (!(cx >= -w)) {
        code |= clip_code::left;
    } else if (cx > w) {
        code |= clip_code::right;
    }
    if (!(cy >= -w)) {
        code |= clip_code::bottom;
    } else if (cy > w) {
        code |= clip_code::top;
    }
    // Depth is kept within 0 to w, not -w to w.
    if (!(cz >= 0)) {
        code |= clip_code::near;
    } else if (cz > w) {
        code |= clip_code::far;
    }
    // The low six bits enable user planes. Each enabled plane is tested against the clip-space
    // position, and one negative distance sets the code and ends the search.
    const std::uint32_t planes = state.render_states[queue_state::clip_plane_enable] & 0x3F;
    for (std::uint32_t i = 0; i < clip_plane_count && planes != 0; ++i) {
        if (planes >> i & 1) {
            const auto& p = state.clip_planes[i];
            if (double{p[0]} * cx + double{p[1]} * cy + double{p[2]} * cz + double{p[3]} < 0) {
                code |= clip_code::user;
                break;
            }
        }
    }
    out.code = code;
    return out;
}

// Writes snapped x and y, z and rhw, then copies every word after the source position; returns the
// record's length in words. Example: diffuse plus one texture set gives 4 + 3 = 7.
std::uint32_t build_object_record(const transform_state_t& state, const std::uint32_t* source, std::uint8_t& code,
                                  std::uint32_t* record) {
    const std::uint32_t format = state.vertex_format;
    const auto t = transform_vertex(state, as_float(source[0]), as_float(source[1]), as_float(source[2]));
    code = t.code;
    record[0] = as_word(snap_to_subpixel(t.x));
    record[1] = as_word(snap_to_subpixel(t.y));
    record[2] = as_word(t.z);
    record[3] = as_word(t.rhw);
    // Skips the source's bit 0x20 word and its three bit 0x10 words, which the record does not
    // carry.
    std::uint32_t from = 3 + ((format & 0x20) ? 1 : 0) + ((format & 0x10) ? 3 : 0);
    std::uint32_t n = 4;
    const std::uint32_t rest =
        ((format & 0x40) ? 1 : 0) + ((format & 0x80) ? 1 : 0) + 2 * ((format >> 8) & 0x0F);
    for (std::uint32_t i = 0; i < rest; ++i) {
        record[n++] = source[from++];
    }
    return n;
}

// Reverses project_clip_vertex: w = 1 / rhw, and x = (sx - offset) / (scale x rhw). Diffuse is
// unpacked to floats from 0 to 255, and the first texture pair is read as floats.
clip_vertex_t unproject_vertex(const std::uint32_t* r, const transform_state_t& state) {
    const auto& v = state.viewport_matrix;
    const float rhw = as_float(r[3]);
    clip_vertex_t c{};
    c.w = 1 / rhw;
    c.x = (as_float(r[0]) - v[12]) / (v[0] * rhw);
    c.y = (as_float(r[1]) - v[13]) / (v[5] * rhw);
    c.z = (as_float(r[2]) - v[14]) / (v[10] * rhw);
    const auto l = record_layout(state.vertex_format);
    if (l.diffuse >= 0) {
        const std::uint32_t d = r[l.diffuse];
        c.a = static_cast<float>(d >> 24);
        c.r = static_cast<float>(d >> 16 & 0xFF);
        c.g = static_cast<float>(d >> 8 & 0xFF);
        c.b = static_cast<float>(d & 0xFF);
    }
    if (l.texture >= 0) {
        c.u = as_float(r[l.texture]);
        c.v = as_float(r[l.texture + 1]);
    }
    return c;
}

namespace {
// Truncation of a colour channel; values outside a byte (which only
// non-finite clip inputs produce) are kept to a byte rather than converted
// out of range.
std::uint32_t channel_byte(float f) {
    // The negated test sends values that are not a number to 0.
    if (!(f >= 0)) {
        return 0;
    }
    if (f >= 255) {
        return 255;
    }
    return static_cast<std::uint32_t>(f);
}
} // namespace

// Unlike build_object_record, x and y are written without subpixel snapping.
void project_clip_vertex(const clip_vertex_t& c, const transform_state_t& state, std::uint32_t* r) {
    const auto& v = state.viewport_matrix;
    const float rhw = 1 / c.w;
    r[0] = as_word((rhw * v[0]) * c.x + v[12]);
    r[1] = as_word((rhw * v[5]) * c.y + v[13]);
    r[2] = as_word((rhw * v[10]) * c.z + v[14]);
    r[3] = as_word(rhw);
    const auto l = record_layout(state.vertex_format);
    if (l.diffuse >= 0) {
        r[l.diffuse] = channel_byte(c.b) | channel_byte(c.g) << 8 | channel_byte(c.r) << 16 | channel_byte(c.a) << 24;
    }
    // Specular is not carried through clipping, so clipped vertices get 0.
    if (l.specular >= 0) {
        r[l.specular] = 0;
    }
    if (l.texture >= 0) {
        r[l.texture] = as_word(c.u);
        r[l.texture + 1] = as_word(c.v);
    }
}

// Returns b + (a - b) x t, so t = 0 gives b and t = 1 gives a. Example: t = 0.25 is three quarters
// b and one quarter a.
clip_vertex_t lerp_clip_vertex(const clip_vertex_t& a, const clip_vertex_t& b, float t) {
    return {b.x + (a.x - b.x) * t, b.y + (a.y - b.y) * t, b.z + (a.z - b.z) * t, b.w + (a.w - b.w) * t,
            b.a + (a.a - b.a) * t, b.r + (a.r - b.r) * t, b.g + (a.g - b.g) * t, b.b + (a.b - b.b) * t,
            b.u + (a.u - b.u) * t, b.v + (a.v - b.v) * t};
}

} // namespace windows::raster
