// DirectX's documented numbers: DirectDraw's surface description layout,
// capability, pixel-format, blit and cooperative-level flags and result
// codes; DirectSound's, DirectInput's, DirectMusic's and DirectPlay's flags,
// structure sizes and result codes. Every file that needs one of these
// numbers includes this header; none keeps a copy of its own.
#pragma once

#include <cstdint>

// The DDSURFACEDESC2 fields by offset (the first 108 bytes are the
// DDSURFACEDESC of the version-1 interfaces).
namespace windows::ddsd {
inline constexpr uint32_t size = 124;
inline constexpr uint32_t size1 = 108;
inline constexpr uint32_t dw_size = 0;
inline constexpr uint32_t flags = 4;
inline constexpr uint32_t height = 8;
inline constexpr uint32_t width = 12;
inline constexpr uint32_t pitch = 16;
inline constexpr uint32_t back_buffer_count = 20;
inline constexpr uint32_t mipmap_count = 24; // also dwRefreshRate, dwZBufferBitDepth
inline constexpr uint32_t surface = 36;
inline constexpr uint32_t pixel_format = 72; // DDPIXELFORMAT, 32 bytes
inline constexpr uint32_t pf_flags = 76;
inline constexpr uint32_t pf_bits = 84;
inline constexpr uint32_t pf_red = 88;
inline constexpr uint32_t pf_green = 92;
inline constexpr uint32_t pf_blue = 96;
inline constexpr uint32_t pf_alpha = 100;
inline constexpr uint32_t caps = 104; // four dwords

inline constexpr uint32_t f_caps = 0x1;
inline constexpr uint32_t f_height = 0x2;
inline constexpr uint32_t f_width = 0x4;
inline constexpr uint32_t f_pitch = 0x8;
inline constexpr uint32_t f_back_buffer_count = 0x20;
inline constexpr uint32_t f_pixel_format = 0x1000;
inline constexpr uint32_t f_refresh_rate = 0x40000;
} // namespace windows::ddsd

// DDSCAPS_* bits.
namespace windows::ddscaps {
inline constexpr uint32_t complex = 0x8;
inline constexpr uint32_t back_buffer = 0x4;
inline constexpr uint32_t flip = 0x10;
inline constexpr uint32_t front_buffer = 0x20;
inline constexpr uint32_t primary_surface = 0x200;
inline constexpr uint32_t texture = 0x1000;
inline constexpr uint32_t zbuffer = 0x20000;
inline constexpr uint32_t mipmap = 0x400000;
} // namespace windows::ddscaps

// DDPF_* bits of DDPIXELFORMAT.dwFlags.
namespace windows::ddpf {
inline constexpr uint32_t palette_indexed8 = 0x20;
inline constexpr uint32_t rgb = 0x40;
inline constexpr uint32_t zbuffer = 0x400;
} // namespace windows::ddpf

// DirectDraw result codes (DDERR_*) the surfaces give.
namespace windows::ddresult {
inline constexpr uint32_t cannot_attach_surface = 0x8876000A;
inline constexpr uint32_t dc_already_created = 0x8876026C;
inline constexpr uint32_t invalid_pixel_format = 0x88760091;
inline constexpr uint32_t invalid_rect = 0x88760096;
inline constexpr uint32_t no_clipper_attached = 0x887600CD;
inline constexpr uint32_t surface_busy = 0x887601CC;
inline constexpr uint32_t surface_lost = 0x887601C2;
inline constexpr uint32_t was_still_drawing = 0x8876021C;
} // namespace windows::ddresult

// Direct3D result codes (D3DERR_*).
namespace windows::d3dresult {
inline constexpr uint32_t scene_in_scene = 0x887602F8;
inline constexpr uint32_t scene_not_in_scene = 0x887602F9;
} // namespace windows::d3dresult

// The cooperative-level flags (DDSCL_*) the object and the window frame read.
namespace windows::ddscl {
inline constexpr uint32_t fullscreen = 0x1;
inline constexpr uint32_t normal = 0x8;
inline constexpr uint32_t exclusive = 0x10;
inline constexpr uint32_t fpu_setup = 0x800;
inline constexpr uint32_t fpu_preserve = 0x1000;
inline constexpr uint32_t exclusive_fullscreen = fullscreen | exclusive;
} // namespace windows::ddscl

// DirectPlay result codes.
namespace windows::dplay {
inline constexpr uint32_t err_not_lobbied = 0x8877042E;
} // namespace windows::dplay

// DDBLT_* flags of Blt.
namespace windows::ddblt {
inline constexpr uint32_t async = 0x200;
inline constexpr uint32_t color_fill = 0x400;
inline constexpr uint32_t key_src = 0x8000;
inline constexpr uint32_t rop = 0x20000;
inline constexpr uint32_t wait = 0x1000000;
inline constexpr uint32_t depth_fill = 0x2000000;
} // namespace windows::ddblt

namespace windows::dsound {
// DSBUFFERDESC.dwFlags, Lock, Play and GetStatus flags.
inline constexpr uint32_t dsbcaps_primarybuffer = 0x1;
inline constexpr uint32_t dsblock_fromwritecursor = 0x1;
inline constexpr uint32_t dsblock_entirebuffer = 0x2;
inline constexpr uint32_t dsbplay_looping = 0x1;
inline constexpr uint32_t dsbstatus_playing = 0x1;
inline constexpr uint32_t dsbstatus_looping = 0x4;
inline constexpr uint32_t dsbpn_offsetstop = 0xFFFFFFFF;

// The published limits of a secondary buffer's size and rate.
inline constexpr uint32_t dsbsize_min = 4;
inline constexpr uint32_t dsbsize_max = 0x0FFFFFFF;
inline constexpr uint32_t dsbfrequency_min = 100;
inline constexpr uint32_t dsbfrequency_max = 200000;

// Structure sizes: DSBUFFERDESC (the fields read), DSCAPS and DSBCAPS.
inline constexpr uint32_t buffer_desc_size = 20;
inline constexpr uint32_t caps_size = 96;
inline constexpr uint32_t buffer_caps_size = 20;
} // namespace windows::dsound

namespace windows::dinput {
// DIDEVICEINSTANCEA, DIDEVCAPS and one buffered record (DIDEVICEOBJECTDATA).
inline constexpr uint32_t instance_size = 580;
inline constexpr uint32_t caps_size = 44;
inline constexpr uint32_t record_size = 20;
// DIPROP_* values and the cooperative flags the devices read.
inline constexpr uint32_t prop_buffersize = 1;
inline constexpr uint32_t prop_axismode = 2;
inline constexpr uint32_t prop_range = 4;
inline constexpr uint32_t discl_exclusive = 1;
inline constexpr uint32_t discl_nonexclusive = 2;
inline constexpr uint32_t digdd_peek = 1;
// Record offsets of the fixed data formats (DIMOUSESTATE, DIJOYSTATE).
inline constexpr uint32_t mouse_button0 = 12;
inline constexpr uint32_t joystick_pov0 = 32;
inline constexpr uint32_t joystick_button0 = 48;
} // namespace windows::dinput

namespace windows::dmusic {
// DMUS_E_BUFFER_FULL: the event does not fit in the buffer's room.
inline constexpr uint32_t e_buffer_full = 0x88781136;
// DMUS_OBJ_OBJECT: guidObject is valid.
inline constexpr uint32_t obj_object = 1;
} // namespace windows::dmusic

