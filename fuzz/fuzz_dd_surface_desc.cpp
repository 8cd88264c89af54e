// Surface descriptors as a guest hands them to CreateSurface: every field,
// in any display mode. A descriptor that is taken must describe a block
// the surface really has - its pitch covers its width, the block holds its
// rows, its format is one the blits, the composition and the texture
// conversion read within a row - and so must every mipmap level made from
// it. The pixel work then runs on blocks of exactly that size (ASan sees a
// stray byte): fills, stretches and BltFast copies with rectangles from the
// input, and the texture conversion.
//
// Input: the display mode (one byte: index into the device's modes), the
// guest's descriptor (124 bytes; missing bytes read as 0), then rectangles
// and positions for the blits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "input_reader.h"
#include "windows/directx/dd_pixels.h"
#include "windows/directx/dd_surface.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint32_t field(const std::array<uint8_t, windows::ddsd::size>& d, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, d.data() + offset, 4);
    return v;
}

struct reader_t : fuzz_input::reader_t {
    windows::dd_rect_t rect() {
        const uint8_t kind = byte();
        if (kind & 1) return {int32_t(word()), int32_t(word()), int32_t(word()), int32_t(word())};
        return {int32_t(byte()) - 16, int32_t(byte()) - 16, int32_t(byte()) - 16, int32_t(byte()) - 16};
    }
};

// A surface of descriptor `d` on a heap block of exactly its size, checked.
struct block_t {
    std::vector<uint8_t> bytes;
    windows::dd_pixels_t view;
    uint32_t alpha = 0, red = 0, green = 0, blue = 0;

    explicit block_t(const std::array<uint8_t, windows::ddsd::size>& d) {
        const uint32_t width = field(d, windows::ddsd::width), height = field(d, windows::ddsd::height);
        const uint32_t pitch = field(d, windows::ddsd::pitch), bits = field(d, windows::ddsd::pf_bits);
        check(width >= 1 && width <= 1024 && height >= 1 && height <= 768);
        check(bits == 8 || bits == 16 || bits == 24 || bits == 32);
        check(pitch == width * bits / 8);
        bytes.assign(size_t(pitch) * height, 0x5A);
        view = {bytes.data(), bytes.size(), pitch, width, height, bits};
        check(view.fits());
        alpha = field(d, windows::ddsd::pf_alpha);
        red = field(d, windows::ddsd::pf_red);
        green = field(d, windows::ddsd::pf_green);
        blue = field(d, windows::ddsd::pf_blue);
        // Colour masks lie inside the pixel (a z-buffer's fields there are
        // depth and stencil masks, never a texture format's wider ones).
        const bool zbuffer = field(d, windows::ddsd::pf_flags) & windows::ddpf::zbuffer;
        if (bits < 32 && !zbuffer)
            for (const uint32_t mask : {alpha, red, green, blue})
                check((mask >> bits) == 0);
        if (zbuffer) check(bits == 16);
    }
};

void exercise(block_t& s, reader_t& in) {
    windows::fill_pixels(s.view, in.rect(), in.word());
    block_t copy = s;
    copy.view.pixels = copy.bytes.data();
    const windows::dd_rect_t d = in.rect(), r = in.rect();
    windows::stretch_pixels(s.view, copy.view, d, r, in.byte() & 1, in.word());
    windows::stretch_pixels(s.view, s.view, in.rect(), in.rect(), false, 0);
    windows::copy_pixels(s.view, in.word() % 2048, in.word() % 2048, copy.view, in.rect());
    const windows::texture_format_t format =
        windows::texture_format(s.view.bits, s.alpha, s.red, s.green, s.blue);
    const uint32_t stride = windows::texel_stride_log2_for(s.view.width);
    std::vector<uint32_t> texels(size_t(s.view.height) << stride);
    windows::convert_texels(s.view, format, texels.data(), stride);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in{{data, size}};
    // The device's display modes, and one outside them.
    static constexpr windows::display_mode_t modes[] = {
        {320, 200, 8, 60},   {320, 240, 8, 60},  {400, 300, 32, 60},  {400, 300, 16, 60},
        {640, 480, 8, 60},   {640, 480, 16, 60}, {640, 480, 32, 60},  {800, 600, 16, 60},
        {1024, 768, 32, 60}, {1024, 768, 8, 60}, {1280, 1024, 24, 60}};
    const windows::display_mode_t mode = modes[in.byte() % std::size(modes)];
    std::array<uint8_t, windows::ddsd::size> guest{};
    for (uint8_t& b : guest)
        b = in.byte();
    std::array<uint8_t, windows::ddsd::size> made{};
    if (windows::describe_new_surface(guest, mode, made) != 0) return 0;
    block_t top(made);
    exercise(top, in);
    const auto levels = windows::mipmap_descriptors(guest, made);
    check(levels.size() <= 10);
    for (const auto& level : levels) {
        block_t s(level);
        check(s.view.bits == top.view.bits);
        exercise(s, in);
    }
    return 0;
}
