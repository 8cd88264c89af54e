// Process-wide values: guest drive roots and registry file paths, the registry
// of flat-model guest memories, and the rectangles the front end lays its pages
// out with.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "qel/vpath.h"

namespace i386 {
class i386_t;
}

// --- Guest drive roots -----------------------------------------------------------

extern const vpath_t floppy_drive_root; // "A:\"
extern const vpath_t cdrom_drive_root;  // "D:\"

// --- Guest registry files ----------------------------------------------------------

extern const vpath_t registry_file_path; // "C:\REGISTRY.REG"
// Saving writes here first; loading falls back to it when the main file cannot
// be opened.
extern const vpath_t registry_temp_path; // "C:\REGISTRY.TMP"

// --- Flat-model guest memories -------------------------------------------------------

// One flat window: the host address of guest linear address 0 and the CPU
// object that owns the window.
struct flat_registry_entry_t {
    uint8_t* window_base = nullptr;
    i386::i386_t* cpu = nullptr;
};

// Every flat window in the process. The host's access-violation filter may
// consult it from any thread, so every read and change holds
// flat_registry_mutex.
extern std::vector<flat_registry_entry_t> flat_registry;
extern std::recursive_mutex flat_registry_mutex;

// --- Front-end layout ------------------------------------------------------------------
//
// Rectangles in the front end's logical canvas of 1280 x 960 pixels. Some are
// derived from others; the helpers below spell out those rules.

struct layout_rect_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    constexpr int32_t right() const { return x + width; }
    constexpr int32_t bottom() const { return y + height; }
    constexpr bool operator==(const layout_rect_t&) const = default;
};

namespace layout_detail {

// `self` keeps its x and width and sits `gap` pixels below `above`, `height` tall.
constexpr layout_rect_t below(layout_rect_t self, const layout_rect_t& above, int32_t gap, int32_t height) {
    self.y = above.bottom() + gap;
    self.height = height;
    return self;
}

// `self` keeps its x and width and spans from `top` down to `bottom`.
constexpr layout_rect_t span(layout_rect_t self, int32_t top, int32_t bottom) {
    self.y = top;
    self.height = bottom - top;
    return self;
}

constexpr layout_rect_t grow(const layout_rect_t& r, int32_t by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

} // namespace layout_detail

// Constants.
inline constexpr layout_rect_t layout_icon_ring{352, 288, 576, 512};
inline constexpr layout_rect_t layout_game_icon{308, 290, 256, 256};
inline constexpr layout_rect_t layout_left_arrow{256, 240, 50, 50};
inline constexpr layout_rect_t layout_right_arrow{566, 240, 50, 50};
inline constexpr layout_rect_t layout_launch_button{644, 240, 360, 64};
inline constexpr layout_rect_t layout_status_tab{240, 600, 260, 68};
inline constexpr layout_rect_t layout_manage_tab{500, 600, 260, 68};
inline constexpr layout_rect_t layout_dialog_text{240, 680, 780, 100};
inline constexpr layout_rect_t layout_add_games_button{266, 332, 360, 64};
inline constexpr layout_rect_t layout_set_install_button{634, 332, 360, 64};
inline constexpr layout_rect_t layout_manage_title{240, 240, 780, 68};

// Derived, in the order they depend on each other.
inline constexpr layout_rect_t layout_games_panel =
    layout_detail::span({450, 0, 360, 0}, layout_icon_ring.y + 120, 716);
inline constexpr layout_rect_t layout_games_panel_three =
    layout_detail::span({240, 0, 780, 0}, layout_icon_ring.y + 240, 716);
inline constexpr layout_rect_t layout_games_panel_copy = layout_games_panel;
inline constexpr layout_rect_t layout_title{layout_left_arrow.right() - 25, 240,
                                            layout_right_arrow.x + 25 - (layout_left_arrow.right() - 25), 50};
inline constexpr layout_rect_t layout_icon_frame = layout_detail::grow(layout_game_icon, 70);
inline constexpr layout_rect_t layout_return_button =
    layout_detail::below({644, 0, 360, 0}, layout_launch_button, 8, 64);
inline constexpr layout_rect_t layout_info_upper =
    layout_detail::span({644, 0, 401, 0}, layout_return_button.bottom() + 8,
                        layout_game_icon.y + layout_game_icon.height * 4 / 5);
inline constexpr layout_rect_t layout_info_lower =
    layout_detail::span({644, 0, 376, 0}, layout_game_icon.y + layout_game_icon.height * 4 / 5, 600);
inline constexpr layout_rect_t layout_tab_page =
    layout_detail::span({240, 0, 780, 0}, layout_status_tab.bottom(), 924);
inline constexpr layout_rect_t layout_verify_button =
    layout_detail::below({266, 0, 360, 0}, layout_manage_tab, 24, 64);
inline constexpr layout_rect_t layout_uninstall_button =
    layout_detail::below({266, 0, 360, 0}, layout_verify_button, 8, 64);
inline constexpr layout_rect_t layout_view_install_button =
    layout_detail::below({634, 0, 360, 0}, layout_manage_tab, 24, 64);
inline constexpr layout_rect_t layout_view_data_button =
    layout_detail::below({634, 0, 360, 0}, layout_view_install_button, 8, 64);
inline constexpr layout_rect_t layout_view_screenshots_button =
    layout_detail::below({634, 0, 360, 0}, layout_view_data_button, 8, 64);
inline constexpr layout_rect_t layout_dialog_icon =
    layout_detail::span({566, 0, 128, 0}, layout_dialog_text.y - 144, layout_dialog_text.y - 16);
inline constexpr layout_rect_t layout_ok_button{514, layout_dialog_icon.y, 232, 64};
inline constexpr layout_rect_t layout_dialog_message{240, 232, 780, layout_dialog_icon.y - 264};
inline constexpr layout_rect_t layout_reverify_button =
    layout_detail::below({266, 0, 360, 0}, layout_add_games_button, 8, 64);
inline constexpr layout_rect_t layout_refresh_button =
    layout_detail::below({634, 0, 360, 0}, layout_set_install_button, 8, 64);
inline constexpr layout_rect_t layout_manage_panel =
    layout_detail::span({240, 0, 780, 0}, layout_manage_title.bottom(), layout_refresh_button.bottom() + 24);
inline constexpr int32_t layout_options_row_y = layout_manage_panel.bottom() + 48;
inline constexpr layout_rect_t layout_fullscreen_button{563, layout_options_row_y, 360, 64};
inline constexpr layout_rect_t layout_smaller_button{491, layout_options_row_y, 64, 64};
inline constexpr layout_rect_t layout_larger_button{931, layout_options_row_y, 64, 64};
inline constexpr layout_rect_t layout_options_panel =
    layout_detail::span({240, 0, 780, 0}, layout_options_row_y - 24, layout_fullscreen_button.bottom() + 24);
inline constexpr layout_rect_t layout_options_label{
    240, layout_options_panel.y, layout_smaller_button.x - 264, layout_options_panel.height};
