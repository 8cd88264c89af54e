#include "qel/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

// --- file_interface_t ------------------------------------------------------------

file_interface_t::~file_interface_t() = default;
uint64_t file_interface_t::size() {
    return 0;
}
uint32_t file_interface_t::read(void*, uint32_t) {
    return 0;
}
uint32_t file_interface_t::write(const void*, uint32_t) {
    return 0;
}
uint64_t file_interface_t::seek(uint64_t) {
    return 0;
}
uint64_t file_interface_t::tell() {
    return 0;
}

// --- file_t ------------------------------------------------------------------------

file_t::file_t(string_t path, int mode) : handle(open_handle(path, mode)), mode(uint8_t(mode)) {}

file_t::~file_t() {
    if (is_open()) ::close(handle);
}

int file_t::open_handle(const string_t& path, int mode) {
    int flags;
    switch (mode) {
    case mode_read: flags = O_RDONLY; break;
    case mode_read_write: flags = O_RDWR; break;
    case mode_write: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    default: throw file_error_t("Unknown access mode");
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A folder opens for reading on this host but is not a file; refuse it the
    // way a missing file is refused, so that openers report it in their words.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint64_t file_t::size() {
    struct stat st;
    if (::fstat(handle, &st) != 0 || st.st_size < 0) throw file_error_t("Error getting file size");
    return uint64_t(st.st_size);
}

uint32_t file_t::read(void* destination, uint32_t count) {
    // The host may hand over fewer bytes than asked even before the end (a
    // signal, a pipe, transfers above 2 GB); keep going until the end of the
    // file so that a short result always means "end reached".
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < count) {
        size_t chunk = std::min<size_t>(count - done, 0x40000000);
        ssize_t got = ::read(handle, out + done, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw file_error_t("Error reading %d bytes from file", int32_t(count));
        }
        if (got == 0) break;
        done += uint32_t(got);
    }
    return done;
}

uint32_t file_t::write(const void* source, uint32_t count) {
    const auto* in = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    while (done < count) {
        size_t chunk = std::min<size_t>(count - done, 0x40000000);
        ssize_t put = ::write(handle, in + done, chunk);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw file_error_t("Error writing %d bytes to file", int32_t(count));
        }
        if (put == 0) // no progress and no error: do not spin
            throw file_error_t("Error writing %d bytes to file", int32_t(count));
        done += uint32_t(put);
    }
    return done;
}

uint64_t file_t::seek(uint64_t position) {
    off_t reached = -1;
    if (position <= uint64_t(std::numeric_limits<off_t>::max()))
        reached = ::lseek(handle, off_t(position), SEEK_SET);
    if (reached < 0) throw file_error_t("Error setting file position to %I64d", (long long)position);
    return uint64_t(reached);
}

uint64_t file_t::tell() {
    off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0) throw file_error_t("Error getting file position");
    return uint64_t(at);
}

input_file_t::input_file_t(string_t path) : file_t(std::move(path), mode_read) {}

output_file_t::output_file_t(string_t path) : file_t(std::move(path), mode_write) {}

// --- ram_file_t ----------------------------------------------------------------------

// Fixed bytes are never written (read_only is set), so dropping const here is
// only a matter of sharing one field with the writable case.
ram_file_t::ram_file_t(const void* bytes_in, uint64_t size)
    : data(static_cast<uint8_t*>(const_cast<void*>(bytes_in))), length(bytes_in ? size : 0), read_only(1) {}

ram_file_t::ram_file_t(std::vector<uint8_t>& vector, bool read_only_flag)
    : backing(&vector), data(vector.empty() ? nullptr : vector.data()), length(vector.size()),
      read_only(read_only_flag ? 1 : 0) {}

ram_file_t::~ram_file_t() = default;

// Bytes a transfer of `count` may move from the position on; 0 when someone
// has put the (public) position past the end.
static uint64_t ram_room(uint64_t length, uint64_t position, uint32_t count) {
    return position < length ? std::min<uint64_t>(length - position, count) : 0;
}

uint32_t ram_file_t::read(void* destination, uint32_t count) {
    uint64_t n = ram_room(length, position, count);
    if (n) std::memcpy(destination, data + position, n);
    position += n;
    return uint32_t(n);
}

uint32_t ram_file_t::write(const void* source, uint32_t count) {
    if (read_only) return 0;
    if (backing && position + count > length) {
        backing->resize(position + count);
        data = backing->empty() ? nullptr : backing->data();
        length = backing->size();
    }
    uint64_t n = ram_room(length, position, count);
    if (n) std::memcpy(data + position, source, n);
    position += n;
    return uint32_t(n);
}

uint64_t ram_file_t::seek(uint64_t to) {
    position = std::min(to, length);
    return position;
}

// --- whole files -----------------------------------------------------------------------

std::vector<uint8_t> read_host_file(const string_t& path, uint64_t limit) {
    std::vector<uint8_t> bytes;
    input_file_t file(path);
    if (!file.is_open()) return bytes;
    uint64_t wanted = std::min<uint64_t>({file.size(), limit, std::numeric_limits<uint32_t>::max()});
    bytes.resize(wanted);
    if (wanted) file.read(bytes.data(), uint32_t(wanted));
    return bytes;
}

} // namespace qel
