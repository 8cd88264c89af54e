// Opening dropped paths as sources: which host files count as images, the
// pairing of BIN and MDF data files with their descriptors, one-file sources,
// refused paths and their messages, several images in one source, the CD
// audio of a disc image, images found in a folder, and cancellation. Every
// image is made here with Debian's tools (genisoimage, mkfs.fat and mtools,
// sox, zip).
#include "frontend/install/sources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "filesystem/image_tools.h"
#include "filesystem/temp_folder.h"
#include "host/headless_host.h"
#include "qel/exception.h"

namespace {

class InstallSources : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        write(dir / "tree" / "GAME.EXE", "MZ game");
        ASSERT_TRUE(
            run_command("genisoimage -quiet -o " + quoted(dir / "data.iso") + " " + quoted(dir / "tree")));
        data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    }

    // Opens the paths as the identification does, reporting.
    extended_fscollection_t* open(std::vector<fs::path> paths, bool report = true) {
        return open_sources(operation, sources, std::move(paths), report);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> all;
        while (operation.message_count() != 0)
            all.push_back(operation.pop_message());
        return all;
    }
    // The host names of the source's mounts, in table order.
    static std::vector<std::string> mounted(extended_fscollection_t& source) {
        std::vector<std::string> names;
        std::lock_guard guard(source.lock);
        for (const mount_entry_t& entry : source.mounts)
            if (!(entry.flags & mount_synthetic)) {
                EXPECT_EQ(entry.mount_point, "Z:\\");
                EXPECT_TRUE(entry.flags & mount_read_only);
                names.push_back(source.mount_name(entry.filesystem->id));
            }
        return names;
    }
    // A data-track sheet over data.iso copied to `bin`.
    void data_sheet(const fs::path& cue, const fs::path& bin) {
        fs::copy_file(dir / "data.iso", bin, fs::copy_options::overwrite_existing);
        write(cue,
              "FILE \"" + bin.filename().string() + "\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    }
    // A 1.44 MB FAT floppy image holding one file.
    void floppy(const fs::path& image, const std::string& name, const std::string& text) {
        write(dir / "floppy.tmp", text);
        fs::create_directories(image.parent_path());
        ASSERT_TRUE(run_command("mkfs.fat -C " + quoted(image) + " 1440"));
        ASSERT_TRUE(
            run_command("mcopy -i " + quoted(image) + " " + quoted(dir / "floppy.tmp") + " ::" + name));
    }
    // A program with a ZIP archive behind it, its offsets adjusted by zip -A
    // as self-extracting archives have them.
    void self_extracting(const fs::path& exe) {
        write(dir / "payload.txt", "inside the archive");
        write(dir / "stub.bin", "MZ self-extracting stub");
        ASSERT_TRUE(run_command("cd " + quoted(dir) +
                                " && rm -f archive.zip && zip -q archive.zip payload.txt && "
                                "cat stub.bin archive.zip > " +
                                quoted(exe) + " && zip -q -A " + quoted(exe)));
    }
    // A sheet of the data track and audio tracks of the given seconds.
    void audio_disc(const fs::path& cue, const std::vector<int>& seconds) {
        const std::string stem = cue.stem().string();
        std::string sheet = "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
        for (size_t i = 0; i < seconds.size(); ++i) {
            const std::string raw = stem + "_" + std::to_string(i + 2) + ".raw";
            ASSERT_TRUE(run_command("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + quoted(dir / raw) +
                                    " synth " + std::to_string(seconds[i]) + " sine 440"));
            sheet +=
                "FILE \"" + raw + "\" BINARY\nTRACK " + std::to_string(i + 2) + " AUDIO\nINDEX 01 00:00:00\n";
        }
        write(cue, sheet);
    }

    async_operation_t operation{nullptr, nullptr};
    source_list_t sources;
    uint32_t data_sectors = 0;
};

std::string cue_bin_hint(const fs::path& path) {
    return path.string() +
           " is not a recognized image file or directory.\n\nIf you are trying to use CUE/BIN "
           "images, please only drop the CUE file here.";
}

std::string not_recognized(const fs::path& path) {
    return path.string() + " is not a recognized image file or directory";
}

TEST_F(InstallSources, ImageFileExtensions) {
    write(dir / "plain.exe", std::string(1000, 'M'));
    self_extracting(dir / "SETUP.EXE");
    const struct {
        fs::path path;
        bool image;
    } cases[] = {
        {dir / "DISK1.IMA", true},    {dir / "disk1.ima", true}, {dir / "Disk.Img", true},
        {dir / "a.vfd", true},        {dir / "GAME.CUE", true},  {dir / "game.ins", true},
        {dir / "game.mds", true},     {dir / "game.ccd", true},  {dir / "cd.iso", true},
        {dir / "files.zip", true},    {dir / "res.ifs", true},   {dir / ".iso", false},
        {dir / "GAME.BIN", false},    {dir / "game.mdf", false}, {dir / "readme.txt", false},
        {dir / "noext", false},       {dir / "SETUP.EXE", true}, {dir / "plain.exe", false},
        {dir / "missing.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_image_file(c.path), c.image) << c.path;
        // By the name alone, executables never count.
        EXPECT_EQ(has_image_extension(c.path), c.image && c.path.extension() != ".EXE") << c.path;
    }
}

TEST_F(InstallSources, BinWithItsCueOpensTheCueOnly) {
    data_sheet(dir / "GAME.CUE", dir / "GAME.BIN");
    extended_fscollection_t* source = open({dir / "GAME.BIN", dir / "GAME.CUE"});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(mounted(*source), std::vector<std::string>{(dir / "GAME.CUE").string()});
    EXPECT_TRUE(source->exists("Z:\\GAME.EXE"));
    EXPECT_EQ(source->current_directory(), "Z:\\");
    EXPECT_EQ(sources.size(), 1u);
}

TEST_F(InstallSources, SheetNamingTheBinClaimsIt) {
    // The sheet's text names the data file, whatever the sheet is called.
    data_sheet(dir / "game.cue", dir / "Track01.Bin");
    extended_fscollection_t* source = open({dir / "Track01.Bin", dir / "game.cue"});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(mounted(*source), std::vector<std::string>{(dir / "game.cue").string()});
}

TEST_F(InstallSources, LoneBinFindsItsCueBeside) {
    data_sheet(dir / "GAME.CUE", dir / "GAME.BIN");
    extended_fscollection_t* source = open({dir / "GAME.BIN"});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(mounted(*source), std::vector<std::string>{(dir / "GAME.CUE").string()});

    // Without it, the hint to drop the sheet.
    fs::remove(dir / "GAME.CUE");
    EXPECT_EQ(open({dir / "GAME.BIN"}), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{cue_bin_hint(dir / "GAME.BIN")});
    EXPECT_EQ(sources.size(), 1u);
}

TEST_F(InstallSources, MdfWithMdsOpensTheMdsOnly) {
    // The descriptor's parse fails (it is no real MDS file): the one message
    // is its own, so the data file was never tried alone.
    write(dir / "GAME.MDF", std::string(4096, '\0'));
    write(dir / "GAME.MDS", "MEDIA DESCRIPTOR\x02" + std::string(200, '\0') + "other.mdf");
    EXPECT_EQ(open({dir / "GAME.MDF", dir / "GAME.MDS"}), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"Not an MDS file or missing header"});
    // An MDS file's contents are never searched for a data file's name.
    write(dir / "other.mdf", "x");
    EXPECT_EQ(open({dir / "other.mdf", dir / "GAME.MDS"}), nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{not_recognized(dir / "other.mdf"),
                                                    "Not an MDS file or missing header"}));
}

TEST_F(InstallSources, ExecutablesArchivesAndOneFileSources) {
    self_extracting(dir / "SETUP.EXE");
    extended_fscollection_t* archive = open({dir / "SETUP.EXE"});
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->exists("Z:\\PAYLOAD.TXT"));
    EXPECT_FALSE(archive->exists("Z:\\SETUP.EXE"));

    write(dir / "PATCH.EXE", "MZ" + pattern_text(1 << 20, 5));
    extended_fscollection_t* one_file = open({dir / "PATCH.EXE"});
    ASSERT_NE(one_file, nullptr);
    EXPECT_TRUE(one_file->exists("Z:\\PATCH.EXE"));
    EXPECT_EQ(one_file->load_file("Z:\\PATCH.EXE", 1 << 21).size(), (1u << 20) + 2);

    // 80 MB is more than any game's own program: not recognised (sparse, so
    // the test writes nothing).
    { std::ofstream(dir / "HUGE.EXE"); }
    ASSERT_EQ(::truncate((dir / "HUGE.EXE").c_str(), 80 << 20), 0);
    EXPECT_EQ(open({dir / "HUGE.EXE"}), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{not_recognized(dir / "HUGE.EXE")});
    EXPECT_EQ(sources.size(), 2u);
}

TEST_F(InstallSources, RefusedPathsReportedOrSkipped) {
    write(dir / "README.TXT", "not a game");
    EXPECT_EQ(open({dir / "README.TXT"}), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{not_recognized(dir / "README.TXT")});
    // An image whose parser fails: the parser's message.
    write(dir / "BROKEN.CUE", "FILE \"nothing.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    EXPECT_EQ(open({dir / "BROKEN.CUE"}), nullptr);
    ASSERT_EQ(messages().size(), 1u);
    // Without reporting the same paths are skipped silently; the others open.
    extended_fscollection_t* source = open({dir / "README.TXT", dir / "data.iso", dir / "BROKEN.CUE"}, false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(operation.message_count(), 0u);
    EXPECT_EQ(mounted(*source), std::vector<std::string>{(dir / "data.iso").string()});
    EXPECT_EQ(operation.state.load(), 2); // from the reported failures above
}

TEST_F(InstallSources, TwoFloppiesInOneSource) {
    floppy(dir / "DISK1.IMA", "INSTALL.EXE", "disk one");
    floppy(dir / "DISK2.IMA", "DATA.DAT", "disk two");
    extended_fscollection_t* source = open({dir / "DISK1.IMA", dir / "DISK2.IMA"});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(mounted(*source),
              (std::vector<std::string>{(dir / "DISK1.IMA").string(), (dir / "DISK2.IMA").string()}));
    EXPECT_TRUE(source->exists("Z:\\INSTALL.EXE"));
    EXPECT_TRUE(source->exists("Z:\\DATA.DAT"));
    EXPECT_TRUE(source->cdda_sources.empty());
    // The detail line shows the path opened last.
    EXPECT_EQ(operation.display().detail, (dir / "DISK2.IMA").string());
}

TEST_F(InstallSources, DiscImagesWithAudioBecomeCdAudioSources) {
    audio_disc(dir / "music.cue", {3, 5});
    extended_fscollection_t* source = open({dir / "data.iso", dir / "music.cue"});
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->cdda_sources.size(), 1u); // the ISO has one data track only
    const cdda_source_t& disc = source->cdda_sources[0];
    uint16_t music_id = 0;
    {
        std::lock_guard guard(source->lock);
        music_id = source->mounts[1].filesystem->id;
    }
    EXPECT_EQ(disc.filesystem_id, music_id);
    // Starts 0, D, D + 225, D + 600; each length after the first track is
    // (next start - start - 113) / 75 seconds.
    EXPECT_EQ(disc.track_lengths, (std::vector<uint16_t>{112 / 75, 262 / 75}));
    const std::vector<uint32_t> starts = {0, data_sectors, data_sectors + 225, data_sectors + 600};
    std::vector<uint32_t> backend_starts;
    for (const cdda_track_t& track : *disc.backend->tracks())
        backend_starts.push_back(track.start);
    EXPECT_EQ(backend_starts, starts);
}

TEST_F(InstallSources, CdAudioBackendOnlyForDiscsWithAudio) {
    audio_disc(dir / "music.cue", {2});
    write(dir / "payload.txt", "x");
    ASSERT_TRUE(run_command("cd " + quoted(dir) + " && zip -q files.zip payload.txt"));
    extended_fscollection_t table;
    const uint16_t music = table.mount_host("D:\\", dir / "music.cue", "", mount_read_only);
    const uint16_t iso = table.mount_host("E:\\", dir / "data.iso", "", mount_read_only);
    const uint16_t zip = table.mount_host("F:\\", dir / "files.zip", "", mount_read_only);
    const uint16_t folder = table.mount_host("G:\\", dir / "tree", "", mount_read_only);
    std::unique_ptr<cdda_backend_t> backend = table.create_cdda_backend(music, nullptr);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->tracks()->size(), 3u);
    EXPECT_EQ(table.create_cdda_backend(iso, nullptr), nullptr);
    EXPECT_EQ(table.create_cdda_backend(zip, nullptr), nullptr);
    EXPECT_EQ(table.create_cdda_backend(folder, nullptr), nullptr);
    EXPECT_EQ(table.create_cdda_backend(0xFFFE, nullptr), nullptr);
    // Reading its audio goes through the sound side's own reader.
    std::vector<int16_t> samples(cdda_samples_per_sector);
    const cdda_track_t track = (*backend->tracks())[1];
    EXPECT_TRUE(backend->read_sector(samples.data(), track, 0)); // sectors count from the track's start
}

// A host drive's audio: a track list of the given start sectors.
class drive_backend_t final : public cdda_backend_t {
public:
    explicit drive_backend_t(std::vector<uint32_t> starts)
        : cdda_backend_t(nullptr), starts(std::move(starts)) {}
    bool read_sector(int16_t*, const cdda_track_t&, uint32_t) override { return false; }

protected:
    void build_track_list(cdda_track_list_t& list) override {
        for (uint32_t start : starts)
            list.push_back({start, 0, 2352, {}});
    }

private:
    std::vector<uint32_t> starts;
};

// A host whose CD drives are the folders it is told about.
class drive_host_t final : public headless_host_t {
public:
    bool is_cd_drive(const qel::string_t& path) override { return path == drive; }
    cdda_backend_t* open_cd_drive(system_t* machine, const qel::string_t& root) override {
        EXPECT_EQ(machine, nullptr);
        EXPECT_EQ(root, drive);
        if (fails) throw qel::string_exception_t("Cannot read the drive");
        return new drive_backend_t(starts);
    }
    std::string drive;
    std::vector<uint32_t> starts;
    bool fails = false;
};

TEST_F(InstallSources, HostCdDriveBehindAFolder) {
    drive_host_t host;
    host.drive = (dir / "tree").string();
    extended_fscollection_t table(&host);
    const uint16_t folder = table.mount_host("D:\\", dir / "tree", "", mount_read_only);
    const uint16_t other = table.mount_host("E:\\", dir, "", mount_read_only);
    const struct {
        const char* name;
        std::vector<uint32_t> starts;
        bool fails;
        int records; // -1: no source
    } cases[] = {
        {"a data track and two audio tracks", {0, 1000, 5000, 9000}, false, 4},
        {"a data-only disc", {0, 1000}, false, -1},
        {"the end record alone", {1000}, false, -1},
        {"an empty list stays with its source", {}, false, 0},
        {"a drive that cannot be read", {0, 1000, 5000}, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.starts = c.starts;
        host.fails = c.fails;
        std::unique_ptr<cdda_backend_t> backend = table.create_cdda_backend(folder, &host);
        if (c.records < 0) {
            EXPECT_EQ(backend, nullptr);
        } else {
            ASSERT_NE(backend, nullptr);
            EXPECT_EQ(backend->tracks()->size(), size_t(c.records));
        }
    }
    // A folder the host does not call a drive, and no host at all.
    host.starts = {0, 1000, 5000};
    EXPECT_EQ(table.create_cdda_backend(other, &host), nullptr);
    EXPECT_EQ(table.create_cdda_backend(folder, nullptr), nullptr);
}

TEST_F(InstallSources, FolderImagesOpenAsOneFurtherSource) {
    const fs::path games = folder("games");
    floppy(games / "DISK1.IMG", "A.TXT", "a");
    floppy(games / "DISK2.IMG", "B.TXT", "b");
    write(games / "NOTES.TXT", "not an image");
    floppy(games / "SUB" / "DISK3.IMG", "C.TXT", "c"); // not directly in the folder
    extended_fscollection_t* folder_source = open({dir});
    ASSERT_NE(folder_source, nullptr);
    extended_fscollection_t* images = open_folder_images(operation, sources, *folder_source, "Z:\\games");
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(mounted(*images),
              (std::vector<std::string>{(games / "DISK1.IMG").string(), (games / "DISK2.IMG").string()}));
    EXPECT_EQ(sources.size(), 2u);
    // A folder without images, and one inside an image, give nothing.
    EXPECT_EQ(open_folder_images(operation, sources, *folder_source, "Z:\\tree"), nullptr);
    EXPECT_EQ(open_folder_images(operation, sources, *images, "Z:\\"), nullptr);
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(operation.message_count(), 0u);
}

TEST_F(InstallSources, CancelledAfterThePathBeingMounted) {
    operation.cancel_requested.store(true);
    try {
        open({dir / "data.iso", dir / "tree"});
        ADD_FAILURE() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Operation cancelled.");
    }
    EXPECT_EQ(operation.display().detail, (dir / "data.iso").string());
    EXPECT_TRUE(sources.empty());
}

} // namespace
