// The PE loader on programs built by MinGW at build time (tests/guest/win32)
// and on crafted copies of them. Expected values are read from the files with
// the patcher (the published header layout), never through the loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/pe_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/core/resources.h"

namespace {

using pe_test::outcome_t;
using pe_test::pe_patcher_t;
using windows::module_t;

// Checks the PE loader end to end: each case loads a guest file, or a patched copy of one, and
// compares the module's fields and guest memory with values pe_patcher_t reads from the same file.
// Helpers on the fixture turn the file's tables into expected values, such as the relocated
// pointer near a magic word, an import descriptor's slot or name field, and the address an export
// gets at a given base. Error cases compare an outcome_t holding a kind and the exact message
// text, and fatal errors are also checked in the host's record. PeRelocations and PeResources
// reuse this setup, while PeRelocationTypes and PeDirectories call the relocation and directory
// readers directly on a module built over host memory.
class PeLoader : public pe_test::pe_rig_t {
protected:
    // Where the marker of minimal.c lies (RVA of its magic word) and what its
    // pointer holds in the file.
    struct marker_t {
        // RVA of the magic word itself; the pointer sits 4 bytes after it, so the tests read base
        // + rva + 4.
        uint32_t rva;
        // The word after the magic as stored in the file, before any relocation; a moved image
        // must hold it plus the base delta.
        uint32_t pointer;
    };
    static marker_t marker_of(const pe_patcher_t& file) {
        // find32 gives a file offset, or a negative value, which the EXPECT reports; rva_of turns
        // the offset into the RVA that a loaded image uses.
        const int64_t at = file.find32(0x4B52414D);
        EXPECT_GE(at, 0);
        return {file.rva_of(uint32_t(at)), file.u32(uint32_t(at) + 4)};
    }
    // The first import descriptor's fields in the file.
    static uint32_t import_descriptor(const pe_patcher_t& file, uint32_t index, uint32_t field) {
        // Descriptors are 20 bytes each, starting at the RVA of data directory 1; as the tests use
        // it, field 0 is the lookup table, 8 the forwarder field, 0Ch the DLL name and 10h the
        // import address table.
        return file.u32_at_rva(file.directory_rva(1) + 20 * index + field);
    }
    // The address an export of a DLL file gets at `base`: its slot in the
    // address table, found through the name table.
    static uint32_t export_address(const pe_patcher_t& dll, const std::string& name, uint32_t base) {
        // Walks export directory 0: 18h is the name count, 20h the name pointer table, 24h the
        // 16-bit ordinal table parallel to it, and 1Ch the function RVA table that those ordinals
        // index.
        const uint32_t directory = dll.directory_rva(0);
        const uint32_t names = dll.u32_at_rva(directory + 0x18);
        for (uint32_t i = 0; i < names; i++) {
            const uint32_t name_rva = dll.u32_at_rva(dll.u32_at_rva(directory + 0x20) + 4 * i);
            // The name is read in place from the file bytes, up to its terminating zero.
            const char* text = reinterpret_cast<const char*>(&dll.file.at(dll.file_offset(name_rva)));
            if (name == text) {
                // Ordinal entries are 16 bits, so the 32-bit read is cut down to its low half.
                const uint16_t k = uint16_t(dll.u32_at_rva(dll.u32_at_rva(directory + 0x24) + 2 * i));
                return base + dll.u32_at_rva(dll.u32_at_rva(directory + 0x1C) + 4 * k);
            }
        }
        // Records a failure and returns 0, so a missing export also fails the comparison that uses
        // it.
        ADD_FAILURE() << "no export " << name;
        return 0;
    }
    // The address of function `ordinal` of a DLL file at `base`.
    static uint32_t ordinal_address(const pe_patcher_t& dll, uint32_t ordinal, uint32_t base) {
        const uint32_t directory = dll.directory_rva(0);
        // The ordinal base sits at 10h. For example, with a base of 1, ordinal 2 reads function
        // slot 1.
        const uint32_t first = dll.u32_at_rva(directory + 0x10);
        return base + dll.u32_at_rva(dll.u32_at_rva(directory + 0x1C) + 4 * (ordinal - first));
    }
};

TEST_F(PeLoader, MinimalProgramIsLaidOutAndBound) {
    // Registers kernel32 as a built-in with only ExitProcess, ordinal 1. Its address is taken
    // before loading so it can be compared with the bound import slot.
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    const uint32_t exit_process = find_module(*process, "kernel32.dll")->find_export("ExitProcess");
    put_guest("minimal.exe");
    const pe_patcher_t file = pe_patcher_t::guest("minimal.exe");

    module_t* module = load("minimal.exe");
    ASSERT_NE(module, nullptr);
    // Guest files are placed under C:\, so the recorded name is the full path.
    EXPECT_EQ(module->name, "C:\\minimal.exe");
    EXPECT_EQ(module->built_in, 0);
    EXPECT_EQ(module->base(), file.image_base()) << "the preferred base was free";
    // The process keeps its modules in a table keyed by base address.
    EXPECT_EQ(process->modules.at(module->base()).get(), module);
    // Looking a module up by name ignores case.
    EXPECT_EQ(find_module(*process, "MINIMAL.EXE"), module);
    EXPECT_EQ(module->entry, file.image_base() + file.entry_rva());
    const uint32_t optional = file.optional_header();
    // The 16-bit words at 28h and 2Ah of the optional header form the version, with the first word
    // in the high half.
    EXPECT_EQ(module->version, uint32_t(file.u16(optional + 0x28)) << 16 | file.u16(optional + 0x2A));
    // Stack and heap sizes come from 48h and 50h, the reserve fields of the optional header.
    EXPECT_EQ(module->stack_size, file.u32(optional + 0x48));
    EXPECT_EQ(module->heap_size, file.u32(optional + 0x50));
    // Loading alone sets no initial stack.
    EXPECT_EQ(module->initial_stack, 0u);

    // Sections in header order, and their bytes.
    ASSERT_EQ(module->sections.size(), file.section_count());
    for (uint32_t i = 0; i < file.section_count(); i++) {
        const module_t::section_t& s = module->sections[i];
        EXPECT_EQ(s.name, file.section_name(i));
        EXPECT_EQ(s.virtual_address, file.section_rva(i));
        EXPECT_EQ(s.size, file.section_virtual_size(i));
        EXPECT_EQ(s.characteristics, file.u32(file.section_header(i) + 0x24));
        // The import address table is rewritten by the binding.
        if (s.name == ".idata")
            continue;
        // Only bytes covered by both the virtual size and the raw data are compared, since past
        // the raw data the section holds no file content.
        const uint32_t length = std::min(s.size, file.section_raw_size(i));
        const auto start = file.file.begin() + file.section_raw_pointer(i);
        EXPECT_EQ(read_bytes(module->base() + s.virtual_address, length), std::vector<uint8_t>(start, start + length))
            << s.name;
    }
    // The headers up to the end of the section table.
    const uint32_t headers = file.section_header(file.section_count());
    EXPECT_EQ(read_bytes(module->base(), headers), std::vector<uint8_t>(file.file.begin(), file.file.begin() + headers));

    // Data directories as in the header.
    ASSERT_EQ(module->directories.size(), file.u32(optional + 0x5C));
    for (uint32_t i = 0; i < module->directories.size(); i++) {
        EXPECT_EQ(module->directories[i].offset, file.directory_rva(i));
        EXPECT_EQ(module->directories[i].size, file.directory_size(i));
    }

    // Not moved, so not relocated; the import slot holds the built-in's export.
    const auto marker = marker_of(file);
    // At its preferred base the delta is 0, so the pointer stays as the file has it.
    EXPECT_EQ(read32(module->base() + marker.rva + 4), marker.pointer);
    EXPECT_EQ(read32(module->base() + import_descriptor(file, 0, 0x10)), exit_process);
}

TEST_F(PeLoader, LowImageBaseIsMovedAboveTheFirstMegabyteAndRelocated) {
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    put_guest("lowbase.exe");
    const pe_patcher_t file = pe_patcher_t::guest("lowbase.exe");
    // lowbase.exe is linked at 10000h, inside the first megabyte.
    ASSERT_EQ(file.image_base(), 0x10000u);

    module_t* module = load("lowbase.exe");
    ASSERT_NE(module, nullptr);
    // The image lands at 100000h, just above the megabyte, a delta of F0000h.
    EXPECT_EQ(module->base(), 0x100000u);
    EXPECT_EQ(module->entry, 0x100000u + file.entry_rva());
    const auto marker = marker_of(file);
    // For example, a pointer of 10234h in the file reads 100234h after relocation, since the same
    // F0000h delta is added.
    EXPECT_EQ(read32(module->base() + marker.rva + 4), marker.pointer - 0x10000 + 0x100000);
}

TEST_F(PeLoader, ImageWithoutRelocationsAtATakenBaseIsUsedUnrelocated) {
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    put_guest("noreloc.exe");
    const pe_patcher_t file = pe_patcher_t::guest("noreloc.exe");
    // Directory 5, the base relocation table, is empty in this image.
    ASSERT_EQ(file.directory_size(5), 0u);
    // Taking a page at the preferred base forces the loader to choose another address.
    ASSERT_NE(process->alloc_virtual(0x1000, file.image_base()).host, nullptr);

    module_t* module = load("noreloc.exe");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->base(), file.image_base());
    const auto marker = marker_of(file);
    // With no relocations, the moved image keeps its absolute pointers exactly as in the file, and
    // the load still succeeds.
    EXPECT_EQ(read32(module->base() + marker.rva + 4), marker.pointer);
}

TEST_F(PeLoader, SectionSizesFollowVirtualSizeOrRawSize) {
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    // .data: VirtualSize 0, so its raw size stands in; a mark near the end of
    // its raw bytes must arrive.
    const uint32_t data = file.section_index(".data");
    const uint32_t data_raw = file.section_raw_size(data);
    ASSERT_GT(data_raw, 0x100u);
    // Offset 8 of a section header is VirtualSize.
    file.set32(file.section_header(data) + 8, 0);
    // Marks the last 4 raw bytes of .data. They can only arrive if the raw size is used as the
    // section size.
    file.set32(file.section_raw_pointer(data) + data_raw - 4, 0xA5A5A5A5);
    // .text: raw data longer than VirtualSize; bytes past VirtualSize stay 0.
    const uint32_t text = file.section_index(".text");
    const uint32_t text_size = file.section_virtual_size(text);
    // At least 8 raw bytes must lie past VirtualSize, so the mark at VirtualSize + 4 is still
    // inside the raw data.
    ASSERT_LT(text_size + 8, file.section_raw_size(text));
    file.set32(file.section_raw_pointer(text) + text_size + 4, 0xCCCCCCCC);
    // SizeOfImage plays no part.
    file.set32(file.optional_header() + 0x38, 0x1000);

    // A successful load reports kind "ok" with an empty message.
    ASSERT_EQ(load_bytes("sizes.exe", file.file), (outcome_t{"ok", ""}));
    module_t* module = find_module(*process, "sizes.exe");
    ASSERT_NE(module, nullptr);
    // With VirtualSize 0, the recorded section size is the raw size.
    EXPECT_EQ(module->sections[data].size, data_raw);
    EXPECT_EQ(read32(module->base() + file.section_rva(data) + data_raw - 4), 0xA5A5A5A5u);
    EXPECT_EQ(module->sections[text].size, text_size);
    // Raw bytes past VirtualSize are not copied, so the marked word reads 0.
    EXPECT_EQ(read32(module->base() + file.section_rva(text) + text_size + 4), 0u);
}

TEST_F(PeLoader, HeaderCopyIsCutToASmallerExtent) {
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    // One section of 40h bytes at RVA 0: the image is smaller than the
    // headers, which are copied only as far as it reaches.
    file.set16(file.file_header() + 2, 1);
    // VirtualAddress 0 puts the section over the headers.
    file.set32(file.section_header(0) + 0x0C, 0);
    // A VirtualSize of 40h makes the whole image 40h bytes.
    file.set32(file.section_header(0) + 8, 0x40);
    const uint32_t code = file.section_raw_pointer(0);
    ASSERT_EQ(load_bytes("small.exe", file.file, 2), (outcome_t{"ok", ""}));
    module_t* module = find_module(*process, "small.exe");
    EXPECT_EQ(module->image_size(), 0x40u);
    // The first 40h bytes hold the section's raw data, not the headers.
    EXPECT_EQ(read_bytes(module->base(), 0x40),
              std::vector<uint8_t>(file.file.begin() + code, file.file.begin() + code + 0x40));
    // Nothing of the headers lands past the image's end.
    EXPECT_EQ(read_bytes(module->base() + 0x40, 0x100), std::vector<uint8_t>(0x100, 0));
}

TEST_F(PeLoader, MalformedHeadersFailWithTheirMessages) {
    const pe_patcher_t good = pe_patcher_t::guest("minimal.exe");
    // Size of the unpatched file, used in messages about offsets past its end.
    const uint32_t size = uint32_t(good.file.size());
    const uint32_t last = good.section_count() - 1;
    struct case_t {
        const char* name;
        std::function<void(pe_patcher_t&)> patch;
        outcome_t expected;
    };
    const std::string file_size = std::to_string(size);
    // A bounds message reads "size N from offset O/L", where L is the length of the buffer being
    // read. Cutting the file to 2 bytes leaves the 4-byte field at 60 (3Ch) out of reach, while at
    // 1 byte even the 2-byte read at 0 fails. A count of 17 directories puts entry 17 at 60h + 16
    // * 8 = 224 in a 224-byte optional header. A size of 5Fh is one byte short of the 60h bytes
    // that come before the directory array.
    const std::vector<case_t> cases = {
        {"one byte", [](pe_patcher_t& f) { f.truncate(1); }, {"bounds", "Out of bounds reading size 2 from offset 0/1"}},
        {"two bytes", [](pe_patcher_t& f) { f.truncate(2); }, {"bounds", "Out of bounds reading size 4 from offset 60/2"}},
        {"63 bytes", [](pe_patcher_t& f) { f.truncate(63); },
         {"bounds", "Out of bounds reading size 4 from offset 60/63"}},
        {"DOS signature", [](pe_patcher_t& f) { f.set16(0, 0x4D5A); }, {"file", "Invalid file"}},
        {"header offset past the end", [&](pe_patcher_t& f) { f.set32(0x3C, size); },
         {"bounds", "Out of bounds reading size 4 from offset " + file_size + "/" + file_size}},
        {"PE signature", [](pe_patcher_t& f) { f.set32(f.pe_offset(), 0x00004551); }, {"file", "Invalid file"}},
        {"file header cut", [&](pe_patcher_t& f) { f.truncate(f.pe_offset() + 10); },
         {"bounds", "Out of bounds subsetting size 20 from offset " + std::to_string(good.pe_offset() + 4) + "/" +
                        std::to_string(good.pe_offset() + 10)}},
        {"bad Machine", [](pe_patcher_t& f) { f.set16(f.file_header(), 0x8664); }, {"file", "Invalid file"}},
        {"not an executable image",
         [](pe_patcher_t& f) { f.set16(f.file_header() + 0x12, f.u16(f.file_header() + 0x12) & ~0x0002); },
         {"file", "Invalid file"}},
        {"not a 32-bit machine",
         [](pe_patcher_t& f) { f.set16(f.file_header() + 0x12, f.u16(f.file_header() + 0x12) & ~0x0100); },
         {"file", "Invalid file"}},
        {"short optional header", [](pe_patcher_t& f) { f.set16(f.file_header() + 0x10, 0x5F); },
         {"file", "Invalid file"}},
        {"PE32+ magic", [](pe_patcher_t& f) { f.set16(f.optional_header(), 0x20B); }, {"file", "Invalid file"}},
        {"NumberOfRvaAndSizes past the header", [](pe_patcher_t& f) { f.set32(f.optional_header() + 0x5C, 17); },
         {"bounds", "Out of bounds reading size 4 from offset 224/224"}},
        {"section table cut", [&](pe_patcher_t& f) { f.truncate(f.section_header(last) + 20); },
         {"bounds", "Out of bounds subsetting size 40 from offset " + std::to_string(good.section_header(last)) + "/" +
                        std::to_string(good.section_header(last) + 20)}},
        {"section data past the end", [&](pe_patcher_t& f) { f.set32(f.section_header(0) + 0x14, size - 4); },
         {"bounds", "Out of bounds subsetting size " + std::to_string(good.section_virtual_size(0)) + " from offset " +
                        std::to_string(size - 4) + "/" + file_size}},
        // VirtualAddress + VirtualSize wraps in 32 bits.
        {"extent wraps",
         [&](pe_patcher_t& f) {
             // FFFFF000h + 2000h is 1'0000'1000h, which keeps only 1000h in 32 bits; the loader
             // must refuse it rather than accept the small wrapped extent.
             f.set32(f.section_header(last) + 0x0C, 0xFFFFF000);
             f.set32(f.section_header(last) + 8, 0x2000);
         },
         {"file", "Invalid file"}},
        // More than a process can address.
        {"extent too large", [&](pe_patcher_t& f) { f.set32(f.section_header(last) + 8, 0x7FF00000); },
         {"file", "Invalid file"}},
        {"no sections", [](pe_patcher_t& f) { f.set16(f.file_header() + 2, 0); }, {"file", "Invalid file"}},
    };
    for (const case_t& c : cases) {
        // Each case patches its own copy of the good file, so no patch carries over into the next
        // case.
        pe_patcher_t file = good;
        c.patch(file);
        EXPECT_EQ(load_bytes("crafted.exe", file.file, 2), c.expected) << c.name;
    }
}

TEST_F(PeLoader, MissingAndEmptyFilesFailToOpen) {
    // A missing file and an empty file give the same open error.
    EXPECT_EQ(load_outcome("nothing.exe"), (outcome_t{"file", "Failed to open PE file C:\\nothing.exe"}));
    put("C:\\EMPTY.EXE", {});
    EXPECT_EQ(load_outcome(".\\GAMES\\..\\EMPTY.EXE"), (outcome_t{"file", "Failed to open PE file C:\\EMPTY.EXE"}));
}

TEST_F(PeLoader, ExtentAboveTheFreeAddressSpaceIsAFatalError) {
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    const uint32_t last = file.section_count() - 1;
    // Exactly as large as the whole address space, of which a page is taken.
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    // VirtualSize is chosen so that the last section's RVA plus its size is exactly 7FF00000h.
    file.set32(file.section_header(last) + 8, 0x7FF00000 - file.section_rva(last));
    EXPECT_EQ(load_bytes("huge.exe", file.file), (outcome_t{"string", "Out of VA space for module\n"}));
    // The failure shows both as the "string" outcome and as exactly one fatal error recorded by
    // the host.
    ASSERT_EQ(host->fatal_errors().size(), 1u);
    EXPECT_EQ(host->fatal_errors()[0], "Out of VA space for module\n");
}

// --- Base relocations ----------------------------------------------------------------------

class PeRelocations : public PeLoader {
protected:
    void SetUp() override {
        PeLoader::SetUp();
        // Registers the kernel32 built-in that lowbase.exe imports, before each test.
        add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    }
    // lowbase.exe is always moved, so its relocations always apply.
    pe_patcher_t file = pe_patcher_t::guest("lowbase.exe");
    // RVA of the first relocation block: an 8-byte header (page RVA, then BlockSize), followed by
    // 16-bit entries with the type in the top 4 bits and the page offset in the low 12 bits.
    uint32_t block() const { return file.directory_rva(5); }
};

TEST_F(PeRelocations, UnknownTypeIsAFatalError) {
    // The block's first entry; the 32-bit read is cut to its low 16 bits.
    const uint16_t entry = uint16_t(file.u32_at_rva(block() + 8));
    // Type 5 keeps the entry's offset, so only the type changes.
    file.set16_at_rva(block() + 8, uint16_t(0x5000 | (entry & 0x0FFF)));
    EXPECT_EQ(load_bytes("type5.exe", file.file), (outcome_t{"string", "Unknown relocation type 5 encountered\n"}));
    ASSERT_EQ(host->fatal_errors().size(), 1u);
    EXPECT_EQ(host->fatal_errors()[0], "Unknown relocation type 5 encountered\n");
}

TEST_F(PeRelocations, MalformedBlocksFail) {
    const uint32_t block_size = file.u32_at_rva(block() + 4);
    // BlockSize counts the 8-byte header, so (BlockSize - 8) / 2 is the entry count; for example,
    // 16 gives 4.
    const uint32_t entries = (block_size - 8) / 2;
    struct case_t {
        const char* name;
        std::function<void(pe_patcher_t&)> patch;
        outcome_t expected;
    };
    // Offsets in the type 4 message are measured within the entry area, which is 2 * entries bytes
    // long, so the missing second slot is read exactly at its end.
    const std::string end = std::to_string(2 * entries);
    // BlockSize 0 and 2 are shorter than the 8-byte header. 8 + 200h asks for 512 entry bytes
    // after the header, more than directory 5 holds.
    const std::vector<case_t> cases = {
        // The last entry of the block is of type 4 and has no second slot.
        {"type 4 at the block's end",
         [&](pe_patcher_t& f) {
             // The last entry of the block: 8 header bytes plus 2 bytes per earlier entry.
             const uint32_t at = block() + 8 + 2 * (entries - 1);
             f.set16_at_rva(at, uint16_t(0x4000 | (f.u32_at_rva(at) & 0x0FFF)));
         },
         {"bounds", "Out of bounds reading size 2 from offset " + end + "/" + end}},
        {"BlockSize 0", [&](pe_patcher_t& f) { f.set32_at_rva(block() + 4, 0); }, {"file", "Invalid file"}},
        {"BlockSize 2", [&](pe_patcher_t& f) { f.set32_at_rva(block() + 4, 2); }, {"file", "Invalid file"}},
        {"BlockSize past the directory",
         [&](pe_patcher_t& f) { f.set32_at_rva(block() + 4, 8 + 2 * 0x100); },
         {"bounds", "Out of bounds subsetting size 512 from offset 8/" + std::to_string(file.directory_size(5))}},
        {"field outside the image", [&](pe_patcher_t& f) { f.set32_at_rva(block(), 0x7FFFF000); },
         {"file", "Invalid file"}},
        // The last word of the image holds only half of a 32-bit field.
        {"field across the image's end",
         [&](pe_patcher_t& f) {
             const uint32_t last = f.section_count() - 1;
             const uint32_t end_rva = f.section_rva(last) + f.section_virtual_size(last);
             // end_rva is where the last section ends. The page is end_rva - 2 rounded down to 4
             // KiB, and the entry's low 12 bits give the rest, so the type 3 field starts 2 bytes
             // before the image's end.
             f.set32_at_rva(block(), (end_rva - 2) & ~0xFFFu);
             f.set16_at_rva(block() + 8, uint16_t(0x3000 | ((end_rva - 2) & 0xFFF)));
         },
         {"file", "Invalid file"}},
    };
    for (const case_t& c : cases) {
        // Each case works on its own copy of the fixture's file.
        pe_patcher_t crafted = file;
        c.patch(crafted);
        EXPECT_EQ(load_bytes("relocs.exe", crafted.file), c.expected) << c.name;
    }
}

// The relocation types on a hand-made block over a host-memory image.
TEST(PeRelocationTypes, EachTypeAdjustsItsField) {
    // An image of 2000h bytes at guest address 500000h, built without any file.
    windows::guest_block_t block;
    block.resize(0x2000);
    block.address = 0x500000;
    // The block is moved into the module, and every read and write below goes through
    // module.image.host.
    module_t module("C:\\X.DLL", std::move(block), 0, 0, 0, 0, 0);
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(module.image.host + at, &v, 2); };
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(module.image.host + at, &v, 4); };
    auto get16 = [&](uint32_t at) { uint16_t v; std::memcpy(&v, module.image.host + at, 2); return v; };
    auto get32 = [&](uint32_t at) { uint32_t v; std::memcpy(&v, module.image.host + at, 4); return v; };
    put16(0x1000, 0x1234); // type 1
    put16(0x1010, 0xFFF0); // type 2
    put32(0x1020, 0x00401000); // type 3
    put16(0x1030, 0x0040); // type 4: high half of 0040'9000
    put32(0x1FFC, 0x00401000); // type 3 on the image's last four bytes

    // Type 4 uses two slots. The word after it, 9000h here, is its low half and is not an entry;
    // read as an entry it would be type 9.
    const uint16_t entries[] = {
        0x0000,          // type 0: nothing
        0x1000,          // type 1 at 1000h
        0x2010,          // type 2 at 1010h
        0x3020,          // type 3 at 1020h
        0x4030, 0x9000,  // type 4 at 1030h, low half 9000h
        0x3FFC,          // type 3 at 1FFCh
    };
    // 22 bytes: the 8-byte header plus seven 16-bit words.
    std::vector<uint8_t> relocations(8 + sizeof(entries));
    // Page 1000h, so the entries' low 12 bits address 1000h through 1FFFh.
    const uint32_t page = 0x1000, size = uint32_t(relocations.size());
    std::memcpy(relocations.data(), &page, 4);
    std::memcpy(relocations.data() + 4, &size, 4);
    std::memcpy(relocations.data() + 8, entries, sizeof(entries));

    const uint32_t delta = 0x00123456; // image base - ImageBase
    windows::pe_apply_relocations(module, delta, safe_buffer_t(relocations));
    // Type 1 adds the delta's high half: 1234h + 12h = 1246h.
    EXPECT_EQ(get16(0x1000), uint16_t(0x1234 + 0x0012));
    // Type 2 adds the low half: FFF0h + 3456h = 1'3446h, which keeps 3446h in 16 bits.
    EXPECT_EQ(get16(0x1010), uint16_t(0xFFF0 + 0x3456)); // wraps within 16 bits
    EXPECT_EQ(get32(0x1020), 0x00401000u + delta);
    // (0040'9000h + delta + 8000h) >> 16 = (0052'C456h + 8000h) >> 16 = 0053h
    EXPECT_EQ(get16(0x1030), 0x0053);
    EXPECT_EQ(get16(0x1032), 0) << "the second slot writes nothing";
    // This field ends exactly at 2000h, the image's end, and is still accepted.
    EXPECT_EQ(get32(0x1FFC), 0x00401000u + delta);

    // A 32-bit field that starts in the image's last two bytes.
    const uint16_t across[] = {0x3FFE};
    // Entry 3FFEh is type 3 at 1FFEh, whose 4 bytes run to 2002h, past the 2000h image.
    std::memcpy(relocations.data() + 8, across, 2);
    // BlockSize 10 covers the header and this one entry only.
    const uint32_t short_size = 10;
    std::memcpy(relocations.data() + 4, &short_size, 4);
    EXPECT_THROW(windows::pe_apply_relocations(module, delta, safe_buffer_t(relocations.data(), 10)),
                 qel::file_error_t);
    // A wrapping delta wraps the 32-bit field.
    put32(0x1020, 0xFFFFFFF0);
    const uint16_t one[] = {0x3020};
    std::memcpy(relocations.data() + 8, one, 2);
    // FFFFFFF0h + 20h = 1'0000'0010h, which keeps 10h in 32 bits.
    windows::pe_apply_relocations(module, 0x20, safe_buffer_t(relocations.data(), 10));
    EXPECT_EQ(get32(0x1020), 0x10u);
}

// --- Import binding --------------------------------------------------------------------------

TEST_F(PeLoader, DllImportsByNameAndOrdinalAndNonameExportsAreNotRecorded) {
    put_guest("testdll.dll");
    put_guest("uses_dll.exe");
    const pe_patcher_t exe = pe_patcher_t::guest("uses_dll.exe");
    const pe_patcher_t dll = pe_patcher_t::guest("testdll.dll");

    module_t* program = load("uses_dll.exe");
    ASSERT_NE(program, nullptr);
    module_t* library = find_module(*process, "testdll.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name, "C:\\testdll.dll");
    const uint32_t base = library->base();
    // Expected addresses come from testdll.dll's own export tables, applied at the base the DLL
    // actually got.
    EXPECT_EQ(library->find_export("first"), export_address(dll, "first", base));
    EXPECT_EQ(library->find_export("second"), export_address(dll, "second", base));
    // Ordinals 1 and 2 map to the two named exports' addresses.
    EXPECT_EQ(library->find_ordinal(1), export_address(dll, "first", base));
    EXPECT_EQ(library->find_ordinal(2), export_address(dll, "second", base));
    EXPECT_EQ(library->exports_by_name.count("hidden"), 0u);
    EXPECT_EQ(library->exports_by_ordinal.count(3), 0u) << "an export without a name is not recorded";
    // Only the two named exports are recorded by name.
    EXPECT_EQ(library->exports_by_name.size(), 2u);

    // The program's import slots, in its lookup table's order (by name for
    // "first", by ordinal 2 for "second"), hold the DLL's addresses.
    const uint32_t lookup = import_descriptor(exe, 0, 0);
    const uint32_t slots = import_descriptor(exe, 0, 0x10);
    // The lookup table ends at a zero entry, and entry i pairs with slot i of the import address
    // table.
    for (uint32_t i = 0;; i++) {
        const uint32_t entry = exe.u32_at_rva(lookup + 4 * i);
        if (entry == 0)
            break;
        // Bit 31 marks an import by ordinal, held in the low 16 bits. Otherwise the entry is the
        // RVA of a 2-byte hint followed by the name, hence entry + 2.
        const uint32_t expected = entry & 0x80000000 ? ordinal_address(dll, entry & 0xFFFF, base)
                                                     : export_address(dll, reinterpret_cast<const char*>(
                                                                               &exe.file.at(exe.file_offset(entry + 2))),
                                                                      base);
        EXPECT_EQ(read32(program->base() + slots + 4 * i), expected) << "slot " << i;
    }
}

TEST_F(PeLoader, ExportOnlyByOrdinalCannotBeImported) {
    put_guest("testdll.dll");
    put_guest("uses_hidden.exe");
    // Ordinal 3 belongs to the nameless export, which is not recorded, so this import cannot be
    // bound.
    EXPECT_EQ(load_outcome("uses_hidden.exe"),
              (outcome_t{"string", "Missing implementation for ordinal 3 in testdll.dll\n"}));
    // Both modules stay in the table.
    EXPECT_NE(find_module(*process, "uses_hidden.exe"), nullptr);
    EXPECT_NE(find_module(*process, "testdll.dll"), nullptr);
}

TEST_F(PeLoader, CircularImportsResolve) {
    put_guest("circ_a.dll");
    put_guest("circ_b.dll");
    put_guest("circ_main.exe");
    // Each DLL imports from the other, and the load still completes with both bound.
    ASSERT_EQ(load_outcome("circ_main.exe"), (outcome_t{"ok", ""}));
    module_t* a = find_module(*process, "circ_a.dll");
    module_t* b = find_module(*process, "circ_b.dll");
    ASSERT_TRUE(a && b);
    const pe_patcher_t a_file = pe_patcher_t::guest("circ_a.dll");
    const pe_patcher_t b_file = pe_patcher_t::guest("circ_b.dll");
    // Each DLL's single import slot holds the other's export.
    EXPECT_EQ(read32(a->base() + import_descriptor(a_file, 0, 0x10)), export_address(b_file, "b_func", b->base()));
    EXPECT_EQ(read32(b->base() + import_descriptor(b_file, 0, 0x10)), export_address(a_file, "a_func", a->base()));
}

TEST_F(PeLoader, MissingFunctionsOfTwoDllsGiveOneLineEach) {
    // Each built-in lacks the one function the program needs from it: ExitProcess from kernel32
    // and MessageBoxA from user32.
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"GetVersion", 1}});
    add_built_in("C:\\WINDOWS\\SYSTEM\\user32.dll", {{"MessageBoxW", 1}});
    put_guest("two_dlls.exe");
    // The two messages are joined in this order, one newline-terminated line per missing function.
    EXPECT_EQ(load_outcome("two_dlls.exe"),
              (outcome_t{"string", "Missing implementation for ExitProcess in kernel32.dll\n"
                                   "Missing implementation for MessageBoxA in user32.dll\n"}));
}

TEST_F(PeLoader, UnlocatedDllLeavesTheModuleInTheTable) {
    put_guest("minimal.exe");
    // No kernel32 is registered, so the DLL cannot be found. This message has no trailing newline,
    // unlike the missing-implementation lines.
    EXPECT_EQ(load_outcome("minimal.exe"), (outcome_t{"string", "Unable to locate DLL kernel32.dll"}));
    // The program's module is already in the table when binding fails.
    EXPECT_NE(find_module(*process, "minimal.exe"), nullptr);
}

TEST_F(PeLoader, DllNamesWithoutExtensionGetDllAndOthersStayAsTheyAre) {
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    // A built-in registered under a name whose extension is not .dll.
    const module_t* library = add_built_in("C:\\WINDOWS\\SYSTEM\\MY.LIB", {{"ExitProcess", 1}});
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    // RVAs of the DLL name and of the import address table in the first descriptor.
    const uint32_t name = import_descriptor(file, 0, 0x0C);
    const uint32_t slot = import_descriptor(file, 0, 0x10);

    pe_patcher_t bare = file;
    // The bare name "kernel32" gets ".dll" added, which finds the built-in.
    bare.set_text(bare.file_offset(name), "kernel32");
    EXPECT_EQ(load_bytes("bare.exe", bare.file), (outcome_t{"ok", ""}));

    // "MY.LIB" is looked up as it is: a ".dll" added would find nothing.
    pe_patcher_t lib = file;
    lib.set_text(lib.file_offset(name), "MY.LIB");
    ASSERT_EQ(load_bytes("lib.exe", lib.file), (outcome_t{"ok", ""}));
    EXPECT_EQ(read32(find_module(*process, "lib.exe")->base() + slot), library->find_export("ExitProcess"));

    pe_patcher_t forwarder = file;
    // Descriptor offset 8 set to 5 is refused as an import forwarder.
    forwarder.set32(forwarder.file_offset(file.directory_rva(1) + 8), 5);
    EXPECT_EQ(load_bytes("forwarder.exe", forwarder.file),
              (outcome_t{"string", "Unable to process import forwarder from kernel32.dll"}));
    // FFFFFFFFh in the same field is accepted, and the load succeeds.
    forwarder.set32(forwarder.file_offset(file.directory_rva(1) + 8), 0xFFFFFFFF);
    EXPECT_EQ(load_bytes("forwarder.exe", forwarder.file), (outcome_t{"ok", ""}));
}

TEST_F(PeLoader, ImportByHighOrdinal) {
    // A built-in export with no name and ordinal 8001h.
    const module_t* library = add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{nullptr, 0x8001}});
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    // Lookup entry 80008001h has bit 31 set, and the ordinal 8001h is taken from all 16 low bits,
    // bit 15 included.
    file.set32_at_rva(import_descriptor(file, 0, 0), 0x80008001);
    ASSERT_EQ(load_bytes("ordinal.exe", file.file), (outcome_t{"ok", ""}));
    EXPECT_EQ(read32(find_module(*process, "ordinal.exe")->base() + import_descriptor(file, 0, 0x10)),
              library->find_ordinal(0x8001));
}

TEST_F(PeLoader, ImportSlotsOutsideTheImageFail) {
    add_built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", {{"ExitProcess", 1}});
    pe_patcher_t file = pe_patcher_t::guest("minimal.exe");
    // An import address table at 7FFFFF00h lies outside the image, so the load is refused as an
    // invalid file.
    file.set32_at_rva(file.directory_rva(1) + 0x10, 0x7FFFFF00);
    EXPECT_EQ(load_bytes("iat.exe", file.file), (outcome_t{"file", "Invalid file"}));
}

TEST_F(PeLoader, DataFileLoadHasNoEntryAndNoBinding) {
    put_guest("two_dlls.exe");
    put_guest("lowbase.exe");
    const pe_patcher_t file = pe_patcher_t::guest("two_dlls.exe");
    // No built-in DLL is registered, so a load that tried to bind two_dlls.exe's imports would
    // fail; each of these flags skips the entry and the binding.
    for (uint32_t flags : {0x2u, 0x20u, 0x40u}) {
        SCOPED_TRACE(flags);
        // Emptying the module table before each load lets the same file be loaded again.
        process->modules.clear();
        module_t* module = load("two_dlls.exe", flags);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->entry, 0u);
        EXPECT_EQ(module->sections.size(), file.section_count());
        // The slots keep what the file has.
        const uint32_t slots = import_descriptor(file, 0, 0x10);
        EXPECT_EQ(read32(module->base() + slots), file.u32_at_rva(slots));
    }
    // Not relocated either.
    const pe_patcher_t low = pe_patcher_t::guest("lowbase.exe");
    // A normal load would relocate lowbase.exe, yet with flag 2 its pointer keeps the value from
    // the file.
    module_t* module = load("lowbase.exe", 2);
    ASSERT_NE(module, nullptr);
    const auto marker = marker_of(low);
    EXPECT_EQ(read32(module->base() + marker.rva + 4), marker.pointer);
}

TEST_F(PeLoader, ExportNameTableEntriesWithEqualNamesLastOneWins) {
    pe_patcher_t dll = pe_patcher_t::guest("testdll.dll");
    const uint32_t directory = dll.directory_rva(0);
    const uint32_t names = dll.u32_at_rva(directory + 0x20);
    // Name slot 1 ("second") now names "first" as well.
    dll.set32_at_rva(names + 4, dll.u32_at_rva(names));
    ASSERT_EQ(load_bytes("same.dll", dll.file), (outcome_t{"ok", ""}));
    module_t* library = find_module(*process, "same.dll");
    const pe_patcher_t original = pe_patcher_t::guest("testdll.dll");
    // The later name-table entry overwrites the earlier one, so "first" resolves to the function
    // that name slot 1's ordinal selects, which is "second"'s address.
    EXPECT_EQ(library->find_export("first"), export_address(original, "second", library->base()));
    // The two equal names give one recorded name.
    EXPECT_EQ(library->exports_by_name.size(), 1u);
}

TEST_F(PeLoader, DescriptorsAfterAnEmptyLookupTableAreNotBound) {
    pe_patcher_t file = pe_patcher_t::guest("two_dlls.exe");
    // The first descriptor ends the list; neither DLL is looked for.
    file.set32_at_rva(file.directory_rva(1), 0);
    // The load succeeds with no built-ins registered, which shows that neither DLL was looked up.
    EXPECT_EQ(load_bytes("none.exe", file.file), (outcome_t{"ok", ""}));
}

// The directory readers on hand-made bytes in a host-memory image.
class PeDirectories : public ::testing::Test {
protected:
    // Moved into the module in SetUp; only module->image is used after that.
    windows::guest_block_t block;
    std::unique_ptr<module_t> module;
    void SetUp() override {
        block.resize(0x2000);
        block.address = 0x600000;
        // Rebuilt for each test, so every test starts from a 2000h-byte image at 600000h.
        module = std::make_unique<module_t>("C:\\X.DLL", std::move(block), 0, 0, 0, 0, 0);
    }
    void put32(uint32_t at, uint32_t v) { std::memcpy(module->image.host + at, &v, 4); }
    void put16(uint32_t at, uint16_t v) { std::memcpy(module->image.host + at, &v, 2); }
    // A bounded view of image bytes starting at `at`, as the directory readers take.
    safe_buffer_t view(uint32_t at, uint32_t size) { return safe_buffer_t(module->image.host + at, size); }
};

TEST_F(PeDirectories, ExportNamesThatReuseTheirBytesAreRefused) {
    // 1000h names whose table, ordinals and functions all start at RVA 0 and
    // so read the same bytes: more than the whole image.
    put32(0x1000 + 0x10, 1);
    put32(0x1000 + 0x14, 1);
    put32(0x1000 + 0x18, 0x1000);
    // Ordinal base 1, one function and 1000h names, with the table RVAs at 1Ch, 20h and 24h left
    // at 0. That many names need 1000h * 4 + 1000h * 2 = 6000h bytes, three times the 2000h image.
    EXPECT_THROW(windows::pe_read_exports(*module, view(0x1000, 0x28)), qel::file_error_t);

    // Three names of a directory shorter than 28h bytes.
    EXPECT_THROW(windows::pe_read_exports(*module, view(0x1000, 0x23)), qel::safe_buffer_error_t);
}

TEST_F(PeDirectories, ResourceDirectoriesThatShareTheirEntriesAreRefused) {
    // A root of ten entries, each pointing at a "directory" that lies inside
    // the root's own entries: every such directory has one entry, made of
    // the root's bytes. A real tree reads each entry once.
    const uint32_t at = 0x1000;
    // The id entry count sits at 0Eh; the named count at 0Ch stays 0.
    put16(at + 0x0E, 10);
    // Writing 14 entries fills 16 + 14 * 8 = 128 bytes, the whole view, so the overlapping
    // directories stay in bounds.
    for (uint32_t e = 0; e < 14; e++) {
        // Each id is 10000h. Its high half, read as the id count of an overlapping directory, is
        // 1.
        put32(at + 16 + 8 * e, 0x00010000);
        // Bit 31 marks a subdirectory at offset 20 + 8e, four bytes into entry e itself.
        put32(at + 16 + 8 * e + 4, 0x80000000 | (20 + 8 * e));
    }
    // Instead of reading the same bytes as many entries, the reader stops with a file error.
    EXPECT_THROW(windows::pe_read_resources(*module, view(at, 128)), qel::file_error_t);
}

TEST_F(PeDirectories, ResourceIdZeroAndNamedEntriesByPosition) {
    // Root: one named entry (its NameOrId without bit 31) and one id entry 0,
    // both leaves; the position decides which is named.
    const uint32_t at = 0x1000;
    // One named entry (count at 0Ch) and one id entry (count at 0Eh); the named entries come
    // first.
    put16(at + 0x0C, 1);
    put16(at + 0x0E, 1);
    put32(at + 0x10, 0x40);       // name at 40h: length 2, "AB"
    put32(at + 0x14, 0x60);
    put32(at + 0x18, 0);          // id 0
    put32(at + 0x1C, 0x70);
    put16(at + 0x40, 2);
    put16(at + 0x42, u'A');
    put16(at + 0x44, u'B');
    // A subdirectory at 80h holding id 0 under id 0.
    put32(at + 0x1C, 0x80000080);
    put16(at + 0x80 + 0x0E, 1);
    put32(at + 0x80 + 0x10, 0);
    put32(at + 0x80 + 0x14, 0x90);
    windows::pe_read_resources(*module, view(at, 0x100));
    // There are two leaves: the named root entry and the subdirectory's entry.
    ASSERT_EQ(module->resources.size(), 2u);
    auto it = module->resources.begin();
    // The leaves of the root have the key "" (the root's path without its
    // backslash); the subdirectory's leaf is under "\#0".
    EXPECT_EQ(it->first, u"");
    EXPECT_EQ(it->second.entry_offset, 0x60u);
    // The root-level leaf records the named entry's raw NameOrId, 40h, as its language.
    EXPECT_EQ(it->second.language, 0x40u);
    ++it;
    EXPECT_EQ(it->first, u"\\#0");
    EXPECT_EQ(it->second.entry_offset, 0x90u);
    EXPECT_EQ(it->second.language, 0u);

    // A directory cut before its counts.
    module->resources.clear();
    // The lambda returns the error's text, or an empty string when nothing is thrown.
    EXPECT_EQ(std::string([&] {
                  try {
                      // 14 bytes end just before the 2-byte id count at 0Eh.
                      windows::pe_read_resources(*module, view(at, 14));
                  } catch (const qel::safe_buffer_error_t& e) {
                      return std::string(e.what());
                  }
                  return std::string();
              }()),
              "Out of bounds reading size 2 from offset 14/14");
}

// --- Resources ---------------------------------------------------------------------------------

class PeResources : public PeLoader {
protected:
    module_t* module = nullptr;
    void SetUp() override {
        // Every test here starts with resources.dll freshly loaded.
        PeLoader::SetUp();
        put_guest("resources.dll");
        module = load("resources.dll");
        ASSERT_NE(module, nullptr);
    }
    // The text of string 1 of the string table block whose data entry is at
    // `entry`: block strings are a 16-bit length and that many UTF-16 units.
    std::u16string string_one(uint32_t entry) {
        const safe_buffer_t bytes = module->resource_bytes(entry);
        const uint16_t skip = bytes.read_u16le(0);
        // String 0's length is skipped together with its units, so string 1's length sits at 2 + 2
        // * skip; for example, at 2 when string 0 is empty.
        const uint32_t at = 2 + 2 * skip;
        const uint16_t length = bytes.read_u16le(at);
        qel::wstring_t text;
        bytes.read_wstring(at + 2, text, length);
        return text;
    }
    // A guest copy of ANSI text, for the A lookups.
    uint32_t guest_text(const std::string& text) {
        // Each call takes a page of its own, so earlier texts stay in place.
        const windows::virtual_range_t range = process->alloc_virtual(0x1000, 0);
        // The terminating zero is copied too.
        std::memcpy(range.host, text.c_str(), text.size() + 1);
        return range.start;
    }
};

TEST_F(PeResources, IndexHoldsEveryResourceUnderItsPath) {
    std::vector<std::pair<std::u16string, uint32_t>> keys;
    // Keys repeat, once per language, as #6\#1 shows.
    for (const auto& [key, entry] : module->resources)
        keys.emplace_back(key, entry.language);
    // Keys are ordered by text, so \#14 sorts before \#3. Entries with equal keys keep the order
    // their languages were entered in, 407h before 409h.
    const std::vector<std::pair<std::u16string, uint32_t>> expected = {
        {u"\\#14\\#5", 0x409}, {u"\\#3\\#1", 0x409}, {u"\\#6\\#1", 0x407}, {u"\\#6\\#1", 0x409},
        {u"\\MYTYPE\\MYDATA", 0x409},
    };
    EXPECT_EQ(keys, expected);
}

TEST_F(PeResources, LanguagesOfAStringTable) {
    auto german = windows::find_resource(*process, module->base(), u"#6", u"#1", 0x407);
    auto english = windows::find_resource(*process, module->base(), u"#6", u"#1", 0x409);
    auto any = windows::find_resource(*process, module->base(), u"#6", u"#1", 0);
    ASSERT_TRUE(german && english && any);
    EXPECT_EQ(string_one(german->data_entry), u"Deutsch");
    EXPECT_EQ(string_one(english->data_entry), u"English");
    EXPECT_EQ(any.handle, german.handle) << "language 0 takes the first language entered";
    EXPECT_FALSE(windows::find_resource(*process, module->base(), u"#6", u"#1", 0x40C))
        << "a language the module lacks finds nothing";
    // String table block #2 does not exist in any language.
    EXPECT_FALSE(windows::find_resource(*process, module->base(), u"#6", u"#2", 0));
}

TEST_F(PeResources, TypesAndNamesAsTextAndAsIds) {
    const uint32_t base = module->base();
    auto by_id = windows::FindResourceA(*process, base, 14, 5, 0);
    // The integers 14 and 5 are ids, and the text "#14" names the same type.
    auto by_text = windows::FindResourceA(*process, base, guest_text("#14"), 5, 0);
    ASSERT_TRUE(by_id);
    EXPECT_EQ(by_text.handle, by_id.handle);
    // Both routes find the same resource: equal handles and the same object.
    EXPECT_EQ(by_text.get(), by_id.get());

    auto named = windows::FindResourceA(*process, base, guest_text("MYTYPE"), guest_text("MYDATA"), 0);
    ASSERT_TRUE(named);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(module->resource_bytes(named->data_entry).data)), "named");
    // Names and types compare with case, so MyData and mytype find nothing.
    EXPECT_FALSE(windows::FindResourceA(*process, base, guest_text("MYTYPE"), guest_text("MyData"), 0));
    EXPECT_FALSE(windows::FindResourceA(*process, base, guest_text("mytype"), guest_text("MYDATA"), 0));
}

TEST_F(PeResources, HandleLowBitsAndRepeatedLookupsGiveOneObject) {
    const uint32_t base = module->base();
    auto first = windows::find_resource(*process, base, u"#3", u"#1", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->module, module);
    for (uint32_t low : {1u, 2u, 3u}) {
        // Low bits 1 to 3 of the module handle are ignored when finding the module.
        auto again = windows::find_resource(*process, base | low, u"#3", u"#1", 0);
        EXPECT_EQ(again.handle, first.handle) << low;
    }
    // Repeated lookups share one resource object in the process.
    EXPECT_EQ(process->resources.size(), 1u);
    // base + 4 is not any module's base, so no module is found.
    EXPECT_FALSE(windows::find_resource(*process, base + 4, u"#3", u"#1", 0)) << "no module there";
    EXPECT_FALSE(windows::find_resource(*process, 0, u"#3", u"#1", 0));
}

TEST_F(PeResources, ALoadAfterAnUnloadAtTheSameBaseGetsItsOwnResourceObject) {
    const uint32_t base = module->base();
    ASSERT_TRUE(windows::find_resource(*process, base, u"#3", u"#1", 0));
    // Only the module table entry is removed; process->resources is left as it is.
    process->modules.erase(base);
    module_t* again = load("resources.dll");
    // The freed base is used again.
    ASSERT_EQ(again->base(), base);
    auto found = windows::find_resource(*process, base, u"#3", u"#1", 0);
    ASSERT_TRUE(found);
    // The lookup returns a resource tied to the new module, not the object made for the old one.
    EXPECT_EQ(found->module, again);
}

TEST_F(PeLoader, ResourceDirectoryCyclesAreReadOnce) {
    pe_patcher_t file = pe_patcher_t::guest("resources.dll");
    // Directory 2 is the resource tree, and entry offsets are relative to its root.
    const uint32_t root = file.directory_rva(2);
    // The root's first entry (the named type) points back at the root, and
    // the string table type's name directory at itself.
    file.set32_at_rva(root + 0x10 + 4, 0x80000000);
    // Named entries come before id entries, so the id entries start at index `named`.
    const uint32_t named = file.u16(file.file_offset(root + 0x0C));
    for (uint32_t t = named; t < named + file.u16(file.file_offset(root + 0x0E)); t++) {
        if (file.u32_at_rva(root + 0x10 + 8 * t) == 6) {
            const uint32_t names = file.u32_at_rva(root + 0x10 + 8 * t + 4) & 0x7FFFFFFF;
            // The first entry of the string tables' name directory now points back at that same
            // directory.
            file.set32_at_rva(root + names + 0x10 + 4, 0x80000000 | names);
        }
    }
    // The cycles are not an error, and the load succeeds.
    ASSERT_EQ(load_bytes("cycle.dll", file.file), (outcome_t{"ok", ""}));
    module_t* module = find_module(*process, "cycle.dll");
    std::vector<std::u16string> keys;
    for (const auto& [key, entry] : module->resources)
        keys.push_back(key);
    // Only types 14 and 3, untouched by the cycles, keep their leaves; MYTYPE and the string
    // tables add none.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"\\#14\\#5", u"\\#3\\#1"}));
}

} // namespace
