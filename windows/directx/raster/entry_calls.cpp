/*
 * Counts rasteriser entry calls, one count per combination of primitive kind, target depth,
 * specialisation, key and flat flag. Updates take a mutex around a map keyed by a tuple. Readers
 * turn the tuples into names, merging any that share a name. Turning counting on clears the
 * earlier counts.
 */
#include "windows/directx/raster/entry_calls.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <tuple>

namespace windows::raster {

namespace detail {
std::atomic<bool> entry_counting_on{false};
} // namespace detail

namespace {

// (kind, depth, specialised, key, flat): the name is made only when the
// counts are read, so a worker holds the lock for one map update.
using entry_id_t = std::tuple<std::int32_t, int, bool, rasteriser_key, bool>;

struct counts_t {
    std::mutex mutex;
    std::map<entry_id_t, std::uint64_t> calls;
};

counts_t& counts() {
    // A function-local static, initialised once, on first use, in a thread-safe way.
    static counts_t c;
    return c;
}

std::string entry_name(const entry_id_t& id) {
    const auto& [kind, bits, specialised, key, flat] = id;
    const char* prefix = kind == static_cast<std::int32_t>(primitive_kind_t::line) ? "line" : "triangle";
    char name[64];
    if (!specialised) {
        std::snprintf(name, sizeof name, "%s%d_generic", prefix, bits);
    } else {
        // For example, a specialised flat triangle at depth 16 with key 1a2b is named
        // triangle16_1a2b_flat.
        std::snprintf(name, sizeof name, "%s%d_%" PRIx64 "%s", prefix, bits, key, flat ? "_flat" : "");
    }
    return name;
}

} // namespace

void set_entry_counting(bool on) {
    counts_t& c = counts();
    const std::lock_guard lock(c.mutex);
    if (on) {
        // The map is cleared under the same lock that updates take, so no count from an earlier
        // run survives the reset.
        c.calls.clear();
    }
    detail::entry_counting_on.store(on, std::memory_order_relaxed);
}

void count_entry_call(primitive_kind_t kind, int target_bits, bool specialised, rasteriser_key key,
                      bool flat) {
    counts_t& c = counts();
    const std::lock_guard lock(c.mutex);
    ++c.calls[entry_id_t{static_cast<std::int32_t>(kind), target_bits, specialised, specialised ? key : 0,
                         flat}];
}

std::map<std::string, std::uint64_t> entry_call_counts() {
    counts_t& c = counts();
    const std::lock_guard lock(c.mutex);
    std::map<std::string, std::uint64_t> named;
    for (const auto& [id, n] : c.calls) {
        named[entry_name(id)] += n;
    }
    return named;
}

// One line per name in map order, the name and count separated by a space.
std::string entry_call_report() {
    std::string text;
    for (const auto& [name, n] : entry_call_counts()) {
        text += name + " " + std::to_string(n) + "\n";
    }
    return text;
}

} // namespace windows::raster
