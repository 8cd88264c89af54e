// The walk of an execute buffer's instructions over the buffer's bytes
// alone (no process, no queue): what ID3D_Execute hands its sink, and what
// the fuzzer drives.
//
// The guest fills the buffer as it likes, so the walk trusts none of its
// offsets or counts: every read is checked against the block, and a record
// that would lie outside the instruction area ends the execution.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>

#include "windows/directx/d3d_submission.h"

namespace windows {

namespace {

// D3DOPCODE.
enum : uint8_t {
    op_point = 1,
    op_line = 2,
    op_triangle = 3,
    op_matrix_load = 4,
    op_matrix_multiply = 5,
    op_state_transform = 6,
    op_state_light = 7,
    op_state_render = 8,
    op_process_vertices = 9,
    op_texture_load = 10,
    op_exit = 11,
    op_branch_forward = 12,
    op_span = 13,
    op_set_status = 14,
};

// The instruction area of a block, in bytes, as far as the block holds it.
class instruction_reader_t {
public:
    instruction_reader_t(std::span<const uint8_t> block, uint64_t start, uint64_t length)
        : block_(block), at_(start), end_(std::min<uint64_t>(start + length / 4 * 4, block.size())) {}

    // The next `words` words, or false (nothing read) when they do not fit.
    bool read(uint32_t* out, uint32_t words) {
        if (at_ + uint64_t(words) * 4 > end_) return false;
        std::memcpy(out, block_.data() + at_, size_t(words) * 4);
        at_ += uint64_t(words) * 4;
        return true;
    }

private:
    std::span<const uint8_t> block_;
    uint64_t at_;
    uint64_t end_;
};

} // namespace

void walk_execute_buffer(std::span<const uint8_t> block, const execute_data_t& data, execute_sink_t& sink) {
    const uint64_t vertex_offset = data[1], vertex_count = data[2];
    // A vertex the guest names past the block's end is out of range like
    // one at or past dwVertexCount.
    auto vertex_in_range = [&](uint32_t index) {
        return index < vertex_count &&
               vertex_offset + uint64_t(index + 1) * execute_vertex_bytes <= block.size();
    };
    // Slots stop at 4,096: an index beyond them is handed on every time and
    // refused by the queue.
    std::bitset<raster::vertex_slot_count> sent;
    auto send = [&](uint16_t index) {
        if (index < raster::vertex_slot_count) {
            if (sent.test(index)) return;
            sent.set(index);
        }
        uint32_t record[execute_vertex_bytes / 4];
        std::memcpy(record, block.data() + vertex_offset + uint64_t(index) * execute_vertex_bytes,
                    sizeof record);
        sink.vertex(index, record);
    };

    instruction_reader_t reader(block, data[3], data[4]);
    uint32_t instruction;
    while (reader.read(&instruction, 1)) {
        const uint8_t opcode = instruction & 0xFF;
        const uint32_t count = instruction >> 16;
        switch (opcode) {
        case op_triangle:
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t r[2];
                if (!reader.read(r, 2)) return;
                const std::array<uint16_t, 3> v{uint16_t(r[0]), uint16_t(r[0] >> 16), uint16_t(r[1])};
                if (!vertex_in_range(v[0]) || !vertex_in_range(v[1]) || !vertex_in_range(v[2])) continue;
                for (const uint16_t index : v)
                    send(index);
                sink.triangle(v);
            }
            break;
        case op_state_render:
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t r[2];
                if (!reader.read(r, 2)) return;
                if (r[0] == 1)
                    sink.texture_handle(r[1]);
                else if (r[0] < raster::render_state_slots)
                    sink.render_state(r[0], r[1]);
            }
            break;
        case op_process_vertices:
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t r[4];
                if (!reader.read(r, 4)) return;
                // The vertices are already transformed and lit: only a copy
                // onto themselves has nothing to do.
                if (r[0] != 2 || (r[1] & 0xFFFF) != (r[1] >> 16))
                    sink.fatal("Execute buffer included PROCESSVERTICES with non-copy operation " +
                               std::to_string(int32_t(r[0])));
            }
            break;
        case op_exit: return;
        case op_point: sink.fatal("Execute buffer included POINT");
        case op_span: sink.fatal("Execute buffer included SPAN");
        case op_line: sink.fatal("Execute buffer included LINE");
        case op_matrix_load: sink.fatal("Execute buffer included MATRIXLOAD");
        case op_matrix_multiply: sink.fatal("Execute buffer included MATRIXMULTIPLY");
        case op_state_transform: sink.fatal("Execute buffer included STATETRANSFORM");
        case op_state_light: sink.fatal("Execute buffer included STATELIGHT");
        case op_texture_load: sink.fatal("Execute buffer included TEXTURELOAD");
        case op_branch_forward: sink.fatal("Execute buffer included BRANCHFORWARD");
        case op_set_status: sink.fatal("Execute buffer included SETSTATUS");
        default: break; // no instruction: the walk goes on with the next word
        }
    }
}

} // namespace windows
