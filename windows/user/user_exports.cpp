// The USER32 export adapters and their registration list.
//
// The shared adapter (core/export_adapter.h) makes every handler: the
// implementation's parameter list gives the number of dwords to read, so the
// list cannot disagree with the code it calls (a static_assert checks each
// line's count against it).
#include "windows/user/user_exports.h"

#include "i386/i386.h"
#include "qel/vpath.h"
#include "windows/core/dispatcher.h"
#include "windows/core/export_adapter.h"
#include "windows/core/guest_calls.h"
#include "windows/core/module.h"
#include "windows/core/process.h"

namespace windows {

uint32_t windows_process_t::user_export_pending(const api_export_t& row) {
    // The caller's module and address say where a program needs it.
    const uint32_t caller = is_16bit ? 0 : cpu->read_linear32(cpu->regs[4]);
    const module_t* module = is_16bit ? nullptr : find_module_at(*this, caller);
    const qel::string_t module_name = module ? qel::string_t(vpath_t(module->name).filename()) : "(unknown)";
    fatal_report(machine, "Unimplemented call: %s (called from %s:%Xh)", row.name, module_name.c_str(),
                 caller);
}

namespace {

#define USER_EXPORT(handler, count, implementation)                                                          \
    static_assert(implementation_traits<decltype(&windows_process_t::implementation)>::arguments == count,   \
                  #handler ": the list's argument count differs from the implementation's");
#define USER_PENDING(handler, count)
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING

constexpr user_export_t user_export_list[] = {
#define USER_EXPORT(handler, count, implementation) {#handler, count, true},
#define USER_PENDING(handler, count) {#handler, count, false},
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING
};

constexpr handler_binding_t user_bindings[] = {
#define USER_EXPORT(handler, count, implementation)                                                          \
    {#handler, &windows_process_t::export_adapter<&windows_process_t::implementation>},
#define USER_PENDING(handler, count) {#handler, &windows_process_t::user_export_pending},
#include "windows/user/user_exports.inc"
#undef USER_EXPORT
#undef USER_PENDING
};

} // namespace

std::span<const user_export_t> user_exports() {
    return user_export_list;
}

std::span<const handler_binding_t> user_export_handlers() {
    return user_bindings;
}

} // namespace windows
