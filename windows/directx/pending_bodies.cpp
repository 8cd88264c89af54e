// Creation bodies that belong to DirectX objects this machine does not have
// yet (DirectInput, the DirectPlay lobby, DirectX set-up). Their entry
// points are bound, so a program that reaches one stops with a report that
// names it. Each body leaves this file when its
// object comes.
#include <string>

#include "i386/i386.h"
#include "qel/vpath.h"
#include "windows/core/com_objects.h"
#include "windows/core/cothread.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows {

namespace {

// The report a row without handler gives: the row's name (the running
// call's, when there is one), the caller's module and return address (the
// dword at the guest ESP while the handler runs).
[[noreturn]] void report_pending(windows_process_t& process, const char* name) {
    const thread_t* thread = process.current_thread.get();
    const cothread_t* call = thread && !thread->cothreads.empty() ? thread->cothreads.back() : nullptr;
    if (call && call->row && call->row->name) name = call->row->name;
    const uint32_t caller = process.cpu->read_linear32(process.cpu->regs[4]);
    const module_t* module = find_module_at(process, caller);
    const qel::string_t module_name = module ? qel::string_t(vpath_t(module->name).filename()) : "(unknown)";
    fatal_report(process.machine, "Unimplemented call: %s (called from %s:%Xh)", name, module_name.c_str(),
                 caller);
}

} // namespace

uint32_t windows_process_t::DirectInputCreateA(uint32_t, uint32_t, uint32_t) {
    report_pending(*this, "DirectInputCreateA");
}

uint32_t windows_process_t::DirectPlayLobbyCreateA(uint32_t, uint32_t, uint32_t) {
    report_pending(*this, "DirectPlayLobbyCreateA");
}

uint32_t windows_process_t::DirectXSetup(uint32_t, uint32_t, uint32_t) {
    report_pending(*this, "DirectXSetup");
}

} // namespace windows
