// Block queue, reserve and trimming of the PCM stream generator.
#include "audio/digital.h"

#include <cstdio>

#include "audio/mixer.h"

digital_generator_t::digital_generator_t(audio_mixer_t& mixer)
    : audio_generator_t(mixer, "Digital"), log(mixer.clock.log_type("digital-gen")) {
    attach();
}

digital_generator_t::~digital_generator_t() {
    detach();
}

// Only the front block can be partly played, so only its played frames are subtracted. Each block
// converts to output frames at its own rate: 1,000 unplayed frames at 11,025 Hz count as 4,000.
uint32_t digital_generator_t::queued_output_frames() const {
    uint32_t total = 0;
    bool front = true;
    for (const block_t& b : blocks) {
        uint64_t frames = b.frames();
        if (front) frames -= std::min<uint64_t>(frames, played_frames());
        total += uint32_t(frames * audio_mixer_t::output_rate / b.rate);
        front = false;
    }
    return total;
}

uint32_t digital_generator_t::queued_source_frames() const {
    uint32_t total = 0;
    for (const block_t& b : blocks)
        total += b.frames();
    // The played frames are subtracted once, from the total, and the result never goes below zero;
    // an empty queue gives 0.
    return blocks.empty() ? 0 : total - std::min(total, played_frames());
}

void digital_generator_t::apply_event(uint64_t value, std::vector<uint8_t>& data) {
    switch (value & 0xFF) {
    case digital_event_block: {
        // Bits 16 and up carry the rate in Hz; bits 8-15 carry the format byte.
        const uint32_t rate = uint32_t(value >> 16);
        // Nothing can step through a block without a rate; such a block is dropped.
        if (rate == 0) {
            if (log->level >= 2) log->output("Digital: dropped a block with sample rate 0\n");
            return;
        }
        blocks.push_back(block_t{rate, uint8_t(value >> 8), std::move(data)});
        // A forced start covers only the data queued before it; a later block makes playback wait
        // for the reserve again unless it has already started.
        force_start = false;
        break;
    }
    case digital_event_pause: paused = true; break;
    case digital_event_resume: paused = false; break;
    case digital_event_resume_trim:
        paused = false;
        trim_to(resume_trim_frames);
        break;
    case digital_event_force_start: force_start = true; break;
    case digital_event_stop:
        paused = true;
        blocks.clear();
        // The next block queued then starts from its first frame.
        position = 0;
        break;
    case digital_event_channel_gain:
        // 8.16 fixed point: 0x10000 is a gain of 1.0, and 24 bits allow gains up to just under
        // 256.
        right_gain = float((value >> 16) & 0xFFFFFF) / 65536.0f;
        left_gain = float((value >> 40) & 0xFFFFFF) / 65536.0f;
        break;
    case digital_event_trim_tail: trim_tail(uint32_t(value >> 16)); break;
    default: break;
    }
}

// Keeps only the blocks that cover the next `budget` output frames, cutting the
// block in which the budget runs out.
void digital_generator_t::trim_to(uint32_t budget) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        block_t& b = blocks[i];
        // The front block's played frames stay in its data, so they are left out of its output
        // count but added back into the kept length.
        const uint32_t played = i == 0 ? played_frames() : 0;
        const uint32_t frames = b.frames() - std::min(b.frames(), played);
        const uint64_t output = uint64_t(frames) * audio_mixer_t::output_rate / b.rate;
        if (output >= budget) {
            // Example: a budget of 2,756 in a 22,050 Hz block keeps 1,378 frames past the played
            // ones; every block after it is dropped. A budget larger than the whole queue changes
            // nothing.
            const uint32_t keep = uint32_t(budget * b.rate / audio_mixer_t::output_rate) + played;
            if (uint64_t(keep) * b.frame_bytes() < b.data.size())
                b.data.resize(size_t(keep) * b.frame_bytes());
            blocks.erase(blocks.begin() + ptrdiff_t(i) + 1, blocks.end());
            return;
        }
        budget -= uint32_t(output);
    }
}

void digital_generator_t::print_blocks(const char* prefix, uint32_t bytes) {
    if (bytes == ~0u)
        std::fprintf(stderr, "%s(%u/%u) [", prefix, queued_source_frames(), queued_output_frames());
    else
        std::fprintf(stderr, "%s%u: from (%u/%u) [", prefix, bytes, queued_source_frames(),
                     queued_output_frames());
    for (size_t i = 0; i < blocks.size(); ++i)
        std::fprintf(stderr, i ? ",%zu" : "%zu", blocks[i].data.size());
    std::fprintf(stderr, "]\n");
}

// Removes `bytes` unplayed bytes from the back of the queue.
void digital_generator_t::trim_tail(uint32_t bytes) {
    print_blocks("Trimming ", bytes);
    while (bytes && !blocks.empty()) {
        block_t& b = blocks.back();
        size_t unplayed = b.data.size();
        // Only a back block that is also the front one has a played part, and that part is never
        // removed.
        if (blocks.size() == 1) unplayed -= std::min(unplayed, size_t(played_frames()) * b.frame_bytes());
        if (unplayed < bytes) {
            bytes -= uint32_t(unplayed);
            blocks.pop_back();
        } else {
            b.data.resize(b.data.size() - bytes);
            bytes = 0;
        }
    }
    // An emptied queue restarts the next block at its first frame.
    if (blocks.empty()) position = 0;
    print_blocks("Trimming:   to ", ~0u);
}

void digital_generator_t::render(float* destination, uint32_t n, float gain) {
    // Once started, playback continues at any queue length; to start, more than 2,205 output
    // frames must be queued, unless a forced start is pending.
    const bool active =
        !paused && !blocks.empty() && (started || force_start || queued_output_frames() > reserve_frames);
    const float left_factor = gain * left_gain * (1.0f / 32768.0f);
    const float right_factor = gain * right_gain * (1.0f / 32768.0f);

    uint32_t done = 0;
    if (active) {
        while (done < n && !blocks.empty()) {
            const block_t& b = blocks.front();
            // 8.24 source frames per output frame: 22,050 Hz gives 0x800000, half a frame per
            // output frame, so each sample is output twice.
            const uint64_t step = (uint64_t(b.rate) << 24) / audio_mixer_t::output_rate;
            const uint64_t end = uint64_t(b.frames()) << 24;
            const bool stereo = b.format & digital_format_stereo;
            const bool wide = b.format & digital_format_16bit;
            // Unsigned data is offset binary; XOR with 0x80 or 0x8000 turns it into two's
            // complement.
            const int flip = b.format & digital_format_signed ? 0 : (wide ? 0x8000 : 0x80);
            const uint8_t* bytes = b.data.data();
            const uint32_t frame_bytes = b.frame_bytes();
            auto sample = [&](const uint8_t* p) -> int16_t {
                if (wide) return int16_t(uint16_t(p[0] | p[1] << 8) ^ flip);
                // 8-bit samples are scaled by 256 into the 16-bit range.
                return int16_t(int8_t(uint8_t(p[0] ^ flip)) * 256);
            };
            while (done < n && position < end) {
                const uint8_t* p = bytes + size_t(position >> 24) * frame_bytes;
                last_left = sample(p);
                last_right = stereo ? sample(p + (wide ? 2 : 1)) : last_left;
                destination[2 * done] += float(last_left) * left_factor;
                destination[2 * done + 1] += float(last_right) * right_factor;
                ++done;
                position += step;
            }
            if (position >= end) {
                position -= end; // the excess carries into the next block
                blocks.pop_front();
            }
        }
    }
    // A render that ran short (an underrun) clears started, so the next one waits for the reserve
    // again.
    started = active && done == n;
    // Underruns, pauses and the wait for the reserve hold the last output value.
    const float held_left = float(last_left) * left_factor, held_right = float(last_right) * right_factor;
    for (; done < n; ++done) {
        destination[2 * done] += held_left;
        destination[2 * done + 1] += held_right;
    }
    update_name();
}

void digital_generator_t::update_name() {
    if (blocks.empty()) {
        // Names look like "16S@22050" or "8M@11025"; comparing first avoids rewriting the string
        // on every render.
        if (name != "(end)") name = "(end)";
        return;
    }
    const block_t& b = blocks.front();
    char text[24];
    std::snprintf(text, sizeof text, "%s%s@%u", b.format & digital_format_16bit ? "16" : "8",
                  b.format & digital_format_stereo ? "S" : "M", b.rate);
    if (name != text) name = text;
}
