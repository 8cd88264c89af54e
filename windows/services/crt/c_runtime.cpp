// The guest C runtime of msvcrt.dll and crtdll.dll: strings, memory, the
// heap, getenv, FILE, strtok and the mathematics, on the guest's own data.
//
// Every row of these modules is caller-pops: it says how many argument words
// its implementation takes, read at ESP+4 upward and left there. Doubles come
// as two dwords, low first, and go back on the guest's x87 stack with EAX 0.
// sprintf, vsprintf and sscanf have their engines in format_engine.cpp;
// qsort is guest code of the internal block, so that the comparisons are
// guest calls rather than host-to-guest switches; free is GlobalFree's
// handler.
//
// A FILE is 8 bytes of the process heap: the Windows handle, then a binary
// flag that nothing reads. There is no buffering: every call goes straight
// to the handle, and the position is the file object's.
#include "windows/kernel/kernel_api.h"
#include "windows/services/crt/c_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/services/crt/crt_state.h"
#include "windows/services/crt/format_engine.h"

namespace windows {

namespace {

constexpr uint32_t file_end = 2;
constexpr uint32_t file_current = 1;
// errno's cell in the thread information block.
constexpr uint32_t teb_errno = 16;
// The block copies move this much at a time through the host.
constexpr uint32_t chunk = 0x10000;

double double_of(uint32_t low, uint32_t high) {
    const uint64_t bits = uint64_t(low) | uint64_t(high) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// As an x87 load: TOP one lower, C1 clear, the value in the new ST(0), its
// tag valid.
uint32_t push_double(windows_process_t& process, double value) {
    i386::i386_t& cpu = *process.cpu;
    cpu.fpu_top = uint8_t((cpu.fpu_top - 1) & 7);
    cpu.fpu_status = uint16_t(cpu.fpu_status & ~0x0200);
    cpu.fpu_regs[cpu.fpu_top] = value;
    cpu.fpu_valid = uint8_t(cpu.fpu_valid | 1u << cpu.fpu_top);
    return 0;
}

int sign_of(int difference) {
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

constexpr uint8_t fold(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c + 0x20) : c;
}

uint32_t guest_strlen(i386::i386_t& cpu, uint32_t s) {
    uint32_t n = 0;
    while (cpu.read_linear8(s + n))
        ++n;
    return n;
}

// memmove through the host, a chunk at a time, in the direction that keeps
// an overlapping source intact. Like the processor's string moves it stops
// at the first page fault, which the guest then takes: a count of gigabytes
// over memory the program does not have faults once, not once a chunk.
void move_bytes(i386::i386_t& cpu, uint32_t destination, uint32_t source, uint32_t n) {
    std::vector<uint8_t> buffer(std::min(n, chunk));
    const bool backward = destination > source && destination - source < n;
    for (uint32_t done = 0; done < n && !cpu.pending_vector;) {
        const uint32_t step = std::min(n - done, chunk);
        const uint32_t offset = backward ? n - done - step : done;
        cpu.read_linear(buffer.data(), source + offset, step);
        if (cpu.pending_vector) break;
        cpu.write_linear(destination + offset, buffer.data(), step);
        done += step;
    }
}

// _strcmpi and _strnicmp (n: at most that many pairs).
uint32_t compare_folded(i386::i386_t& cpu, uint32_t a, uint32_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t x = fold(cpu.read_linear8(a + i)), y = fold(cpu.read_linear8(b + i));
        if (x != y) return x < y ? uint32_t(-1) : 1;
        if (!x) return 0;
    }
    return 0;
}

// A function of one double, its two words low first; the result pushed.
uint32_t unary_math(windows_process_t& process, uint32_t low, uint32_t high, double (*function)(double)) {
    return push_double(process, function(double_of(low, high)));
}

uint32_t file_handle(windows_process_t& process, uint32_t file) {
    return process.cpu->read_linear32(file);
}

} // namespace

// --- Numbers ------------------------------------------------------------------------------------

double crt_ceil(double x) {
    if (!(std::fabs(x) < 0x1p63)) return x;
    const int64_t i = int64_t(x);
    if (double(i) == x) return x;
    return double(x > 0 ? i + 1 : i) + 0.0;
}

double crt_floor(double x) {
    if (!(std::fabs(x) < 0x1p63)) return x;
    const int64_t i = int64_t(x);
    if (double(i) == x) return x;
    return double(x < 0 ? i - 1 : i) + 0.0;
}

uint64_t crt_ftol(double x) {
    // Checked before converting: outside the range the host conversion is
    // undefined.
    if (!(x > -0x1p63 - 1.0 && x < 0x1p63)) return 0x8000000000000000ull;
    return uint64_t(int64_t(x));
}

// --- Memory and heap ----------------------------------------------------------------------------

uint32_t crt_malloc(windows_process_t& process, uint32_t size) {
    return HeapAlloc(process, process.process_heap.handle, 0, size);
}

uint32_t crt_calloc(windows_process_t& process, uint32_t count, uint32_t size) {
    // A product beyond 32 bits would give a small block that the guest then
    // overruns: no block at all, as C asks.
    const uint64_t bytes = uint64_t(count) * size;
    if (bytes > 0xFFFFFFFFull) return 0;
    return HeapAlloc(process, process.process_heap.handle, heap_zero_memory, uint32_t(bytes));
}

uint32_t crt_realloc(windows_process_t& process, uint32_t block, uint32_t size) {
    const uint32_t heap = process.process_heap.handle;
    if (!block) return HeapAlloc(process, heap, 0, size);
    if (!size) {
        HeapFree(process, heap, 0, block);
        return 0;
    }
    return HeapReAlloc(process, heap, 0, block, size);
}

uint32_t _strdup(windows_process_t& process, uint32_t text) {
    const uint32_t length = guest_strlen(*process.cpu, text);
    const uint32_t copy = HeapAlloc(process, process.process_heap.handle, 0, length + 1);
    if (copy) move_bytes(*process.cpu, copy, text, length + 1);
    return copy;
}

uint32_t crt_memcpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n) {
    move_bytes(*process.cpu, destination, source, n);
    return destination;
}

uint32_t crt_memset(windows_process_t& process, uint32_t destination, uint32_t value, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    const std::vector<uint8_t> fill(std::min(n, chunk), uint8_t(value));
    // Up to the first page fault, as move_bytes.
    for (uint32_t done = 0; done < n && !cpu.pending_vector;) {
        const uint32_t step = std::min(n - done, chunk);
        cpu.write_linear(destination + done, fill.data(), step);
        done += step;
    }
    return destination;
}

uint32_t crt_memchr(windows_process_t& process, uint32_t buffer, uint32_t value, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    // Up to the first page fault, as move_bytes.
    for (uint32_t i = 0; i < n && !cpu.pending_vector; ++i)
        if (cpu.read_linear8(buffer + i) == uint8_t(value)) return buffer + i;
    return 0;
}

uint32_t crt_memcmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    for (uint32_t i = 0; i < n && !cpu.pending_vector; ++i) {
        const uint8_t x = cpu.read_linear8(a + i), y = cpu.read_linear8(b + i);
        if (x != y) return x < y ? uint32_t(-1) : 1;
    }
    return 0;
}

// --- Strings ------------------------------------------------------------------------------------

uint32_t crt_strlen(windows_process_t& process, uint32_t s) {
    return guest_strlen(*process.cpu, s);
}

uint32_t crt_strcpy(windows_process_t& process, uint32_t destination, uint32_t source) {
    i386::i386_t& cpu = *process.cpu;
    for (uint32_t i = 0;; ++i) {
        const uint8_t c = cpu.read_linear8(source + i);
        cpu.write_linear8(destination + i, c);
        if (!c) break;
    }
    return destination;
}

uint32_t crt_strcat(windows_process_t& process, uint32_t destination, uint32_t source) {
    i386::i386_t& cpu = *process.cpu;
    const uint32_t end = destination + guest_strlen(cpu, destination);
    for (uint32_t i = 0;; ++i) {
        const uint8_t c = cpu.read_linear8(source + i);
        cpu.write_linear8(end + i, c);
        if (!c) break;
    }
    return destination;
}

uint32_t crt_strncpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    bool ended = false;
    // Up to the first page fault, as move_bytes: the padding of a count near
    // 4 GB would otherwise go on a byte and a fault at a time.
    for (uint32_t i = 0; i < n && !cpu.pending_vector; ++i) {
        const uint8_t c = ended ? 0 : cpu.read_linear8(source + i);
        if (!c) ended = true;
        cpu.write_linear8(destination + i, c);
    }
    return destination;
}

uint32_t crt_strncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    // One NUL ends the result: C sizes the buffer for the old text, at most
    // n characters and one NUL, so padding up to n would overrun it.
    const uint32_t end = destination + guest_strlen(cpu, destination);
    uint32_t i = 0;
    for (; i < n; ++i) {
        const uint8_t c = cpu.read_linear8(source + i);
        if (!c) break;
        cpu.write_linear8(end + i, c);
    }
    cpu.write_linear8(end + i, 0);
    return destination;
}

uint32_t crt_wcsncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n) {
    i386::i386_t& cpu = *process.cpu;
    uint32_t end = destination;
    while (cpu.read_linear16(end))
        end += 2;
    uint32_t i = 0;
    for (; i < n; ++i) {
        const uint16_t c = cpu.read_linear16(source + 2 * i);
        if (!c) break;
        cpu.write_linear16(end + 2 * i, c);
    }
    cpu.write_linear16(end + 2 * i, 0);
    return destination;
}

uint32_t crt_strcmp(windows_process_t& process, uint32_t a, uint32_t b) {
    i386::i386_t& cpu = *process.cpu;
    for (uint32_t i = 0;; ++i) {
        const uint8_t x = cpu.read_linear8(a + i), y = cpu.read_linear8(b + i);
        if (x != y) return uint32_t(sign_of(int(x) - int(y)));
        if (!x) return 0;
    }
}

uint32_t crt_strcmpi(windows_process_t& process, uint32_t a, uint32_t b) {
    return compare_folded(*process.cpu, a, b, 0xFFFFFFFF);
}

uint32_t crt_strnicmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n) {
    return compare_folded(*process.cpu, a, b, n);
}

uint32_t crt_strchr(windows_process_t& process, uint32_t s, uint32_t value) {
    i386::i386_t& cpu = *process.cpu;
    for (uint32_t p = s;; ++p) {
        const uint8_t c = cpu.read_linear8(p);
        if (c == uint8_t(value)) return p;
        if (!c) return 0;
    }
}

uint32_t crt_strrchr(windows_process_t& process, uint32_t s, uint32_t value) {
    i386::i386_t& cpu = *process.cpu;
    uint32_t found = 0;
    for (uint32_t p = s;; ++p) {
        const uint8_t c = cpu.read_linear8(p);
        if (c == uint8_t(value)) found = p;
        if (!c) return found;
    }
}

uint32_t crt_strstr(windows_process_t& process, uint32_t s, uint32_t sub) {
    i386::i386_t& cpu = *process.cpu;
    std::vector<uint8_t> needle;
    for (uint32_t p = sub;; ++p) {
        const uint8_t c = cpu.read_linear8(p);
        if (!c) break;
        needle.push_back(c);
    }
    for (uint32_t p = s;; ++p) {
        size_t i = 0;
        while (i < needle.size() && cpu.read_linear8(p + uint32_t(i)) == needle[i])
            ++i;
        if (i == needle.size()) return p;
        if (!cpu.read_linear8(p)) return 0;
    }
}

uint32_t crt_strtok(windows_process_t& process, uint32_t text, uint32_t delimiters) {
    thread_t* thread = process.current_thread.get();
    if (!thread) return 0;
    if (!text) text = thread->strtok_position;
    if (!text) return 0;
    std::vector<uint8_t> set;
    for (uint32_t p = delimiters;; ++p) {
        const uint8_t c = process.cpu->read_linear8(p);
        if (!c) break;
        set.push_back(c);
    }
    const auto delimiter = [&](uint8_t c) { return std::find(set.begin(), set.end(), c) != set.end(); };
    while (delimiter(process.cpu->read_linear8(text)))
        ++text;
    if (!process.cpu->read_linear8(text)) {
        thread->strtok_position = 0;
        return 0;
    }
    for (uint32_t p = text + 1;; ++p) {
        const uint8_t c = process.cpu->read_linear8(p);
        if (!c) {
            thread->strtok_position = 0;
            break;
        }
        if (delimiter(c)) {
            process.cpu->write_linear8(p, 0);
            thread->strtok_position = p + 1;
            break;
        }
    }
    return text;
}

uint32_t crt_toupper(windows_process_t& process, uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - 0x20 : c;
}

uint32_t crt_atoi(windows_process_t& process, uint32_t p) {
    i386::i386_t& cpu = *process.cpu;
    uint8_t c = cpu.read_linear8(p);
    while (c == ' ' || (c >= '\t' && c <= '\r'))
        c = cpu.read_linear8(++p);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = cpu.read_linear8(++p);
    }
    uint32_t value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + uint32_t(c - '0');
        c = cpu.read_linear8(++p);
    }
    return negative ? 0u - value : value;
}

uint32_t crt_sscanf(windows_process_t& process, uint32_t input, uint32_t format) {
    // The destinations follow the two fixed arguments on the caller's stack.
    cpu_format_memory_t memory(*process.cpu);
    const scan_result_t result = scan_guest(memory, input, format, process.cpu->regs[4] + 12);
    if (!result.supported) fatal_report(process.machine, "Unsupported sscanf character\n");
    return result.stored;
}

// --- Environment and process --------------------------------------------------------------------

uint32_t crt_getenv(windows_process_t& process, uint32_t name) {
    const qel::wstring_t key = read_guest_string_a(process, name);
    const auto found = process.environment.find(std::u16string_view(key));
    if (found == process.environment.end()) return 0;
    // The guest never frees what getenv returns: one block per variable,
    // kept while the value stays and replaced when it changes (as a changed
    // variable invalidates the old pointer in C).
    auto& [block, value] = process.crt_state->environment_blocks[found->first];
    if (block && value == found->second) return block;
    const std::string bytes = wide_to_cp1252_string(found->second);
    const uint32_t fresh = HeapAlloc(process, process.process_heap.handle, 0, uint32_t(bytes.size() + 1));
    if (!fresh) return 0;
    process.cpu->write_linear(fresh, bytes.c_str(), uint32_t(bytes.size() + 1));
    if (block) HeapFree(process, process.process_heap.handle, 0, block);
    block = fresh;
    value = found->second;
    return block;
}

uint32_t crt_errno(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread ? thread->teb_address + teb_errno : 0;
}

uint32_t crt_dllonexit(windows_process_t& process, uint32_t function) {
    return function;
}

// --- Files --------------------------------------------------------------------------------------

uint32_t crt_fopen(windows_process_t& process, uint32_t name, uint32_t mode) {
    std::string flags;
    for (uint32_t p = mode; flags.size() < 64; ++p) {
        const uint8_t c = process.cpu->read_linear8(p);
        if (!c) break;
        flags.push_back(char(c));
    }
    uint32_t access, disposition;
    switch (flags.empty() ? 0 : flags[0]) {
    case 'r': access = generic_read, disposition = open_existing; break;
    case 'w': access = generic_write, disposition = create_always; break;
    case 'a': access = generic_write, disposition = open_always; break;
    default:
        // C leaves other modes undefined: no file.
        return 0;
    }
    // '+' may follow a 'b' ("rb+"), so it counts anywhere after the first
    // character.
    if (flags.find('+', 1) != std::string::npos) access = generic_read | generic_write;
    const uint32_t handle = CreateFile(process, read_guest_string_a(process, name), access, disposition);
    if (handle == invalid_handle_value) return 0;
    if (flags[0] == 'a') {
        // Append mode places the position once, at the open.
        if (SetFilePointer(process, handle, 0, 0, file_end) == 0xFFFFFFFF && process.current_thread &&
            process.current_thread->last_error)
            process.set_last_error(6);
        else
            process.set_last_error(0);
    }
    const uint32_t block = HeapAlloc(process, process.process_heap.handle, 0, 8);
    if (!block) {
        // No FILE to give back: the handle would be lost with it.
        CloseHandle(process, handle);
        process.set_last_error(8);
        return 0;
    }
    process.cpu->write_linear32(block, handle);
    process.cpu->write_linear32(block + 4, flags.find('b') != std::string::npos ? 1 : 0);
    return block;
}

uint32_t crt_fclose(windows_process_t& process, uint32_t file) {
    const uint32_t closed = CloseHandle(process, file_handle(process, file));
    HeapFree(process, process.process_heap.handle, 0, file);
    return closed ? 0 : 0xFFFFFFFF;
}

uint32_t crt_transfer(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                      uint32_t file, bool write) {
    // Nothing to divide the bytes by: C has both return 0.
    if (size == 0) return 0;
    const uint32_t handle = file_handle(process, file);
    guest_stack_temp_t moved(process, 4);
    process.cpu->write_linear32(moved.address, 0);
    const uint32_t bytes = size * count;
    const uint32_t ok = write ? WriteFile(process, handle, buffer, bytes, moved.address, 0)
                              : ReadFile(process, handle, buffer, bytes, moved.address, 0);
    const uint32_t done = process.cpu->read_linear32(moved.address);
    return ok ? done / size : 0;
}

uint32_t crt_fread(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                   uint32_t file) {
    return crt_transfer(process, buffer, size, count, file, false);
}

uint32_t crt_fwrite(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                    uint32_t file) {
    return crt_transfer(process, buffer, size, count, file, true);
}

uint32_t crt_fseek(windows_process_t& process, uint32_t file, uint32_t offset, uint32_t origin) {
    const uint32_t position = SetFilePointer(process, file_handle(process, file), offset, 0, origin);
    // A failed seek is -1, as C has it, so that the guest sees it.
    if (position == 0xFFFFFFFF && process.current_thread && process.current_thread->last_error)
        return 0xFFFFFFFF;
    return 0;
}

uint32_t crt_ftell(windows_process_t& process, uint32_t file) {
    // SetFilePointer answers FFFFFFFFh with last error 6 for a handle that
    // is no file, and clears the last error otherwise.
    return SetFilePointer(process, file_handle(process, file), 0, 0, file_current);
}

// --- Mathematics --------------------------------------------------------------------------------

uint32_t crt_sin(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::sin(x); });
}

uint32_t crt_cos(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::cos(x); });
}

uint32_t crt_exp(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::exp(x); });
}

uint32_t crt_log(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::log(x); });
}

uint32_t crt_acos(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::acos(x); });
}

uint32_t crt_atan(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::atan(x); });
}

uint32_t crt_sqrt(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, [](double x) { return std::sqrt(x); });
}

uint32_t crt_ceil_x87(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, crt_ceil);
}

uint32_t crt_floor_x87(windows_process_t& process, uint32_t low, uint32_t high) {
    return unary_math(process, low, high, crt_floor);
}

uint32_t crt_pow(windows_process_t& process, uint32_t x_low, uint32_t x_high, uint32_t y_low,
                 uint32_t y_high) {
    return push_double(process, std::pow(double_of(x_low, x_high), double_of(y_low, y_high)));
}

uint32_t crt_ldexp(windows_process_t& process, uint32_t low, uint32_t high, int32_t e) {
    return push_double(process, std::ldexp(double_of(low, high), e));
}

uint32_t crt_frexp(windows_process_t& process, uint32_t low, uint32_t high, uint32_t exponent_at) {
    int e = 0;
    const double mantissa = std::frexp(double_of(low, high), &e);
    process.cpu->write_linear32(exponent_at, uint32_t(e));
    return push_double(process, mantissa);
}

uint32_t crt_ftol_x87(windows_process_t& process) {
    i386::i386_t& cpu = *process.cpu;
    // ST(0) stays on the stack: the compiler's code pops it itself.
    const uint64_t value = crt_ftol(cpu.fpu_regs[cpu.fpu_top]);
    cpu.regs[2] = uint32_t(value >> 32);
    return uint32_t(value);
}

} // namespace windows
