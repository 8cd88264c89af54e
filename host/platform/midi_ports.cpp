// RtMidi output ports and the run-time loading of libmt32emu.
#include "host/platform/midi_ports.h"

#include <dlfcn.h>

#include <deque>
#include <mutex>
#include <rtmidi/RtMidi.h>

namespace platform {

namespace {

class rtmidi_driver_t final : public midi_port_driver_t {
public:
    // The error callback does nothing; failures surface as RtMidiError and are caught in each
    // method below.
    rtmidi_driver_t() : out(RtMidi::UNSPECIFIED, "RtMidi Output Client") {
        // Errors come back as exceptions; nothing is printed behind our back.
        out.setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
    }

    unsigned port_count() override {
        try {
            return out.getPortCount();
        } catch (const RtMidiError&) {
            return 0;
        }
    }
    // An empty name counts as unreadable, so list_midi_ports skips that port.
    bool port_name(unsigned index, qel::string_t& name) override {
        try {
            name = out.getPortName(index);
            return !name.empty();
        } catch (const RtMidiError&) {
            return false;
        }
    }
    // Success needs both no exception and the port reporting itself open afterwards.
    bool open(unsigned index) override {
        try {
            out.openPort(index, "RtMidi Output");
            return out.isPortOpen();
        } catch (const RtMidiError&) {
            return false;
        }
    }
    void send(const uint8_t* bytes, size_t length) override {
        try {
            out.sendMessage(bytes, length);
        } catch (const RtMidiError&) {
            // A port that went away stays silent.
        }
    }

private:
    RtMidiOut out;
};

} // namespace

// Construction throws when the host's MIDI system cannot start; that becomes a null driver.
std::unique_ptr<midi_port_driver_t> open_midi_driver() {
    try {
        return std::make_unique<rtmidi_driver_t>();
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

// Entries are appended in port order with unreadable ports skipped, so an entry's position need
// not equal its port index.
std::vector<midi_port_entry_t> list_midi_ports() {
    std::vector<midi_port_entry_t> ports;
    std::unique_ptr<midi_port_driver_t> driver = open_midi_driver();
    if (!driver) return ports;
    const unsigned count = driver->port_count();
    for (unsigned i = 0; i < count; ++i) {
        midi_port_entry_t entry;
        if (!driver->port_name(i, entry.name)) continue;
        entry.kind = midi_port_kind(entry.name);
        ports.push_back(std::move(entry));
    }
    return ports;
}

namespace {

// The dlsym result is cast to the slot's function-pointer type; null means the export is missing.
template <typename F>
bool resolve(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// Fills the table from the library's exports; false when one is missing.
bool resolve_all(void* library, mt32emu_functions_t& f) {
    // The && chain stops at the first missing export; later slots keep the null from
    // value-initialisation.
    return resolve(library, "mt32emu_get_library_version_int", f.library_version) &&
           resolve(library, "mt32emu_create_context", f.create_context) &&
           resolve(library, "mt32emu_free_context", f.free_context) &&
           resolve(library, "mt32emu_add_rom_data", f.add_rom_data) &&
           resolve(library, "mt32emu_set_stereo_output_samplerate", f.set_stereo_output_samplerate) &&
           resolve(library, "mt32emu_set_samplerate_conversion_quality",
                   f.set_samplerate_conversion_quality) &&
           resolve(library, "mt32emu_select_renderer_type", f.select_renderer_type) &&
           resolve(library, "mt32emu_open_synth", f.open_synth) &&
           resolve(library, "mt32emu_close_synth", f.close_synth) &&
           resolve(library, "mt32emu_play_msg", f.play_msg) &&
           resolve(library, "mt32emu_play_sysex", f.play_sysex) &&
           resolve(library, "mt32emu_render_float", f.render_float);
}

} // namespace

const mt32emu_functions_t* load_mt32emu_from(const std::vector<qel::string_t>& candidates) {
    for (const qel::string_t& file : candidates) {
        // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails
        // here and the next candidate is tried.
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        mt32emu_functions_t functions{};
        // library_version is called only after resolve_all succeeded, so its pointer is non-null.
        if (resolve_all(library, functions) && functions.library_version() > 0) {
            // The library stays loaded for the rest of the process, and so does
            // its table (a deque never moves what it holds).
            static std::mutex lock;
            // The mutex guards the deque because this function can be called directly, outside
            // load_mt32emu's once-flag, and each successful load appends a table.
            static std::deque<mt32emu_functions_t> tables;
            std::lock_guard guard(lock);
            return &tables.emplace_back(functions);
        }
        dlclose(library);
        // A broken library is absent; the search does not go on past it.
        return nullptr;
    }
    return nullptr;
}

const mt32emu_functions_t* load_mt32emu(const qel::string_t& program_folder) {
    // The search runs once even with concurrent callers; later calls ignore their program_folder.
    static std::once_flag once;
    static const mt32emu_functions_t* loaded = nullptr;
    std::call_once(once, [&] {
        qel::string_t folder = program_folder;
        // An empty folder stays empty, so the first two candidates become bare names that dlopen
        // looks up on the search path.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        loaded = load_mt32emu_from(
            {folder + "libmt32emu-branox.so", folder + "libmt32emu.so", "libmt32emu.so", "libmt32emu.so.2"});
    });
    return loaded;
}

} // namespace platform
