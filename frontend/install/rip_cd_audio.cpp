/*
 * Plans and writes a raw SOU rip. plan_sou_rip checks the track list and fills the table of
 * contents. rip_cd_audio fetches the disc's list and plans before it creates the file, then writes
 * the table and every sector from track 2's start, choosing for each sector the track that holds
 * it. An unreadable sector is written as silence, and cancellation is checked once per sector.
 */
#include "frontend/install/rip_cd_audio.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/sou.h"
#include "frontend/install/copy_operation.h"
#include "qel/exception.h"

namespace fs = std::filesystem;

namespace {

// Writes the value little-endian, four bytes starting at byte offset `at`.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Records 2 to 99 of the table: at most 97 audio tracks and the end record.
constexpr size_t sou_table_records = sou_table_bytes / 8;

} // namespace

sou_rip_plan_t plan_sou_rip(const cdda_track_list_t& tracks, const qel::string_t& name) {
    if (tracks.size() < 2) throw qel::string_exception_t("No CD audio track list for %s", name.c_str());
    // Backend records 1 .. n-1 fill table records 2 .. n.
    if (tracks.size() > sou_table_records - 1)
        throw qel::string_exception_t("Too many CD audio tracks (%d) for %s", int(tracks.size() - 2),
                                      name.c_str());
    const uint64_t first = tracks[1].start;
    for (size_t k = 2; k < tracks.size(); ++k)
        if (tracks[k].start < tracks[k - 1].start)
            throw qel::string_exception_t("Bad CD audio track list for %s", name.c_str());
    // Example: track 2 at sector 1000 and the disc's end at 1100 give 100 sectors of
    // sou_raw_sector_bytes each.
    const uint64_t data_bytes = (uint64_t(tracks.back().start) - first) * sou_raw_sector_bytes;
    // Offsets and positions are 32-bit in the file.
    if (data_bytes + sou_table_bytes > UINT32_MAX ||
        first + sou_lead_in + (data_bytes / sou_raw_sector_bytes) > UINT32_MAX)
        throw qel::string_exception_t("Bad CD audio track list for %s", name.c_str());

    sou_rip_plan_t plan;
    plan.table.assign(sou_table_bytes, 0);
    for (size_t k = 1; k < tracks.size(); ++k) {
        // Table record k + 1 holds the track's byte offset in the file and its position, which is
        // the start plus sou_lead_in. Track 2's offset equals sou_table_bytes, right after the
        // table.
        const uint64_t position = uint64_t(tracks[k].start) + sou_lead_in;
        const uint64_t offset = (uint64_t(tracks[k].start) - first) * sou_raw_sector_bytes + sou_table_bytes;
        put_u32(plan.table, (k + 1) * 8, uint32_t(offset));
        put_u32(plan.table, (k + 1) * 8 + 4, uint32_t(position));
    }
    // Record 0 carries the magic and the encoding. Record 1 stays zero, because the loop starts
    // writing at record 2.
    put_u32(plan.table, 0, sou_magic);
    put_u32(plan.table, 4, sou_encoding_raw);
    plan.first_sector = uint32_t(first);
    plan.data_bytes = data_bytes;
    return plan;
}

bool copy_operation_t::rip_cd_audio(const fs::path& target, const copy_entry_t& entry) {
    set_detail("CD-ROM Audio");
    // Everything is checked before the file is made: a list the table cannot
    // hold must not leave a file that passes for a rip.
    const cdda_source_t* disc = cdda_source_for(entry);
    if (!disc || !disc->backend)
        throw qel::string_exception_t("No CD audio found for %s", entry.source.c_str());
    const std::shared_ptr<const cdda_track_list_t> held = disc->backend->tracks();
    const cdda_track_list_t empty;
    // A backend that returns no list is planned as an empty list, so plan_sou_rip rejects it.
    const cdda_track_list_t& tracks = held ? *held : empty;
    const sou_rip_plan_t plan = plan_sou_rip(tracks, entry.source);

    std::unique_ptr<qel::file_interface_t> output = create_output(target);
    if (!output) throw qel::string_exception_t("Error creating file %s", target.string().c_str());
    if (output->write(plan.table.data(), sou_table_bytes) < sou_table_bytes)
        throw qel::string_exception_t("Error writing output file %s. Check available disk space.",
                                      target.string().c_str());

    std::array<int16_t, cdda_samples_per_sector> samples{};
    static_assert(sizeof samples == sou_raw_sector_bytes);
    uint32_t sector = plan.first_sector;
    for (uint64_t remaining = plan.data_bytes; remaining != 0; remaining -= sou_raw_sector_bytes, ++sector) {
        // The sectors run from track 2 up to the end record, which they
        // never reach; record 1 is where the search stops at the latest.
        size_t k = tracks.size() - 2;
        // Example: starts 0, 1000, 5000 and an end at 9000 begin the search at k = 2. Sector 3000
        // steps down to record 1, while sector 6000 stays on record 2.
        while (k > 1 && tracks[k].start > sector)
            --k;
        const cdda_track_t& track = tracks[k];
        // The read is relative to the track's start. A failed read leaves zeros in the buffer, and
        // the rip goes on.
        if (!disc->backend->read_sector(samples.data(), track, sector - track.start)) samples.fill(0);
        const uint32_t written = output->write(samples.data(), sou_raw_sector_bytes);
        check_cancelled(*this);
        if (written < sou_raw_sector_bytes)
            throw qel::string_exception_t("Error writing output file %s. Check available disk space.",
                                          target.string().c_str());
        bytes_done += sou_raw_sector_bytes;
        update_progress();
    }
    return true;
}
