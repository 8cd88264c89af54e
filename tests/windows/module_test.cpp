// Modules: the export maps, the data directory views and the resource data
// reads, on images held in plain host memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "windows/core/module.h"

namespace {

using windows::guest_block_t;
using windows::module_t;

// Every image in these tests is placed at this address, so expected addresses such as base +
// 0x2800 are this value plus an offset into the image.
constexpr uint32_t base = 0x400000;

// A host-memory image of `size` zero bytes placed at `base`.
guest_block_t image_block(uint32_t size) {
    guest_block_t block;
    block.resize(size);
    // The block's address is what base() later reports, so the tests can compare against base.
    block.address = base;
    return block;
}

std::unique_ptr<module_t> loaded_module(uint32_t size) {
    // After the block come the entry, stack size, heap size and version, in the order the
    // construction test checks them. Most tests here rely only on the image size.
    return std::make_unique<module_t>("C:\\GAME\\GAME.EXE", image_block(size), base + 0x1000, 0x100000, 0x10000,
                                      0x40000, 0);
}

void store32(module_t& module, uint32_t offset, uint32_t value) {
    // Writes in host byte order at an offset from the image start, not from a directory. Callers
    // keep offset + 4 inside the size they gave loaded_module.
    std::memcpy(module.image.host + offset, &value, 4);
}

// Returns the caught message so EXPECT_EQ can compare it. A call that throws nothing yields "(no
// exception)", which then fails the comparison.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const qel::string_exception_t& error) {
        return error.what();
    }
    return "(no exception)";
}

TEST(Module, ConstructionOfBuiltInAndLoadedModules) {
    guest_block_t empty;
    // The two-argument constructor makes a built-in module: no entry, no version and whatever
    // image the block carries, here none.
    module_t built_in("C:\\WINDOWS\\SYSTEM\\kernel32.dll", std::move(empty));
    EXPECT_EQ(built_in.built_in, 1);
    EXPECT_EQ(built_in.library_count, 0u);
    EXPECT_EQ(built_in.importer_count, 0u);
    EXPECT_EQ(built_in.entry, 0u);
    EXPECT_EQ(built_in.version, 0u);
    EXPECT_EQ(built_in.image.size, 0u);

    guest_block_t block = image_block(0x2000);
    auto module = std::make_unique<module_t>("C:\\GAME\\GAME.EXE", std::move(block), 0x401000, 0x200000, 0x100000,
                                             0x40000, 0);
    // After the move the caller's block no longer points at host bytes, so the module alone owns
    // them.
    EXPECT_EQ(block.host, nullptr) << "the block is taken over";
    EXPECT_EQ(module->built_in, 0);
    EXPECT_EQ(module->no_thread_notifications, 0);
    EXPECT_EQ(module->selector, 0);
    // No references until LoadLibrary or an importer gives one.
    EXPECT_EQ(module->library_count, 0u);
    EXPECT_EQ(module->importer_count, 0u);
    // The entry is kept as the absolute address passed in, base + 0x1000 here.
    EXPECT_EQ(module->entry, 0x401000u);
    EXPECT_EQ(module->stack_size, 0x200000u);
    EXPECT_EQ(module->heap_size, 0x100000u);
    EXPECT_EQ(module->version, 0x40000u);
    EXPECT_EQ(module->base(), base);
    EXPECT_EQ(module->image_size(), 0x2000u);
}

TEST(Module, ExportLookupIsExactAndCaseSensitive) {
    auto module = loaded_module(0x1000);
    // The arguments are address, name and ordinal. A lookup that misses returns 0, so 0 cannot
    // stand for a real export.
    module->add_export(0x401234, "GetVersion", 1);
    EXPECT_EQ(module->find_export("GetVersion"), 0x401234u);
    EXPECT_EQ(module->find_export("getversion"), 0u);
    EXPECT_EQ(module->find_export("GETVERSION"), 0u);
    EXPECT_EQ(module->find_export("GetVersio"), 0u);
    EXPECT_EQ(module->find_export("GetVersionA"), 0u);
    // The empty name matches nothing rather than the first export.
    EXPECT_EQ(module->find_export(""), 0u);
}

TEST(Module, OrdinalZeroAndNullNamesAndRepeatedNames) {
    auto module = loaded_module(0x1000);
    module->add_export(0x401000, "ByNameOnly", 0);
    // A null name with a nonzero ordinal is recorded under its ordinal only.
    module->add_export(0x402000, nullptr, 7);
    module->add_export(0x403000, "Both", 9);
    // Only the low 16 bits of an ordinal count.
    module->add_export(0x404000, nullptr, 0x10005);
    module->add_export(0x405000, "Twice", 0);
    module->add_export(0x406000, "Twice", 0);

    EXPECT_EQ(module->find_export("ByNameOnly"), 0x401000u);
    // Ordinal 0 marks an export that is recorded by name only.
    EXPECT_EQ(module->exports_by_ordinal.count(0), 0u) << "ordinal 0 records nothing by ordinal";
    EXPECT_EQ(module->find_ordinal(7), 0x402000u);
    // The three names are ByNameOnly, Both and Twice. Twice is added twice but holds one map
    // entry.
    EXPECT_EQ(module->exports_by_name.size(), 3u) << "a null name records nothing by name";
    EXPECT_EQ(module->find_export("Both"), 0x403000u);
    EXPECT_EQ(module->find_ordinal(9), 0x403000u);
    // 0x10005 was added, and only its low 16 bits, 5, became the key.
    EXPECT_EQ(module->find_ordinal(5), 0x404000u);
    EXPECT_EQ(module->find_export("Twice"), 0x406000u) << "the later export of a name wins";
}

// A built-in module's exports are shared by every process; one recorded in
// the module itself is found first, and anything neither holds is 0.
TEST(Module, OwnExportsComeBeforeSharedOnes) {
    // Both modules hold the same pair of maps through this pointer, so a change to the maps is
    // seen by every holder.
    auto shared = std::make_shared<module_t::shared_exports_t>();
    shared->by_name.emplace("Shared", 0x7F001000);
    shared->by_name.emplace("Both", 0x7F002000);
    shared->by_ordinal.emplace(uint16_t(4), 0x7F001000);
    shared->by_ordinal.emplace(uint16_t(5), 0x7F002000);
    module_t first("kernel32.dll", guest_block_t{});
    module_t second("kernel32.dll", guest_block_t{});
    first.shared_exports = shared;
    second.shared_exports = shared;
    // add_export writes the module's own maps; the shared ones stay untouched, as the second
    // module's lookups show.
    first.add_export(0x401000, "Both", 5);
    first.add_export(0x402000, "Own", 6);

    EXPECT_EQ(first.find_export("Shared"), 0x7F001000u);
    EXPECT_EQ(first.find_export("Both"), 0x401000u);
    EXPECT_EQ(first.find_export("Own"), 0x402000u);
    EXPECT_EQ(first.find_export("Neither"), 0u);
    EXPECT_EQ(first.find_ordinal(4), 0x7F001000u);
    EXPECT_EQ(first.find_ordinal(5), 0x401000u);
    EXPECT_EQ(first.find_ordinal(7), 0u);
    // The other module sharing the maps sees none of the first's own.
    EXPECT_EQ(second.find_export("Both"), 0x7F002000u);
    EXPECT_EQ(second.find_export("Own"), 0u);
    EXPECT_EQ(second.find_ordinal(5), 0x7F002000u);
    EXPECT_EQ(second.find_ordinal(6), 0u);
}

TEST(Module, SetDirectoryGrowsTheListWithEmptyEntries) {
    auto module = loaded_module(0x1000);
    // Setting index 5 makes the list six entries long, and entries 0 to 4 are left with offset 0
    // and size 0.
    module->set_directory(5, 0x100, 0x20);
    ASSERT_EQ(module->directories.size(), 6u);
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(module->directories[i].offset, 0u);
        EXPECT_EQ(module->directories[i].size, 0u);
    }
    EXPECT_EQ(module->directories[5].offset, 0x100u);
    // A lower index changes that entry in place and never shrinks the list.
    module->set_directory(1, 0x200, 0x10);
    EXPECT_EQ(module->directories.size(), 6u);
    EXPECT_EQ(module->directories[1].size, 0x10u);
}

TEST(Module, DirectoryViewsAreCutAtTheImageEnd) {
    auto module = loaded_module(0x3000);
    struct case_t {
        uint32_t offset, size;
        uint64_t expected_length; // 0: empty view
    } cases[] = {
        {0x1000, 0x200, 0x200},       // inside
        {0x2F00, 0x400, 0x100},       // runs past the end: up to the end
        {0x2FFF, 1, 1},               // the last byte
        {0x3000, 0x10, 0},            // starts at the end
        {0x5000, 0x10, 0},            // starts outside
        {0x1000, 0, 0},               // size 0
        // Offset + size wraps in 32 bits: still only up to the image's end.
        {0x100, 0xFFFFFF80, 0x2F00},
        {0x2000, 0xFFFFFFFF, 0x1000},
    };
    // Each case overwrites directory 2. In the wrapping case 0x100 + 0xFFFFFF80 gives 0x80 in 32
    // bits, yet the view runs from 0x100 to the image end at 0x3000, which is 0x2F00 bytes.
    for (const case_t& c : cases) {
        module->set_directory(2, c.offset, c.size);
        const safe_buffer_t view = module->directory(2);
        EXPECT_EQ(view.size(), c.expected_length) << std::hex << c.offset << " " << c.size;
        // The pointer is checked only for non-empty views, which must start at image.host +
        // offset.
        if (c.expected_length)
            EXPECT_EQ(view.data, module->image.host + c.offset);
    }
    // Only directories 0 to 2 exist at this point, so index 9 gives an empty view instead of
    // throwing.
    EXPECT_EQ(module->directory(9).size(), 0u) << "beyond the list";

    guest_block_t empty;
    module_t built_in("kernel32.dll", std::move(empty));
    // The built-in image has size 0, so any offset and size cut down to nothing.
    built_in.set_directory(2, 0, 0x100);
    EXPECT_EQ(built_in.directory(2).size(), 0u) << "no image bytes";
}

TEST(Module, ResourceAddressReadsTheDataEntry) {
    auto module = loaded_module(0x3000);
    module->set_directory(2, 0x2000, 0x100);
    // The entry lies at directory offset + 0x40. Its first word is an offset from the image start,
    // so the address becomes base + 0x2800 rather than an address inside the directory.
    store32(*module, 0x2000 + 0x40, 0x2800); // offset to data
    store32(*module, 0x2000 + 0x44, 0x123);  // size
    const module_t::resource_data_t data = module->resource_address(0x40);
    EXPECT_EQ(data.address, base + 0x2800);
    EXPECT_EQ(data.size, 0x123u);

    // The entry in the directory's last eight bytes still fits.
    store32(*module, 0x2000 + 0xF8, 0x10);
    // 0xF8 + 8 = 0x100, exactly the directory's size, so the read succeeds.
    EXPECT_EQ(module->resource_address(0xF8).address, base + 0x10);
}

TEST(Module, ResourceAddressOutsideTheDirectoryRaisesTheBoundsError) {
    auto module = loaded_module(0x3000);
    module->set_directory(2, 0x2000, 0x100);
    // An entry in the last four bytes: the message names the entry's second
    // word, at entry + 4.
    EXPECT_EQ(message_of([&] { module->resource_address(0xFC); }), "Out of bounds reading size 4 from offset 256/256");
    // 0x200 + 4 = 0x204 = 516.
    EXPECT_EQ(message_of([&] { module->resource_address(0x200); }), "Out of bounds reading size 4 from offset 516/256");
    // 0xFFFFFFFC + 4 wraps to 0 in 32 bits, yet the read is still refused.
    EXPECT_THROW(module->resource_address(0xFFFFFFFC), qel::safe_buffer_error_t);

    // A directory cut by the image's end is as long as what is left.
    module->set_directory(2, 0x2F00, 0x1000);
    // 0x2F00 + 0x1000 is cut at the image end 0x3000, leaving 0x100 bytes, so the message matches
    // the uncut 0x100-byte case.
    EXPECT_EQ(message_of([&] { module->resource_address(0xFC); }), "Out of bounds reading size 4 from offset 256/256");

    // No resource directory at all.
    auto bare = loaded_module(0x1000);
    bare->set_directory(1, 0x100, 0x10);
    // Only index 1 was set, so directory 2 does not exist and has length 0. Entry 0's size word
    // sits at 0 + 4.
    EXPECT_EQ(message_of([&] { bare->resource_address(0); }), "Out of bounds reading size 4 from offset 4/0");
    bare->set_directory(2, 0x100, 0);
    // A size of 0 also gives length 0. Here the size word sits at 8 + 4 = 12.
    EXPECT_EQ(message_of([&] { bare->resource_address(8); }), "Out of bounds reading size 4 from offset 12/0");
}

TEST(Module, ResourceBytesAreCutAtTheImageEnd) {
    auto module = loaded_module(0x3000);
    module->set_directory(2, 0x2000, 0x100);
    struct case_t {
        uint32_t data_offset, size;
        uint64_t expected_length;
    } cases[] = {
        {0x2800, 0x123, 0x123},
        {0x2F00, 0x200, 0x100},      // past the end
        {0x2800, 0, 0x800},          // size 0: up to the image's end
        {0x3000, 0x10, 0},           // outside
        {0x2000, 0xFFFFF000, 0x1000}, // offset + size wraps in 32 bits
    };
    for (const case_t& c : cases) {
        // Both words of entry 0x40 are rewritten for each case. For size 0 the bytes run from
        // 0x2800 to 0x3000, which is 0x800. In the wrapping case 0x2000 + 0xFFFFF000 gives 0x1000,
        // and the result is still 0x3000 - 0x2000.
        store32(*module, 0x2000 + 0x40, c.data_offset);
        store32(*module, 0x2000 + 0x44, c.size);
        const safe_buffer_t bytes = module->resource_bytes(0x40);
        EXPECT_EQ(bytes.size(), c.expected_length) << std::hex << c.data_offset << " " << c.size;
        if (c.expected_length)
            EXPECT_EQ(bytes.data, module->image.host + c.data_offset);
    }
    // Entry 0xFC's size word at 0x100 lies outside the 0x100-byte directory.
    EXPECT_THROW(module->resource_bytes(0xFC), qel::safe_buffer_error_t);
}

TEST(Module, ResourceIndexKeepsEveryLanguageInInsertionOrder) {
    auto module = loaded_module(0x1000);
    // resource_entry_t holds the entry offset and the language. Equal keys are kept side by side
    // in the order they were added, so 0x409 comes before 0x407.
    module->resources.emplace(u"\\#6\\#1", module_t::resource_entry_t{0x100, 0x409});
    module->resources.emplace(u"\\#3\\#1", module_t::resource_entry_t{0x200, 0x409});
    module->resources.emplace(u"\\#6\\#1", module_t::resource_entry_t{0x110, 0x407});
    auto [first, last] = module->resources.equal_range(u"\\#6\\#1");
    ASSERT_EQ(std::distance(first, last), 2);
    EXPECT_EQ(first->second.language, 0x409u);
    EXPECT_EQ(std::next(first)->second.language, 0x407u);
}

} // namespace
