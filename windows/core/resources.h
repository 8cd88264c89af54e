// Finding a module's resources by type, name and language: the one place the
// resource functions of USER, GDI, the multimedia code and FindResource itself
// go through. Each resource gets one resource object per process, which the
// process's resource cache keeps for the process's life, so every lookup of
// one resource hands out the same handle value.
#pragma once

#include <cstdint>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/objects.h"

namespace windows {

class windows_process_t;

// The resource whose index key is "\" type "\" name (each an id written as
// '#' and its decimal value, or a name compared exactly) in the module whose
// handle is module_handle (its two low bits are ignored), in `language`, or
// the first language entered when language is 0. The caller owns the
// returned reference; it is empty when nothing matches.
live_handle_t<resource_t> find_resource(windows_process_t& process, uint32_t module_handle,
                                        const qel::wstring_t& type, const qel::wstring_t& name, uint16_t language);

// The same with type and name as guest addresses of ANSI (A) or UTF-16 (W)
// text, or integer ids below 10000h.
live_handle_t<resource_t> FindResourceA(windows_process_t& process, uint32_t module_handle, uint32_t type,
                                        uint32_t name, uint16_t language);
live_handle_t<resource_t> FindResourceW(windows_process_t& process, uint32_t module_handle, uint32_t type,
                                        uint32_t name, uint16_t language);

} // namespace windows
