// What the data-movement families share: the segment-register load of a
// handler set's model.
#pragma once

#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace datamove {

// The segment-register load of the set's model; false with the exception
// pending (the record is then unchanged).
template <class S>
inline bool load_segment(cpu_state_t* cpu, unsigned index, uint32_t value) {
    if constexpr (S::flat)
        return i386_load_segment_flat(cpu, index, value) == 0;
    else
        return i386_load_segment_paged(cpu, index, value) == 0;
}

} // namespace datamove

} // namespace i386::interp
