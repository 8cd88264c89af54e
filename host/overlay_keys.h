// Keyboard rules of the overlay that need no window: which keys leave a
// pause (and a box without buttons) alone, and the hot-key letters of menu
// items.
#pragma once

#include <SDL.h>

class ui_menu_t;

// Caps Lock and the eight modifier keys (left and right Ctrl, Shift, Alt
// and GUI): pressing one alone neither resumes a paused game nor closes a
// box without buttons.
bool is_resume_neutral_key(const SDL_KeyboardEvent& key);

// Gives every item of a finished menu that has no marked letter ("*_" c
// "_*") a hot key: the first character of its label, then the second and so
// on up to the tenth, that no other item uses yet, from the digits and the
// letters A-Z. The character is marked in the label; letters become
// lower-case key codes. Items whose label offers no free character get none.
void assign_menu_hotkeys(ui_menu_t& menu);
