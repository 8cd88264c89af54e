// The MT-32 emulation library backend.
#include "audio/midi_mt32emu.h"

#include "qel/exception.h"

namespace {

// The library's report callbacks: the handler's version (0), a debug print
// that is ignored, and no other report.
int32_t report_version(const void*) {
    return 0;
}
void report_nothing(void*, const char*, void*) {}

// Passed by address to create_context, so its fields in this order form the table the library
// reads; the 24 null entries leave every other report unset.
struct report_handler_t {
    int32_t (*version)(const void*) = report_version;
    void (*print_debug)(void*, const char*, void*) = report_nothing;
    void* others[24] = {};
};
const report_handler_t report_handler;

} // namespace

midi_mt32emu_backend_t::midi_mt32emu_backend_t(system_t* system, const mt32emu_service_i* service,
                                               const rom_reader_t& read_rom)
    : midi_backend_t(system, midi_mode_mt32, "") {
    // Each failure throws qel::string_exception_t, whose text choose_backend keeps before it tries
    // the next backend.
    if (!service || !service->functions) throw qel::string_exception_t("Error loading mt32emu library");
    functions = service->functions;
    context = functions->create_context(&report_handler, this);
    if (!context) throw qel::string_exception_t("Error creating mt32emu context");
    // A constructor that throws never runs its destructor, so the catch below frees the context
    // itself before rethrowing.
    try {
        auto load = [&read_rom](const char* file) {
            std::vector<uint8_t> data = read_rom ? read_rom(file) : std::vector<uint8_t>();
            // Data over max_rom_size is cleared, so an oversized file is reported as not found.
            if (data.size() > max_rom_size) data.clear();
            return data;
        };
        // The PCM ROM is looked for first.
        const std::vector<uint8_t> pcm = load("mt32_pcm.rom");
        if (pcm.empty()) throw qel::string_exception_t("PCM ROM file mt32_pcm.rom not found");
        const std::vector<uint8_t> control = load("mt32_control.rom");
        if (control.empty()) throw qel::string_exception_t("Control ROM file mt32_control.rom not found");
        int32_t result = functions->add_rom_data(context, pcm.data(), pcm.size(), nullptr);
        if (result < 0) throw qel::string_exception_t("Error %d adding PCM ROM", result);
        result = functions->add_rom_data(context, control.data(), control.size(), nullptr);
        if (result < 0) throw qel::string_exception_t("Error %d adding control ROM", result);
        functions->set_stereo_output_samplerate(context, 44100.0);
        functions->set_samplerate_conversion_quality(context, 1);
        functions->select_renderer_type(context, 1); // float samples
        result = functions->open_synth(context);
        if (result != 0) throw qel::string_exception_t("Error %d opening synth", result);
    } catch (...) {
        functions->free_context(context);
        context = nullptr;
        throw;
    }
    // Set only after the synth has opened; choose_backend compares this name with the requested
    // setting and may store it.
    name = "mt32emu";
}

midi_mt32emu_backend_t::~midi_mt32emu_backend_t() {
    release();
}

// Nulling the context makes a second call do nothing.
void midi_mt32emu_backend_t::release() {
    if (!context) return;
    functions->close_synth(context);
    functions->free_context(context);
    context = nullptr;
}

void midi_mt32emu_backend_t::render(float* destination, uint32_t frames, float gain) {
    if (frames == 0) return;
    // Interleaved stereo, two floats per frame: 512 frames fill 1,024 zeroed floats, which are
    // then scaled by gain and added to the destination rather than written over it.
    buffer.assign(size_t(frames) * 2, 0.0f);
    functions->render_float(context, buffer.data(), frames);
    for (size_t i = 0; i < buffer.size(); ++i)
        destination[i] += buffer[i] * gain;
}

void midi_mt32emu_backend_t::send(uint32_t message, const std::vector<uint8_t>& data) {
    // Statuses below F0h are channel messages played as packed short messages; a Roland
    // system-exclusive event goes whole to play_sysex, and any other system message is dropped.
    if ((message & 0xFF) < 0xF0) {
        functions->play_msg(context, message);
    } else if ((message & 0xFFFF) == midi_roland_sysex_event && !data.empty()) {
        functions->play_sysex(context, data.data(), uint32_t(data.size()));
    }
}
