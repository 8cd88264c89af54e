// The per-process state of the DirectX DLLs (ddraw.dll, d3dim.dll,
// dsound.dll, dinput.dll): the blocks built once for the guest, the
// cooperative level's floating-point flags, the Direct3D render queue and
// texture handles, the DirectSound objects and the DirectInput key record.
// The process holds one (windows_process_t::directx_state); only the files
// that read or change this state include this header, so a change here
// rebuilds them and not every user of the process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"

namespace windows {

class dd_surface_t;
class directsound_t;
namespace raster {
class render_queue_t;
}

// A texture handle's hold on its surface (IDirect3DTexture GetHandle): the
// surface stays alive for the next `scenes_left` EndScene calls.
struct texture_handle_ref_t {
    uint32_t scenes_left = 0;
    live_handle_t<dd_surface_t> surface;
};

struct directx_state_t {
    // The DirectInput keyboard's view of the keys (80h: down), kept with
    // each host key event (user/host_input.cpp).
    std::array<uint8_t, 256> directinput_keys{};
    // The manual-reset event the composition sets at each vertical blank,
    // made with the process; DirectDraw's vertical-blank waits wait on it.
    uint32_t vertical_blank_event = 0;
    // A "ddraw.dll" lies in the program's folder.
    uint8_t ddraw_beside_program = 0;
    std::vector<live_handle_t<directsound_t>> directsound_objects;
    // The Direct3D render queue and its workers, once a device made them;
    // surfaces wait for them before they change or free pixels.
    std::shared_ptr<raster::render_queue_t> render_queue;
    // Guest addresses of the DirectDraw information block and the DirectSound
    // driver block (0 until built).
    uint32_t ddraw_info_block = 0;
    uint32_t dsound_driver_block = 0;
    // SetCooperativeLevel's DDSCL_FPUSETUP and DDSCL_FPUPRESERVE (0 or 1).
    uint32_t fpu_setup = 0;
    uint32_t fpu_preserve = 0;
    uint32_t d3d_driver_block = 0;
    guid_t d3d_device_guid{};
    // Scenes begun (BeginScene and the implicit scenes of Clear).
    uint32_t scene_counter = 0;
    std::vector<texture_handle_ref_t> texture_handle_refs;
    // Converted texels replaced while the workers might still read them;
    // freed when the next scene begins.
    std::vector<std::vector<uint32_t>> retired_texels;
};

} // namespace windows
