// SoundFont generators and modulators: the conversion tables against the
// closed forms, the source curves, generator resolution at note-on, the
// default modulators, zone modulators replacing and adding, links and their
// order, and cycles of links refused when the font loads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "audio/soundfont_generators.h"
#include "tests/audio/soundfont_writer.h"
#include "tests/outside_references.h"

namespace {

using namespace soundfont_test;
using namespace qel::soundfont;

class SoundfontGenerators : public ::testing::Test {
protected:
    void SetUp() override { init_tables(); }

    // A voice on the font for `key` and `velocity`, controllers from `snapshot`.
    voice_generators_t voice(const soundfont_t& font, controller_snapshot_t snapshot, int key = 40,
                             int velocity = 127) {
        snapshot[0] = 128;
        snapshot[snapshot_key] = uint8_t(key);
        snapshot[snapshot_velocity] = uint8_t(velocity);
        zone_match_t out[soundfont_t::max_zone_matches];
        const header_t& preset = font.presets.headers.at(0);
        EXPECT_GE(font.find_zones(out, preset, key, velocity), 1);
        voice_generators_t v;
        EXPECT_TRUE(v.setup(font, preset, out[0], snapshot));
        return v;
    }
    // Volume and expression full, pitch wheel centred, sensitivity 2.
    static controller_snapshot_t full_controllers() {
        controller_snapshot_t s{};
        s[128 + 7] = 127;
        s[128 + 11] = 127;
        s[14] = 64;
        s[16] = 2;
        return s;
    }
};

// The convex curve of the format, written out here from its definition.
double convex_reference(int i) {
    if (i <= 0) return 0;
    if (i >= 128) return 1;
    return 1 + (5.0 / 24.0) * std::log10(double(i) * i / 16384.0);
}

TEST_F(SoundfontGenerators, ConversionsAndTheirClamps) {
    const struct row_t {
        int32_t cents;
        double hz;
    } pitches[] = {{0, 8.175799}, {6900, 440.0}, {6000, 261.6256}, {-1200, 4.0878995}, {12700, 12543.854}};
    for (const row_t& row : pitches)
        EXPECT_NEAR(absolute_cents_to_hz(row.cents), row.hz, row.hz * 1e-5) << row.cents;
    for (int32_t t : {-12000, -1200, 0, 1200, 5000, 8000, 59999, -60000})
        EXPECT_NEAR(timecents_to_seconds(t), std::pow(2.0, t / 1200.0), std::pow(2.0, t / 1200.0) * 1e-5) << t;
    for (int32_t g : {-3000, -960, -200, -1, 0, 200, 999})
        EXPECT_NEAR(centibels_to_amplitude(g), std::pow(10.0, g / 200.0), std::pow(10.0, g / 200.0) * 1e-5) << g;
    // Legal sums beyond the tables (a hold of 5000 timecents scaled by 1200
    // per key over 60 keys) are clamped to the tables' ends, never read past them.
    EXPECT_EQ(timecents_to_seconds(5000 + 1200 * 60), timecents_to_seconds(59999));
    EXPECT_EQ(timecents_to_seconds(-12000 - 1200 * 67), timecents_to_seconds(-60000));
    EXPECT_EQ(absolute_cents_to_hz(INT32_MAX), absolute_cents_to_hz(59999));
    EXPECT_EQ(centibels_to_amplitude(-100000), centibels_to_amplitude(-3000));
    EXPECT_EQ(centibels_to_amplitude(5000), centibels_to_amplitude(999));
}

TEST_F(SoundfontGenerators, SourceCurves) {
    const struct row_t {
        int curve_case;
        float c;
        double expected;
    } rows[] = {
        {0, 64, 0.5},
        {0, 128, 1.0},
        {1, 0, 127.0 / 128},
        {2, 0, -1.0},
        {2, 96, 0.5},
        {3, 127, -1.0},
        {4, 127, 1 - convex_reference(1)},
        {4, 0, 1 - convex_reference(128)},
        {5, 63, 1 - convex_reference(64)},
        {5, 127, 0.0},
        {6, 96, 1 - convex_reference(64)},          // x = 0.5
        {6, 32, convex_reference(64) - 1},          // x = -0.5
        {7, 31, 1 - convex_reference(64)},
        {8, 64, convex_reference(64)},
        {9, 0, convex_reference(127)},
        {10, 96, convex_reference(64)},
        {10, 32, -convex_reference(64)},
        {11, 95, -convex_reference(64)},
        {12, 64, 1}, {12, 63, 0}, {13, 64, 0}, {13, 63, 1},
        {14, 64, 1}, {14, 63, -1}, {15, 64, -1}, {15, 63, 1},
        {8, 1000, 1.0}, // a link's value beyond the scale stays on the curve's end
        {8, -5, 0.0},
    };
    for (const row_t& row : rows)
        EXPECT_NEAR(map_source(uint16_t(row.curve_case << 8), row.c), row.expected, 1e-5)
            << "case " << row.curve_case << " at " << row.c;
}

TEST_F(SoundfontGenerators, ResolutionAtNoteOn) {
    font_parts_t parts;
    // Instrument global zone: attenuation 100 and scale tuning 50; the preset's
    // global zone adds 50 of attenuation and 300 cents of fine tune. An
    // instrument-level generator (sampleModes) in the preset is ignored, as
    // is the preset's value for an unused generator.
    parts.igen = {{48, 100}, {56, 50}, {43, range(0, 59)}, {53, 0}, {43, range(60, 127)}, {53, 0}, {0, 0}};
    parts.ibag = {{0, 0}, {2, 0}, {4, 0}, {6, 0}};
    parts.pgen = {{48, 50}, {52, 300}, {54, 1}, {14, 9}, {43, range(0, 127)}, {41, 0}, {0, 0}};
    parts.pbag = {{0, 0}, {4, 0}, {6, 0}};
    const bytes_t file = parts.file();
    const soundfont_t font{safe_buffer_t(file)};
    const voice_generators_t v = voice(font, full_controllers(), 72);
    EXPECT_EQ(v.base[48], 60) << "(100 + 50) x 2 / 5";
    EXPECT_EQ(v.base[52], 300);
    EXPECT_EQ(v.base[54], 0);
    EXPECT_EQ(v.base[14], 0);
    EXPECT_EQ(v.base[8], 13500) << "default";
    EXPECT_EQ(v.base[21], -12000) << "default";
    EXPECT_EQ(v.base[56], 50);
    EXPECT_EQ(v.key_offset, 12);
    EXPECT_EQ(v.base[59], 12 * 50 + 6000);
    EXPECT_EQ(v.sample, &font.samples[0]);
    EXPECT_EQ(v.instrument_zone, &font.instruments.zones[2]);
    EXPECT_EQ(v.parameter_offset[48], 0);
    EXPECT_EQ(v.clamped(8), 13500);
}

TEST_F(SoundfontGenerators, DefaultModulators) {
    const bytes_t file = font_parts_t().file();
    const soundfont_t font{safe_buffer_t(file)};
    // Everything full: each concave attenuation term reads the curve's end.
    EXPECT_EQ(voice(font, full_controllers(), 40, 127).modulation[48], 0);
    // Velocity 64: (1 - convex[65]) x 960, truncated.
    const int expected = int(960 * (1 - convex_reference(65)));
    EXPECT_EQ(expected, 117);
    EXPECT_EQ(voice(font, full_controllers(), 40, 64).modulation[48], expected);

    controller_snapshot_t wheel = full_controllers();
    EXPECT_EQ(voice(font, wheel).modulation[52], 0) << "wheel centred";
    wheel[14] = 127;
    wheel[46] = 127;
    EXPECT_EQ(voice(font, wheel).modulation[52], int(12700 * ((127 + 127 / 128.0 - 64) / 64) * (2 / 128.0)));
    EXPECT_EQ(voice(font, wheel).modulation[52], 198);
    // Pan (controller 10) at 0 is full left; reverb send from controller 91.
    controller_snapshot_t pan = full_controllers();
    pan[128 + 91] = 64;
    EXPECT_EQ(voice(font, pan).modulation[17], -1000);
    EXPECT_EQ(voice(font, pan).modulation[16], 100);
}

TEST_F(SoundfontGenerators, ZoneModulatorsReplaceAtTheirLevelAndAddAcrossLevels) {
    // The volume modulator of the defaults with half the amount; volume at 0.
    const modulator_rec_t half_volume{0x0587, 48, 480, 0, 0};
    controller_snapshot_t quiet = full_controllers();
    quiet[128 + 7] = 0;
    const double term = 1 - convex_reference(1);

    font_parts_t in_instrument;
    in_instrument.imod = {half_volume, {}};
    in_instrument.ibag = {{0, 0}, {1, 0}, {3, 1}, {5, 1}};
    bytes_t file = in_instrument.file();
    const soundfont_t font1{safe_buffer_t(file)};
    EXPECT_EQ(voice(font1, quiet).modulation[48], int(float(480 * term))) << "replaces the default";
    EXPECT_EQ(voice(font1, quiet).modulators.entries.size(), 9u);

    font_parts_t in_preset;
    in_preset.pmod = {half_volume, {}};
    in_preset.pbag = {{0, 0}, {1, 0}, {3, 1}};
    file = in_preset.file();
    const soundfont_t font2{safe_buffer_t(file)};
    EXPECT_EQ(voice(font2, quiet).modulation[48], int(float(960 * term) + float(480 * term))) << "adds to it";
    EXPECT_EQ(voice(font2, quiet).modulators.entries.size(), 10u);

    // Without the change both give the default alone.
    const bytes_t plain = font_parts_t().file();
    const soundfont_t font3{safe_buffer_t(plain)};
    EXPECT_EQ(voice(font3, quiet).modulation[48], int(float(960 * term)));
}

// The small font with the given modulators in instrument zone 1.
bytes_t zone_with_modulators(const std::vector<modulator_rec_t>& modulators) {
    font_parts_t parts;
    parts.imod = modulators;
    parts.imod.push_back({});
    const uint16_t n = uint16_t(modulators.size());
    parts.ibag = {{0, 0}, {1, 0}, {3, n}, {5, n}};
    return parts.file();
}

TEST_F(SoundfontGenerators, LinkedModulatorsAreEvaluatedAfterTheirFeeders) {
    // The reader comes first in the zone: link in, filter cutoff out. The
    // feeder (modulation wheel, amount 1000) feeds modulator 0.
    const bytes_t file = zone_with_modulators({{0x007F, 8, 64, 0, 0}, {0x0081, 0x8000, 1000, 0, 0}});
    const soundfont_t font{safe_buffer_t(file)};
    EXPECT_TRUE(font.warnings.empty());
    controller_snapshot_t wheel = full_controllers();
    wheel[128 + 1] = 64;
    const voice_generators_t v = voice(font, wheel);
    // Feeder: 1000 x 64/128 = 500 into the link; reader: 64 x 500/128 = 250.
    EXPECT_EQ(v.modulation[8], 250);
    // The feeder now stands before the reader.
    size_t feeder = 99, reader = 99;
    for (size_t i = 0; i < v.modulators.entries.size(); ++i) {
        if (v.modulators.entries[i].modulator->source == 0x0081 && v.modulators.entries[i].tag == tag_instrument_zone)
            feeder = i;
        if (v.modulators.entries[i].modulator->source == 0x007F) reader = i;
    }
    EXPECT_LT(feeder, reader);
}

TEST_F(SoundfontGenerators, CyclesOfLinksAreDroppedWhenTheFontLoads) {
    const struct row_t {
        const char* what;
        std::vector<modulator_rec_t> modulators;
        std::vector<bool> kept;
        std::string warning;
    } rows[] = {
        {"two modulators feeding each other",
         {{0x007F, 0x8001, 100, 0, 0}, {0x007F, 0x8000, 100, 0, 0}},
         {true, false},
         "SoundFont instrument zone 1: modulator 1 closes a cycle of links and is ignored"},
        {"a modulator feeding itself",
         {{0x0081, 8, 100, 0, 0}, {0x007F, 0x8001, 100, 0, 0}},
         {true, false},
         "SoundFont instrument zone 1: modulator 1 closes a cycle of links and is ignored"},
        {"a cycle of three entered from a chain",
         {{0x0081, 0x8001, 100, 0, 0}, {0x007F, 0x8002, 100, 0, 0}, {0x007F, 0x8003, 100, 0, 0},
          {0x007F, 0x8001, 100, 0, 0}},
         {true, true, true, false},
         "SoundFont instrument zone 1: modulator 3 closes a cycle of links and is ignored"},
        {"a chain without a cycle",
         {{0x0081, 0x8001, 100, 0, 0}, {0x007F, 0x8002, 100, 0, 0}, {0x007F, 8, 100, 0, 0}},
         {true, true, true},
         ""},
        {"feeding a modulator that is not a link reader",
         {{0x0081, 0x8001, 100, 0, 0}, {0x0081, 0x8000, 100, 0, 0}},
         {true, true},
         ""},
    };
    for (const row_t& row : rows) {
        const bytes_t file = zone_with_modulators(row.modulators);
        const soundfont_t font{safe_buffer_t(file)};
        for (size_t i = 0; i < row.kept.size(); ++i)
            EXPECT_EQ(font.instruments.modulators[i].source != modulator_t::rejected_source, bool(row.kept[i]))
                << row.what << ", modulator " << i;
        if (row.warning.empty()) {
            EXPECT_TRUE(font.warnings.empty()) << row.what;
        } else {
            ASSERT_EQ(font.warnings.size(), 1u) << row.what;
            EXPECT_STREQ(font.warnings[0].c_str(), row.warning.c_str());
        }
        // The voice sets up and evaluates.
        voice(font, full_controllers());
    }
}

TEST_F(SoundfontGenerators, OrderingFinishesEvenOnACycle) {
    // A cycle put back into the tables after loading (as a damaged table in
    // memory would be) still orders and evaluates in finite time.
    const bytes_t file = zone_with_modulators({{0x007F, 0x8001, 100, 0, 0}, {0x007F, 0x8000, 100, 0, 0}});
    soundfont_t font{safe_buffer_t(file)};
    font.instruments.modulators[1].source = 0x007F;
    const voice_generators_t v = voice(font, full_controllers());
    EXPECT_EQ(v.modulators.entries.size(), 11u);
    EXPECT_EQ(v.modulation[8], 0);
}

// Every zone of every preset of an installed General MIDI font (Debian's
// timgm6mb-soundfont, GPL-2) sets up a voice at middle C: no cycles refused,
// the key's pitch at 6000 cents, attenuation never below zero.
TEST_F(SoundfontGenerators, InstalledGeneralMidiFontSetsUpEveryZone) {
    const auto installed = load_installed_general_midi_font();
    if (!installed) BRANOX_MISSING_REFERENCE("timgm6mb-soundfont is not installed");
    const soundfont_t& font = installed->font;
    EXPECT_TRUE(font.warnings.empty());
    controller_snapshot_t snapshot = full_controllers();
    snapshot[0] = 128;
    snapshot[snapshot_key] = 60;
    snapshot[snapshot_velocity] = 100;
    zone_match_t out[soundfont_t::max_zone_matches];
    int voices = 0;
    for (const header_t& preset : font.presets.headers) {
        const int n = font.find_zones(out, preset, 60, 100);
        for (int i = 0; i < n; ++i) {
            voice_generators_t v;
            ASSERT_TRUE(v.setup(font, preset, out[i], snapshot));
            EXPECT_EQ(v.base[gen_pitch], 6000) << preset.name.c_str();
            EXPECT_GE(v.clamped(gen_initial_attenuation), 0);
            ++voices;
        }
    }
    EXPECT_GT(voices, 128);
}

} // namespace
