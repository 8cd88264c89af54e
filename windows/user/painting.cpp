// Invalidation and painting: the update region of every window and its
// erase flag, the functions that fill and empty them (InvalidateRect and
// Rgn, ValidateRect, RedrawWindow, UpdateWindow), the paint bracket
// (BeginPaint, EndPaint, GetUpdateRect) and the internal operations window
// management uses (invalidate_window, invalidate_exposed_area, erase_window,
// invalidate_and_paint).
//
// Producing WM_PAINT from a pending update region is message retrieval's
// business; here regions grow and shrink, the owner thread is woken when
// one grows, and paint messages go out directly where an API asks for
// painting now. Update regions are in client coordinates; DC clip regions
// in screen coordinates.
//
// The child walks are loops over a work list, not host recursion: API calls
// run on a cothread's small stack and a guest may nest windows deep.
#include <vector>

#include "i386/i386.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/regions.h"
#include "windows/kernel/events.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Every walk stops after as many steps as the handle table has slots, so a sibling chain that
// leads back on itself still ends.
constexpr uint32_t walk_limit = handle_table_t::slot_count;

// A next_sibling of 0, or a handle that no longer names a live window, gives an empty handle and
// ends the walk.
live_handle_t<wnd_t> next_sibling_of(const handle_table_t* table, const wnd_t& w) {
    if (!w.next_sibling) return {};
    return live_handle_t<wnd_t>(table, w.next_sibling);
}

// Window geometry is the guest's to choose: sums wrap rather than overflow.
rect_t client_area(const wnd_t& w) {
    // The origin is at 0, 0: a client of {10, 20, 110, 70} gives {0, 0, 100, 50}.
    return {0, 0, wrapping_sub(w.client.right, w.client.left), wrapping_sub(w.client.bottom, w.client.top)};
}

// For a child, x and y are in the parent's client coordinates, the space the child walks compare
// against.
rect_t window_rect(const wnd_t& w) {
    return {w.x, w.y, wrapping_add(w.x, w.width), wrapping_add(w.y, w.height)};
}

// A rectangle as a region: empty unless well ordered.
void set_ordered_rect(rgn_t& out, const rect_t& r) {
    // A zero-width or inverted rectangle such as {5, 5, 5, 9} gives an empty region.
    if (r.left < r.right && r.top < r.bottom)
        out.set_rect(r);
    else
        out.set_empty();
}

bool overlaps(const rect_t& a, const rect_t& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// this = this AND other, both treated as regions in full.
void intersect_with(rgn_t& region, const rgn_t& other) {
    if (other.empty())
        region.set_empty();
    else if (!region.empty())
        region.intersect(other);
}

void subtract_region(rgn_t& region, const rgn_t& other) {
    if (!region.empty() && !other.empty()) region.subtract_bands(region.list(), other.list());
}

// The bounds of a paint DC's clip region as the guest reads them in
// rcPaint and GetUpdateRect: client coordinates, as the program draws in
// them (screen coordinates would send a program that paints only rcPaint
// to the wrong place); all zero for an empty region.
rect_t client_bounds(const wnd_t& w, const rgn_t& clip) {
    if (clip.empty()) return {0, 0, 0, 0};
    // With the client origin at (100, 50), bounds of {110, 60, 200, 120} read {10, 10, 100, 70}.
    const point_t o = w.client_origin();
    return {wrapping_sub(clip.bounds.left, o.x), wrapping_sub(clip.bounds.top, o.y),
            wrapping_sub(clip.bounds.right, o.x), wrapping_sub(clip.bounds.bottom, o.y)};
}

bool same_thread(const wnd_t& w, const thread_t* current) {
    return current && w.thread.get() == current;
}

} // namespace

// --- Internal operations ----------------------------------------------------------------------

uint32_t invalidate_window(windows_process_t& process, const live_handle_t<wnd_t>& window,
                           const rgn_t& region, bool erase) {
    // Each item holds a window, the region to add in that window's client coordinates, and whether
    // to set its erase flag.
    struct work_t {
        live_handle_t<wnd_t> window;
        rgn_t region;
        bool erase;
    };
    std::vector<work_t> work;
    work.push_back({window, {}, erase});
    work.back().region.copy_construct(region);
    for (uint32_t steps = 0; !work.empty() && steps < walk_limit; ++steps) {
        work_t item = std::move(work.back());
        work.pop_back();
        const live_handle_t<wnd_t>& w = item.window;
        // A hidden window, or one with nothing to add, gets nothing, and neither do its children.
        if (!w || !window_shown(*w) || item.region.empty()) continue;
        const rgn_t& visible = w->visible_region();
        if (visible.empty()) continue;
        // Only the first item can carry erase; children's items are built with false.
        if (item.erase) w->erase_pending = 1;
        rgn_t& update = w->update_region;
        if (update.empty())
            update.copy_construct(item.region);
        else
            update.union_bands(update.list(), item.region.list());
        // The client clip applies to the whole accumulated region, so older pending parts outside
        // the client area are dropped too.
        update.intersect_rect(client_area(*w));
        if (update.empty()) continue;
        // The visible region is in screen coordinates, and shifting it by minus the client origin
        // puts it in client coordinates. With the origin at (100, 50), a band at x = 100 moves to
        // x = 0.
        rgn_t seen;
        seen.copy_construct(visible);
        const point_t origin = w->client_origin();
        seen.offset(wrapping_sub(0, origin.x), wrapping_sub(0, origin.y));
        intersect_with(update, seen);
        if (update.empty()) continue;

        // Every overlapping child gets the whole pending region, never the
        // erase; pushed in reverse so that the first child is done first.
        const rect_t bounds = update.bounds;
        std::vector<work_t> children;
        live_handle_t<wnd_t> c(process.handles, w->first_child);
        for (uint32_t n = 0; c && n < walk_limit && !update.empty(); ++n) {
            if (overlaps(bounds, window_rect(*c))) {
                work_t share{c, {}, false};
                share.region.copy_construct(update);
                // Moves the share into the child's client coordinates: a child at x = 30 with
                // client.left = 4 shifts it by -34.
                share.region.offset(wrapping_sub(0, wrapping_add(c->x, c->client.left)),
                                    wrapping_sub(0, wrapping_add(c->y, c->client.top)));
                children.push_back(std::move(share));
            }
            c = next_sibling_of(process.handles, *c);
        }
        // The list is last in, first out, so reversing puts the first child on top.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            work.push_back(std::move(*it));

        // With ws_clipchildren the parent keeps no update where visible children lie. The shares
        // were copied first, so the children still get those parts.
        if (w->style() & ws_clipchildren) {
            c = live_handle_t<wnd_t>(process.handles, w->first_child);
            for (uint32_t n = 0; c && n < walk_limit && !update.empty(); ++n) {
                if (c->style() & ws_visible) update.subtract_rect(window_rect(*c));
                c = next_sibling_of(process.handles, *c);
            }
        }
        // Wakes the owner thread's queue so its message retrieval can find the grown region;
        // nothing is posted here.
        if (thread_t* owner = w->thread.get(); owner && owner->queue_event && process.machine)
            set_event(*process.machine, owner->queue_event.handle);
    }
    return 1;
}

// screen_region and top-level rectangles share screen coordinates. Top-level windows take, in
// chain order, the part of the rest under their rectangle, so a later window gets only what
// earlier ones left.
void invalidate_exposed_area(windows_process_t& process, const rgn_t& screen_region, uint32_t skip) {
    if (screen_region.empty()) return;
    rgn_t rest;
    rest.copy_construct(screen_region);
    wnd_t* desktop = process.handles->desktop_window.get();
    if (!desktop) return;
    live_handle_t<wnd_t> t(process.handles, desktop->first_child);
    for (uint32_t n = 0; t && n < walk_limit && !rest.empty(); ++n) {
        // Read before t's messages go out, so the walk continues from the sibling that followed t
        // at that time.
        live_handle_t<wnd_t> next = next_sibling_of(process.handles, *t);
        const rect_t area = window_rect(*t);
        if ((t->style() & ws_visible) && (t.handle & 0xFFFF) != (skip & 0xFFFF) &&
            overlaps(rest.bounds, area)) {
            rgn_t piece;
            piece.copy_construct(rest);
            piece.intersect_rect(area);
            if (!piece.empty()) {
                rest.subtract_bands(rest.list(), piece.list());
                piece.offset(wrapping_sub(0, wrapping_add(t->x, t->client.left)),
                             wrapping_sub(0, wrapping_add(t->y, t->client.top)));
                // The piece is invalidated without the erase flag; erase_window then paints frame
                // and background at once rather than leaving them to BeginPaint.
                invalidate_window(process, t, piece, false);
                erase_window(process, t, false);
            }
        }
        t = std::move(next);
    }
    // What no top-level window covers goes to the desktop, with erase set.
    if (!rest.empty()) {
        live_handle_t<wnd_t> d(process.handles->desktop_window);
        invalidate_window(process, d, rest, true);
        erase_window(process, d, false);
    }
}

// For another thread's window nothing is painted here. That thread gets wm_syncpaint, sent and
// waited for unless no_wait asks for a notify.
void erase_window(windows_process_t& process, const live_handle_t<wnd_t>& window, bool no_wait) {
    if (!window || !window_shown(*window)) return;
    const uint32_t hwnd = window.handle;
    if (!same_thread(*window, process.current_thread.get())) {
        if (no_wait)
            SendNotifyMessageA(process, hwnd, wm_syncpaint, 0, 0);
        else
            SendMessageA(process, hwnd, wm_syncpaint, 0, 0);
        return;
    }
    // The frame comes first, with wParam 1, then the background through a DC whose clip is
    // narrowed to the pending update region in screen coordinates.
    SendMessageA(process, hwnd, wm_ncpaint, 1, 0);
    const uint32_t hdc = GetDCEx(process, hwnd, 0, dcx_usestyle);
    if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->clip_region) {
        rgn_t update;
        update.copy_construct(window->update_region);
        intersect_with(*dc->clip_region, window->client_region_to_screen(update));
    }
    // Only a non-zero WM_ERASEBKGND result clears erase_pending; a window returning 0 keeps it,
    // and BeginPaint reports it in fErase.
    if (SendMessageA(process, hwnd, wm_erasebkgnd, hdc, 0) != 0) window->erase_pending = 0;
    ReleaseDC(process, hwnd, hdc);
}

// Adds r and paints at once with a sent WM_PAINT. Unlike invalidate_window, it skips the visible
// and client clips, gives children nothing and wakes no queue.
void invalidate_and_paint(windows_process_t& process, const live_handle_t<wnd_t>& window, const rect_t& r) {
    if (!window || !window_shown(*window)) return;
    window->erase_pending = 1;
    rgn_t& update = window->update_region;
    rgn_t added;
    set_ordered_rect(added, r);
    if (update.empty())
        update.copy_construct(added);
    else if (!added.empty())
        update.union_bands(update.list(), added.list());
    SendMessageA(process, window.handle, wm_paint, 0, 0);
}

// --- Invalidation and validation --------------------------------------------------------------

uint32_t InvalidateRect(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t erase) {
    // A null window invalidates the whole client area of every shown top-level window and erases
    // each at once; rect is ignored then.
    if (window == 0) {
        wnd_t* desktop = process.handles->desktop_window.get();
        if (!desktop) return 1;
        live_handle_t<wnd_t> t(process.handles, desktop->first_child);
        for (uint32_t n = 0; t && n < walk_limit; ++n) {
            live_handle_t<wnd_t> next = next_sibling_of(process.handles, *t);
            if (window_shown(*t)) {
                rgn_t whole;
                set_ordered_rect(whole, client_area(*t));
                invalidate_window(process, t, whole, erase != 0);
                erase_window(process, t, false);
            }
            t = std::move(next);
        }
        return 1;
    }
    // A hidden or unknown window gets nothing and still reports success.
    if (!IsWindowVisible(process, window)) return 1;
    live_handle_t<wnd_t> w = process.find_window(window);
    rgn_t region;
    // The guest's rect is in client coordinates; a null rect means the whole client area.
    set_ordered_rect(region, rect ? read_guest_rect(*process.cpu, rect) : client_area(*w));
    return invalidate_window(process, w, region, erase != 0);
}

uint32_t InvalidateRgn(windows_process_t& process, uint32_t window, uint32_t region, uint32_t erase) {
    if (!IsWindowVisible(process, window)) return 1;
    // Only a GDI region handle is accepted, though a hidden window has already returned 1 before
    // this check.
    const gdirgn_t* given = process.handles->find<gdirgn_t>(region);
    if (!given) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    rgn_t copy;
    copy.copy_construct(*given);
    return invalidate_window(process, process.find_window(window), copy, erase != 0);
}

uint32_t ValidateRect(windows_process_t& process, uint32_t window, uint32_t rect) {
    if (!IsWindowVisible(process, window)) return 1;
    live_handle_t<wnd_t> w = process.find_window(window);
    // Touches only the update region; erase_pending and the children are left as they are.
    if (rect)
        w->update_region.subtract_rect(read_guest_rect(*process.cpu, rect));
    else
        w->update_region.set_empty();
    return 1;
}

// Computes what BeginPaint would paint without consuming it. A fresh DC's clip, narrowed to the
// update region, gives the result and, through client_bounds, the rectangle written.
uint32_t GetUpdateRect(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t erase) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t hdc = GetDCEx(process, window, 0, dcx_usestyle);
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc || !dc->clip_region) return 0;
    rgn_t& clip = *dc->clip_region;
    rgn_t update;
    update.copy_construct(w->update_region);
    intersect_with(clip, w->client_region_to_screen(update));
    const bool pending = !clip.empty();
    if (rect) write_guest_rect(*process.cpu, rect, client_bounds(*w, clip));
    // The erase uses the clipped DC but leaves erase_pending set.
    if (erase && pending) SendMessageA(process, window, wm_erasebkgnd, hdc, 0);
    ReleaseDC(process, window, hdc);
    return pending ? 1 : 0;
}

uint32_t RedrawWindow(windows_process_t& process, uint32_t window, uint32_t rect, uint32_t region,
                      uint32_t flags) {
    if (!IsWindowVisible(process, window)) return 1;
    struct work_t {
        uint32_t window;
        rgn_t region;
    };
    std::vector<work_t> work(1);
    work[0].window = window;
    rgn_t& first = work[0].region;
    // A region handle wins over a rect, and with neither the whole client area is used. A bad
    // region handle fails with error_invalid_parameter.
    if (region) {
        const gdirgn_t* given = process.handles->find<gdirgn_t>(region);
        if (!given) {
            process.set_last_error(error_invalid_parameter);
            return 0;
        }
        first.copy_construct(*given);
    } else if (rect) {
        set_ordered_rect(first, read_guest_rect(*process.cpu, rect));
    } else {
        live_handle_t<wnd_t> w = process.find_window(window);
        set_ordered_rect(first, client_area(*w));
    }

    // rdw_updatenow or rdw_erasenow makes the frame and erase work below happen now instead of
    // being queued.
    const bool now = (flags & (rdw_updatenow | rdw_erasenow)) != 0;
    for (uint32_t steps = 0; !work.empty() && steps < walk_limit; ++steps) {
        work_t item = std::move(work.back());
        work.pop_back();
        // A child is handled as a call of its own would handle it: an
        // invisible one ends there, its children with it.
        if (steps > 0 && !IsWindowVisible(process, item.window)) continue;
        live_handle_t<wnd_t> w = process.find_window(item.window);
        if (!w) continue;
        const uint32_t hwnd = w.handle;
        const rgn_t& r = item.region;

        // This call never sets erase_pending, even when rdw_erase is given.
        if (flags & rdw_invalidate) invalidate_window(process, w, r, false);
        if ((flags & rdw_validate) && !w->update_region.empty() && !r.empty())
            subtract_region(w->update_region, r);
        // Frame and erase requests skip child windows.
        if ((flags & (rdw_erase | rdw_frame)) && !w->is_child()) {
            // Another thread's window repaints through wm_syncpaint, sent and waited for when now
            // and sent as a notify otherwise.
            if (!same_thread(*w, process.current_thread.get())) {
                if (now)
                    SendMessageA(process, hwnd, wm_syncpaint, 0, 0);
                else
                    SendNotifyMessageA(process, hwnd, wm_syncpaint, 0, 0);
            } else {
                if (flags & rdw_frame) {
                    if (now) {
                        SendMessageA(process, hwnd, wm_ncpaint, 1, 0);
                    } else if (thread_t* owner = w->thread.get()) {
                        // Otherwise the frame message is queued on the owner thread as a sent
                        // message, and that thread's queue is woken.
                        owner->queue_sent_message(hwnd, wm_ncpaint, 1, 0, 0, 0, 0);
                        if (owner->queue_event && process.machine)
                            set_event(*process.machine, owner->queue_event.handle);
                    }
                }
                if ((flags & rdw_erase) && now) {
                    // The DC is clipped to the pending update region before the background
                    // message. That message's result is ignored here, so erase_pending stays as it
                    // was.
                    const uint32_t hdc = get_window_or_client_dc(process, hwnd);
                    if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->clip_region) {
                        rgn_t update;
                        update.copy_construct(w->update_region);
                        intersect_with(*dc->clip_region, w->client_region_to_screen(update));
                    }
                    SendMessageA(process, hwnd, wm_erasebkgnd, hdc, 0);
                    ReleaseDC(process, hwnd, hdc);
                }
            }
        }
        // A sent WM_PAINT follows whether or not a region is pending; rdw_internalpaint sends it
        // as a notify instead.
        if (flags & rdw_updatenow)
            SendMessageA(process, hwnd, wm_paint, 0, 0);
        else if (flags & rdw_internalpaint)
            SendNotifyMessageA(process, hwnd, wm_paint, 0, 0);

        // Children come only without rdw_nochildren, and only when the window clips its children
        // or rdw_allchildren is set. Each gets the same region shifted into its client
        // coordinates, with no overlap test; invisible ones are dropped when popped.
        if (!(flags & rdw_nochildren) && ((w->style() & ws_clipchildren) || (flags & rdw_allchildren))) {
            std::vector<work_t> children;
            live_handle_t<wnd_t> c(process.handles, w->first_child);
            for (uint32_t n = 0; c && n < walk_limit; ++n) {
                work_t share{c.handle, {}};
                share.region.copy_construct(r);
                if (!share.region.empty())
                    share.region.offset(wrapping_sub(0, wrapping_add(c->x, c->client.left)),
                                        wrapping_sub(0, wrapping_add(c->y, c->client.top)));
                children.push_back(std::move(share));
                c = next_sibling_of(process.handles, *c);
            }
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                work.push_back(std::move(*it));
        }
    }
    return 1;
}

uint32_t UpdateWindow(windows_process_t& process, uint32_t window) {
    // A top-level window on this thread is erased and then sent WM_PAINT; another thread's gets
    // wm_syncpaint first. A child is only sent WM_PAINT, and children follow only under
    // ws_clipchildren.
    return RedrawWindow(process, window, 0, 0, rdw_erase | rdw_updatenow);
}

// --- The paint bracket ------------------------------------------------------------------------

uint32_t BeginPaint(windows_process_t& process, uint32_t window, uint32_t paint) {
    // Returns the DC to paint with, or 0. Its clip becomes the pending update region within what
    // the DC may draw, and the update region is emptied so that area is handed out once.
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t hdc = GetDCEx(process, window, 0, dcx_usestyle);
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc || !dc->clip_region) return 0;
    rgn_t& clip = *dc->clip_region;
    rgn_t update;
    update.copy_construct(w->update_region);
    intersect_with(clip, w->client_region_to_screen(update));
    w->update_region.set_empty();

    // fErase reports erase_pending as it stands; nothing here clears it.
    const uint32_t erase = w->erase_pending ? 1 : 0;
    const rect_t bounds = client_bounds(*w, clip);
    // Only the first six dwords are filled, little-endian: hdc, fErase, then rcPaint in client
    // coordinates; the rest stays 0. For example, hdc C04h becomes the bytes 04 0C 00 00.
    uint8_t record[paintstruct_size] = {};
    const uint32_t words[6] = {hdc,
                               erase,
                               uint32_t(bounds.left),
                               uint32_t(bounds.top),
                               uint32_t(bounds.right),
                               uint32_t(bounds.bottom)};
    for (uint32_t i = 0; i < 6; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            record[4 * i + k] = uint8_t(words[i] >> (8 * k));
    process.cpu->write_linear(paint, record, paintstruct_size);

    if (w->is_child()) {
        if (live_handle_t<wnd_t> p = w->parent()) {
            if (!p->update_region.empty()) {
                // painting_parent names the parent whose WM_PAINT is running. A child's BeginPaint
                // inside that paint takes the branch below instead of sending another WM_PAINT,
                // and the old value is restored so nested paints unwind.
                if (process.user_state->painting_parent.get() != p.get()) {
                    // The parent paints first, so that it does not paint
                    // over this child later.
                    live_handle_t<wnd_t> previous = std::move(process.user_state->painting_parent);
                    process.user_state->painting_parent = p;
                    SendMessageA(process, p.handle, wm_paint, 0, 0);
                    process.user_state->painting_parent = std::move(previous);
                } else if (p->erase_pending) {
                    const uint32_t parent_dc = get_window_or_client_dc(process, p.handle);
                    if (live_handle_t<dc_t> d(process.handles, parent_dc); d && d->clip_region) {
                        d->clip_region->intersect_rect(p->client_rect_to_screen(window_rect(*w)));
                        rgn_t pending;
                        pending.copy_construct(p->update_region);
                        intersect_with(*d->clip_region, p->client_region_to_screen(pending));
                    }
                    SendMessageA(process, p.handle, wm_erasebkgnd, parent_dc, 0);
                    ReleaseDC(process, p.handle, parent_dc);
                }
            }
            // In every case, whether the parent painted or not, the child's rectangle in parent
            // client coordinates leaves the parent's update region.
            p->update_region.subtract_rect(window_rect(*w));
            SendMessageA(process, window, wm_ncpaint, 1, 0);
        }
    }
    if (erase) SendMessageA(process, window, wm_erasebkgnd, hdc, 0);
    return hdc;
}

uint32_t EndPaint(windows_process_t& process, uint32_t window, uint32_t paint) {
    // Only the window is checked. The DC released is the first dword of the guest's PAINTSTRUCT,
    // so a guest that changed it releases that one.
    if (!process.find_window(window)) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    uint8_t record[paintstruct_size] = {};
    process.cpu->read_linear(record, paint, paintstruct_size);
    const uint32_t hdc = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                         uint32_t(record[3]) << 24;
    ReleaseDC(process, window, hdc);
    return 1;
}

// --- The free forms of the machine and the host input -----------------------------------------

bool invalidate_client_area(windows_process_t& process, const live_handle_t<wnd_t>& window, bool erase) {
    // Returns false only for an empty handle, since invalidate_window always returns 1.
    if (!window) return false;
    rgn_t region;
    set_ordered_rect(region, client_area(*window));
    return invalidate_window(process, window, region, erase) != 0;
}

} // namespace windows
