// Host files and in-memory files behind one small interface, so that a reader
// of a format does not care whether its bytes come from the host, from memory
// or from a member of an archive.
//
// Host paths are UTF-8 text. Opening never throws because a file is missing or
// refused: the object is then simply not open (is_open), and each opener
// reports that in its own words. Once open, every failing host call throws
// qel::file_error_t.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/exception.h"
#include "qel/string.h"

namespace qel {

// A byte stream with a 64-bit position. Every operation here does nothing and
// returns 0; an implementation overrides what it supports, so a read-only file
// answers write with 0 and a write-only one answers read with 0.
class file_interface_t {
public:
    file_interface_t() = default;
    file_interface_t(const file_interface_t&) = delete;
    file_interface_t& operator=(const file_interface_t&) = delete;
    virtual ~file_interface_t();

    virtual uint64_t size();
    // Bytes transferred; fewer than asked at the end of the data.
    virtual uint32_t read(void* destination, uint32_t count);
    virtual uint32_t write(const void* source, uint32_t count);
    // Position measured from the start; returns the position reached.
    virtual uint64_t seek(uint64_t position);
    virtual uint64_t tell();
};

// A host file, open from construction to destruction.
class file_t : public file_interface_t {
public:
    // Access modes.
    static constexpr int mode_read = 0;       // existing file, read only
    static constexpr int mode_read_write = 1; // existing file, read and write
    static constexpr int mode_write = 2;      // created or emptied, write only

    // Opens `path` (UTF-8) with one of the modes above. A mode outside them
    // throws "Unknown access mode"; a file the host refuses leaves the object
    // not open.
    file_t(string_t path, int mode);
    ~file_t() override;

    // Opens a host file and returns its descriptor, or -1 when the host
    // refused (missing file, no permission, a folder). Throws only for an
    // unknown mode.
    static int open_handle(const string_t& path, int mode);

    bool is_open() const { return handle >= 0; }

    uint64_t size() override;
    // Reads until `count` bytes have arrived or the file ends.
    uint32_t read(void* destination, uint32_t count) override;
    // Writes all `count` bytes (the host may take them in several chunks).
    uint32_t write(const void* source, uint32_t count) override;
    uint64_t seek(uint64_t position) override;
    uint64_t tell() override;

    int handle = -1;  // host file descriptor; -1 when not open
    uint8_t mode = 0; // the mode it was opened with
};

// A host file opened for reading; write transfers nothing.
class input_file_t : public file_t {
public:
    explicit input_file_t(string_t path);
    uint32_t write(const void* source, uint32_t count) override { return 0; }
};

// A host file created (or emptied) for writing; read transfers nothing.
class output_file_t : public file_t {
public:
    explicit output_file_t(string_t path);
    uint32_t read(void* destination, uint32_t count) override { return 0; }
};

// A file over bytes in memory. Never throws: transfers past the end move fewer
// bytes, down to 0.
class ram_file_t : public file_interface_t {
public:
    // Over fixed bytes, read only. The bytes must outlive the file.
    ram_file_t(const void* data, uint64_t size);
    // Over a caller's vector, which must outlive the file. A writable file
    // grows the vector when a write runs past its end.
    ram_file_t(std::vector<uint8_t>& vector, bool read_only);
    ~ram_file_t() override;

    uint64_t size() override { return length; }
    uint32_t read(void* destination, uint32_t count) override;
    uint32_t write(const void* source, uint32_t count) override;
    // Stops at the end: the position never passes the size.
    uint64_t seek(uint64_t position) override;
    uint64_t tell() override { return position; }

    std::vector<uint8_t> bytes;              // own storage (unused by the constructors above)
    std::vector<uint8_t>* backing = nullptr; // vector holding the bytes, or null for fixed bytes
    uint8_t* data = nullptr;                 // first byte, or null when there are none
    uint64_t length = 0;                     // byte count
    uint64_t position = 0;                   // never above length
    uint8_t read_only = 0;                   // set: write transfers nothing
};

// Reads at most `limit` bytes from the start of a host file. A file that cannot
// be opened gives an empty vector; size and read failures throw file_error_t.
std::vector<uint8_t> read_host_file(const string_t& path, uint64_t limit);

} // namespace qel
