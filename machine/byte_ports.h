// Port records for chipset devices whose registers are bytes: a 16-bit or
// 32-bit access is two or four byte accesses at consecutive port numbers,
// lowest port first, and the bytes of a read are assembled little-endian. A
// device supplies one byte reader and one byte writer, each a member function
// or a free function taking the device first, with the port number and (for
// the writer) the byte; the record's context is the device.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/port_bytes.h"
#include "i386/i386.h"

namespace chipset {

template <typename device_t, auto read, auto write>
struct byte_ports_t {
    static device_t& device(i386::io_handler_t* record) { return *static_cast<device_t*>(record->context); }

    template <typename T>
    static T read_wide(i386::io_handler_t* record, uint32_t port) {
        return read_port_bytes<T>(
            port, [record](uint32_t p) { return uint8_t(std::invoke(read, device(record), p & 0xFFFF)); });
    }

    template <typename T>
    static void write_wide(i386::io_handler_t* record, uint32_t port, T value) {
        write_port_bytes<T>(port, value, [record](uint32_t p, uint8_t v) {
            std::invoke(write, device(record), p & 0xFFFF, v);
        });
    }

    static i386::io_handler_t callbacks() {
        i386::io_handler_t r;
        r.read8 = read_wide<uint8_t>;
        r.read16 = read_wide<uint16_t>;
        r.read32 = read_wide<uint32_t>;
        r.write8 = write_wide<uint8_t>;
        r.write16 = write_wide<uint16_t>;
        r.write32 = write_wide<uint32_t>;
        return r;
    }
};

// Registers that answer reads with all ones and ignore writes.
template <typename device_t>
uint8_t read_ones(device_t&, uint32_t) {
    return 0xFF;
}
template <typename device_t>
uint8_t read_zero(device_t&, uint32_t) {
    return 0;
}
template <typename device_t>
void write_ignored(device_t&, uint32_t, uint8_t) {}

} // namespace chipset
