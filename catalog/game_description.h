// Game descriptions: one JSON text per game telling which machine and guest
// environment it needs, how its drives are mounted, which choices the player
// makes, and, per known release (a variant), its files by name, size and CRC-32.
//
// The reader is strict. Every member name is checked against the keys of its
// container, required members are enforced, and the first problem ends the
// text with a qel::parse_error_t ("Line l.c: ..."). Once the top-level object
// is read the description is finished (required keys, variant inheritance
// through file groups, removal of entries marked "remove") and is read-only
// from then on.
//
// Texts are kept as written: variable references such as "$(INSTALLPATH)" are
// resolved later by expand_variables (catalog/variables.h).
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/machine_config.h"
#include "qel/string.h"

namespace qel {
class json_reader_t;
}

// Name -> value texts; ordered byte by byte (case-sensitive). Lookups take any
// text without building a string.
using variables_t = std::map<qel::string_t, qel::string_t, std::less<>>;

// Video hardware as a flag set; the text form joins the names with '+'.
using videohw_t = uint16_t;
namespace videohw {
constexpr videohw_t hercules = 0x0001;
constexpr videohw_t cga = 0x0002;
constexpr videohw_t ega = 0x0004;
constexpr videohw_t vga = 0x0008;
constexpr videohw_t mcga = 0x0010;
constexpr videohw_t svga = 0x0020;
constexpr videohw_t fixed = 0x8000;
} // namespace videohw

// Audio hardware as a flag set; the text form joins the names with '+'.
using audiohw_t = uint16_t;
namespace audiohw {
constexpr audiohw_t speaker = 0x0001;
constexpr audiohw_t cms = 0x0002;
constexpr audiohw_t adlib = 0x0004;
constexpr audiohw_t sb16 = 0x0008;
constexpr audiohw_t mt32 = 0x0010;
constexpr audiohw_t gmidi = 0x0020;
constexpr audiohw_t fixed = 0x8000;
} // namespace audiohw

// The flags whose names occur in a '+'-separated list. Unknown names and empty
// parts are ignored ("tandy" among them: the Tandy hardware comes with the
// machine text "tandy", not with a flag), so a list of nothing but unknown
// names gives 0.
videohw_t parse_videohw(std::string_view text);
audiohw_t parse_audiohw(std::string_view text);

// One guest drive mount.
struct mount_desc_t {
    qel::string_t vpath;    // guest mount point, such as "C:\" (required)
    qel::string_t hostpath; // folder, image or archive on the host (required)
    qel::string_t subpath;  // handed to the mount table with the host location
    bool writable = false;  // takes writes; its host folder is created when missing
    bool optional = false;  // a missing host location is no error
    int32_t disc = 0;       // 0 permanent; n >= 1 holds disc n of a multi-disc game
    qel::string_t condition;
    variables_t vars; // set when the mount is made
};

// One answer to a player choice.
struct option_desc_t {
    int32_t priority = 0; // highest among the offered options is the default
    videohw_t videohw = 0;
    audiohw_t audiohw = 0;
    qel::string_t name; // display name (required)
    qel::string_t id;   // value stored in the settings (required)
    qel::string_t condition;
    variables_t vars; // set when this option is chosen
};

// One choice the player makes.
struct config_desc_t {
    qel::string_t title; // required
    qel::string_t id;    // key in the game's settings section (required)
    qel::string_t condition;
    std::vector<option_desc_t> options;
};

// A configuration utility shipped with the game.
struct configutil_desc_t {
    qel::string_t name; // required
    qel::string_t condition;
    qel::string_t launch; // required
    qel::string_t message;
};

// One guest registry entry; entries stay in file order, a key entry naming the
// key that the value entries after it belong to.
struct registry_desc_t {
    static constexpr int32_t key = 1;    // "key": path is a registry key
    static constexpr int32_t string = 2; // "name" + "string": a string value
    static constexpr int32_t typed = 3;  // "name" + "value": "dword:..." or "hex:..."

    qel::string_t path;
    qel::string_t data;
    int32_t kind = 0;
    bool overwrite = true; // false: written only when not present yet
};

// A file generated in memory.
struct dynamicfile_desc_t {
    qel::string_t path;     // absolute guest path (required)
    uint8_t attributes = 0; // DOS attribute byte
    uint8_t disc = 0;
    std::vector<qel::string_t> contents; // lines; "BINARY:" lines hold numbers
};

// A guest code pattern that lets the machine sleep instead of spin.
struct idle_desc_t {
    static constexpr int32_t patchoffs_not_given = -10000;

    qel::string_t match; // hex byte pattern such as "ec|a808|74f6" (required)
    int32_t patchoffs = patchoffs_not_given;
    bool minimal = false;
};

// One file of a release, a file group or a reconstruction.
struct file_desc_t {
    qel::string_t name; // relative path (required)
    int32_t size = -1;  // bytes; -1 only while reading ("not given")
    uint32_t crc = 0;   // CRC-32 of the contents
    bool optional = false;
    bool remove = false;        // excluded from inheritance, dropped when finished
    std::vector<uint16_t> cdda; // expected CD-audio track lengths in seconds
};

// A file list shared by variants.
struct filegroup_desc_t {
    qel::string_t name; // required, unique in the description
    std::vector<file_desc_t> files;
};

// A file that can be rebuilt from others.
struct reconstruction_desc_t {
    uint32_t crc = 0; // CRC-32 of the rebuilt file (required, not 0)
    std::vector<file_desc_t> files;
};

// One known release of the game.
struct variant_desc_t {
    qel::string_t name; // display name (required)
    // Release id (required, unique in the description). Installed copies live
    // in a folder named after it, so it is always one plain folder name.
    qel::string_t id;
    qel::string_t installid; // installer releases: the variant id produced, or "*"
    std::vector<qel::string_t> upgradeids;
    qel::string_t message;
    variables_t vars;
    std::vector<file_desc_t> files; // after finishing also the inherited ones
    std::vector<reconstruction_desc_t> reconstructions;
    std::vector<qel::string_t> filegroups; // file groups or variant ids inherited from
    std::vector<qel::string_t> anchorfiles;
};

class game_description_t {
public:
    // Reads and finishes a description from its JSON text. Throws
    // qel::parse_error_t on the first problem.
    explicit game_description_t(std::string_view text);

    uint32_t ramkb = 8192; // guest memory in KB
    uint32_t mips = 1000;  // CPU clock in millions of cycles per second
    bool fixdiv0 = false;  // block divide overflows instead of raising them
    bool timedjoystick = false;
    bool floppymenu = false;
    bool cdrommenu = false;
    osenv_t osenv = osenv_t::none;
    // The game's key in the catalogue and the name of its settings section and
    // of its install and data folders: always one plain folder name.
    qel::string_t configid = "generic";
    qel::string_t icon;
    qel::string_t installid; // installer descriptions: the configid installed
    qel::string_t upgradeid; // the configid of the game this one upgrades
    qel::string_t name;      // title; may hold variable references
    qel::string_t machine;   // "pc", "tandy", "fmtowns" or empty
    qel::string_t rootpath;  // guest folder of the game
    qel::string_t launch;    // lines the machine runs to start the game
    qel::string_t relmouse = "capture";
    qel::string_t win32crop = "false";
    std::vector<mount_desc_t> mount;
    std::vector<config_desc_t> config;
    std::vector<configutil_desc_t> configutil;
    std::vector<registry_desc_t> registry;
    std::vector<dynamicfile_desc_t> dynamicfiles;
    std::vector<idle_desc_t> idle;
    std::vector<variant_desc_t> variants;
    std::vector<filegroup_desc_t> filegroups;
    std::vector<std::pair<qel::string_t, qel::string_t>> environment; // file order, duplicates kept
    variables_t vars;

private:
    bool test = false; // top-level "test": every variant is dropped

    void parse(qel::json_reader_t& reader);
    void finish(qel::json_reader_t& reader);
    void finish_variants(qel::json_reader_t& reader);

    void parse_mount(qel::json_reader_t& reader);
    void parse_config(qel::json_reader_t& reader);
    void parse_option(qel::json_reader_t& reader, std::vector<option_desc_t>& options);
    void parse_configutil(qel::json_reader_t& reader);
    void parse_registry(qel::json_reader_t& reader);
    void parse_dynamicfile(qel::json_reader_t& reader);
    void parse_idle(qel::json_reader_t& reader);
    void parse_environment(qel::json_reader_t& reader);
    void parse_variant(qel::json_reader_t& reader);
    void parse_filegroup(qel::json_reader_t& reader);
    static void parse_reconstruction(qel::json_reader_t& reader, std::vector<reconstruction_desc_t>& list);
    static void parse_file(qel::json_reader_t& reader, std::vector<file_desc_t>& list);
};

// Whether a text may serve as one folder name below a folder the program owns:
// not empty, not "." or "..", and without '/', '\', ':' or control characters.
// Ids that name install and data folders must pass, or removing an installed
// copy could reach outside its folder.
bool is_safe_folder_name(std::string_view text);
