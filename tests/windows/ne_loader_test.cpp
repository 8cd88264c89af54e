// The NE loader: the file's structures read from byte views, then whole
// modules loaded into a process from the nasm-built modules of
// tests/guest/win16. Expected offsets, selectors and values are worked out
// by hand from the modules' sources and the NE layout rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "filesystem/ramfiles.h"
#include "host/headless_host.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "windows/core/address_space.h"
#include "windows/core/loader/ne_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/kernel/kernel_api.h"
#include "windows/win16/win16_state.h"

namespace {

using windows::ne_layout_t;

std::vector<uint8_t> module_bytes(const std::string& name) {
    std::ifstream in(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "module " << name << " was not assembled";
    return bytes;
}

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

template <class E, class F>
std::string failure(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("wrong exception type: ") + error.what();
    }
    return "no exception";
}

// Where program.asm's pieces landed (offsets in the file, NE header at 40h).
constexpr uint32_t program_size = 0x26B;
constexpr uint32_t program_segment_table = 0x80;
constexpr uint32_t program_resource_table = 0x98;

// --- The file's structures ------------------------------------------------------------

TEST(NeLayout, SegmentsInPlaceMovedAndData) {
    const std::vector<uint8_t> bytes = module_bytes("program");
    ASSERT_EQ(bytes.size(), program_size);
    const ne_layout_t layout = windows::ne_read_layout(safe_buffer_t(bytes));
    EXPECT_EQ(layout.header.offset, 0x40u);
    EXPECT_EQ(layout.header.auto_data_segment, 3);
    EXPECT_EQ(layout.header.stack_size, 0x400);
    EXPECT_EQ(layout.header.heap_size, 0x200);
    EXPECT_EQ(layout.header.cs, 1);
    EXPECT_EQ(layout.header.ip, 0x10);
    EXPECT_EQ(layout.header.module_reference_count, 3);
    ASSERT_EQ(layout.segments.size(), 4u);
    struct expected_t {
        uint32_t file_offset, file_length, memory_size, image_offset;
        bool moved;
    };
    const expected_t expected[] = {
        {0, program_size, program_size, 0, false},
        {0x160, 0x60, 0x60, 0x160, false},   // 60h bytes of data >= 40h wanted: in place
        {0x210, 0x10, 0x100, 0x270, true},   // needs 100h: behind the file (26Bh rounded to 270h)
        {0x220, 0x20, 0x10000, 0x370, true}, // data: 64 KB of its own
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.segments[i].file_offset, expected[i].file_offset);
        EXPECT_EQ(layout.segments[i].file_length, expected[i].file_length);
        EXPECT_EQ(layout.segments[i].memory_size, expected[i].memory_size);
        EXPECT_EQ(layout.segments[i].image_offset, expected[i].image_offset);
        EXPECT_EQ(layout.segments[i].moved, expected[i].moved);
    }
    EXPECT_EQ(layout.image_size, 0x10370u);
}

TEST(NeLayout, SixtyFourKilobyteSegmentAndNoSegments) {
    // A length field of 0 is 64 KB, which is at least the 8000h wanted.
    const std::vector<uint8_t> big_bytes = module_bytes("bigseg");
    const ne_layout_t big = windows::ne_read_layout(safe_buffer_t(big_bytes));
    ASSERT_EQ(big.segments.size(), 2u);
    EXPECT_EQ(big.segments[1].file_offset, 0x90u);
    EXPECT_EQ(big.segments[1].file_length, 0x10000u);
    EXPECT_EQ(big.segments[1].memory_size, 0x10000u);
    EXPECT_FALSE(big.segments[1].moved);
    EXPECT_EQ(big.image_size, 0x10090u);

    const std::vector<uint8_t> empty_bytes = module_bytes("empty");
    const ne_layout_t empty = windows::ne_read_layout(safe_buffer_t(empty_bytes));
    ASSERT_EQ(empty.segments.size(), 1u);
    EXPECT_EQ(empty.file_size, 0x87u);
    EXPECT_EQ(empty.image_size, 0x90u);
}

TEST(NeLayout, SelfLoadingBootOffset) {
    const std::vector<uint8_t> bytes = module_bytes("selfload");
    const ne_layout_t layout = windows::ne_read_layout(safe_buffer_t(bytes));
    EXPECT_TRUE(layout.header.self_loading());
    EXPECT_EQ(layout.boot_ip, 0x42);
}

TEST(NeLayout, SegmentWithoutFileDataStartsEmpty) {
    // Sector 0: no data in the file, so even a code segment gets its own
    // zeroed memory of the minimum allocation.
    std::vector<uint8_t> bytes = module_bytes("program");
    put16(bytes, program_segment_table + 8, 0);
    const ne_layout_t layout = windows::ne_read_layout(safe_buffer_t(bytes));
    EXPECT_EQ(layout.segments[2].file_length, 0u);
    EXPECT_TRUE(layout.segments[2].moved);
    EXPECT_EQ(layout.segments[2].memory_size, 0x100u);
}

TEST(NeLayout, BadFilesFail) {
    constexpr size_t none = SIZE_MAX;
    struct case_t {
        const char* what;
        size_t cut; // new file size, or none
        size_t at;  // a word to change, or none
        uint16_t value;
        bool bounds; // safe_buffer_error_t, else file_error_t
        const char* message;
    };
    const case_t cases[] = {
        {"one byte", 1, none, 0, true, "Out of bounds reading size 2 from offset 0/1"},
        {"no relocation offset", 20, none, 0, true, "Out of bounds reading size 2 from offset 24/20"},
        {"no NE offset", 60, none, 0, true, "Out of bounds reading size 4 from offset 60/60"},
        {"not MZ", none, 0x00, 0x4D4D, false, "Invalid file"},
        {"relocations not at 40h", none, 0x18, 0x1E, false, "Invalid file"},
        {"NE header past the end", none, 0x3C, 0x300, true,
         "Out of bounds subsetting size 0 from offset 768/619"},
        {"not NE", none, 0x40, 0x454C, false, "Invalid file"},
        {"not Windows", none, 0x76, 0x0001, false, "Invalid file"},
        {"shift 16", none, 0x72, 16, false, "Invalid file"},
        {"header cut", 0x70, none, 0, true, "Out of bounds reading size 1 from offset 54/48"},
        {"segment table cut", 0x90, none, 0, true, "Out of bounds subsetting size 24 from offset 64/80"},
        {"segment table beyond the file", none, 0x62, 0x300, true,
         "Out of bounds subsetting size 24 from offset 768/555"},
        {"segment past the end", none, program_segment_table, 0x30, true,
         "Out of bounds subsetting size 96 from offset 768/619"},
        {"64 KB segment in a small file", none, program_segment_table + 2, 0, true,
         "Out of bounds subsetting size 65536 from offset 352/619"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = module_bytes("program");
        if (c.at != none) put16(bytes, c.at, c.value);
        if (c.cut != none) bytes.resize(c.cut);
        auto read = [&] { windows::ne_read_layout(safe_buffer_t(bytes)); };
        if (c.bounds)
            EXPECT_EQ(failure<qel::safe_buffer_error_t>(read), c.message);
        else
            EXPECT_EQ(failure<qel::file_error_t>(read), c.message);
    }
}

TEST(NeTables, EntryBundles) {
    // {3, 0}: ordinals 1-3 unused; a fixed entry of segment 1 is ordinal 4;
    // then two movable entries.
    const uint8_t table[] = {3,    0, 1, 1, 1, 0x20, 0,    2, 0xFF, 1, 0xCD,
                             0x3F, 2, 4, 0, 0, 0xCD, 0x3F, 3, 8,    0, 0};
    const auto entries = windows::ne_parse_entry_table(safe_buffer_t(table, sizeof table));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].ordinal, 4u);
    EXPECT_EQ(entries[0].segment, 1);
    EXPECT_EQ(entries[0].offset, 0x20);
    EXPECT_TRUE(entries[0].exported());
    EXPECT_EQ(entries[1].ordinal, 5u);
    EXPECT_EQ(entries[1].segment, 2);
    EXPECT_EQ(entries[1].offset, 4);
    EXPECT_EQ(entries[2].ordinal, 6u);
    EXPECT_EQ(entries[2].segment, 3);
    EXPECT_FALSE(entries[2].exported());
    // Cut inside the last movable entry's offset, and before the end marker.
    EXPECT_EQ(
        failure<qel::safe_buffer_error_t>([&] { windows::ne_parse_entry_table(safe_buffer_t(table, 20)); }),
        "Out of bounds reading size 2 from offset 19/20");
    EXPECT_EQ(
        failure<qel::safe_buffer_error_t>([&] { windows::ne_parse_entry_table(safe_buffer_t(table, 21)); }),
        "Out of bounds reading size 1 from offset 21/21");
}

TEST(NeTables, NamesUpToTheEnd) {
    const uint8_t table[] = {3, 'O', 'N', 'E', 1, 0, 3, 'T', 'W', 'O', 0x34, 0x12, 0};
    const auto names = windows::ne_parse_names(safe_buffer_t(table, sizeof table));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].text, "ONE");
    EXPECT_EQ(names[0].ordinal, 1);
    EXPECT_EQ(names[1].text, "TWO");
    EXPECT_EQ(names[1].ordinal, 0x1234);
    EXPECT_EQ(failure<qel::safe_buffer_error_t>([&] { windows::ne_parse_names(safe_buffer_t(table, 11)); }),
              "Out of bounds reading size 2 from offset 10/11");
    EXPECT_EQ(failure<qel::safe_buffer_error_t>([&] { windows::ne_parse_names(safe_buffer_t(table, 8)); }),
              "Out of bounds subsetting size 3 from offset 7/8");
    EXPECT_EQ(failure<qel::safe_buffer_error_t>([&] { windows::ne_parse_names(safe_buffer_t(table, 12)); }),
              "Out of bounds reading size 1 from offset 12/12");
}

TEST(NeTables, ResourcesOfTheProgram) {
    const std::vector<uint8_t> bytes = module_bytes("program");
    const safe_buffer_t table = safe_buffer_t(bytes).subset(program_resource_table, 0x92 - 0x58);
    const auto resources = windows::ne_parse_resources(table);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].record, 0x0Au);
    EXPECT_EQ(resources[0].type, u"#2");
    EXPECT_EQ(resources[0].name, u"#7");
    EXPECT_EQ(resources[0].offset, 0x240u); // sector 24h of 16 bytes
    EXPECT_EQ(resources[0].length, 0x10u);  // 10 bytes take one sector
    EXPECT_EQ(resources[1].record, 0x1Eu);
    EXPECT_EQ(resources[1].type, u"MYTYPE");
    EXPECT_EQ(resources[1].name, u"HELLO");
    EXPECT_EQ(resources[1].offset, 0x250u);
    EXPECT_EQ(resources[1].length, 0x20u); // 29 bytes take two
}

TEST(NeTables, ResourceNamesAreUtf8) {
    // Shift 5; one type of integer id 0Ah with one resource named at 18h.
    std::vector<uint8_t> table = {5, 0, 0x0A, 0x80, 1,    0, 0, 0, 0, 0, 3, 0,
                                  4, 0, 0,    0,    0x18, 0, 0, 0, 0, 0, 0, 0};
    // é, a lone surrogate (U+FFFD), a byte that decodes to nothing, U+1F600.
    const uint8_t name[] = {'A', 0xC3, 0xA9, 0xED, 0xA0, 0x80, 0xFF, 0xF0, 0x9F, 0x98, 0x80};
    table.push_back(sizeof name);
    table.insert(table.end(), std::begin(name), std::end(name));
    const auto resources = windows::ne_parse_resources(safe_buffer_t(table));
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type, u"#10");
    EXPECT_EQ(resources[0].name, std::u16string(u"A\u00E9\uFFFD\U0001F600"));
    EXPECT_EQ(resources[0].offset, 3u << 5);
    EXPECT_EQ(resources[0].length, 4u << 5);
    // A type record cut in its reserved dword; a record cut in its last 4 bytes.
    EXPECT_EQ(failure<qel::safe_buffer_error_t>(
                  [&] { windows::ne_parse_resources(safe_buffer_t(table.data(), 8)); }),
              "Out of bounds reading size 4 from offset 6/8");
    EXPECT_EQ(failure<qel::safe_buffer_error_t>(
                  [&] { windows::ne_parse_resources(safe_buffer_t(table.data(), 19)); }),
              "Out of bounds reading size 4 from offset 18/19");
}

TEST(NeTables, RelocationRecords) {
    const std::vector<uint8_t> bytes = module_bytes("program");
    const ne_layout_t layout = windows::ne_read_layout(safe_buffer_t(bytes));
    const safe_buffer_t data = windows::ne_relocation_data(safe_buffer_t(bytes), layout.segments[1]);
    EXPECT_EQ(data.size(), 2u + 9 * 8);
    const auto records = windows::ne_parse_relocations(data);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].address_type, windows::ne_address_far_pointer);
    EXPECT_EQ(records[0].target_type(), windows::ne_target_import_ordinal);
    EXPECT_EQ(records[0].index, 1);
    EXPECT_EQ(records[0].value, 5);
    EXPECT_EQ(records[8].offset, 0x30);
    EXPECT_TRUE(records[8].additive());
    EXPECT_EQ(records[8].target_type(), windows::ne_target_internal);
    EXPECT_EQ(records[8].value, 0x8000);
    // The count promises more records than the file holds.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 0x1D0);
    EXPECT_EQ(failure<qel::safe_buffer_error_t>(
                  [&] { windows::ne_relocation_data(safe_buffer_t(cut), layout.segments[1]); }),
              "Out of bounds subsetting size 74 from offset 448/464");
}

} // namespace

// --- Modules loaded into a process -----------------------------------------------------

namespace {

// A 16-bit process whose game files are a RAM file system mounted at C:\,
// with C:\GAME as the current directory.
class NeLoad : public ::testing::Test {
protected:
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<filesystem_collection_t> mounts;
    std::unique_ptr<system_t> system;
    i386::i386_interface_t cpu_machine; // paged memory
    // The process's own CPU object: the process destroys it with itself.
    i386::i386_t* cpu = nullptr;
    std::unique_ptr<windows::windows_t> machine;
    windows::windows_process_t* process = nullptr;
    filesystem_ramfiles_t* files = nullptr;

    void SetUp() override {
        host = std::make_unique<headless_host_t>();
        mounts = filesystem_collection_t::create();
        auto ram = std::make_unique<filesystem_ramfiles_t>("game");
        files = ram.get();
        mounts->mount("C:\\", std::move(ram), 0);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::bios;
        config.mounts = mounts.get();
        system = std::make_unique<system_t>(config);
        cpu = i386::i386_t::create(&cpu_machine, 0, false);
        ASSERT_TRUE(cpu);
        machine = std::make_unique<windows::windows_t>(system.get());
        auto environment = std::make_unique<windows::windows_process_t>(machine.get(), cpu, true);
        process = environment.get();
        const uint32_t handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        ASSERT_NE(handle, 0u);
        machine->set_current_process(handle);
        process->build_descriptor_tables();
        process->current_directory = "C:\\GAME";
    }

    void TearDown() override { machine.reset(); }

    void add_file(const char* name, const std::vector<uint8_t>& bytes) {
        files->add_file(qel::string_t("GAME\\") + name, 0, 0, bytes.data(), bytes.size());
    }
    // A built-in module with an image block of its own (so that it has a
    // base of its own in the module table).
    windows::module_t& add_builtin(const char* name) {
        auto module = std::make_unique<windows::module_t>(name, windows::guest_block_t(*process, 4096));
        windows::module_t& ref = *module;
        process->modules.insert_or_assign(module->base(), std::move(module));
        return ref;
    }
    // KERNEL.EXE and MMSYSTEM.DLL, each behind a decoy of a later suffix at a
    // lower base, and the LIBRARY.DLL file.
    void add_program_imports() {
        add_builtin("C:\\WINDOWS\\SYSTEM\\KERNEL.DRV").add_export(0xDEAD0005, nullptr, 5);
        add_builtin("C:\\WINDOWS\\SYSTEM\\KERNEL.EXE").add_export(0xAAAA0005, nullptr, 5);
        add_builtin("C:\\WINDOWS\\SYSTEM\\MMSYSTEM.EXE").add_export(0xDEAD0607, "timeGetTime", 0);
        add_builtin("C:\\WINDOWS\\SYSTEM\\MMSYSTEM.DLL").add_export(0xBBBB0607, "timeGetTime", 0);
        add_file("LIBRARY.DLL", module_bytes("library"));
        add_file("PROGRAM.EXE", module_bytes("program"));
    }

    windows::module_t* load(const char* name) { return windows::ne_load(*process, name); }
    template <class E>
    std::string load_failure(const char* name) {
        return failure<E>([&] { load(name); });
    }

    uint8_t read8(uint32_t address) { return cpu->read_linear8(address); }
    uint16_t read16(uint32_t address) { return cpu->read_linear16(address); }
    uint32_t read32(uint32_t address) { return cpu->read_linear32(address); }

    // An LDT descriptor taken apart.
    struct descriptor_t {
        uint32_t base, limit;
        uint8_t access, flags;
    };
    descriptor_t descriptor(uint16_t selector) {
        const uint8_t* d = process->descriptor_host + windows::descriptor_ldt + (selector >> 3) * 8;
        return {uint32_t(d[2] | d[3] << 8 | d[4] << 16 | d[7] << 24),
                uint32_t(d[0] | d[1] << 8 | (d[6] & 0x0F) << 16), d[5], uint8_t(d[6] >> 4)};
    }
    void expect_descriptor(uint16_t selector, uint32_t base, uint32_t limit, uint8_t access) {
        SCOPED_TRACE(selector);
        const descriptor_t d = descriptor(selector);
        EXPECT_EQ(d.base, base);
        EXPECT_EQ(d.limit, limit);
        EXPECT_EQ(d.access, access);
        EXPECT_EQ(d.flags, 0); // byte granular, 16-bit
    }
    uint16_t selector_of(const windows::module_t& module, size_t segment) {
        return uint16_t(module.sections.at(segment).characteristics);
    }
};

TEST_F(NeLoad, ProgramSegmentsStackAndEntry) {
    add_program_imports();
    windows::module_t* module = load("PROGRAM.EXE");
    ASSERT_NE(module, nullptr);
    const uint32_t base = module->base();
    EXPECT_EQ(module->name, "PROGRAM.EXE");
    EXPECT_EQ(module->built_in, 0);
    EXPECT_EQ(process->modules.at(base).get(), module);
    EXPECT_EQ(process->win16_state->instances.at((base >> 12) & 0xFFFF), base);
    EXPECT_EQ(module->image_size(), 0x10370u);
    EXPECT_EQ(module->version, 3u);
    EXPECT_EQ(module->stack_size, 0x400u);
    EXPECT_EQ(module->heap_size, 0x200u);

    // Selectors are handed out in order from the first free LDT entry (4096):
    // the three segments, then the image.
    ASSERT_EQ(module->sections.size(), 4u);
    EXPECT_EQ(selector_of(*module, 0), 0);
    EXPECT_EQ(selector_of(*module, 1), 0x8007);
    EXPECT_EQ(selector_of(*module, 2), 0x800F);
    EXPECT_EQ(selector_of(*module, 3), 0x8017);
    EXPECT_EQ(module->selector, 0x801F);
    const uint32_t offsets[] = {0, 0x160, 0x270, 0x370};
    const uint32_t sizes[] = {program_size, 0x60, 0x100, 0x10000};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(module->sections[i].virtual_address, offsets[i]);
        EXPECT_EQ(module->sections[i].size, sizes[i]);
    }
    expect_descriptor(0x8007, base + 0x160, 0x5F, 0xFB);
    expect_descriptor(0x800F, base + 0x270, 0xFF, 0xFB);
    expect_descriptor(0x8017, base + 0x370, 0xFFFF, 0xF3);
    expect_descriptor(0x801F, base, program_size - 1, 0xF3);

    EXPECT_EQ(module->entry, 0x80070010u);         // CS 1, IP 10h
    EXPECT_EQ(module->initial_stack, 0x80170600u); // DGROUP 3: 200h + 400h
    // The file lies at the start of the image; moved segments hold their
    // file data, the rest of their memory is zero.
    EXPECT_EQ(read16(base), 0x5A4D);
    EXPECT_EQ(read8(base + 0x270), 1);
    EXPECT_EQ(read8(base + 0x27F), 16);
    EXPECT_EQ(read8(base + 0x280), 0);
    EXPECT_EQ(read32(base + 0x370), 0x6F747561u); // "auto"
    EXPECT_EQ(read8(base + 0x38F), 0xEE);
    EXPECT_EQ(read8(base + 0x390), 0);
}

TEST_F(NeLoad, ResourcesIndexedAndRewrittenInTheImage) {
    add_program_imports();
    windows::module_t* module = load("PROGRAM.EXE");
    const uint32_t base = module->base();
    const safe_buffer_t directory = module->directory(windows::directory_index::resources);
    EXPECT_EQ(module->directories.at(2).offset, program_resource_table);
    EXPECT_EQ(directory.size(), 0x3Au);
    ASSERT_EQ(module->resources.size(), 2u);
    auto bitmap = module->resources.find(u"\\#2\\#7");
    ASSERT_NE(bitmap, module->resources.end());
    EXPECT_EQ(bitmap->second.entry_offset, 0x0Au);
    EXPECT_EQ(bitmap->second.language, 0x409u);
    auto hello = module->resources.find(u"\\MYTYPE\\HELLO");
    ASSERT_NE(hello, module->resources.end());
    EXPECT_EQ(hello->second.entry_offset, 0x1Eu);
    EXPECT_EQ(hello->second.language, 0x409u);
    // The records now start with the byte offset and byte length.
    EXPECT_EQ(read32(base + program_resource_table + 0x0A), 0x240u);
    EXPECT_EQ(read32(base + program_resource_table + 0x0E), 0x10u);
    const auto data = module->resource_address(0x1E);
    EXPECT_EQ(data.address, base + 0x250);
    EXPECT_EQ(data.size, 0x20u);
    EXPECT_EQ(read32(data.address), 0x6C6C6568u); // "hell"
}

TEST_F(NeLoad, EntriesAndNamesOfAProgram) {
    add_program_imports();
    windows::module_t* module = load("PROGRAM.EXE");
    const uint32_t base = module->base();
    EXPECT_EQ(module->exports_by_ordinal.size(), 3u);
    EXPECT_EQ(module->find_ordinal(4), 0x80070020u);
    EXPECT_EQ(module->find_ordinal(5), 0x800F0004u);
    EXPECT_EQ(module->find_ordinal(6), 0x80170008u);
    // Ordinal 0 (module name, description) is no export; the non-resident
    // table is read last, so BOTH takes its ordinal there.
    EXPECT_EQ(module->exports_by_name.size(), 3u);
    EXPECT_EQ(module->find_export("ENTRYFOUR"), 0x80070020u);
    EXPECT_EQ(module->find_export("MOVABLE6"), 0x80170008u);
    EXPECT_EQ(module->find_export("BOTH"), 0x80170008u);
    // A program's exported entries are left as they are.
    EXPECT_EQ(read32(base + 0x160 + 0x20), 0x90909090u);
    EXPECT_EQ(read8(base + 0x270 + 4), 5);
}

TEST_F(NeLoad, ImportsAndRelocations) {
    add_program_imports();
    windows::module_t* module = load("PROGRAM.EXE");
    const uint32_t seg1 = module->base() + 0x160;
    // LIBRARY was not loaded yet: it came from C:\GAME\LIBRARY.DLL (named
    // by its whole path), after the program's own selectors.
    windows::module_t* library = windows::find_module(*process, "LIBRARY.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name, "C:\\GAME\\LIBRARY.DLL");
    EXPECT_EQ(selector_of(*library, 1), 0x8027);
    // KERNEL on the third try (.EXE), MMSYSTEM on the second (.DLL).
    EXPECT_EQ(read32(seg1 + 0x00), 0xAAAA0005u); // chain 00h -> 04h -> FFFFh
    EXPECT_EQ(read32(seg1 + 0x04), 0xAAAA0005u);
    EXPECT_EQ(read32(seg1 + 0x08), 0xBBBB0607u);
    EXPECT_EQ(read16(seg1 + 0x0C), 0x800F);      // selector of segment 2
    EXPECT_EQ(read16(seg1 + 0x0E), 0x0004);      // offset of entry 5
    EXPECT_EQ(read16(seg1 + 0x14), 0xFF12);      // low byte of 3:12h
    EXPECT_EQ(read16(seg1 + 0x16), 0x0000);      // operating-system fixup
    EXPECT_EQ(read32(seg1 + 0x18), 0x80270030u); // LIBRARY "SIX"
    EXPECT_EQ(read32(seg1 + 0x1C), 0x80270010u); // LIBRARY ordinal 4
    // 9000h + 8017:8000h: the offset's carry reaches the selector.
    EXPECT_EQ(read32(seg1 + 0x30), 0x80181000u);
}

TEST_F(NeLoad, LibraryEntryPointsLoadTheDataSegment) {
    add_file("LIBRARY.DLL", module_bytes("library"));
    windows::module_t* library = load("LIBRARY.DLL");
    const uint32_t base = library->base();
    EXPECT_EQ(library->entry, 0x00001234u); // header CS 0: no segment, the raw value stays
    const uint16_t data = selector_of(*library, 2);
    EXPECT_EQ(data, 0x800F);
    EXPECT_EQ(library->initial_stack, 0x800F0100u);
    expect_descriptor(0x800F, base + 0x120, 0xFFFF, 0xF3);
    const uint32_t seg1 = base + 0xD0;
    // Exported entries 4 and 6 start with MOV AX, 800Fh; entry 5 is not exported.
    EXPECT_EQ(read8(seg1 + 0x10), 0xB8);
    EXPECT_EQ(read16(seg1 + 0x11), 0x800F);
    EXPECT_EQ(read32(seg1 + 0x20), 0x90909090u);
    EXPECT_EQ(read8(seg1 + 0x30), 0xB8);
    EXPECT_EQ(read16(seg1 + 0x31), 0x800F);
    EXPECT_EQ(read8(seg1 + 0x33), 0x90);
    EXPECT_EQ(library->find_export("FOUR"), 0x80070010u);
    EXPECT_EQ(library->find_export("SIX"), 0x80070030u);
    EXPECT_EQ(library->find_ordinal(5), 0x80070020u);
    // Its resource table ends where it begins: there is none.
    EXPECT_FALSE(library->has_directory(windows::directory_index::resources));
    EXPECT_TRUE(library->resources.empty());
}

TEST_F(NeLoad, SelfLoadingModule) {
    add_file("SELFLOAD.EXE", module_bytes("selfload"));
    windows::module_t* module = load("SELFLOAD.EXE");
    const uint32_t base = module->base();
    // CS:IP from the boot word, not the header's 2:99h.
    EXPECT_EQ(module->entry, 0x80070042u);
    // SS:SP: 80h + 100h, less the boot routine's 8 bytes of arguments.
    EXPECT_EQ(module->initial_stack, 0x80170178u);
    const uint32_t frame = base + 0x110 + 0x178; // segment 3 lies behind the 110h-byte file
    EXPECT_EQ(read16(frame + 4), 0xFEDC);
    const uint16_t header_selector = read16(frame + 6);
    EXPECT_EQ(header_selector, 0x801F);
    expect_descriptor(header_selector, base + 0x40, 0xFFFF, 0xF3);
    EXPECT_EQ(module->selector, 0x8027);
    // Only segment 1 is relocated.
    EXPECT_EQ(read32(base + 0xB0 + 0x10), 0x800F5678u);
    EXPECT_EQ(read32(base + 0xE0), 0x0000FFFFu);
}

TEST_F(NeLoad, ModuleWithoutSegments) {
    add_file("EMPTY.EXE", module_bytes("empty"));
    windows::module_t* module = load("EMPTY.EXE");
    EXPECT_EQ(module->image_size(), 0x90u);
    ASSERT_EQ(module->sections.size(), 1u);
    EXPECT_EQ(module->sections[0].size, 0x87u);
    EXPECT_EQ(module->entry, 0u);
    EXPECT_EQ(module->initial_stack, 0u);
    EXPECT_EQ(module->selector, 0x8007);
    EXPECT_FALSE(module->has_directory(windows::directory_index::resources));
}

TEST_F(NeLoad, SixtyFourKilobyteSegmentInPlace) {
    add_file("BIGSEG.EXE", module_bytes("bigseg"));
    windows::module_t* module = load("BIGSEG.EXE");
    EXPECT_EQ(module->image_size(), 0x10090u);
    expect_descriptor(0x8007, module->base() + 0x90, 0xFFFF, 0xFB);
    EXPECT_EQ(read8(module->base() + 0x90 + 0xFFFF), 0xAA);
}

TEST_F(NeLoad, FailuresOfImportsAndRelocations) {
    add_builtin("KERNEL.EXE");
    add_file("MISSING_IMPORT.EXE", module_bytes("missing_import"));
    add_file("MISSING_NAMES.EXE", module_bytes("missing_names"));
    add_file("LOOP.EXE", module_bytes("loop"));
    EXPECT_EQ(load_failure<qel::file_error_t>("NOFILE.EXE"), "Failed to open NE file NOFILE.EXE");
    EXPECT_EQ(load_failure<qel::file_error_t>("MISSING_IMPORT.EXE"), "Failed to open NE file NOWHERE.DLL");
    // One line per missing name; the bad module reference is quietly 0.
    EXPECT_EQ(load_failure<qel::string_exception_t>("MISSING_NAMES.EXE"),
              "Missing implementation for NoSuchOne in KERNEL.EXE\n"
              "Missing implementation for NoSuchTwo in KERNEL.EXE\n");
    EXPECT_EQ(load_failure<qel::string_exception_t>("LOOP.EXE"),
              "NE relocation error: circular loop detected");
}

TEST_F(NeLoad, ModuleFilesBesideTheProgramThenCurrentFolderThenPath) {
    process->program_path = u"C:\\GAME\\PROGRAM.EXE";
    process->current_directory = "C:\\WORK";
    // The variable's name in any case; an empty entry names no folder.
    process->environment[qel::wstring_t(u"Path")] = u"C:\\BIN;;C:\\TOOLS";
    const std::vector<uint8_t> bytes = module_bytes("library");
    EXPECT_EQ(windows::ne_find_module_file(*process, "LIBRARY.DLL"), "");
    // Each file added comes ahead of those added before it.
    for (const char* path :
         {"TOOLS\\LIBRARY.DLL", "BIN\\LIBRARY.DLL", "WORK\\LIBRARY.DLL", "GAME\\LIBRARY.DLL"}) {
        files->add_file(path, 0, 0, bytes.data(), bytes.size());
        EXPECT_EQ(windows::ne_find_module_file(*process, "LIBRARY.DLL"), std::string("C:\\") + path);
    }
    // A name with a drive or a folder is that file and no other.
    EXPECT_EQ(windows::ne_find_module_file(*process, "C:\\TOOLS\\LIBRARY.DLL"), "C:\\TOOLS\\LIBRARY.DLL");
    EXPECT_EQ(windows::ne_find_module_file(*process, "..\\BIN\\LIBRARY.DLL"), "C:\\BIN\\LIBRARY.DLL");
    EXPECT_EQ(windows::ne_find_module_file(*process, "SUB\\LIBRARY.DLL"), "");
    EXPECT_EQ(windows::ne_find_module_file(*process, "NOWHERE.DLL"), "");
}

TEST_F(NeLoad, ImportsSearchThePathAndCountTheirImporter) {
    add_builtin("C:\\WINDOWS\\SYSTEM\\KERNEL.EXE").add_export(0xAAAA0005, nullptr, 5);
    add_builtin("C:\\WINDOWS\\SYSTEM\\MMSYSTEM.DLL").add_export(0xBBBB0607, "timeGetTime", 0);
    add_file("PROGRAM.EXE", module_bytes("program"));
    const std::vector<uint8_t> bytes = module_bytes("library");
    files->add_file("BIN\\LIBRARY.DLL", 0, 0, bytes.data(), bytes.size());
    process->environment[qel::wstring_t(u"PATH")] = u"C:\\BIN";
    windows::module_t* program = load("PROGRAM.EXE");
    windows::module_t* library = windows::find_module(*process, "LIBRARY.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name, "C:\\BIN\\LIBRARY.DLL");
    EXPECT_EQ(library->importer_count, 1u);
    EXPECT_EQ(library->library_count, 0u);
    // One entry per module reference: KERNEL, MMSYSTEM and LIBRARY.
    ASSERT_EQ(program->imported.size(), 3u);
    EXPECT_EQ(program->imported[2], library->base());

    // Unloading the program releases its references: LIBRARY, held by
    // nothing else, goes with it, selectors and instance included; the
    // built-in modules stay.
    const uint32_t library_base = library->base();
    const uint16_t library_code = selector_of(*library, 1);
    const uint16_t library_file = library->selector;
    ASSERT_NE(descriptor(library_code).access, 0);
    unload_module(*process, *program);
    EXPECT_EQ(windows::find_module(*process, "LIBRARY.DLL"), nullptr);
    EXPECT_EQ(windows::find_module(*process, "PROGRAM.EXE"), nullptr);
    EXPECT_NE(windows::find_module(*process, "KERNEL.EXE"), nullptr);
    EXPECT_EQ(process->win16_state->instances.count(library_base >> 12), 0u);
    EXPECT_EQ(descriptor(library_code).access, 0);
    EXPECT_EQ(descriptor(library_file).access, 0);
}

TEST_F(NeLoad, BadFilesFailTheLoad) {
    std::vector<uint8_t> shift = module_bytes("empty");
    put16(shift, 0x72, 16);
    add_file("SHIFT.EXE", shift);
    std::vector<uint8_t> past = module_bytes("bigseg");
    past.resize(past.size() - 1);
    add_file("PAST.EXE", past);
    EXPECT_EQ(load_failure<qel::file_error_t>("SHIFT.EXE"), "Invalid file");
    EXPECT_EQ(load_failure<qel::safe_buffer_error_t>("PAST.EXE"),
              "Out of bounds subsetting size 65536 from offset 144/65679");
    // A relocation whose word would end past the segment's 10h bytes, and a
    // library entry point whose MOV AX would end past its segment's 40h.
    std::vector<uint8_t> relocation = module_bytes("loop");
    put16(relocation, 0xA4, 0x0F);
    add_file("RELOC.EXE", relocation);
    EXPECT_EQ(load_failure<qel::file_error_t>("RELOC.EXE"), "NE relocation at 000Fh outside segment 1");
    std::vector<uint8_t> entry = module_bytes("library");
    put16(entry, 0xAE, 0x3E);
    add_file("ENTRY.DLL", entry);
    EXPECT_EQ(load_failure<qel::file_error_t>("ENTRY.DLL"), "NE entry point 4 outside segment 1");
}

TEST_F(NeLoad, ChainsOfASegmentVisitEachByteOnce) {
    // loop.asm with a chain 00h -> 02h -> end, walked by `count` records of
    // an address type that stores nothing: 2 locations a record, and the
    // segment has 10h bytes.
    auto repeated = [&](const char* name, uint16_t count) {
        std::vector<uint8_t> bytes = module_bytes("loop");
        put16(bytes, 0x92, 0xFFFF);
        bytes.resize(0xA0);
        bytes.push_back(uint8_t(count));
        bytes.push_back(0);
        for (uint16_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), {1, 0, 0, 0, 1, 0, 0, 0});
        add_file(name, bytes);
    };
    repeated("EIGHT.EXE", 8);
    repeated("NINE.EXE", 9);
    EXPECT_NE(load("EIGHT.EXE"), nullptr);
    EXPECT_EQ(load_failure<qel::string_exception_t>("NINE.EXE"),
              "NE relocation error: circular loop detected");
}

TEST_F(NeLoad, OutOfLdtSelectors) {
    // Every LDT entry the loader may hand out is taken.
    for (uint32_t index = windows::first_free_ldt_entry; index < windows::descriptor_ldt_entries; ++index)
        process->descriptor_host[windows::descriptor_ldt + index * 8 + 5] = 0xF3;
    add_file("EMPTY.EXE", module_bytes("empty"));
    add_file("LIBRARY.DLL", module_bytes("library"));
    EXPECT_EQ(load_failure<qel::string_exception_t>("LIBRARY.DLL"), "Out of LDT selectors");
    // Without segments only the image selector is wanted; it fails the same way.
    EXPECT_EQ(load_failure<qel::string_exception_t>("EMPTY.EXE"), "Out of LDT selectors");
}

} // namespace
