// The DirectMusic rows: buffers packed with short messages, ports that hand
// them to the machine's MIDI device, the port's reference clock, and the
// loader's General MIDI collection with its instruments.
#include "windows/directx/dmusic.h"

#include "i386/i386.h"
#include "machine/mpu401.h"
#include "machine/system.h"
#include "windows/core/process.h"
#include "windows/directx/directsound.h"
#include "windows/directx/guest_com.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// GUID_DefaultGMCollection, as Microsoft publishes it.
constexpr guid_t default_gm_collection{
    0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// Registers `object` and makes its first interface (at `out` when not 0):
// the interface's address, 0 with nothing left behind when there is no room.
uint32_t publish(windows_process_t& process, uint32_t out, std::unique_ptr<comobj_t> object,
                 const char* name) {
    // A handle of 0 means the object could not be registered, and no interface is attempted.
    const uint32_t handle = process.handles->allocate(std::move(object));
    if (!handle) return 0;
    // The final 1 is the interface's single starting pin, the creation pin that the instrument
    // code below treats as the collection's.
    const uint32_t pointer = create_com_interface(process, out, name, handle, 1);
    // If the interface cannot be made, the handle is closed again so that a 0 result leaves no
    // registered object behind.
    if (!pointer) process.handles->close(handle);
    return pointer;
}

// Releases are refused with E_INVALIDARG unless the interface resolves to a T, so a stale or
// wrongly typed pointer changes no counts; the empty callback means nothing else goes with these
// objects.
template <class T>
uint32_t release_plain(windows_process_t& process, uint32_t self) {
    if (!resolve_com<T>(process, self)) return hresult::invalid_arg;
    release_com_object(process, self, {});
    return hresult::ok;
}

} // namespace

// Each describe writes the value in hex followed by its interface name, e.g. 1A0 gives
// "1A0h[IDirectMusicBuffer]".
void dm_buffer_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectMusicBuffer]", value);
}
void ref_clock_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IReferenceClock]", value);
}
void dm_port_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectMusicPort]", value);
}
void dm_collection_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectMusicCollection]", value);
}
void dm_instrument_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectMusicInstrument]", value);
}

// The collection holds its loader through a live handle. A failed allocation returns an empty
// handle, which callers test before making an interface.
live_handle_t<dm_collection_t> make_dm_collection(handle_table_t& handles,
                                                  const live_handle_t<dm_loader_t>& loader) {
    auto collection = std::make_unique<dm_collection_t>(&handles);
    collection->loader = loader;
    const uint32_t handle = handles.allocate(std::move(collection));
    return handle ? live_handle_t<dm_collection_t>(&handles, handle) : live_handle_t<dm_collection_t>();
}

// Returns how many parser calls ran; the loop ends once the stream is empty or a call fails
// without taking a byte.
uint32_t play_midi_stream(midi_generator_t& generator, midi_stream_t& stream) {
    // The usual pack, play, flush: every message packed reaches the device,
    // or notes would be left hanging.
    uint32_t taken = 0;
    while (!stream.bytes.empty()) {
        const size_t before = stream.bytes.size();
        // A failed call that still consumed bytes keeps the loop going, so an unparsable message
        // is skipped. A failed call that consumed nothing would repeat forever, so it ends the
        // loop.
        if (!generator.parse_midi_stream(stream) && stream.bytes.size() == before) break;
        ++taken;
    }
    return taken;
}

// --- IDirectMusic ------------------------------------------------------------------------------

uint32_t IDM_CreateMusicBuffer(windows_process_t& process, uint32_t self, uint32_t desc, uint32_t out,
                               uint32_t) {
    const live_handle_t<directmusic_t> dm = resolve_com<directmusic_t>(process, self);
    if (!dm) return hresult::invalid_arg;
    if (out == 0) return hresult::invalid_arg;
    // DMUS_BUFFERDESC: dwSize, dwFlags, guidBufferFormat, cbBuffer.
    uint32_t room = dmusic::default_buffer_bytes;
    if (desc) {
        // cbBuffer lies at offset 24: dwSize and dwFlags (4 bytes each) plus the 16-byte GUID.
        const uint32_t asked = process.cpu->read_linear32(desc + 24);
        if (asked > dmusic::max_buffer_bytes) {
            // The out pointer is cleared on failure so the caller never reads a stale interface.
            process.cpu->write_linear32(out, 0);
            return hresult::out_of_memory;
        }
        // Room is rounded up to whole dwords: asking for 10 bytes gives 12, and 0 stays 0.
        room = (asked + 3) & ~3u;
    }
    auto buffer = std::make_unique<dm_buffer_t>(process.handles);
    buffer->directmusic = dm;
    buffer->room = room;
    if (!publish(process, out, std::move(buffer), "IDirectMusicBuffer")) {
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    return hresult::ok;
}

uint32_t IDM_CreatePort(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t out,
                        uint32_t) {
    const live_handle_t<directmusic_t> dm = resolve_com<directmusic_t>(process, self);
    if (!dm) return hresult::invalid_arg;
    if (out == 0) return hresult::invalid_arg;
    // The clock is published first, with no out address, so that the port can name it from the
    // start; its creation pin becomes the port's hold on it.
    const uint32_t clock =
        publish(process, 0, std::make_unique<ref_clock_t>(process.handles), "IReferenceClock");
    if (!clock) {
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    auto port = std::make_unique<dm_port_t>(process.handles);
    port->directmusic = dm;
    port->clock_interface = clock;
    // The port keeps both the clock's guest interface address (handed out by GetLatencyClock) and
    // a live handle to the clock object.
    port->clock = resolve_com<ref_clock_t>(process, clock);
    if (!publish(process, out, std::move(port), "IDirectMusicPort")) {
        // The port went again; its clock goes with the clock's one pin.
        release_com_object(process, clock, {});
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    return hresult::ok;
}

// The port GUID is copied as four dwords, 16 bytes in all.
uint32_t IDM_GetDefaultPort(windows_process_t& process, uint32_t self, uint32_t guid) {
    const live_handle_t<directmusic_t> dm = resolve_com<directmusic_t>(process, self);
    if (!dm) return hresult::invalid_arg;
    if (guid == 0) return hresult::invalid_arg;
    for (uint32_t i = 0; i < 4; ++i)
        process.cpu->write_linear32(guid + 4 * i, dm->device_id[i]);
    return hresult::ok;
}

// Only the arguments are checked: a non-zero sound object or window must resolve, and nothing is
// stored.
uint32_t IDM_SetDirectSound(windows_process_t& process, uint32_t self, uint32_t direct_sound,
                            uint32_t window) {
    if (!resolve_com<directmusic_t>(process, self)) return hresult::invalid_arg;
    if (direct_sound && !resolve_com<directsound_t>(process, direct_sound)) return hresult::invalid_arg;
    if (window && !live_handle_t<wnd_t>(process.handles, window)) return hresult::invalid_arg;
    return hresult::ok;
}

uint32_t IDM_Release(windows_process_t& process, uint32_t self) {
    return release_plain<directmusic_t>(process, self);
}

// --- IDirectMusicBuffer ------------------------------------------------------------------------

uint32_t IDMB_PackStructured(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t,
                             uint32_t message) {
    const live_handle_t<dm_buffer_t> buffer = resolve_com<dm_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // An event that does not fit is refused: the buffer never grows past the
    // room it was made with.
    if (buffer->room - buffer->used < dmusic::structured_event_bytes) return dmusic::e_buffer_full;
    // Every event is charged the full structured size, whether it packs two bytes or three.
    buffer->used += dmusic::structured_event_bytes;
    // The message is unpacked low byte first: 0x00403C90 gives status 90h, then 3Ch and 40h.
    const uint8_t status = uint8_t(message);
    std::deque<uint8_t>& bytes = buffer->stream.bytes;
    bytes.push_back(status);
    bytes.push_back(uint8_t(message >> 8));
    // Program change and channel pressure carry one data byte.
    const uint8_t high = status >> 4;
    if (high != 0xC && high != 0xD) bytes.push_back(uint8_t(message >> 16));
    return hresult::ok;
}

uint32_t IDMB_Flush(windows_process_t& process, uint32_t self) {
    const live_handle_t<dm_buffer_t> buffer = resolve_com<dm_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // Unplayed bytes are discarded and the whole room becomes free again.
    buffer->stream.bytes.clear();
    buffer->used = 0;
    return hresult::ok;
}

uint32_t IDMB_Release(windows_process_t& process, uint32_t self) {
    return release_plain<dm_buffer_t>(process, self);
}

// --- IDirectMusicPort and IReferenceClock ------------------------------------------------------

uint32_t IDMP_PlayBuffer(windows_process_t& process, uint32_t self, uint32_t buffer) {
    if (!resolve_com<dm_port_t>(process, self)) return hresult::invalid_arg;
    const live_handle_t<dm_buffer_t> b = resolve_com<dm_buffer_t>(process, buffer);
    if (!b) return hresult::invalid_arg;
    // Without a MIDI device the messages wait in the buffer.
    if (process.system && process.system->midi) play_midi_stream(process.system->midi->generator, b->stream);
    return hresult::ok;
}

uint32_t IDMP_GetLatencyClock(windows_process_t& process, uint32_t self, uint32_t out) {
    const live_handle_t<dm_port_t> port = resolve_com<dm_port_t>(process, self);
    if (!port) return hresult::invalid_arg;
    if (out == 0) return hresult::invalid_arg;
    // The caller gets a pin of its own, and the port's creation pin on the clock stays in place.
    addref_com_object(process, port->clock_interface);
    process.cpu->write_linear32(out, port->clock_interface);
    return hresult::ok;
}

uint32_t IDMP_Activate(windows_process_t& process, uint32_t self, uint32_t) {
    // Activate only checks the port; nothing changes for either argument.
    if (!resolve_com<dm_port_t>(process, self)) return hresult::invalid_arg;
    return hresult::ok;
}

uint32_t IDMP_Release(windows_process_t& process, uint32_t self) {
    const live_handle_t<dm_port_t> port = resolve_com<dm_port_t>(process, self);
    if (!port) return hresult::invalid_arg;
    // The callback runs when the port's last pin goes and drops the clock's creation pin. It
    // captures the clock's address by value because the port is gone by then.
    release_com_object(process, self,
                       [&process, clock = port->clock_interface] { IRC_Release(process, clock); });
    return hresult::ok;
}

uint32_t IRC_Release(windows_process_t& process, uint32_t self) {
    return release_plain<ref_clock_t>(process, self);
}

// --- The loader, its collection and instruments -----------------------------------------------

uint32_t IDML_GetObject(windows_process_t& process, uint32_t self, uint32_t desc, uint32_t, uint32_t out) {
    const live_handle_t<dm_loader_t> loader = resolve_com<dm_loader_t>(process, self);
    if (!loader) return hresult::invalid_arg;
    if (desc == 0 || out == 0) return hresult::invalid_arg;
    // DMUS_OBJECTDESC: dwSize, dwValidData, guidObject...
    const uint32_t valid = process.cpu->read_linear32(desc + 4);
    if (!(valid & dmusic::obj_object) || !(read_guid(process, desc + 8) == default_gm_collection))
        return hresult::fail;
    // Each successful GetObject makes a fresh collection; nothing is cached on the loader.
    const live_handle_t<dm_collection_t> collection = make_dm_collection(*process.handles, loader);
    if (!collection || !create_com_interface(process, out, "IDirectMusicCollection", collection.handle, 1)) {
        // A collection whose interface could not be made is closed so it does not linger
        // unreferenced.
        if (collection) process.handles->close(collection.handle);
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    return hresult::ok;
}

uint32_t IDML_Release(windows_process_t& process, uint32_t self) {
    return release_plain<dm_loader_t>(process, self);
}

uint32_t IDMC_GetInstrument(windows_process_t& process, uint32_t self, uint32_t patch, uint32_t out) {
    const live_handle_t<dm_collection_t> collection = resolve_com<dm_collection_t>(process, self);
    if (!collection) return hresult::invalid_arg;
    if (out == 0) return hresult::invalid_arg;
    // Instruments are kept one per patch, keyed by patch with the interface address as the value,
    // so a repeated request for the same patch returns the same interface.
    auto it = collection->instruments.find(patch);
    if (it == collection->instruments.end()) {
        auto instrument = std::make_unique<dm_instrument_t>(process.handles);
        instrument->collection = collection;
        instrument->patch = patch;
        // The creation pin is the collection's, dropped at its last Release.
        const uint32_t pointer = publish(process, 0, std::move(instrument), "IDirectMusicInstrument");
        if (!pointer) {
            process.cpu->write_linear32(out, 0);
            return hresult::out_of_memory;
        }
        it = collection->instruments.emplace(patch, pointer).first;
    }
    // The caller's own pin, which its Release drops.
    addref_com_object(process, it->second);
    // The same address goes out for every request of this patch, each with its own pin.
    process.cpu->write_linear32(out, it->second);
    return hresult::ok;
}

uint32_t IDMC_Release(windows_process_t& process, uint32_t self) {
    const live_handle_t<dm_collection_t> collection = resolve_com<dm_collection_t>(process, self);
    if (!collection) return hresult::invalid_arg;
    // The callback runs at the collection's last Release and captures the raw object, which it
    // only compares against the instruments' collection handles.
    release_com_object(process, self, [&process, c = collection.get()] {
        for (const auto& [patch, pointer] : c->instruments) {
            // Only an interface that still names this collection's
            // instrument: a guest that released more than it was given may
            // have freed the block.
            const live_handle_t<dm_instrument_t> instrument = resolve_com<dm_instrument_t>(process, pointer);
            if (instrument && instrument->collection.get() == c && instrument->patch == patch)
                IDMI_Release(process, pointer);
        }
        // Clearing the map keeps any address from being released a second time.
        c->instruments.clear();
    });
    return hresult::ok;
}

uint32_t IDMI_Release(windows_process_t& process, uint32_t self) {
    return release_plain<dm_instrument_t>(process, self);
}

} // namespace windows
