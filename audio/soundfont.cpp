#include "audio/soundfont.h"

#include <algorithm>
#include <cstring>

namespace qel::soundfont {

namespace {

bool is_id(const safe_buffer_t& buffer, uint64_t offset, const char (&id)[5]) {
    return buffer.fits(offset, 4) && std::memcmp(buffer.data + offset, id, 4) == 0;
}

// Calls visit(id, data) for each chunk of a RIFF list body. Chunks follow one
// another with no pad byte; a header or body that runs past the end throws.
template <typename Visit>
void walk_chunks(const safe_buffer_t& body, Visit&& visit) {
    uint64_t offset = 0;
    while (offset < body.size()) {
        const uint32_t length = body.read_u32le(offset + 4);
        const safe_buffer_t id = body.subset(offset, 4);
        const safe_buffer_t data = body.subset(offset + 8, length);
        visit(id, data);
        offset += 8 + uint64_t(length);
    }
}

// A NUL-terminated text whose NUL lies inside the chunk.
qel::string_t read_text(const safe_buffer_t& data) {
    const void* nul = data.size() ? std::memchr(data.data, 0, data.size()) : nullptr;
    if (!nul) safe_buffer_t::throw_read(0, data.size() + 1, data.size());
    const auto* end = static_cast<const uint8_t*>(nul);
    return qel::string_t(reinterpret_cast<const char*>(data.data), size_t(end - data.data));
}

// The nine tables share one layout: fixed-size records, the last of which is
// the terminal record. `read(view, item)` reads one record from a view of it.
template <typename T, typename Read>
std::vector<T> read_table(const safe_buffer_t& chunk, uint32_t record_size, uint32_t minimum, Read&& read) {
    T probe{};
    read(chunk.subset(0, record_size), probe);
    if (chunk.size() % record_size != 0)
        throw soundfont_parse_error_t("RIFF chunk length (%d) not an even multiple of record size (%d)",
                                      uint32_t(chunk.size()), record_size);
    const uint64_t count = chunk.size() / record_size - 1;
    if (count < minimum)
        throw soundfont_parse_error_t("Expected minimum of %d items, only found %d", minimum, uint32_t(count));
    std::vector<T> items(count);
    for (uint64_t i = 0; i < count; ++i)
        read(chunk.subset(i * record_size, record_size), items[i]);
    return items;
}

// Sets `count` from the next record's index; indices may not go down.
void set_count(uint16_t first, uint16_t next, uint16_t& count, int64_t item) {
    if (next < first) {
        if (item < 0) throw soundfont_parse_error_t("Invalid index found in terminating item");
        throw soundfont_parse_error_t("Invalid index found in item %d", int(item));
    }
    count = uint16_t(next - first);
}

// Headers: the zone counts follow from the next header's first zone,
// including the terminal record's.
void count_header_zones(std::vector<header_t>& headers, uint16_t terminal_first_zone) {
    for (size_t i = 1; i < headers.size(); ++i)
        set_count(headers[i - 1].first_zone, headers[i].first_zone, headers[i - 1].zone_count, int64_t(i));
    if (!headers.empty())
        set_count(headers.back().first_zone, terminal_first_zone, headers.back().zone_count, -1);
}

std::vector<header_t> read_headers(const safe_buffer_t& chunk, bool presets) {
    const uint32_t record_size = presets ? 38 : 22;
    auto read = [presets](const safe_buffer_t& record, header_t& header) {
        header.name = record.string_at(0, 20);
        header.is_preset = presets;
        if (presets) {
            header.preset_number = record.read_u16le(20);
            header.bank = record.read_u16le(22);
            header.first_zone = record.read_u16le(24);
            // Library, genre and morphology (three u32) are reserved.
        } else {
            header.first_zone = record.read_u16le(20);
        }
    };
    std::vector<header_t> headers = read_table<header_t>(chunk, record_size, 1, read);
    header_t terminal;
    read(chunk.subset(chunk.size() - record_size, record_size), terminal);
    count_header_zones(headers, terminal.first_zone);
    return headers;
}

std::vector<bag_t> read_zones(const safe_buffer_t& chunk) {
    auto read = [](const safe_buffer_t& record, bag_t& zone) {
        zone.first_generator = record.read_u16le(0);
        zone.first_modulator = record.read_u16le(2);
    };
    std::vector<bag_t> zones = read_table<bag_t>(chunk, 4, 1, read);
    bag_t terminal;
    read(chunk.subset(chunk.size() - 4, 4), terminal);
    for (size_t i = 1; i <= zones.size(); ++i) {
        const bag_t& next = i < zones.size() ? zones[i] : terminal;
        const int64_t item = i < zones.size() ? int64_t(i) : -1;
        set_count(zones[i - 1].first_generator, next.first_generator, zones[i - 1].generator_count, item);
        set_count(zones[i - 1].first_modulator, next.first_modulator, zones[i - 1].modulator_count, item);
    }
    return zones;
}

std::vector<generator_t> read_generators(const safe_buffer_t& chunk) {
    return read_table<generator_t>(chunk, 4, 1, [](const safe_buffer_t& record, generator_t& generator) {
        generator.op = record.read_u16le(0);
        generator.amount = record.read<int16_t>(2);
    });
}

std::vector<modulator_t> read_modulators(const safe_buffer_t& chunk) {
    return read_table<modulator_t>(chunk, 10, 0, [](const safe_buffer_t& record, modulator_t& modulator) {
        modulator.source = record.read_u16le(0);
        modulator.destination = record.read_u16le(2);
        modulator.amount = record.read<int16_t>(4);
        modulator.amount_source = record.read_u16le(6);
        modulator.transform = record.read_u16le(8);
        // A link cannot scale another modulator's amount.
        if (!is_valid_source(modulator.source) || !is_valid_source(modulator.amount_source) ||
            (modulator.amount_source & 0xFF) == 127)
            modulator.source = modulator_t::rejected_source;
    });
}

std::vector<sample_header_t> read_samples(const safe_buffer_t& chunk) {
    return read_table<sample_header_t>(chunk, 46, 1, [](const safe_buffer_t& record, sample_header_t& sample) {
        sample.name = record.string_at(0, 20);
        sample.start = record.read_u32le(20);
        sample.end = record.read_u32le(24);
        sample.loop_start = record.read_u32le(28);
        sample.loop_end = record.read_u32le(32);
        sample.sample_rate = record.read_u32le(36);
        sample.recorded_key = record.read_u8(40);
        sample.pitch_correction = record.read<int8_t>(41);
        sample.sample_link = record.read_u16le(42);
        sample.sample_type = record.read_u16le(44);
    });
}

// Brings a run of `count` records from `first` inside a table of `total`: a
// run that starts outside becomes empty, one that ends outside is cut.
void clip_run(uint16_t& first, uint16_t& count, size_t total) {
    if (first >= total) {
        first = 0;
        count = 0;
    }
    if (size_t(first) + count > total) count = uint16_t(total - first);
}

// Brings every zone, generator and modulator index inside its table and
// marks the headers whose first zone is a global zone: one that does not end
// with the generator that selects the instrument (presets) or the sample
// (instruments).
void fix_up(section_t& section, uint16_t terminating_generator) {
    const size_t zone_total = section.zones.size();
    const size_t generator_total = section.generators.size();
    for (header_t& header : section.headers) {
        clip_run(header.first_zone, header.zone_count, zone_total);
        header.has_global_zone = false;
        if (header.zone_count >= 2) {
            const bag_t& first = section.zones[header.first_zone];
            const size_t last = size_t(first.first_generator) + first.generator_count - 1;
            header.has_global_zone = first.generator_count == 0 || last >= generator_total ||
                                     (section.generators[last].op & 0xFF) != terminating_generator;
        }
    }
    const size_t modulator_total = section.modulators.size();
    for (bag_t& zone : section.zones) {
        clip_run(zone.first_generator, zone.generator_count, generator_total);
        clip_run(zone.first_modulator, zone.modulator_count, modulator_total);
    }
}

// Whether a zone's leading key and velocity ranges admit the note. A key
// range counts only as the first generator, a velocity range only first or
// directly after the key range.
bool ranges_admit(const section_t& section, const bag_t& zone, int key, int velocity) {
    uint32_t g = zone.first_generator;
    const uint32_t end = uint32_t(zone.first_generator) + zone.generator_count;
    auto outside = [](const generator_t& range, int value) {
        const int low = uint16_t(range.amount) & 0xFF, high = uint16_t(range.amount) >> 8;
        return value < low || value > high;
    };
    if (g < end && (section.generators[g].op & 0xFF) == gen_key_range) {
        if (outside(section.generators[g], key)) return false;
        ++g;
    }
    if (g < end && (section.generators[g].op & 0xFF) == gen_velocity_range && outside(section.generators[g], velocity))
        return false;
    return true;
}

// The amount of the zone's last generator when it is `op`.
bool last_generator(const section_t& section, const bag_t& zone, uint16_t op, uint16_t& amount) {
    if (zone.generator_count == 0) return false;
    const generator_t& last = section.generators[size_t(zone.first_generator) + zone.generator_count - 1];
    if ((last.op & 0xFF) != op) return false;
    amount = uint16_t(last.amount);
    return true;
}

// Links between the modulators of one zone: a modulator whose destination
// has bit 15 set feeds the modulator with that index, which reads it when its
// source is a link. Such links must not form a cycle: the modulators could
// not be put in an order where every feeder comes before its reader, and the
// synthesiser would try to order them for ever. Each modulator feeds at most
// one other, so every chain ends or runs into one cycle; the modulator that
// closes a cycle is dropped.
void drop_link_cycles(section_t& section, const char* kind, std::vector<qel::string_t>& warnings) {
    std::vector<uint8_t> state; // 0 new, 1 on the current chain, 2 done
    std::vector<uint32_t> chain;
    for (size_t z = 0; z < section.zones.size(); ++z) {
        const bag_t& zone = section.zones[z];
        modulator_t* modulators = section.modulators.data() + zone.first_modulator;
        const uint32_t n = zone.modulator_count;
        auto fed = [&](uint32_t j) -> int64_t {
            const modulator_t& m = modulators[j];
            if (m.source == modulator_t::rejected_source || !(m.destination & 0x8000)) return -1;
            const uint32_t k = m.destination & 0x7FFF;
            if (k >= n || modulators[k].source == modulator_t::rejected_source || (modulators[k].source & 0xFF) != 127)
                return -1;
            return k;
        };
        state.assign(n, 0);
        for (uint32_t start = 0; start < n; ++start) {
            chain.clear();
            int64_t at = start;
            while (at >= 0 && state[size_t(at)] == 0) {
                state[size_t(at)] = 1;
                chain.push_back(uint32_t(at));
                at = fed(uint32_t(at));
            }
            if (at >= 0 && state[size_t(at)] == 1) {
                const uint32_t closing = chain.back();
                modulators[closing].source = modulator_t::rejected_source;
                qel::string_t message;
                message.format("SoundFont %s zone %d: modulator %d closes a cycle of links and is ignored", kind,
                               int(z), int(closing));
                warnings.push_back(message);
            }
            for (uint32_t j : chain)
                state[j] = 2;
        }
    }
}

// An instrument-level generator's amount for a zone: the zone's own, failing
// that the global zone's, failing that 0 (the default of every generator
// asked for here).
int32_t instrument_amount(const section_t& section, const header_t& header, const bag_t& zone, uint16_t op) {
    const generator_t* g = section.find_generator(header, zone, op);
    return g ? g->amount : 0;
}

// A looping zone whose loop start lies at or after its loop end would wrap
// for ever: the synthesiser adds the (non-negative) loop length to the
// position until it falls below the loop end. The addresses and the sample
// mode come from the instrument level alone and are fixed for the font, so
// such zones are found here and dropped (emptied, which the zone lookup
// skips) with a message.
void drop_empty_loops(section_t& instruments, const std::vector<sample_header_t>& samples,
                      std::vector<qel::string_t>& warnings) {
    for (size_t h = 0; h < instruments.headers.size(); ++h) {
        const header_t& header = instruments.headers[h];
        for (uint32_t z = header.has_global_zone ? 1 : 0; z < header.zone_count; ++z) {
            bag_t& zone = instruments.zones[size_t(header.first_zone) + z];
            uint16_t sample_index = 0;
            if (!last_generator(instruments, zone, gen_sample_id, sample_index) || sample_index >= samples.size())
                continue;
            const int32_t mode = std::clamp(instrument_amount(instruments, header, zone, gen_sample_modes), 0, 7);
            if (!(mode & 1)) continue; // plays once
            auto offset = [&](uint16_t fine, uint16_t coarse) {
                return instrument_amount(instruments, header, zone, fine) +
                       instrument_amount(instruments, header, zone, coarse) * 32768;
            };
            const sample_addresses_t a = sample_addresses(samples[sample_index], offset(0, 4), offset(1, 12),
                                                          offset(2, 45), offset(3, 50));
            if (a.loop_start < a.loop_end) continue;
            zone.generator_count = 0;
            qel::string_t message;
            message.format("SoundFont instrument %d zone %d: the loop of sample %d has no length (start %u, end %u)"
                           " and the zone is ignored",
                           int(h), int(z), int(sample_index), a.loop_start, a.loop_end);
            warnings.push_back(message);
        }
    }
}

} // namespace

sample_addresses_t sample_addresses(const sample_header_t& sample, int32_t start_offset, int32_t end_offset,
                                    int32_t loop_start_offset, int32_t loop_end_offset) {
    return {sample.start + uint32_t(start_offset), sample.end + uint32_t(end_offset),
            sample.loop_start + uint32_t(loop_start_offset), sample.loop_end + uint32_t(loop_end_offset)};
}

bool is_valid_source(uint16_t source) {
    if (source > 0x0FFF) return false;
    const unsigned index = source & 0x7F;
    if (source & 0x80) return !(index == 0 || index == 6 || (index >= 32 && index <= 63) ||
                                (index >= 98 && index <= 101) || index >= 120);
    switch (index) {
    case 0: case 2: case 3: case 10: case 13: case 14: case 16: case 127:
        return true;
    default:
        return false;
    }
}

const generator_t* section_t::find_generator(const header_t& header, const bag_t& zone, uint16_t number) const {
    auto search = [&](const bag_t& z) -> const generator_t* {
        for (uint32_t i = 0; i < z.generator_count; ++i) {
            const generator_t& g = generators[size_t(z.first_generator) + i];
            if ((g.op & 0xFF) == number) return &g;
        }
        return nullptr;
    };
    if (const generator_t* g = search(zone)) return g;
    if (header.has_global_zone) return search(zones[header.first_zone]);
    return nullptr;
}

soundfont_t::soundfont_t(const safe_buffer_t& file) {
    if (file.size() > max_file_size)
        throw soundfont_parse_error_t("SoundFont file too large (%llu bytes; the limit is %llu bytes)",
                                      static_cast<unsigned long long>(file.size()),
                                      static_cast<unsigned long long>(max_file_size));
    try {
        parse(file);
    } catch (const safe_buffer_error_t&) {
        throw soundfont_parse_error_t("Read past end of buffer");
    }
    fix_up(presets, gen_instrument);
    fix_up(instruments, gen_sample_id);
    drop_link_cycles(presets, "preset", warnings);
    drop_link_cycles(instruments, "instrument", warnings);
    drop_empty_loops(instruments, samples, warnings);
}

void soundfont_t::parse(const safe_buffer_t& file) {
    if (!is_id(file, 0, "RIFF")) throw soundfont_parse_error_t("Missing initial RIFF tag");
    if (!is_id(file, 8, "sfbk")) throw soundfont_parse_error_t("Missing 'sfbk' RIFF chunk");
    walk_chunks(file.subset(12, file.size() - 12), [this](const safe_buffer_t& id, const safe_buffer_t& data) {
        if (!is_id(id, 0, "LIST") || data.size() < 4) return;
        const safe_buffer_t body = data.subset(4, data.size() - 4);
        if (is_id(data, 0, "INFO"))
            read_info(body);
        else if (is_id(data, 0, "sdta"))
            read_sdta(body);
        else if (is_id(data, 0, "pdta"))
            read_pdta(body);
    });
}

void soundfont_t::read_info(const safe_buffer_t& list) {
    struct text_t {
        const char (&id)[5];
        qel::string_t& out;
    } texts[] = {{"isng", sound_engine}, {"INAM", bank_name}, {"irom", rom_name},
                 {"ICRD", creation_date}, {"IENG", engineers}, {"IPRD", product},
                 {"ICOP", rights}, {"ICMT", comments}, {"ISFT", tool}};
    walk_chunks(list, [&](const safe_buffer_t& id, const safe_buffer_t& data) {
        if (is_id(id, 0, "ifil")) {
            version_major = data.read_u16le(0);
            version_minor = data.read_u16le(2);
        } else if (is_id(id, 0, "iver")) {
            rom_version_major = data.read_u16le(0);
            rom_version_minor = data.read_u16le(2);
        } else {
            for (text_t& text : texts)
                if (is_id(id, 0, text.id)) text.out = read_text(data);
        }
    });
}

void soundfont_t::read_sdta(const safe_buffer_t& list) {
    walk_chunks(list, [&](const safe_buffer_t& id, const safe_buffer_t& data) {
        if (is_id(id, 0, "smpl"))
            sample_data = {data.data, data.size()};
        else if (is_id(id, 0, "sm24"))
            sample_data_24 = {data.data, data.size()};
    });
}

void soundfont_t::read_pdta(const safe_buffer_t& list) {
    walk_chunks(list, [&](const safe_buffer_t& id, const safe_buffer_t& data) {
        if (is_id(id, 0, "phdr"))
            presets.headers = read_headers(data, true);
        else if (is_id(id, 0, "inst"))
            instruments.headers = read_headers(data, false);
        else if (is_id(id, 0, "pbag"))
            presets.zones = read_zones(data);
        else if (is_id(id, 0, "ibag"))
            instruments.zones = read_zones(data);
        else if (is_id(id, 0, "pmod"))
            presets.modulators = read_modulators(data);
        else if (is_id(id, 0, "imod"))
            instruments.modulators = read_modulators(data);
        else if (is_id(id, 0, "pgen"))
            presets.generators = read_generators(data);
        else if (is_id(id, 0, "igen"))
            instruments.generators = read_generators(data);
        else if (is_id(id, 0, "shdr"))
            samples = read_samples(data);
    });
}

int soundfont_t::find_zones(zone_match_t (&out)[max_zone_matches], const header_t& preset, int key,
                            int velocity) const {
    int found = 0;
    for (uint32_t p = preset.has_global_zone ? 1 : 0; p < preset.zone_count; ++p) {
        const bag_t& preset_zone = presets.zones[size_t(preset.first_zone) + p];
        uint16_t instrument_index = 0;
        if (!ranges_admit(presets, preset_zone, key, velocity)) continue;
        if (!last_generator(presets, preset_zone, gen_instrument, instrument_index)) continue;
        if (instrument_index >= instruments.headers.size()) continue;
        const header_t& instrument = instruments.headers[instrument_index];
        for (uint32_t z = instrument.has_global_zone ? 1 : 0; z < instrument.zone_count; ++z) {
            const bag_t& zone = instruments.zones[size_t(instrument.first_zone) + z];
            uint16_t sample_index = 0;
            if (!ranges_admit(instruments, zone, key, velocity)) continue;
            if (!last_generator(instruments, zone, gen_sample_id, sample_index)) continue;
            if (sample_index >= samples.size()) return 0;
            out[found++] = {&preset_zone, &instrument, &zone, &samples[sample_index]};
            if (found == max_zone_matches) return found;
        }
    }
    return found;
}

} // namespace qel::soundfont
