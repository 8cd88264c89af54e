// Dropping sound data on the game manager: SoundFonts copied under their own
// names, MT-32 ROM images recognised by size and CRC (whole, or put together
// from two chip dumps) and stored under their fixed names, and a failed
// import that takes nothing stored before with it. The tests never use real
// ROMs: the manager is given a table of the CRCs (zlib) of images the test
// makes.
#include "tests/frontend/manager_flows.h"

#include "frontend/manager/sound_roms.h"

namespace {

using namespace manager_test;

// Tests importing dropped sound data. The fixture makes pseudo-random control and PCM images with
// seeded_bytes, their interleaved and halved parts, an image of a size that is never read, and two
// sound fonts, and writes them all under drops. The manager is given tables of their zlib CRCs
// right after make_manager, before any import. An import first shows a progress page; settle is
// called before its outcome is read. The last test calls the matching functions directly.
class ManagerImport : public manager_flow_rig_t {
protected:
    void SetUp() override {
        manager_flow_rig_t::SetUp();
        if (HasFatalFailure()) return;
        control = seeded_bytes(21, 65536);
        pcm = seeded_bytes(22, 524288);
        std::vector<uint8_t> even, odd;
        // Byte 0 goes to even and byte 1 to odd, alternately, so each dump of the 65536-byte image
        // holds 32768 bytes.
        for (size_t i = 0; i < control.size(); ++i)
            (i % 2 == 0 ? even : odd).push_back(control[i]);
        const std::vector<uint8_t> first(pcm.begin(), pcm.begin() + 262144);
        const std::vector<uint8_t> second(pcm.begin() + 262144, pcm.end());
        // Records are filled as size, whole CRC, even and odd CRCs, then first-half and
        // second-half CRCs, with zeros where the test offers no such split.
        control_table[0] = {65536, zlib_crc(control), zlib_crc(even), zlib_crc(odd), 0, 0};
        // A whole image of 96 KiB: it would match, were it ever read.
        odd_sized = seeded_bytes(23, 98304);
        control_table[1] = {98304, zlib_crc(odd_sized), 0, 0, 0, 0};
        pcm_table[0] = {524288, zlib_crc(pcm), 0, 0, zlib_crc(first), zlib_crc(second)};
        const fs::path drops = folder / "drops";
        write_bytes(drops / "CONTROL.ROM", control);
        write_bytes(drops / "PCM.ROM", pcm);
        write_bytes(drops / "CTRL_EVEN.BIN", even);
        write_bytes(drops / "CTRL_ODD.BIN", odd);
        write_bytes(drops / "PCM_A.BIN", first);
        write_bytes(drops / "PCM_B.BIN", second);
        write_bytes(drops / "ODD.BIN", odd_sized);
        write_bytes(drops / "FONTS" / "PIANO.SF2", seeded_bytes(24, 4000));
        write_bytes(drops / "MORE" / "strings.sf2", seeded_bytes(25, 5000));
        sounds = folder / "user" / "sounddata";
    }
    void make_importer() {
        make_manager();
        manager->control_rom_table = control_table;
        manager->pcm_rom_table = pcm_table;
    }
    fs::path drop_path(const std::string& name) const { return folder / "drops" / name; }

    std::vector<uint8_t> control, pcm, odd_sized;
    // Entries after the filled ones stay zeroed, like the trailing record of the SoundRoms table.
    rom_record_t control_table[3] = {};
    rom_record_t pcm_table[2] = {};
    fs::path sounds;
};

TEST_F(ManagerImport, DroppedSoundData) {
    struct import_case_t {
        std::string name;
        std::vector<std::string> dropped;
        std::string report; // the first line of the box; empty: nothing imported
        std::vector<std::string> stored;
    };
    // An empty report means import_sound_files must refuse the drop and store nothing.
    const std::vector<import_case_t> cases = {
        {"a SoundFont in capitals",
         {"FONTS/PIANO.SF2"},
         "Successfully imported 1 sound font.",
         {"PIANO.SF2"}},
        {"two SoundFonts from two folders",
         {"FONTS/PIANO.SF2", "MORE/strings.sf2"},
         "Successfully imported 2 sound fonts.",
         {"PIANO.SF2", "strings.sf2"}},
        {"whole control and PCM images",
         {"CONTROL.ROM", "PCM.ROM"},
         "Successfully imported 2 sound ROMs.",
         {"mt32_control.rom", "mt32_pcm.rom"}},
        {"the even and odd halves",
         {"CTRL_EVEN.BIN", "CTRL_ODD.BIN"},
         "Successfully imported 1 sound ROM.",
         {"mt32_control.rom"}},
        {"the PCM halves in order",
         {"PCM_A.BIN", "PCM_B.BIN"},
         "Successfully imported 1 sound ROM.",
         {"mt32_pcm.rom"}},
        {"the PCM halves the other way",
         {"PCM_B.BIN", "PCM_A.BIN"},
         "Successfully imported 1 sound ROM.",
         {"mt32_pcm.rom"}},
        {"a SoundFont with a ROM",
         {"FONTS/PIANO.SF2", "CONTROL.ROM"},
         "Successfully imported 2 sound ROMs.",
         {"PIANO.SF2", "mt32_control.rom"}},
        {"one half alone", {"CTRL_ODD.BIN"}, "", {}},
        {"a 96 KiB file", {"ODD.BIN"}, "", {}},
    };
    for (const import_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each case starts with no sound folder and a fresh importer, so the stored files and the
        // counts come from that case alone.
        fs::remove_all(sounds, ignored);
        make_importer();
        std::vector<fs::path> paths;
        for (const std::string& name : c.dropped)
            paths.push_back(drop_path(name));
        const bool started = manager->import_sound_files(paths);
        EXPECT_EQ(started, !c.report.empty());
        if (!started) {
            EXPECT_FALSE(exists(sounds / "mt32_control.rom"));
            manager.reset();
            continue;
        }
        EXPECT_EQ(manager->page, 15);
        EXPECT_EQ(std::string(manager->result_detail.text.c_str()), "Copying sound data");
        settle();
        ASSERT_EQ(box_title(), "OPERATION SUCCESSFUL");
        // Only the box's first line is compared, and it must be followed by a blank line.
        EXPECT_EQ(box_text().substr(0, c.report.size() + 2), c.report + "\n\n");
        EXPECT_EQ(manager->page, 6);
        for (const std::string& name : c.stored)
            EXPECT_TRUE(exists(sounds / name)) << name;
        // The folder must hold exactly the expected files and no subfolder, which shows the
        // temporary work folder was removed.
        size_t files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(sounds)) {
            EXPECT_TRUE(entry.is_regular_file()) << entry.path() << " (the work folder is gone)";
            ++files;
        }
        EXPECT_EQ(files, c.stored.size());
        // Assembled images must equal the originals byte for byte, whether they were dropped whole
        // or in parts.
        if (exists(sounds / "mt32_control.rom"))
            EXPECT_EQ(read_file_bytes(sounds / "mt32_control.rom"), control);
        if (exists(sounds / "mt32_pcm.rom")) EXPECT_EQ(read_file_bytes(sounds / "mt32_pcm.rom"), pcm);
        host->close_all_overlays();
        manager.reset();
    }
}

TEST_F(ManagerImport, NothingOfSoundGoesToTheGames) {
    make_importer();
    manager->show_page(6, true);
    manager->files_dropped({drop_path("CTRL_ODD.BIN")});
    EXPECT_EQ(manager->page, 8) << "identified as games instead";
    // Lets the work started by the drop finish before the fixture is torn down.
    settle();
}

TEST_F(ManagerImport, FailedCopyKeepsEarlierFiles) {
    const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
    write_bytes(sounds / "OLD.SF2", earlier);
    write_bytes(sounds / "PIANO.SF2", earlier);
    write_bytes(sounds / "mt32_pcm.rom", earlier);
    make_importer();
    // The second file cannot be created.
    manager->import_output = [](const fs::path& path) -> std::unique_ptr<qel::file_interface_t> {
        if (path.filename() == "strings.sf2") return nullptr;
        return create_host_file(path);
    };
    ASSERT_TRUE(manager->import_sound_files({drop_path("FONTS/PIANO.SF2"), drop_path("MORE/strings.sf2")}));
    settle();
    ASSERT_EQ(manager->page, 16);
    EXPECT_EQ(text().rfind("Error creating file ", 0), 0u) << text();
    manager->command(frontend_t::cmd_ok);
    EXPECT_EQ(manager->page, 6);
    // Files present before the import keep their old bytes, including a same-named PIANO.SF2 and
    // an unrelated ROM, and the ~import work folder is gone.
    EXPECT_EQ(read_file_bytes(sounds / "OLD.SF2"), earlier);
    EXPECT_EQ(read_file_bytes(sounds / "PIANO.SF2"), earlier) << "not replaced by a failed import";
    EXPECT_EQ(read_file_bytes(sounds / "mt32_pcm.rom"), earlier);
    EXPECT_FALSE(exists(sounds / "strings.sf2"));
    EXPECT_FALSE(exists(sounds / "~import"));
}

TEST(SoundRoms, MatchingWholeImagesAndSplits) {
    const std::vector<uint8_t> image = seeded_bytes(31, 64);
    std::vector<uint8_t> even, odd;
    for (size_t i = 0; i < image.size(); ++i)
        (i % 2 == 0 ? even : odd).push_back(image[i]);
    const std::vector<uint8_t> first(image.begin(), image.begin() + 32),
        second(image.begin() + 32, image.end());
    // One record covers every split of the 64-byte image, and a zeroed record follows it.
    const rom_record_t table[] = {
        {64, zlib_crc(image), zlib_crc(even), zlib_crc(odd), zlib_crc(first), zlib_crc(second)}, {}};
    struct match_case_t {
        const char* name;
        std::vector<const std::vector<uint8_t>*> parts;
        std::vector<int> results;
    };
    const std::vector<uint8_t> other = seeded_bytes(32, 32);
    const match_case_t cases[] = {
        {"whole", {&image}, {rom_whole}},
        {"odd then even", {&odd, &even}, {rom_part, rom_whole}},
        {"second then first half", {&second, &first}, {rom_part, rom_whole}},
        {"an unknown half", {&other}, {rom_none}},
        {"one half twice", {&even, &even}, {rom_part, rom_part}},
    };
    for (const match_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> assembled;
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(match_rom_image(assembled, *c.parts[i], zlib_crc(*c.parts[i]), table), c.results[i]);
        // Parts given in reverse order are still put together in the image's own order.
        if (c.results.back() == rom_whole) EXPECT_EQ(assembled, image);
    }
    // Sizes worth reading: powers of two from 32 KiB to 1 MiB.
    for (uint64_t size : {32768ull, 65536ull, 1048576ull})
        EXPECT_TRUE(rom_sized(size)) << size;
    // Rejected: zero, 16 KiB below the range, 96 KiB (not a power of two), 2 MiB above it, and one
    // byte over 32 KiB.
    for (uint64_t size : {0ull, 16384ull, 98304ull, 2097152ull, 32769ull})
        EXPECT_FALSE(rom_sized(size)) << size;
}

} // namespace
