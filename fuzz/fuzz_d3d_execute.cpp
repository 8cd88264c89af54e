// libFuzzer target for the execute-buffer walk: whatever an IDirect3DDevice
// program leaves in its buffer and hands SetExecuteData (offsets, lengths
// and counts past the block, instructions whose records run off the end,
// vertex indices past the area), the walk reads only inside the block, ends,
// and hands on only vertices it found there. Fatal instructions end a run as
// the machine's report would.
//
// Input: 28 bytes of D3DEXECUTEDATA as SetExecuteData keeps it (dwSize,
// dwVertexOffset, dwVertexCount, dwInstructionOffset, dwInstructionLength,
// dwHVertexOffset, the status flags), then the buffer's bytes, copied into a
// block of exactly their length. Seeds in fuzz/corpus/d3d_execute/ (three
// vertices, a render state and two triangles; written by hand as the guest
// scene program lays its buffer out).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "windows/directx/d3d_submission.h"

namespace {

struct stop_t {};

struct counting_sink_t : windows::execute_sink_t {
    std::vector<uint32_t> seen;
    void vertex(uint32_t slot, const uint32_t* record) override {
        // Every word of the record is read, so that a record outside the
        // block would be seen by the address sanitiser.
        uint32_t sum = slot;
        for (int i = 0; i < 8; ++i)
            sum += record[i];
        seen.push_back(sum);
    }
    void triangle(const std::array<uint16_t, 3>& slots) override {
        seen.push_back(uint32_t(slots[0]) + slots[1] + slots[2]);
    }
    void render_state(uint32_t state, uint32_t value) override {
        if (state >= windows::raster::render_state_slots) __builtin_trap();
        seen.push_back(value);
    }
    void texture_handle(uint32_t handle) override { seen.push_back(handle); }
    [[noreturn]] void fatal(const std::string&) override { throw stop_t{}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 28) return 0;
    windows::execute_data_t execute{};
    std::memcpy(execute.data(), data, 28);
    const std::vector<uint8_t> block(data + 28, data + size);
    counting_sink_t sink;
    try {
        windows::walk_execute_buffer(block, execute, sink);
    } catch (const stop_t&) {
    }
    return 0;
}
