// What the MCI devices share with no process: the device records, type names,
// the command-string tokenizer and the CD time packings.
#include <algorithm>

#include "windows/core/win_constants/multimedia.h"
#include "windows/services/mci.h"

namespace windows {

mci_device_t::mci_device_t(uint32_t type, std::u16string_view type_name, std::u16string_view element)
    : type(type), type_name(qel::wstring_t(type_name)), element(qel::wstring_t(element)) {
    name = this->type_name;
    if (!this->element.empty()) {
        name.push_back(u'!');
        name += this->element;
    }
}

mci_sequencer_file_t::mci_sequencer_file_t(std::u16string_view element)
    : mci_device_t(mci_devtype_sequencer, u"sequencer", element) {}

mci_cdaudio_t::mci_cdaudio_t() : mci_device_t(mci_devtype_cd_audio, u"cdaudio", u"") {}

uint32_t mci_device_type_from_name(std::u16string_view name) {
    if (name == u"sequencer") return mci_devtype_sequencer;
    if (name == u"cdaudio") return mci_devtype_cd_audio;
    if (name == u"waveaudio") return mci_devtype_waveaudio;
    return 0;
}

qel::wstring_t mci_fold(std::u16string_view text) {
    qel::wstring_t out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

std::vector<qel::wstring_t> mci_string_tokens(std::u16string_view text) {
    std::vector<qel::wstring_t> tokens;
    auto blank = [](char16_t c) {
        const uint8_t low = uint8_t(c);
        return (low >= 0x09 && low <= 0x0D) || low == 0x20;
    };
    size_t at = 0;
    while (at < text.size()) {
        if (blank(text[at])) {
            ++at;
            continue;
        }
        std::u16string_view token;
        if (text[at] == u'"') {
            const size_t close = text.find(u'"', at + 1);
            if (close == std::u16string_view::npos) break; // an unclosed quote ends the scan
            token = text.substr(at, close - at);
            at = close + 2; // the closing quote and the character after it
        } else {
            const size_t space = text.find(u' ', at);
            const size_t end = space == std::u16string_view::npos ? text.size() : space;
            token = text.substr(at, end - at);
            at = end + 1;
        }
        while (!token.empty() && token.front() == u'"')
            token.remove_prefix(1);
        while (!token.empty() && token.back() == u'"')
            token.remove_suffix(1);
        tokens.push_back(mci_fold(token));
    }
    return tokens;
}

uint32_t mci_msf(int64_t frames) {
    const uint64_t v = uint64_t(std::max<int64_t>(frames, 0));
    return uint32_t((v / 4500) & 0xFF) | uint32_t((v / 75 % 60) & 0xFF) << 8 | uint32_t(v % 75) << 16;
}

uint32_t mci_tmsf(uint32_t track, int64_t frames) {
    return (track & 0xFF) | mci_msf(frames) << 8;
}

uint32_t mci_to_time(uint32_t format, const cdda_track_list_t& tracks, int64_t frame, bool msf_only) {
    if (format == mci_format_msf || (format == mci_format_tmsf && msf_only))
        return mci_msf(frame + mci_lead_in_frames);
    if (format != mci_format_tmsf || tracks.empty()) return 0;
    // The track whose range holds the frame: the first whose successor
    // starts after it (past the last track, the end-of-disc record).
    const size_t n = tracks.size();
    size_t t = 1;
    while (t < n && frame >= int64_t(tracks[t].start))
        ++t;
    return mci_tmsf(uint32_t(t), frame - int64_t(tracks[t - 1].start));
}

uint32_t mci_from_time(uint32_t format, const cdda_track_list_t& tracks, uint32_t value) {
    const int64_t minutes = value & 0xFF, seconds = (value >> 8) & 0xFF, frames = (value >> 16) & 0xFF;
    int64_t frame;
    if (format == mci_format_msf) {
        frame = (minutes * 60 + seconds) * 75 + frames - mci_lead_in_frames;
    } else if (format == mci_format_tmsf && !tracks.empty()) {
        const size_t n = tracks.size();
        size_t t = value & 0xFF;
        t = std::clamp<size_t>(t, 1, n);
        const int64_t m = (value >> 8) & 0xFF, s = (value >> 16) & 0xFF, f = value >> 24;
        frame = int64_t(tracks[t - 1].start) + (m * 60 + s) * 75 + f;
    } else {
        return 0;
    }
    // A time before the lead-in's end or past the disc plays nothing that
    // exists: kept to the disc, so that it fits the play event's 24 bits.
    const int64_t end = tracks.empty() ? 0 : int64_t(tracks.back().start);
    return uint32_t(std::clamp<int64_t>(frame, 0, end));
}

} // namespace windows
