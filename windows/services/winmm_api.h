// winmm.dll's calls: the multimedia timers, joystick and auxiliary volume, MCI
// devices, multimedia file I/O, PlaySound and wave output. Free functions
// taking the process first, then the call's argument words in prototype
// order, returning the guest's EAX; the export rows name them as "::name", and
// MMSYSTEM.DLL's 16-bit handlers, the timer thread and USER call them the same
// way. They live outside the process class so that a change to one of them
// rebuilds WinMM and its few callers rather than everything that includes
// core/process.h.
#pragma once

#include <cstdint>

#include "qel/string.h"

class safe_buffer_t;

namespace windows {

class windows_process_t;
class mci_device_t;
class waveout_t;
template <class T>
class live_handle_t;

// --- Multimedia timers, joystick and auxiliary volume (winmm_timers.cpp) ---

// The machine's millisecond clock; a thread at priority 15 that polls it
// gives up its run slice.
uint32_t winmm_time(windows_process_t& process);
// A new multimedia timer on the machine's timer list, its id; 0 for a
// delay outside 1-100,000 ms or when the timer list is full.
uint32_t timeSetEvent(windows_process_t& process, uint32_t uDelay, uint32_t uResolution, uint32_t lpTimeProc,
                      uint32_t dwUser, uint32_t fuEvent);
uint32_t timeKillEvent(windows_process_t& process, uint32_t uTimerID);
uint32_t timeGetDevCaps(windows_process_t& process, uint32_t ptc, uint32_t cbtc);
uint32_t joyGetDevCapsA(windows_process_t& process, uint32_t uJoyID, uint32_t pjc, uint32_t cbjc);
uint32_t joyGetPos(windows_process_t& process, uint32_t uJoyID, uint32_t pji);
uint32_t joyGetPosEx(windows_process_t& process, uint32_t uJoyID, uint32_t pji);
uint32_t auxSetVolume(windows_process_t& process, uint32_t uDeviceID, uint32_t dwVolume);
uint32_t timeBeginPeriod(windows_process_t& process, uint32_t period);
uint32_t timeEndPeriod(windows_process_t& process, uint32_t period);
uint32_t joyGetNumDevs(windows_process_t& process);
uint32_t auxGetDevCapsA(windows_process_t& process, uint32_t id, uint32_t pac, uint32_t cbac);
uint32_t auxGetVolume(windows_process_t& process, uint32_t device, uint32_t volume);
uint32_t timeGetTime(windows_process_t& process);

// --- MCI devices, multimedia file I/O and PlaySound (mci.cpp, mmio.cpp, play_sound.cpp) ---

// MCI error codes (0: success). Opens a device: type 0 lets the
// element's extension choose; the new id in `id`.
uint32_t mci_open(windows_process_t& process, uint32_t type, const qel::wstring_t& element,
                  const qel::wstring_t& alias, uint32_t& id);
uint32_t mci_close(windows_process_t& process, mci_device_t& device);
// from 0: the current position; to FFFFFFFFh: the end.
uint32_t mci_play(windows_process_t& process, mci_device_t& device, uint32_t from, uint32_t to);
uint32_t mci_stop(windows_process_t& process, mci_device_t& device);
uint32_t mci_STATUS(windows_process_t& process, mci_device_t& device, uint32_t flags, uint32_t item,
                    uint32_t track, uint32_t& value);
uint32_t mciSendCommand(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                        uint32_t param, bool wide);
uint32_t mciSendString(windows_process_t& process, const qel::wstring_t& command);
// The sequencers' pass of the timer thread: sends every due MIDI event of
// every playing sequencer and lowers `due` (a host tick) to the next one.
void update_mci_sequencers(windows_process_t& process, uint64_t now, uint64_t ticks_per_second,
                           uint64_t& due);
// The open device of an id (its low 16 bits), or null.
mci_device_t* mci_device(windows_process_t& process, uint32_t id);
// Applies cd_audio_volume to every open CD-audio device (auxSetVolume).
void apply_cd_audio_volume(windows_process_t& process);
uint32_t mciSendCommandA(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                         uint32_t parameters);
uint32_t mciSendCommandW(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                         uint32_t parameters);
uint32_t mciSendStringA(windows_process_t& process, uint32_t command, uint32_t return_buffer, uint32_t size,
                        uint32_t callback);
uint32_t mciSendStringW(windows_process_t& process, uint32_t command, uint32_t return_buffer, uint32_t size,
                        uint32_t callback);

// An HMMIO is a KERNEL file handle opened for reading: 0 when the file
// does not open.
uint32_t mmioOpen(windows_process_t& process, const qel::wstring_t& name, uint32_t flags);
// Bytes read; FFFFFFFFh for a handle that is no open file.
uint32_t mmioRead(windows_process_t& process, uint32_t hmmio, uint32_t pch, uint32_t cch);
uint32_t mmio_descend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t pmmckiParent,
                      uint32_t fuDescend);
uint32_t mmioAscend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t fuAscend);
uint32_t mmioOpenA(windows_process_t& process, uint32_t name, uint32_t info, uint32_t flags);
uint32_t mmioOpenW(windows_process_t& process, uint32_t name, uint32_t info, uint32_t flags);
uint32_t mmioClose(windows_process_t& process, uint32_t hmmio, uint32_t flags);
uint32_t mmioDescend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t parent,
                     uint32_t flags);

// 1 when the sound was queued, 0 otherwise (also for pszSound 0, which
// stops the current sound).
uint32_t PlaySoundA(windows_process_t& process, uint32_t pszSound, uint32_t hmod, uint32_t fdwSound);
uint32_t PlaySoundW(windows_process_t& process, uint32_t pszSound, uint32_t hmod, uint32_t fdwSound);
// sndPlaySoundA/W and the 16-bit SNDPLAYSOUND: PlaySound without a
// module, with the flags sndPlaySound knows.
uint32_t sndPlaySound(windows_process_t& process, uint32_t pszSound, uint32_t fuSound, bool wide);
// Plays a WAV image on PlaySound's generator (winmm_state); false when it
// does not parse.
bool play_wav_image(windows_process_t& process, safe_buffer_t image);
uint32_t sndPlaySoundA(windows_process_t& process, uint32_t sound, uint32_t flags);
uint32_t sndPlaySoundW(windows_process_t& process, uint32_t sound, uint32_t flags);

// --- Wave output (waveout.cpp) ---

// Delivers one notification of `device` by its callback kind (window,
// thread, function or event); the reference is dropped afterwards.
void waveout_notify(windows_process_t& process, live_handle_t<waveout_t> device, uint32_t message,
                    uint32_t param1);
// 0, 2 for a device other than 0 and WAVE_MAPPER; min(cbwoc, 52) bytes.
uint32_t waveOutGetDevCapsA(windows_process_t& process, uint32_t uDeviceID, uint32_t pwoc, uint32_t cbwoc);
// 0, 2 (device), 32 for a format other than 8- or 16-bit PCM, mono or
// stereo, at 1 to 192,000 Hz (WAVE_FORMAT_QUERY included), 11 for a
// format or handle address outside guest memory, 7 when no handle is
// free.
uint32_t waveOutOpen(windows_process_t& process, uint32_t phwo, uint32_t uDeviceID, uint32_t pwfx,
                     uint32_t dwCallback, uint32_t dwInstance, uint32_t fdwOpen);
uint32_t waveOutClose(windows_process_t& process, uint32_t hwo);
uint32_t waveOutPrepareHeader(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t cbwh);
// 33 for a buffer still queued.
uint32_t waveOutUnprepareHeader(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t cbwh);
// 11 for a header or buffer outside the process's memory, or a buffer
// above 16 MiB.
uint32_t waveOutWrite(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t cbwh);
uint32_t waveOutPause(windows_process_t& process, uint32_t hwo);
uint32_t waveOutRestart(windows_process_t& process, uint32_t hwo);
uint32_t waveOutReset(windows_process_t& process, uint32_t hwo);
uint32_t waveOutGetPosition(windows_process_t& process, uint32_t hwo, uint32_t pmmt, uint32_t cbmmt);

} // namespace windows
