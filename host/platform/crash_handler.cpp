/*
 * Crash reporting for the four fault signals. install_crash_handler primes backtrace, installs
 * on_crash once per process and gives each calling thread an alternate stack. on_crash first
 * offers access violations to the i386 core. Otherwise the first thread to arrive claims the
 * single report and fills the preallocated buffer through the three format functions, each
 * appending at the current length with the room left. It then writes the report to standard error
 * and exits.
 */
#include "host/platform/crash_handler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "host/platform/signal_stack.h"
#include "i386/i386.h"

namespace host {

namespace {

constexpr int max_frames = 64;
constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A small writer over a fixed buffer: everything the handler formats goes
// through it. Text past the end is dropped.
struct text_sink_t {
    char* out;
    size_t capacity;
    // Bytes written so far; it never passes capacity, so callers can add it to their offset
    // without overrunning.
    size_t length = 0;

    void put(char c) {
        if (length < capacity) out[length++] = c;
    }
    void put(const char* text) {
        while (*text) put(*text++);
    }
    // Digits are produced lowest first and written back reversed; min_digits pads with zeros on
    // the left, so 0x1a with 4 gives "001a". Sixteen digits hold any 64-bit value.
    void hex(uint64_t value, int min_digits) {
        static constexpr char digits[] = "0123456789abcdef";
        char buffer[16];
        int n = 0;
        do {
            buffer[n++] = digits[value & 15];
            value >>= 4;
        } while (value != 0 && n < 16);
        while (n < min_digits) buffer[n++] = '0';
        while (n > 0) put(buffer[--n]);
    }
    // Ten digits hold any 32-bit value; width pads with blanks on the left, so frame 3 at width 2
    // gives " 3".
    void decimal(uint32_t value, int width) {
        char buffer[10];
        int n = 0;
        do {
            buffer[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = width - n; pad > 0; --pad) put(' ');
        while (n > 0) put(buffer[--n]);
    }
};

// Retries short writes until everything is written; an error or a zero-length write ends it
// silently.
void write_all(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

// Reserved at start, so the handler neither allocates nor grows a stack.
constexpr size_t report_capacity = 16384;
char report[report_capacity];
void* frames[max_frames];
// Set by the first thread that starts a report.
std::atomic<bool> reporting{false};

// Returns the part after the last slash, or "?" for no path or a path ending in a slash.
const char* module_file_name(const char* path) {
    if (!path) return "?";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    return *name ? name : "?";
}

// Frame `index` at `address`, its module found by dladdr.
size_t format_frame(char* out, size_t capacity, int index, void* address) {
    Dl_info info = {};
    const bool known = dladdr(address, &info) != 0;
    return format_backtrace_line(out, capacity, index, reinterpret_cast<uintptr_t>(address),
                                 known ? module_file_name(info.dli_fname) : "?",
                                 known ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0);
}

const char* signal_description(int signal_number, const siginfo_t* info) {
    switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
        return "access violation";
    case SIGFPE:
        return info->si_code == FPE_INTDIV ? "integer division by zero" : "arithmetic fault";
    default:
        // Only SIGILL reaches here, since only four signals are installed.
        return "illegal instruction";
    }
}

void on_crash(int signal_number, siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    // The same order as the names in format_crash_registers.
    const uint64_t registers[16] = {
        uint64_t(g[REG_RAX]), uint64_t(g[REG_RCX]), uint64_t(g[REG_RDX]), uint64_t(g[REG_RBX]),
        uint64_t(g[REG_RSP]), uint64_t(g[REG_RBP]), uint64_t(g[REG_RSI]), uint64_t(g[REG_RDI]),
        uint64_t(g[REG_R8]),  uint64_t(g[REG_R9]),  uint64_t(g[REG_R10]), uint64_t(g[REG_R11]),
        uint64_t(g[REG_R12]), uint64_t(g[REG_R13]), uint64_t(g[REG_R14]), uint64_t(g[REG_R15]),
    };
    const uint64_t pc = uint64_t(g[REG_RIP]);
    const uint64_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool access = signal_number == SIGSEGV || signal_number == SIGBUS;
    // Bit 1 of the page-fault error code: the access was a write.
    const bool is_write = access && (g[REG_ERR] & 2) != 0;
    // When the core takes the fault, the handler returns and nothing is reported.
    if (access && i386::i386_t::handle_access_violation(address, is_write, pc, registers)) return;

    // One report: a second thread that crashes meanwhile waits for the exit.
    if (reporting.exchange(true)) {
        for (;;) pause();
    }
    // Each part appends at `length` with the room that is left; a sink never writes past its
    // capacity, so the sum stays within the buffer.
    size_t length = format_crash_heading(report, report_capacity, signal_description(signal_number, info), pc,
                                         address, access ? (is_write ? crash_access_write : crash_access_read)
                                                         : crash_access_none);
    length += format_crash_registers(report + length, report_capacity - length, registers);
    // Uses the static frames array, so the handler needs no stack room for it.
    const int count = ::backtrace(frames, max_frames);
    for (int i = 0; i < count; ++i) length += format_frame(report + length, report_capacity - length, i, frames[i]);
    write_all(report, length);
    // _exit skips atexit handlers and destructors, which could take locks the faulting thread
    // holds.
    _exit(1);
}


} // namespace

size_t format_crash_heading(char* out, size_t capacity, const char* what, uint64_t pc, uint64_t address,
                            int access) {
    text_sink_t sink{out, capacity};
    sink.put("Unhandled ");
    sink.put(what);
    sink.put(" at PC=");
    sink.hex(pc, 16);
    sink.put(" address=");
    sink.hex(address, 16);
    if (access == crash_access_write)
        sink.put(" (write)");
    else if (access == crash_access_read)
        sink.put(" (read)");
    sink.put('\n');
    return sink.length;
}

size_t format_crash_registers(char* out, size_t capacity, const uint64_t* registers) {
    static constexpr const char* names[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                              "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
    text_sink_t sink{out, capacity};
    for (int i = 0; i < 16; ++i) {
        sink.put(names[i]);
        sink.put('=');
        sink.hex(registers[i], 16);
        // Every fourth register ends a line: i = 3, 7, 11 and 15 give newlines, the others a
        // blank.
        sink.put(i % 4 == 3 ? '\n' : ' ');
    }
    return sink.length;
}

size_t format_backtrace_line(char* out, size_t capacity, int frame, uint64_t address, const char* module,
                             uint64_t module_base) {
    text_sink_t sink{out, capacity};
    sink.decimal(uint32_t(frame), 2);
    sink.put(": ");
    sink.hex(address, 16);
    sink.put(' ');
    sink.put(module);
    sink.put("+0x");
    // For an unknown module the base is 0, so the offset equals the address.
    sink.hex(address - module_base, 1);
    sink.put('\n');
    return sink.length;
}

qel::string_t linux_backtrace() {
    void* addresses[max_frames];
    // Unlike on_crash, this uses a local array and a growing string, so it allocates.
    const int count = ::backtrace(addresses, max_frames);
    qel::string_t text;
    for (int i = 0; i < count; ++i) {
        char line[512];
        text.append(line, format_frame(line, sizeof line, i, addresses[i]));
    }
    return text;
}

// The signal action is process-wide and set once, but the alternate stack belongs to one thread,
// so it is ensured on every call.
void install_crash_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The first call loads the unwinder; the handler's must not.
        ::backtrace(frames, max_frames);
        struct sigaction action = {};
        action.sa_sigaction = on_crash;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int s : handled_signals) sigaction(s, &action, nullptr);
    });
    ensure_alternate_signal_stack();
}

} // namespace host
