// A window's built-in scroll bars: the "ScrollBar" windows USER makes for
// WS_HSCROLL and WS_VSCROLL, kept in the window's two slots, outside its
// child list.
#pragma once

#include <algorithm>
#include <cstdint>

#include "windows/core/handles.h"
#include "windows/core/win_constants/controls.h"

namespace windows {

class wnd_t;

// The first row a list shows after a WM_VSCROLL request (the scroll code in
// wParam's low word, the thumb position in its high word) from `first`, with
// `count` rows of which `per_page` fit: kept within 0 and the last full page.
inline int32_t scrolled_first_row(uint32_t wparam, int64_t first, int64_t count, int64_t per_page) {
    switch (wparam & 0xFFFF) {
    case sb_lineup: first -= 1; break;
    case sb_linedown: first += 1; break;
    case sb_pageup: first -= per_page; break;
    case sb_pagedown: first += per_page; break;
    case sb_thumbposition:
    case sb_thumbtrack: first = wparam >> 16; break;
    case sb_top: first = 0; break;
    case sb_bottom: first = count - 1; break;
    default: break;
    }
    return int32_t(std::clamp<int64_t>(first, 0, std::max<int64_t>(count - per_page, 0)));
}

// The window's built-in bar for SB_HORZ or SB_VERT, or an empty reference
// when it has none (never made, or any other bar value). A control that
// drives its window's own bar (the edit control's SBM_SETSCROLLINFO) sends
// to this window.
live_handle_t<wnd_t> built_in_scroll_bar(const wnd_t& window, uint32_t bar);

} // namespace windows
