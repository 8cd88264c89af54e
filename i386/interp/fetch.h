// Instruction fetch for the handlers, and the interpreter-order memory
// operations of the segmented handler sets.
//
// Fetch: the cursor points into the host page that backs the current guest
// code page. The fast path is one test of the cursor's page offset and one
// load; an offset of 0 means the cursor has run past the end of its page (or
// stands at the start of one), and the out-of-line path then finds the page
// of the cursor's linear address through the TLB, refilling it on the way.
// A page that cannot be fetched from records #PF and the handler leaves
// through exit_with_exception (see I386_FETCH).
#pragma once

#include "i386/interp/flags.h"
#include "i386/interp/frame.h"

namespace i386::interp {

// Out of line (fetch.cpp). Reads `bytes` bytes little-endian across the page
// end, re-basing the instruction start so that cursor - start still counts the
// bytes consumed. Result: the value in bits 0-31, fetch_fault when the next
// page has no host page (#PF pending); otherwise the new cursor and start are
// left in fetch_cursor and fetch_start. Nothing is passed by address and the
// caller's registers are kept, so the handlers' fast paths need no frame.
inline constexpr uint64_t fetch_fault = 1ull << 32;
__attribute__((preserve_most)) uint64_t fetch_slow(cpu_state_t* cpu, const uint8_t* start,
                                                   const uint8_t* cursor, unsigned bytes);

// Host address of a linear code byte: the TLB entry of its page, refilled when
// unfilled. Null with #PF recorded (error code 10h, 14h at CPL 3, CR2 = the
// address) when the page is not present or has no host page (device memory,
// unmapped memory): code cannot run from there.
const uint8_t* code_address(cpu_state_t* cpu, uint32_t linear);

// Linear address of the byte at the cursor (paged model): the code offset
// wraps with the code segment's size.
inline uint32_t cursor_linear(const cpu_state_t* cpu, const uint8_t* cursor) {
    return (eip_at(cpu, cursor) & cpu->code_mask) + cpu->segs[seg_cs].base;
}

// The flat sets' out-of-line half (flat.cpp): the item leaves the page of the
// byte before it; each new page is tested in the window's committed map (an
// uncommitted one records #PF), and a position past the 4 GB end wraps to
// linear 0.
// `offset` is cursor - flat_window (at most 4 GB: the dispatch brings every
// position into the window). Result: the value in bits 0-31, bit 32 set when
// the fetch faulted (#PF recorded), bit 33 when the item ended past the 4 GB
// end and the position wrapped. Nothing is passed by address, so the fast
// path keeps the working state in registers.
inline constexpr uint64_t flat_fetch_fault = 1ull << 32;
inline constexpr uint64_t flat_fetch_wrapped = 1ull << 33;
__attribute__((preserve_most)) uint64_t flat_fetch_slow(cpu_state_t* cpu, uint64_t offset, unsigned bytes);

// Reads the next `Bytes` instruction bytes. In the flat sets the window is
// contiguous: inside the page of the byte before it an item is read directly.
template <bool Flat, unsigned Bytes>
inline bool fetch(cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor, uint32_t& value) {
    if constexpr (Flat) {
#if !defined(BRANOX_FLAT_UNCHECKED)
        if (!item_in_page<Bytes>(cursor)) [[unlikely]] {
            const uint64_t r = flat_fetch_slow(
                cpu, reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(cpu->flat_window), Bytes);
            if (r & flat_fetch_fault) return false;
            value = static_cast<uint32_t>(r);
            cursor += Bytes;
            if (r & flat_fetch_wrapped) {
                // Linear addresses wrap at 4 GB: go on at the window's start.
                cursor = host_offset(cursor, -intptr_t(0x100000000ll));
                start = host_offset(start, -intptr_t(0x100000000ll));
            }
            return true;
        }
#endif
        value = load_le<Bytes>(cursor);
        cursor += Bytes;
        return true;
    } else {
        // Offsets 1 .. 1000h - Bytes hold the whole item in this page.
        if (item_in_page<Bytes>(cursor)) [[likely]] {
            value = load_le<Bytes>(cursor);
            cursor += Bytes;
            return true;
        }
        const uint64_t r = fetch_slow(cpu, start, cursor, Bytes);
        if (r & fetch_fault) return false;
        value = static_cast<uint32_t>(r);
        start = cpu->fetch_start;
        cursor = cpu->fetch_cursor;
        return true;
    }
}

// Handler-side fetch: declares `var` and leaves through exit_with_exception
// when the fetch faulted. `S` is the handler set.
#define I386_FETCH(S, bytes, var)                                                                            \
    uint32_t var;                                                                                            \
    if (!::i386::interp::fetch<S::flat, bytes>(cpu, start, cursor, var)) [[unlikely]]                        \
    I386_TAIL(::i386::interp::exit_with_exception)
// A byte sign-extended to 32 bits.
#define I386_FETCH_S8(S, var)                                                                                \
    I386_FETCH(S, 1, var##_byte_);                                                                           \
    uint32_t var = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(var##_byte_)))

// ---------------------------------------------------------------------------
// Memory operands of the segmented sets, in interpreter order: inside the
// data window (paging off, RAM from linear 0) the operand is read or written
// at once; elsewhere the TLB entry is tested first, so a device page receives the whole access even when it
// runs past the page end; only accesses to host pages that cross the page end
// go through the page-straddling record. After a callback a non-zero
// pending_vector means the access faulted.

// The Bytes bytes at linear lie in the data window (paging off, RAM from
// linear 0 on): they are read and written at data_window_host + linear.
template <unsigned Bytes>
inline bool in_data_window(const cpu_state_t* cpu, uint32_t linear) {
    static_assert(Bytes == 1 || Bytes == 2 || Bytes == 4);
    return uint64_t(linear) < cpu->data_access_end;
}

template <unsigned Bytes>
inline bool mem_read(cpu_state_t* cpu, uint32_t linear, uint32_t& value) {
    if (in_data_window<Bytes>(cpu, linear)) [[likely]] {
        value = load_le<Bytes>(cpu->data_window_host + linear);
        return true;
    }
    const uint64_t entry = cpu->tlb[linear >> 12];
    if (tlb_host_hit(entry, linear, Bytes)) [[likely]] {
        value = load_le<Bytes>(tlb_host_address(entry, linear));
        return true;
    }
    value = cpu->tlb_read_slow<access_order_t::interpreter, typename uint_of<Bytes>::type>(linear);
    return cpu->pending_vector == 0;
}

template <unsigned Bytes>
inline bool mem_write(cpu_state_t* cpu, uint32_t linear, uint32_t value) {
    if (in_data_window<Bytes>(cpu, linear)) [[likely]] {
        store_le<Bytes>(cpu->data_window_host + linear, value);
        return true;
    }
    const uint64_t entry = cpu->tlb[linear >> 12];
    if (tlb_host_hit(entry, linear, Bytes)) [[likely]] {
        store_le<Bytes>(tlb_host_address(entry, linear), value);
        return true;
    }
    // The value a device callback receives also stays in the operand scratch.
    cpu->scratch = value;
    cpu->tlb_write_slow<access_order_t::interpreter, typename uint_of<Bytes>::type>(
        linear, static_cast<typename uint_of<Bytes>::type>(value));
    return cpu->pending_vector == 0;
}

// Linear address of a memory operand of a segmented set: the segment of the
// override prefix, if any, else the form's default; no limit or rights check.
inline uint32_t operand_linear(const cpu_state_t* cpu, uint64_t word, uint64_t loc) {
    return cpu->segs[effective_segment(word, loc_segment(loc))].base + loc_offset(loc);
}

// The base of the segment a memory operand uses, for a stub whose default
// segment is usually a constant: without a prefix (the common case) one load
// at a constant offset, no select between the two segment numbers. The empty
// asm keeps the prefix's load on its own path, where the compiler would
// otherwise merge the two loads into one at a selected index.
inline uint32_t operand_segment_base(const cpu_state_t* cpu, uint64_t word, unsigned default_segment) {
    if (word & prefix_override) [[unlikely]] {
        uint32_t base = cpu->segs[(word >> 37) & 7].base;
        asm("" : "+r"(base));
        return base;
    }
    return cpu->segs[default_segment].base;
}

// The host address of the Bytes bytes at `linear` when the TLB entry of its
// page maps a host page and they lie inside it; false otherwise (device
// record, unfilled entry, an operand that runs past the page end). Two tests,
// each a compare and a branch: the handlers' fast paths take them in line.
// Inside the data window the operand is at a fixed distance from its linear
// address whatever its page, and the window's end is the only bound.
template <unsigned Bytes>
inline bool paged_operand_host(const cpu_state_t* cpu, uint32_t linear, uint8_t*& host) {
    if (in_data_window<Bytes>(cpu, linear)) [[likely]] {
        host = cpu->data_window_host + linear;
        return true;
    }
    const uint64_t entry = cpu->tlb[linear >> 12];
    if (entry & page_entry_handler) return false;
    if constexpr (Bytes > 1)
        if ((linear & guest_page_mask) > guest_page_size - Bytes) return false;
    host = tlb_host_address(entry, linear);
    return true;
}

} // namespace i386::interp
