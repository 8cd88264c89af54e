// The "audio" timer's waveOut work: eight devices of one process, each kept
// four 10 ms buffers ahead (44,100 Hz 16-bit stereo, 1,764 bytes a buffer),
// through 60 s of virtual time on a headless machine. The figure is the
// host time of one timer run (machine->audio_tick, every device updated);
// the program's refills and the mixer's render between runs are outside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "windows/services/waveout.h"
#include "windows/services/winmm_api.h"
#include "windows_machine_rig.h"

namespace {

// 1764 bytes is 441 frames of 4 bytes (16-bit stereo), 10 ms at 44,100 Hz; 3000 runs of 20 ms make
// 60 s.
constexpr uint32_t devices = 8;
constexpr uint32_t buffers = 4;
constexpr uint32_t buffer_bytes = 1764; // 10 ms
constexpr uint32_t runs = 3000;         // 60 s of 20 ms ticks

void BM_AudioTimerRunEightDevices(benchmark::State& state) {
    windows_machine_rig_t rig;
    windows::windows_process_t* process =
        rig.start_process(std::make_unique<windows::windows_process_t>(rig.machine, rig.cpu, false));
    const windows::virtual_range_t memory = process->alloc_virtual(0x20000, 0);
    if (!memory.host) {
        state.SkipWithError("no guest memory");
        return;
    }
    i386::i386_t& cpu = *rig.cpu;
    // The format is at the block's start, device handle slots at +20h (8 × 4 bytes), 32 headers of
    // 32 bytes at +100h, and the single sample buffer at +1000h.
    const uint32_t format = memory.start;
    const uint32_t handles = format + 0x20;
    const uint32_t headers = format + 0x100;
    const uint32_t data = format + 0x1000;
    // WAVEFORMATEX: PCM tag 1, 2 channels, 44,100 Hz, 176,400 bytes a second (44,100 × 4), block
    // align 4, 16 bits.
    cpu.write_linear16(format, 1);
    cpu.write_linear16(format + 2, 2);
    cpu.write_linear32(format + 4, 44100);
    cpu.write_linear32(format + 8, 176400);
    cpu.write_linear16(format + 12, 4);
    cpu.write_linear16(format + 14, 16);
    for (uint32_t i = 0; i < buffer_bytes; ++i)
        cpu.write_linear8(data + i, uint8_t(i * 7));

    // One fiftieth of the tick frequency is 20 ms, the interval between audio runs.
    const uint64_t tick = rig.system->tick_frequency / 50;
    // 882 stereo frames is 20 ms at 44,100 Hz, the amount rendered after each run.
    std::vector<float> mix(2 * 882);
    uint64_t total_runs = 0, writes = 0;
    double total_seconds = 0;
    for (auto _ : state) {
        std::vector<uint32_t> hwo(devices);
        for (uint32_t d = 0; d < devices; ++d) {
            if (waveOutOpen(*process, handles + 4 * d, 0, format, 0, 0, 0) != 0) {
                state.SkipWithError("waveOutOpen failed");
                return;
            }
            // waveOutOpen stored each device's handle in its slot; it is read back for the later
            // calls.
            hwo[d] = cpu.read_linear32(handles + 4 * d);
        }
        // Headers are stored device-major: device 2, buffer 1 is at headers + 32 × 9.
        const auto header = [&](uint32_t d, uint32_t b) { return headers + 32 * (d * buffers + b); };
        const auto refill = [&] {
            for (uint32_t d = 0; d < devices; ++d)
                for (uint32_t b = 0; b < buffers; ++b) {
                    const uint32_t at = header(d, b);
                    const uint32_t flags = cpu.read_linear32(at + 16);
                    // Offset 16 holds dwFlags; 0 marks a header that was never queued and bit 1
                    // (WHDR_DONE) one that has completed, and only these are refilled.
                    if (flags && !(flags & 1)) continue; // queued
                    // Every header points at the same data buffer; flags 2 (WHDR_PREPARED) is set
                    // before waveOutWrite.
                    cpu.write_linear32(at, data);
                    cpu.write_linear32(at + 4, buffer_bytes);
                    cpu.write_linear32(at + 16, 2);
                    waveOutWrite(*process, hwo[d], at, 32);
                    ++writes;
                }
        };
        // Cleared flags make the first refill queue all 32 buffers, and the subtraction keeps
        // those first writes out of the writes count.
        for (uint32_t d = 0; d < devices; ++d)
            for (uint32_t b = 0; b < buffers; ++b)
                cpu.write_linear32(header(d, b) + 16, 0);
        refill();
        writes -= devices * buffers;
        double seconds = 0;
        for (uint32_t run = 0; run < runs; ++run) {
            rig.host->advance(tick);
            // Only audio_tick is timed; advancing the clock, the refills and the mixer render fall
            // outside the measured interval.
            const auto start = std::chrono::steady_clock::now();
            rig.machine->audio_tick();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            refill();
            rig.system->mixer->render(mix.data(), 882);
        }
        for (uint32_t d = 0; d < devices; ++d)
            waveOutClose(*process, hwo[d]);
        // With manual time, each iteration reports the sum of its 3000 audio_tick durations.
        state.SetIterationTime(seconds);
        total_seconds += seconds;
        total_runs += runs;
    }
    state.counters["ns_per_audio_run"] = total_runs ? total_seconds * 1e9 / double(total_runs) : 0.0;
    // Buffers completed (and written again) per run: two per device.
    state.counters["buffers_per_run"] = total_runs ? double(writes) / double(total_runs) : 0.0;
}
// UseManualTime makes the reported figure the time passed to SetIterationTime, not the wall time
// of the whole iteration.
BENCHMARK(BM_AudioTimerRunEightDevices)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
