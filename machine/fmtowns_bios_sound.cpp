// The FM Towns sound BIOS (32-bit entry record 4) and CD-ROM BIOS (INT 93h).
//
// The sound BIOS turns note, voice, timer and PCM calls into register writes
// of the YM2612 (kept in the register shadow and posted to its generator)
// and events of the RF5C68's generator; the levels become gain events of the
// FM and PCM generators and a volume event of the CD-audio generator. The
// CD-ROM BIOS reads data sectors of the disc in drive D: and drives the
// CD-audio generator. Emulation thread only; the generators render on the
// audio thread from the events posted here.
#include <algorithm>
#include <cctype>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/cd_audio_backends.h"
#include "audio/fm.h"
#include "audio/rf5c68.h"
#include "filesystem/cdrom.h"
#include "filesystem/collection.h"
#include "machine/dos_registers.h"
#include "machine/fmtowns.h"
#include "machine/fmtowns_bios.h"
#include "machine/pic.h"
#include "machine/system.h"

namespace {

using namespace dos_registers;


// F-numbers of the twelve notes of an octave.
constexpr uint16_t f_numbers[12] = {685, 726, 769, 815, 864, 915, 969, 1027, 1088, 1153, 1222, 1294};

// Minute, second and frame of a sector value.
void put_msf(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v / 4500);
    p[1] = uint8_t(v / 75 - 60 * (v / 4500));
    p[2] = uint8_t(v % 75);
}

// The sector of a minute, second, frame triple; the first 150 sectors lie
// before the first track, so a time within them names sector 0.
uint32_t sector_of(const uint8_t* msf) {
    const uint32_t v = uint32_t(msf[0]) * 4500 + uint32_t(msf[1]) * 75 + msf[2];
    return v < 150 ? 0 : v - 150;
}

bool same_track_path(const qel::string_t& a, const qel::string_t& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

cdda_generator_t& fmtowns_t::cd_generator() {
    return machine.cd_audio();
}

void fmtowns_t::apply_levels() {
    const auto level = [&](uint8_t enable_bit, uint8_t step) -> uint32_t {
        return (mute || !(sound_enable & enable_bit)) ? 0 : fmtowns_bios::cd_level(step);
    };
    const uint32_t first = level(0x20, volumes[1][0]);
    const uint32_t second = level(0x10, volumes[1][1]);
    cd_generator().post_event((uint64_t(second) << 12 | first) << 4 | cdda_event_volume);
    if (ym2612) ym2612->post_event(audio_gain_event(!mute && (sound_enable & 2) ? 1.0f : 0.0f));
    if (rf5c68) rf5c68->generator.post_event(audio_gain_event(!mute && (sound_enable & 1) ? 1.0f : 0.0f));
}

void fmtowns_t::sound_bios() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t ah = high(c, ax);
    const uint8_t channel = low(c, bx);
    const uint8_t note = high(c, dx);
    const uint8_t value = low(c, dx);
    const uint16_t g = uint16_t((channel / 3) * 0x100 + channel % 3);
    const uint8_t k = uint8_t((channel / 3) * 4 + channel % 3);
    const bool pcm_channel = channel >= 64 && channel <= 71;
    switch (ah) {
    case 0x00:
    case 0x08:
    case 0x21:
    case 0x44: break;
    case 0x01: {
        if (channel > 5) machine.fatal_error("Unimplemented key on for PCM voice");
        const int octave = (note & 0x7F) / 12;
        const int block = std::clamp(octave - 1, 0, 7);
        const uint16_t f = f_numbers[note % 12];
        ym2612_write(uint16_t(0xA4 + g), uint8_t((f >> 8) | (block << 3)));
        ym2612_write(uint16_t(0xA0 + g), uint8_t(f));
        ym2612_write(0x28, uint8_t(k | 0xF0));
        break;
    }
    case 0x02:
        if (channel > 5) machine.fatal_error("Unimplemented key off for PCM voice");
        ym2612_write(0x28, k);
        break;
    case 0x03:
        if (channel <= 5) {
            const uint16_t reg = uint16_t(0xB4 + g);
            ym2612_write(reg, uint8_t((value <= 64 ? 0x80 : 0) | (value >= 64 ? 0x40 : 0) |
                                      (ym2612_registers[reg] & 0x3F)));
        } else if (pcm_channel && rf5c68) {
            uint32_t h = 15, l = 15;
            // Past 124 the right side would go below silent and spill into
            // the event's channel bits: it stays at 0.
            if (value > 64)
                l = (value - 65) / 4 >= 15 ? 0 : 15 - (value - 65) / 4;
            else if (value != 64)
                h = value / 4;
            rf5c68->generator.post_event(uint64_t((((h << 4) & 0xF0) | l) << 8 | (channel & 7u) << 4 | 4));
        }
        break;
    case 0x04:
        // The voice table holds voices 0-127; a larger number loads nothing.
        if (channel <= 5 && note < 128) {
            const uint8_t* voice = &fm_voices[size_t(note) * 48];
            for (uint16_t i = 0; i < 24; ++i)
                ym2612_write(uint16_t(0x30 + 4 * i + g), voice[8 + i]);
            ym2612_write(uint16_t(0xB0 + g), voice[32]);
            ym2612_write(uint16_t(0xB4 + g), voice[33]);
        }
        break;
    case 0x05:
        if (channel <= 5 && note < 128) c.read_linear(&fm_voices[size_t(note) * 48], c.segs[i386::seg_ds].base + c.regs[si], 48);
        // A PCM voice's 128 bytes are read and not kept.
        break;
    case 0x10: set_low(c, dx, fm_status); break;
    case 0x11:
        // The shadow covers the two banks; a third does not exist.
        if (high(c, bx) <= 1) ym2612_write(uint16_t(high(c, bx) << 8 | note), value);
        break;
    case 0x15:
    case 0x16: {
        const int timer = ah - 0x15;
        if (channel) {
            const uint64_t count = timer == 0 ? 1024 - (c.regs[cx] & 0x3FF) : 256 - (c.regs[cx] & 0xFF);
            const uint64_t unit = timer == 0 ? 144 : 2304;
            fm_timer_periods[timer] = count * unit * machine.tick_frequency / 8'000'000;
            machine.timers.arm(fm_timer_ids[timer], machine.host->now() + fm_timer_periods[timer], 0);
        } else {
            machine.timers.arm(fm_timer_ids[timer], timers_t::disarmed, 0);
            const uint8_t bit = uint8_t(1u << timer);
            if (fm_status & bit) {
                fm_status &= uint8_t(~bit);
                machine.pic->set_irq_line(sound_irq, (fm_status & 3) != 0);
            }
        }
        break;
    }
    case 0x17:
    case 0x18: {
        // Acknowledge and re-arm from the sound interrupt's handler.
        const int timer = ah - 0x17;
        const uint8_t bit = uint8_t(1u << timer);
        if (fm_status & bit) {
            fm_status &= uint8_t(~bit);
            machine.pic->set_irq_line(sound_irq, (fm_status & 3) != 0);
        }
        if (fm_timer_periods[timer])
            machine.timers.arm(fm_timer_ids[timer], machine.host->now() + fm_timer_periods[timer], 0);
        return;
    }
    case 0x25: {
        if (!rf5c68) break;
        const uint32_t v = channel & 7;
        const uint32_t header = c.segs[i386::seg_ds].base + c.regs[si];
        uint32_t n = c.read_linear32(header + 12);
        const uint32_t s = c.read_linear32(header + 16);
        const uint32_t loop = c.read_linear32(header + 20);
        const uint16_t pitch = c.read_linear16(header + 24);
        // The chip's wave memory holds 64 KiB, and the samples must lie in
        // guest memory.
        const uint64_t samples = uint64_t(header) + 32;
        n = std::min<uint32_t>(n, 0x10000);
        n = uint32_t(std::min<uint64_t>(n, samples >= c.ram_size ? 0 : c.ram_size - samples));
        // A loop starting past the sample has nothing to repeat.
        const uint32_t loop_sent = loop && s < n ? std::min(loop, n - s) : 0;
        rf5c68_generator_t& pcm = rf5c68->generator;
        pcm.post_event(uint64_t((((value * 2u) & 0xFF) << 4 | v) << 4 | 3));
        const uint64_t event = ((v | uint64_t(pitch) << 4) << 4 | 1) |
                               (uint64_t(loop_sent & 0xFFFF) << 16 | (s & 0xFFFF)) << 24;
        pcm.post_event_guest_data(event, c, uint32_t(samples), n, ~uint64_t(0));
        break;
    }
    case 0x27:
        if (rf5c68) rf5c68->generator.post_event((channel & 7u) << 4 | 2);
        break;
    case 0x28: {
        if (!rf5c68) {
            set_low(c, dx, 0);
            break;
        }
        const uint32_t v = channel & 7;
        rf5c68_generator_t& pcm = rf5c68->generator;
        bool playing = pcm.channel_playing(int(v));
        // Events not yet applied say what the voice will be doing.
        pcm.scan_queued_events([&](uint64_t event) {
            if (is_audio_control_event(event) || ((event >> 4) & 7) != v) return;
            if ((event & 15) == rf5c68_event_play) playing = true;
            if ((event & 15) == rf5c68_event_stop) playing = false;
        });
        set_low(c, dx, playing ? 1 : 0);
        break;
    }
    case 0x43:
        volumes[channel & 3] = {note, value};
        apply_levels();
        break;
    case 0x46:
        sound_enable = channel;
        apply_levels();
        break;
    case 0x49:
        mute = value == 0 ? 1 : 0;
        apply_levels();
        break;
    case 0x50: return;
    default: machine.fatal_error("Unimplemented sound BIOS call: AH=%02X\n", ah);
    }
    set_low(c, ax, 0);
}

// --- CD-ROM BIOS ---

// Read again for every request: the host may have changed the disc.
void fmtowns_t::load_cd_data_tracks() {
    cd_data_tracks.clear();
    filesystem_collection_t* mounts = machine.config.mounts;
    if (!mounts) return;
    const filesystem_cdrom_t* disc = cdda_cdimage_backend_t::find_disc(*mounts);
    if (!disc) return;
    for (const disc_track_t& t : disc->track_list()) {
        if (t.number == disc_end_track || !t.sector_size) continue;
        // Audio sectors are samples from the first byte; data sectors are
        // cooked, or raw with a header before their 2048 user bytes.
        const bool data = t.sector_size == 2048 || t.header_size != 0;
        if (!data) continue;
        cd_data_track_t d;
        d.path = host_path_text(t.file);
        d.first_sector = t.start;
        d.length = uint32_t(uint64_t(t.length) / t.sector_size * 2048);
        d.sector_size = t.sector_size;
        d.header_size = t.header_size;
        d.file_offset = t.file_offset;
        cd_data_tracks.push_back(d);
    }
}

void fmtowns_t::read_cd_sectors() {
    i386::i386_t& c = *machine.cpu;
    load_cd_data_tracks();
    const uint32_t sector = (uint32_t(low(c, cx)) << 16) + uint16_t(c.regs[dx]);
    const uint32_t count = uint16_t(c.regs[bx]);
    const uint32_t target = high(c, cx) ? (c.regs[si] & 0xFFFF) << 16 | (c.regs[di] & 0xFFFF)
                                        : c.segs[i386::seg_ds].selector * 16u + (c.regs[di] & 0xFFFF);
    // The track holding the sector: it starts at or before it and is long
    // enough to reach it.
    const cd_data_track_t* track = nullptr;
    uint64_t offset = 0;
    for (const cd_data_track_t& t : cd_data_tracks) {
        if (t.first_sector > sector) continue;
        const uint64_t at = uint64_t(sector - t.first_sector) * 2048;
        if (t.length >= at) {
            track = &t;
            offset = at;
            break;
        }
    }
    const qel::string_t path = track ? track->path : qel::string_t();
    if (!cd_track_file || !same_track_path(path, cd_track_path)) {
        cd_track_path = path;
        cd_track_file.reset();
        if (track) {
            auto file = std::make_unique<file_cdrom_chunk_t>(
                std::filesystem::path(track->path.c_str()), track->sector_size, track->header_size,
                track->file_offset / track->sector_size, track->length);
            if (file->is_open()) cd_track_file = std::move(file);
        }
    }
    if (!cd_track_file) return set_high(c, ax, 0x80);
    // Nothing lands past guest memory.
    const uint64_t wanted = uint64_t(count) * 2048;
    const uint64_t room = target < c.ram_size ? c.ram_size - target : 0;
    std::vector<uint8_t> buffer(size_t(std::min(wanted, room)), 0);
    cd_track_file->seek(offset);
    size_t done = 0;
    while (done < buffer.size()) {
        const uint32_t got = cd_track_file->read(buffer.data() + done, uint32_t(buffer.size() - done));
        if (!got) break;
        done += got;
    }
    if (!buffer.empty()) c.write_linear(target, buffer.data(), uint32_t(buffer.size()));
    set16(c, bx, 0);
    set_high(c, ax, 0);
}

void fmtowns_t::cd_play_status() {
    i386::i386_t& c = *machine.cpu;
    cdda_generator_t& gen = cd_generator();
    const cdda_track_list_t tracks = gen.tracks();
    if (tracks.empty()) return set_high(c, ax, 0x80);
    const uint32_t position = gen.current_sector();
    const uint32_t m = uint32_t(tracks.size());
    uint32_t t = 1;
    while (t < m && position >= tracks[t].start)
        ++t;
    const uint32_t start = tracks[t - 1].start;
    const uint32_t relative = position >= start ? position - start : 0;
    uint8_t block[10] = {};
    block[0] = std::min(t, m) == 2 ? 0x40 : 0;
    block[1] = uint8_t(t);
    block[2] = 1;
    put_msf(block + 3, relative);
    put_msf(block + 7, position + 150);
    c.write_linear(c.segs[i386::seg_ds].base + (c.regs[di] & 0xFFFF), block, sizeof block);
    set_low(c, ax, gen.is_playing() ? 1 : 0);
    set_high(c, ax, 0);
}

void fmtowns_t::cd_contents() {
    i386::i386_t& c = *machine.cpu;
    const cdda_track_list_t tracks = cd_generator().tracks();
    if (tracks.empty()) return set_high(c, ax, 0x80);
    const uint32_t m = uint32_t(tracks.size());
    std::vector<uint8_t> block(3 + 3 * size_t(m), 0);
    block[0] = m - 1 > 1 ? 3 : 2;
    block[1] = 1;
    block[2] = uint8_t(m - 1);
    put_msf(&block[3], tracks.back().start + 150);
    for (uint32_t i = 1; i < m; ++i) {
        put_msf(&block[3 * i + 3], tracks[i - 1].start + 150);
        if (i == 1) block[6] |= 0x80;
    }
    c.write_linear(c.segs[i386::seg_ds].base + (c.regs[di] & 0xFFFF), block.data(), uint32_t(block.size()));
    set_high(c, ax, 0);
}

void fmtowns_t::int93() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t ah = high(c, ax);
    const bool audio_function = ah == 0x02 || ah == 0x50 || (ah >= 0x52 && ah <= 0x56);
    // Only the CD-ROM (device C0h) plays and reports audio.
    if (audio_function && low(c, ax) != 0xC0) return set_high(c, ax, 2);
    switch (ah) {
    case 0x02: {
        const cdda_track_list_t tracks = cd_generator().tracks();
        if (tracks.empty()) return set_high(c, ax, 0x80);
        set16(c, ax, 0x0004);
        set16(c, cx, 0);
        set16(c, bx, uint16_t(tracks.back().start >> 16));
        set16(c, dx, uint16_t(tracks.back().start));
        return;
    }
    case 0x03: return set_high(c, ax, 0);
    case 0x05: return read_cd_sectors();
    case 0x50: {
        uint8_t times[6];
        c.read_linear(times, c.segs[i386::seg_ds].base + (c.regs[di] & 0xFFFF), sizeof times);
        cd_play_start = sector_of(times);
        cd_play_end = sector_of(times + 3);
        cd_generator().post_event(cdda_play_event(cd_play_start, cd_play_end));
        return set_high(c, ax, 0);
    }
    case 0x52:
    case 0x55: {
        cdda_generator_t& gen = cd_generator();
        gen.post_event(cdda_event_pause);
        cd_play_start = gen.current_sector();
        return set_high(c, ax, 0);
    }
    case 0x53: return cd_play_status();
    case 0x54: return cd_contents();
    case 0x56:
        cd_generator().post_event(cdda_play_event(cd_play_start, cd_play_end));
        return set_high(c, ax, 0);
    default: machine.fatal_error("Unimplemented INT 93h, AH=%Xh", ah);
    }
}
