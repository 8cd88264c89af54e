// USER's resources and system values: icons, cursors and bitmaps from
// resources, accelerators, strings, image lists, system metrics, colours and
// display settings, and the character and formatting functions. Free
// functions taking the process first; the export rows name the API ones as
// "::name".
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;
struct api_export_t;

// --- USER32 character functions and formatting (user/char_functions.cpp) ---

// Upper-casing in place (a-z only); a value below 10000h is a character
// and comes back mapped.
uint32_t CharUpperA(windows_process_t& process, uint32_t text);
uint32_t CharUpperW(windows_process_t& process, uint32_t text);
uint32_t CharUpperBuffA(windows_process_t& process, uint32_t text, uint32_t length);
uint32_t CharUpperBuffW(windows_process_t& process, uint32_t text, uint32_t length);
uint32_t CharNextA(windows_process_t& process, uint32_t text);
uint32_t CharNextW(windows_process_t& process, uint32_t text);
uint32_t CharPrevA(windows_process_t& process, uint32_t start, uint32_t current);
uint32_t CharPrevW(windows_process_t& process, uint32_t start, uint32_t current);
// OEM text to ANSI or wide text: no code page applies, every byte passes;
// at most 255 characters and a NUL are stored (last error 122 beyond).
uint32_t OemToCharA(windows_process_t& process, uint32_t source, uint32_t destination);
uint32_t OemToCharW(windows_process_t& process, uint32_t source, uint32_t destination);
// Also the C runtime's sprintf and vsprintf (their rows share these).
// The USER32 names store at most 1,023 characters and the NUL; the C
// runtime's store all of it (services/crt/format_engine.h bounds it). The count stored,
// without the NUL.
uint32_t wsprintfA(windows_process_t& process, const api_export_t& row, uint32_t destination,
                   uint32_t format);
uint32_t wvsprintfA(windows_process_t& process, const api_export_t& row, uint32_t destination,
                    uint32_t format, uint32_t values);
// The 16-bit wsprintf and wvsprintf: the values are the words at the
// linear address `values`, strings far pointers among them; at most
// 1,023 characters and the NUL are stored. The count stored.
uint32_t wsprintf16(windows_process_t& process, uint32_t destination, uint32_t format, uint32_t values);

// --- System metrics, colours and display settings (user/metrics.cpp) ---

// The metric of an SM_* index from the current display mode or the
// fixed table; 0 for an index the table lacks.
uint32_t GetSystemMetrics(windows_process_t& process, uint32_t index);
// The system colour as a COLORREF (0x00BBGGRR); 0 past the table.
uint32_t GetSysColor(windows_process_t& process, uint32_t index);
// The process's cached solid brush of the colour, made at the first
// call; 0 past the table.
uint32_t GetSysColorBrush(windows_process_t& process, uint32_t index);
// SPI_GETMOUSE, SPI_SETMOUSE, the two screen-saver actions and
// SPI_GETWORKAREA (A and W rows alike); any other action is logged once
// and refused with last error 1439.
uint32_t SystemParametersInfo(windows_process_t& process, uint32_t action, uint32_t parameter, uint32_t data,
                              uint32_t win_ini);
// A mode of the table (or the current or registry mode) as a DEVMODEA or
// DEVMODEW, every byte written; FALSE past the table.
uint32_t EnumDisplaySettingsA(windows_process_t& process, uint32_t device, uint32_t mode_number,
                              uint32_t devmode);
uint32_t EnumDisplaySettingsW(windows_process_t& process, uint32_t device, uint32_t mode_number,
                              uint32_t devmode);
// Sets the table's mode of the DEVMODE's width, height and depth (the
// default mode for a null DEVMODE): DISP_CHANGE_SUCCESSFUL (0), or
// DISP_CHANGE_BADMODE (-2) with nothing changed when the table lacks it.
// CDS_TEST (2) only asks whether it would succeed.
uint32_t ChangeDisplaySettingsA(windows_process_t& process, uint32_t devmode, uint32_t flags);
uint32_t ChangeDisplaySettingsW(windows_process_t& process, uint32_t devmode, uint32_t flags);
uint32_t enum_display_settings(windows_process_t& process, uint32_t device, uint32_t mode_number,
                               uint32_t devmode, bool wide);
uint32_t change_display_settings(windows_process_t& process, uint32_t devmode, uint32_t flags, bool wide);

// --- Icons, cursors and bitmaps from resources, accelerators, strings and image lists
//     (user/images.cpp, user/accelerators.cpp, user/strings.cpp, user/image_list.cpp) ---

// A bitmap, icon or cursor from a module's resources.
uint32_t LoadImageA(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type,
                    int32_t width, int32_t height, uint32_t flags);
// LoadImage's work for both faces (wide: the name is UTF-16): a new
// bitmap, or an icon or cursor (the one made before for LR_SHARED), or 0.
uint32_t load_image(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type,
                    uint32_t flags, bool wide);
uint32_t LoadImageW(windows_process_t& process, uint32_t instance, uint32_t name, uint32_t type,
                    int32_t width, int32_t height, uint32_t flags);
uint32_t LoadBitmapA(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadBitmapW(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadIconA(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadIconW(windows_process_t& process, uint32_t instance, uint32_t name);
// The system cursor of an IDC_ id for instance 0, else a shared load.
uint32_t LoadCursorA(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadCursorW(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LookupIconIdFromDirectory(windows_process_t& process, uint32_t directory, uint32_t icon);
uint32_t LookupIconIdFromDirectoryEx(windows_process_t& process, uint32_t directory, uint32_t icon,
                                     int32_t width, int32_t height, uint32_t flags);
// A monochrome cursor of 1 to 256 pixels each way, else 0.
uint32_t CreateCursor(windows_process_t& process, uint32_t instance, int32_t x_hotspot, int32_t y_hotspot,
                      int32_t width, int32_t height, uint32_t and_plane, uint32_t xor_plane);
// DestroyIcon and DestroyCursor: 0 for a shared icon or a system cursor.
uint32_t DestroyIcon(windows_process_t& process, uint32_t icon);
// Draws the icon at 32 x 32 whatever its size.
uint32_t DrawIcon(windows_process_t& process, uint32_t dc, int32_t x, int32_t y, uint32_t icon);
// A new accelerator table from the module's resource (instance 0: the
// program), or 0.
uint32_t load_accelerators(windows_process_t& process, uint32_t instance, uint32_t name, bool wide);
uint32_t LoadAcceleratorsA(windows_process_t& process, uint32_t instance, uint32_t name);
uint32_t LoadAcceleratorsW(windows_process_t& process, uint32_t instance, uint32_t name);
// 1 when a key message matched and its command was sent.
uint32_t TranslateAccelerator(windows_process_t& process, uint32_t window, uint32_t accelerators,
                              uint32_t message);
uint32_t load_string(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size, bool wide);
uint32_t LoadStringA(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size);
uint32_t LoadStringW(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size);
uint32_t ImageList_Create(windows_process_t& process, int32_t cx, int32_t cy, uint32_t flags, int32_t initial,
                          int32_t grow);
uint32_t ImageList_Destroy(windows_process_t& process, uint32_t list);
// The index stored at, or -1 (a bad handle, an index below -1 or above
// 65,535).
uint32_t ImageList_ReplaceIcon(windows_process_t& process, uint32_t list, int32_t index, uint32_t icon);
uint32_t ImageList_BeginDrag(windows_process_t& process, uint32_t list, uint32_t index, uint32_t hotspot_x,
                             uint32_t hotspot_y);
uint32_t ImageList_DragMove(windows_process_t& process, uint32_t x, uint32_t y);
// There is no drag image: the drag functions only tell whether the window
// handle is valid.
uint32_t ImageList_DragEnter(windows_process_t& process, uint32_t window, int32_t x, int32_t y);
uint32_t ImageList_DragLeave(windows_process_t& process, uint32_t window);

} // namespace windows
