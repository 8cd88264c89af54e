// The DirectDraw object of an emulated process: the one display device
// ("Emulated ddraw driver"), its 17 display modes, the capabilities it
// reports, the cooperative window and level, and the surfaces made through
// it. Guests reach it through IDirectDraw, IDirectDraw2, IDirectDraw4 and
// IDirectDraw7, whose method implementations are declared in ddraw_api.h
// (directx/directdraw.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/machine.h"
#include "windows/core/win_constants/directx.h"

namespace windows {

class dd_surface_t;
class wnd_t;

// Has the screen presented again at the next retrace (null: no machine).
void mark_screen_changed(windows_t* machine);

// The display modes, in the order EnumDisplayModes reports them.
inline constexpr size_t ddraw_mode_count = 17;
const std::array<display_mode_t, ddraw_mode_count>& ddraw_display_modes();

// The DirectDraw information block in the process heap: a 68-byte header
// (0, the driver GUID, the description, the driver name) and one 108-byte
// DDSURFACEDESC per display mode.
namespace ddraw_info {
inline constexpr uint32_t driver_guid = 4;
inline constexpr uint32_t description = 20;
inline constexpr uint32_t driver_name = 36;
inline constexpr uint32_t modes = 68;
inline constexpr uint32_t mode_size = 108;
inline constexpr uint32_t size = modes + mode_size * ddraw_mode_count;
} // namespace ddraw_info

// The DDCAPS that GetCaps reports (380 bytes, the largest published form),
// and the sizes a guest's structure may have: from DirectX 1's 172 bytes.
inline constexpr uint32_t ddcaps_size = 380;
inline constexpr uint32_t ddcaps_min_size = 172;
std::array<uint8_t, ddcaps_size> ddraw_capabilities();

// A DDSURFACEDESC of a display mode, as the information block holds it.
std::array<uint8_t, ddraw_info::mode_size> ddraw_mode_record(const display_mode_t& mode);

class directdraw_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::directdraw;
    static constexpr uint8_t category_id = handle_category::com;

    explicit directdraw_t(handle_table_t* table) : comobj_t(table, type_id) {}
    ~directdraw_t() override;

    // "C04h[IDirectDraw]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The last pin went: the cooperative window forgets this object.
    void on_close() override;

    // The cooperative window and level (the previous window's reference is
    // dropped).
    void set_window(live_handle_t<wnd_t> new_window, uint32_t flags);
    // The window's DirectDraw link is cleared when it names this object.
    void unlink_window();
    // A surface made through this object enters or leaves the list (the
    // primary link and the byte count follow).
    void add_surface(const live_handle_t<dd_surface_t>& surface);
    void remove_surface(const dd_surface_t* surface);

    bool exclusive_fullscreen() const {
        return (cooperative_flags & ddscl::exclusive_fullscreen) == ddscl::exclusive_fullscreen;
    }

    live_handle_t<wnd_t> window;
    live_handle_t<dd_surface_t> primary;
    // Surfaces made through this object (back buffers of flip chains not
    // included).
    std::vector<live_handle_t<dd_surface_t>> surfaces;
    uint32_t cooperative_flags = 0;
    // The GDI screen is shown instead of the primary surface.
    uint8_t gdi_shown = 0;
    // Sum of lPitch x dwHeight over `surfaces`.
    int32_t surface_bytes = 0;
};

// A new DirectDraw object registered in the table, with its creation pin
// (empty when the table is full).
live_handle_t<directdraw_t> make_directdraw(handle_table_t& table);

// The video memory the device reports (GetAvailableVidMem, GetCaps).
inline constexpr uint32_t ddraw_video_memory = 0x2000000;

} // namespace windows
