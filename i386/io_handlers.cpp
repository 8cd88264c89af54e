// The 256 handler records shared by I/O ports and handler pages: the CPU's own
// records 0-5, the claiming of records by devices, the port access functions
// with the x86 I/O permission check, and the virtual-8086 interrupt
// redirection bitmap that lives in the same TSS.
#include <cstdio>

#include "i386/i386.h"

namespace i386 {

namespace {

// --- Record 2: unmapped ports -------------------------------------------------------------
//
// A program probing for hardware meets these; it reads all ones and goes on.

template <typename T>
T unmapped_port_in(io_handler_t*, uint32_t port) {
    for (uint32_t i = 0; i < sizeof(T); ++i)
        std::fprintf(stderr, "Unmapped in from %Xh\n", port + i);
    return T(~T(0));
}

template <typename T>
void unmapped_port_out(io_handler_t*, uint32_t port, T) {
    for (uint32_t i = 0; i < sizeof(T); ++i)
        std::fprintf(stderr, "Unmapped out to %Xh\n", port + i);
}

// --- Record 3: unmapped physical memory ---------------------------------------------------
//
// As on a real PC, memory nobody decodes reads as all ones and ignores writes:
// programs probe for RAM and option ROMs this way. Each page is reported once
// per direction, so a probe loop does not flood the console.

template <typename T>
T unmapped_mmio_read(io_handler_t* record, uint32_t address) {
    i386_t& cpu = *record->owner;
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        const uint32_t page = ((address + i) >> 12) & (guest_page_count - 1);
        if (!cpu.unmapped_read_reported.test(page)) {
            cpu.unmapped_read_reported.set(page);
            std::fprintf(stderr, "Unmapped MMIO read from %Xh\n", address + i);
        }
    }
    return T(~T(0));
}

template <typename T>
void unmapped_mmio_write(io_handler_t* record, uint32_t address, T) {
    i386_t& cpu = *record->owner;
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        const uint32_t page = ((address + i) >> 12) & (guest_page_count - 1);
        if (!cpu.unmapped_write_reported.test(page)) {
            cpu.unmapped_write_reported.set(page);
            std::fprintf(stderr, "Unmapped MMIO write to %Xh\n", address + i);
        }
    }
}

// --- Record 4: RAM through callbacks -------------------------------------------------------
//
// The whole access must lie inside RAM: an instruction may hand a word or dword
// at the last bytes of a page to the record, and at the end of RAM that would
// run past the host block.

inline bool inside_ram(const i386_t& cpu, uint32_t address, uint32_t width) {
    return cpu.ram && uint64_t(address) + width <= cpu.ram_size;
}

template <typename T>
T ram_handler_read(io_handler_t* record, uint32_t address) {
    const i386_t& cpu = *record->owner;
    if (!inside_ram(cpu, address, sizeof(T))) return T(~T(0));
    T value;
    std::memcpy(&value, cpu.ram + address, sizeof(T));
    return value;
}

template <typename T>
void ram_handler_write(io_handler_t* record, uint32_t address, T value) {
    i386_t& cpu = *record->owner;
    if (inside_ram(cpu, address, sizeof(T))) std::memcpy(cpu.ram + address, &value, sizeof(T));
}

// --- Guarded records --------------------------------------------------------------------------

template <typename T, auto body>
T guarded_read(io_handler_t* record, uint32_t address) {
    i386_t* cpu = record->owner;
    return cpu->guarded(T(0), [&] { return T(body(record, address)); });
}

template <typename T, auto body>
void guarded_write(io_handler_t* record, uint32_t address, T value) {
    i386_t* cpu = record->owner;
    cpu->guarded_void([&] { body(record, address, value); });
}

uint16_t straddle_read16(io_handler_t* r, uint32_t a) {
    return r->owner->read16_straddle(a);
}
uint32_t straddle_read32(io_handler_t* r, uint32_t a) {
    return r->owner->read32_straddle(a);
}
void straddle_write16(io_handler_t* r, uint32_t a, uint16_t v) {
    r->owner->write16_straddle(a, v);
}
void straddle_write32(io_handler_t* r, uint32_t a, uint32_t v) {
    r->owner->write32_straddle(a, v);
}
uint8_t refill_read8(io_handler_t* r, uint32_t a) {
    return r->owner->refill_read8(a);
}
uint16_t refill_read16(io_handler_t* r, uint32_t a) {
    return r->owner->refill_read16(a);
}
uint32_t refill_read32(io_handler_t* r, uint32_t a) {
    return r->owner->refill_read32(a);
}
void refill_write8(io_handler_t* r, uint32_t a, uint8_t v) {
    r->owner->refill_write8(a, v);
}
void refill_write16(io_handler_t* r, uint32_t a, uint16_t v) {
    r->owner->refill_write16(a, v);
}
void refill_write32(io_handler_t* r, uint32_t a, uint32_t v) {
    r->owner->refill_write32(a, v);
}

} // namespace

void install_fixed_records(i386_t& cpu) {
    // The fixed records belong to the CPU: a non-null context keeps them from
    // ever being handed to a device.
    for (uint32_t i = 0; i <= record_null; ++i)
        cpu.io_handlers[i].context = &cpu;

    io_handler_t& straddle = cpu.io_handlers[record_straddle];
    straddle.read8 = guarded_read<uint8_t, unmapped_mmio_read<uint8_t>>;
    straddle.read16 = guarded_read<uint16_t, straddle_read16>;
    straddle.read32 = guarded_read<uint32_t, straddle_read32>;
    straddle.write8 = guarded_write<uint8_t, unmapped_mmio_write<uint8_t>>;
    straddle.write16 = guarded_write<uint16_t, straddle_write16>;
    straddle.write32 = guarded_write<uint32_t, straddle_write32>;

    io_handler_t& refill = cpu.io_handlers[record_refill];
    refill.read8 = guarded_read<uint8_t, refill_read8>;
    refill.read16 = guarded_read<uint16_t, refill_read16>;
    refill.read32 = guarded_read<uint32_t, refill_read32>;
    refill.write8 = guarded_write<uint8_t, refill_write8>;
    refill.write16 = guarded_write<uint16_t, refill_write16>;
    refill.write32 = guarded_write<uint32_t, refill_write32>;

    io_handler_t& port = cpu.io_handlers[record_unmapped_port];
    port.read8 = unmapped_port_in<uint8_t>;
    port.read16 = unmapped_port_in<uint16_t>;
    port.read32 = unmapped_port_in<uint32_t>;
    port.write8 = unmapped_port_out<uint8_t>;
    port.write16 = unmapped_port_out<uint16_t>;
    port.write32 = unmapped_port_out<uint32_t>;

    io_handler_t& unmapped = cpu.io_handlers[record_unmapped_memory];
    unmapped.read8 = guarded_read<uint8_t, unmapped_mmio_read<uint8_t>>;
    unmapped.read16 = guarded_read<uint16_t, unmapped_mmio_read<uint16_t>>;
    unmapped.read32 = guarded_read<uint32_t, unmapped_mmio_read<uint32_t>>;
    unmapped.write8 = guarded_write<uint8_t, unmapped_mmio_write<uint8_t>>;
    unmapped.write16 = guarded_write<uint16_t, unmapped_mmio_write<uint16_t>>;
    unmapped.write32 = guarded_write<uint32_t, unmapped_mmio_write<uint32_t>>;

    io_handler_t& ram = cpu.io_handlers[record_ram];
    ram.read8 = ram_handler_read<uint8_t>;
    ram.read16 = ram_handler_read<uint16_t>;
    ram.read32 = ram_handler_read<uint32_t>;
    ram.write8 = ram_handler_write<uint8_t>;
    ram.write16 = ram_handler_write<uint16_t>;
    ram.write32 = ram_handler_write<uint32_t>;
    // Record 5 keeps the null device's callbacks.
}

io_handler_t* i386_t::claim_io_handler(void* context, const io_handler_t& callbacks) {
    for (io_handler_t& record : io_handlers) {
        if (record.context) continue;
        record.context = context;
        record.read8 = callbacks.read8;
        record.read16 = callbacks.read16;
        record.read32 = callbacks.read32;
        record.write8 = callbacks.write8;
        record.write16 = callbacks.write16;
        record.write32 = callbacks.write32;
        return &record;
    }
    interface->error("Out of handlers!");
    return nullptr;
}

// --- I/O permission -----------------------------------------------------------------------------

uint16_t i386_t::read_tss16(uint32_t linear) {
    if (!flat) return read_paged16(linear);
    uint16_t value;
    flat_read(&value, linear, 2);
    return value;
}

uint8_t i386_t::read_tss8(uint32_t linear) {
    if (!flat) return read_paged8(linear);
    uint8_t value;
    flat_read(&value, linear, 1);
    return value;
}

namespace {

// The I/O permission check of both models; `read16` reads a TSS word.
template <typename Read16>
void check_io_permission(const i386_t& cpu, uint32_t port, uint32_t width, Read16&& read16) {
    if (!(cpu.cr[0] & cr0_pe)) return;
    const bool v86 = cpu.eflags & eflags_vm;
    if (!v86 && cpu.cpl <= ((cpu.eflags & eflags_iopl) >> 12)) return;
    // In virtual-8086 mode the bitmap is always consulted.
    const segment_record_t& tr = cpu.segs[seg_tr];
    if (tr.read_low > 0x66 || tr.read_high < 0x67) throw GP(0);
    const uint32_t map_base = read16(tr.base + 0x66);
    const uint32_t byte = map_base + ((port & 0xFFFF) >> 3);
    // Two bytes are always read, so the byte after the port's must lie inside
    // the TSS as well.
    if (byte < tr.read_low || byte + 1 > tr.read_high) throw GP(0);
    const uint32_t bits = read16(tr.base + byte);
    const uint32_t mask = (1u << width) - 1;
    if ((bits >> (port & 7)) & mask) throw GP(0);
}

} // namespace

void i386_t::check_io_permission_flat(uint32_t port, uint32_t width) {
    check_io_permission(*this, port, width, [this](uint32_t a) { return read_tss16(a); });
}

void i386_t::check_io_permission_paged(uint32_t port, uint32_t width) {
    // No fill first: an unfilled TSS page reaches the refill record.
    check_io_permission(*this, port, width, [this](uint32_t a) { return read_paged16(a); });
}

uint32_t i386_t::redirection_bit(uint32_t vector) {
    const segment_record_t& tr = segs[seg_tr];
    if (tr.read_low > 0x66 || tr.read_high < 0x67) return 1;
    const uint32_t map_base = read_tss16(tr.base + 0x66);
    // The 32-byte redirection bitmap lies directly below the I/O bitmap.
    const uint32_t byte = map_base - 32 + ((vector & 0xFF) >> 3);
    if (byte < tr.read_low || byte > tr.read_high) return 1;
    return (read_tss8(tr.base + byte) >> (vector & 7)) & 1;
}

// --- Port access ----------------------------------------------------------------------------------
//
// A 16- or 32-bit access is served entirely by the record of its first port.
// A fault met while the TSS bitmap is read (a page fault of the TSS page) stops
// the access: the device is not called, as the processor would not reach the
// bus cycle.

template <bool is_flat>
bool i386_t::io_permitted(uint32_t port, uint32_t width) {
    // Only a fault of this check counts, not one recorded earlier.
    const uint32_t earlier = pending_vector;
    pending_vector = 0;
    if constexpr (is_flat)
        check_io_permission_flat(port, width);
    else
        check_io_permission_paged(port, width);
    if (pending_vector) return false;
    pending_vector = earlier;
    return true;
}

template <typename T, bool is_flat>
T i386_t::port_in(uint32_t port) {
    return guarded(T(0), [&]() -> T {
        if (!io_permitted<is_flat>(port, sizeof(T))) return 0;
        io_handler_t& record = io_handlers[port_map[port & 0xFFFF]];
        if constexpr (sizeof(T) == 1)
            return record.read8(&record, port & 0xFFFF);
        else if constexpr (sizeof(T) == 2)
            return record.read16(&record, port & 0xFFFF);
        else
            return record.read32(&record, port & 0xFFFF);
    });
}

template <typename T, bool is_flat>
int32_t i386_t::port_out(uint32_t port, T value) {
    return guarded(int32_t(-1), [&]() -> int32_t {
        if (!io_permitted<is_flat>(port, sizeof(T))) return -1;
        io_handler_t& record = io_handlers[port_map[port & 0xFFFF]];
        if constexpr (sizeof(T) == 1)
            record.write8(&record, port & 0xFFFF, value);
        else if constexpr (sizeof(T) == 2)
            record.write16(&record, port & 0xFFFF, value);
        else
            record.write32(&record, port & 0xFFFF, value);
        return 0;
    });
}

uint8_t cpu_state_t::port_in8_flat(uint32_t port) {
    return object_of(this)->port_in<uint8_t, true>(port);
}
uint16_t cpu_state_t::port_in16_flat(uint32_t port) {
    return object_of(this)->port_in<uint16_t, true>(port);
}
uint32_t cpu_state_t::port_in32_flat(uint32_t port) {
    return object_of(this)->port_in<uint32_t, true>(port);
}
int32_t cpu_state_t::port_out8_flat(uint32_t port, uint8_t value) {
    return object_of(this)->port_out<uint8_t, true>(port, value);
}
int32_t cpu_state_t::port_out16_flat(uint32_t port, uint16_t value) {
    return object_of(this)->port_out<uint16_t, true>(port, value);
}
int32_t cpu_state_t::port_out32_flat(uint32_t port, uint32_t value) {
    return object_of(this)->port_out<uint32_t, true>(port, value);
}
uint8_t cpu_state_t::port_in8_paged(uint32_t port) {
    return object_of(this)->port_in<uint8_t, false>(port);
}
uint16_t cpu_state_t::port_in16_paged(uint32_t port) {
    return object_of(this)->port_in<uint16_t, false>(port);
}
uint32_t cpu_state_t::port_in32_paged(uint32_t port) {
    return object_of(this)->port_in<uint32_t, false>(port);
}
int32_t cpu_state_t::port_out8_paged(uint32_t port, uint8_t value) {
    return object_of(this)->port_out<uint8_t, false>(port, value);
}
int32_t cpu_state_t::port_out16_paged(uint32_t port, uint16_t value) {
    return object_of(this)->port_out<uint16_t, false>(port, value);
}
int32_t cpu_state_t::port_out32_paged(uint32_t port, uint32_t value) {
    return object_of(this)->port_out<uint32_t, false>(port, value);
}

} // namespace i386
