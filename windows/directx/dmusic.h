// DirectMusic's small core for sending MIDI: music buffers of short
// messages, ports that play them at once on the machine's MIDI device, a
// reference clock per port, and the loader's General MIDI collection with
// its instruments. Nothing is synthesised or scheduled here; time stamps
// given with the messages are ignored. Everything runs on the emulation
// thread; the MIDI generator takes its messages through its locked queue.
#pragma once

#include <cstdint>
#include <map>

#include "audio/midi.h"
#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/directx.h"
#include "windows/directx/music_play_objects.h"

namespace windows {

class windows_process_t;

namespace dmusic {
// Room a structured event takes in a buffer: its DMUS_EVENTHEADER and the
// message dword, as DirectMusic documents the least room PackStructured asks.
inline constexpr uint32_t structured_event_bytes = 32;
// The room of a buffer made without a description.
inline constexpr uint32_t default_buffer_bytes = 4096;
// The largest room CreateMusicBuffer gives; a larger cbBuffer is refused with
// E_OUTOFMEMORY, as an allocation of that size would be.
inline constexpr uint32_t max_buffer_bytes = 1u << 20;
} // namespace dmusic

class dm_buffer_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dm_buffer;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dm_buffer_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;

    live_handle_t<directmusic_t> directmusic;
    // Packed messages not yet played, in the MIDI parser's own form.
    midi_stream_t stream;
    // The room the buffer was made with (cbBuffer rounded up to whole
    // dwords) and the part of it the packed events take. As on Windows,
    // only Flush gives the room back; playing the buffer does not.
    uint32_t room = dmusic::default_buffer_bytes;
    uint32_t used = 0;
};

class ref_clock_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::ref_clock;
    static constexpr uint8_t category_id = handle_category::com;

    explicit ref_clock_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;
};

class dm_port_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dm_port;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dm_port_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;

    live_handle_t<directmusic_t> directmusic;
    // The port's own IReferenceClock interface, released with the port.
    uint32_t clock_interface = 0;
    live_handle_t<ref_clock_t> clock;
};

class dm_collection_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dm_collection;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dm_collection_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;

    live_handle_t<dm_loader_t> loader;
    // Patch -> the instrument interface made for it; the map holds one pin
    // of each.
    std::map<uint32_t, uint32_t> instruments;
};

class dm_instrument_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dm_instrument;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dm_instrument_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;

    live_handle_t<dm_collection_t> collection;
    uint32_t patch = 0;
};

// A new, registered collection of the loader, with an empty map; empty when
// the handle table is full.
live_handle_t<dm_collection_t> make_dm_collection(handle_table_t& handles,
                                                  const live_handle_t<dm_loader_t>& loader);

// Plays every complete message at the front of the stream on the MIDI
// device; a trailing incomplete message stays. The messages taken.
uint32_t play_midi_stream(midi_generator_t& generator, midi_stream_t& stream);

// --- COM rows (their arguments after `this`) ---
uint32_t IDM_CreateMusicBuffer(windows_process_t& process, uint32_t self, uint32_t desc, uint32_t out,
                               uint32_t outer);
uint32_t IDM_CreatePort(windows_process_t& process, uint32_t self, uint32_t clsid, uint32_t params,
                        uint32_t out, uint32_t outer);
uint32_t IDM_GetDefaultPort(windows_process_t& process, uint32_t self, uint32_t guid);
uint32_t IDM_SetDirectSound(windows_process_t& process, uint32_t self, uint32_t direct_sound,
                            uint32_t window);
uint32_t IDM_Release(windows_process_t& process, uint32_t self);
uint32_t IDMB_PackStructured(windows_process_t& process, uint32_t self, uint32_t time_low, uint32_t time_high,
                             uint32_t channel_group, uint32_t message);
uint32_t IDMB_Flush(windows_process_t& process, uint32_t self);
uint32_t IDMB_Release(windows_process_t& process, uint32_t self);
uint32_t IDMP_PlayBuffer(windows_process_t& process, uint32_t self, uint32_t buffer);
uint32_t IDMP_GetLatencyClock(windows_process_t& process, uint32_t self, uint32_t out);
uint32_t IDMP_Activate(windows_process_t& process, uint32_t self, uint32_t active);
uint32_t IDMP_Release(windows_process_t& process, uint32_t self);
uint32_t IRC_Release(windows_process_t& process, uint32_t self);
// The reference clock's time in 100 ns units (8 bytes at the pointer;
// com_handlers.cpp).
uint32_t IRC_GetTime(windows_process_t& process, uint32_t self, uint32_t time);
uint32_t IDML_GetObject(windows_process_t& process, uint32_t self, uint32_t desc, uint32_t riid,
                        uint32_t out);
uint32_t IDML_Release(windows_process_t& process, uint32_t self);
uint32_t IDMC_GetInstrument(windows_process_t& process, uint32_t self, uint32_t patch, uint32_t out);
uint32_t IDMC_Release(windows_process_t& process, uint32_t self);
uint32_t IDMI_Release(windows_process_t& process, uint32_t self);

} // namespace windows
