// The bridges between the 32-bit window manager and 16-bit window and hook
// procedures. The window manager knows only 32-bit messages; a 16-bit
// procedure gets each one in the Windows 3.x layout (words narrowed, packed
// values moved between wParam and lParam, structures rebuilt in their 16-bit
// form in a temporary on the running guest stack), and 16-bit code that
// calls a built-in 32-bit window procedure has its message widened the other
// way. A message a direction does not list stops the machine.
//
// Everything runs on the emulation thread, on the cothread of the current API
// call: the temporaries live on the current guest thread's stack, so nothing
// else may run on that thread while they exist. Temporaries and temporary
// selectors are ended on every path out of a thunk, exceptions included.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "windows/core/win_constants/structures.h"

namespace windows {

class windows_process_t;

// A built-in 32-bit window procedure: a function taking the process, then
// (hwnd, message, wParam, lParam).
using wndproc32_t = uint32_t (*)(windows_process_t&, uint32_t, uint32_t, uint32_t, uint32_t);

// Sizes of the two forms of the structures the thunks convert.
inline constexpr uint32_t createstruct16_size = 34;
inline constexpr uint32_t openfilename16_size = 72;
inline constexpr uint32_t openfilename32_size = 88;

// LDT selectors that let 16-bit code reach flat memory for one call. Each
// added address gets one 64 KB data selector; ending the list (the
// destructor does it too) clears the listed descriptors, last first.
class temp_selector_list_t {
public:
    explicit temp_selector_list_t(uint8_t* descriptor_block) : descriptors(descriptor_block) {}
    ~temp_selector_list_t() { end(); }
    temp_selector_list_t(const temp_selector_list_t&) = delete;
    temp_selector_list_t& operator=(const temp_selector_list_t&) = delete;

    // A selector with base `address`; 0 (listed as such) when the LDT is full.
    uint16_t add(uint32_t address);
    void end();

    uint8_t* descriptors = nullptr;
    std::vector<uint16_t> selectors;
};

// Host copies of the structures; the thunks move the bytes to and from guest
// memory. Narrowing keeps the low word of a 32-bit field.
//
// CREATESTRUCT 48 -> 34 bytes: names at or above 10000h are flat pointers and
// get a selector from `selectors` (selector:0); atoms and null stay.
void createstruct32_to_16(uint8_t* out16, const uint8_t* in32, temp_selector_list_t& selectors);
// CREATESTRUCT 34 -> 48 bytes: hInstance through the 16-bit instance map (an
// unknown instance is entered as 0), coordinates sign-extended, names with a
// selector made linear.
void createstruct16_to_32(const uint8_t* in16, uint8_t* out32, const uint8_t* descriptor_block,
                          std::map<uint32_t, uint32_t>& instances);
// OPENFILENAME 72 -> 88 bytes for the 16-bit common dialog: pointers with bit
// 31 set (the environment's selectors are 8000h and above) made linear.
void openfilename16_to_32(const uint8_t* in16, uint8_t* out32, const uint8_t* descriptor_block,
                          std::map<uint32_t, uint32_t>& instances);

// The window manager sends a 32-bit message to the 16-bit procedure at far
// pointer `procedure`. Returns the procedure's DX:AX, or 0 for the messages
// a 16-bit procedure never sees.
uint32_t call_wndproc16_from_32(windows_process_t& process, uint32_t procedure, uint32_t hwnd,
                                uint32_t message, uint32_t wparam, uint32_t lparam);
// The call itself: the thread's WH_CALLWNDPROC hook first (its result is
// ignored), then the procedure with hwnd, message, wParam, lParam high and
// lParam low. Returns DX << 16 | AX.
uint32_t call_wndproc16(windows_process_t& process, uint32_t procedure, const uint16_t (&words)[5]);
// 16-bit code calls a built-in 32-bit window procedure.
uint32_t call_wndproc32_from_16(windows_process_t& process, wndproc32_t procedure, uint32_t hwnd,
                                uint32_t message, uint16_t wparam, uint32_t lparam);
// A hook of the 32-bit side reaches the 16-bit hook procedure at far pointer
// `procedure` with code, wParam, lParam high and lParam low. Returns
// DX << 16 | AX.
uint32_t call_hookproc16_from_32(windows_process_t& process, uint32_t procedure, int32_t hook_type,
                                 uint32_t code, uint32_t wparam, uint32_t lparam);

} // namespace windows
