// The per-process state of the guest C runtime of msvcrt.dll and crtdll.dll
// (services/crt/c_runtime.cpp). The process holds one
// (windows_process_t::crt_state); only the files that read or change this
// state include this header, so a change here rebuilds them and not every
// user of the process.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "qel/string.h"

namespace windows {

struct crt_state_t {
    // getenv's blocks by upper-cased name, with the value each holds: the
    // guest never frees them, so each name has one block, replaced when the
    // value changes.
    std::map<qel::wstring_t, std::pair<uint32_t, qel::wstring_t>> environment_blocks;
};

} // namespace windows
