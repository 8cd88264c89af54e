// The USER32 export adapters and their registration list.
//
// One member template makes every adapter: the implementation's parameter
// list gives the number of dwords to read, so the list cannot disagree with
// the code it calls (a static_assert checks each line's count against it).
#include "windows/user/user_exports.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/process.h"

namespace windows {

namespace {

template <class>
struct implementation_traits;

template <class... A>
struct implementation_traits<uint32_t (windows_process_t::*)(A...)> {
    using parameters = std::tuple<std::remove_cvref_t<A>...>;
    static constexpr bool takes_row = [] {
        if constexpr (sizeof...(A) == 0)
            return false;
        else
            return std::is_same_v<std::tuple_element_t<0, parameters>, api_export_t>;
    }();
    // The dwords read from the guest stack.
    static constexpr size_t arguments = sizeof...(A) - (takes_row ? 1 : 0);
};

} // namespace

template <auto implementation>
uint32_t windows_process_t::user_export_adapter(const api_export_t& row) {
    using traits = implementation_traits<decltype(implementation)>;
    constexpr size_t count = traits::arguments;
    constexpr size_t first = traits::takes_row ? 1 : 0;
    const auto call = [&]<size_t... k>(std::index_sequence<k...>) {
        // Argument 1 first, each at ESP + 4k; nothing is read for a handler
        // without arguments.
        const uint32_t values[count + 2] = {stack_argument(*this, unsigned(k + 1))..., 0, 0};
        trace_api_call(*this, log, values[0], values[1]);
        if constexpr (traits::takes_row)
            return (this->*implementation)(
                row, static_cast<std::tuple_element_t<k + first, typename traits::parameters>>(values[k])...);
        else
            return (this->*implementation)(
                static_cast<std::tuple_element_t<k, typename traits::parameters>>(values[k])...);
    };
    return call(std::make_index_sequence<count>{});
}

namespace {

#define USER_EXPORT(handler, count, implementation)                                                          \
    static_assert(implementation_traits<decltype(&windows_process_t::implementation)>::arguments == count,   \
                  #handler ": the list's argument count differs from the implementation's");
#define USER_PENDING(handler, count)
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING

constexpr user_export_t user_export_list[] = {
#define USER_EXPORT(handler, count, implementation) {#handler, count, true},
#define USER_PENDING(handler, count) {#handler, count, false},
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING
};

constexpr handler_binding_t user_bindings[] = {
#define USER_EXPORT(handler, count, implementation)                                                          \
    {#handler, &windows_process_t::user_export_adapter<&windows_process_t::implementation>},
// A pending export stays without handler: its call is the dispatcher's report.
#define USER_PENDING(handler, count)
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING
};

} // namespace

std::span<const user_export_t> user_exports() {
    return user_export_list;
}

std::span<const handler_binding_t> user_export_handlers() {
    return user_bindings;
}

} // namespace windows
