// The MT-32 emulation library (libmt32emu) as the program reaches it: the
// entry points of its C interface that the MT-32 backend calls, gathered by
// the host when it loads the library at run time. The library is optional;
// without it the table is never filled and the backend reports it missing.
#pragma once

#include <cstddef>
#include <cstdint>

struct mt32emu_functions_t {
    // The library's version number; 0 or less counts as a broken library.
    uint32_t (*library_version)();
    // A synthesiser context reporting to `report_handler` (a table of
    // callbacks) with `instance` as their data; null on failure.
    void* (*create_context)(const void* report_handler, void* instance);
    void (*free_context)(void* context);
    // Results below 0 are errors. `digest` may be null.
    int32_t (*add_rom_data)(void* context, const uint8_t* data, size_t size, const void* digest);
    void (*set_stereo_output_samplerate)(void* context, double rate);
    void (*set_samplerate_conversion_quality)(void* context, int32_t quality);
    void (*select_renderer_type)(void* context, int32_t type);
    // 0 on success.
    int32_t (*open_synth)(void* context);
    void (*close_synth)(void* context);
    int32_t (*play_msg)(void* context, uint32_t message);
    int32_t (*play_sysex)(void* context, const uint8_t* data, uint32_t length);
    // `frames` stereo frames of interleaved floats.
    void (*render_float)(void* context, float* stream, uint32_t frames);
};

// What the host hands out (os_interface_t::get_mt32emu_service).
union mt32emu_service_i {
    const mt32emu_functions_t* functions;
};
