// The host MIDI port backend: port choice, volume scaling, message framing.
#include "audio/midi_port.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "qel/exception.h"

namespace {

bool starts_with_nocase(const qel::string_t& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Removes the suffix only when the text ends with exactly that text, case included, and returns
// whether it did.
bool strip_suffix(qel::string_t& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() <= 12 || text.size() < n || text.compare(text.size() - n, n, suffix) != 0) return false;
    text.resize(text.size() - n);
    return true;
}

// The constructor appends these to the chosen port's name for MT-32 music, and
// clean_midi_port_name strips them again, so a saved setting round-trips.
constexpr const char* mt32_suffix = " (MT-32 mode)";
constexpr const char* gm_suffix = " (GMIDI mode)";

} // namespace

int midi_port_kind(const qel::string_t& name) {
    if (starts_with_nocase(name, "MT-32 Synth Emulator")) return midi_port_mt32_synth;
    // The General MIDI synthesisers a Linux desktop offers as sequencer
    // clients ("FLUID Synth (1234)", "TiMidity"), and Windows' own.
    for (const char* prefix : {"FLUID Synth", "FluidSynth", "TiMidity", "Microsoft GS Wavetable Synth"})
        if (starts_with_nocase(name, prefix)) return midi_port_gm_synth;
    return midi_port_other;
}

qel::string_t clean_midi_port_name(const qel::string_t& wanted, bool mt32, bool& mt32_mode) {
    qel::string_t name = wanted;
    // mt32_mode is only ever set here and never cleared, so the caller starts it false; an MT-32
    // suffix on General MIDI music is stripped but ignored.
    if (strip_suffix(name, mt32_suffix) && mt32) mt32_mode = true;
    strip_suffix(name, gm_suffix);
    const size_t first = name.find_first_not_of(" \r\n\t");
    // An all-blank name gives an empty result. Example: " FLUID Synth (GMIDI mode)" becomes "FLUID
    // Synth".
    if (first == qel::string_t::npos) return {};
    const size_t last = name.find_last_not_of(" \r\n\t");
    return qel::string_t(name.substr(int32_t(first), int32_t(last - first + 1)));
}

midi_osi_backend_t::midi_osi_backend_t(system_t* system, std::unique_ptr<midi_port_driver_t> driver,
                                       bool mt32, const qel::string_t& wanted)
    : midi_backend_t(system, mt32 ? midi_mode_mt32_on_gm : midi_mode_gm, "") {
    channel_volumes.fill(0x7F);
    bool mt32_mode = false;
    const qel::string_t cleaned = clean_midi_port_name(wanted, mt32, mt32_mode);
    if (mt32_mode) translation_mode = midi_mode_mt32;
    if (!driver) throw qel::string_exception_t("Unable to open the MIDI driver");

    // For each kind, the last port of that kind in the scan is kept; an exact name match wins over
    // both kinds.
    int exact = -1, emulator = -1, synth = -1;
    const unsigned count = driver->port_count();
    for (unsigned i = 0; i < count; ++i) {
        qel::string_t port_name;
        if (!driver->port_name(i, port_name)) continue;
        if (port_name == cleaned)
            exact = int(i);
        else if (midi_port_kind(port_name) == midi_port_mt32_synth)
            emulator = int(i);
        else if (midi_port_kind(port_name) == midi_port_gm_synth)
            synth = int(i);
    }
    int chosen = exact;
    if (chosen < 0) {
        // Without an exact match, the emulator is used only for MT-32 music, which is then sent
        // natively; otherwise a General MIDI synthesiser is used and the mode is left as it was.
        if (mt32 && emulator >= 0) {
            chosen = emulator;
            translation_mode = midi_mode_mt32;
        } else {
            chosen = synth;
        }
    }
    // The driver moves into port only after a port has opened; when this throws, the driver is
    // destroyed along with the parameter.
    if (chosen < 0 || !driver->open(unsigned(chosen)))
        throw qel::string_exception_t("Unable to open the MIDI driver");
    port = std::move(driver);

    qel::string_t port_name;
    if (port->port_name(unsigned(chosen), port_name)) {
        name = port_name;
        if (mt32) name += translation_mode == midi_mode_mt32 ? mt32_suffix : gm_suffix;
    } else {
        name = "Unknown System MIDI device";
    }
}

midi_osi_backend_t::~midi_osi_backend_t() {
    std::lock_guard guard(lock);
    silence_locked();
}

void midi_osi_backend_t::render(float*, uint32_t, float gain) {
    std::lock_guard guard(lock);
    // The backend makes no sound itself: a pass sends controller 7 to all 16 channels only when
    // the gain has changed, and the first pass always does, because cached_gain starts at -1.
    if (gain == cached_gain) return;
    cached_gain = gain;
    // Loudness follows the fourth root of the gain; the port's volume
    // controller then spreads it over the channel's own volume.
    volume_factor = gain <= 0.0f ? 0.0f : float(std::pow(double(gain), 0.25));
    for (uint8_t c = 0; c < 16; ++c) {
        const uint8_t bytes[3] = {uint8_t(0xB0 + c), 7,
                                  uint8_t(int(float(channel_volumes[c]) * volume_factor))};
        port->send(bytes, 3);
    }
}

void midi_osi_backend_t::send(uint32_t message, const std::vector<uint8_t>& data) {
    std::lock_guard guard(lock);
    send_locked(message, data);
}

bool midi_osi_backend_t::try_apply_now(audio_event_t& event) {
    std::lock_guard guard(lock);
    // The mask clears bit 7 of every byte above the status byte, which stays whole.
    send_locked(uint32_t(event.value & 0x7F7F7FFF), event.data);
    return true;
}

void midi_osi_backend_t::send_locked(uint32_t message, const std::vector<uint8_t>& data) {
    if (!data.empty()) {
        // Only an MT-32 (or its emulator) understands the MT-32's messages.
        if (translation_mode == midi_mode_mt32) port->send(data.data(), data.size());
        return;
    }
    // A volume controller (status Bn, controller 7) on any channel: the game's value is kept so
    // later gain changes can rescale it, and the scaled value is sent in its place.
    if ((message & 0xFFF0) == 0x07B0) {
        const uint8_t channel = message & 0x0F;
        channel_volumes[channel] = uint8_t(message >> 16);
        const uint32_t scaled = uint32_t(int(float(channel_volumes[channel]) * volume_factor)) & 0xFF;
        message = (message & 0xFF00FFFF) | scaled << 16;
    }
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    const uint8_t kind = bytes[0] >> 4;
    // Program change and channel pressure carry one data byte; every other message is sent as
    // three bytes.
    port->send(bytes, (kind == 0xC || kind == 0xD) ? 2 : 3);
}

void midi_osi_backend_t::silence() {
    std::lock_guard guard(lock);
    silence_locked();
}

void midi_osi_backend_t::silence_locked() {
    // Without an open port there is nothing to silence.
    if (!port) return;
    for (uint8_t c = 0; c < 16; ++c) {
        const uint8_t notes_off[3] = {uint8_t(0xB0 + c), 0x7B, 1};
        const uint8_t sound_off[3] = {uint8_t(0xB0 + c), 0x78, 1};
        port->send(notes_off, 3);
        port->send(sound_off, 3);
    }
}
