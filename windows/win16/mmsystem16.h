// MMSYSTEM.DLL's handlers for 16-bit programs (win16/mmsystem16.cpp): wave
// output, the multimedia clock, MCI command strings, RIFF file reading and
// sndPlaySound, over the winmm implementations 32-bit programs use.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

class windows_process_t;
struct far16_t;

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

// The handlers, named "::NAME" in the export rows: each takes the process
// first, then the row's words in Pascal order.
uint32_t SNDPLAYSOUND(windows_process_t& process, far16_t name, uint16_t flags);
uint32_t WAVEOUTGETNUMDEVS(windows_process_t& process);
uint32_t WAVEOUTGETDEVCAPS(windows_process_t& process, uint16_t device, far16_t caps, uint16_t size);
uint32_t WAVEOUTOPEN(windows_process_t& process, far16_t handle, uint16_t device, far16_t format,
                     uint32_t callback, uint32_t instance, uint32_t flags);
uint32_t WAVEOUTCLOSE(windows_process_t& process, uint16_t hwo);
uint32_t WAVEOUTPREPAREHEADER(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size);
uint32_t WAVEOUTUNPREPAREHEADER(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size);
uint32_t WAVEOUTWRITE(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size);
uint32_t WAVEOUTPAUSE(windows_process_t& process, uint16_t hwo);
uint32_t WAVEOUTRESTART(windows_process_t& process, uint16_t hwo);
uint32_t WAVEOUTRESET(windows_process_t& process, uint16_t hwo);
uint32_t WAVEOUTGETPOSITION(windows_process_t& process, uint16_t hwo, far16_t time, uint16_t size);
uint32_t TIMEGETTIME(windows_process_t& process);
uint32_t MCISENDSTRING(windows_process_t& process, far16_t command, uint16_t, uint16_t, uint16_t, uint16_t);
uint32_t MMIOOPEN(windows_process_t& process, far16_t name, uint16_t, uint16_t, uint32_t flags);
uint32_t MMIOCLOSE(windows_process_t& process, uint16_t hmmio, uint16_t);
uint32_t MMIOREAD(windows_process_t& process, uint16_t hmmio, far16_t buffer, uint32_t count);
uint32_t MMIODESCEND(windows_process_t& process, uint16_t hmmio, far16_t chunk, far16_t parent,
                     uint16_t flags);
uint32_t MMIOASCEND(windows_process_t& process, uint16_t hmmio, far16_t chunk, uint16_t flags);

} // namespace windows
