// The interpreter's public surface: one run of guest code, the run wrappers
// the machine calls, and the installation of the handler sets into a CPU
// object.
#pragma once

#include <cstdint>

#include "i386/i386.h"

namespace i386 {

// Runs at most `budget` instructions (none for a budget below 1). Result 0:
// the budget is spent or the run was stopped through keep_running; 1: an
// exception is pending in pending_vector / pending_error_code and EIP is the
// start of the faulting instruction; 2: a service failed on the host side
// (its message is in pending_error; nothing is pending for the guest).
uint32_t i386_execute(i386_t* cpu, int32_t budget);

// The run wrappers: run, deliver every exception that a run leaves pending and
// run again with the same budget, until a run ends with result 0. A host
// failure inside a service, and a non-empty pending_error at the end, are
// thrown as qel::string_exception_t with the message.
void execute_paged(i386_t* cpu, int32_t budget);
void execute_flat(i386_t* cpu, int32_t budget);

// Delivery of an exception that a run left pending (kind 0 of the CPU's
// interrupt delivery, in the object's memory model). A fault while delivering
// is thrown as an i386_exception_t.
void deliver_exception(i386_t* cpu, uint8_t vector, uint32_t error_code);

namespace interp {
// Fills dispatch tables 0-3 from the handler sets of the object's model and
// recomputes the table in force (the work of i386_t::build_dispatch_tables).
void install_dispatch_tables(i386_t* cpu);
// True when the opcode word (first byte low) of the set with that dispatch
// table index (0-3) reaches a handler, false when it still reaches the
// unimplemented handler or raises #UD.
bool is_implemented(unsigned table_index, uint32_t word);
} // namespace interp

} // namespace i386
