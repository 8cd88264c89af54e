// The MIDI generator: stream parsing, MT-32 translation and backend choice,
// against a recording backend and a fake machine side.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_fixture.h"
#include "midi_fakes.h"

namespace {

using audio_test::fake_clock_t;
using midi_test::fake_midi_host_t;
using midi_test::message_t;
using bytes_t = std::vector<uint8_t>;

// Each test gets a fresh clock, mixer and fake host. The host records the messages, backend
// attempts, warnings and stored settings that the generator produces. 4,410,000 ticks per second
// is exactly 100 ticks per 44,100 Hz frame.
class midi_generator_test : public ::testing::Test {
protected:
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    fake_midi_host_t host;

    // A generator whose backend is the recording OPL stand-in in `mode`.
    std::unique_ptr<midi_generator_t> make(bool mt32, uint8_t mode) {
        // The mode is set on the OPL fake before construction, so it is in place when the
        // generator picks its backend. Naming "oplmidi" as the setting makes that fake the backend
        // on the first attempt.
        host.opl.mode = mode;
        host.setting = "oplmidi";
        return std::make_unique<midi_generator_t>(mixer, host, mt32);
    }
    // Feeds the bytes one at a time with a parse after each, as the MPU-401 does.
    static void feed(midi_generator_t& g, midi_stream_t& s, const bytes_t& bytes) {
        // A parse runs after every byte, so a complete message is delivered as soon as its last
        // byte arrives, and a partial one stays in the stream.
        for (uint8_t b : bytes) {
            s.bytes.push_back(b);
            g.parse_midi_stream(s);
        }
    }
    // Copies the unconsumed bytes into a vector so that they can be compared with the expected
    // leftovers.
    static bytes_t remaining(const midi_stream_t& s) { return bytes_t(s.bytes.begin(), s.bytes.end()); }
};

// Builds short messages with an empty data block. The status byte sits in the low byte of the
// value, followed by the data bytes, e.g. 0x643C90 is 90h 3Ch 64h.
std::vector<message_t> shorts(std::initializer_list<uint32_t> values) {
    std::vector<message_t> out;
    for (uint32_t v : values)
        out.push_back({v, {}});
    return out;
}

// what labels the trace, input is fed byte by byte, expected is what must reach the host, and left
// is what must still sit in the stream afterwards.
struct parse_case_t {
    const char* what;
    bytes_t input;
    std::vector<message_t> expected;
    bytes_t left;
};

TEST_F(midi_generator_test, parses_byte_streams) {
    // A system exclusive message is delivered as value 0x41F0 (F0h and the maker byte) with the
    // whole message, F7h included, as its data block.
    const bytes_t roland = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x00, 0x00, 0x01, 0x6F, 0xF7};
    // "running status waits" shows that a pending data byte under running status is kept with its
    // status put back in front. With "status interrupts", the half-built note is dropped. After a
    // system common message, data bytes without a status are discarded. A new status byte abandons
    // an unfinished system exclusive. Real-time bytes never break up a message.
    const parse_case_t cases[] = {
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, shorts({0x643C90, 0x643E90}), {}},
        {"running status waits", {0x90, 0x3C, 0x64, 0x3E}, shorts({0x643C90}), {0x90, 0x3E}},
        {"lone data byte", {0x3C}, {}, {}},
        {"incomplete", {0x90, 0x3C}, {}, {0x90, 0x3C}},
        {"real time inside a message", {0x90, 0xF8, 0x3C, 0xFE, 0x64}, shorts({0x643C90}), {}},
        {"real time between running", {0x90, 0x3C, 0x64, 0xFA, 0x3E, 0x64}, shorts({0x643C90, 0x643E90}), {}},
        {"two-byte messages", {0xC5, 0x12, 0xD3, 0x40, 0x41}, shorts({0x12C5, 0x40D3, 0x41D3}), {}},
        {"pitch bend", {0xE0, 0x00, 0x40}, shorts({0x4000E0}), {}},
        {"status interrupts", {0x90, 0x3C, 0x80, 0x3C, 0x40}, shorts({0x403C80}), {}},
        {"system common ends running status",
         {0x90, 0x3C, 0x64, 0xF3, 0x01, 0x3E, 0x64},
         shorts({0x643C90}),
         {}},
        {"stray end of exclusive", {0xF7, 0x90, 0x3C, 0x64}, shorts({0x643C90}), {}},
        {"Roland system exclusive", roland, {{0x41F0, roland}}, {}},
        {"real time inside system exclusive",
         {0xF0, 0x41, 0x10, 0xF8, 0x16, 0xF7},
         {{0x41F0, {0xF0, 0x41, 0x10, 0x16, 0xF7}}},
         {}},
        {"incomplete system exclusive", {0xF0, 0x41, 0x10}, {}, {0xF0, 0x41, 0x10}},
        {"General MIDI reset skipped",
         {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 0x3C, 0x64},
         shorts({0x643C90}),
         {}},
        {"other maker's message ended by a status",
         {0xF0, 0x43, 0x01, 0xB0, 0x07, 0x64},
         shorts({0x6407B0}),
         {}},
        {"abandoned system exclusive", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64}, shorts({0x643C90}), {}},
    };
    // The host is shared across cases, so its messages are cleared. Each case also gets a new
    // generator, so no running status carries over.
    for (const parse_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        auto g = make(false, midi_mode_gm);
        midi_stream_t s;
        feed(*g, s, c.input);
        EXPECT_EQ(host.messages, c.expected);
        EXPECT_EQ(remaining(s), c.left);
    }
}

TEST_F(midi_generator_test, takes_one_message_per_call) {
    auto g = make(false, midi_mode_gm);
    midi_stream_t s;
    s.bytes = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40};
    // Each call consumes at most one complete message and returns true. Once only nothing or
    // partial data is left, it returns false.
    EXPECT_TRUE(g->parse_midi_stream(s));
    EXPECT_EQ(host.messages, shorts({0x643C90}));
    EXPECT_TRUE(g->parse_midi_stream(s));
    EXPECT_EQ(host.messages, shorts({0x643C90, 0x403C80}));
    EXPECT_FALSE(g->parse_midi_stream(s));
}

TEST_F(midi_generator_test, drops_an_endless_system_exclusive_message) {
    auto g = make(false, midi_mode_gm);
    midi_stream_t s;
    bytes_t input = {0xF0, 0x41};
    // The payload exceeds the limit by 10 bytes. The whole message, its F7h included, must be
    // thrown away, and the note after it must still be parsed.
    input.insert(input.end(), midi_generator_t::max_sysex_length + 10, 0x11);
    input.insert(input.end(), {0xF7, 0x90, 0x3C, 0x64});
    feed(*g, s, input);
    EXPECT_EQ(host.messages, shorts({0x643C90}));
    EXPECT_TRUE(s.bytes.empty());
}

TEST_F(midi_generator_test, masks_data_bits_on_the_way_to_the_backend) {
    auto g = make(false, midi_mode_gm);
    bytes_t none;
    // Each data byte is masked to seven bits: 0xBC becomes 0x3C and 0xC0 becomes 0x40, while the
    // status byte is left as it is.
    g->apply_event(0xC0BC90, none);
    EXPECT_EQ(host.messages, shorts({0x403C90}));
}

TEST_F(midi_generator_test, all_notes_off_posts_two_controllers_per_channel) {
    auto g = make(false, midi_mode_gm);
    g->all_notes_off();
    // 16 channels with two messages each.
    ASSERT_EQ(host.messages.size(), 32u);
    for (uint32_t c = 0; c < 16; ++c) {
        // Controller 123 (all notes off) comes first, then controller 120 (all sound off), both
        // with value 0 on channel c.
        EXPECT_EQ(host.messages[2 * c].value, 0x017BB0 + c);
        EXPECT_EQ(host.messages[2 * c + 1].value, 0x0178B0 + c);
    }
}

// --- MT-32 music on a General MIDI synthesiser ---

// The MT-32 data set message: header, 7-bit address, data, checksum, F7h.
bytes_t mt32_data_set(uint8_t a0, uint8_t a1, uint8_t a2, const bytes_t& data) {
    bytes_t m = {0xF0, 0x41, 0x10, 0x16, 0x12, a0, a1, a2};
    m.insert(m.end(), data.begin(), data.end());
    uint32_t sum = a0 + a1 + a2;
    for (uint8_t b : data)
        sum += b;
    // The checksum makes the sum of the address, data and checksum a multiple of 128. The outer %
    // 128 turns a result of 128 into 0, e.g. for a sum of 7, 128 - 7 gives 121.
    m.push_back(uint8_t((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

bytes_t text(const char* t) {
    // The terminating zero is not included, so the name takes exactly strlen bytes.
    return bytes_t(t, t + std::strlen(t));
}

// The seven messages expected for a translated program change: the program, RPN 0 selected through
// controllers 100/101, the bend range through data entry (6), RPN reset to 7Fh/7Fh, and reverb
// send (91).
std::vector<message_t> program_sequence(uint8_t channel, uint8_t program, uint8_t range = 2,
                                        uint8_t reverb = 0) {
    const uint32_t cc = 0xB0u + channel;
    return shorts({0xC0u + channel | uint32_t(program) << 8, cc | 0x64 << 8, cc | 0x65 << 8,
                   cc | 0x06 << 8 | uint32_t(range) << 16, cc | 0x64 << 8 | 0x7F << 16,
                   cc | 0x65 << 8 | 0x7F << 16, cc | 0x5B << 8 | uint32_t(reverb) << 16});
}

TEST_F(midi_generator_test, translates_programs_through_the_patch_table) {
    auto g = make(true, midi_mode_mt32_on_gm);
    midi_stream_t s;
    // Channel 1 is gated until its first program change; rhythm plays at once.
    feed(*g, s, {0x91, 0x3C, 0x64, 0x99, 0x24, 0x64});
    // Only the rhythm channel's note (99h) passes. The channel 1 note is dropped, not held.
    EXPECT_EQ(host.messages, shorts({0x642499}));
    host.messages.clear();
    // Preset timbre 5 is General MIDI program 4.
    feed(*g, s, {0xC1, 0x05, 0x91, 0x3C, 0x64});
    auto expected = program_sequence(1, 4);
    expected.push_back({0x643C91, {}});
    EXPECT_EQ(host.messages, expected);
    // The gate opens once the channel has played a program, so later notes pass.
    EXPECT_EQ(g->note_gates[1], 1);
}

TEST_F(midi_generator_test, patch_memory_writes_are_absorbed) {
    auto g = make(true, midi_mode_mt32_on_gm);
    midi_stream_t s;
    // Patch 0 -> timbre group 2 (memory), patch 1 -> group 1 number 2 with
    // bend range 12 and reverb on.
    feed(*g, s,
         mt32_data_set(0x05, 0x00, 0x00,
                       {0x02, 0x00, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00, //
                        0x01, 0x02, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00}));
    // Patch data is stored for translation and is not forwarded to the General MIDI synthesiser.
    EXPECT_TRUE(host.messages.empty()); // nothing of it reaches the synthesiser
    feed(*g, s, {0xC0, 0x00, 0x90, 0x3C, 0x64});
    EXPECT_TRUE(host.messages.empty()); // memory timbre: silent channel
    // A patch pointing to a memory timbre closes the gate again, so the note is silenced.
    EXPECT_EQ(g->note_gates[0], 0);
    feed(*g, s, {0xC0, 0x01});
    EXPECT_EQ(host.messages, program_sequence(0, 34, 12, 1));
}

TEST_F(midi_generator_test, known_bass_timbres_repoint_their_patch) {
    auto g = make(true, midi_mode_mt32_on_gm);
    midi_stream_t s;
    // Timbre slot 0 named "ReggaeBass", slot 3 (address 08 06 00) "LeshBass".
    bytes_t name = text("ReggaeBass");
    // Padded to 14 bytes with spaces. The second name has 10 bytes, so both are compared with and
    // without trailing padding.
    name.resize(14, 0x20);
    feed(*g, s, mt32_data_set(0x08, 0x00, 0x00, name));
    feed(*g, s, mt32_data_set(0x08, 0x06, 0x00, text("LeshBass  ")));
    feed(*g, s, {0xC0, 0x00, 0xC3, 0x03});
    // Two seven-message sequences: index 0 is channel 0's program change and index 7 is channel
    // 3's.
    ASSERT_EQ(host.messages.size(), 14u);
    EXPECT_EQ(host.messages[0].value, 0xC0u | 34u << 8);
    EXPECT_EQ(host.messages[7].value, 0xC3u | 33u << 8);
}

TEST_F(midi_generator_test, short_timbre_message_is_not_read_past_its_end) {
    auto g = make(true, midi_mode_mt32_on_gm);
    midi_stream_t s;
    // Ten bytes or more, but the name stops after "Lesh": no match, and the
    // compare stays inside the message (the sanitizer build checks).
    feed(*g, s, mt32_data_set(0x08, 0x00, 0x00, text("Lesh")));
    // Both writes target slot 0. Neither name is a full match, so the slot keeps its preset
    // mapping.
    feed(*g, s, mt32_data_set(0x08, 0x00, 0x00, text("LeshBas")));
    feed(*g, s, {0xC0, 0x00});
    ASSERT_FALSE(host.messages.empty());
    // 0xC0 is a program change to program 0 on channel 0.
    EXPECT_EQ(host.messages[0].value, 0xC0u); // still preset 0, program 0
}

TEST_F(midi_generator_test, mt32_style_font_keeps_the_timbre_number) {
    auto g = make(true, midi_mode_mt32_font);
    midi_stream_t s;
    // No translation through the patch table: timbre 5 goes out as program 5 with the standard
    // sequence.
    feed(*g, s, {0xC1, 0x05});
    EXPECT_EQ(host.messages, program_sequence(1, 5));
}

TEST_F(midi_generator_test, mt32_emulation_gets_messages_unchanged) {
    // Clearing the failure makes the emulation backend open. The empty setting means the default
    // order is tried, and mt32emu comes first in it.
    host.mt32emu.failure.clear();
    host.setting = "";
    midi_generator_t g(mixer, host, true);
    midi_stream_t s;
    const bytes_t set = mt32_data_set(0x05, 0x00, 0x00, {0x02, 0x00});
    feed(g, s, {0xC1, 0x05, 0x91, 0x3C, 0x64});
    feed(g, s, set);
    // The note is not gated and no program sequence is added. The data set reaches the backend
    // whole as a system exclusive message.
    std::vector<message_t> expected = shorts({0x05C1, 0x643C91});
    expected.push_back({0x41F0, set});
    EXPECT_EQ(host.messages, expected);
}

// --- Backend choice ---

TEST_F(midi_generator_test, mt32_music_without_a_setting_falls_back_to_the_opl) {
    midi_generator_t g(mixer, host, true);
    // Without a setting, each of the first three backends is tried twice before the OPL fallback
    // succeeds.
    const std::vector<std::string> attempts = {"mt32emu",   "soundfont", "port",   "mt32emu",
                                               "soundfont", "port",      "oplmidi"};
    EXPECT_EQ(host.attempts, attempts);
    EXPECT_TRUE(host.warnings.empty());
    // The backend that finally worked is stored as the new setting. No warning is raised, because
    // nothing was requested.
    EXPECT_EQ(host.stored, std::vector<std::string>{"oplmidi"});
    EXPECT_EQ(g.name, "MT-32/oplmidi");
}

TEST_F(midi_generator_test, general_midi_never_tries_the_mt32_library) {
    host.setting = "mt32emu";
    midi_generator_t g(mixer, host, false);
    // An MT-32 setting is treated as a port name when the music is General MIDI, then the default
    // order without mt32emu follows.
    const std::vector<std::string> attempts = {"port", "soundfont", "port", "oplmidi"};
    EXPECT_EQ(host.attempts, attempts);
    EXPECT_EQ(host.port_requests.front(), "mt32emu");
    EXPECT_EQ(g.name, "GMIDI/oplmidi");
}

TEST_F(midi_generator_test, requested_backend_is_taken_without_warning) {
    host.setting = "oplmidi";
    midi_generator_t g(mixer, host, false);
    EXPECT_EQ(host.attempts, std::vector<std::string>{"oplmidi"});
    EXPECT_TRUE(host.warnings.empty());
}

struct request_case_t {
    const char* setting;
    bool mt32;
    const char* warning;
};

TEST_F(midi_generator_test, a_failed_request_warns_and_keeps_the_setting) {
    const request_case_t cases[] = {
        {"mt32emu", true,
         "Error in requested MIDI configuration (mt32emu), falling back to default instead:\n\nno library"},
        {"piano.sf2", false,
         "Error in requested MIDI configuration (piano.sf2), falling back to default instead:\n\nno font"},
        {"FLUID Synth (42)", false,
         "Error in requested MIDI configuration (FLUID Synth (42)), falling back to default instead:\n\n"
         "Unable to open the MIDI driver"},
    };
    for (const request_case_t& c : cases) {
        SCOPED_TRACE(c.setting);
        // A separate host per case keeps attempts, warnings and stored settings apart. Only the
        // mixer is shared.
        fake_midi_host_t h;
        h.setting = c.setting;
        midi_generator_t g(mixer, h, c.mt32);
        // The warning carries the requested setting and the failure text of the backend that
        // refused it.
        EXPECT_EQ(h.warnings, std::vector<std::string>{c.warning});
        // The fallback is for this run only: the player's choice stays.
        EXPECT_TRUE(h.stored.empty());
        EXPECT_EQ(g.backend->name, "oplmidi");
    }
}

TEST_F(midi_generator_test, a_request_answered_by_another_backend_warns_without_error) {
    host.setting = "Gone Port";
    // The port opens but reports a different name. The shorter warning, without an error text,
    // distinguishes this case from a failed request.
    host.port.failure.clear();
    host.port.name = "TiMidity port 0";
    midi_generator_t g(mixer, host, false);
    EXPECT_EQ(host.warnings,
              std::vector<std::string>{"Unable to initialize requested MIDI configuration (Gone Port), "
                                       "falling back to default instead."});
    EXPECT_TRUE(host.stored.empty());
    // The name is built from the backend's reported name.
    EXPECT_EQ(g.name, "GMIDI/TiMidity port 0");
}

TEST_F(midi_generator_test, no_backend_at_all_is_fatal) {
    // Breaking the last fallback makes every backend fail.
    host.opl.failure = "broken";
    try {
        midi_generator_t g(mixer, host, true);
        // Reached only if the constructor returned instead of throwing.
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        // Each failure appears in order of attempt, as the backend's label and its error,
        // separated by blank lines.
        EXPECT_STREQ(e.what(),
                     "Unable to initialize any MIDI backends:\n\nmt32emu: no library\n\nSoundFont: no font"
                     "\n\nOSI: Unable to open the MIDI driver\n\noplmidi: broken");
    }
}

} // namespace
