// What the Direct3D drawing calls share beyond the process: the limits a
// call is checked against, the primitive table of the DrawPrimitive family,
// and the walk of an execute buffer over its bytes alone, so that it can be
// tested and fuzzed without a machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "windows/directx/raster/render_queue.h"

namespace windows {

// Direct3D's own limit on the texture sets of a vertex format.
inline constexpr uint32_t max_texture_sets = 8;
// The largest vertex record a call accepts, in words: XYZRHW, normal,
// reserved word, diffuse, specular and eight texture pairs.
inline constexpr uint32_t max_staged_words = 4 + 3 + 1 + 1 + 1 + 2 * max_texture_sets;
// An index list longer than this could never fit the ring (two indices per
// word), so it is refused before it is copied.
inline constexpr uint32_t max_index_count = raster::render_ring_bytes / 2;

// (format >> 8) & 0Fh.
uint32_t fvf_texture_sets(uint32_t format);

// A stop of the machine with a message; must not return to the caller's
// work (the process's sink throws).
using fatal_sink_t = std::function<void(const std::string&)>;

// The primitive command of a call of D3DPRIMITIVETYPE `type` over n vertices
// or indices; `slots` null draws the vertex slots in order. Line strips of
// fewer than 2 and fans of fewer than 3 draw nothing; types other than 1, 2,
// 3, 4 and 6 go to `fatal` with "Unsupported primitive type %d".
void draw_primitive_command(raster::render_queue_t& queue, const fatal_sink_t& fatal, uint32_t type,
                            uint32_t n, const uint16_t* slots);

// What the execute-buffer walk does with what it reads.
class execute_sink_t {
public:
    virtual ~execute_sink_t() = default;
    // A vertex's first use in the call: slot and its 8-word D3DTLVERTEX.
    virtual void vertex(uint32_t slot, const uint32_t* record) = 0;
    // One triangle of three slots already sent.
    virtual void triangle(const std::array<uint16_t, 3>& slots) = 0;
    // A render state below 153 (TEXTUREADDRESS given as 3).
    virtual void render_state(uint32_t state, uint32_t value) = 0;
    // STATERENDER TEXTUREHANDLE.
    virtual void texture_handle(uint32_t handle) = 0;
    // Stops the machine; must not return.
    [[noreturn]] virtual void fatal(const std::string& message) = 0;
};

// An execute buffer's vertices: D3DTLVERTEX records of 32 bytes, format 1C4h.
inline constexpr uint32_t execute_vertex_bytes = 32;
inline constexpr uint32_t execute_vertex_format = 0x1C4;

// D3DEXECUTEDATA as SetExecuteData keeps it: dwSize, dwVertexOffset,
// dwVertexCount, dwInstructionOffset, dwInstructionLength, dwHVertexOffset,
// dsStatus.dwFlags.
using execute_data_t = std::array<uint32_t, 7>;

// Walks the instructions of an execute buffer's memory block. Reads stay in
// `block`: a vertex whose record lies outside it counts as out of range, and
// an instruction whose records run past the instruction area or the block
// ends the walk with what was drawn.
void walk_execute_buffer(std::span<const uint8_t> block, const execute_data_t& data, execute_sink_t& sink);

} // namespace windows
