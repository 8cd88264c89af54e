// INT 2Fh, the DOS multiplex interrupt, and its CD-ROM extension interface
// (AH=15h): drive D: is a CD-ROM drive. Games ask it for the drive letters,
// for directory records of the disc's files (answered with synthetic ISO 9660
// records: files get sector numbers in the order they are first asked for,
// from sector 100) and send it device driver requests: IOCTL queries about the
// audio disc and the commands that play, stop and resume CD audio. The disc's
// data is never read through here; games read its files through INT 21h.
//
// CD audio. The extensions drive a player through cd_audio_player_t, made on
// first need by `player_factory`. Without a factory the drive has no audio:
// the track list is that of the disc image mounted on D: (a data track and
// the lead-out), PLAY AUDIO is accepted and reports done at once, and no
// request is ever busy.
//
// A machine without DOS (the Windows machine) has the drive too, without a
// device header and without INT 2Fh: there it is the CD-ROM drive record
// whose player and disc watch Windows' CD-audio device uses.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "i386/log_type.h"
#include "machine/component.h"
#include "machine/timers.h"
#include "qel/vpath.h"

// What the extensions need of a CD-audio player. Control goes through
// time-stamped events the player applies in order:
//   kind 1 play: start sector in bits 8-31, end sector (exclusive) in 32-63;
//   kind 2 pause; kind 3 resume;
//   FFFFFF00000000_01h with a float's 32 bits in bits 8-39: the gain.
class cd_audio_player_t {
public:
    static constexpr uint64_t event_play = 1;
    static constexpr uint64_t event_pause = 2;
    static constexpr uint64_t event_resume = 3;
    static constexpr uint64_t event_gain = 0xFFFFFF0000000001ull;

    virtual ~cd_audio_player_t();
    // Start sectors of the tracks, track 1 first; the last entry is the
    // lead-out (the end of the disc).
    virtual std::vector<uint32_t> track_starts() = 0;
    virtual void post_event(uint64_t event) = 0;
    // Where the audio is now (or starts, when a play event is still queued).
    virtual uint32_t current_sector() = 0;
    // Playing, counting the queued events (play and resume start it, pause
    // stops it).
    virtual bool is_playing() = 0;
    // Another disc is in the drive: stop and take the new disc's tracks.
    virtual void disc_changed() {}
};

class mscdex_t : public component_t {
public:
    // The drive the extensions present, as its number (3 = D:).
    static constexpr uint8_t drive = 3;
    // The 22-byte device header lives in two paragraphs of the block DOS keeps
    // for itself, just below the mouse driver's event stub.
    static constexpr uint16_t header_paragraphs_below_end = 4;

    // Status words of device requests.
    static constexpr uint16_t status_done = 0x0100;
    static constexpr uint16_t status_busy = 0x0200;
    static constexpr uint16_t status_bad_length = 0x8005;
    // The sector the first directory record asked for gets.
    static constexpr uint32_t first_file_sector = 100;

    // With DOS: writes the device header and serves custom opcode 2Fh.
    // Without DOS only the drive record and its disc watch exist.
    explicit mscdex_t(system_t* owner);
    ~mscdex_t() override;

    // Service 2Fh: the multiplex functions by AH.
    void int2f();
    // AH=15h by AL; false makes the caller's carry set.
    bool cdrom_service();
    // AX=1510h: the request at `request` (linear address).
    void device_request(uint32_t request);
    // AX=150Fh.
    bool get_directory_entry();

    // Red Book address (frame, second, minute from the low byte up) of a
    // sector, and back.
    static uint32_t to_red_book(uint32_t sector);
    static uint32_t from_red_book(uint32_t address);

    struct file_record_t {
        vpath_t path;
        uint8_t flags = 0; // 02h: a directory
        uint32_t start = 0;
        uint32_t size = 0;
    };
    // The record of a path, added on first ask; null when no file system has it.
    const file_record_t* find_file(const vpath_t& path);
    // Notices a disc change on D: (the host takes one image out of the drive
    // and puts another in by the mount flags, on its own thread): forgets the
    // old disc's directory records, tells the player and reports the change
    // once through IOCTL "media changed". Without a player the machine's
    // CD-audio generator, when it exists, hears of the change instead (a
    // Windows program's CD-audio device plays on it). Runs at every request,
    // as a driver learns of a change when next asked, and on the "cdrom"
    // timer while CD audio plays (always on a machine without DOS), so that
    // the music of the old disc stops within a twentieth of a second. Costs
    // one load while the mount table is unchanged.
    void check_disc_change();

    // The CD-audio player, made on first need (null without a factory).
    // MSCDEX's requests play through it; so may any other user of the drive.
    cd_audio_player_t* audio_player();
    // Arms the "cdrom" timer while the player plays; its firing disarms it
    // once the player has stopped. A user that starts the player calls it.
    void watch_disc_while_playing();
    // Whether CD audio plays: through the player, or on the machine's
    // CD-audio generator (a Windows program's CD-audio device plays there
    // without a player).
    bool audio_playing();
    // Machine start. Without DOS no driver request ever learns of a disc
    // change, so the watch runs for the whole run: the machine's CD-audio
    // generator, whoever made it, stops the old disc's music and takes the
    // new disc's tracks within a twentieth of a second. With DOS nothing
    // changes: the watch runs while the player plays.
    void start_disc_watch();

    // Makes the CD-audio player (null: none). Set by the machine's sound side.
    std::function<std::unique_ptr<cd_audio_player_t>()> player_factory;
    std::unique_ptr<cd_audio_player_t> player;

    log_type_t* log = nullptr; // "cdrom"
    // INT 2Fh multiplex numbers with no handler here, already reported.
    std::bitset<256> unknown_logged;
    std::bitset<256> unknown_function_logged; // AH=15h, by AL
    // Packed far address of the device header (0: none).
    uint32_t device_header = 0;
    uint32_t play_start = 0;
    uint32_t play_end = 0;
    uint32_t next_sector = first_file_sector;
    float gain = 1.0f;
    std::vector<file_record_t> files;
    // The active file systems over D:\ when last asked (the disc in the drive),
    // at the mount table's change count `disc_table_changes`.
    std::vector<uint16_t> disc_ids;
    uint32_t disc_table_changes = 0;
    bool disc_ids_known = false;
    // Armed while the player plays: looks for a disc change.
    timers_t::id_t disc_timer = timers_t::none;
    bool media_changed = false; // not yet reported through IOCTL

private:
    // IOCTL input: the status of the request.
    uint16_t ioctl(const std::vector<uint8_t>& request);
    // Creates the player on first need (when a factory is set).
    void make_player_ready();
    std::vector<uint32_t> track_starts();
    uint32_t current_sector();
};
