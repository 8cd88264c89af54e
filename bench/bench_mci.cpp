// The MCI sequencer's tick and the multimedia file functions' chunk walk.
//
// Sequencer: a dense 16-track file (every track an event on every tick, 2,000
// ticks at 96 a quarter and 500,000 us a quarter: 32,000 events over about
// ten seconds of song), played through in the passes the timer thread would
// make, each waking at the next event. Reported: events per host second, and
// the wake-ups one playing of the song takes.
//
// Chunk walk: mmioDescend looking for "data" behind 999 other chunks of a
// RIFF file on a RAM drive, one ReadFile per header and one seek per chunk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/midi.h"
#include "qel/midi_file.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/mci.h"
#include "windows/services/winmm_api.h"
#include "windows_machine_rig.h"

namespace {

void put_u32be(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// 16 tracks; track t plays note on and note off in turn on channel t, one
// event a tick, 2,000 events, then ends.
std::vector<uint8_t> dense_song() {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0, 96};
    for (uint8_t t = 0; t < 16; ++t) {
        std::vector<uint8_t> track;
        for (int i = 0; i < 2000; ++i) {
            track.push_back(i == 0 ? 0 : 1);
            track.push_back(uint8_t((i & 1 ? 0x80 : 0x90) | t));
            track.push_back(uint8_t(36 + (i / 2) % 48));
            track.push_back(i & 1 ? 0 : 100);
        }
        track.insert(track.end(), {0, 0xFF, 0x2F, 0});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        put_u32be(file, uint32_t(track.size()));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

void SequencerTick(benchmark::State& state) {
    const std::vector<uint8_t> file = dense_song();
    qel::midi::reader_t reader{safe_buffer_t(file)};
    reader.parse(safe_buffer_t(file));
    uint64_t events = 0, wakeups = 0, songs = 0;
    for (auto _ : state) {
        std::unique_ptr<qel::midi::sequence_t> sequence = windows::mci_new_sequence(reader);
        midi_stream_t out;
        uint64_t elapsed = 0, next = 0;
        for (;;) {
            const bool playing = windows::mci_sequence_advance(*sequence, elapsed, out, next);
            ++wakeups;
            // Each note message is three bytes.
            events += out.bytes.size() / 3;
            out.bytes.clear();
            if (!playing) break;
            elapsed = next;
        }
        ++songs;
    }
    state.counters["events_per_s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
    state.counters["wakeups_per_song"] = double(wakeups) / double(songs);
    state.counters["events_per_song"] = double(events) / double(songs);
}
BENCHMARK(SequencerTick)->Unit(benchmark::kMillisecond);

void put_u32le(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

void MmioDescendPast1000Chunks(benchmark::State& state) {
    windows_machine_rig_t rig;
    auto* process =
        rig.start_process(std::make_unique<windows::windows_process_t>(rig.machine, rig.cpu, false));
    const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
    rig.cpu->regs[4] = stack.end - 16;
    const uint32_t info = stack.start;
    rig.drives->mount_host("C:\\", "ram", "", 0);

    std::vector<uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (int i = 0; i < 999; ++i) {
        image.insert(image.end(), {'j', 'u', 'n', 'k'});
        put_u32le(image, 16);
        image.resize(image.size() + 16);
    }
    image.insert(image.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
    {
        auto file = rig.drives->open("C:\\big.wav", open_create);
        file->write(image.data(), uint32_t(image.size()));
    }
    const uint32_t handle = mmioOpen(*process, u"C:\\big.wav", 0x10000);
    if (!handle) {
        state.SkipWithError("the file did not open");
        return;
    }
    for (auto _ : state) {
        SetFilePointer(*process, handle, 12, 0, 0);
        rig.cpu->write_linear32(info, 0x61746164); // "data"
        benchmark::DoNotOptimize(mmio_descend(*process, handle, info, 0, 0x10));
    }
    state.counters["chunks_per_s"] =
        benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    CloseHandle(*process, handle);
}
BENCHMARK(MmioDescendPast1000Chunks)->Unit(benchmark::kMicrosecond);

} // namespace
