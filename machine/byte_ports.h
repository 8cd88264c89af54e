// Port records for chipset devices whose registers are bytes: a 16-bit or
// 32-bit access is two or four byte accesses at consecutive port numbers,
// lowest port first, and the bytes of a read are assembled little-endian (the
// CPU's byte-port adapter with that rule).
#pragma once

#include "i386/byte_ports.h"

namespace chipset {

template <typename device_t, auto read, auto write>
using byte_ports_t = i386::byte_ports_t<device_t, read, write, i386::wide_rule_t::successive_ports>;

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
