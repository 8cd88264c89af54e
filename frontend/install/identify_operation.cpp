/*
 * Finds catalogue releases in dropped host paths. identify_job opens the paths as sources, and
 * identify_source indexes each one into current_index. It then runs match_variant over every
 * catalogue variant to collect preliminary folder matches, and verify_match turns each match into
 * a candidate file by file. match_variant, verify_match and recon_usable read current_index, so
 * they work only while identify_source holds it; it is reset when that call ends. After all
 * sources are done, the job marks installed candidates, sorts them with candidate_before and
 * removes nested or duplicate ones, so the earlier, better-ranked candidate survives.
 */
#include "frontend/install/identify_operation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "catalog/cdda_lengths.h"
#include "catalog/variables.h"
#include "frontend/install/path_within.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

// A ripped CD-audio track may differ from the catalogue's by this much
// (seconds): rippers and drives cut the silence around tracks differently.
constexpr int cdda_tolerance = 10;

// Whether a catalogue name is an executable's (at least "X.EXE" long enough
// to hold the extension).
bool is_executable_name(const qel::string_t& name) {
    return name.size() >= 4 && vpath_t(name).ends_with(".exe");
}

// Track counts must be equal and each track within cdda_tolerance seconds: 125 against 134 agrees,
// 125 against 136 does not.
bool lengths_agree(const std::vector<uint16_t>& found, const std::vector<uint16_t>& expected) {
    if (found.size() != expected.size()) return false;
    for (size_t i = 0; i < found.size(); ++i)
        if (std::abs(int(found[i]) - int(expected[i])) > cdda_tolerance) return false;
    return true;
}

// How far a disc's tracks are from the catalogue's: a missing or extra track
// weighs like five minutes of difference.
uint64_t lengths_distance(const std::vector<uint16_t>& found, const std::vector<uint16_t>& expected) {
    // Example: found {100, 200, 50} against expected {104, 198, 50, 60} gives 300 for the one
    // extra track, plus 4 + 2 + 0, so 306.
    const size_t both = std::min(found.size(), expected.size());
    const size_t extra = std::max(found.size(), expected.size()) - both;
    uint64_t distance = 300 * uint64_t(extra);
    for (size_t i = 0; i < both; ++i)
        distance += uint64_t(std::abs(int(found[i]) - int(expected[i])));
    return distance;
}

// The text with every "\" written twice: a JSON string body.
qel::string_t json_escaped(const qel::string_t& text) {
    qel::string_t out;
    for (const char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

// Compares the game and variant by pointer plus the install id, so two candidates of one variant
// with different unfamiliar content stay distinct.
bool same_selection(const game_selection_t& a, const game_selection_t& b) {
    return a.game == b.game && a.variant == b.variant && a.install_id == b.install_id;
}

} // namespace

identify_operation_t::identify_operation_t(os_interface_t* owner, void* context)
    : async_operation_t(owner, context) {}

identify_operation_t::~identify_operation_t() {
    // The job writes the members below; they must outlive it.
    wait();
}

// The paths are moved into the job's closure, which runs on the operation's thread.
void identify_operation_t::start(std::vector<fs::path> paths) {
    async_operation_t::start("Scanning directories…",
                             [this, paths = std::move(paths)] { return identify_job(paths); });
}

// False when opening the paths reported any message; true otherwise, even when no candidate was
// found.
bool identify_operation_t::identify_job(const std::vector<fs::path>& paths) {
    // A new start identifies its own paths only: the candidates of an earlier
    // run, and the sources they refer to, go.
    candidates.clear();
    sources.clear();
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    for (const fs::path& path : paths) {
        std::error_code error;
        // A path whose status fails, or that does not exist, is skipped without a message.
        const fs::file_status status = fs::status(path, error);
        if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
            continue;
        (fs::is_directory(status) ? folders : files).push_back(path);
    }

    // Every dropped folder is a source of its own; the dropped files together
    // are one more.
    for (const fs::path& folder : folders)
        open_sources(*this, sources, {folder}, true);
    if (!files.empty()) open_sources(*this, sources, files, true);
    // Messages from opening mean a source failed, so nothing is identified. The loop below indexes
    // by position, not by iterator, because identify_source can append to sources while it runs.
    if (message_count() != 0) return false;

    // Identifying a source may open the images of a folder as a further
    // source, identified in its turn.
    for (size_t i = 0; i < sources.size(); ++i)
        identify_source(*sources[i]);

    // A game spread over several dropped folders (one per disc or floppy).
    if (candidates.empty() && folders.size() >= 2) {
        // Tried only when no single source gave a candidate and there are at least two folders;
        // the folders are reopened together as one collection.
        if (extended_fscollection_t* combined = open_sources(*this, sources, folders, false))
            identify_source(*combined);
    }

    // installed must be set before the sort, because candidate_before ranks by it.
    for (identify_candidate_t& candidate : candidates)
        candidate.installed = host && install_folder_exists(*host, candidate.selection);
    // Insertion sort: few candidates, and equal ones keep the order found.
    for (size_t i = 1; i < candidates.size(); ++i)
        for (size_t j = i; j > 0 && candidate_before(candidates[j], candidates[j - 1]); --j)
            std::swap(candidates[j], candidates[j - 1]);

    // A set that is not exact and lies within another candidate's folder of
    // the same source is part of it (a backup copy, a game's own installer).
    for (size_t j = 0; j < candidates.size(); ++j) {
        // k runs down from the end to j + 1, so erasing at k never shifts an index still to be
        // visited. Since the list is sorted, the surviving outer candidate is the better-ranked
        // one.
        for (size_t k = candidates.size() - 1; k > j; --k) {
            const identify_candidate_t& inner = candidates[k];
            if (inner.kind == identify_candidate_t::exact || inner.source != candidates[j].source) continue;
            if (!guest_path_is_within(candidates[j].root, inner.root)) continue;
            std::printf("Eliminating %s because it's under %s\n", inner.root.c_str(),
                        candidates[j].root.c_str());
            std::fflush(stdout);
            candidates.erase(candidates.begin() + ptrdiff_t(k));
        }
    }
    // Of candidates with the same selection, only the first in sorted order remains.
    for (size_t i = 0; i < candidates.size(); ++i)
        for (size_t k = candidates.size() - 1; k > i; --k)
            if (same_selection(candidates[k].selection, candidates[i].selection))
                candidates.erase(candidates.begin() + ptrdiff_t(k));
    return true;
}

void identify_operation_t::identify_source(extended_fscollection_t& source) {
    set_title("Scanning directories…");
    // The drop guard resets the index however this function is left, so no later call sees a stale
    // index of another source.
    current_index = std::make_unique<source_index_t>();
    struct drop_index_t {
        std::unique_ptr<source_index_t>& index;
        ~drop_index_t() { index.reset(); }
    } drop{current_index};
    source_index_t& index = *current_index;
    index.build(source, *this);

    set_title("Matching files…");
    set_detail("");
    std::vector<prelim_match_t> matches;
    // Without a catalogue nothing matches, but folders holding images are still opened below.
    if (catalogue) {
        for (const std::unique_ptr<game_description_t>& game : catalogue->games) {
            set_detail(expand_variables(game->name, game->vars));
            pulse();
            check_cancelled(*this);
            for (const variant_desc_t& variant : game->variants)
                match_variant(*game, variant, matches);
        }
    }

    set_title("Verifying files…");
    for (const source_folder_t& folder : index.folders) {
        std::vector<identify_candidate_t> found;
        for (const prelim_match_t& match : matches)
            if (match.folder == &folder) verify_match(found, match);
        // A folder with no verified match may hold disc images; those open as a further source
        // that identify_job reaches later in its loop.
        if (found.empty()) {
            if (folder.has_images) open_folder_images(*this, sources, source, folder.path);
            continue;
        }
        const bool any_exact = std::any_of(found.begin(), found.end(), [](const identify_candidate_t& c) {
            return c.kind == identify_candidate_t::exact;
        });
        // Every exact candidate of a folder is kept. Otherwise only the highest score is kept, and
        // the first found wins a tie because the comparison is strict.
        if (any_exact) {
            for (identify_candidate_t& candidate : found)
                if (candidate.kind == identify_candidate_t::exact) candidates.push_back(std::move(candidate));
        } else {
            size_t best = 0;
            for (size_t i = 1; i < found.size(); ++i)
                if (found[i].score > found[best].score) best = i;
            candidates.push_back(std::move(found[best]));
        }
    }
}

void identify_operation_t::match_variant(const game_description_t& game, const variant_desc_t& variant,
                                         std::vector<prelim_match_t>& matches) {
    check_cancelled(*this);
    source_index_t& index = *current_index;
    // The install id starts at 0; verify_match adds to it for unfamiliar content.
    const game_selection_t selection{&game, &variant, 0};

    // A one-file release (an installer or updater program) is its file.
    if (variant.files.size() == 1) {
        const file_desc_t& only = variant.files[0];
        const std::vector<source_file_t*> found =
            index.files_by_size_crc(uint32_t(only.size), only.crc, nullptr);
        if (!found.empty()) {
            matches.push_back({selection, &index.folders[found[0]->folder]});
            return;
        }
        // A release with an install or upgrade id and a single file is only ever matched by that
        // file, so the anchor search is skipped.
        if (!game.installid.empty() || !game.upgradeid.empty()) return;
    }
    if (variant.anchorfiles.empty()) return;

    // Candidate top folders from the first anchor.
    const vpath_t anchor(variant.anchorfiles[0]);
    // A root is the folder from which a file's path ends with the whole anchor path.
    const vpath_t anchor_name = anchor.filename();
    const std::vector<source_file_t*> named = index.files_by_name(anchor_name, nullptr);
    std::vector<const source_folder_t*> roots;
    for (const source_file_t* file : named)
        if (vpath_t(file->path).ends_with(anchor.c_str()))
            roots.push_back(index.folder_of_match(*file, anchor));
    // The anchor may name a path this release lays out differently: try the
    // catalogue's files of the same name.
    if (roots.empty() && anchor.find('\\') != qel::string_t::npos) {
        for (const file_desc_t& entry : variant.files) {
            const vpath_t name(entry.name);
            if (name.size() < anchor_name.size() ||
                name.compare(name.size() - anchor_name.size(), anchor_name.size(), anchor_name) != 0)
                continue;
            for (const source_file_t* file : named) {
                const vpath_t guest = vpath_t(file->path).strip_fs_id();
                if (guest.ends_with(name.c_str())) roots.push_back(index.folder_of_match(*file, name));
            }
        }
    }
    // folder_of_match can yield null, and such roots are dropped before the other anchors are
    // checked.
    std::erase(roots, nullptr);
    for (size_t a = 1; a < variant.anchorfiles.size(); ++a)
        filter_by_anchors(roots, index, variant.anchorfiles[a]);

    // Each required file must be present in the root by file name, by size and CRC, or through a
    // usable reconstruction; one missing executable is tolerated.
    for (const source_folder_t* root : roots) {
        bool tolerated = false;
        bool rejected = false;
        for (const file_desc_t& entry : variant.files) {
            if (entry.optional) continue;
            const vpath_t name(entry.name);
            if (index.has_file_named(name.filename(), root)) continue;
            // A CRC of 0 means the catalogue gives no content to search for.
            if (entry.crc != 0 && index.has_file_with_size_crc(uint32_t(entry.size), entry.crc, root))
                continue;
            const bool rebuildable =
                std::any_of(variant.reconstructions.begin(), variant.reconstructions.end(),
                            [&](const reconstruction_desc_t& r) {
                                return r.crc == entry.crc && recon_usable(r, nullptr);
                            });
            if (rebuildable) continue;
            // One missing executable per folder: a partial set.
            if (!tolerated && is_executable_name(entry.name)) {
                tolerated = true;
                continue;
            }
            rejected = true;
            break;
        }
        if (!rejected) matches.push_back({selection, root});
    }
}

// Each catalogue file is looked up in the matched folder. The score counts the files found or
// rebuildable; the kind drops to unfamiliar or partial as files differ or are missing.
void identify_operation_t::verify_match(std::vector<identify_candidate_t>& list,
                                        const prelim_match_t& match) {
    check_cancelled(*this);
    source_index_t& index = *current_index;
    const variant_desc_t& variant = *match.selection.variant;
    identify_candidate_t candidate;
    candidate.selection = match.selection;
    candidate.source = index.collection;
    candidate.root = match.folder->path;

    for (const file_desc_t& entry : variant.files) {
        report_detail(*this, entry.name);
        const vpath_t name(entry.name);
        const std::vector<source_file_t*> same_name = index.files_by_name(name.filename(), match.folder);

        source_file_t* found = nullptr;
        for (source_file_t* file : same_name) {
            // A non-zero CRC must match, and listed CD-audio lengths must agree with the file's
            // tracks. Otherwise the first file of that name is taken.
            if (entry.crc != 0 && index.file_crc(*file) != entry.crc) continue;
            if (!entry.cdda.empty() && !lengths_agree(index.track_lengths(*file), entry.cdda)) continue;
            found = file;
            break;
        }
        // Renamed content is accepted only when the CRC is known, and is searched by size and CRC
        // within the folder.
        if (!found && entry.crc != 0) {
            // The right content under another name.
            const std::vector<source_file_t*> same_content =
                index.files_by_size_crc(uint32_t(entry.size), entry.crc, match.folder);
            if (!same_content.empty()) found = same_content[0];
        }
        if (found) {
            candidate.copy_entries.push_back({found->path, name});
            ++candidate.score;
            continue;
        }
        if (!variant.reconstructions.empty() && try_reconstruction(candidate, variant.reconstructions, entry))
            continue;

        if (!same_name.empty()) {
            // A file of that name with other content: a release the catalogue
            // does not know. Take the closest file and describe it.
            source_file_t* picked = same_name[0];
            // For CD audio the closest track list wins, the first file on ties; for other files,
            // the closest size wins.
            if (!entry.cdda.empty()) {
                uint64_t best = lengths_distance(index.track_lengths(*picked), entry.cdda);
                for (source_file_t* file : same_name) {
                    const uint64_t distance = lengths_distance(index.track_lengths(*file), entry.cdda);
                    if (distance < best) best = distance, picked = file;
                }
                // Each differing file adds one JSON object line, in catalogue entry form,
                // describing what was actually found.
                candidate.differing_files.appendf(
                    "                { \"name\": \"%s\", \"size\": 0, \"cdda\": \"%s\" },\n",
                    json_escaped(name).c_str(), format_cdda_lengths(index.track_lengths(*picked)).c_str());
            } else {
                const auto gap = [&](const source_file_t* file) {
                    return std::abs(int64_t(file->size) - int64_t(entry.size));
                };
                for (source_file_t* file : same_name)
                    if (gap(file) < gap(picked)) picked = file;
                candidate.differing_files.appendf(
                    "                { \"name\": \"%s\", \"size\": %d, \"crc\": \"%08x\" },\n",
                    json_escaped(name).c_str(), int(picked->size), unsigned(index.file_crc(*picked)));
            }
            candidate.copy_entries.push_back({picked->path, name});
            // Only a required file with known content changes the identity. Its CRC is added to
            // the install id, and an exact candidate becomes unfamiliar, while a partial one stays
            // partial.
            if ((entry.crc != 0 || !entry.cdda.empty()) && !entry.optional) {
                candidate.selection.install_id += index.file_crc(*picked);
                if (candidate.kind == identify_candidate_t::exact)
                    candidate.kind = identify_candidate_t::unfamiliar;
            }
            continue;
        }
        // Missing. An optional file is simply not installed.
        if (!entry.optional && is_executable_name(name)) {
            candidate.kind = identify_candidate_t::partial;
            candidate.missing_executable = name;
        }
    }
    list.push_back(std::move(candidate));
}

bool identify_operation_t::has_recon_data(const reconstruction_desc_t& reconstruction) {
    if (!host) return false;
    // Reconstruction data is looked for on the host's startup drives, under recon_folder followed
    // by the reconstruction's file name.
    filesystem_collection_t* drives = host->startup_drives();
    if (!drives) return false;
    vpath_t path(recon_folder);
    path.append(recon_file_name(reconstruction));
    return drives->exists(path);
}

// Every source of the reconstruction must exist somewhere in the whole index by size and CRC, and
// the first such file is recorded. A single source whose CRC equals the target's is a plain copy
// and needs no data.
bool identify_operation_t::recon_usable(const reconstruction_desc_t& reconstruction,
                                        std::vector<source_file_t*>* found) {
    source_index_t& index = *current_index;
    for (const file_desc_t& source : reconstruction.files) {
        const std::vector<source_file_t*> files =
            index.files_by_size_crc(uint32_t(source.size), source.crc, nullptr);
        if (files.empty()) return false;
        if (found) found->push_back(files[0]);
    }
    const bool identity =
        reconstruction.files.size() == 1 && reconstruction.files[0].crc == reconstruction.crc;
    return identity || has_recon_data(reconstruction);
}

// The first usable reconstruction yielding the file's CRC is used. A copy becomes a copy entry
// under the catalogue name; otherwise each source is recorded against the target CRC.
bool identify_operation_t::try_reconstruction(identify_candidate_t& candidate,
                                              const std::vector<reconstruction_desc_t>& reconstructions,
                                              const file_desc_t& file) {
    for (const reconstruction_desc_t& reconstruction : reconstructions) {
        if (reconstruction.crc != file.crc) continue;
        std::vector<source_file_t*> found;
        if (!recon_usable(reconstruction, &found)) continue;
        const bool identity =
            reconstruction.files.size() == 1 && reconstruction.files[0].crc == reconstruction.crc;
        if (identity) {
            candidate.copy_entries.push_back({found[0]->path, vpath_t(file.name)});
        } else {
            for (const source_file_t* source : found)
                candidate.recon_sources.push_back({reconstruction.crc, source->path});
        }
        ++candidate.score;
        return true;
    }
    return false;
}

// True when candidate k is not an updater or already has a target. Otherwise each installed folder
// whose game and variant the updater applies to becomes a target: the first is set on k itself,
// and later ones are copies inserted right after k, in folder order.
bool identify_operation_t::resolve_upgrade_targets(size_t k,
                                                   const std::vector<qel::string_t>& installed_folders) {
    if (k >= candidates.size()) return false;
    {
        const identify_candidate_t& updater = candidates[k];
        if (updater.selection.game->upgradeid.empty()) return true;
        if (updater.target.game && updater.target.variant) return true;
    }
    if (!catalogue) return false;
    size_t insert_at = k + 1;
    for (const qel::string_t& folder : installed_folders) {
        const game_selection_t installed = catalogue->find_installed(folder);
        if (!installed.game || !installed.variant) continue;
        // The reference is taken again on each pass, because inserting a copy can move the
        // candidates.
        const identify_candidate_t& updater = candidates[k];
        if (installed.game->configid != updater.selection.game->upgradeid) continue;
        const std::vector<qel::string_t>& applies_to = updater.selection.variant->upgradeids;
        if (std::find(applies_to.begin(), applies_to.end(), installed.variant->id) == applies_to.end())
            continue;
        if (updater.target.empty()) {
            candidates[k].target = installed;
        } else {
            identify_candidate_t copy = updater;
            copy.target = installed;
            candidates.insert(candidates.begin() + ptrdiff_t(insert_at), std::move(copy));
            ++insert_at;
        }
    }
    // False when no installed folder fits the updater.
    return !candidates[k].target.empty();
}

// Returns how many folders were removed, namely those lacking the anchor path under them in the
// index's path map.
size_t filter_by_anchors(std::vector<const source_folder_t*>& folders, const source_index_t& index,
                         const qel::string_t& anchor) {
    return std::erase_if(folders, [&](const source_folder_t* folder) {
        vpath_t path(folder->path);
        path.append(vpath_t(anchor));
        return index.path_map.find(path) == index.path_map.end();
    });
}

bool is_demo(const identify_candidate_t& candidate) {
    const game_selection_t& s = candidate.selection;
    // The check is case-sensitive and matches "demo" anywhere in the game's config id or the
    // variant's id.
    const auto has_demo = [](std::string_view text) { return text.find("demo") != std::string_view::npos; };
    return (s.game && has_demo(s.game->configid)) || (s.variant && has_demo(s.variant->id));
}

// Ranking, in order: non-demos first, then non-updaters, then lower kind, then not installed, then
// icon ascending, then higher score. Both selections must have a game, since it is dereferenced.
bool candidate_before(const identify_candidate_t& a, const identify_candidate_t& b) {
    const bool demo_a = is_demo(a);
    const bool demo_b = is_demo(b);
    if (demo_a != demo_b) return !demo_a;
    const bool updater_a = !a.selection.game->upgradeid.empty();
    const bool updater_b = !b.selection.game->upgradeid.empty();
    if (updater_a != updater_b) return !updater_a;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.installed != b.installed) return !a.installed;
    const int icons = a.selection.game->icon.compare(b.selection.game->icon);
    if (icons != 0) return icons < 0;
    return a.score > b.score;
}
