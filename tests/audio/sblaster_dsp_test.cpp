// The Sound Blaster's DSP feeding its PCM generator: a 16-bit block played
// through DMA channel 5 and rendered, so the sign flag of the B0h mode byte
// (bit 4) is checked by what comes out of the speaker, not by the format bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/sblaster.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

// A machine reduced to one DMA channel reading from `memory` (words on
// channel 5) and a timer the test fires by hand.
class bus_t final : public sblaster_bus_t {
public:
    void set_irq(bool level) override { irq = level; }
    bool dma_masked(unsigned) override { return false; }
    uint8_t dma_mode(unsigned) override { return 0x08; } // single, memory to device
    uint32_t dma_units_left(unsigned channel) override {
        return uint32_t(memory.size() / unit(channel)) - position;
    }
    uint32_t dma_transfer(unsigned channel, uint8_t* buffer, uint32_t units) override {
        const uint32_t n = std::min(units, dma_units_left(channel));
        std::copy_n(memory.begin() + std::ptrdiff_t(position * unit(channel)), n * unit(channel), buffer);
        position += n;
        return n;
    }
    void dma_set_ticks_per_unit(unsigned, uint64_t) override {}
    void arm_timer(uint64_t at, uint64_t every) override {
        expiry = at;
        period = every;
    }
    void disarm_timer() override { expiry = 0; }
    bool timer_armed() override { return expiry != 0; }
    uint64_t timer_expiry() override { return expiry; }
    uint64_t timer_period() override { return period; }
    [[noreturn]] void fatal(const std::string& text) override { throw std::runtime_error(text); }

    static uint32_t unit(unsigned channel) { return channel >= 4 ? 2 : 1; }

    std::vector<uint8_t> memory;
    uint32_t position = 0;
    uint64_t expiry = 0, period = 0;
    bool irq = false;
};

class SbDspPlayback : public audio_fixture {
protected:
    bus_t bus;

    // Plays `words` as one single-cycle 16-bit mono block at 44,100 Hz with
    // the given B0h mode byte and returns what the PCM generator renders.
    std::vector<float> play(uint8_t mode, const std::vector<uint16_t>& words) {
        for (uint16_t w : words) {
            bus.memory.push_back(uint8_t(w));
            bus.memory.push_back(uint8_t(w >> 8));
        }
        sblaster_t card(mixer, bus);
        auto dsp = [&card](std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes)
                card.write8(0x22C, b);
        };
        dsp({0x41, 0xAC, 0x44}); // 44,100 Hz
        const uint16_t last = uint16_t(words.size() - 1);
        dsp({0xB0, mode, uint8_t(last), uint8_t(last >> 8)});
        // The timer moves the rest of the block a chunk at a time.
        for (int fired = 0; bus.position < words.size() && fired < 100; ++fired)
            card.service_dma(bus.expiry, true);
        EXPECT_EQ(bus.position, words.size());
        EXPECT_TRUE(bus.irq) << "no interrupt at the end of the block";
        return channel_of(render(card.generator.pcm, uint32_t(words.size())), 0);
    }
};

// Words alternating between +1 and -1 (0001h, FFFFh). Read as signed they are
// one step either side of zero: silence. Read as unsigned (8000h is zero)
// they are the two ends of the scale: a full-scale square wave.
TEST_F(SbDspPlayback, SignFlagOfThe16BitModeByteDecidesWhereZeroIs) {
    std::vector<uint16_t> words(400);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = i % 2 ? 0xFFFF : 0x0001;
    const std::vector<float> as_signed = play(0x10, words);
    EXPECT_LE(peak(as_signed), 1.0f / 32768.0f);

    bus = bus_t{};
    const std::vector<float> as_unsigned = play(0x00, words);
    EXPECT_GE(peak(as_unsigned), 32767.0f / 32768.0f);
    EXPECT_GT(rms(as_unsigned), 0.99);
}

// Zero words: the rest level of a signed block, the most negative value of an
// unsigned one.
TEST_F(SbDspPlayback, ZeroWordsAreSilenceOnlyWhenSigned) {
    const std::vector<uint16_t> zeros(400, 0x0000);
    EXPECT_TRUE(all_equal(play(0x10, zeros), 0.0f));
    bus = bus_t{};
    EXPECT_TRUE(all_equal(play(0x00, zeros), -1.0f));
}

} // namespace
} // namespace audio_test
