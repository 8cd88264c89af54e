/*
 * Converts between version text and the packed 64-bit version number. parse_version reads the
 * fields left to right with read_decimal and packs them; format_version unpacks them into the
 * short text form.
 */
#include "catalog/version.h"

namespace {

// Accumulates decimal digits into `value` (wrapping in its width) and
// returns where they end.
template <typename T>
const char* read_decimal(const char* p, T& value) {
    while (*p >= '0' && *p <= '9') {
        // Example: "300" read into a uint8_t gives 300 mod 256 = 44.
        value = T(value * 10 + T(*p - '0'));
        p++;
    }
    return p;
}

} // namespace

version_number_t parse_version(const char* text) {
    const char* p = text != nullptr ? text : "";
    uint8_t major = 0, minor = 0, patch = 0;
    uint32_t build = 0;
    uint8_t kind = version_kind_release;
    p = read_decimal(p, major);
    if (*p == '.') {
        p = read_decimal(p + 1, minor);
        if (*p == '.') p = read_decimal(p + 1, patch);
    }
    // Example: "2.2b7" gives major 2, minor 2, patch 0, kind 'b' and build 7; "2.1x" stays a
    // release with build 0.
    if (*p == version_kind_alpha || *p == version_kind_beta) {
        kind = uint8_t(*p);
        read_decimal(p + 1, build);
    }
    return version_number_t(major) << 56 | version_number_t(minor) << 48 | version_number_t(patch) << 40 |
           version_number_t(kind) << 32 | build;
}

qel::string_t format_version(version_number_t version) {
    qel::string_t text;
    text.appendf("%u.%u", unsigned(version >> 56), unsigned(uint8_t(version >> 48)));
    const unsigned patch = uint8_t(version >> 40);
    if (patch != 0) text.appendf(".%u", patch);
    const uint8_t kind = version_kind(version);
    if (kind != version_kind_release) text.appendf("%c%u", char(kind), unsigned(uint32_t(version)));
    return text;
}
