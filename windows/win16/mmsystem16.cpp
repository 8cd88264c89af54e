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

uint32_t windows_process_t::SNDPLAYSOUND_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t name = f.linear(6);
    trace_api_call(*this, sound_log, name, f.word(4));
    // As the 32-bit sndPlaySoundA: a file, an image in memory (SND_MEMORY),
    // or, for a null name, the end of what is playing.
    return result16(*this, sndPlaySound(name, f.word(4), false));
}

uint32_t windows_process_t::WAVEOUTGETNUMDEVS_handler(const api_export_t&) {
    trace_api_call(*this, sound_log, 0, 0);
    return result16(*this, 1);
}

uint32_t windows_process_t::WAVEOUTGETDEVCAPS_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t device = f.word(10), caps = f.linear(6), size = f.word(4);
    trace_api_call(*this, sound_log, device, caps);
    // An invalid device has no capabilities: the caller's structure stays
    // as it was.
    if (device != 0) return result16(*this, mmsyserr_baddeviceid);
    std::array<uint8_t, caps32_size> caps32{};
    {
        guest_stack_temp_t temp(*this, caps32_size);
        cpu->write_linear(temp.address, caps32.data(), caps32_size);
        const uint32_t error = waveOutGetDevCapsA(0, temp.address, caps32_size);
        if (error != mmsyserr_noerror) return result16(*this, error);
        cpu->read_linear(caps32.data(), temp.address, caps32_size);
    }
    // Only as many bytes as the caller made room for.
    const waveoutcaps16_t caps16 = to_waveoutcaps16(caps32);
    cpu->write_linear(caps, caps16.bytes.data(), std::min(size, waveoutcaps16_t::size));
    return result16(*this, mmsyserr_noerror);
}

uint32_t windows_process_t::WAVEOUTOPEN_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t handle = f.linear(22), device = f.word(20), format = f.linear(16);
    const uint32_t callback = f.dword(12), instance = f.dword(8), flags = f.dword(4);
    trace_api_call(*this, sound_log, handle, device);
    // A 16-bit function callback is selector:offset with bit 31 set, which
    // the notification tells from a 32-bit address and calls as 16-bit code.
    return result16(*this, waveOutOpen(handle, device, format, callback, instance, flags));
}

uint32_t windows_process_t::WAVEOUTCLOSE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(4);
    trace_api_call(*this, sound_log, hwo, 0);
    return result16(*this, waveOutClose(hwo));
}

// The three header functions pass the header's far pointer on unconverted:
// the implementation converts it, and the data pointer inside it, itself.
uint32_t windows_process_t::WAVEOUTPREPAREHEADER_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(10), header = f.dword(6);
    trace_api_call(*this, sound_log, hwo, header);
    return result16(*this, waveOutPrepareHeader(hwo, header, f.word(4)));
}

uint32_t windows_process_t::WAVEOUTUNPREPAREHEADER_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(10), header = f.dword(6);
    trace_api_call(*this, sound_log, hwo, header);
    return result16(*this, waveOutUnprepareHeader(hwo, header, f.word(4)));
}

uint32_t windows_process_t::WAVEOUTWRITE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(10), header = f.dword(6);
    trace_api_call(*this, sound_log, hwo, header);
    return result16(*this, waveOutWrite(hwo, header, f.word(4)));
}

uint32_t windows_process_t::WAVEOUTPAUSE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(4);
    trace_api_call(*this, sound_log, hwo, 0);
    return result16(*this, waveOutPause(hwo));
}

uint32_t windows_process_t::WAVEOUTRESTART_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(4);
    trace_api_call(*this, sound_log, hwo, 0);
    return result16(*this, waveOutRestart(hwo));
}

uint32_t windows_process_t::WAVEOUTRESET_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(4);
    trace_api_call(*this, sound_log, hwo, 0);
    return result16(*this, waveOutReset(hwo));
}

uint32_t windows_process_t::WAVEOUTGETPOSITION_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hwo = f.word(10), time = f.linear(6);
    trace_api_call(*this, sound_log, hwo, time);
    return result16(*this, waveOutGetPosition(hwo, time, f.word(4)));
}

// --- Clock and MCI -----------------------------------------------------------------------------

uint32_t windows_process_t::TIMEGETTIME_handler(const api_export_t&) {
    trace_api_call(*this, log, 0, 0);
    return result16(*this, timeGetTime());
}

uint32_t windows_process_t::MCISENDSTRING_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t command = f.linear(12);
    trace_api_call(*this, log, command, f.word(4));
    // The return string and the callback window are not used: no command
    // served answers in text, and none notifies.
    return result16(*this, mciSendString(read_guest_string_a(*this, command)));
}

// --- Multimedia files --------------------------------------------------------------------------

uint32_t windows_process_t::MMIOOPEN_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t name = f.linear(12), flags = f.dword(4);
    trace_api_call(*this, log, name, flags);
    // Another mode stops the machine before the name is looked at. A file
    // that does not open gives 0, which no program takes for a handle.
    if (flags != mmio_read_allocbuf) return mmioOpen(qel::wstring_t(), flags);
    return result16(*this, mmioOpen(read_guest_string_a(*this, name), flags));
}

uint32_t windows_process_t::MMIOCLOSE_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hmmio = f.word(6);
    trace_api_call(*this, log, hmmio, f.word(4));
    CloseHandle(hmmio);
    return result16(*this, 0);
}

uint32_t windows_process_t::MMIOREAD_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hmmio = f.word(12), buffer = f.linear(8), count = f.dword(4);
    trace_api_call(*this, log, hmmio, count);
    return result16(*this, mmioRead(hmmio, buffer, count));
}

uint32_t windows_process_t::MMIODESCEND_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hmmio = f.word(14), chunk = f.linear(10), parent = f.linear(6);
    trace_api_call(*this, log, hmmio, chunk);
    return result16(*this, mmioDescend(hmmio, chunk, parent, f.word(4)));
}

uint32_t windows_process_t::MMIOASCEND_handler(const api_export_t&) {
    const frame16_t f(*this);
    const uint32_t hmmio = f.word(10), chunk = f.linear(6);
    trace_api_call(*this, log, hmmio, chunk);
    return result16(*this, mmioAscend(hmmio, chunk, f.word(4)));
}

namespace {

constexpr handler_binding_t bindings[] = {
    {"SNDPLAYSOUND", &windows_process_t::SNDPLAYSOUND_handler},
    {"WAVEOUTGETNUMDEVS", &windows_process_t::WAVEOUTGETNUMDEVS_handler},
    {"WAVEOUTGETDEVCAPS", &windows_process_t::WAVEOUTGETDEVCAPS_handler},
    {"WAVEOUTOPEN", &windows_process_t::WAVEOUTOPEN_handler},
    {"WAVEOUTCLOSE", &windows_process_t::WAVEOUTCLOSE_handler},
    {"WAVEOUTPREPAREHEADER", &windows_process_t::WAVEOUTPREPAREHEADER_handler},
    {"WAVEOUTUNPREPAREHEADER", &windows_process_t::WAVEOUTUNPREPAREHEADER_handler},
    {"WAVEOUTWRITE", &windows_process_t::WAVEOUTWRITE_handler},
    {"WAVEOUTPAUSE", &windows_process_t::WAVEOUTPAUSE_handler},
    {"WAVEOUTRESTART", &windows_process_t::WAVEOUTRESTART_handler},
    {"WAVEOUTRESET", &windows_process_t::WAVEOUTRESET_handler},
    {"WAVEOUTGETPOSITION", &windows_process_t::WAVEOUTGETPOSITION_handler},
    {"TIMEGETTIME", &windows_process_t::TIMEGETTIME_handler},
    {"MCISENDSTRING", &windows_process_t::MCISENDSTRING_handler},
    {"MMIOOPEN", &windows_process_t::MMIOOPEN_handler},
    {"MMIOCLOSE", &windows_process_t::MMIOCLOSE_handler},
    {"MMIOREAD", &windows_process_t::MMIOREAD_handler},
    {"MMIODESCEND", &windows_process_t::MMIODESCEND_handler},
    {"MMIOASCEND", &windows_process_t::MMIOASCEND_handler},
};

} // namespace

std::span<const handler_binding_t> mmsystem16_export_handlers() {
    return bindings;
}

} // namespace windows
