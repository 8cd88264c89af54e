/*
 * Turns a folder listing of Ogg files into a track map. The first two names are compared position
 * by position to find where the track number sits, and then every name is read at that position
 * and checked against 2..99. A listing that cannot be numbered throws cdda_numbering_error_t,
 * while skipped or replaced files only add warning lines to the result.
 */
#include "audio/cd_audio_numbers.h"

#include <cstdio>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number whose digits start at `at` (0 when there are none),
// saturated far above any track number so that long digit runs stay defined.
long number_at(const qel::string_t& name, size_t at) {
    long value = 0;
    for (size_t i = at; i < name.size() && is_digit(name[i]); ++i) {
        value = value * 10 + (name[i] - '0');
        // Saturating at 1,000,000,000 keeps the value outside 2..99, so a name with a very long
        // digit run is still skipped as invalid.
        if (value > 1'000'000'000) value = 1'000'000'000;
    }
    return value;
}

// Both formats print the number with %d, so it is narrowed to int here; text longer than 1,200
// bytes is cut by snprintf.
std::string format_line(const char* format, long number, const char* a, const char* b = nullptr) {
    char text[1200];
    if (b)
        std::snprintf(text, sizeof text, format, int(number), a, b);
    else
        std::snprintf(text, sizeof text, format, int(number), a);
    return text;
}

} // namespace

ogg_track_numbers_t number_ogg_tracks(const std::vector<qel::string_t>& names) {
    if (names.empty()) throw cdda_numbering_error_t("Error locating OGG files");
    ogg_track_numbers_t result;
    if (names.size() == 1) {
        result.files[2] = names[0];
        return result;
    }
    const qel::string_t& first = names[0];
    const qel::string_t& second = names[1];
    const size_t shorter = std::min(first.size(), second.size());
    size_t at = shorter;
    for (size_t i = 0; i < shorter; ++i)
        if (is_digit(first[i]) && number_at(first, i) != number_at(second, i)) {
            at = i;
            break;
        }
    if (at == shorter) throw cdda_numbering_error_t("Unable to determine track numbers");
    for (const qel::string_t& name : names) {
        // Names too short to reach the position are skipped without a warning.
        if (name.size() <= at) continue;
        const long track = number_at(name, at);
        if (track < 2 || track > 99) {
            result.warnings.push_back(
                format_line("Warning: ignoring invalid track number %d for file %s\n", track, name.c_str()));
            continue;
        }
        // try_emplace inserts only a new track number; for a repeated one the later name takes the
        // slot after a warning naming both.
        auto [slot, added] = result.files.try_emplace(int(track), name);
        if (!added) {
            result.warnings.push_back(format_line("Warning: multiple files for track %d: %s and %s\n", track,
                                                  slot->second.c_str(), name.c_str()));
            slot->second = name;
        }
        result.last_track = std::max(result.last_track, int(track));
    }
    return result;
}
