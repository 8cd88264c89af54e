// Small SoundFonts for the synthesiser and backend tests, written with the
// test writer: instruments as lists of zones, each zone a list of generators,
// presets naming one instrument each, and one looped sine sample.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/soundfont_writer.h"

namespace soundfont_test {

using zone_gens_t = std::vector<generator_rec_t>;

struct preset_def_t {
    std::string name;
    uint16_t program = 0, bank = 0;
    uint16_t instrument = 0;
};
struct instrument_def_t {
    std::string name;
    std::vector<zone_gens_t> zones; // each ends with its sampleID generator
};

// The sine of the sample: `period` samples per cycle, `periods` cycles, a
// loop over all but the first and last cycle; sounds at its own rate on key 60.
struct sine_def_t {
    int period = 64;
    int periods = 16;
    uint32_t rate = 22050;
    int amplitude = 16000;
};

inline bytes_t build_font(const std::vector<preset_def_t>& presets, const std::vector<instrument_def_t>& instruments,
                          const sine_def_t& sine = {}) {
    bytes_t smpl;
    const int length = sine.period * sine.periods;
    for (int i = 0; i < length; ++i)
        put_u16(smpl, uint16_t(int16_t(std::lround(sine.amplitude * std::sin(2 * M_PI * i / sine.period)))));
    // The standard's 46 zero samples after each sample.
    for (int i = 0; i < 46; ++i)
        put_u16(smpl, 0);

    std::vector<preset_rec_t> phdr_recs;
    std::vector<bag_rec_t> pbag_recs;
    std::vector<generator_rec_t> pgen_recs;
    for (const preset_def_t& p : presets) {
        phdr_recs.push_back({p.name, p.program, p.bank, uint16_t(pbag_recs.size())});
        pbag_recs.push_back({uint16_t(pgen_recs.size()), 0});
        pgen_recs.push_back({41, int16_t(p.instrument)});
    }
    phdr_recs.push_back({"EOP", 0, 0, uint16_t(pbag_recs.size())});
    pbag_recs.push_back({uint16_t(pgen_recs.size()), 0});
    pgen_recs.push_back({0, 0});

    std::vector<instrument_rec_t> inst_recs;
    std::vector<bag_rec_t> ibag_recs;
    std::vector<generator_rec_t> igen_recs;
    for (const instrument_def_t& inst : instruments) {
        inst_recs.push_back({inst.name, uint16_t(ibag_recs.size())});
        for (const zone_gens_t& zone : inst.zones) {
            ibag_recs.push_back({uint16_t(igen_recs.size()), 0});
            igen_recs.insert(igen_recs.end(), zone.begin(), zone.end());
        }
    }
    inst_recs.push_back({"EOI", uint16_t(ibag_recs.size())});
    ibag_recs.push_back({uint16_t(igen_recs.size()), 0});
    igen_recs.push_back({0, 0});

    const uint32_t period = uint32_t(sine.period);
    const std::vector<sample_rec_t> samples = {
        {"Sine", 0, uint32_t(length), period, uint32_t(length) - period, sine.rate, 60, 0, 0, 1}, {"EOS"}};
    return riff({list("INFO", {chunk("ifil", {2, 0, 1, 0}), text_chunk("INAM", "Synth test")}),
                 list("sdta", {chunk("smpl", smpl)}),
                 list("pdta", {phdr(phdr_recs), bags("pbag", pbag_recs), mods("pmod", {{}}), gens("pgen", pgen_recs),
                               inst(inst_recs), bags("ibag", ibag_recs), mods("imod", {{}}),
                               gens("igen", igen_recs), shdr(samples)})});
}

// A font with only presets that matter for their names and numbers.
inline bytes_t named_presets_font(const std::vector<preset_def_t>& presets) {
    return build_font(presets, {{"Tone", {{{54, 1}, {53, 0}}}}});
}

} // namespace soundfont_test
