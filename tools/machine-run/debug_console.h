// The debug output of machine-run: guest code writes bytes to it through
// custom opcode E9h (the byte in AL) or, once the CPU has OUT, through a byte
// port (E9h unless chosen otherwise). Reads of the port answer the port's low
// byte, so a guest can probe for it.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/system.h"

class debug_console_t {
public:
    static constexpr uint16_t service = 0xE9;

    // `sink` receives each byte (emulation thread).
    debug_console_t(system_t& machine, std::function<void(uint8_t)> sink) : machine(machine), sink(std::move(sink)) {
        machine.register_service(service, [this] { this->sink(uint8_t(this->machine.cpu->regs[0])); });
    }
    ~debug_console_t() { machine.unregister_service(service); }
    debug_console_t(const debug_console_t&) = delete;
    debug_console_t& operator=(const debug_console_t&) = delete;

    // Claims a record for `port`; wider writes send their bytes lowest first.
    void install_port(uint16_t port) {
        i386::io_handler_t callbacks;
        callbacks.read8 = [](i386::io_handler_t*, uint32_t p) -> uint8_t { return uint8_t(p); };
        callbacks.read16 = [](i386::io_handler_t*, uint32_t p) -> uint16_t { return uint16_t(p); };
        callbacks.read32 = [](i386::io_handler_t*, uint32_t p) -> uint32_t { return p; };
        callbacks.write8 = [](i386::io_handler_t* r, uint32_t, uint8_t v) { of(r).sink(v); };
        callbacks.write16 = [](i386::io_handler_t* r, uint32_t, uint16_t v) {
            of(r).sink(uint8_t(v));
            of(r).sink(uint8_t(v >> 8));
        };
        callbacks.write32 = [](i386::io_handler_t* r, uint32_t, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                of(r).sink(uint8_t(v >> (8 * i)));
        };
        machine.map_ports(machine.claim_handler(this, callbacks), port);
    }

private:
    static debug_console_t& of(i386::io_handler_t* record) { return *static_cast<debug_console_t*>(record->context); }

    system_t& machine;
    std::function<void(uint8_t)> sink;
};
