// The copy operation's list job over a host folder mounted as the source:
// plain copies, compressed twins (made by Debian's mscompress), missing
// files, sub-folders, replaced files, and the failures a full disk, a
// truncated source and a cancel produce through a failing file put in place
// of the host's. Expected contents are the bytes the tests write.
#include "frontend/install/copy_operation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "filesystem/cdrom_audio.h"
#include "filesystem/image_tools.h"
#include "filesystem/temp_folder.h"
#include "outside_references.h"

namespace {

// Writes to a host file but takes at most `room` bytes in all, as a full
// disk does; `after_write` runs after every write (a cancel from the owner).
class limited_file_t : public qel::file_interface_t {
public:
    limited_file_t(std::unique_ptr<qel::file_interface_t> inner, uint64_t room)
        : inner(std::move(inner)), room(room) {}
    uint32_t write(const void* source, uint32_t count) override {
        const uint32_t taken = uint32_t(std::min<uint64_t>(count, room));
        room -= taken;
        const uint32_t done = taken ? inner->write(source, taken) : 0;
        if (after_write) after_write();
        return done;
    }
    std::unique_ptr<qel::file_interface_t> inner;
    uint64_t room;
    std::function<void()> after_write;
};

// A file system of one file whose size is larger than its content, as a
// file of a truncated image is: reads stop at the content's end.
class truncated_fs_t : public filesystem_base_t {
public:
    truncated_fs_t(std::string content, uint32_t claimed) : content(std::move(content)), claimed(claimed) {}
    const char* name() override { return "truncated"; }
    bool exists(const qel::string_t& path) override { return same_path(path, "CUT.DAT"); }
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        if (!exists(path) || mode != open_read) return nullptr;
        struct file_t : qel::ram_file_t {
            file_t(const std::string& bytes, uint32_t claimed)
                : ram_file_t(bytes.data(), bytes.size()), claimed(claimed) {}
            uint64_t size() override { return claimed; }
            uint32_t claimed;
        };
        return std::make_unique<file_t>(content, claimed);
    }
    bool remove(const qel::string_t&) override { return false; }
    bool rename(const qel::string_t&, const qel::string_t&) override { return false; }
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list, bool) override {
        if (exists(pattern)) list.push_back({claimed, 0, 0, id, "CUT.DAT"});
    }
    bool is_directory(const qel::string_t& path) override { return path.empty(); }
    bool create_directory(const qel::string_t&) override { return false; }
    bool remove_directory(const qel::string_t&) override { return false; }

    std::string content;
    uint32_t claimed;
};

class InstallCopy : public TempFolder {
public:
    void SetUp() override {
        TempFolder::SetUp();
        source_dir = folder("src");
        target = folder("out");
    }

    // Mounts the source folder (after the case has filled it) and runs the
    // list job to its end.
    void run(const std::vector<copy_entry_t>& entries) {
        table = std::make_unique<extended_fscollection_t>();
        fs_id = table->mount_host("Z:\\", source_dir, "", mount_read_only);
        ASSERT_NE(fs_id, 0xFFFF);
        std::vector<copy_entry_t> prefixed = entries;
        for (copy_entry_t& entry : prefixed)
            entry.source = "<" + std::to_string(fs_id) + ">" + entry.source;
        operation.start_list(target, table.get(), prefixed);
        operation.wait();
    }

    // The mscompress form of `content` stored as the twin `name` (last
    // letter replaced by '_') in the source folder.
    void put_compressed(const std::string& name, const std::string& content) {
        if (std::system("command -v mscompress >/dev/null") != 0)
            BRANOX_MISSING_REFERENCE("mscompress (Debian package mscompress)");
        const fs::path work = folder("pack");
        write(work / name, content);
        ASSERT_TRUE(run_command("mscompress " + quoted(work / name)));
        std::string twin = name;
        twin.back() = '_';
        fs::rename(work / (name + "_"), source_dir / twin);
    }

    // Every file below the target folder with its content.
    std::map<std::string, std::string> installed() const {
        std::map<std::string, std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(target))
            if (item.is_regular_file())
                files[item.path().lexically_relative(target).string()] = read(item.path());
        return files;
    }

    fs::path source_dir, target;
    uint16_t fs_id = 0;
    std::unique_ptr<extended_fscollection_t> table;
    copy_operation_t operation{nullptr, nullptr};
};

const std::string readme = "MZ this program cannot be run in DOS mode, said the read-me file once more";

struct copy_case_t {
    const char* what;
    std::function<void(InstallCopy&)> fill;
    std::vector<copy_entry_t> entries;
    std::string message; // empty: the job succeeds
    std::map<std::string, std::string> expected;
    uint64_t total = 0; // bytes the job counted in advance
};

TEST_F(InstallCopy, ListJobCases) {
    const std::string big = pattern_text(1'500'000, 7);
    const copy_case_t cases[] = {
        {"plain files and a sub-folder made first",
         [&](InstallCopy& t) {
             t.write(t.source_dir / "GAME.EXE", "program");
             t.write(t.source_dir / "DATA" / "LEVEL.DAT", big);
         },
         {{"Z:\\GAME.EXE", "GAME.EXE"}, {"Z:\\DATA\\LEVEL.DAT", "DATA\\SUB\\LEVEL.DAT"}},
         "",
         {{"GAME.EXE", "program"}, {"DATA/SUB/LEVEL.DAT", big}},
         7 + big.size()},
        {"a missing file copied from its compressed twin under the entry's name",
         [&](InstallCopy& t) { t.put_compressed("README.TXT", readme); },
         {{"Z:\\README.TXT", "DOCS\\README.TXT"}},
         "",
         {{"DOCS/README.TXT", readme}}},
        {"neither the file nor its twin: nothing is copied",
         [&](InstallCopy& t) { t.write(t.source_dir / "GAME.EXE", "program"); },
         {{"Z:\\GAME.EXE", "GAME.EXE"}, {"Z:\\GONE.DAT", "GONE.DAT"}},
         "Couldn’t locate file “<ID>Z:\\GONE.DAT”",
         {}},
        {"a zero-byte file",
         [&](InstallCopy& t) { t.write(t.source_dir / "EMPTY.DAT", ""); },
         {{"Z:\\EMPTY.DAT", "EMPTY.DAT"}},
         "",
         {{"EMPTY.DAT", ""}},
         0},
        {"an existing file replaced",
         [&](InstallCopy& t) {
             t.write(t.source_dir / "GAME.EXE", "new");
             t.write(t.target / "GAME.EXE", "an older and longer program");
         },
         {{"Z:\\GAME.EXE", "GAME.EXE"}},
         "",
         {{"GAME.EXE", "new"}},
         3},
        {"a destination leaving the folder",
         [&](InstallCopy& t) { t.write(t.source_dir / "GAME.EXE", "program"); },
         {{"Z:\\GAME.EXE", "..\\..\\GAME.EXE"}},
         "Refusing to write outside the install folder: ..\\..\\GAME.EXE",
         {}},
    };
    for (const copy_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(source_dir);
        fs::remove_all(target);
        fs::create_directories(source_dir);
        fs::create_directories(target);
        c.fill(*this);
        run(c.entries);
        std::string message = c.message;
        const size_t at = message.find("<ID>");
        if (at != std::string::npos) message.replace(at, 4, "<" + std::to_string(fs_id) + ">");
        EXPECT_EQ(operation.pop_message(), qel::string_t(message));
        EXPECT_EQ(installed(), c.expected);
        if (message.empty()) {
            EXPECT_EQ(operation.display().title, "Copying complete.");
            if (c.total) EXPECT_EQ(operation.bytes_total, c.total);
            EXPECT_EQ(operation.bytes_done, operation.bytes_total);
        }
    }
}

TEST_F(InstallCopy, FailuresThroughTheFileSeam) {
    const std::string big = pattern_text(3 * copy_operation_t::buffer_size + 100, 3);
    write(source_dir / "BIG.DAT", big);

    // A disk with room for 1.5 MiB: the second block is cut short.
    operation.create_output = [](const fs::path& path) {
        return std::make_unique<limited_file_t>(create_host_file(path),
                                                copy_operation_t::buffer_size * 3 / 2);
    };
    run({{"Z:\\BIG.DAT", "BIG.DAT"}});
    EXPECT_EQ(operation.pop_message(),
              "Error writing output file " + (target / "BIG.DAT").string() + ". Check available disk space.");
    EXPECT_EQ(read(target / "BIG.DAT"), big.substr(0, copy_operation_t::buffer_size * 3 / 2));

    // A cancel during the first block stops after it.
    fs::remove(target / "BIG.DAT");
    operation.create_output = [this](const fs::path& path) {
        auto file = std::make_unique<limited_file_t>(create_host_file(path), UINT64_MAX);
        file->after_write = [this] { operation.cancel_requested.store(true); };
        return file;
    };
    run({{"Z:\\BIG.DAT", "BIG.DAT"}});
    EXPECT_EQ(operation.pop_message(), "Operation cancelled.");
    EXPECT_EQ(read(target / "BIG.DAT"), big.substr(0, copy_operation_t::buffer_size));
    EXPECT_EQ(operation.bytes_done, 0u); // the block was not counted
}

TEST_F(InstallCopy, TruncatedSourceEndsWithAReadError) {
    // Claims 3 MiB, holds 100 bytes: without the check the loop never ends.
    truncated_fs_t cut(std::string(100, 'c'), 3 << 20);
    operation.start_list(target, &cut, {{"CUT.DAT", "CUT.DAT"}});
    operation.wait();
    EXPECT_EQ(operation.pop_message(), "Error reading file CUT.DAT");
    EXPECT_EQ(read(target / "CUT.DAT"), std::string(100, 'c'));
}

TEST(WriteWholeFile, ReplacesAtomicallyAndReportsShortWrites) {
    const char* base_env = std::getenv("BRANOX_TEST_TMP");
    const fs::path base = base_env && *base_env ? fs::path(base_env) : fs::temp_directory_path();
    fs::create_directories(base);
    const fs::path path = base / ("whole-" + std::to_string(::getpid()) + ".bin");
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    { std::ofstream(path, std::ios::binary) << "old content, longer"; }
    EXPECT_TRUE(write_whole_file(path, bytes));
    EXPECT_EQ(read_bytes(path), bytes);
    // A full disk keeps the old content and leaves no temporary file.
    const output_creator_t full = [](const fs::path& p) {
        return std::make_unique<limited_file_t>(create_host_file(p), 2);
    };
    EXPECT_FALSE(write_whole_file(path, std::vector<uint8_t>{9, 9, 9}, full));
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_FALSE(fs::exists(path.string() + ".partial~"));
    EXPECT_FALSE(write_whole_file(base / "no such folder" / "x.bin", bytes));
    fs::remove(path);
}

TEST(DestinationIn, StaysInsideTheFolder) {
    const fs::path folder = "/games/alpha";
    EXPECT_EQ(destination_in(folder, "DATA\\LEVEL.DAT"), fs::path("/games/alpha/DATA/LEVEL.DAT"));
    EXPECT_EQ(destination_in(folder, "DATA\\..\\GAME.EXE"), fs::path("/games/alpha/GAME.EXE"));
    for (const char* bad :
         {"..\\GAME.EXE", "\\etc\\passwd", "/etc/passwd", "", ".", "DATA\\..\\..\\alpha2\\X"})
        EXPECT_EQ(destination_in(folder, bad), fs::path()) << bad;
}

TEST(CurrentGameScope, ResetsOnAnException) {
    const game_selection_t selection;
    const game_selection_t* current = nullptr;
    try {
        current_game_scope_t scope(current, selection);
        EXPECT_EQ(current, &selection);
        throw std::runtime_error("flow failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current, nullptr);
}

} // namespace
