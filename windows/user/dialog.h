// Dialogs: the data every dialog window carries, the reader of the three
// dialog template layouts (32-bit DLGTEMPLATE and DLGTEMPLATEEX, and the
// 16-bit template of USER.EXE programs), the dialog base units and the
// keyboard-navigation walks the dialog functions share.
//
// A template is outside input. It is read whole before any window is made,
// within the bytes its source offers (a resource's size, or up to the first
// unreadable page), so that a template cut short fails creation before a
// half-built dialog exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qel/string.h"
#include "windows/user/template_source.h"
#include "windows/user/window.h"

namespace windows {

class font_t;

// The per-window data of every dialog window.
class dialog_data_t : public wnd_t::extra_t {
public:
    // Font of the dialog and its controls; 0 until set.
    uint32_t font = 0;
    // Control id of the default push button (IDOK at first).
    uint32_t default_id = 1;
    // The control that gets the focus whenever the dialog does.
    uint32_t focus = 0;
    // The data of a built-in dialog (the open/save dialog), else null.
    std::unique_ptr<wnd_t::extra_t> owned_data;
    // Set when dialog creation made `font` for this dialog alone: only then
    // is it closed with the window. A child page shares its owner's font and
    // a stock font belongs to everybody.
    bool owns_font = false;
};

// The dialog data of a window, or null when its extra object is another one.
dialog_data_t* dialog_data(wnd_t& window);

struct dialog_item_template_t {
    uint32_t style = 0;
    uint32_t extended_style = 0;
    int16_t x = 0, y = 0;
    uint16_t cx = 0, cy = 0;
    uint32_t id = 0;
    // After the predefined classes are replaced ("#128" is "Button").
    qel::wstring_t class_name;
    qel::wstring_t title;
};

struct dialog_template_t {
    bool extended = false;
    uint32_t style = 0;
    uint32_t extended_style = 0;
    int16_t x = 0, y = 0;
    uint16_t cx = 0, cy = 0;
    qel::wstring_t menu;
    // Empty names the built-in dialog class, "#32770".
    qel::wstring_t class_name;
    qel::wstring_t caption;
    // The font fields (DS_SETFONT): point size 0 keeps the stock font.
    uint16_t point_size = 0;
    uint32_t weight = 400;
    bool italic = false;
    qel::wstring_t face;
    std::vector<dialog_item_template_t> items;
};

// Reads a whole template; false when it runs past its source.
// `base` is the guest address the template starts at: 32-bit items start on
// a dword of guest memory.
bool read_dialog_template(template_source_t& source, bool sixteen_bit, dialog_template_t& out,
                          uint32_t base = 0);

// The dialog base units of a font: the average advance of the 52 letters
// (unsigned division) and the character height.
struct dialog_base_units_t {
    uint32_t x = 0;
    uint32_t y = 0;
};
dialog_base_units_t dialog_base_units(const font_t& font);
// Template units to pixels: floor((v x base_x + 2) / 4) across,
// floor((v x base_y + 4) / 8) down.
int32_t dialog_units_x(int32_t v, uint32_t base_x);
int32_t dialog_units_y(int32_t v, uint32_t base_y);

} // namespace windows
