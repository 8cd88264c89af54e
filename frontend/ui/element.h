// The overlay UI's element tree: leaves that draw into textures of their own
// and containers (compositors) that order them, search them by id and hot
// key, and track keyboard selection and pointer hover.
//
// Coordinates are overlay pixels of a 1280 x 960 logical screen, relative to
// the parent's top-left corner. Colours are ARGB with alpha in the top byte;
// alpha 0 is transparent. Everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/ui/texture.h"

class ui_compositor_t;

class ui_element_t {
public:
    // Id 0x80000000 is what a text element reports for a hit on one of its
    // links; -1 is "not interactive".
    static constexpr int32_t no_id = -1;

    ui_element_t() = default;
    ui_element_t(const ui_element_t&) = delete;
    ui_element_t& operator=(const ui_element_t&) = delete;
    virtual ~ui_element_t() = default;

    // Redraws the texture when needed; true when it was redrawn, so that the
    // caller shows it again. Clears `dirty` when it redraws.
    virtual bool render() = 0;
    // Recomputes what depends on size, flags and content; callers call it
    // after changing a property.
    virtual void layout() {}
    // The element's id when (x, y), in the parent's coordinates, hits it; -1
    // otherwise.
    virtual int32_t hit_test(int32_t px, int32_t py);
    // Containers answer with themselves; the searches descend through this.
    virtual ui_compositor_t* as_compositor() { return nullptr; }

    // Both clamped to at least 1; a change marks the element and lays it out.
    void set_size(int32_t new_width, int32_t new_height);
    // Moves the element and sizes it as set_size does: a move alone neither
    // marks it nor lays it out.
    void set_bounds(int32_t new_x, int32_t new_y, int32_t new_width, int32_t new_height);

    bool dirty = true;
    bool visible = true;
    bool selected = false;
    bool highlighted = false;
    bool disabled = false;
    bool modal = false; // searches do not pass it to the elements below
    int32_t id = no_id;
    int32_t kind = 0;   // 0 drawn from its texture, 1 a solid rectangle of `color`
    uint32_t color = 0xFFFFFFFF;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t hotkey = 0; // key code that activates the element; 0 = none
    std::unique_ptr<ui_texture_t> texture; // made on the first render

protected:
    // The element's texture at the given size: a memory texture is made when
    // there is none, and `resize` is called only when the size changes.
    ui_texture_t& texture_of_size(int32_t texture_width, int32_t texture_height);

    // How containers change a child's flag, colour or size: store it, mark
    // the child dirty and lay it out, only when the value really changes.
    template <typename T>
    static void change_child(ui_element_t& child, T ui_element_t::* field, T value) {
        if (child.*field == value) return;
        child.*field = value;
        child.dirty = true;
        child.layout();
    }
};

// A container: `children` in drawing order (first = bottom), not owned. The
// concrete containers own their parts and rebuild the list in `layout`.
class ui_compositor_t : public ui_element_t {
public:
    bool render() override;
    ui_compositor_t* as_compositor() override { return this; }

    // Searches visit the children from the topmost (last) down.
    ui_element_t* find_by_id(int32_t wanted);
    int32_t id_for_hotkey(int32_t key);
    // Makes the element with that id the only selected one, down to the first
    // modal element; -1 clears every selection. Returns the id selected or -1.
    int32_t select_id(int32_t wanted);
    ui_element_t* selected_element();
    int32_t selected_id();
    ui_element_t* highlighted_element();
    // Moves the hover highlight to the element under (x, y) (the
    // compositor's own coordinates); returns its id or -1. (-10000, -10000)
    // clears every highlight of the tree.
    int32_t update_hover(int32_t px, int32_t py);

    std::vector<ui_element_t*> children;

private:
    template <bool ui_element_t::* flag>
    ui_element_t* find_flagged();
};

// The root of a tree; its owner fills `children` directly.
class user_interface_t : public ui_compositor_t {};
