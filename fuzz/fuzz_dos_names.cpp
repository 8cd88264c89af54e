// libFuzzer target for DOS names from guest programs: path resolution, FCB
// name parsing and Shift_JIS names. The first byte picks the current drive
// (low two bits: A: to D:) and the flags of the FCB parse (high bits); the
// rest is the guest's string. A resolved path on A: to D: must be absolute on
// its drive and keep no "." or ".." component; parsing never consumes more
// than the string; a Shift_JIS name gives at most three bytes per byte.
// Seeds in fuzz/corpus/dos_names/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "machine/dos_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char drive = char('A' + (data[0] & 3));
    const uint8_t flags = uint8_t(data[0] >> 4);
    const qel::string_t text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const qel::string_t directories[4] = {"A:\\", "B:\\GAMES", "C:\\GAME\\DATA", "D:\\CD"};

    const vpath_t path(dos_strip_trailing_dots(text));
    for (bool shift_jis : {false, true}) {
        const std::optional<vpath_t> resolved = dos_resolve_path(path, drive, directories, shift_jis);
        if (!resolved || shift_jis) continue;
        const int index = dos_drive_index(*resolved, drive);
        if (index < 0 || index >= 4) continue;
        if (resolved->size() < 3 || (*resolved)[1] != ':' || (*resolved)[2] != '\\') std::abort();
        size_t start = 3;
        while (start <= resolved->size()) {
            size_t end = resolved->find('\\', start);
            if (end == qel::string_t::npos) end = resolved->size();
            const std::string_view part(resolved->data() + start, end - start);
            if (part == "." || part == "..") std::abort();
            if (part.find(':') != std::string_view::npos) std::abort();
            start = end + 1;
        }
    }

    uint8_t fcb[12] = {};
    size_t consumed = 0;
    const uint8_t al = dos_parse_filename(text, flags, 0x0000000Fu, fcb, consumed);
    if (al != 0xFF && consumed > text.size()) std::abort();

    if (dos_shift_jis_to_utf8(text).size() > 3 * text.size()) std::abort();
    return 0;
}
