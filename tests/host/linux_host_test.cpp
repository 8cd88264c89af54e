// The Linux host's own operations: real CD drives (on recorded answers of
// the cdrom driver), the mounts behind a path, the game-search roots in a
// fake home with fake mounts, and folders and addresses handed to the
// desktop through a recording opener.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/mixer.h"
#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "host/platform/cd_drive.h"
#include "host/platform/desktop.h"
#include "host/platform/linux_host.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/settings.h"
#include "sdl_env.h"
#include "tests/audio/cd_audio_rig.h"
#include "tests/machine/dos_rig.h"

namespace {

namespace fs = std::filesystem;

// LBA of an MSF address: the disc's first 2 seconds (150 sectors) come
// before sector 0.
constexpr int32_t msf(int m, int s, int f) {
    return m * 4500 + s * 75 + f - 150;
}

// The LBAs a drive was asked to read, in order; the CD-audio decode thread
// reads while the test looks.
class read_log_t {
public:
    void add(int32_t lba) {
        const std::lock_guard hold(lock);
        lbas.push_back(lba);
    }
    std::vector<int32_t> taken() const {
        const std::lock_guard hold(lock);
        return lbas;
    }

private:
    mutable std::mutex lock;
    std::vector<int32_t> lbas;
};

// Answers the table-of-contents requests from a table; reads fill the
// sector with its LBA's low byte and record the LBA.
class recorded_drive_t final : public host::cd_device_t {
public:
    bool header_ok = true;
    uint8_t first = 1, last = 0;
    std::map<uint8_t, int32_t> entries; // track (or lead_out) -> LBA
    read_log_t* reads = nullptr;

    bool read_toc_header(uint8_t& f, uint8_t& l) override {
        f = first;
        l = last;
        return header_ok;
    }
    bool read_toc_entry(uint8_t track, int32_t& lba) override {
        auto it = entries.find(track);
        if (it == entries.end()) return false;
        lba = it->second;
        return true;
    }
    bool read_audio(int32_t lba, uint8_t* out) override {
        if (reads) reads->add(lba);
        std::memset(out, lba & 0xFF, 2352);
        return lba < 300000;
    }
};

// A disc of 12 tracks: track 1 at 00:02:00, then every 4 minutes; the
// lead-out at 50:00:00.
std::unique_ptr<recorded_drive_t> twelve_track_disc() {
    auto drive = std::make_unique<recorded_drive_t>();
    drive->last = 12;
    for (int t = 1; t <= 12; ++t) drive->entries[uint8_t(t)] = msf((t - 1) * 4, 2, 0);
    drive->entries[host::cd_device_t::lead_out] = msf(50, 0, 0);
    return drive;
}

TEST(CdDrive, TheTableOfContentsBecomesTheTrackList) {
    auto disc = twelve_track_disc();
    cdda_track_list_t list;
    ASSERT_TRUE(host::read_cd_track_list(*disc, "/dev/sr0", list));
    ASSERT_EQ(list.size(), 13u);
    // Track 1 at 00:02:00 is sector 0, at byte 0.
    EXPECT_EQ(list[0].start, 0u);
    EXPECT_EQ(list[0].offset, 0u);
    EXPECT_EQ(list[0].bytes_per_sector, 2352u);
    EXPECT_EQ(std::string(list[0].path), "/dev/sr0");
    // Track 12 at 44:02:00: 44 x 4500 + 2 x 75 - 150 = 198000.
    EXPECT_EQ(list[11].start, 198000u);
    EXPECT_EQ(list[11].offset, 198000u * 2048);
    // The lead-out at 50:00:00: 225000 - 150 = 224850; no file.
    EXPECT_EQ(list[12].start, 224850u);
    EXPECT_EQ(list[12].offset, 0u);
    EXPECT_TRUE(list[12].path.empty());
}

TEST(CdDrive, BrokenTablesOfContents) {
    struct case_t {
        const char* name;
        void (*spoil)(recorded_drive_t&);
        bool ok;
        size_t records;
        uint32_t first_start;
    };
    const case_t cases[] = {
        {"no header", [](recorded_drive_t& d) { d.header_ok = false; }, false, 0, 0},
        {"no tracks", [](recorded_drive_t& d) { d.last = 0; }, false, 0, 0},
        {"first after last", [](recorded_drive_t& d) { d.first = 13; }, false, 0, 0},
        {"a missing entry", [](recorded_drive_t& d) { d.entries.erase(7); }, false, 0, 0},
        {"no lead-out", [](recorded_drive_t& d) { d.entries.erase(host::cd_device_t::lead_out); }, false, 0, 0},
        // Start before 00:02:00: no negative sector.
        {"track 1 at 00:00:00", [](recorded_drive_t& d) { d.entries[1] = msf(0, 0, 0); }, true, 13, 0},
        // A count above 99: the first 99 tracks, then the lead-out.
        {"last track 120",
         [](recorded_drive_t& d) {
             d.last = 120;
             for (int t = 13; t <= 120; ++t) d.entries[uint8_t(t)] = msf(48, 0, t);
         },
         true, 100, 0},
    };
    for (const case_t& c : cases) {
        auto disc = twelve_track_disc();
        c.spoil(*disc);
        cdda_track_list_t list = {{1, 2, 3, "stale"}};
        EXPECT_EQ(host::read_cd_track_list(*disc, "/dev/sr0", list), c.ok) << c.name;
        EXPECT_EQ(list.size(), c.records) << c.name;
        if (!list.empty()) {
            EXPECT_EQ(list.front().start, c.first_start) << c.name;
            EXPECT_TRUE(list.back().path.empty()) << c.name;
        }
    }
}

TEST(CdDrive, SectorsAreReadAtTheirDiscAddress) {
    read_log_t reads;
    auto disc = twelve_track_disc();
    disc->reads = &reads;
    host::cdda_drive_backend_t backend(std::move(disc), "/media/alice/DISC", nullptr);
    const cdda_track_list_t tracks = *backend.tracks();
    ASSERT_EQ(tracks.size(), 13u);
    int16_t samples[cdda_samples_per_sector];
    // Track 2 starts at 04:02:00 = sector 18000; its sector 5 is 18005 (0x4655).
    ASSERT_TRUE(backend.read_sector(samples, tracks[1], 5));
    ASSERT_FALSE(reads.taken().empty());
    EXPECT_EQ(reads.taken().back(), 18005);
    EXPECT_EQ(uint16_t(samples[0]), 0x5555);
    EXPECT_EQ(uint16_t(samples[cdda_samples_per_sector - 1]), 0x5555);
    // A failed read is reported, for silence.
    EXPECT_FALSE(backend.read_sector(samples, tracks[11], 200000));

    auto blank = twelve_track_disc();
    blank->header_ok = false;
    try {
        host::cdda_drive_backend_t failing(std::move(blank), "/dev/sr1", nullptr);
        FAIL() << "a drive without a table of contents opened";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Unable to open CD-ROM /dev/sr1 for audio access");
    }
}

// Four mounts: the root, a disc on /dev/sr0, a disc whose mount point has a
// blank (written "\040"), and a USB stick.
const char* const mountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "98 22 11:0 / /mnt/cd ro,nosuid,nodev master:7 - iso9660 /dev/sr0 ro,uid=1000\n"
    "99 22 11:1 / /media/alice/MY\\040DISC ro,nosuid shared:9 - udf /dev/sr1 ro\n"
    "100 22 8:17 / /media/alice/USB rw,nosuid shared:10 - vfat /dev/sdb1 rw\n";

TEST(Mounts, ThePathsMountAndItsDevice) {
    struct case_t {
        const char* path;
        const char* source;
        const char* cd_device;
    };
    const case_t cases[] = {
        {"/mnt/cd", "/dev/sr0", "/dev/sr0"},
        {"/mnt/cd/INSTALL/GAME.EXE", "/dev/sr0", "/dev/sr0"},
        {"/mnt/cdrom", "/dev/sda1", ""}, // not inside /mnt/cd
        {"/media/alice/MY DISC/DATA", "/dev/sr1", "/dev/sr1"},
        {"/media/alice/USB", "/dev/sdb1", ""},
        {"/home/alice", "/dev/sda1", ""},
        {"/dev/sr3", "/dev/sda1", "/dev/sr3"}, // a device named directly
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(std::string(host::mount_source_of(mountinfo, c.path)), c.source) << c.path;
        EXPECT_EQ(std::string(host::cd_device_for_path(mountinfo, c.path)), c.cd_device) << c.path;
    }
    EXPECT_EQ(std::string(host::mount_source_of("garbage\n\n1 2 3\n", "/x")), "");
    for (const char* yes : {"/dev/sr0", "/dev/sr12", "/dev/scd0"}) EXPECT_TRUE(host::is_cd_device_path(yes)) << yes;
    for (const char* no : {"/dev/sr", "/dev/sda", "/dev/sr0p1", "sr0", "/dev/sr0/"})
        EXPECT_FALSE(host::is_cd_device_path(no)) << no;
}

fs::path scratch_folder(const char* name) {
    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    fs::path base = scratch != nullptr && *scratch != 0 ? scratch : fs::temp_directory_path();
    fs::create_directories(base);
    std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

TEST(SearchRoots, RemovableMediaSteamAndWineInThatOrder) {
    const fs::path root = scratch_folder("roots");
    ASSERT_FALSE(root.empty());
    const fs::path home = root / "home" / "alice";
    for (const fs::path& p : {root / "media/alice/DISC 2", root / "media/alice/DISC1", root / "run/media/alice/USB",
                              root / "mnt/cdrom", home / ".local/share/Steam/steamapps/common",
                              home / ".wine/drive_c/Program Files (x86)/GOG Galaxy/Games",
                              home / ".wine/drive_c/Program Files (x86)/Corvid", home / "GOG Games",
                              root / "media/bob/OTHER"})
        fs::create_directories(p);
    // The usual link from ~/.steam/steam to the real Steam folder: one root.
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    // A file where a mount would be is not a root.
    std::ofstream(root / "media/alice/notes.txt") << "x";

    host::search_places_t places;
    places.root = root.string();
    places.home = home.string();
    places.user = "alice";
    const std::vector<qel::string_t> got = host::game_search_roots(places);
    const std::vector<std::string> expected = {
        (root / "media/alice/DISC 2").string(),
        (root / "media/alice/DISC1").string(),
        (root / "run/media/alice/USB").string(),
        (root / "mnt/cdrom").string(),
        (home / ".steam/steam/steamapps/common").string(),
        (home / ".wine/drive_c/Program Files (x86)/Corvid").string(),
        (home / ".wine/drive_c/Program Files (x86)/GOG Galaxy/Games").string(),
        (home / "GOG Games").string(),
    };
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected);

    // Another prefix named by $WINEPREFIX replaces ~/.wine; nothing else exists.
    host::search_places_t bare;
    bare.root = (root / "nowhere").string();
    bare.home = (root / "nohome").string();
    bare.wine_prefix = (home / ".wine").string();
    const std::vector<qel::string_t> wine = host::game_search_roots(bare);
    EXPECT_EQ(std::vector<std::string>(wine.begin(), wine.end()),
              (std::vector<std::string>{(home / ".wine/drive_c/Program Files (x86)/Corvid").string(),
                                        (home / ".wine/drive_c/Program Files (x86)/GOG Galaxy/Games").string()}));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

TEST(Desktop, FileUrlsEscapeWhatIsNotPlain) {
    EXPECT_EQ(std::string(host::file_url("/home/alice/My Games/100%")), "file:///home/alice/My%20Games/100%25");
    EXPECT_EQ(std::string(host::file_url("/a-b_c.d~e")), "file:///a-b_c.d~e");
    EXPECT_EQ(std::string(host::file_url("/\xC3\xA9")), "file:///%C3%A9");
}

class LinuxHostTest : public testing::Test {
protected:
    void SetUp() override {
        host_test::init_sdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        user = scratch_folder("linux-host");
        ASSERT_FALSE(user.empty());
        host = std::make_unique<os_interface_sdl_linux_t>("/opt/branox", user.c_str(), nullptr, &settings);
        host->set_url_opener([this](const qel::string_t& url) {
            opened.push_back(url);
            return opener_works;
        });
        host->set_mountinfo_reader([this] { return mounts_text; });
    }
    void TearDown() override {
        host.reset();
        SDL_Quit();
        std::error_code ignored;
        fs::remove_all(user, ignored);
    }
    // The next queued box as "TITLE|text"; empty when none.
    std::string next_box() {
        host::message_box_t box;
        host::message_box_queue_t::completion_t completion;
        if (!host->message_boxes().take(box, completion)) return {};
        return std::string(box.title) + "|" + std::string(box.text);
    }

    fs::path user;
    qel::settings_t settings;
    std::unique_ptr<os_interface_sdl_linux_t> host;
    std::vector<std::string> opened;
    bool opener_works = true;
    std::string mounts_text = mountinfo;
};

TEST_F(LinuxHostTest, FoldersOpenOnTheDesktopAndAnythingElseIsNamedInABox) {
    const fs::path folder = user / "My Games";
    fs::create_directories(folder);
    std::ofstream(user / "readme.txt") << "x";
    struct case_t {
        fs::path path;
        bool opener_works;
        const char* opened; // null: nothing
        std::string box;    // empty: none
    };
    const std::string url = "file://" + (user / "My%20Games").string();
    const case_t cases[] = {
        {folder, true, url.c_str(), ""},
        {folder, false, url.c_str(), "PATH LOCATION|The location is:\n" + folder.string()},
        {user / "readme.txt", true, nullptr, "PATH LOCATION|The location is not a folder:\n" + (user / "readme.txt").string()},
        {user / "missing", true, nullptr, "PATH LOCATION|The location does not exist:\n" + (user / "missing").string()},
    };
    for (const case_t& c : cases) {
        opened.clear();
        opener_works = c.opener_works;
        host->show_path(c.path.string());
        if (c.opened) {
            EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.path;
        } else {
            EXPECT_TRUE(opened.empty()) << c.path;
        }
        EXPECT_EQ(next_box(), c.box) << c.path;
    }
    opened.clear();
    opener_works = true;
    host->open_url("https://example.invalid/manual");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/manual"});
    EXPECT_EQ(next_box(), "");
    opener_works = false;
    host->open_url("https://example.invalid/manual");
    EXPECT_EQ(next_box(), "CAN'T OPEN BROWSER|Failed to open the URL:\nhttps://example.invalid/manual");
}

TEST_F(LinuxHostTest, AGameFolderOnADiscPlaysTheDriveThroughTheMachine) {
    // The game's D: is a host folder; the mounts say it lies on /dev/sr0.
    const fs::path disc = user / "disc";
    fs::create_directories(disc);
    mounts_text = std::string(mountinfo) + "120 22 11:0 / " + disc.string() + " ro - iso9660 /dev/sr0 ro\n";
    std::vector<qel::string_t> devices_opened;
    host->set_cd_device_opener([&](const qel::string_t& device) -> std::unique_ptr<host::cd_device_t> {
        devices_opened.push_back(device);
        return twelve_track_disc();
    });
    EXPECT_TRUE(host->is_cd_drive(disc.string()));
    EXPECT_FALSE(host->is_cd_drive(user.string()));

    filesystem_collection_t mounts;
    ASSERT_NE(mounts.mount_host("D:\\", disc, "", mount_read_only), 0xFFFF);
    machine_config_t config;
    config.host = host.get();
    config.osenv = osenv_t::bios;
    config.mips = 1;
    config.mounts = &mounts;
    system_t machine(config);
    cdda_generator_t& cd = machine.cd_audio();
    ASSERT_NE(dynamic_cast<host::cdda_drive_backend_t*>(&cd.source()), nullptr);
    ASSERT_EQ(devices_opened.size(), 1u);
    EXPECT_EQ(std::string(devices_opened[0]), "/dev/sr0");
    const cdda_track_list_t tracks = cd.tracks();
    ASSERT_EQ(tracks.size(), 13u);
    EXPECT_EQ(tracks[1].start, 18000u);

    // Not on a drive: the silent disc, and no device is opened.
    const fs::path plain = user / "plain";
    fs::create_directories(plain);
    filesystem_collection_t other_mounts;
    ASSERT_NE(other_mounts.mount_host("D:\\", plain, "", mount_read_only), 0xFFFF);
    config.mounts = &other_mounts;
    system_t other(config);
    EXPECT_EQ(dynamic_cast<host::cdda_drive_backend_t*>(&other.cd_audio().source()), nullptr);
    EXPECT_EQ(devices_opened.size(), 1u);
}

TEST_F(LinuxHostTest, ADriveThatCannotBeReadIsAnError) {
    host->set_cd_device_opener([](const qel::string_t&) { return nullptr; });
    try {
        delete host->open_cd_drive(nullptr, "/mnt/cd");
        FAIL() << "opened";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Unable to open CD-ROM /mnt/cd for audio access");
    }
    // Not a drive at all.
    EXPECT_THROW(delete host->open_cd_drive(nullptr, "/home/alice"), qel::string_exception_t);
    EXPECT_FALSE(host->backtrace().empty());
}

// A headless host (virtual clock, captured output) whose CD drives are the
// Linux host's: a folder's drive is found and opened through the Linux layer,
// its mount table and its cdrom device opener.
class linux_drives_host_t final : public headless_host_t {
public:
    explicit linux_drives_host_t(os_interface_sdl_linux_t& drives)
        : headless_host_t(1'000'000), drives(drives) {}
    bool is_cd_drive(const qel::string_t& path) override { return drives.is_cd_drive(path); }
    cdda_backend_t* open_cd_drive(system_t* machine, const qel::string_t& drive) override {
        return drives.open_cd_drive(machine, drive);
    }

private:
    os_interface_sdl_linux_t& drives;
};

// A DOS game on a real disc: its D: is a folder that the mounts place on
// /dev/sr0, and the drive answers from the twelve-track recording. The
// program asks MSCDEX (INT 2Fh AX=1510h) for the audio disk info, the start
// of track 3 and, after PLAY AUDIO of one second from there, the audio
// status; the drive is then read from track 3's first sector, and its bytes
// are what the machine's CD audio plays. The answers are the recording's own
// addresses in Red Book form: the lead-out 50:00:00, track 3 08:02:00
// (sector 2 x 18000 = 36000), the play's end one second (75 sectors) later
// at 08:03:00.
TEST_F(LinuxHostTest, ADosGameAsksTheDriveForItsTracksAndPlaysOne) {
    const fs::path disc = user / "disc";
    fs::create_directories(disc);
    mounts_text = std::string(mountinfo) + "120 22 11:0 / " + disc.string() + " ro - iso9660 /dev/sr0 ro\n";
    read_log_t reads;
    int opened_devices = 0;
    host->set_cd_device_opener([&](const qel::string_t& device) -> std::unique_ptr<host::cd_device_t> {
        EXPECT_EQ(std::string(device), "/dev/sr0");
        ++opened_devices;
        auto drive = twelve_track_disc();
        drive->reads = &reads;
        return drive;
    });
    machine_test::dos_rig_t rig(1, 640, nullptr, std::make_unique<linux_drives_host_t>(*host));
    ASSERT_NE(rig.mounts.mount_host("D:\\", disc, "", mount_read_only), 0xFFFF);

    const std::string program = std::string(R"(bits 16
org 0x100
    mov byte [block], 0x0A          ; audio disk info
    call ioctl
    xor ah, ah
    mov al, [block + 1]             ; first track
    call show
    mov al, [block + 2]             ; last track
    call show
    mov ax, [block + 5]             ; lead-out: minute
    call show
    mov ax, [block + 3]             ; second, frame
    call show
    mov byte [block], 0x0B          ; audio track info of track 3
    mov byte [block + 1], 3
    call ioctl
    mov ax, [block + 4]
    call show
    mov ax, [block + 2]
    call show
    mov ax, [block + 2]             ; PLAY AUDIO from there, Red Book, 75 sectors
    mov [play + 0x0E], ax
    mov ax, [block + 4]
    mov [play + 0x10], ax
    mov bx, play
    call request
    mov byte [block], 0x0F          ; audio status
    call ioctl
    mov ax, [block + 1]             ; paused
    call show
    mov ax, [block + 5]             ; start
    call show
    mov ax, [block + 3]
    call show
    mov ax, [block + 9]             ; end
    call show
    mov ax, [block + 7]
    call show
    mov ax, 0x4C00
    int 0x21

ioctl:                              ; IOCTL input with the block at CS:block
    mov word [ioctl_request + 0x0E], block
    mov [ioctl_request + 0x10], cs
    mov bx, ioctl_request
request:                            ; the device request at CS:BX to drive D:
    push cs
    pop es
    mov ax, 0x1510
    mov cx, 3
    int 0x2F
    ret

ioctl_request:
    db 26, 0, 3
    times 0x12 - 3 db 0
    dw 16
    times 26 - 0x14 db 0
play:
    db 22, 0, 0x84
    times 0x0D - 3 db 0
    db 1                            ; Red Book addresses
    dd 0
    dd 75
block:
    times 16 db 0
)") + machine_test::show_ax_routine;
    rig.load(machine_test::assemble_text(program, "cd_drive_tracks"));
    ASSERT_TRUE(rig.run()) << std::string(rig.result.error);
    EXPECT_EQ(rig.output, "0001 000C 0032 0000 0008 0200 0000 0008 0200 0008 0300 ");
    EXPECT_EQ(opened_devices, 1);

    // The machine's CD audio plays the drive: its play reaches the decode
    // thread when the mixer applies it, and the drive is read from track 3.
    ASSERT_NE(rig.machine->cdda, nullptr);
    cdda_generator_t& cd = *rig.machine->cdda;
    ASSERT_NE(dynamic_cast<host::cdda_drive_backend_t*>(&cd.source()), nullptr);
    cd.drain(~uint64_t(0) - 1);
    ASSERT_TRUE(cd_audio_test::eventually([&] { return reads.taken().size() >= 75; }))
        << "the decode thread never read the second of track 3";
    const std::vector<int32_t> read = reads.taken();
    ASSERT_EQ(read.size(), 75u);
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], int32_t(36000 + i)) << i;
    // Sector 36000 (8CA0h) holds bytes A0h: samples A0A0h, -24,416.
    std::vector<float> out(2 * 4, 0.0f);
    rig.machine->mixer->mix_generator(cd, out.data(), 4, rig.host->now(),
                                      rig.machine->mixer->ticks_per_sample, 1.0f);
    for (float sample : out)
        EXPECT_FLOAT_EQ(sample, -24416.0f / 32768.0f);
}

} // namespace
