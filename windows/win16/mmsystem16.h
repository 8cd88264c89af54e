// MMSYSTEM.DLL's handlers for 16-bit programs (win16/mmsystem16.cpp): wave
// output, the multimedia clock, MCI command strings, RIFF file reading and
// sndPlaySound, over the winmm implementations 32-bit programs use.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

// WAVEOUTCAPS as a 16-bit program reads it: wMid, wPid, the word
// vDriverVersion, a 32-byte szPname, dwFormats at 38, wChannels at 42 and
// dwSupport at 44, little-endian and unpadded, kept as its bytes.
struct waveoutcaps16_t {
    static constexpr uint32_t size = 48;
    std::array<uint8_t, size> bytes{};
};

// The 16-bit form of the 52-byte 32-bit WAVEOUTCAPSA (whose vDriverVersion
// is a dword and which has a wReserved1 word before dwSupport): the
// version's low word is kept and wReserved1 is dropped.
waveoutcaps16_t to_waveoutcaps16(const std::array<uint8_t, 52>& caps);

} // namespace windows
