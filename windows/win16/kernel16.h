// KERNEL.EXE for 16-bit programs: the task services, the global and local
// memory of 16-bit handles, libraries, resources, profiles and strings. Free
// functions taking the process first, then the row's words in Pascal order;
// the export rows name them as "::NAME", and the other 16-bit modules call the
// memory and library bodies the same way. They live outside the process class
// so that a change to one of them rebuilds KERNEL.EXE and its few callers
// rather than everything that includes core/process.h.
#pragma once

#include <cstdint>

#include "qel/string.h"

namespace windows {

class windows_process_t;
struct far16_t;

// The bodies behind KERNEL.EXE's memory rows, on 16-bit handles and sizes.
// A handle, or 0 when no selector run or no memory is to be had.
uint32_t global_alloc16(windows_process_t& process, uint32_t size);
// The block's selector, or 0 (unknown handle, locked without
// GMEM_MOVEABLE, no memory or selectors for the new size).
uint32_t global_realloc16(windows_process_t& process, uint16_t handle, uint32_t size, uint16_t flags);
// 0 when a block was freed, else the handle.
uint32_t global_free16(windows_process_t& process, uint16_t handle);
// The far pointer selector:0000 of the block, or 0.
uint32_t global_lock16(windows_process_t& process, uint16_t handle);
uint32_t global_unlock16(windows_process_t& process, uint16_t handle);
// LOCALINIT's heap for a segment over [start, end) (Win16 arguments).
uint32_t local_init16(windows_process_t& process, uint16_t segment, uint16_t start, uint16_t end);
uint32_t local_alloc16(windows_process_t& process, uint16_t flags, uint16_t bytes);
uint32_t local_free16(windows_process_t& process, uint16_t handle);
// LOADLIBRARY's body (win16/library16.cpp): the instance handle of the
// module, or an error code below 32.
uint32_t load_library16(windows_process_t& process, const qel::string_t& name);
// FREELIBRARY's body: drops one LOADLIBRARY reference, if the handle has one.
void free_library16(windows_process_t& process, uint16_t handle);

uint32_t INTERNALTHREADATTACH(windows_process_t& process);
uint32_t INTERNALINTSTUB(windows_process_t& process);
uint32_t GETVERSION(windows_process_t& process);
uint32_t LOCALINIT(windows_process_t& process, uint16_t segment, uint16_t start, uint16_t end);
uint32_t LOCALALLOC(windows_process_t& process, uint16_t flags, uint16_t bytes);
uint32_t LOCALFREE(windows_process_t& process, uint16_t handle);
uint32_t LOADLIBRARY(windows_process_t& process, far16_t name);
uint32_t FREELIBRARY(windows_process_t& process, uint16_t handle);
uint32_t GETPROCADDRESS(windows_process_t& process, uint16_t handle, far16_t name);
uint32_t GLOBALALLOC(windows_process_t& process, uint16_t, uint32_t size);
uint32_t GLOBALREALLOC(windows_process_t& process, uint16_t handle, uint32_t size, uint16_t flags);
uint32_t GLOBALFREE(windows_process_t& process, uint16_t handle);
uint32_t GLOBALLOCK(windows_process_t& process, uint16_t handle);
uint32_t GLOBALUNLOCK(windows_process_t& process, uint16_t handle);
uint32_t GLOBALSIZE(windows_process_t& process, uint16_t handle);
uint32_t GLOBALHANDLE(windows_process_t& process, uint16_t memory);
uint32_t LOCKSEGMENT(windows_process_t& process, uint16_t segment);
uint32_t UNLOCKSEGMENT(windows_process_t& process, uint16_t);
uint32_t GETCURRENTTASK(windows_process_t& process);
uint32_t GETMODULEHANDLE(windows_process_t& process, uint16_t selector, uint16_t offset);
uint32_t GETMODULEFILENAME(windows_process_t& process, uint16_t module, far16_t buffer, uint16_t size);
uint32_t CATCH(windows_process_t& process, uint16_t selector, uint16_t offset);
uint32_t FINDRESOURCE(windows_process_t& process, uint16_t instance, far16_t name, far16_t type);
uint32_t LOADRESOURCE(windows_process_t& process, uint16_t instance, uint16_t information);
uint32_t LOCKRESOURCE(windows_process_t& process, uint16_t handle);
uint32_t FREERESOURCE(windows_process_t& process, uint16_t);
uint32_t OPENFILE(windows_process_t& process, far16_t name, far16_t reopen, uint16_t style);
uint32_t LSTRCPY(windows_process_t& process, far16_t to, far16_t source);
uint32_t LSTRCAT(windows_process_t& process, far16_t to, far16_t from);
uint32_t LSTRLEN(windows_process_t& process, far16_t text);
uint32_t INITTASK(windows_process_t& process);
uint32_t DOS3CALL(windows_process_t& process);
uint32_t GETPRIVATEPROFILEINT(windows_process_t& process, far16_t section, far16_t key, uint16_t fallback,
                              far16_t file);
uint32_t GETPRIVATEPROFILESTRING(windows_process_t& process, far16_t section, far16_t key, far16_t fallback,
                                 far16_t buffer, uint16_t size, far16_t file);
uint32_t WRITEPRIVATEPROFILESTRING(windows_process_t& process, far16_t section, far16_t key, far16_t text,
                                   far16_t file);
uint32_t GETDOSENVIRONMENT(windows_process_t& process);
uint32_t GETWINFLAGS(windows_process_t& process);
uint32_t GETFREESPACE(windows_process_t& process, uint16_t);
uint32_t ALLOCCSTODSALIAS(windows_process_t& process, uint16_t selector);
uint32_t HMEMCPY(windows_process_t& process, far16_t to, far16_t from, uint32_t count);

} // namespace windows
