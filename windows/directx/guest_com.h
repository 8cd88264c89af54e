// What every DirectX method shares: the guest interface object a COM pointer
// addresses, the 44 interfaces with the object type their pointers name, the
// lookup of `this`, interface identifiers and the published result codes.
//
// A guest never sees a DirectX object. It holds an interface pointer: the
// guest address of a 12-byte block {vtable, handle, version} in its process
// heap (core/com_objects.h makes and frees them). A method finds its object
// through the handle at offset 4 and the type byte it expects; the vtable
// and version dwords play no part, so a block is accepted by every method
// whose expected type matches the object its handle names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/results.h"

namespace windows {

class windows_process_t;

// The guest interface object, as it lies in guest memory (little-endian).
struct guest_com_object_t {
    uint32_t vtable;
    uint32_t handle;
    uint32_t version;
};
static_assert(sizeof(guest_com_object_t) == com_interface::size);

// One of the 44 interfaces: its name (the header row of the COM table), the
// type byte of the objects its pointers name, and its version (the number at
// the end of the name, 1 when there is none).
struct com_interface_info_t {
    const char* name;
    uint8_t object_type;
    uint32_t version;
};
// In table order.
const std::array<com_interface_info_t, 44>& com_interface_list();
// The interface of that name, or null.
const com_interface_info_t* find_com_interface(std::string_view name);

// The machine's handle table, as the process sees it.
const handle_table_t* com_handles(const windows_process_t& process);

// The object of class T that interface pointer `p` names: 0 names none; else
// the handle at p + 4, its slot ((low 16 bits - C00h) / 4, below 4,096) and
// the object's type byte decide (the process bits are not compared). Empty
// when nothing of T's type is there. Held for the duration of a method.
template <class T>
live_handle_t<T> resolve_com(windows_process_t& process, uint32_t p) {
    if (p == 0) return {};
    return live_handle_t<T>(com_handles(process), com_object_handle(process, p));
}

// A 16-byte identifier read from guest memory.
guid_t read_guid(windows_process_t& process, uint32_t address);
// Writes one in its guest layout.
void write_guid(windows_process_t& process, uint32_t address, const guid_t& guid);
inline bool operator==(const guid_t& a, const guid_t& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

// Interface identifiers, as Microsoft publishes them.
namespace iid {
inline constexpr guid_t direct_draw{
    0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr guid_t direct_draw2{
    0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr guid_t direct_draw4{
    0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
inline constexpr guid_t direct_draw7{
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr guid_t direct3d{
    0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr guid_t direct3d2{
    0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
inline constexpr guid_t direct3d3{
    0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
inline constexpr guid_t direct3d7{
    0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
} // namespace iid

// The emulated devices' identities: {12345678-9ABC-DEF0-1234-56789ABCDExx},
// the last byte naming the device (01h the DirectDraw driver, 03h the
// DirectSound driver...).
constexpr guid_t emulated_device_guid(uint8_t device) {
    return guid_t{0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, device}};
}

// A new object's first guest interface, written to *out: E_INVALIDARG with
// nothing made or written for a null out; E_OUTOFMEMORY with *out = 0 when
// the handle table or the process heap has no room (the object is then
// closed again); else S_OK. `object` is the new, not yet registered object.
uint32_t publish_new_com_object(windows_process_t& process, uint32_t out, std::unique_ptr<comobj_t> object,
                                const char* interface_name, uint32_t version);

} // namespace windows
