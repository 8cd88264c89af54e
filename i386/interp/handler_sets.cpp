// Building the handler tables of the sets, once per process, and installing
// them as the dispatch tables of a CPU object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "i386/interp/family_list.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/hooks.h"
#include "i386/interp/interp.h"

namespace i386 {
// Whether an object's tables 0-3 are plain copies of its handler sets
// (construction.cpp keeps the record for storage handed on).
void note_dispatch_tables(const i386_t* cpu, bool plain);
} // namespace i386

namespace i386::interp {

const std::array<uint8_t, 0x10000> reg_field_byte_offsets = [] {
    std::array<uint8_t, 0x10000> t{};
    for (uint32_t word = 0; word < 0x10000; ++word) {
        const unsigned reg = (word >> 11) & 7;
        t[word] = static_cast<uint8_t>((reg & 3) * 4 + (reg >> 2));
    }
    return t;
}();

void table_builder_t::add(uint32_t word, handler_fn handler) {
    if (word > 0xFFFF || !handler || slots_[word]) {
        // Two families claiming one word (or a malformed registration) is a
        // fault of the program itself, found the first time a CPU is built.
        std::fprintf(stderr, "Handler set %s: opcode word %04Xh registered twice\n", set_name_,
                     word & 0xFFFF);
        std::abort();
    }
    slots_[word] = handler;
}

void table_builder_t::fill_unimplemented() {
    for (auto& slot : slots_)
        if (!slot) slot = &unimplemented_opcode;
}

namespace {

struct set_tables_t {
    std::unique_ptr<handler_fn[]> tables[handler_set_count];
};

template <class S>
std::unique_ptr<handler_fn[]> build_set(const char* name) {
    auto builder = std::make_unique<table_builder_t>(name);
    register_families<S>(*builder);
    builder->fill_unimplemented();
    auto table = std::make_unique<handler_fn[]>(65536);
    for (uint32_t word = 0; word < 65536; ++word)
        table[word] = builder->at(word);
    return table;
}

const set_tables_t& set_tables() {
    static const set_tables_t tables = [] {
        set_tables_t t;
        t.tables[0] = build_set<seg_o32_a32>("seg_o32_a32");
        t.tables[1] = build_set<seg_o16_a32>("seg_o16_a32");
        t.tables[2] = build_set<seg_o32_a16>("seg_o32_a16");
        t.tables[3] = build_set<seg_o16_a16>("seg_o16_a16");
        t.tables[4] = build_set<flat_o32>("flat_o32");
        t.tables[5] = build_set<flat_o16>("flat_o16");
        return t;
    }();
    return tables;
}

} // namespace

const handler_fn* handler_set_table(unsigned set_id) {
    return set_id < handler_set_count ? set_tables().tables[set_id].get() : nullptr;
}

void install_dispatch_tables(i386_t* cpu) {
    for (unsigned t = 0; t < 4; ++t) {
        // Flat objects use the flat sets for tables 0 and 2 (op32) and 1 and 3
        // (op16); the address size does not pick a set there.
        const unsigned set_id = cpu->flat ? 4 + (t & 1) : t;
        const handler_fn* set = handler_set_table(set_id);
        dispatch_entry_t* table = cpu->dispatch_tables[t];
        // Without a trap the table is the set itself: one copy, which keeps
        // building an object cheap where every loop pass is instrumented.
        static_assert(sizeof(dispatch_entry_t) == sizeof(handler_fn));
        if (set && !cpu->trap_mask) {
            std::memcpy(static_cast<void*>(table), set, 65536 * sizeof(handler_fn));
            continue;
        }
        const uint16_t trap_mask = cpu->trap_mask, trap_value = cpu->trap_value;
        for (uint32_t word = 0; word < 65536; ++word) {
            handler_fn handler = set ? set[word] : &unimplemented_opcode;
            if (trap_mask && (word & trap_mask) == trap_value) handler = opcode_trap_entry(set_id);
            table[word] = as_entry(handler);
        }
    }
    note_dispatch_tables(cpu, !cpu->trap_mask);
    cpu->update_dispatch();
}

bool is_implemented(unsigned table_index, uint32_t word) {
    const handler_fn* set = handler_set_table(table_index);
    if (!set || table_index > 3 || word > 0xFFFF) return false;
    return set[word] != &unimplemented_opcode && set[word] != &raise_invalid_opcode;
}

} // namespace i386::interp
