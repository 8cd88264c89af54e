// libFuzzer target for 16-bit Windows (NE) files: any bytes either come apart
// into segments inside the file and tables that read only their own bytes,
// or are refused with the loader's exceptions. Then the same bytes are loaded
// whole into a fresh 16-bit process (with a built-in KERNEL to import from):
// the load ends with a module or an exception, without a host fault, a
// sanitizer report or a hang. Seeds in fuzz/corpus/ne/ (the modules of
// tests/guest/win16, assembled with nasm).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "i386/i386.h"
#include "qel/exception.h"
#include "windows/core/address_space.h"
#include "windows/core/loader/ne_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace {

using namespace windows;

// Each parser on its own, so that one table's failure does not hide the next.
template <class F>
void quietly(F&& parse) {
    try {
        parse();
    } catch (const qel::safe_buffer_error_t&) {
    }
}

void parse_alone(const safe_buffer_t& file) {
    ne_layout_t layout;
    try {
        layout = ne_read_layout(file);
    } catch (const qel::file_error_t&) {
        return;
    } catch (const qel::safe_buffer_error_t&) {
        return;
    }
    const ne_header_t& h = layout.header;
    if (layout.segments.size() != size_t(h.segment_count) + 1) std::abort();
    for (size_t i = 1; i < layout.segments.size(); ++i) {
        const ne_segment_t& s = layout.segments[i];
        if (uint64_t(s.file_offset) + s.file_length > file.size()) std::abort();
        if (s.moved) {
            if (s.file_length > s.memory_size) std::abort();
            if (uint64_t(s.image_offset) + s.memory_size > layout.image_size &&
                layout.image_size <= UINT32_MAX)
                std::abort();
        } else if (s.memory_size != s.file_length) {
            std::abort();
        }
    }
    const safe_buffer_t header = ne_view_to_end(file, h.offset);
    quietly([&] { ne_parse_entry_table(header.subset(h.entry_table_offset, h.entry_table_length)); });
    quietly([&] { ne_parse_names(ne_view_to_end(header, h.resident_names_offset)); });
    quietly([&] { ne_parse_names(ne_view_to_end(file, h.nonresident_names_offset)); });
    if (h.resource_table_offset < h.resident_names_offset)
        quietly([&] {
            ne_parse_resources(
                header.subset(h.resource_table_offset, h.resident_names_offset - h.resource_table_offset));
        });
    for (size_t i = 1; i < layout.segments.size(); ++i)
        if (layout.segments[i].flags & ne_segment_relocations)
            quietly([&] { ne_parse_relocations(ne_relocation_data(file, layout.segments[i])); });
}

void load_whole(const safe_buffer_t& file) {
    // One CPU object for the run (building one per input is most of the
    // cost); each input gets a new machine and process on it, and the guest
    // memory they leave is dropped before the next.
    static i386::i386_interface_t cpu_machine;
    static i386::i386_t* cpu = i386::i386_t::create(&cpu_machine, 0, false);
    if (!cpu) return;
    {
        windows_t machine(nullptr);
        auto environment = std::make_unique<windows_process_t>(&machine, cpu, true);
        windows_process_t& process = *environment;
        const uint32_t handle = machine.handles.allocate(std::make_unique<process_t>(
            &machine.handles, 1, 0, live_handle_t<process_t>(), std::move(environment)));
        machine.set_current_process(handle);
        process.build_descriptor_tables();
        process.current_directory = "C:\\";

        // A built-in KERNEL with a few exports by ordinal and by name.
        auto kernel = std::make_unique<module_t>("KERNEL.EXE", guest_block_t(process, 4096));
        for (uint32_t ordinal = 1; ordinal <= 8; ++ordinal)
            kernel->add_export(0x00A70000 | ordinal, nullptr, ordinal);
        kernel->add_export(0x00A70100, "GETVERSION", 3);
        const uint32_t base = kernel->base();
        process.modules.insert_or_assign(base, std::move(kernel));

        try {
            ne_load_file(process, "FUZZ.EXE", file);
        } catch (const qel::string_exception_t&) {
        }
    }
    while (!cpu->linear_allocations.empty()) {
        auto first = cpu->linear_allocations.begin();
        cpu->free_linear_memory(first->first, first->second.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const safe_buffer_t file(data, size);
    parse_alone(file);
    load_whole(file);
    return 0;
}
