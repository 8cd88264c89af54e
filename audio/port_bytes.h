// Wide port accesses to the sound cards, which have byte-wide registers only:
// a 16-bit or 32-bit access reaches successive ports one byte at a time, lowest
// byte first.
#pragma once

#include <cstdint>

template <typename T, typename F>
void write_port_bytes(uint32_t port, T value, F&& write8) {
    for (uint32_t i = 0; i < sizeof(T); ++i)
        write8(port + i, uint8_t(value >> (8 * i)));
}

template <typename T, typename F>
T read_port_bytes(uint32_t port, F&& read8) {
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i)
        value |= T(T(read8(port + i)) << (8 * i));
    return value;
}
