/*
 * Implements the element tree's shared behaviour: hit testing and sizing for every element, and
 * compositing, id and hot-key lookup, keyboard selection and pointer hover for containers. A
 * container's render lets each visible child redraw first. Only when something changed does it
 * fill its own texture with its colour and copy the children over it from the bottom up. The
 * searches walk the children from the last one down, so the topmost element wins, and a modal
 * element cuts off those below it. Size changes call back into layout, where the concrete
 * containers rebuild their child lists.
 */
#include "frontend/ui/element.h"

#include <algorithm>
#include <cstring>

// --- ui_element_t ------------------------------------------------------------------

int32_t ui_element_t::hit_test(int32_t px, int32_t py) {
    // Only a visible, enabled element with an id can be hit; a container without an id answers -1
    // here, which lets update_hover descend into it.
    if (!visible || id == no_id || disabled) return no_id;
    // The far edges are summed in 64 bits so that x + width cannot overflow; right and bottom
    // edges are exclusive, so x 10 with width 5 hits 10 to 14.
    if (px < x || int64_t(px) >= int64_t(x) + width || py < y || int64_t(py) >= int64_t(y) + height) return no_id;
    return id;
}

void ui_element_t::set_bounds(int32_t new_x, int32_t new_y, int32_t new_width, int32_t new_height) {
    x = new_x;
    y = new_y;
    set_size(new_width, new_height);
}

void ui_element_t::set_size(int32_t new_width, int32_t new_height) {
    new_width = std::max(new_width, 1);
    new_height = std::max(new_height, 1);
    // An unchanged size returns early, so a layout that sets its parts to the same size does not
    // mark them dirty again.
    if (new_width == width && new_height == height) return;
    width = new_width;
    height = new_height;
    dirty = true;
    layout();
}

ui_texture_t& ui_element_t::texture_of_size(int32_t texture_width, int32_t texture_height) {
    if (!texture) texture = std::make_unique<ui_bitmap_texture_t>();
    if (texture->width != texture_width || texture->height != texture_height) {
        texture->width = texture_width;
        texture->height = texture_height;
        texture->resize(texture_width, texture_height);
    }
    return *texture;
}

// --- ui_compositor_t: drawing ------------------------------------------------------

bool ui_compositor_t::render() {
    // A missing texture or the dirty flag forces a redraw, yet every visible child is still
    // rendered first so that each one refreshes its own texture.
    bool changed = !texture || dirty;
    for (ui_element_t* child : children)
        if (child->visible && child->render()) changed = true;
    if (!changed) return false;

    ui_texture_lock_t target(&texture_of_size(width, height), true);
    // On a failed lock dirty stays set, so the next render tries again.
    if (!target.pixels) return false;
    dirty = false;

    for (int32_t row = 0; row < height; row++)
        std::fill_n(target.row(row), width, color);

    for (ui_element_t* child : children) {
        if (!child->visible) continue;
        // The child's rectangle clipped to ours, in 64 bits so that far-away
        // positions cannot overflow.
        int64_t x0 = std::max<int64_t>(child->x, 0), y0 = std::max<int64_t>(child->y, 0);
        int64_t x1 = std::min<int64_t>(int64_t(child->x) + child->width, width);
        int64_t y1 = std::min<int64_t>(int64_t(child->y) + child->height, height);
        if (child->kind == 1) {
            for (int64_t row = y0; row < y1; row++)
                std::fill(target.row(int32_t(row)) + x0, target.row(int32_t(row)) + x1, child->color);
            continue;
        }
        if (!child->texture) child->texture = std::make_unique<ui_bitmap_texture_t>();
        // A texture smaller than the child's rectangle (a scaled text, a large
        // gradient) is clipped to its own size rather than stretched.
        x1 = std::min<int64_t>(x1, int64_t(child->x) + child->texture->width);
        y1 = std::min<int64_t>(y1, int64_t(child->y) + child->texture->height);
        if (x0 >= x1 || y0 >= y1) continue;
        ui_texture_lock_t source(child->texture.get(), false);
        if (!source.pixels) continue;
        for (int64_t row = y0; row < y1; row++) {
            const uint32_t* from = source.row(int32_t(row - child->y)) + (x0 - child->x);
            uint32_t* to = target.row(int32_t(row)) + x0;
            // Only pixels with a nonzero alpha byte are copied, and each one replaces the target
            // pixel outright; transparent pixels leave what lies below.
            for (int64_t n = 0; n < x1 - x0; n++)
                if (from[n] > 0x00FFFFFF) to[n] = from[n];
        }
    }
    return true;
}

// --- ui_compositor_t: searches -------------------------------------------------------

ui_element_t* ui_compositor_t::find_by_id(int32_t wanted) {
    // Hidden elements are searched too, and a container that is the wanted one answers with itself
    // before its children are looked at.
    if (id == wanted) return this;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ui_element_t* child = *it;
        // A container is searched whatever its modal flag; only a modal leaf that does not match
        // stops the search of the elements below it.
        if (ui_compositor_t* inner = child->as_compositor()) {
            if (ui_element_t* found = inner->find_by_id(wanted)) return found;
        } else if (child->id == wanted) {
            return child;
        } else if (child->modal) {
            return nullptr;
        }
    }
    return nullptr;
}

int32_t ui_compositor_t::id_for_hotkey(int32_t key) {
    if (hotkey == key) return id;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ui_element_t* child = *it;
        if (ui_compositor_t* inner = child->as_compositor()) {
            int32_t found = inner->id_for_hotkey(key);
            if (found != no_id) return found;
        } else if (child->hotkey == key) {
            return child->id;
        } else if (child->modal) {
            return no_id;
        }
    }
    return no_id;
}

int32_t ui_compositor_t::select_id(int32_t wanted) {
    int32_t result = no_id;
    bool blocked = false;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ui_element_t* child = *it;
        // The wanted element must be enabled, have an id and lie above any modal sibling; it may
        // be the modal element itself.
        if (child->id != no_id && !child->disabled && child->id == wanted && !blocked) {
            change_child(*child, &ui_element_t::selected, true);
            result = wanted;
        } else if (child->modal) {
            blocked = true;
        } else {
            change_child(*child, &ui_element_t::selected, false);
            if (ui_compositor_t* inner = child->as_compositor()) {
                // Below a modal child the subtree is walked with -1, which clears its selections;
                // the first id found is kept over later ones.
                int32_t inner_result = inner->select_id(blocked ? no_id : wanted);
                if (result == no_id) result = inner_result;
            }
        }
    }
    return result;
}

template <bool ui_element_t::* flag>
ui_element_t* ui_compositor_t::find_flagged() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ui_element_t* child = *it;
        // A modal child's own flag is still checked, but it blocks both its own subtree and
        // everything below it.
        if (child->id != no_id && !child->disabled && child->*flag) return child;
        if (child->modal) return nullptr;
        if (ui_compositor_t* inner = child->as_compositor())
            if (ui_element_t* found = inner->find_flagged<flag>()) return found;
    }
    return nullptr;
}

ui_element_t* ui_compositor_t::selected_element() { return find_flagged<&ui_element_t::selected>(); }

int32_t ui_compositor_t::selected_id() {
    ui_element_t* found = selected_element();
    return found ? found->id : no_id;
}

ui_element_t* ui_compositor_t::highlighted_element() { return find_flagged<&ui_element_t::highlighted>(); }

int32_t ui_compositor_t::update_hover(int32_t px, int32_t py) {
    int32_t result = no_id;
    bool blocked = false;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ui_element_t* child = *it;
        bool hit = false, hover = false;
        // Only the first hit, in top-down order and above any modal child, is kept; every other
        // child loses its highlight through the change_child below.
        if (result == no_id && !blocked) {
            result = child->hit_test(px, py);
            if (result != no_id) {
                hit = true;
                hover = child->id != no_id && !child->disabled;
            }
        }
        change_child(*child, &ui_element_t::highlighted, hover);
        // blocked is set before the descent, so a modal container that is not hit itself has its
        // subtree cleared rather than searched.
        if (child->modal) blocked = true;
        if (!hit) {
            if (ui_compositor_t* inner = child->as_compositor()) {
                // The far-away point lies outside every element, so the whole subtree loses its
                // highlights; otherwise the point is moved into the child's coordinates.
                if (result != no_id || blocked)
                    inner->update_hover(-10000, -10000);
                else
                    result = inner->update_hover(px - child->x, py - child->y);
            }
        }
    }
    return result;
}
