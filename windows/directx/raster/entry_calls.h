#pragma once
// Calls of each rasteriser entry, counted while counting is switched on
// (win-run's --raster-calls, the tests): a scene can then show which
// entries, flat-colour twins and fog-free drawings drew it. Switched off, the
// count costs one relaxed load per primitive and nothing per pixel.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "windows/directx/raster/key_fields.h"
#include "windows/directx/raster/rasteriser_key.h"

namespace windows::raster {

namespace detail {
extern std::atomic<bool> entry_counting_on;
} // namespace detail

inline bool entry_counting() {
    return detail::entry_counting_on.load(std::memory_order_relaxed);
}

// Switching on clears the counts.
void set_entry_counting(bool on);

// One call of the rasteriser of `kind` at `target_bits`: the generic entry
// when `specialised` is false (the key is not recorded), else the entry of
// `key`, or its flat-colour twin when `flat` is set. A fog-free drawing that
// no map holds counts under its own (fog-free) key. Any thread.
void count_entry_call(primitive_kind_t kind, int target_bits, bool specialised, rasteriser_key key,
                      bool flat);

// The counts by entry name as the rasterisers are named: "triangle16_generic",
// "line32_1c465043005", "triangle16_1c4005530e7_flat".
std::map<std::string, std::uint64_t> entry_call_counts();

// The counts as text, one "name count" line each in name order.
std::string entry_call_report();

} // namespace windows::raster
