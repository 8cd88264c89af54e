// A DOS program file taken apart before anything reaches guest memory: an MZ
// executable (its header, the load module's place in the file, the
// relocations that land inside the module, the memory it asks for) or a COM
// image (any file without the "MZ" signature). Pure: no machine needed, so
// damaged files are refused here with a clear error.
#pragma once

#include <cstdint>
#include <vector>

// The parts of an MZ header the loader reads.
struct mz_header_t {
    uint16_t last_page_bytes = 0;
    uint16_t pages = 0;
    uint16_t relocation_count = 0;
    uint16_t header_paragraphs = 0;
    uint16_t min_extra = 0;
    uint16_t max_extra = 0;
    uint16_t ss = 0;
    uint16_t sp = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;
    uint16_t relocation_offset = 0;

    // Bytes of the image: the pages, less the unused part of the last page.
    uint32_t image_size() const;
    // Reads the header; qel::safe_buffer_error_t when the file is shorter.
    static mz_header_t parse(const std::vector<uint8_t>& file);
};

struct dos_image_t {
    static constexpr uint32_t com_size_limit = 0xFF00;

    bool mz = false;
    mz_header_t header;
    // The load module: the bytes the loader copies (COM: the whole file).
    uint32_t module_offset = 0;
    uint32_t module_size = 0;
    // Module offsets of the words to relocate, each with both bytes inside
    // the module; entries beyond it are dropped.
    std::vector<uint32_t> relocations;
    // The program's block in paragraphs, PSP included (at most FFFFh).
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};

bool has_mz_signature(const std::vector<uint8_t>& file);
// Throws qel::file_error_t ("Corrupt file" when the header claims more than
// the file holds, "Invalid file" when the header is larger than the image,
// "COM file too big ...") or qel::safe_buffer_error_t (a header or
// relocation table cut short).
dos_image_t parse_dos_image(const std::vector<uint8_t>& file);
