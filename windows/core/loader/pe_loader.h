// The PE image loader: turns a 32-bit Windows executable or DLL into a module
// of a process. It reads the file through the game's mount table, checks the
// headers, reserves the image range in the process's address space, copies
// the headers and sections, and then, in this order, indexes the resources,
// applies the base relocations, reads the exports, binds the imports (loading
// further DLLs) and applies the native replacement hooks.
//
// The steps that work on an image in memory are separate functions so that
// they can be driven alone (tests, the fuzzer, the benchmark).
#pragma once

#include <cstdint>
#include <vector>

#include "qel/exception.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace windows {

class module_t;
class windows_process_t;

// LoadLibraryEx flags that make a load a data-file load (sections and
// resources only): AS_DATAFILE, AS_IMAGE_RESOURCE, AS_DATAFILE_EXCLUSIVE.
inline constexpr uint32_t pe_load_as_data_mask = 0x62;
// Files are read up to this many bytes; the rest is ignored.
inline constexpr uint32_t pe_max_file_size = 104'857'600;

// A relocation of a type the loader does not know (above 4). pe_load turns it
// into the machine's fatal report.
class pe_relocation_type_error_t : public qel::string_exception_t {
public:
    explicit pe_relocation_type_error_t(uint32_t type)
        : string_exception_t("Unknown relocation type %d encountered", type), type(type) {}
    uint32_t type;
};

// One section header as the loader uses it.
struct pe_section_header_t {
    qel::string_t name;
    uint32_t virtual_address = 0;
    // VirtualSize, or SizeOfRawData when VirtualSize is 0.
    uint32_t size = 0;
    uint32_t raw_size = 0;
    uint32_t raw_pointer = 0;
    uint32_t characteristics = 0;
};

// What the loader takes from the headers of a PE file.
struct pe_headers_t {
    // File offset of the "PE\0\0" signature.
    uint32_t header_offset = 0;
    uint32_t entry_rva = 0;
    uint32_t image_base = 0;
    // MajorOperatingSystemVersion << 16 | MinorOperatingSystemVersion.
    uint32_t version = 0;
    uint32_t stack_reserve = 0;
    uint32_t heap_reserve = 0;
    uint32_t rva_count = 0;
    // Where the optional header lies in the file, and its length.
    uint32_t optional_offset = 0;
    uint32_t optional_size = 0;
    // The end of the section table: the bytes copied as the image's headers.
    uint64_t headers_end = 0;
    // The image extent: the largest VirtualAddress + size over the sections.
    uint64_t extent = 0;
    std::vector<pe_section_header_t> sections;
};

// Checks the DOS and PE headers of a file in memory and reads the values the
// loader uses, the section table included. Throws qel::file_error_t "Invalid
// file" for a failed check (also for an image without sections or one whose
// extent exceeds what a process can address) and qel::safe_buffer_error_t
// for a structure cut by the file's end.
pe_headers_t pe_read_headers(const safe_buffer_t& file);

// Copies the headers and the sections' file bytes into the image of `module`
// (which must be headers.extent bytes, zeroed) and records its sections.
void pe_copy_sections(module_t& module, const safe_buffer_t& file, const pe_headers_t& headers);

// Records the data directories of the optional header in the module.
void pe_read_directories(module_t& module, const safe_buffer_t& file, const pe_headers_t& headers);

// Applies the base relocations of the view (the module's relocation
// directory) with `delta` added. Throws qel::file_error_t "Invalid file" for a
// block shorter than its own header or a field outside the image,
// pe_relocation_type_error_t for a type above 4.
void pe_apply_relocations(module_t& module, uint32_t delta, const safe_buffer_t& view);

// Fills the module's export maps from its export directory.
void pe_read_exports(module_t& module, const safe_buffer_t& view);

// Fills the module's resource index from its resource directory.
void pe_read_resources(module_t& module, const safe_buffer_t& view);

// Finds or loads every DLL the module imports and writes the address of each
// imported function into its import address table. Throws after trying them
// all, with one line per missing function.
void pe_bind_imports(windows_process_t& process, module_t& module, const safe_buffer_t& view);

// The file's bytes (at most pe_max_file_size) through the game's mount table;
// empty when the file does not open or is empty.
std::vector<uint8_t> pe_load_read_task(windows_process_t& process, const qel::string_t& path);

// Loads a PE file into the process and returns its module, which the
// process's module table owns. `path` is made absolute against the process's
// current directory; `flags` is LoadLibraryEx's flags word.
module_t* pe_load(windows_process_t& process, const qel::string_t& path, uint32_t flags);

} // namespace windows
