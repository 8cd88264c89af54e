// The shell's documented numbers (SHELL32).
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// ShellExecute's failure for a file no program is associated with
// (SE_ERR_NOASSOC).
inline constexpr uint32_t se_err_noassoc = 31;

// SHELLEXECUTEINFO's mask bits (SEE_MASK_*).
inline constexpr uint32_t see_mask_nocloseprocess = 0x40;
inline constexpr uint32_t see_mask_flag_no_ui = 0x400;

} // namespace windows
