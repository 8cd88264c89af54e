// Fakes for the MIDI tests: a backend that records every message it is given
// (taking each event at once, so the test sees posts in order), and a machine
// side whose four backend kinds either open or fail with a given text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/midi.h"
#include "qel/exception.h"

namespace midi_test {

struct message_t {
    uint32_t value;
    std::vector<uint8_t> data;
    bool operator==(const message_t&) const = default;
};

class recording_backend_t final : public midi_backend_t {
public:
    recording_backend_t(uint8_t mode, const char* name, std::vector<message_t>& sink)
        : midi_backend_t(nullptr, mode, name), sink(sink) {}
    void render(float*, uint32_t, float) override {}
    void send(uint32_t message, const std::vector<uint8_t>& data) override {
        sink.push_back({message, data});
    }
    bool try_apply_now(audio_event_t& event) override {
        sink.push_back({uint32_t(event.value), event.data});
        return true;
    }
    std::vector<message_t>& sink;
};

class fake_midi_host_t final : public midi_host_t {
public:
    // What each kind does: an empty failure text opens a backend named `name`.
    struct kind_t {
        std::string failure = "unavailable";
        std::string name;
        uint8_t mode = midi_mode_gm;
    };
    kind_t mt32emu{"no library", "mt32emu", midi_mode_mt32};
    kind_t soundfont{"no font", "", midi_mode_gm};
    kind_t port{"Unable to open the MIDI driver", "", midi_mode_gm};
    kind_t opl{"", "oplmidi", midi_mode_gm};

    std::string setting;
    std::vector<std::string> stored;
    std::vector<std::string> attempts;
    std::vector<std::string> warnings;
    std::vector<std::string> port_requests;
    std::vector<message_t> messages;

    qel::string_t midi_setting(bool) override { return setting; }
    void store_midi_setting(bool, const qel::string_t& value) override { stored.push_back(value); }
    std::unique_ptr<midi_backend_t> create_mt32emu_backend() override { return make("mt32emu", mt32emu); }
    std::unique_ptr<midi_backend_t> create_soundfont_backend(bool) override {
        return make("soundfont", soundfont);
    }
    std::unique_ptr<midi_backend_t> create_port_backend(bool, const qel::string_t& name) override {
        port_requests.push_back(name);
        return make("port", port);
    }
    std::unique_ptr<midi_backend_t> create_opl_backend(bool) override { return make("oplmidi", opl); }
    void warning(const qel::string_t& text) override { warnings.push_back(text); }
    [[noreturn]] void fatal(const qel::string_t& text) override { throw qel::string_exception_t(text); }

private:
    std::unique_ptr<midi_backend_t> make(const char* what, const kind_t& kind) {
        attempts.push_back(what);
        if (!kind.failure.empty()) throw qel::string_exception_t(kind.failure);
        return std::make_unique<recording_backend_t>(kind.mode, kind.name.c_str(), messages);
    }
};

} // namespace midi_test
