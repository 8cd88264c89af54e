// What identification hands to the installation: which source file becomes
// which installed file, and which source files rebuild a file the release
// lacks.
#pragma once

#include <cstdint>

#include "qel/string.h"

// One file to copy.
struct copy_entry_t {
    qel::string_t source;      // index path "<id>guest path" on the source
    qel::string_t destination; // relative to the install folder, with backslashes
};

// One source file of a reconstruction; the entries of one reconstruction
// stand together.
struct recon_source_t {
    uint32_t crc = 0;     // CRC-32 of the file the reconstruction rebuilds
    qel::string_t source; // index path of the source file
};
