// Builds the C++ include that holds the pictures of the built-in system
// module: its icons as Windows icon images and the system cursors' masks,
// from text pictures.
//
//   system-pictures OUTPUT PICTURE...
//
// A picture file holds one square picture, one character per pixel, one row
// per line, top row first. Lines starting with '#' are comments. A file whose
// name ends in ".icon.txt" is an icon of 16 or 32 pixels; ".cursor.txt" is a
// cursor of 32 pixels.
//
// Icon characters name a colour of the 16-colour palette or transparency:
//   .  transparent          K black      r maroon    g green    o olive
//   n  navy     p purple    t teal       s silver    d grey     R red
//   G  lime     Y yellow    B blue       M fuchsia   C aqua     W white
// Cursor characters:
//   .  transparent   K black   W white   ~ inverts the screen
//
// For an icon NAME the include defines NAME_icon16, the 4-bit image, and for
// a 32-pixel icon also NAME_icon2, the same picture in black and white (light
// colours white, dark ones black). Each is a complete icon resource image:
// a 40-byte BITMAPINFOHEADER with the height doubled, the colour table, the
// colour (XOR) rows and the 1-bit AND rows, both bottom row first and padded
// to 32 bits. For a cursor NAME it defines NAME_cursor: 32 rows of the AND
// mask, then 32 rows of the XOR mask, 4 bytes each, top row first, most
// significant bit leftmost.
//
// Any fault is reported as FILE:LINE: message and no output is written.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct failure_t {
    std::string message;
};

// The 16 colours of the VGA display driver, as 0xRRGGBB.
constexpr std::array<uint32_t, 16> palette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr std::string_view icon_letters = "KrgonptsdRGYBMCW";

struct picture_t {
    std::string name;
    std::vector<std::string> rows;
};

picture_t read_picture(const std::filesystem::path& path, std::string_view suffix) {
    std::ifstream in(path);
    if (!in) throw failure_t{path.string() + ": cannot be read"};
    picture_t picture;
    std::string file_name = path.filename().string();
    picture.name = file_name.substr(0, file_name.size() - suffix.size());
    for (char c : picture.name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw failure_t{path.string() + ": the name must be letters, digits and '_'"};
    std::string line;
    unsigned line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '#') continue;
        if (!picture.rows.empty() && line.size() != picture.rows.front().size())
            throw failure_t{path.string() + ":" + std::to_string(line_number) + ": row of " +
                            std::to_string(line.size()) + " pixels, the first has " +
                            std::to_string(picture.rows.front().size())};
        picture.rows.push_back(line);
    }
    const size_t size = picture.rows.size();
    if (size == 0 || picture.rows.front().size() != size)
        throw failure_t{path.string() + ": the picture must be square"};
    return picture;
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

uint32_t stride(uint32_t width, uint32_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// An icon resource image of `size` pixels at `bits` (1 or 4) per pixel from
// colour indexes (-1: transparent).
std::vector<uint8_t> icon_image(const std::vector<std::vector<int>>& pixels, uint32_t bits,
                                const std::vector<uint32_t>& colours) {
    const uint32_t size = uint32_t(pixels.size());
    const uint32_t colour_stride = stride(size, bits), mask_stride = stride(size, 1);
    std::vector<uint8_t> out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);
    put32(out, (colour_stride + mask_stride) * size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (uint32_t rgb : colours) {
        out.push_back(uint8_t(rgb));
        out.push_back(uint8_t(rgb >> 8));
        out.push_back(uint8_t(rgb >> 16));
        out.push_back(0);
    }
    for (uint32_t y = size; y-- > 0;) {
        std::vector<uint8_t> row(colour_stride, 0);
        for (uint32_t x = 0; x < size; ++x) {
            // Transparent pixels carry index 0 (black), which the AND bit
            // turns into "leave the screen alone".
            const uint32_t index = pixels[y][x] < 0 ? 0 : uint32_t(pixels[y][x]);
            const uint32_t bit = x * bits;
            row[bit / 8] |= uint8_t(index << (8 - bits - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (uint32_t y = size; y-- > 0;) {
        std::vector<uint8_t> row(mask_stride, 0);
        for (uint32_t x = 0; x < size; ++x)
            if (pixels[y][x] < 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool light(uint32_t rgb) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return 299 * r + 587 * g + 114 * b > 128 * 1000;
}

void write_array(std::ostringstream& out, const std::string& name, const std::vector<uint8_t>& bytes) {
    out << "inline constexpr std::array<uint8_t, " << bytes.size() << "> " << name << " = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        char text[8];
        std::snprintf(text, sizeof text, " 0x%02X,", bytes[i]);
        out << text;
    }
    out << "\n};\n\n";
}

void convert_icon(std::ostringstream& out, const std::filesystem::path& path) {
    const picture_t picture = read_picture(path, ".icon.txt");
    const size_t size = picture.rows.size();
    if (size != 16 && size != 32) throw failure_t{path.string() + ": an icon is 16 or 32 pixels square"};
    std::vector<std::vector<int>> colour(size, std::vector<int>(size)), mono = colour;
    for (size_t y = 0; y < size; ++y) {
        for (size_t x = 0; x < size; ++x) {
            const char c = picture.rows[y][x];
            if (c == '.') {
                colour[y][x] = mono[y][x] = -1;
                continue;
            }
            const size_t index = icon_letters.find(c);
            if (index == std::string_view::npos)
                throw failure_t{path.string() + ": unknown colour letter '" + std::string(1, c) +
                                "' in row " + std::to_string(y)};
            colour[y][x] = int(index);
            mono[y][x] = light(palette[index]) ? 1 : 0;
        }
    }
    write_array(out, picture.name + "_icon16", icon_image(colour, 4, {palette.begin(), palette.end()}));
    if (size == 32) write_array(out, picture.name + "_icon2", icon_image(mono, 1, {0x000000, 0xFFFFFF}));
}

void convert_cursor(std::ostringstream& out, const std::filesystem::path& path) {
    const picture_t picture = read_picture(path, ".cursor.txt");
    if (picture.rows.size() != 32) throw failure_t{path.string() + ": a cursor is 32 pixels square"};
    std::vector<uint8_t> masks(256, 0);
    for (size_t y = 0; y < 32; ++y) {
        for (size_t x = 0; x < 32; ++x) {
            bool and_bit = false, xor_bit = false;
            switch (picture.rows[y][x]) {
            case '.': and_bit = true; break;
            case 'K': break;
            case 'W': xor_bit = true; break;
            case '~': and_bit = xor_bit = true; break;
            default:
                throw failure_t{path.string() + ": unknown cursor letter '" +
                                std::string(1, picture.rows[y][x]) + "' in row " + std::to_string(y)};
            }
            const uint8_t bit = uint8_t(0x80 >> (x % 8));
            if (and_bit) masks[y * 4 + x / 8] |= bit;
            if (xor_bit) masks[128 + y * 4 + x / 8] |= bit;
        }
    }
    write_array(out, picture.name + "_cursor", masks);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: system-pictures OUTPUT PICTURE...\n");
        return 2;
    }
    try {
        std::ostringstream out;
        out << "// Generated by tools/system-pictures from the text pictures; do not edit.\n\n";
        for (int i = 2; i < argc; ++i) {
            const std::filesystem::path path = argv[i];
            const std::string name = path.filename().string();
            if (ends_with(name, ".icon.txt"))
                convert_icon(out, path);
            else if (ends_with(name, ".cursor.txt"))
                convert_cursor(out, path);
            else
                throw failure_t{path.string() + ": neither .icon.txt nor .cursor.txt"};
        }
        std::ofstream file(argv[1], std::ios::binary);
        file << out.str();
        if (!file) throw failure_t{std::string(argv[1]) + ": cannot be written"};
    } catch (const failure_t& failure) {
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        return 1;
    }
    return 0;
}
