// The out-of-line half of instruction fetch: crossing into the next code page
// through the software TLB, refilling it on the way.
#include "i386/interp/fetch.h"

namespace i386::interp {

namespace {

// #PF of an instruction fetch: the page is not present, or it has no host
// page. The error code never has the present bit: 10h, or 14h at CPL 3.
void record_fetch_fault(cpu_state_t* cpu, uint32_t linear) {
    cpu->cr[2] = linear;
    set_pending(cpu, 14, cpu->cpl == 3 ? 0x14 : 0x10);
}

} // namespace

const uint8_t* code_address(cpu_state_t* cpu, uint32_t linear) {
    uint64_t entry = cpu->tlb[linear >> 12];
    if ((entry & 0xFF) == (page_entry_unfilled & 0xFF) && (entry & page_entry_handler)) {
        // Not translated yet: the same fill as data accesses, then look again.
        // A page that is not present stays unfilled. The fill may report
        // through the machine, whose error throws: it runs guarded, and a host
        // failure is left as it is for the exit to see.
        if (!cpu->guarded(false, [&] { return cpu->fill_tlb(linear); })) {
            if (cpu->pending_error.empty()) record_fetch_fault(cpu, linear);
            return nullptr;
        }
        entry = cpu->tlb[linear >> 12];
    }
    if (entry & page_entry_handler) {
        record_fetch_fault(cpu, linear);
        return nullptr;
    }
    return tlb_host_address(entry, linear);
}

__attribute__((preserve_most)) uint64_t fetch_slow(cpu_state_t* cpu, const uint8_t* start,
                                                   const uint8_t* cursor, unsigned bytes) {
    uint32_t result = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        if (page_offset(cursor) == 0) {
            // The cursor has run past the end of its host page (or stands at
            // the start of one): find the page of its linear address. The
            // instruction start moves along, so cursor - start still counts the
            // bytes consumed, and the EIP origin follows the new page.
            const uint32_t consumed = bytes_consumed(start, cursor);
            const uint32_t eip = eip_at(cpu, cursor);
            const uint8_t* host = code_address(cpu, cursor_linear(cpu, cursor));
            if (!host) return fetch_fault;
            enter_code_page(cpu, eip, host, host);
            cursor = host;
            start = host_offset(host, -intptr_t(consumed));
        }
        result |= uint32_t(*cursor) << (8 * i);
        cursor += 1;
    }
    cpu->fetch_start = start;
    cpu->fetch_cursor = cursor;
    return result;
}

} // namespace i386::interp
