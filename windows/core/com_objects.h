// COM objects for guests.
//
// Each emulated COM object (DirectDraw, Direct3D, DirectSound, DirectInput,
// DirectMusic, DirectPlay...) is a host object derived from comobj_t and
// registered in the handle table. The guest sees an interface object, 12
// bytes in its process heap:
//
//   +0  guest address of the interface's vtable of COM stubs
//   +4  handle of the host object
//   +8  interface version given by the creator (1, 2, 3, 7 for IDirect3D to
//       IDirect3D7...)
//
// so that a method call through the vtable, with the interface pointer as
// first argument, reaches the dispatcher with the method's row. Every
// interface object owns one pin of its object: creation uses the creator's
// pin, QueryInterface the pin of a duplicated handle, and AddRef adds pins
// that Release removes. The last Release frees the 12 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "windows/core/handles.h"

namespace windows {

class windows_process_t;

// The base of every emulated COM object (handle category 4).
class comobj_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::any;
    static constexpr uint8_t category_id = handle_category::com;

    comobj_t(handle_table_t* table, uint8_t type) : handle_base_t(table, type, handle_category::com) {}
};

namespace com_interface {
inline constexpr uint32_t size = 12;
inline constexpr uint32_t vtable = 0;
inline constexpr uint32_t handle = 4;
inline constexpr uint32_t version = 8;
} // namespace com_interface

// A new interface object for the object of `handle` (which keeps the pin the
// caller made it with), with the vtable of interface `name`; its address is
// also written to the dword at `out` when out is not 0. 0 when the process
// heap is exhausted (nothing written). An interface name without vtable stops
// the machine: "Unable to find COM class %s".
uint32_t create_com_interface(windows_process_t& process, uint32_t out, const char* name, uint32_t handle,
                              uint32_t version);
// The same for a further interface of an existing object (QueryInterface):
// the new interface object holds a duplicated handle, with a pin of its own.
uint32_t query_com_interface(windows_process_t& process, uint32_t out, const char* name, uint32_t handle,
                             uint32_t version);
// One more pin on the object of interface pointer p (nothing for 0, a
// pointer whose handle names no COM object, or a permanent object). Returns
// the object's pins afterwards (1 for a permanent object, 0 without object).
uint32_t addref_com_object(windows_process_t& process, uint32_t p);
// The AddRef of every COM interface: addref_com_object on self.
uint32_t com_addref(windows_process_t& process, uint32_t self);
// Release: closes the interface's handle once. When that drops the object's
// last pin, `final_action` (when not empty) runs first, the interface
// object's handle word is cleared, its 12 bytes are freed and the result is
// true; otherwise false. False too for 0 and for pointers whose handle names
// no COM object (a second Release of a freed interface among them).
bool release_com_object(windows_process_t& process, uint32_t p, const std::function<void()>& final_action);
// The handle in the interface object (0 for a null pointer).
uint32_t com_object_handle(windows_process_t& process, uint32_t p);

// A GUID as guests store it.
struct guid_t {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
// "{0x%08x,0x%04x,0x%04x,0x%02x,...,0x%02x}" in lower-case hexadecimal: how
// messages name an interface id nobody knows.
std::string guid_to_string(const guid_t& guid);

} // namespace windows
