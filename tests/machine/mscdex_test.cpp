// INT 2Fh and the CD-ROM extensions on a DOS machine with an ISO 9660 image
// (made by genisoimage) mounted on D:. Services are called straight into the
// machine with an interrupt frame on a scratch stack, so the carry the
// service writes can be read back; one guest program checks the vector path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dos_rig.h"
#include "audio/cd_audio.h"
#include "audio/sou.h"
#include "machine/dos_registers.h"

namespace {

using machine_test::dos_rig_t;
using dos_registers::set_segment;
namespace fs = std::filesystem;

constexpr uint32_t frame = 0x7000;   // SS:SP of the interrupt frame (SS = 0)
constexpr uint32_t scratch = 0x8000; // ES = 0800h: requests, blocks, buffers

// A player that records what it is told.
struct recording_player_t : cd_audio_player_t {
    std::vector<uint64_t>* events;
    bool playing = false;
    uint32_t sector = 0;
    int disc_changes = 0;
    explicit recording_player_t(std::vector<uint64_t>* e) : events(e) {}
    std::vector<uint32_t> track_starts() override { return {0, 1000, 6000, 9000}; }
    void post_event(uint64_t event) override {
        events->push_back(event);
        if (event >> 40 == 0xFFFFFF) return; // the gain
        if ((event & 0xFF) == event_play || (event & 0xFF) == event_resume) playing = true;
        if ((event & 0xFF) == event_pause) playing = false;
    }
    uint32_t current_sector() override { return sector; }
    bool is_playing() override { return playing; }
    void disc_changed() override { ++disc_changes; }
};

class Mscdex : public ::testing::Test {
protected:
    dos_rig_t rig;
    uint32_t data_sectors = 0;

    void SetUp() override {
        const fs::path tree = fs::path(rig.dir) / "tree";
        fs::create_directories(tree / "MOVIES");
        write(tree / "BIG.DAT", 5000);
        write(tree / "SMALL.TXT", 10);
        write(tree / "ABCDEFG.TXT", 1);
        write(tree / "LONGNAM.TXTX", 1); // 12 characters with its dot
        const fs::path iso = fs::path(rig.dir) / "disc.iso";
        ASSERT_EQ(std::system(("genisoimage -quiet -iso-level 2 -o '" + iso.string() + "' '" + tree.string() + "'")
                                  .c_str()),
                  0);
        data_sectors = uint32_t(fs::file_size(iso) / 2048);
        ASSERT_NE(rig.mounts.mount_host("D:\\", iso, "", mount_read_only), 0xFFFF);
    }
    static void write(const fs::path& path, size_t size) {
        std::ofstream out(path, std::ios::binary);
        out << std::string(size, 'x');
    }

    i386::i386_t& cpu() { return rig.cpu(); }
    mscdex_t& cd() { return *rig.machine->mscdex; }
    // The extensions make a player that records into `events`, and leave it at
    // `player` once made.
    void use_recording_player(std::vector<uint64_t>& events, recording_player_t*& player) {
        cd().player_factory = [&events, &player] {
            auto p = std::make_unique<recording_player_t>(&events);
            player = p.get();
            return p;
        };
    }

    struct result_t {
        uint16_t ax, bx, cx, dx;
        bool carry;
    };
    result_t call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t si = 0, uint16_t di = 0) {
        i386::i386_t& c = cpu();
        set_segment(c, i386::seg_ss, 0);
        set_segment(c, i386::seg_es, uint16_t(scratch >> 4));
        c.regs[4] = frame;
        c.write_linear16(frame + 4, 0x0202); // stacked FLAGS, carry clear
        c.regs[0] = ax;
        c.regs[3] = bx;
        c.regs[1] = cx;
        c.regs[2] = 0;
        c.regs[6] = si;
        c.regs[7] = di;
        cd().int2f();
        return {uint16_t(c.regs[0]), uint16_t(c.regs[3]), uint16_t(c.regs[1]), uint16_t(c.regs[2]),
                (c.read_linear16(frame + 4) & 1) != 0};
    }

    // A device request of `length` bytes at ES:0000; returns its status word.
    uint16_t request(uint8_t command, uint8_t length, std::vector<std::pair<uint32_t, uint32_t>> dwords = {}) {
        std::vector<uint8_t> r(length, 0);
        r[0] = length;
        r[2] = command;
        cpu().write_linear(scratch, r.data(), length);
        for (auto [offset, value] : dwords)
            cpu().write_linear32(scratch + offset, value);
        const result_t res = call(0x1510, 0, 3);
        EXPECT_FALSE(res.carry);
        return cpu().read_linear16(scratch + 3);
    }
    // IOCTL input with the control block at ES:0100h.
    uint16_t ioctl(std::vector<uint8_t> block, uint16_t transfer_length = 16, uint8_t length = 26) {
        block.resize(16, 0);
        cpu().write_linear(scratch + 0x100, block.data(), 16);
        return request(0x03, length, {{0x0E, uint32_t(scratch >> 4) << 16 | 0x100}, {0x12, transfer_length}});
    }
    uint8_t block8(uint32_t offset) { return cpu().read_linear8(scratch + 0x100 + offset); }
    uint32_t block32(uint32_t offset) { return cpu().read_linear32(scratch + 0x100 + offset); }
};

TEST_F(Mscdex, InstallationDrivesAndVersion) {
    result_t r = call(0x1500);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 3);
    EXPECT_FALSE(r.carry);
    r = call(0x150B, 0, 3);
    EXPECT_EQ(r.bx, 0xADAD);
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(call(0x150B, 0, 2).ax, 0);
    EXPECT_EQ(call(0x150C).bx, 0x020A);
    cpu().write_linear8(scratch, 0xEE);
    EXPECT_FALSE(call(0x150D).carry);
    EXPECT_EQ(cpu().read_linear8(scratch), 3);
    // The device list points at the header: name, drive letter, one unit.
    call(0x1501);
    EXPECT_EQ(cpu().read_linear8(scratch), 0);
    const uint32_t header = uint32_t(cpu().read_linear16(scratch + 3)) * 16 + cpu().read_linear16(scratch + 1);
    char name[9] = {};
    cpu().read_linear(name, header + 10, 8);
    EXPECT_STREQ(name, "BRANOXCD");
    EXPECT_EQ(cpu().read_linear32(header), 0xFFFFFFFFu);
    EXPECT_EQ(cpu().read_linear16(header + 4), 0xC800);
    EXPECT_EQ(cpu().read_linear8(header + 20), 'D');
    EXPECT_EQ(cpu().read_linear8(header + 21), 1);
    // Other multiplex functions: nothing installed.
    r = call(0x1600);
    EXPECT_EQ(r.ax & 0xFF, 0);
    EXPECT_TRUE(r.carry);
    EXPECT_TRUE(call(0x4300).carry);
}

TEST_F(Mscdex, RequestsForAnotherDriveFailUntouched) {
    const result_t r = call(0x1510, 0x1234, 2);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 0x1510);
    EXPECT_EQ(r.bx, 0x1234);
    EXPECT_EQ(r.cx, 2);
}

TEST_F(Mscdex, DirectoryEntriesOfTheImage) {
    struct entry_t {
        const char* path;
        uint32_t start, size, length;
        uint8_t flags;
    };
    // Sectors in the order first asked for: 5000 bytes take three sectors.
    const entry_t entries[] = {
        {"\\BIG.DAT", 100, 5000, 40, 0},
        {"SMALL.TXT", 103, 10, 42, 0},
        {"\\\\big.dat", 100, 5000, 40, 0},
        {"ABCDEFG.TXT", 104, 1, 44, 0},  // 11 characters
        {"LONGNAM.TXTX", 105, 1, 46, 0}, // 12 characters
        // A folder: the disc lists the size of its directory extent.
        {"MOVIES", 106, 2048, 40, 2},
    };
    for (const entry_t& e : entries) {
        SCOPED_TRACE(e.path);
        cpu().write_linear(scratch, e.path, uint32_t(std::strlen(e.path)) + 1);
        std::vector<uint8_t> fill(64, 0xEE);
        cpu().write_linear(scratch + 0x200, fill.data(), 64);
        const result_t r = call(0x150F, 0, 3, uint16_t(scratch >> 4), 0x200);
        ASSERT_FALSE(r.carry);
        EXPECT_EQ(r.ax, 0);
        const uint32_t record = scratch + 0x200;
        EXPECT_EQ(cpu().read_linear8(record), e.length);
        EXPECT_EQ(cpu().read_linear32(record + 2), e.start);
        EXPECT_EQ(cpu().read_linear32(record + 6), 0u);
        EXPECT_EQ(cpu().read_linear32(record + 10), e.size);
        EXPECT_EQ(cpu().read_linear8(record + 25), e.flags);
    }
    // Missing files and other drives.
    cpu().write_linear(scratch, "NONE.TXT", 9);
    result_t r = call(0x150F, 0, 3, uint16_t(scratch >> 4), 0x200);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 2);
    r = call(0x150F, 0, 2, uint16_t(scratch >> 4), 0x200);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 0x0F);
}

TEST_F(Mscdex, DriveWithoutAudioAnswersFromTheDataDisc) {
    cd().player_factory = nullptr; // the machine's own player would answer for the disc
    // Audio disk info: track 1 only, the lead-out at the image's end.
    const auto red_book = [](uint32_t sector) {
        const uint32_t f = sector + 150;
        return (f / 4500) << 16 | (f / 75 % 60) << 8 | f % 75;
    };
    EXPECT_EQ(ioctl({0x0A}), 0x0100);
    EXPECT_EQ(block8(1), 1);
    EXPECT_EQ(block8(2), 1);
    EXPECT_EQ(block32(3), red_book(data_sectors));
    EXPECT_EQ(ioctl({0x08}), 0x0100);
    EXPECT_EQ(block32(1), data_sectors + 150);
    EXPECT_EQ(ioctl({0x09}), 0x0100);
    EXPECT_EQ(block8(1), 1);
    EXPECT_EQ(ioctl({0x0B, 1}), 0x0100);
    EXPECT_EQ(block32(2), 0x000200u); // 00:02:00
    // Location of the head, in sectors and in Red Book form.
    EXPECT_EQ(ioctl({0x01, 0}), 0x0100);
    EXPECT_EQ(block32(2), 0u);
    EXPECT_EQ(ioctl({0x01, 1}), 0x0100);
    EXPECT_EQ(block32(2), 0x000200u);
    // PLAY AUDIO for 00:02:00 (sector 0) and 75 sectors is taken and done at
    // once; the audio status shows the range and no pause.
    EXPECT_EQ(request(0x84, 22, {{0x0C, 0x00000100}, {0x0E, 0x000200}, {0x12, 75}}), 0x0100);
    EXPECT_EQ(cd().play_start, 0u);
    EXPECT_EQ(cd().play_end, 75u);
    EXPECT_EQ(ioctl({0x0F}), 0x0100);
    EXPECT_EQ(cpu().read_linear16(scratch + 0x101), 0);
    EXPECT_EQ(block32(3), 0x000200u);
    EXPECT_EQ(block32(7), 0x000300u); // sector 75 + 150 = 00:03:00
    EXPECT_EQ(request(0x85, 13), 0x0100);
    EXPECT_EQ(request(0x88, 13), 0x0100);
    EXPECT_EQ(request(0x0D, 13), 0x0100);
    EXPECT_EQ(request(0x0E, 13), 0x0100);
}

TEST_F(Mscdex, BadLengthsAreRefused) {
    // A PLAY AUDIO of 21 bytes, an IOCTL request of 25, and control blocks
    // shorter than their codes need.
    EXPECT_EQ(request(0x84, 21, {{0x0E, 10}, {0x12, 75}}), 0x8005);
    EXPECT_EQ(cd().play_end, 0u);
    EXPECT_EQ(ioctl({0x0A}, 16, 25), 0x8005);
    const std::pair<uint8_t, uint16_t> short_blocks[] = {{0x01, 5}, {0x08, 4}, {0x09, 1}, {0x0A, 6},
                                                         {0x0B, 6}, {0x0C, 10}, {0x0F, 10}};
    for (auto [code, length] : short_blocks) {
        SCOPED_TRACE(int(code));
        EXPECT_EQ(ioctl({code}, length), 0x8005);
        EXPECT_EQ(ioctl({code}, uint16_t(length + 1)), 0x0100);
    }
}

TEST_F(Mscdex, PlayerReceivesPlayStopAndResume) {
    std::vector<uint64_t> events;
    recording_player_t* player = nullptr;
    use_recording_player(events, player);
    // Red Book 00:02:00 is sector 0; 75 sectors play for a second.
    EXPECT_EQ(request(0x84, 22, {{0x0C, 0x00000100}, {0x0E, 0x000200}, {0x12, 75}}), 0x0200);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], 0xFFFFFF0000000001ull | uint64_t(0x3F800000) << 8); // gain 1.0
    EXPECT_EQ(events[1], 1u | uint64_t(0) << 8 | uint64_t(75) << 32);
    // HSG addressing: start 1200, 300 sectors.
    EXPECT_EQ(request(0x84, 22, {{0x0E, 1200}, {0x12, 300}}), 0x0200);
    EXPECT_EQ(events.back(), 1u | uint64_t(1200) << 8 | uint64_t(1500) << 32);
    // Busy shows in any request's status while audio plays.
    EXPECT_EQ(request(0x0D, 13), 0x0300);
    // Stopped at sector 1230: paused, and the status starts there.
    player->sector = 1230;
    EXPECT_EQ(request(0x85, 13), 0x0100);
    EXPECT_EQ(events.back(), 2u);
    EXPECT_EQ(ioctl({0x0F}), 0x0100);
    EXPECT_EQ(cpu().read_linear16(scratch + 0x101), 1);
    EXPECT_EQ(block32(3), 0x00121Eu); // 1230 + 150 frames: 00:18:30
    EXPECT_EQ(request(0x88, 13), 0x0200);
    EXPECT_EQ(events.back(), 3u);
    // The player's track list: tracks at 0, 1000 and 6000, lead-out 9000.
    EXPECT_EQ(ioctl({0x0A}), 0x0300);
    EXPECT_EQ(block8(2), 3);
    EXPECT_EQ(ioctl({0x0B, 2}), 0x0300);
    EXPECT_EQ(block32(2), 0x000F19u); // 1150 frames: 00:15:25
    EXPECT_EQ(block8(6), 0x40);
    EXPECT_EQ(ioctl({0x0B, 9}), 0x0300); // above the count: the last entry
    EXPECT_EQ(block8(1), 4);
    // Q channel at sector 1230: track 2, 230 sectors in (00:03:05),
    // absolute 1380 (00:18:30).
    EXPECT_EQ(ioctl({0x0C}), 0x0300);
    const uint8_t q[] = {0x40, 2, 1, 0, 3, 5, 0, 0, 18, 30};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(block8(1 + k), q[k]) << k;
}

// The host changes the disc by the mount flags: the image in the drive goes
// inactive, another becomes active. The next request tells the player once
// and IOCTL "media changed" reports it once; a floppy change is not a disc
// change.
TEST_F(Mscdex, DiscChangeReachesThePlayer) {
    const fs::path other = fs::path(rig.dir) / "other";
    fs::create_directories(other);
    const uint16_t second = rig.mounts.mount_host("D:\\", other, "", mount_read_only | mount_inactive);
    ASSERT_NE(second, 0xFFFF);
    const uint16_t floppy = rig.mounts.mount_host("A:\\", other, "", mount_read_only);
    ASSERT_NE(floppy, 0xFFFF);
    std::vector<uint64_t> events;
    recording_player_t* player = nullptr;
    use_recording_player(events, player);
    EXPECT_EQ(ioctl({0x0A}), 0x0100);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(ioctl({0x09}), 0x0100);
    EXPECT_EQ(block8(1), 1); // not changed
    const uint16_t first = rig.mounts.resolve_all("D:\\", false).front().filesystem_id;
    rig.mounts.set_mount_flags(first, mount_inactive, 0);
    rig.mounts.set_mount_flags(second, 0, mount_inactive);
    EXPECT_EQ(player->disc_changes, 0); // nothing until the guest asks
    EXPECT_EQ(ioctl({0x09}), 0x0100);
    EXPECT_EQ(block8(1), 0xFF); // changed
    EXPECT_EQ(player->disc_changes, 1);
    EXPECT_EQ(ioctl({0x09}), 0x0100);
    EXPECT_EQ(block8(1), 1);
    EXPECT_EQ(player->disc_changes, 1);
    rig.mounts.set_mount_flags(floppy, mount_inactive, 0);
    EXPECT_EQ(ioctl({0x09}), 0x0100);
    EXPECT_EQ(block8(1), 1);
    EXPECT_EQ(player->disc_changes, 1);
    // Back to the first disc: another change.
    rig.mounts.set_mount_flags(second, mount_inactive, 0);
    rig.mounts.set_mount_flags(first, 0, mount_inactive);
    EXPECT_EQ(call(0x1500).bx, 1);
    EXPECT_EQ(player->disc_changes, 2);
}

// Audio already playing hears a disc change within a twentieth of a second,
// with no request from the guest: the "cdrom" timer looks while the player
// plays. IOCTL "media changed" still reports the change once, and the timer
// goes quiet once the player has stopped.
TEST_F(Mscdex, DiscChangeReachesPlayingAudioWithoutARequest) {
    const fs::path other = fs::path(rig.dir) / "other";
    fs::create_directories(other);
    const uint16_t second = rig.mounts.mount_host("D:\\", other, "", mount_read_only | mount_inactive);
    ASSERT_NE(second, 0xFFFF);
    std::vector<uint64_t> events;
    recording_player_t* player = nullptr;
    use_recording_player(events, player);
    EXPECT_EQ(request(0x84, 22, {{0x0E, 1000}, {0x12, 75}}), 0x0200);
    ASSERT_NE(player, nullptr);
    system_t& machine = *rig.machine;
    const uint64_t period = machine.tick_frequency / 20;
    const uint16_t first = rig.mounts.resolve_all("D:\\", false).front().filesystem_id;
    rig.mounts.set_mount_flags(first, mount_inactive, 0);
    rig.mounts.set_mount_flags(second, 0, mount_inactive);
    rig.host->advance(period);
    machine.run_due_timers();
    EXPECT_EQ(player->disc_changes, 1);
    EXPECT_EQ(ioctl({0x09}), 0x0300);
    EXPECT_EQ(block8(1), 0xFF);
    EXPECT_EQ(ioctl({0x09}), 0x0300);
    EXPECT_EQ(block8(1), 1);
    EXPECT_EQ(player->disc_changes, 1);
    // STOP AUDIO: the next firing disarms the timer, and a later change waits
    // for the guest's next request.
    EXPECT_EQ(request(0x85, 13), 0x0100);
    rig.host->advance(period);
    machine.run_due_timers();
    EXPECT_EQ(machine.timers.entry(cd().disc_timer).expiry, timers_t::disarmed);
    rig.mounts.set_mount_flags(second, mount_inactive, 0);
    rig.mounts.set_mount_flags(first, 0, mount_inactive);
    rig.host->advance(period);
    machine.run_due_timers();
    EXPECT_EQ(player->disc_changes, 1);
    EXPECT_EQ(call(0x1500).bx, 1);
    EXPECT_EQ(player->disc_changes, 2);
}

// The directory records describe the disc in the drive: after a change the
// same name is looked up on the new disc, numbered from the first sector again.
TEST_F(Mscdex, DiscChangeForgetsTheOldDiscsRecords) {
    const fs::path other = fs::path(rig.dir) / "other";
    fs::create_directories(other);
    write(other / "BIG.DAT", 3000);
    const uint16_t second = rig.mounts.mount_host("D:\\", other, "", mount_read_only | mount_inactive);
    ASSERT_NE(second, 0xFFFF);
    // Start sector and size of a file's record.
    const auto record = [&](const char* name) {
        cpu().write_linear(scratch, name, uint32_t(std::strlen(name)) + 1);
        EXPECT_FALSE(call(0x150F, 0, 3, uint16_t(scratch >> 4), 0x200).carry) << name;
        return std::pair(cpu().read_linear32(scratch + 0x202), cpu().read_linear32(scratch + 0x20A));
    };
    EXPECT_EQ(record("SMALL.TXT"), std::pair(100u, 10u));
    EXPECT_EQ(record("BIG.DAT"), std::pair(101u, 5000u));
    const uint16_t first = rig.mounts.resolve_all("D:\\", false).front().filesystem_id;
    rig.mounts.set_mount_flags(first, mount_inactive, 0);
    rig.mounts.set_mount_flags(second, 0, mount_inactive);
    EXPECT_EQ(record("BIG.DAT"), std::pair(100u, 3000u));
    cpu().write_linear(scratch, "SMALL.TXT", 10);
    EXPECT_TRUE(call(0x150F, 0, 3, uint16_t(scratch >> 4), 0x200).carry);
}

TEST_F(Mscdex, GuestReachesItThroughTheVector) {
    const std::string text = std::string("bits 16\norg 0x100\n    mov ax, 0x1500\n    xor bx, bx\n    int 0x2F\n"
                                         "    mov ax, bx\n    call show\n    mov ax, cx\n    call show\n"
                                         "    mov ax, 0x4C00\n    int 0x21\n") +
                             machine_test::show_ax_routine;
    rig.load(machine_test::assemble_text(text, "mscdex_check"));
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.output, "0001 0003 ");
}

} // namespace

namespace {

// A device request at ES:0000 (ES = 0800h) through the machine's own
// extensions; its status word.
uint16_t machine_request(dos_rig_t& rig, std::vector<uint8_t> r,
                         const std::vector<std::pair<uint32_t, uint32_t>>& dwords = {}) {
    i386::i386_t& c = rig.cpu();
    r[0] = uint8_t(r.size());
    c.write_linear(scratch, r.data(), uint32_t(r.size()));
    for (auto [offset, value] : dwords)
        c.write_linear32(scratch + offset, value);
    set_segment(c, i386::seg_ss, 0);
    set_segment(c, i386::seg_es, uint16_t(scratch >> 4));
    c.regs[4] = frame;
    c.regs[0] = 0x1510;
    c.regs[1] = 3;
    c.regs[3] = 0;
    rig.machine->mscdex->int2f();
    return c.read_linear16(scratch + 3);
}

} // namespace

// The machine's own player: drive D: holds a CDDA.SOU with audio tracks at
// sectors 1000 and 1075 and the end of the disc at 1150.
TEST(MscdexAudio, MachinePlayerPlaysTheDrivesAudio) {
    dos_rig_t rig;
    const fs::path drive = fs::path(rig.dir) / "cd";
    fs::create_directories(drive);
    const uint32_t starts[] = {1000, 1075, 1150};
    const std::vector<uint8_t> table = sou_make_table(starts);
    {
        std::ofstream out(drive / "CDDA.SOU", std::ios::binary);
        out.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        out << std::string(150 * 2352, '\0');
    }
    ASSERT_NE(rig.mounts.mount_host("D:\\", drive, "", mount_read_only), 0xFFFF);
    i386::i386_t& c = rig.cpu();
    const auto request = [&](std::vector<uint8_t> r, std::vector<std::pair<uint32_t, uint32_t>> dwords = {}) {
        return machine_request(rig, std::move(r), dwords);
    };
    // PLAY AUDIO, HSG addressing: 75 sectors from 1000. The drive is busy and
    // the generator plays from there.
    std::vector<uint8_t> play(22, 0);
    play[2] = 0x84;
    EXPECT_EQ(request(play, {{0x0E, 1000}, {0x12, 75}}), 0x0200);
    ASSERT_NE(rig.machine->cdda, nullptr);
    EXPECT_TRUE(rig.machine->cdda->is_playing());
    EXPECT_EQ(rig.machine->cdda->current_sector(), 1000u);
    // Audio disk info from the generator's list: tracks 1-3, the lead-out at
    // sector 1150 (1300 frames: 00:17:25).
    std::vector<uint8_t> ioctl(26, 0);
    ioctl[2] = 0x03;
    c.write_linear8(scratch + 0x100, 0x0A);
    EXPECT_EQ(request(ioctl, {{0x0E, uint32_t(scratch >> 4) << 16 | 0x100}, {0x12, 16}}) & 0xFF, 0x00);
    EXPECT_EQ(c.read_linear8(scratch + 0x102), 3);
    EXPECT_EQ(c.read_linear32(scratch + 0x103), 0x001119u);
    // STOP AUDIO pauses it.
    std::vector<uint8_t> stop(13, 0);
    stop[2] = 0x85;
    EXPECT_EQ(request(stop), 0x0100);
    EXPECT_FALSE(rig.machine->cdda->is_playing());
}

namespace {

// CUE discs for the machine's own player: a data track made by genisoimage
// and silent raw audio tracks of one second each.
class MscdexDiscs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "tree");
        std::ofstream(dir / "tree" / "GAME.EXE") << "MZ";
        ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (dir / "data.iso").string() + "' '" +
                               (dir / "tree").string() + "'").c_str()),
                  0);
    }
    // The sheet of a disc with the data track and `audio_tracks` audio tracks.
    fs::path make_disc(const std::string& name, int audio_tracks) {
        std::string sheet = "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
        for (int i = 1; i <= audio_tracks; ++i) {
            const std::string raw = name + std::to_string(i) + ".raw";
            std::ofstream(dir / raw, std::ios::binary) << std::string(75 * 2352, '\0');
            sheet += "FILE \"" + raw + "\" BINARY\nTRACK 0" + std::to_string(i + 1) + " AUDIO\nINDEX 01 00:00:00\n";
        }
        std::ofstream(dir / (name + ".cue")) << sheet;
        return dir / (name + ".cue");
    }

    dos_rig_t rig;
    const fs::path dir = fs::path(rig.dir) / "discs";
};

} // namespace

// The machine's own player hears a disc change: two discs on D: with one and
// with three audio tracks; the host's swap of the active disc gives the
// second disc's track list to the next request.
TEST_F(MscdexDiscs, DiscChangeReloadsTheMachinePlayersTracks) {
    const uint16_t one = rig.mounts.mount_host("D:\\", make_disc("one", 1), "", mount_read_only);
    const uint16_t three = rig.mounts.mount_host("D:\\", make_disc("three", 3), "", mount_read_only | mount_inactive);
    ASSERT_NE(one, 0xFFFF);
    ASSERT_NE(three, 0xFFFF);
    // IOCTL audio disk info: the last track's number.
    const auto last_track = [&] {
        std::vector<uint8_t> r(26, 0);
        r[2] = 0x03;
        rig.cpu().write_linear8(scratch + 0x100, 0x0A);
        machine_request(rig, r, {{0x0E, uint32_t(scratch >> 4) << 16 | 0x100}, {0x12, 16}});
        return rig.cpu().read_linear8(scratch + 0x102);
    };
    EXPECT_EQ(last_track(), 2);
    ASSERT_NE(rig.machine->cdda, nullptr);
    rig.mounts.set_mount_flags(one, mount_inactive, 0);
    rig.mounts.set_mount_flags(three, 0, mount_inactive);
    EXPECT_EQ(last_track(), 4);
    EXPECT_EQ(rig.machine->cdda->tracks().size(), 5u);
}

// A drive that starts without a disc plays the silent disc; a disc put in
// while that plays stops it and gives the machine's player the new disc's
// audio at once, before the guest asks again.
TEST_F(MscdexDiscs, DiscArrivingWhileTheSilentDiscPlays) {
    const uint16_t disc = rig.mounts.mount_host("D:\\", make_disc("game", 1), "", mount_read_only | mount_inactive);
    ASSERT_NE(disc, 0xFFFF);
    std::vector<uint8_t> play(22, 0);
    play[2] = 0x84;
    EXPECT_EQ(machine_request(rig, play, {{0x0E, 1000}, {0x12, 750}}), 0x0200);
    ASSERT_NE(rig.machine->cdda, nullptr);
    EXPECT_EQ(rig.machine->cdda->tracks().size(), 2u); // the silent disc
    EXPECT_TRUE(rig.machine->cdda->is_playing());
    rig.mounts.set_mount_flags(disc, 0, mount_inactive);
    rig.host->advance(rig.machine->tick_frequency / 20);
    rig.machine->run_due_timers();
    EXPECT_EQ(rig.machine->cdda->tracks().size(), 3u);
    EXPECT_FALSE(rig.machine->cdda->is_playing());
}
