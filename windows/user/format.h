// The printf engine behind wsprintfA/wvsprintfA and the C runtime's
// sprintf/vsprintf: a guest format string and the dwords of its values in
// guest memory give Windows-1252 text.
//
// What it knows: the conversions d i u x X c s S % (and "ls", "hs"), the
// flags '-' '0' '#' '+' ' ', a width and a precision (digits or '*'), and
// the size prefixes h, l, w (hs narrow, ls/ws wide). A conversion it does
// not know is written as its character, as USER's formatter does. A value
// is always one dword: h keeps its low 16 bits.
//
// Guest text is read a byte (or UTF-16 unit) at a time and never further
// than max_format_text characters, so a string without its terminator ends
// there; widths and precisions above max_format_width count as that, so a
// stray "%999999999d" costs a megabyte rather than the host's memory, and
// the text ends at `limit` characters (max_format_output unless told).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

inline constexpr uint32_t max_format_text = 0x10000;
inline constexpr uint32_t max_format_width = 1000000;
inline constexpr size_t max_format_output = 16u << 20;

// The guest memory the engine reads.
class format_memory_t {
public:
    virtual ~format_memory_t() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
};

// Over a CPU object's linear memory.
class cpu_format_memory_t final : public format_memory_t {
public:
    explicit cpu_format_memory_t(i386::i386_t& cpu) : cpu_(cpu) {}
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;

private:
    i386::i386_t& cpu_;
};

// The text of the NUL-terminated format at `format` with its values lying
// one dword after another from `values`, as Windows-1252 bytes (wide
// strings become "?" where the code page has no byte), at most `limit`
// characters. No NUL is appended.
std::string format_guest_printf(format_memory_t& memory, uint32_t format, uint32_t values,
                                size_t limit = max_format_output);

} // namespace windows
