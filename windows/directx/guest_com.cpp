// The interface list, pointer lookup, identifiers in guest memory and the
// publication of a new object's first interface.
#include "windows/directx/guest_com.h"

#include "i386/i386.h"
#include "windows/core/process.h"

namespace windows {

namespace {

namespace ht = handle_type;

// The object type of each interface's pointers. Surfaces answer for their
// texture and gamma-control interfaces, sound buffers for their notify
// interface; viewports exist only as IDirect3DViewport3.
constexpr std::array<com_interface_info_t, 44> interfaces{{
    {"IDirectDraw", ht::directdraw, 1},
    {"IDirectDraw2", ht::directdraw, 2},
    {"IDirectDraw4", ht::directdraw, 4},
    {"IDirectDraw7", ht::directdraw, 7},
    {"IDirectDrawSurface", ht::dd_surface, 1},
    {"IDirectDrawSurface2", ht::dd_surface, 2},
    {"IDirectDrawSurface3", ht::dd_surface, 3},
    {"IDirectDrawSurface4", ht::dd_surface, 4},
    {"IDirectDrawSurface7", ht::dd_surface, 7},
    {"IDirectDrawGammaControl", ht::dd_surface, 1},
    {"IDirectDrawPalette", ht::dd_palette, 1},
    {"IDirectDrawClipper", ht::dd_clipper, 1},
    {"IDirect3D", ht::direct3d, 1},
    {"IDirect3D2", ht::direct3d, 2},
    {"IDirect3D3", ht::direct3d, 3},
    {"IDirect3D7", ht::direct3d, 7},
    {"IDirect3DDevice", ht::d3_device, 1},
    {"IDirect3DDevice2", ht::d3_device, 2},
    {"IDirect3DDevice3", ht::d3_device, 3},
    {"IDirect3DDevice7", ht::d3_device, 7},
    {"IDirect3DExecuteBuffer", ht::d3_execbuffer, 1},
    {"IDirect3DTexture", ht::dd_surface, 1},
    {"IDirect3DTexture2", ht::dd_surface, 2},
    {"IDirect3DViewport3", ht::d3_viewport, 3},
    {"IDirect3DMaterial", ht::d3_material, 1},
    {"IDirect3DMaterial2", ht::d3_material, 2},
    {"IDirect3DVertexBuffer7", ht::d3_vertexbuf, 7},
    {"IDirectSound", ht::directsound, 1},
    {"IDirectSoundBuffer", ht::ds_buffer, 1},
    {"IDirectSoundNotify", ht::ds_buffer, 1},
    {"IDirectMusic", ht::directmusic, 1},
    {"IDirectMusicBuffer", ht::dm_buffer, 1},
    {"IDirectMusicCollection", ht::dm_collection, 1},
    {"IDirectMusicInstrument", ht::dm_instrument, 1},
    {"IDirectMusicLoader", ht::dm_loader, 1},
    {"IDirectMusicPort", ht::dm_port, 1},
    {"IReferenceClock", ht::ref_clock, 1},
    {"IDirectInput", ht::directinput, 1},
    {"IDirectInputDevice", ht::di_device, 1},
    {"IDirectInputDevice2", ht::di_device, 2},
    {"IDirectPlay2", ht::directplay, 2},
    {"IDirectPlay3", ht::directplay, 3},
    {"IDirectPlayLobby", ht::dp_lobby, 1},
    {"IDirectPlayLobby2", ht::dp_lobby, 2},
}};

} // namespace

// Returns the table itself, which has static storage, so the reference stays valid for the whole
// run and lists the rows in the order they are declared above.
const std::array<com_interface_info_t, 44>& com_interface_list() {
    return interfaces;
}

// A linear, case-sensitive search for the exact name, with no prefix matching. For example,
// "IDirect3DTexture2" yields the row with dd_surface and version 2, and "idirectdraw" yields null.
const com_interface_info_t* find_com_interface(std::string_view name) {
    for (const com_interface_info_t& info : interfaces)
        if (name == info.name) return &info;
    return nullptr;
}

// The table may be null; publish_new_com_object checks for that before it allocates.
const handle_table_t* com_handles(const windows_process_t& process) {
    return process.handles;
}

// Each multi-byte field is assembled little-endian. For example, guest bytes 78 56 34 12 give
// data1 = 12345678h, while the eight data4 bytes are copied in memory order without reordering.
guid_t read_guid(windows_process_t& process, uint32_t address) {
    uint8_t bytes[16];
    process.cpu->read_linear(bytes, address, sizeof bytes);
    guid_t guid;
    guid.data1 =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    guid.data2 = uint16_t(bytes[4] | bytes[5] << 8);
    guid.data3 = uint16_t(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

// The byte-for-byte inverse of read_guid, so writing a guid and reading it back yields an equal
// guid.
void write_guid(windows_process_t& process, uint32_t address, const guid_t& guid) {
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(guid.data1 >> (8 * i));
    bytes[4] = uint8_t(guid.data2);
    bytes[5] = uint8_t(guid.data2 >> 8);
    bytes[6] = uint8_t(guid.data3);
    bytes[7] = uint8_t(guid.data3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.data4[i];
    process.cpu->write_linear(address, bytes, sizeof bytes);
}

// The steps run in a fixed order: check out, register the object in the handle table, create its
// interface block, and only then write *out. Every failure after the out check writes 0 to *out.
uint32_t publish_new_com_object(windows_process_t& process, uint32_t out, std::unique_ptr<comobj_t> object,
                                const char* interface_name, uint32_t version) {
    // Nothing is made for a caller that could not be told about it.
    if (out == 0) return hresult::invalid_arg;
    i386::i386_t& cpu = *process.cpu;
    // A process without a handle table is treated the same as a full table; in both cases the
    // object is destroyed when the unique_ptr goes out of scope.
    const uint32_t handle = process.handles ? process.handles->allocate(std::move(object)) : 0;
    if (!handle) {
        cpu.write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // A zero pointer means the interface block could not be created.
    const uint32_t pointer = create_com_interface(process, 0, interface_name, handle, version);
    if (!pointer) {
        // The creation pin goes again, and with it the object.
        process.handles->close(handle);
        cpu.write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // On success the handle table owns the object, and the guest gets the block's address.
    cpu.write_linear32(out, pointer);
    return hresult::ok;
}

} // namespace windows
