// Guest interface objects of the emulated COM objects: creation, AddRef and
// Release through the object's pins, and the names of unknown interface ids.
#include "windows/core/com_objects.h"

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"

namespace windows {

namespace {

// The vtable of interface `name`; an interface the process has no stubs for
// stops the machine.
uint32_t interface_vtable(windows_process_t& process, const char* name) {
    const auto it = process.com_interfaces.find(qel::string_t(name ? name : ""));
    if (it == process.com_interfaces.end()) fatal_report(process.machine, "Unable to find COM class %s", name ? name : "");
    return it->second;
}

// The interface block comes from the process heap, held: the guest gives
// it back through Release, never through HeapFree.
uint32_t new_interface_block(windows_process_t& process) {
    return process.process_heap ? process.process_heap->alloc_held(com_interface::size) : 0;
}

uint32_t finish_interface(windows_process_t& process, uint32_t block, uint32_t out, uint32_t vtable, uint32_t handle,
                          uint32_t version) {
    i386::i386_t& cpu = *process.cpu;
    cpu.write_linear32(block + com_interface::vtable, vtable);
    cpu.write_linear32(block + com_interface::handle, handle);
    cpu.write_linear32(block + com_interface::version, version);
    trace_api_call(process, process.log, block, handle);
    if (out) cpu.write_linear32(out, block);
    return block;
}

// The COM object an interface pointer names, or null.
comobj_t* interface_object(windows_process_t& process, uint32_t p) {
    if (p == 0 || !process.handles) return nullptr;
    return process.handles->find<comobj_t>(com_object_handle(process, p));
}

} // namespace

uint32_t create_com_interface(windows_process_t& process, uint32_t out, const char* name, uint32_t handle,
                              uint32_t version) {
    // Held for the call, so nothing the allocation does can release it.
    const live_handle_t<comobj_t> object(process.handles, handle);
    const uint32_t vtable = interface_vtable(process, name);
    const uint32_t block = new_interface_block(process);
    if (!block) return 0;
    return finish_interface(process, block, out, vtable, handle, version);
}

uint32_t query_com_interface(windows_process_t& process, uint32_t out, const char* name, uint32_t handle,
                             uint32_t version) {
    const uint32_t vtable = interface_vtable(process, name);
    const live_handle_t<comobj_t> object(process.handles, handle);
    const uint32_t block = new_interface_block(process);
    if (!block) return 0;
    // The new interface owns a handle (and a pin) of its own.
    const uint32_t duplicate = process.handles ? process.handles->duplicate(handle) : 0;
    if (!duplicate) {
        process.process_heap->free(block);
        return 0;
    }
    return finish_interface(process, block, out, vtable, duplicate, version);
}

uint32_t addref_com_object(windows_process_t& process, uint32_t p) {
    comobj_t* object = interface_object(process, p);
    if (!object) return 0;
    // Permanent objects (negative pins) take no pins.
    if (object->pins >= 0) object->pin();
    return object->pins < 0 ? 1 : uint32_t(object->pins);
}

bool release_com_object(windows_process_t& process, uint32_t p, const std::function<void()>& final_action) {
    comobj_t* object = interface_object(process, p);
    if (!object) return false;
    const uint32_t handle = com_object_handle(process, p);
    const int32_t pins = object->pins;
    if (pins == 1 && final_action) final_action();
    // Close the interface's handle. AddRef adds pins but no open handles, so
    // the pin goes even when the slot has no open handle left (the table's
    // own close keeps that case for duplicates). The object may be gone after this.
    handle_table_t& table = *process.handles;
    handle_table_t::slot_t& slot = table.slots[size_t(handle_table_t::slot_of(handle))];
    if (slot.object == object && slot.tag == table.current_tag) {
        if (slot.open_count) --slot.open_count;
        object->unpin();
    }
    if (pins != 1) return false;
    // A stale pointer released again must find no handle here, not whatever
    // object a reused slot holds by then.
    process.cpu->write_linear32(p + com_interface::handle, 0);
    process.process_heap->free(p);
    return true;
}

uint32_t com_object_handle(windows_process_t& process, uint32_t p) {
    return p ? process.cpu->read_linear32(p + com_interface::handle) : 0;
}

std::string guid_to_string(const guid_t& guid) {
    qel::string_t text = "{0x";
    text.append_hex(guid.data1, 8);
    text += ",0x";
    text.append_hex(guid.data2, 4);
    text += ",0x";
    text.append_hex(guid.data3, 4);
    for (uint8_t byte : guid.data4) {
        text += ",0x";
        text.append_hex(byte, 2);
    }
    text += "}";
    return text;
}

uint32_t com_addref(windows_process_t& process, uint32_t self) {
    return addref_com_object(process, self);
}

} // namespace windows
