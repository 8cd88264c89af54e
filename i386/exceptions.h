// Guest exceptions as thrown values.
//
// The protected-mode routines and the machine's services raise a guest fault by
// throwing one of these by value; the guarded entries of the CPU object catch it
// and turn it into the pending exception (pending_vector / pending_error_code),
// because nothing may be thrown through the interpreter's frames.
#pragma once

#include <cstdint>

namespace i386 {

// A plain value: vector and the error code that delivery pushes for vectors
// that carry one. Deliberately not derived from std::exception, so a catch of
// std::exception never swallows a guest fault.
struct i386_exception_t {
    uint8_t vector = 0;
    uint32_t error_code = 0;

    constexpr i386_exception_t() = default;
    constexpr i386_exception_t(uint8_t vector, uint32_t error_code)
        : vector(vector), error_code(error_code) {}
};

// Error-code flag bits: the event came from outside the instruction stream, and
// the selector field is an IDT vector times 8.
inline constexpr uint32_t error_code_ext = 1;
inline constexpr uint32_t error_code_idt = 2;

namespace detail {
// The RPL bits of a selector never reach an error code.
constexpr uint32_t selector_error_code(uint16_t selector, uint32_t flags) {
    return (selector & 0xFFFCu) | flags;
}
} // namespace detail

// Invalid TSS (#TS).
struct TS : i386_exception_t {
    constexpr explicit TS(uint16_t selector, uint32_t flags = 0)
        : i386_exception_t(10, detail::selector_error_code(selector, flags)) {}
};

// Segment not present (#NP).
struct NP : i386_exception_t {
    constexpr explicit NP(uint16_t selector, uint32_t flags = 0)
        : i386_exception_t(11, detail::selector_error_code(selector, flags)) {}
};

// Stack fault (#SS).
struct SS : i386_exception_t {
    constexpr explicit SS(uint16_t selector, uint32_t flags = 0)
        : i386_exception_t(12, detail::selector_error_code(selector, flags)) {}
};

// General protection (#GP).
struct GP : i386_exception_t {
    constexpr explicit GP(uint16_t selector, uint32_t flags = 0)
        : i386_exception_t(13, detail::selector_error_code(selector, flags)) {}
};

} // namespace i386
