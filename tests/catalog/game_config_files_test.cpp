// Generated files (text and "BINARY:" lines, roots, discs) and disc switching.
#include "tests/catalog/game_config_fixture.h"

#include <ctime>

#include "filesystem/ramfiles.h"

namespace catalog_test {
namespace {

// Renders each byte as two uppercase hex digits followed by a space, so "\r\n" becomes "0D 0A "
// and an empty string gives an empty result. The four-byte buffer holds the two digits, the space
// and snprintf's terminator.
std::string bytes_of(const std::string& contents) {
    std::string hex;
    char buffer[4];
    for (unsigned char c : contents) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        hex += buffer;
    }
    return hex;
}

// A generated SETUP.CFG replaces the host folder's own SETUP.CFG ("host"), while OTHER.TXT, which
// is not generated, is still read from the host folder. Content lines are joined with no
// separator: "ab", then the bytes 13 10 from the BINARY line, then "$(V)" expanded to "cd", which
// gives "ab\r\ncd".
TEST_F(GameConfigTest, GeneratedFileLiesAheadOfTheDescriptionsMounts) {
    write(dir / "c/GAME/SETUP.CFG", "host");
    write(dir / "c/GAME/OTHER.TXT", "other");
    configure(game(R"~("mount": [{"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~("}],
        "dynamicfiles": [
            {"path": "C:\\GAME\\SETUP.CFG", "attributes": 33, "contents": ["ab", "BINARY: 13 10", "$(V)"]},
            {"path": "c:/game/low.txt", "contents": ["low"]}],
        "vars": {"V": "cd"})~"));
    // The clock is read before finalize so the generated file's timestamp can be bracketed between
    // this value and the time read after it.
    const uint32_t before = uint32_t(std::time(nullptr));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(guest_file("C:\\GAME\\SETUP.CFG"), "ab\r\ncd");
    EXPECT_EQ(guest_file("C:\\GAME\\LOW.TXT"), "low");
    EXPECT_EQ(guest_file("C:\\GAME\\OTHER.TXT"), "other");

    // One RAM file system for both spellings of the root, first in the table,
    // named by the root and read-only.
    std::lock_guard guard(config->drives->lock);
    const mount_entry_t& first = config->drives->mounts.at(0);
    EXPECT_STREQ(first.filesystem->name(), "C:\\");
    EXPECT_EQ(first.flags & mount_read_only, mount_read_only);
    auto* files = dynamic_cast<filesystem_ramfiles_t*>(first.filesystem.get());
    ASSERT_NE(files, nullptr);
    // Both generated files share one file system, even though one path was written as
    // "c:/game/low.txt".
    EXPECT_EQ(files->files.size(), 2u);
    // Entries are looked up by their path below the root, without the drive letter.
    const ram_file_entry_t* entry = files->find("GAME\\SETUP.CFG");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->attributes, 33);
    EXPECT_GE(entry->time, before);
    EXPECT_LE(entry->time, uint32_t(std::time(nullptr)));
    // The host folder mount comes second, behind the RAM file system, and is not a RAM file system
    // itself.
    EXPECT_EQ(dynamic_cast<filesystem_ramfiles_t*>(config->drives->mounts.at(1).filesystem.get()), nullptr);
}

// Each case puts one content line into a generated file and gives the bytes expected from it. For
// example, "0x41" is hex, "66" is decimal 0x42, and "-1" wraps to FF. In "12ab 0x1G 0X10 300",
// parsing stops at the first non-digit, giving 12 = 0C and 0x1 = 01. "0X10" is expected as 00, so
// the uppercase X is not treated as a hex prefix. 300 wraps to 300 − 256 = 44 = 2C.
TEST_F(GameConfigTest, BinaryLines) {
    const struct {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"BINARY: 0x41 66 -1", "41 42 FF "},
        {"BINARY: 0x41 66 -1 +2 7", "41 42 FF "},     // '+' ends the list
        {"BINARY:1,2", "01 "},                         // so does ','
        {"BINARY:12ab 0x1G 0X10 300", "0C 01 00 2C "}, // digits of the base only; 8-bit wrap
        {"BINARY:0xfF 0xff -0x01", "FF FF FF "},
        {"BINARY:0x - ab 5", "05 "},                   // tokens without digits add nothing
        {"BINARY:", ""},
        {"binary: 1", "62 69 6E 61 72 79 3A 20 31 "}, // only the exact prefix counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The case text is pasted into a JSON string as it stands, so a case cannot contain a
        // quote or a backslash.
        configure(game(std::string(R"~("dynamicfiles": [{"path": "C:\\B.BIN", "contents": [")~") + c.line +
                       "\"]}]"));
        ASSERT_EQ(finalize_outcome(), "ok");
        EXPECT_EQ(bytes_of(guest_file("C:\\B.BIN")), c.bytes);
    }
}

// Paths with no drive, or with a drive but no root, are refused. " /SETUP.CFG" is shown trimmed
// and with a backslash, while the other two paths are shown as written.
TEST_F(GameConfigTest, GeneratedFileNeedsAnAbsolutePath) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {{"SETUP.CFG", "SETUP.CFG"}, {"C:SETUP.CFG", "C:SETUP.CFG"}, {" /SETUP.CFG", "\\SETUP.CFG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        configure(game(std::string(R"~("dynamicfiles": [{"path": ")~") + c.path + R"~(", "contents": ["x"]}])~"));
        EXPECT_EQ(finalize_outcome(), std::string("Absolute path required for file '") + c.shown + "'");
    }
}

// Two discs are both mounted at D:\. Disc 2 also gets a generated file, C:\ALWAYS.TXT belongs to
// no disc, and the disc 3 file names a disc that has no mount.
class GameDiscsTest : public GameConfigTest {
protected:
    void SetUp() override {
        GameConfigTest::SetUp();
        write(dir / "disc1/LABEL.TXT", "one");
        write(dir / "disc2/LABEL.TXT", "two");
        write(dir / "disc2/ONLY2.TXT", "2");
        write(dir / "c/X", "x");
        configure(game(R"~("mount": [
            {"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~("},
            {"vpath": "D:\\", "hostpath": ")~" + (dir / "disc1").string() + R"~(", "disc": 1},
            {"vpath": "D:\\", "hostpath": ")~" + (dir / "disc2").string() + R"~(", "disc": 2}],
            "dynamicfiles": [
                {"path": "D:\\GEN.TXT", "disc": 2, "contents": ["gen2"]},
                {"path": "C:\\ALWAYS.TXT", "contents": ["always"]},
                {"path": "D:\\GEN.TXT", "disc": 3, "contents": ["no such disc"]}])~"));
    }

    // Disc numbers are 1-based, hence the subtraction. at() throws if the disc or the mount index
    // does not exist.
    uint32_t flags(size_t disc, size_t index) {
        return config->drives->mount_flags(config->discs.at(disc - 1).at(index));
    }
};

TEST_F(GameDiscsTest, FirstDiscIsInTheDriveAfterFinalize) {
    ASSERT_EQ(finalize_outcome(), "ok");
    ASSERT_EQ(config->discs.size(), 2u);
    EXPECT_EQ(config->discs[0].size(), 1u);
    EXPECT_EQ(config->discs[1].size(), 2u); // the folder and the generated file system
    EXPECT_EQ(config->current_disc, 1);
    EXPECT_EQ(flags(1, 0) & mount_inactive, 0u);
    EXPECT_EQ(flags(2, 0) & mount_inactive, mount_inactive);
    EXPECT_EQ(flags(2, 1) & mount_inactive, mount_inactive);
    EXPECT_EQ(guest_file("D:\\LABEL.TXT"), "one");
    EXPECT_EQ(guest_file("D:\\GEN.TXT"), "<missing>");
    EXPECT_EQ(guest_file("D:\\ONLY2.TXT"), "<missing>");
    EXPECT_EQ(guest_file("C:\\ALWAYS.TXT"), "always");
}

TEST_F(GameDiscsTest, SelectDiscSwapsTheMounts) {
    ASSERT_EQ(finalize_outcome(), "ok");
    // Selecting disc 2 deactivates disc 1's folder and activates both of disc 2's mounts,
    // including the generated GEN.TXT.
    config->select_disc(2);
    EXPECT_EQ(config->current_disc, 2);
    EXPECT_EQ(flags(1, 0) & mount_inactive, mount_inactive);
    EXPECT_EQ(guest_file("D:\\LABEL.TXT"), "two");
    EXPECT_EQ(guest_file("D:\\GEN.TXT"), "gen2");
    EXPECT_EQ(guest_file("C:\\ALWAYS.TXT"), "always");

    // Disc 0 and disc 3 do not exist, so these selections are ignored and disc 2 stays in the
    // drive.
    for (uint32_t none : {0u, 3u}) {
        config->select_disc(none);
        EXPECT_EQ(config->current_disc, 2);
        EXPECT_EQ(guest_file("D:\\LABEL.TXT"), "two");
    }
    // Switching back hides disc 2's generated file again.
    config->select_disc(1);
    EXPECT_EQ(guest_file("D:\\LABEL.TXT"), "one");
    EXPECT_EQ(guest_file("D:\\GEN.TXT"), "<missing>");
}

// A faulty disc number is refused before the disc list grows by it.
TEST_F(GameConfigTest, DiscNumberOutOfRange) {
    fs::create_directories(dir / "disc");
    for (const char* disc : {"255", "256", "2000000000"}) {
        SCOPED_TRACE(disc);
        configure(game(R"~("mount": [{"vpath": "D:\\", "hostpath": ")~" + (dir / "disc").string() +
                       R"~(", "disc": )~" + disc + "}]"));
        const std::string outcome = finalize_outcome();
        // 255 is accepted, and the disc list grows to 255 slots even though only the last slot has
        // a mount.
        if (std::string(disc) == "255") {
            EXPECT_EQ(outcome, "ok");
            EXPECT_EQ(config->discs.size(), 255u);
        } else {
            EXPECT_EQ(outcome, std::string("Disc number ") + disc + " of mount D:\\ out of range");
        }
    }
}

} // namespace
} // namespace catalog_test
