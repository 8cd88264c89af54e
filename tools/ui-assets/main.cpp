// Makes the overlay's built-in font data and its small UI pictures.
//
//   ui-assets FONT.ttf OUT_FONT_CPP OUT_PNG_FOLDER
//
// The font table is rasterised from a TrueType font with FreeType: every glyph
// becomes a 44-row cell of 7-bit coverage, run-length encoded row by row, and
// the result is written as a C++ source file for the frontend library. The
// few glyphs that no text font has (radio rings, the box outline) and the
// pictures (logo, volume gauges, backdrop, highlight, program icon, new-game
// badge) are drawn here, with 4 x 4 supersampling for
// their edges. Run it through scripts/make_ui_assets.sh; the outputs are kept
// in the repository so that a build needs neither FreeType nor the font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int cell_height = 44;
constexpr int pixel_size = 28; // em size: digits come out 18 pixels wide
constexpr int baseline = 33;   // row of the baseline inside the cell

struct glyph_out_t {
    int code_point = 0;
    int advance = 0;
    int bitmap_width = 0;
    int x_offset = 0;
    int kind = 10;
    std::vector<uint8_t> coverage; // bitmap_width x cell_height, 0..255
};

// The repertoire in table order, after '?' which comes first.
std::vector<int> repertoire() {
    std::vector<int> codes;
    codes.push_back('?');
    for (int c = 0x20; c <= 0x7E; c++)
        if (c != '?') codes.push_back(c);
    for (int c = 0xA0; c <= 0xFF; c++)
        codes.push_back(c);
    const int rest[] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2261, 0x2610, 0x2611,
                        0x2190, 0x2191, 0x2192, 0x2193, 0x2026, 0x20AC, 0x201A, 0x0192, 0x2020, 0x2021,
                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2022, 0x02DC, 0x2122, 0x0161,
                        0x203A, 0x0153, 0x017E, 0x0178, 0x2318, 0x21E7, 0x2325, 0x2303, 0x21A9, 0x232B,
                        0xE000, 0xE001, 0x0001, 0x0002};
    codes.insert(codes.end(), std::begin(rest), std::end(rest));
    return codes;
}

bool is_key_symbol(int c) {
    return c == 0x2318 || c == 0x21E7 || c == 0x2325 || c == 0x2303 || c == 0x21A9 || c == 0x232B;
}

// Coverage of a shape given by an inside test, 4 x 4 samples per pixel.
std::vector<uint8_t> draw_shape(int width, int height, const std::function<bool(double, double)>& inside) {
    std::vector<uint8_t> out(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            out[size_t(y) * width + x] = uint8_t(std::min(255, hits * 16));
        }
    return out;
}

glyph_out_t drawn_glyph(int c) {
    glyph_out_t g;
    g.code_point = c;
    if (c == 0xE000 || c == 0xE001) {
        // A ring 26 pixels across, centred on the middle of the lower-case
        // letters; the "on" ring has a dot in it.
        g.advance = 44;
        g.bitmap_width = 26;
        g.x_offset = 9;
        const double cx = 13, cy = baseline - 10, outer = 12.5, inner = 10.0, dot = 6.0;
        const bool on = c == 0xE001;
        g.coverage = draw_shape(26, cell_height, [&](double x, double y) {
            double d = std::hypot(x - cx, y - cy);
            return (d <= outer && d >= inner) || (on && d <= dot);
        });
    } else if (c == 0x0001) {
        // A tall narrow box outline.
        g.advance = 24;
        g.bitmap_width = 16;
        g.x_offset = 4;
        g.coverage = draw_shape(16, cell_height, [](double x, double y) {
            bool outer = x >= 1 && x < 15 && y >= 6 && y < 40;
            bool inner = x >= 3 && x < 13 && y >= 8 && y < 38;
            return outer && !inner;
        });
    } else { // U+0002: room without a picture
        g.advance = 24;
        g.bitmap_width = 0;
    }
    return g;
}

glyph_out_t font_glyph(FT_Face face, int c) {
    glyph_out_t g;
    g.code_point = c;
    g.kind = is_key_symbol(c) ? 9 : 10;
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
    if (!index) {
        std::fprintf(stderr, "ui-assets: the font has no glyph for U+%04X\n", c);
        std::exit(1);
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
        std::fprintf(stderr, "ui-assets: cannot render U+%04X\n", c);
        std::exit(1);
    }
    FT_GlyphSlot slot = face->glyph;
    g.advance = int((slot->advance.x + 32) >> 6);
    const FT_Bitmap& bm = slot->bitmap;
    g.bitmap_width = int(bm.width);
    g.x_offset = slot->bitmap_left;
    g.coverage.assign(size_t(g.bitmap_width) * cell_height, 0);
    for (unsigned r = 0; r < bm.rows; r++) {
        int row = baseline - slot->bitmap_top + int(r);
        if (row < 0 || row >= cell_height) continue;
        for (unsigned x = 0; x < bm.width; x++)
            g.coverage[size_t(row) * g.bitmap_width + x] = bm.buffer[r * bm.pitch + x];
    }
    return g;
}

// One row at a time; a run never crosses into the next row. A run byte holds
// 7 bits of coverage; bit 7 says a length byte follows.
void encode(const glyph_out_t& g, std::vector<uint8_t>& out) {
    for (int row = 0; row < cell_height; row++) {
        int x = 0;
        while (x < g.bitmap_width) {
            uint8_t level = g.coverage[size_t(row) * g.bitmap_width + x] >> 1;
            int run = 1;
            while (x + run < g.bitmap_width && run < 255 &&
                   (g.coverage[size_t(row) * g.bitmap_width + x + run] >> 1) == level)
                run++;
            if (run == 1) {
                out.push_back(level);
            } else {
                out.push_back(uint8_t(level | 0x80));
                out.push_back(uint8_t(run));
            }
            x += run;
        }
    }
}

void write_font_source(const std::vector<glyph_out_t>& glyphs, const char* path) {
    std::vector<uint8_t> data;
    std::vector<size_t> offsets;
    for (const auto& g : glyphs) {
        offsets.push_back(data.size());
        encode(g, data);
    }
    FILE* f = std::fopen(path, "w");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::fprintf(f, "// Generated by tools/ui-assets (scripts/make_ui_assets.sh) from DejaVu Sans\n"
                    "// (fonts-dejavu-core, Bitstream Vera licence) at %d pixels per em; the\n"
                    "// radio rings and the box outline are drawn by the generator. Do not edit.\n"
                    "#include \"frontend/ui/font.h\"\n\n",
                 pixel_size);
    std::fprintf(f, "const ui_glyph_t ui_font_glyphs[ui_font_glyph_count + 2] = {\n");
    std::fprintf(f, "    {999999, %d, 0, 0, 0, 0, 0},\n", cell_height);
    for (size_t i = 0; i < glyphs.size(); i++) {
        const auto& g = glyphs[i];
        std::fprintf(f, "    {0x%04X, %d, %d, %d, %d, %d, %zu},\n", g.code_point, g.advance, g.bitmap_width,
                     cell_height, g.x_offset, g.kind, offsets[i]);
    }
    std::fprintf(f, "    {0, 0, 0, 0, 0, 0, %zu},\n};\n\n", data.size());
    std::fprintf(f, "const size_t ui_font_bitmaps_size = %zu;\n\n", data.size());
    std::fprintf(f, "const uint8_t ui_font_bitmaps[%zu] = {\n", data.size());
    for (size_t i = 0; i < data.size(); i++) {
        if (i % 16 == 0) std::fprintf(f, "    ");
        std::fprintf(f, "0x%02x,%s", data[i], (i % 16 == 15 || i + 1 == data.size()) ? "\n" : " ");
    }
    std::fprintf(f, "};\n");
    std::fclose(f);
    std::printf("ui-assets: %zu glyphs, %zu bytes of runs\n", glyphs.size(), data.size());
}

// --- Pictures -------------------------------------------------------------------

struct picture_t {
    int width, height;
    std::vector<uint32_t> argb;
    picture_t(int w, int h) : width(w), height(h), argb(size_t(w) * h, 0) {}
    // Paints colour over the picture where the shape covers it (source over).
    void paint(const std::function<bool(double, double)>& inside, uint32_t colour) {
        auto cover = draw_shape(width, height, inside);
        for (size_t i = 0; i < argb.size(); i++) {
            double a = cover[i] / 255.0 * ((colour >> 24) / 255.0);
            if (a <= 0) continue;
            uint32_t d = argb[i];
            double da = (d >> 24) / 255.0;
            double oa = a + da * (1 - a);
            auto mix = [&](int shift) {
                double s = (colour >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                return uint32_t(std::lround((s * a + t * da * (1 - a)) / oa)) << shift;
            };
            argb[i] = (uint32_t(std::lround(oa * 255)) << 24) | mix(16) | mix(8) | mix(0);
        }
    }
};

void write_png(const picture_t& p, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "ui-assets: libpng failed on %s\n", path.c_str());
        std::exit(1);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(p.width) * 4);
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            uint32_t v = p.argb[size_t(y) * p.width + x];
            row[x * 4 + 0] = uint8_t(v >> 16);
            row[x * 4 + 1] = uint8_t(v >> 8);
            row[x * 4 + 2] = uint8_t(v);
            row[x * 4 + 3] = uint8_t(v >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool in_rounded_rect(double x, double y, double x0, double y0, double x1, double y1, double r) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return std::hypot(x - cx, y - cy) <= r;
}

// The volume gauge for level n of 10: ten bars rising left to right, the
// first n lit.
picture_t volume_picture(int level) {
    picture_t p(150, 36);
    for (int bar = 0; bar < 10; bar++) {
        double x0 = 2 + bar * 14.6, x1 = x0 + 10;
        double y0 = 32 - (bar + 1) * 2.9, y1 = 34;
        uint32_t colour = bar < level ? 0xFF3FD06Au : 0x70FFFFFFu;
        p.paint([=](double x, double y) { return in_rounded_rect(x, y, x0, y0, x1, y1, 2.0); }, colour);
    }
    return p;
}

// The product mark: a rounded badge with a stylised play triangle over a
// diagonal stripe, then the name set in the bold face.
picture_t logo_picture(FT_Face bold) {
    picture_t p(200, 44);
    p.paint([](double x, double y) { return in_rounded_rect(x, y, 2, 4, 38, 40, 8); }, 0xFF2A5BD7u);
    p.paint([](double x, double y) { return x + y > 48 && x + y < 56 && y > 4 && y < 40 && x > 2 && x < 38; },
            0x60FFFFFFu);
    p.paint(
        [](double x, double y) {
            // Triangle pointing right: (14,12) (14,32) (29,22).
            return x >= 14 && (y - 12) >= (x - 14) * (10.0 / 15) && (32 - y) >= (x - 14) * (10.0 / 15);
        },
        0xFFFFFFFFu);
    FT_Set_Pixel_Sizes(bold, 0, 26);
    std::vector<uint8_t> text(size_t(p.width) * p.height, 0);
    int pen = 46;
    for (char ch : std::string("BRANOX")) {
        FT_Load_Char(bold, FT_ULong(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
        FT_GlyphSlot s = bold->glyph;
        for (unsigned r = 0; r < s->bitmap.rows; r++)
            for (unsigned c = 0; c < s->bitmap.width; c++) {
                int x = pen + s->bitmap_left + int(c), y = 32 - s->bitmap_top + int(r);
                if (x >= 0 && x < p.width && y >= 0 && y < p.height)
                    text[size_t(y) * p.width + x] =
                        std::max(text[size_t(y) * p.width + x], s->bitmap.buffer[r * s->bitmap.pitch + c]);
            }
        pen += int((s->advance.x + 32) >> 6) + 1;
    }
    for (size_t i = 0; i < text.size(); i++)
        if (text[i]) {
            uint32_t a = text[i];
            uint32_t d = p.argb[i];
            // The text sits on transparent ground: take its coverage as alpha.
            p.argb[i] = std::max(d >> 24, a) << 24 | 0xF2F4F8u;
        }
    return p;
}

// Text in the bold face laid over a picture, white, starting at pen x with
// the baseline at row `base`.
void paint_text(picture_t& p, FT_Face face, int size, const char* text, int pen, int base, uint32_t rgb) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    std::vector<uint8_t> cover(size_t(p.width) * p.height, 0);
    for (const char* c = text; *c; c++) {
        FT_Load_Char(face, FT_ULong(uint8_t(*c)), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
        FT_GlyphSlot s = face->glyph;
        for (unsigned r = 0; r < s->bitmap.rows; r++)
            for (unsigned col = 0; col < s->bitmap.width; col++) {
                int x = pen + s->bitmap_left + int(col), y = base - s->bitmap_top + int(r);
                if (x >= 0 && x < p.width && y >= 0 && y < p.height)
                    cover[size_t(y) * p.width + x] =
                        std::max(cover[size_t(y) * p.width + x], s->bitmap.buffer[r * s->bitmap.pitch + col]);
            }
        pen += int((s->advance.x + 32) >> 6);
    }
    for (size_t i = 0; i < cover.size(); i++) {
        if (!cover[i]) continue;
        double a = cover[i] / 255.0;
        uint32_t d = p.argb[i];
        uint32_t out = std::max<uint32_t>(d >> 24, cover[i]) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            double t = (d >> shift) & 0xFF, sc = (rgb >> shift) & 0xFF;
            out |= uint32_t(std::lround(sc * a + t * (1 - a))) << shift;
        }
        p.argb[i] = out;
    }
}

// Width of a text in a face at a size, in pixels.
int text_width(FT_Face face, int size, const char* text) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    int w = 0;
    for (const char* c = text; *c; c++) {
        FT_Load_Char(face, FT_ULong(uint8_t(*c)), FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT);
        w += int((face->glyph->advance.x + 32) >> 6);
    }
    return w;
}

// The game manager's backdrop: a deep blue fall from top to bottom with a
// soft light behind the upper middle, where the icons sit.
picture_t background_picture() {
    picture_t p(1280, 960);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            double fall = double(y) / (p.height - 1);
            double glow = std::exp(-(std::pow((x - 640) / 520.0, 2) + std::pow((y - 330) / 300.0, 2)));
            // Quantised to steps of 1 so that rows stay smooth; a little
            // ordered dither keeps wide areas from banding.
            double dither = (((x & 1) ^ (y & 1)) ? 0.25 : -0.25);
            auto channel = [&](double top, double bottom, double lift) {
                double v = top + (bottom - top) * fall + lift * glow + dither;
                return uint32_t(std::clamp(std::lround(v), 0L, 255L));
            };
            p.argb[size_t(y) * p.width + x] =
                0xFF000000u | channel(18, 6, 30) << 16 | channel(34, 12, 42) << 8 | channel(72, 28, 70);
        }
    return p;
}

// The highlight: a soft round glow, brightest in the middle. It is stretched
// behind the selected icon and, faded, behind the info text.
picture_t highlight_picture() {
    picture_t p(384, 384);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            double d = std::hypot(x + 0.5 - 192, y + 0.5 - 192) / 192;
            double a = d >= 1 ? 0 : std::pow(1 - d * d, 2);
            p.argb[size_t(y) * p.width + x] = uint32_t(std::lround(a * 200)) << 24 | 0x9CC8FFu;
        }
    return p;
}

// The program's own icon: the mark of the logo at 256 pixels.
picture_t icon_picture() {
    picture_t p(256, 256);
    auto rr = [](double x0, double y0, double x1, double y1, double r) {
        return [=](double x, double y) { return in_rounded_rect(x, y, x0, y0, x1, y1, r); };
    };
    p.paint(rr(16, 24, 240, 248, 48), 0x60000000u); // shadow
    p.paint(rr(16, 12, 240, 236, 48), 0xFF2A5BD7u);
    p.paint([](double x, double y) { return x + y > 300 && x + y < 348 && in_rounded_rect(x, y, 16, 12, 240, 236, 48); },
            0x50FFFFFFu);
    p.paint(
        [](double x, double y) {
            // Triangle pointing right: (92, 64) (92, 184) (182, 124).
            return x >= 92 && (y - 64) >= (x - 92) * (60.0 / 90) && (184 - y) >= (x - 92) * (60.0 / 90);
        },
        0xFFFFFFFFu);
    return p;
}

// The "new game" badge put on a game's icon: a warm label reading NEW.
picture_t new_badge_picture(FT_Face bold) {
    picture_t p(112, 52);
    p.paint([](double x, double y) { return in_rounded_rect(x, y, 3, 5, 109, 51, 14); }, 0x70000000u);
    p.paint([](double x, double y) { return in_rounded_rect(x, y, 2, 2, 108, 48, 14); }, 0xFFE8502Eu);
    p.paint([](double x, double y) {
        return in_rounded_rect(x, y, 2, 2, 108, 48, 14) && !in_rounded_rect(x, y, 5, 5, 105, 45, 11);
    }, 0xFFFFD9A0u);
    const int w = text_width(bold, 26, "NEW");
    paint_text(p, bold, 26, "NEW", (112 - w) / 2, 35, 0xFFFFFF);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ui-assets FONT.ttf OUT_FONT_CPP OUT_PNG_FOLDER\n");
        return 2;
    }
    FT_Library library;
    FT_Face face, bold;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        std::fprintf(stderr, "ui-assets: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string bold_path = argv[1];
    auto dot = bold_path.rfind(".ttf");
    bold_path.insert(dot == std::string::npos ? bold_path.size() : dot, "-Bold");
    if (FT_New_Face(library, bold_path.c_str(), 0, &bold)) bold = face;
    FT_Set_Pixel_Sizes(face, 0, pixel_size);

    std::vector<glyph_out_t> glyphs;
    for (int c : repertoire())
        glyphs.push_back(c >= 0xE000 || c < 0x20 ? drawn_glyph(c) : font_glyph(face, c));
    write_font_source(glyphs, argv[2]);

    std::string folder = argv[3];
    write_png(logo_picture(bold), folder + "/branox_logo.png");
    for (int n = 0; n <= 10; n++)
        write_png(volume_picture(n), folder + "/volume" + std::to_string(n) + ".png");
    write_png(background_picture(), folder + "/background.png");
    write_png(highlight_picture(), folder + "/hilight.png");
    write_png(icon_picture(), folder + "/branox_icon.png");
    write_png(new_badge_picture(bold), folder + "/new_badge.png");
    return 0;
}
