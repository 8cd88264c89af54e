// The COM result codes (HRESULTs) the machine answers, as Windows documents
// them: hresult::no_interface is E_NOINTERFACE, hresult::dd_invalid_object
// DDERR_INVALIDOBJECT. Every file that needs one of these numbers includes
// this header; none keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows::hresult {

inline constexpr uint32_t ok = 0;
inline constexpr uint32_t no_interface = 0x80004002;
inline constexpr uint32_t fail = 0x80004005;
inline constexpr uint32_t out_of_memory = 0x8007000E;
inline constexpr uint32_t invalid_arg = 0x80070057;
inline constexpr uint32_t dd_invalid_object = 0x88760082;
inline constexpr uint32_t dd_no_exclusive_mode = 0x887600E1;
inline constexpr uint32_t dd_unsupported_mode = 0x8876024E;
inline constexpr uint32_t dp_unavailable = 0x887700FA;

} // namespace windows::hresult
