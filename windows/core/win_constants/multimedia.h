// The multimedia system's documented numbers (WINMM, MMSYSTEM).
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// Multimedia results (MMSYSERR_*).
inline constexpr uint32_t mmsyserr_noerror = 0;
inline constexpr uint32_t mmsyserr_baddeviceid = 2;
inline constexpr uint32_t mmsyserr_invalparam = 11;

// PlaySound's flags (SND_*).
inline constexpr uint32_t snd_memory = 0x04;

// Wave formats (WAVE_FORMAT_*).
inline constexpr uint32_t wave_format_pcm = 1;

// RIFF chunk ids (FOURCC_*).
inline constexpr uint32_t fourcc_riff = 0x46464952;

} // namespace windows
