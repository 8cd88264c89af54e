// The string instructions MOVS, CMPS, STOS, LODS, SCAS (A4h-A7h, AAh-AFh) and
// INS, OUTS (6Ch-6Fh), with and without REP/REPE/REPNE.
//
// One element per dispatch: a repeated instruction moves one element, and
// when the count and the condition let it go on, transfers back to its own
// first prefix. Each element is therefore one unit of the budget, and a page
// fault, a device access that raises an exception, the end of the budget or
// a pending interrupt all find eSI, eDI and eCX exact, with EIP on the
// instruction so that it resumes where it stopped.
//
// The block path: a repeated MOVS, STOS, LODS, SCAS or CMPS whose operands lie
// in plain RAM (the flat window's committed pages, or pages whose TLB entry is
// a host page) runs many elements in one dispatch, page by page, and stops at
// the first element that is not in such a page (a device page, an unmapped
// or absent page, an element that straddles a page end or the 64 KB end of a
// 16-bit index), which then takes the one-element path with its faults. It
// never runs more elements than the budget has units left, and charges one
// unit per element, so timers and interrupts see the same instruction count
// as element by element; the registers are those of the last element done.
//
// The source is DS:eSI unless overridden, the destination ES:eDI always. The
// index registers and the counter have the address size: with 16-bit
// addresses SI, DI and CX wrap at 64 KB and the upper halves are kept.
#pragma once

#include <algorithm>
#include <cstring>

#include "i386/interp/control_near.h"
#include "i386/interp/flags.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/port_io.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace strings {

enum class kind_t { movs, cmps, stos, lods, scas, ins, outs };

// The value of an index or counter register at the address size.
template <class S>
inline uint32_t index_value(const cpu_state_t* cpu, unsigned reg) {
    if constexpr (S::addr_bits == 16) return cpu->regs[reg] & 0xFFFF;
    else return cpu->regs[reg];
}

// Adds `delta` to an index or counter register at the address size.
template <class S>
inline void index_add(cpu_state_t* cpu, unsigned reg, int32_t delta) {
    if constexpr (S::addr_bits == 16)
        cpu->regs[reg] = (cpu->regs[reg] & 0xFFFF0000u) | ((cpu->regs[reg] + uint32_t(delta)) & 0xFFFF);
    else
        cpu->regs[reg] += uint32_t(delta);
}

// The budget word with no segment override: ES:eDI cannot be overridden.
inline uint64_t without_override(uint64_t word) {
    return word & ~(prefix_override | prefix_segment_mask);
}


// --- The block path -----------------------------------------------------------------

// The elements of an operand that the block path may reach directly: the host
// address of the element at the index register, and how many whole elements
// from there on, in the direction of the step, lie in the same RAM page (and,
// with 16-bit addresses, before the index wraps). None when the page is not
// plain RAM or the first element straddles an end.
struct span_t {
    uint8_t* host;
    uint32_t elements;
};

template <class S, unsigned Bytes>
inline span_t ram_span(cpu_state_t* cpu, uint32_t base, uint32_t index, bool down) {
    const uint32_t linear = base + index;
    const uint32_t offset = linear & guest_page_mask;
    uint32_t elements;
    if (down) {
        if (offset > guest_page_size - Bytes) return {nullptr, 0};
        elements = offset / Bytes + 1;
        if constexpr (S::addr_bits == 16) {
            if (index > 0x10000 - Bytes) return {nullptr, 0};
            elements = std::min(elements, index / Bytes + 1);
        }
    } else {
        elements = (guest_page_size - offset) / Bytes;
        if constexpr (S::addr_bits == 16) elements = std::min(elements, (0x10000 - index) / Bytes);
    }
    if (elements == 0) return {nullptr, 0};
    if constexpr (S::flat) {
        if (!cpu->flat_committed[linear >> 12]) return {nullptr, 0};
        return {cpu->flat_window + linear, elements};
    } else {
        uint64_t entry = cpu->tlb[linear >> 12];
        if (entry == page_entry_unfilled) {
            // An absent page is left to the one-element path, which faults.
            if (!cpu->fill_tlb(linear)) return {nullptr, 0};
            entry = cpu->tlb[linear >> 12];
        }
        if (entry & page_entry_handler) return {nullptr, 0};
        return {tlb_host_address(entry, linear), elements};
    }
}

// The lowest byte of n elements that start at `at` and go in the direction.
template <unsigned Bytes>
inline uint8_t* lowest(uint8_t* at, uint32_t n, bool down) {
    return down ? at - size_t(n - 1) * Bytes : at;
}

// MOVS of n elements in one page of each side. Element-by-element copying
// is what the guest sees; it equals a block move unless the destination
// starts inside the source range on the side the copy moves towards. Then a
// destination at least one element away from the source makes the result
// the source's first `distance` bytes repeated (a forward copy onto the next
// byte fills the range with the first byte), built by doubling copies; a
// closer one (part of an element) is copied element by element.
template <unsigned Bytes>
inline void move_elements(uint8_t* source, uint8_t* destination, uint32_t n, bool down) {
    const size_t length = size_t(n) * Bytes;
    uint8_t* const s = lowest<Bytes>(source, n, down);
    uint8_t* const d = lowest<Bytes>(destination, n, down);
    const bool replicates = down ? (d < s && d + length > s) : (d > s && d < s + length);
    if (!replicates) [[likely]] {
        std::memmove(d, s, length);
        return;
    }
    const size_t distance = down ? size_t(s - d) : size_t(d - s);
    if (distance >= Bytes) {
        // The region from the first source byte to the last destination byte
        // repeats the `distance` bytes the copy starts from.
        const size_t total = length + distance;
        size_t filled = distance;
        while (filled < total) {
            const size_t chunk = std::min(filled, total - filled);
            if (down)
                std::memcpy(s + length - filled - chunk, s + length - chunk, chunk);
            else
                std::memcpy(s + filled, s, chunk);
            filled += chunk;
        }
        return;
    }
    const ptrdiff_t step = down ? -ptrdiff_t(Bytes) : ptrdiff_t(Bytes);
    for (uint32_t i = 0; i < n; ++i) {
        store_le<Bytes>(destination, load_le<Bytes>(source));
        source += step;
        destination += step;
    }
}

// STOS of n elements: every element gets the same value, so the order does
// not matter and the range is filled from its low end.
template <unsigned Bytes>
inline void fill_elements(uint8_t* destination, uint32_t n, bool down, uint32_t value) {
    uint8_t* d = lowest<Bytes>(destination, n, down);
    if constexpr (Bytes == 1) {
        std::memset(d, int(value & 0xFF), n);
    } else {
        for (uint32_t i = 0; i < n; ++i, d += Bytes)
            store_le<Bytes>(d, value);
    }
}

// Runs up to `limit` elements of a repeated instruction through the block
// path and returns how many it ran, with eSI/eDI advanced over them (the
// count and the budget are the caller's). CMPS and SCAS stop after the first
// element whose comparison ends the repeat and leave the flags of the last
// element compared; LODS leaves the last element in the accumulator.
template <class S, kind_t Kind, unsigned Bits>
inline uint32_t run_block(cpu_state_t* cpu, uint64_t word, uint32_t limit) {
    constexpr unsigned bytes = Bits / 8;
    constexpr bool reads_source = Kind == kind_t::movs || Kind == kind_t::cmps || Kind == kind_t::lods;
    constexpr bool uses_destination = Kind != kind_t::lods;
    const bool down = cpu->flags_df < 0;
    const ptrdiff_t host_step = down ? -ptrdiff_t(bytes) : ptrdiff_t(bytes);
    const int32_t step = int32_t(cpu->flags_df) * int32_t(bytes);
    uint32_t source_base = 0, destination_base = 0;
    if constexpr (!S::flat) {
        source_base = cpu->segs[effective_segment(word, seg_ds)].base;
        destination_base = cpu->segs[seg_es].base;
    }
    const bool want_equal = (word & prefix_repe) != 0;
    uint32_t done = 0, last_left = 0, last_right = 0;
    while (done < limit) {
        uint32_t n = limit - done;
        span_t source{nullptr, 0}, destination{nullptr, 0};
        if constexpr (reads_source) {
            source = ram_span<S, bytes>(cpu, source_base, index_value<S>(cpu, 6), down);
            n = std::min(n, source.elements);
        }
        if constexpr (uses_destination) {
            if (n != 0) {
                destination = ram_span<S, bytes>(cpu, destination_base, index_value<S>(cpu, 7), down);
                n = std::min(n, destination.elements);
            }
        }
        if (n == 0) break;
        bool stop = false;
        if constexpr (Kind == kind_t::movs) {
            move_elements<bytes>(source.host, destination.host, n, down);
        } else if constexpr (Kind == kind_t::stos) {
            fill_elements<bytes>(destination.host, n, down, get_reg<Bits>(cpu, 0));
        } else if constexpr (Kind == kind_t::lods) {
            last_left = load_le<bytes>(source.host + host_step * ptrdiff_t(n - 1));
        } else {
            const uint32_t accumulator = get_reg<Bits>(cpu, 0);
            for (uint32_t i = 0; i < n; ++i) {
                const ptrdiff_t at = host_step * ptrdiff_t(i);
                last_left = Kind == kind_t::cmps ? load_le<bytes>(source.host + at) : accumulator;
                last_right = load_le<bytes>(destination.host + at);
                if ((last_left == last_right) != want_equal) {
                    n = i + 1;
                    stop = true;
                    break;
                }
            }
        }
        if constexpr (reads_source) index_add<S>(cpu, 6, step * int32_t(n));
        if constexpr (uses_destination) index_add<S>(cpu, 7, step * int32_t(n));
        done += n;
        if (stop) break;
    }
    if (done != 0) {
        if constexpr (Kind == kind_t::lods) set_reg<Bits>(cpu, 0, last_left);
        if constexpr (Kind == kind_t::cmps || Kind == kind_t::scas) {
            const alu_result_t r = flags_sub<Bits>(last_left, last_right);
            set_flag_bytes(cpu, r.of, r.lahf);
        }
    }
    return done;
}

// The budget word after `extra` more elements than the one its dispatch
// charged; the prefix half is kept.
inline uint64_t charge_elements(uint64_t word, uint32_t extra) {
    return (word & ~0xFFFFFFFFull) | static_cast<uint32_t>(budget_of(word) - int32_t(extra));
}

} // namespace strings

// Whether a repeated instruction goes on after an element: while the count
// is non-zero, and for CMPS and SCAS while ZF matches REPE (1) or REPNE (0).
template <class S, strings::kind_t Kind>
inline bool repeat_goes_on(const cpu_state_t* cpu, uint64_t word) {
    if (strings::index_value<S>(cpu, 1) == 0) return false;
    if constexpr (Kind == strings::kind_t::cmps || Kind == strings::kind_t::scas) {
        const bool zero = (flags_status(cpu) & 0x40) != 0;
        if (zero != ((word & prefix_repe) != 0)) return false;
    }
    return true;
}

template <class S, strings::kind_t Kind, unsigned Bits>
I386_HANDLER(string_handler) {
    using strings::kind_t;
    constexpr unsigned bytes = Bits / 8;
    cursor -= 1;
    const bool repeated = (word & prefix_rep) != 0;
    if constexpr (Kind != kind_t::ins && Kind != kind_t::outs) {
        if (repeated) {
            const uint32_t count = strings::index_value<S>(cpu, 1);
            if (count == 0) I386_TAIL(next_instruction<S>);
            // The budget has units for this element and budget_of(word) more.
            uint32_t limit = std::min(count, static_cast<uint32_t>(budget_of(word)) + 1);
            // A stop request waits for the next repeat, as element by element.
            if constexpr (!S::flat)
                if (!cpu->keep_running) limit = 1;
            const uint32_t done = strings::run_block<S, Kind, Bits>(cpu, word, limit);
            if (done != 0) [[likely]] {
                strings::index_add<S>(cpu, 1, -int32_t(done));
                word = strings::charge_elements(word, done - 1);
                if (!repeat_goes_on<S, Kind>(cpu, word)) I386_TAIL(next_instruction<S>);
                I386_JUMP_RELATIVE(S, -bytes_consumed(start, cursor));
            }
        }
    }
    if (repeated && strings::index_value<S>(cpu, 1) == 0) I386_TAIL(next_instruction<S>);
    const int32_t step = int32_t(cpu->flags_df) * int32_t(bytes);
    const uint64_t source_loc = make_memory_loc(strings::index_value<S>(cpu, 6), seg_ds, 0);
    const uint64_t destination_loc = make_memory_loc(strings::index_value<S>(cpu, 7), seg_es, 0);
    const uint64_t destination_word = strings::without_override(word);
    uint32_t value = 0;
    if constexpr (Kind == kind_t::movs || Kind == kind_t::cmps || Kind == kind_t::lods ||
                  Kind == kind_t::outs) {
        if (!operand_load<S, bytes>(cpu, word, source_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    if constexpr (Kind == kind_t::movs) {
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::stos) {
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, get_reg<Bits>(cpu, 0))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::cmps || Kind == kind_t::scas) {
        uint32_t other;
        if (!operand_load<S, bytes>(cpu, destination_word, destination_loc, other)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        const uint32_t left = Kind == kind_t::cmps ? value : get_reg<Bits>(cpu, 0);
        const alu_result_t r = flags_sub<Bits>(left, other);
        set_flag_bytes(cpu, r.of, r.lahf);
    } else if constexpr (Kind == kind_t::ins) {
        // The port is read first; a fault on the store then repeats the read
        // when the instruction restarts, as on the processor.
        value = port_io::port_in<S, Bits>(cpu, cpu->regs[2] & 0xFFFF);
        if (cpu->pending_vector != 0) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (!operand_store<S, bytes>(cpu, destination_word, destination_loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (Kind == kind_t::outs) {
        if (port_io::port_out<S, Bits>(cpu, cpu->regs[2] & 0xFFFF, value) != 0) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    if constexpr (Kind == kind_t::lods) set_reg<Bits>(cpu, 0, value);
    if constexpr (Kind == kind_t::movs || Kind == kind_t::cmps || Kind == kind_t::lods || Kind == kind_t::outs)
        strings::index_add<S>(cpu, 6, step);
    if constexpr (Kind != kind_t::lods && Kind != kind_t::outs) strings::index_add<S>(cpu, 7, step);
    if (!repeated) I386_TAIL(next_instruction<S>);
    strings::index_add<S>(cpu, 1, -1);
    if (!repeat_goes_on<S, Kind>(cpu, word)) I386_TAIL(next_instruction<S>);
    // Back to the first prefix for the next element.
    I386_JUMP_RELATIVE(S, -bytes_consumed(start, cursor));
}

template <class S>
void register_strings(table_builder_t& b) {
    using strings::kind_t;
    constexpr unsigned w = S::op_bits;
    b.add_all(0x6C, &string_handler<S, kind_t::ins, 8>);
    b.add_all(0x6D, &string_handler<S, kind_t::ins, w>);
    b.add_all(0x6E, &string_handler<S, kind_t::outs, 8>);
    b.add_all(0x6F, &string_handler<S, kind_t::outs, w>);
    b.add_all(0xA4, &string_handler<S, kind_t::movs, 8>);
    b.add_all(0xA5, &string_handler<S, kind_t::movs, w>);
    b.add_all(0xA6, &string_handler<S, kind_t::cmps, 8>);
    b.add_all(0xA7, &string_handler<S, kind_t::cmps, w>);
    b.add_all(0xAA, &string_handler<S, kind_t::stos, 8>);
    b.add_all(0xAB, &string_handler<S, kind_t::stos, w>);
    b.add_all(0xAC, &string_handler<S, kind_t::lods, 8>);
    b.add_all(0xAD, &string_handler<S, kind_t::lods, w>);
    b.add_all(0xAE, &string_handler<S, kind_t::scas, 8>);
    b.add_all(0xAF, &string_handler<S, kind_t::scas, w>);
}

} // namespace i386::interp
