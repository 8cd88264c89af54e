// The "audio" timer's DirectSound work: 16 looping buffers of one object
// playing at once (44,100 Hz 16-bit stereo, half a second each), through
// 60 s of virtual time on a headless machine. The figure is the host time of
// one timer run (machine->audio_tick: every buffer brought up to date, one
// piece of 3,528 bytes each); the mixer's render between runs, which drains
// the generators, is outside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "windows/directx/directsound.h"
#include "windows/directx/directx_state.h"
#include "windows_machine_rig.h"

namespace {

constexpr uint32_t buffers = 16;
constexpr uint32_t buffer_bytes = 88200;
constexpr uint32_t runs = 3000; // 60 s of 20 ms ticks

void BM_AudioTimerRunSixteenBuffers(benchmark::State& state) {
    windows_machine_rig_t rig;
    windows::windows_process_t* process =
        rig.start_process(std::make_unique<windows::windows_process_t>(rig.machine, rig.cpu, false));
    windows::handle_table_t& handles = rig.machine->handles;
    const uint64_t tick = rig.system->tick_frequency / 50;
    std::vector<float> mix(2 * 882);
    uint64_t total_runs = 0;
    double total_seconds = 0;
    for (auto _ : state) {
        const uint32_t object_handle =
            handles.allocate(std::make_unique<windows::directsound_t>(&handles, process));
        windows::live_handle_t<windows::directsound_t> object(&handles, object_handle);
        process->directx_state->directsound_objects.push_back(object);
        std::vector<uint32_t> buffer_handles;
        for (uint32_t b = 0; b < buffers; ++b) {
            windows::ds_sound_data_t* data =
                object->add_sound_data(windows::guest_block_t(*process, buffer_bytes));
            const uint32_t handle = handles.allocate(
                std::make_unique<windows::ds_buffer_t>(&handles, object, data, 0, windows::ds_format_t{}));
            data->buffers.emplace_back(&handles, handle);
            windows::ds_buffer_t* buffer = handles.find<windows::ds_buffer_t>(handle);
            for (uint32_t i = 0; i < buffer_bytes; i += 4)
                rig.cpu->write_linear32(buffer->base_address() + i, i * 2654435761u);
            buffer->looping = 1;
            buffer->start();
            buffer_handles.push_back(handle);
        }
        double seconds = 0;
        for (uint32_t run = 0; run < runs; ++run) {
            rig.host->advance(tick);
            const auto start = std::chrono::steady_clock::now();
            rig.machine->audio_tick();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rig.system->mixer->render(mix.data(), 882);
        }
        for (const uint32_t handle : buffer_handles)
            handles.close(handle);
        process->directx_state->directsound_objects.clear();
        object.reset();
        handles.close(object_handle);
        state.SetIterationTime(seconds);
        total_seconds += seconds;
        total_runs += runs;
    }
    state.counters["ns_per_audio_run"] = total_runs ? total_seconds * 1e9 / double(total_runs) : 0.0;
}
BENCHMARK(BM_AudioTimerRunSixteenBuffers)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
