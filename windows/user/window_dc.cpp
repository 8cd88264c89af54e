// Window device contexts: GetDCEx (behind GetDC and GetWindowDC), ReleaseDC
// and the process's cache of reusable DCs.
//
// Every window DC draws on the one screen bitmap; what keeps windows off
// each other is the clip region set here, a snapshot of the window's
// visible region cut as the flags ask, and what makes window coordinates
// work is the origin, the screen position of the client area or of the
// whole window. A CS_OWNDC window keeps one DC of its own, a CS_CLASSDC
// class one for all its windows: their selected objects and modes survive
// from call to call. Everything else comes from the cache, reset to the
// defaults each time it is handed out or given back.
#include <memory>

#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/styles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/regions.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t walk_limit = handle_table_t::slot_count;

// A new window DC registered in the table; empty when the table is full.
live_handle_t<dc_t> new_window_dc(handle_table_t* table, uint32_t window, bool own) {
    const uint32_t handle = table->allocate(std::make_unique<dc_t>(table, window, own));
    if (!handle) return {};
    return live_handle_t<dc_t>(table, handle);
}

// The window's own or class DC, made on first use; empty for a window of
// neither kind.
live_handle_t<dc_t> own_or_class_dc(handle_table_t* table, wnd_t& w) {
    live_handle_t<handle_base_t>* slot = nullptr;
    uint32_t owner = 0;
    if (w.class_style & cs_owndc) {
        slot = &w.device_context;
        owner = w.handle;
    } else if ((w.class_style & cs_classdc) && w.window_class) {
        slot = &w.window_class->class_dc;
    }
    if (!slot) return {};
    if (!*slot) {
        live_handle_t<dc_t> made = new_window_dc(table, owner, true);
        if (!made) return {};
        slot->copy_assign(live_handle_t<handle_base_t>(table, made.handle));
        return made;
    }
    return live_handle_t<dc_t>(table, slot->handle);
}

} // namespace

uint32_t GetDCEx(windows_process_t& process, uint32_t window, uint32_t clip_region, uint32_t flags) {
    live_handle_t<wnd_t> w =
        window ? process.find_window(window) : live_handle_t<wnd_t>(process.handles->desktop_window);
    if (!w) return 0;

    live_handle_t<dc_t> dc;
    if (!(flags & dcx_cache)) dc = own_or_class_dc(process.handles, *w);
    if (!dc) {
        if (!process.user_state->dc_cache.empty()) {
            dc = std::move(process.user_state->dc_cache.back());
            process.user_state->dc_cache.pop_back();
        } else {
            dc = new_window_dc(process.handles, w.handle, false);
            if (!dc) return 0;
        }
        dc->reset_state();
    }
    if (!dc->clip_region) return 0;
    gdirgn_t& clip = *dc->clip_region;

    // A top-level window's parent is the desktop; the desktop has none and
    // clips to its own region.
    live_handle_t<wnd_t> parent = w->parent();
    const bool parent_clip = (flags & dcx_parentclip) && parent;
    clip.copy_construct(parent_clip ? parent->visible_region() : w->visible_region());

    const point_t corner = w->parent_client_origin();
    const point_t origin = w->client_origin();
    // Window geometry is the guest's to choose: sums wrap rather than overflow.
    const int32_t client_width = wrapping_sub(w->client.right, w->client.left);
    const int32_t client_height = wrapping_sub(w->client.bottom, w->client.top);
    if (!(flags & (dcx_window | dcx_parentclip)))
        clip.intersect_rect({origin.x, origin.y, wrapping_add(origin.x, client_width),
                             wrapping_add(origin.y, client_height)});

    if ((flags & (dcx_excludergn | dcx_intersectrgn)) && clip_region != 1) {
        if (gdirgn_t* given = process.handles->find<gdirgn_t>(clip_region)) {
            // The region is in client coordinates, even for a DCX_WINDOW DC.
            rgn_t moved;
            moved.copy_construct(*given);
            if (!moved.empty()) moved.offset(origin.x, origin.y);
            if (flags & dcx_intersectrgn) {
                if (moved.empty())
                    clip.set_empty();
                else
                    clip.intersect(moved);
            } else if (!clip.empty() && !moved.empty()) {
                clip.subtract_bands(clip.list(), moved.list());
            }
            // The call owns the region unless told otherwise, as the caller
            // would delete it: its pin goes.
            if (!(flags & dcx_nodeletergn) && given->pins > 0) given->unpin();
        }
    }

    // The desktop's DC is the whole screen's, over every window, whatever
    // its own WS_CLIPCHILDREN says: programs that draw on the screen (and
    // the screen reference DCs of memory and surface DCs) draw over their
    // own windows through it.
    const bool desktop = w.get() == process.handles->desktop_window.get();
    if ((flags & dcx_clipchildren) || (!desktop && (w->style() & ws_clipchildren))) {
        live_handle_t<wnd_t> c(process.handles, w->first_child);
        for (uint32_t steps = 0; c && steps < walk_limit && !clip.empty(); ++steps) {
            if (c->style() & ws_visible)
                clip.subtract_rect({wrapping_add(origin.x, c->x), wrapping_add(origin.y, c->y),
                                    wrapping_add(wrapping_add(origin.x, c->x), c->width),
                                    wrapping_add(wrapping_add(origin.y, c->y), c->height)});
            c = c->next_sibling ? live_handle_t<wnd_t>(process.handles, c->next_sibling)
                                : live_handle_t<wnd_t>();
        }
    }

    if (flags & (dcx_window | dcx_parentclip))
        dc->origin = {wrapping_add(corner.x, w->x), wrapping_add(corner.y, w->y)};
    else
        dc->origin = origin;
    return dc.handle;
}

uint32_t GetDC(windows_process_t& process, uint32_t window) {
    return get_window_or_client_dc(process, window);
}

uint32_t GetWindowDC(windows_process_t& process, uint32_t window) {
    return GetDCEx(process, window ? window : process.handles->desktop_window.handle, 0,
                   dcx_window | dcx_cache);
}

uint32_t get_window_or_client_dc(windows_process_t& process, uint32_t window) {
    if (window) return GetDCEx(process, window, 0, dcx_usestyle);
    return GetDCEx(process, process.handles->desktop_window.handle, 0, dcx_window | dcx_cache);
}

uint32_t ReleaseDC(windows_process_t& process, uint32_t, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    if (dc->is_own_dc || dc->is_memory_dc) return 1;
    // A DC released twice goes back once: pushed twice, two later GetDC
    // calls would hand the one DC to two users.
    for (const live_handle_t<dc_t>& cached : process.user_state->dc_cache)
        if (cached.get() == dc.get()) return 1;
    dc->reset_state();
    process.user_state->dc_cache.push_back(std::move(dc));
    return 1;
}

} // namespace windows
