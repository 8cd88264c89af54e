// The source file index: walk order and folder ranges, SZDD-compressed files
// (made by Debian's mscompress), CD-audio pseudo-files of disc images, the
// lookups, the top folder of a match, CRCs checked against zlib, and the
// names of reconstruction data.
#include "frontend/install/source_index.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "filesystem/image_tools.h"
#include "filesystem/temp_folder.h"
#include "frontend/install/sources.h"
#include "outside_references.h"
#include "qel/exception.h"

namespace {

class SourceIndex : public TempFolder {
protected:
    // The index of a source made of the given paths.
    source_index_t& index_of(std::vector<fs::path> paths) {
        extended_fscollection_t* source = open_sources(operation, sources, std::move(paths), true);
        EXPECT_NE(source, nullptr);
        EXPECT_EQ(operation.message_count(), 0u) << operation.pop_message();
        index.build(*source, operation);
        return index;
    }
    // The file of that guest path.
    source_file_t& file(const char* guest) {
        const auto found = index.path_map.find(guest);
        EXPECT_NE(found, index.path_map.end()) << guest;
        return index.files[found->second];
    }
    static std::vector<std::string> paths_of(const std::vector<source_file_t*>& files) {
        std::vector<std::string> paths;
        for (const source_file_t* f : files)
            paths.push_back(f->path);
        return paths;
    }
    // The id of the source's n-th mount.
    uint16_t mount_id(size_t n) {
        std::lock_guard guard(sources.back()->lock);
        return sources.back()->mounts[n].filesystem->id;
    }
    std::string at(uint16_t id, const std::string& guest) { return "<" + std::to_string(id) + ">" + guest; }

    async_operation_t operation{nullptr, nullptr};
    source_list_t sources;
    source_index_t index;
};

uint32_t zlib_crc(const std::string& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

TEST_F(SourceIndex, SubfoldersBeforeTheFolderOwnFiles) {
    write(dir / "game" / "A.DAT", "a");
    write(dir / "game" / "SUB" / "B.DAT", "bb");
    index_of({dir / "game"});
    const uint16_t id = mount_id(0);
    ASSERT_EQ(index.files.size(), 2u);
    EXPECT_EQ(index.files[0].path, at(id, "Z:\\SUB\\B.DAT"));
    EXPECT_EQ(index.files[0].number, 0u);
    EXPECT_EQ(index.files[0].folder, 1u);
    EXPECT_EQ(index.files[0].size, 2u);
    EXPECT_EQ(index.files[1].path, at(id, "Z:\\A.DAT"));
    EXPECT_EQ(index.files[1].number, 1u);
    EXPECT_EQ(index.files[1].folder, 0u);
    ASSERT_EQ(index.folders.size(), 2u);
    EXPECT_EQ(index.folders[0].path, "Z:\\");
    EXPECT_EQ((std::pair{index.folders[0].first, index.folders[0].end}), (std::pair{0u, 2u}));
    EXPECT_EQ(index.folders[1].path, "Z:\\SUB");
    EXPECT_EQ((std::pair{index.folders[1].first, index.folders[1].end}), (std::pair{0u, 1u}));
    EXPECT_EQ(index.folder_map.at("z:\\sub"), 1u); // any letter case
    EXPECT_EQ(index.path_map.at("z:\\a.dat"), 1u);

    // Lookups by name, within a subtree or the whole source.
    EXPECT_EQ(paths_of(index.files_by_name("b.dat", nullptr)),
              std::vector<std::string>{at(id, "Z:\\SUB\\B.DAT")});
    EXPECT_TRUE(index.has_file_named("B.DAT", &index.folders[0]));
    EXPECT_FALSE(index.has_file_named("A.DAT", &index.folders[1]));
    EXPECT_EQ(paths_of(index.files_by_size_crc(1, zlib_crc("a"), nullptr)),
              std::vector<std::string>{at(id, "Z:\\A.DAT")});
    EXPECT_TRUE(index.has_file_with_size_crc(2, zlib_crc("bb"), &index.folders[1]));
    EXPECT_FALSE(index.has_file_with_size_crc(1, zlib_crc("a"), &index.folders[1]));
    EXPECT_FALSE(index.has_file_with_size_crc(1, zlib_crc("b"), nullptr));
}

TEST_F(SourceIndex, SameNamesInOrderAndFolderFlags) {
    write(dir / "cd" / "SETUP" / "README.TXT", "one");
    write(dir / "cd" / "README.TXT", "two");
    write(dir / "cd" / "INSTALL" / "DISK1.IMA", "not really");
    write(dir / "cd" / "INSTALL" / "X" / "README.TXT", "three");
    write(dir / "cd" / "INSTALL" / "X" / "SETUP.EXE", "MZ"); // told only by its contents: not counted
    index_of({dir / "cd"});
    const std::vector<source_file_t*> all = index.files_by_name("ReadMe.txt", nullptr);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_LT(all[0]->number, all[1]->number);
    EXPECT_LT(all[1]->number, all[2]->number);
    const source_folder_t& install = index.folders[index.folder_map.at("Z:\\INSTALL")];
    EXPECT_TRUE(install.has_images);
    EXPECT_FALSE(index.folders[index.folder_map.at("Z:\\INSTALL\\X")].has_images);
    EXPECT_FALSE(index.folders[0].has_images);
    EXPECT_EQ(index.files_by_name("README.TXT", &install).size(), 1u);
}

TEST_F(SourceIndex, WalkStopsTenLevelsDown) {
    fs::path deep = dir / "top";
    for (int level = 1; level <= 12; ++level) {
        deep /= "L" + std::to_string(level);
        write(deep / "F.DAT", std::to_string(level));
    }
    index_of({dir / "top"});
    // Folders L1 to L10 are walked; L11 is listed in L10 but not entered.
    EXPECT_EQ(index.folders.size(), 11u);
    EXPECT_EQ(index.files.size(), 10u);
}

TEST_F(SourceIndex, SzddFilesUnderTheirExpandedNames) {
    if (std::system("command -v mscompress >/dev/null && command -v msexpand >/dev/null") != 0)
        BRANOX_MISSING_REFERENCE("mscompress and msexpand (Debian package mscompress)");
    const std::string content = "MZ" + pattern_text(3000, 9) + std::string(2000, 'A');
    write(dir / "disk" / "INSTALL.EXE", content);
    ASSERT_TRUE(run_command("mscompress " + quoted(dir / "disk" / "INSTALL.EXE")));
    // mscompress appends "_" and leaves the dropped letter 0: the compressed
    // file as installation disks hold it is INSTALL.EX_ with 'E' there.
    std::vector<uint8_t> packed = read_bytes(dir / "disk" / "INSTALL.EXE_");
    packed[9] = 'E';
    fs::remove(dir / "disk" / "INSTALL.EXE");
    fs::remove(dir / "disk" / "INSTALL.EXE_");
    write_bytes(dir / "disk" / "INSTALL.EX_", packed);
    write(dir / "disk" / "DATA.EX_", "plain bytes, not compressed");
    // As mscompress leaves it, without the dropped letter: no letter to put
    // back, so the name keeps its "_".
    packed[9] = 0;
    write_bytes(dir / "disk" / "README.TX_", packed);
    packed[9] = 'E';
    // msexpand, the independent decoder, agrees on the content.
    ASSERT_TRUE(run_command("msexpand < " + quoted(dir / "disk" / "INSTALL.EX_") + " > " +
                            quoted(dir / "check.bin")));
    ASSERT_EQ(read(dir / "check.bin"), content);

    index_of({dir / "disk"});
    const uint16_t id = mount_id(0);
    source_file_t& install = file("Z:\\INSTALL.EXE");
    EXPECT_TRUE(install.compressed);
    EXPECT_EQ(install.path, at(id, "Z:\\INSTALL.EXE"));
    EXPECT_EQ(install.size, content.size());
    EXPECT_EQ(index.file_crc(install), zlib_crc(content));
    EXPECT_EQ(paths_of(index.files_by_name("install.exe", nullptr)), std::vector<std::string>{install.path});
    EXPECT_TRUE(index.files_by_name("INSTALL.EX_", nullptr).empty());
    // Filed under its stored size, not its expanded one.
    EXPECT_FALSE(index.has_file_with_size_crc(uint32_t(content.size()), zlib_crc(content), nullptr));
    EXPECT_TRUE(index.has_file_with_size_crc(uint32_t(packed.size()), zlib_crc(content), nullptr));

    source_file_t& readme = file("Z:\\README.TX_");
    EXPECT_TRUE(readme.compressed);
    EXPECT_EQ(readme.path, at(id, "Z:\\README.TX_"));
    EXPECT_EQ(readme.size, content.size());
    EXPECT_EQ(index.file_crc(readme), zlib_crc(content));

    source_file_t& data = file("Z:\\DATA.EX_");
    EXPECT_FALSE(data.compressed);
    EXPECT_EQ(data.size, 27u);
    EXPECT_EQ(index.file_crc(data), zlib_crc("plain bytes, not compressed"));
}

TEST_F(SourceIndex, CrcCoversTheFirstTwoMebibytes) {
    const std::string big = pattern_text(5 << 20, 11);
    write(dir / "big" / "MOVIE.DAT", big);
    write(dir / "big" / "EMPTY.DAT", "");
    index_of({dir / "big"});
    source_file_t& movie = file("Z:\\MOVIE.DAT");
    EXPECT_EQ(movie.size, uint32_t(5 << 20));
    EXPECT_EQ(movie.crc, 0u); // not read before it is asked for
    EXPECT_EQ(index.file_crc(movie), zlib_crc(big.substr(0, 2097152)));
    EXPECT_EQ(movie.crc, zlib_crc(big.substr(0, 2097152)));
    EXPECT_EQ(index.file_crc(file("Z:\\EMPTY.DAT")), 0u);
}

TEST_F(SourceIndex, TopFolderOfAMatch) {
    write(dir / "src" / "GAME" / "DATA" / "X.DAT", "x");
    write(dir / "src" / "DATA" / "X.DAT", "x");
    index_of({dir / "src"});
    source_file_t& nested = file("Z:\\GAME\\DATA\\X.DAT");
    source_file_t& top = file("Z:\\DATA\\X.DAT");
    const struct {
        source_file_t* file;
        const char* name;
        const char* folder; // null: none
    } cases[] = {
        {&nested, "DATA\\X.DAT", "Z:\\GAME"},   {&top, "DATA\\X.DAT", "Z:\\"},
        {&nested, "X.DAT", "Z:\\GAME\\DATA"}, // no folder in the name: the file's own
        {&nested, "GAME\\DATA\\X.DAT", "Z:\\"}, {&nested, "AME\\DATA\\X.DAT", nullptr}, // "Z:\G" is no folder
        {&top, "OTHER\\DATA\\X.DAT", nullptr}, // longer than the path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file->path) + " as " + c.name);
        const source_folder_t* folder = index.folder_of_match(*c.file, c.name);
        if (!c.folder) {
            EXPECT_EQ(folder, nullptr);
        } else {
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(folder->path, c.folder);
        }
    }
}

TEST_F(SourceIndex, CdAudioPseudoFilesOfTwoDiscs) {
    write(dir / "tree" / "GAME.EXE", "MZ");
    write(dir / "tree" / "SUB" / "ANY.TXT", "x");
    ASSERT_TRUE(
        run_command("genisoimage -quiet -o " + quoted(dir / "data.iso") + " " + quoted(dir / "tree")));
    const uint32_t data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    const auto disc = [&](const std::string& name, const std::vector<int>& seconds) {
        std::string sheet = "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
        for (size_t i = 0; i < seconds.size(); ++i) {
            const std::string raw = name + std::to_string(i) + ".raw";
            EXPECT_TRUE(run_command("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + quoted(dir / raw) +
                                    " synth " + std::to_string(seconds[i]) + " sine 300"));
            sheet +=
                "FILE \"" + raw + "\" BINARY\nTRACK " + std::to_string(i + 2) + " AUDIO\nINDEX 01 00:00:00\n";
        }
        write(dir / (name + ".cue"), sheet);
    };
    disc("one", {3, 5});
    disc("two", {4});
    index_of({dir / "one.cue", dir / "two.cue"});
    const uint16_t one = mount_id(0), two = mount_id(1);
    ASSERT_EQ(sources.back()->cdda_sources.size(), 2u);

    const std::vector<source_file_t*> pseudo = index.files_by_name("CDDA.SOU", nullptr);
    ASSERT_EQ(pseudo.size(), 2u);
    EXPECT_EQ(pseudo[0]->path, at(one, "Z:\\CDDA.SOU"));
    EXPECT_EQ(pseudo[1]->path, at(two, "Z:\\CDDA.SOU"));
    // From the first audio track to the end of the disc, 2,352 bytes a sector.
    EXPECT_EQ(pseudo[0]->size, (225u + 375u) * 2352u);
    EXPECT_EQ(pseudo[1]->size, 300u * 2352u);
    for (const source_file_t* f : pseudo) {
        EXPECT_EQ(f->folder, 0u);
        EXPECT_FALSE(f->compressed);
    }
    EXPECT_EQ(index.folders[0].end, uint32_t(index.files.size()));
    // Found from any folder, in any letter case; not filed by size.
    const source_folder_t* sub = &index.folders[index.folder_map.at("Z:\\SUB")];
    EXPECT_EQ(index.files_by_name("cdda.sou", sub).size(), 2u);
    EXPECT_EQ(index.size_map.count(pseudo[0]->size), 0u);
    // (next start - start - 113) / 75 per track after the first.
    EXPECT_EQ(index.track_lengths(*pseudo[0]), (std::vector<uint16_t>{112 / 75, 262 / 75}));
    EXPECT_EQ(index.track_lengths(*pseudo[1]), (std::vector<uint16_t>{187 / 75}));
    (void)data_sectors;
}

TEST_F(SourceIndex, SouFileTrackLengths) {
    // A SOU header: 8-byte entries (file offset, start in frames) from
    // offset 16, a zero start ending the table.
    std::vector<uint8_t> sou(1024, 0);
    const uint32_t starts[] = {0x100, 0x100 + 75 * 20, 0x100 + 75 * 50};
    for (int i = 0; i < 3; ++i)
        put_u32(sou, 16 + 8 * size_t(i) + 4, starts[i]);
    put_u32(sou, 16, 1); // a non-zero file offset for track 1
    fs::create_directories(dir / "inst" / "CUT");
    write_bytes(dir / "inst" / "CDDA.SOU", sou);
    write_bytes(dir / "inst" / "CUT" / "CDDA.SOU", std::vector<uint8_t>(sou.begin(), sou.begin() + 30));
    index_of({dir / "inst"});
    // (next - previous + 37) / 75 seconds for each track after the first.
    EXPECT_EQ(index.track_lengths(file("Z:\\CDDA.SOU")),
              (std::vector<uint16_t>{(75 * 20 + 37) / 75, (75 * 30 + 37) / 75}));
    // A header cut short gives no lengths rather than ending the identification.
    EXPECT_TRUE(index.track_lengths(file("Z:\\CUT\\CDDA.SOU")).empty());
}

TEST_F(SourceIndex, CancelledBeforeEnteringASubfolder) {
    write(dir / "c" / "SUB" / "A.DAT", "a");
    extended_fscollection_t* source = open_sources(operation, sources, {dir / "c"}, true);
    ASSERT_NE(source, nullptr);
    operation.cancel_requested.store(true);
    try {
        index.build(*source, operation);
        ADD_FAILURE() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Operation cancelled.");
    }
    EXPECT_EQ(operation.display().detail, "SUB");
}

TEST(ReconFileName, TargetThenSources) {
    reconstruction_desc_t recon;
    recon.crc = 0x1234ABCD;
    file_desc_t a, b;
    a.crc = 0xBEEF;
    b.crc = 0xFFFFFFFF;
    recon.files = {a, b};
    EXPECT_EQ(recon_file_name(recon), "1234abcd_0000beef_ffffffff.bin");
    recon.files.clear();
    recon.crc = 7;
    EXPECT_EQ(recon_file_name(recon), "00000007.bin");
}

} // namespace
