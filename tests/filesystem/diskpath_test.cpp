/*
 * Tests filesystem_diskpath_t, which serves a host folder to the guest under backslash paths. Each
 * guest name matches a host name whatever its case, and a name the host lacks keeps the guest's
 * spelling. Each test builds a fresh instance over the fixture's root folder and checks both its
 * answers and the host files themselves. The tests cover listing, creating, removing and renaming,
 * then refusing any component or link that could reach outside root. They end with
 * move_host_object across two host file systems.
 */
#include "filesystem/diskpath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "temp_folder.h"

namespace {

// Each test gets two host folders: root, which is mounted, and outside, which the containment
// tests must leave untouched.
class DiskPath : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        root = folder("root");
        outside = folder("outside");
    }

    std::string guest_read(filesystem_diskpath_t& fs, const char* path) {
        auto file = fs.open(path, open_read);
        return file ? read_all(*file) : "<none>";
    }

    fs::path root, outside;
};

TEST_F(DiskPath, NameIsTheHostFolder) {
    filesystem_diskpath_t fs(root);
    EXPECT_EQ(std::string(fs.name()), root.string());
}

TEST_F(DiskPath, GuestPathsReachHostNamesWhateverTheirCase) {
    write(root / "Save" / "Game1.sav", "saved");
    filesystem_diskpath_t fs(root);
    EXPECT_TRUE(fs.exists("SAVE\\GAME1.SAV"));
    EXPECT_TRUE(fs.exists("save\\game1.SAV"));
    EXPECT_EQ(guest_read(fs, "SAVE\\GAME1.SAV"), "saved");
    // host_path resolves each component to the host's own spelling, here Save and Game1.sav.
    EXPECT_EQ(fs.host_path("SAVE\\GAME1.SAV"), root / "Save" / "Game1.sav");
    EXPECT_TRUE(fs.is_directory("save"));
    EXPECT_FALSE(fs.is_directory("save\\game1.sav"));
    EXPECT_FALSE(fs.exists("SAVE\\GAME2.SAV"));
    // A name the host does not have keeps the guest's spelling.
    EXPECT_EQ(fs.host_path("save\\New.Sav"), root / "Save" / "New.Sav");
}

TEST_F(DiskPath, HostNamesDifferingOnlyInCase) {
    write(root / "readme.txt", "lower");
    // Needs a case-sensitive host file system, where both files can exist side by side.
    write(root / "README.TXT", "upper");
    filesystem_diskpath_t fs(root);
    // The exact spelling wins; any other takes the first in byte order.
    EXPECT_EQ(guest_read(fs, "readme.txt"), "lower");
    EXPECT_EQ(guest_read(fs, "README.TXT"), "upper");
    // Upper-case letters sort before lower case in byte order, so "README.TXT" comes first and
    // wins for any spelling that matches neither file exactly.
    EXPECT_EQ(guest_read(fs, "ReadMe.Txt"), "upper");
    std::vector<filesystem_entry_t> list;
    fs.enumerate("*.*", list, false);
    EXPECT_EQ(list.size(), 2u); // both are listed as the host has them
}

TEST_F(DiskPath, ListingReportsHostSizesTimesAndKinds) {
    write(root / "Save" / "Game1.sav", "12345");
    fs::create_directories(root / "Save" / "Slots");
    // utimes takes access time first, then modification time; only the second pair shows up in the
    // listing.
    struct timeval times[2] = {{1000000000, 0}, {1234567890, 999999}};
    ASSERT_EQ(::utimes((root / "Save" / "Game1.sav").c_str(), times), 0);
    filesystem_diskpath_t fs(root);

    std::vector<filesystem_entry_t> list;
    fs.enumerate("SAVE\\*.*", list, false);
    ASSERT_EQ(list.size(), 2u); // never "." or ".."
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(list[0].name, "Game1.sav");
    EXPECT_EQ(list[0].size, 5u);
    // The listed time is whole seconds of the modification time, so the 999999 microseconds are
    // dropped.
    EXPECT_EQ(list[0].time, 1234567890u);
    EXPECT_EQ(list[0].attributes, 0x20);
    EXPECT_EQ(list[0].filesystem_id, fs.id);
    EXPECT_EQ(list[1].name, "Slots");
    EXPECT_EQ(list[1].size, 0u);
    // The folder's attributes are the file's 0x20 with the 0x10 bit added, and its size is
    // reported as zero.
    EXPECT_EQ(list[1].attributes, 0x30);

    list.clear();
    // "?" matches one character of the host name Game1.sav whatever its case.
    fs.enumerate("save\\GAME?.SAV", list, true);
    ASSERT_EQ(list.size(), 1u);
    list.clear();
    // A missing folder gives an empty list rather than an error.
    fs.enumerate("MISSING\\*.*", list, false);
    EXPECT_TRUE(list.empty());
}

TEST_F(DiskPath, CreateMakesMissingFoldersUnderTheGuestsNames) {
    filesystem_diskpath_t fs(root);
    // open_create also creates NEW and Dir, spelled as the guest wrote them.
    auto file = fs.open("NEW\\Dir\\FILE.DAT", open_create);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(write_text(*file, "made"));
    file.reset();
    EXPECT_EQ(read(root / "NEW" / "Dir" / "FILE.DAT"), "made");
    EXPECT_EQ(guest_read(fs, "new\\dir\\file.dat"), "made");
    // open_read_write does not create, so a missing file yields nullptr.
    EXPECT_EQ(fs.open("NEW\\OTHER.DAT", open_read_write), nullptr);
}

TEST_F(DiskPath, FilesTheHostGainsLaterAreFound) {
    filesystem_diskpath_t fs(root);
    EXPECT_FALSE(fs.exists("LATE.DAT")); // the root is listed and cached now
    EXPECT_FALSE(fs.exists("LATER\\X.DAT"));
    write(root / "Late.Dat", "late");
    write(root / "Later" / "x.dat", "x");
    // The later lookup sees the new host files, so the cached root listing does not hide them.
    EXPECT_TRUE(fs.exists("LATE.DAT")); // in whatever case the host has it
    EXPECT_EQ(guest_read(fs, "late.dat"), "late");
    EXPECT_EQ(guest_read(fs, "LATER\\X.DAT"), "x");
}

TEST_F(DiskPath, CreateDirectory) {
    filesystem_diskpath_t fs(root);
    // Missing parent folders are created along the way.
    EXPECT_TRUE(fs.create_directory("A\\B\\C"));
    EXPECT_TRUE(fs::is_directory(root / "A" / "B" / "C"));
    // Fails because A\B already exists under another case.
    EXPECT_FALSE(fs.create_directory("a\\b"));
    // Only C is removed; A\B stays.
    EXPECT_TRUE(fs.remove_directory("A\\B\\C"));
    EXPECT_FALSE(fs::exists(root / "A" / "B" / "C"));
}

TEST_F(DiskPath, RemoveRefusesAFullFolder) {
    write(root / "Full" / "x", "x");
    filesystem_diskpath_t fs(root);
    // A folder that still holds files is not removed.
    EXPECT_FALSE(fs.remove("FULL"));
    EXPECT_TRUE(fs::exists(root / "Full" / "x"));
    EXPECT_TRUE(fs.remove("FULL\\X"));
    EXPECT_TRUE(fs.remove("full"));
    EXPECT_FALSE(fs::exists(root / "Full"));
    // The second remove fails because the folder is already gone.
    EXPECT_FALSE(fs.remove("full"));
}

TEST_F(DiskPath, RenameReplacesTheTarget) {
    write(root / "Old.txt", "old");
    write(root / "new.TXT", "new");
    filesystem_diskpath_t fs(root);
    // The new name comes first: OLD.TXT is moved onto NEW.TXT, which already exists, and the host
    // keeps the spelling new.TXT.
    EXPECT_TRUE(fs.rename("NEW.TXT", "OLD.TXT"));
    EXPECT_FALSE(fs::exists(root / "Old.txt"));
    EXPECT_EQ(read(root / "new.TXT"), "old");
    // Fails now that OLD.TXT no longer exists.
    EXPECT_FALSE(fs.rename("NEW.TXT", "OLD.TXT"));
}

TEST_F(DiskPath, RenamedFoldersAreFoundUnderTheirNewName) {
    write(root / "Dir" / "f.txt", "f");
    filesystem_diskpath_t fs(root);
    EXPECT_TRUE(fs.exists("DIR\\F.TXT"));
    // After the rename, lookups under the old folder name fail and the cached contents move to the
    // new name.
    EXPECT_TRUE(fs.rename("MOVED", "DIR"));
    EXPECT_FALSE(fs.exists("DIR\\F.TXT"));
    EXPECT_EQ(guest_read(fs, "moved\\f.txt"), "f");
}

// --- containment ---------------------------------------------------------------------

TEST_F(DiskPath, ComponentsThatCouldLeaveTheFolderAreRefused) {
    // dir is the fixture's own folder, the one secret.txt is written to, not root.
    write(dir / "secret.txt", "secret");
    write(root / "inside.txt", "inside");
    filesystem_diskpath_t fs(root);
    // Every entry holds a component that is ".", "..", contains '/' or contains NUL. The NUL case
    // needs its explicit length of 27: 10 bytes of "inside.txt", the NUL, and 16 more.
    const std::string bad[] = {
        "..\\secret.txt",
        "SUB\\..\\..\\secret.txt",
        ".\\inside.txt",
        "../secret.txt", // '/' inside a component
        "x/../../secret.txt",
        "/etc/passwd",                                    // an absolute host path as a component
        std::string("inside.txt\0/../../secret.txt", 27), // NUL inside a component
        "..",
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        // An empty host_path is how a refused path shows.
        EXPECT_TRUE(fs.host_path(path).empty());
        EXPECT_FALSE(fs.exists(path));
        EXPECT_EQ(fs.open(path, open_read), nullptr);
        EXPECT_EQ(fs.open(path, open_create), nullptr);
        EXPECT_FALSE(fs.remove(path));
        EXPECT_FALSE(fs.create_directory(path));
        EXPECT_FALSE(fs.rename(path, "inside.txt"));
        EXPECT_FALSE(fs.rename("inside.txt", path));
        std::vector<filesystem_entry_t> list;
        fs.enumerate(path + "\\*.*", list, false);
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(read(dir / "secret.txt"), "secret");
    EXPECT_EQ(read(root / "inside.txt"), "inside");
    // create_directory of "/etc/passwd" made nothing on the host.
    EXPECT_FALSE(fs::exists(dir / "etc"));
    // Leading and doubled separators are only separators.
    EXPECT_EQ(guest_read(fs, "\\\\inside.txt"), "inside");
}

// Three links leave root: one to a file outside, one to the whole outside folder, and one to a
// name outside that does not exist yet.
TEST_F(DiskPath, LinksLeadingOutAreNotFollowedForWrites) {
    write(outside / "victim.txt", "original");
    fs::create_symlink(outside / "victim.txt", root / "file_link");
    fs::create_directory_symlink(outside, root / "dir_link");
    fs::create_symlink(outside / "not_yet", root / "dangling");
    filesystem_diskpath_t fs(root);

    // Reading through them is allowed: a game folder may link to its data.
    EXPECT_EQ(guest_read(fs, "FILE_LINK"), "original");
    EXPECT_EQ(guest_read(fs, "dir_link\\victim.txt"), "original");

    // Opening for writing through the file link is refused, even though reading through it works.
    EXPECT_EQ(fs.open("FILE_LINK", open_read_write), nullptr);
    EXPECT_EQ(fs.open("FILE_LINK", open_create), nullptr);
    EXPECT_EQ(fs.open("DIR_LINK\\VICTIM.TXT", open_create), nullptr);
    EXPECT_EQ(fs.open("DIR_LINK\\NEW.TXT", open_create), nullptr);
    // Creating through the dangling link would create outside/not_yet.
    EXPECT_EQ(fs.open("DANGLING", open_create), nullptr);
    EXPECT_FALSE(fs.remove("DIR_LINK\\VICTIM.TXT"));
    EXPECT_FALSE(fs.create_directory("DIR_LINK\\SUB"));
    EXPECT_FALSE(fs.rename("DIR_LINK\\MOVED.TXT", "DIR_LINK\\VICTIM.TXT"));
    write(root / "mine.txt", "mine");
    // A rename whose source lies outside is refused too, even when the target is inside.
    EXPECT_FALSE(fs.rename("DIR_LINK\\VICTIM.TXT", "MINE.TXT"));

    EXPECT_EQ(read(outside / "victim.txt"), "original");
    EXPECT_FALSE(fs::exists(outside / "not_yet"));
    EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(outside / "SUB"));
    // outside still holds only victim.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // The link itself lies inside: removing it removes only the link.
    EXPECT_TRUE(fs.remove("FILE_LINK"));
    EXPECT_EQ(read(outside / "victim.txt"), "original");
}

// A link whose target stays inside root is followed for writes as well.
TEST_F(DiskPath, LinksThatStayInsideMayBeWritten) {
    write(root / "Real" / "data.txt", "old");
    fs::create_directory_symlink(root / "Real", root / "alias");
    filesystem_diskpath_t fs(root);
    auto file = fs.open("ALIAS\\DATA.TXT", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(write_text(*file, "new"));
    file.reset();
    EXPECT_EQ(read(root / "Real" / "data.txt"), "new");
}

// Here the mounted folder is itself a link, so writes through it land in outside.
TEST_F(DiskPath, AMountedFolderReachedThroughALinkStillHoldsWrites) {
    write(outside / "data.txt", "x");
    fs::create_directory_symlink(outside, dir / "linked_root");
    filesystem_diskpath_t fs(dir / "linked_root");
    auto file = fs.open("NEW.TXT", open_create);
    ASSERT_NE(file, nullptr);
    file.reset();
    EXPECT_TRUE(fs::exists(outside / "NEW.TXT"));
}

// --- moves between host file systems -----------------------------------------------------

TEST_F(DiskPath, MoveCopiesAcrossHostFileSystems) {
    // /dev/shm is a tmpfs on most hosts; the test needs it on another device.
    struct stat a, b;
    // Skips when /dev/shm is missing or shares a device with the test folder, since then no
    // cross-device move happens.
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second host file system to move across";
    // mkdtemp rewrites the XXXXXX in place, so the buffer must be writable, as std::string::data
    // is.
    std::string templ = "/dev/shm/fs-move-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    fs::path other = templ;

    write(other / "file.dat", "moved bytes");
    write(root / "target.dat", "replaced");
    // The move replaces an existing target.
    EXPECT_TRUE(move_host_object(other / "file.dat", root / "target.dat"));
    EXPECT_EQ(read(root / "target.dat"), "moved bytes");
    EXPECT_FALSE(fs::exists(other / "file.dat"));

    write(other / "tree" / "sub" / "leaf.txt", "leaf");
    EXPECT_TRUE(move_host_object(other / "tree", root / "tree"));
    EXPECT_EQ(read(root / "tree" / "sub" / "leaf.txt"), "leaf");
    EXPECT_FALSE(fs::exists(other / "tree"));

    // A failed copy (no room for the name's folder) leaves the original.
    write(other / "stay.dat", "stay");
    // The parent folder "missing" does not exist, so the copy fails and the source is kept.
    EXPECT_FALSE(move_host_object(other / "stay.dat", root / "missing" / "stay.dat"));
    EXPECT_EQ(read(other / "stay.dat"), "stay");
    // root holds only target.dat and tree, so the failed move left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
    // The /dev/shm folder lies outside the fixture's folder and is removed here.
    fs::remove_all(other);
}

} // namespace
