// Port records for devices whose registers are bytes. A device supplies one
// byte reader and one byte writer (a member function, or a free function taking
// the device first, with the port number and, for the writer, the byte; the
// record's context is the device) and a rule for how a 16-bit or 32-bit access
// reaches them. The bytes of a wide access go lowest first; a wide read is
// assembled little-endian.
#pragma once

#include <cstdint>
#include <functional>

#include "i386/i386.h"

namespace i386 {

// How a wide access becomes byte accesses.
enum class wide_rule_t : uint8_t {
    // Byte i reaches port + i, as the ISA bus splits an access to an 8-bit card.
    successive_ports,
    // Every byte reaches the addressed port itself.
    same_port,
    // Reads only: one byte access, its value repeated in every byte lane.
    one_byte_repeated,
};

template <typename device_t, auto read, auto write, wide_rule_t reads = wide_rule_t::successive_ports,
          wide_rule_t writes = reads>
struct byte_ports_t {
    static_assert(writes != wide_rule_t::one_byte_repeated, "a write cannot repeat one byte");

    static device_t& device(io_handler_t* record) { return *static_cast<device_t*>(record->context); }

    static uint8_t read_byte(io_handler_t* record, uint32_t port) {
        return uint8_t(std::invoke(read, device(record), port & 0xFFFF));
    }

    template <typename T>
    static T read_wide(io_handler_t* record, uint32_t port) {
        if constexpr (reads == wide_rule_t::one_byte_repeated) {
            return T(read_byte(record, port) * 0x01010101u);
        } else {
            T value = 0;
            for (uint32_t i = 0; i < sizeof(T); ++i)
                value |= T(T(read_byte(record, reads == wide_rule_t::same_port ? port : port + i)) << (8 * i));
            return value;
        }
    }

    template <typename T>
    static void write_wide(io_handler_t* record, uint32_t port, T value) {
        for (uint32_t i = 0; i < sizeof(T); ++i) {
            const uint32_t target = writes == wide_rule_t::same_port ? port : port + i;
            std::invoke(write, device(record), target & 0xFFFF, uint8_t(value >> (8 * i)));
        }
    }

    // Fills the write callbacks only (a record whose reads stay the null
    // device's).
    static void set_writes(io_handler_t& r) {
        r.write8 = write_wide<uint8_t>;
        r.write16 = write_wide<uint16_t>;
        r.write32 = write_wide<uint32_t>;
    }

    static io_handler_t callbacks() {
        io_handler_t r;
        r.read8 = read_byte;
        r.read16 = read_wide<uint16_t>;
        r.read32 = read_wide<uint32_t>;
        set_writes(r);
        return r;
    }
};

} // namespace i386
