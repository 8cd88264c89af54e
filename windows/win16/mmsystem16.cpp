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
#include "windows/win16/frame.h"

namespace windows {

namespace {

// The 32-bit WAVEOUTCAPSA.
constexpr uint32_t caps32_size = 52;

// MMIO_ALLOCBUF | MMIO_READ, the one open mode served.
constexpr uint32_t mmio_read_allocbuf = 0x10000;

} // namespace

waveoutcaps16_t to_waveoutcaps16(const std::array<uint8_t, caps32_size>& caps) {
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

uint32_t windows_process_t::SNDPLAYSOUND(far16_t name, uint16_t flags) {
    // As the 32-bit sndPlaySoundA: a file, an image in memory (SND_MEMORY),
    // or, for a null name, the end of what is playing.
    return sndPlaySound(name, flags, false);
}

uint32_t windows_process_t::WAVEOUTGETNUMDEVS() {
    return 1;
}

uint32_t windows_process_t::WAVEOUTGETDEVCAPS(uint16_t device, far16_t caps, uint16_t size) {
    // An invalid device has no capabilities: the caller's structure stays
    // as it was.
    if (device != 0) return mmsyserr_baddeviceid;
    std::array<uint8_t, caps32_size> caps32{};
    {
        guest_stack_temp_t temp(*this, caps32_size);
        cpu->write_linear(temp.address, caps32.data(), caps32_size);
        const uint32_t error = waveOutGetDevCapsA(0, temp.address, caps32_size);
        if (error != mmsyserr_noerror) return error;
        cpu->read_linear(caps32.data(), temp.address, caps32_size);
    }
    // Only as many bytes as the caller made room for.
    const waveoutcaps16_t caps16 = to_waveoutcaps16(caps32);
    cpu->write_linear(caps, caps16.bytes.data(), std::min<uint32_t>(size, waveoutcaps16_t::size));
    return mmsyserr_noerror;
}

uint32_t windows_process_t::WAVEOUTOPEN(far16_t handle, uint16_t device, far16_t format, uint32_t callback,
                                        uint32_t instance, uint32_t flags) {
    // A 16-bit function callback is selector:offset with bit 31 set, which
    // the notification tells from a 32-bit address and calls as 16-bit code.
    return waveOutOpen(handle, device, format, callback, instance, flags);
}

uint32_t windows_process_t::WAVEOUTCLOSE(uint16_t hwo) {
    return waveOutClose(hwo);
}

// The three header functions pass the header's far pointer on unconverted:
// the implementation converts it, and the data pointer inside it, itself.
uint32_t windows_process_t::WAVEOUTPREPAREHEADER(uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutPrepareHeader(hwo, header, size);
}

uint32_t windows_process_t::WAVEOUTUNPREPAREHEADER(uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutUnprepareHeader(hwo, header, size);
}

uint32_t windows_process_t::WAVEOUTWRITE(uint16_t hwo, uint32_t header, uint16_t size) {
    return waveOutWrite(hwo, header, size);
}

uint32_t windows_process_t::WAVEOUTPAUSE(uint16_t hwo) {
    return waveOutPause(hwo);
}

uint32_t windows_process_t::WAVEOUTRESTART(uint16_t hwo) {
    return waveOutRestart(hwo);
}

uint32_t windows_process_t::WAVEOUTRESET(uint16_t hwo) {
    return waveOutReset(hwo);
}

uint32_t windows_process_t::WAVEOUTGETPOSITION(uint16_t hwo, far16_t time, uint16_t size) {
    return waveOutGetPosition(hwo, time, size);
}

// --- Clock and MCI -----------------------------------------------------------------------------

uint32_t windows_process_t::TIMEGETTIME() {
    return timeGetTime();
}

uint32_t windows_process_t::MCISENDSTRING(far16_t command, uint16_t, uint16_t, uint16_t, uint16_t) {
    // The return string and the callback window are not used: no command
    // served answers in text, and none notifies.
    return mciSendString(read_guest_string_a(*this, command));
}

// --- Multimedia files --------------------------------------------------------------------------

uint32_t windows_process_t::MMIOOPEN(far16_t name, uint16_t, uint16_t, uint32_t flags) {
    // Another mode stops the machine before the name is looked at. A file
    // that does not open gives 0, which no program takes for a handle.
    if (flags != mmio_read_allocbuf) return mmioOpen(qel::wstring_t(), flags);
    return mmioOpen(read_guest_string_a(*this, name), flags);
}

uint32_t windows_process_t::MMIOCLOSE(uint16_t hmmio, uint16_t) {
    CloseHandle(*this, hmmio);
    return 0;
}

uint32_t windows_process_t::MMIOREAD(uint16_t hmmio, far16_t buffer, uint32_t count) {
    return mmioRead(hmmio, buffer, count);
}

uint32_t windows_process_t::MMIODESCEND(uint16_t hmmio, far16_t chunk, far16_t parent, uint16_t flags) {
    return mmioDescend(hmmio, chunk, parent, flags);
}

uint32_t windows_process_t::MMIOASCEND(uint16_t hmmio, far16_t chunk, uint16_t flags) {
    return mmioAscend(hmmio, chunk, flags);
}

} // namespace windows
