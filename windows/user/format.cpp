/*
 * Turns a guest printf-style format string, with its values read as consecutive dwords from guest
 * memory, into host text. cpu_format_memory_t forwards each read to the CPU's linear memory.
 * formatter_t::run copies literal bytes and hands each '%' to conversion, which parses flags,
 * width, precision, size prefix and type, takes one value dword and writes the result through
 * integer, text and pad. The format cursor, the value pointer and the count of format bytes read
 * carry over from one conversion to the next. Output stops at the limit and is cut back to it if a
 * conversion ran past it.
 */
#include "windows/user/format.h"

#include <algorithm>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"

namespace windows {

uint8_t cpu_format_memory_t::read8(uint32_t address) {
    return cpu_.read_linear8(address);
}

uint16_t cpu_format_memory_t::read16(uint32_t address) {
    return cpu_.read_linear16(address);
}

uint32_t cpu_format_memory_t::read32(uint32_t address) {
    return cpu_.read_linear32(address);
}

namespace {

// The settings of one conversion: a width of 0 means no padding, and precision counts only when
// has_precision is set.
struct options_t {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    bool plus = false;
    bool space = false;
    uint32_t width = 0;
    bool has_precision = false;
    uint32_t precision = 0;
};

class formatter_t {
public:
    formatter_t(format_memory_t& memory, uint32_t format, uint32_t values, size_t limit)
        : memory_(memory), cursor_(format), values_(values), limit_(limit) {}

    std::string run() {
        // The loop ends at the terminator, at the format read cap (next then returns 0) or once
        // the limit is reached. A single conversion may overshoot the limit, so the text is
        // trimmed afterwards; for example, a limit of 4 with "%8d" produces 8 characters, cut to
        // 4.
        while (out_.size() < limit_) {
            const uint8_t c = next();
            if (!c) break;
            if (c != '%') {
                out_.push_back(char(c));
                continue;
            }
            conversion();
        }
        if (out_.size() > limit_) out_.resize(limit_);
        return std::move(out_);
    }

private:
    // The next format byte; 0 at the terminator or past the read limit.
    uint8_t next() {
        // The terminator is never consumed, so once it is reached every later next or peek also
        // returns 0.
        if (read_ >= max_format_text) return 0;
        const uint8_t c = memory_.read8(cursor_);
        if (c) {
            ++cursor_;
            ++read_;
        }
        return c;
    }
    uint8_t peek() { return read_ >= max_format_text ? 0 : memory_.read8(cursor_); }
    // Each call consumes one dword whatever the conversion type.
    uint32_t value() {
        const uint32_t v = memory_.read32(values_);
        values_ += 4;
        return v;
    }
    uint32_t number() {
        // A '*' value below 0 counts as 0. Digits saturate at max_format_width, so "99999999"
        // gives 1000000.
        if (peek() == '*') {
            next();
            const int32_t v = int32_t(value());
            return uint32_t(std::clamp<int64_t>(v, 0, max_format_width));
        }
        uint64_t n = 0;
        while (peek() >= '0' && peek() <= '9')
            n = std::min<uint64_t>(n * 10 + (next() - '0'), max_format_width);
        return uint32_t(n);
    }

    void conversion() {
        options_t options;
        // Flags may appear in any order and may repeat.
        for (;;) {
            const uint8_t c = peek();
            if (c == '-')
                options.left = true;
            else if (c == '0')
                options.zero = true;
            else if (c == '#')
                options.alternate = true;
            else if (c == '+')
                options.plus = true;
            else if (c == ' ')
                options.space = true;
            else
                break;
            next();
        }
        if (peek() == '*') {
            // A negative '*' width means left-aligned, as in C.
            next();
            const int32_t v = int32_t(value());
            if (v < 0) options.left = true;
            // The negation is done in 64 bits so that INT32_MIN does not overflow; for example, -5
            // sets left alignment with width 5.
            options.width = uint32_t(std::min<int64_t>(v < 0 ? -int64_t(v) : v, max_format_width));
        } else {
            options.width = number();
        }
        if (peek() == '.') {
            next();
            options.has_precision = true;
            options.precision = number();
        }
        char size = 0;
        if (peek() == 'h' || peek() == 'l' || peek() == 'w') size = char(next());
        const uint8_t type = next();
        switch (type) {
        // The unconsumed terminator also stops run on its next read.
        case 0: return; // the format ends inside the conversion
        case 'd':
        case 'i': {
            uint32_t v = value();
            // 'h' sign-extends the low 16 bits, so 0xFFFF prints "-1". The magnitude is taken
            // unsigned, so INT32_MIN gives 2147483648 without overflow.
            if (size == 'h') v = uint32_t(int32_t(int16_t(v)));
            const bool negative = int32_t(v) < 0;
            const uint32_t magnitude = negative ? 0u - v : v;
            integer(options, magnitude, 10, false,
                    negative        ? "-"
                    : options.plus  ? "+"
                    : options.space ? " "
                                    : "");
            return;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t v = value();
            if (size == 'h') v &= 0xFFFF;
            const char* prefix = "";
            // The '#' prefix applies only to hex output of a non-zero value.
            if (type != 'u' && options.alternate && v != 0) prefix = type == 'x' ? "0x" : "0X";
            integer(options, v, type == 'u' ? 10 : 16, type == 'X', prefix);
            return;
        }
        case 'c':
        case 'C': {
            const uint32_t v = value();
            // 'C' and 'S' are wide unless the prefix is h; 'c' and 's' are wide only with l or w.
            // Wide units become Windows-1252, with '?' where the code page has no byte.
            const bool wide = type == 'C' ? size != 'h' : size == 'l' || size == 'w';
            const char c = wide ? char(wide_to_cp1252(char16_t(v), '?')) : char(v & 0xFF);
            pad(options, std::string(1, c));
            return;
        }
        case 's':
        case 'S': {
            const uint32_t address = value();
            const bool wide = type == 'S' ? size != 'h' : size == 'l' || size == 'w';
            const uint32_t limit = options.has_precision ? options.precision : max_format_text;
            // A null pointer prints "(null)" cut to the precision, so "%.3s" gives "(nu".
            pad(options, address ? text(address, wide, limit) : std::string("(null)").substr(0, limit));
            return;
        }
        default:
            // "%%" and every conversion the engine does not know: the character itself.
            out_.push_back(char(type));
            return;
        }
    }

    // Reads stop at a NUL or after limit units, and the limit is capped at max_format_text.
    std::string text(uint32_t address, bool wide, uint32_t limit) {
        std::string s;
        limit = std::min(limit, max_format_text);
        for (uint32_t i = 0; i < limit; ++i) {
            if (wide) {
                const uint16_t unit = memory_.read16(address + 2 * i);
                if (!unit) break;
                s.push_back(char(wide_to_cp1252(char16_t(unit), '?')));
            } else {
                const uint8_t byte = memory_.read8(address + i);
                if (!byte) break;
                s.push_back(char(byte));
            }
        }
        return s;
    }

    void integer(const options_t& options, uint32_t v, uint32_t base, bool upper, const char* prefix) {
        const char* digits_of = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        // Digits are produced least significant first, then reversed; a value of 0 produces no
        // digits until the precision pad below adds them.
        for (uint32_t n = v; n; n /= base)
            digits.push_back(digits_of[n % base]);
        std::reverse(digits.begin(), digits.end());
        // Precision is the least count of digits; precision 0 prints nothing for 0.
        const uint32_t least = options.has_precision ? options.precision : 1;
        if (digits.size() < least) digits.insert(0, least - digits.size(), '0');
        std::string body = prefix;
        const std::string_view prefix_view = prefix;
        // Zero fill goes between the prefix and the digits, and only without '-' or a precision:
        // "%#06x" of 0x1f gives "0x001f", and "%05d" of -42 gives "-0042".
        if (options.zero && !options.left && !options.has_precision &&
            options.width > prefix_view.size() + digits.size())
            body.append(options.width - prefix_view.size() - digits.size(), '0');
        body += digits;
        pad(options, body);
    }

    void pad(const options_t& options, const std::string& body) {
        // Spaces go before the body, or after it with '-'; nothing is added when the body already
        // fills the width.
        const size_t fill = options.width > body.size() ? options.width - body.size() : 0;
        if (!options.left) out_.append(fill, ' ');
        out_ += body;
        if (options.left) out_.append(fill, ' ');
    }

    format_memory_t& memory_;
    uint32_t cursor_;
    uint32_t values_;
    size_t limit_;
    // The number of format bytes consumed, checked against max_format_text.
    uint32_t read_ = 0;
    std::string out_;
};

} // namespace

std::string format_guest_printf(format_memory_t& memory, uint32_t format, uint32_t values, size_t limit) {
    return formatter_t(memory, format, values, limit).run();
}

} // namespace windows
