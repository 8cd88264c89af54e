// The MT-32 library loaded at run time: a complete stand-in library is
// found and drives the backend, a library missing an entry point counts as
// absent and ends the search; and the port list works without a sequencer.
#include <gtest/gtest.h>

#include "audio/midi_mt32emu.h"
#include "host/platform/midi_ports.h"

namespace {

TEST(mt32emu_library_test, loads_a_complete_library_and_plays_through_it) {
    const mt32emu_functions_t* f = platform::load_mt32emu_from({"/nonexistent/libmt32emu.so", FAKE_MT32EMU});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->library_version(), 0x020700u);
    const mt32emu_service_i service{f};
    midi_mt32emu_backend_t backend(nullptr, &service, [](const char*) { return std::vector<uint8_t>(4, 1); });
    EXPECT_EQ(backend.name, "mt32emu");
    std::vector<float> out(4, 0.0f);
    backend.render(out.data(), 2, 0.5f);
    EXPECT_EQ(out, std::vector<float>(4, 0.25f));
}

TEST(mt32emu_library_test, a_library_without_an_entry_point_is_absent) {
    EXPECT_EQ(platform::load_mt32emu_from({FAKE_MT32EMU_BROKEN, FAKE_MT32EMU}), nullptr);
    EXPECT_EQ(platform::load_mt32emu_from({"/nonexistent/libmt32emu.so"}), nullptr);
}

TEST(midi_ports_test, listing_never_fails) {
    // Without an ALSA sequencer (a container) the list is empty; with one, every
    // entry has a readable name and its kind.
    for (const auto& port : platform::list_midi_ports()) {
        EXPECT_FALSE(port.name.empty());
        EXPECT_EQ(port.kind, midi_port_kind(port.name));
    }
}

} // namespace
