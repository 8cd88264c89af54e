// Files dropped on a running DOS game: floppy images mount in A:, disc
// images in D:, folders where the game's drives say or where the player
// answers; other files and broken images are refused in a box and the rest
// of the drop goes on. The images are made here with Debian's mtools,
// dosfstools and genisoimage.
#include <fstream>

#include "host/dropped_files.h"
#include "tests/host/input_rig.h"
#include "tests/machine/machine_rig.h"

namespace {

using host::drop_kind_t;
using host_test::input_rig_t;

struct classify_case_t {
    const char* name;
    bool directory;
    bool windows;
    bool floppies;
    bool cdroms;
    drop_kind_t expected;
};

TEST(DropClassification, ByExtensionOrByTheDrivesMedia) {
    const classify_case_t cases[] = {
        {"DISK1.IMG", false, false, false, false, drop_kind_t::floppy},
        {"disk.ima", false, false, false, true, drop_kind_t::floppy},
        {"Disk.Vfd", false, true, false, false, drop_kind_t::floppy},
        {"GAME.ISO", false, false, true, false, drop_kind_t::cdrom},
        {"game.cue", false, false, false, false, drop_kind_t::cdrom},
        {"notes.txt", false, false, false, false, drop_kind_t::unrecognized},
        {"GAME.EXE", false, false, false, false, drop_kind_t::unrecognized},
        {"SETUP.BAT", false, false, false, false, drop_kind_t::unrecognized},
        {"image.bin", false, false, false, false, drop_kind_t::unrecognized},
        {"disc.mds", false, false, false, false, drop_kind_t::unrecognized},
        {"archive.zip", false, false, false, false, drop_kind_t::unrecognized},
        {"IMG", false, false, false, false, drop_kind_t::unrecognized},
        {"disk.img.txt", false, false, false, false, drop_kind_t::unrecognized},
        // Folders: Windows machines take them as discs; otherwise the drive
        // that has media, and a question when both or neither have.
        {"GAME", true, true, true, false, drop_kind_t::cdrom},
        {"GAME", true, false, true, false, drop_kind_t::floppy},
        {"GAME", true, false, false, true, drop_kind_t::cdrom},
        {"GAME", true, false, false, false, drop_kind_t::ask},
        {"GAME", true, false, true, true, drop_kind_t::ask},
        {"GAME.ISO", true, false, true, false, drop_kind_t::floppy}, // a folder whatever its name
    };
    for (const classify_case_t& c : cases)
        EXPECT_EQ(host::classify_dropped_path(std::filesystem::path("/drop") / c.name, c.directory, c.windows,
                                              c.floppies, c.cdroms),
                  c.expected)
            << c.name << (c.directory ? " (folder)" : "");
    EXPECT_EQ(host::lower_extension(".."), "");
    EXPECT_EQ(host::lower_extension("/x/.hidden"), "");
    EXPECT_EQ(host::lower_extension("/x/A.B.IMG"), ".img");
}

class DropTest : public input_rig_t {
protected:
    void SetUp() override {
        input_rig_t::SetUp();
        images = folder / "images";
        std::filesystem::create_directories(images / "tree");
        write(images / "HELLO.TXT", "hello from the floppy\r\n");
        write(images / "HELLO2.TXT", "the second floppy\r\n");
        write(images / "tree" / "README.TXT", "on the disc\r\n");
        ASSERT_TRUE(floppy(images / "DISK1.IMG", images / "HELLO.TXT"));
        ASSERT_TRUE(floppy(images / "DISK2.IMG", images / "HELLO2.TXT"));
        ASSERT_TRUE(run("genisoimage -quiet -o " + quoted(images / "GAME.ISO") + " " + quoted(images / "tree")));
        // A floppy image under a name that is no image's.
        std::filesystem::copy_file(images / "DISK1.IMG", images / "notes.txt");
        write(images / "BROKEN.ISO", "this is no disc image");
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
    static bool run(const std::string& command) { return machine_test::run_command(command + " 2>&1").exit_code == 0; }
    static bool floppy(const std::filesystem::path& image, const std::filesystem::path& file) {
        return run("mkfs.fat -C -F 12 " + quoted(image) + " 1440 >/dev/null") &&
               run("mcopy -i " + quoted(image) + " " + quoted(file) + " ::/" + file.filename().string());
    }
    bool on_drive(const char* path) { return mounts.exists(path); }
    // The top box's title, or "" without one.
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        return box ? std::string(box->title.text.c_str()) : std::string();
    }

    std::filesystem::path images;
};

TEST_F(DropTest, ImagesMountInTheirDrivesAndADroppedAgainOneIsOnlyMadeCurrent) {
    EXPECT_FALSE(on_drive("A:\\HELLO.TXT"));
    drop({images / "DISK1.IMG", images / "GAME.ISO"});
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_TRUE(on_drive("A:\\HELLO.TXT"));
    EXPECT_TRUE(on_drive("D:\\README.TXT"));
    ASSERT_EQ(host->media(false).size(), 1u);
    ASSERT_EQ(host->media(true).size(), 1u);
    EXPECT_EQ(host->message_lines().line(0).text, "*_GAME.ISO_* now mounted in D:");
    // Mounted read-only: the game cannot write to the image.
    EXPECT_EQ(mounts.mount_flags(host->media(false)[0].filesystem_id) & mount_read_only, mount_read_only);

    drop({images / "DISK2.IMG"});
    ASSERT_EQ(host->media(false).size(), 2u);
    EXPECT_TRUE(on_drive("A:\\HELLO2.TXT"));
    EXPECT_FALSE(on_drive("A:\\HELLO.TXT")) << "the first floppy is still in the drive";

    drop({images / "DISK1.IMG"});
    EXPECT_EQ(host->media(false).size(), 2u) << "the same image was mounted twice";
    EXPECT_TRUE(on_drive("A:\\HELLO.TXT"));
    EXPECT_FALSE(on_drive("A:\\HELLO2.TXT"));
    EXPECT_EQ(host->message_lines().line(0).text, "*_DISK1.IMG_* now mounted in A:");

    // The drive's media chosen through the host commands.
    host->on_command(4227);
    EXPECT_TRUE(on_drive("A:\\HELLO2.TXT"));
    host->on_command(4225); // all of them
    EXPECT_TRUE(on_drive("A:\\HELLO.TXT"));
    EXPECT_TRUE(on_drive("A:\\HELLO2.TXT"));
    EXPECT_EQ(host->message_lines().line(0).text, "All floppy images now mounted in A:");
    host->on_command(4228); // no third floppy: nothing changes
    EXPECT_TRUE(on_drive("A:\\HELLO.TXT"));
}

TEST_F(DropTest, OtherFilesAndBrokenImagesAreRefusedAndTheRestGoesOn) {
    drop({images / "notes.txt", images / "BROKEN.ISO", images / "DISK2.IMG"});
    EXPECT_EQ(box_title(), "UNRECOGNIZED IMAGE");
    EXPECT_EQ(std::string(host->top_message_box()->message.text.c_str()),
              "'notes.txt' is not a known image type. Please use IMG/IMA/VFD files for floppy images, or ISO/CUE "
              "files for CD-ROM images.");
    EXPECT_FALSE(on_drive("A:\\HELLO.TXT")) << "a file of another type was mounted";
    EXPECT_TRUE(host->media(false).empty());
    EXPECT_FALSE(on_drive("A:\\HELLO2.TXT")) << "the drop went on before the box was closed";

    tap(SDL_SCANCODE_O);
    // The broken disc is reported; the floppy after it is mounted.
    ASSERT_EQ(box_title(), "ADD ERROR") << "the failure was not shown, or the next mount closed its box";
    EXPECT_FALSE(std::string(host->top_message_box()->message.text.c_str()).empty());
    EXPECT_TRUE(host->media(true).empty());
    EXPECT_TRUE(on_drive("A:\\HELLO2.TXT"));
    tap(SDL_SCANCODE_O);
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_TRUE(taken().empty()) << "the box's key reached the game";
}

TEST_F(DropTest, AFolderGoesWhereTheDrivesSayOrWhereThePlayerAnswers) {
    // Neither drive has media: the player is asked.
    drop({images / "tree"});
    EXPECT_EQ(box_title(), "MOUNT TO WHICH DRIVE?");
    EXPECT_EQ(std::string(host->top_message_box()->message.text.c_str()),
              "Mount 'tree' as a floppy disk (A:) or CD-ROM (D:)?");
    tap(SDL_SCANCODE_C);
    EXPECT_TRUE(on_drive("D:\\README.TXT"));
    ASSERT_EQ(host->media(true).size(), 1u);

    // Only D: has media now: a folder goes there without a question.
    std::filesystem::create_directories(images / "second");
    write(images / "second" / "SECOND.TXT", "x");
    drop({images / "second"});
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(host->media(true).size(), 2u);
    EXPECT_TRUE(on_drive("D:\\SECOND.TXT"));
    EXPECT_TRUE(host->media(false).empty());
}

TEST_F(DropTest, AFolderGoesToTheFloppyDriveWhenOnlyItHasMedia) {
    drop({images / "DISK1.IMG", images / "tree"});
    EXPECT_EQ(host->message_box_count(), 0u);
    EXPECT_EQ(host->media(false).size(), 2u);
    EXPECT_TRUE(on_drive("A:\\README.TXT"));
    EXPECT_TRUE(host->media(true).empty());
}

} // namespace
