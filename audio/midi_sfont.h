// General MIDI (and remapped MT-32) music through the SoundFont synthesiser:
// the font is found in the sound data folders, read whole and parsed once,
// its layout (General MIDI or MT-32 program numbering) decides the
// translation mode, and the synthesiser's 22,050 Hz output reaches the mixer
// at 44,100 Hz by playing every frame twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/midi.h"
#include "audio/soundfont.h"
#include "audio/soundfont_synth.h"

class filesystem_collection_t;

class midi_sfont_backend_t final : public midi_backend_t {
public:
    // The synthesiser's rate; the mixer's is twice this.
    static constexpr int synth_rate = 22050;
    static constexpr float master_gain = 0.7f;
    // Mounts the sound data locations at "C:\" of an empty table.
    using mount_sound_data_t = std::function<void(filesystem_collection_t&)>;

    // Finds the font: the game's setting `requested` when the sound data
    // locations hold that file, else the first "*.sf2" file listed there.
    // Throws qel::string_exception_t (or soundfont_parse_error_t) with the
    // message the MIDI generator reports; a failure leaves nothing behind.
    midi_sfont_backend_t(system_t* system, bool mt32, const qel::string_t& requested,
                         const mount_sound_data_t& mount_sound_data);
    // A font already read into memory; `path` becomes the backend's name.
    midi_sfont_backend_t(system_t* system, bool mt32, const qel::string_t& path, std::vector<uint8_t> bytes);
    ~midi_sfont_backend_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void send(uint32_t message, const std::vector<uint8_t>& data) override;

    // Whether a font numbers its programs as an MT-32 set: more presets named
    // like MT-32 instruments at their MT-32 program numbers than at their
    // General MIDI ones.
    static bool is_mt32_set(const qel::soundfont::soundfont_t& font);

    // The font's sample data point into these bytes: they live as long as it.
    std::vector<uint8_t> file_bytes;
    std::unique_ptr<qel::soundfont::soundfont_t> font;
    std::unique_ptr<qel::soundfont::synth_t> synth;
    // Synthesiser frames, interleaved stereo; reused and only grown.
    std::vector<float> render_buffer;
    // The last synthesiser frame (already scaled by the gain) and whether its
    // second copy is still owed, carried from one render call to the next.
    int32_t hold_count = 0;
    float held_left = 0, held_right = 0;

private:
    void load(bool mt32, const qel::string_t& path);
};
