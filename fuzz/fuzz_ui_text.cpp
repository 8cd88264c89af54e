// Overlay text elements over arbitrary text: markup, line breaking in every
// fitting mode, drawing with borders, and link hit tests. The first bytes
// pick the element's settings; the rest is the text.
#include <cstddef>
#include <cstdint>

#include "frontend/ui/text_element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    ui_text_element_t text;
    text.fit = data[0] % 3;
    text.halign = (data[0] >> 2) % 3;
    text.valign = (data[0] >> 4) % 3;
    text.plain_underscores = data[0] & 0x40;
    text.top_corners_only = data[0] & 0x80;
    text.width = data[1] % 2 ? 0 : data[1] * 3;
    text.height = data[2] % 2 ? 0 : data[2];
    text.scale = 0.25f + (data[3] % 16) * 0.25f;
    text.letter_spacing = int8_t(data[4]) % 8;
    text.line_spacing = int8_t(data[4]) / 16;
    text.border_width = data[5] % 24;
    text.border_color = text.border_width ? 0xFFFFFFFF : 0;
    text.corner_radius = data[5] / 8;
    text.background = 0x80000000;
    text.set_text(qel::string_t(reinterpret_cast<const char*>(data + 6), size - 6));
    text.render();
    for (int32_t x = -3; x < text.width + 3; x += 7)
        text.hit_test(x, text.height / 2);
    text.highlighted = true;
    text.wrap_width = text.width / 2;
    text.layout();
    text.render();
    return 0;
}
