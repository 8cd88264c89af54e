// The MIDI generator: backend choice, the stream parser and the MT-32 to
// General MIDI translation.
#include "audio/midi.h"

#include <algorithm>
#include <cstring>

#include "audio/mixer.h"
#include "qel/exception.h"

// The General MIDI program that stands in for each MT-32 preset timbre.
const std::array<uint8_t, 128> midi_generator_t::mt32_to_gm = {
    0,  1,   0,   2,   4,   4,   5,   3,   16,  17,  18,  16,  16,  19,  20, 21,  //
    6,  6,   6,   7,   7,   7,   8,   112, 62,  62,  63,  63,  38,  38,  39, 39,  //
    88, 54,  52,  98,  97,  99,  14,  54,  102, 96,  53,  102, 81,  100, 14, 80,  //
    48, 48,  49,  45,  41,  40,  42,  42,  43,  46,  45,  24,  25,  28,  27, 104, //
    32, 32,  34,  33,  36,  37,  35,  35,  79,  73,  72,  72,  74,  75,  64, 65,  //
    66, 67,  71,  71,  68,  69,  70,  22,  56,  59,  57,  57,  60,  60,  58, 61,  //
    61, 11,  11,  98,  14,  9,   14,  13,  12,  107, 107, 77,  78,  78,  76, 76,  //
    47, 117, 127, 118, 118, 116, 116, 119, 115, 112, 55,  124, 123, 0,   14, 117,
};

namespace {

constexpr uint32_t pack(uint8_t status, uint8_t d1, uint8_t d2 = 0) {
    return uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16;
}

bool ends_with(const qel::string_t& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Data bytes that follow a system common status (F1h-F7h).
int system_common_length(uint8_t status) {
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    default: return 0;
    }
}

} // namespace

midi_generator_t::midi_generator_t(audio_mixer_t& mixer, midi_host_t& host, bool mt32)
    : audio_generator_t(mixer, mt32 ? "MT-32" : "GMIDI"), log(mixer.clock.log_type("midi-gen")),
      mt32_mode(mt32 ? 1 : 0) {
    // Only the rhythm channel plays before its first program change.
    note_gates[9] = 1;
    // The MT-32's power-on patches: patch i plays preset timbre i (group i >> 6,
    // number i & 3Fh) with a bend range of 2 semitones and no reverb.
    for (int i = 0; i < 128; ++i) {
        patches[i * 8 + 0] = uint8_t(i >> 6);
        patches[i * 8 + 1] = uint8_t(i & 0x3F);
        patches[i * 8 + 4] = 2;
    }
    choose_backend(host);
    attach();
}

midi_generator_t::~midi_generator_t() {
    detach();
}

// The requested backend first, then the fixed fallback order. Each failure's
// text is kept for the reports.
void midi_generator_t::choose_backend(midi_host_t& host) {
    const bool mt32 = mt32_mode != 0;
    const qel::string_t requested = host.midi_setting(mt32);
    qel::string_t e_mt32emu, e_soundfont, e_port, e_opl, e_requested;

    auto attempt = [this](auto make, qel::string_t& error) {
        try {
            backend = make();
        } catch (const qel::string_exception_t& e) {
            error = e.what();
            backend.reset();
        }
        return backend != nullptr;
    };
    auto try_mt32emu = [&] { return attempt([&] { return host.create_mt32emu_backend(); }, e_mt32emu); };
    auto try_soundfont = [&] {
        return attempt([&] { return host.create_soundfont_backend(mt32); }, e_soundfont);
    };
    auto try_port = [&] {
        return attempt([&] { return host.create_port_backend(mt32, requested); }, e_port);
    };
    auto try_opl = [&] { return attempt([&] { return host.create_opl_backend(mt32); }, e_opl); };

    // The request.
    const bool wants_font = ends_with(requested, ".sf2");
    if (mt32 && (requested == "mt32emu" || requested.empty())) {
        if (!try_mt32emu() && requested == "mt32emu") e_requested = e_mt32emu;
    }
    if (!backend && (wants_font || requested.empty())) {
        if (!try_soundfont() && wants_font) e_requested = e_soundfont;
    }
    if (!backend && requested == "oplmidi") {
        if (!try_opl()) e_requested = e_opl;
    }
    if (!backend) {
        // Any setting may name a port, so the port is tried for every one; its
        // failure explains the fallback only when the setting named nothing
        // that failed for its own reason first.
        if (!try_port() && !requested.empty() && e_requested.empty()) e_requested = e_port;
    }
    // The fallback.
    if (!backend && mt32) try_mt32emu();
    if (!backend) try_soundfont();
    if (!backend) try_port();
    if (!backend) try_opl();

    if (!backend) {
        qel::string_t text;
        text.format("Unable to initialize any MIDI backends:\n\nmt32emu: %s\n\nSoundFont: %s\n\nOSI: "
                    "%s\n\noplmidi: %s",
                    e_mt32emu.c_str(), e_soundfont.c_str(), e_port.c_str(), e_opl.c_str());
        host.fatal(text);
    }
    if (!requested.empty() && requested != backend->name) {
        qel::string_t text;
        if (!e_requested.empty())
            text.format("Error in requested MIDI configuration (%s), falling back to default instead:\n\n%s",
                        requested.c_str(), e_requested.c_str());
        else
            text.format(
                "Unable to initialize requested MIDI configuration (%s), falling back to default instead.",
                requested.c_str());
        host.warning(text);
    }
    // Only a game without a setting has its choice remembered: a requested
    // backend that is missing today (a port not yet started, a SoundFont on a
    // removed disk) stays requested for the next run instead of being
    // replaced by the fallback.
    if (requested.empty()) host.store_midi_setting(mt32, backend->name);
    name += "/";
    name += backend->name;
}

void midi_generator_t::render(float* destination, uint32_t frames, float gain) {
    backend->render(destination, frames, gain);
}

void midi_generator_t::apply_event(uint64_t value, std::vector<uint8_t>& data) {
    backend->send(uint32_t(value & 0x7F7F7FFF), data);
}

bool midi_generator_t::try_apply_now(audio_event_t& event) {
    return backend->try_apply_now(event);
}

void midi_generator_t::all_notes_off() {
    midi_stream_t stream;
    for (uint8_t c = 0; c < 16; ++c) {
        for (uint8_t controller : {uint8_t(0x7B), uint8_t(0x78)}) {
            stream.bytes.insert(stream.bytes.end(), {uint8_t(0xB0 + c), controller, 0x01});
            parse_midi_stream(stream);
        }
    }
}

bool midi_generator_t::parse_midi_stream(midi_stream_t& stream) {
    std::deque<uint8_t>& q = stream.bytes;
    // Real-time bytes (clock, start, stop, active sensing, reset) may stand
    // between any two bytes, even inside a message. Nothing here plays them,
    // and they must not break the message around them.
    std::erase_if(q, [](uint8_t b) { return b >= 0xF8; });

    // Find the status of the message at the front.
    while (!q.empty()) {
        const uint8_t b = q.front();
        if (stream.skipping_sysex) {
            if (b < 0x80) {
                q.pop_front();
                continue;
            }
            stream.skipping_sysex = false;
            if (b == 0xF7) {
                q.pop_front();
                return true;
            }
            // Any other status ends the skipped message as well.
        }
        if (b & 0x80) break;
        if (stream.running_status & 0x80) {
            // Running status: the message repeats the last channel status.
            q.push_front(stream.running_status);
            break;
        }
        q.pop_front(); // a data byte with no status to belong to
    }
    if (q.empty()) return false;

    const uint8_t status = q.front();
    const size_t n = q.size();
    // A message abandoned by a status byte among its data bytes is dropped up
    // to that byte. Returns true when that happened.
    auto interrupted = [&q](size_t count) {
        for (size_t i = 1; i < count; ++i) {
            if (q[i] & 0x80) {
                q.erase(q.begin(), q.begin() + std::ptrdiff_t(i));
                return true;
            }
        }
        return false;
    };

    if (status < 0xF0) {
        stream.running_status = status;
        const uint8_t channel = status & 0x0F;
        const uint8_t kind = status >> 4;
        const size_t length = (kind == 0xC || kind == 0xD) ? 2 : 3;
        if (n < length) return interrupted(n);
        if (interrupted(length)) return true;
        const uint8_t d1 = q[1];
        const uint8_t d2 = length == 3 ? q[2] : 0;
        q.erase(q.begin(), q.begin() + std::ptrdiff_t(length));
        const bool translating = backend->translation_mode >= midi_mode_mt32_on_gm;
        if (kind == 0xC && translating) {
            program_change(status, d1);
        } else if (kind == 0x9 && translating && !note_gates[channel]) {
            // A channel still on a timbre General MIDI lacks stays silent.
        } else {
            post_event(pack(status, d1, d2));
        }
        return true;
    }

    // System messages end any running status.
    stream.running_status = 0;
    if (status == 0xF0) {
        if (n < 2) return false;
        if (q[1] != 0x41) {
            // Another maker's message (the General MIDI reset F0h 7Eh ... F7h
            // among them): nothing here plays it, so it is skipped up to its
            // F7h rather than held at the front of the stream.
            q.pop_front();
            stream.skipping_sysex = true;
            return true;
        }
        size_t end = 1;
        while (end < n && q[end] < 0x80)
            ++end;
        if (end == n) {
            if (n > max_sysex_length) {
                log->output("MIDI: overlong system-exclusive message dropped\n");
                q.clear();
                stream.skipping_sysex = true;
                return true;
            }
            return false;
        }
        if (q[end] != 0xF7) {
            q.erase(q.begin(), q.begin() + std::ptrdiff_t(end));
            return true;
        }
        std::deque<uint8_t> message(q.begin(), q.begin() + std::ptrdiff_t(end + 1));
        q.erase(q.begin(), q.begin() + std::ptrdiff_t(end + 1));
        if (backend->translation_mode >= midi_mode_mt32_on_gm)
            absorb_mt32_sysex(message);
        else
            post_event_from_queue(midi_roland_sysex_event, message);
        return true;
    }
    // System common messages: taken whole and dropped; a stray F7h alone.
    const size_t length = 1 + size_t(system_common_length(status));
    if (n < length) return interrupted(n);
    if (interrupted(length)) return true;
    q.erase(q.begin(), q.begin() + std::ptrdiff_t(length));
    return true;
}

// MT-32 music on a General MIDI synthesiser: the patch names a timbre; a
// preset timbre becomes its General MIDI program with the patch's bend range
// and reverb, and a memory or rhythm timbre silences the channel.
void midi_generator_t::program_change(uint8_t status, uint8_t program) {
    const uint8_t channel = status & 0x0F;
    const uint8_t* entry = &patches[size_t(program & 0x7F) * 8];
    const uint32_t timbre = uint32_t(entry[0]) << 6 | (entry[1] & 0x3F);
    note_gates[channel] = timbre < 0x80;
    if (timbre >= 0x80) return;
    const uint8_t gm =
        backend->translation_mode == midi_mode_mt32_on_gm ? mt32_to_gm[timbre] : uint8_t(timbre);
    const uint8_t cc = uint8_t(0xB0 | channel);
    post_event(pack(uint8_t(0xC0 | channel), gm));
    // Bend range through registered parameter 0, the parameter deselected,
    // then the reverb send. A patch write copies its checksum and F7h into
    // the image too, so the values are kept to data bytes.
    post_event(pack(cc, 0x64, 0x00));
    post_event(pack(cc, 0x65, 0x00));
    post_event(pack(cc, 0x06, entry[4] & 0x7F));
    post_event(pack(cc, 0x64, 0x7F));
    post_event(pack(cc, 0x65, 0x7F));
    post_event(pack(cc, 0x5B, entry[6] & 0x7F));
}

// An MT-32 data set (device 10h, model 16h, command 12h) that writes patch
// memory is copied into the patch image; a timbre written under the name of
// one of two known bass sounds re-points the patch of that slot at the
// matching preset.
void midi_generator_t::absorb_mt32_sysex(const std::deque<uint8_t>& queued) {
    const std::vector<uint8_t> m(queued.begin(), queued.end());
    if (m.size() < 10 || m[2] != 0x10 || m[3] != 0x16 || m[4] != 0x12) return;
    const uint32_t address = uint32_t(m[5]) << 14 | uint32_t(m[6]) << 7 | m[7];
    if (address >= 0x14000 && address <= 0x143FF) {
        size_t offset = address - 0x14000;
        for (size_t i = 8; i < m.size() && offset < patches.size(); ++i)
            patches[offset++] = m[i];
    } else if (address >= 0x20000 && address <= 0x27FFF) {
        const size_t slot = (address - 0x20000) >> 8;
        // The name is up to 10 bytes from byte 8; a short message holds fewer.
        auto name_starts_with = [&m](const char* text) {
            const size_t length = std::strlen(text);
            return m.size() >= 8 + length && std::equal(text, text + length, m.begin() + 8);
        };
        if (name_starts_with("LeshBass")) {
            patches[slot * 8 + 0] = 1;
            patches[slot * 8 + 1] = 3;
        } else if (name_starts_with("ReggaeBass")) {
            patches[slot * 8 + 0] = 1;
            patches[slot * 8 + 1] = 2;
        }
    }
}
