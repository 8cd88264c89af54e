// The program's version and the version numbers it compares with the
// published ones: a 64-bit value that orders as a plain number.
#pragma once

#include <cstdint>

#include "qel/string.h"
#include "qel/version.h"

// Bits 63-56 major, 55-48 minor, 47-40 patch, 39-32 the kind ('a' alpha,
// 'b' beta, 'r' release), 31-0 the build number of an alpha or beta. The kind
// sits above the build number and 'r' is the greatest kind, so a release
// orders after the test builds of the same major, minor and patch.
using version_number_t = uint64_t;

inline constexpr uint8_t version_kind_alpha = 'a';
inline constexpr uint8_t version_kind_beta = 'b';
inline constexpr uint8_t version_kind_release = 'r';

// 0.0.0 release: what a check that found nothing reports.
inline constexpr version_number_t version_zero = version_number_t(version_kind_release) << 32;

inline constexpr uint8_t version_kind(version_number_t v) {
    return uint8_t(v >> 32);
}

// Decimal major, then optionally '.' minor and '.' patch (each kept in 8 bits),
// then optionally 'a' or 'b' and a decimal build number; anything else there
// makes a release with build 0. No blank is skipped.
version_number_t parse_version(const char* text);
// "major.minor", ".patch" when patch is not 0, then the kind letter and the
// build number for a test build ("2.1", "2.1.2", "2.2b7").
qel::string_t format_version(version_number_t version);

// The running program.
struct program_version_t {
    static constexpr const char* text = qel::program_version_text;
    // The release date shown in the banner, in the C preprocessor's form.
    static constexpr const char* date = qel::program_date_text;
    static constexpr const char* title = "BRANOX - classic DOS, Windows and FM Towns games, emulated";
    static constexpr const char* platform = "Linux x64";
};
