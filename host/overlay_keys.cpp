/*
 * Keyboard helpers for the overlay: a predicate for keys that leave a pause alone, and hot-key
 * assignment for menus. assign_menu_hotkeys first reserves, from a pool of digits and A-Z, every
 * character already marked with "*_" in a label. It then walks label positions 0 to 9, and at each
 * position lets every item still without a key try its character, in menu order.
 */
#include "host/overlay_keys.h"

#include <string>
#include <vector>

#include "frontend/ui/menu.h"

bool is_resume_neutral_key(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_CAPSLOCK:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI: return true;
    default: return false;
    }
}

namespace {

// Only ASCII a-z are shifted; every other byte comes back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }

} // namespace

void assign_menu_hotkeys(ui_menu_t& menu) {
    std::string pool = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto take = [&pool](char c) {
        const size_t at = pool.find(c);
        if (at == std::string::npos) return false;
        pool.erase(at, 1);
        return true;
    };
    std::vector<ui_menu_item_t*> unmarked;
    for (const std::unique_ptr<ui_menu_item_t>& item : menu.items) {
        if (item->is_title || item->is_separator) continue;
        const std::string label(item->label.text.c_str(), item->label.text.size());
        const size_t mark = label.find("*_");
        if (mark != std::string::npos && mark + 2 < label.size())
            take(upper(label[mark + 2]));
        else
            unmarked.push_back(item.get());
    }
    // Positions run outermost, so every item tries its first character before any item tries its
    // second: "Load" then "Leave" get L and E.
    for (size_t position = 0; position < 10 && !unmarked.empty(); ++position) {
        for (auto it = unmarked.begin(); it != unmarked.end();) {
            ui_menu_item_t& item = **it;
            std::string label(item.label.text.c_str(), item.label.text.size());
            if (label.size() < position + 1) {
                it = unmarked.erase(it);
                continue;
            }
            const char c = upper(label[position]);
            if (!take(c)) {
                ++it;
                continue;
            }
            // The closing marker goes in first so that `position` still points at the character;
            // "Load" at position 0 becomes "*_L_*oad".
            label.insert(position + 1, "_*");
            label.insert(position, "*_");
            item.set_label(label.c_str());
            item.hotkey = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
            it = unmarked.erase(it);
        }
    }
}
