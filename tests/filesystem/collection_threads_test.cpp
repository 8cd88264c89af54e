// The mount table used from several threads at once, as the emulation thread
// and the background file tasks use it. Run under ThreadSanitizer too.
#include "filesystem/collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filesystem/ramfiles.h"
#include "filesystem/remap.h"
#include "temp_folder.h"

namespace {

class CollectionThreads : public TempFolder {};

TEST_F(CollectionThreads, ParallelFileTasksOnOneTable) {
    fs::path host = folder("host");
    filesystem_collection_t table;
    table.mount_host("C:\\", host, "", 0);
    table.mount("C:\\", std::make_unique<filesystem_ramfiles_t>("ram"), 0);
    auto disc = std::make_unique<filesystem_ramfiles_t>("disc");
    disc->add_file("SHARED.DAT", 0, 0, "shared", 6);
    uint16_t disc_id = table.mount("D:\\", std::move(disc), mount_read_only);
    table.mount("C:\\DISC", std::make_unique<filesystem_remap_t>(&table, "D:\\"), mount_read_only);

    constexpr int workers = 4, rounds = 40;
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    auto worker = [&](int n) {
        for (int r = 0; r < rounds; r++) {
            std::string name = "C:\\T" + std::to_string(n) + "\\F" + std::to_string(r) + ".DAT";
            std::string moved = "C:\\T" + std::to_string(n) + "\\G" + std::to_string(r) + ".DAT";
            auto file = table.open(name, open_create);
            if (!file || !write_text(*file, name)) failures++;
            file.reset();
            if (!table.exists(name)) failures++;
            if (!table.rename(moved, name)) failures++;
            auto back = table.open(moved, open_read);
            if (!back || read_all(*back) != name) failures++;
            std::vector<filesystem_entry_t> list;
            table.enumerate("C:\\T" + std::to_string(n) + "\\*.*", list, true);
            if (list.size() != size_t(r + 1)) failures++;
            // The disc may be out of the drive just now; when it is in, it
            // reads whole.
            auto shared = table.open("C:\\DISC\\SHARED.DAT", open_read);
            if (shared && read_all(*shared) != "shared") failures++;
            table.drive_mask();
        }
    };
    // Meanwhile the disc goes in and out and the current directory moves.
    std::thread changer([&] {
        while (!stop) {
            table.set_mount_flags(disc_id, mount_inactive, 0);
            table.set_mount_flags(disc_id, 0, mount_inactive);
            table.change_directory("C:\\T0");
            table.change_directory("..");
            table.resolve_all("D:\\", true);
        }
    });
    std::vector<std::thread> threads;
    for (int n = 0; n < workers; n++)
        threads.emplace_back(worker, n);
    for (auto& t : threads)
        t.join();
    stop = true;
    changer.join();

    EXPECT_EQ(failures.load(), 0);
    for (int n = 0; n < workers; n++) {
        std::vector<filesystem_entry_t> list;
        table.enumerate("C:\\T" + std::to_string(n) + "\\*.*", list, false);
        EXPECT_EQ(list.size(), size_t(rounds)) << n;
    }
    EXPECT_EQ(table.current_directory(), "C:\\");
}

TEST_F(CollectionThreads, ParallelWorkWithoutDiscChanges) {
    filesystem_collection_t table;
    table.mount_host("C:\\", folder("host"), "", 0);
    auto disc = std::make_unique<filesystem_ramfiles_t>("disc");
    disc->add_file("BASE.DAT", 0, 0, "base", 4);
    table.mount("C:\\", std::move(disc), mount_read_only);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; n++)
        threads.emplace_back([&, n] {
            for (int r = 0; r < 50; r++) {
                std::string name = "C:\\W" + std::to_string(n) + "_" + std::to_string(r);
                auto file = table.open(name, open_create);
                if (!file || !write_text(*file, name)) failures++;
                file.reset();
                auto base = table.open("C:\\BASE.DAT", open_read);
                if (!base || read_all(*base).substr(0, 4) != "base") failures++;
                if (!table.remove(name)) failures++;
                if (table.exists(name)) failures++;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
