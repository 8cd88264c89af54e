// Turns the MinGW-built test programs into crafted files: it finds the PE
// headers, the section table and the data directories by their fixed offsets
// in the published format (read here directly, not through the loader under
// test) and writes values at file offsets or at RVAs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pe_test {

// The folder of the built guest programs.
inline std::string guest_path(const std::string& name) {
    return std::string(BRANOX_WIN32_GUESTS) + "/" + name;
}

inline std::vector<uint8_t> read_guest(const std::string& name) {
    std::ifstream in(guest_path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing guest program " << guest_path(name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class pe_patcher_t {
public:
    explicit pe_patcher_t(std::vector<uint8_t> bytes) : file(std::move(bytes)) {}
    static pe_patcher_t guest(const std::string& name) { return pe_patcher_t(read_guest(name)); }

    uint32_t u32(uint32_t offset) const {
        return uint32_t(u16(offset)) | uint32_t(u16(offset + 2)) << 16;
    }
    uint16_t u16(uint32_t offset) const { return uint16_t(file.at(offset) | file.at(offset + 1) << 8); }
    pe_patcher_t& set32(uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++)
            file.at(offset + i) = uint8_t(value >> (8 * i));
        return *this;
    }
    pe_patcher_t& set16(uint32_t offset, uint16_t value) {
        file.at(offset) = uint8_t(value);
        file.at(offset + 1) = uint8_t(value >> 8);
        return *this;
    }
    pe_patcher_t& set_text(uint32_t offset, const std::string& text) {
        for (size_t i = 0; i <= text.size(); i++)
            file.at(offset + i) = i < text.size() ? uint8_t(text[i]) : 0;
        return *this;
    }
    pe_patcher_t& truncate(size_t size) {
        file.resize(size);
        return *this;
    }

    // --- Where the headers are ----------------------------------------------------

    uint32_t pe_offset() const { return u32(0x3C); }
    uint32_t file_header() const { return pe_offset() + 4; }
    uint32_t optional_header() const { return pe_offset() + 24; }
    uint16_t optional_size() const { return u16(file_header() + 0x10); }
    uint16_t section_count() const { return u16(file_header() + 2); }
    uint32_t section_header(uint32_t i) const { return optional_header() + optional_size() + 40 * i; }
    uint32_t image_base() const { return u32(optional_header() + 0x1C); }
    uint32_t entry_rva() const { return u32(optional_header() + 0x10); }
    // Offset of data directory i's RVA field (its size follows).
    uint32_t directory_field(uint32_t i) const { return optional_header() + 0x60 + 8 * i; }
    uint32_t directory_rva(uint32_t i) const { return u32(directory_field(i)); }
    uint32_t directory_size(uint32_t i) const { return u32(directory_field(i) + 4); }

    std::string section_name(uint32_t i) const {
        const char* p = reinterpret_cast<const char*>(&file.at(section_header(i)));
        return std::string(p, strnlen(p, 8));
    }
    uint32_t section_index(const std::string& name) const {
        for (uint32_t i = 0; i < section_count(); i++)
            if (section_name(i) == name)
                return i;
        ADD_FAILURE() << "no section " << name;
        return 0;
    }
    uint32_t section_virtual_size(uint32_t i) const { return u32(section_header(i) + 8); }
    uint32_t section_rva(uint32_t i) const { return u32(section_header(i) + 12); }
    uint32_t section_raw_size(uint32_t i) const { return u32(section_header(i) + 16); }
    uint32_t section_raw_pointer(uint32_t i) const { return u32(section_header(i) + 20); }

    // The file offset of an RVA inside a section's file data.
    uint32_t file_offset(uint32_t rva) const {
        for (uint32_t i = 0; i < section_count(); i++) {
            const uint32_t start = section_rva(i);
            if (rva >= start && rva - start < section_raw_size(i))
                return section_raw_pointer(i) + (rva - start);
        }
        ADD_FAILURE() << "RVA " << rva << " has no file bytes";
        return 0;
    }
    uint32_t u32_at_rva(uint32_t rva) const { return u32(file_offset(rva)); }
    pe_patcher_t& set32_at_rva(uint32_t rva, uint32_t value) { return set32(file_offset(rva), value); }
    pe_patcher_t& set16_at_rva(uint32_t rva, uint16_t value) { return set16(file_offset(rva), value); }

    // The file offset of the first occurrence of a 32-bit value at or after
    // `from`, or -1.
    int64_t find32(uint32_t value, uint32_t from = 0) const {
        for (size_t i = from; i + 4 <= file.size(); i++)
            if (u32(uint32_t(i)) == value)
                return int64_t(i);
        return -1;
    }
    // The RVA of a file offset inside a section's file data.
    uint32_t rva_of(uint32_t offset) const {
        for (uint32_t i = 0; i < section_count(); i++) {
            const uint32_t start = section_raw_pointer(i);
            if (offset >= start && offset - start < section_raw_size(i))
                return section_rva(i) + (offset - start);
        }
        ADD_FAILURE() << "offset " << offset << " lies in no section";
        return 0;
    }

    std::vector<uint8_t> file;
};

} // namespace pe_test
