/*
 * Parses the three descriptor formats (CUE sheet, MDS, CloneCD) into the track list of
 * filesystem_cdrom_t. Each public load goes through load_disc, which reads the descriptor whole,
 * runs the format's parse and then read_iso_directory, and turns a qel::string_exception_t into
 * filesys_exception_t. The CUE and CloneCD text is cut up by split_lines: CUE lines are walked
 * with the cue_line_t cursor, while CloneCD lines are grouped into sections of key=value pairs
 * read by ccd_value. The binary MDS descriptor is read through qel::safe_buffer_t. Every parse
 * pushes tracks in disc order and ends by handing finish_tracks the disc's end sector, with fit32
 * guarding each position computed in 64 bits.
 */
#include "filesystem/cdrom_descriptors.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "qel/safe_buffer.h"

namespace {

// Bytes in a raw CD sector: the size of every CloneCD track and of every CUE track type except
// MODE1/2048.
constexpr uint32_t raw_sector = 2352;
// Marks a file size that is unknown: not a regular file, not readable, or above 32 bits.
constexpr uint32_t no_size = 0xFFFFFFFFu;


// The whole descriptor; a missing or unreadable file is the host file error.
std::vector<uint8_t> read_descriptor(const std::filesystem::path& path) {
    // With an error_code, a failing status check returns false instead of throwing, so it is
    // reported as "not found".
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw qel::file_error_t("File '%s' not found", host_path_text(path));
    // Descriptors are small text or tables; 16 MB is far beyond any real one.
    std::vector<uint8_t> bytes = qel::read_host_file(host_path_text(path), 16u << 20);
    return bytes;
}

// Checks that a value computed in 64 bits fits the track list's 32 bits.
uint32_t fit32(uint64_t value, const char* what, int track) {
    // For example, 0x100000000 throws "Track 3: the length lies beyond 4 GB" when called for track
    // 3 and "the length".
    if (value > 0xFFFFFFFFu) throw filesys_exception_t("Track %d: %s lies beyond 4 GB", track, what);
    return uint32_t(value);
}

// The lines of a text descriptor: "\r\n", "\n" or a lone "\r" end a line;
// leading blanks are dropped.
std::vector<std::string_view> split_lines(const std::vector<uint8_t>& bytes) {
    // The views point into `bytes`, which must outlive them; load_disc keeps the vector alive for
    // the whole parse. For example, "a\r\n  b\rc\n" gives "a", "b" and "c", with no empty line
    // after the final newline.
    std::vector<std::string_view> lines;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        size_t lead = line.find_first_not_of(" \t");
        // A line holding only blanks becomes an empty view.
        lines.push_back(lead == std::string_view::npos ? std::string_view() : line.substr(lead));
        at = end;
        // "\r\n" counts as one line end; "\n\r" counts as two and yields an empty line between
        // them.
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (at < text.size()) {
            ++at;
        }
    }
    return lines;
}

// A cursor over one CUE line.
struct cue_line_t {
    std::string_view text;
    // Callers set this past the keyword before reading the fields that follow it.
    size_t at = 0;

    void skip_blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    // Quoted text, or the text up to the next blank; none for a quote that
    // is never closed or nothing at all.
    std::optional<std::string_view> word() {
        // For `"My Disc.bin" BINARY` this returns My Disc.bin and leaves the cursor just after the
        // closing quote; an unclosed quote leaves the cursor where it was.
        if (at < text.size() && text[at] == '"') {
            size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view result = text.substr(at + 1, close - at - 1);
            at = close + 1;
            return result;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end == at) return std::nullopt;
        std::string_view result = text.substr(at, end - at);
        at = end;
        return result;
    }
    // An optional sign and decimal digits, kept modulo 256.
    std::optional<uint8_t> number() {
        // For example, "300" yields 44 and "-1" yields 255; a failed read restores the cursor, so
        // a lone sign is not consumed.
        size_t start = at;
        bool negative = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
        if (at >= text.size() || !std::isdigit(uint8_t(text[at]))) {
            at = start;
            return std::nullopt;
        }
        uint8_t value = 0;
        while (at < text.size() && std::isdigit(uint8_t(text[at]))) value = uint8_t(value * 10 + (text[at++] - '0'));
        return negative ? uint8_t(-value) : value;
    }
    // Each field goes through number(), so each is taken modulo 256. For example, "02:30:10" gives
    // 2*4500 + 30*75 + 10 = 11260.
    std::optional<uint32_t> msf() {
        auto minutes = number();
        if (!minutes || at >= text.size() || text[at] != ':') return std::nullopt;
        ++at;
        auto seconds = number();
        if (!seconds || at >= text.size() || text[at] != ':') return std::nullopt;
        ++at;
        auto frames = number();
        if (!frames) return std::nullopt;
        return msf_position(*minutes, *seconds, *frames);
    }
};

// substr clamps to the text's size, so a shorter line simply fails the match; the match is
// case-sensitive and does not check the character after the prefix.
bool starts_with(std::string_view text, const char* prefix) {
    return text.substr(0, std::char_traits<char>::length(prefix)) == prefix;
}

// The companion image of an MDS or CloneCD descriptor: the descriptor's name
// with the image extension, else the only file in its folder with that
// extension (in any case).
std::filesystem::path companion_image(const std::filesystem::path& descriptor, const char* extension) {
    // The descriptor's own name comes first: disc.mds leads to disc.mdf when that file exists.
    std::filesystem::path image = descriptor;
    image.replace_extension(extension);
    std::error_code error;
    if (std::filesystem::exists(image, error)) return image;
    std::filesystem::path folder = descriptor.parent_path();
    // A bare file name has an empty parent; the folder scan then uses the current directory.
    if (folder.empty()) folder = ".";
    std::filesystem::path only;
    int count = 0;
    // The scan stops at the first iteration error and keeps whatever it has counted so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string found = it->path().extension().string();
        // The extension is lowercased before the compare, so ".MDF" matches ".mdf"; callers pass
        // the extension lowercase with its dot.
        for (char& c : found) c = char(std::tolower(uint8_t(c)));
        if (found == extension) {
            only = it->path();
            ++count;
        }
    }
    // With no match or with several, the name-based path is returned even though it was not found.
    return count == 1 ? only : image;
}

// The descriptor bytes are a temporary that lives until parse returns, which keeps the views taken
// by split_lines valid. On any throw the unique_ptr frees the half-built disc.
template <typename disc_t, typename parse_t>
std::unique_ptr<disc_t> load_disc(const std::filesystem::path& descriptor, const qel::string_t& subpath,
                                  parse_t parse) {
    try {
        std::unique_ptr<disc_t> disc(new disc_t(descriptor));
        parse(*disc, read_descriptor(descriptor));
        return disc;
    } catch (const filesys_exception_t&) {
        throw;
    } catch (const qel::string_exception_t& error) {
        // Messages raised as plain string exceptions, such as "No tracks found in CUE file", reach
        // the caller as filesys_exception_t; other exception types pass unchanged.
        throw filesys_exception_t("%s", error.message);
    }
}

} // namespace

uint32_t windows_1252_to_unicode(uint8_t byte) {
    static constexpr uint16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // Only 0x80–0x9F are looked up, at index byte - 0x80; every other byte keeps its value, where
    // Windows-1252 agrees with Latin-1.
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : byte;
}

// ---------------------------------------------------------------------------
// CUE sheet

std::unique_ptr<filesystem_cuebin_t> filesystem_cuebin_t::load(const std::filesystem::path& sheet,
                                                               const qel::string_t& subpath) {
    // Passes the sheet path so FILE names resolve against the sheet's folder; the volume is then
    // read at subpath.
    return load_disc<filesystem_cuebin_t>(sheet, subpath, [&](filesystem_cuebin_t& disc, const auto& bytes) {
        disc.parse(bytes, sheet);
        disc.read_iso_directory(subpath);
    });
}

void filesystem_cuebin_t::parse(const std::vector<uint8_t>& text, const std::filesystem::path& sheet) {
    std::filesystem::path file;
    // Size of the current FILE, or no_size.
    uint32_t file_size = no_size;
    uint8_t number = 0;
    // These describe the current TRACK; the defaults apply until the first valid TRACK line.
    uint32_t sector_size = raw_sector, header_size = 16;
    // Set by PREGAP and reset by every TRACK line; it adds disc sectors that have no data in the
    // file.
    uint32_t pregap = 0;
    std::optional<uint32_t> index0;
    // Disc start sector of the last track added; the first track starts from 0.
    uint32_t running_start = 0;
    // INDEX 01 frame of the last track added, counted within that track's file.
    uint32_t previous_index1 = 0;

    for (std::string_view line_text : split_lines(text)) {
        cue_line_t line{line_text};
        if (starts_with(line_text, "FILE")) {
            line.at = 4;
            line.skip_blanks();
            auto name = line.word();
            // A FILE line without a name is ignored, and the previous file stays current.
            if (!name) continue;
            line.skip_blanks();
            auto type = line.word();
            std::string type_text = type ? std::string(*type) : std::string();
            if (type_text != "BINARY") throw filesys_exception_t("Unsupported file type %s", type_text);
            qel::string_t utf8;
            // Each byte of the name is decoded as Windows-1252 and stored as UTF-8.
            for (char c : *name) utf8.append_utf8(windows_1252_to_unicode(uint8_t(c)));
            // Only a bare name in the sheet's own folder: a sheet from a
            // download must not reach any other host file.
            if (utf8.empty() || utf8 == "." || utf8 == ".." || utf8.find_first_of("/\\:") != std::string::npos)
                throw filesys_exception_t("Referenced file %s lies outside the sheet's folder", utf8);
            // Building the path from a u8string hands the host the UTF-8 name, so non-ASCII names
            // resolve.
            file = sheet.parent_path() / std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
            std::error_code error;
            if (!std::filesystem::exists(file, error))
                throw filesys_exception_t("Unable to locate referenced file %s", host_path_text(file));
            uint64_t size = std::filesystem::is_regular_file(file, error) ? std::filesystem::file_size(file, error)
                                                                          : no_size;
            // A directory, an unreadable file or one above 4 GB gives no_size.
            file_size = error || size > no_size ? no_size : uint32_t(size);
        } else if (starts_with(line_text, "TRACK")) {
            line.at = 5;
            line.skip_blanks();
            auto track_number = line.number();
            line.skip_blanks();
            auto type = track_number ? line.word() : std::nullopt;
            pregap = 0;
            // Both resets happen even when the rest of the TRACK line is malformed.
            index0.reset();
            // A malformed TRACK line keeps the previous track's number and type.
            if (!track_number || !type) continue;
            uint32_t new_sector, new_header;
            // Audio sectors are all samples: no sync or header to skip (a
            // header size here would shift every sample the player reads).
            if (*type == "AUDIO") {
                new_sector = raw_sector, new_header = 0;
            } else if (*type == "MODE1_RAW" || *type == "MODE1/2352") {
                new_sector = raw_sector, new_header = 16;
            } else if (*type == "MODE2/2352") {
                new_sector = raw_sector, new_header = 24;
            } else if (*type == "MODE1/2048") {
                new_sector = 2048, new_header = 0;
            } else {
                throw filesys_exception_t("Unsupported track type %s", std::string(*type));
            }
            // INDEX frames become byte offsets with one sector size per file, so mixed sizes
            // inside a file would make those offsets disagree.
            if (!tracks.empty() && tracks.back().file == file && tracks.back().sector_size != new_sector)
                throw filesys_exception_t("Block size changed within file -- not supported");
            number = *track_number;
            sector_size = new_sector;
            header_size = new_header;
        } else if (starts_with(line_text, "PREGAP")) {
            line.at = 6;
            line.skip_blanks();
            // A malformed PREGAP position leaves the pregap at 0.
            if (auto position = line.msf()) pregap = *position;
        } else if (starts_with(line_text, "INDEX")) {
            line.at = 5;
            line.skip_blanks();
            auto index = line.number();
            if (!index) continue;
            line.skip_blanks();
            auto position = line.msf();
            if (!position) continue;
            uint32_t f = *position;
            if (*index == 0) {
                index0 = f;
                continue;
            }
            // Indexes other than 00 and 01 are ignored.
            if (*index != 1) continue;
            if (file.empty()) throw filesys_exception_t("Track %d comes before any FILE line", int(number));
            if (index0 && *index0 > f)
                throw filesys_exception_t("Track %d: INDEX 00 lies after INDEX 01", int(number));
            // The frames between INDEX 00 and INDEX 01 are stored in the file but belong to the
            // gap before the track.
            uint32_t gap = index0 ? f - *index0 : 0;
            uint64_t start = running_start;
            if (!tracks.empty()) {
                disc_track_t& previous = tracks.back();
                // Within one file, the previous track ends where this track's gap begins. Example:
                // previous INDEX 01 at 0, INDEX 00 at 01:00:00 (4500), INDEX 01 at 01:02:00
                // (4650); gap 150 gives a length of 4500 * 2352 = 10584000.
                if (previous.file == file) {
                    if (uint64_t(f) < uint64_t(gap) + previous_index1)
                        throw filesys_exception_t("Track %d starts before track %d in its file", int(number),
                                                  int(previous.number));
                    previous.length =
                        fit32(uint64_t(f - gap - previous_index1) * previous.sector_size, "the length", previous.number);
                }
                // For a different file, the previous length is still the rest of its file.
                // Continuing the example: 0 + 4500, then 150 of gap, gives a start of 4650.
                start = uint64_t(previous.start) + previous.length / previous.sector_size;
            }
            start += uint64_t(gap) + pregap;
            disc_track_t track;
            track.file = file;
            track.number = number;
            track.header_size = header_size;
            track.sector_size = sector_size;
            track.start = fit32(start, "the start sector", number);
            // The byte offset of INDEX 01 within this track's own file.
            track.file_offset = fit32(uint64_t(f) * sector_size, "the file offset", number);
            if (file_size != no_size && track.file_offset > file_size)
                throw filesys_exception_t("Track %d starts past the end of its file", int(number));
            // Provisionally runs to the end of the file; the next track in the same file shortens
            // it.
            track.length = file_size - track.file_offset;
            running_start = track.start;
            tracks.push_back(track);
            previous_index1 = f;
        }
    }
    if (tracks.empty()) throw qel::string_exception_t("No tracks found in CUE file");
    const disc_track_t& last = tracks.back();
    // The end is the last track's start plus its length in sectors.
    finish_tracks(fit32(uint64_t(last.start) + last.length / last.sector_size, "the end of the disc", last.number));
}

// ---------------------------------------------------------------------------
// MDS

std::unique_ptr<filesystem_mdsmdf_t> filesystem_mdsmdf_t::load(const std::filesystem::path& descriptor,
                                                               const qel::string_t& subpath) {
    return load_disc<filesystem_mdsmdf_t>(descriptor, subpath, [&](filesystem_mdsmdf_t& disc, const auto& bytes) {
        disc.parse(bytes, companion_image(descriptor, ".mdf"));
        disc.read_iso_directory(subpath);
    });
}

void filesystem_mdsmdf_t::parse(const std::vector<uint8_t>& bytes, const std::filesystem::path& image) {
    qel::safe_buffer_t mds(bytes);
    mds.subset(0, 120);
    if (std::memcmp(bytes.data(), "MEDIA DESCRIPTOR", 16) != 0 || bytes[16] != 1)
        throw filesys_exception_t("Not an MDS file or missing header");
    // The byte after the version selects which header offsets hold the entry count and the entry
    // table offset.
    bool late = bytes[17] >= 4;
    uint32_t count = mds.read_u8(late ? 106 : 98);
    uint32_t offset = mds.read_u32le(late ? 116 : 108);
    int64_t lead_out = 0, shift = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 80 bytes each, starting at the table offset.
        qel::safe_buffer_t block = mds.subset(uint64_t(offset) + uint64_t(i) * 80, 80);
        uint8_t point = block.read_u8(4);
        // Only points 1–99 (tracks) and 0xA2 (the lead-out) are used.
        if (!((point >= 1 && point <= 99) || point == 0xA2)) continue;
        // CD positions put 00:02:00 at sector 0, so 150 frames are taken off.
        int64_t msf = int64_t(msf_position(block.read_u8(9), block.read_u8(10), block.read_u8(11))) - 150;
        if (point == 0xA2) {
            lead_out = msf;
            continue;
        }
        // An 8-byte record whose offset comes from the entry; its u32 at byte 4 is the track's
        // sector count.
        qel::safe_buffer_t extra = mds.subset(block.read_u32le(12), 8);
        uint32_t start = block.read_u32le(36);
        // The last track's shift moves the lead-out. For example, start 0 with MSF 00:02:00 gives
        // shift 0, and a lead-out at 60:00:00 then gives end 269850.
        shift = int64_t(start) - msf;
        disc_track_t track;
        track.file = image;
        track.number = point;
        track.header_size = block.read_u8(0) == 0xA9 ? 0 : 16;
        track.sector_size = block.read_u16le(16);
        track.start = start;
        track.file_offset = block.read_u32le(40);
        track.length = fit32(uint64_t(track.sector_size) * extra.read_u32le(4), "the length", point);
        tracks.push_back(track);
    }
    // With no tracks the shift is still 0, so the end is the lead-out MSF alone.
    int64_t end = lead_out + shift;
    if (end < 0 || end > 0xFFFFFFFFll) throw filesys_exception_t("The lead-out lies outside the disc");
    finish_tracks(uint32_t(end));
}

// ---------------------------------------------------------------------------
// CloneCD

std::unique_ptr<filesystem_ccdimg_t> filesystem_ccdimg_t::load(const std::filesystem::path& descriptor,
                                                               const qel::string_t& subpath) {
    return load_disc<filesystem_ccdimg_t>(descriptor, subpath, [&](filesystem_ccdimg_t& disc, const auto& bytes) {
        disc.parse(bytes, companion_image(descriptor, ".img"));
        disc.read_iso_directory(subpath);
    });
}

namespace {

// "-", "+", then "0x" for base 16; digits up to the first other character.
std::optional<int64_t> ccd_value(std::string_view text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') negative = true, ++at;
    if (at < text.size() && text[at] == '+') ++at;
    int base = 10;
    if (text.substr(at, 2) == "0x") base = 16, at += 2;
    int64_t value = 0;
    bool any = false;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (digit >= base) break;
        // Clamp instead of overflowing: such a value is rejected later.
        value = value > (int64_t(1) << 40) ? value : value * base + digit;
        any = true;
    }
    if (!any) return std::nullopt;
    return negative ? -value : value;
}

} // namespace

void filesystem_ccdimg_t::parse(const std::vector<uint8_t>& text, const std::filesystem::path& image) {
    // Header and keys are views into the descriptor text. A key is the text before '=' exactly as
    // written, so it must carry no trailing blanks. get returns 0 for a missing key.
    struct section_t {
        std::string_view header;
        std::map<std::string_view, int64_t> keys;
        int64_t get(const char* key) const {
            auto found = keys.find(key);
            return found == keys.end() ? 0 : found->second;
        }
    };
    std::vector<section_t> sections;
    for (std::string_view line : split_lines(text)) {
        if (line.empty()) continue;
        if (line[0] == '[') {
            sections.push_back({line, {}});
            continue;
        }
        if (sections.empty()) throw filesys_exception_t("Expected header line, not %s", std::string(line));
        size_t equals = line.find('=');
        // Lines without '=' or without digits after it are skipped; a repeated key keeps the last
        // value.
        if (equals == std::string_view::npos) continue;
        if (auto value = ccd_value(line.substr(equals + 1))) sections.back().keys[line.substr(0, equals)] = *value;
    }
    if (sections.empty() || !starts_with(sections.front().header, "[CloneCD]"))
        throw filesys_exception_t("Not a CloneCD file");

    int64_t lead_out_sector = 0, lead_out = 0, shift = 0;
    for (size_t i = 1; i < sections.size(); ++i) {
        const section_t& entry = sections[i];
        if (!starts_with(entry.header, "[Entry ")) continue;
        // An entry with no Session key counts as session 1.
        if (entry.keys.count("Session") && entry.get("Session") != 1) continue;
        int64_t point = entry.get("Point");
        if (!((point >= 1 && point <= 99) || point == 0xA2)) continue;
        int64_t msf = int64_t(msf_position(uint8_t(entry.get("PMin")), uint8_t(entry.get("PSec")),
                                           uint8_t(entry.get("PFrame")))) - 150;
        int64_t lba = entry.get("PLBA");
        if (lba < 0 || lba > 0xFFFFFFFFll) throw filesys_exception_t("Entry %d: PLBA out of range", int(point));
        if (point == 0xA2) {
            lead_out_sector = lba, lead_out = msf;
            continue;
        }
        // The image is raw 2352-byte sectors indexed by PLBA; for example, PLBA 4650 gives offset
        // 10936800.
        uint32_t offset = fit32(uint64_t(lba) * raw_sector, "the file offset", int(point));
        if (!tracks.empty()) {
            disc_track_t& previous = tracks.back();
            if (offset < previous.file_offset)
                throw filesys_exception_t("Track %d starts before track %d", int(point), int(previous.number));
            // Each track runs up to the next track's offset; the last one is closed by the
            // lead-out below.
            previous.length = offset - previous.file_offset;
        }
        shift = lba - msf;
        disc_track_t track;
        track.file = image;
        track.number = uint8_t(point);
        // Bit 2 of the CD control field (0x04) marks a data track, whose 16-byte sync and header
        // are skipped; audio tracks skip nothing.
        track.header_size = (entry.get("Control") & 0x04) ? 16 : 0;
        track.sector_size = raw_sector;
        track.start = uint32_t(lba);
        track.file_offset = offset;
        tracks.push_back(track);
    }
    if (tracks.empty()) throw qel::string_exception_t("No tracks found in CCD file");
    disc_track_t& last = tracks.back();
    // The lead-out PLBA marks where the last track's data ends in the image.
    uint32_t end_offset = fit32(uint64_t(lead_out_sector) * raw_sector, "the lead-out", last.number);
    if (end_offset < last.file_offset)
        throw filesys_exception_t("The lead-out lies before track %d", int(last.number));
    last.length = end_offset - last.file_offset;
    int64_t end = lead_out + shift;
    if (end < 0 || end > 0xFFFFFFFFll) throw filesys_exception_t("The lead-out lies outside the disc");
    finish_tracks(uint32_t(end));
}
