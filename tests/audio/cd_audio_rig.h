// Shared pieces of the CD-audio tests: a scratch folder per test, shell
// commands for the Debian tools that make the fixtures (sox, oggenc, oggdec,
// genisoimage), waiting for the decode thread, and a backend whose sectors
// hold a known pattern.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "audio/cd_audio.h"
#include "tests/filesystem/temp_folder.h"
#include "tests/wait_until.h"

namespace cd_audio_test {

inline ::testing::AssertionResult shell(const std::string& command) {
    const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "command failed (" << status << "): " << command;
}

inline std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Waits (up to a minute of wall time, far more than any machine needs)
// until the condition holds; the tests assert on the result, never on time.
inline bool eventually(const std::function<bool()>& condition) {
    return test_wait::wait_until(condition, test_wait::generous_deadline, std::chrono::milliseconds(1));
}

// The sample value the pattern backend puts at index i of sector s.
inline int16_t pattern_sample(uint32_t sector, uint32_t i) {
    return int16_t(uint16_t(sector * 1000 + i * 37));
}

// Tracks at the given starts (the last one the end of the disc), each with a
// file name; sectors hold pattern_sample. Sectors listed as bad fail to read.
class pattern_backend_t final : public cdda_backend_t {
public:
    explicit pattern_backend_t(std::vector<uint32_t> starts, uint32_t bad_sector = ~0u)
        : cdda_backend_t(nullptr), starts(std::move(starts)), bad_sector(bad_sector) {
        load_tracks();
        start_decoding();
    }
    ~pattern_backend_t() override { stop_decoding(); }

    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override {
        const uint32_t disc_sector = track.start + sector;
        reads.fetch_add(1);
        if (disc_sector == bad_sector) return false;
        for (uint32_t i = 0; i < cdda_samples_per_sector; ++i)
            samples[i] = pattern_sample(disc_sector, i);
        return true;
    }

    std::atomic<int> reads{0};

protected:
    void build_track_list(cdda_track_list_t& list) override {
        for (size_t i = 0; i < starts.size(); ++i)
            list.push_back({starts[i], 0, 2352, i + 1 < starts.size() ? "track" + std::to_string(i + 1) : ""});
    }

private:
    std::vector<uint32_t> starts;
    uint32_t bad_sector;
};

} // namespace cd_audio_test
