// System metrics, the system colours and their brushes, the four
// SystemParametersInfo actions, and the display modes a guest may list and
// set. Sizes follow the current display mode, which ChangeDisplaySettings
// and DirectDraw change; the mode table is DirectDraw's, so both offer the
// same modes.
#include "windows/user/metrics.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/directx/directdraw.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// GetSystemMetrics' fixed answers by index (0 to 81); the screen-sized
// ones are filled in from the display mode.
constexpr std::array<uint8_t, 82> fixed_metrics = [] {
    // Indices not set below stay 0, and every value fits in a byte. GetSystemMetrics reads this
    // table only for indices its switch does not take.
    std::array<uint8_t, 82> m{};
    for (uint32_t i : {5, 6, 19, 75, 80, 81})
        m[i] = 1;
    for (uint32_t i : {45, 46})
        m[i] = 2;
    for (uint32_t i : {7, 8, 63})
        m[i] = 3;
    for (uint32_t i : {32, 33, 36, 37, 43, 68, 69})
        m[i] = 4;
    m[56] = 8;
    m[52] = 12;
    for (uint32_t i : {71, 72})
        m[i] = 13;
    m[53] = 15;
    for (uint32_t i : {2, 3, 9, 10, 20, 21, 49, 50, 51})
        m[i] = 16;
    for (uint32_t i : {30, 31, 54, 55})
        m[i] = 18;
    for (uint32_t i : {4, 15})
        m[i] = 19;
    for (uint32_t i : {48, 58})
        m[i] = 24;
    for (uint32_t i : {29, 35})
        m[i] = 27;
    for (uint32_t i : {11, 12, 13, 14})
        m[i] = 32;
    for (uint32_t i : {38, 39})
        m[i] = 75;
    for (uint32_t i : {28, 34})
        m[i] = 112;
    for (uint32_t i : {47, 57})
        m[i] = 160;
    return m;
}();

// DEVMODEA and DEVMODEW: the same fields, the two 32-character names twice
// as wide in the W form, so every field after the device name lies 32
// bytes further on, and every one after the form name 64.
struct devmode_layout_t {
    uint32_t size;
    // Bytes per name character, 1 or 2; in the W form each ASCII character's high byte stays 0.
    uint32_t name_units;
    uint32_t after_name;
    uint32_t after_form;
};
// Size, then the offsets past each name. 156 is two 32-byte names plus 92 other bytes, with 38 of
// them between the names. The W form's names take 64 bytes each, giving 220, and the form name
// ends at 166.
constexpr devmode_layout_t devmode_a{156, 1, 32, 102};
constexpr devmode_layout_t devmode_w{220, 2, 64, 166};

using qel::le::get32;
using qel::le::put16;
using qel::le::put32;

// The whole record for a mode: the device name, the fixed display fields
// and the mode's four values; everything else 0.
std::array<uint8_t, 220> make_devmode(const devmode_layout_t& layout, const display_mode_t& mode) {
    // Built at the W size for both forms; only layout.size bytes of it reach the guest.
    std::array<uint8_t, 220> record{};
    const char name[] = "BRANOX Display";
    // Copies every character but the terminator, which the zeroed record supplies; in the W form
    // character i lands at byte 2i.
    for (size_t i = 0; i + 1 < sizeof name; ++i)
        record[i * layout.name_units] = uint8_t(name[i]);
    uint8_t* fields = record.data() + layout.after_name;
    put16(fields + 0, 0x0320);      // dmSpecVersion
    put16(fields + 2, 0x0100);      // dmDriverVersion
    put16(fields + 4, layout.size); // dmSize
    put16(fields + 6, 0);           // dmDriverExtra
    put32(fields + 8, 0x007C0000);  // dmFields
    put16(fields + 12 + 12, 1);     // dmDefaultSource, in the printer union
    put16(fields + 28, 2);          // dmColor
    uint8_t* display = record.data() + layout.after_form;
    put16(display + 0, 96); // dmLogPixels
    // These 12 bytes, 2 to 13 past dmLogPixels, are the ones change_display_settings reads back.
    put32(display + 2, mode.bits_per_pixel);
    put32(display + 6, mode.width);
    put32(display + 10, mode.height);
    put32(display + 18, mode.refresh_rate); // after dmDisplayFlags
    return record;
}

} // namespace

uint32_t GetSystemMetrics(windows_process_t& process, uint32_t index) {
    const display_mode_t mode = process.machine ? process.machine->display_mode : display_mode_t{};
    const uint32_t w = mode.width, h = mode.height;
    // Screen-sized answers follow the current mode, which is default-constructed without a
    // machine. At 640 x 480, index 17 gives 461 and index 59 gives 652.
    switch (index) {
    case 0:
    case 16:
    case 78: return w;
    case 1:
    case 79: return h;
    case 17: return h - 19;
    case 59: return w + 12;
    case 60: return h + 12;
    case 61: return w + 8;
    case 62: return h + 8;
    default: return index < fixed_metrics.size() ? fixed_metrics[index] : 0;
    }
}

// Turns the table's ARGB into a COLORREF (0x00BBGGRR) by swapping red and blue and dropping alpha,
// so 0xFF3A6EA5 gives 0x00A56E3A. An index past the table gives 0.
uint32_t GetSysColor(windows_process_t& process, uint32_t index) {
    if (index >= system_color_table.size()) return 0;
    const uint32_t argb = system_color_table[index];
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}

// Keeps one brush per colour per process, created on the first request and cached in user_state. A
// failed request caches nothing, so the next call tries again.
uint32_t GetSysColorBrush(windows_process_t& process, uint32_t index) {
    if (index >= system_color_table.size() || !process.handles) return 0;
    live_handle_t<brush_t>& cached = process.user_state->system_colour_brushes[index];
    if (cached) return cached.handle;
    const uint32_t handle = process.handles->allocate(
        std::make_unique<brush_t>(process.handles, bs_solid, system_color_table[index] | 0xFF000000u, 0));
    if (!handle) return 0;
    cached = live_handle_t<brush_t>(process.handles, handle);
    // Only the cache keeps the brush: the guest's handle has no open count,
    // so DeleteObject on it cannot take the brush from under other callers.
    process.handles->close(handle);
    return handle;
}

// A live brush handle wins; otherwise a non-zero value is an index plus one, so 6 asks for colour
// 5. Zero, or a value past the table, gives an empty handle.
live_handle_t<brush_t> brush_or_system_colour(windows_process_t& process, uint32_t value) {
    live_handle_t<brush_t> brush(process.handles, value);
    if (!brush && value != 0)
        brush = live_handle_t<brush_t>(process.handles, GetSysColorBrush(process, value - 1));
    return brush;
}

uint32_t SystemParametersInfo(windows_process_t& process, uint32_t action, uint32_t, uint32_t data,
                              uint32_t) {
    switch (action) {
    case spi_getmouse:
        process.cpu->write_linear32(data, 6);
        process.cpu->write_linear32(data + 4, 10);
        process.cpu->write_linear32(data + 8, 1);
        return 1;
    // Setting the mouse is refused. Setting the screen saver flag reports success and changes
    // nothing, so a later get still reads 1.
    case spi_setmouse: return 0;
    case spi_getscreensaveactive: process.cpu->write_linear32(data, 1); return 1;
    case spi_setscreensaveactive: return 1;
    case spi_getworkarea: {
        // Each later source overrides the one before: no machine gives 640 x 480, and a desktop
        // window's rectangle wins over the display mode.
        rect_t area{0, 0, 640, 480};
        if (process.machine)
            area = {0, 0, int32_t(process.machine->display_mode.width),
                    int32_t(process.machine->display_mode.height)};
        if (process.machine)
            if (const wnd_t* desktop = process.machine->handles.desktop_window.get())
                area = {desktop->x, desktop->y, desktop->x + desktop->width, desktop->y + desktop->height};
        write_guest_rect(*process.cpu, data, area);
        return 1;
    }
    default:
        // Windows refuses an action it does not know; so do we, saying so
        // once per action.
        if (std::find(process.user_state->unknown_spi_actions.begin(),
                      process.user_state->unknown_spi_actions.end(),
                      action) == process.user_state->unknown_spi_actions.end()) {
            process.user_state->unknown_spi_actions.push_back(action);
            // The action is logged only at level 1 or above with an output set.
            if (process.log && process.log->level >= 1 && process.log->output) {
                qel::string_t text;
                text.appendf("Unsupported SystemParametersInfoA action %Xh\n", action);
                process.log->output(text.c_str());
            }
        }
        process.set_last_error(error_invalid_spi_value);
        return 0;
    }
}

// Returns 0 only when mode_number is past DirectDraw's table, which is how a caller counting up
// from 0 learns how many modes there are.
uint32_t enum_display_settings(windows_process_t& process, uint32_t device, uint32_t mode_number,
                               uint32_t devmode, bool wide) {
    if (device) fatal_report(process.machine, "EnumDisplaySettings called with specific display");
    display_mode_t mode;
    if (mode_number == enum_current_settings) {
        if (process.machine) mode = process.machine->display_mode;
    } else if (mode_number == enum_registry_settings) {
        if (process.machine) mode = process.machine->default_display_mode;
    } else {
        const auto& table = ddraw_display_modes();
        // Other numbers with the top bit set are refused like those past the end.
        if (int32_t(mode_number) < 0 || mode_number >= table.size()) return 0;
        mode = table[mode_number];
    }
    const devmode_layout_t& layout = wide ? devmode_w : devmode_a;
    const std::array<uint8_t, 220> record = make_devmode(layout, mode);
    // The A form copies 156 bytes and the W form 220, matching the dmSize written inside.
    process.cpu->write_linear(devmode, record.data(), layout.size);
    return 1;
}

uint32_t EnumDisplaySettingsA(windows_process_t& process, uint32_t device, uint32_t mode_number,
                              uint32_t devmode) {
    return enum_display_settings(process, device, mode_number, devmode, false);
}

uint32_t EnumDisplaySettingsW(windows_process_t& process, uint32_t device, uint32_t mode_number,
                              uint32_t devmode) {
    return enum_display_settings(process, device, mode_number, devmode, true);
}

// With cds_test every check runs, but the machine's mode is left unchanged.
uint32_t change_display_settings(windows_process_t& process, uint32_t devmode, uint32_t flags, bool wide) {
    const bool test_only = (flags & cds_test) != 0;
    // A null record asks for the default mode and always succeeds.
    if (!devmode) {
        if (!test_only && process.machine)
            process.machine->set_display_mode(process.machine->default_display_mode);
        return disp_change_successful;
    }
    const devmode_layout_t& layout = wide ? devmode_w : devmode_a;
    std::array<uint8_t, 12> wanted{};
    // Only bits per pixel, width and height are read; dmFields and the refresh rate are ignored.
    process.cpu->read_linear(wanted.data(), devmode + layout.after_form + 2, uint32_t(wanted.size()));
    const uint32_t bits = get32(&wanted[0]), width = get32(&wanted[4]), height = get32(&wanted[8]);
    // The first entry matching all three values is set; a mode missing from DirectDraw's table
    // gives disp_change_badmode.
    for (const display_mode_t& mode : ddraw_display_modes()) {
        if (mode.width != width || mode.height != height || mode.bits_per_pixel != bits) continue;
        if (!test_only && process.machine) process.machine->set_display_mode(mode);
        return disp_change_successful;
    }
    return disp_change_badmode;
}

uint32_t ChangeDisplaySettingsA(windows_process_t& process, uint32_t devmode, uint32_t flags) {
    return change_display_settings(process, devmode, flags, false);
}

uint32_t ChangeDisplaySettingsW(windows_process_t& process, uint32_t devmode, uint32_t flags) {
    return change_display_settings(process, devmode, flags, true);
}

} // namespace windows
