// The SoundFont MIDI backend: the 22,050 to 44,100 Hz repetition across
// render calls, the General MIDI and MT-32 layout decision and the
// translation modes, the font search in the sound data folders with its
// errors, the MIDI generator's fallback when no font is there, and a real
// General MIDI font (the Debian timgm6mb-soundfont package) playing on all
// 16 channels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi_sfont.h"
#include "filesystem/collection.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/midi_fakes.h"
#include "tests/audio/soundfont_synth_fonts.h"
#include "tests/outside_references.h"

namespace {

namespace fs = std::filesystem;
using namespace soundfont_test;

// Two presets, so notes on the first program have an instrument; the same font is built anew
// wherever a test needs one.
bytes_t tone_font() {
    return named_presets_font({{"Piano", 0, 0, 0}, {"Tone", 1, 0, 0}});
}

// --- Rate conversion ---------------------------------------------------------------------

class MidiSfontRate : public ::testing::Test {
protected:
    bytes_t bytes = tone_font();
    // The backend gets a copy of bytes, so the same bytes can also build the reference font below.
    midi_sfont_backend_t backend{nullptr, false, "C:\\TONE.SF2", bytes_t(bytes)};
    // The same font on a synthesiser of its own renders what the backend's
    // should, frame by frame, at 22,050 Hz.
    qel::soundfont::soundfont_t font{safe_buffer_t(bytes)};
    qel::soundfont::synth_t reference{&font};

    void SetUp() override {
        // The reference uses the backend's own master gain so samples compare directly.
        reference.master_gain = midi_sfont_backend_t::master_gain;
        backend.send(0x644890, {}); // note on, key 72, velocity 100
        reference.message(0x90, 0x48, 0x64);
    }
    // Renders frames stereo frames, interleaved, from the reference at 22,050 Hz.
    std::vector<float> reference_frames(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2);
        reference.render(22050.0f, frames, out.data());
        return out;
    }
};

TEST_F(MidiSfontRate, EveryFrameIsOutputTwiceAcrossCalls) {
    // Calls of uneven lengths, the gain changing between them.
    const uint32_t calls[] = {1, 1, 5, 3, 7, 2, 1, 64, 33, 100};
    const float gains[] = {1.0f, 1.0f, 0.5f, 0.5f, 2.0f, 1.0f, 1.0f, 0.25f, 1.0f, 1.0f};
    std::vector<float> out;
    for (size_t c = 0; c < std::size(calls); ++c) {
        // Prefilling 0.125 and subtracting it afterwards proves render adds to the buffer instead
        // of replacing it.
        std::vector<float> block(size_t(calls[c]) * 2, 0.125f); // added to, never overwritten
        backend.render(block.data(), calls[c], gains[c]);
        for (float& v : block)
            v -= 0.125f;
        out.insert(out.end(), block.begin(), block.end());
    }
    const uint32_t total = uint32_t(out.size() / 2);
    // The calls total 217 output frames, so (217 + 1) / 2 = 109 synthesiser frames cover them, the
    // last one appearing only once.
    const std::vector<float> synth = reference_frames((total + 1) / 2);
    // The frame a call takes from the synthesiser is scaled by that call's
    // gain, and its second copy keeps it.
    size_t frame = 0;
    std::vector<float> gain_of_frame;
    for (size_t c = 0; c < std::size(calls); ++c)
        for (uint32_t i = 0; i < calls[c]; ++i)
            gain_of_frame.push_back(gains[c]);
    for (uint32_t i = 0; i < total; ++i) {
        const size_t source = i / 2;
        // source * 2 is the output frame where that synthesiser frame first appears, so its gain
        // is the gain of the call that rendered it; output frame 17, in the call with gain 1.0, is
        // the second copy of frame 8 rendered at gain 2.0.
        const float gain = gain_of_frame[source * 2];
        for (int side = 0; side < 2; ++side)
            ASSERT_NEAR(out[2 * i + side], synth[2 * source + side] * gain, 1e-6) << "frame " << i;
        frame = source;
    }
    // The note must really sound, or comparing silence with silence would prove nothing.
    EXPECT_GT(audio_test::peak(out), 0.1f);
    // The last output frame 216 came from source 108, so every frame was compared.
    EXPECT_EQ(frame, size_t(total - 1) / 2);
}

TEST_F(MidiSfontRate, HeldFrameCarriesOverWithoutRendering) {
    std::vector<float> out(2, 0.0f);
    // One frame from an even history renders one synthesiser frame, outputs its first copy and
    // holds the second.
    backend.render(out.data(), 1, 1.0f);
    EXPECT_EQ(backend.hold_count, 1);
    const std::vector<float> first = out;
    // A call of one frame outputs the same frame again without rendering.
    std::fill(out.begin(), out.end(), 0.0f);
    const std::vector<float> buffer_before = backend.render_buffer;
    // Served from the held values: render_buffer is untouched.
    backend.render(out.data(), 1, 1.0f);
    EXPECT_EQ(out, first);
    EXPECT_EQ(backend.hold_count, 0);
    EXPECT_EQ(backend.render_buffer, buffer_before);
    // Five frames after an even history: three synthesiser frames, the third
    // owed to the next call.
    std::vector<float> five(10, 0.0f);
    // Output frames 0 and 1 share a source, as do 2 and 3; frame 4 is the first copy of a third
    // source, whose second copy is held.
    backend.render(five.data(), 5, 1.0f);
    EXPECT_EQ(five[0], five[2]);
    EXPECT_EQ(five[4], five[6]);
    EXPECT_EQ(backend.hold_count, 1);
    EXPECT_EQ(backend.held_left, five[8]);
    EXPECT_EQ(backend.held_right, five[9]);
    std::vector<float> next(2, 0.0f);
    backend.render(next.data(), 1, 1.0f);
    EXPECT_EQ(next[0], five[8]);
    EXPECT_EQ(next[1], five[9]);
    // The render buffer only grows.
    const size_t size = backend.render_buffer.size();
    // A smaller call does not shrink the buffer.
    backend.render(next.data(), 1, 1.0f);
    EXPECT_EQ(backend.render_buffer.size(), size);
}

TEST_F(MidiSfontRate, SystemExclusiveMessagesDoNothing) {
    backend.send(0x000078B0 | (120u << 8), {}); // all sound off on channel 0
    // The note from SetUp has been cleared, so the checks below start from no notes.
    ASSERT_TRUE(backend.synth->channels[0].notes.empty());
    // A note-on value carrying system-exclusive bytes is ignored.
    backend.send(0x643C90, {0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7});
    backend.send(uint32_t(midi_roland_sysex_event), {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x00, 0x00, 0x00, 0xF7});
    EXPECT_TRUE(backend.synth->channels[0].notes.empty());
    // The system-exclusive data left the master gain as it was, and the name is the path given.
    EXPECT_FLOAT_EQ(backend.synth->master_gain, 0.7f);
    EXPECT_EQ(backend.name, "C:\\TONE.SF2");
}

// --- Layout and translation mode ------------------------------------------------------------

TEST(MidiSfontLayout, Mt32OrGeneralMidiSet) {
    // Each row gives preset names at program numbers and banks, and whether the font should count
    // as an MT-32 set.
    const struct row_t {
        const char* what;
        std::vector<preset_def_t> presets;
        bool mt32;
    } rows[] = {
        {"violin on both sides", {{"Violin 1", 52, 0, 0}, {"Violin", 40, 0, 0}}, false},
        {"honky-tonk at its MT-32 number only", {{"Honky-tonk", 7, 0, 0}}, true},
        {"honky-tonk at its GM number", {{"Honky-tonk Piano", 3, 0, 0}}, false},
        {"case ignored, any bank", {{"TIMPANI", 112, 8, 0}, {"BirdTweet", 124, 0, 0}}, true},
        {"name at the wrong number", {{"Accordion", 16, 0, 0}}, false},
        {"two against one",
         {{"Piccolo", 74, 0, 0}, {"accordion it", 15, 0, 0}, {"Piccolo", 72, 0, 0}},
         true},
        {"a general MIDI set",
         {{"Honky-tonk", 3, 0, 0}, {"Accordion", 21, 0, 0}, {"Violin", 40, 0, 0}, {"Timpani", 47, 0, 0}},
         false},
    };
    // Each row's font is built, parsed and classified on its own.
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        const bytes_t bytes = named_presets_font(row.presets);
        const qel::soundfont::soundfont_t font{safe_buffer_t(bytes)};
        EXPECT_EQ(midi_sfont_backend_t::is_mt32_set(font), row.mt32);
    }
}

// A General MIDI font plays as General MIDI, or as MT-32 translated onto it when MT-32 is asked
// for; an MT-32 font plays as such only when MT-32 is asked for.
TEST(MidiSfontLayout, TranslationModeAndRefusal) {
    const bytes_t gm = named_presets_font({{"Violin", 40, 0, 0}});
    const bytes_t mt32 = named_presets_font({{"Honky-tonk", 7, 0, 0}});
    EXPECT_EQ(midi_sfont_backend_t(nullptr, false, "C:\\GM.SF2", bytes_t(gm)).translation_mode, midi_mode_gm);
    EXPECT_EQ(midi_sfont_backend_t(nullptr, true, "C:\\GM.SF2", bytes_t(gm)).translation_mode,
              midi_mode_mt32_on_gm);
    EXPECT_EQ(midi_sfont_backend_t(nullptr, true, "C:\\MT.SF2", bytes_t(mt32)).translation_mode,
              midi_mode_mt32_font);
    // An MT-32 set asked for as General MIDI is refused while constructing, with the path in the
    // message.
    try {
        midi_sfont_backend_t backend(nullptr, false, "C:\\MT.SF2", bytes_t(mt32));
        FAIL() << "an MT-32 set was accepted for General MIDI";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Font file 'C:\\MT.SF2' seems to be an MT-32 set, not compatible with GMIDI");
    }
}

// --- Finding the font ------------------------------------------------------------------------

class MidiSfontSearch : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        // BRANOX_TEST_TMP overrides the base folder; the process id and the test name keep
        // concurrent runs and tests apart, and the folder is emptied before and after.
        const char* tmp = std::getenv("BRANOX_TEST_TMP");
        folder = fs::path(tmp ? tmp : "/tmp") /
                 ("midi_sfont_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const char* name, const bytes_t& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    midi_sfont_backend_t::mount_sound_data_t mount() {
        return [this](filesystem_collection_t& folders) {
            folders.mount_host("C:\\", folder, {}, mount_read_only);
        };
    }
    // Returns the exception text, or an empty string when construction succeeds.
    std::string failure(const char* requested, bool mt32 = false) {
        try {
            midi_sfont_backend_t backend(nullptr, mt32, requested, mount());
        } catch (const qel::string_exception_t& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(MidiSfontSearch, RequestedFileOrTheFirstListed) {
    write("only.sf2", tone_font());
    write("readme.txt", {'h', 'i'});
    // A setting naming a file that is not there: the first "*.sf2" file.
    midi_sfont_backend_t fallback(nullptr, false, "C:\\missing.sf2", mount());
    EXPECT_EQ(fallback.name, "C:\\only.sf2");
    midi_sfont_backend_t unset(nullptr, false, "", mount());
    EXPECT_EQ(unset.name, "C:\\only.sf2");
    // A setting naming a file that is there, in any letter case and with
    // forward slashes.
    write("Other.sf2", named_presets_font({{"Other", 0, 0, 0}}));
    midi_sfont_backend_t chosen(nullptr, false, "C:/other.sf2", mount());
    // The reported name keeps the requested spelling with slashes turned into backslashes, while
    // the font loaded is Other.sf2, as its preset name shows.
    EXPECT_EQ(chosen.name, "C:\\other.sf2");
    EXPECT_EQ(chosen.font->presets.headers.at(0).name, "Other");
    // A folder named like a font is not one.
    fs::create_directories(folder / "dir.sf2");
    // Construction still succeeds, so the directory is not taken as a font file.
    EXPECT_EQ(failure("C:\\dir.sf2"), "");
}

TEST_F(MidiSfontSearch, Errors) {
    // In an empty folder, neither an unset name nor a missing one finds a font.
    EXPECT_EQ(failure(""), "No soundfont (.sf2) files found");
    EXPECT_EQ(failure("C:\\missing.sf2"), "No soundfont (.sf2) files found");
    {
        // An empty mount function gives the same error text.
        midi_sfont_backend_t::mount_sound_data_t none;
        try {
            midi_sfont_backend_t backend(nullptr, false, "", none);
            ADD_FAILURE();
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), "No soundfont (.sf2) files found");
        }
    }
    write("empty.sf2", {});
    // A zero-byte file fails with the backend's own message; the next two messages come from the
    // font parser unchanged.
    EXPECT_EQ(failure("C:\\empty.sf2"), "Error loading soundfont 'C:\\empty.sf2'");
    write("text.sf2", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'});
    EXPECT_EQ(failure("C:\\text.sf2"), "Missing initial RIFF tag");
    bytes_t cut = tone_font();
    cut.resize(cut.size() - 3);
    write("cut.sf2", cut);
    EXPECT_EQ(failure("C:\\cut.sf2"), "Read past end of buffer");
    write("mt32.sf2", named_presets_font({{"Honky-tonk", 7, 0, 0}}));
    EXPECT_EQ(failure("C:\\mt32.sf2"), "Font file 'C:\\mt32.sf2' seems to be an MT-32 set, not compatible with GMIDI");
    // The same MT-32 set loads when MT-32 is asked for.
    EXPECT_EQ(failure("C:\\mt32.sf2", true), "");
    // Larger than a font may be: refused before it is read (a sparse file).
    {
        // One byte is written and the file extended to max_file_size + 1 = 268435457 bytes, so the
        // size check must reject it without reading it.
        std::ofstream(folder / "huge.sf2").put('R');
        fs::resize_file(folder / "huge.sf2", qel::soundfont::soundfont_t::max_file_size + 1);
    }
    EXPECT_EQ(failure("C:\\huge.sf2"),
              "Soundfont 'C:\\huge.sf2' is too large (268435457 bytes; the limit is 268435456 bytes)");
}

// The machine's side for the generator: the SoundFont backend the test
// makes, every other kind failing but the OPL stand-in when allowed.
class sfont_midi_host_t final : public midi_host_t {
public:
    using make_t = std::function<std::unique_ptr<midi_backend_t>(bool mt32)>;
    // Only the SoundFont backend comes from the test's function; the library and port kinds always
    // throw, and the OPL kind depends on opl.
    explicit sfont_midi_host_t(make_t make) : make(std::move(make)) {}
    qel::string_t midi_setting(bool) override { return setting; }
    void store_midi_setting(bool, const qel::string_t& value) override { stored = value; }
    std::unique_ptr<midi_backend_t> create_mt32emu_backend() override {
        throw qel::string_exception_t("no library");
    }
    std::unique_ptr<midi_backend_t> create_soundfont_backend(bool mt32) override { return make(mt32); }
    std::unique_ptr<midi_backend_t> create_port_backend(bool, const qel::string_t&) override {
        throw qel::string_exception_t("no port");
    }
    std::unique_ptr<midi_backend_t> create_opl_backend(bool) override {
        // With opl false, the OPL fallback fails too, leaving the generator nothing to open.
        if (!opl) throw qel::string_exception_t("no opl");
        return std::make_unique<midi_test::recording_backend_t>(midi_mode_gm, "oplmidi", messages);
    }
    void warning(const qel::string_t& text) override { warnings.push_back(text); }
    [[noreturn]] void fatal(const qel::string_t& text) override { throw qel::string_exception_t(text); }

    make_t make;
    bool opl = true;
    std::string setting, stored;
    std::vector<std::string> warnings;
    std::vector<midi_test::message_t> messages;
};

TEST_F(MidiSfontSearch, GeneratorFallsBackWithoutAFont) {
    audio_test::fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    // make is set afterwards because the lambda captures host itself.
    sfont_midi_host_t host(nullptr);
    host.make = [this, &host](bool mt32) {
        return std::make_unique<midi_sfont_backend_t>(nullptr, mt32, host.setting, mount());
    };
    {
        midi_generator_t generator(mixer, host, false);
        // Without a font the generator falls back to the OPL backend and stores "oplmidi"; with no
        // setting asked for, no warning is given.
        EXPECT_EQ(host.stored, "oplmidi");
        EXPECT_TRUE(host.warnings.empty());
    }
    host.opl = false;
    try {
        midi_generator_t generator(mixer, host, false);
        ADD_FAILURE();
    } catch (const qel::string_exception_t& e) {
        // With every kind failing, the error names the SoundFont failure with its prefix.
        EXPECT_NE(std::string(e.what()).find("SoundFont: No soundfont (.sf2) files found"), std::string::npos)
            << e.what();
    }
    // With a font there, General MIDI plays through it; a setting naming a
    // font that is gone falls back to the one there is, with a warning.
    host.opl = true;
    write("tone.sf2", tone_font());
    host.setting = "C:\\gone.sf2";
    midi_generator_t generator(mixer, host, false);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0],
              "Unable to initialize requested MIDI configuration (C:\\gone.sf2), falling back to default instead.");
    // The generator's name joins the mode and the font actually used.
    EXPECT_EQ(generator.name, "GMIDI/C:\\tone.sf2");
}

// The emulation thread feeds MIDI bytes while the audio thread renders: the
// backend is touched only through the generator's events. Run once under
// ThreadSanitizer as well.
TEST(MidiSfontThreads, FeedingAndRenderingRunTogether) {
    audio_test::fake_clock_t clock{44'100 * 100};
    // A large starting tick keeps time from starting at zero; each iteration below advances it by
    // 500 ticks before its messages.
    clock.ticks = 1'000'000'000;
    audio_mixer_t mixer{clock};
    sfont_midi_host_t host([](bool mt32) {
        return std::make_unique<midi_sfont_backend_t>(nullptr, mt32, "C:\\TONE.SF2", tone_font());
    });
    midi_generator_t generator(mixer, host, false);
    // The backend is reached through the generator only to check the synthesiser's counts after
    // both threads stop.
    auto* backend = dynamic_cast<midi_sfont_backend_t*>(generator.backend.get());
    ASSERT_NE(backend, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    std::atomic<bool> bad_sample{false};
    std::thread audio([&] {
        std::vector<float> out(2 * 256);
        while (!done.load()) {
            mixer.render(out.data(), 256);
            // The negated range test also catches NaN, which fails every comparison.
            for (float v : out)
                if (!(v >= -1.0f && v <= 1.0f)) bad_sample = true;
            passes.fetch_add(1);
        }
    });
    midi_stream_t stream;
    // Bytes are pushed one at a time and parsed after each until no complete message remains, so
    // messages arrive split at every byte.
    auto feed = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) {
            stream.bytes.push_back(uint8_t(b));
            while (generator.parse_midi_stream(stream)) {
            }
        }
    };
    // Note on every iteration on channel i % 16 with keys 36 to 83; a note off every third,
    // sustain toggled every 64th, a bend every 97th and all sound off every 501st.
    for (int i = 0; i < 20000; ++i) {
        clock.ticks.fetch_add(100 * 5);
        const int channel = i % 16;
        const int key = 36 + (i * 7) % 48;
        feed({0x90 + channel, key, 100});
        if (i % 3 == 0) feed({0x80 + channel, key, 0});
        if (i % 64 == 0) feed({0xB0 + channel, 64, (i / 64) % 2 ? 0 : 127});
        if (i % 97 == 0) feed({0xE0 + channel, i % 128, (i / 3) % 128});
        if (i % 501 == 0) feed({0xB0 + channel, 120, 0});
        if (i % 1000 == 999) std::this_thread::yield();
    }
    // Moves the clock far past the last message so every queued event comes due.
    clock.ticks.fetch_add(44'100 * 100);
    const int seen = passes.load();
    // Waits for four more mixer passes after that, then for the generator's queue to drain, before
    // stopping the audio thread.
    while (passes.load() < seen + 4)
        std::this_thread::yield();
    while (generator.queued_events() != 0)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_FALSE(bad_sample.load());
    EXPECT_LE(backend->synth->voices_in_use(), qel::soundfont::synth_t::max_voices);
    // The note list may exceed max_notes by one.
    EXPECT_LE(backend->synth->notes.size(), size_t(qel::soundfont::synth_t::max_notes) + 1);
}

// --- A real General MIDI font ------------------------------------------------------------

TEST(MidiSfontTimGM6mb, SequenceSoundsOnAllSixteenChannels) {
    const char* installed = installed_general_midi_font();
    // Without the installed font the test is reported as missing its reference instead of running.
    if (!installed) BRANOX_MISSING_REFERENCE("timgm6mb-soundfont is not installed");
    const fs::path path = installed;
    std::ifstream in(path, std::ios::binary);
    bytes_t bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    midi_sfont_backend_t backend(nullptr, false, path.c_str(), std::move(bytes));
    EXPECT_EQ(backend.translation_mode, midi_mode_gm);
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        const uint32_t c = uint32_t(channel);
        // A program per channel (ignored on the rhythm channel), a short chord, its release.
        backend.send(0xC0 | c | (uint32_t(channel * 8 + 1) << 8), {});
        backend.send(0xB0 | c | (7u << 8) | (100u << 16), {});
        // Channel 9 is the General MIDI rhythm channel, so it gets drum keys 36, 38 and 42 instead
        // of the C major chord.
        const int keys[] = {channel == 9 ? 36 : 60, channel == 9 ? 38 : 64, channel == 9 ? 42 : 67};
        for (int key : keys)
            backend.send(0x90 | c | (uint32_t(key) << 8) | (100u << 16), {});
        std::vector<float> out(size_t(11025) * 2, 0.0f);
        // 11,025 frames of the chord, then 4,410 frames after the note offs.
        backend.render(out.data(), 11025, 1.0f);
        for (int key : keys)
            backend.send(0x80 | c | (uint32_t(key) << 8), {});
        std::vector<float> tail(size_t(4410) * 2, 0.0f);
        backend.render(tail.data(), 4410, 1.0f);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        // Both stereo sides must carry sound, and the peak must stay below 4.
        EXPECT_GT(audio_test::rms(audio_test::channel_of(out, 0)), 0.005);
        EXPECT_GT(audio_test::rms(audio_test::channel_of(out, 1)), 0.005);
        EXPECT_LT(audio_test::peak(out), 4.0f);
        // All sound off on this channel, so the next channel is measured without this one's tail.
        backend.send(0xB0 | c | (120u << 8), {});
    }
}

} // namespace
