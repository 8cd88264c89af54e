/*
 * Reads one game description from JSON into game_description_t. parse walks the top-level members,
 * matching each key through a member_reader_t that reads the value and advances the reader, and
 * passes every array member (mounts, player choices, configuration utilities, registry entries,
 * generated files, idle patterns, file groups, variants) to its own parse_ method. finish then
 * checks what every description must have and that the configid is one folder name. Option
 * hardware lists become flag sets by matching '+'-separated names.
 */
#include "catalog/game_description.h"

#include "catalog/description_reader.h"
#include "qel/json.h"

using catalog_detail::member_reader_t;
using qel::json_reader_t;

namespace {

// The names of a flag set in the order of their flag values.
struct hardware_name_t {
    const char* name;
    uint16_t flag;
};

// Each name found in the text sets its flag; the order of the table grants no priority.
constexpr hardware_name_t video_names[] = {
    {"hercules", videohw::hercules}, {"cga", videohw::cga},   {"ega", videohw::ega},
    {"vga", videohw::vga},           {"mcga", videohw::mcga}, {"svga", videohw::svga},
    {"fixed", videohw::fixed},
};

constexpr hardware_name_t audio_names[] = {
    {"speaker", audiohw::speaker}, {"cms", audiohw::cms},   {"adlib", audiohw::adlib},
    {"sb16", audiohw::sb16},       {"mt32", audiohw::mt32}, {"gmidi", audiohw::gmidi},
    {"fixed", audiohw::fixed},
};

// "vga+svga" becomes "+vga+svga+" and sets both flags, while "svga" alone does not match "+vga+"
// because an 's' stands before it. Unknown names add nothing, so "vga+foo" gives only vga, and
// empty text gives 0.
template <size_t N>
uint16_t parse_hardware(std::string_view text, const hardware_name_t (&names)[N]) {
    // Bracketing the list with '+' lets every name be found as "+name+",
    // wherever it stands.
    std::string list = "+";
    list += text;
    list += '+';
    uint16_t flags = 0;
    for (const auto& entry : names)
        if (list.find(std::string("+") + entry.name + "+") != std::string::npos) flags |= entry.flag;
    return flags;
}


} // namespace

videohw_t parse_videohw(std::string_view text) {
    return parse_hardware(text, video_names);
}

audiohw_t parse_audiohw(std::string_view text) {
    return parse_hardware(text, audio_names);
}

// Rejects control bytes, DEL, both path separators and ':'. All other bytes pass, including bytes
// from 0x80 up, so UTF-8 names are accepted.
bool is_safe_folder_name(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// Any failure in parse throws out of the constructor, so add never receives a partly read
// description.
game_description_t::game_description_t(std::string_view text) {
    json_reader_t reader(text);
    parse(reader);
}

void game_description_t::parse(json_reader_t& reader) {
    member_reader_t m(reader);
    for (;;) {
        // Data that ends before the document's closing brace is an error, not an empty
        // description.
        if (reader.kind == json_reader_t::end_of_data) m.fail("Unexpected end of data");
        // The closing brace of the document: whatever follows it is not read.
        if (reader.kind == json_reader_t::object_end) break;
        m.key = reader.name_string();

        qel::string_t osenv_text;
        // osenv is peeked rather than read, so the text can be checked before the reader moves on.
        // The value is forced to none on a failed parse so that one check covers both a bad name
        // and a parser that leaves osenv unchanged.
        if (m.peek_text("osenv", osenv_text)) {
            if (!parse_osenv(osenv_text, osenv)) osenv = osenv_t::none;
            if (osenv == osenv_t::none)
                m.fail("Expected one of 'bios', 'dos', 'fmtowns', or 'win32' in osenv");
            // peek_text does not advance, so the value is skipped here before the loop reads the
            // next key.
            reader.next();
            continue;
        }
        // The chain stops at the first matcher that recognises the key and consumes its value; the
        // branches below see only keys none of these took.
        if (m.text("name", name) || m.flag("test", test) || m.ignored("comment") ||
            m.text("machine", machine) || m.text("configid", configid) || m.text("icon", icon) ||
            m.text("installid", installid) || m.text("upgradeid", upgradeid) || m.unsigned32("mips", mips) ||
            m.unsigned32("ramkb", ramkb) || m.flag("fixdiv0", fixdiv0) ||
            m.flag("timedjoystick", timedjoystick) || m.flag("floppymenu", floppymenu) ||
            m.flag("cdrommenu", cdrommenu) || m.text("relmouse", relmouse) ||
            m.text("win32crop", win32crop) || m.text("rootpath", rootpath) || m.text("launch", launch) ||
            m.variables("vars", vars))
            continue;
        if (m.array("mount")) {
            parse_mount(reader);
        } else if (m.array("config")) {
            parse_config(reader);
        } else if (m.array("configutil")) {
            parse_configutil(reader);
        } else if (m.array("registry")) {
            parse_registry(reader);
        } else if (m.array("dynamicfiles")) {
            parse_dynamicfile(reader);
        } else if (m.array("idle")) {
            parse_idle(reader);
        } else if (m.array("filegroups")) {
            parse_filegroup(reader);
        } else if (m.array("variants")) {
            parse_variant(reader);
        } else if (m.key == "environment") {
            reader.begin_object("environment");
            parse_environment(reader);
        } else {
            m.unrecognized("top level");
        }
    }
    finish(reader);
}

void game_description_t::finish(json_reader_t& reader) {
    member_reader_t m(reader);
    if (variants.empty()) m.fail("Expected 'variants' in top level");
    if (osenv == osenv_t::none) m.fail("Expected 'osenv' in top level");
    // A bios game starts without a DOS or Windows program, so only the other environments must
    // give rootpath and launch.
    if (osenv != osenv_t::bios) {
        if (rootpath.empty()) m.fail("Expected 'rootpath' in top level");
        if (launch.empty()) m.fail("Expected 'launch' in top level");
    }
    // The id names the game's settings section and its install and data
    // folders; anything but one plain folder name could lead those folders
    // (and their removal) elsewhere.
    if (!is_safe_folder_name(configid))
        m.fail("Invalid configid '%s': it names a folder, so it must be one folder name "
               "(not empty, '.' or '..', and without '/', '\\' or ':')",
               configid.c_str());
    finish_variants(reader);
    // The fallback is applied after the checks, so a bios game with neither name nor launch keeps
    // an empty name.
    if (name.empty()) name = launch;
}

void game_description_t::parse_mount(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        mount_desc_t entry;
        m.each_member([&] {
            if (m.text("vpath", entry.vpath) || m.text("hostpath", entry.hostpath) ||
                m.text("subpath", entry.subpath) || m.ignored("comment") ||
                m.text("condition", entry.condition) || m.flag("writable", entry.writable) ||
                m.flag("optional", entry.optional) || m.signed32("disc", entry.disc) ||
                m.variables("vars", entry.vars))
                return;
            m.unrecognized("mount");
        });
        // vpath and hostpath are the only required members of a mount; disc, condition and the
        // flags keep their defaults when absent.
        if (entry.vpath.empty()) m.fail("Expected 'vpath' in mount");
        if (entry.hostpath.empty()) m.fail("Expected 'hostpath' in mount");
        mount.push_back(std::move(entry));
    });
}

void game_description_t::parse_config(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        config_desc_t entry;
        m.each_member([&] {
            if (m.text("title", entry.title) || m.text("id", entry.id) || m.ignored("comment") ||
                m.text("condition", entry.condition))
                return;
            if (m.array("options")) {
                // The options go into this entry's own list, so each choice holds only the answers
                // written inside it.
                parse_option(reader, entry.options);
                return;
            }
            m.unrecognized("config");
        });
        if (entry.title.empty()) m.fail("Expected 'title' in config");
        if (entry.id.empty()) m.fail("Expected 'id' in config");
        config.push_back(std::move(entry));
    });
}

void game_description_t::parse_option(json_reader_t& reader, std::vector<option_desc_t>& options) {
    member_reader_t m(reader);
    m.each_object([&] {
        option_desc_t entry;
        m.each_member([&] {
            qel::string_t hardware;
            // An empty videohw gives 0, meaning no video requirement; a non-empty text must
            // contain at least one known name, and unknown names beside a known one are ignored.
            if (m.peek_text("videohw", hardware)) {
                entry.videohw = parse_videohw(hardware);
                if (!hardware.empty() && entry.videohw == 0)
                    m.fail("Expected one of 'hercules', 'cga', 'tandy', 'ega', 'vga', 'mcga', or 'svga' in "
                           "videohw");
                // As with osenv, the peeked value still has to be skipped.
                reader.next();
                return;
            }
            if (m.peek_text("audiohw", hardware)) {
                entry.audiohw = parse_audiohw(hardware);
                if (!hardware.empty() && entry.audiohw == 0)
                    m.fail(
                        "Expected one of 'speaker', 'tandy', 'cms', 'adlib', 'sb16', 'mt32', or 'gmidi' in "
                        "audiohw");
                reader.next();
                return;
            }
            if (m.text("name", entry.name) || m.text("id", entry.id) || m.ignored("comment") ||
                m.text("condition", entry.condition) || m.signed32("priority", entry.priority) ||
                m.variables("vars", entry.vars))
                return;
            m.unrecognized("option");
        });
        if (entry.name.empty()) m.fail("Expected 'name' in option");
        if (entry.id.empty()) m.fail("Expected 'id' in option");
        options.push_back(std::move(entry));
    });
}

void game_description_t::parse_configutil(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        configutil_desc_t entry;
        m.each_member([&] {
            if (m.text("name", entry.name) || m.text("launch", entry.launch) || m.ignored("comment") ||
                m.text("message", entry.message) || m.text("condition", entry.condition))
                return;
            m.unrecognized("configutil");
        });
        if (entry.name.empty()) m.fail("Expected 'name' in configutil");
        if (entry.launch.empty()) m.fail("Expected 'launch' in configutil");
        configutil.push_back(std::move(entry));
    });
}

void game_description_t::parse_registry(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        registry_desc_t entry;
        m.each_member([&] {
            // A key entry is "key" alone; a value entry gives "name" first and
            // then "string" or "value". Anything after the kind is set is out
            // of order.
            struct kind_key_t {
                const char* key;
                const char* out_of_order;
                int32_t kind; // 0: "name", which leaves the kind
                bool is_path;
            };
            static constexpr kind_key_t kind_keys[] = {
                {"key", "Unexpected 'key' after another registry type", registry_desc_t::key, true},
                {"name", "Unexpected 'name' after another registry type", 0, true},
                {"string", "Unexpected 'string' after another registry type", registry_desc_t::string, false},
                {"value", "Unexpected 'value' after another registry type", registry_desc_t::typed, false},
            };
            for (const auto& k : kind_keys) {
                if (m.key != k.key) continue;
                if (entry.kind != 0) m.fail(k.out_of_order);
                // Only the path and data fields receive values here; the kind comes from the
                // table, not from the text.
                m.text(k.key, k.is_path ? entry.path : entry.data);
                if (k.kind != 0) entry.kind = k.kind;
                return;
            }
            if (m.ignored("comment") || m.flag("overwrite", entry.overwrite)) return;
            m.unrecognized("registry");
        });
        // An entry with no path, for example one with only "string", is dropped silently even when
        // its kind is set.
        if (entry.path.empty()) return; // dropped without a message
        // A path with no kind, meaning "name" alone, is an error.
        if (entry.kind == 0) m.fail("Expected 'key', 'string', or 'value' for registry entry");
        registry.push_back(std::move(entry));
    });
}

void game_description_t::parse_dynamicfile(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        dynamicfile_desc_t entry;
        m.each_member([&] {
            // attributes and disc are read as single bytes, so a generated file's disc is at most
            // 255; contents is a list of text lines.
            if (m.text("path", entry.path) || m.ignored("comment") ||
                m.byte("attributes", entry.attributes) || m.byte("disc", entry.disc) ||
                m.text_list("contents", entry.contents))
                return;
            m.unrecognized("dynamicfiles");
        });
        if (entry.path.empty()) m.fail("Expected 'path' for dynamicfiles entry");
        dynamicfiles.push_back(std::move(entry));
    });
}

void game_description_t::parse_idle(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        idle_desc_t entry;
        m.each_member([&] {
            if (m.text("match", entry.match) || m.ignored("comment") ||
                m.signed32("patchoffs", entry.patchoffs) || m.flag("minimal", entry.minimal))
                return;
            m.unrecognized("idle");
        });
        // match is the only required member; patchoffs is signed, so it may be negative.
        if (entry.match.empty()) m.fail("Expected 'match' for idle entry");
        idle.push_back(std::move(entry));
    });
}

void game_description_t::parse_environment(json_reader_t& reader) {
    // Read like the variables, but every pair is kept in file order.
    member_reader_t m(reader);
    m.each_member([&] {
        // Only scalar values are allowed; a nested object or array is an error.
        if (reader.kind == json_reader_t::object_start || reader.kind == json_reader_t::array_start)
            reader.expected_error("value type", m.key.c_str());
        qel::string_t value;
        reader.read_string(nullptr, value);
        // Unlike vars, the pairs go into a list, so repeated keys are kept and the file's order is
        // preserved.
        environment.emplace_back(m.key, std::move(value));
    });
    // Steps past the environment object's end, which leaves the reader on the next top-level key
    // as the loop in parse expects.
    reader.next();
}
