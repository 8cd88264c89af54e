// Filling the handler table of a set: each family registers the opcode words
// it serves, and the invalid words it knows of, through one builder. A word
// registered twice is a programming error and stops the process at once with
// the word and the set named, so two families can never silently fight over a
// slot. Words nobody registered end as `unimplemented_opcode`.
#pragma once

#include <array>
#include <utility>

#include "i386/interp/frame.h"

namespace i386::interp {

class table_builder_t {
public:
    explicit table_builder_t(const char* set_name) : set_name_(set_name) {}

    // Registers one opcode word (first byte low). Aborts on a second
    // registration of the same word.
    void add(uint32_t word, handler_fn handler);
    // The word raises #UD.
    void add_invalid(uint32_t word) { add(word, &raise_invalid_opcode); }
    // All 256 words that begin with `first` (opcodes whose second byte is not
    // a ModRM byte, or that serve every ModRM value with one handler).
    void add_all(uint8_t first, handler_fn handler) {
        for (uint32_t second = 0; second < 256; ++second)
            add(first | (second << 8), handler);
    }
    // One handler per second byte (mostly a ModRM value):
    // make.template operator()<Second>() yields the handler of that word, or
    // nullptr for a form that raises #UD.
    template <class Make>
    void add_modrm(uint8_t first, Make make) {
        add_modrm_impl(first, make, std::make_index_sequence<256>{});
    }

    bool is_registered(uint32_t word) const { return slots_[word] != nullptr; }
    handler_fn at(uint32_t word) const { return slots_[word]; }
    const char* set_name() const { return set_name_; }

    // Every word still free becomes `unimplemented_opcode`.
    void fill_unimplemented();

private:
    template <class Make, size_t... M>
    void add_modrm_impl(uint8_t first, Make& make, std::index_sequence<M...>) {
        (add_form(first | (uint32_t(M) << 8), make.template operator()<M>()), ...);
    }
    void add_form(uint32_t word, handler_fn handler) { add(word, handler ? handler : &raise_invalid_opcode); }

    const char* set_name_;
    std::array<handler_fn, 65536> slots_{};
};

// The complete handler table of set `set_id` (0-3 the segmented sets, 4-5 the
// flat sets), built once per process; every slot holds a handler,
// raise_invalid_opcode or unimplemented_opcode. Null for a number past the
// last set.
const handler_fn* handler_set_table(unsigned set_id);

// Fills the CPU object's dispatch tables 0-3 from the sets of its model (with
// the opcode trap where trap_mask is set) and recomputes the table in force.
void install_dispatch_tables(i386_t* cpu);

} // namespace i386::interp
