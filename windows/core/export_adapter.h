// The one adapter between an export row and its typed implementation.
//
// An implementation is a member of windows_process_t, or a free function that
// takes the process first, returning the guest's EAX; its other parameters
// are the call's arguments in prototype order (32-bit stack words), each an
// integer type the word is converted to. It may take the row first, before
// the arguments. The adapter reads the argument words from the guest stack
// (argument 1 at ESP+4) before anything else happens, traces the call once,
// then calls the implementation with as many words as it takes. The trace
// line shows the first two words (zeros for words not read), unless the
// row's TRACE field chooses: one or two items, each a constant or an
// argument word, on the process's log or another channel (export_trace_t,
// core/export_trace.h); one item makes the one-value line. A row may read
// more words than its implementation takes (an argument the emulation
// ignores is still read and traced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "windows/core/dispatcher.h"
#include "windows/core/export_trace.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/process.h"

namespace windows {

// The parameter list of an implementation after the process: whether it
// takes the row first, and the type of each argument word.
template <class... A>
struct implementation_parameters {
    using all = std::tuple<std::remove_cvref_t<A>...>;
    static constexpr bool takes_row = [] {
        if constexpr (sizeof...(A) == 0)
            return false;
        else
            return std::is_same_v<std::tuple_element_t<0, all>, api_export_t>;
    }();
    // The argument words the implementation takes.
    static constexpr size_t arguments = sizeof...(A) - (takes_row ? 1 : 0);
    template <size_t k>
    using argument = std::tuple_element_t<k + (takes_row ? 1 : 0), all>;
};

template <class>
struct implementation_traits;

template <class... A>
struct implementation_traits<uint32_t (windows_process_t::*)(A...)> : implementation_parameters<A...> {
    static constexpr bool member = true;
};

template <class... A>
struct implementation_traits<uint32_t (*)(windows_process_t&, A...)> : implementation_parameters<A...> {
    static constexpr bool member = false;
};

// The log an export_trace_t channel names.
inline log_type_t* trace_channel_log(windows_process_t& process, trace_channel_t channel) {
    switch (channel) {
    case trace_channel_t::message: return process.message_log;
    case trace_channel_t::sound: return process.sound_log;
    case trace_channel_t::memory: return process.memory_log;
    default: return process.log;
    }
}

// The argument words the adapter of an implementation reads: `words`, or the
// implementation's own count when that is 0.
template <auto implementation, unsigned words>
inline constexpr unsigned
    adapter_reads = words ? words : unsigned(implementation_traits<decltype(implementation)>::arguments);

template <auto implementation, unsigned words, export_trace_t trace>
uint32_t windows_process_t::export_adapter([[maybe_unused]] const api_export_t& row) {
    using traits = implementation_traits<decltype(implementation)>;
    constexpr size_t used = traits::arguments;
    constexpr size_t count = adapter_reads<implementation, words>;
    static_assert(count >= used, "an adapter hands on no more words than it reads");
    uint32_t values[count + 2] = {};
    for (size_t i = 0; i < count; ++i)
        values[i] = stack_argument(*this, unsigned(i + 1));
    if constexpr (trace.count == 0) {
        trace_api_call(*this, log, values[0], values[1]);
    } else if constexpr (trace.count != trace_by_implementation) {
        // Argument k is values[k - 1]; a constant is its own value.
        auto item = [&](uint32_t chosen) -> uint32_t {
            if (trace_item_t(chosen >> 24) == trace_item_t::constant) return chosen & 0xFFFF;
            const unsigned k = chosen & 0xFF;
            return k >= 1 && k <= count ? values[k - 1] : 0;
        };
        log_type_t* channel = trace_channel_log(*this, trace.channel);
        if constexpr (trace.count == 2)
            trace_api_call(*this, channel, item(trace.items[0]), item(trace.items[1]));
        else
            trace_api_call2(*this, channel, item(trace.items[0]));
    }
    return [&]<size_t... k>(std::index_sequence<k...>) {
        if constexpr (traits::member) {
            if constexpr (traits::takes_row)
                return (this->*implementation)(
                    row, static_cast<typename traits::template argument<k>>(values[k])...);
            else
                return (this->*implementation)(
                    static_cast<typename traits::template argument<k>>(values[k])...);
        } else {
            if constexpr (traits::takes_row)
                return implementation(*this, row,
                                      static_cast<typename traits::template argument<k>>(values[k])...);
            else
                return implementation(*this,
                                      static_cast<typename traits::template argument<k>>(values[k])...);
        }
    }
    (std::make_index_sequence<used>{});
}

} // namespace windows
