// The answers the emulated system gives about itself: the system colours
// (which the frame, the menus and the controls paint with) and the display
// modes offered to guests.
#pragma once

#include <array>
#include <cstdint>

#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"

namespace windows {

class brush_t;
class windows_process_t;

// The 29 system colours by COLOR_* index, ARGB (alpha always FFh).
inline constexpr std::array<uint32_t, 29> system_color_table = {
    0xFFD4D0C8, 0xFF3A6EA5, 0xFF000080, 0xFF808080, 0xFFD4D0C8, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
    0xFF000000, 0xFFFFFFFF, 0xFFD4D0C8, 0xFFD4D0C8, 0xFF808080, 0xFF000080, 0xFFFFFFFF, 0xFFD4D0C8,
    0xFF808080, 0xFF808080, 0xFF000000, 0xFFD4D0C8, 0xFFFFFFFF, 0xFF000000, 0xFFD4D0C8, 0xFF000000,
    0xFFFFFFE1, 0xFFC0C0C0, 0xFF0000FF, 0xFFA6CAF0, 0xFFC0C0C0,
};

// A brush as programs hand one to USER (FillRect's brush, a class
// background): a brush handle, or (HBRUSH)(COLOR_WINDOW + 1) and the like, a
// system colour's index plus one. No handle is that small (handle values
// start at C00h), so a real brush never reads as a colour; a value that is
// neither gives no brush.
live_handle_t<brush_t> brush_or_system_colour(windows_process_t& process, uint32_t value);

} // namespace windows
