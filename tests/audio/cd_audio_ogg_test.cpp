// Ogg Vorbis CD-audio folders: how track numbers come out of file names, the
// track list of a "~OGGMUSIC" folder, and decoding checked against oggdec.
// Track files are made at test time with sox and oggenc.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/cd_audio_backends.h"
#include "audio/cd_audio_numbers.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cd_audio_rig.h"

namespace {

using namespace cd_audio_test;

TEST(OggNumbering, Rules) {
    struct row_t {
        std::vector<qel::string_t> names;
        std::map<int, qel::string_t> files; // empty with an error
        const char* error;
        size_t warnings;
    } rows[] = {
        // A single file is track 2, whatever its name.
        {{"music.ogg"}, {{2, "music.ogg"}}, nullptr, 0},
        {{"Track07.ogg"}, {{2, "Track07.ogg"}}, nullptr, 0},
        // The first digit position where the two first names' numbers differ.
        {{"Track02.ogg", "Track03.ogg"}, {{2, "Track02.ogg"}, {3, "Track03.ogg"}}, nullptr, 0},
        {{"Track10.ogg", "Track11.ogg", "Track2.ogg"}, {{10, "Track10.ogg"}, {11, "Track11.ogg"}, {2, "Track2.ogg"}}, nullptr, 0},
        // An equal number before the track number is passed over.
        {{"cd1_05.ogg", "cd1_04.ogg"}, {{5, "cd1_05.ogg"}, {4, "cd1_04.ogg"}}, nullptr, 0},
        // Numbers outside 2..99 are skipped with a warning; so is a name
        // whose digits are elsewhere (its number there is 0).
        {{"t02.ogg", "t03.ogg", "t01.ogg", "t100.ogg", "tXX.ogg"}, {{2, "t02.ogg"}, {3, "t03.ogg"}}, nullptr, 3},
        // A name too short to reach the position is passed over silently.
        {{"track02.ogg", "track03.ogg", "t.ogg"}, {{2, "track02.ogg"}, {3, "track03.ogg"}}, nullptr, 0},
        // The same number twice: the later file wins, with a warning.
        {{"a02.ogg", "a03.ogg", "a3.ogg"}, {{2, "a02.ogg"}, {3, "a3.ogg"}}, nullptr, 1},
        // No digit position where the numbers differ.
        {{"intro.ogg", "outro.ogg"}, {}, "Unable to determine track numbers", 0},
        {{"t5a.ogg", "t5b.ogg"}, {}, "Unable to determine track numbers", 0},
        {{}, {}, "Error locating OGG files", 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.names.empty() ? std::string("(none)") : std::string(row.names[0]));
        if (row.error) {
            try {
                number_ogg_tracks(row.names);
                ADD_FAILURE() << "no error";
            } catch (const cdda_numbering_error_t& e) {
                EXPECT_STREQ(e.what(), row.error);
            }
            continue;
        }
        const ogg_track_numbers_t numbers = number_ogg_tracks(row.names);
        EXPECT_EQ(numbers.files, row.files);
        EXPECT_EQ(numbers.warnings.size(), row.warnings);
        int last = 2;
        for (const auto& [track, name] : row.files)
            last = std::max(last, track);
        EXPECT_EQ(numbers.last_track, last);
    }
}

TEST(OggNumbering, WarningTexts) {
    const ogg_track_numbers_t numbers = number_ogg_tracks({"a02.ogg", "a03.ogg", "a00.ogg", "a3.ogg"});
    ASSERT_EQ(numbers.warnings.size(), 2u);
    EXPECT_EQ(numbers.warnings[0], "Warning: ignoring invalid track number 0 for file a00.ogg\n");
    EXPECT_EQ(numbers.warnings[1], "Warning: multiple files for track 3: a03.ogg and a3.ogg\n");
}

class OggFolder : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        drive = folder("drive");
        music = folder("drive/~OGGMUSIC");
        clock.ticks = 1'000'000;
    }
    // An Ogg Vorbis file of `seconds` of a sine tone, made by sox and oggenc.
    void make_ogg(const std::string& name, int seconds, int hz, int channels = 2, int rate = 44100) {
        const fs::path wav = dir / (name + ".wav");
        ASSERT_TRUE(shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                          quoted(wav) + " synth " + std::to_string(seconds) + " sine " + std::to_string(hz)));
        ASSERT_TRUE(shell("oggenc -Q -o " + quoted(music / name) + " " + quoted(wav)));
    }
    std::unique_ptr<cdda_backend_t> choose(qel::string_t& suffix) {
        mounts.mount_host("D:\\", drive, "", 0);
        return choose_cdda_backend(&mounts, clock.log_type("cdda-gen"), suffix);
    }
    const std::string& printed() { return clock.printed["cdda-gen"]; }

    fs::path drive, music;
    audio_test::fake_clock_t clock{4'410'000};
    filesystem_collection_t mounts;
};

TEST_F(OggFolder, TwoTracksOfTenSeconds) {
    make_ogg("Track02.ogg", 10, 440);
    make_ogg("Track03.ogg", 10, 660);
    qel::string_t suffix;
    auto backend = choose(suffix);
    EXPECT_EQ(suffix, "D:\\~OGGMUSIC");
    const auto tracks = *backend->tracks();
    ASSERT_EQ(tracks.size(), 4u);
    const uint32_t starts[] = {0, 22500, 23400, 24150};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(tracks[i].start, starts[i]) << i;
    EXPECT_TRUE(tracks[0].path.empty());
    EXPECT_TRUE(tracks[3].path.empty());
    EXPECT_NE(tracks[1].path.find("Track02.ogg"), std::string::npos);
    EXPECT_NE(tracks[2].path.find("Track03.ogg"), std::string::npos);
}

TEST_F(OggFolder, SingleFileIsTrackTwoAndOddFormatsWarn) {
    make_ogg("anything.ogg", 3, 500, 1, 22050);
    qel::string_t suffix;
    auto backend = choose(suffix);
    const auto tracks = *backend->tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].start, 22500u);
    EXPECT_EQ(tracks[2].start, 22500u + 225u);
    EXPECT_NE(printed().find("is encoded with 1 channels"), std::string::npos) << printed();
    EXPECT_NE(printed().find("is encoded at 22050Hz"), std::string::npos) << printed();
}

TEST_F(OggFolder, FileThatIsNoOggIsSkipped) {
    make_ogg("t02.ogg", 2, 440);
    write(music / "t03.ogg", "not an ogg stream at all");
    make_ogg("t04.ogg", 1, 440);
    qel::string_t suffix;
    auto backend = choose(suffix);
    const auto tracks = *backend->tracks();
    // Track 4 takes the place after track 2.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[1].start, 22500u);
    EXPECT_EQ(tracks[2].start, 22500u + 150u + 150u);
    EXPECT_NE(tracks[2].path.find("t04.ogg"), std::string::npos);
    EXPECT_EQ(tracks[3].start, 22800u + 75u);
    EXPECT_NE(printed().find("as OGG"), std::string::npos);
}

TEST_F(OggFolder, EmptyFolderFallsBackToTheSilentDisc) {
    qel::string_t suffix;
    auto backend = choose(suffix);
    EXPECT_EQ(suffix, "Fake");
    EXPECT_NE(printed().find("Error locating OGG files"), std::string::npos);
}

TEST_F(OggFolder, DecodingMatchesOggdec) {
    make_ogg("Track02.ogg", 3, 440);
    ASSERT_TRUE(shell("oggdec -Q -R -b 16 -e 0 -s 1 -o " + quoted(dir / "ref.raw") + " " +
                      quoted(music / "Track02.ogg")));
    const std::string reference = read(dir / "ref.raw");
    ASSERT_EQ(reference.size(), 225u * 2352u);
    qel::string_t suffix;
    auto backend = choose(suffix);
    const auto tracks = *backend->tracks();
    std::vector<int16_t> samples(1176);
    // In order, then with seeks backwards and forwards.
    for (uint32_t s : {0u, 1u, 2u, 100u, 101u, 50u, 224u}) {
        ASSERT_TRUE(backend->read_sector(samples.data(), tracks[1], s)) << s;
        EXPECT_EQ(std::memcmp(samples.data(), reference.data() + size_t(s) * 2352, 2352), 0) << "sector " << s;
    }
}

// A damaged page in the middle of the stream: the sectors it spoils are
// reported and come back as failures holding silence, never as success with
// the previous sector's samples.
TEST_F(OggFolder, DecodingErrorIsReportedAndSilent) {
    make_ogg("Track02.ogg", 10, 440);
    std::string bytes = read(music / "Track02.ogg");
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GT(pages.size(), 6u);
    // Spoil the body of a page halfway through (its checksum no longer holds).
    const size_t page = pages[pages.size() / 2];
    for (size_t i = page + 60; i < page + 200 && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    write(music / "Track02.ogg", bytes);

    qel::string_t suffix;
    auto backend = choose(suffix);
    const auto tracks = *backend->tracks();
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<int16_t> samples(1176);
    int failures = 0, successes = 0;
    for (uint32_t s = 0; s < 750; ++s) {
        std::fill(samples.begin(), samples.end(), int16_t(0x1234));
        if (backend->read_sector(samples.data(), tracks[1], s)) {
            ++successes;
        } else {
            ++failures;
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; })) << s;
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 600);
    EXPECT_NE(printed().find("decoding sector"), std::string::npos) << printed();
}

TEST_F(OggFolder, GeneratorNameShowsTrackAndTime) {
    make_ogg("Track02.ogg", 10, 440);
    make_ogg("Track03.ogg", 10, 660);
    mounts.mount_host("D:\\", drive, "", 0);
    audio_mixer_t mixer{clock};
    cdda_generator_t cd{mixer, &mounts};
    EXPECT_EQ(cd.name, "CDDA/D:\\~OGGMUSIC");
    cd.play(22500, 750);
    std::vector<float> out(2 * 64, 0.0f);
    mixer.mix_generator(cd, out.data(), 64, clock.ticks, 100, 1.0f); // applies the play
    ASSERT_TRUE(eventually([&] { return cd.source().queued_sectors() == 75; }));
    mixer.mix_generator(cd, out.data(), 64, clock.ticks, 100, 1.0f);
    EXPECT_EQ(cd.name, "CDDA/D:\\~OGGMUSIC - 02 0:00, abs 5:02");
    EXPECT_GT(audio_test::peak(out), 0.1f); // the tone is heard
}

} // namespace
