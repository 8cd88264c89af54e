// The per-process state of a 16-bit program's system DLLs (KERNEL.EXE,
// USER.EXE's message thunks, COMMDLG.DLL, WING.DLL): the task's selectors,
// the instance map, the global blocks and local heaps, and what the thunks
// read of the 32-bit menu and file-dialog code. The process holds one
// (windows_process_t::win16_state); only the files that read or change this
// state include this header, so a change here rebuilds them and not every
// user of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "windows/core/local_heap.h"
#include "windows/core/task16.h"

namespace windows {

struct win16_state_t {
    // PSP and environment selectors of a 16-bit task.
    uint16_t psp_selector = 0;
    uint16_t environment_selector = 0;
    // 16-bit instance (image base >> 12) -> image base.
    std::map<uint32_t, uint32_t> instances;
    // DOS3CALL's divide-error handler offset (INT 21h AH=25h, AL=0).
    uint16_t divide_error_handler = 0;
    // GLOBALALLOC's blocks by handle, LOCALINIT's heaps by segment selector.
    std::map<uint16_t, std::unique_ptr<global16_t>> global16_blocks;
    std::map<uint16_t, std::unique_ptr<local_heap_t>> local_heaps16;
    // What the 16-bit message thunks read of the menu code: the submenu at a
    // position of a menu (GetSubMenu) and the menu the menu loop is tracking.
    // Unset, as long as no menu code provides them, both answer 0.
    std::function<uint32_t(uint32_t menu, uint32_t position)> sub_menu16;
    uint32_t tracked_menu = 0;
    // Where the 16-bit file dialogs' widened OPENFILENAME goes: (88-byte
    // block, save). Empty means the 32-bit dialog.
    std::function<uint32_t(uint32_t ofn, uint32_t save)> file_dialog16_target;
    // The memory DC made by the last WINGCREATEDC.
    uint32_t wing_dc = 0;
};

} // namespace windows
