// The handler records, ports and memory pages one display adapter claims in
// the CPU object, given back when the adapter goes: a port still pointing at
// the adapter's record returns to the unmapped default, a silenced port to
// the record it had, the memory window to unmapped memory.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "i386/i386.h"

// A wider access to an adapter's memory or to one of its ports acts as
// successive byte accesses, lowest byte first (each memory byte at its own
// address). These build the six callbacks from byte-wide members of the
// device that is the record's context.

// Memory: Device::*read(address) and Device::*write(address, value).
template <typename Device, auto read, typename T>
T read_memory_bytes(i386::io_handler_t* record, uint32_t address) {
    Device* device = static_cast<Device*>(record->context);
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) value |= T((device->*read)(address + i)) << (8 * i);
    return value;
}

template <typename Device, auto write, typename T>
void write_memory_bytes(i386::io_handler_t* record, uint32_t address, T value) {
    Device* device = static_cast<Device*>(record->context);
    for (uint32_t i = 0; i < sizeof(T); ++i) (device->*write)(address + i, uint8_t(value >> (8 * i)));
}

template <typename Device, auto read, auto write>
i386::io_handler_t byte_memory_callbacks() {
    i386::io_handler_t c;
    c.read8 = read_memory_bytes<Device, read, uint8_t>;
    c.read16 = read_memory_bytes<Device, read, uint16_t>;
    c.read32 = read_memory_bytes<Device, read, uint32_t>;
    c.write8 = write_memory_bytes<Device, write, uint8_t>;
    c.write16 = write_memory_bytes<Device, write, uint16_t>;
    c.write32 = write_memory_bytes<Device, write, uint32_t>;
    return c;
}

// A write-only port: Device::*write(value) once per byte.
template <typename Device, void (Device::*write)(uint8_t)>
i386::io_handler_t byte_write_port_callbacks() {
    using i386::io_handler_t;
    io_handler_t c;
    c.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { (static_cast<Device*>(r->context)->*write)(v); };
    c.write16 = [](io_handler_t* r, uint32_t, uint16_t v) {
        for (int i = 0; i < 2; ++i) (static_cast<Device*>(r->context)->*write)(uint8_t(v >> (8 * i)));
    };
    c.write32 = [](io_handler_t* r, uint32_t, uint32_t v) {
        for (int i = 0; i < 4; ++i) (static_cast<Device*>(r->context)->*write)(uint8_t(v >> (8 * i)));
    };
    return c;
}

// A read-only port: Device::*read() once per byte, the first in the lowest.
template <typename Device, uint8_t (Device::*read)()>
i386::io_handler_t byte_read_port_callbacks() {
    using i386::io_handler_t;
    io_handler_t c;
    c.read8 = [](io_handler_t* r, uint32_t) { return (static_cast<Device*>(r->context)->*read)(); };
    c.read16 = [](io_handler_t* r, uint32_t) {
        const uint8_t first = (static_cast<Device*>(r->context)->*read)();
        return uint16_t(first | (static_cast<Device*>(r->context)->*read)() << 8);
    };
    c.read32 = [](io_handler_t* r, uint32_t) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t((static_cast<Device*>(r->context)->*read)()) << (8 * i);
        return value;
    };
    return c;
}

class adapter_handlers_t {
public:
    adapter_handlers_t() = default;
    ~adapter_handlers_t();
    adapter_handlers_t(const adapter_handlers_t&) = delete;
    adapter_handlers_t& operator=(const adapter_handlers_t&) = delete;

    // The CPU the claims are made in; it must outlive this object.
    void attach(i386::i386_t& cpu) { cpu_ = &cpu; }
    // A record in the first free slot, kept for release; null when none is
    // free (the CPU reports "Out of handlers!").
    i386::io_handler_t* claim(void* context, const i386::io_handler_t& callbacks);
    // A record mapped over `size` bytes of physical memory from `base`.
    bool claim_memory(uint32_t base, uint32_t size, void* context, const i386::io_handler_t& callbacks);
    // A record answering one port.
    bool claim_port(uint16_t port, void* context, const i386::io_handler_t& callbacks);
    // Points the port at the record that reads all ones and ignores writes,
    // so probing for an absent card finds nothing.
    void silence_port(uint16_t port);

private:
    void release(i386::io_handler_t* record);

    i386::i386_t* cpu_ = nullptr;
    std::vector<i386::io_handler_t*> records_;
    std::vector<std::pair<uint32_t, uint32_t>> memory_;                 // base, size
    std::vector<std::pair<uint16_t, i386::io_handler_t*>> ports_;       // port, record
    std::vector<std::pair<uint16_t, uint8_t>> silenced_;                // port, earlier record
};
