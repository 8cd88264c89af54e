// The paged memory model: the physical page map, the software TLB with its fill
// ring, the page-table walk, the records that serve page-crossing and unfilled
// accesses, and the control-register writer that keeps the TLB coherent.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "i386/i386.h"

namespace i386 {

namespace {

inline uint8_t* host_page(uint64_t entry) {
    return reinterpret_cast<uint8_t*>(uintptr_t(entry));
}

// The address a handler record is given: physical when the entry carries the
// physical page, else the linear address itself.
inline uint32_t record_address(uint64_t entry, uint32_t linear) {
    return (entry & page_entry_physical) ? ((uint32_t(entry) & 0xFFFFF000u) | (linear & guest_page_mask))
                                         : linear;
}

template <typename T>
T call_read(io_handler_t& record, uint32_t address) {
    if constexpr (sizeof(T) == 1)
        return record.read8(&record, address);
    else if constexpr (sizeof(T) == 2)
        return record.read16(&record, address);
    else
        return record.read32(&record, address);
}

template <typename T>
void call_write(io_handler_t& record, uint32_t address, T value) {
    if constexpr (sizeof(T) == 1)
        record.write8(&record, address, value);
    else if constexpr (sizeof(T) == 2)
        record.write16(&record, address, value);
    else
        record.write32(&record, address, value);
}

// The first address of the first of the two pages under a page-crossing
// access that cannot be translated; none when both can.
std::optional<uint32_t> untranslatable_page(i386_t& cpu, uint32_t linear) {
    const uint32_t second = (linear | guest_page_mask) + 1; // wraps to 0 at the 4 GB end
    if (!cpu.fill_tlb(linear)) return linear;
    if (!cpu.fill_tlb(second)) return second;
    return std::nullopt;
}

} // namespace

// --- The access rule, out of line -----------------------------------------------------

template <access_order_t order, typename T>
T cpu_state_t::tlb_read_slow(uint32_t address) {
    const uint64_t entry = tlb[address >> 12];
    const uint32_t offset = address & guest_page_mask;
    const bool handler = entry & page_entry_handler;
    if (offset > guest_page_size - sizeof(T) && (order == access_order_t::service || !handler))
        return call_read<T>(io_handlers[record_straddle], address);
    if (!handler) {
        T value;
        std::memcpy(&value, host_page(entry) + offset, sizeof(T));
        return value;
    }
    return call_read<T>(io_handlers[entry & 0xFF], record_address(entry, address));
}

template <access_order_t order, typename T>
void cpu_state_t::tlb_write_slow(uint32_t address, T value) {
    const uint64_t entry = tlb[address >> 12];
    const uint32_t offset = address & guest_page_mask;
    const bool handler = entry & page_entry_handler;
    if (offset > guest_page_size - sizeof(T) && (order == access_order_t::service || !handler)) {
        call_write<T>(io_handlers[record_straddle], address, value);
        return;
    }
    if (!handler) {
        std::memcpy(host_page(entry) + offset, &value, sizeof(T));
        return;
    }
    call_write<T>(io_handlers[entry & 0xFF], record_address(entry, address), value);
}

template uint8_t cpu_state_t::tlb_read_slow<access_order_t::interpreter, uint8_t>(uint32_t);
template uint16_t cpu_state_t::tlb_read_slow<access_order_t::interpreter, uint16_t>(uint32_t);
template uint32_t cpu_state_t::tlb_read_slow<access_order_t::interpreter, uint32_t>(uint32_t);
template uint8_t cpu_state_t::tlb_read_slow<access_order_t::service, uint8_t>(uint32_t);
template uint16_t cpu_state_t::tlb_read_slow<access_order_t::service, uint16_t>(uint32_t);
template uint32_t cpu_state_t::tlb_read_slow<access_order_t::service, uint32_t>(uint32_t);
template void cpu_state_t::tlb_write_slow<access_order_t::interpreter, uint8_t>(uint32_t, uint8_t);
template void cpu_state_t::tlb_write_slow<access_order_t::interpreter, uint16_t>(uint32_t, uint16_t);
template void cpu_state_t::tlb_write_slow<access_order_t::interpreter, uint32_t>(uint32_t, uint32_t);
template void cpu_state_t::tlb_write_slow<access_order_t::service, uint8_t>(uint32_t, uint8_t);
template void cpu_state_t::tlb_write_slow<access_order_t::service, uint16_t>(uint32_t, uint16_t);
template void cpu_state_t::tlb_write_slow<access_order_t::service, uint32_t>(uint32_t, uint32_t);

// --- Record 0: page-crossing accesses ----------------------------------------------------
//
// Both pages are translated before any chunk is touched: a page that is not
// present records one #PF (CR2 the first address on that page, as the
// processor reports it) and the access does nothing, so a faulting instruction
// that is restarted finds memory and devices as they were. After that each chunk
// follows the access rule on its own page. Protection bits are not modelled, so
// presence is the whole check.

uint16_t i386_t::read16_straddle(uint32_t linear) {
    if (const auto missing = untranslatable_page(*this, linear)) {
        record_page_fault(*missing, false);
        return 0;
    }
    const uint16_t low = read_paged8(linear);
    const uint16_t high = read_paged8(linear + 1);
    return uint16_t(low | (high << 8));
}

uint32_t i386_t::read32_straddle(uint32_t linear) {
    if (const auto missing = untranslatable_page(*this, linear)) {
        record_page_fault(*missing, false);
        return 0;
    }
    if (linear & 1) {
        const uint32_t b0 = read_paged8(linear);
        const uint32_t w = read_paged16(linear + 1);
        const uint32_t b3 = read_paged8(linear + 3);
        return b0 | (w << 8) | (b3 << 24);
    }
    const uint32_t low = read_paged16(linear);
    const uint32_t high = read_paged16(linear + 2);
    return low | (high << 16);
}

void i386_t::write16_straddle(uint32_t linear, uint16_t value) {
    if (const auto missing = untranslatable_page(*this, linear)) {
        record_page_fault(*missing, true);
        return;
    }
    write_paged8(linear, uint8_t(value));
    write_paged8(linear + 1, uint8_t(value >> 8));
}

void i386_t::write32_straddle(uint32_t linear, uint32_t value) {
    if (const auto missing = untranslatable_page(*this, linear)) {
        record_page_fault(*missing, true);
        return;
    }
    if (linear & 1) {
        write_paged8(linear, uint8_t(value));
        write_paged16(linear + 1, uint16_t(value >> 8));
        write_paged8(linear + 3, uint8_t(value >> 24));
    } else {
        write_paged16(linear, uint16_t(value));
        write_paged16(linear + 2, uint16_t(value >> 16));
    }
}

// --- Record 1: fill, then repeat ----------------------------------------------------------

void i386_t::record_page_fault(uint32_t linear, bool is_write) {
    // No path checks protection, so the present bit is never set.
    const uint32_t code = (is_write ? 2u : 0u) | (cpl == 3 ? 4u : 0u);
    if (fault_lines.note(fault_line_t::page_fault, stderr))
        std::fprintf(stderr, "PF Exception: %X (%08X)\n", code, linear);
    cr[2] = linear;
    pending_error_code = code;
    pending_vector = 14;
}

template <typename T>
T i386_t::refill_read(uint32_t linear) {
    if (fill_tlb(linear)) return tlb_read<access_order_t::service, T>(linear);
    record_page_fault(linear, false);
    return 0;
}

template <typename T>
void i386_t::refill_write(uint32_t linear, T value) {
    if (fill_tlb(linear))
        tlb_write<access_order_t::service, T>(linear, value);
    else
        record_page_fault(linear, true);
}

uint8_t i386_t::refill_read8(uint32_t linear) {
    return refill_read<uint8_t>(linear);
}
uint16_t i386_t::refill_read16(uint32_t linear) {
    return refill_read<uint16_t>(linear);
}
uint32_t i386_t::refill_read32(uint32_t linear) {
    return refill_read<uint32_t>(linear);
}
void i386_t::refill_write8(uint32_t linear, uint8_t value) {
    refill_write(linear, value);
}
void i386_t::refill_write16(uint32_t linear, uint16_t value) {
    refill_write(linear, value);
}
void i386_t::refill_write32(uint32_t linear, uint32_t value) {
    refill_write(linear, value);
}

// --- Fill and flush ---------------------------------------------------------------------------

bool cpu_state_t::fill_tlb(uint32_t linear) {
    const uint32_t page = linear >> 12;
    if (tlb[page] != page_entry_unfilled) return true;
    drop_stack_window();

    // The page enters the ring before it is translated; once the ring is full
    // each fill first forgets the oldest one, so at most 1,024 entries are ever
    // filled and a flush needs to touch only those. The count stays in
    // 1,024-2,047 once the ring is full, so it can never wrap back below 1,024
    // and stop the eviction.
    const uint32_t slot = tlb_fill_count % 1024;
    if (tlb_fill_count >= 1024) {
        tlb[tlb_fill_ring[slot]] = page_entry_unfilled;
        tlb_fill_count = 1024 + ((tlb_fill_count + 1) % 1024);
    } else {
        ++tlb_fill_count;
    }
    tlb_fill_ring[slot] = page;

    uint32_t physical;
    if (!(cr[0] & cr0_pg)) {
        physical = linear & 0xFFFFF000u;
    } else {
        // Only the present bits count: no protection is checked and the accessed
        // and dirty bits are never written.
        const uint64_t directory = page_map[cr[3] >> 12];
        if (directory & page_entry_handler) {
            interface->error("CR3 points to MMIO: %Xh\n", cr[3]);
            return false;
        }
        uint32_t pde;
        std::memcpy(&pde, host_page(directory) + 4 * (linear >> 22), 4);
        if (!(pde & 1)) return false;
        if (pde & 0x80) {
            // A 4 MB page, whatever CR4.PSE says.
            physical = (pde & 0xFFC00000u) + (linear & 0x3FF000u);
        } else {
            const uint64_t table = page_map[pde >> 12];
            if (table & page_entry_handler) {
                interface->error("Page table points to MMIO: %Xh\n", pde >> 12);
                return false;
            }
            uint32_t pte;
            std::memcpy(&pte, host_page(table) + 4 * ((linear >> 12) & 0x3FF), 4);
            if (!(pte & 1)) return false;
            physical = pte & 0xFFFFF000u;
        }
    }
    const uint64_t mapped = page_map[physical >> 12];
    tlb[page] = (mapped & page_entry_handler) ? (physical | mapped) : mapped;
    return true;
}

void i386_t::flush_tlb() {
    drop_stack_window();
    const uint32_t filled = std::min(tlb_fill_count, 1024u);
    for (uint32_t i = 0; i < filled; ++i)
        tlb[tlb_fill_ring[i]] = page_entry_unfilled;
    tlb_fill_count = 0;
    update_data_window();
}

void cpu_state_t::update_data_window() {
    // The stack window may have been taken from the data window.
    drop_stack_window();
    data_window_end = 0;
    data_access_end = 0;
    data_window_host = nullptr;
    // With paging on a linear page may reach any physical page, and page
    // tables change without telling the CPU: the TLB serves every access.
    if (cr[0] & cr0_pg) return;
    const uint64_t first = page_map[0];
    if (first & page_entry_handler) return;
    // A RAM entry is the host address of its page (low 12 bits clear), a
    // device entry has the handler bit: the run ends at the first page that
    // is not the host page after the one before.
    uint32_t pages = 1;
    while (pages < guest_page_count && page_map[pages] == first + uint64_t(guest_page_size) * pages)
        ++pages;
    data_window_host = reinterpret_cast<uint8_t*>(uintptr_t(first));
    data_window_end = uint64_t(pages) * guest_page_size;
    data_access_end = data_window_end - 3;
}

void i386_t::write_control_register(uint32_t index, uint32_t value) {
    if (index != 0 && (index < 2 || index > 4)) return;
    const uint32_t old = cr[index];
    cr[index] = value;
    if (index == 0) {
        // Leaving protected mode takes effect at once; entering it only at the
        // next load of CS.
        if (((old ^ value) & cr0_pe) && !(value & cr0_pe)) update_dispatch();
        if ((old ^ value) & cr0_pg) flush_tlb();
    } else if (index == 3) {
        if (cr[0] & cr0_pg) flush_tlb();
    }
}

void i386_write_control_register(cpu_state_t* cpu, uint32_t index, uint32_t value) {
    object_of(cpu)->write_control_register(index, value);
}

// --- Mapping physical ranges -------------------------------------------------------------------

void i386_t::tlb_after_mapping(uint32_t first_page, uint32_t count) {
    if (cr[0] & cr0_pg) {
        // With paging on any linear page may reach the changed pages; the ring
        // bounds what has to be forgotten.
        flush_tlb();
        return;
    }
    // With paging off linear page n is physical page n.
    drop_stack_window();
    for (uint32_t i = 0; i < count; ++i)
        tlb[(first_page + i) & (guest_page_count - 1)] = page_entry_unfilled;
    update_data_window();
}

void i386_t::set_physical_pages(uint32_t first_page, uint32_t count, uint64_t entry) {
    for (uint32_t i = 0; i < count; ++i) {
        page_map[(first_page + i) & (guest_page_count - 1)] =
            (entry & page_entry_handler) ? entry : entry + uint64_t(guest_page_size) * i;
    }
    tlb_after_mapping(first_page, count);
}

void i386_t::map_ram(uint32_t physical, uint32_t size, uint32_t ram_offset) {
    if (flat) {
        interface->error("map_ram called in flat mode configuration");
        return;
    }
    const uint64_t first = physical >> 12, pages = size >> 12, ram_first = ram_offset >> 12;
    if (first + pages > guest_page_count || (ram_first + pages) * guest_page_size > ram_capacity) {
        interface->error(
            "map_ram outside RAM or the physical address space: %Xh bytes at %Xh from RAM offset %Xh", size,
            physical, ram_offset);
        return;
    }
    if (pages)
        set_physical_pages(uint32_t(first), uint32_t(pages),
                           uint64_t(uintptr_t(ram)) + ram_first * guest_page_size);
}

void i386_t::map_mmio(uint32_t physical, uint32_t size, io_handler_t* record) {
    if (flat) {
        interface->error("map_mmio called in flat mode configuration");
        return;
    }
    const uint64_t first = physical >> 12, pages = size >> 12;
    // Records 0 and 1 are reached through the TLB only; a page-map entry naming
    // them would send the refill record into itself.
    const bool valid_record = record >= io_handlers + 2 && record < io_handlers + 256;
    if (!valid_record || first + pages > guest_page_count) {
        interface->error(
            "map_mmio with an invalid record or outside the physical address space: %Xh bytes at %Xh", size,
            physical);
        return;
    }
    if (pages) set_physical_pages(uint32_t(first), uint32_t(pages), 0xC00u + uint32_t(record - io_handlers));
}

} // namespace i386
