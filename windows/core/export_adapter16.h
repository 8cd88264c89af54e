// The adapter between a [win16] export row and its typed implementation.
//
// An implementation is a member of windows_process_t, or a free function that
// takes the process first, returning the 32-bit result; it may take the row
// before its arguments. Its parameters are the call's arguments in prototype
// order, and each one's type says the words it takes: uint16_t or int16_t one
// word, uint32_t or int32_t two (a DWORD or LONG), far16_t two (a far
// pointer). Win16 pushes arguments left to right and the callee removes them,
// so the first argument is the deepest: the last one's low word lies at
// S + 4 (frame.h), each earlier one above the words of those after it. The
// row's ARG_SIZE is the sum of the words; the generator refuses a row whose
// implementation takes other words.
//
// The adapter reads every argument before anything else happens, traces the
// call once and calls the implementation. Its result goes to DX:AX: AX the
// low word, DX the high word, so one rule serves functions returning a WORD
// (whose high word is 0) and those returning a DWORD or a far pointer.
//
// The trace is one line of one or two values, as chosen by the row's TRACE
// field (export_trace_t, core/export_trace.h); without one, a function of no arguments traces
// two zeros, one of one argument that argument, others their first two. The
// chosen values are those each function traced when it read its own frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "windows/core/dispatcher.h"
#include "windows/core/export_adapter.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/process.h"
#include "windows/win16/frame.h"

namespace windows {

// How many stack words an argument of type T takes.
template <class T>
inline constexpr unsigned argument_words16 = [] {
    if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>)
        return 1u;
    else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                       std::is_same_v<T, far16_t>)
        return 2u;
    else
        static_assert(sizeof(T) == 0, "a Win16 argument is uint16_t, int16_t, uint32_t, int32_t or far16_t");
}();

// The words an implementation's arguments take together.
template <auto implementation>
inline constexpr unsigned implementation_words16 = []<size_t... k>(std::index_sequence<k...>) {
    using traits = implementation_traits<decltype(implementation)>;
    return (0u + ... + argument_words16<typename traits::template argument<k>>);
}
(std::make_index_sequence<implementation_traits<decltype(implementation)>::arguments>{});

namespace detail16 {

template <class T>
T read_argument16(const frame16_t& f, uint32_t offset) {
    if constexpr (std::is_same_v<T, far16_t>)
        return far16_t{f.dword(offset), f.linear(offset)};
    else if constexpr (argument_words16<T> == 1)
        return T(f.word(offset));
    else
        return T(f.dword(offset));
}

// The argument as a trace value, and its low word.
template <class T>
uint32_t widened16(const T& value) {
    if constexpr (std::is_same_v<T, far16_t>)
        return value.pointer;
    else if constexpr (std::is_signed_v<T>)
        return uint32_t(int32_t(value));
    else
        return uint32_t(value);
}

} // namespace detail16

template <auto implementation, unsigned words, auto trace>
uint32_t windows_process_t::export_adapter16([[maybe_unused]] const api_export_t& row) {
    using traits = implementation_traits<decltype(implementation)>;
    constexpr size_t count = traits::arguments;
    static_assert(implementation_words16<implementation> == words,
                  "a Win16 implementation takes the words its row removes");
    // The offset of each argument from the frame base: the last one's at 4.
    constexpr auto offsets = []<size_t... k>(std::index_sequence<k...>) {
        std::array<uint32_t, count + 1> at{};
        constexpr unsigned sizes[] = {argument_words16<typename traits::template argument<k>>..., 0u};
        uint32_t offset = 4;
        for (size_t i = count; i-- > 0;) {
            at[i] = offset;
            offset += 2 * sizes[i];
        }
        return at;
    }
    (std::make_index_sequence<count>{});

    const frame16_t f(*this);
    return [&]<size_t... k>(std::index_sequence<k...>) {
        const std::tuple<typename traits::template argument<k>...> arguments{
            detail16::read_argument16<typename traits::template argument<k>>(f, offsets[k])...};
        // The values an item may name, argument k at index k - 1.
        [[maybe_unused]] const uint32_t widened[] = {detail16::widened16(std::get<k>(arguments))..., 0u};
        [[maybe_unused]] const uint32_t linear[] = {
            [&] {
                if constexpr (std::is_same_v<typename traits::template argument<k>, far16_t>)
                    return std::get<k>(arguments).linear;
                else
                    return 0u;
            }()...,
            0u};
        auto item = [&](uint32_t chosen) -> uint32_t {
            const auto kind = trace_item_t(chosen >> 24);
            const unsigned a = chosen & 0xFF, b = chosen >> 8 & 0xFF;
            if (kind == trace_item_t::constant) return chosen & 0xFFFF;
            if (a == 0 || a > count) return 0;
            switch (kind) {
            case trace_item_t::linear: return linear[a - 1];
            case trace_item_t::module: return module_handle32(*this, uint16_t(widened[a - 1]));
            case trace_item_t::pair:
                return b == 0 || b > count ? 0 : (widened[a - 1] & 0xFFFF) << 16 | (widened[b - 1] & 0xFFFF);
            default: return widened[a - 1];
            }
        };
        constexpr export_trace_t chosen = trace;
        constexpr uint32_t first = trace_item(trace_item_t::argument, 1),
                           second = trace_item(trace_item_t::argument, 2);
        log_type_t* channel = trace_channel_log(*this, chosen.channel);
        if constexpr (chosen.count == trace_by_implementation)
            ;
        else if constexpr (chosen.count == 2 || (chosen.count == 0 && count != 1))
            trace_api_call(*this, channel, item(chosen.count ? chosen.items[0] : first),
                           item(chosen.count ? chosen.items[1] : second));
        else
            trace_api_call2(*this, channel, item(chosen.count ? chosen.items[0] : first));

        uint32_t result = 0;
        if constexpr (traits::member) {
            if constexpr (traits::takes_row)
                result = (this->*implementation)(row, std::get<k>(arguments)...);
            else
                result = (this->*implementation)(std::get<k>(arguments)...);
        } else {
            if constexpr (traits::takes_row)
                result = implementation(*this, row, std::get<k>(arguments)...);
            else
                result = implementation(*this, std::get<k>(arguments)...);
        }
        return result16(*this, result);
    }
    (std::make_index_sequence<count>{});
}

} // namespace windows
