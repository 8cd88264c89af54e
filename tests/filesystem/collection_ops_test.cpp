/*
 * Tests how the mount table routes writes, copy-up, renames, listings and escaping paths, using
 * RAM file systems wrapped in test doubles. spy_filesystem_t logs every call it gets and the
 * largest read asked of its files. no_update_filesystem_t refuses read-write opens and empties
 * files on create. full_filesystem_t caps the bytes each opened file accepts. Each test gets a
 * fresh table plus a "host" folder from TempFolder, and stacks read-only discs, writable mounts
 * and host mounts on one drive to check which mount answers a lookup and which one receives
 * writes.
 */
#include "filesystem/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "filesystem/diskpath.h"
#include "filesystem/ramfiles.h"
#include "temp_folder.h"

namespace {

// A RAM file system that records every call it receives and every read size
// asked of the files it hands out.
class spy_filesystem_t : public filesystem_ramfiles_t {
public:
    spy_filesystem_t() : filesystem_ramfiles_t("spy") {}

    // Each override logs "<operation> <path>" before forwarding, so tests can check which inner
    // paths the table passed, or that the table never reached this file system at all.
    bool exists(const qel::string_t& path) override {
        calls.push_back("exists " + path);
        return filesystem_ramfiles_t::exists(path);
    }
    bool is_directory(const qel::string_t& path) override {
        calls.push_back("is_directory " + path);
        return filesystem_ramfiles_t::is_directory(path);
    }
    bool remove(const qel::string_t& path) override {
        calls.push_back("remove " + path);
        return filesystem_ramfiles_t::remove(path);
    }
    bool remove_directory(const qel::string_t& path) override {
        calls.push_back("remove_directory " + path);
        // This call is logged but refused without forwarding, so a directory removal that reaches
        // the spy always fails.
        return false;
    }
    bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) override {
        // The log keeps argument order, new path first, so the rename test expects "rename NEW.DAT
        // OLD.DAT".
        calls.push_back("rename " + new_path + " " + existing_path);
        return filesystem_ramfiles_t::rename(new_path, existing_path);
    }
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        calls.push_back("open " + path);
        auto file = filesystem_ramfiles_t::open(path, mode);
        // A failed inner open passes through as null, so only real files get wrapped.
        if (!file) return nullptr;
        // Every wrapper writes into this spy's largest_read through a reference, so the wrapper
        // must not outlive the spy.
        return std::make_unique<counting_file_t>(std::move(file), largest_read);
    }

    // Forwards every operation unchanged. Only read records anything: the requested length n, not
    // the count actually returned.
    struct counting_file_t : qel::file_interface_t {
        counting_file_t(std::unique_ptr<qel::file_interface_t> inner_in, uint32_t& largest_in)
            : inner(std::move(inner_in)), largest(largest_in) {}
        uint64_t size() override { return inner->size(); }
        uint32_t read(void* d, uint32_t n) override {
            largest = std::max(largest, n);
            return inner->read(d, n);
        }
        uint32_t write(const void* s, uint32_t n) override { return inner->write(s, n); }
        uint64_t seek(uint64_t p) override { return inner->seek(p); }
        uint64_t tell() override { return inner->tell(); }
        std::unique_ptr<qel::file_interface_t> inner;
        uint32_t& largest;
    };

    std::vector<std::string> calls;
    // Starts at 0 and only grows, so after a test it holds the biggest single read request across
    // every file this spy opened.
    uint32_t largest_read = 0;
};

// A writable RAM file system that behaves like a host file the host will not
// open for updating: mode 1 is refused, mode 2 empties the file first.
class no_update_filesystem_t : public filesystem_ramfiles_t {
public:
    no_update_filesystem_t() : filesystem_ramfiles_t("no update") {}
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        // Read-write mode is refused outright, as a host file that cannot be opened for updating
        // would be.
        if (mode == open_read_write) return nullptr;
        // Create empties an existing entry before the base open. A copy-up that created its target
        // over its own source would therefore wipe the source.
        if (mode == open_create)
            if (ram_file_entry_t* entry = find(path)) entry->bytes.clear();
        return filesystem_ramfiles_t::open(path, mode);
    }
};

// A RAM file system whose files take at most `room` bytes of writes each.
class full_filesystem_t : public filesystem_ramfiles_t {
public:
    explicit full_filesystem_t(uint32_t room_in) : filesystem_ramfiles_t("full"), room(room_in) {}
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        auto file = filesystem_ramfiles_t::open(path, mode);
        if (!file) return nullptr;
        // Each open gets its own budget of room bytes; the file system's room is never reduced.
        return std::make_unique<short_file_t>(std::move(file), room);
    }
    struct short_file_t : qel::file_interface_t {
        short_file_t(std::unique_ptr<qel::file_interface_t> inner_in, uint32_t room_in)
            : inner(std::move(inner_in)), room(room_in) {}
        uint64_t size() override { return inner->size(); }
        uint32_t read(void* d, uint32_t n) override { return inner->read(d, n); }
        uint32_t write(const void* s, uint32_t n) override {
            // With room 1000, writes of 600, 600 and 600 return 600, 400 and 0, and every later
            // write returns 0.
            uint32_t done = inner->write(s, std::min(n, room));
            room -= done;
            return done;
        }
        uint64_t seek(uint64_t p) override { return inner->seek(p); }
        uint64_t tell() override { return inner->tell(); }
        std::unique_ptr<qel::file_interface_t> inner;
        uint32_t room;
    };
    uint32_t room;
};

// Fills each byte from a formula of its index. The same size always gives the same bytes, and a
// block written at the wrong offset shows up as a mismatch.
std::string pattern_bytes(size_t size) {
    std::string text(size, 0);
    for (size_t i = 0; i < size; i++)
        text[i] = char((i * 7 + i / 251) & 0xFF);
    return text;
}

std::string contents(filesystem_base_t& fs, const char* path) {
    auto file = fs.open(path, open_read);
    return file ? read_all(*file) : "<none>";
}

// Keeps the listing's order and duplicates, so tests can check both.
std::vector<std::string> names_of(const std::vector<filesystem_entry_t>& list) {
    std::vector<std::string> names;
    for (const auto& record : list)
        names.push_back(record.name);
    return names;
}

class CollectionOps : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Creates the folder that tests mount with mount_host.
        host = folder("host");
    }

    // A read-only "disc" holding one file.
    std::unique_ptr<filesystem_ramfiles_t> disc(const char* path, const std::string& text) {
        auto fs = std::make_unique<filesystem_ramfiles_t>("disc");
        fs->add_file(path, 0, 0, text.data(), text.size());
        return fs;
    }

    fs::path host;
    filesystem_collection_t table;
};

// The mount point itself answers exists, is_directory, create_directory and remove_directory with
// true, ignoring case and a trailing backslash. Open and remove of the point fail, and none of
// these calls reach the spy.
TEST_F(CollectionOps, MountPointsAnswerWithoutAskingTheirFileSystem) {
    auto spy = std::make_unique<spy_filesystem_t>();
    spy_filesystem_t* raw = spy.get();
    table.mount("C:\\GAMES", std::move(spy), 0);
    EXPECT_TRUE(table.exists("C:\\GAMES"));
    EXPECT_TRUE(table.is_directory("c:\\games\\"));
    EXPECT_TRUE(table.create_directory("C:\\GAMES"));
    EXPECT_TRUE(table.remove_directory("C:\\GAMES"));
    EXPECT_EQ(table.open("C:\\GAMES", open_read), nullptr);
    EXPECT_FALSE(table.remove("C:\\GAMES"));
    EXPECT_TRUE(raw->calls.empty());
    EXPECT_TRUE(table.exists("C:\\")); // the synthetic root
}

// Every change through a read-only mount is refused: create, remove, rename and mkdir. Reads still
// work, but writes on the returned file return 0.
TEST_F(CollectionOps, ReadOnlyMountsTakeNoWrites) {
    table.mount("C:\\", disc("A.DAT", "disc"), mount_read_only);
    EXPECT_EQ(table.open("C:\\NEW.DAT", open_create), nullptr);
    EXPECT_EQ(table.open("C:\\A.DAT", open_create), nullptr);
    EXPECT_FALSE(table.remove("C:\\A.DAT"));
    EXPECT_FALSE(table.rename("C:\\B.DAT", "C:\\A.DAT"));
    EXPECT_FALSE(table.create_directory("C:\\DIR"));
    auto file = table.open("C:\\A.DAT", open_read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("x", 1), 0u);
    // Mode 1 with nowhere to copy to: a file for reading only.
    auto both = table.open("C:\\A.DAT", open_read_write);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->write("x", 1), 0u);
    // Neither write attempt changed the disc's file.
    EXPECT_EQ(contents(table, "C:\\A.DAT"), "disc");
}

// The host is mounted first and the read-only spy disc second. A read-write open of a file that
// only the disc has copies it up to the host mount.
TEST_F(CollectionOps, CopyUpToTheWritableMountInFront) {
    // 3 << 20 is 3 MiB, so the copy needs at least three 1 MiB blocks.
    const std::string big = pattern_bytes(3 << 20);
    table.mount_host("C:\\", host, "", 0);
    auto spy = std::make_unique<spy_filesystem_t>();
    spy->add_file("DATA\\BIG.DAT", 0, 0, big.data(), big.size());
    spy_filesystem_t* raw = spy.get();
    table.mount("C:\\", std::move(spy), mount_read_only);

    auto file = table.open("c:\\data\\big.dat", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), big.size());
    // The write at position 0 overwrites the first seven bytes of the copy; the rest stays as
    // copied, which the check at 190 confirms.
    EXPECT_TRUE(write_text(*file, "CHANGED"));
    // Closing the file first makes sure the host copy is complete before it is read from disk.
    file.reset();
    // Streamed in blocks of at most 1 MiB, never the whole file at once.
    EXPECT_LE(raw->largest_read, 1u << 20);
    EXPECT_EQ(read(host / "data" / "big.dat"), "CHANGED" + big.substr(7));
    EXPECT_EQ(contents(*raw, "DATA\\BIG.DAT"), big); // the original is untouched
    // Later opens find the host copy because the host mount comes before the disc.
    EXPECT_EQ(contents(table, "C:\\DATA\\BIG.DAT").substr(0, 7), "CHANGED");
}

// Here the disc is mounted in front of the host. Copy-up still writes to the host, but later reads
// reach the disc first, so its text wins.
TEST_F(CollectionOps, CopyUpBehindTheDiscStaysShadowed) {
    table.mount("C:\\", disc("A.DAT", "disc"), mount_read_only);
    table.mount_host("C:\\", host, "", 0);
    auto file = table.open("C:\\A.DAT", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(write_text(*file, "HOST"));
    file.reset();
    EXPECT_EQ(read(host / "A.DAT"), "HOST");
    EXPECT_EQ(contents(table, "C:\\A.DAT"), "disc");
}

// The writable RAM mount holds the source. Copy-up goes to the host folder instead of creating
// over that same file, and the returned file still reads the original bytes.
TEST_F(CollectionOps, CopyUpNeverCreatesOverTheFileItCopies) {
    // A writable RAM drive whose file is marked read-only, and a host folder.
    auto ram = std::make_unique<filesystem_ramfiles_t>("ram");
    ram->add_file("LOCKED.DAT", attribute_read_only, 0, "locked", 6);
    table.mount("C:\\", std::move(ram), 0);
    table.mount_host("C:\\", host, "", 0);
    auto file = table.open("C:\\LOCKED.DAT", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_all(*file), "locked");
    EXPECT_EQ(read(host / "LOCKED.DAT"), "locked");
}

// The source's own mount is writable but empties files on create. Choosing it as the copy target
// would destroy "precious", so the source, the host copy and the returned file must all still hold
// it.
TEST_F(CollectionOps, CopyUpNeverEmptiesTheFileBeingCopied) {
    auto own = std::make_unique<no_update_filesystem_t>();
    own->add_file("SAVE.DAT", 0, 0, "precious", 8);
    no_update_filesystem_t* raw = own.get();
    table.mount("C:\\", std::move(own), 0);
    table.mount_host("C:\\", host, "", 0);
    auto file = table.open("C:\\SAVE.DAT", open_read_write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_all(*file), "precious");
    EXPECT_EQ(read(host / "SAVE.DAT"), "precious");
    EXPECT_EQ(contents(*raw, "SAVE.DAT"), "precious");
}

// Only the full mount is writable on C:, holding 1000 bytes per file, while the disc's file has
// 5000. The host is on D:, so it cannot be a copy-up target here.
TEST_F(CollectionOps, AnIncompleteCopyLeavesNoHalfFile) {
    const std::string data = pattern_bytes(5000);
    auto full = std::make_unique<full_filesystem_t>(1000);
    full_filesystem_t* raw = full.get();
    table.mount("C:\\", std::move(full), 0);
    table.mount("C:\\", disc("A.DAT", data), mount_read_only);
    table.mount_host("D:\\", host, "", 0);
    write(host / "OLD.DAT", data);

    // Copy-up: the half copy would shadow the disc's file for every later open.
    auto file = table.open("C:\\A.DAT", open_read_write);
    ASSERT_NE(file, nullptr);
    // The short copy is dropped, and the caller gets the disc's file for reading only.
    EXPECT_EQ(file->write("x", 1), 0u); // for reading only
    EXPECT_FALSE(raw->exists("A.DAT"));
    EXPECT_EQ(contents(table, "C:\\A.DAT"), data);

    // Rename across file systems: false, the original stays, no half target.
    EXPECT_FALSE(table.rename("C:\\NEW.DAT", "D:\\OLD.DAT"));
    EXPECT_EQ(read(host / "OLD.DAT"), data);
    // The failed cross-mount rename leaves no partial target behind.
    EXPECT_FALSE(raw->exists("NEW.DAT"));
}

// A read or read-write open of a missing file gives null, since there is nothing to read or copy
// up. Create mode also makes the missing SUB folder on the host.
TEST_F(CollectionOps, OpenMissingFilesAndCreate) {
    table.mount_host("C:\\", host, "", 0);
    EXPECT_EQ(table.open("C:\\NONE.DAT", open_read), nullptr);
    EXPECT_EQ(table.open("C:\\NONE.DAT", open_read_write), nullptr);
    auto made = table.open("C:\\SUB\\NEW.DAT", open_create);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(fs::exists(host / "SUB" / "NEW.DAT"));
}

TEST_F(CollectionOps, RenameWithinOneFileSystemPassesInnerPaths) {
    auto spy = std::make_unique<spy_filesystem_t>();
    spy->add_file("OLD.DAT", 0, 0, "x", 1);
    spy_filesystem_t* raw = spy.get();
    table.mount("C:\\GAMES", std::move(spy), 0);
    // The log is cleared after mounting so that only calls made by the rename are checked.
    raw->calls.clear();
    EXPECT_TRUE(table.rename("C:\\GAMES\\NEW.DAT", "C:\\GAMES\\OLD.DAT"));
    EXPECT_EQ(raw->calls.back(), "rename NEW.DAT OLD.DAT");
}

TEST_F(CollectionOps, RenameAcrossFileSystemsCopiesInBlocks) {
    // 1.5 MiB is one full 1 MiB block plus a half block, so the copy's final partial block is
    // exercised.
    const std::string data = pattern_bytes(1536 * 1024); // 1.5 MiB: two blocks
    auto ram = std::make_unique<spy_filesystem_t>();
    spy_filesystem_t* raw = ram.get();
    table.mount("C:\\", std::move(ram), 0);
    table.mount_host("D:\\", host, "", 0);
    write(host / "old.dat", data);

    // The target is on the C: RAM spy and the source on the D: host. After the copy the source is
    // deleted and the target holds every byte.
    EXPECT_TRUE(table.rename("C:\\NEW.DAT", "D:\\OLD.DAT"));
    EXPECT_FALSE(fs::exists(host / "old.dat"));
    ASSERT_NE(raw->find("NEW.DAT"), nullptr);
    EXPECT_EQ(raw->find("NEW.DAT")->bytes.size(), data.size());
    EXPECT_EQ(std::memcmp(data.data(), raw->find("NEW.DAT")->bytes.data(), data.size()), 0);

    // An existing target: nothing changes.
    write(host / "OTHER.DAT", "other");
    EXPECT_FALSE(table.rename("C:\\NEW.DAT", "D:\\OTHER.DAT"));
    EXPECT_EQ(read(host / "OTHER.DAT"), "other");
    EXPECT_EQ(raw->find("NEW.DAT")->bytes.size(), data.size());
    // A missing source also gives false.
    EXPECT_FALSE(table.rename("C:\\X.DAT", "D:\\MISSING.DAT"));
}

// The source is on a read-only mount, so the rename copies it to the host and leaves the source in
// place, yet still returns true.
TEST_F(CollectionOps, RenameFromAReadOnlyMountLeavesTheSource) {
    table.mount("D:\\", disc("OLD.DAT", "disc"), mount_read_only);
    table.mount_host("C:\\", host, "", 0);
    EXPECT_TRUE(table.rename("C:\\NEW.DAT", "D:\\OLD.DAT"));
    EXPECT_EQ(read(host / "NEW.DAT"), "disc");
    EXPECT_EQ(contents(table, "D:\\OLD.DAT"), "disc");
}

// Three mounts share C:: a writable one, a read-only one, then the host. Names are merged across
// mounts ignoring case, keeping the first mount's record: b.dat loses to B.DAT and c.dat to C.DAT.
// Duplicates within one mount, here A.DAT and a.dat, both stay.
TEST_F(CollectionOps, ListingsMergeWithoutRepeatingNames) {
    auto first = std::make_unique<filesystem_ramfiles_t>("first");
    first->add_file("A.DAT", 0, 0, "1", 1);
    first->add_file("a.dat", 0, 0, "11", 2); // a duplicate within one source stays
    first->add_file("B.DAT", 0, 0, "1", 1);
    uint16_t first_id = table.mount("C:\\", std::move(first), 0);
    auto second = std::make_unique<filesystem_ramfiles_t>("second");
    second->add_file("b.dat", 0, 0, "222", 3);
    second->add_file("C.DAT", 0, 0, "2", 1);
    table.mount("C:\\", std::move(second), mount_read_only);
    write(host / "c.dat", "host");
    write(host / "D.DAT", "host");
    table.mount_host("C:\\", host, "", 0);

    std::vector<filesystem_entry_t> list;
    table.enumerate("C:\\*.*", list, false);
    auto names = names_of(list);
    // The first two names are checked in returned order; the rest are sorted before comparing.
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "a.dat", "B.DAT", "C.DAT", "D.DAT"}));
    // The record comes from the first mount, so its size is 1, not the 3 of b.dat.
    EXPECT_EQ(list[2].filesystem_id, first_id); // B.DAT from the earlier mount
    EXPECT_EQ(list[2].size, 1u);

    // A caller's earlier records are kept and not merged with.
    std::vector<filesystem_entry_t> more(1);
    more[0].name = "D.DAT";
    table.enumerate("C:\\D.DAT", more, true);
    // The caller's D.DAT record already in the vector does not stop the new match from being
    // added, so both remain.
    EXPECT_EQ(names_of(more), (std::vector<std::string>{"D.DAT", "D.DAT"}));

    list.clear();
    // enumerate_mounts does not merge: A.DAT, a.dat and B.DAT, then b.dat and C.DAT, then c.dat
    // and D.DAT make seven.
    table.enumerate_mounts("C:\\*.DAT", list, true);
    EXPECT_EQ(list.size(), 7u); // every copy
}

TEST_F(CollectionOps, EscapesThroughTheTableStayInside) {
    write(dir / "secret.txt", "secret");
    // The host folder sits inside dir, so this link is a way back out to secret.txt.
    fs::create_directory_symlink(dir, host / "up");
    table.mount_host("C:\\", host, "", 0);
    table.change_directory("C:\\");
    // Each path climbs above the root using a different form: absolute, relative, through a
    // subfolder, driveless, and mixed with ".". Each must fail to reach secret.txt, and host_path
    // must return nothing.
    const char* paths[] = {"C:\\..\\secret.txt", "..\\..\\secret.txt", "C:\\X\\..\\..\\..\\secret.txt",
                           "\\..\\secret.txt", "C:\\.\\..\\.\\secret.txt"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(table.exists(path));
        EXPECT_EQ(table.open(path, open_read), nullptr);
        EXPECT_TRUE(table.host_path(path, false).empty());
    }
    // Through the link: readable, never writable.
    EXPECT_EQ(contents(table, "C:\\UP\\SECRET.TXT"), "secret");
    auto both = table.open("C:\\UP\\SECRET.TXT", open_read_write); // no copy-up target: reading only
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->write("x", 1), 0u);
    EXPECT_EQ(table.open("C:\\UP\\SECRET.TXT", open_create), nullptr);
    EXPECT_FALSE(table.remove("C:\\UP\\SECRET.TXT"));
    EXPECT_FALSE(table.rename("C:\\MINE.TXT", "C:\\UP\\SECRET.TXT"));
    EXPECT_EQ(read(dir / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(host / "MINE.TXT"));
    // ".." at the root stays at the root.
    write(host / "root.txt", "root");
    // The extra ".." steps stop at C:\, so this path resolves to host/root.txt.
    EXPECT_EQ(contents(table, "C:\\..\\..\\ROOT.TXT"), "root");
    table.change_directory("..\\..");
    EXPECT_EQ(table.current_directory(), "C:\\");
}

} // namespace
