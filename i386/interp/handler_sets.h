// The one list of the families that make up a handler set. Each set's
// instantiation unit (sets/*.cpp) runs it for its set; handler_sets.cpp builds
// the tables from it once per process.
//
// A new family adds its header here and one register call below; when the
// sets grow, a family's instantiation can move to a unit of its own
// (explicit instantiation of its register function per set) to spread the
// compile over more translation units.
#pragma once

#include "i386/interp/alu_families.h"
#include "i386/interp/control.h"
#include "i386/interp/datamove.h"
#include "i386/interp/flat_prefixes.h"
#include "i386/interp/mov.h"
#include "i386/interp/prefixes.h"
#include "i386/interp/system_handlers.h"

namespace i386::interp {

template <class S>
void register_handler_set(table_builder_t& b) {
    register_prefixes<S>(b);
    register_flat_prefixes<S>(b);
    register_system<S>(b);
    register_data_movement_invalid<S>(b);
    register_mov<S>(b);
    register_datamove_modrm<S>(b);
    register_datamove_plain<S>(b);
    register_add_or_adc<S>(b);
    register_sbb_and_sub<S>(b);
    register_xor_cmp_test<S>(b);
    register_group3<S>(b);
    register_incdec<S>(b);
    register_imul<S>(b);
    register_control_near<S>(b);
    register_control_far<S>(b);
}

// Defined in the per-set instantiation units.
void register_seg_o32_a32(table_builder_t& b);
void register_seg_o16_a32(table_builder_t& b);
void register_seg_o32_a16(table_builder_t& b);
void register_seg_o16_a16(table_builder_t& b);
void register_flat_o32(table_builder_t& b);
void register_flat_o16(table_builder_t& b);

} // namespace i386::interp
