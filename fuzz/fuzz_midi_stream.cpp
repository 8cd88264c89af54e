// libFuzzer target for the MIDI byte-stream parser that the MPU-401, the MCI
// sequencer and DirectMusic feed with guest data.
//
// The first input byte picks the translation mode (General MIDI, MT-32
// emulation, MT-32 on General MIDI, MT-32 SoundFont) and whether the rest is
// fed a byte at a time (as the MPU-401 does) or in blocks. Whatever arrives,
// every posted message must be well formed: a channel message with data bytes
// below 80h, or a Roland system-exclusive message from F0h 41h to F7h with
// only data bytes between; the stream must never hold more than one
// system-exclusive message's worth of bytes.
//
// The starting inputs in corpus/midi_stream were written by hand: running
// status, real-time bytes inside messages, a Roland patch write and timbre
// name, the General MIDI reset and an interrupted message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/midi.h"
#include "audio/mixer.h"
#include "qel/exception.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_midi_stream: %s\n", what);
    std::abort();
}

class fixed_clock_t final : public audio_clock_t {
public:
    uint64_t now() override { return 1'000'000; }
    uint64_t tick_frequency() override { return 4'410'000; }
};

class checking_backend_t final : public midi_backend_t {
public:
    explicit checking_backend_t(uint8_t mode) : midi_backend_t(nullptr, mode, "fuzz") {}
    void render(float*, uint32_t, float) override {}
    void send(uint32_t, const std::vector<uint8_t>&) override {}
    bool try_apply_now(audio_event_t& event) override {
        const uint64_t v = event.value;
        if (v == midi_roland_sysex_event) {
            const auto& d = event.data;
            if (d.size() < 3 || d[0] != 0xF0 || d[1] != 0x41 || d.back() != 0xF7)
                fail("malformed system exclusive");
            for (size_t i = 1; i + 1 < d.size(); ++i)
                if (d[i] & 0x80) fail("status byte inside system exclusive");
            if (translation_mode >= midi_mode_mt32_on_gm) fail("system exclusive not absorbed");
            return true;
        }
        if (!event.data.empty()) fail("data on a short message");
        const uint8_t status = uint8_t(v);
        if (v > 0xFFFFFF || status < 0x80 || status >= 0xF0) fail("bad status");
        if ((v >> 8 & 0x80) || (v >> 16 & 0x80)) fail("data byte with bit 7");
        const uint8_t kind = status >> 4;
        if ((kind == 0xC || kind == 0xD) && (v >> 16)) fail("second data byte on a one-byte message");
        return true;
    }
};

class host_t final : public midi_host_t {
public:
    explicit host_t(uint8_t mode) : mode(mode) {}
    qel::string_t midi_setting(bool) override { return "oplmidi"; }
    void store_midi_setting(bool, const qel::string_t&) override {}
    std::unique_ptr<midi_backend_t> create_mt32emu_backend() override {
        throw qel::string_exception_t("none");
    }
    std::unique_ptr<midi_backend_t> create_soundfont_backend(bool) override {
        throw qel::string_exception_t("none");
    }
    std::unique_ptr<midi_backend_t> create_port_backend(bool, const qel::string_t&) override {
        throw qel::string_exception_t("none");
    }
    std::unique_ptr<midi_backend_t> create_opl_backend(bool) override {
        return std::make_unique<checking_backend_t>(mode);
    }
    void warning(const qel::string_t&) override {}
    [[noreturn]] void fatal(const qel::string_t&) override { fail("no backend"); }
    uint8_t mode;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] & 3;
    const bool blocks = data[0] & 4;
    static fixed_clock_t clock;
    static audio_mixer_t mixer(clock);
    host_t host(mode);
    midi_generator_t generator(mixer, host, mode != midi_mode_gm);
    midi_stream_t stream;
    size_t i = 1;
    while (i < size) {
        // Blocks: a length byte, then that many bytes appended at once.
        size_t n = 1;
        if (blocks) {
            n = data[i++] % 32 + 1;
            if (i >= size) break;
        }
        for (size_t k = 0; k < n && i < size; ++k)
            stream.bytes.push_back(data[i++]);
        while (generator.parse_midi_stream(stream)) {
        }
        if (stream.bytes.size() > midi_generator_t::max_sysex_length + 2) fail("stream grew without bound");
    }
    return 0;
}
