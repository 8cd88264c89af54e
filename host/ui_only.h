// What the desktop host asks of the game manager while no game runs: the
// host's own loop (os_interface_sdl_base_t::run_ui_loop) draws the manager's
// element tree and hands it every tick, key, dropped file and command.
//
// Everything here is called on the UI thread, under the host mutex.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <vector>

class ui_compositor_t;

class os_interface_uionly_t {
public:
    virtual ~os_interface_uionly_t() = default;

    // The loop starts: the manager shows what it should show now.
    virtual void refresh() = 0;
    // Sixty times a second.
    virtual void tick() = 0;
    // The window's close button: the manager leaves its loop.
    virtual void request_exit() = 0;
    // Host paths dropped on the window, in the order they came.
    virtual void files_dropped(const std::vector<std::filesystem::path>& paths) = 0;
    // First look at every key press; true when the key was taken.
    virtual bool map_key(const SDL_KeyboardEvent& key) = 0;
    // A key press no box, menu or hot key took.
    virtual void key_down(const SDL_KeyboardEvent& key) = 0;
    // A clicked element's id, or an id that a key or menu item gives.
    virtual void command(int32_t id) = 0;
    // The manager's tree, drawn first under the host's boxes, menus and
    // message lines.
    virtual ui_compositor_t& ui_root() = 0;
};
