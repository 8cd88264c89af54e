// Construction of the CPU object. An object is never without its dispatch
// tables, so it is built here, beside the handler sets that fill them: a
// program that constructs a CPU links the interpreter, while one that uses only
// the core (the disassembler, the x87 formats and kernels, the opcode map,
// descriptor records) does not.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "i386/i386.h"
#include "i386/interp/interp.h"
#include "i386/storage.h"
#include "qel/exception.h"
#include "qel/static_values.h"

namespace i386 {

namespace {

// The machine a CPU object falls back to when it is given none: the interface's
// default bodies.
i386_interface_t& default_interface() {
    static i386_interface_t machine;
    return machine;
}

// Fills a large table with one value: the first block by stores, the rest by
// copying what is already filled, doubling each time (copies are one range
// each, which keeps constructing an object cheap in sanitizer builds).
template <typename T>
void fill_table(T* table, size_t count, const T& value) {
    size_t filled = std::min<size_t>(count, 512);
    std::fill(table, table + filled, value);
    while (filled < count) {
        const size_t chunk = std::min(filled, count - filled);
        std::memcpy(static_cast<void*>(table + filled), table, chunk * sizeof(T));
        filled += chunk;
    }
}

} // namespace

void install_fixed_records(i386_t& cpu); // io_handlers.cpp

namespace {

// The page map in chunks of one host page of entries, and a chunk at the
// starting value.
constexpr uint32_t page_map_chunk = 512;
constexpr uint32_t page_map_chunks = guest_page_count / page_map_chunk;
const std::array<uint64_t, page_map_chunk>& unmapped_chunk() {
    static const std::array<uint64_t, page_map_chunk> chunk = [] {
        std::array<uint64_t, page_map_chunk> c;
        c.fill(page_entry_unmapped);
        return c;
    }();
    return chunk;
}

// The committed map in chunks of one host page of entries, and a chunk at the
// starting value.
constexpr uint32_t committed_chunk = 4096;
constexpr uint32_t committed_chunks = guest_page_count / committed_chunk;
constexpr uint8_t uncommitted_chunk[committed_chunk] = {};

// The construction in progress runs in storage whose large tables hold their
// starting values (construct_in_storage, construct_flat_in_storage): the page
// map and TLB, and the flat tables. The constructor takes it.
thread_local bool storage_tables_at_start = false;
// ...and whose dispatch tables 0-3 hold plain copies of the handler sets of
// the model being built, so the constructor need not copy their 2 MB again.
thread_local bool storage_dispatch_plain = false;

// Objects whose tables 0-3 an opcode trap changed (install_dispatch_tables
// reports every filling), and storage handed back with plain copies of the
// sets of its model (flat or not). An object destroyed while trapped stays
// in the first list, which costs its address's next object no more than a
// copy; only plain copies are ever taken as they are.
std::mutex dispatch_record_lock;
std::unordered_set<const void*> trapped_dispatch;           // under dispatch_record_lock
std::unordered_map<const void*, bool> plain_dispatch_storage; // under dispatch_record_lock

// Before an object in `storage` is destroyed for its storage to be kept.
void keep_dispatch_record(const i386_t* cpu) {
    std::lock_guard hold(dispatch_record_lock);
    if (trapped_dispatch.count(cpu) == 0)
        plain_dispatch_storage[cpu] = cpu->flat != 0;
    else
        plain_dispatch_storage.erase(cpu);
}

// Whether storage holds plain copies of the sets of the model built in it;
// the record goes with the answer.
bool take_dispatch_record(const void* storage, bool flat) {
    std::lock_guard hold(dispatch_record_lock);
    auto it = plain_dispatch_storage.find(storage);
    if (it == plain_dispatch_storage.end()) return false;
    const bool plain = it->second == flat;
    plain_dispatch_storage.erase(it);
    return plain;
}

} // namespace

void note_dispatch_tables(const i386_t* cpu, bool plain) {
    std::lock_guard hold(dispatch_record_lock);
    if (plain)
        trapped_dispatch.erase(cpu);
    else
        trapped_dispatch.insert(cpu);
}

void* release_storage(i386_t* cpu, i386_memory_interface_t** window) {
    if (window) *window = nullptr;
    if (!cpu) return nullptr;
    keep_dispatch_record(cpu);
    if (cpu->flat) {
        recyclable_memory_t* const reservation =
            window ? dynamic_cast<recyclable_memory_t*>(cpu->memory_interface) : nullptr;
        // The header is the one page committed outside the map.
        if (reservation && !reservation->recycle(0, cpu->memory_interface->page_size())) {
            // A reservation that cannot be cleaned goes with the object.
            return release_storage(cpu, nullptr);
        }
        bool recycled = reservation != nullptr;
        // A page's access end is not 0 only while the page is committed, and
        // a process commits a few ranges: the committed map is compared a
        // host page at a time and only the chunks in use are cleared, with
        // their access ends. The pages of a kept reservation are recycled run
        // by run on the way.
        uint32_t run_start = 0, run_length = 0;
        auto recycle_run = [&] {
            if (run_length && recycled)
                recycled = reservation->recycle(flat_header_size + uint64_t(run_start) * guest_page_size,
                                                uint64_t(run_length) * guest_page_size);
            run_length = 0;
        };
        for (uint32_t chunk = 0; chunk < committed_chunks; ++chunk) {
            const size_t first = size_t(chunk) * committed_chunk;
            if (std::memcmp(cpu->flat_committed + first, uncommitted_chunk, committed_chunk) == 0) {
                recycle_run();
                continue;
            }
            if (reservation) {
                for (size_t page = first; page < first + committed_chunk; ++page) {
                    if (!cpu->flat_committed[page]) {
                        recycle_run();
                        continue;
                    }
                    if (!run_length) run_start = uint32_t(page);
                    ++run_length;
                }
            }
            std::memset(cpu->flat_committed + first, 0, committed_chunk);
            std::memset(cpu->flat_access_end + first, 0, committed_chunk * sizeof cpu->flat_access_end[0]);
        }
        recycle_run();
        if (recycled) {
            // Kept: the object no longer owns it.
            *window = cpu->memory_interface;
            cpu->memory_interface = nullptr;
        }
        cpu->~i386_t();
        return cpu;
    }
    // Every TLB entry ever filled is in the fill ring, and every other write
    // stores the unfilled value. The page map is compared a host page at a
    // time: a machine maps a few ranges, so nearly every chunk is skipped.
    cpu->flush_tlb();
    const std::array<uint64_t, page_map_chunk>& unmapped = unmapped_chunk();
    for (uint32_t chunk = 0; chunk < page_map_chunks; ++chunk) {
        uint64_t* entries = cpu->page_map + size_t(chunk) * page_map_chunk;
        if (std::memcmp(entries, unmapped.data(), sizeof unmapped) != 0)
            std::memcpy(entries, unmapped.data(), sizeof unmapped);
    }
    cpu->~i386_t();
    return cpu;
}

namespace {

// Clears everything of the storage but the tables the constructor either
// rebuilds or finds at their starting values, so that the object starts as
// one in fresh pages would.
void clear_outside_tables(void* storage) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t kept_begin = offsetof(i386_t, dispatch_tables);
    constexpr size_t kept_end = offsetof(i386_t, page_map) + sizeof(i386_t::page_map);
#pragma clang diagnostic pop
    static_assert(kept_begin < kept_end && kept_end <= sizeof(i386_t));
    auto* bytes = static_cast<uint8_t*>(storage);
    std::memset(bytes, 0, kept_begin);
    std::memset(bytes + kept_end, 0, sizeof(i386_t) - kept_end);
}

} // namespace

i386_t* construct_in_storage(void* storage, i386_interface_t* machine, uint32_t ram_size) {
    // The page map and TLB are where release_storage left them; the
    // dispatch tables are rebuilt unless they hold plain copies of the sets.
    clear_outside_tables(storage);
    storage_tables_at_start = true;
    storage_dispatch_plain = take_dispatch_record(storage, false);
    try {
        return new (storage) i386_t(machine, ram_size, nullptr);
    } catch (...) {
        // A construction cut short may have left table entries behind.
        storage_tables_at_start = storage_dispatch_plain = false;
        ::operator delete(storage);
        throw;
    }
}

i386_t* construct_flat_in_storage(void* storage, i386_interface_t* machine, i386_memory_interface_t* window) {
    // The flat tables are where release_storage left them; the page map and
    // TLB are not used by a flat object.
    clear_outside_tables(storage);
    storage_tables_at_start = true;
    storage_dispatch_plain = take_dispatch_record(storage, true);
    try {
        return new (storage) i386_t(machine, 0, window);
    } catch (...) {
        // A construction cut short may have left table entries behind.
        storage_tables_at_start = storage_dispatch_plain = false;
        ::operator delete(storage);
        throw;
    }
}

i386_t::i386_t(i386_interface_t* machine, uint32_t ram_size_, i386_memory_interface_t* memory_interface_) {
    // Set only by construct_in_storage, for this one construction.
    const bool tables_at_start = std::exchange(storage_tables_at_start, false);
    const bool dispatch_plain = std::exchange(storage_dispatch_plain, false) && tables_at_start;
    reset_registers();

    code_mask = stack_mask = 0xFFFF;
    cpl = interrupt_shadow = interrupt_request = 0;
    keep_running = 0;
    tlb_fill_count = 0;
    instruction_count = 0;
    in_execute = 0;
    hook_type = 0;
    last_interrupt = {};
    dispatch_table = base_dispatch_table = nullptr;
    trap_count = 0;
    trap_mask = trap_value = 0;
    saved_host_stack = nullptr;
    pending_vector = pending_error_code = 0;
    budget = 0;
    std::fill(std::begin(fp_scratch), std::end(fp_scratch), uint8_t(0));
    scratch = 0;
    hook_buffer = nullptr;
    hook_buffer_limit = 0;
    flat = memory_interface_ != nullptr;

    interface = machine ? machine : &default_interface();
    log_cpu = interface->log_type("cpu");
    log_cpupage = interface->log_type("cpupage");
    ram = nullptr;
    ram_size = ram_size_;
    memory_interface = memory_interface_;
    flat_window = nullptr;

    trace_remaining = 0;
    history_next = 0;

    init_tables();
    // Storage handed on may hold the very tables this object needs: no trap
    // is set at construction.
    if (dispatch_plain) {
        note_dispatch_tables(this, true);
        update_dispatch();
    } else {
        build_dispatch_tables();
    }

    for (auto& record : io_handlers)
        record.owner = this;
    install_fixed_records(*this);
    std::fill(std::begin(port_map), std::end(port_map), uint8_t(record_unmapped_port));
    std::fill(std::begin(tlb_fill_ring), std::end(tlb_fill_ring), 0u);
    if (!tables_at_start) {
        std::memset(flat_committed, 0, sizeof flat_committed);
        std::memset(flat_access_end, 0, sizeof flat_access_end);
    }

    if (flat) {
        // Only the header of the reservation is committed now; it tells where
        // the window lies. Guest memory is committed as the guest allocates it.
        const uint32_t granule = memory_interface->page_size();
        uint8_t* header = granule && granule <= flat_header_size && (granule & (granule - 1)) == 0
                              ? memory_interface->commit(0, granule, false)
                              : nullptr;
        if (!header) {
            delete memory_interface;
            memory_interface = nullptr;
            throw qel::string_exception_t("Failed to map memory for the i386 object");
        }
        flat_window = header + flat_header_size;
    } else {
        if (!tables_at_start) {
            fill_table(page_map, guest_page_count, page_entry_unmapped);
            // CR0.PG is clear after reset: every linear page starts untranslated.
            fill_table(tlb, guest_page_count, page_entry_unfilled);
        }
        drop_stack_window();
        ram = allocate_linear_memory(0, ram_size);
        ram_capacity = linear_allocations.empty() ? 0 : linear_allocations.begin()->second.size();
        if (ram_size <= 0x100000) {
            // A machine with at most 1 MB wraps the 64 KB above 1 MB onto the
            // start of its RAM, as the 8086's 20-bit address bus did.
            const uint32_t pages = std::min(ram_size, 0x10000u) / guest_page_size;
            for (uint32_t i = 0; i < pages; ++i) {
                page_map[0x100 + i] = uint64_t(uintptr_t(ram)) + uint64_t(guest_page_size) * i;
                tlb[0x100 + i] = page_entry_unfilled;
            }
            update_data_window();
        }
    }

    update_dispatch();

    if (flat) {
        std::lock_guard lock(flat_registry_mutex);
        flat_registry.push_back({flat_window, this});
        publish_flat_window(true);
    }
}

i386_t* i386_t::create(i386_interface_t* machine, uint32_t ram_size, bool want_flat) {
    i386_memory_interface_t* window = nullptr;
    if (want_flat) {
        window = (machine ? machine : &default_interface())->create_memory_interface(flat_reservation_size);
        if (!window) std::fputs("Error allocating RAM for flat mode; falling back to paged mode\n", stderr);
    }
    // The object owns the window once constructed; when the object itself
    // cannot be allocated, the window goes with the failure.
    i386_t* cpu = new (std::nothrow) i386_t(machine, ram_size, window);
    if (!cpu) delete window;
    return cpu;
}

void i386_t::build_dispatch_tables() {
    interp::install_dispatch_tables(this);
}

} // namespace i386
