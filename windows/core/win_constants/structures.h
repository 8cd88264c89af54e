// The sizes of the structures Windows documents, as a 32-bit program lays
// them out (sizeof(CREATESTRUCT), ...).
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

inline constexpr uint32_t auxcapsa_size = 48;
inline constexpr uint32_t createstruct_size = 48;
inline constexpr uint32_t joycapsa_size = 404;
inline constexpr uint32_t joyinfoex_size = 52;
inline constexpr uint32_t minmaxinfo_size = 40;
inline constexpr uint32_t mmckinfo_size = 20;
inline constexpr uint32_t msg_size = 28;
inline constexpr uint32_t ofstruct_size = 136;
inline constexpr uint32_t osversioninfoa_size = 148;
inline constexpr uint32_t osversioninfoexa_size = 156;
inline constexpr uint32_t osversioninfow_size = 276;
inline constexpr uint32_t osversioninfoexw_size = 284;
inline constexpr uint32_t paintstruct_size = 64;
inline constexpr uint32_t pcmwaveformat_size = 16;
inline constexpr uint32_t process_information_size = 16;
inline constexpr uint32_t scrollinfo_size = 28;
inline constexpr uint32_t shellexecuteinfo_size = 60;
inline constexpr uint32_t startupinfo_size = 68;
inline constexpr uint32_t system_info_size = 36;
inline constexpr uint32_t time_zone_information_size = 172;
inline constexpr uint32_t wavehdr_size = 32;
inline constexpr uint32_t waveoutcapsa_size = 52;
inline constexpr uint32_t windowpos_size = 28;
inline constexpr uint32_t wndclass_size = 40;
inline constexpr uint32_t wndclassex_size = 48;

} // namespace windows
