// The DirectDraw object: creation, the information block with the display
// modes, capabilities, cooperative levels, display modes and vertical blanks.
#include "windows/directx/directdraw.h"
#include "windows/core/win_constants/kernel.h"

#include <algorithm>
#include <cstring>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The order here is the order EnumDisplayModes reports and the order of records in the information
// block, and GetDisplayMode uses a mode's position as its record index. All modes are 60 Hz, and
// both 320-wide modes exist only at 8 bits.
constexpr std::array<display_mode_t, ddraw_mode_count> display_modes{{
    {320, 200, 8, 60},
    {320, 240, 8, 60},
    {400, 300, 32, 60},
    {400, 300, 16, 60},
    {400, 300, 8, 60},
    {512, 384, 32, 60},
    {512, 384, 16, 60},
    {512, 384, 8, 60},
    {640, 480, 32, 60},
    {640, 480, 16, 60},
    {640, 480, 8, 60},
    {800, 600, 32, 60},
    {800, 600, 16, 60},
    {800, 600, 8, 60},
    {1024, 768, 32, 60},
    {1024, 768, 16, 60},
    {1024, 768, 8, 60},
}};

using qel::le::put32;

// The table's mode of that width, height and depth (any refresh rate), or null.
const display_mode_t* find_mode(uint32_t width, uint32_t height, uint32_t bits) {
    // The refresh rate is not compared. For example, 640 × 480 × 16 returns that entry, while 320
    // × 200 × 16 returns null, which SetDisplayMode turns into an unsupported-mode result.
    for (const display_mode_t& mode : display_modes)
        if (mode.width == width && mode.height == height && mode.bits_per_pixel == bits) return &mode;
    return nullptr;
}

// Puts the cooperative window over the whole display, shown
// (SWP_NOZORDER | SWP_SHOWWINDOW). A window already there keeps its place.
void cover_display(windows_process_t& process, wnd_t& window, uint32_t width, uint32_t height) {
    // A window already at the origin, already the display's size and already shown makes no
    // SetWindowPos call; a hidden window at that place is still moved and shown.
    const bool placed =
        window.x == 0 && window.y == 0 && window.width == int32_t(width) && window.height == int32_t(height);
    if (placed && window_shown(window)) return;
    SetWindowPos(process, window.handle, 0, 0, 0, int32_t(width), int32_t(height), 0x44);
}

} // namespace

// A null machine is ignored. Both the screen bitmap's modified flag and the machine's
// directdraw_dirty flag are set.
void mark_screen_changed(windows_t* machine) {
    if (!machine) return;
    if (bitmap_t* screen = machine->handles.screen_bitmap.get()) screen->modified = 1;
    machine->directdraw_dirty = 1;
}

const std::array<display_mode_t, ddraw_mode_count>& ddraw_display_modes() {
    return display_modes;
}

// A DDSURFACEDESC for one mode, with dwSize equal to mode_size.
std::array<uint8_t, ddraw_info::mode_size> ddraw_mode_record(const display_mode_t& mode) {
    std::array<uint8_t, ddraw_info::mode_size> r{};
    uint8_t* p = r.data();
    const uint32_t bits = mode.bits_per_pixel;
    put32(p + 0, ddraw_info::mode_size);
    // Caps, height, width, pitch, back-buffer count, pixel format, refresh rate.
    put32(p + 4, 0x4102F);
    put32(p + 8, mode.height);
    put32(p + 12, mode.width);
    // The pitch has no padding: 640 × 16 / 8 gives 1280 bytes, and 400 × 32 / 8 gives 1600.
    put32(p + 16, mode.width * bits / 8);
    put32(p + 20, 1);
    put32(p + 24, mode.refresh_rate);
    // DDPIXELFORMAT at 72: palette-indexed 8 bits, else RGB with its masks.
    put32(p + 72, 32);
    put32(p + 76, bits == 8 ? 0x20 : 0x40);
    put32(p + 84, bits);
    // At 8 bits no colour masks are written, so they stay 0 from the zeroed array.
    if (bits == 16) {
        put32(p + 88, 0xF800);
        put32(p + 92, 0x7E0);
        put32(p + 96, 0x1F);
    } else if (bits == 32) {
        put32(p + 88, 0xFF0000);
        put32(p + 92, 0xFF00);
        put32(p + 96, 0xFF);
    }
    // ddsCaps: visible, video memory, primary, and a palette at 8 bits or a
    // 3D device otherwise.
    put32(p + 104, bits == 8 ? 0xC300 : 0xE200);
    return r;
}

// The full-size record; IDD_GetCaps overwrites dwSize with the guest's own size before copying.
// The free memory reported here is a fixed figure, unlike GetAvailableVidMem, which derives it
// from the surfaces made.
std::array<uint8_t, ddcaps_size> ddraw_capabilities() {
    std::array<uint8_t, ddcaps_size> caps{};
    uint8_t* p = caps.data();
    put32(p + 0, ddcaps_size);
    put32(p + 4, 0x940804C1); // dwCaps
    put32(p + 8, 0x20C80001); // dwCaps2
    put32(p + 56, 0x400);     // dwZBufferBitDepths: DDBD_16
    put32(p + 60, ddraw_video_memory);
    put32(p + 64, 0x1CCCCCC); // dwVidMemFree
    // Six dwords, at 136 to 156 inclusive.
    for (uint32_t offset = 136; offset <= 156; offset += 4)
        put32(p + offset, 1000); // the overlay, live-video and codec stretch limits
    put32(p + 172, 0x940804C1);  // dwSVBCaps
    put32(p + 260, 0x940804C1);  // dwSSBCaps
    return caps;
}

// --- The object ------------------------------------------------------------------------------

directdraw_t::~directdraw_t() = default;

void directdraw_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectDraw]", value);
}

// Only the window's link to this object is dropped; the object's own window handle stays until the
// final Release clears it.
void directdraw_t::on_close() {
    unlink_window();
}

// Stores only this side of the link: callers set the window's directdraw field themselves.
void directdraw_t::set_window(live_handle_t<wnd_t> new_window, uint32_t flags) {
    window = std::move(new_window);
    cooperative_flags = flags;
}

// The window's link is reset only while it still names this object, so a window since claimed by
// another DirectDraw object keeps its link.
void directdraw_t::unlink_window() {
    if (wnd_t* w = window.get(); w && w->directdraw.base() == this) w->directdraw.reset();
}

// A null handle is ignored. A surface with the primary capability replaces any earlier primary.
// The byte count grows by pitch × height, for example 1280 × 480 = 614400 for a 640 × 480 × 16
// surface.
void directdraw_t::add_surface(const live_handle_t<dd_surface_t>& surface) {
    if (!surface) return;
    surfaces.push_back(surface);
    if (surface->caps() & ddscaps::primary_surface) primary = surface;
    surface_bytes += int32_t(surface->pitch() * surface->height());
}

// The primary link is cleared even for a surface that is not in the list. The bytes are subtracted
// only when the surface is found, using its pitch and height as they are now.
void directdraw_t::remove_surface(const dd_surface_t* surface) {
    if (primary.base() == surface) primary.reset();
    const auto found =
        std::find_if(surfaces.begin(), surfaces.end(),
                     [surface](const live_handle_t<dd_surface_t>& s) { return s.base() == surface; });
    if (found == surfaces.end()) return;
    surface_bytes -= int32_t(surface->pitch() * surface->height());
    surfaces.erase(found);
}

// --- Creation and the information block ----------------------------------------------------

live_handle_t<directdraw_t> make_directdraw(handle_table_t& table) {
    // Allocates the object in the given table and returns a live handle to it.
    return live_handle_t<directdraw_t>(&table, table.allocate(std::make_unique<directdraw_t>(&table)));
}

// The GUID and outer arguments are ignored; the object is always published as IDirectDraw version
// 1.
uint32_t DirectDrawCreate(windows_process_t& process, uint32_t, uint32_t out, uint32_t) {
    return publish_new_com_object(process, out, std::make_unique<directdraw_t>(process.handles),
                                  "IDirectDraw", 1);
}

uint32_t DirectDrawCreateEx(windows_process_t& process, uint32_t, uint32_t out, uint32_t iid_address,
                            uint32_t) {
    // A null IID pointer returns invalid_arg before any guest memory is read.
    if (iid_address == 0) return hresult::invalid_arg;
    struct choice_t {
        const guid_t* iid;
        const char* name;
        uint32_t version;
    };
    static constexpr choice_t choices[] = {{&iid::direct_draw7, "IDirectDraw7", 7},
                                           {&iid::direct_draw4, "IDirectDraw4", 4},
                                           {&iid::direct_draw2, "IDirectDraw2", 2},
                                           {&iid::direct_draw, "IDirectDraw", 1}};
    const guid_t iid = read_guid(process, iid_address);
    for (const choice_t& choice : choices)
        if (iid == *choice.iid)
            return publish_new_com_object(process, out, std::make_unique<directdraw_t>(process.handles),
                                          choice.name, choice.version);
    // Any IID outside the four listed is fatal; no error code reaches the guest.
    fatal_report(process.machine, "DirectDrawCreateEx called with unknown IID %s",
                 guid_to_string(iid).c_str());
}

// Built once per process and cached. Unlike the Direct3D driver block, a failed allocation is not
// fatal here: 0 is returned and callers answer out_of_memory.
uint32_t build_ddraw_info_block(windows_process_t& process) {
    if (process.directx_state->ddraw_info_block) return process.directx_state->ddraw_info_block;
    const uint32_t block = process.process_heap ? process.process_heap->alloc_held(ddraw_info::size) : 0;
    if (!block) return 0;
    std::vector<uint8_t> bytes(ddraw_info::size, 0);
    // These copies include the terminator: 14 characters plus NUL make 15 bytes, and 21 plus NUL
    // make 22.
    std::memcpy(bytes.data() + ddraw_info::description, "Emulated ddraw", 15);
    std::memcpy(bytes.data() + ddraw_info::driver_name, "Emulated ddraw driver", 22);
    for (size_t i = 0; i < ddraw_mode_count; ++i) {
        const auto record = ddraw_mode_record(display_modes[i]);
        std::memcpy(bytes.data() + ddraw_info::modes + ddraw_info::mode_size * i, record.data(),
                    record.size());
    }
    process.cpu->write_linear(block, bytes.data(), ddraw_info::size);
    // The GUID is written straight into guest memory after the block copy, so it lands over the
    // zeros the copy left at driver_guid.
    write_guid(process, block + ddraw_info::driver_guid, emulated_device_guid(0x01));
    process.directx_state->ddraw_info_block = block;
    return block;
}

// --- IDirectDraw ------------------------------------------------------------------------------

uint32_t IDD_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    // Both pointers are checked only after the object resolves, so a bad object wins over a bad
    // argument.
    if (out == 0 || riid == 0) return hresult::invalid_arg;
    const guid_t iid = read_guid(process, riid);
    // Further DirectDraw interfaces name this object through alias handles.
    struct alias_t {
        const guid_t* iid;
        const char* name;
        uint32_t version;
    };
    static constexpr alias_t aliases[] = {{&iid::direct_draw2, "IDirectDraw2", 2},
                                          {&iid::direct_draw4, "IDirectDraw4", 4}};
    // IDirectDraw2 and IDirectDraw4 are answered with alias handles to this same object. The
    // pointer is written even when it is 0, and 0 is reported as out_of_memory. Any IID neither
    // listed here nor in the Direct3D list, IDirectDraw and IDirectDraw7 included, ends in the
    // fatal report below.
    for (const alias_t& alias : aliases) {
        if (!(iid == *alias.iid)) continue;
        const uint32_t pointer = query_com_interface(process, 0, alias.name, dd.handle, alias.version);
        process.cpu->write_linear32(out, pointer);
        return pointer ? hresult::ok : hresult::out_of_memory;
    }
    // Direct3D is an object of its own, with no link back to this one.
    static constexpr alias_t direct3d[] = {{&iid::direct3d7, "IDirect3D7", 7},
                                           {&iid::direct3d3, "IDirect3D3", 3},
                                           {&iid::direct3d2, "IDirect3D2", 2},
                                           {&iid::direct3d, "IDirect3D", 1}};
    // Each request makes a new Direct3D object, whose version comes from the interface asked for.
    for (const alias_t& d3d : direct3d)
        if (iid == *d3d.iid)
            return publish_new_com_object(process, out, make_direct3d(process, d3d.version), d3d.name,
                                          d3d.version);
    fatal_report(process.machine, "Unsupported interface %s in IDirectDraw::QueryInterface",
                 guid_to_string(iid).c_str());
}

uint32_t IDD_Release(windows_process_t& process, uint32_t self) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    // The callback runs only on the last pin. The captured handle keeps the object alive inside
    // it.
    release_com_object(process, self, [dd] {
        // The last pin: the window forgets the object and the object the window.
        dd->unlink_window();
        dd->window.reset();
        dd->cooperative_flags = 0;
    });
    return hresult::ok;
}

// The flags and surface-description arguments are not read: every table mode is offered, in table
// order. Each callback receives the address of its record inside the information block.
uint32_t IDD_EnumDisplayModes(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t context,
                              uint32_t callback) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (callback == 0) return hresult::invalid_arg;
    const uint32_t block = build_ddraw_info_block(process);
    if (!block) return hresult::out_of_memory;
    for (uint32_t i = 0; i < ddraw_mode_count; ++i) {
        const uint32_t args[2] = {block + ddraw_info::modes + ddraw_info::mode_size * i, context};
        // DDENUMRET_CANCEL (0) ends the enumeration.
        if (call_guest32(process, callback, args, 2) == 0) break;
    }
    return hresult::ok;
}

// No surface memory moves: only the flag and the screen's changed marks are set.
uint32_t IDD_FlipToGDISurface(windows_process_t& process, uint32_t self) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    dd->gdi_shown = 1;
    mark_screen_changed(process.machine);
    return hresult::ok;
}

uint32_t IDD_GetCaps(windows_process_t& process, uint32_t self, uint32_t driver_caps, uint32_t hel_caps) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    std::array<uint8_t, ddcaps_size> caps = ddraw_capabilities();
    // Either pointer may be null and is then skipped; both receive the same capabilities.
    for (const uint32_t target : {driver_caps, hel_caps}) {
        if (target == 0) continue;
        // The guest's dwSize says which DirectX version's DDCAPS it holds.
        const uint32_t size = process.cpu->read_linear32(target);
        if (size < ddcaps_min_size || size > ddcaps_size)
            fatal_report(process.machine, "Invalid size of DDCAPS");
        // Exactly `size` bytes are written, with dwSize set to the guest's size, so a smaller,
        // older DDCAPS gets only the leading part of the record.
        put32(caps.data(), size);
        process.cpu->write_linear(target, caps.data(), size);
    }
    return hresult::ok;
}

uint32_t IDD_GetDisplayMode(windows_process_t& process, uint32_t self, uint32_t description) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (description == 0) return hresult::invalid_arg;
    const uint32_t block = build_ddraw_info_block(process);
    if (!block) return hresult::out_of_memory;
    // A mode outside the table (the machine's start-up mode may be one)
    // reports the first record.
    size_t index = 0;
    // For example, a machine mode equal to the 800 × 600 × 16 entry at 60 Hz sits at index 12, so
    // the record is read from modes + 12 × mode_size.
    if (process.machine) {
        const auto found =
            std::find(display_modes.begin(), display_modes.end(), process.machine->display_mode);
        if (found != display_modes.end()) index = size_t(found - display_modes.begin());
    }
    uint8_t record[ddraw_info::mode_size];
    // The record is copied from the guest-side block rather than rebuilt, so it matches what
    // EnumDisplayModes handed out.
    process.cpu->read_linear(record, block + ddraw_info::modes + ddraw_info::mode_size * uint32_t(index),
                             sizeof record);
    process.cpu->write_linear(description, record, sizeof record);
    return hresult::ok;
}

uint32_t IDD_GetMonitorFrequency(windows_process_t& process, uint32_t self, uint32_t frequency) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (frequency == 0) return hresult::invalid_arg;
    // Without a machine, 60 is reported.
    process.cpu->write_linear32(frequency, process.machine ? process.machine->display_mode.refresh_rate : 60);
    return hresult::ok;
}

uint32_t IDD_GetVerticalBlankStatus(windows_process_t& process, uint32_t self, uint32_t in_blank) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (in_blank == 0) return hresult::invalid_arg;
    process.cpu->write_linear32(in_blank, process.machine && process.machine->in_retrace ? 1 : 0);
    return hresult::ok;
}

uint32_t IDD_RestoreDisplayMode(windows_process_t& process, uint32_t self) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    // The mode stays as it is: games restore it on their way out, when the
    // machine is about to show the desktop anyway.
    return dd ? hresult::ok : hresult::dd_invalid_object;
}

uint32_t IDD_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t window_handle,
                                 uint32_t flags) {
    // The window is resolved first, so a bad window returns dd_invalid_object even when the object
    // itself is valid.
    live_handle_t<wnd_t> window(process.handles, window_handle);
    if (!window) return hresult::dd_invalid_object;
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    // The mask has both the exclusive and the fullscreen bits; exactly one of them set is refused.
    const uint32_t level = flags & ddscl::exclusive_fullscreen;
    // Fullscreen without exclusive (or the reverse) is no level the device has.
    if (level != 0 && level != ddscl::exclusive_fullscreen) return hresult::dd_invalid_object;
    const bool fullscreen = level == ddscl::exclusive_fullscreen;
    if (fullscreen && process.machine && window_shown(*window))
        cover_display(process, *window, process.machine->display_mode.width,
                      process.machine->display_mode.height);
    // Both FPU flags are overwritten on every call, so a later call without them clears them;
    // d3d_fpu_setup reads fpu_preserve.
    process.directx_state->fpu_setup = (flags & ddscl::fpu_setup) ? 1 : 0;
    process.directx_state->fpu_preserve = (flags & ddscl::fpu_preserve) ? 1 : 0;
    // Computed before set_window replaces the stored flags, which exclusive_fullscreen reads.
    const bool left_fullscreen = dd->exclusive_fullscreen() && !fullscreen;
    // A window linked to another object before keeps no stale link there.
    if (dd->window.base() != window.base()) dd->unlink_window();
    dd->set_window(window, flags);
    dd->gdi_shown = fullscreen ? 0 : 1;
    window->directdraw = dd;
    // Child windows and windows without a thread are never activated.
    if (fullscreen && process.machine && window->thread && !window->is_child()) {
        // An exclusive window is the one the player sees: it is activated
        // as a click would, unless it already is the foreground's.
        const thread_t* foreground = process.machine->foreground_thread.get();
        if (!foreground || foreground->active_window.get() != window.get())
            activate_window(process, window, true);
    }
    // The screen showed the primary surface, not the windows.
    if (left_fullscreen && process.machine) InvalidateRect(process, 0, 0, 1);
    if (left_fullscreen && dd->primary) {
        // Leaving exclusive mode takes the primary's memory, as on a real
        // mode switch; the workers finish with it first.
        wait_for_render_workers(process);
        if (dd_surface_t* primary = dd->primary.get()) {
            primary->pixels.resize(0, true);
            if (dd_surface_t* back = primary->back_buffer.surface.get()) release_surface_memory(*back);
            if (dd_surface_t* z = primary->zbuffer.surface.get()) release_surface_memory(*z);
        }
    }
    mark_screen_changed(process.machine);
    return hresult::ok;
}

// The refresh rate and flags of later interfaces are not taken here; only width, height and depth
// select the mode.
uint32_t IDD_SetDisplayMode(windows_process_t& process, uint32_t self, uint32_t width, uint32_t height,
                            uint32_t bits) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (!dd->exclusive_fullscreen()) return hresult::dd_no_exclusive_mode;
    const display_mode_t* mode = find_mode(width, height, bits);
    if (!mode) return hresult::dd_unsupported_mode;
    if (process.machine) process.machine->set_display_mode(*mode);
    // The cooperative window is resized to the new mode's dimensions.
    if (wnd_t* window = dd->window.get()) cover_display(process, *window, mode->width, mode->height);
    return hresult::ok;
}

uint32_t IDD_WaitForVerticalBlank(windows_process_t& process, uint32_t self, uint32_t, uint32_t) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    // The machine sets the event at every retrace start; the thread waits
    // for it, then takes it down for the next wait.
    if (process.directx_state->vertical_blank_event) {
        // Without an event the call returns at once; the flags and the handle argument are not
        // read.
        WaitForSingleObject(process, process.directx_state->vertical_blank_event, infinite);
        ResetEvent(process, process.directx_state->vertical_blank_event);
    }
    return hresult::ok;
}

uint32_t IDD2_GetAvailableVidMem(windows_process_t& process, uint32_t self, uint32_t, uint32_t total,
                                 uint32_t free) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (total) process.cpu->write_linear32(total, ddraw_video_memory);
    if (free) {
        // Used memory is clamped to 0..total, so free never goes negative or beyond total. For
        // example, 614400 surface bytes leave total − 614400 free.
        const uint32_t used = uint32_t(std::clamp<int64_t>(dd->surface_bytes, 0, ddraw_video_memory));
        process.cpu->write_linear32(free, ddraw_video_memory - used);
    }
    return hresult::ok;
}

} // namespace windows
