// Root of the program's exception family: an exception carrying a message that
// is formatted printf-style once, when it is built.
//
// A module declares its own kind in one line by inheriting the constructors:
//
//     class parse_error_t : public qel::string_exception_t {
//         using string_exception_t::string_exception_t; };
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "qel/string.h"

namespace qel {

namespace detail {

// Turns each constructor argument into what the printf engine expects: strings
// become their characters, small integers and floats get the promotions that
// varargs would give them anyway, everything else passes through.
inline const char* format_argument(const string_t& s) {
    return s.c_str();
}
inline const char* format_argument(const std::string& s) {
    return s.c_str();
}

template <typename T>
requires(!std::is_base_of_v<std::string, std::remove_cvref_t<T>>) auto format_argument(T value) {
    using value_t = std::remove_cvref_t<T>;
    if constexpr (std::is_integral_v<value_t> && sizeof(value_t) < sizeof(int)) {
        if constexpr (std::is_signed_v<value_t> || std::is_same_v<value_t, bool>)
            return static_cast<int>(value);
        else
            return static_cast<unsigned int>(value);
    } else if constexpr (std::is_same_v<value_t, float>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_enum_v<value_t>) {
        return format_argument(static_cast<std::underlying_type_t<value_t>>(value));
    } else {
        static_assert(std::is_arithmetic_v<value_t> || std::is_pointer_v<value_t> ||
                          std::is_null_pointer_v<value_t>,
                      "exception messages take numbers, pointers and strings only");
        return value;
    }
}

} // namespace detail

class string_exception_t : public std::exception {
public:
    // The message becomes string_t::format(fmt, args...). With no arguments the
    // format is still run through the formatter ("%%" gives "%"); pass
    // ("%s", text) for text that is not a format.
    template <typename... Args>
    explicit string_exception_t(const char* fmt, Args&&... args) {
        message.format(fmt, detail::format_argument(std::forward<Args>(args))...);
    }
    // A ready message, taken as it is (no formatting).
    explicit string_exception_t(const string_t& text) : message(text) {}

    string_exception_t(const string_exception_t&) = default;
    string_exception_t(string_exception_t&&) noexcept = default;
    string_exception_t& operator=(const string_exception_t&) = default;
    string_exception_t& operator=(string_exception_t&&) noexcept = default;
    ~string_exception_t() override;

    const char* what() const noexcept override { return message.c_str(); }

    string_t message;
};

// Failures of host file access (open, read, write, seek, size).
class file_error_t : public string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// Reads and sub-ranges that would leave a safe_buffer_t ("Out of bounds ...").
class safe_buffer_error_t : public string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

} // namespace qel
