// Descriptors and segment loading: finding a selector's descriptor in the GDT
// or LDT, turning it into a segment record, checking it for a purpose and
// installing it (with the accessed or busy bit written back); LAR, LSL, VERR
// and VERW.
#include "i386/protected_mode.h"

namespace i386 {

using namespace pm;

// Unpacks a raw descriptor pair into the record. The raw words are kept beside the decoded base
// and the offset windows that reads and writes are held to. The base is gathered from three
// fields: with low = 0x1234FFFF and high = 0x56CF9A78 it is 0x56000000 | 0x780000 | 0x1234 =
// 0x56781234.
void descriptor_record_set(segment_record_t& record, uint16_t selector, uint32_t low, uint32_t high) {
    record.descriptor_low = low;
    record.descriptor_high = high;
    record.selector = selector;
    record.base = (high & 0xFF000000) | ((high & 0xFF) << 16) | (low >> 16);
    const uint32_t limit = descriptor_limit(low, high);
    // Bits 12, 11 and 10 of the high word are the S, executable and expand-down bits, so 0x1400
    // selects an expand-down data segment.
    if ((high & 0x1C00) == 0x1400) {
        // Expand-down data: the valid offsets lie above the limit, up to the
        // top that the B bit chooses.
        record.read_low = limit == 0xFFFFFFFF ? 0xFFFFFFFF : limit + 1;
        record.read_high = (high & desc_big) ? 0xFFFFFFFF : 0xFFFF;
    } else {
        // Every other type, code included, is valid from offset 0 up to and including the limit.
        record.read_low = 0;
        record.read_high = limit;
    }
    // Only a writable data segment gets a write window, and it equals the read window. That means
    // S set, executable clear and bit 9 set.
    if ((high & 0x1A00) == 0x1200) {
        record.write_low = record.read_low;
        record.write_high = record.read_high;
    } else {
        // All other types get a window whose low end lies above its high end, so no offset falls
        // inside it.
        record.write_low = 0xFFFFFFFF;
        record.write_high = 0;
    }
}

namespace {

// The segment-register load table: bit 0 allows a null selector, the other
// bits are the accepted type values.
constexpr uint32_t load_table[8] = {0xCCFF0001, 0, 0x00CC0000, 0xCCFF0001, 0xCCFF0001, 0xCCFF0001, 5, 0x202};

// Returns 0 without touching the tables in real or virtual-8086 mode, and for a null selector
// (values 0 to 3, which carry only an RPL). Otherwise it returns lookup_descriptor's result for
// the low 16 bits of the selector. Callers treat that result as zero on failure and as the
// descriptor's address on success.
template <class M>
uint32_t read_descriptor(i386_t& cpu, segment_record_t& record, uint32_t selector, uint32_t type_mask,
                         bool check_privilege) {
    if (real_or_v86(cpu) || (selector & 0xFFFF) < 4) return 0;
    return lookup_descriptor<M>(cpu, record, selector & 0xFFFF, type_mask, check_privilege);
}

// Installs an already checked record into cpu.segs and updates the state that depends on it. The
// record is copied first, so the bits set below change only the installed copy. When address is
// nonzero they also change the high descriptor word in memory at address + 4; an address of 0
// skips every write-back.
template <class M>
void install_record(i386_t& cpu, uint32_t index, const segment_record_t& record, uint32_t address) {
    index &= 7;
    segment_record_t& seg = cpu.segs[index];
    seg = record;
    // The task register always gets its busy bit set and written back. None of the accessed-bit,
    // dispatch or stack-mask steps below apply to it.
    if (index == seg_tr) {
        seg.descriptor_high |= desc_busy;
        if (address) M::write32(cpu, address + 4, seg.descriptor_high);
        return;
    }
    // Bit 12 (S) set with bit 8 (accessed) clear is a code or data descriptor not yet marked
    // accessed, so the bit is set and stored once. An already accessed descriptor is not written
    // again.
    if ((seg.descriptor_high & 0x1100) == 0x1000) {
        seg.descriptor_high |= desc_accessed;
        if (address) M::write32(cpu, address + 4, seg.descriptor_high);
    }
    // A new CS can change the code size, so dispatch is refreshed. A new SS sets the stack mask to
    // 32 bits only in protected, non-V86 mode with the B bit set, and to 16 bits otherwise.
    if (index == seg_cs) {
        cpu.update_dispatch();
    } else if (index == seg_ss) {
        const bool big =
            (cpu.cr[0] & cr0_pe) && !(cpu.eflags & eflags_vm) && (seg.descriptor_high & desc_big);
        cpu.stack_mask = big ? 0xFFFFFFFF : 0xFFFF;
    }
}

// Performs a segment-register load and returns the new base. Every check runs before
// install_record, so a throw leaves cpu.segs unchanged. The throw is GP, SS or NP carrying the
// selector, or GP(0) for a refused null selector.
template <class M>
uint32_t load_segment(i386_t& cpu, uint32_t index, uint32_t selector) {
    index &= 7;
    selector &= 0xFFFF;
    // Real and virtual-8086 loads read no descriptor and skip every check below.
    if (real_or_v86(cpu)) {
        load_real_segment(cpu, index, selector);
        return cpu.segs[index].base;
    }
    const uint32_t word = load_table[index];
    segment_record_t record;
    uint32_t address = 0;
    if (selector < 4) {
        if (!(word & 1)) throw GP(0);
        // A null selector installs an unusable record with no descriptor address, so nothing is
        // written back for it.
        record = index == seg_ldtr ? segment_unusable_ldt : segment_unusable;
    } else {
        // Bit 0 of the word is the null-selector permission, not type value 0.
        address = lookup_descriptor<M>(cpu, record, selector, word & ~1u, false);
        if (!address) throw GP(uint16_t(selector));
    }
    const uint32_t high = record.descriptor_high;
    const uint32_t dpl = dpl_of(high), rpl = selector & 3;
    if (index == seg_ss) {
        // SS needs RPL and DPL both equal to CPL, and a stack segment that is not present raises
        // SS rather than NP.
        if (rpl != cpu.cpl || dpl != cpu.cpl) throw GP(uint16_t(selector));
        if (!is_present(high)) throw SS(uint16_t(selector));
    } else {
        // Other registers refuse a non-conforming segment whose DPL is below RPL or CPL. For
        // example, at CPL 3 a selector 0x2B (RPL 3) naming a DPL 0 data segment gives GP(0x2B).
        if (!is_conforming_code(high) && (dpl < rpl || dpl < cpu.cpl)) throw GP(uint16_t(selector));
        if (!is_present(high)) throw NP(uint16_t(selector));
    }
    install_record<M>(cpu, index, record, address);
    return cpu.segs[index].base;
}

// Gives bits 8 to 23 of the high descriptor word, the access rights. Their top byte is always 0,
// so the failure value 0xFFFFFFFF cannot clash with a result.
template <class M>
uint32_t lar(i386_t& cpu, uint32_t selector) {
    segment_record_t record;
    if (!read_descriptor<M>(cpu, record, selector, mask_lar, true)) return 0xFFFFFFFF;
    return record.descriptor_high & 0x00FFFF00;
}

// On success the limit sits in the low 32 bits with lsl_found ORed in. A failed lookup returns 0.
template <class M>
uint64_t lsl(i386_t& cpu, uint32_t selector) {
    segment_record_t record;
    if (!read_descriptor<M>(cpu, record, selector, mask_lsl, true)) return 0;
    return i386_t::lsl_found | descriptor_limit(record.descriptor_low, record.descriptor_high);
}

// Returns 1 when the selector passes the privilege check and the VERW or VERR type mask chosen by
// write, else 0.
template <class M>
uint32_t verify_segment(i386_t& cpu, uint32_t selector, uint32_t write) {
    segment_record_t record;
    return read_descriptor<M>(cpu, record, selector, write ? mask_verw : mask_verr, true) != 0;
}

} // namespace

// --- The named copies ------------------------------------------------------------------

uint32_t i386_t::read_descriptor_flat(segment_record_t& record, uint32_t selector, uint32_t type_mask,
                                      bool check_privilege) {
    // Each named copy binds one template to one memory model, flat_model_t or paged_model_t, for
    // callers outside this file.
    return read_descriptor<flat_model_t>(*this, record, selector, type_mask, check_privilege);
}
uint32_t i386_t::read_descriptor_paged(segment_record_t& record, uint32_t selector, uint32_t type_mask,
                                       bool check_privilege) {
    return read_descriptor<paged_model_t>(*this, record, selector, type_mask, check_privilege);
}

void i386_t::load_segment_flat(uint32_t index, uint32_t selector) {
    load_segment<flat_model_t>(*this, index, selector);
}
void i386_t::load_segment_flat_2(uint32_t index, uint32_t selector) {
    load_segment<flat_model_t>(*this, index, selector);
}
uint32_t i386_t::load_segment_paged(uint32_t index, uint32_t selector) {
    return load_segment<paged_model_t>(*this, index, selector);
}
// Reports 0 once the load has finished; -1 is the value handed to guarded as its other result.
int32_t i386_t::load_segment_flat_guarded(uint32_t index, uint32_t selector) {
    return guarded(int32_t(-1), [&] {
        load_segment<flat_model_t>(*this, index, selector);
        return int32_t(0);
    });
}
int32_t i386_t::load_segment_paged_guarded(uint32_t index, uint32_t selector) {
    return guarded(int32_t(-1), [&] {
        load_segment<paged_model_t>(*this, index, selector);
        return int32_t(0);
    });
}

// Installs a record without any of load_segment's checks, so the caller must already have
// validated it. Address 0 skips the accessed and busy write-back.
void i386_t::load_segment_record_flat(uint32_t index, const segment_record_t& record, uint32_t address) {
    install_record<flat_model_t>(*this, index, record, address);
}
void i386_t::load_segment_record_paged(uint32_t index, const segment_record_t& record, uint32_t address) {
    install_record<paged_model_t>(*this, index, record, address);
}

// The fallback given to guarded is the same 0xFFFFFFFF that lar returns for a failed lookup, so
// callers see one failure value either way.
uint32_t i386_t::lar_flat(uint32_t selector) {
    return guarded(uint32_t(0xFFFFFFFF), [&] { return lar<flat_model_t>(*this, selector); });
}
uint32_t i386_t::lar_paged(uint32_t selector) {
    return guarded(uint32_t(0xFFFFFFFF), [&] { return lar<paged_model_t>(*this, selector); });
}
// As with LAR, the fallback 0 matches lsl's own failure return.
uint64_t i386_t::lsl_flat(uint32_t selector) {
    return guarded(uint64_t(0), [&] { return lsl<flat_model_t>(*this, selector); });
}
uint64_t i386_t::lsl_paged(uint32_t selector) {
    return guarded(uint64_t(0), [&] { return lsl<paged_model_t>(*this, selector); });
}
// The fallback 0 is also verify_segment's answer for a selector that fails.
uint32_t i386_t::verify_segment_flat(uint32_t selector, uint32_t write) {
    return guarded(uint32_t(0), [&] { return verify_segment<flat_model_t>(*this, selector, write); });
}
uint32_t i386_t::verify_segment_paged(uint32_t selector, uint32_t write) {
    return guarded(uint32_t(0), [&] { return verify_segment<paged_model_t>(*this, selector, write); });
}

// --- Entries of the handler code -------------------------------------------------------

int32_t i386_load_segment_flat(cpu_state_t* cpu, uint32_t index, uint32_t selector) {
    // Each handler entry recovers the i386_t from the cpu_state_t with object_of and forwards to
    // it. Segment loads go through the guarded variants, so they return an int status.
    return object_of(cpu)->load_segment_flat_guarded(index, selector);
}
int32_t i386_load_segment_paged(cpu_state_t* cpu, uint32_t index, uint32_t selector) {
    return object_of(cpu)->load_segment_paged_guarded(index, selector);
}
uint32_t i386_lar_flat(cpu_state_t* cpu, uint32_t selector) {
    return object_of(cpu)->lar_flat(selector);
}
uint32_t i386_lar_paged(cpu_state_t* cpu, uint32_t selector) {
    return object_of(cpu)->lar_paged(selector);
}
uint64_t i386_lsl_flat(cpu_state_t* cpu, uint32_t selector) {
    return object_of(cpu)->lsl_flat(selector);
}
uint64_t i386_lsl_paged(cpu_state_t* cpu, uint32_t selector) {
    return object_of(cpu)->lsl_paged(selector);
}
uint32_t i386_verify_segment_flat(cpu_state_t* cpu, uint32_t selector, uint32_t write) {
    return object_of(cpu)->verify_segment_flat(selector, write);
}
uint32_t i386_verify_segment_paged(cpu_state_t* cpu, uint32_t selector, uint32_t write) {
    return object_of(cpu)->verify_segment_paged(selector, write);
}

} // namespace i386
