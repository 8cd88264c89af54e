// The printf and scanf engines of the guest C runtime and of USER's
// wsprintf: a guest format string and the guest's argument list give text
// (sprintf, vsprintf, wsprintfA, wvsprintfA, the 16-bit _WSPRINTF) or stored
// numbers (sscanf).
//
// The grammar is the common subset that games use: flags '-', '+', '0' (and
// ' ', '#', accepted without effect), a width and a precision (digits or
// '*'), one 'h' or 'l', and the conversions d i u x X c s. Anything else
// ("%f", "%p", "%lld", a '%' at the end) is reported as unsupported and the
// caller stops the machine; nothing is written then. The scanner knows %d
// and %u with '*', a width and 'h' or 'l'.
//
// Guest text is read a byte (or UTF-16 unit) at a time and never further
// than max_format_text characters, so a string without its terminator ends
// there. Widths and precisions count as at most max_format_width, so a stray
// "%2000000000d" costs 64 KB rather than the host's memory, and the text
// ends at `limit` characters (max_format_output unless told).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

inline constexpr uint32_t max_format_text = 0x10000;
inline constexpr uint32_t max_format_width = 65535;
inline constexpr size_t max_format_output = 16u << 20;

// The guest memory the engines read (and the scanner writes).
class format_memory_t {
public:
    virtual ~format_memory_t() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
};

// Over a CPU object's linear memory.
class cpu_format_memory_t final : public format_memory_t {
public:
    explicit cpu_format_memory_t(i386::i386_t& cpu) : cpu_(cpu) {}
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;

private:
    i386::i386_t& cpu_;
};

// The text of a format, as UTF-16 (ANSI text is Windows-1252), or
// `supported` false at the first conversion outside the grammar.
struct format_result_t {
    std::u16string text;
    bool supported = true;
};

// The 32-bit engine: every value and every '*' is a dword of the list at
// `arguments`; "%ls" reads UTF-16 text, "%s" ANSI text.
format_result_t format_printf32(format_memory_t& memory, uint32_t format, uint32_t arguments,
                                size_t limit = max_format_output);

// How the 16-bit engine turns a selector:offset far pointer into a linear
// address (a selector of 0 leaves the offset as the address).
using far_to_linear_t = std::function<uint32_t(uint16_t selector, uint16_t offset)>;

// The 16-bit engine: values and '*' are words of the list at `arguments`,
// zero-extended, "%l" values dwords; a string is an offset word and a
// selector word, read as ANSI text ("%ls" as well: 16-bit programs pass no
// UTF-16 text).
format_result_t format_wsprintf16(format_memory_t& memory, uint32_t format, uint32_t arguments,
                                  const far_to_linear_t& far_to_linear, size_t limit = max_format_output);

// What the scanner did: the values stored, or `supported` false at the first
// conversion it does not know (values stored before it stay stored).
struct scan_result_t {
    uint32_t stored = 0;
    bool supported = true;
};

// sscanf: the input at `input` against the format at `format`, each stored
// value through the next dword of the list at `arguments`.
scan_result_t scan_guest(format_memory_t& memory, uint32_t input, uint32_t format, uint32_t arguments);

} // namespace windows
