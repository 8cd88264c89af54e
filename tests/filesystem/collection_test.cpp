/*
 * Tests how mount_entry_t matches paths and how filesystem_collection_t handles mounts: the
 * current directory, lookup order, synthetic parent folders, "<id>" path prefixes, the drive mask,
 * inactive mounts, host mounts chosen by kind and mapping to host paths. It also tests
 * filesystem_remap_t, which forwards a mount's paths into a table under another prefix. ram_with
 * builds RAM drives whose files hold their own path, so reading a file shows which mount answered.
 */
#include "filesystem/collection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "filesystem/diskpath.h"
#include "filesystem/ramfiles.h"
#include "filesystem/remap.h"
#include "temp_folder.h"

namespace {

std::unique_ptr<filesystem_ramfiles_t> ram_with(std::initializer_list<const char*> paths,
                                                const char* name = "ram") {
    auto fs = std::make_unique<filesystem_ramfiles_t>(name);
    for (const char* path : paths)
        fs->add_file(path, 0, 0, path, std::strlen(path)); // each file holds its own path
    return fs;
}

std::string contents(filesystem_base_t& fs, const char* path, int mode = open_read) {
    auto file = fs.open(path, mode);
    return file ? read_all(*file) : "<none>";
}

// covers returns the path relative to the mount point, or nothing when the path lies outside it.
// The mount point itself matches only when allowed, giving "". A prefix must end at a separator,
// so GAMES does not cover GAMESX or GAME.
TEST(MountEntry, Covers) {
    struct case_t {
        const char* mount_point;
        const char* path;
        bool mount_point_allowed;
        const char* inner; // null: no match
    };
    const case_t cases[] = {
        {"C:\\GAMES", "C:\\GAMES\\A.DAT", false, "A.DAT"},
        {"C:\\GAMES\\", "C:\\GAMES\\A.DAT", false, "A.DAT"}, // trailing '\' dropped
        {"c:\\games", "C:\\GAMES\\SUB\\A.DAT", false, "SUB\\A.DAT"},
        {"C:\\GAMES", "C:\\GAMES", true, ""},
        {"C:\\GAMES", "C:\\GAMES", false, nullptr},
        {"C:\\GAMES", "C:\\GAMESX\\A.DAT", true, nullptr},
        {"C:\\GAMES", "C:\\GAME", true, nullptr},
        {"C:\\GAMES", "D:\\GAMES\\A.DAT", true, nullptr},
        {"C:\\", "C:\\", false, ""},
        {"C:\\", "C:\\A.DAT", false, "A.DAT"},
        {"C:", "C:\\A.DAT", false, "A.DAT"},
        {"C:\\", "C:", true, nullptr},
        {"C:\\GAMES\\..\\DATA", "C:\\DATA\\X", false, "X"}, // mount points fold like paths
    };
    for (const auto& c : cases) {
        // No file system is given; covers uses only the mount point.
        mount_entry_t entry(c.mount_point, nullptr, 0);
        auto inner = entry.covers(c.path, c.mount_point_allowed);
        SCOPED_TRACE(std::string(c.mount_point) + " / " + c.path);
        EXPECT_EQ(inner.value_or("<none>"), c.inner ? c.inner : "<none>");
    }
    // Trailing backslashes are dropped, except that a bare drive root keeps its one backslash.
    EXPECT_EQ(mount_entry_t("C:\\GAMES\\\\", nullptr, 0).mount_point, "C:\\GAMES");
    EXPECT_EQ(mount_entry_t("C:\\", nullptr, 0).mount_point, "C:\\");
}

TEST(Collection, IsAFileSystemNamedCollection) {
    filesystem_collection_t table;
    EXPECT_STREQ(table.name(), "Collection");
    // create builds a separate table with its own id, no mounts and an empty current directory.
    auto made = filesystem_collection_t::create();
    EXPECT_NE(made->id, table.id);
    EXPECT_TRUE(made->mounts.empty());
    EXPECT_EQ(made->current_directory(), "");
}

TEST(Collection, FirstMountSetsTheCurrentDirectory) {
    filesystem_collection_t table;
    table.mount("C:\\GAMES\\", ram_with({"A.DAT"}), 0);
    // The first mount's point becomes the current directory as written, trailing backslash
    // included; later mounts leave it unchanged.
    EXPECT_EQ(table.current_directory(), "C:\\GAMES\\");
    table.mount("D:\\", ram_with({}), 0);
    EXPECT_EQ(table.current_directory(), "C:\\GAMES\\");
    EXPECT_EQ(contents(table, "a.dat"), "A.DAT"); // relative to it
    table.change_directory("..\\..\\..\\D:\\X");
    // The ".." steps stop at C:\, and "D:" is then taken as a plain folder name.
    EXPECT_EQ(table.current_directory(), "C:\\D:\\X");
    table.change_directory("D:\\");
    EXPECT_EQ(table.current_directory(), "D:\\");
    // unmount_all also clears the current directory.
    table.unmount_all();
    EXPECT_EQ(table.current_directory(), "");
    EXPECT_TRUE(table.mounts.empty());
}

TEST(Collection, LookupOrderAndMountAtFront) {
    filesystem_collection_t table;
    table.mount("C:\\", ram_with({"X"}, "first"), 0);
    table.mount("C:\\", ram_with({"X"}, "second"), 0);
    // Passing false as the last argument puts this mount at the front of the lookup order instead
    // of the back.
    uint16_t front = table.mount("C:\\", ram_with({"x"}, "front"), 0, false);
    EXPECT_EQ(table.mounts[0].filesystem->id, front);
    auto file = table.open("C:\\X", open_read);
    ASSERT_NE(file, nullptr);
    // The front mount answers first, and the lookup ignores case, so its lower-case x matches
    // "C:\X".
    EXPECT_EQ(read_all(*file), "x");
    EXPECT_EQ(table.mount_name(front), "front");
}

TEST(Collection, SyntheticParentFolders) {
    filesystem_collection_t table;
    table.mount("C:\\GAMES\\SUB", ram_with({"A.DAT"}), 0);
    EXPECT_TRUE(table.is_directory("C:\\"));
    EXPECT_TRUE(table.is_directory("C:\\GAMES"));
    EXPECT_TRUE(table.is_directory("C:\\games\\sub"));
    EXPECT_TRUE(table.exists("C:\\GAMES\\SUB\\A.DAT"));
    std::vector<filesystem_entry_t> list;
    table.enumerate("C:\\*.*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "GAMES");
    EXPECT_EQ(list[0].attributes, attribute_directory);
    // Read-only: nothing is made among the synthetic folders.
    EXPECT_EQ(table.open("C:\\NEW.DAT", open_create), nullptr);
    EXPECT_FALSE(table.remove("C:\\GAMES"));

    // Mounting again rebuilds the tail: synthetic entries stay last.
    table.mount("D:\\X\\Y", ram_with({}), 0);
    ASSERT_EQ(table.mounts.size(), 4u);
    EXPECT_FALSE(table.mounts[1].flags & mount_synthetic);
    EXPECT_EQ(table.mounts[2].flags, mount_synthetic | mount_read_only);
    EXPECT_EQ(table.mounts[2].mount_point, "C:\\");
    EXPECT_EQ(table.mounts[3].mount_point, "D:\\");
    EXPECT_TRUE(table.is_directory("D:\\X"));
    // The real mount at C:\GAMES\SUB does not cover C:\, and synthetic entries are skipped, so
    // nothing resolves.
    EXPECT_TRUE(table.resolve_all("C:\\", true).empty()); // synthetic entries are not listed there
}

// A malformed mount point with a drive-like "C:\\" inside it (from a game
// description) ends its synthetic parents there; it used to add that folder
// without end until memory ran out.
TEST(Collection, MalformedMountPointEndsItsParents) {
    filesystem_collection_t table;
    table.mount("---C:\\X", ram_with({}), 0);
    // One real entry plus a single synthetic one.
    ASSERT_EQ(table.mounts.size(), 2u);
    EXPECT_EQ(table.mounts[1].flags, mount_synthetic | mount_read_only);
}

// A "<id>" prefix limits the lookup to that one file system, which must also cover the rest of the
// path.
TEST(Collection, IdPrefixSelectsOneFileSystem) {
    filesystem_collection_t table;
    uint16_t first = table.mount("C:\\", ram_with({"A.DAT"}, "first"), 0);
    uint16_t second = table.mount("C:\\", ram_with({"A.DAT", "B.DAT"}, "second"), 0);
    uint16_t elsewhere = table.mount("D:\\", ram_with({"D.DAT"}), 0);
    auto file = table.open("<" + std::to_string(second) + ">C:\\A.DAT", open_read);
    ASSERT_NE(file, nullptr);
    // The file is removed directly from the second file system, bypassing the table.
    table.find_filesystem(second)->remove("A.DAT");
    EXPECT_TRUE(table.exists("C:\\A.DAT")); // the first still has it
    EXPECT_FALSE(table.exists("<" + std::to_string(second) + ">C:\\A.DAT"));
    EXPECT_TRUE(table.exists("<" + std::to_string(first) + ">C:\\A.DAT"));
    EXPECT_FALSE(table.exists("<" + std::to_string(first) + ">C:\\B.DAT"));
    // The id must also cover the path.
    EXPECT_FALSE(table.exists("<" + std::to_string(elsewhere) + ">C:\\A.DAT"));
    EXPECT_TRUE(table.exists("<" + std::to_string(elsewhere) + ">D:\\D.DAT"));
    // An unknown id fails and does not fall back to other mounts.
    EXPECT_FALSE(table.exists("<99999>C:\\A.DAT"));
    // Listing records name their file system for a later prefixed open.
    std::vector<filesystem_entry_t> list;
    table.enumerate("C:\\B.*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filesystem_id, second);
    EXPECT_EQ(table.find_filesystem(list[0].filesystem_id)->name(), std::string("second"));
}

TEST(Collection, DriveMask) {
    filesystem_collection_t table;
    table.mount("C:\\", ram_with({}), 0);
    table.mount("C:\\GAMES", ram_with({}), 0);
    table.mount("D:\\", ram_with({}), mount_inactive);
    // There is one bit per drive letter with an active mount: C alone sets bit 2, giving 4. The
    // second C: mount adds nothing, and the inactive D: is left out.
    EXPECT_EQ(table.drive_mask(), 4u);
    table.mount("a:\\", ram_with({}), 0);
    // The lower-case a: sets bit 0, so the mask becomes 5.
    EXPECT_EQ(table.drive_mask(), 5u);
}

TEST(Collection, InactiveMountsAndResolveAll) {
    filesystem_collection_t table;
    uint16_t disc = table.mount("D:\\", ram_with({"DISC.DAT"}), mount_inactive | mount_read_only);
    uint16_t data = table.mount("D:\\DATA", ram_with({}), 0);
    // Inactive mounts are skipped by lookups and by resolve_all with false.
    EXPECT_FALSE(table.exists("D:\\DISC.DAT"));
    auto active = table.resolve_all("D:\\", false);
    EXPECT_TRUE(active.empty());
    // With true, inactive mounts are included. Each result carries the path relative to its own
    // mount: DATA\X under D:\, and X under D:\DATA.
    auto all = table.resolve_all("D:\\DATA\\X", true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].filesystem_id, disc);
    EXPECT_EQ(all[0].path, "DATA\\X");
    EXPECT_EQ(all[1].filesystem_id, data);
    EXPECT_EQ(all[1].path, "X");
    EXPECT_EQ(table.mount_flags(disc), mount_inactive | mount_read_only); // restored after the test

    // Clears the inactive bit while keeping read-only, so lookups reach the disc.
    table.set_mount_flags(disc, 0, mount_inactive); // the disc goes in
    EXPECT_TRUE(table.exists("D:\\disc.dat"));
    EXPECT_EQ(table.mount_flags(disc), mount_read_only);
    // An unknown id gives zero flags, an empty name and no file system.
    EXPECT_EQ(table.mount_flags(12345), 0u);
    EXPECT_EQ(table.mount_name(12345), "");
    EXPECT_EQ(table.find_filesystem(12345), nullptr);
}

class CollectionHost : public TempFolder {};

// mount_host picks the file system from its target. "ram" gives a writable RAM drive, and a folder
// gives a disk-path mount even when named X.ISO. An unknown extension returns 0xFFFF, a missing
// archive throws, and a failed mount leaves the table unchanged.
TEST_F(CollectionHost, MountHostChoosesByKind) {
    filesystem_collection_t table;
    fs::path iso_folder = folder("X.ISO");
    write(iso_folder / "inside.txt", "in");
    write(dir / "notes.xyz", "?");

    uint16_t ram = table.mount_host("R:\\", "ram", "", 0);
    EXPECT_STREQ(table.find_filesystem(ram)->name(), "ram");
    auto made = table.open("R:\\NEW", open_create);
    EXPECT_NE(made, nullptr); // writable

    uint16_t host = table.mount_host("C:\\", iso_folder, "", 0);
    ASSERT_NE(host, 0xFFFF);
    EXPECT_NE(dynamic_cast<filesystem_diskpath_t*>(table.find_filesystem(host)), nullptr);
    EXPECT_TRUE(table.exists("C:\\INSIDE.TXT"));
    EXPECT_EQ(table.mount_flags(host), 0u);

    size_t before = table.mounts.size();
    EXPECT_EQ(table.mount_host("E:\\", dir / "notes.xyz", "", 0), 0xFFFF);
    // An archive kind whose file is missing throws, and nothing is mounted.
    EXPECT_THROW(table.mount_host("E:\\", dir / "missing.zip", "", 0), qel::file_error_t);
    EXPECT_EQ(table.mounts.size(), before);
}

TEST_F(CollectionHost, HostPathMatchesTheHostsCase) {
    write(dir / "Game" / "Data" / "Intro.Dat", "x");
    filesystem_collection_t table;
    table.mount_host("C:\\", dir / "Game", "", 0);
    table.mount("C:\\RAM", ram_with({"R.DAT"}, "memory"), 0);
    // Host paths use the host's real case, not the case of the request.
    EXPECT_EQ(table.host_path("C:\\DATA\\INTRO.DAT", false), dir / "Game" / "Data" / "Intro.Dat");
    EXPECT_EQ(table.host_path("c:\\data", false), dir / "Game" / "Data");
    EXPECT_EQ(table.host_path("C:\\", false), dir / "Game");
    // A non-host mount has no host path, unless the second argument is true; then its file system
    // name is returned.
    EXPECT_EQ(table.host_path("C:\\RAM\\R.DAT", false), fs::path());
    EXPECT_EQ(table.host_path("C:\\RAM\\R.DAT", true), fs::path("memory"));
    EXPECT_EQ(table.host_path("C:\\MISSING.DAT", true), fs::path());
    // A path that climbs out of the host folder maps to nothing.
    EXPECT_EQ(table.host_path("C:\\..\\..\\etc\\passwd", false), fs::path());
}

// --- remapping -------------------------------------------------------------------------

TEST(Remap, ForwardsWithItsPrefix) {
    filesystem_collection_t table;
    table.mount("D:\\", ram_with({"DATA\\X", "AUDIO\\X.WAV"}), 0);
    table.mount("C:\\DATA", std::make_unique<filesystem_remap_t>(&table, "D:\\DATA"), 0);
    uint16_t sounds = table.mount_host("C:\\SOUNDS", "remap", "D:\\AUDIO", 0);
    EXPECT_TRUE(table.exists("C:\\DATA\\X"));
    EXPECT_EQ(contents(table, "C:\\SOUNDS\\x.wav"), "AUDIO\\X.WAV");
    EXPECT_STREQ(table.find_filesystem(sounds)->name(), "Collection");
    std::vector<filesystem_entry_t> list;
    table.enumerate("C:\\SOUNDS\\*.*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "X.WAV");
    // Listing records carry the id of the file system that produced them, not the remap's id.
    EXPECT_NE(list[0].filesystem_id, sounds); // the lister's id, not the remap's

    // Create, rename and remove through the remap all act on D:\AUDIO.
    auto file = table.open("C:\\SOUNDS\\NEW.WAV", open_create);
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(table.exists("D:\\AUDIO\\NEW.WAV"));
    EXPECT_TRUE(table.rename("C:\\SOUNDS\\RENAMED.WAV", "C:\\SOUNDS\\NEW.WAV"));
    EXPECT_TRUE(table.exists("D:\\AUDIO\\RENAMED.WAV"));
    EXPECT_TRUE(table.remove("C:\\SOUNDS\\RENAMED.WAV"));
    EXPECT_FALSE(table.exists("D:\\AUDIO\\RENAMED.WAV"));
}

TEST(Remap, APrefixUnderItsOwnMountPointEndsInsteadOfRecursing) {
    filesystem_collection_t table;
    auto remap = std::make_unique<filesystem_remap_t>(&table, "C:\\LOOP\\DEEPER");
    filesystem_remap_t* raw = remap.get();
    table.mount("C:\\LOOP", std::move(remap), 0);
    table.mount("C:\\", ram_with({"LOOP\\DEEPER\\X"}), 0);
    // C:\LOOP\X becomes C:\LOOP\DEEPER\X, which would reach the remap again:
    // that inner call fails at once and the walk goes on to the RAM drive.
    EXPECT_TRUE(table.exists("C:\\LOOP\\X"));
    EXPECT_EQ(contents(table, "C:\\LOOP\\X"), "LOOP\\DEEPER\\X");
    EXPECT_FALSE(table.exists("C:\\LOOP\\Y"));
    EXPECT_FALSE(table.is_directory("C:\\LOOP\\Y"));
    EXPECT_EQ(table.open("C:\\LOOP\\Y", open_read), nullptr);
    std::vector<filesystem_entry_t> list;
    table.enumerate("C:\\LOOP\\*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "X");
    // The remap's busy flag is cleared after every call, so later calls are not refused.
    EXPECT_FALSE(raw->busy);
}

// A remap can target another table. Mounting it read-only with no writable mount makes a
// read-write open return a read-only file and leaves the source untouched.
TEST(Remap, TargetsAnotherTable) {
    filesystem_collection_t search;
    search.mount("I:\\", ram_with({"SOUND\\BANK.SF2"}), 0);
    filesystem_collection_t game;
    game.mount("S:\\", std::make_unique<filesystem_remap_t>(&search, "I:\\SOUND"), mount_read_only);
    EXPECT_EQ(contents(game, "S:\\bank.sf2"), "SOUND\\BANK.SF2");
    // Read-only here and no writable mount: a file for reading only.
    auto file = game.open("S:\\bank.sf2", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("xx", 2), 0u);
    EXPECT_EQ(contents(search, "I:\\SOUND\\BANK.SF2"), "SOUND\\BANK.SF2");
}

} // namespace
