/*
 * Converts the emulated frame into host pixels under a chosen scaling mode and an optional aspect
 * stretch. convert picks the pixel type from the frame's depth. convert_depth then runs row
 * kernels that read a source row with the rows above and below, and either write colours straight
 * into the destination or write values into scratch rows. For the stretch, those value rows become
 * colour and dim rows and are fed to aspect_writer_t. The 4x EPX mode runs Scale2x twice through a
 * bordered buffer kept between calls.
 */
#include "video/scale.h"

#include <algorithm>
#include <cstring>

namespace {

// --- Colours of pixel values ------------------------------------------------------

// The colour L(v) and dim colour D(v) of a value, per depth class.
template <typename T>
struct colours_t;

// Eight-bit values index the frame's lookup table directly; their dim colours sit in the same
// table, dim_offset entries further on.
template <>
struct colours_t<uint8_t> {
    const uint32_t* lookup;
    uint32_t colour(uint8_t v) const { return lookup[v]; }
    uint32_t dim(uint8_t v) const { return lookup[video_frame_t::dim_offset + v]; }
};

// Sixteen-bit values have no dim entries in the table, so the dim colour is derived from the
// looked-up colour with dim_colour.
template <>
struct colours_t<uint16_t> {
    const uint32_t* lookup;
    uint32_t colour(uint16_t v) const { return lookup[v]; }
    uint32_t dim(uint16_t v) const { return dim_colour(lookup[v]); }
};

// There is no dim here because the aspect stretch is compiled only for pixel types of one or two
// bytes.
template <>
struct colours_t<uint32_t> {
    const uint32_t* lookup; // not used: 32-bit pixels are their own colour
    uint32_t colour(uint32_t v) const { return v; }
};

// Writers of a kernel's output: colours into host pixels, or values into a
// scratch picture.
template <typename T>
struct to_colour_t {
    colours_t<T> colours;
    using out_t = uint32_t;
    uint32_t operator()(T v) const { return colours.colour(v); }
};
template <typename T>
struct to_value_t {
    using out_t = T;
    T operator()(T v) const { return v; }
};

template <typename T>
inline T at(const uint8_t* row, intptr_t x) {
    return load_pixel<T>(row, x);
}

// --- Kernels: one source row in, k output rows out ---------------------------------
//
// Source rows are addresses of their pixel 0; the pixels at -1 and `width` are
// read as the neighbours of the edge pixels. Outputs are byte addresses of the
// first output pixel of each row.

template <typename T, typename W>
void plain_row(const uint8_t* src, uint32_t width, uint32_t k, uint8_t* out, W write) {
    using O = typename W::out_t;
    // Each value is written k times side by side: with k = 3, source pixel 2 fills output pixels
    // 6, 7 and 8.
    for (uint32_t x = 0; x < width; ++x) {
        const O value = write(at<T>(src, x));
        for (uint32_t j = 0; j < k; ++j) store_pixel<O>(out, intptr_t(x) * k + j, value);
    }
}

// Scale2x: each value becomes a 2x2 block that takes the left or right
// neighbour where it agrees with the one above or below, unless the pixel
// sits on a straight line (up = down or left = right).
template <typename T, typename W>
void scale2x_row(const uint8_t* up, const uint8_t* src, const uint8_t* down, uint32_t width, uint8_t* out0,
                 uint8_t* out1, W write) {
    using O = typename W::out_t;
    for (intptr_t x = 0; x < intptr_t(width); ++x) {
        const T p = at<T>(src, x);
        const T u = at<T>(up, x);
        const T d = at<T>(down, x);
        const T l = at<T>(src, x - 1);
        const T r = at<T>(src, x + 1);
        T e0 = p, e1 = p, e2 = p, e3 = p;
        // Example: up and left are A, down is C, right is D and the pixel is B. Since A differs
        // from C and A differs from D, only the top-left quarter matches and becomes A; the other
        // three stay B.
        if (u != d && l != r) {
            e0 = u == l ? l : p;
            e1 = u == r ? r : p;
            e2 = d == l ? l : p;
            e3 = d == r ? r : p;
        }
        store_pixel<O>(out0, 2 * x, write(e0));
        store_pixel<O>(out0, 2 * x + 1, write(e1));
        store_pixel<O>(out1, 2 * x, write(e2));
        store_pixel<O>(out1, 2 * x + 1, write(e3));
    }
}

// Scale3x over the neighbourhood A B C / D E F / G H I.
template <typename T, typename W>
void scale3x_row(const uint8_t* up, const uint8_t* src, const uint8_t* down, uint32_t width, uint8_t* out0,
                 uint8_t* out1, uint8_t* out2, W write) {
    using O = typename W::out_t;
    for (intptr_t x = 0; x < intptr_t(width); ++x) {
        const T a = at<T>(up, x - 1), b = at<T>(up, x), c = at<T>(up, x + 1);
        const T d = at<T>(src, x - 1), e = at<T>(src, x), f = at<T>(src, x + 1);
        const T g = at<T>(down, x - 1), h = at<T>(down, x), i = at<T>(down, x + 1);
        T e0 = e, e1 = e, e2 = e, e3 = e, e5 = e, e6 = e, e7 = e, e8 = e;
        // Same guard as Scale2x. A corner output takes the neighbour when the two edge neighbours
        // meeting at that corner are equal. A side's middle output also needs the diagonal at the
        // far end of that side to differ from E.
        if (b != h && d != f) {
            e0 = d == b ? d : e;
            e1 = (d == b && e != c) || (b == f && e != a) ? b : e;
            e2 = b == f ? f : e;
            e3 = (d == b && e != g) || (d == h && e != a) ? d : e;
            e5 = (b == f && e != i) || (h == f && e != c) ? f : e;
            e6 = d == h ? d : e;
            e7 = (d == h && e != i) || (h == f && e != g) ? h : e;
            e8 = h == f ? f : e;
        }
        store_pixel<O>(out0, 3 * x, write(e0));
        store_pixel<O>(out0, 3 * x + 1, write(e1));
        store_pixel<O>(out0, 3 * x + 2, write(e2));
        store_pixel<O>(out1, 3 * x, write(e3));
        store_pixel<O>(out1, 3 * x + 1, write(e));
        store_pixel<O>(out1, 3 * x + 2, write(e5));
        store_pixel<O>(out2, 3 * x, write(e6));
        store_pixel<O>(out2, 3 * x + 1, write(e7));
        store_pixel<O>(out2, 3 * x + 2, write(e8));
    }
}

// --- The aspect stretch -------------------------------------------------------------
//
// Scaled rows arrive one by one with their colours and dim colours; every run
// of five becomes six output rows, the four inner ones mixing two neighbours
// in steps of a fifth. Only rows inside the output height are written: a last
// run of m < 5 scaled rows gives its m complete rows, and the row its last
// scaled row would share with a missing sixth lies outside the picture.
class aspect_writer_t {
public:
    // Rows must arrive in order from row 0. The two arrays passed to the previous row() call must
    // still hold that row when the next call reads them through prev_colour_ and prev_dim_.
    aspect_writer_t(uint32_t* destination, size_t pitch, uint32_t width, uint32_t height)
        : destination_(destination), pitch_(pitch), width_(width), height_(height) {}

    void row(const uint32_t* colour, const uint32_t* dim) {
        // Example: input row 7 has part 2 and base 6, so it writes output row 8; input row 9 has
        // part 4 and writes rows 10 and 11. The first row has part 0, so the null previous
        // pointers are never read.
        const uint32_t part = index_ % 5;
        const uint32_t base = index_ / 5 * 6;
        const uint32_t* pc = prev_colour_;
        const uint32_t* pd = prev_dim_;
        // Writing L and D for the colour and dim colour of row n of a run, the six outputs are L0,
        // L1 - D1/2 + D0/2, L2 - D2 + D1, L2 - D2 + D3, L3 - D3/2 + D4/2 and L4. When a row is
        // repeated the terms cancel, and that row's own colour comes out.
        switch (part) {
        case 0: emit(base, [&](uint32_t x) { return colour[x]; }); break;
        case 1: emit(base + 1, [&](uint32_t x) { return (pd[x] >> 1) + colour[x] - (dim[x] >> 1); }); break;
        case 2: emit(base + 2, [&](uint32_t x) { return pd[x] + colour[x] - dim[x]; }); break;
        case 3: emit(base + 3, [&](uint32_t x) { return pc[x] - pd[x] + dim[x]; }); break;
        default:
            emit(base + 4, [&](uint32_t x) { return pc[x] - (pd[x] >> 1) + (dim[x] >> 1); });
            emit(base + 5, [&](uint32_t x) { return colour[x]; });
            break;
        }
        prev_colour_ = colour;
        prev_dim_ = dim;
        ++index_;
    }

private:
    template <typename F>
    void emit(uint32_t y, F value) {
        // Rows past the output height are dropped, which trims the last incomplete run.
        if (y >= height_) return;
        uint32_t* out = destination_ + size_t(y) * pitch_;
        for (uint32_t x = 0; x < width_; ++x) out[x] = value(x);
    }

    uint32_t* destination_;
    size_t pitch_;
    uint32_t width_;
    uint32_t height_;
    uint32_t index_ = 0;
    const uint32_t* prev_colour_ = nullptr;
    const uint32_t* prev_dim_ = nullptr;
};

} // namespace

// Mode values of 7 and above scale by 1.
uint32_t scale_factor(uint32_t mode) {
    static constexpr uint32_t factors[] = {1, 2, 2, 3, 3, 4, 4};
    return mode < 7 ? factors[mode] : 1;
}

// Example: a 320 x 200 frame at factor 2 with aspect gives 640 x 400, stretched to 400 * 6 / 5 =
// 480 rows. A 32-bit frame keeps its size whatever the mode, as convert draws it unscaled.
output_size_t frame_converter_t::output_size(const video_frame_t& frame, uint32_t mode, bool aspect) {
    output_size_t size{frame.width, frame.height};
    if (frame.depth == 32) return size;
    const uint32_t k = scale_factor(mode);
    size.width *= k;
    size.height *= k;
    if (aspect) size.height = size.height * 6 / 5;
    return size;
}

template <typename T>
const uint8_t* frame_converter_t::prepare_epx4(const video_frame_t& frame) {
    const uint32_t w = frame.width, h = frame.height;
    // Rows are 2w + 8 pixels and there are 2h + 8 of them, leaving 4 pixels and 4 rows of border
    // all round the doubled picture. Example: w = 320 and h = 200 with byte pixels give 648-byte
    // rows and 264,384 bytes.
    const size_t row_bytes = (2 * size_t(w) + 8) * sizeof(T);
    const size_t needed = row_bytes * 2 * (size_t(h) + 4);
    const uint32_t layout[3] = {w, h, uint32_t(sizeof(T))};
    // The buffer is rebuilt only when its size, width, height or pixel size changes. The border is
    // zeroed then and never written, so the second pass reads edge neighbours as value 0.
    if (epx4_buffer.size() != needed || !std::equal(layout, layout + 3, epx4_layout_)) {
        epx4_buffer.assign(needed, 0);
        std::copy(layout, layout + 3, epx4_layout_);
    }
    uint8_t* interior = epx4_buffer.data() + 4 * row_bytes + 4 * sizeof(T);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out0 = interior + size_t(2 * y) * row_bytes;
        scale2x_row<T>(frame.row_bytes(int(y) - 1), frame.row_bytes(int(y)), frame.row_bytes(int(y) + 1), w, out0,
                       out0 + row_bytes, to_value_t<T>{});
    }
    return interior;
}

template <typename T>
void frame_converter_t::convert_depth(const video_frame_t& frame, uint32_t mode, bool aspect, uint32_t* destination,
                                      size_t pitch) {
    const uint32_t w = frame.width, h = frame.height;
    const uint32_t k = scale_factor(mode);
    colours_t<T> colours{frame.lookup.data()};
    to_colour_t<T> to_colour{colours};
    // pitch counts 32-bit pixels, not bytes: row y starts at destination + y * pitch.
    auto dest_row = [&](size_t y) { return reinterpret_cast<uint8_t*>(destination + y * pitch); };
    const size_t epx4_row_bytes = (2 * size_t(w) + 8) * sizeof(T);

    if (!aspect) {
        switch (mode) {
        case scale_1x: case scale_2x: case scale_3x: case scale_4x:
            for (uint32_t y = 0; y < h; ++y) {
                uint32_t* first = destination + size_t(k) * y * pitch;
                plain_row<T>(frame.row_bytes(int(y)), w, k, reinterpret_cast<uint8_t*>(first), to_colour);
                // The scaled row is built once and copied into the k - 1 rows below it, w * k
                // pixels of 4 bytes each.
                for (uint32_t i = 1; i < k; ++i) std::memcpy(first + i * pitch, first, size_t(w) * k * 4);
            }
            break;
        case scale_epx2:
            for (uint32_t y = 0; y < h; ++y)
                scale2x_row<T>(frame.row_bytes(int(y) - 1), frame.row_bytes(int(y)), frame.row_bytes(int(y) + 1), w,
                               dest_row(2 * size_t(y)), dest_row(2 * size_t(y) + 1), to_colour);
            break;
        case scale_epx3:
            for (uint32_t y = 0; y < h; ++y)
                scale3x_row<T>(frame.row_bytes(int(y) - 1), frame.row_bytes(int(y)), frame.row_bytes(int(y) + 1), w,
                               dest_row(3 * size_t(y)), dest_row(3 * size_t(y) + 1), dest_row(3 * size_t(y) + 2),
                               to_colour);
            break;
        // Two Scale2x passes: first the frame into the buffer at twice the size, then each of the
        // buffer's 2h rows into two output rows, for four times the size.
        case scale_epx4: {
            const uint8_t* buffer = prepare_epx4<T>(frame);
            for (uint32_t r = 0; r < 2 * h; ++r) {
                const uint8_t* src = buffer + size_t(r) * epx4_row_bytes;
                scale2x_row<T>(src - epx4_row_bytes, src, src + epx4_row_bytes, 2 * w, dest_row(2 * size_t(r)),
                               dest_row(2 * size_t(r) + 1), to_colour);
            }
            break;
        }
        default: break;
        }
        return;
    }

    // 32-bit pictures skip this block; convert never asks them for the stretch.
    if constexpr (sizeof(T) <= 2) {
        const uint32_t scaled_width = w * k;
        const output_size_t size = output_size(frame, mode, true);
        // The writer gets the stretched size, so it drops any rows that fall beyond it.
        aspect_writer_t writer(destination, pitch, size.width, size.height);
        // Two slots of colour and dim colour rows, used in turn, so the
        // previous scaled row stays readable while the next is built.
        mix_rows_.resize(4 * size_t(scaled_width));
        uint32_t slot = 0;
        auto send = [&](const uint8_t* values) {
            uint32_t* colour = mix_rows_.data() + size_t(slot) * 2 * scaled_width;
            uint32_t* dim = colour + scaled_width;
            for (uint32_t x = 0; x < scaled_width; ++x) {
                const T v = at<T>(values, x);
                colour[x] = colours.colour(v);
                dim[x] = colours.dim(v);
            }
            writer.row(colour, dim);
            slot ^= 1;
        };
        const size_t value_row_bytes = size_t(scaled_width) * sizeof(T);
        value_rows_.resize(value_row_bytes * k);
        uint8_t* rows[4];
        for (uint32_t i = 0; i < k; ++i) rows[i] = value_rows_.data() + i * value_row_bytes;

        switch (mode) {
        case scale_1x: case scale_2x: case scale_3x: case scale_4x:
            for (uint32_t y = 0; y < h; ++y) {
                // Plain scaling builds one value row and hands the same colour row to the writer k
                // times. Because a row mixed with itself gives its own colour, rows blend only
                // where the source row changes.
                plain_row<T>(frame.row_bytes(int(y)), w, k, rows[0], to_value_t<T>{});
                // The k identical scaled rows share one colour row.
                uint32_t* colour = mix_rows_.data() + size_t(slot) * 2 * scaled_width;
                uint32_t* dim = colour + scaled_width;
                for (uint32_t x = 0; x < scaled_width; ++x) {
                    const T v = at<T>(rows[0], x);
                    colour[x] = colours.colour(v);
                    dim[x] = colours.dim(v);
                }
                for (uint32_t i = 0; i < k; ++i) writer.row(colour, dim);
                slot ^= 1;
            }
            break;
        case scale_epx2:
            for (uint32_t y = 0; y < h; ++y) {
                scale2x_row<T>(frame.row_bytes(int(y) - 1), frame.row_bytes(int(y)), frame.row_bytes(int(y) + 1), w,
                               rows[0], rows[1], to_value_t<T>{});
                send(rows[0]);
                send(rows[1]);
            }
            break;
        case scale_epx3:
            for (uint32_t y = 0; y < h; ++y) {
                scale3x_row<T>(frame.row_bytes(int(y) - 1), frame.row_bytes(int(y)), frame.row_bytes(int(y) + 1), w,
                               rows[0], rows[1], rows[2], to_value_t<T>{});
                send(rows[0]);
                send(rows[1]);
                send(rows[2]);
            }
            break;
        case scale_epx4: {
            const uint8_t* buffer = prepare_epx4<T>(frame);
            for (uint32_t r = 0; r < 2 * h; ++r) {
                const uint8_t* src = buffer + size_t(r) * epx4_row_bytes;
                scale2x_row<T>(src - epx4_row_bytes, src, src + epx4_row_bytes, 2 * w, rows[0], rows[1],
                               to_value_t<T>{});
                send(rows[0]);
                send(rows[1]);
            }
            break;
        }
        default: break;
        }
    }
}

void frame_converter_t::convert(const video_frame_t& frame, uint32_t mode, bool aspect, uint32_t* destination,
                                size_t pitch) {
    // A 32-bit frame is always copied unscaled and without the stretch, whatever mode and aspect
    // ask for. Depths other than 32 and 16 are read as one byte per value.
    if (frame.depth == 32) {
        convert_depth<uint32_t>(frame, scale_1x, false, destination, pitch);
    } else if (frame.depth == 16) {
        convert_depth<uint16_t>(frame, mode, aspect, destination, pitch);
    } else {
        convert_depth<uint8_t>(frame, mode, aspect, destination, pitch);
    }
}
