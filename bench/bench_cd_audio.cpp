// CD audio's hot paths: expanding compressed SOU sectors, decoding Ogg Vorbis
// sectors as the decode thread does, and rendering queued sectors into the
// mixer's float stereo in 1,024-frame passes. "rtf" is the real-time factor:
// seconds of CD audio handled per second of CPU (75 sectors or 44,100 frames
// a second). The Ogg track is made at start-up with sox and oggenc.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd_audio_backends.h"
#include "audio/mixer.h"
#include "audio/sou.h"
#include "bench/audio_passes.h"

namespace {

void BM_SouExpandSector(benchmark::State& state) {
    std::vector<uint8_t> sector(sou_compressed_sector_bytes);
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = uint8_t(i * 131 + 7);
    sector[0] = 0x84;
    std::vector<int16_t> samples(2 * sou_frames_per_sector);
    for (auto _ : state) {
        sou_expand_sector(sector.data(), samples.data());
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SouExpandSector);

// A folder with one ten-second Ogg Vorbis track, mounted at D:\ with the
// track under ~OGGMUSIC; removed at exit.
struct ogg_disc_t {
    std::filesystem::path folder;
    filesystem_collection_t mounts;
    bool ready = false;

    ogg_disc_t() {
        folder = std::filesystem::temp_directory_path() / ("branox-bench-cdda-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "drive" / "~OGGMUSIC");
        const std::string wav = (folder / "t.wav").string();
        const std::string ogg = (folder / "drive" / "~OGGMUSIC" / "Track02.ogg").string();
        ready = std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 10 sine 440 sine 660 >/dev/null 2>&1 && "
                             "oggenc -Q -o '" + ogg + "' '" + wav + "' >/dev/null 2>&1").c_str()) == 0;
        mounts.mount_host("D:\\", folder / "drive", "", 0);
    }
    ~ogg_disc_t() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_OggDecodeSector(benchmark::State& state) {
    static ogg_disc_t disc;
    if (!disc.ready) {
        state.SkipWithError("sox or oggenc missing");
        return;
    }
    cdda_ogg_vorbis_backend_t backend(disc.mounts, cdda_ogg_folder, nullptr);
    backend.load_tracks();
    const cdda_track_t track = (*backend.tracks())[1];
    std::vector<int16_t> samples(2 * sou_frames_per_sector);
    uint32_t sector = 0;
    for (auto _ : state) {
        // Sequential reads, as the decode thread makes them; one seek back to
        // the start per ten seconds.
        benchmark::DoNotOptimize(backend.read_sector(samples.data(), track, sector));
        sector = sector + 1 == 750 ? 0 : sector + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeSector);

// Sectors that cost nothing to read, so that only the render is timed.
class instant_disc_t final : public cdda_backend_t {
public:
    instant_disc_t() : cdda_backend_t(nullptr) {
        load_tracks();
        start_decoding();
    }
    ~instant_disc_t() override { stop_decoding(); }
    bool read_sector(int16_t* samples, const cdda_track_t&, uint32_t sector) override {
        for (uint32_t i = 0; i < 2 * sou_frames_per_sector; ++i)
            samples[i] = int16_t(sector * 31 + i * 17);
        return true;
    }

protected:
    void build_track_list(cdda_track_list_t& list) override {
        list.push_back({0, 0, 2352, "x"});
        list.push_back({1'000'000, 0, 2352, {}});
    }
};

// One second of queued sectors rendered in 1,024-frame passes; the refill by
// the decode thread is outside the timing.
void BM_CddaRender(benchmark::State& state) {
    instant_disc_t disc;
    std::vector<float> out(2 * block_frames);
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        disc.apply_event(cdda_play_event(0, 75));
        while (disc.queued_sectors() < 75)
            std::this_thread::yield();
        state.ResumeTiming();
        for (uint32_t done = 0; done < 75 * 588; done += block_frames) {
            const uint32_t n = std::min<uint32_t>(block_frames, 75 * 588 - done);
            disc.render(out.data(), n, 0.8f);
            frames += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CddaRender)->Unit(benchmark::kMicrosecond);

} // namespace
