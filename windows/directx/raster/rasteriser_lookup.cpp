/*
 * Chooses the drawing function for a rasteriser key and fills the per-depth maps it is chosen
 * from. The install functions put generic entries under key 0 and specialised ones under their own
 * keys. select_rasteriser builds the key, reports unsupported states and calls lookup_rasteriser.
 * That lookup falls back to key 0 and records each miss with a kind code.
 * gather_missing_rasterisers later turns those records into the render queue's report, naming each
 * code through raster_kind_name.
 */
#include "windows/directx/raster/rasteriser_lookup.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace windows::raster {

void lookup_rasteriser(rasteriser_fn& slot, rasteriser_map_t& map, std::map<rasteriser_key, std::int32_t>& missing,
                       rasteriser_key key, primitive_kind_t kind, std::uint32_t target_bits) {
    if (const auto found = map.find(key); found != map.end()) {
        slot = found->second;
        return;
    }
    // The fallback is memoised under the key, so the next lookup of that key returns from the
    // first branch and adds nothing to missing. The record made now stays.
    const auto generic = map.find(0);
    slot = generic != map.end() ? generic->second : nullptr;
    if (slot != nullptr) {
        map.emplace(key, slot);
    }
    // A line on a 32-bit target records 1 + 3 = 4 (LINE32); a point on a 16-bit target records 0
    // (POINT16).
    missing[key] = static_cast<std::int32_t>(kind) + (target_bits == 32 ? 3 : 0);
}

void select_rasteriser(raster_context_t& ctx, primitive_kind_t kind) {
    // The key is stored in the context before the lookup. The report runs on every selection and
    // relies on raster_diagnostics_t to drop repeats.
    ctx.key = build_rasteriser_key(ctx, kind);
    report_unsupported_states(ctx, ctx.key, ctx.diagnostics);
    const bool depth16 = ctx.target.bits == 16;
    switch (kind) {
    case primitive_kind_t::point:
        lookup_rasteriser(ctx.slots.point, depth16 ? ctx.maps.triangle16 : ctx.maps.triangle32, ctx.maps.missing,
                          ctx.key, kind, ctx.target.bits);
        break;
    case primitive_kind_t::line:
        lookup_rasteriser(ctx.slots.line, depth16 ? ctx.maps.line16 : ctx.maps.line32, ctx.maps.missing, ctx.key,
                          kind, ctx.target.bits);
        break;
    case primitive_kind_t::triangle:
        lookup_rasteriser(ctx.slots.triangle, depth16 ? ctx.maps.triangle16 : ctx.maps.triangle32,
                          ctx.maps.missing, ctx.key, kind, ctx.target.bits);
        break;
    }
}

void install_generic_triangles(rasteriser_maps_t& maps) {
    // operator[] replaces whatever key 0 held, so installing again just rewrites the same entries.
    maps.triangle16[0] = &triangle16_generic;
    maps.triangle32[0] = &triangle32_generic;
}

void install_generic_lines(rasteriser_maps_t& maps) {
    maps.line16[0] = &line16_generic;
    maps.line32[0] = &line32_generic;
}

namespace {

void enter_once(rasteriser_map_t& map, rasteriser_key key, rasteriser_fn entry) {
    // A repeated key throws instead of overwriting, with the key in hexadecimal in the message.
    if (!map.emplace(key, entry).second) {
        char text[64];
        std::snprintf(text, sizeof text, "rasteriser key %" PRIx64 " entered twice", key);
        throw std::logic_error(text);
    }
}

// Enters `key` under the function already entered under `target`.
void enter_alias(rasteriser_map_t& map, rasteriser_key key, rasteriser_key target) {
    // An alias copies the function entered under target at that moment, so aliases must follow the
    // entries they name. A later change to that entry is not carried over.
    const auto found = map.find(target);
    if (found == map.end()) {
        throw std::logic_error("a shared rasteriser key names no entry");
    }
    enter_once(map, key, found->second);
}

} // namespace

void install_specialised_lines(rasteriser_maps_t& maps) {
    // Unlike the triangle entries, line entries go in by operator[], so a repeated key keeps the
    // later entry without error. Aliases exist here only for the 32-bit line map.
    for (const line_entry_t& e : line_entries) {
        (e.target_bits == 16 ? maps.line16 : maps.line32)[e.key] = e.entry;
    }
    for (const auto& [key, target] : line32_aliases) {
        enter_alias(maps.line32, key, target);
    }
}

void install_specialised_triangles(rasteriser_maps_t& maps) {
    for (const auto& [key, entry] : triangle16_entries) {
        enter_once(maps.triangle16, key, entry);
    }
    for (const auto& [key, entry] : triangle32_entries) {
        enter_once(maps.triangle32, key, entry);
    }
    for (const auto& [key, target] : triangle32_aliases) {
        enter_alias(maps.triangle32, key, target);
    }
}

const char* raster_kind_name(std::int32_t kind) {
    static constexpr const char* names[] = {"POINT16", "LINE16", "TRIANGLE16", "POINT32", "LINE32", "TRIANGLE32"};
    // Indices 0 to 5 match the codes lookup_rasteriser records; anything else reads UNKNOWN.
    return kind >= 0 && kind < 6 ? names[kind] : "UNKNOWN";
}

std::string gather_missing_rasterisers(std::span<const std::map<rasteriser_key, std::int32_t>* const> workers,
                                       std::map<rasteriser_key, std::int32_t>& reported) {
    std::string entries;
    for (const auto* missing : workers) {
        if (missing == nullptr) {
            continue;
        }
        for (const auto& [key, kind] : *missing) {
            // reported is keyed by the key alone and kept across calls. A key is therefore listed
            // once for good, even if another worker or kind misses it later.
            if (!reported.emplace(key, kind).second) {
                continue;
            }
            char entry[48];
            // The longest name (10 characters), 16 hex digits, the two separators and the
            // terminator fit in 48 bytes.
            std::snprintf(entry, sizeof entry, "%s:%" PRIx64 ";", raster_kind_name(kind), key);
            entries += entry;
        }
    }
    return entries.empty() ? entries : "Missing rasterizers: " + entries;
}

} // namespace windows::raster
