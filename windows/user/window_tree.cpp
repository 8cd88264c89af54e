// The window tree: sibling walks, unlinking, z-order with the topmost and
// owner rules, and the visible regions that depend on the tree.
//
// Every walk is a loop, never host recursion (a guest can nest windows deep,
// and API calls run on a cothread's small stack), and no walk takes more
// steps than the handle table has slots: a longer one has met a cycle that
// guest-rewritten links made, and stops there.
#include <atomic>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t walk_limit = handle_table_t::slot_count;

// Marking and z-order walks stamp the windows they visit with their pass
// number, so that each window is handled once per walk. Tests run machines
// on several host threads, hence the atomic.
std::atomic<uint32_t> next_pass{1};

uint32_t new_pass() {
    uint32_t pass = next_pass.fetch_add(1, std::memory_order_relaxed);
    if (pass == 0) pass = next_pass.fetch_add(1, std::memory_order_relaxed);
    return pass;
}

live_handle_t<wnd_t> window_at(const handle_table_t* table, uint32_t handle) {
    if (!handle || !table) return {};
    return live_handle_t<wnd_t>(table, handle);
}

// A top-level window whose owner is `owner`.
bool is_owned_by(const wnd_t& window, const wnd_t& owner) {
    if (window.is_child() || window.owner_handle == 0) return false;
    return window.owner->find<wnd_t>(window.owner_handle) == &owner;
}

} // namespace

uint32_t wnd_t::parent_handle() const {
    if (is_child()) return owner_handle;
    const wnd_t* desktop = owner->desktop_window.get();
    return desktop && desktop != this ? owner->desktop_window.handle : 0;
}

live_handle_t<wnd_t> wnd_t::parent() const {
    return window_at(owner, parent_handle());
}

bool wnd_t::is_desktop_child() const {
    if (!is_child()) return false;
    live_handle_t<wnd_t> p = parent();
    return p && p.get() == owner->desktop_window.get();
}

bool wnd_t::has_ancestor(uint32_t handle) const {
    const wnd_t* window = this;
    for (uint32_t steps = 0; steps < walk_limit; ++steps) {
        const uint32_t p = window->parent_handle();
        if ((p & 0xFFFF) == (handle & 0xFFFF)) return true;
        const wnd_t* next = owner->find<wnd_t>(p);
        if (!next) return false;
        window = next;
    }
    return false;
}

live_handle_t<wnd_t> wnd_t::first_sibling() const {
    live_handle_t<wnd_t> p = parent();
    if (!p) return {};
    return window_at(owner, p->first_child);
}

live_handle_t<wnd_t> wnd_t::last_sibling() const {
    live_handle_t<wnd_t> window = first_sibling();
    for (uint32_t steps = 0; window && window->next_sibling != 0 && steps < walk_limit; ++steps) {
        live_handle_t<wnd_t> next = window_at(owner, window->next_sibling);
        if (!next) return {};
        window = std::move(next);
    }
    return window;
}

live_handle_t<wnd_t> wnd_t::previous_sibling() const {
    live_handle_t<wnd_t> before;
    live_handle_t<wnd_t> window = first_sibling();
    for (uint32_t steps = 0; window && steps < walk_limit; ++steps) {
        if (window.get() == this) return before;
        live_handle_t<wnd_t> next = window_at(owner, window->next_sibling);
        before = std::move(window);
        window = std::move(next);
    }
    return {};
}

live_handle_t<wnd_t> wnd_t::last_child() const {
    live_handle_t<wnd_t> window = window_at(owner, first_child);
    for (uint32_t steps = 0; window && window->next_sibling != 0 && steps < walk_limit; ++steps) {
        live_handle_t<wnd_t> next = window_at(owner, window->next_sibling);
        if (!next) break;
        window = std::move(next);
    }
    return window;
}

void wnd_t::unlink() {
    live_handle_t<wnd_t> p = parent();
    if (!p) return;
    invalidate_visible_region(false);
    if (owner->find<wnd_t>(p->first_child) == this) {
        p->first_child = next_sibling;
        return;
    }
    if (live_handle_t<wnd_t> before = previous_sibling()) before->next_sibling = next_sibling;
}

uint32_t wnd_t::resolve_insert_after(int32_t value) const {
    live_handle_t<wnd_t> p = parent();
    if (!p) return 0;
    switch (value) {
    case hwnd_bottom: {
        live_handle_t<wnd_t> last = p->last_child();
        return last ? last.handle : 0;
    }
    case hwnd_topmost: return 0;
    case hwnd_notopmost: break;
    case hwnd_top:
        if (extended_style() & ws_ex_topmost) return 0;
        break;
    default:
        return uint32_t(value);
    }
    // Below the run of topmost windows at the top of the list.
    uint32_t last_topmost = 0;
    live_handle_t<wnd_t> window = window_at(owner, p->first_child);
    for (uint32_t steps = 0; window && steps < walk_limit; ++steps) {
        if (!(window->extended_style() & ws_ex_topmost)) break;
        last_topmost = window.handle;
        window = window_at(owner, window->next_sibling);
    }
    return last_topmost;
}

namespace {

// Is `candidate` a window in `parent`'s child list other than `window`?
bool is_other_sibling(const handle_table_t* table, const wnd_t& parent, const wnd_t& window, uint32_t candidate) {
    const wnd_t* target = table->find<wnd_t>(candidate);
    if (!target || target == &window) return false;
    const wnd_t* current = table->find<wnd_t>(parent.first_child);
    for (uint32_t steps = 0; current && steps < walk_limit; ++steps) {
        if (current == target) return true;
        current = table->find<wnd_t>(current->next_sibling);
    }
    return false;
}

// Steps 1 to 6 of a move: unlink, the topmost change, the insert-after
// window, the owner rule, and the link. Returns the window linked after (0:
// the front), or false when the window stays where it was.
bool move_window(wnd_t& w, int32_t value, uint32_t& after) {
    handle_table_t* table = w.owner;
    live_handle_t<wnd_t> p = w.parent();
    if (!p) return false;
    const bool explicit_handle =
        value != hwnd_top && value != hwnd_bottom && value != hwnd_topmost && value != hwnd_notopmost;
    // A window linked after itself would be its own next sibling, and one
    // linked after a window of another list would join that list: either
    // leaves later walks looping or losing windows.
    if (explicit_handle && !is_other_sibling(table, *p, w, uint32_t(value))) return false;
    w.unlink();
    if (!w.is_child() && value != hwnd_top && !explicit_handle) {
        const bool set = value == hwnd_topmost;
        auto change = [set](wnd_t& x) {
            const uint32_t ex = x.extended_style();
            x.set_long(window_long::extended_style, set ? ex | ws_ex_topmost : ex & ~ws_ex_topmost);
            x.invalidate_visible_region(false);
        };
        change(w);
        {
            live_handle_t<wnd_t> x = window_at(table, p->first_child);
            for (uint32_t steps = 0; x && steps < walk_limit; ++steps) {
                if (x.get() != &w && is_owned_by(*x, w)) change(*x);
                x = window_at(table, x->next_sibling);
            }
        }
    }
    uint32_t e = w.resolve_insert_after(value);
    // An owned window is never linked below its owner.
    if (!w.is_child() && w.owner_handle != 0 && e != 0) {
        uint32_t before = 0;
        live_handle_t<wnd_t> x = window_at(table, p->first_child);
        for (uint32_t steps = 0; x && steps < walk_limit; ++steps) {
            if (before == e) break;
            if ((x.handle & 0xFFFF) == (w.owner_handle & 0xFFFF)) {
                e = before;
                break;
            }
            before = x.handle;
            x = window_at(table, x->next_sibling);
        }
    }
    if (e == 0) {
        w.next_sibling = p->first_child;
        p->first_child = w.handle;
    } else if (live_handle_t<wnd_t> link = window_at(table, e); link && link.get() != &w) {
        w.next_sibling = link->next_sibling;
        link->next_sibling = w.handle;
    }
    after = e;
    return true;
}

} // namespace

void wnd_t::set_z_order(int32_t value) {
    // Each window moved here then moves the windows it owns that lie below
    // it; a stack of frames instead of recursion, and every window moves at
    // most once (owner links a guest made circular would otherwise move the
    // same windows for ever).
    struct frame_t {
        live_handle_t<wnd_t> window;
        uint32_t after;
        live_handle_t<wnd_t> cursor;
    };
    const uint32_t pass = new_pass();
    uint32_t after = 0;
    if (!move_window(*this, value, after)) return;
    marking_pass = pass;
    std::vector<frame_t> stack;
    stack.push_back({live_handle_t<wnd_t>(this), after, window_at(owner, next_sibling)});
    uint32_t steps = 0;
    while (!stack.empty()) {
        frame_t& top = stack.back();
        if (!top.cursor || top.window->is_child() || ++steps > 4 * walk_limit) {
            live_handle_t<wnd_t> done = std::move(top.window);
            stack.pop_back();
            done->invalidate_visible_region(true);
            continue;
        }
        live_handle_t<wnd_t> x = std::move(top.cursor);
        top.cursor = window_at(owner, x->next_sibling);
        if (x->marking_pass == pass || !is_owned_by(*x, *top.window)) continue;
        uint32_t moved_after = 0;
        if (!move_window(*x, int32_t(top.after), moved_after)) continue;
        x->marking_pass = pass;
        live_handle_t<wnd_t> cursor = window_at(owner, x->next_sibling);
        stack.push_back({std::move(x), moved_after, std::move(cursor)});
    }
}

// --- Visible regions --------------------------------------------------------------------------

wnd_t& wnd_t::invalidate_visible_region(bool force) {
    if (visible_region_dirty && !force) return *this;
    // One walk over the dependents, each window once. The siblings below a
    // marked window are walked only for the window the walk starts at: those
    // of every other marked window are children of a marked window, or scroll
    // bars, which have no list.
    const uint32_t pass = new_pass();
    std::vector<live_handle_t<wnd_t>> pending;
    auto visit = [&](live_handle_t<wnd_t>&& window) {
        if (!window || window->marking_pass == pass) return;
        if (window->visible_region_dirty && !force) return;
        window->marking_pass = pass;
        window->visible_region_dirty = 1;
        ++window->times_marked;
        pending.push_back(std::move(window));
    };
    visit(live_handle_t<wnd_t>(this));
    {
        live_handle_t<wnd_t> sibling = window_at(owner, next_sibling);
        for (uint32_t steps = 0; sibling && steps < walk_limit; ++steps) {
            live_handle_t<wnd_t> next = window_at(owner, sibling->next_sibling);
            if (sibling->style() & ws_clipsiblings) visit(std::move(sibling));
            sibling = std::move(next);
        }
    }
    for (uint32_t steps = 0; !pending.empty() && steps < 4 * walk_limit; ++steps) {
        live_handle_t<wnd_t> window = std::move(pending.back());
        pending.pop_back();
        live_handle_t<wnd_t> child = window_at(owner, window->first_child);
        for (uint32_t count = 0; child && count < walk_limit; ++count) {
            live_handle_t<wnd_t> next = window_at(owner, child->next_sibling);
            visit(std::move(child));
            child = std::move(next);
        }
        visit(live_handle_t<wnd_t>(window->horizontal_scroll_bar));
        visit(live_handle_t<wnd_t>(window->vertical_scroll_bar));
    }
    return *this;
}

namespace {

rect_t screen_rect(const handle_table_t* table) {
    if (const bitmap_t* screen = table->screen_bitmap.get())
        return {0, 0, int32_t(screen->width()), int32_t(screen->rows())};
    // Before the screen bitmap exists (and in rigs without one) the desktop
    // window spans the screen.
    if (const wnd_t* desktop = table->desktop_window.get()) return {0, 0, desktop->width, desktop->height};
    return {0, 0, 0, 0};
}

// The region of `w`, whose parent's region (for a child) is clean.
void compute_one(wnd_t& w, rgn_t& out) {
    out.set_empty();
    if (!(w.style() & ws_visible)) return;
    const point_t origin = w.parent_client_origin();
    const rect_t whole{origin.x + w.x, origin.y + w.y, origin.x + w.x + w.width, origin.y + w.y + w.height};
    out.set_rect(whole);
    out.intersect_rect(screen_rect(w.owner));
    if (w.is_child()) {
        live_handle_t<wnd_t> p = w.parent();
        if (!p) {
            // A child whose parent has gone shows nothing.
            out.set_empty();
            return;
        }
        out.intersect(p->cached_visible_region);
        if (!out.empty() && !w.scroll_bar_child)
            out.intersect_rect({origin.x, origin.y, origin.x + (p->client.right - p->client.left),
                                origin.y + (p->client.bottom - p->client.top)});
    }
    if (w.style() & ws_clipsiblings) {
        live_handle_t<wnd_t> sibling = w.first_sibling();
        for (uint32_t steps = 0; sibling && sibling.get() != &w && !out.empty() && steps < walk_limit; ++steps) {
            if (sibling->style() & ws_visible)
                out.subtract_rect({origin.x + sibling->x, origin.y + sibling->y,
                                   origin.x + sibling->x + sibling->width, origin.y + sibling->y + sibling->height});
            sibling = window_at(w.owner, sibling->next_sibling);
        }
    }
}

} // namespace

void wnd_t::compute_visible_region(rgn_t& out) {
    // The dirty ancestors first, from the highest down, each into its cache.
    std::vector<live_handle_t<wnd_t>> chain;
    if (is_child()) {
        live_handle_t<wnd_t> p = parent();
        for (uint32_t steps = 0; p && p->visible_region_dirty && steps < walk_limit; ++steps) {
            live_handle_t<wnd_t> next = p->is_child() ? p->parent() : live_handle_t<wnd_t>();
            chain.push_back(std::move(p));
            p = std::move(next);
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        compute_one(**it, (*it)->cached_visible_region);
        (*it)->visible_region_dirty = 0;
    }
    compute_one(*this, out);
}

const rgn_t& wnd_t::visible_region() {
    if (visible_region_dirty) {
        compute_visible_region(cached_visible_region);
        visible_region_dirty = 0;
    }
    return cached_visible_region;
}

} // namespace windows
