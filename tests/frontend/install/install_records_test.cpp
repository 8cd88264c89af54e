// The game manager's ownership of its operation records: the deleters, a
// fresh verification record, deleting a copy operation while it copies, and
// replacing a verification that still holds results.
#include "frontend/install/operation_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "filesystem/temp_folder.h"
#include "tests/wait_until.h"

namespace {

// One file of `blocks` MiB whose every read takes a while, so that a job is
// still copying when the test acts.
class slow_fs_t : public filesystem_base_t {
public:
    explicit slow_fs_t(uint32_t blocks) : blocks(blocks) {}
    const char* name() override { return "slow"; }
    bool exists(const qel::string_t& path) override { return same_path(path, "SLOW.DAT"); }
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        if (!exists(path) || mode != open_read) return nullptr;
        struct file_t : qel::file_interface_t {
            slow_fs_t* owner = nullptr;
            uint64_t size() override { return uint64_t(owner->blocks) << 20; }
            uint32_t read(void* destination, uint32_t count) override {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                std::memset(destination, 'x', count);
                owner->reads.fetch_add(1);
                return count;
            }
        };
        auto file = std::make_unique<file_t>();
        file->owner = this;
        return file;
    }
    bool remove(const qel::string_t&) override { return false; }
    bool rename(const qel::string_t&, const qel::string_t&) override { return false; }
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list, bool) override {
        if (exists(pattern)) list.push_back({blocks << 20, 0, 0, id, "SLOW.DAT"});
    }
    bool is_directory(const qel::string_t& path) override { return path.empty(); }
    bool create_directory(const qel::string_t&) override { return false; }
    bool remove_directory(const qel::string_t&) override { return false; }

    const uint32_t blocks;
    std::atomic<int> reads{0};
};

using OperationRecords = TempFolder;

TEST(OperationRecordsDeleters, NullDoesNothing) {
    identify_operation_delete(nullptr);
    copy_operation_delete(nullptr);
    verify_operation_delete(nullptr);
    game_config_delete(nullptr);
    operation_records_t records; // all null, destroyed empty
    records.replace(verify_operation_ptr());
    EXPECT_EQ(records.verify_operation, nullptr);
}

TEST(OperationRecordsDeleters, FreshVerification) {
    verify_operation_ptr verify = make_verify_operation(nullptr, nullptr);
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->folder_number, 0u);
    EXPECT_EQ(verify->folder_count, 0u);
    EXPECT_TRUE(verify->results.empty());
    EXPECT_TRUE(verify->cleanup_folders.empty());
    EXPECT_TRUE(verify->file_cache.empty());
    EXPECT_EQ(verify->title_text(), "Verifying Installation…");
}

TEST_F(OperationRecords, DeletingACopyingOperationWaitsForItsJob) {
    slow_fs_t source(4);
    copy_operation_ptr copy(new copy_operation_t(nullptr, nullptr));
    copy->start_list(dir, &source, {{"SLOW.DAT", "SLOW.DAT"}});
    ASSERT_TRUE(test_wait::wait_until([&] { return source.reads.load() > 0; }))
        << "waited 60 s for the copy to begin reading";
    copy.reset();
    // Deleting does not ask the job to stop: it copied to the end.
    EXPECT_EQ(source.reads.load(), 4);
    EXPECT_EQ(fs::file_size(dir / "SLOW.DAT"), 4u << 20);
}

TEST_F(OperationRecords, ReplacedVerificationKeepsItsResultsUntilItsJobEnds) {
    operation_records_t records;
    records.replace(make_verify_operation(nullptr, nullptr));
    verify_operation_t* old = records.verify_operation.get();
    old->results.push_back({{}, dir / "found", dir / "expected"});
    // A job that still reads the results while the record is replaced (its
    // pause makes that likely; the test passes however long it lasts).
    std::atomic<size_t> seen{0};
    old->async_operation_t::start("Verifying Installation…", [old, &seen] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen.store(old->results.size() + (old->results[0].found_folder.filename() == "found" ? 10 : 0));
        return true;
    });
    verify_operation_ptr next = make_verify_operation(nullptr, nullptr);
    verify_operation_t* fresh = next.get();
    records.replace(std::move(next));
    EXPECT_EQ(records.verify_operation.get(), fresh);
    EXPECT_EQ(seen.load(), 11u);
}

} // namespace
