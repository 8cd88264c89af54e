// The CD-audio generator and its decode thread: playing ranges of sectors from
// a backend with known sector contents, pause and resume, status queries,
// the end of play, a decoder that falls behind, disc changes while decoding,
// the silent disc, and the audio tracks of CUE/BIN disc images made with sox
// and genisoimage.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/cd_audio_backends.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cd_audio_rig.h"

namespace {

using namespace cd_audio_test;
using audio_test::audio_fixture;

constexpr float unit = 1.0f / 32768.0f;

// Tracks 1 at 0, 2 at 1,000, 3 at 2,000, the end at 3,000.
std::unique_ptr<pattern_backend_t> pattern_disc(uint32_t bad_sector = ~0u) {
    return std::make_unique<pattern_backend_t>(std::vector<uint32_t>{0, 1000, 2000, 3000}, bad_sector);
}

class CdAudio : public audio_fixture {
protected:
    void SetUp() override {
        audio_fixture::SetUp();
        auto disc = pattern_disc(1203);
        backend = disc.get();
        cd = std::make_unique<cdda_generator_t>(mixer, std::move(disc), "Test");
    }
    // Applies the posted events without rendering a frame of sound.
    void apply() { cd->drain(clock.ticks); }
    bool filled(uint32_t sectors) {
        return eventually([&] { return backend->queued_sectors() >= sectors; });
    }
    // Expected left and right output of frame f of disc sector s at gain g.
    static float left_of(uint32_t s, uint32_t f, float g = 1.0f) { return float(pattern_sample(s, 2 * f)) * unit * g; }
    static float right_of(uint32_t s, uint32_t f, float g = 1.0f) {
        return float(pattern_sample(s, 2 * f + 1)) * unit * g;
    }

    pattern_backend_t* backend = nullptr;
    std::unique_ptr<cdda_generator_t> cd;
};

TEST_F(CdAudio, PlaysTheRangeAndStopsAtItsEnd) {
    EXPECT_EQ(cd->name, "CDDA/Test");
    cd->play(1000, 3);
    // Rendering is not started before the decoder has queued the range: the
    // decode thread may or may not be quicker than a render right after play.
    apply();
    EXPECT_TRUE(cd->is_playing());
    ASSERT_TRUE(filled(3));
    // Only the three sectors of the range are decoded.
    EXPECT_TRUE(eventually([&] { return backend->reads.load() == 3; }));
    std::vector<float> out = render(*cd, 3 * 588 + 10);
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t f : {0u, 1u, 300u, 587u}) {
            ASSERT_EQ(out[2 * (s * 588 + f)], left_of(1000 + s, f)) << s << " " << f;
            ASSERT_EQ(out[2 * (s * 588 + f) + 1], right_of(1000 + s, f)) << s << " " << f;
        }
    // After the last sector: nothing more, and playing has ended.
    for (uint32_t f = 3 * 588; f < 3 * 588 + 10; ++f)
        EXPECT_EQ(out[2 * f], 0.0f);
    EXPECT_FALSE(cd->is_playing());
    EXPECT_EQ(cd->name, "CDDA/Test");
}

TEST_F(CdAudio, AtMostOneSecondIsQueued) {
    cd->play(0, 1000);
    apply();
    ASSERT_TRUE(filled(75));
    // The decoder stops at 75 blocks and goes on as they are played.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend->queued_sectors(), 75u);
    render(*cd, 10 * 588);
    EXPECT_TRUE(eventually([&] { return backend->reads.load() == 85; }));
    EXPECT_EQ(backend->queued_sectors(), 75u);
}

TEST_F(CdAudio, UnreadableSectorPlaysAsSilenceAndPlayingGoesOn) {
    cd->play(1202, 3); // 1203 fails to read
    apply();
    ASSERT_TRUE(filled(3));
    std::vector<float> out = render(*cd, 3 * 588);
    EXPECT_EQ(out[2 * 5], left_of(1202, 5));
    for (uint32_t f = 588; f < 2 * 588; ++f)
        ASSERT_EQ(out[2 * f], 0.0f) << f;
    EXPECT_EQ(out[2 * (2 * 588 + 5)], left_of(1204, 5));
}

TEST_F(CdAudio, SectorsWithoutAFileAreSilent) {
    auto disc = std::make_unique<pattern_backend_t>(std::vector<uint32_t>{0, 1000});
    auto* source = disc.get();
    cdda_generator_t silent{mixer, std::move(disc), "Test"};
    // Past the end of the disc: the end entry has no file, nothing is read.
    silent.play(1000, 2);
    silent.drain(clock.ticks);
    ASSERT_TRUE(eventually([&] { return source->queued_sectors() == 2; }));
    EXPECT_EQ(source->reads.load(), 0);
    std::vector<float> out = render(silent, 2 * 588);
    EXPECT_TRUE(audio_test::all_equal(out, 0.0f));
}

TEST_F(CdAudio, PauseAndResumeKeepThePosition) {
    cd->play(2000, 10);
    apply();
    ASSERT_TRUE(filled(10));
    std::vector<float> out = render(*cd, 100);
    EXPECT_EQ(out[2 * 99], left_of(2000, 99));
    cd->pause();
    EXPECT_FALSE(cd->is_playing()); // before the mixer has applied it
    EXPECT_TRUE(cd->status().paused);
    out = render(*cd, 1000);
    EXPECT_TRUE(audio_test::all_equal(out, 0.0f));
    cd->resume();
    EXPECT_TRUE(cd->is_playing());
    EXPECT_FALSE(cd->status().paused);
    out = render(*cd, 2);
    EXPECT_EQ(out[0], left_of(2000, 100));
    EXPECT_EQ(out[2], left_of(2000, 101));
}

TEST_F(CdAudio, StatusQueries) {
    // A gain event alone: the backend's own state.
    cd->post_event(audio_gain_event(0.5f));
    EXPECT_FALSE(cd->is_playing());
    EXPECT_EQ(cd->current_sector(), 0u);

    cd->play(1500, 100);
    cdda_status_t s = cd->status();
    EXPECT_TRUE(s.playing); // posted, not yet applied
    EXPECT_FALSE(s.paused);
    EXPECT_EQ(s.sector, 1500u);
    EXPECT_EQ(s.start, 1500u);
    EXPECT_EQ(s.end, 1600u);
    // The last queued play wins.
    cd->play(2500, 10);
    EXPECT_EQ(cd->current_sector(), 2500u);
    apply();
    ASSERT_TRUE(filled(10));
    render(*cd, 588 * 3 + 1);
    EXPECT_EQ(cd->current_sector(), 2503u);
    // The track list with its start sectors, for the guest's table of contents.
    const cdda_track_list_t tracks = cd->tracks();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[2].start, 2000u);
    EXPECT_EQ(cdda_track_number(tracks, 2503), 3u);
    EXPECT_EQ(cdda_track_number(tracks, 999), 1u);
    EXPECT_EQ(cdda_track_number(tracks, 3000), 4u);
    // The name shows the track and the times (hand-computed: 503 sectors
    // into track 3 is 0:06; 2,653 frames from the start of the disc is 0:35).
    EXPECT_EQ(cd->name, "CDDA/Test - 03 0:06, abs 0:35");

    cd->stop();
    s = cd->status();
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.paused);
    // Resume after a stop plays on from where it stopped.
    cd->resume();
    EXPECT_TRUE(cd->is_playing());
}

TEST_F(CdAudio, PlayWhilePlayingDiscardsTheQueue) {
    cd->play(1000, 500);
    apply();
    ASSERT_TRUE(filled(75));
    render(*cd, 100);
    cd->play(2000, 2);
    apply();
    // The very next frames come from the new range (or are silent while it
    // is decoded); nothing of the old queue is heard.
    ASSERT_TRUE(filled(2));
    std::vector<float> out = render(*cd, 2);
    EXPECT_EQ(out[0], left_of(2000, 0));
    EXPECT_EQ(out[2], left_of(2000, 1));
}

TEST_F(CdAudio, EndEqualToStartQueuesNothing) {
    cd->play(1000, 0);
    apply();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(backend->queued_sectors(), 0u);
    EXPECT_TRUE(audio_test::all_equal(render(*cd, 1000), 0.0f));
    EXPECT_TRUE(cd->is_playing()); // until the next event
    EXPECT_EQ(backend->reads.load(), 0);
}

TEST_F(CdAudio, VolumeAndGain) {
    cd->set_volume(128, 512 + 384); // right: 9 bits, so 384
    cd->post_event(audio_gain_event(0.5f));
    cd->play(1000, 1);
    apply();
    ASSERT_TRUE(filled(1));
    std::vector<float> out(2 * 4, 0.0f);
    mixer.mix_generator(*cd, out.data(), 4, cursor, tps, 1.0f);
    for (uint32_t f = 0; f < 4; ++f) {
        EXPECT_FLOAT_EQ(out[2 * f], left_of(1000, f, 0.5f * 0.5f));
        EXPECT_FLOAT_EQ(out[2 * f + 1], right_of(1000, f, 1.5f * 0.5f));
    }
}

// Kept as designed: when the queue runs dry while playing (the decoder fell a
// whole second behind), playing stops for good, until the next play.
TEST_F(CdAudio, DecoderFallingBehindStopsForGood) {
    cd->play(1000, 1000);
    apply();
    ASSERT_TRUE(filled(75));
    // More than a second in one pass: the queue runs out.
    std::vector<float> out = render(*cd, 76 * 588);
    EXPECT_EQ(out[2 * (74 * 588 + 3)], left_of(1074, 3));
    EXPECT_EQ(out[2 * (75 * 588 + 3)], 0.0f);
    EXPECT_FALSE(cd->is_playing());
    // Nothing more is decoded or played.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(audio_test::all_equal(render(*cd, 588), 0.0f));
    EXPECT_FALSE(cd->is_playing());
}

// A disc change while the decode thread reads: the track list is rebuilt and
// handed over whole, never changed under the reader. (With the list rebuilt
// in place this test reads freed memory under AddressSanitizer and races
// under ThreadSanitizer.)
class changing_disc_t final : public cdda_backend_t {
public:
    changing_disc_t() : cdda_backend_t(nullptr) {
        load_tracks();
        start_decoding();
    }
    ~changing_disc_t() override { stop_decoding(); }
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override {
        // The entry must be whole for the length of the read.
        const std::string path = track.path;
        if (path.size() != 200 || path.find_first_not_of(path[0]) != std::string::npos) torn.fetch_add(1);
        std::memset(samples, 0, 2352);
        reads.fetch_add(1);
        return true;
    }
    std::atomic<int> torn{0}, reads{0}, builds{0};

protected:
    void build_track_list(cdda_track_list_t& list) override {
        const int n = builds.fetch_add(1);
        // Lists of changing lengths, so a rebuild reallocates.
        for (int i = 0; i < 3 + n % 40; ++i)
            list.push_back({uint32_t(i * 100), 0, 2352, std::string(200, char('a' + (n + i) % 26))});
        list.push_back({uint32_t((3 + n % 40) * 100), 0, 2352, {}});
    }
};

TEST_F(CdAudio, DiscChangeWhileDecoding) {
    auto disc = std::make_unique<changing_disc_t>();
    auto* source = disc.get();
    cdda_generator_t changing{mixer, std::move(disc), "Test"};
    for (int round = 0; round < 200; ++round) {
        changing.play(uint32_t(round % 3) * 100, 250);
        changing.drain(clock.ticks);
        EXPECT_TRUE(changing.is_playing());
        if (round % 2) std::this_thread::yield();
        changing.reload_disc();
        EXPECT_FALSE(changing.is_playing());
        EXPECT_EQ(source->queued_sectors(), 0u);
    }
    EXPECT_EQ(source->torn.load(), 0);
    EXPECT_EQ(source->builds.load(), 201);
}

TEST_F(CdAudio, SilentDisc) {
    cdda_generator_t fake{mixer, nullptr};
    EXPECT_EQ(fake.name, "CDDA/Fake");
    const cdda_track_list_t tracks = fake.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].start, 0u);
    EXPECT_EQ(tracks[1].start, 314850u);
    EXPECT_TRUE(tracks[1].path.empty());
    fake.play(5000, 10);
    fake.drain(clock.ticks);
    ASSERT_TRUE(eventually([&] { return fake.source().queued_sectors() == 10; }));
    EXPECT_TRUE(audio_test::all_equal(render(fake, 10 * 588), 0.0f));
    EXPECT_FALSE(fake.is_playing());
}

// Through the mixer's pass on the machine's timing, as the host renders it.
TEST_F(CdAudio, ThroughTheMixer) {
    cd->play(1000, 200);
    apply();
    ASSERT_TRUE(filled(75));
    std::vector<float> out(2 * 588);
    mixer.audio_clock = clock.ticks; // no resynchronisation in this pass
    mixer.render(out.data(), 588);
    EXPECT_EQ(out[2 * 7], left_of(1000, 7));
    EXPECT_EQ(out[2 * 7 + 1], right_of(1000, 7));
}

// Disc images: the audio tracks of a CUE sheet with one data track and
// three audio tracks from sox.
class CdImage : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        clock.ticks = 1'000'000;
        write(dir / "tree" / "GAME.EXE", "MZ");
        ASSERT_TRUE(shell("genisoimage -quiet -o " + quoted(dir / "data.iso") + " " + quoted(dir / "tree")));
        std::string sheet = "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "a" + std::to_string(i) + ".raw";
            ASSERT_TRUE(shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + quoted(dir / name) + " synth " +
                              std::to_string(i) + " sine " + std::to_string(300 * i)));
            sheet += "FILE \"" + name + "\" BINARY\nTRACK 0" + std::to_string(i + 1) +
                     " AUDIO\nINDEX 01 00:00:00\n";
        }
        write(dir / "game.cue", sheet);
        data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    }

    audio_test::fake_clock_t clock{4'410'000};
    filesystem_collection_t mounts;
    uint32_t data_sectors = 0;
};

TEST_F(CdImage, PlaysTheImageAudioTracks) {
    ASSERT_NE(mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only), 0xFFFF);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    EXPECT_EQ(cd.name, "CDDA/CDImage");
    const cdda_track_list_t tracks = cd.tracks();
    ASSERT_EQ(tracks.size(), 5u);
    uint32_t start = data_sectors;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(tracks[size_t(i)].start, start);
        start += 75u * uint32_t(i);
    }
    EXPECT_EQ(tracks[4].start, start);
    EXPECT_TRUE(tracks[4].path.empty());

    // Sector 20 of track 3 (the second audio file) is that file's bytes.
    const std::string a2 = read(dir / "a2.raw");
    std::vector<int16_t> samples(1176);
    ASSERT_TRUE(cd.source().read_sector(samples.data(), tracks[2], 20));
    EXPECT_EQ(std::memcmp(samples.data(), a2.data() + 20 * 2352, 2352), 0);

    // And the generator plays it.
    cd.play(tracks[2].start + 20, 1);
    cd.drain(clock.ticks);
    ASSERT_TRUE(eventually([&] { return cd.source().queued_sectors() == 1; }));
    std::vector<float> out(2 * 588, 0.0f);
    mixer.mix_generator(cd, out.data(), 588, clock.ticks, 100, 1.0f);
    for (uint32_t f : {0u, 17u, 587u})
        EXPECT_EQ(out[2 * f], float(samples[2 * f]) * unit) << f;
}

TEST_F(CdImage, InactiveDiscIsNotHeard) {
    const uint16_t id = mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only);
    ASSERT_NE(id, 0xFFFF);
    mounts.set_mount_flags(id, mount_inactive, 0);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    EXPECT_EQ(cd.name, "CDDA/Fake");
}

TEST_F(CdImage, DiscChangeRereadsTheDrive) {
    const uint16_t first = mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only);
    const uint16_t second = mounts.mount_host("D:\\", dir / "data.iso", "", mount_read_only);
    mounts.set_mount_flags(second, mount_inactive, 0);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    ASSERT_EQ(cd.tracks().size(), 5u);
    // The data-only disc goes in: one data track and the end.
    mounts.set_mount_flags(first, mount_inactive, 0);
    mounts.set_mount_flags(second, 0, mount_inactive);
    cd.reload_disc();
    EXPECT_EQ(cd.tracks().size(), 2u);
    // No disc at all: the silent disc, as for a drive that starts empty.
    mounts.set_mount_flags(second, mount_inactive, 0);
    cd.reload_disc();
    const cdda_track_list_t none = cd.tracks();
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[1].start, cdda_fake_disc_end);
}

// A drive that started without a disc plays the silent disc; the disc that
// arrives later is heard, at the volume the game set before, and the name
// shows the new source.
TEST_F(CdImage, DiscArrivingInAnEmptyDriveIsHeard) {
    const uint16_t id = mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only | mount_inactive);
    ASSERT_NE(id, 0xFFFF);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    ASSERT_EQ(cd.name, "CDDA/Fake");
    cd.set_volume(128, 64);
    cd.drain(clock.ticks);
    mounts.set_mount_flags(id, 0, mount_inactive);
    cd.reload_disc();
    const cdda_track_list_t tracks = cd.tracks();
    ASSERT_EQ(tracks.size(), 5u);
    // Sector 20 of track 3 (the second audio file), at half and quarter volume.
    const std::string a2 = read(dir / "a2.raw");
    const auto* expected = reinterpret_cast<const int16_t*>(a2.data() + 20 * 2352);
    cd.play(tracks[2].start + 20, 1);
    cd.drain(clock.ticks);
    ASSERT_TRUE(eventually([&] { return cd.source().queued_sectors() == 1; }));
    std::vector<float> out(2 * 588, 0.0f);
    mixer.mix_generator(cd, out.data(), 588, clock.ticks, 100, 1.0f);
    for (uint32_t f : {0u, 17u, 300u}) {
        EXPECT_EQ(out[2 * f], float(expected[2 * f]) * unit * 0.5f) << f;
        EXPECT_EQ(out[2 * f + 1], float(expected[2 * f + 1]) * unit * 0.25f) << f;
    }
    EXPECT_EQ(cd.name, "CDDA/CDImage");
}

// The audio thread renders and applies events while the emulation thread
// changes discs: the source is swapped under the audio thread's feet only
// between its passes (run once under ThreadSanitizer).
TEST_F(CdImage, DiscChangesWhileTheAudioThreadRenders) {
    const uint16_t first = mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only);
    ASSERT_NE(first, 0xFFFF);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> out(2 * 64);
        while (!done.load()) {
            std::fill(out.begin(), out.end(), 0.0f);
            mixer.mix_generator(cd, out.data(), 64, clock.ticks, 100, 1.0f);
        }
    });
    for (int round = 0; round < 40; ++round) {
        mounts.set_mount_flags(first, round % 2 ? 0 : mount_inactive, round % 2 ? mount_inactive : 0);
        cd.reload_disc();
        cd.play(data_sectors + uint32_t(round), 30);
        EXPECT_EQ(cd.tracks().size(), 2u + 3u * uint32_t(round % 2));
    }
    done = true;
    audio.join();
}

} // namespace
