/*
 * Copies a game's files from a source filesystem into an install folder as a background job, and
 * rebuilds files that are assembled from pieces. start() and start_list() wait for any earlier
 * job, reset the destination and byte counters, and hand a job to the base class. Each job first
 * sums all source sizes into bytes_total, then copies entry by entry while bytes_done and
 * update_progress() give the fraction shown. copy_file() streams through a buffer allocated once,
 * falling back to ripping CD audio or expanding a compressed twin. Whole-file writes go through a
 * temporary name and a rename, and every target must lie inside the install folder.
 */
#include "frontend/install/copy_operation.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "filesystem/filesystem.h"
#include "frontend/install/identify_operation.h"
#include "frontend/install/path_within.h"
#include "frontend/install/reconstruction.h"
#include "frontend/install/source_index.h"
#include "frontend/install/szdd.h"
#include "qel/exception.h"
#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t cdda_sector_bytes = 2352;

// Whether the path names a disc's CD audio: its last eight characters are
// "CDDA.SOU" in any letter case.
bool names_cd_audio(const qel::string_t& path) {
    return path.size() >= 8 && vpath_t::match_wildcard_tail("CDDA.SOU", path.c_str() + path.size() - 8);
}

// The compressed twin's name: the last character becomes '_'.
qel::string_t twin_of(const qel::string_t& path) {
    qel::string_t twin = path;
    if (!twin.empty()) twin.back() = '_';
    return twin;
}

} // namespace

// A null result lets callers report that the file could not be created.
std::unique_ptr<qel::file_interface_t> create_host_file(const fs::path& path) {
    auto file = std::make_unique<qel::output_file_t>(qel::string_t(path.string()));
    if (!file->is_open()) return nullptr;
    return file;
}

// Writes `bytes` in one call. Returns false when the file cannot be created, the write is short or
// the rename fails, and passes on a write's exception; in each of these cases the temporary is
// removed first. For example, "RUN.EXE" is written as "RUN.EXE.partial~" and then renamed.
bool write_whole_file(const fs::path& path, std::span<const uint8_t> bytes, const output_creator_t& create) {
    // A name of our own beside the target: the rename stays within one
    // folder (and one disk), and the target keeps its old content until the
    // new one is complete.
    fs::path temporary = path;
    temporary += ".partial~";
    std::error_code ignored;
    {
        // The file object is destroyed at the end of this scope, before the rename.
        std::unique_ptr<qel::file_interface_t> file = create(temporary);
        if (!file) return false;
        uint32_t written = 0;
        try {
            // An empty byte span writes nothing and still leaves an empty file.
            written = bytes.empty() ? 0 : file->write(bytes.data(), uint32_t(bytes.size()));
        } catch (...) {
            file.reset();
            fs::remove(temporary, ignored);
            throw;
        }
        if (written != bytes.size()) {
            file.reset();
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

fs::path destination_in(const fs::path& folder, const qel::string_t& relative) {
    std::string text = relative;
    std::replace(text.begin(), text.end(), '\\', '/');
    // A leading separator or a drive would make the path absolute; the
    // catalogue's names are relative to the install folder by definition.
    if (text.empty() || text.front() == '/') return {};
    // For example, "GAME\RUN.EXE" in /i gives /i/GAME/RUN.EXE. "..\X" normalises to outside /i and
    // "GAME\.." to /i itself, and both give an empty path.
    const fs::path joined = (folder / fs::path(text)).lexically_normal();
    if (!path_is_within(folder, joined) || same_host_path(folder, joined)) return {};
    return joined;
}

copy_operation_t::copy_operation_t(os_interface_t* owner, void* context)
    : async_operation_t(owner, context), buffer(std::make_unique<buffer_t>()) {}

copy_operation_t::~copy_operation_t() {
    // The job reads and writes the members below; they must outlive it.
    wait();
}

// Copies an explicit list from `from`. CD audio is never ripped here, since cd_audio_source stays
// null.
void copy_operation_t::start_list(const fs::path& folder, filesystem_base_t* from,
                                  std::vector<copy_entry_t> entries) {
    wait();
    source = from;
    cd_audio_source = nullptr;
    destination = folder;
    bytes_done = 0;
    bytes_total = 0;
    files = std::move(entries);
    async_operation_t::start("Identifying directories…", [this] { return copy_list_job(); });
}

// The job reads `candidate` through a reference, so the caller must keep it alive until the job
// has returned.
void copy_operation_t::start(const fs::path& folder, const identify_candidate_t& candidate) {
    wait();
    source = candidate.source;
    cd_audio_source = candidate.source;
    destination = folder;
    bytes_done = 0;
    bytes_total = 0;
    files.clear();
    async_operation_t::start("Identifying directories…",
                             [this, &candidate] { return install_job(candidate); });
}

void copy_operation_t::update_progress() {
    // For example, 3 MB done of 12 MB gives 0.25; a zero total shows 0 instead of dividing by
    // zero.
    progress.store(bytes_total == 0 ? 0.0f : float(double(bytes_done) / double(bytes_total)));
}

fs::path copy_operation_t::target_of(const qel::string_t& relative) const {
    fs::path target = destination_in(destination, relative);
    // Throwing ends the job, so nothing is written for a refused name.
    if (target.empty())
        throw qel::string_exception_t("Refusing to write outside the install folder: %s", relative.c_str());
    return target;
}

// Applies only to operations started from a candidate and to sources named like CD audio. The
// decimal number starting at the source's second character, for example 12, picks the candidate's
// CD audio source whose filesystem_id is 12; no digit there, or no such disc, gives null.
const cdda_source_t* copy_operation_t::cdda_source_for(const copy_entry_t& entry) const {
    if (!cd_audio_source || !names_cd_audio(entry.source) || entry.source.size() < 2) return nullptr;
    const char* digits = entry.source.c_str() + 1;
    if (*digits < '0' || *digits > '9') return nullptr;
    const uint16_t id = uint16_t(std::strtoul(digits, nullptr, 10));
    for (const cdda_source_t& disc : cd_audio_source->cdda_sources)
        if (disc.filesystem_id == id) return &disc;
    return nullptr;
}

uint64_t copy_operation_t::source_size(const copy_entry_t& entry) {
    if (const cdda_source_t* disc = cdda_source_for(entry)) {
        if (!disc->backend) return 0;
        const std::shared_ptr<const cdda_track_list_t> tracks = disc->backend->tracks();
        if (!tracks || tracks->size() < 3) return 0;
        // The size runs from the start of the track at index 1 to the start of the list's last
        // entry. For example, starts 150 and 1150 give 1000 sectors of 2352 bytes, 2,352,000 bytes
        // in all.
        const uint32_t first = (*tracks)[1].start;
        const uint32_t end = tracks->back().start;
        // An end before track 2 describes no audio; it is refused when ripped.
        return end > first ? uint64_t(end - first) * cdda_sector_bytes : 0;
    }
    std::vector<filesystem_entry_t> found;
    source->enumerate(entry.source, found, false);
    // A file missing under its own name is measured by its compressed twin, which is what
    // expand_file later reads and counts.
    if (found.empty()) source->enumerate(twin_of(entry.source), found, false);
    if (found.empty()) throw qel::string_exception_t("Couldn’t locate file “%s”", entry.source.c_str());
    return found.front().size;
}

bool copy_operation_t::copy_list_job() {
    // All sizes are summed before the first copy. A missing source therefore fails the job before
    // anything is written, and progress has its full total.
    for (const copy_entry_t& entry : files)
        bytes_total += source_size(entry);
    set_title("Copying files…");
    for (const copy_entry_t& entry : files)
        copy_file(target_of(entry.destination), entry);
    set_title("Copying complete.");
    return true;
}

bool copy_operation_t::install_job(const identify_candidate_t& candidate) {
    for (const copy_entry_t& entry : candidate.copy_entries)
        bytes_total += source_size(entry);
    for (const recon_source_t& piece : candidate.recon_sources)
        bytes_total += std::min<uint64_t>(source_size({piece.source, {}}), recon_source_limit);
    set_title("Copying files…");
    for (const copy_entry_t& entry : candidate.copy_entries)
        copy_file(target_of(entry.destination), entry);

    std::vector<uint8_t> gathered;
    const std::vector<recon_source_t>& pieces = candidate.recon_sources;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::vector<uint8_t> bytes = source->load_file(pieces[k].source, recon_source_limit);
        if (bytes.empty()) throw qel::string_exception_t("Error loading file “%s”", pieces[k].source.c_str());
        gathered.insert(gathered.end(), bytes.begin(), bytes.end());
        bytes_done += bytes.size();
        update_progress();
        // Consecutive pieces with the same CRC form one file. For example, CRCs A, A, B rebuild A
        // from the first two pieces' bytes together and B from the third.
        if (k + 1 == pieces.size() || pieces[k + 1].crc != pieces[k].crc) {
            if (!candidate.selection.variant)
                throw qel::string_exception_t("Missing file for CRC %08x", unsigned(pieces[k].crc));
            reconstruct(*candidate.selection.variant, gathered, pieces[k].crc);
            gathered.clear();
        }
    }
    set_title("Copying complete.");
    return true;
}

bool copy_operation_t::copy_file(const fs::path& target, const copy_entry_t& entry) {
    set_detail(vpath_t(entry.source).filename());
    // Folders first; making them is idempotent.
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);

    std::unique_ptr<qel::file_interface_t> input = source->open(entry.source, open_read);
    if (!input) {
        // A missing source is ripped as CD audio when this operation came from a candidate;
        // otherwise its compressed twin is read (RUN.EX_ for RUN.EXE).
        if (cd_audio_source && names_cd_audio(entry.source)) return rip_cd_audio(target, entry);
        const qel::string_t twin = twin_of(entry.source);
        if (!source->exists(twin))
            throw qel::string_exception_t("Error opening file %s", entry.source.c_str());
        return expand_file(target, twin);
    }
    std::unique_ptr<qel::file_interface_t> output = create_output(target);
    if (!output) throw qel::string_exception_t("Error creating file %s", target.string().c_str());

    uint64_t remaining = input->size();
    while (remaining != 0) {
        // Chunks are at most buffer_size bytes, so a 100-byte remainder reads exactly 100.
        const uint32_t wanted = uint32_t(std::min<uint64_t>(remaining, buffer_size));
        const uint32_t got = input->read(buffer->bytes, wanted);
        // A source that ends before its size (a truncated image) would
        // otherwise be read for ever.
        if (got == 0) throw qel::string_exception_t("Error reading file %s", entry.source.c_str());
        const uint32_t written = output->write(buffer->bytes, got);
        // Cancellation is checked after each chunk, so a stop takes effect within one buffer of
        // data.
        check_cancelled(*this);
        if (written < got)
            throw qel::string_exception_t("Error writing output file %s. Check available disk space.",
                                          target.string().c_str());
        bytes_done += written;
        update_progress();
        // Once the short-write test has passed, written equals got.
        remaining -= written;
    }
    return true;
}

bool copy_operation_t::expand_file(const fs::path& target, const qel::string_t& twin) {
    const std::vector<uint8_t> packed = source->load_file(twin, whole_file_limit);
    // Only a file in COMPRESS's format is expanded: any other file under the
    // twin's name would become an empty file and pass as installed.
    if (packed.empty() || !is_szdd_header(packed))
        throw qel::string_exception_t("Error reading file %s", twin.c_str());
    check_cancelled(*this);
    // The expanded size is not capped here; only the packed input is, by whole_file_limit.
    const std::vector<uint8_t> expanded = szdd_expand(packed, SIZE_MAX);
    if (!write_whole_file(target, expanded, create_output))
        throw qel::string_exception_t("Error writing file %s", target.string().c_str());
    // Progress counts the packed size, matching what source_size measured for the twin.
    bytes_done += packed.size();
    update_progress();
    check_cancelled(*this);
    return true;
}

void copy_operation_t::reconstruct(const variant_desc_t& variant, std::span<const uint8_t> source_data,
                                   uint32_t target_crc) {
    // The first file and the first reconstruction with the target CRC are used; when either is
    // missing, the job ends.
    const file_desc_t* file = nullptr;
    for (const file_desc_t& candidate : variant.files)
        if (candidate.crc == target_crc) {
            file = &candidate;
            break;
        }
    if (!file) throw qel::string_exception_t("Missing file for CRC %08x", unsigned(target_crc));
    const reconstruction_desc_t* reconstruction = nullptr;
    for (const reconstruction_desc_t& candidate : variant.reconstructions)
        if (candidate.crc == target_crc) {
            reconstruction = &candidate;
            break;
        }
    if (!reconstruction)
        throw qel::string_exception_t("Missing construction for CRC %08x", unsigned(target_crc));

    const qel::string_t name = recon_file_name(*reconstruction);
    vpath_t path(recon_folder);
    path.append(name);
    // The instructions come from `resources`. When none is set, the load is skipped and the
    // missing-instructions error follows.
    const std::vector<uint8_t> code =
        resources ? resources->load_file(path, whole_file_limit) : std::vector<uint8_t>();
    if (code.empty())
        throw qel::string_exception_t("Missing instructions file for reconstruction “%s”", name.c_str());

    // The output starts as file->size zero bytes (a negative size gives none), and
    // apply_reconstruction fills it from the gathered source bytes.
    std::vector<uint8_t> output(size_t(std::max<int32_t>(file->size, 0)), 0);
    apply_reconstruction(output, code, source_data);
    const fs::path target = target_of(vpath_t(file->name));
    // Its folder exists when other files were copied into it; a release of
    // nothing but rebuilt files in a folder needs it made.
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    if (!write_whole_file(target, output, create_output))
        throw qel::string_exception_t("Error writing reconsititued file “%s”", file->name.c_str());
}

void reset_current_game(const game_selection_t*& current) {
    current = nullptr;
}
