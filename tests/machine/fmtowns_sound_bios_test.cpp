// The FM Towns sound BIOS and CD-ROM BIOS: what reaches the YM2612 (through
// the machine's tap), the RF5C68's and the CD-audio generator's queued events,
// the FM timers, the levels; data sectors from a genisoimage ISO on D:, and CD
// audio of a CUE sheet with sox-made tracks, every byte worked out from the
// sheet.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/fm.h"
#include "audio/rf5c68.h"
#include "machine/fmtowns.h"
#include "machine/pic.h"
#include "machine/system.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

namespace fs = std::filesystem;
using machine_test::fmtowns_rig_t;

constexpr unsigned ax = 0, cx = 1, dx = 2, bx = 3, si = 6, di = 7;
constexpr uint32_t scratch = 0x80000;

class FmTownsSoundBios : public ::testing::Test {
protected:
    fmtowns_rig_t rig;
    i386::i386_t& c = rig.cpu();
    fmtowns_t& t = rig.t();
    std::vector<uint64_t> writes; // YM2612 events as posted

    void SetUp() override {
        c.segs[i386::seg_ds].selector = uint16_t(scratch >> 4);
        c.segs[i386::seg_ds].base = scratch;
        t.ym2612_tap = [this](uint64_t e) { writes.push_back(e); };
    }
    void sound(uint16_t a, uint32_t b = 0, uint32_t d = 0, uint32_t x = 0) {
        c.regs[ax] = a;
        c.regs[bx] = b;
        c.regs[dx] = d;
        c.regs[cx] = x;
        t.bios_call(0x0F04);
    }
    void cd(uint16_t a, uint32_t b = 0, uint32_t d = 0, uint32_t x = 0) {
        c.regs[ax] = a;
        c.regs[bx] = b;
        c.regs[dx] = d;
        c.regs[cx] = x;
        t.bios_call(0x0E93);
    }
    uint8_t al() const { return uint8_t(c.regs[ax]); }
    uint8_t ah() const { return uint8_t(c.regs[ax] >> 8); }
    static std::vector<uint64_t> queued(audio_generator_t& g) {
        std::vector<uint64_t> v;
        g.scan_queued_events([&](uint64_t e) { v.push_back(e); });
        return v;
    }
    // The gain of the last gain event queued on a generator, or -1.
    static float last_gain(audio_generator_t& g) {
        float gain = -1;
        for (uint64_t e : queued(g))
            if (is_audio_control_event(e) && (e & 15) == audio_control_gain)
                gain = std::bit_cast<float>(uint32_t(e >> 8));
        return gain;
    }
    static uint64_t last_of_kind(audio_generator_t& g, unsigned kind) {
        uint64_t last = 0;
        for (uint64_t e : queued(g))
            if (!is_audio_control_event(e) && (e & 15) == kind) last = e;
        return last;
    }
};

TEST_F(FmTownsSoundBios, KeyOnAndKeyOffWrites) {
    struct case_t {
        uint8_t function, channel, note;
        std::vector<uint64_t> events; // (register << 8) | value
    } cases[] = {
        // Bank 1 channel 1, note 60: octave 5, block 4, F-number 685 (2ADh).
        {0x01, 4, 60, {0x1A522, 0x1A1AD, 0x28F5}},
        // Note 0: octave 0, the block clamps to 0.
        {0x01, 0, 0, {0xA402, 0xA0AD, 0x28F0}},
        // Bit 7 of the note is not part of the octave: 140 is octave 1, note 8 (1088 = 440h).
        {0x01, 2, 140, {0xA604, 0xA240, 0x28F2}},
        // Note 119: octave 9, block 7 (clamped), F-number 1294 (50Eh).
        {0x01, 3, 119, {0x1A43D, 0x1A00E, 0x28F4}},
        {0x02, 5, 0, {0x2806}},
        {0x02, 1, 0, {0x2801}},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(int(k.note));
        writes.clear();
        sound(uint16_t(k.function << 8 | 0x55), k.channel, uint32_t(k.note) << 8);
        EXPECT_EQ(al(), 0);
        EXPECT_EQ(writes, k.events);
    }
    EXPECT_EQ(t.ym2612_registers[0x1A5], 0x22);
    EXPECT_EQ(t.ym2612_registers[0x1A1], 0xAD);
}

// A key-on's pitch heard from the chip: a voice of one sine operator on
// channel 0, note 69 (block 4, F-number 1153), rendered for a second; the
// rising zero crossings give the frequency, which the YM2612 derives as
// F-number x 2^block x (its sample rate) / 2^21.
TEST_F(FmTownsSoundBios, KeyOnPitchOfTheRenderedChip) {
    std::vector<uint8_t> voice(48, 0);
    for (int i = 0; i < 4; ++i) {
        voice[8 + i] = 0x01;             // detune 0, multiple 1
        voice[12 + i] = i == 0 ? 0 : 0x7F; // only the first operator sounds
        voice[16 + i] = 0x1F;            // attack rate 31
        voice[28 + i] = 0x0F;            // sustain level 0, release rate 15
    }
    voice[32] = 0x07; // no feedback, algorithm 7
    voice[33] = 0xC0; // both outputs
    c.write_linear(scratch + 0x100, voice.data(), 48);
    c.regs[si] = 0x100;
    sound(0x0500, 0, 7 << 8);
    sound(0x0400, 0, 7 << 8);
    sound(0x0100, 0, 69 << 8);
    fmtowns_generator_t& fm = *t.ym2612;
    fm.drain(~uint64_t(0) - 1);
    constexpr uint32_t rate = 44100;
    std::vector<float> out(2 * rate, 0.0f);
    fm.render(out.data(), rate, 1.0f);
    int crossings = 0;
    uint32_t first = 0, last = 0;
    for (uint32_t i = rate / 10; i + 1 < rate; ++i)
        if (out[2 * i] <= 0 && out[2 * i + 2] > 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    ASSERT_GT(crossings, 100);
    const double measured = double(crossings - 1) * rate / double(last - first);
    const double expected = 1153.0 * 16 * fm.chip_rate / 2097152.0;
    EXPECT_NEAR(measured, expected, expected * 0.01) << "chip rate " << fm.chip_rate;
}

TEST_F(FmTownsSoundBios, KeyOnOfAPcmVoiceStopsTheMachine) {
    EXPECT_THROW(sound(0x0100, 64), std::exception);
    EXPECT_THROW(sound(0x0200, 6), std::exception);
}

TEST_F(FmTownsSoundBios, PanOfFmAndPcmChannels) {
    sound(0x1100, 0x0000, 0xB437); // register B4h = 37h
    struct fm_case_t {
        uint8_t dl, expected;
    } fm_cases[] = {{64, 0xF7}, {10, 0xB7}, {100, 0x77}, {0, 0xB7}, {127, 0x77}};
    for (const fm_case_t& k : fm_cases) {
        SCOPED_TRACE(int(k.dl));
        sound(0x0300, 0, k.dl);
        EXPECT_EQ(t.ym2612_registers[0xB4], k.expected);
    }
    struct pcm_case_t {
        uint8_t channel, dl;
        uint64_t event;
    } pcm_cases[] = {
        {65, 64, 0xFF14}, // both 15
        {66, 100, 0xF724}, // l = 15 - 35/4 = 7
        {71, 20, 0x5F74},  // h = 20/4 = 5
        {64, 127, 0xF004}, // l = 15 - 62/4 = 0
        {64, 65, 0xFF04},
        {64, 200, 0xF004}, // past 127 the right side stays silent
        {67, 255, 0xF034},
    };
    rf5c68_generator_t& pcm = t.rf5c68->generator;
    for (const pcm_case_t& k : pcm_cases) {
        SCOPED_TRACE(int(k.dl));
        sound(0x0300, k.channel, k.dl);
        EXPECT_EQ(last_of_kind(pcm, rf5c68_event_pan), k.event);
    }
    // Other channel numbers do nothing.
    const size_t before = queued(pcm).size();
    writes.clear();
    sound(0x0300, 80, 64);
    EXPECT_EQ(queued(pcm).size(), before);
    EXPECT_TRUE(writes.empty());
}

TEST_F(FmTownsSoundBios, VoicesLoadAndReachTheChannel) {
    std::vector<uint8_t> voice(48);
    for (int i = 0; i < 48; ++i)
        voice[i] = uint8_t(0x40 + i);
    c.write_linear(scratch + 0x100, voice.data(), 48);
    c.regs[si] = 0x100;
    sound(0x0500, 0, 3 << 8);
    EXPECT_EQ(std::vector<uint8_t>(t.fm_voices.begin() + 3 * 48, t.fm_voices.begin() + 4 * 48), voice);
    writes.clear();
    sound(0x0400, 4, 3 << 8);
    ASSERT_EQ(writes.size(), 26u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(writes[i], uint64_t(0x30 + 4 * i + 0x101) << 8 | uint64_t(0x48 + i));
    EXPECT_EQ(writes[24], 0x1B160u);
    EXPECT_EQ(writes[25], 0x1B561u);
    // Voice numbers past the table and register banks past the second
    // change nothing.
    const std::vector<uint8_t> table = t.fm_voices;
    writes.clear();
    sound(0x0500, 0, 200 << 8);
    sound(0x0400, 0, 128 << 8);
    sound(0x1100, 0x0200, 0x3012);
    EXPECT_EQ(t.fm_voices, table);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(al(), 0);
    // A PCM voice's 128 bytes are read and not kept.
    sound(0x0500, 64, 3 << 8);
    EXPECT_EQ(t.fm_voices, table);
}

TEST_F(FmTownsSoundBios, TimersArmAcknowledgeAndStop) {
    timers_t& timers = rig.machine->timers;
    const uint64_t now = rig.host->now();
    // Timer A with CX = 0: 1024 x 144 / 8 MHz = 18.432 ms; timer B: 256 x 2304 / 8 MHz = 73.728 ms.
    sound(0x1500, 1, 0, 0);
    EXPECT_EQ(timers.entry(t.fm_timer_ids[0]).expiry, now + 18432);
    sound(0x1600, 1, 0, 0x1F0);
    EXPECT_EQ(timers.entry(t.fm_timer_ids[1]).expiry, now + 16 * 2304 / 8);
    sound(0x1600, 0);
    EXPECT_EQ(timers.entry(t.fm_timer_ids[1]).expiry, timers_t::disarmed);
    sound(0x1500, 1, 0, 0x3FF);
    EXPECT_EQ(t.fm_timer_periods[0], 144u / 8 + 0); // 1 x 144 / 8
    sound(0x1500, 1, 0, 0);
    // Expiry sets the status and holds IRQ 13; the acknowledgement clears it
    // and re-arms one period ahead of now.
    rig.host->advance(18432);
    rig.machine->run_due_timers();
    sound(0x1000);
    EXPECT_EQ(c.regs[dx] & 0xFF, 1u);
    EXPECT_TRUE(rig.machine->pic->chips[pic_t::slave].irr & 0x20);
    c.regs[ax] = 0x1755;
    t.bios_call(0x0F04);
    EXPECT_EQ(al(), 0x55); // AL unchanged
    EXPECT_EQ(t.fm_status, 0);
    EXPECT_FALSE(rig.machine->pic->chips[pic_t::slave].irr & 0x20);
    EXPECT_EQ(timers.entry(t.fm_timer_ids[0]).expiry, rig.host->now() + 18432);
    // Stop: disarmed; a status bit still set is cleared.
    t.fm_timer_expired(1);
    sound(0x1600, 0);
    EXPECT_EQ(timers.entry(t.fm_timer_ids[1]).expiry, timers_t::disarmed);
    EXPECT_EQ(t.fm_status, 0);
    EXPECT_FALSE(rig.machine->pic->chips[pic_t::slave].irr & 0x20);
}

TEST_F(FmTownsSoundBios, LevelsMuteAndRestore) {
    // The host's CD-DA gain, set before the BIOS makes the CD generator.
    rig.machine->set_cd_audio_gain(0.5f);
    sound(0x4600, 0x33);          // PCM, FM, both CD channels
    sound(0x4300, 1, 0x7F64);     // CD pair: 127, 100
    rf5c68_generator_t& pcm = t.rf5c68->generator;
    ASSERT_NE(rig.machine->cdda, nullptr);
    cdda_generator_t& cdda = *rig.machine->cdda;
    const uint32_t level100 = uint32_t(std::floor(256 * std::pow(10.0, (100 - 127) * 0.25 / 20)));
    EXPECT_EQ(level100, 117u); // 256 x 10^(-27 x 0.25 / 20) = 117.7
    EXPECT_EQ(last_of_kind(cdda, cdda_event_volume), (uint64_t(level100) << 12 | 256) << 4 | 4);
    EXPECT_EQ(last_gain(*t.ym2612), 1.0f);
    EXPECT_EQ(last_gain(pcm), 1.0f);
    // The CD generator was made with the host's gain first.
    EXPECT_EQ(queued(cdda).front(), audio_gain_event(0.5f));
    sound(0x4900, 0, 0);
    EXPECT_EQ(last_of_kind(cdda, cdda_event_volume), uint64_t(4));
    EXPECT_EQ(last_gain(*t.ym2612), 0.0f);
    EXPECT_EQ(last_gain(pcm), 0.0f);
    sound(0x4900, 0, 1);
    EXPECT_EQ(last_of_kind(cdda, cdda_event_volume), (uint64_t(level100) << 12 | 256) << 4 | 4);
    EXPECT_EQ(last_gain(*t.ym2612), 1.0f);
    // Enable bits: FM only, the first CD channel only.
    sound(0x4600, 0x22);
    EXPECT_EQ(last_of_kind(cdda, cdda_event_volume), uint64_t(256) << 4 | 4);
    EXPECT_EQ(last_gain(*t.ym2612), 1.0f);
    EXPECT_EQ(last_gain(pcm), 0.0f);
}

TEST_F(FmTownsSoundBios, PcmVoicePlayStatusAndStop) {
    rf5c68_generator_t& pcm = t.rf5c68->generator;
    struct case_t {
        const char* name;
        uint32_t length, loop_start, loop_length, header;
        uint32_t sent_length, sent_loop;
    } cases[] = {
        {"loop longer than the rest", 1000, 200, 5000, 0x1000, 1000, 800},
        {"loop inside", 1000, 200, 300, 0x1000, 1000, 300},
        {"no loop", 1000, 200, 0, 0x1000, 1000, 0},
        {"loop start past the sample", 1000, 2000, 100, 0x1000, 1000, 0},
        {"longer than wave memory", 0x30000, 0, 0, 0x1000, 0x10000, 0},
        // The samples would run past guest memory (2 MB): clamped there.
        {"past guest memory", 0x8000, 0, 0, 0x1FF000 - scratch, 0x1000 - 32, 0},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t h = scratch + k.header;
        c.write_linear32(h + 12, k.length);
        c.write_linear32(h + 16, k.loop_start);
        c.write_linear32(h + 20, k.loop_length);
        c.write_linear16(h + 24, 0x0800);
        c.regs[si] = k.header;
        sound(0x2500, 66, 0x40);
        EXPECT_EQ(al(), 0);
        const std::vector<uint64_t> events = queued(pcm);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], 0x8023u); // volume 80h on voice 2
        const uint64_t expected = rf5c68_play_event(2, 0x0800, uint16_t(k.loop_start), uint16_t(k.sent_loop));
        EXPECT_EQ(events.back(), expected);
        // Queued and not yet applied, the play already counts as playing.
        sound(0x2800, 66);
        EXPECT_EQ(c.regs[dx] & 0xFF, 1u);
        pcm.drain(~uint64_t(0) - 1);
        const size_t marker = k.sent_loop && k.loop_start + k.sent_loop == k.sent_length ? 1 : 0;
        EXPECT_EQ(pcm.channel(2).samples.size(), k.sent_length + marker);
        sound(0x2800, 66);
        EXPECT_EQ(c.regs[dx] & 0xFF, 1u);
        // A queued stop counts at once.
        sound(0x2700, 66);
        EXPECT_EQ(queued(pcm).back(), 0x22u);
        sound(0x2800, 66);
        EXPECT_EQ(c.regs[dx] & 0xFF, 0u);
        pcm.drain(~uint64_t(0) - 1);
        EXPECT_FALSE(pcm.channel_playing(2));
    }
}

TEST_F(FmTownsSoundBios, FunctionsWithoutEffect) {
    for (uint16_t a : {0x0055, 0x0855, 0x2155, 0x4455}) {
        sound(a);
        EXPECT_EQ(al(), 0) << a;
    }
    sound(0x5055);
    EXPECT_EQ(al(), 0x55);
}

// --- CD-ROM BIOS ---

TEST_F(FmTownsSoundBios, OtherDevicesAnswerTwo) {
    for (uint8_t function : {0x02, 0x50, 0x52, 0x53, 0x54, 0x55, 0x56}) {
        cd(uint16_t(function << 8 | 0xC1));
        EXPECT_EQ(ah(), 2) << int(function);
    }
    EXPECT_EQ(rig.machine->cdda, nullptr); // nothing played or made
    cd(0x03C1);
    EXPECT_EQ(ah(), 0);
}

// A play time before 00:02:00 names sector 0: the start must not wrap
// below zero into the end's bits of the event.
TEST_F(FmTownsSoundBios, PlayTimesBeforeTheFirstTrack) {
    const uint8_t times[6] = {0, 0, 0, 0, 4, 0};
    c.write_linear(scratch + 0x200, times, 6);
    c.regs[di] = 0x200;
    cd(0x50C0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(last_of_kind(*rig.machine->cdda, cdda_event_play), (uint64_t(150) << 32) | 1);
    EXPECT_EQ(t.cd_play_start, 0u);
    EXPECT_EQ(t.cd_play_end, 150u);
}

// A drive whose disc has no tracks at all.
class empty_backend_t final : public cdda_backend_t {
public:
    empty_backend_t() : cdda_backend_t(nullptr) { start_decoding(); }
    ~empty_backend_t() override { stop_decoding(); }
    bool read_sector(int16_t*, const cdda_track_t&, uint32_t) override { return false; }

protected:
    void build_track_list(cdda_track_list_t&) override {}
};

TEST_F(FmTownsSoundBios, EmptyTrackListAnswers80h) {
    auto backend = std::make_unique<empty_backend_t>();
    backend->load_tracks();
    rig.machine->cdda = std::make_unique<cdda_generator_t>(*rig.machine->mixer, std::move(backend), "empty");
    for (uint8_t function : {0x02, 0x53, 0x54}) {
        cd(uint16_t(function << 8 | 0xC0));
        EXPECT_EQ(ah(), 0x80) << int(function);
    }
}

class FmTownsCdBios : public FmTownsSoundBios {
protected:
    fs::path dir = fs::path(rig.dir) / "disc";
    uint32_t data_sectors = 0;

    void make_iso() {
        fs::create_directories(dir / "tree");
        std::ofstream(dir / "tree" / "GAME.EXE", std::ios::binary) << std::string(10000, 'G');
        ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (dir / "data.iso").string() + "' '" +
                               (dir / "tree").string() + "'")
                                  .c_str()),
                  0);
        data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> b(count);
        c.read_linear(b.data(), address, count);
        return b;
    }
    // INT 93h AH=05h into DS:DI (CH = 0) or the linear address (CH = 1).
    void read(uint32_t sector, uint16_t count, uint32_t di_value, bool linear = false, uint32_t address = 0) {
        c.regs[di] = linear ? (address & 0xFFFF) : di_value;
        c.regs[si] = linear ? (address >> 16) : 0;
        cd(0x05C0, count, sector & 0xFFFF, (linear ? 0x100 : 0) | (sector >> 16));
    }
};

TEST_F(FmTownsCdBios, DataSectorsFromAnIsoOnD) {
    make_iso();
    ASSERT_NE(rig.mounts.mount_host("D:\\", dir / "data.iso", "", mount_read_only), 0xFFFF);
    std::vector<uint8_t> fill(4096, 0xA5);
    c.write_linear(scratch, fill.data(), 4096);
    read(16, 1, 0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 0u);
    const std::vector<uint8_t> pvd = bytes(scratch, 2048);
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
    EXPECT_EQ(c.read_linear8(scratch + 2048), 0xA5); // one sector only
    // The sector just past the track's end: matched, and zeros for what the
    // file lacks.
    read(data_sectors, 2, 0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(bytes(scratch, 4096), std::vector<uint8_t>(4096, 0));
    // Beyond that no track holds the sector.
    c.write_linear(scratch, fill.data(), 4096);
    read(data_sectors + 1, 1, 0);
    EXPECT_EQ(ah(), 0x80);
    EXPECT_EQ(c.read_linear8(scratch), 0xA5);
    // Sector 200000h: (sector - first) x 2048 is 2^32, not 0.
    read(0x200000, 1, 0);
    EXPECT_EQ(ah(), 0x80);
    EXPECT_EQ(c.read_linear8(scratch), 0xA5);
    // A linear target near the end of guest memory: only what fits is written.
    const uint32_t end = c.ram_size;
    read(16, 4, 0, true, end - 100);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(c.read_linear8(end - 99), 'C');
    read(16, 4, 0, true, end + 0x1000);
    EXPECT_EQ(ah(), 0);
}

TEST_F(FmTownsCdBios, DataSectorsWithoutADisc) {
    read(16, 1, 0);
    EXPECT_EQ(ah(), 0x80);
}

TEST_F(FmTownsCdBios, CdAudioOfACueSheet) {
    make_iso();
    // Two audio tracks of 2 s and 1 s: 150 and 75 sectors.
    for (auto [name, seconds] : {std::pair{"one.raw", 2}, {"two.raw", 1}})
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw '" + (dir / name).string() +
                               "' synth " + std::to_string(seconds) + " sine 440")
                                  .c_str()),
                  0);
    ASSERT_EQ(fs::file_size(dir / "one.raw"), 150u * 2352);
    std::ofstream(dir / "game.cue") << "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                                       "FILE \"one.raw\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                       "FILE \"two.raw\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
    ASSERT_NE(rig.mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only), 0xFFFF);
    const uint32_t d = data_sectors;
    const auto msf = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v / 4500), uint8_t(v / 75 % 60), uint8_t(v % 75)};
    };
    // Drive status: the end of the disc in BX:DX.
    cd(0x02C0);
    EXPECT_EQ(c.regs[ax] & 0xFFFF, 0x0004u);
    EXPECT_EQ(c.regs[cx] & 0xFFFF, 0u);
    EXPECT_EQ((c.regs[bx] & 0xFFFF) << 16 | (c.regs[dx] & 0xFFFF), d + 225);
    // Table of contents: three tracks.
    c.regs[di] = 0x100;
    cd(0x54C0);
    EXPECT_EQ(ah(), 0);
    std::vector<uint8_t> toc = {3, 1, 3};
    for (uint32_t v : {d + 225 + 150, 150u, d + 150, d + 150 + 150}) {
        const std::vector<uint8_t> m = msf(v);
        toc.insert(toc.end(), m.begin(), m.end());
    }
    toc[6] |= 0x80;
    EXPECT_EQ(bytes(scratch + 0x100, uint32_t(toc.size())), toc);
    // Play track 2 to the end of the disc.
    std::vector<uint8_t> times = msf(d + 150);
    const std::vector<uint8_t> end = msf(d + 225 + 150);
    times.insert(times.end(), end.begin(), end.end());
    c.write_linear(scratch + 0x200, times.data(), 6);
    c.regs[di] = 0x200;
    cd(0x50C0);
    EXPECT_EQ(ah(), 0);
    cdda_generator_t& gen = *rig.machine->cdda;
    EXPECT_EQ(last_of_kind(gen, cdda_event_play), (uint64_t(d + 225) << 32) | (uint64_t(d) * 256 + 1));
    // Status: playing, track 2, relative 0, absolute d + 150.
    c.regs[di] = 0x300;
    cd(0x53C0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(al(), 1);
    std::vector<uint8_t> status = {0x40, 2, 1, 0, 0, 0, 0};
    const std::vector<uint8_t> absolute = msf(d + 150);
    status.insert(status.end(), absolute.begin(), absolute.end());
    EXPECT_EQ(bytes(scratch + 0x300, 10), status);
    // Pause: the pause event, and not playing.
    cd(0x52C0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(queued(gen).back(), uint64_t(cdda_event_pause));
    cd(0x53C0);
    EXPECT_EQ(al(), 0);
    // Resume: from the pause position (the play's start: nothing was played
    // yet) to the saved end.
    cd(0x56C0);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(queued(gen).back(), (uint64_t(d + 225) << 32) | (uint64_t(d) * 256 + 1));
    cd(0x53C0);
    EXPECT_EQ(al(), 1);
    // Data sectors of the same disc come from its data track.
    read(16, 1, 0x400);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes(scratch + 0x401, 5).data()), 5), "CD001");
}

} // namespace
