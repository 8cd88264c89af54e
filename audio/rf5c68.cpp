// RF5C68 channels and ports.
#include "audio/rf5c68.h"

#include <algorithm>
#include <cstdio>

#include "audio/mixer.h"
#include "audio/port_bytes.h"

rf5c68_generator_t::rf5c68_generator_t(audio_mixer_t& mixer) : audio_generator_t(mixer, "RF5C68") {
    attach();
}

rf5c68_generator_t::~rf5c68_generator_t() {
    detach();
}

// Keeps the channel's own flag, read by the audio thread, and the shared mask in step. The release
// order pairs with the acquire load in channel_playing, so other threads see each change as a
// whole.
void rf5c68_generator_t::set_playing(int c, bool playing) {
    channels[c].playing = playing;
    const uint8_t bit = uint8_t(1u << c);
    if (playing)
        playing_mask.fetch_or(bit, std::memory_order_release);
    else
        playing_mask.fetch_and(uint8_t(~bit), std::memory_order_release);
}

// The kind is in bits 0-3 and the channel in bits 4-6. For example, rf5c68_play_event(3, 800h, 0,
// 0) has low byte 31h, which gives channel 3 and kind 1 (play).
void rf5c68_generator_t::apply_event(uint64_t value, std::vector<uint8_t>& data) {
    const int c = int((value >> 4) & 7);
    channel_t& ch = channels[c];
    switch (value & 15) {
    case rf5c68_event_play: {
        const uint64_t pitch = (value >> 8) & 0xFFFF;
        const uint32_t loop_start = uint32_t((value >> 24) & 0xFFFF);
        const uint32_t loop_length = uint32_t((value >> 40) & 0xFFFF);
        set_playing(c, true);
        ch.position = 0; // the fraction keeps its value
        ch.loop_start = loop_start;
        // Gives 16.16 source samples per output frame. Pitch 800h gives 2048 x 666,656 / 44,100 =
        // 30,959, about 0.472 samples per frame, which is 20,833 Hz resampled to 44,100 Hz.
        ch.step = uint32_t(pitch * pitch_scale / audio_mixer_t::output_rate);
        // Takes over the event's sample buffer rather than copying it, so this channel now owns
        // the bytes.
        ch.samples = std::move(data);
        // FFh in the wave would be taken for the marker; play it as FEh.
        std::replace(ch.samples.begin(), ch.samples.end(), loop_marker, uint8_t(0xFE));
        // The marker goes just past the loop. With loop start 100 and length 50, index 150 becomes
        // FFh, so playback returns to 100 after sample 149. A zero length, or a marker past the
        // end, leaves no loop, and the channel stops when it reaches the end.
        const size_t marker = size_t(loop_start) + loop_length;
        if (loop_length && marker <= ch.samples.size()) {
            if (marker == ch.samples.size())
                ch.samples.push_back(loop_marker);
            else
                ch.samples[marker] = loop_marker;
        }
        break;
    }
    case rf5c68_event_stop: set_playing(c, false); break;
    case rf5c68_event_volume: ch.volume = uint8_t(value >> 8); break;
    case rf5c68_event_pan: ch.pan = uint8_t(value >> 8); break;
    default: break;
    }
}

void rf5c68_generator_t::render(float* destination, uint32_t frames, float gain) {
    const float scale = gain * (1.0f / 1048576.0f);
    for (int c = 0; c < 8; ++c) {
        channel_t& ch = channels[c];
        if (!ch.playing) continue;
        // Pan nibble (0-15) times volume (0-255) times the 7-bit magnitude is at most 15 x 255 x
        // 127 = 485,775. Scaling by 2^-20 keeps one channel below about 0.46 of the gain.
        const float left = float((ch.pan & 15) * ch.volume) * scale;
        const float right = float((ch.pan >> 4) * ch.volume) * scale;
        const size_t count = ch.samples.size();
        for (uint32_t i = 0; i < frames; ++i) {
            // Running off the end without a marker stops the channel, and the rest of this block
            // gets nothing from it.
            if (ch.position >= count) {
                set_playing(c, false);
                break;
            }
            uint8_t s = ch.samples[ch.position];
            // The marker is never played. The sample at the loop start is fetched in the same
            // frame, and because FFh bytes were rewritten to FEh it cannot be a marker itself.
            if (s == loop_marker) {
                ch.position = ch.loop_start;
                s = ch.samples[ch.position];
            }
            // Sign-magnitude: bit 7 set is positive.
            const int32_t v = s & 0x80 ? int32_t(s & 0x7F) : -int32_t(s & 0x7F);
            destination[2 * i] += float(v) * left;
            destination[2 * i + 1] += float(v) * right;
            // Whole carries move the position. With step 30,959 the fraction reaches 92,877 on the
            // third frame, so the position advances by 1 and 27,341 is kept.
            ch.fraction += ch.step;
            ch.position += ch.fraction >> 16;
            ch.fraction &= 0xFFFF;
        }
    }
}

// --- Ports ---------------------------------------------------------------------------

rf5c68_t::rf5c68_t(audio_mixer_t& mixer) : log(mixer.clock.log_type("rf5c68")), generator(mixer) {}

void rf5c68_t::trace(const char* format, uint32_t port) {
    // The level is checked before formatting, so untraced accesses cost no snprintf. The text is
    // cut to 63 characters.
    if (log->level < trace_level) return;
    char text[64];
    std::snprintf(text, sizeof text, format, port);
    log->output(text);
}

uint8_t rf5c68_t::read8(uint32_t port) {
    trace("RF5C68: Unimplemented port %Xh read\n", port);
    return 0xFF;
}

// Every byte reads as FFh, so the wide reads are all ones.
uint16_t rf5c68_t::read16(uint32_t port) {
    return read_port_bytes<uint16_t>(port, [this](uint32_t p) { return read8(p); });
}

uint32_t rf5c68_t::read32(uint32_t port) {
    return read_port_bytes<uint32_t>(port, [this](uint32_t p) { return read8(p); });
}

void rf5c68_t::write8(uint32_t port, uint8_t value) {
    trace("RF5C68: Unimplemented port %Xh write\n", port);
    // Only the low 4 bits index the latch, so ports 16 apart share one entry.
    latches[port & 15] = value;
}

// Becomes two traced byte writes: the low byte goes to the port and the high byte to the port plus
// 1.
void rf5c68_t::write16(uint32_t port, uint16_t value) {
    write_port_bytes(port, value, [this](uint32_t p, uint8_t b) { write8(p, b); });
}

void rf5c68_t::write32(uint32_t port, uint32_t value) {
    write_port_bytes(port, value, [this](uint32_t p, uint8_t b) { write8(p, b); });
}
