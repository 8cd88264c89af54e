// The MT-32 library backend against a fake library table that records its
// calls: set-up order and failures, message routing, rendering.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "audio/midi_mt32emu.h"
#include "qel/exception.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// The fake library's state (its entry points are plain functions).
struct fake_library_t {
    // Each lifecycle and setting call from the fake entry points is appended here in the order it
    // happens, so a test can compare the whole sequence at once; short messages and
    // system-exclusive data go to their own vectors instead.
    std::vector<std::string> calls;
    // When true, the create entry point returns null instead of the address of context, which
    // makes the backend's context creation fail.
    bool no_context = false;
    int32_t pcm_result = 0;
    int32_t control_result = 0;
    int32_t open_result = 0;
    // Counts ROM additions: the call at index 0 answers pcm_result and every later call answers
    // control_result, so the two ROM results are told apart by order alone.
    int rom_index = 0;
    std::vector<size_t> rom_sizes;
    std::vector<uint32_t> messages;
    std::vector<bytes_t> sysex;
    const void* handler = nullptr;
    int context = 0;
};
// The entry points are captureless lambdas with no test pointer of their own, so they reach the
// fixture's state through this global; SetUp points it at the fixture's library and TearDown
// clears it, so any call outside a test dereferences null.
fake_library_t* fake = nullptr;

// The table is aggregate-initialised, so each lambda lands in mt32emu_functions_t's fields by
// position; reordering them would hand the backend the wrong entry points.
const mt32emu_functions_t fake_functions = {
    [] { return 0x020700u; },
    [](const void* handler, void*) -> void* {
        fake->calls.push_back("create");
        fake->handler = handler;
        return fake->no_context ? nullptr : &fake->context;
    },
    [](void*) { fake->calls.push_back("free"); },
    [](void*, const uint8_t*, size_t size, const void*) {
        fake->calls.push_back("rom");
        fake->rom_sizes.push_back(size);
        return fake->rom_index++ == 0 ? fake->pcm_result : fake->control_result;
    },
    [](void*, double rate) { fake->calls.push_back("rate " + std::to_string(int(rate))); },
    [](void*, int32_t quality) { fake->calls.push_back("quality " + std::to_string(quality)); },
    [](void*, int32_t type) { fake->calls.push_back("renderer " + std::to_string(type)); },
    [](void*) {
        fake->calls.push_back("open");
        return fake->open_result;
    },
    [](void*) { fake->calls.push_back("close"); },
    [](void*, uint32_t message) {
        fake->messages.push_back(message);
        return int32_t(0);
    },
    [](void*, const uint8_t* data, uint32_t length) {
        fake->sysex.emplace_back(data, data + length);
        return int32_t(0);
    },
    [](void*, float* stream, uint32_t frames) {
        fake->calls.push_back("render " + std::to_string(frames));
        for (uint32_t i = 0; i < 2 * frames; ++i)
            stream[i] = 0.25f;
    },
};
// Wraps the fake table; passing nullptr in its place is what yields "Error loading mt32emu
// library".
const mt32emu_service_i service{&fake_functions};

class midi_mt32emu_test : public ::testing::Test {
protected:
    fake_library_t library;
    // The sizes differ (512 and 64) so rom_sizes shows which ROM was added first.
    std::map<std::string, bytes_t> files = {{"mt32_pcm.rom", bytes_t(512, 1)},
                                            {"mt32_control.rom", bytes_t(64, 2)}};
    // A name missing from files gives an empty vector, which the backend reports as the ROM file
    // not found.
    midi_mt32emu_backend_t::rom_reader_t reader = [this](const char* name) {
        auto it = files.find(name);
        return it == files.end() ? bytes_t() : it->second;
    };

    void SetUp() override { fake = &library; }
    void TearDown() override { fake = nullptr; }

    // Builds a backend that goes out of scope at once and returns the exception text, or "no
    // failure" if construction succeeded.
    std::string failure(const mt32emu_service_i* s) {
        try {
            midi_mt32emu_backend_t backend(nullptr, s, reader);
        } catch (const qel::string_exception_t& e) {
            return e.what();
        }
        return "no failure";
    }
};

TEST_F(midi_mt32emu_test, sets_up_the_synthesiser_in_order) {
    midi_mt32emu_backend_t b(nullptr, &service, reader);
    // Context first, then the PCM ROM and the control ROM, then rate 44100, quality and renderer,
    // and only then open.
    const std::vector<std::string> calls = {"create",    "rom",        "rom", "rate 44100",
                                            "quality 1", "renderer 1", "open"};
    EXPECT_EQ(library.calls, calls);
    EXPECT_EQ(library.rom_sizes, (std::vector<size_t>{512, 64})); // PCM first
    EXPECT_EQ(b.name, "mt32emu");
    EXPECT_EQ(b.translation_mode, midi_mode_mt32);
    ASSERT_NE(library.handler, nullptr);
    // The report handler's first entry answers its version, 0.
    auto version = *static_cast<int32_t (*const*)(const void*)>(library.handler);
    EXPECT_EQ(version(nullptr), 0);
}

TEST_F(midi_mt32emu_test, reports_each_failure_and_keeps_no_context) {
    // A null service fails before any library call, so the fake records nothing.
    EXPECT_EQ(failure(nullptr), "Error loading mt32emu library");
    library.no_context = true;
    EXPECT_EQ(failure(&service), "Error creating mt32emu context");
    // Assigning a fresh fake_library_t resets every field, rom_index included, while fake keeps
    // pointing at the same object.
    library = {};
    files.erase("mt32_pcm.rom");
    EXPECT_EQ(failure(&service), "PCM ROM file mt32_pcm.rom not found");
    // The PCM file is looked up before any ROM is added, so no "rom" call appears, yet the context
    // made by create is still freed.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"create", "free"}));
    // Eight bytes are enough: the fake never reads the ROM contents.
    files["mt32_pcm.rom"] = bytes_t(8, 1);
    files.erase("mt32_control.rom");
    EXPECT_EQ(failure(&service), "Control ROM file mt32_control.rom not found");
    files["mt32_control.rom"] = bytes_t(8, 2);
    library = {};
    // The first ROM addition, the PCM one, answers -3.
    library.pcm_result = -3;
    EXPECT_EQ(failure(&service), "Error -3 adding PCM ROM");
    library = {};
    library.control_result = -5;
    EXPECT_EQ(failure(&service), "Error -5 adding control ROM");
    library = {};
    // A nonzero open result, here 2, counts as failure, and the context is freed after it.
    library.open_result = 2;
    EXPECT_EQ(failure(&service), "Error 2 opening synth");
    EXPECT_EQ(library.calls.back(), "free");
}

TEST_F(midi_mt32emu_test, routes_short_and_roland_messages) {
    midi_mt32emu_backend_t b(nullptr, &service, reader);
    const bytes_t sysex = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0xF7};
    // Note on, key 0x3C, velocity 0x64: the only message expected at the short-message entry.
    b.send(0x643C90, {});
    b.send(0x41F0, sysex);
    b.send(0x00F3, {});           // another system message
    b.send(0x00F0, {0xF0, 0xF7}); // not Roland's
    // Neither system status (F0, F3) reaches the short-message entry, whatever bytes come with it.
    EXPECT_EQ(library.messages, (std::vector<uint32_t>{0x643C90}));
    EXPECT_EQ(library.sysex, (std::vector<bytes_t>{sysex}));
}

TEST_F(midi_mt32emu_test, renders_with_gain_and_closes) {
    {
        midi_mt32emu_backend_t b(nullptr, &service, reader);
        std::vector<float> out(8, 1.0f);
        b.render(out.data(), 0, 1.0f);
        EXPECT_EQ(out, std::vector<float>(8, 1.0f));
        // The fake writes 0.25 into all 8 floats; 1.0 + 0.25 × 0.5 = 1.125, so the backend adds
        // its frames scaled by the gain rather than overwriting the output.
        b.render(out.data(), 4, 0.5f);
        EXPECT_EQ(out, std::vector<float>(8, 1.125f));
    }
    // Destruction closes the synth and then frees the context, in that order.
    EXPECT_EQ(library.calls[library.calls.size() - 2], "close");
    EXPECT_EQ(library.calls.back(), "free");
}

} // namespace
