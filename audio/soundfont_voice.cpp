#include "audio/soundfont_voice.h"

namespace qel::soundfont {

void envelope_t::start(float, float, float, float, float, float) { state = done; }
float envelope_t::value() const { return 0; }
void envelope_t::advance(float) {}
void envelope_t::release() {}
void lfo_t::init(float, float) {}
void lfo_t::advance(float) {}
filter_coefficients_t filter_coefficients(float, float, float, float) { return {}; }
float sample_value_16(const soundfont_t&, double) { return 0; }
float sample_value_24(const soundfont_t&, double) { return 0; }

namespace {
bool render_stub(voice_t& voice, const soundfont_t&, float, int, float*, float) { return voice.active = false; }
} // namespace

bool render_static_16(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_pitch_16(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_filter_16(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_full_16(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_static_24(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_pitch_24(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_filter_24(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }
bool render_full_24(voice_t& v, const soundfont_t& f, float r, int n, float* o, float g) { return render_stub(v, f, r, n, o, g); }

int voice_t::start(const soundfont_t& font, const header_t& preset, const zone_match_t& match,
                   const controller_snapshot_t& channel_controllers) {
    controllers = channel_controllers;
    generators.setup(font, preset, match, controllers);
    active = false;
    select_render();
    return 0;
}
void voice_t::select_render() { render = render_static_16; }
void voice_t::release() { key_held = false; }

} // namespace qel::soundfont
