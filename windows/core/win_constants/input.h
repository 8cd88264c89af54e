// Keyboard and mouse codes, as Windows documents them.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// ACCEL's modifier flags (FSHIFT, FCONTROL, FALT).
inline constexpr uint8_t fshift = 0x04;
inline constexpr uint8_t fcontrol = 0x08;
inline constexpr uint8_t falt = 0x10;

// Virtual-key codes (VK_*).
inline constexpr uint32_t vk_back = 0x08;
inline constexpr uint32_t vk_tab = 0x09;
inline constexpr uint32_t vk_return = 0x0D;
inline constexpr uint32_t vk_shift = 0x10;
inline constexpr uint32_t vk_control = 0x11;
inline constexpr uint32_t vk_menu = 0x12;
inline constexpr uint32_t vk_escape = 0x1B;
inline constexpr uint32_t vk_space = 0x20;
inline constexpr uint32_t vk_prior = 0x21;
inline constexpr uint32_t vk_next = 0x22;
inline constexpr uint32_t vk_end = 0x23;
inline constexpr uint32_t vk_home = 0x24;
inline constexpr uint32_t vk_left = 0x25;
inline constexpr uint32_t vk_up = 0x26;
inline constexpr uint32_t vk_right = 0x27;
inline constexpr uint32_t vk_down = 0x28;
inline constexpr uint32_t vk_delete = 0x2E;
inline constexpr uint32_t vk_f5 = 0x74;
inline constexpr uint32_t vk_lshift = 0xA0;
inline constexpr uint32_t vk_lmenu = 0xA4;
inline constexpr uint32_t vk_rmenu = 0xA5;

// mouse_event's and SendInput's mouse flags (MOUSEEVENTF_*).
inline constexpr uint32_t mouseeventf_move = 0x0001;
inline constexpr uint32_t mouseeventf_leftdown = 0x0002;
inline constexpr uint32_t mouseeventf_leftup = 0x0004;
inline constexpr uint32_t mouseeventf_rightdown = 0x0008;
inline constexpr uint32_t mouseeventf_rightup = 0x0010;
inline constexpr uint32_t mouseeventf_middledown = 0x0020;
inline constexpr uint32_t mouseeventf_middleup = 0x0040;
inline constexpr uint32_t mouseeventf_xdown = 0x0080;
inline constexpr uint32_t mouseeventf_xup = 0x0100;
inline constexpr uint32_t mouseeventf_absolute = 0x8000;

// The key and button bits of a mouse message's wParam (MK_*).
inline constexpr uint32_t mk_lbutton = 0x01;
inline constexpr uint32_t mk_rbutton = 0x02;
inline constexpr uint32_t mk_shift = 0x04;
inline constexpr uint32_t mk_control = 0x08;
inline constexpr uint32_t mk_mbutton = 0x10;

} // namespace windows
