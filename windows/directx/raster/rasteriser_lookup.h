#pragma once
// The lookup of a rasteriser by key: the map's entry, or its generic entry
// (key 0), memoised under the key and recorded as missing so that the
// render queue can report which combinations lack a specialised entry.
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "windows/directx/raster/raster_context.h"
#include "windows/directx/raster/rasteriser_key.h"

namespace windows::raster {

// Fills `slot` with the entry for `key`. A miss takes the generic entry,
// enters it under the key (later lookups find it at once) and records the
// key in `missing` with `kind` (0 point, 1 line, 2 triangle), plus 3 on a
// target of exactly 32 bits per pixel. A map without a generic entry leaves
// the slot empty and records the key.
void lookup_rasteriser(rasteriser_fn& slot, rasteriser_map_t& map, std::map<rasteriser_key, std::int32_t>& missing,
                       rasteriser_key key, primitive_kind_t kind, std::uint32_t target_bits);

// Builds the key for `kind` from the context, reports the unsupported
// states, stores the key and fills the kind's slot from the map of the
// target's depth: the 16-bit maps on a 16-bit target, the 32-bit ones on
// any other. Points share the triangle maps.
void select_rasteriser(raster_context_t& ctx, primitive_kind_t kind);

// Puts the two generic triangle entries under key 0 of their maps.
void install_generic_triangles(rasteriser_maps_t& maps);

// Puts every specialised triangle entry under its key, and the shared ones
// under their further keys, in the TRIANGLE16 and TRIANGLE32 maps. A key
// entered twice is a fault in the row lists and throws std::logic_error.
void install_specialised_triangles(rasteriser_maps_t& maps);

// Puts the two generic line entries under key 0 of the LINE16 and LINE32 maps.
void install_generic_lines(rasteriser_maps_t& maps);

// Enters each specialised line entry in the map of its depth under its key.
void install_specialised_lines(rasteriser_maps_t& maps);

// The name of a missing-key kind in the report ("POINT16" ... "TRIANGLE32").
const char* raster_kind_name(std::int32_t kind);

// The render queue's report of missing keys: every key of the workers'
// missing-key maps not in `reported`, as "NAME:key;" in ascending key order
// per worker, the key in lower-case hexadecimal; each is added to
// `reported`. Empty when nothing is new, else "Missing rasterizers: " and
// the entries.
std::string gather_missing_rasterisers(std::span<const std::map<rasteriser_key, std::int32_t>* const> workers,
                                       std::map<rasteriser_key, std::int32_t>& reported);

} // namespace windows::raster
