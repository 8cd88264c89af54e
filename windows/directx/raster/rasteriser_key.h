#pragma once
// The rasteriser key built from a worker's state for one primitive kind, and
// the diagnostics printed for states the rasterisers do not draw.
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

enum class primitive_kind_t : std::int32_t {
    point = 0,
    line = 1,
    triangle = 2,
};

// The key for `kind` from the context's render states, stage-0 states,
// interface version, texture, z-buffer, target depth and vertex format.
rasteriser_key build_rasteriser_key(const raster_context_t& ctx, primitive_kind_t kind);

// The texture-combine values that colour_op and alpha_op are read from,
// packed as the diagnostics print them: (operation << 16) | (argument 1 << 8)
// | argument 2 for stage 0's colour and alpha triples.
struct stage_words_t {
    std::uint32_t colour = 0;
    std::uint32_t alpha = 0;
};
stage_words_t texture_stage_words(const raster_context_t& ctx);

// Where the diagnostics go. Each distinct text is written once: a key is
// selected after every state, texture or format change on every worker, and
// a game that keeps an unsupported state would otherwise repeat its line at
// each of them. One object serves the workers of a queue, so it locks.
class raster_diagnostics_t {
public:
    using sink_t = std::function<void(std::string_view)>;
    // Without a sink the texts go to the standard error stream.
    explicit raster_diagnostics_t(sink_t sink = {});

    void report(const std::string& text);

private:
    std::mutex mutex_;
    std::set<std::string> written_;
    sink_t sink_;
};

// The diagnostics of the states a key is built from (none of them changes
// the key): an unsupported texture combine, TEXTUREMAPBLEND, SHADEMODE and
// FILLMODE values, MONOENABLE (once per process), SPECULARENABLE and ZBIAS;
// the combine only for a key with the texture bit. `diagnostics` null
// writes to a process-wide object on standard error.
void report_unsupported_states(const raster_context_t& ctx, rasteriser_key key, raster_diagnostics_t* diagnostics);

} // namespace windows::raster
