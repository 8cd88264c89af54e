// The host MIDI port backend on a recording fake port: choosing the port,
// cleaning the stored name, volume scaling and message framing, and the lock
// around the port.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/midi_port.h"
#include "qel/exception.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Shared by the test and the driver, which the backend owns, so the record outlives each backend
// and survives its destruction.
struct port_record_t {
    std::vector<std::string> names; // "" : the name cannot be read
    // Index given to the last successful open; -1 until one succeeds.
    int opened = -1;
    bool open_fails = false;
    std::vector<bytes_t> sent;
    // inside counts threads currently in send; overlapped latches true once any send finds another
    // already inside.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

class fake_driver_t final : public midi_port_driver_t {
public:
    explicit fake_driver_t(std::shared_ptr<port_record_t> record) : record(std::move(record)) {}
    unsigned port_count() override { return unsigned(record->names.size()); }
    // Fails both for an index past the list and for an empty name, which is how an unreadable port
    // name is modelled.
    bool port_name(unsigned index, qel::string_t& name) override {
        if (index >= record->names.size() || record->names[index].empty()) return false;
        name = record->names[index];
        return true;
    }
    // A failing open leaves opened at its previous value.
    bool open(unsigned index) override {
        if (record->open_fails) return false;
        record->opened = int(index);
        return true;
    }
    void send(const uint8_t* bytes, size_t length) override {
        // RtMidi's port object is not safe for two threads at once.
        if (record->inside.fetch_add(1) != 0) record->overlapped = true;
        record->sent.emplace_back(bytes, bytes + length);
        record->inside.fetch_sub(1);
    }
    std::shared_ptr<port_record_t> record;
};

class midi_port_test : public ::testing::Test {
protected:
    std::shared_ptr<port_record_t> record = std::make_shared<port_record_t>();

    // Each call gives the new backend a fresh fake driver over the same record; wanted is the port
    // name as the stored setting holds it.
    std::unique_ptr<midi_osi_backend_t> open(bool mt32, const char* wanted) {
        return std::make_unique<midi_osi_backend_t>(nullptr, std::make_unique<fake_driver_t>(record), mt32,
                                                    wanted);
    }
    void send(midi_osi_backend_t& b, uint32_t message) { b.send(message, {}); }
};

// An MT-32 emulator, two General MIDI software synthesisers and an unrelated through port; the
// fallback test depends on the first two kinds.
TEST_F(midi_port_test, recognises_port_kinds_by_name) {
    EXPECT_EQ(midi_port_kind("MT-32 Synth Emulator 128:0"), midi_port_mt32_synth);
    EXPECT_EQ(midi_port_kind("FLUID Synth (4242):Synth input port (4242:0) 129:0"), midi_port_gm_synth);
    EXPECT_EQ(midi_port_kind("TiMidity:TiMidity port 0 128:0"), midi_port_gm_synth);
    EXPECT_EQ(midi_port_kind("Midi Through:Midi Through Port-0 14:0"), midi_port_other);
}

// wanted is the stored name, mt32 the mode asked for; name and mt32_mode are the expected cleaned
// name and output flag.
struct clean_case_t {
    const char* wanted;
    bool mt32;
    const char* name;
    bool mt32_mode;
};

TEST_F(midi_port_test, cleans_the_stored_name) {
    // A trailing "(MT-32 mode)" sets the flag only when MT-32 is asked for, "(GMIDI mode)" clears
    // it even then, suffixes are stripped repeatedly from the end with the last one deciding, and
    // surrounding whitespace, line ends and tabs are trimmed.
    const clean_case_t cases[] = {
        {"Port Alpha (MT-32 mode)", true, "Port Alpha", true},
        {"Port Alpha (MT-32 mode)", false, "Port Alpha", false},
        {"Port Alpha (GMIDI mode)", true, "Port Alpha", false},
        {"X (GMIDI mode) (MT-32 mode)", true, "X", true},
        {"  Port B\r\n\t", false, "Port B", false},
        {" (MT-32 mode)", true, "", true},              // 13 characters: still stripped
        {"(GMIDI mode)", false, "(GMIDI mode)", false}, // 12: not longer than 12
        {"", false, "", false},
    };
    for (const clean_case_t& c : cases) {
        SCOPED_TRACE(c.wanted);
        // Starts false; clean_midi_port_name writes the mode into it.
        bool mode = false;
        EXPECT_EQ(clean_midi_port_name(c.wanted, c.mt32, mode), c.name);
        EXPECT_EQ(mode, c.mt32_mode);
    }
}

TEST_F(midi_port_test, opens_the_named_port_in_mt32_mode) {
    // Index 1 has no readable name and is passed over; index 2 matches once the suffix is
    // stripped, while the backend's name keeps the suffix.
    record->names = {"TiMidity port 0", "", "Roland SC-55"};
    auto b = open(true, "Roland SC-55 (MT-32 mode)");
    EXPECT_EQ(record->opened, 2);
    EXPECT_EQ(b->translation_mode, midi_mode_mt32);
    EXPECT_EQ(b->name, "Roland SC-55 (MT-32 mode)");
}

TEST_F(midi_port_test, falls_back_to_an_emulator_or_a_synthesiser) {
    // "Gone" matches no port, so with MT-32 asked for, the emulator at index 1 wins over the
    // synthesiser at 0 and its name gains " (MT-32 mode)".
    record->names = {"FLUID Synth (1)", "MT-32 Synth Emulator", "Other"};
    auto b = open(true, "Gone");
    EXPECT_EQ(record->opened, 1);
    EXPECT_EQ(b->translation_mode, midi_mode_mt32);
    EXPECT_EQ(b->name, "MT-32 Synth Emulator (MT-32 mode)");

    // Without MT-32 the General MIDI synthesiser is chosen and its name gets no suffix.
    auto gm = open(false, "Gone");
    EXPECT_EQ(record->opened, 0);
    EXPECT_EQ(gm->translation_mode, midi_mode_gm);
    EXPECT_EQ(gm->name, "FLUID Synth (1)");

    record->names = {"FLUID Synth (1)"};
    // An empty name also falls back; with only a General MIDI synthesiser, MT-32 is translated
    // onto it and labelled "(GMIDI mode)".
    auto on_gm = open(true, "");
    EXPECT_EQ(on_gm->translation_mode, midi_mode_mt32_on_gm);
    EXPECT_EQ(on_gm->name, "FLUID Synth (1) (GMIDI mode)");
}

TEST_F(midi_port_test, fails_without_a_usable_port) {
    // Neither name is a synthesiser kind, so there is no fallback; the catch checks the text and
    // rethrows so EXPECT_THROW still sees the exception.
    record->names = {"Other", "Midi Through"};
    EXPECT_THROW(
        {
            try {
                open(true, "Gone");
            } catch (const qel::string_exception_t& e) {
                EXPECT_STREQ(e.what(), "Unable to open the MIDI driver");
                throw;
            }
        },
        qel::string_exception_t);
    record->names = {"Other"};
    // A port that matches by name but fails to open also throws.
    record->open_fails = true;
    EXPECT_THROW(open(false, "Other"), qel::string_exception_t);
    // A null driver throws as well.
    EXPECT_THROW(midi_osi_backend_t(nullptr, nullptr, false, "Other"), qel::string_exception_t);
}

TEST_F(midi_port_test, scales_channel_volume_by_the_gain) {
    record->names = {"Synth"};
    auto b = open(false, "Synth");
    // 0x6407B3 is framed as B3 07 64 and goes out at value 100 before any gain has been applied.
    send(*b, 0x6407B3); // controller 7 = 100 on channel 3
    EXPECT_EQ(record->sent.back(), (bytes_t{0xB3, 0x07, 100}));
    // Gain 1/16 is a factor of 1/2: every channel's volume is sent again.
    record->sent.clear();
    b->render(nullptr, 64, 0.0625f);
    ASSERT_EQ(record->sent.size(), 16u);
    // Channel 0 was never set yet is resent too, as 63; channel 3's 100 becomes 50.
    EXPECT_EQ(record->sent[0], (bytes_t{0xB0, 0x07, 63}));
    EXPECT_EQ(record->sent[3], (bytes_t{0xB3, 0x07, 50}));
    record->sent.clear();
    // The backend compares against the last gain it applied; only a change resends the volumes.
    b->render(nullptr, 64, 0.0625f); // unchanged gain: nothing sent
    EXPECT_TRUE(record->sent.empty());
    send(*b, 0x6407B5);
    // A volume arriving after the change is scaled on its way out: 100 becomes 50.
    EXPECT_EQ(record->sent.back(), (bytes_t{0xB5, 0x07, 50}));
    b->render(nullptr, 64, 0.0f);
    // Gain zero sends volume 0 on every channel, channel 15 (status BF) last.
    EXPECT_EQ(record->sent.back(), (bytes_t{0xBF, 0x07, 0}));
}

TEST_F(midi_port_test, frames_messages_by_their_status) {
    record->names = {"Synth"};
    auto b = open(false, "Synth");
    // Program change and channel pressure carry one data byte, so two bytes are sent; note on and
    // pitch bend carry two.
    send(*b, 0x12C5);
    EXPECT_EQ(record->sent.back(), (bytes_t{0xC5, 0x12}));
    send(*b, 0x40D1);
    EXPECT_EQ(record->sent.back(), (bytes_t{0xD1, 0x40}));
    send(*b, 0x643C90);
    EXPECT_EQ(record->sent.back(), (bytes_t{0x90, 0x3C, 0x64}));
    audio_event_t event{0, 0x4000E2, {}};
    // try_apply_now sends the event's message at once and reports it as applied.
    EXPECT_TRUE(b->try_apply_now(event));
    EXPECT_EQ(record->sent.back(), (bytes_t{0xE2, 0x00, 0x40}));
}

TEST_F(midi_port_test, passes_system_exclusive_only_in_mt32_mode) {
    const bytes_t sysex = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xF7};
    record->names = {"Synth", "MT-32 Synth Emulator"};
    // This port is a General MIDI synthesiser opened for MT-32, so it translates and drops
    // system-exclusive data; the MT-32 emulator passes the bytes unchanged.
    auto gm = open(true, "Synth");
    const size_t before = record->sent.size();
    gm->send(0x41F0, sysex);
    EXPECT_EQ(record->sent.size(), before);
    auto mt32 = open(true, "MT-32 Synth Emulator (MT-32 mode)");
    mt32->send(0x41F0, sysex);
    EXPECT_EQ(record->sent.back(), sysex);
}

TEST_F(midi_port_test, silences_every_channel_on_pause_and_at_the_end) {
    record->names = {"Synth"};
    auto b = open(false, "Synth");
    // Two controller messages per channel, 0x7B and then 0x78, each with value 1, for all 16
    // channels.
    b->silence();
    ASSERT_EQ(record->sent.size(), 32u);
    for (uint8_t c = 0; c < 16; ++c) {
        EXPECT_EQ(record->sent[2 * c], (bytes_t{uint8_t(0xB0 + c), 0x7B, 1}));
        EXPECT_EQ(record->sent[2 * c + 1], (bytes_t{uint8_t(0xB0 + c), 0x78, 1}));
    }
    // Destroying the backend silences every channel again: 32 more messages.
    b.reset();
    EXPECT_EQ(record->sent.size(), 64u);
}

// The emulation thread sends, the audio thread renders and the UI thread
// silences, all at once: the port is never entered twice.
TEST_F(midi_port_test, one_thread_at_a_time_reaches_the_port) {
    record->names = {"Synth"};
    auto b = open(false, "Synth");
    std::atomic<bool> go{false};
    std::thread sender([&] {
        // All three threads spin until go, so their calls overlap as much as possible.
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i)
            b->send(0x0007B0 | uint32_t(i % 128) << 16, {});
    });
    std::thread renderer([&] {
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i)
            b->render(nullptr, 16, (i % 2) ? 1.0f : 0.5f);
    });
    std::thread pauser([&] {
        while (!go) {
        }
        for (int i = 0; i < 100; ++i)
            b->silence();
    });
    go = true;
    sender.join();
    renderer.join();
    pauser.join();
    EXPECT_FALSE(record->overlapped);
    // 2000 sends, 2000 renders of 16 volumes each and 100 silences of 32 messages: nothing
    // dropped, and overlapped stays false.
    EXPECT_EQ(record->sent.size(), 2000u + 2000u * 16 + 100u * 32);
}

} // namespace
