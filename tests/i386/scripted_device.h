// A device that behaves as memory, for tests of the paths that reach device
// pages: it records every callback and can leave an exception pending.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {

// A device page that behaves as memory (two pages of it, so an operand may
// run past the first page's end), records every callback, and can leave an
// exception pending in a read or a write callback, as a guest-visible device
// fault does.
class scripted_device_t {
public:
    using access_t = recording_device_t::access_t;

    uint8_t bytes[0x2000] = {};
    uint32_t base = 0; // physical address of bytes[0]
    std::vector<access_t> accesses;
    uint32_t fail_read_vector = 0;
    uint32_t fail_write_vector = 0;
    i386::io_handler_t* record = nullptr;

    void attach(i386::i386_t& cpu, uint32_t physical) {
        base = physical;
        i386::io_handler_t callbacks;
        callbacks.read8 = [](i386::io_handler_t* r, uint32_t a) -> uint8_t { return self(r)->read(r, a, 1); };
        callbacks.read16 = [](i386::io_handler_t* r, uint32_t a) -> uint16_t {
            return self(r)->read(r, a, 2);
        };
        callbacks.read32 = [](i386::io_handler_t* r, uint32_t a) -> uint32_t {
            return self(r)->read(r, a, 4);
        };
        callbacks.write8 = [](i386::io_handler_t* r, uint32_t a, uint8_t v) { self(r)->write(r, a, 1, v); };
        callbacks.write16 = [](i386::io_handler_t* r, uint32_t a, uint16_t v) { self(r)->write(r, a, 2, v); };
        callbacks.write32 = [](i386::io_handler_t* r, uint32_t a, uint32_t v) { self(r)->write(r, a, 4, v); };
        record = cpu.claim_io_handler(this, callbacks);
        cpu.map_mmio(physical, 0x2000, record);
    }
    uint32_t load(uint32_t address, int n) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes + (address - base), n);
        return v;
    }
    void store(uint32_t address, int n, uint32_t v) { std::memcpy(bytes + (address - base), &v, n); }

private:
    static scripted_device_t* self(i386::io_handler_t* r) {
        return static_cast<scripted_device_t*>(r->context);
    }
    uint32_t read(i386::io_handler_t* r, uint32_t address, int n) {
        const uint32_t v = load(address, n);
        accesses.push_back({'r', n * 8, address, v});
        if (fail_read_vector) {
            r->owner->pending_vector = fail_read_vector;
            return 0;
        }
        return v;
    }
    void write(i386::io_handler_t* r, uint32_t address, int n, uint32_t v) {
        accesses.push_back({'w', n * 8, address, v});
        if (fail_write_vector) {
            r->owner->pending_vector = fail_write_vector;
            return;
        }
        store(address, n, v);
    }
};

} // namespace i386_test
