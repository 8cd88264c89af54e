// win-run on tests/guest/win32/gdi_palettes.c: CreateHalftonePalette's
// entries and the hardware palette GetSystemPaletteEntries reports in an
// 8-bit display mode after RealizePalette on the screen DC.
//
// The halftone palette holds the 20 static colours at 0-9 and 246-255 and,
// between them, a 6 x 6 x 6 colour cube (levels 00h, 33h, ..., FFh) and
// grey shades, as the documentation of CreateHalftonePalette describes it;
// the order between is not pinned. A palette realized in the foreground
// takes the 236 free hardware entries in order; a colour equal to a static
// one maps to that entry and takes none.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "win_run_rig.h"

namespace {

class GdiPalettesWinRun : public win_run_test::WinRun {};

// The system's static colours (PALETTEENTRY: red in the low byte).
constexpr uint32_t statics_low[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                      0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xC8D0D4};
constexpr uint32_t statics_high[10] = {0xF0FBFF, 0xA56E3A, 0x808080, 0x0000FF, 0x00FF00,
                                       0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

uint32_t static_at(uint32_t i) {
    return i < 10 ? statics_low[i] : statics_high[i - 246];
}

// The 256 entries of "label-0" to "label-15".
std::vector<uint32_t> entries_of(const std::map<std::string, std::string>& values, const std::string& label) {
    std::vector<uint32_t> out;
    for (int row = 0; row < 16; ++row) {
        const auto found = values.find(label + "-" + std::to_string(row));
        if (found == values.end()) return {};
        std::istringstream in(found->second);
        for (std::string word; in >> word;)
            out.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    }
    return out;
}

TEST_F(GdiPalettesWinRun, HalftonePaletteAndHardwarePalette) {
    put("gdi_palettes", "gdi_palettes.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_palettes.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::map<std::string, std::string> values = win_run_test::labelled_values(outcome.out);

    // The halftone palette.
    EXPECT_EQ(values.count("halftone") ? values.at("halftone") : "", "00000100") << outcome.out;
    const std::vector<uint32_t> halftone = entries_of(values, "halftone");
    ASSERT_EQ(halftone.size(), 256u) << outcome.out;
    for (uint32_t i = 0; i < 256; ++i)
        if (i < 10 || i >= 246) EXPECT_EQ(halftone[i], static_at(i)) << "entry " << i;
    std::set<uint32_t> cube;
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t b = 0; b < 6; ++b)
                cube.insert(0x33 * r | (0x33 * g) << 8 | (0x33 * b) << 16);
    std::multiset<uint32_t> between(halftone.begin() + 10, halftone.begin() + 246);
    for (const uint32_t c : cube)
        EXPECT_EQ(between.count(c), 1u) << std::hex << "cube colour " << c;
    size_t greys = 0;
    for (const uint32_t e : between) {
        if (cube.count(e)) continue;
        EXPECT_EQ(between.count(e), 1u) << std::hex << e;
        const uint32_t r = e & 0xFF, g = e >> 8 & 0xFF, b = e >> 16 & 0xFF;
        EXPECT_TRUE(r == g && g == b && (e >> 24) == 0) << std::hex << "not a grey: " << e;
        ++greys;
    }
    EXPECT_EQ(greys, 20u);

    // The hardware palette after the 236 colours: red i + 10, green 3i, blue
    // 80h, flags 0, at entries 10 to 245; the static colours around them.
    win_run_test::expect_labelled_values(outcome, {{"mode8", "00000000"},
                                                   {"realized", "000000EC"},
                                                   {"system", "00000100"},
                                                   {"system-size", "00000100"},
                                                   {"realized-small", "00000002"},
                                                   {"system-small", "00C0DCC0 00C8D0D4 00030201 00060504"}});
    EXPECT_NE(outcome.out.find("done\n"), std::string::npos) << outcome.out << outcome.err;
    const std::vector<uint32_t> system = entries_of(values, "system");
    ASSERT_EQ(system.size(), 256u) << outcome.out;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t k = i - 10;
        const uint32_t expected = i < 10 || i >= 246 ? static_at(i) : (k + 10) | ((3 * k) & 0xFF) << 8 | 0x80 << 16;
        EXPECT_EQ(system[i], expected) << "entry " << i;
    }
}

} // namespace
