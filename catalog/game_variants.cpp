// Variants, file groups, file lists and reconstructions of a game description,
// and the finishing that resolves inheritance through file groups.
#include <cctype>
#include <set>
#include <string>

#include "catalog/cdda_lengths.h"
#include "catalog/description_reader.h"
#include "catalog/game_description.h"
#include "qel/json.h"

using catalog_detail::member_reader_t;
using qel::json_reader_t;

void game_description_t::parse_file(json_reader_t& reader, std::vector<file_desc_t>& list) {
    member_reader_t m(reader);
    m.each_object([&] {
        file_desc_t entry;
        m.each_member([&] {
            qel::string_t cdda;
            if (m.text("cdda", cdda)) {
                entry.cdda = parse_cdda_lengths(cdda);
                return;
            }
            if (m.text("name", entry.name) || m.signed32("size", entry.size) || m.ignored("comment") ||
                m.crc("crc", entry.crc) || m.flag("optional", entry.optional) ||
                m.flag("remove", entry.remove))
                return;
            m.unrecognized("file");
        });
        if (entry.size == -1 && (entry.optional || entry.remove)) entry.size = 0;
        if (entry.name.empty()) m.fail("Expected 'name' for files entry");
        if (entry.size == -1) m.fail("Expected 'size' for files entry");
        list.push_back(std::move(entry));
    });
}

void game_description_t::parse_reconstruction(json_reader_t& reader,
                                              std::vector<reconstruction_desc_t>& list) {
    member_reader_t m(reader);
    m.each_object([&] {
        reconstruction_desc_t entry;
        m.each_member([&] {
            if (m.crc("crc", entry.crc) || m.ignored("comment")) return;
            if (m.array("files")) {
                parse_file(reader, entry.files);
                return;
            }
            m.unrecognized("reconstructions");
        });
        if (entry.crc == 0) m.fail("Expected 'crc' for reconstructions entry");
        list.push_back(std::move(entry));
    });
}

void game_description_t::parse_filegroup(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        filegroup_desc_t entry;
        m.each_member([&] {
            if (m.text("name", entry.name) || m.ignored("comment")) return;
            if (m.array("files")) {
                parse_file(reader, entry.files);
                return;
            }
            m.unrecognized("filegroups");
        });
        if (entry.name.empty()) m.fail("Expected 'name' for filegroups entry");
        for (const auto& group : filegroups)
            if (group.name == entry.name) m.fail("Duplicate name found for filegroup");
        filegroups.push_back(std::move(entry));
    });
}

void game_description_t::parse_variant(json_reader_t& reader) {
    member_reader_t m(reader);
    m.each_object([&] {
        variant_desc_t entry;
        bool is_test = false;
        m.each_member([&] {
            if (m.text("name", entry.name) || m.text("id", entry.id) || m.flag("test", is_test) ||
                m.ignored("comment") || m.text("installid", entry.installid) ||
                m.text("message", entry.message) || m.variables("vars", entry.vars) ||
                m.text_list("upgradeids", entry.upgradeids) ||
                m.text_list("anchorfiles", entry.anchorfiles) || m.text_list("filegroups", entry.filegroups))
                return;
            if (m.array("reconstructions")) {
                parse_reconstruction(reader, entry.reconstructions);
            } else if (m.array("files")) {
                parse_file(reader, entry.files);
            } else {
                m.unrecognized("variants");
            }
        });
        if (entry.name.empty()) m.fail("Expected 'name' for variants entry");
        if (entry.id.empty()) m.fail("Expected 'id' for variants entry");
        // An installed copy lives in a folder named after the id.
        if (!is_safe_folder_name(entry.id))
            m.fail("Invalid id '%s' for variants entry: it names a folder, so it must be one folder name "
                   "(not empty, '.' or '..', and without '/', '\\' or ':')",
                   entry.id.c_str());
        if (entry.anchorfiles.empty() && entry.filegroups.empty())
            m.fail("Expected 'anchorfiles' for variants entry");
        for (const auto& variant : variants)
            if (variant.id == entry.id) m.fail("Duplicate id found for variant");
        // A test release still takes part in the duplicate test above, but
        // never becomes a variant.
        if (!is_test) variants.push_back(std::move(entry));
    });
}

namespace {

// Far above any real release (a description lists a few thousand files).
constexpr size_t max_reconstructions = 65536;

std::string lowered(const qel::string_t& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void game_description_t::finish_variants(json_reader_t& reader) {
    member_reader_t m(reader);
    if (!installid.empty())
        for (const auto& variant : variants)
            if (variant.installid.empty())
                m.fail("Expected 'installid' for variant '%s'", variant.id.c_str());
    if (!upgradeid.empty())
        for (const auto& variant : variants)
            if (variant.upgradeids.empty())
                m.fail("Expected 'upgradeids' for variant '%s'", variant.id.c_str());
    if (test) {
        variants.clear();
        return;
    }

    // In list order, so a variant used as a source is finished when it comes
    // earlier in the list and holds only its own entries (those marked
    // "remove" included) when it comes later.
    for (auto& variant : variants) {
        if (!variant.filegroups.empty()) {
            // Own files win over inherited ones, and the first group that
            // lists a name wins over later groups.
            std::set<std::string> names;
            for (const auto& file : variant.files)
                names.insert(lowered(file.name));
            for (const auto& group_name : variant.filegroups) {
                const std::vector<file_desc_t>* source_files = nullptr;
                const variant_desc_t* source_variant = nullptr;
                for (const auto& group : filegroups)
                    if (group.name == group_name) {
                        source_files = &group.files;
                        break;
                    }
                if (source_files == nullptr)
                    for (const auto& other : variants)
                        if (other.id == group_name) {
                            source_variant = &other;
                            source_files = &other.files;
                            break;
                        }
                if (source_files == nullptr) m.fail("Unknown filegroup '%s'", group_name.c_str());

                // Copies first: the source may be this very variant.
                const std::vector<file_desc_t> files = *source_files;
                for (const auto& file : files)
                    if (names.insert(lowered(file.name)).second) variant.files.push_back(file);
                if (source_variant != nullptr) {
                    // No duplicate test, so a variant that lists itself (or a
                    // chain of such variants) again and again would double
                    // its reconstructions each time: a few hundred bytes of
                    // text could ask for more records than memory holds.
                    if (variant.reconstructions.size() + source_variant->reconstructions.size() >
                        max_reconstructions)
                        m.fail("Too many reconstructions inherited by variant '%s'", variant.id.c_str());
                    const auto reconstructions = source_variant->reconstructions;
                    const auto anchors = source_variant->anchorfiles;
                    variant.reconstructions.insert(variant.reconstructions.end(), reconstructions.begin(),
                                                   reconstructions.end());
                    if (variant.anchorfiles.empty()) variant.anchorfiles = anchors;
                }
            }
        }
        std::erase_if(variant.files, [](const file_desc_t& file) { return file.remove; });
        if (variant.anchorfiles.empty())
            m.fail("No inherited 'anchorfiles' found for variant '%s'", variant.id.c_str());
    }
}
