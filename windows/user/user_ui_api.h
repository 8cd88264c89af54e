// USER32's windows on screen and the controls: showing, placement,
// activation, focus and capture, dialogs, menus, scroll bars and the
// built-in window classes. Free functions taking the process first, then the
// call's argument words in prototype order, returning the guest's EAX (the
// helpers that only USER and the controls use take and return what they
// need). The export rows name them as "::name". They live outside the process
// class so that a change to one of them rebuilds USER and its few callers
// rather than everything that includes core/process.h.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;
class wnd_t;
struct point_t;
template <class T>
class live_handle_t;

// --- Showing, moving and sizing; activation, focus, capture and enabling
//     (user/window_position.cpp, user/activation.cpp, user/focus.cpp) ---
//
// Messages go out as plain synchronous sends. Called outside any API
// call (the host's own set-up), the state changes without messages or
// hooks, whose procedures could not be entered.

// 1 when the window had WS_VISIBLE before the call, else 0 (also for a
// command above 11, with last error 1449 and nothing changed). The
// reference is consumed.
uint32_t ShowWindow(windows_process_t& process, live_handle_t<wnd_t> window, uint32_t command);
// 0 (no error code) for a handle that names no window.
uint32_t show_window_by_handle(windows_process_t& process, uint32_t window, uint32_t command);
// 1; 0 for a handle that names no window (no error code) or when the
// WH_CBT hook refuses the move or size. An insert-after value that is
// the window itself or no sibling of it leaves the z-order as it is.
uint32_t SetWindowPos(windows_process_t& process, uint32_t window, uint32_t insert_after, int32_t x,
                      int32_t y, int32_t width, int32_t height, uint32_t flags);
uint32_t MoveWindow(windows_process_t& process, uint32_t window, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t repaint);
uint32_t BringWindowToTop(windows_process_t& process, uint32_t window);
// Changes nothing: 1, or 0 with last error 1400.
uint32_t ShowOwnedPopups(windows_process_t& process, uint32_t window, uint32_t show);
// A new window-position list (0 with last error 8 when the table is full).
uint32_t BeginDeferWindowPos(windows_process_t& process, uint32_t count);
// Appends to the list (last error 87 for a handle that is no list); the
// list handle either way.
uint32_t DeferWindowPos(windows_process_t& process, uint32_t list, uint32_t window, uint32_t insert_after,
                        int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
// Runs the entries in order, then gives the list back to the table: 1,
// or 0 with last error 87 for a handle that is no list.
uint32_t EndDeferWindowPos(windows_process_t& process, uint32_t list);
// Makes a window (none: the front-most shown top-level window, else the
// desktop) the calling thread's active window and, unless only recorded,
// the foreground, telling the old and the new window.
void activate_window(windows_process_t& process, live_handle_t<wnd_t> window, bool by_mouse);
// The previous active window; 0 on failure (1400, 1408) or when the
// window already is the active one.
uint32_t SetActiveWindow(windows_process_t& process, uint32_t window);
// 1, or 0 (1400; while a menu is tracked).
uint32_t SetForegroundWindow(windows_process_t& process, uint32_t window);
// The calling thread's windows, when it is the foreground thread; else 0.
uint32_t GetActiveWindow(windows_process_t& process);
uint32_t GetFocus(windows_process_t& process);
uint32_t GetCapture(windows_process_t& process);
// The foreground thread's active window.
uint32_t GetForegroundWindow(windows_process_t& process);
// The foreground thread's previous focus window; 0 on failure (1400,
// 1408) and in a process that does not own the foreground, where the
// focus is only recorded.
uint32_t SetFocus(windows_process_t& process, uint32_t window);
// The foreground thread's previous capture window; 0 on failure.
uint32_t SetCapture(windows_process_t& process, uint32_t window);
uint32_t ReleaseCapture(windows_process_t& process);
// 1 when the window was disabled before the call; 0 also for no window
// (1400).
uint32_t EnableWindow(windows_process_t& process, uint32_t window, uint32_t enable);
// 0 when the window or a parent up to the desktop is disabled.
uint32_t IsWindowEnabled(windows_process_t& process, uint32_t window);

// --- Dialogs (user/dialog_template.cpp, user/dialogs.cpp, user/dialog_navigation.cpp) ---

// Builds a dialog from the template at `address`, read within `size`
// bytes (a resource's) and readable memory: its controls, font, default
// button, WM_INITDIALOG and focus. Empty when the template is cut short
// or a window cannot be made. `as_child` makes a page inside `parent`.
live_handle_t<wnd_t> CreateDialogIndirectParam(windows_process_t& process, uint32_t address, uint32_t size,
                                               uint32_t instance, uint32_t parent, uint32_t procedure,
                                               uint32_t init_parameter, bool as_child);
uint32_t CreateDialogIndirectParamA(windows_process_t& process, uint32_t instance, uint32_t address,
                                    uint32_t parent, uint32_t procedure, uint32_t init_parameter);
// The RT_DIALOG resource `name` of the module (0: the program's); 0 when
// there is none or creation fails.
uint32_t create_dialog_from_resource(windows_process_t& process, uint32_t instance, uint32_t name,
                                     uint32_t parent, uint32_t procedure, uint32_t init_parameter, bool wide);
uint32_t CreateDialogParamA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                            uint32_t procedure, uint32_t init_parameter);
uint32_t CreateDialogParamW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t parent,
                            uint32_t procedure, uint32_t init_parameter);
// The procedure of class "#32770": the program's dialog procedure
// (DWL_DLGPROC) first, with its result through DWL_MSGRESULT.
uint32_t DefDlgProcA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                     uint32_t lparam);
// The first direct child whose GWL_ID is `id`; no last error.
live_handle_t<wnd_t> dialog_item(windows_process_t& process, uint32_t dialog, uint32_t id);
// 0 with last error 1400 (no dialog) or 1168 (no such child).
uint32_t GetDlgItem(windows_process_t& process, uint32_t dialog, uint32_t id);
uint32_t GetDlgCtrlID(windows_process_t& process, uint32_t window);
uint32_t SendDlgItemMessageA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t message,
                             uint32_t wparam, uint32_t lparam);
uint32_t SendDlgItemMessageW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t message,
                             uint32_t wparam, uint32_t lparam);
uint32_t IsDlgButtonChecked(windows_process_t& process, uint32_t dialog, uint32_t id);
uint32_t GetDlgItemTextA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t buffer,
                         uint32_t size);
uint32_t GetDlgItemTextW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t buffer,
                         uint32_t size);
uint32_t SetDlgItemTextA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t text);
uint32_t SetDlgItemTextW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t text);
uint32_t CheckDlgButton(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t state);
// BM_SETCHECK to every control of an id in first..last, in id order;
// always TRUE.
uint32_t CheckRadioButton(windows_process_t& process, uint32_t dialog, uint32_t first, uint32_t last,
                          uint32_t checked);
// WM_GETDLGCODE answers exactly 10h or 20h; exactly 40h.
bool is_push_button(windows_process_t& process, uint32_t window);
bool is_radio_button(windows_process_t& process, uint32_t window);
// One step of the tab walk; empty when the walk leaves every window.
live_handle_t<wnd_t> next_dialog_tab_item(windows_process_t& process, const live_handle_t<wnd_t>& dialog,
                                          live_handle_t<wnd_t> current, bool previous);
uint32_t GetNextDlgTabItem(windows_process_t& process, uint32_t dialog, uint32_t control, uint32_t previous);
uint32_t GetNextDlgGroupItem(windows_process_t& process, uint32_t dialog, uint32_t control,
                             uint32_t previous);
// Moves the focus inside the dialog and the default-button look with
// it; false when no control could be chosen.
bool set_dialog_focus(windows_process_t& process, live_handle_t<wnd_t> dialog, uint32_t control);
uint32_t is_dialog_message(windows_process_t& process, uint32_t dialog, uint32_t message, bool wide);
uint32_t IsDialogMessageA(windows_process_t& process, uint32_t dialog, uint32_t message);
uint32_t IsDialogMessageW(windows_process_t& process, uint32_t dialog, uint32_t message);
// The calling thread's focus window, whatever the foreground.
uint32_t thread_focus_window(windows_process_t& process);

// --- Menus (user/menu_functions.cpp, user/menu_tracking.cpp, user/menu_window.cpp) ---
//
// A menu argument is a menu handle (type 0Eh), a window one a window
// handle.

// The root of the menus made from the template at `address`, read up to
// `size` bytes (a resource's) or to the first unreadable byte; an
// extended template stops the run with "Extended menu template" (0).
uint32_t load_menu_template(windows_process_t& process, uint32_t address, uint32_t size);
uint32_t LoadMenuIndirect(windows_process_t& process, uint32_t address);
// The RT_MENU resource of the module (0: the program's); 0 when there
// is none.
uint32_t load_menu(windows_process_t& process, uint32_t instance, uint32_t name, bool wide);
uint32_t LoadMenuA(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadMenuW(windows_process_t& process, uint32_t instance, uint32_t name);
// TRUE, or FALSE with last error 87 for no menu, or a popup whose
// submenu is no menu or holds the menu it would join.
uint32_t append_menu(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item,
                     bool wide);
uint32_t AppendMenuA(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item);
uint32_t AppendMenuW(windows_process_t& process, uint32_t menu, uint32_t flags, uint32_t id, uint32_t item);
// The old MF_CHECKED bit / MF_GRAYED|MF_DISABLED bits; FFFFFFFFh with
// last error 87.
uint32_t CheckMenuItem(windows_process_t& process, uint32_t menu, uint32_t item, uint32_t flags);
uint32_t EnableMenuItem(windows_process_t& process, uint32_t menu, uint32_t item, uint32_t flags);
uint32_t DestroyMenu(windows_process_t& process, uint32_t menu);
uint32_t GetMenu(windows_process_t& process, uint32_t window);
uint32_t GetMenuItemCount(windows_process_t& process, uint32_t menu);
uint32_t GetMenuItemID(windows_process_t& process, uint32_t menu, uint32_t position);
uint32_t GetSubMenu(windows_process_t& process, uint32_t menu, uint32_t position);
uint32_t GetSystemMenu(windows_process_t& process, uint32_t window, uint32_t revert);
// The menu loop of a window's menu bar, entered from the default window
// procedure's SC_MOUSEMENU; returns at once for a window without a menu.
void track_menu(windows_process_t& process, uint32_t window);
// Lights the bar item under a screen point (-1: none) and repaints the
// bar when that changes; the index.
int32_t menu_bar_item_from_point(windows_process_t& process, uint32_t window, point_t point);
// The popup windows' procedure ("#32768").
uint32_t menu_window_procedure(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                               uint32_t lparam);

// --- Built-in controls (controls/button.cpp, controls/static_control.cpp,
//     controls/progress.cpp) ---
//
// Window procedures of the "Button", "Static", "msctls_progress32" and
// "SysAnimate32" classes, exported by user32 under these names. A
// handle that names no window, or a window whose data is not the
// procedure's own, goes to DefWindowProcA.
uint32_t __ButtonWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                         uint32_t lparam);
uint32_t __StaticWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                         uint32_t lparam);
uint32_t __ProgressWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam);
uint32_t __AnimateWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                          uint32_t lparam);

// --- Scroll bars (controls/scroll_bar.cpp, user/scroll_bars.cpp) ---
//
// The "ScrollBar" class's procedure, and a window's built-in bars: made
// and placed by update_scroll_bars after each client-area computation
// (1 when WM_WINDOWPOSCHANGED went to either bar); create_scroll_bar
// makes one (style WS_CHILD with SBS_HORZ or SBS_VERT) into the parent's
// slot. The functions answer 0 with last error 1400 for a handle that
// names no window.
uint32_t __ScrollbarWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam);
uint32_t update_scroll_bars(windows_process_t& process, live_handle_t<wnd_t> window);
live_handle_t<wnd_t> create_scroll_bar(windows_process_t& process, uint32_t style, uint32_t parent);
uint32_t GetScrollPos(windows_process_t& process, uint32_t window, uint32_t bar);
uint32_t GetScrollRange(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t min_address,
                        uint32_t max_address);
uint32_t SetScrollPos(windows_process_t& process, uint32_t window, uint32_t bar, int32_t position,
                      uint32_t redraw);
uint32_t SetScrollRange(windows_process_t& process, uint32_t window, uint32_t bar, int32_t min, int32_t max,
                        uint32_t redraw);
uint32_t ShowScrollBar(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t show);
uint32_t EnableScrollBar(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t arrows);

// The "Edit" class (controls/edit.cpp, controls/edit_paint.cpp).
uint32_t __EditWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                       uint32_t lparam);

// "ListBox", "ComboBox" and the combo box's drop-down "ComboLBox"
// (controls/list_box.cpp, controls/combo_box.cpp).
uint32_t __ListboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                          uint32_t lparam);
uint32_t __ComboboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam);
uint32_t __ComboLboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam);

// "SysListView32" in its report layout (controls/list_view.cpp).
uint32_t __ListviewWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam);

// "msctls_trackbar32" (controls/trackbar.cpp).
uint32_t __TrackbarWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam);

// "SysTabControl32": one row of tabs over a bevelled body
// (controls/tab_control.cpp).
uint32_t __TabWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam);

} // namespace windows
