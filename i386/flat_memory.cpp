// The flat model's side of the CPU object: the map of committed window pages,
// the page faults of accesses to pages that are not there, guest memory of the
// services as host copies in the window, and the filter the host calls for an
// access violation.
//
// Every access of the interpreter and of the services tests the committed map
// before it touches the window, so an uncommitted page is met as a guest #PF
// and never as a host fault. A host fault inside a window comes from host
// code that touched the window itself: inside a resume point
// (i386/fault_resume.h) the filter records the guest's #PF and jumps back
// there; anywhere else it declines, and the host reports the crash.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "i386/fault_resume.h"
#include "i386/i386.h"
#include "qel/static_values.h"

namespace i386 {

// --- Committed map ------------------------------------------------------------------------

void i386_t::flat_mark_pages(uint64_t start, uint64_t size, bool committed) {
    const uint64_t end = std::min<uint64_t>(start + size, flat_window_size);
    if (start >= end) return;
    const uint64_t first = start >> 12, last = (end + guest_page_mask) >> 12;
    std::fill(flat_committed + first, flat_committed + last, uint8_t(committed ? 1 : 0));
    // The access ends of the pages marked and of the page before them, whose
    // successor changed.
    for (uint64_t page = first ? first - 1 : 0; page < last; ++page) {
        const uint64_t end = (page + 1) << 12;
        uint64_t access_end = 0;
        if (flat_committed[page])
            access_end = page + 1 < guest_page_count && flat_committed[page + 1] ? end : end - 3;
        flat_access_end[page] = uint32_t(access_end);
    }
    // The cached run: sought again when the change touches it or lies next to
    // it (a decommit inside it ends it at once; a commit beside it extends
    // it), and first taken from the first commit.
    if (flat_run_span) {
        const uint64_t run_first = flat_run_start >> 12;
        const uint64_t run_last = run_first + ((flat_run_span + 3) >> 12);
        if (first <= run_last && last >= run_first) flat_run_around(flat_run_start);
    } else if (committed) {
        flat_run_around(uint32_t(first << 12));
    }
}

void cpu_state_t::flat_run_around(uint32_t linear) {
    const uint32_t page = linear >> 12;
    if (page + 1 >= guest_page_count || !flat_committed[page]) {
        flat_run_span = 0;
        return;
    }
    uint32_t first = page, last = page + 1;
    const uint32_t low = page > flat_run_reach ? page - flat_run_reach : 0;
    const uint32_t high = std::min(page + flat_run_reach, guest_page_count - 1);
    while (first > low && flat_committed[first - 1])
        --first;
    while (last < high && flat_committed[last])
        ++last;
    flat_run_start = first << 12;
    flat_run_host = flat_window + flat_run_start;
    flat_run_span = (uint64_t(last - first) << 12) - 3;
}

bool cpu_state_t::flat_find_uncommitted(uint32_t address, uint32_t length, uint32_t& missing) const {
    uint32_t a = address;
    uint64_t remaining = length;
    while (remaining) {
        if (!flat_committed[a >> 12]) {
            missing = a;
            return true;
        }
        const uint32_t chunk =
            uint32_t(std::min<uint64_t>(remaining, guest_page_size - (a & guest_page_mask)));
        a += chunk; // wraps at 4 GB as a 32-bit linear address does
        remaining -= chunk;
    }
    return false;
}

void cpu_state_t::flat_access_fault(uint32_t linear, bool is_write) {
    if (static_cast<i386_t*>(this)->fault_lines.note(fault_line_t::access_violation, stderr))
        std::fprintf(stderr, "Access violation in linear memory at %08X\n", linear);
    cr[2] = linear;
    pending_error_code = (is_write ? 2u : 0u) | (cpl == 3 ? 4u : 0u);
    pending_vector = 14;
}

// --- Guest memory of the services ---------------------------------------------------------
//
// A service that meets an uncommitted page gets the page fault recorded as the
// paged model records it (pending #PF, CR2, "PF Exception" line): reads give
// zeros for the missing pages, and a write, fill or move whose range is not
// all committed changes nothing.

void i386_t::flat_read(void* destination, uint32_t address, uint32_t length) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t a = address;
    bool faulted = false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = std::min(length - done, guest_page_size - (a & guest_page_mask));
        if (flat_committed[a >> 12]) {
            std::memcpy(out + done, flat_window + a, chunk);
        } else {
            std::memset(out + done, 0, chunk);
            if (!faulted) record_page_fault(a, false);
            faulted = true;
        }
        a += chunk;
        done += chunk;
    }
}

bool i386_t::flat_range_writable(uint32_t address, uint32_t length) {
    uint32_t missing;
    if (!flat_find_uncommitted(address, length, missing)) return true;
    record_page_fault(missing, true);
    return false;
}

void i386_t::flat_write(uint32_t address, const void* source, uint32_t length) {
    if (!flat_range_writable(address, length)) return;
    const uint32_t first = uint32_t(std::min<uint64_t>(length, flat_window_size - address));
    std::memcpy(flat_window + address, source, first);
    std::memcpy(flat_window, static_cast<const uint8_t*>(source) + first, length - first);
}

// --- Access-violation filter ----------------------------------------------------------------

namespace {

// The flat windows as the fault filter sees them: it runs in a signal
// handler, possibly on a thread that holds flat_registry_mutex, so it reads
// these slots and takes no lock.
struct flat_window_slot_t {
    std::atomic<uintptr_t> base{0};
    std::atomic<i386_t*> cpu{nullptr};
};
constexpr size_t flat_window_slots = 64;
flat_window_slot_t flat_windows[flat_window_slots];

// Writes text with write(2): no allocation, no lock, no stdio buffer.
void write_error_text(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

char* put_hex(char* out, uint32_t value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out[i] = hex[value & 15], value >>= 4;
    return out + digits;
}

} // namespace

constinit thread_local fault_resume_t* fault_resume_top = nullptr;

void i386_t::publish_flat_window(bool present) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(flat_window);
    for (flat_window_slot_t& slot : flat_windows) {
        if (present) {
            i386_t* expected = nullptr;
            if (slot.cpu.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
                slot.base.store(base, std::memory_order_release);
                return;
            }
        } else if (slot.cpu.load(std::memory_order_acquire) == this) {
            slot.base.store(0, std::memory_order_release);
            slot.cpu.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

bool i386_t::handle_access_violation(uintptr_t fault_address, bool is_write, uintptr_t program_counter,
                                     const uint64_t* registers) {
    (void)program_counter;
    (void)registers;
    i386_t* owner = nullptr;
    uintptr_t window = 0;
    for (const flat_window_slot_t& slot : flat_windows) {
        const uintptr_t w = slot.base.load(std::memory_order_acquire);
        if (w != 0 && fault_address >= w && fault_address - w < flat_window_size) {
            owner = slot.cpu.load(std::memory_order_acquire);
            window = w;
            break;
        }
    }
    // Outside every window, or in one whose CPU is not running: the host's
    // own fault, which the host reports.
    if (!owner || !owner->in_execute) return false;
    const uint32_t linear = uint32_t(fault_address - window);
    char line[96];
    static constexpr char head[] = "Access violation in linear memory at ";
    char* p = line;
    for (char c : std::string_view(head)) *p++ = c;
    p = put_hex(p, linear, 8);
    fault_resume_t* resume = fault_resume_top;
    if (!resume) {
        // Resuming would run the faulting instruction again, for ever.
        static constexpr char tail[] = " outside a resume point\n";
        for (char c : std::string_view(tail)) *p++ = c;
        write_error_text(line, size_t(p - line));
        return false;
    }
    *p++ = '\n';
    if (owner->fault_lines.note_in_signal_handler(fault_line_t::access_violation))
        write_error_text(line, size_t(p - line));
    // As record_page_fault, without its stdio line.
    const uint32_t code = (is_write ? 2u : 0u) | (owner->cpl == 3 ? 4u : 0u);
    owner->cr[2] = linear;
    owner->pending_error_code = code;
    owner->pending_vector = 14;
    siglongjmp(resume->jump, 1);
}

} // namespace i386
