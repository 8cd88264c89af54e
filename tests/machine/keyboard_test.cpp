// The keyboard controller and the PPI: scan codes from host key events, paced
// delivery with IRQ 1, ports 60h, 61h and 64h, and the host's hand-over from
// another thread.
#include <gtest/gtest.h>

#include <thread>

#include "chipset_rig.h"

namespace {

using machine_test::chipset_rig_t;

// 1,200,000 ticks a second: 1/240 s is 5,000 ticks, 1/60 s 20,000, 100 ms 120,000.
constexpr uint64_t frequency = 1'200'000;
constexpr uint64_t next_byte = 5'000;
constexpr uint64_t poll = 20'000;
constexpr uint64_t pause = 120'000;

struct keyboard_rig_t : chipset_rig_t {
    keyboard_rig_t() : chipset_rig_t(osenv_t::bios, frequency) {
        // The PIT's own tick would mix IRQ 0 into the picture: mask it.
        out8(0x21, 0x01);
        // As the run loop does when it starts.
        machine->keyboard->acknowledge();
    }
    keyboard_t& kb() { return *machine->keyboard; }
    timers_t::id_t delivery() { return kb().delivery_timer; }
    uint64_t due() { return machine->timers.entry(delivery()).expiry; }
    // Moves the clock; true when IRQ 1 was raised meanwhile (it is taken and
    // ended at once, as a handler would).
    bool step(uint64_t ticks) {
        bool irq1 = false;
        for (uint64_t t = 0; t < ticks; ++t) {
            advance(1);
            if (pic().acknowledge() == 0x09) {
                irq1 = true;
                out8(0x20, 0x20);
            }
        }
        return irq1;
    }
    // The BIOS way of taking a byte: read 60h, pulse 61h bit 7.
    uint8_t read_and_acknowledge() {
        const uint8_t byte = in8(0x60);
        const uint8_t b = in8(0x61);
        out8(0x61, b | 0x80);
        out8(0x61, b);
        return byte;
    }
};

TEST(Keyboard, ScanCodesOfPlainAndExtendedKeys) {
    keyboard_rig_t rig;
    keyboard_t& kb = rig.kb();
    rig.kb().set_key(0x9D, true); // Right Ctrl
    rig.kb().set_key(0x9D, false);
    rig.kb().set_key(0x1E, true); // A
    rig.kb().set_key(0x1E, false);
    kb.take_host_events();
    EXPECT_EQ(std::vector<uint8_t>(kb.queue().begin(), kb.queue().end()),
              (std::vector<uint8_t>{0xE0, 0x1D, 0xE0, 0x9D, 0x1E, 0x9E}));
    EXPECT_FALSE(kb.key_held(0x9D));
    EXPECT_FALSE(kb.key_held(0x1E));
}

TEST(Keyboard, EmptyQueuePollsAt60HzAndChangesNothing) {
    keyboard_rig_t rig;
    EXPECT_EQ(rig.due(), poll);
    EXPECT_FALSE(rig.step(3 * poll));
    EXPECT_EQ(rig.due(), 4 * poll);
    EXPECT_EQ(rig.in8(0x60), 0xFF);
    EXPECT_EQ(rig.m().pic->chips[0].irr, 0);
}

TEST(Keyboard, SecondKeyFollowsTheAcknowledgeOfTheFirst) {
    keyboard_rig_t rig;
    rig.kb().set_key(0x1E, true);
    rig.kb().set_key(0x30, true);
    // Taken in at the next poll and offered at once with IRQ 1.
    EXPECT_TRUE(rig.step(poll));
    EXPECT_EQ(rig.m().ppi->port_a, 0x1E);
    EXPECT_EQ(rig.due(), timers_t::disarmed);
    EXPECT_EQ(rig.read_and_acknowledge(), 0x1E);
    EXPECT_EQ(rig.m().ppi->port_a, 0xFF);
    EXPECT_FALSE(rig.step(next_byte - 1));
    EXPECT_TRUE(rig.step(1));
    EXPECT_EQ(rig.read_and_acknowledge(), 0x30);
    // Nothing more: back to polling.
    EXPECT_EQ(rig.due(), rig.host->now() + poll);
}

TEST(Keyboard, HandlerThatOnlyReadsPort60StillGetsEveryByte) {
    keyboard_rig_t rig;
    rig.kb().set_key(0x10, true);
    rig.kb().set_key(0x11, true);
    EXPECT_TRUE(rig.step(poll));
    EXPECT_EQ(rig.in8(0x60), 0x10);
    EXPECT_FALSE(rig.step(next_byte - 1));
    EXPECT_EQ(rig.in8(0x60), 0x10); // each read extends the byte's life
    EXPECT_FALSE(rig.step(next_byte));
    EXPECT_EQ(rig.m().ppi->port_a, 0xFF); // dropped 1/240 s after the last read
    EXPECT_FALSE(rig.step(next_byte - 1));
    EXPECT_TRUE(rig.step(1));
    EXPECT_EQ(rig.in16(0x60), 0x1111); // a wide read is the byte, twice
}

TEST(Keyboard, UnreadByteHoldsBackTheQueue) {
    keyboard_rig_t rig;
    rig.kb().set_key(0x10, true);
    rig.kb().set_key(0x11, true);
    EXPECT_TRUE(rig.step(poll));
    EXPECT_FALSE(rig.step(10 * poll));
    EXPECT_EQ(rig.m().ppi->port_a, 0x10);
    EXPECT_EQ(rig.kb().queue().size(), 1u);
}

TEST(Keyboard, PauseMarkerHoldsTheFollowingBytesFor100Ms) {
    keyboard_rig_t rig;
    rig.kb().set_key(keyboard_t::pause_marker, true);
    rig.kb().set_key(0x1C, true);
    // The marker arrives with the first poll; 100 ms later it is gone.
    EXPECT_FALSE(rig.step(poll));
    EXPECT_FALSE(rig.kb().byte_ready());
    EXPECT_FALSE(rig.step(pause - 1));
    EXPECT_FALSE(rig.kb().byte_ready());
    rig.step(1);
    EXPECT_TRUE(rig.kb().byte_ready());
    // The delivery timer's next poll offers it.
    EXPECT_TRUE(rig.step(poll));
    EXPECT_EQ(rig.read_and_acknowledge(), 0x1C);
}

TEST(Keyboard, ReleaseAllReleasesHeldKeysOnly) {
    keyboard_rig_t rig;
    keyboard_t& kb = rig.kb();
    kb.set_key(0x2A, true);
    kb.set_key(0xC8, true); // extended Up
    kb.set_key(0x1E, true);
    kb.set_key(0x1E, false);
    kb.release_all();
    kb.take_host_events();
    EXPECT_EQ(std::vector<uint8_t>(kb.queue().begin(), kb.queue().end()),
              (std::vector<uint8_t>{0x2A, 0xE0, 0x48, 0x1E, 0x9E, 0xAA, 0xE0, 0xC8}));
    EXPECT_FALSE(kb.key_held(0x2A));
    EXPECT_FALSE(kb.key_held(0xC8));
}

TEST(Keyboard, ListenerReplacesTheQueue) {
    keyboard_rig_t rig;
    keyboard_t& kb = rig.kb();
    std::vector<std::pair<uint8_t, bool>> heard;
    kb.key_listener = [&](uint8_t code, bool pressed) { heard.emplace_back(code, pressed); };
    kb.set_key(0x1E, true);
    kb.set_key(0x9C, true);
    kb.release_all();
    kb.take_host_events();
    EXPECT_TRUE(kb.queue().empty());
    EXPECT_EQ(heard, (std::vector<std::pair<uint8_t, bool>>{
                         {0x1E, true}, {0x9C, true}, {0x1E, false}, {0x9C, false}}));
}

TEST(Keyboard, ControllerPortIsAStubAndPort61ReadsBack) {
    keyboard_rig_t rig;
    EXPECT_EQ(rig.in8(0x64), 0);
    EXPECT_EQ(rig.in32(0x64), 0u);
    rig.out8(0x64, 0xD1);
    rig.out8(0x60, 0xDF);
    EXPECT_EQ(rig.in8(0x64), 0);
    EXPECT_EQ(rig.m().ppi->port_a, 0xFF);
    for (uint8_t v : {0x00, 0x4C, 0xB3, 0xFF}) {
        rig.out8(0x61, v);
        EXPECT_EQ(rig.in8(0x61), v);
    }
    EXPECT_EQ(rig.in16(0x61), 0xFFFF);
    rig.out16(0x61, 0x0201); // two byte writes: 01h then 02h
    EXPECT_EQ(rig.in8(0x61), 0x02);
    EXPECT_EQ(rig.m().pit->channels[2].gate, 0);
    EXPECT_TRUE(rig.fatal().empty());
}

// The UI thread hands events over while the emulation thread runs the
// delivery; every byte arrives once, in order. (Run under ThreadSanitizer.)
TEST(Keyboard, HostThreadHandsKeysOverWhileTheMachineRuns) {
    keyboard_rig_t rig;
    constexpr int keys = 200;
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int i = 0; i < keys; ++i) {
            rig.kb().set_key(uint8_t(1 + i % 0x50), true);
            rig.kb().set_key(uint8_t(1 + i % 0x50), false);
            if (i % 16 == 0) std::this_thread::yield();
        }
        done.store(true);
    });
    std::vector<uint8_t> received;
    while (received.size() < 2 * keys) {
        const bool all_posted = done.load();
        if (rig.step(next_byte)) received.push_back(rig.read_and_acknowledge());
        if (all_posted && rig.kb().queue().empty() && !rig.kb().byte_ready() && rig.m().ppi->port_a == 0xFF &&
            received.size() < 2 * keys && rig.host->now() > 100'000'000)
            break;
    }
    ui.join();
    ASSERT_EQ(received.size(), 2u * keys);
    for (int i = 0; i < keys; ++i) {
        EXPECT_EQ(received[2 * i], 1 + i % 0x50);
        EXPECT_EQ(received[2 * i + 1], (1 + i % 0x50) | 0x80);
    }
}

} // namespace

namespace {

struct key_word_case_t {
    uint8_t sc;
    uint16_t normal, shift, caps, ctrl, alt;
};

// From the PC BIOS keyboard tables: a letter, digits, punctuation, function
// keys, keypad keys and keys without a word.
TEST(KeyWords, ByScanCodeAndShiftState) {
    const key_word_case_t cases[] = {
        {0x01, 0x011B, 0x011B, 0x011B, 0x011B, 0x0100},
        {0x03, 0x0332, 0x0340, 0x0332, 0x0300, 0x7900},
        {0x10, 0x1071, 0x1051, 0x1051, 0x1011, 0x1000},
        {0x1E, 0x1E61, 0x1E41, 0x1E41, 0x1E01, 0x1E00},
        {0x26, 0x266C, 0x264C, 0x264C, 0x260C, 0x2600},
        {0x2C, 0x2C7A, 0x2C5A, 0x2C5A, 0x2C1A, 0x2C00},
        {0x32, 0x326D, 0x324D, 0x324D, 0x320D, 0x3200},
        {0x1C, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
        {0x2B, 0x2B5C, 0x2B7C, 0x2B5C, 0x2B1C, 0x2600},
        {0x37, 0x372A, 0x0000, 0x372A, 0x9600, 0x3700},
        {0x39, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920},
        {0x3B, 0x3B00, 0x5400, 0x3B00, 0x5E00, 0x6800},
        {0x44, 0x4400, 0x5D00, 0x4400, 0x6700, 0x7100},
        {0x4C, 0x0000, 0x4C35, 0x0000, 0x8F00, 0x0000},
        {0x53, 0x5300, 0x532E, 0x5300, 0x9300, 0xA300},
        {0x58, 0x8600, 0x8800, 0x8600, 0x8A00, 0x8C00},
        {0x2A, 0, 0, 0, 0, 0},
        {0x55, 0, 0, 0, 0, 0},
        {0x59, 0x5900, 0x5900, 0x5900, 0x5900, 0x5900},
        {0xE0, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000},
    };
    for (const key_word_case_t& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(k.sc));
        EXPECT_EQ(keyboard_t::key_word(k.sc, 0), k.normal);
        EXPECT_EQ(keyboard_t::key_word(k.sc, 1), k.shift);
        EXPECT_EQ(keyboard_t::key_word(k.sc, 2), k.caps);
        EXPECT_EQ(keyboard_t::key_word(k.sc, 3), k.ctrl);
        EXPECT_EQ(keyboard_t::key_word(k.sc, 4), k.alt);
        EXPECT_EQ(keyboard_t::key_word(k.sc, 7), k.normal);
    }
}

} // namespace
