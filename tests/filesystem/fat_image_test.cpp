/*
 * Tests filesystem_img_t on a 1.44 MB FAT12 floppy that SetUp builds with mkfs.fat and mtools,
 * holding files, folders, a volume label and one deleted entry. Some tests read the tree, sizes
 * and times as they are. Others patch the saved bytes: boot_fields_t finds the FAT, root and data
 * regions from the boot sector, and set_fat12/get_fat12 edit the packed 12-bit FAT entries.
 * Patched copies are loaded through load_error, which turns the exception thrown at construction
 * into its message. The last tests cover large clusters, a missing file, and choosing the image
 * type by extension.
 */
#include "filesystem/fat_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "filesystem/collection.h"
#include "filesystem/image_types.h"
#include "image_tools.h"
#include "temp_folder.h"

namespace {

// The message shared by most broken-image cases.
constexpr const char* damaged = "Damaged or corrupt image file";

// Where the regions of a made image lie, read from its boot sector by hand.
struct boot_fields_t {
    // fat, root and data are byte offsets of the first FAT, the root directory and the data area;
    // cluster is the cluster size in bytes.
    size_t fat = 0, root = 0, data = 0, cluster = 0;
    explicit boot_fields_t(const std::vector<uint8_t>& image) {
        // Boot sector fields: reserved sectors at 14, FAT count at 16, root entries at 17, sectors
        // per FAT at 22, all counted in 512-byte sectors.
        const size_t reserved = get_u16(image, 14), fats = image.at(16), root_entries = get_u16(image, 17);
        const size_t per_fat = get_u16(image, 22);
        fat = reserved * 512;
        // For example, 1 reserved sector and two FATs of 9 sectors put the root at 19 sectors,
        // byte 9728.
        root = (reserved + fats * per_fat) * 512;
        // The root is rounded up to whole sectors: with 224 entries, 7168 bytes are 14 sectors, so
        // data starts at 16896.
        data = root + (root_entries * 32 + 511) / 512 * 512;
        // The 512u keeps the product unsigned; 128 sectors give 65536, which the
        // ClustersOf128Sectors test relies on.
        cluster = image.at(13) * 512u;
    }
    // Offset of the 32-byte entry with that 11-byte name in the directory at `directory`.
    static size_t entry(const std::vector<uint8_t>& image, size_t directory, const std::string& name11) {
        // The name must be there; the scan has no end other than a match.
        for (size_t at = directory;; at += 32)
            if (std::equal(name11.begin(), name11.end(), image.begin() + std::ptrdiff_t(at))) return at;
    }
    // Data clusters are numbered from 2: cluster 2 starts at data, cluster 5 three clusters later.
    size_t cluster_offset(uint32_t n) const { return data + (n - 2) * cluster; }
};

// Two 12-bit entries share three bytes. An even n uses the first byte and the low nibble of the
// middle byte; an odd n uses the middle byte's high nibble and the third byte. For example,
// entries 2 and 3 both start at fat + 3 and share its middle byte, which is why each write masks
// out the other entry's nibble.
void set_fat12(std::vector<uint8_t>& image, size_t fat, uint32_t n, uint16_t value) {
    const size_t at = fat + n / 2 * 3;
    if (n % 2 == 0) {
        image[at] = uint8_t(value);
        image[at + 1] = uint8_t((image[at + 1] & 0xF0) | (value >> 8));
    } else {
        image[at + 1] = uint8_t((image[at + 1] & 0x0F) | (value & 0x0F) << 4);
        image[at + 2] = uint8_t(value >> 4);
    }
}

// Reads back what set_fat12 stores, from the same three-byte group.
uint16_t get_fat12(const std::vector<uint8_t>& image, size_t fat, uint32_t n) {
    const size_t at = fat + n / 2 * 3;
    return n % 2 == 0 ? uint16_t(image[at] | (image[at + 1] & 0x0F) << 8)
                      : uint16_t(image[at + 1] >> 4 | image[at + 2] << 4);
}

std::string contents(filesystem_base_t& fs, const char* path, int mode = open_read) {
    auto file = fs.open(path, mode);
    return file ? read_all(*file) : "<none>";
}

// The pointer stays valid only while the list is left unchanged.
const filesystem_entry_t* find_entry(const std::vector<filesystem_entry_t>& list, const std::string& name) {
    for (const auto& entry : list)
        if (entry.name == name) return &entry;
    return nullptr;
}

// The image's GAME folder, listed through `pattern`: SETUP.EXE and SUB.
void expect_game_folder(filesystem_base_t& fs, const char* pattern) {
    std::vector<filesystem_entry_t> list;
    fs.enumerate(pattern, list, true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(find_entry(list, "SETUP.EXE"), nullptr);
    EXPECT_NE(find_entry(list, "SUB"), nullptr);
}

// SetUp deletes DEL.TXT before copying BIG.BIN, so BIG.BIN's chain takes the freed cluster and is
// not contiguous. bytes keeps the clean image for patching.
class FatImage : public TempFolder {
protected:
    // A 1.44 MB floppy made with mkfs.fat and filled with mtools.
    void SetUp() override {
        TempFolder::SetUp();
        image = dir / "disk.img";
        const fs::path host = folder("host");
        write(host / "roota", pattern_text(1536, 4));
        write(host / "setup", pattern_text(3000, 1));
        write(host / "deep", pattern_text(700, 2));
        write(host / "keep", "keep me");
        write(host / "del", "gone");
        write(host / "big", pattern_text(300000, 3));
        const std::string i = " -i " + quoted(image) + " ";
        ASSERT_TRUE(run_command("mkfs.fat -C -F 12 " + quoted(image) + " 1440"));
        ASSERT_TRUE(run_command("mlabel" + i + "::MYDISK"));
        ASSERT_TRUE(run_command("mcopy" + i + quoted(host / "roota") + " ::/ROOTA.BIN"));
        ASSERT_TRUE(run_command("mmd" + i + "::/GAME ::/GAME/SUB"));
        ASSERT_TRUE(run_command("mcopy" + i + quoted(host / "setup") + " ::/GAME/SETUP.EXE"));
        ASSERT_TRUE(run_command("mcopy" + i + quoted(host / "deep") + " ::/GAME/SUB/DEEP.DAT"));
        ASSERT_TRUE(run_command("mcopy" + i + quoted(host / "del") + " ::/DEL.TXT"));
        ASSERT_TRUE(run_command("touch -d @981173106 " + quoted(host / "keep")));
        ASSERT_TRUE(run_command("mcopy -m" + i + quoted(host / "keep") + " ::/KEEP.TXT"));
        ASSERT_TRUE(run_command("mdel" + i + "::/DEL.TXT"));
        ASSERT_TRUE(run_command("mcopy" + i + quoted(host / "big") + " ::/BIG.BIN"));
        bytes = read_bytes(image);
        ASSERT_EQ(bytes.size(), 1474560u);
    }

    // Writes the patched bytes as a second image and loads it.
    std::string load_error(const std::vector<uint8_t>& patched) {
        const fs::path broken = dir / "broken.img";
        write_bytes(broken, patched);
        try {
            // Construction alone must detect the damage; a load that does not throw returns
            // "<loaded>", which matches no expected message.
            filesystem_img_t fs(broken, "");
            return "<loaded>";
        } catch (const filesys_exception_t& error) {
            return error.what();
        }
    }

    fs::path image;
    std::vector<uint8_t> bytes;
};

TEST_F(FatImage, DecodesTheWholeTree) {
    filesystem_img_t fs(image, "");
    EXPECT_EQ(std::string(fs.name()), image.string());

    std::vector<filesystem_entry_t> root;
    fs.enumerate("*.*", root, false);
    ASSERT_NE(find_entry(root, "GAME"), nullptr);
    // Only the directory bit is checked for GAME, whatever other attributes it has.
    EXPECT_EQ(find_entry(root, "GAME")->attributes & attribute_directory, attribute_directory);
    ASSERT_NE(find_entry(root, "MYDISK"), nullptr);
    EXPECT_EQ(find_entry(root, "MYDISK")->attributes, attribute_volume);
    EXPECT_EQ(find_entry(root, "MYDISK")->size, 0u);
    EXPECT_EQ(find_entry(root, "DEL.TXT"), nullptr); // deleted
    EXPECT_FALSE(fs.exists("DEL.TXT"));
    ASSERT_NE(find_entry(root, "BIG.BIN"), nullptr);
    EXPECT_EQ(find_entry(root, "BIG.BIN")->size, 300000u);
    EXPECT_EQ(find_entry(root, "SETUP.EXE"), nullptr); // only in GAME

    expect_game_folder(fs, "GAME\\*.*");
    EXPECT_TRUE(fs.is_directory("game\\sub"));

    EXPECT_EQ(contents(fs, "game\\setup.exe"), pattern_text(3000, 1));
    EXPECT_EQ(contents(fs, "GAME\\SUB\\DEEP.DAT"), pattern_text(700, 2));
    EXPECT_EQ(contents(fs, "ROOTA.BIN"), pattern_text(1536, 4));
    // 586 clusters, one FAT step each.
    EXPECT_EQ(contents(fs, "BIG.BIN"), pattern_text(300000, 3));
    EXPECT_EQ(contents(fs, "KEEP.TXT"), "keep me");
    // A folder cannot be opened as a file.
    EXPECT_EQ(fs.open("GAME", open_read), nullptr);
}

TEST_F(FatImage, TimesComeFromTheDirectoryEntries) {
    filesystem_img_t fs(image, "");
    std::vector<filesystem_entry_t> list;
    fs.enumerate("KEEP.TXT", list, false);
    ASSERT_EQ(list.size(), 1u);
    // The host file's time, an even second, kept by mcopy -m.
    EXPECT_EQ(list[0].time, 981173106u);
}

TEST_F(FatImage, SubpathShowsOneFolderAsTheRoot) {
    // The second argument makes GAME the root, so names outside it are unreachable and GAME itself
    // is not listed.
    filesystem_img_t fs(image, "game");
    expect_game_folder(fs, "*.*");
    EXPECT_FALSE(fs.exists("KEEP.TXT"));
    EXPECT_FALSE(fs.exists("GAME"));
    EXPECT_EQ(contents(fs, "SUB\\DEEP.DAT"), pattern_text(700, 2));
}

TEST_F(FatImage, WritesStayInMemory) {
    {
        filesystem_img_t fs(image, "");
        auto file = fs.open("KEEP.TXT", open_read_write);
        ASSERT_NE(file, nullptr);
        // "KEPT" overwrites the first four bytes of "keep me" without truncating.
        EXPECT_TRUE(write_text(*file, "KEPT"));
        file.reset();
        EXPECT_EQ(contents(fs, "KEEP.TXT"), "KEPT me");
    }
    // The image file on the host is byte for byte unchanged, and a fresh load sees the old text.
    EXPECT_EQ(read_bytes(image), bytes);
    filesystem_img_t again(image, "");
    EXPECT_EQ(contents(again, "KEEP.TXT"), "keep me");
}

TEST_F(FatImage, ShortChainLeavesTheRestZero) {
    const boot_fields_t boot(bytes);
    const size_t entry = boot_fields_t::entry(bytes, boot.root, "ROOTA   BIN");
    // ROOTA.BIN's first cluster is marked end of chain, so only 512 of its 1536 bytes remain
    // reachable; the file keeps its size and the rest reads as zeros.
    set_fat12(bytes, boot.fat, get_u16(bytes, entry + 26), 0xFFF);
    write_bytes(image, bytes);
    filesystem_img_t fs(image, "");
    EXPECT_EQ(contents(fs, "ROOTA.BIN"), pattern_text(1536, 4).substr(0, 512) + std::string(1024, '\0'));
}

TEST_F(FatImage, NothingAfterTheEndMarker) {
    const boot_fields_t boot(bytes);
    // Slot 20 of the root lies well past the last used one.
    std::vector<uint8_t> ghost(
        bytes.begin() + std::ptrdiff_t(boot_fields_t::entry(bytes, boot.root, "KEEP    TXT")),
        bytes.begin() + std::ptrdiff_t(boot_fields_t::entry(bytes, boot.root, "KEEP    TXT") + 32));
    // Copies the 11 name bytes of the literal, without its closing NUL.
    std::copy(std::begin("GHOST   TXT"), std::begin("GHOST   TXT") + 11, ghost.begin());
    // Slot 20 starts at byte 640 of the root; an earlier empty slot ends the directory, so the
    // loader never reaches it.
    std::copy(ghost.begin(), ghost.end(), bytes.begin() + std::ptrdiff_t(boot.root + 20 * 32));
    write_bytes(image, bytes);
    filesystem_img_t fs(image, "");
    EXPECT_FALSE(fs.exists("GHOST.TXT"));
    EXPECT_TRUE(fs.exists("KEEP.TXT"));
}

TEST_F(FatImage, ClustersOf128Sectors) {
    // 64 KB clusters: the cluster size does not fit 16 bits.
    const fs::path large = dir / "large.img";
    write(dir / "payload", pattern_text(100000, 9));
    // 8192 KB with 128 sectors per cluster gives 65536-byte clusters; the 100000-byte payload
    // needs two of them.
    ASSERT_TRUE(run_command("mkfs.fat -C -F 12 -s 128 " + quoted(large) + " 8192"));
    ASSERT_TRUE(run_command("mcopy -i " + quoted(large) + " " + quoted(dir / "payload") + " ::/PAYLOAD.BIN"));
    ASSERT_EQ(read_bytes(large).at(13), 128);
    filesystem_img_t fs(large, "");
    EXPECT_EQ(contents(fs, "PAYLOAD.BIN"), pattern_text(100000, 9));
}

TEST_F(FatImage, BrokenImagesFailWithTheirMessage) {
    const boot_fields_t boot(bytes);
    const size_t game = boot_fields_t::entry(bytes, boot.root, "GAME       ");
    const uint16_t game_cluster = get_u16(bytes, game + 26);
    const size_t sub = boot_fields_t::entry(bytes, boot.cluster_offset(game_cluster), "SUB        ");
    const uint16_t big_cluster = get_u16(bytes, boot_fields_t::entry(bytes, boot.root, "BIG     BIN") + 26);
    // BIG.BIN's second and fourth clusters (not adjacent: it took the freed one of DEL.TXT first).
    const uint16_t big_second = get_fat12(bytes, boot.fat, big_cluster);
    // Two more FAT steps from the second cluster reach the fourth.
    const uint16_t big_fourth = get_fat12(bytes, boot.fat, get_fat12(bytes, boot.fat, big_second));
    const size_t keep = boot_fields_t::entry(bytes, boot.root, "KEEP    TXT");
    const size_t roota = boot_fields_t::entry(bytes, boot.root, "ROOTA   BIN");

    struct case_t {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> patch;
        std::string message;
    };
    // Each case patches a fresh copy of the clean image.
    const case_t cases[] = {
        {"1024 bytes per sector", [](auto& b) { put_u16(b, 11, 1024); },
         "Unexpected bytes per sector of 1024"},
        {"no sectors per cluster", [](auto& b) { b[13] = 0; }, damaged},
        // 64 KB clusters leave room for 22 clusters; BIG.BIN's lie beyond.
        {"128 sectors per cluster", [](auto& b) { b[13] = 128; }, damaged},
        {"file chain loops", [&](auto& b) { set_fat12(b, boot.fat, big_fourth, big_second); }, damaged},
        {"folder chain loops", [&](auto& b) { set_fat12(b, boot.fat, game_cluster, game_cluster); }, damaged},
        {"folder inside itself", [&](auto& b) { put_u16(b, sub + 26, game_cluster); }, damaged},
        {"size FFFFFFFFh", [&](auto& b) { put_u32(b, keep + 28, 0xFFFFFFFF); }, damaged},
        {"cluster past the data area", [&](auto& b) { put_u16(b, roota + 26, 0xF00); }, damaged},
        {"cluster 0 with data", [&](auto& b) { put_u16(b, roota + 26, 0); }, damaged},
        {"chain through cluster 1", [&](auto& b) { set_fat12(b, boot.fat, big_cluster, 1); }, damaged},
        {"FAT of no sectors", [](auto& b) { put_u16(b, 22, 0); }, damaged},
        {"root past the end", [](auto& b) { put_u16(b, 17, 0xFFF0); }, damaged},
        {"truncated in the root", [&](auto& b) { b.resize(boot.root + 100); }, damaged},
        {"shorter than a sector", [](auto& b) { b.resize(300); }, damaged},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> patched = bytes;
        c.patch(patched);
        // The case's description is printed when its message differs.
        EXPECT_EQ(load_error(patched), c.message) << c.what;
    }
}

TEST_F(FatImage, MissingImageIsAFileError) {
    // A missing file throws qel::file_error_t rather than filesys_exception_t.
    EXPECT_THROW(filesystem_img_t(dir / "none.img", ""), qel::file_error_t);
}

TEST_F(FatImage, MountedByExtension) {
    for (const char* extension : {".IMG", ".VFD", ".IMA"}) {
        // All three upper-case extensions pick the FAT image type.
        auto fs = make_image_filesystem(extension, image, "");
        ASSERT_NE(dynamic_cast<filesystem_img_t*>(fs.get()), nullptr) << extension;
    }
    fs::copy_file(image, dir / "game.vfd");
    filesystem_collection_t table;
    // A host file rather than a folder, with a lower-case .vfd name, is mounted as an image;
    // 0xFFFF is the failed-mount value.
    ASSERT_NE(table.mount_host("A:\\", dir / "game.vfd", "", 0), 0xFFFF);
    EXPECT_EQ(contents(table, "A:\\GAME\\SETUP.EXE"), pattern_text(3000, 1));
}

} // namespace
