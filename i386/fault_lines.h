// The CPU core's lines about guest faults on standard error ("Exit code
// exception (PF) ...", "PF Exception: ...", "Access violation in linear memory
// at ..."), kept small. A program that takes faults on purpose (a probe
// under a structured-exception handler, in a loop) would otherwise write a
// line or two for every fault: megabytes in a long run. The first few lines of
// each kind are written in full; after that a fault is only counted, the count
// is written when it reaches a power of ten, and the total when the CPU object
// goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace i386 {

enum class fault_line_t : uint8_t {
    exit_page_fault,     // "Exit code exception (PF)"
    exit_invalid_opcode, // "Exit code exception (UD)"
    exit_divide,         // "Exit code exception (DE)"
    page_fault,          // "PF Exception" (paged model)
    access_violation,    // "Access violation in linear memory" (flat model)
};
inline constexpr unsigned fault_line_kinds = 5;

class fault_lines_t {
public:
    // Lines of each kind written in full.
    static constexpr uint32_t written_in_full = 5;

    // Counts a fault of `kind`: true when its line is to be written in full.
    // Past those, writes "<kind>: <n> so far" to `stream` whenever the count
    // reaches a power of ten.
    bool note(fault_line_t kind, std::FILE* stream) {
        const uint32_t n = counts[unsigned(kind)].fetch_add(1, std::memory_order_relaxed) + 1;
        if (n <= written_in_full) return true;
        if (power_of_ten(n)) std::fprintf(stream, "%s: %u so far\n", name(kind), n);
        return false;
    }
    // The same for the host's signal handler, which may not use stdio: the
    // count only.
    bool note_in_signal_handler(fault_line_t kind) {
        return counts[unsigned(kind)].fetch_add(1, std::memory_order_relaxed) + 1 <= written_in_full;
    }
    uint32_t count(fault_line_t kind) const { return counts[unsigned(kind)].load(std::memory_order_relaxed); }
    // Every count back to 0: the next lines are written in full again.
    void clear() {
        for (std::atomic<uint32_t>& n : counts)
            n.store(0, std::memory_order_relaxed);
    }

    // "<kind>: <n> in all, the first 5 written" for every kind that had
    // lines left out.
    void write_totals(std::FILE* stream) const {
        for (unsigned k = 0; k < fault_line_kinds; ++k) {
            const uint32_t n = counts[k].load(std::memory_order_relaxed);
            if (n > written_in_full)
                std::fprintf(stream, "%s: %u in all, the first %u written\n", name(fault_line_t(k)), n,
                             written_in_full);
        }
    }

    static const char* name(fault_line_t kind) {
        static constexpr const char* names[fault_line_kinds] = {
            "Exit code exception (PF)", "Exit code exception (UD)", "Exit code exception (DE)",
            "PF Exception", "Access violation in linear memory"};
        return names[unsigned(kind)];
    }

private:
    static bool power_of_ten(uint32_t n) {
        while (n % 10 == 0)
            n /= 10;
        return n == 1;
    }

    // Atomic because the host's signal handler counts the flat model's
    // access violations (on the emulation thread, between two instructions
    // of the interpreter).
    std::atomic<uint32_t> counts[fault_line_kinds] = {};
};

} // namespace i386
