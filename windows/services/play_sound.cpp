// PlaySound and sndPlaySound: a WAV image (a "WAVE" resource, guest memory or
// a file) played once on the process's own digital generator. A new sound
// cuts the one playing after at most 1/16 second and follows it; nothing
// waits for a sound to end. MessageBeep and the other built-in sounds come
// here with SND_MEMORY.
#include <algorithm>
#include <memory>
#include <vector>

#include "audio/digital.h"
#include "filesystem/collection.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/resources.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/wav.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace windows {

namespace {

constexpr uint64_t sound_file_limit = 104857600;

// The guest memory from `address` to the end of the allocation holding it;
// empty outside any allocation or on a page that is not plain memory.
std::vector<uint8_t> guest_image(windows_process_t& process, uint32_t address) {
    const va_allocator_t::range_t region = process.address_space.find_region(address, 1);
    if (region.end <= address || !process.cpu->linear_to_host(address)) return {};
    std::vector<uint8_t> bytes(std::min<uint64_t>(region.end - address, sound_file_limit));
    process.cpu->read_linear(bytes.data(), address, uint32_t(bytes.size()));
    return bytes;
}

} // namespace

bool play_wav_image(windows_process_t& process, safe_buffer_t image) {
    wav_sound_t sound;
    try {
        load_wav(sound, image);
    } catch (const qel::string_exception_t&) {
        return false;
    }
    if (!process.system || !process.system->mixer) return false;
    if (!process.winmm_state->sound_generator)
        process.winmm_state->sound_generator = std::make_shared<digital_generator_t>(*process.system->mixer);
    const uint8_t format = uint8_t((sound.channels == 2 ? digital_format_stereo : 0) | digital_format_16bit |
                                   digital_format_signed);
    const uint32_t bytes = uint32_t(sound.samples.size() * sizeof(int16_t)) & ~1u;
    process.winmm_state->sound_generator->post_event(digital_event_resume_trim);
    process.winmm_state->sound_generator->post_event_data(digital_block_event(format, sound.rate),
                                                          sound.samples.data(), bytes);
    // A short sound plays out in full without waiting for the reserve.
    process.winmm_state->sound_generator->post_event(digital_event_force_start);
    return true;
}

namespace {

uint32_t play_sound(windows_process_t& process, uint32_t sound, uint32_t module, uint32_t flags, bool wide) {
    if (!sound) {
        if (process.winmm_state->sound_generator)
            process.winmm_state->sound_generator->post_event(digital_event_stop);
        return 0;
    }
    if ((flags & snd_resource) == snd_resource) {
        // The type name goes to FindResource as guest text.
        live_handle_t<resource_t> found;
        {
            guest_stack_temp_t type(process, wide ? 12 : 8);
            if (wide) {
                for (uint32_t i = 0; i < 5; ++i)
                    process.cpu->write_linear16(type.address + 2 * i, uint16_t(i < 4 ? "WAVE"[i] : 0));
                found =
                    FindResourceW(process, module ? module : process.program_base, type.address, sound, 0);
            } else {
                process.cpu->write_linear(type.address, "WAVE", 5);
                found =
                    FindResourceA(process, module ? module : process.program_base, type.address, sound, 0);
            }
        }
        if (!found || !found->module) return 0;
        return play_wav_image(process, found->module->resource_bytes(found->data_entry)) ? 1 : 0;
    }
    std::vector<uint8_t> image;
    if (flags & snd_memory) {
        image = guest_image(process, sound);
    } else {
        // A name: a file (alias names are taken as file names too).
        const qel::wstring_t name =
            wide ? read_guest_string_w(process, sound) : read_guest_string_a(process, sound);
        filesystem_collection_t* mounts = file_services::mount_table(process);
        const vpath_t path = make_full_path(process, name);
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        run_host_call(process, "PlaySoundAW", [mounts, path, bytes]() -> uint32_t {
            if (mounts) *bytes = mounts->load_file(path, sound_file_limit);
            return 0;
        });
        image = std::move(*bytes);
    }
    if (image.empty()) return 0;
    return play_wav_image(process, safe_buffer_t(image)) ? 1 : 0;
}

} // namespace

uint32_t PlaySoundA(windows_process_t& process, uint32_t pszSound, uint32_t hmod, uint32_t fdwSound) {
    return play_sound(process, pszSound, hmod, fdwSound, false);
}

uint32_t PlaySoundW(windows_process_t& process, uint32_t pszSound, uint32_t hmod, uint32_t fdwSound) {
    return play_sound(process, pszSound, hmod, fdwSound, true);
}

// --- Handlers ---------------------------------------------------------------------------------

// sndPlaySound is PlaySound without a module and with the flags it knows
// (SND_ASYNC, SND_NODEFAULT, SND_MEMORY, SND_LOOP, SND_NOSTOP): a name is a
// file, SND_MEMORY an image in memory, a null name stops the sound.
uint32_t sndPlaySound(windows_process_t& process, uint32_t pszSound, uint32_t fuSound, bool wide) {
    constexpr uint32_t snd_play_sound_flags = snd_async | snd_nodefault | snd_memory | snd_loop | snd_nostop;
    return play_sound(process, pszSound, 0, fuSound & snd_play_sound_flags, wide);
}

uint32_t sndPlaySoundA(windows_process_t& process, uint32_t sound, uint32_t flags) {
    return sndPlaySound(process, sound, flags, false);
}

uint32_t sndPlaySoundW(windows_process_t& process, uint32_t sound, uint32_t flags) {
    return sndPlaySound(process, sound, flags, true);
}

} // namespace windows
