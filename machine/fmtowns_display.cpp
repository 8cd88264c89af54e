// The FM Towns display: two layers of the video RAM, each with its own screen
// mode, palette and start address, composed back to front into a 15-bit
// frame; and the retrace, which raises IRQ 11, asks for a frame after a
// change and samples the host mouse.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/fmtowns.h"
#include "machine/system.h"

namespace {

struct screen_mode_t {
    uint16_t width, height;
    uint8_t bits;
    uint16_t bytes_per_line;
};

// Screen modes 1-18.
constexpr screen_mode_t modes[18] = {
    {640, 400, 4, 320},   {640, 200, 4, 320},   {640, 480, 4, 512},   {640, 400, 4, 512},
    {256, 256, 16, 512},  {256, 256, 16, 512},  {256, 240, 16, 512},  {256, 240, 16, 512},
    {360, 240, 16, 1024}, {320, 240, 16, 1024}, {320, 240, 16, 1024}, {640, 480, 8, 1024},
    {640, 400, 8, 1024},  {720, 480, 8, 1024},  {320, 480, 16, 1024}, {320, 480, 16, 1024},
    {512, 480, 16, 1024}, {512, 480, 16, 1024},
};

// The top five bits of each channel of a 00RRGGBBh colour.
constexpr uint16_t to_15bit(uint32_t c) {
    return uint16_t(((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F));
}

// The video RAM's 16-bit pixels hold green above red; the frame wants red on top.
constexpr uint16_t direct_to_15bit(uint16_t w) {
    return uint16_t(((w >> 5) & 0x03E0) | ((w & 0x03E0) << 5) | (w & 0x001F));
}

// One layer line into a frame row. The pixel loops are specialised by pixel
// format, by whether each pixel covers two frame pixels and by whether
// transparency applies (front layer), so the loop body tests only that.
template <int bits, bool doubled, bool front>
void draw_line(uint16_t* row, const uint8_t* line, uint32_t width, const uint16_t* colours) {
    auto put = [&](uint32_t x, uint16_t colour) {
        if constexpr (doubled) {
            row[2 * x] = colour;
            row[2 * x + 1] = colour;
        } else {
            row[x] = colour;
        }
    };
    if constexpr (bits == 4) {
        for (uint32_t i = 0; i < width / 2; ++i) {
            const uint8_t b = line[i];
            const uint8_t lo = b & 0x0F, hi = b >> 4;
            if (!front || lo) put(2 * i, colours[lo]);
            if (!front || hi) put(2 * i + 1, colours[hi]);
        }
    } else if constexpr (bits == 8) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t b = line[x];
            if (!front || b) put(x, colours[b]);
        }
    } else {
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t w = uint16_t(line[2 * x] | line[2 * x + 1] << 8);
            if (!front || (w & 0x8000)) put(x, direct_to_15bit(w));
        }
    }
}

using draw_line_t = void (*)(uint16_t*, const uint8_t*, uint32_t, const uint16_t*);

template <int bits>
draw_line_t choose(bool doubled, bool front) {
    if (doubled) return front ? draw_line<bits, true, true> : draw_line<bits, true, false>;
    return front ? draw_line<bits, false, true> : draw_line<bits, false, false>;
}

draw_line_t choose_line(int bits, bool doubled, bool front) {
    switch (bits) {
    case 4: return choose<4>(doubled, front);
    case 8: return choose<8>(doubled, front);
    case 16: return choose<16>(doubled, front);
    default: return nullptr;
    }
}

// Copies `count` bytes of a line starting at byte `from` of the line, wrapping
// inside the line, and at the end of the video RAM.
void gather(uint8_t* out, const std::vector<uint8_t>& vram, uint32_t line_start, uint32_t bytes_per_line,
            uint32_t from, uint32_t count) {
    constexpr uint32_t mask = fmtowns_t::vram_size - 1;
    uint32_t position = from % bytes_per_line;
    while (count) {
        // The longest run that neither leaves the line nor the video RAM.
        const uint32_t address = (line_start + position) & mask;
        const uint32_t run = std::min({count, bytes_per_line - position, fmtowns_t::vram_size - address});
        std::memcpy(out, vram.data() + address, run);
        out += run;
        count -= run;
        position = (position + run) % bytes_per_line;
    }
}

} // namespace

void fmtowns_t::set_layer_mode(int layer, uint8_t mode) {
    fmtowns_layer_t& l = layers[layer & 1];
    l.mode = mode;
    if (mode >= 1 && mode <= 18) {
        const screen_mode_t& m = modes[mode - 1];
        l.width = m.width;
        l.height = m.height;
        l.bits_per_pixel = m.bits;
        l.bytes_per_line = m.bytes_per_line;
    }
    display_dirty = 1;
}

bool fmtowns_t::render(video_frame_t& frame) {
    if (!display_dirty) return false;
    display_dirty = 0;

    // Back layer first. A layer whose mode never gave it a size (or a bad
    // pixel format) is not drawn.
    int list[2];
    int count = 0;
    for (int i = 0; i < 2; ++i) {
        const int c = (layer_priority ^ i ^ 1) & 1;
        const fmtowns_layer_t& l = layers[c];
        if (!(layer_enable & (1u << c))) continue;
        if (!l.width || !l.height || !l.bytes_per_line) continue;
        if (l.bits_per_pixel != 4 && l.bits_per_pixel != 8 && l.bits_per_pixel != 16) continue;
        list[count++] = c;
    }
    const uint16_t width = std::max({uint16_t(320), layers[0].width, layers[1].width});
    const uint16_t height = std::max({uint16_t(240), layers[0].height, layers[1].height});
    frame.set_format(width, height, 15);
    if (count == 0) {
        for (int y = 0; y < height; ++y)
            std::memset(frame.row_pointer(y), 0, size_t(width) * 2);
        return true;
    }

    std::vector<uint8_t> line;
    for (int k = 0; k < count; ++k) {
        const int c = list[k];
        const fmtowns_layer_t& l = layers[c];
        uint16_t colours[256] = {};
        if (l.bits_per_pixel <= 8) {
            for (uint32_t i = 0; i < (1u << l.bits_per_pixel); ++i)
                colours[i] = to_15bit(l.palette[i]);
        }
        const uint32_t h_factor = width / l.width;
        const uint32_t v_factor = height / l.height;
        const bool doubled = h_factor != 1;
        const draw_line_t draw = choose_line(l.bits_per_pixel, doubled, k == 1);
        const uint32_t start = 4u * crtc[c == 0 ? 17 : 21];
        const uint32_t line_bytes = l.bits_per_pixel == 4 ? l.width / 2u : l.width * (l.bits_per_pixel / 8u);
        line.resize(line_bytes);
        const uint32_t base = uint32_t(c) * layer_size;
        for (uint32_t y = 0; y < l.height; ++y) {
            gather(line.data(), vram, base + y * l.bytes_per_line, l.bytes_per_line, start, line_bytes);
            for (uint32_t r = 0; r < v_factor; ++r)
                draw(frame.row_pointer(int(y * v_factor + r)), line.data(), l.width, colours);
        }
    }
    return true;
}

void fmtowns_t::retrace(bool begin) {
    if (!begin) return;
    machine.pic->set_irq_line(retrace_irq, true);
    machine.pic->set_irq_line(retrace_irq, false);
    if (display_dirty) output.request_frame(true);
    host_mouse_state_t state;
    machine.host->get_mouse(state, false);
    mouse_buttons = uint8_t(state.buttons);
    mouse_x = uint16_t(std::floor(float(mouse_area_width) * state.x + 0.5f));
    mouse_y = uint16_t(std::floor(float(mouse_area_height) * state.y + 0.5f));
}
