// The NE image loader: turns a 16-bit Windows executable or DLL (New
// Executable format) into a module of a process.
//
// The layout is particular: the whole file is copied to the start of the
// image, a segment whose file data are complete is used in place inside that
// copy, and only data segments and segments that need more memory than their
// file data get room of their own behind the copy. Every segment gets one LDT
// selector; the entry point and the initial stack are selector:offset pairs.
// Once the image is laid out the module's tables are read: the resource table
// becomes the resource index (and is rewritten in the image so that the
// common resource functions can read it), the entry table and the name tables
// the export maps, the module references load or find the imported modules,
// and each segment's relocation records are applied.
//
// The readers of the file's structures work on byte views alone, so that they
// can be driven without a process (tests, the fuzzer); the steps that need
// the process follow them.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/safe_buffer.h"
#include "qel/string.h"

class filesystem_collection_t;

namespace windows {

class module_t;
class windows_process_t;

// Files are read up to this many bytes; the rest is ignored.
inline constexpr uint32_t ne_max_file_size = 104'857'600;

// Program flags of the NE header.
inline constexpr uint16_t ne_flag_self_loading = 0x0800;
inline constexpr uint16_t ne_flag_library = 0x8000;
// Segment flags: bits 0-2 are the type (0 code, 1 data); relocation data
// follow the segment's file data.
inline constexpr uint16_t ne_segment_type_mask = 0x0007;
inline constexpr uint16_t ne_segment_data = 0x0001;
inline constexpr uint16_t ne_segment_relocations = 0x0100;

// The first byte of every exported entry point of a library: MOV AX, imm16,
// whose operand becomes the library's data selector.
inline constexpr uint8_t ne_mov_ax_opcode = 0xB8;
// What a self-loading module's boot routine finds above its return address:
// the file handle argument (never a real handle here).
inline constexpr uint16_t ne_boot_file_handle = 0xFEDC;

// The values the loader takes from the NE header (offsets relative to it).
struct ne_header_t {
    // File offset of the NE header.
    uint32_t offset = 0;
    uint16_t entry_table_offset = 0;
    uint16_t entry_table_length = 0;
    uint16_t flags = 0;
    uint16_t auto_data_segment = 0;
    uint16_t heap_size = 0;
    uint16_t stack_size = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;
    uint16_t segment_count = 0;
    uint16_t module_reference_count = 0;
    uint16_t segment_table_offset = 0;
    uint16_t resource_table_offset = 0;
    uint16_t resident_names_offset = 0;
    uint16_t module_references_offset = 0;
    uint16_t imported_names_offset = 0;
    // From the start of the file.
    uint32_t nonresident_names_offset = 0;
    uint16_t alignment_shift = 0;

    bool self_loading() const { return (flags & ne_flag_self_loading) != 0; }
    bool library() const { return (flags & ne_flag_library) != 0; }
};

// Where one segment lies in the file and in the image. Record 0 stands for
// the whole file.
struct ne_segment_t {
    uint32_t file_offset = 0;
    // Bytes of file data (a length field of 0 means 64 KB). A segment whose
    // sector field is 0 has none: 0 here.
    uint32_t file_length = 0;
    uint32_t memory_size = 0;
    // A minimum allocation field of 0 means 64 KB.
    uint32_t minimum = 0;
    uint16_t flags = 0;
    uint32_t image_offset = 0;
    // The segment has room of its own behind the copy of the file (else it
    // is used in place inside the copy).
    bool moved = false;
    // Filled in when the load gives the segment its LDT selector.
    uint16_t selector = 0;

    bool is_code() const { return (flags & ne_segment_type_mask) == 0; }
};

// The headers and the segment layout of an NE file.
struct ne_layout_t {
    ne_header_t header;
    uint32_t file_size = 0;
    // Record 0 for the whole file, then one per segment.
    std::vector<ne_segment_t> segments;
    // Bytes the image needs: the file rounded up to 16, then the segments
    // placed behind it (more than a process can address for some files).
    uint64_t image_size = 0;
    // Self-loading modules: the offset of the boot routine in segment 1.
    uint16_t boot_ip = 0;
};

// The bytes of a view from an offset to its end (the name tables run to the
// end of the file); an offset past the end fails as a subset would.
inline safe_buffer_t ne_view_to_end(const safe_buffer_t& view, uint64_t offset) {
    if (offset > view.size()) safe_buffer_t::throw_subset(offset, 0, view.size());
    return view.subset(offset, view.size() - offset);
}

// Checks the DOS and NE headers of a file in memory, reads the header's
// values and lays the segments out. Throws qel::file_error_t "Invalid file"
// for a failed check (an alignment shift above 15 included) and
// qel::safe_buffer_error_t for a structure cut by the file's end, a segment's
// file data among them.
ne_layout_t ne_read_layout(const safe_buffer_t& file);

// One entry of the entry table, with its ordinal (counted from 1 across all
// bundles).
struct ne_entry_t {
    uint32_t ordinal = 0;
    uint8_t flags = 0;
    uint8_t segment = 0;
    uint16_t offset = 0;

    bool exported() const { return (flags & 1) != 0; }
};
std::vector<ne_entry_t> ne_parse_entry_table(const safe_buffer_t& view);

// One entry of a resident or non-resident name table.
struct ne_name_t {
    qel::string_t text;
    uint16_t ordinal = 0;
};
// The entries up to the first length of 0.
std::vector<ne_name_t> ne_parse_names(const safe_buffer_t& view);

// One resource of the resource table.
struct ne_resource_t {
    // Offset of its 12-byte record within the table.
    uint32_t record = 0;
    // Byte offset from the start of the file, and byte length.
    uint32_t offset = 0;
    uint32_t length = 0;
    // "#" and the decimal id, or the name.
    qel::wstring_t type;
    qel::wstring_t name;
};
std::vector<ne_resource_t> ne_parse_resources(const safe_buffer_t& table);

// Relocation address types (low 4 bits of the record's first byte).
inline constexpr uint8_t ne_address_low_byte = 0;
inline constexpr uint8_t ne_address_selector = 2;
inline constexpr uint8_t ne_address_far_pointer = 3;
inline constexpr uint8_t ne_address_offset = 5;
// Target types (bits 0-1 of the second byte); bit 2 makes a record additive.
inline constexpr uint8_t ne_target_internal = 0;
inline constexpr uint8_t ne_target_import_ordinal = 1;
inline constexpr uint8_t ne_target_import_name = 2;
inline constexpr uint8_t ne_target_os_fixup = 3;
inline constexpr uint8_t ne_target_additive = 4;
// Segment number of an internal reference through the entry table.
inline constexpr uint16_t ne_movable_segment = 0xFF;
// The offset that ends a relocation chain.
inline constexpr uint16_t ne_chain_end = 0xFFFF;
// A chain reaching this many locations is taken to loop.
inline constexpr uint32_t ne_chain_limit = 32770;

struct ne_relocation_t {
    // Low 4 bits of the record's first byte.
    uint8_t address_type = 0;
    uint8_t target = 0;
    // The location, or the first location of a chain.
    uint16_t offset = 0;
    // Internal: segment number; imported: module reference index (from 1).
    uint16_t index = 0;
    // Offset, entry ordinal, imported ordinal or offset of the imported name.
    uint16_t value = 0;

    uint8_t target_type() const { return target & 3; }
    bool additive() const { return (target & ne_target_additive) != 0; }
    // Bytes the location holds for this address type; 0 for types that
    // write nothing.
    uint32_t width() const;
};
// A segment's relocation data: a count, then that many 8-byte records.
std::vector<ne_relocation_t> ne_parse_relocations(const safe_buffer_t& data);
// The relocation data of segment i of the layout, read from the file right
// after the segment's file data.
safe_buffer_t ne_relocation_data(const safe_buffer_t& file, const ne_segment_t& segment);

// --- Steps that need the process -----------------------------------------------------

// The path made absolute against the process's current directory.
qel::string_t resolve_guest_path(windows_process_t& process, const qel::string_t& path);

// Loads an NE file into the process and returns its module, which the
// process's module table owns. `path` is resolved against the current
// directory to open the file and kept as it is as the module's name. Throws
// qel::file_error_t "Failed to open NE file %s" (the path as given) for a
// missing or empty file, the exceptions of the readers and steps below, and
// qel::string_exception_t "Out of LDT selectors" when the LDT is full; a
// module that fails once it is in the module table stays there.
module_t* ne_load(windows_process_t& process, const qel::string_t& path);
// The same for the bytes of a file already in memory (non-empty); `path` is
// the module's name.
module_t* ne_load_file(windows_process_t& process, const qel::string_t& path, const safe_buffer_t& file);

// Fills the module's resource index from the resource table in the image and
// rewrites every record's first 8 bytes as {byte offset, byte length}.
void ne_read_resources(windows_process_t& process, module_t& module, const safe_buffer_t& view);

// Fills the module's ordinal map. A data selector other than 0 also makes
// every exported entry point start with MOV AX, data selector; an entry point
// whose three bytes do not fit in its segment fails the load
// (qel::file_error_t "NE entry point %d outside segment %d").
void ne_read_entry_table(windows_process_t& process, module_t& module, const safe_buffer_t& view,
                         uint16_t data_selector);

// Fills the module's name map from a resident or non-resident name table.
void ne_read_names(module_t& module, const safe_buffer_t& view);

// Where a module file is looked for, as Windows 3.1 looks for a DLL: a name
// with a drive or a folder is taken as it is (against the current directory);
// a bare name beside the program first, then in the current directory, then
// in each folder of the PATH variable, in its order. The absolute path of the
// first that exists, or empty when none does (or the name names a folder only).
qel::string_t ne_find_module_file(windows_process_t& process, const qel::string_t& name);
// The two halves of it, so that the files can be looked for on a worker: the
// folders for a bare name in their order (read from the process), and the
// search itself, which touches nothing but the mount table.
std::vector<qel::string_t> ne_search_folders(const windows_process_t& process);
qel::string_t ne_find_file(filesystem_collection_t* mounts, const qel::string_t& current_directory,
                           const qel::string_t& name, const std::vector<qel::string_t>& folders);

// Fills `modules` with the imported modules: element 0 empty, element k the
// module of the k-th reference, found among the loaded and built-in modules
// or loaded from where ne_find_module_file finds its file (the name with
// ".DLL" when it has no extension).
void ne_load_imports(windows_process_t& process, std::vector<module_t*>& modules,
                     const safe_buffer_t& references, const safe_buffer_t& imported_names);

// Applies one segment's relocation records to the segment of `segment_number`
// (in the module's section records) at its linear address. Imports that do
// not resolve are collected, one line each, into one qel::string_exception_t
// after the last record; a location outside the segment's memory fails at
// once (qel::file_error_t "NE relocation at %04Xh outside segment %d"), and
// so does a chain that comes round again ("NE relocation error: circular
// loop detected").
void ne_apply_relocations(windows_process_t& process, module_t& module, const std::vector<module_t*>& modules,
                          uint32_t segment_number, const safe_buffer_t& relocations,
                          const safe_buffer_t& imported_names);

} // namespace windows
