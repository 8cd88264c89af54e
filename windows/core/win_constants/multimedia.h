// The multimedia system's documented numbers (WINMM, MMSYSTEM).
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// Multimedia results (MMSYSERR_*).
inline constexpr uint32_t mmsyserr_noerror = 0;
inline constexpr uint32_t mmsyserr_baddeviceid = 2;
inline constexpr uint32_t mmsyserr_invalhandle = 5;
inline constexpr uint32_t mmsyserr_nomem = 7;
inline constexpr uint32_t mmsyserr_invalparam = 11;

// waveOut's own errors (WAVERR_*), its device id of the mapper, waveOutOpen's
// query flag, and the MMTIME kinds (TIME_*).
inline constexpr uint32_t waverr_badformat = 32;
inline constexpr uint32_t waverr_stillplaying = 33;
inline constexpr uint32_t wave_mapper = 0xFFFFFFFF;
inline constexpr uint32_t wave_format_query = 1;
inline constexpr uint32_t time_samples = 2;
inline constexpr uint32_t time_bytes = 4;

// The multimedia timers' error (TIMERR_NOCANDO), timeSetEvent's kind
// (TIME_PERIODIC) and the flags that make its callback an event handle
// (TIME_CALLBACK_EVENT_SET, TIME_CALLBACK_EVENT_PULSE).
inline constexpr uint32_t timerr_nocando = 97;
inline constexpr uint32_t time_periodic = 1;
inline constexpr uint32_t time_callback_event_set = 0x10;
inline constexpr uint32_t time_callback_event_pulse = 0x20;

// joyGetPosEx's flags (JOY_RETURN*) and its centred hat (JOY_POVCENTERED).
inline constexpr uint32_t joy_returnbuttons = 0x80;
inline constexpr uint32_t joy_returnpov = 0x40;
inline constexpr uint32_t joy_povcentered = 65535;

// waveOut notifications (WOM_*, the MM_WOM_* messages), WAVEHDR's flags
// (WHDR_*) and the callback kinds of waveOutOpen's flags, bits 16-18
// (CALLBACK_* >> 16).
inline constexpr uint32_t wom_open = 0x3BB;
inline constexpr uint32_t wom_close = 0x3BC;
inline constexpr uint32_t wom_done = 0x3BD;
inline constexpr uint32_t whdr_done = 1;
inline constexpr uint32_t whdr_prepared = 2;
inline constexpr uint32_t callback_none = 0;
inline constexpr uint32_t callback_window = 1;
inline constexpr uint32_t callback_thread = 2;
inline constexpr uint32_t callback_function = 3;
inline constexpr uint32_t callback_event = 5;

// The MCI command messages (MCI_OPEN, ...). They carry a _command suffix
// because mci_open, mci_close, mci_play and mci_stop name the functions
// that carry the commands out.
inline constexpr uint32_t mci_open_command = 0x803;
inline constexpr uint32_t mci_close_command = 0x804;
inline constexpr uint32_t mci_play_command = 0x806;
inline constexpr uint32_t mci_seek_command = 0x807;
inline constexpr uint32_t mci_stop_command = 0x808;
inline constexpr uint32_t mci_set_command = 0x80D;
inline constexpr uint32_t mci_status_command = 0x814;

// The MCI commands' flags (MCI_NOTIFY, MCI_FROM, MCI_OPEN_*, MCI_SET_*, ...).
inline constexpr uint32_t mci_notify = 0x1;
inline constexpr uint32_t mci_from = 0x4;
inline constexpr uint32_t mci_to = 0x8;
inline constexpr uint32_t mci_track = 0x10;
inline constexpr uint32_t mci_seek_to_start = 0x100;
inline constexpr uint32_t mci_seek_to_end = 0x200;
inline constexpr uint32_t mci_open_element = 0x200;
inline constexpr uint32_t mci_open_alias = 0x400;
inline constexpr uint32_t mci_open_element_id = 0x800;
inline constexpr uint32_t mci_open_type_id = 0x1000;
inline constexpr uint32_t mci_open_type = 0x2000;
inline constexpr uint32_t mci_set_time_format = 0x400;
inline constexpr uint32_t mci_set_audio = 0x800;
inline constexpr uint32_t mci_set_off = 0x4000;

// MCI_STATUS's items (MCI_STATUS_*, MCI_CDA_STATUS_TYPE_TRACK).
inline constexpr uint32_t mci_status_length = 1;
inline constexpr uint32_t mci_status_position = 2;
inline constexpr uint32_t mci_status_number_of_tracks = 3;
inline constexpr uint32_t mci_status_mode = 4;
inline constexpr uint32_t mci_status_media_present = 5;
inline constexpr uint32_t mci_status_time_format = 6;
inline constexpr uint32_t mci_status_ready = 7;
inline constexpr uint32_t mci_status_current_track = 8;
inline constexpr uint32_t mci_cda_status_type_track = 0x4001;

// The answers of MCI_STATUS (MCI_MODE_*, MCI_CDA_TRACK_*).
inline constexpr uint32_t mci_mode_stop = 525;
inline constexpr uint32_t mci_mode_play = 526;
inline constexpr uint32_t mci_cda_track_audio = 1088;
inline constexpr uint32_t mci_cda_track_other = 1089;

// MM_MCINOTIFY and its wParam (MCI_NOTIFY_*).
inline constexpr uint32_t mm_mcinotify = 0x3B9;
inline constexpr uint32_t mci_notify_successful = 1;
inline constexpr uint32_t mci_notify_superseded = 2;
inline constexpr uint32_t mci_notify_aborted = 4;

// Device types (MCI_DEVTYPE_*).
inline constexpr uint32_t mci_devtype_cd_audio = 516;
inline constexpr uint32_t mci_devtype_waveaudio = 522;
inline constexpr uint32_t mci_devtype_sequencer = 523;

// MCI error codes (MCIERR_*).
inline constexpr uint32_t mcierr_bad_time_format = 259;
inline constexpr uint32_t mcierr_unrecognized_command = 261;
inline constexpr uint32_t mcierr_invalid_device_name = 263;
inline constexpr uint32_t mcierr_missing_command_string = 267;
inline constexpr uint32_t mcierr_unsupported_function = 274;
inline constexpr uint32_t mcierr_file_not_found = 275;
inline constexpr uint32_t mcierr_outofrange = 282;
inline constexpr uint32_t mcierr_duplicate_alias = 289;
inline constexpr uint32_t mcierr_invalid_file = 296;
inline constexpr uint32_t mcierr_new_requires_alias = 299;
inline constexpr uint32_t mcierr_filename_required = 304;

// Time formats (MCI_FORMAT_*).
inline constexpr uint32_t mci_format_milliseconds = 0;
inline constexpr uint32_t mci_format_msf = 2;
inline constexpr uint32_t mci_format_tmsf = 10;

// mmioOpen's flags (MMIO_*), mmioDescend's (MMIO_FIND*) and its error
// (MMIOERR_CHUNKNOTFOUND).
inline constexpr uint32_t mmio_read = 0x0;
inline constexpr uint32_t mmio_allocbuf = 0x10000;
inline constexpr uint32_t mmio_findchunk = 0x10;
inline constexpr uint32_t mmio_findriff = 0x20;
inline constexpr uint32_t mmio_findlist = 0x40;
inline constexpr uint32_t mmioerr_chunknotfound = 265;
// The one open mode the machine serves: read, buffered.
inline constexpr uint32_t mmio_read_allocbuf = mmio_read | mmio_allocbuf;

// PlaySound's flags (SND_*).
inline constexpr uint32_t snd_async = 0x01;
inline constexpr uint32_t snd_nodefault = 0x02;
inline constexpr uint32_t snd_memory = 0x04;
inline constexpr uint32_t snd_loop = 0x08;
inline constexpr uint32_t snd_nostop = 0x10;
inline constexpr uint32_t snd_resource = 0x40004;

// Wave formats (WAVE_FORMAT_*).
inline constexpr uint32_t wave_format_pcm = 1;

// RIFF chunk ids (FOURCC_*).
inline constexpr uint32_t fourcc_riff = 0x46464952;
inline constexpr uint32_t fourcc_list = 0x5453494C;
// The chunk ids of a wave file ("WAVE", "fmt ", "data").
inline constexpr uint32_t fourcc_wave = 0x45564157;
inline constexpr uint32_t fourcc_fmt = 0x20746D66;
inline constexpr uint32_t fourcc_data = 0x61746164;

} // namespace windows
