// What an export row's handler traces: the values of the call's trace line
// and its channel, as the row's TRACE field chooses. Shared by the 32-bit
// adapter (core/export_adapter.h) and the Win16 one (core/export_adapter16.h).
#pragma once

#include <cstdint>

namespace windows {

// An item is a kind and its operands: a constant; argument k widened to 32
// bits (Win16: a signed word sign-extended, a far pointer as pushed);
// argument k's low word above argument j's; the linear address far pointer k
// names; the 32-bit module handle of the Win16 module or instance handle k.
// The 32-bit rows use only constants and arguments.
enum class trace_item_t : uint8_t { constant, argument, pair, linear, module };

constexpr uint32_t trace_item(trace_item_t kind, uint32_t k, uint32_t j = 0) {
    return uint32_t(kind) << 24 | j << 8 | k;
}
constexpr uint32_t trace_constant(uint16_t value) {
    return value;
}

// The channel a call is traced on.
enum class trace_channel_t : uint8_t { log, message, sound, memory };

// A call whose input is not on the stack (a register, the process's state)
// is traced by its implementation.
inline constexpr uint8_t trace_by_implementation = 0xFF;

struct export_trace_t {
    // 0: the table's default; 1 or 2 items; trace_by_implementation.
    uint8_t count = 0;
    trace_channel_t channel = trace_channel_t::log;
    uint32_t items[2] = {};
};

} // namespace windows
