// INT 2Fh and the CD-ROM extensions.
#include "machine/mscdex.h"

#include <algorithm>
#include <cstring>

#include "audio/cd_audio.h"
#include "filesystem/cdrom.h"
#include "filesystem/collection.h"
#include "machine/system.h"

cd_audio_player_t::~cd_audio_player_t() = default;

namespace {

// Replaces only the low 16 bits of a register, as a real-mode write to AX, BX or CX would; the
// upper half of the 32-bit register is kept.
void set16(i386::i386_t& c, int reg, uint32_t value) {
    c.regs[reg] = (c.regs[reg] & 0xFFFF0000u) | (value & 0xFFFF);
}

// Little-endian fields of a request copied out of guest memory; bytes past
// its end read as 0.
uint32_t field(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    // Example: bytes {34h, 12h} at offset 0, size 2 give 1234h; with size 4 the two missing bytes
    // add nothing, giving 00001234h.
    uint32_t value = 0;
    for (size_t k = 0; k < size; ++k)
        if (offset + k < bytes.size()) value |= uint32_t(bytes[offset + k]) << (8 * k);
    return value;
}

} // namespace

mscdex_t::mscdex_t(system_t* owner_) : component_t(owner_) {
    log = owner->get_log_type("cdrom");
    // The same handler serves both cases: without DOS it keeps polling, and with DOS it disarms
    // itself once no player is playing. This limits the watch to the time audio runs.
    disc_timer = owner->timers.add("cdrom", [this](timers_t::id_t, uint64_t) {
        check_disc_change();
        if (owner->dos && (!player || !player->is_playing())) owner->timers.disarm(disc_timer);
    });
    if (!owner->dos) return;
    // The header occupies fixed paragraphs derived from the DOS arena's start; device_header keeps
    // only its segment, so the header's offset is 0.
    const uint16_t segment = uint16_t(dos_t::arena_start + 1 + 0x100 - header_paragraphs_below_end);
    // next FFFF:FFFF, attributes C800h, strategy and interrupt 0, the name,
    // a reserved word, the drive letter and one unit.
    uint8_t header[22] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC8, 0, 0, 0, 0};
    std::memcpy(header + 10, "BRANOXCD", 8);
    // drive is 3, so the header names letter D.
    header[20] = 'A' + drive;
    header[21] = 1;
    // The attribute bytes 00h, C8h read as the little-endian word C800h.
    owner->cpu->write_linear(uint32_t(segment) * 16, header, sizeof header);
    device_header = segment;
    owner->register_service(0x2F, [this] { int2f(); });
}

mscdex_t::~mscdex_t() {
    // The service is registered only when the header was written, so device_header doubles as the
    // "registered" flag.
    if (disc_timer != timers_t::none) owner->timers.remove(disc_timer);
    if (device_header) owner->unregister_service(0x2F);
}

uint32_t mscdex_t::to_red_book(uint32_t sector) {
    // Sector 0 lies 150 frames (two seconds) into the disc. Example: sector 4350 gives frame 4500,
    // which is 1 minute, 0 seconds, 0 frames, or 010000h; sector 0 gives 000200h.
    const uint32_t f = sector + 150;
    return (f / 4500) << 16 | ((f / 75) % 60) << 8 | f % 75;
}

uint32_t mscdex_t::from_red_book(uint32_t address) {
    const uint32_t minute = (address >> 16) & 0xFF, second = (address >> 8) & 0xFF, frame = address & 0xFF;
    // The inverse of to_red_book: 000200h gives sector 0 again, 010000h gives 4350.
    return (minute * 60 + second) * 75 + frame - 150;
}

void mscdex_t::make_player_ready() {
    // A player is made at most once and only when a factory exists; a factory that returns null
    // leaves the player null, and the next call tries again.
    if (player || !player_factory) return;
    player = player_factory();
    if (!player) return;
    uint32_t bits;
    // The gain travels as its 32-bit pattern in bits 8 to 39 of the event word.
    std::memcpy(&bits, &gain, sizeof bits);
    player->post_event(cd_audio_player_t::event_gain | uint64_t(bits) << 8);
}

cd_audio_player_t* mscdex_t::audio_player() {
    make_player_ready();
    return player.get();
}

void mscdex_t::start_disc_watch() {
    // Only for machines without DOS, where the timer is never disarmed by its own handler and so
    // polls continuously at 20 checks a second.
    if (owner->dos || disc_timer == timers_t::none) return;
    const uint64_t period = owner->tick_frequency / 20;
    owner->timers.arm(disc_timer, owner->host->now() + period, period);
}

void mscdex_t::watch_disc_while_playing() {
    if (disc_timer == timers_t::none || !player || !player->is_playing()) return;
    // Rearming only a disarmed timer keeps repeated requests during play from pushing the next
    // check further away.
    if (owner->timers.entry(disc_timer).expiry != timers_t::disarmed) return;
    const uint64_t period = owner->tick_frequency / 20;
    owner->timers.arm(disc_timer, owner->host->now() + period, period);
}

bool mscdex_t::audio_playing() {
    if (player && player->is_playing()) return true;
    return owner->cdda && owner->cdda->is_playing();
}

std::vector<uint32_t> mscdex_t::track_starts() {
    if (player) {
        std::vector<uint32_t> starts = player->track_starts();
        if (!starts.empty()) return starts;
    }
    // A drive without audio: the tracks of the disc image on D:, usually one
    // data track and the lead-out.
    std::vector<uint32_t> starts;
    if (filesystem_collection_t* mounts = owner->config.mounts) {
        std::lock_guard<std::recursive_mutex> hold(mounts->lock);
        for (const mount_entry_t& entry : mounts->mounts) {
            if (entry.flags & (mount_inactive | mount_synthetic)) continue;
            if (entry.mount_point != "D:\\") continue;
            if (auto* disc = dynamic_cast<filesystem_cdrom_t*>(entry.filesystem.get())) {
                for (const disc_track_t& track : disc->track_list())
                    starts.push_back(track.start);
                break;
            }
        }
    }
    // Fewer than two starts could not describe a track plus lead-out. {0, 0} keeps back() and
    // size() - 1 valid for the IOCTL answers: one track, with the lead-out at sector 0.
    if (starts.size() < 2) starts = {0, 0};
    return starts;
}

uint32_t mscdex_t::current_sector() {
    return player ? player->current_sector() : 0;
}

void mscdex_t::int2f() {
    i386::i386_t& c = *owner->cpu;
    const uint8_t ah = uint8_t(c.regs[0] >> 8);
    if (log->level >= 2)
        owner->printf("INT 2Fh AX=%04Xh BX=%04Xh CX=%04Xh\n", uint16_t(c.regs[0]), uint16_t(c.regs[3]),
                      uint16_t(c.regs[1]));
    switch (ah) {
    case 0x15:
        check_disc_change();
        // cdrom_service returns true for success, which clears carry.
        owner->dos->set_carry(!cdrom_service());
        break;
    case 0x16:
        // AL becomes 0 and carry is set; the rest of EAX is kept.
        c.regs[0] &= 0xFFFFFF00u;
        owner->dos->set_carry(true);
        break;
    case 0x43:
    case 0xBC: owner->dos->set_carry(true); break;
    default:
        // No program answers this multiplex number: DOS returns with the
        // registers unchanged, so an installation check (AL=00h) reads "not
        // installed". Logged once per number.
        if (!unknown_logged[ah] && log->level >= 1)
            owner->printf("INT 2Fh: function %02Xh is unknown; ignored\n", ah);
        unknown_logged[ah] = true;
        break;
    }
}

bool mscdex_t::cdrom_service() {
    i386::i386_t& c = *owner->cpu;
    const uint8_t al = uint8_t(c.regs[0]);
    const uint8_t cl = uint8_t(c.regs[1]);
    const uint32_t es_bx = c.segs[i386::seg_es].base + (c.regs[3] & 0xFFFF);
    switch (al) {
    case 0x00: // installation check: one drive, the first is D:
        // BX gets the drive count and CX the first drive number, 3 for D:.
        set16(c, 3, 1);
        set16(c, 1, drive);
        return true;
    case 0x01: // drive device list: subunit, then the header's far pointer
        c.write_linear8(es_bx, 0);
        // The far pointer is stored offset first: the offset word comes from the high half of
        // device_header (0 for a bare segment), the segment from its low half.
        c.write_linear16(es_bx + 1, uint16_t(device_header >> 16));
        c.write_linear16(es_bx + 3, uint16_t(device_header));
        return true;
    case 0x0B: // drive check
        // BX=ADADh marks the extensions as present; AX is non-zero only when CL names this drive.
        set16(c, 3, 0xADAD);
        set16(c, 0, cl == drive ? 1 : 0);
        return true;
    case 0x0C: set16(c, 3, 0x020A); return true; // version 2.10
    case 0x0D: c.write_linear8(es_bx, drive); return true;
    case 0x0F: return get_directory_entry();
    case 0x10:
        // A request for any other drive leaves registers unchanged and sets carry.
        if (cl != drive) return false;
        device_request(es_bx);
        return true;
    default:
        // Past 10h the CD-ROM extensions have no functions: they answer
        // "invalid function" (AX=1, carry set). Logged once per number. The
        // functions below it that are not here stop the machine, naming them.
        if (al <= 0x10) owner->fatal_error("Unimplemented INT 2Fh, AH=15h, AL=%02Xh", al);
        if (!unknown_function_logged[al] && log->level >= 1)
            owner->printf("INT 2Fh AH=15h: function %02Xh is unknown; answered as invalid\n", al);
        unknown_function_logged[al] = true;
        set16(c, 0, 0x0001);
        return false;
    }
}

void mscdex_t::device_request(uint32_t address) {
    i386::i386_t& c = *owner->cpu;
    // The request's first byte is its length; a zero length reads nothing, and every field lookup
    // then yields 0.
    std::vector<uint8_t> request(c.read_linear8(address));
    if (!request.empty()) c.read_linear(request.data(), address, uint32_t(request.size()));
    // The command code is read from guest memory rather than from the copy, so it is valid even
    // for a request shorter than three bytes.
    const uint8_t command = c.read_linear8(address + 2);
    if (log->level >= 2) owner->printf("CD-ROM request %02Xh, length %u\n", command, unsigned(request.size()));
    uint16_t status = status_done;
    switch (command) {
    case 0x03: status = ioctl(request); break;
    case 0x0D: // device open
    case 0x0E: // device close
        break;
    case 0x84: { // PLAY AUDIO
        if (request.size() < 22) {
            status = status_bad_length;
            break;
        }
        uint32_t start = field(request, 0x0E, 4);
        // Byte 0Dh selects the addressing mode: non-zero means the start is a Red Book address and
        // is turned into a sector first.
        if (request[0x0D] != 0) start = from_red_book(start);
        play_start = start;
        // The field at 12h is a sector count, so play_end is one past the last sector to play.
        play_end = start + field(request, 0x12, 4);
        make_player_ready();
        if (player) {
            // The start is packed into the event's bits 8 to 31 (24 bits) and the end into bits 32
            // and up.
            player->post_event(cd_audio_player_t::event_play | uint64_t(play_start & 0xFFFFFF) << 8 |
                               uint64_t(play_end) << 32);
            status = status_busy;
        }
        break;
    }
    case 0x85: // STOP AUDIO
        if (player) {
            player->post_event(cd_audio_player_t::event_pause);
            // After a pause, play_start holds the position to resume from, which audio status
            // (IOCTL 0Fh) reports.
            play_start = player->current_sector();
        }
        break;
    case 0x88: // RESUME AUDIO
        if (player) {
            player->post_event(cd_audio_player_t::event_resume);
            status = status_busy;
        }
        break;
    default: {
        // The whole request is shown as hex in the fatal message, two digits per byte.
        static constexpr char hex[] = "0123456789ABCDEF";
        qel::string_t bytes;
        for (uint8_t b : request) {
            bytes += hex[b >> 4];
            bytes += hex[b & 15];
        }
        owner->fatal_error("Unimplemented CD-ROM command: %s. Please note that games relying on CD-ROM audio are not "
                           "yet supported.",
                           bytes.c_str());
    }
    }
    // Any request answered while audio plays carries the busy bit and makes sure the disc watch is
    // running.
    if (player && player->is_playing()) {
        status |= status_busy;
        watch_disc_while_playing();
    }
    // The status word goes to offset 3 of the guest's request header.
    c.write_linear16(address + 3, status);
}

uint16_t mscdex_t::ioctl(const std::vector<uint8_t>& request) {
    if (request.size() < 26) return status_bad_length;
    i386::i386_t& c = *owner->cpu;
    // The transfer address is stored as offset at 0Eh and segment at 10h. The block's first byte
    // is the IOCTL code and the answer follows it.
    const uint32_t block = uint32_t(field(request, 0x10, 2)) * 16 + field(request, 0x0E, 2);
    const uint32_t length = field(request, 0x12, 2);
    const uint8_t code = c.read_linear8(block);
    // The bytes each code needs in the transfer block; codes with 0 here are not checked, and
    // unknown codes reach the fatal default.
    static constexpr uint8_t minimum[16] = {0, 6, 0, 0, 0, 0, 0, 0, 5, 2, 7, 7, 11, 0, 0, 11};
    if (code < 16 && minimum[code] && length < minimum[code]) return status_bad_length;
    switch (code) {
    case 0x01: { // location of head
        const uint32_t sector = current_sector();
        // The byte after the code selects the addressing mode: 0 for a sector number, non-zero for
        // Red Book.
        c.write_linear32(block + 2, c.read_linear8(block + 1) ? to_red_book(sector) : sector);
        break;
    }
    case 0x08: { // volume size
        make_player_ready();
        // The lead-out's start plus 150 frames. Example: a lead-out at sector 1000 reports 1150.
        c.write_linear32(block + 1, track_starts().back() + 150);
        break;
    }
    case 0x09: // media changed: FFh once after a change, else 1 (not changed)
        c.write_linear8(block + 1, media_changed ? 0xFF : 1);
        media_changed = false;
        break;
    case 0x0A: { // audio disk info
        make_player_ready();
        const std::vector<uint32_t> starts = track_starts();
        c.write_linear8(block + 1, 1);
        // The last entry is the lead-out, so the track count is one less than the entries.
        // Example: {0, 5000, 9000} reports tracks 1 to 2.
        c.write_linear8(block + 2, uint8_t(starts.size() - 1));
        c.write_linear32(block + 3, to_red_book(starts.back()));
        break;
    }
    case 0x0B: { // audio track info
        make_player_ready();
        const std::vector<uint32_t> starts = track_starts();
        uint32_t track = c.read_linear8(block + 1);
        if (track == 0) track = 1;
        // The track number is clamped to 1 through the entry count and written back, so the guest
        // sees which track was described.
        if (track > starts.size()) track = uint32_t(starts.size());
        c.write_linear8(block + 1, uint8_t(track));
        c.write_linear32(block + 2, to_red_book(starts[track - 1]));
        c.write_linear8(block + 6, track == 2 ? 0x40 : 0x00);
        break;
    }
    case 0x0C: { // audio Q-channel info
        make_player_ready();
        const std::vector<uint32_t> starts = track_starts();
        const uint32_t sector = current_sector();
        uint32_t index = uint32_t(starts.size());
        for (uint32_t i = 1; i < starts.size(); ++i) {
            // The track holding the sector is the one before the first start past it, or the last
            // entry when none lies past it.
            if (starts[i] > sector) {
                index = i;
                break;
            }
        }
        // Example: starts {0, 5000, 9000} and sector 6000 give track 2, a relative time of 0:13:25
        // (1000 frames) and an absolute time of 1:22:00 (6150 frames).
        const uint32_t relative = sector - starts[index - 1];
        const uint32_t absolute = sector + 150;
        const uint8_t q[10] = {uint8_t(index == 2 ? 0x40 : 0x00), uint8_t(index), 1,
                               uint8_t(relative / 4500), uint8_t((relative / 75) % 60), uint8_t(relative % 75), 0,
                               uint8_t(absolute / 4500), uint8_t((absolute / 75) % 60), uint8_t(absolute % 75)};
        c.write_linear(block + 1, q, sizeof q);
        break;
    }
    case 0x0F: // audio status
        // Bit 0 of the status word is set only when a player exists and is not playing.
        c.write_linear16(block + 1, player && !player->is_playing() ? 1 : 0);
        c.write_linear32(block + 3, to_red_book(play_start));
        c.write_linear32(block + 7, to_red_book(play_end));
        break;
    default: owner->fatal_error("Unimplemented CD IOCTL request %d", code);
    }
    return status_done;
}

bool mscdex_t::get_directory_entry() {
    i386::i386_t& c = *owner->cpu;
    // A request for another drive answers AX=0Fh with carry set.
    if (uint8_t(c.regs[1]) != drive) {
        set16(c, 0, 0x000F);
        return false;
    }
    qel::string_t text = owner->dos->read_asciiz(uint16_t(c.segs[i386::seg_es].selector), uint16_t(c.regs[3]));
    size_t skip = 0;
    // Leading backslashes are stripped, so "\GAME\X.DAT" and "GAME\X.DAT" both become
    // "D:\GAME\X.DAT".
    while (skip < text.size() && text[skip] == '\\')
        ++skip;
    qel::string_t full;
    full += char('A' + drive);
    full += ":\\";
    full += text.substr(int32_t(skip));
    const file_record_t* file = find_file(vpath_t(full));
    if (!file) {
        set16(c, 0, 0x0002);
        return false;
    }
    const qel::string_t name = file->path.filename();
    const uint32_t n = uint32_t(std::min<size_t>(name.size(), 222));
    std::vector<uint8_t> record(33 + n, 0);
    // The length byte is the 33-byte header plus the name, rounded up to even. Example: a 9-byte
    // name gives 42; an 8-byte name gives 41 rounded up to 42.
    record[0] = uint8_t((33 + n + 1) & ~1u);
    // The start sector (offset 2) and size (offset 10) are stored as little-endian 32-bit values.
    for (int k = 0; k < 4; ++k) {
        record[2 + k] = uint8_t(file->start >> (8 * k));
        record[10 + k] = uint8_t(file->size >> (8 * k));
    }
    record[25] = file->flags;
    record[32] = uint8_t(n);
    std::memcpy(record.data() + 33, name.data(), n);
    // The entry is written to the buffer at SI:DI.
    const uint32_t buffer = uint32_t(uint16_t(c.regs[6])) * 16 + uint16_t(c.regs[7]);
    c.write_linear(buffer, record.data(), uint32_t(record.size()));
    set16(c, 0, 0);
    return true;
}

void mscdex_t::check_disc_change() {
    filesystem_collection_t* mounts = owner->config.mounts;
    if (!mounts) return;
    // The count is read before the walk: a change during the walk raises it
    // again, so the next check walks once more.
    const uint32_t changes = mounts->change_count();
    // The first call always walks; later calls skip while the mount table's change count stays the
    // same.
    if (disc_ids_known && changes == disc_table_changes) return;
    disc_table_changes = changes;
    static_assert(drive == 3);
    const qel::string_t root = "D:\\";
    std::vector<uint16_t> ids;
    for (const resolved_path_t& r : mounts->resolve_all(root, false))
        ids.push_back(r.filesystem_id);
    if (disc_ids_known && ids == disc_ids) return;
    // The first walk only records the ids, so a change is reported only from the second different
    // set onward.
    const bool changed = disc_ids_known;
    disc_ids = std::move(ids);
    disc_ids_known = true;
    if (!changed) return;
    if (log->level >= 1) owner->printf("CD-ROM: the disc in drive D: changed\n");
    media_changed = true;
    // The records (and their sector numbers) described the old disc.
    files.clear();
    next_sector = first_file_sector;
    if (player)
        player->disc_changed();
    else if (owner->cdda)
        owner->cdda->reload_disc();
}

const mscdex_t::file_record_t* mscdex_t::find_file(const vpath_t& path) {
    // Lookups already made are matched case-insensitively on the whole path, so a file keeps its
    // sectors across calls.
    for (const file_record_t& f : files)
        if (f.path.size() == path.size() && qel::compare_nocase_n(f.path.c_str(), path.c_str(), int32_t(path.size())) == 0)
            return &f;
    filesystem_collection_t* mounts = owner->config.mounts;
    if (!mounts) return nullptr;
    std::vector<filesystem_entry_t> list;
    mounts->enumerate(path, list, false);
    if (list.empty()) return nullptr;
    file_record_t record;
    record.path = path;
    // Only the first enumerated entry is used; a directory gets flag 02h.
    record.flags = (list[0].attributes & attribute_directory) ? 0x02 : 0x00;
    record.start = next_sector;
    record.size = list[0].size;
    // Files take consecutive 2048-byte sectors, rounded up. Example: a 5000-byte file starting at
    // sector N moves the next start to N+3.
    next_sector += (record.size + 2047) / 2048;
    files.push_back(record);
    return &files.back();
}
