/* A stand-in for the MT-32 emulation library: the exported C entry points the
   host looks up, doing nothing but counting. Built twice: whole, and with
   FAKE_MT32EMU_BROKEN (the render entry point missing). */
#include <stddef.h>
#include <stdint.h>

static int context_storage;
static uint32_t messages;

uint32_t mt32emu_get_library_version_int(void) { return 0x020700; }
void *mt32emu_create_context(const void *handler, void *instance) {
    (void)handler;
    (void)instance;
    return &context_storage;
}
void mt32emu_free_context(void *context) { (void)context; }
int32_t mt32emu_add_rom_data(void *context, const uint8_t *data, size_t size, const void *digest) {
    (void)context;
    (void)data;
    (void)digest;
    return size > 0 ? 1 : -1;
}
void mt32emu_set_stereo_output_samplerate(void *context, double rate) {
    (void)context;
    (void)rate;
}
void mt32emu_set_samplerate_conversion_quality(void *context, int32_t quality) {
    (void)context;
    (void)quality;
}
void mt32emu_select_renderer_type(void *context, int32_t type) {
    (void)context;
    (void)type;
}
int32_t mt32emu_open_synth(void *context) {
    (void)context;
    return 0;
}
void mt32emu_close_synth(void *context) { (void)context; }
int32_t mt32emu_play_msg(void *context, uint32_t message) {
    (void)context;
    (void)message;
    return (int32_t)++messages;
}
int32_t mt32emu_play_sysex(void *context, const uint8_t *data, uint32_t length) {
    (void)context;
    (void)data;
    (void)length;
    return 0;
}
#ifndef FAKE_MT32EMU_BROKEN
void mt32emu_render_float(void *context, float *stream, uint32_t frames) {
    (void)context;
    for (uint32_t i = 0; i < 2 * frames; ++i)
        stream[i] = 0.5f;
}
#endif
