// MMSYSTEM.DLL for 16-bit programs. The winmm implementations already know
// the 16-bit world where it matters: the waveOut functions take a header
// pointer with bit 31 set for a selector:offset far pointer and convert it,
// and the header's lpData, through the descriptor table; waveOutGetPosition
// reads the 16-bit MMTIME of a 16-bit process; waveOutOpen stores a 16-bit
// caller's handle as one word. So most handlers here read their argument
// words, convert far pointers and pass them on. What only 16-bit callers
// have is done here: the 48-byte WAVEOUTCAPS, sndPlaySound's far name and
// mmioOpen's far file name.
//
// Every word argument of this module is unsigned (device ids included), so
// the wave mapper's 16-bit value FFFFh is the device 0000FFFFh, which does
// not exist.
#include "windows/win16/mmsystem16.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/structures.h"
#include "windows/services/winmm_api.h"
#include "windows/win16/frame.h"

namespace windows {

waveoutcaps16_t to_waveoutcaps16(const std::array<uint8_t, waveoutcapsa_size>& caps) {
    waveoutcaps16_t out;
    std::memcpy(out.bytes.data(), caps.data(), 4);           // wMid, wPid
    std::memcpy(out.bytes.data() + 4, caps.data() + 4, 2);   // vDriverVersion's low word
    std::memcpy(out.bytes.data() + 6, caps.data() + 8, 32);  // szPname
    std::memcpy(out.bytes.data() + 38, caps.data() + 40, 4); // dwFormats
    std::memcpy(out.bytes.data() + 42, caps.data() + 44, 2); // wChannels
    std::memcpy(out.bytes.data() + 44, caps.data() + 48, 4); // dwSupport
    return out;
}

// --- Sounds and devices ----------------------------------------------------------------------

uint32_t SNDPLAYSOUND(windows_process_t& process, far16_t name, uint16_t flags) {
    // As the 32-bit sndPlaySoundA: a file, an image in memory (SND_MEMORY),
    // or, for a null name, the end of what is playing.
    return sndPlaySound(process, name, flags, false);
}

uint32_t WAVEOUTGETNUMDEVS(windows_process_t& process) {
    return 1;
}

uint32_t WAVEOUTGETDEVCAPS(windows_process_t& process, uint16_t device, far16_t caps, uint16_t size) {
    // An invalid device has no capabilities: the caller's structure stays
    // as it was.
    if (device != 0) return mmsyserr_baddeviceid;
    std::array<uint8_t, waveoutcapsa_size> caps32{};
    {
        guest_stack_temp_t temp(process, waveoutcapsa_size);
        process.cpu->write_linear(temp.address, caps32.data(), waveoutcapsa_size);
        const uint32_t error = waveOutGetDevCapsA(process, 0, temp.address, waveoutcapsa_size);
        if (error != mmsyserr_noerror) return error;
        process.cpu->read_linear(caps32.data(), temp.address, waveoutcapsa_size);
    }
    // Only as many bytes as the caller made room for.
    const waveoutcaps16_t caps16 = to_waveoutcaps16(caps32);
    process.cpu->write_linear(caps, caps16.bytes.data(), std::min<uint32_t>(size, waveoutcaps16_t::size));
    return mmsyserr_noerror;
}

uint32_t WAVEOUTOPEN(windows_process_t& process, far16_t handle, uint16_t device, far16_t format,
                     uint32_t callback, uint32_t instance, uint32_t flags) {
    // A 16-bit function callback is selector:offset with bit 31 set, which
    // the notification tells from a 32-bit address and calls as 16-bit code.
    return waveOutOpen(process, handle, device, format, callback, instance, flags);
}

uint32_t WAVEOUTCLOSE(windows_process_t& process, uint16_t hwo) {
    return waveOutClose(process, hwo);
}

// The three header functions pass the header's far pointer on unconverted:
// the implementation converts it, and the data pointer inside it, itself.
uint32_t WAVEOUTPREPAREHEADER(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutPrepareHeader(process, hwo, header, size);
}

uint32_t WAVEOUTUNPREPAREHEADER(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutUnprepareHeader(process, hwo, header, size);
}

uint32_t WAVEOUTWRITE(windows_process_t& process, uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutWrite(process, hwo, header, size);
}

uint32_t WAVEOUTPAUSE(windows_process_t& process, uint16_t hwo) {
    return waveOutPause(process, hwo);
}

uint32_t WAVEOUTRESTART(windows_process_t& process, uint16_t hwo) {
    return waveOutRestart(process, hwo);
}

uint32_t WAVEOUTRESET(windows_process_t& process, uint16_t hwo) {
    return waveOutReset(process, hwo);
}

uint32_t WAVEOUTGETPOSITION(windows_process_t& process, uint16_t hwo, far16_t time, uint16_t size) {
    return waveOutGetPosition(process, hwo, time, size);
}

// --- Clock and MCI -----------------------------------------------------------------------------

uint32_t TIMEGETTIME(windows_process_t& process) {
    return winmm_time(process);
}

uint32_t MCISENDSTRING(windows_process_t& process, far16_t command, uint16_t, uint16_t, uint16_t, uint16_t) {
    // The return string and the callback window are not used: no command
    // served answers in text, and none notifies.
    return mciSendString(process, read_guest_string_a(process, command));
}

// --- Multimedia files --------------------------------------------------------------------------

uint32_t MMIOOPEN(windows_process_t& process, far16_t name, uint16_t, uint16_t, uint32_t flags) {
    // Another mode stops the machine before the name is looked at. A file
    // that does not open gives 0, which no program takes for a handle.
    if (flags != mmio_read_allocbuf) return mmioOpen(process, qel::wstring_t(), flags);
    return mmioOpen(process, read_guest_string_a(process, name), flags);
}

uint32_t MMIOCLOSE(windows_process_t& process, uint16_t hmmio, uint16_t) {
    CloseHandle(process, hmmio);
    return 0;
}

uint32_t MMIOREAD(windows_process_t& process, uint16_t hmmio, far16_t buffer, uint32_t count) {
    return mmioRead(process, hmmio, buffer, count);
}

uint32_t MMIODESCEND(windows_process_t& process, uint16_t hmmio, far16_t chunk, far16_t parent,
                     uint16_t flags) {
    return mmio_descend(process, hmmio, chunk, parent, flags);
}

uint32_t MMIOASCEND(windows_process_t& process, uint16_t hmmio, far16_t chunk, uint16_t flags) {
    return mmioAscend(process, hmmio, chunk, flags);
}

} // namespace windows
