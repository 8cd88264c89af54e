/*
 * Exercises the file layer, both on the host file system and in memory. The HostFile fixture gives
 * each test a fresh temporary folder, and its helpers create normal and sparse files there.
 * file_error_of runs a callable and returns the text of any file_error_t it throws. The tests
 * cover open modes, reads and writes with their short and failing cases, 64-bit positions,
 * whole-file loading through file_buffer_t and read_host_file, ram_file_t over vectors and fixed
 * bytes, and the do-nothing defaults of file_interface_t.
 */
#include "qel/file.h"
#include "qel/safe_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qel::file_error_t;
using qel::file_t;
using qel::input_file_t;
using qel::output_file_t;
using qel::ram_file_t;
using qel::string_t;

// A fresh folder per test under BRANOX_TEST_TMP (or /tmp), removed afterwards.
class HostFile : public ::testing::Test {
protected:
    // The check root && *root treats an empty BRANOX_TEST_TMP as unset. create_directories makes
    // sure the base exists first. mkdtemp rewrites the XXXXXX in place, which is why it gets the
    // writable templ.data() and why dir is taken from templ afterwards.
    void SetUp() override {
        const char* root = std::getenv("BRANOX_TEST_TMP");
        fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
        fs::create_directories(base);
        std::string templ = (base / "files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing if the folder is already gone or was
        // never created.
        fs::remove_all(dir, ec);
    }

    string_t path(const char* name) const { return string_t((dir / name).string()); }

    void make_file(const char* name, const std::string& contents) const {
        output_file_t out(path(name));
        ASSERT_TRUE(out.is_open());
        // write must report the full length; any short write fails the test here.
        ASSERT_EQ(out.write(contents.data(), uint32_t(contents.size())), contents.size());
    }

    // A file of `size` bytes that occupies no disc space.
    void make_sparse(const char* name, uint64_t size) const {
        // ftruncate extends the empty file to size without writing data, so a multi-gigabyte file
        // costs no disc space where the file system supports holes. Reading inside the hole yields
        // zero bytes, which PositionsBeyondFourGigabytes relies on.
        int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }

    fs::path dir;
};

// Returns "" when op finishes without throwing, so a test expecting a message also fails when no
// error is raised. Exceptions of other types propagate unchanged.
template <typename F>
std::string file_error_of(F&& op) {
    try {
        op();
    } catch (const file_error_t& e) {
        return e.what();
    }
    return "";
}

// The first block closes the output file at the end of its scope, before the input file opens the
// same path.
TEST_F(HostFile, RoundTrip) {
    {
        output_file_t out(path("a.bin"));
        ASSERT_TRUE(out.is_open());
        EXPECT_EQ(out.mode, file_t::mode_write);
        EXPECT_EQ(out.write("hello world", 11), 11u);
        EXPECT_EQ(out.tell(), 11u);
        EXPECT_EQ(out.size(), 11u);
        char buffer[4];
        // An output_file_t opened for writing returns 0 from read instead of throwing.
        EXPECT_EQ(out.read(buffer, 4), 0u); // a write-only file reads nothing
    }
    input_file_t in(path("a.bin"));
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(in.mode, file_t::mode_read);
    EXPECT_EQ(in.size(), 11u);
    char buffer[32] = {};
    // Seeking to 6 and reading 5 bytes yields "world". buffer was zero-filled, so STREQ finds a
    // terminator right after those bytes.
    EXPECT_EQ(in.seek(6), 6u);
    EXPECT_EQ(in.read(buffer, 5), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(in.tell(), 11u);
    EXPECT_EQ(in.read(buffer, 5), 0u); // at the end: 0, no exception
    EXPECT_EQ(in.seek(0), 0u);
    // After seeking back to 0, a request for 32 bytes returns only the 11 that exist.
    EXPECT_EQ(in.read(buffer, 32), 11u); // past the end: what is there
    EXPECT_EQ(in.write("x", 1), 0u);     // a read-only file writes nothing
    EXPECT_EQ(std::string(buffer, 11), "hello world");
}

TEST_F(HostFile, ModesAndMissingFiles) {
    EXPECT_FALSE(input_file_t(path("missing")).is_open());
    EXPECT_FALSE(file_t(path("missing"), file_t::mode_read).is_open());
    EXPECT_FALSE(file_t(path("missing"), file_t::mode_read_write).is_open());
    // The failed read and read-write opens must not leave a file behind.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(input_file_t(path("no/such/folder/x")).is_open());
    // Opening a folder for reading reports not open rather than succeeding.
    EXPECT_FALSE(input_file_t(string_t(dir.string())).is_open()); // a folder is not a file

    {
        file_t created(path("new"), file_t::mode_write);
        EXPECT_TRUE(created.is_open());
    }
    EXPECT_TRUE(fs::exists(dir / "new"));
    EXPECT_EQ(fs::file_size(dir / "new"), 0u);

    // Any mode outside the known ones makes the constructor throw "Unknown access mode"; 3, -1 and
    // 255 are tried.
    for (int bad : {3, -1, 255})
        EXPECT_EQ(file_error_of([&] { file_t f(path("x"), bad); }), "Unknown access mode") << bad;

    // Mode 1 reads and writes an existing file in place.
    make_file("rw", "abcdef");
    {
        file_t rw(path("rw"), file_t::mode_read_write);
        ASSERT_TRUE(rw.is_open());
        char c[2] = {};
        // The sequence is seek to 2, then read 'c', which leaves the position at 3. The write then
        // replaces "de" with "XY". The result abcXYf shows that mode_read_write neither truncates
        // nor appends.
        rw.seek(2);
        EXPECT_EQ(rw.read(c, 1), 1u);
        EXPECT_EQ(c[0], 'c');
        EXPECT_EQ(rw.write("XY", 2), 2u);
    }
    input_file_t check(path("rw"));
    char all[7] = {};
    EXPECT_EQ(check.read(all, 6), 6u);
    EXPECT_STREQ(all, "abcXYf");

    // Mode 2 empties an existing file.
    { output_file_t again(path("rw")); }
    // Reopening the existing 6-byte file for writing truncated it to zero.
    EXPECT_EQ(fs::file_size(dir / "rw"), 0u);
}

// On a file that failed to open, each operation throws a message naming the operation, plus the
// byte count or position where it has one.
TEST_F(HostFile, FailingCallsThrowTheirMessages) {
    input_file_t closed(path("missing"));
    ASSERT_FALSE(closed.is_open());
    char buffer[8];
    EXPECT_EQ(file_error_of([&] { closed.size(); }), "Error getting file size");
    EXPECT_EQ(file_error_of([&] { closed.read(buffer, 8); }), "Error reading 8 bytes from file");
    EXPECT_EQ(file_error_of([&] { closed.tell(); }), "Error getting file position");
    EXPECT_EQ(file_error_of([&] { closed.seek(5); }), "Error setting file position to 5");
    file_t closed_rw(path("missing"), file_t::mode_read_write);
    EXPECT_EQ(file_error_of([&] { closed_rw.write(buffer, 3); }), "Error writing 3 bytes to file");

    // Positions the host cannot express fail the same way.
    make_file("f", "abc");
    input_file_t open(path("f"));
    // UINT64_MAX and 2^63 read as signed 64-bit offsets are -1 and -9223372036854775808, and the
    // messages print those signed values. The tell() afterwards shows the failed seeks left the
    // position at 0.
    EXPECT_EQ(file_error_of([&] { open.seek(UINT64_MAX); }), "Error setting file position to -1");
    EXPECT_EQ(file_error_of([&] { open.seek(uint64_t(1) << 63); }),
              "Error setting file position to -9223372036854775808");
    EXPECT_EQ(open.tell(), 0u); // nothing moved
    // A plain file_t opened for reading refuses writes through the host.
    file_t read_only(path("f"), file_t::mode_read);
    // An input_file_t returns 0 from write. A plain file_t in mode_read instead hands the write to
    // the host and throws when the host refuses.
    EXPECT_EQ(file_error_of([&] { read_only.write("x", 1); }), "Error writing 1 bytes to file");
}

// The sparse file is 5 GiB, so offset 4 GiB + 10 lies above 2^32. The position must survive the
// write and the reopen. Reading two bytes from 4 GiB + 9 then returns the hole's zero followed by
// the written 'Z'.
TEST_F(HostFile, PositionsBeyondFourGigabytes) {
    const uint64_t five_gb = uint64_t(5) << 30;
    make_sparse("big", five_gb);
    {
        file_t f(path("big"), file_t::mode_read_write);
        ASSERT_TRUE(f.is_open());
        EXPECT_EQ(f.size(), five_gb);
        EXPECT_EQ(f.seek((uint64_t(4) << 30) + 10), (uint64_t(4) << 30) + 10);
        EXPECT_EQ(f.write("Z", 1), 1u);
        EXPECT_EQ(f.tell(), (uint64_t(4) << 30) + 11);
    }
    input_file_t in(path("big"));
    EXPECT_EQ(in.size(), five_gb);
    in.seek((uint64_t(4) << 30) + 9);
    char two[2];
    EXPECT_EQ(in.read(two, 2), 2u);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 'Z');
}

TEST_F(HostFile, ReadGathersShortTransfers) {
    // A pipe hands its bytes over as they are written; the read must keep
    // going until it has them all or the writer closes.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // The writer sleeps 5 ms between chunks so each reaches the reader as a separate transfer. The
    // three chunks total 4 + 4 + 5 = 13 bytes.
    std::thread writer([&] {
        int fd = ::open(path("pipe").c_str(), O_WRONLY);
        for (const char* chunk : {"one ", "two ", "three"}) {
            ASSERT_EQ(::write(fd, chunk, std::strlen(chunk)), ssize_t(std::strlen(chunk)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    });
    // Opening a FIFO for reading blocks until the writer thread opens it for writing.
    input_file_t in(path("pipe"));
    ASSERT_TRUE(in.is_open());
    char buffer[64] = {};
    EXPECT_EQ(in.read(buffer, 13), 13u);
    // Once the writer has closed its end, the pipe reports end of data and read returns 0 without
    // throwing.
    EXPECT_EQ(in.read(buffer + 13, 10), 0u); // the writer has closed
    writer.join();
    EXPECT_STREQ(buffer, "one two three");
}

TEST_F(HostFile, UnreadableFileIsNotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
    make_file("locked", "secret");
    // With every permission removed the open fails, and load reports it with the same "not found"
    // text it uses for a missing file.
    fs::permissions(dir / "locked", fs::perms::none);
    EXPECT_FALSE(input_file_t(path("locked")).is_open());
    file_buffer_t buffer;
    EXPECT_EQ(file_error_of([&] { buffer.load(path("locked")); }), "File '" + path("locked") + "' not found");
}

// ---- file_buffer_t::load and read_host_file ----------------------------------------------

TEST_F(HostFile, LoadWholeFile) {
    // The file holds the three bytes 0x12 0x34 0x56.
    make_file("data", std::string("\x12\x34\x56", 3));
    file_buffer_t buffer;
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    // Setting both fields first shows what load does with them: it resets position to 0 but keeps
    // big_endian. That is why read<uint16_t>(0) combines the first two bytes as 0x1234.
    buffer.big_endian = 1;
    buffer.position = 2;
    buffer.load(path("data"));
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(buffer.position, 0u);
    EXPECT_EQ(buffer.big_endian, 1); // kept
    // data views the bytes vector that the buffer owns.
    EXPECT_EQ(buffer.data, buffer.bytes.data());
    EXPECT_EQ(buffer.read<uint16_t>(0), 0x1234);

    make_file("empty", "");
    // An empty file leaves data null and size 0, the same state as a fresh buffer.
    buffer.load(path("empty"));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size(), 0u);

    const string_t missing = path("missing.dat");
    EXPECT_EQ(file_error_of([&] { buffer.load(missing); }), "File '" + missing + "' not found");
}

// 3 << 30 is 3221225472, and max_file_size + 1 is 2147483649, so a file even one byte over the
// limit is refused. The buffer stays empty after both failures.
TEST_F(HostFile, LoadRefusesFilesAboveTwoGigabytes) {
    make_sparse("3g", uint64_t(3) << 30);
    make_sparse("2g+1", file_buffer_t::max_file_size + 1);
    file_buffer_t buffer;
    EXPECT_EQ(file_error_of([&] { buffer.load(path("3g")); }),
              "Unable to map such a large file chunk (3221225472 bytes)");
    EXPECT_EQ(file_error_of([&] { buffer.load(path("2g+1")); }),
              "Unable to map such a large file chunk (2147483649 bytes)");
    EXPECT_EQ(buffer.size(), 0u);
}

// Copying and moving must repoint data at the destination's own bytes, not the source's. position
// is carried over as 2, so c.next_u8() reads 'c'. After the move, a is empty with null data, and
// assigning b to it gives a a view of its own copy again.
TEST_F(HostFile, FileBufferCopiesViewTheirOwnBytes) {
    make_file("data", "abcdef");
    file_buffer_t a;
    a.load(path("data"));
    a.position = 2;
    file_buffer_t b(a);
    EXPECT_EQ(b.data, b.bytes.data());
    EXPECT_EQ(b.position, 2u);
    file_buffer_t c(std::move(a));
    EXPECT_EQ(c.data, c.bytes.data());
    EXPECT_EQ(c.next_u8(), 'c');
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data, nullptr);
    a = b;
    EXPECT_EQ(a.data, a.bytes.data());
    EXPECT_EQ(a.read_u8(5), 'f');
}

TEST_F(HostFile, ReadHostFile) {
    make_file("data", "0123456789");
    // A limit of 100 returns all 10 bytes, and a limit of 3 returns only the first three. A
    // missing file yields an empty vector, not an exception.
    EXPECT_EQ(qel::read_host_file(path("data"), 100),
              std::vector<uint8_t>({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(qel::read_host_file(path("data"), 3), std::vector<uint8_t>({'0', '1', '2'}));
    EXPECT_TRUE(qel::read_host_file(path("missing"), 100).empty());
}

// ---- ram_file_t ------------------------------------------------------------------------------

TEST(RamFile, WritableVectorGrows) {
    std::vector<uint8_t> v;
    // Passing false makes the file writable, and it writes straight into v.
    ram_file_t f(v, false);
    EXPECT_EQ(f.size(), 0u);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(f.write(ten, 10), 10u);
    EXPECT_EQ(v.size(), 10u);
    // seek(100) is clamped to the current size of 10, so the next write appends and v grows to 14.
    EXPECT_EQ(f.seek(100), 10u);
    EXPECT_EQ(f.write("abcd", 4), 4u);
    EXPECT_EQ(v.size(), 14u);
    EXPECT_EQ(f.size(), 14u);
    EXPECT_EQ(f.tell(), 14u);
    EXPECT_EQ(v[9], 10);
    EXPECT_EQ(v[13], 'd');

    // Writing inside overwrites without growing.
    f.seek(1);
    // Writing at position 1 overwrites bytes 1 and 2 and leaves the size and byte 3 alone.
    EXPECT_EQ(f.write("XY", 2), 2u);
    EXPECT_EQ(v.size(), 14u);
    EXPECT_EQ(v[1], 'X');
    EXPECT_EQ(v[3], 4);

    uint8_t back[20] = {};
    f.seek(8);
    // From position 8, only 14 - 8 = 6 bytes remain, so only 6 are returned; the next read returns
    // 0.
    EXPECT_EQ(f.read(back, 20), 6u);
    EXPECT_EQ(back[0], 9);
    EXPECT_EQ(back[5], 'd');
    EXPECT_EQ(f.read(back, 20), 0u);
}

TEST(RamFile, ReadOnlyVector) {
    std::vector<uint8_t> v{'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    // Passing true makes the file read-only. Writes return 0 and leave v untouched, and seek(50)
    // is clamped to the size of 7. From position 4, three bytes "efg" remain.
    ram_file_t f(v, true);
    EXPECT_EQ(f.write("zz", 2), 0u);
    EXPECT_EQ(v, std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
    EXPECT_EQ(f.seek(50), 7u);
    f.seek(4);
    char out[100] = {};
    EXPECT_EQ(f.read(out, 100), 3u);
    EXPECT_STREQ(out, "efg");
    EXPECT_EQ(f.tell(), 7u);
}

TEST(RamFile, FixedBytes) {
    static const char text[] = "resource";
    // The pointer-and-length form is read-only and has no backing vector. A length of 8 leaves out
    // the string's terminator.
    ram_file_t f(text, 8);
    EXPECT_EQ(f.read_only, 1);
    EXPECT_EQ(f.backing, nullptr);
    EXPECT_EQ(f.write("x", 1), 0u);
    char out[9] = {};
    EXPECT_EQ(f.read(out, 8), 8u);
    EXPECT_STREQ(out, "resource");

    // A null pointer with length 0 acts as an empty file.
    ram_file_t none(nullptr, 0);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.read(out, 4), 0u);

    // A position put past the end from outside reads and writes nothing.
    std::vector<uint8_t> v(4);
    ram_file_t loose(v, true);
    // position is set directly past the 4-byte size, bypassing seek's clamping; read still returns
    // 0.
    loose.position = 10;
    EXPECT_EQ(loose.read(out, 4), 0u);
}

TEST(FileInterface, DefaultsDoNothing) {
    struct bare_t : qel::file_interface_t {};
    // A type that derives without overriding anything gets defaults that return 0 from every call.
    bare_t bare;
    char b[4];
    EXPECT_EQ(bare.size(), 0u);
    EXPECT_EQ(bare.read(b, 4), 0u);
    EXPECT_EQ(bare.write(b, 4), 0u);
    EXPECT_EQ(bare.seek(9), 0u);
    EXPECT_EQ(bare.tell(), 0u);
}

} // namespace
