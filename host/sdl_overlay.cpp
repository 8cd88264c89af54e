// The overlay over the game picture: the stack of message boxes, the stack
// of menus and the three message lines; which of them is drawn, where the
// pointer and the keys go, and drawing them on the window's renderer.
//
// UI thread only. Other threads queue their boxes (message_box) and the
// message-box event brings them here.
#include <algorithm>
#include <cstdio>

#include "host/host_commands.h"
#include "host/overlay_keys.h"
#include "host/presentation.h"
#include "host/sdl_host.h"
#include "host/ui_texture_sdl.h"
#include "host/volume.h"
#include "machine/system.h"

namespace {

// Button i of a message box has the id first_button + i; the key and pointer handlers below turn
// ids back into button indices by subtracting this.
constexpr int32_t first_button = ui_messagebox_t::first_button_id;

// Buttons shown from the first on: a box counts its buttons this way.
int visible_buttons(const ui_messagebox_t& box) {
    // Counting stops at the first hidden button, so buttons shown, hidden, shown count as 1, and
    // no count exceeds 3.
    int n = 0;
    while (n < 3 && box.buttons[n].visible) ++n;
    return n;
}

void release_textures(ui_element_t& element) {
    // Dropping the texture and marking the element dirty makes draw_overlay_element build a new
    // texture and render into it on the next draw.
    element.texture.reset();
    element.dirty = true;
    // Compositors are walked recursively so every nested child loses its texture too.
    if (ui_compositor_t* inner = element.as_compositor())
        for (ui_element_t* child : inner->children) release_textures(*child);
}

} // namespace

ui_compositor_t* os_interface_sdl_base_t::interactive_element() {
    // A message box takes the input before any menu, and a menu before the overlay root itself.
    if (!box_stack.empty()) return box_stack.back().box.get();
    if (!menu_stack.empty()) return menu_stack.back().menu;
    return &overlay_root;
}

void os_interface_sdl_base_t::update_overlay(int32_t select) {
    overlay_root.dirty = true;
    // The child list is rebuilt from scratch on every call and holds non-owning pointers; the push
    // order is the drawing order, so later children are drawn on top.
    overlay_root.children.clear();
    overlay_root.width = overlay_width;
    overlay_root.height = overlay_height;
    overlay_root.color = 0;
    update_pause();
    const bool boxes_or_menus = !box_stack.empty() || !menu_stack.empty();
    if (manager_mode()) {
        // The game manager's page lies under everything else.
        ui_compositor_t& page = front_end_->ui_root();
        page.x = 0;
        page.y = 0;
        overlay_root.children.push_back(&page);
    }
    // Message lines are shown only while no box or menu is open.
    if (!boxes_or_menus) {
        const uint64_t c = clock.counter();
        for (int i = 0; i < host::message_lines_t::count; ++i) {
            const host::message_line_t line = lines.line(i);
            // Lines whose expiry lies before the current clock counter are skipped.
            if (!line.visible || line.expiry < c) continue;
            ui_text_element_t& element = line_elements[i];
            // A zero background marks an element that has not been styled yet, so the styling is
            // applied once.
            if (element.background == 0) {
                // Light text on a dark plate, readable over any picture.
                element.background = 0xC0000000;
                element.corner_radius = 12;
                element.plain_underscores = false;
            }
            // The text is replaced only when it changed, so an unchanged line keeps its rendered
            // texture.
            if (element.text != line.text) {
                element.set_text(line.text);
                element.dirty = true;
            }
            const auto [w, h] = element.measure();
            element.set_size(w, h);
            element.x = overlay_width / 2 - element.width / 2;
            element.y = i == 0 ? 24 : i == 1 ? overlay_height / 2 - element.height / 2
                                             : overlay_height - element.height - 24;
            overlay_root.children.push_back(&element);
        }
    } else {
        // Without a machine the dimming layer darkens the manager page under the box or menu; with
        // one, present_game_frame draws its own dimming fill.
        if (machine() == nullptr) {
            dimming_layer.set_size(overlay_width, overlay_height);
            overlay_root.children.push_back(&dimming_layer);
        }
        // Only the top box, or else the top menu, is drawn, centred; entries lower in the stacks
        // stay hidden until the ones above them close.
        ui_element_t* top = !box_stack.empty() ? static_cast<ui_element_t*>(box_stack.back().box.get())
                                               : static_cast<ui_element_t*>(menu_stack.back().menu);
        top->x = overlay_width / 2 - top->width / 2;
        top->y = overlay_height / 2 - top->height / 2;
        overlay_root.children.push_back(top);
    }
    ui_compositor_t* active = interactive_element();
    if (active != &overlay_root) {
        // The far-off point clears any hover left on the root's other children; the active element
        // is then tested in its own coordinates by subtracting its position.
        overlay_root.update_hover(-10000, -10000);
        hovered_id = active->update_hover(pointer_x - active->x, pointer_y - active->y);
    } else {
        hovered_id = overlay_root.update_hover(pointer_x, pointer_y);
    }
    // A select of -1 keeps the current selection.
    if (select != -1) overlay_root.select_id(select);
    request_present();
}

int32_t os_interface_sdl_base_t::selected_in_drawn_list() {
    // The walk runs from the topmost drawn child down and stops after a modal child, so nothing
    // beneath a modal element is reported; -1 means nothing is selected.
    for (auto it = overlay_root.children.rbegin(); it != overlay_root.children.rend(); ++it) {
        ui_element_t* child = *it;
        if (ui_compositor_t* inner = child->as_compositor()) {
            if (ui_element_t* found = inner->selected_element()) return found->id;
        } else if (child->id != -1 && !child->disabled && child->selected) {
            return child->id;
        }
        if (child->modal) break;
    }
    return -1;
}

ui_element_t* os_interface_sdl_base_t::find_in_drawn_list(int32_t id) {
    // The same top-down walk as selected_in_drawn_list, stopping after a modal child, with the
    // root's own id checked first.
    if (overlay_root.id == id) return &overlay_root;
    for (auto it = overlay_root.children.rbegin(); it != overlay_root.children.rend(); ++it) {
        ui_element_t* child = *it;
        if (ui_compositor_t* inner = child->as_compositor()) {
            if (ui_element_t* found = inner->find_by_id(id)) return found;
        } else if (child->id == id) {
            return child;
        }
        if (child->modal) break;
    }
    return nullptr;
}

ui_messagebox_t* os_interface_sdl_base_t::show_message_box(const char* title, const char* text, const char* label1,
                                                           int32_t key1, const char* label2, int32_t key2,
                                                           std::function<void(int)> completion) {
    box_entry_t entry;
    entry.box = std::make_unique<ui_messagebox_t>();
    entry.completion = std::move(completion);
    // The selection at the time the box opens is stored so that closing the box restores it.
    entry.selected_before = selected_in_drawn_list();
    ui_messagebox_t& box = *entry.box;
    box.set_title(title);
    box.set_message(text);
    if (label1 != nullptr) {
        box.buttons[0].set_label(label1);
        box.buttons[0].hotkey = key1;
    }
    if (label2 != nullptr) {
        box.buttons[1].set_label(label2);
        box.buttons[1].hotkey = key2;
    }
    // With only label1 given, count is 1 and only button 0 shows; with both labels, two buttons
    // show.
    const int count = label2 != nullptr ? 2 : label1 != nullptr ? 1 : 0;
    box.buttons[0].visible = count != 0;
    box.buttons[1].visible = count == 2;
    box.buttons[2].visible = false;
    box.layout();
    box_stack.push_back(std::move(entry));
    update_overlay(first_button);
    // The box is owned by box_stack, so the returned pointer stays valid only while the box is on
    // the stack.
    return &box;
}

void os_interface_sdl_base_t::on_message_box_event() {
    // Every box queued since the last event, oldest first; the newest ends
    // on top.
    host::message_box_t queued;
    host::message_box_queue_t::completion_t completion;
    bool any = false;
    while (boxes.take(queued, completion)) {
        box_entry_t entry;
        entry.box = std::make_unique<ui_messagebox_t>();
        entry.completion = std::move(completion);
        // Unlike show_message_box, this stores the root's own selected id rather than the result
        // of the drawn-list walk.
        entry.selected_before = overlay_root.selected_id();
        ui_messagebox_t& box = *entry.box;
        box.set_title(queued.title.c_str());
        box.set_message(queued.text.c_str());
        for (int i = 0; i < 3; ++i) {
            // A queued box may leave any of the three buttons empty; visible_buttons then counts
            // only the leading visible ones.
            if (!queued.buttons[i]) continue;
            box.buttons[i].set_label(queued.buttons[i]->label.c_str());
            box.buttons[i].hotkey = queued.buttons[i]->hot_key;
            box.buttons[i].visible = true;
        }
        box.layout();
        box_stack.push_back(std::move(entry));
        any = true;
    }
    // The overlay is rebuilt once after the whole queue is drained, and only if at least one box
    // arrived.
    if (any) update_overlay(first_button);
}

void os_interface_sdl_base_t::close_message_box() {
    if (box_stack.empty()) return;
    // selected_before is read before pop_back, which destroys the entry.
    const int32_t before = box_stack.back().selected_before;
    release_textures(*box_stack.back().box);
    box_stack.pop_back();
    update_overlay(before);
}

void os_interface_sdl_base_t::finish_message_box(int button) {
    if (box_stack.empty()) return;
    // The button count and the completion are both taken before closing, because close_message_box
    // destroys the entry; calling the completion afterwards lets it put a new box on top.
    const int n = visible_buttons(*box_stack.back().box);
    std::function<void(int)> completion = std::move(box_stack.back().completion);
    close_message_box();
    // A box with one button always answers 0. The completion may open
    // another box or a menu.
    if (completion) completion(n < 2 ? 0 : button);
}

void os_interface_sdl_base_t::close_all_overlays() {
    for (box_entry_t& entry : box_stack) release_textures(*entry.box);
    box_stack.clear();
    menu_stack.clear();
    // Clearing pressed_id keeps a later pointer release from activating an element that is gone.
    pressed_id = -1;
    update_overlay(-1);
}

void os_interface_sdl_base_t::push_menu(ui_menu_t* menu, int32_t select) {
    // Only the menu pointer is stored, so the menu object must outlive its place on the stack; the
    // current selection is recorded with it.
    menu_stack.push_back({menu, selected_in_drawn_list()});
    update_overlay(select);
}

void os_interface_sdl_base_t::activate_menu_item(int32_t id) {
    ui_element_t* element = find_in_drawn_list(id);
    auto* item = dynamic_cast<ui_menu_item_t*>(element);
    // An id that is not a menu item is logged and ignored.
    if (item == nullptr) {
        std::fprintf(stderr, "ui_menu_handle_select with non-menu item %d\n", id);
        return;
    }
    // Choosing a gauge turns it up, from 10 round to 0.
    if (host::volume_glyph_level(item->value.text.c_str()) >= 0) {
        step_volume(*item, +1, true);
        return;
    }
    issue_command(id);
}

void os_interface_sdl_base_t::message_box_key(const SDL_KeyboardEvent& key) {
    if (box_stack.empty()) return;
    ui_messagebox_t& box = *box_stack.back().box;
    const int a = visible_buttons(box);
    // A box without buttons is closed by any key except resume-neutral ones, through
    // close_message_box, so its completion is not called.
    if (a == 0) {
        if (!is_resume_neutral_key(key)) close_message_box();
        return;
    }
    int s = box.selected_id() - first_button;
    // A selection outside the visible buttons counts as button 0.
    if (s < 0 || s >= a) s = 0;
    int chosen = -1;
    switch (key.keysym.sym) {
    case SDLK_TAB:
    case SDLK_RIGHT:
        // Selection cycles: with two buttons, Right from button 1 gives (1+1)%2 = 0, and Left from
        // button 0 gives (0+2-1)%2 = 1.
        if (a >= 2) update_overlay(first_button + (s + 1) % a);
        return;
    case SDLK_LEFT:
        if (a >= 2) update_overlay(first_button + (s + a - 1) % a);
        return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // Return answers only for button 0 or 1; a selected third button is ignored.
        if (s == 0 || s == 1) chosen = s;
        break;
    // Escape picks the last visible button.
    case SDLK_ESCAPE: chosen = a - 1; break;
    default: {
        const int32_t id = box.id_for_hotkey(key.keysym.sym);
        // Hotkeys answer only for the first two buttons.
        if (id == first_button || id == first_button + 1) chosen = id - first_button;
        break;
    }
    }
    if (chosen < 0) return;
    // The chosen button is selected first, then the box is finished with its index.
    update_overlay(first_button + chosen);
    finish_message_box(chosen);
}

void os_interface_sdl_base_t::menu_key(const SDL_KeyboardEvent& key) {
    ui_menu_t* menu = top_menu();
    if (menu == nullptr) return;
    // The selection is read once, and every case works from that value.
    const int32_t selected = overlay_root.selected_id();
    auto move = [&](int32_t step, bool wrap) {
        // move_selection returns -1 when there is nowhere to move, and the selection is left as it
        // is.
        const int32_t next = menu->move_selection(selected, step, wrap);
        if (next != -1) overlay_root.select_id(next);
    };
    switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: activate_menu_item(selected); break;
    case SDLK_ESCAPE: issue_command(host::command_previous_menu); break;
    case SDLK_DOWN: move(1, true); break;
    case SDLK_UP: move(-1, true); break;
    // Steps of 100 without wrapping reach the last or first item.
    case SDLK_END: move(100, false); break;
    case SDLK_HOME: move(-100, false); break;
    case SDLK_LEFT:
    case SDLK_RIGHT: {
        // Left and Right turn a selected gauge down and up, stopping at the
        // ends.
        auto* item = dynamic_cast<ui_menu_item_t*>(find_in_drawn_list(selected));
        if (item != nullptr && host::volume_glyph_level(item->value.text.c_str()) >= 0)
            step_volume(*item, key.keysym.sym == SDLK_RIGHT ? +1 : -1, false);
        break;
    }
    default: {
        const int32_t id = menu->id_for_hotkey(key.keysym.sym);
        if (id != -1) {
            overlay_root.select_id(id);
            activate_menu_item(id);
        }
        break;
    }
    }
    // Every key ends with a rebuild that keeps the selection.
    update_overlay(-1);
}

host::rect_t os_interface_sdl_base_t::overlay_fit() {
    const view_t v = view_snapshot();
    // The overlay's own width and height are fitted into the window's size, giving its rectangle
    // in window coordinates.
    return host::game_rect(v.window_width, v.window_height, 0, 0, overlay_width, overlay_height, false, 0);
}

void os_interface_sdl_base_t::overlay_pointer(int x, int y, int kind) {
    const host::rect_t fit = overlay_fit();
    // An empty fit would mean a division by zero in the scaling below.
    if (fit.width <= 0 || fit.height <= 0) return;
    x = std::clamp(x, fit.x, fit.x + fit.width);
    y = std::clamp(y, fit.y, fit.y + fit.height);
    pointer_x = int32_t(int64_t(x - fit.x) * overlay_width / fit.width);
    // Window coordinates are clamped to the fit, then scaled to overlay units in 64 bits: with
    // fit.x 100, fit.width 1280 and overlay_width 640, x 740 gives 640*640/1280 = 320.
    pointer_y = int32_t(int64_t(y - fit.y) * overlay_height / fit.height);

    ui_compositor_t* active = interactive_element();
    const int32_t previous = hovered_id;
    if (active != &overlay_root) {
        overlay_root.update_hover(-10000, -10000);
        hovered_id = active->update_hover(pointer_x - active->x, pointer_y - active->y);
    } else {
        hovered_id = overlay_root.update_hover(pointer_x, pointer_y);
    }

    if (kind == pointer_press) {
        pressed_id = hovered_id;
        overlay_root.select_id(hovered_id);
        // A press on nothing pops the top menu when no box is open; a box without buttons is
        // finished with 0; a box with buttons stays.
        if (hovered_id == -1) {
            if (box_stack.empty()) {
                // A click beside a menu closes that menu only.
                if (!menu_stack.empty()) menu_stack.pop_back();
            } else if (visible_buttons(*box_stack.back().box) == 0) {
                finish_message_box(0);
                return;
            }
        }
        update_overlay(-1);
        return;
    }
    if (kind == pointer_move) {
        // While a press is held, the pressed element stays selected only while the pointer is over
        // it.
        if (pressed_id != -1) overlay_root.select_id(hovered_id == pressed_id ? pressed_id : -1);
        // A move redraws only when the hovered element changed.
        if (hovered_id != previous) update_overlay(-1);
        return;
    }
    // Any other kind is taken as a release, which acts only when it lands on the element that was
    // pressed.
    const int32_t p = pressed_id;
    pressed_id = -1;
    if (p != -1 && hovered_id == p) {
        // Ids first_button to first_button + 2 on an open box are its buttons and finish it with
        // their index.
        if (!box_stack.empty() && p >= first_button && p <= first_button + 2) {
            finish_message_box(p - first_button);
            return;
        }
        if (!menu_stack.empty())
            activate_menu_item(p);
        else
            issue_command(p);
    }
    update_overlay(-1);
}

// --- Drawing -----------------------------------------------------------------

void os_interface_sdl_base_t::draw_overlay() {
    // Nothing is drawn while the root has no children.
    if (renderer == nullptr || overlay_root.children.empty()) return;
    const view_t v = view_snapshot();
    // The fit is converted to renderer pixels, which can differ from window coordinates on
    // high-DPI displays.
    const host::rect_t fit = host::window_to_renderer_rect(overlay_fit(), v.window_width, v.window_height,
                                                           v.output_width, v.output_height);
    if (fit.width <= 0 || fit.height <= 0) return;
    // Blending is on for the overlay's fills and textures, then set back to none for the next
    // frame.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (ui_element_t* child : overlay_root.children) draw_overlay_element(*child, child->x, child->y, fit);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    overlay_root.dirty = false;
}

void os_interface_sdl_base_t::draw_overlay_element(ui_element_t& element, int32_t left, int32_t top,
                                                   host::rect_t fit) {
    if (!element.visible) return;
    // Both corners are scaled separately and the size is taken as their difference, so
    // neighbouring elements share edges: with fit.x 0, fit.width 1280 and overlay_width 640, left
    // 10 and width 100 give x0 20 and x1 220.
    const int64_t x0 = fit.x + int64_t(left) * fit.width / overlay_width;
    const int64_t y0 = fit.y + int64_t(top) * fit.height / overlay_height;
    const int64_t x1 = fit.x + (int64_t(left) + element.width) * fit.width / overlay_width;
    const int64_t y1 = fit.y + (int64_t(top) + element.height) * fit.height / overlay_height;
    const SDL_Rect to{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    auto fill = [&](uint32_t color) {
        // Colours are ARGB with alpha in the top byte, so 0xC0000000 fills black at alpha 192, and
        // a zero alpha draws nothing.
        if ((color >> 24) == 0) return;
        SDL_SetRenderDrawColor(renderer, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), uint8_t(color >> 24));
        SDL_RenderFillRect(renderer, &to);
    };
    if (ui_compositor_t* inner = element.as_compositor()) {
        fill(element.color);
        // Children are drawn at their offsets from the compositor, above its fill.
        for (ui_element_t* child : inner->children)
            draw_overlay_element(*child, left + child->x, top + child->y, fit);
        element.dirty = false;
        return;
    }
    // Elements of kind 1 are only a filled rectangle of their colour and need no texture.
    if (element.kind == 1) {
        fill(element.color);
        element.dirty = false;
        return;
    }
    // Leaves draw into textures of the renderer, each blended over what lies
    // below it.
    if (dynamic_cast<ui_texture_sdl_t*>(element.texture.get()) == nullptr) {
        element.texture = std::make_unique<ui_texture_sdl_t>(renderer);
        element.dirty = true;
    }
    element.render();
    auto* texture = static_cast<ui_texture_sdl_t*>(element.texture.get());
    // An element that rendered nothing is not copied.
    if (texture->texture() == nullptr || texture->width <= 0 || texture->height <= 0) return;
    SDL_RenderCopy(renderer, texture->texture(), nullptr, &to);
}

void os_interface_sdl_base_t::release_overlay_textures() {
    // Every element that may hold a texture is covered, including boxes and menus hidden lower in
    // the stacks, the volume menu, the message lines and the dimming layer, so each renders into a
    // new texture on its next draw.
    for (ui_element_t* child : overlay_root.children) release_textures(*child);
    for (box_entry_t& entry : box_stack) release_textures(*entry.box);
    for (menu_entry_t& entry : menu_stack) release_textures(*entry.menu);
    if (volume_menu) release_textures(*volume_menu);
    for (ui_text_element_t& line : line_elements) release_textures(line);
    release_textures(dimming_layer);
}
