// What a machine is built from: the host it reaches the desktop through and
// the few values of the game's description and configuration that the
// machine itself reads. The game configuration fills one of these when it
// builds a machine; tests and tools fill it by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qel/string.h"

class os_interface_t;
class filesystem_collection_t;
class filesystem_base_t;

// The description's "osenv": it selects the machine's device set. `none`
// stands for a description without the key, which the reader refuses.
enum class osenv_t : uint8_t { none = 0, bios = 1, dos = 2, fmtowns = 3, win32 = 4 };

// "bios", "dos", "fmtowns" or "win32" (as the descriptions spell them); false
// for anything else.
bool parse_osenv(const qel::string_t& text, osenv_t& out);
const char* osenv_name(osenv_t osenv);

// Video hardware flags.
inline constexpr uint32_t video_hercules = 0x01;
inline constexpr uint32_t video_cga = 0x02;
inline constexpr uint32_t video_ega = 0x04;
inline constexpr uint32_t video_vga = 0x08;
inline constexpr uint32_t video_mcga = 0x10;
inline constexpr uint32_t video_svga = 0x20;

// Audio hardware flags.
inline constexpr uint32_t audio_speaker = 0x01;
inline constexpr uint32_t audio_cms = 0x02;
inline constexpr uint32_t audio_adlib = 0x04;
inline constexpr uint32_t audio_sb16 = 0x08;
inline constexpr uint32_t audio_mt32 = 0x10;
inline constexpr uint32_t audio_gmidi = 0x20;

// One busy-wait loop a game is known to spin in: hexadecimal bytes of its
// code ("ec|a808|74&fe"), where the branch to trap sits (the last "|" when
// `patchoffs` is not given), and whether a pass sleeps only a millisecond.
struct idle_match_t {
    static constexpr int32_t patchoffs_not_given = -10000;

    qel::string_t match;
    int32_t patchoffs = patchoffs_not_given;
    bool minimal = false;
};

// One entry of the game description's guest registry list, its texts with
// their variables expanded (UTF-8). A key entry names the key that the value
// entries after it go to; a typed value's text is "dword:..." or "hex:...".
struct registry_default_t {
    static constexpr int32_t key = 1;
    static constexpr int32_t string = 2;
    static constexpr int32_t typed = 3;

    int32_t kind = 0;
    qel::string_t name; // the key path, or the value's name
    qel::string_t data; // the string, or the typed value's text
    bool overwrite = true; // false: a value already there is left alone
};

struct machine_config_t {
    os_interface_t* host = nullptr; // not owned; must outlive the machine
    osenv_t osenv = osenv_t::dos;
    // The description's values and the command line's overrides (0: none).
    uint32_t ramkb = 640;
    uint32_t ramkb_override = 0;
    uint32_t mips = 10;
    uint32_t mips_override = 0;
    uint32_t video_flags = video_vga;
    uint32_t audio_flags = audio_speaker;
    bool tandy = false;         // the description's "machine" is "tandy"
    // The game's "hercmonitor" setting: "green", "amber" or "cyan".
    qel::string_t hercmonitor = "green";
    bool fixdiv0 = false;       // saturate divide overflows instead of raising #DE
    bool timedjoystick = false; // game-port one-shots timed by the host clock
    // The mount table's drives: bit n set when drive "A" + n is mounted. Empty
    // means no drive (the mount table plugs in here).
    std::function<uint32_t()> drive_mask;
    // The mount table DOS reaches files through (not owned; may be null).
    filesystem_collection_t* mounts = nullptr;
    // The program's own files (its built-in resource archive; not owned; may
    // be null): the Windows machine's system sounds come from here.
    filesystem_base_t* program_files = nullptr;
    // The game configuration's "win32crop" is "true": the game window's
    // close button is handed to the game.
    bool win32crop = false;
    // The description's guest environment variables, after variable
    // expansion; they replace the machine's defaults of the same name.
    std::map<qel::string_t, qel::string_t> environment;
    // The description's idle loops, in its order.
    std::vector<idle_match_t> idle;
    // The description's guest registry entries, in its order: the Windows
    // machine adds them to the registry it loads from C:\REGISTRY.REG.
    std::vector<registry_default_t> registry;
    // How the mouse driver follows the host pointer: "capture", "detect" or
    // the guest addresses of the game's cursor ("0x184920:2,0x184922:2").
    qel::string_t relmouse = "capture";
    // The game's MIDI backend setting ("mt32config" for MT-32 music, else
    // "gmidiconfig"), its store, and a reader of the sound data folders' files
    // (whole; empty when missing). Unset: no setting, nothing stored, no files.
    std::function<qel::string_t(bool mt32)> midi_setting;
    std::function<void(bool mt32, const qel::string_t& value)> store_midi_setting;
    std::function<std::vector<uint8_t>(const char* name)> read_sound_data;
    // Mounts the same sound data folders at "C:\" of an empty table, for the
    // SoundFont backend's search. Unset: no folders.
    std::function<void(filesystem_collection_t& folders)> mount_sound_data;
    // Keeps the storage of processor objects for the next machine of the
    // process built with this set (a fuzzer that builds a machine per input):
    // the next processor is constructed afresh, on zeroed memory, in pages
    // that are already mapped instead of 16 MB of new ones. A Windows
    // machine's flat objects (its own and each program's) are kept too; their
    // guest memory is not: each gets a new reservation.
    bool reuse_cpu_storage = false;
    // False when nothing will ever look at the screen (the Windows API
    // fuzzer): no frame is drawn and the Windows desktop's background is not
    // painted. Whatever a program draws still lands in its bitmaps and windows.
    bool pictures = true;
    // The most guest memory, in bytes, one Windows process may hold (0: no
    // bound). A process's memory is committed when it is reserved, so this
    // is its commit limit: past it VirtualAlloc, the growth of a heap and
    // whatever else takes guest memory fail as at Windows' commit limit.
    // The API fuzzer sets one, so that no input can make the host hold
    // gigabytes.
    uint64_t process_commit_limit = 0;

    uint32_t effective_ramkb() const { return ramkb_override ? ramkb_override : ramkb; }
    uint32_t effective_mips() const { return mips_override ? mips_override : mips; }
};
