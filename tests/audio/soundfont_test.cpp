// The SoundFont reader: files made by the test writer, every parse error, the
// fix-ups, the zone lookup, and a real General MIDI font when one is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/soundfont.h"
#include "tests/audio/soundfont_writer.h"
#include "tests/outside_references.h"

namespace {

using namespace soundfont_test;
using namespace qel::soundfont;

// The parse's error message, or "" when the file parses.
std::string parse_error(const bytes_t& file) {
    // Constructing the font is the whole parse. Only soundfont_parse_error_t is caught and turned
    // into its message, so any other exception still fails the calling test. The parsed font is
    // discarded at once.
    try {
        soundfont_t font{safe_buffer_t(file)};
    } catch (const soundfont_parse_error_t& e) {
        return e.what();
    }
    return "";
}

// The default font_parts_t describes one preset over one instrument over one sample. This test
// checks that each table comes back with the values the writer put in.
TEST(SoundfontReader, ReadsAWholeFont) {
    const font_parts_t parts;
    const bytes_t file = parts.file();
    const soundfont_t font{safe_buffer_t(file)};
    EXPECT_EQ(font.version_major, 2);
    EXPECT_EQ(font.version_minor, 1);
    EXPECT_STREQ(font.bank_name.c_str(), "Test bank");
    EXPECT_STREQ(font.sound_engine.c_str(), "EMU8000");
    // The data chunk holds 16-bit words, so its 128 bytes give a sample_count of 64, which is also
    // the end of the Sine sample.
    EXPECT_EQ(font.sample_data.size, 128u);
    EXPECT_EQ(font.sample_count(), 64u);
    EXPECT_EQ(font.sample_data_24.size, 0u);

    ASSERT_EQ(font.presets.headers.size(), 1u);
    const header_t& piano = font.presets.headers[0];
    EXPECT_STREQ(piano.name.c_str(), "Piano");
    EXPECT_TRUE(piano.is_preset);
    // There are two zones and the first is global, so zone 0 carries only shared generators and
    // zone 1 does the playing.
    EXPECT_EQ(piano.zone_count, 2);
    EXPECT_TRUE(piano.has_global_zone);
    ASSERT_EQ(font.presets.zones.size(), 2u);
    // Zone 1 starts at generator 1 and takes two of the three generator records, so zone 0 owns
    // only generator 0.
    EXPECT_EQ(font.presets.zones[1].first_generator, 1);
    EXPECT_EQ(font.presets.zones[1].generator_count, 2);
    EXPECT_EQ(font.presets.generators.size(), 3u);
    EXPECT_TRUE(font.presets.modulators.empty()); // only the terminal record

    ASSERT_EQ(font.instruments.headers.size(), 1u);
    EXPECT_FALSE(font.instruments.headers[0].is_preset);
    // The three instrument zones are a global zone and two key splits, zone 1 for keys 0..59 and
    // zone 2 from key 60. The lookup tests below rely on them.
    EXPECT_EQ(font.instruments.headers[0].zone_count, 3);
    EXPECT_TRUE(font.instruments.headers[0].has_global_zone);

    ASSERT_EQ(font.samples.size(), 1u);
    const sample_header_t& sine = font.samples[0];
    EXPECT_STREQ(sine.name.c_str(), "Sine");
    EXPECT_EQ(sine.end, 64u);
    EXPECT_EQ(sine.loop_start, 8u);
    EXPECT_EQ(sine.loop_end, 56u);
    EXPECT_EQ(sine.sample_rate, 44100u);
    EXPECT_EQ(sine.recorded_key, 60);
}

// Each row builds one malformed file and expects the exact message the reader throws. The
// font_parts_t copies below each break a single rule on top of an otherwise valid font.
TEST(SoundfontReader, EveryParseError) {
    const std::string past_end = "Read past end of buffer";
    // These files carry only a pdta list inside the RIFF form, with no INFO or sdta list, so the
    // error comes from the given table alone.
    auto with_pdta = [](const std::vector<bytes_t>& tables) { return riff({list("pdta", tables)}); };
    font_parts_t later_first_zone;
    // The fourth field of a header is its first zone. B starts at zone 0 while A starts at zone 1,
    // so item 1 is the first to go down.
    later_first_zone.presets = {{"A", 0, 0, 1}, {"B", 1, 0, 0}, {"EOP", 0, 0, 2}};
    font_parts_t lower_terminal;
    // The terminal EOI starts at zone 1, below zone 2 of A, and this is reported for the
    // terminating item rather than a numbered one.
    lower_terminal.instruments = {{"A", 2}, {"EOI", 1}};
    font_parts_t zone_generators_down;
    // The generator indices run 0, 3, 1, 5, so the third bag (item 2) falls from 3 back to 1.
    zone_generators_down.ibag = {{0, 0}, {3, 0}, {1, 0}, {5, 0}};
    font_parts_t zone_modulators_down;
    // The second field of a bag is its modulator index. The run 1 then 0 makes item 1 the first to
    // go down.
    zone_modulators_down.pbag = {{0, 1}, {1, 0}, {3, 0}};
    font_parts_t text_without_nul;
    // A name of two bytes with no terminating NUL makes the string read run off its chunk. That
    // surfaces as a read past the end, not as a message of its own.
    text_without_nul.info = {chunk("INAM", {'a', 'b'})};
    font_parts_t short_version;
    // The version chunk needs two 16-bit words, four bytes as in the bare font of
    // OptionalListsAndChunkLayout, so two bytes run out after the major number.
    short_version.info = {chunk("ifil", {2, 0})};
    bytes_t trailing = font_parts_t().file();
    // Three bytes left after the RIFF form also end in a read past the end, so bytes beyond the
    // last chunk are not ignored.
    trailing.insert(trailing.end(), {'a', 'b', 'c'});
    bytes_t truncated = font_parts_t().file();
    // Cutting ten bytes leaves the declared length of the last chunk reaching beyond the buffer.
    truncated.resize(truncated.size() - 10);
    bytes_t no_riff = font_parts_t().file();
    // Byte 3 is the final F of the RIFF tag, so the file no longer starts with RIFF even though
    // its length is intact.
    no_riff[3] = 'X';

    const struct row_t {
        const char* what;
        bytes_t file;
        std::string message;
    } rows[] = {
        {"not RIFF", no_riff, "Missing initial RIFF tag"},
        {"too short for RIFF", {'R', 'I'}, "Missing initial RIFF tag"},
        {"another form", riff({}, "WAVE"), "Missing 'sfbk' RIFF chunk"},
        {"pgen of 14 bytes", with_pdta({chunk("pgen", bytes_t(14))}),
         "RIFF chunk length (14) not an even multiple of record size (4)"},
        {"shdr of 47 bytes", with_pdta({chunk("shdr", bytes_t(47))}),
         "RIFF chunk length (47) not an even multiple of record size (46)"},
        {"pbag with only its terminal record", with_pdta({bags("pbag", {{0, 0}})}),
         "Expected minimum of 1 items, only found 0"},
        {"phdr with only its terminal record", with_pdta({phdr({{"EOP"}})}),
         "Expected minimum of 1 items, only found 0"},
        {"a header's first zone below its predecessor's", later_first_zone.file(), "Invalid index found in item 1"},
        {"terminal first zone below the last header's", lower_terminal.file(),
         "Invalid index found in terminating item"},
        {"zone generator index going down", zone_generators_down.file(), "Invalid index found in item 2"},
        {"zone modulator index going down", zone_modulators_down.file(), "Invalid index found in item 1"},
        {"phdr shorter than one record", with_pdta({chunk("phdr", bytes_t(20))}), past_end},
        {"text filling its chunk without NUL", text_without_nul.file(), past_end},
        {"version chunk of 2 bytes", short_version.file(), past_end},
        {"bytes after the last chunk", trailing, past_end},
        {"a chunk running past the end", truncated, past_end},
        {"a list with a stray byte", riff({list("pdta", {bytes_t{1}})}), past_end},
    };
    // The row label is streamed into the failure so a mismatch names its case. EXPECT_EQ lets
    // every row be checked even after one fails.
    for (const row_t& row : rows)
        EXPECT_EQ(parse_error(row.file), row.message) << row.what;
}

TEST(SoundfontReader, RefusesFontsAboveTheSizeLimit) {
    // The size is tested before any byte is read, so a view claiming one byte
    // more than the limit over a small buffer shows the refusal safely.
    const bytes_t file = font_parts_t().file();
    try {
        // The claimed length is max_file_size plus one, which the message below reports as
        // 268435457 bytes against a limit of 268435456.
        soundfont_t font{safe_buffer_t(file.data(), soundfont_t::max_file_size + 1)};
        FAIL() << "an oversized font was accepted";
    } catch (const soundfont_parse_error_t& e) {
        EXPECT_STREQ(e.what(), "SoundFont file too large (268435457 bytes; the limit is 268435456 bytes)");
    }
    // The same bytes with their real length parse, so the refusal above came from the claimed size
    // alone.
    EXPECT_EQ(parse_error(file), "");
}

TEST(SoundfontReader, OptionalListsAndChunkLayout) {
    // No sample data and no tables: both parse, empty.
    const bytes_t bare = riff({list("INFO", {chunk("ifil", {2, 0, 4, 0})})});
    const soundfont_t no_lists{safe_buffer_t(bare)};
    EXPECT_EQ(no_lists.sample_data.size, 0u);
    EXPECT_TRUE(no_lists.presets.headers.empty());
    EXPECT_EQ(no_lists.version_minor, 4);

    // An odd-length chunk is followed at the very next byte; unknown chunks
    // and lists are skipped; a table given twice is replaced by the second.
    font_parts_t parts;
    // zzzz is an unknown chunk of three bytes, an odd length. The text chunks are written with a
    // terminating NUL, four bytes for odd and seven for writer.
    parts.info = {chunk("zzzz", {1, 2, 3}), text_chunk("ICMT", "odd"), text_chunk("ISFT", "writer")};
    const bytes_t file = riff({chunk("junk", {9}), list("INFO", parts.info),
                               list("sdta", {chunk("smpl", bytes_t(8)), chunk("sm24", bytes_t(3))}),
                               list("ZZZZ", {}), parts.pdta(), list("pdta", {phdr({{"Second", 5, 1, 0}, {"EOP", 0, 0, 2}})})});
    const soundfont_t font{safe_buffer_t(file)};
    EXPECT_STREQ(font.comments.c_str(), "odd");
    EXPECT_STREQ(font.tool.c_str(), "writer");
    EXPECT_EQ(font.sample_data.size, 8u);
    EXPECT_EQ(font.sample_data_24.size, 3u);
    // The expected address is traced byte by byte: 12 for the RIFF header with sfbk and 9 for the
    // junk chunk. Next come the INFO list header of 12 plus zzzz (8 + 3), ICMT (8 + 4) and ISFT (8
    // + 7), with no pad bytes. Last come the sdta list header of 12 and the smpl header of 8.
    EXPECT_EQ(font.sample_data.data, file.data() + 12 + 9 + (12 + 11 + 12 + 15) + 12 + 8) << "a view into the buffer";
    ASSERT_EQ(font.presets.headers.size(), 1u);
    EXPECT_STREQ(font.presets.headers[0].name.c_str(), "Second");
    EXPECT_EQ(font.presets.headers[0].preset_number, 5);
    EXPECT_EQ(font.presets.headers[0].bank, 1);
}

TEST(SoundfontReader, ModulatorValidity) {
    font_parts_t parts;
    // Each record holds source, destination, amount and amount source, then a fifth field left at
    // 0. The empty record at the end is the terminator of the table.
    parts.imod = {
        {0x0502, 48, 960, 0, 0},    // velocity, concave: kept
        {0x0081, 6, 50, 0, 0},      // MIDI controller 1: kept
        {0x007F, 48, 10, 0, 0},     // a link as source: kept
        {0x1002, 48, 10, 0, 0},     // curve type 4: rejected
        {0x0004, 48, 10, 0, 0},     // general controller 4: rejected
        {0x00A0, 48, 10, 0, 0},     // MIDI controller 32 (a low part): rejected
        {0x00E5, 48, 10, 0, 0},     // MIDI controller 101: rejected
        {0x0002, 48, 10, 0x007F, 0}, // a link as amount source: rejected
        {0x0002, 48, 10, 0x00FA, 0}, // MIDI controller 122 as amount source: rejected
        {},
    };
    const bytes_t file = parts.file();
    const soundfont_t font{safe_buffer_t(file)};
    // Rejected modulators are not removed. All nine stay in the table in file order, marked by
    // source == rejected_source, and only the terminal record is dropped.
    const bool kept[] = {true, true, true, false, false, false, false, false, false};
    ASSERT_EQ(font.instruments.modulators.size(), std::size(kept));
    for (size_t i = 0; i < std::size(kept); ++i)
        EXPECT_EQ(font.instruments.modulators[i].source != modulator_t::rejected_source, kept[i]) << i;
    // A kept modulator keeps its amount unchanged.
    EXPECT_EQ(font.instruments.modulators[0].amount, 960);
}

TEST(SoundfontReader, FixUpBringsIndicesInsideTheirTables) {
    font_parts_t parts;
    // Two presets share their first zone (the first gets none); a third
    // points past the zone table.
    parts.presets = {{"Empty", 0, 0, 0}, {"Piano", 1, 0, 0}, {"Far", 2, 0, 9}, {"EOP", 0, 0, 12}};
    // The instrument's zones point past the generator and modulator tables.
    parts.ibag = {{0, 0}, {1, 0}, {3, 0}, {40, 7}};
    const bytes_t file = parts.file();
    const soundfont_t font{safe_buffer_t(file)};
    const auto& p = font.presets.headers;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].zone_count, 0);
    EXPECT_FALSE(p[0].has_global_zone);
    EXPECT_EQ(p[1].zone_count, 2) << "nine claimed, cut to the table";
    EXPECT_TRUE(p[1].has_global_zone);
    EXPECT_EQ(p[2].first_zone, 0);
    EXPECT_EQ(p[2].zone_count, 0);
    const auto& zones = font.instruments.zones;
    EXPECT_EQ(zones[2].first_generator, 3);
    EXPECT_EQ(zones[2].generator_count, 2) << "37 claimed, cut to the five generators";
    // The seven claimed modulators are cut to the modulator table, which leaves none.
    EXPECT_EQ(zones[2].modulator_count, 0);
}

// Each row gives the preset two zones, and only the content of the first zone changes. Whether it
// counts as global depends on whether it ends with the instrument generator 41.
TEST(SoundfontReader, GlobalZoneRule) {
    const struct row_t {
        const char* what;
        std::vector<generator_rec_t> pgen;
        bool global;
    } rows[] = {
        {"first zone without instrument", {{43, range(0, 127)}, {41, 0}, {0, 0}}, true},
        {"first zone ends with instrument", {{41, 0}, {41, 0}, {0, 0}}, false},
        {"first zone empty", {{41, 0}, {0, 0}}, true},
    };
    for (const row_t& row : rows) {
        font_parts_t parts;
        parts.pgen = row.pgen;
        // With two generator records the first zone is empty, so both bags start at generator 0
        // and the second zone holds the instrument. With three records each zone gets its own
        // generators.
        parts.pbag = row.pgen.size() == 2 ? std::vector<bag_rec_t>{{0, 0}, {0, 0}, {1, 0}}
                                          : std::vector<bag_rec_t>{{0, 0}, {1, 0}, {2, 0}};
        const bytes_t file = parts.file();
        const soundfont_t font{safe_buffer_t(file)};
        EXPECT_EQ(font.presets.headers[0].has_global_zone, row.global) << row.what;
    }
    // A single zone is never global.
    font_parts_t single;
    single.presets = {{"One", 0, 0, 0}, {"EOP", 0, 0, 1}};
    single.pbag = {{0, 0}, {1, 0}};
    single.pgen = {{43, range(0, 127)}, {0, 0}};
    const bytes_t file = single.file();
    EXPECT_FALSE(soundfont_t{safe_buffer_t(file)}.presets.headers[0].has_global_zone);
}

TEST(SoundfontZones, LookupByKeyAndVelocity) {
    font_parts_t parts;
    // Preset zone 1 admits velocities 0..99 only; the instrument splits at key 60.
    parts.pgen = {{48, 50}, {43, range(0, 127)}, {44, range(0, 99)}, {41, 0}, {0, 0}};
    parts.pbag = {{0, 0}, {1, 0}, {4, 0}};
    const bytes_t file = parts.file();
    const soundfont_t font{safe_buffer_t(file)};
    const header_t& preset = font.presets.headers[0];
    zone_match_t out[soundfont_t::max_zone_matches];
    const struct row_t {
        int key, velocity, count;
        int instrument_zone;
    } rows[] = {{40, 64, 1, 1}, {59, 64, 1, 1}, {60, 64, 1, 2}, {127, 99, 1, 2}, {60, 100, 0, 0}};
    for (const row_t& row : rows) {
        ASSERT_EQ(font.find_zones(out, preset, row.key, row.velocity), row.count) << row.key << "/" << row.velocity;
        if (!row.count) continue;
        // Only the playing preset zone 1 is reported, never the global zone 0.
        EXPECT_EQ(out[0].preset_zone, &font.presets.zones[1]);
        EXPECT_EQ(out[0].instrument, &font.instruments.headers[0]);
        EXPECT_EQ(out[0].instrument_zone, &font.instruments.zones[row.instrument_zone]) << row.key;
        EXPECT_EQ(out[0].sample, &font.samples[0]);
    }
}

TEST(SoundfontZones, BadReferencesAndTheLimitOfSixteen) {
    zone_match_t out[soundfont_t::max_zone_matches];
    // An instrument index beyond the table skips the zone.
    font_parts_t no_instrument;
    // Instrument 7 lies beyond a table of one instrument.
    no_instrument.pgen = {{48, 50}, {43, range(0, 127)}, {41, 7}, {0, 0}};
    bytes_t file = no_instrument.file();
    soundfont_t font1{safe_buffer_t(file)};
    EXPECT_EQ(font1.find_zones(out, font1.presets.headers[0], 60, 64), 0);

    // A matching zone with a sample index beyond the table silences the note,
    // even after an earlier zone matched.
    font_parts_t bad_sample;
    // Zone 1 spans every key with sample 0, and zone 2 spans keys 60..127 with sample 5 over a
    // table of one sample. Key 40 meets only zone 1, while key 60 meets both and returns nothing.
    bad_sample.igen = {{48, 100}, {43, range(0, 127)}, {53, 0}, {43, range(60, 127)}, {53, 5}, {0, 0}};
    file = bad_sample.file();
    soundfont_t font2{safe_buffer_t(file)};
    EXPECT_EQ(font2.find_zones(out, font2.presets.headers[0], 40, 64), 1);
    EXPECT_EQ(font2.find_zones(out, font2.presets.headers[0], 60, 64), 0);

    // Twenty layered zones that all match: the first sixteen, in file order.
    font_parts_t layered;
    layered.ibag.clear();
    layered.igen.clear();
    // Each zone is a single sampleID generator with no key or velocity range, so every zone
    // matches any key and velocity.
    for (uint16_t i = 0; i < 20; ++i) {
        layered.ibag.push_back({uint16_t(layered.igen.size()), 0});
        layered.igen.push_back({53, 0});
    }
    // The twenty-first bag and generator 0 close the tables as terminal records.
    layered.ibag.push_back({uint16_t(layered.igen.size()), 0});
    layered.igen.push_back({0, 0});
    // A first zone of 20 for EOI gives the instrument all twenty zones.
    layered.instruments = {{"Layers", 0}, {"EOI", 20}};
    file = layered.file();
    soundfont_t font3{safe_buffer_t(file)};
    // The result stops at sixteen matches even though all twenty zones match.
    ASSERT_EQ(font3.find_zones(out, font3.presets.headers[0], 60, 64), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i].instrument_zone, &font3.instruments.zones[i]);
}

TEST(SoundfontZones, FindGeneratorFallsBackToTheGlobalZone) {
    const bytes_t file = font_parts_t().file();
    const soundfont_t font{safe_buffer_t(file)};
    const header_t& instrument = font.instruments.headers[0];
    const bag_t& zone = font.instruments.zones[1];
    // Generator 48 is absent from zone 1, so it is taken from the global zone 0 of the instrument.
    const generator_t* attenuation = font.instruments.find_generator(instrument, zone, 48);
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->amount, 100) << "from the global zone";
    // A generator present in the zone itself wins, and zone 1 is the lower key split.
    const generator_t* key_range = font.instruments.find_generator(instrument, zone, 43);
    ASSERT_NE(key_range, nullptr);
    EXPECT_EQ(key_range->amount, range(0, 59));
    // Generator 17 is in neither zone, so the lookup returns nullptr rather than a default.
    EXPECT_EQ(font.instruments.find_generator(instrument, zone, 17), nullptr);
}

// A General MIDI font from Debian's timgm6mb-soundfont package (GPL-2).
TEST(SoundfontReader, ParsesAnInstalledGeneralMidiFont) {
    const auto installed = load_installed_general_midi_font();
    if (!installed) BRANOX_MISSING_REFERENCE("timgm6mb-soundfont is not installed");
    const soundfont_t& font = installed->font;
    EXPECT_EQ(font.version_major, 2);
    EXPECT_GE(font.presets.headers.size(), 128u);
    EXPECT_GT(font.samples.size(), 100u);
    // The font holds more than 100000 sample points, far more than the 64 of the font built by the
    // writer.
    EXPECT_GT(font.sample_count(), 100000u);
    // Every melodic program of bank 0 sounds middle C.
    int programs = 0;
    zone_match_t out[soundfont_t::max_zone_matches];
    for (const header_t& preset : font.presets.headers) {
        // Only bank 0 is counted, and exactly 128 presets must be found there. All other banks are
        // skipped.
        if (preset.bank != 0) continue;
        ++programs;
        EXPECT_GT(font.find_zones(out, preset, 60, 100), 0) << preset.name.c_str();
        // find_zones is called again to walk the matches, because the first call served only the
        // count check. Each matched sample must end inside the sample data.
        for (int i = 0, n = font.find_zones(out, preset, 60, 100); i < n; ++i)
            EXPECT_LE(out[i].sample->end, font.sample_count()) << preset.name.c_str();
    }
    EXPECT_EQ(programs, 128);
}

// Writes the fuzzer's seed files when BRANOX_SOUNDFONT_SEEDS names a folder
// (run once by hand; the seeds are committed under fuzz/corpus/soundfont).
TEST(SoundfontReader, WriteFuzzSeeds) {
    const char* folder = std::getenv("BRANOX_SOUNDFONT_SEEDS");
    // When the variable is unset the test is skipped, so normal runs write no files.
    if (!folder) GTEST_SKIP() << "BRANOX_SOUNDFONT_SEEDS not set";
    font_parts_t with_mods;
    with_mods.imod = {{0x0502, 48, 960, 0, 0}, {0x0081, 0x8000 | 2, 50, 0, 0}, {0x007F, 6, 10, 0, 0}, {}};
    // The bags give zone 1 generators 1..2 and modulators 0..3, which is all three modulators,
    // while zone 2 gets none.
    with_mods.ibag = {{0, 0}, {1, 0}, {3, 3}, {5, 3}};
    const std::pair<const char*, bytes_t> seeds[] = {
        {"small_font.sf2", font_parts_t().file()},
        {"modulators.sf2", with_mods.file()},
        {"info_only.sf2", riff({list("INFO", {chunk("ifil", {2, 0, 1, 0}), text_chunk("INAM", "x")})})},
    };
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(folder) + "/" + name;
        // Binary mode writes the bytes unaltered, and an existing file of the same name is
        // replaced.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace
