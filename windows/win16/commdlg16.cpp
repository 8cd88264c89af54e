// COMMDLG.DLL for 16-bit programs: the open and save dialogs and
// GETFILETITLE. The dialogs are the 32-bit ones; what is left here is the
// 72-byte 16-bit OPENFILENAME, widened into an 88-byte block on the guest
// stack and, once the dialog is done, given back with the two offsets into
// the chosen name. The dialog writes the name and title straight into the
// program's buffers through the widened pointers.
#include <algorithm>
#include <array>
#include <cstdint>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/services/system_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/system_dlls16.h"
#include "windows/win16/thunks.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// nFileOffset and nFileExtension in the two forms.
constexpr uint32_t offsets16 = 52;
constexpr uint32_t offsets32 = 56;

} // namespace

uint32_t file_dialog16(windows_process_t& process, uint32_t ofn16, uint32_t save) {
    // A program may hand over an older, shorter structure. Only the bytes
    // it declares are its own: the rest of the copy stays zero for the
    // conversion and is never written back.
    const uint32_t declared = process.cpu->read_linear32(ofn16);
    const uint32_t owned = std::min(declared, openfilename16_size);
    std::array<uint8_t, openfilename16_size> narrow{};
    process.cpu->read_linear(narrow.data(), ofn16, owned);
    std::array<uint8_t, openfilename32_size> wide{};
    openfilename16_to_32(narrow.data(), wide.data(), process.descriptor_host, process.win16_state->instances);

    uint32_t result = 0;
    {
        guest_stack_temp_t block(process, openfilename32_size);
        process.cpu->write_linear(block.address, wide.data(), openfilename32_size);
        result = process.win16_state->file_dialog16_target
                     ? process.win16_state->file_dialog16_target(block.address, save)
                     : open_file_name_a(process, block.address, save);
        process.cpu->read_linear(wide.data(), block.address, openfilename32_size);
    }
    // Flags, nFilterIndex and the rest stay as the program gave them.
    std::copy_n(wide.begin() + offsets32, 4, narrow.begin() + offsets16);
    process.cpu->write_linear(ofn16, narrow.data(), owned);
    return result;
}

uint32_t GETOPENFILENAME(windows_process_t& process, far16_t dialog) {
    return file_dialog16(process, dialog.linear, 0);
}

uint32_t GETSAVEFILENAME(windows_process_t& process, far16_t dialog) {
    return file_dialog16(process, dialog.linear, 1);
}

uint32_t GETFILETITLE(windows_process_t& process, far16_t file, far16_t title, uint16_t size) {
    return GetFileTitleA(process, file, title, size);
}

} // namespace windows
