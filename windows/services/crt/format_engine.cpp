/*
 * Formats printf-style text from a format string and an argument list that both sit in guest
 * memory, producing UTF-16, and scans decimal integers for sscanf. cpu_format_memory_t lets the
 * engine reach guest memory through the CPU's linear addresses. formatter_t walks the format with
 * a cursor, takes arguments strictly in order, and writes into out_ until the limit is reached.
 * The guest32 engine reads dword arguments, while the guest16 engine reads words, and its %s takes
 * a far pointer that is turned into a linear address. scan_guest walks the input and the format
 * together and stores each parsed value through a pointer taken from the argument list.
 */
#include "windows/services/crt/format_engine.h"

#include <algorithm>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"

namespace windows {

// Each cpu_format_memory_t method hands its access straight to the CPU's linear read or write of
// the same width.
uint8_t cpu_format_memory_t::read8(uint32_t address) {
    return cpu_.read_linear8(address);
}

uint16_t cpu_format_memory_t::read16(uint32_t address) {
    return cpu_.read_linear16(address);
}

uint32_t cpu_format_memory_t::read32(uint32_t address) {
    return cpu_.read_linear32(address);
}

void cpu_format_memory_t::write16(uint32_t address, uint16_t value) {
    cpu_.write_linear16(address, value);
}

void cpu_format_memory_t::write32(uint32_t address, uint32_t value) {
    cpu_.write_linear32(address, value);
}

namespace {

// One conversion's flags, width, precision and size, built afresh for each '%'.
struct conversion_t {
    // The ' ' and '#' flags are accepted by conversion() but have no field here, so they change
    // nothing in the output.
    bool left = false;
    bool plus = false;
    bool zero = false;
    uint32_t width = 0;
    int32_t precision = -1; // -1: none
    char modifier = 0;      // 0, 'h' or 'l'
};

// In guest32 every argument is a dword. In guest16 arguments are words unless 'l' is given, and %s
// also reads a selector.
enum class engine_t { guest32, guest16 };

template <engine_t Engine>
class formatter_t {
public:
    formatter_t(format_memory_t& memory, uint32_t format, uint32_t arguments, size_t limit,
                const far_to_linear_t* far_to_linear)
        : memory_(memory), cursor_(format), arguments_(arguments), limit_(limit), far_to_linear_(far_to_linear) {}

    // Literal units are copied, '%%' gives '%', and any other '%' goes to conversion(). The loop
    // stops at the terminator, at the format read limit, or once out_ reaches limit_. For an
    // unsupported type, the partial text is discarded and supported is false.
    format_result_t run() {
        format_result_t result;
        while (out_.size() < limit_) {
            const char16_t c = next();
            if (!c) break;
            if (c != u'%') {
                out_.push_back(c);
                continue;
            }
            if (peek() == u'%') {
                next();
                out_.push_back(u'%');
                continue;
            }
            if (!conversion()) {
                result.supported = false;
                return result;
            }
        }
        // A single conversion can write past the limit. With limit 10 and 8 units already out,
        // "%5d" brings the total to 13, which is cut back to 10.
        if (out_.size() > limit_) out_.resize(limit_);
        result.text = std::move(out_);
        return result;
    }

private:
    // The next format unit (ANSI byte as UTF-16); 0 at the terminator or past
    // the read limit, where the cursor stays.
    char16_t next() {
        const char16_t c = peek();
        if (c) {
            ++cursor_;
            ++read_;
        }
        return c;
    }
    // read_ counts the units consumed, so a format with no terminator is still read no further
    // than max_format_text units.
    char16_t peek() { return read_ >= max_format_text ? 0 : cp1252_to_wide(memory_.read8(cursor_)); }
    static bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // Each fetch moves arguments_ on by the size it read.
    uint32_t fetch_word() {
        const uint32_t v = memory_.read16(arguments_);
        arguments_ += 2;
        return v;
    }
    uint32_t fetch_dword() {
        const uint32_t v = memory_.read32(arguments_);
        arguments_ += 4;
        return v;
    }
    // A '*' width or precision: a signed dword in the 32-bit list, a word
    // (never negative) in the 16-bit one.
    int64_t fetch_count() {
        if constexpr (Engine == engine_t::guest32)
            return int32_t(fetch_dword());
        else
            return fetch_word();
    }
    // The value saturates at max_format_width, so a long run of digits cannot overflow.
    uint32_t digits_count() {
        uint32_t n = 0;
        while (digit(peek()))
            n = std::min<uint32_t>(n * 10 + uint32_t(next() - u'0'), max_format_width);
        return n;
    }

    // Flags, width, precision and modifier are parsed in that order, then the type. The result is
    // false only for an unknown type.
    bool conversion() {
        conversion_t conv;
        for (;;) {
            const char16_t c = peek();
            if (c == u'-')
                conv.left = true;
            else if (c == u'+')
                conv.plus = true;
            else if (c == u'0')
                conv.zero = true;
            else if (c != u' ' && c != u'#')
                break;
            // A flag is consumed only once it is recognised, so the loop leaves the cursor on the
            // first unit that is not a flag.
            next();
        }
        if (peek() == u'*') {
            next();
            // A negative width gives no fill at all: it does not left-justify.
            conv.width = uint32_t(std::clamp<int64_t>(fetch_count(), 0, max_format_width));
        } else {
            conv.width = digits_count();
        }
        if (peek() == u'.') {
            next();
            if (peek() == u'*') {
                next();
                // A negative precision is none, as in C.
                const int64_t p = fetch_count();
                conv.precision = p < 0 ? -1 : int32_t(std::min<int64_t>(p, max_format_width));
            } else {
                // A bare "%.d" gives precision 0, because digits_count returns 0 when no digit
                // follows.
                conv.precision = int32_t(digits_count());
            }
        }
        if (peek() == u'h' || peek() == u'l') conv.modifier = char(next());

        // The value comes off the list before the conversion is looked at.
        const bool long_value = Engine == engine_t::guest32 || conv.modifier == 'l';
        // In guest16, an 'h' or no modifier takes a word, and only 'l' takes a dword.
        const uint32_t value = long_value ? fetch_dword() : fetch_word();
        const char16_t type = next();
        switch (type) {
        case u'd':
        case u'i': {
            int32_t v;
            if constexpr (Engine == engine_t::guest32)
                v = conv.modifier == 'h' ? int16_t(value) : int32_t(value);
            else
                v = conv.modifier == 'l' ? int32_t(value) : int16_t(value);
            // Negating in unsigned arithmetic avoids signed overflow. For example, -2147483648
            // gives the magnitude 2147483648.
            const uint32_t magnitude = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
            integer(conv, magnitude, 10, false, v < 0 ? u'-' : conv.plus ? u'+' : 0);
            return true;
        }
        case u'u':
        case u'x':
        case u'X': {
            uint32_t v = value;
            // The mask is needed only in guest32, because a guest16 word is already 16 bits wide.
            if (Engine == engine_t::guest32 && conv.modifier == 'h') v &= 0xFFFF;
            integer(conv, v, type == u'u' ? 10 : 16, type == u'X', 0);
            return true;
        }
        case u'c': {
            // A char is promoted to an int that may be sign-extended: without
            // 'l' its low byte is the ANSI character; with 'l' the low 16
            // bits are a UTF-16 unit.
            const char16_t unit = conv.modifier == 'l' ? char16_t(value) : cp1252_to_wide(uint8_t(value));
            // %c uses only the width and '-' flag. The zero flag and precision are ignored.
            const size_t fill = conv.width > 1 ? conv.width - 1 : 0;
            if (!conv.left) out_.append(fill, u' ');
            out_.push_back(unit);
            if (conv.left) out_.append(fill, u' ');
            return true;
        }
        case u's': {
            std::u16string s;
            // The precision caps how many units are read from the string. text() caps the count
            // again at max_format_text.
            const uint32_t most = conv.precision >= 0 ? uint32_t(conv.precision) : max_format_text;
            if constexpr (Engine == engine_t::guest32) {
                s = text(value, conv.modifier == 'l', most);
            } else {
                // A far pointer: offset, then selector ("%ls" took both as one dword).
                const uint32_t selector = conv.modifier == 'l' ? value >> 16 : fetch_word();
                // far_to_linear_ is set only by format_wsprintf16, which is the only caller of the
                // guest16 engine.
                const uint32_t address = (*far_to_linear_)(uint16_t(selector), uint16_t(value));
                s = text(address, false, most);
            }
            const size_t fill = conv.width > s.size() ? conv.width - s.size() : 0;
            if (conv.left) {
                out_ += s;
                out_.append(fill, u' ');
            } else {
                // A right-justified string is padded with '0' when the zero flag is set.
                out_.append(fill, conv.zero ? u'0' : u' ');
                out_ += s;
            }
            return true;
        }
        default:
            return false;
        }
    }

    // A guest string: a null pointer reads as nothing and an address below
    // 10000h (a resource number, not text) as "#" and its decimal number.
    std::u16string text(uint32_t address, bool wide, uint32_t most) {
        std::u16string s;
        if (address == 0) return s;
        // The precision still cuts the result. Address 65h with precision 2 gives "#1", taken from
        // "#101".
        if (address < 0x10000) {
            for (char c : "#" + std::to_string(address))
                s.push_back(char16_t(c));
            if (s.size() > most) s.resize(most);
            return s;
        }
        most = std::min(most, max_format_text);
        for (uint32_t i = 0; i < most; ++i) {
            // Wide text is read as 2-byte units at address + 2*i.
            const char16_t unit =
                wide ? char16_t(memory_.read16(address + 2 * i)) : cp1252_to_wide(memory_.read8(address + i));
            if (!unit) break;
            s.push_back(unit);
        }
        return s;
    }

    // Digits are produced least significant first and then reversed. A precision pads with leading
    // zeros and turns off zero fill. For example, v=255, base 16 and precision 4 give "00ff", and
    // a width of 6 then gives "  00ff".
    void integer(const conversion_t& conv, uint32_t v, uint32_t base, bool upper, char16_t sign) {
        const char* digits_of = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::u16string digits;
        do {
            digits.push_back(char16_t(digits_of[v % base]));
            v /= base;
        } while (v);
        std::reverse(digits.begin(), digits.end());
        bool zero = conv.zero;
        if (conv.precision >= 0) {
            if (digits.size() < size_t(conv.precision)) digits.insert(0, size_t(conv.precision) - digits.size(), u'0');
            zero = false;
        }
        const size_t used = digits.size() + (sign ? 1 : 0);
        const size_t fill = conv.width > used ? conv.width - used : 0;
        if (conv.left) {
            if (sign) out_.push_back(sign);
            out_ += digits;
            out_.append(fill, u' ');
        } else if (zero) {
            if (sign) out_.push_back(sign);
            out_.append(fill, u'0');
            out_ += digits;
        } else {
            out_.append(fill, u' ');
            if (sign) out_.push_back(sign);
            out_ += digits;
        }
    }

    format_memory_t& memory_;
    uint32_t cursor_;
    uint32_t arguments_;
    size_t limit_;
    const far_to_linear_t* far_to_linear_;
    uint32_t read_ = 0;
    std::u16string out_;
};

// A space, or any byte from '\t' through '\r': tab, line feed, vertical tab, form feed and
// carriage return.
bool scan_space(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool scan_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The 32-bit engine never reads far pointers, so no translator is passed.
format_result_t format_printf32(format_memory_t& memory, uint32_t format, uint32_t arguments, size_t limit) {
    return formatter_t<engine_t::guest32>(memory, format, arguments, limit, nullptr).run();
}

format_result_t format_wsprintf16(format_memory_t& memory, uint32_t format, uint32_t arguments,
                                  const far_to_linear_t& far_to_linear, size_t limit) {
    return formatter_t<engine_t::guest16>(memory, format, arguments, limit, &far_to_linear).run();
}

// Returns when the format ends, when the input ends, on a literal mismatch, or when a conversion
// finds no digit. stored counts the values written. Only %d and %u are supported, and any other
// type sets supported to false.
scan_result_t scan_guest(format_memory_t& memory, uint32_t input, uint32_t format, uint32_t arguments) {
    scan_result_t result;
    // The format is read no further than a string argument would be.
    const auto format_at = [&](uint32_t p) -> uint8_t { return p - format >= max_format_text ? 0 : memory.read8(p); };
    uint32_t f = format;
    for (;;) {
        const uint8_t unit = format_at(f);
        if (!unit) return result;
        // The end of the input is checked before the format unit is looked at. A "%d" against
        // empty input therefore stores nothing and leaves supported true.
        const uint8_t in = memory.read8(input);
        if (!in) return result;
        // Each pass takes one input space while the format stays put, so one format space matches
        // zero or more input spaces.
        if (unit == ' ' || unit == '\t' || unit == '\n') {
            // White space in the format takes any run of it in the input.
            if (scan_space(in))
                ++input;
            else
                ++f;
            continue;
        }
        if (unit != '%') {
            ++input;
            ++f;
            // Both cursors have already moved on, but a mismatch ends the scan anyway.
            if (in != unit) return result;
            continue;
        }
        ++f;
        bool suppress = false;
        if (format_at(f) == '*') {
            suppress = true;
            ++f;
        }
        // When no width is given, 1000 acts as unlimited. An explicit width saturates at 1000000.
        uint32_t width = 1000;
        if (scan_digit(format_at(f))) {
            width = 0;
            while (scan_digit(format_at(f)))
                width = std::min<uint32_t>(width * 10 + (format_at(f++) - '0'), 1000000);
        }
        char modifier = 0;
        if (format_at(f) == 'h' || format_at(f) == 'l') modifier = char(format_at(f++));
        const uint8_t type = format_at(f);
        if (type != 'd' && type != 'u') {
            result.supported = false;
            return result;
        }
        ++f;
        while (scan_space(memory.read8(input)))
            ++input;
        bool negative = false;
        if (type == 'd') {
            const uint8_t sign = memory.read8(input);
            // The sign uses up one unit of the width, so "%2d" on "-123" reads "-1".
            if ((sign == '+' || sign == '-') && width > 0) {
                negative = sign == '-';
                ++input;
                --width;
            }
        }
        // When no digit follows, the scan ends, even though any sign has already been consumed.
        if (!scan_digit(memory.read8(input))) return result;
        uint32_t value = 0;
        for (; width > 0; --width) {
            const uint8_t c = memory.read8(input);
            if (!scan_digit(c)) break;
            // A value that is too large wraps modulo 2^32.
            value = value * 10 + uint32_t(c - '0');
            ++input;
        }
        // With '-' the value is stored as its two's complement. For example, "-5" stores
        // FFFFFFFBh.
        if (negative) value = 0u - value;
        // A suppressed conversion takes no pointer from the argument list.
        if (suppress) continue;
        const uint32_t target = memory.read32(arguments);
        arguments += 4;
        // 'h' writes 16 bits. 'l' or no modifier writes 32 bits.
        if (modifier == 'h')
            memory.write16(target, uint16_t(value));
        else
            memory.write32(target, value);
        ++result.stored;
    }
}

} // namespace windows
