// The SoundFont synthesiser: channels, notes and MIDI messages.
#include "audio/soundfont_synth.h"

#include <algorithm>
#include <cstring>

namespace qel::soundfont {

namespace {

constexpr int midi_controller = 128; // MIDI controller n sits at 128 + n of a snapshot

// Controller numbers with an effect of their own.
enum : int {
    cc_bank_select = 0,
    cc_data_entry = 6,
    cc_bank_select_low = 32,
    cc_data_entry_low = 38,
    cc_sustain = 64,
    cc_sostenuto = 66,
    cc_soft = 67,
    cc_nrpn_low = 98,
    cc_nrpn_high = 99,
    cc_rpn_low = 100,
    cc_rpn_high = 101,
    cc_all_sound_off = 120,
    cc_reset_controllers = 121,
    cc_local_control = 122,
    cc_all_notes_off = 123,
};

// Controller 99 holds this while SoundFont generators are being addressed.
constexpr uint8_t nrpn_soundfont = 120;

// The general controllers a refresh takes from the channel (the rest of the
// first half, velocity and key above all, stay the voice's own).
constexpr int refreshed_general[] = {10, 13, 14, 46, 16, 48};

} // namespace

// --- Notes -------------------------------------------------------------------

int note_t::start(const soundfont_t& with_font, const controller_snapshot_t& controllers) {
    voice_count = 0;
    if (!preset) return 0;
    zone_match_t matches[soundfont_t::max_zone_matches];
    voice_count = uint32_t(with_font.find_zones(matches, *preset, key, velocity));
    int exclusive_class = 0;
    for (uint32_t i = 0; i < voice_count; ++i) {
        if (!voices[i]) voices[i] = std::make_unique<voice_t>();
        const int c = voices[i]->start(with_font, *preset, matches[i], controllers);
        if (c != 0) exclusive_class = c;
    }
    return exclusive_class;
}

void note_t::release() {
    if (flags & flag_pedals) {
        flags |= flag_released_held;
        return;
    }
    release_now();
}

void note_t::release_now() {
    flags = 0;
    for (uint32_t i = 0; i < voice_count; ++i)
        voices[i]->release();
}

void note_t::release_class(int exclusive_class) {
    for (uint32_t i = 0; i < voice_count; ++i) {
        voice_t& voice = *voices[i];
        if (voice.generators.clamped(57) == exclusive_class) voice.release();
    }
}

bool note_t::sounding() const {
    for (uint32_t i = 0; i < voice_count; ++i)
        if (voices[i]->active) return true;
    return false;
}

// --- Channels ----------------------------------------------------------------

void channel_t::reset(synth_t* owner, int index) {
    synth = owner;
    fixed_bank = index == 9;
    program = index == 9 ? 0 : 1;
    bank = index == 9 ? 128 : 0;
    parameter_kind = 0;
    parameter_number = 0;
    controllers.fill(0);
    controllers[0] = 128; // "no controller" reads as full scale
    controllers[14] = 64; // pitch wheel centred
    controllers[16] = 2;  // wheel sensitivity, semitones
    controllers[46] = 0;
    controllers[midi_controller + 7] = 127;  // volume
    controllers[midi_controller + 10] = 64;  // pan centre
    controllers[midi_controller + 11] = 127; // expression
    notes.clear();
}

void channel_t::control_change(int controller, int value) {
    controller &= 0x7F;
    value &= 0x7F;
    controllers[midi_controller + controller] = uint8_t(value);
    switch (controller) {
    case cc_bank_select:
    case cc_bank_select_low:
    case cc_soft:
    case cc_reset_controllers:
    case cc_local_control: break;
    case cc_data_entry:
        if (parameter_kind == parameter_nrpn && controllers[midi_controller + cc_nrpn_high] == nrpn_soundfont) {
            // A SoundFont generator offset, centred on 8192, for the voices
            // sounding now; they read it while rendering.
            if (parameter_number < generator_count) {
                const int offset = controllers[midi_controller + cc_data_entry] * 128 +
                                   controllers[midi_controller + cc_data_entry_low] - 8192;
                for (size_t n = notes.size(); n-- > 0;) {
                    note_t& note = *notes[n];
                    for (uint32_t v = 0; v < note.voice_count; ++v)
                        note.voices[v]->generators.parameter_offset[parameter_number] = int16_t(offset);
                }
            }
        } else if (parameter_kind == parameter_rpn && registered_parameter() == 0) {
            controllers[16] = uint8_t(value); // pitch-wheel sensitivity
        }
        break;
    case cc_data_entry_low:
        if (parameter_kind == parameter_rpn && registered_parameter() == 0)
            controllers[16] = controllers[midi_controller + cc_data_entry];
        break;
    case cc_sustain:
    case cc_sostenuto: {
        const uint8_t bit = controller == cc_sustain ? note_t::flag_sustained : note_t::flag_sostenuto;
        const bool down = value >= 64;
        for (size_t n = notes.size(); n-- > 0;) {
            note_t& note = *notes[n];
            if (!(note.flags & note_t::flag_active) || bool(note.flags & bit) == down) continue;
            if (down) {
                note.flags |= bit;
                continue;
            }
            note.flags &= uint8_t(~bit);
            // The sustain pedal lets go only of notes whose key is up; the
            // sostenuto pedal lets go of every note it held.
            if (controller == cc_sostenuto || (note.flags & note_t::flag_released_held)) note.release();
        }
        break;
    }
    case cc_nrpn_low:
        parameter_kind = parameter_nrpn;
        if (controllers[midi_controller + cc_nrpn_high] == nrpn_soundfont) {
            // Generator numbers above 99 are reached in steps of 100, 1000
            // and 10000 before the last part is added.
            if (value < 100) {
                if (parameter_number % 100 == 0)
                    parameter_number = uint16_t(parameter_number + value);
                else
                    parameter_number = uint16_t(value);
            } else if (value == 100) {
                parameter_number = uint16_t(parameter_number + 100);
            } else if (value == 101) {
                parameter_number = uint16_t(parameter_number + 1000);
            } else if (value == 102) {
                parameter_number = uint16_t(parameter_number + 10000);
            }
        }
        break;
    case cc_nrpn_high:
        parameter_kind = parameter_nrpn;
        parameter_number = 0;
        break;
    case cc_rpn_low:
    case cc_rpn_high: parameter_kind = parameter_rpn; break;
    case cc_all_sound_off: kill_all(); break;
    case cc_all_notes_off:
    case 124:
    case 125:
    case 126:
    case 127: release_all(); break;
    default: refresh(); break;
    }
}

void channel_t::refresh() {
    for (size_t n = notes.size(); n-- > 0;) {
        note_t& note = *notes[n];
        for (uint32_t v = 0; v < note.voice_count; ++v) {
            voice_t& voice = *note.voices[v];
            for (int index : refreshed_general)
                voice.controllers[index] = controllers[index];
            std::memcpy(voice.controllers.data() + midi_controller, controllers.data() + midi_controller, 128);
            voice.generators.modulators.evaluate(voice.controllers, voice.generators.modulation);
            voice.select_render();
        }
    }
}

void channel_t::kill_all() {
    while (!notes.empty())
        synth->recycle(*this, notes.size() - 1);
}

void channel_t::release_all() {
    for (size_t n = notes.size(); n-- > 0;)
        notes[n]->release();
}

// --- The synthesiser ---------------------------------------------------------

synth_t::synth_t(const soundfont_t* font) : font(font) {
    // Filled here, on the thread that builds the machine, so that the audio
    // thread's first note does not compute them.
    init_tables();
    for (int i = 0; i < channel_count; ++i)
        channels[size_t(i)].reset(this, i);
}

synth_t::~synth_t() = default;

void synth_t::message(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80 || status >= 0xF0) return;
    const int index = status & 0x0F;
    channel_t& channel = channels[size_t(index)];
    data1 &= 0x7F;
    data2 &= 0x7F;
    switch (status & 0xF0) {
    case 0x80: note_off(index, data1); break;
    case 0x90:
        if (data2 == 0)
            note_off(index, data1);
        else
            note_on(index, data1, data2);
        break;
    case 0xA0:
        // Polyphonic pressure acts on the whole channel, whatever the key.
        channel.controllers[10] = data2;
        channel.refresh();
        break;
    case 0xB0: channel.control_change(data1, data2); break;
    case 0xC0:
        // Sounding notes keep their preset.
        if (index != 9 && !channel.fixed_bank) channel.program = data1;
        break;
    case 0xD0:
        channel.controllers[13] = data1;
        channel.refresh();
        break;
    case 0xE0:
        channel.controllers[14] = data2;
        channel.controllers[46] = data1;
        channel.refresh();
        break;
    default: break;
    }
}

const header_t* synth_t::find_preset(const channel_t& channel) const {
    const std::vector<header_t>& presets = font->presets.headers;
    // Any bank matches on a melodic channel, so a rhythm preset that comes
    // first in the file is found there too.
    for (const header_t& preset : presets)
        if (preset.preset_number == channel.program && (!channel.fixed_bank || preset.bank == channel.bank))
            return &preset;
    return presets.empty() ? nullptr : &presets.front();
}

void synth_t::note_on(int index, int key, int velocity) {
    if (index < 0 || index >= channel_count || !font) return;
    channel_t& channel = channels[size_t(index)];
    key &= 0x7F;
    velocity &= 0x7F;

    note_t* note;
    if (free_notes.empty()) {
        notes.push_back(std::make_unique<note_t>());
        note = notes.back().get();
        note->synth = this;
    } else {
        note = free_notes.back();
        free_notes.pop_back();
    }

    // A repeated key ends the notes of that key the channel still holds, a
    // pedal's hold included: otherwise, with the sustain pedal down, every
    // repeat would add a note that nothing releases until the pedal lifts.
    for (note_t* other : channel.notes)
        if ((other->flags & note_t::flag_active) && other->key == key) other->release_now();

    channel.notes.push_back(note);
    ++listed_notes;
    note->key = uint8_t(key);
    note->velocity = uint8_t(velocity);
    note->flags = note_t::flag_active;
    // A note started while the sustain pedal is down is held by it too, as a
    // piano's damper would; the sostenuto pedal holds only the notes that
    // were down when it was pressed.
    if (channel.controllers[midi_controller + cc_sustain] >= 64) note->flags |= note_t::flag_sustained;
    note->font = font;
    note->serial = next_serial++;
    note->preset = find_preset(channel);
    note->voice_count = 0;

    channel.controllers[snapshot_key] = uint8_t(key);
    channel.controllers[snapshot_velocity] = uint8_t(velocity);
    const int exclusive_class = note->start(*font, channel.controllers);
    allocated_voices += note->voice_count;

    if (exclusive_class != 0) {
        for (size_t n = channel.notes.size(); n-- > 0;) {
            note_t* other = channel.notes[n];
            if (other != note && other->preset == note->preset) other->release_class(exclusive_class);
        }
    }
    enforce_limits(note);
}

void synth_t::note_off(int index, int key) {
    if (index < 0 || index >= channel_count) return;
    for (note_t* note : channels[size_t(index)].notes) {
        if ((note->flags & note_t::flag_active) && note->key == key) {
            note->release();
            return;
        }
    }
}

void synth_t::recycle(channel_t& channel, size_t index) {
    note_t* note = channel.notes[index];
    channel.notes.erase(channel.notes.begin() + std::ptrdiff_t(index));
    allocated_voices -= note->voice_count;
    --listed_notes;
    note->flags = 0;
    free_notes.push_back(note);
}

void synth_t::enforce_limits(const note_t* keep) {
    while (allocated_voices > max_voices || listed_notes > max_notes) {
        const bool notes_over = listed_notes > max_notes;
        channel_t* victim_channel = nullptr;
        size_t victim_index = 0;
        bool victim_fading = false;
        uint64_t victim_serial = 0;
        for (channel_t& channel : channels) {
            for (size_t n = 0; n < channel.notes.size(); ++n) {
                const note_t* note = channel.notes[n];
                if (note == keep) continue;
                // Cutting a note without voices frees no voice.
                if (!notes_over && note->voice_count == 0) continue;
                // Notes already fading go first, then the oldest.
                const bool fading = !(note->flags & note_t::flag_active);
                if (victim_channel && !(fading && !victim_fading) &&
                    !(fading == victim_fading && note->serial < victim_serial))
                    continue;
                victim_channel = &channel;
                victim_index = n;
                victim_fading = fading;
                victim_serial = note->serial;
            }
        }
        if (!victim_channel) return;
        recycle(*victim_channel, victim_index);
    }
}

void synth_t::render(float rate, uint32_t frames, float* out) {
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    if (!font || frames == 0) return;
    for (channel_t& channel : channels) {
        for (size_t n = channel.notes.size(); n-- > 0;) {
            note_t& note = *channel.notes[n];
            bool any_active = false;
            for (uint32_t v = 0; v < note.voice_count; ++v) {
                voice_t& voice = *note.voices[v];
                if (!voice.active) continue;
                if (voice.render(voice, *font, rate, int(frames), out, master_gain)) any_active = true;
            }
            // A note whose key is still down keeps its place even when silent.
            if (!any_active && !(note.flags & note_t::flag_active)) recycle(channel, n);
        }
    }
}

} // namespace qel::soundfont
