// The multimedia file functions of winmm.dll over the KERNEL file functions:
// an HMMIO is the handle of a file opened for reading, and RIFF chunk
// navigation reads chunk headers with ReadFile and skips chunk data by
// seeking, never reading it.
#include <mutex>

#include "i386/i386.h"
#include "qel/file.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_api.h"

namespace windows {

namespace {

uint64_t file_position(file_t& file) {
    std::lock_guard guard(file.lock);
    return file.file->tell();
}

void seek_file(file_t& file, uint64_t position) {
    std::lock_guard guard(file.lock);
    file.file->seek(position);
}

} // namespace

uint32_t mmioOpen(windows_process_t& process, const qel::wstring_t& name, uint32_t flags) {
    if (flags != mmio_read_allocbuf)
        fatal_report(process.machine, "Unsupported flags %Xh in mmioOpen", flags);
    const uint32_t handle = CreateFile(process, name, generic_read, open_existing);
    // A file that does not open gives no handle, as NULL does in Windows:
    // an error code here would pass for one. CreateFile left the last error.
    return handle == invalid_handle_value ? 0 : handle;
}

uint32_t mmioRead(windows_process_t& process, uint32_t hmmio, uint32_t pch, uint32_t cch) {
    // A handle that is no open file reads nothing, and says so.
    const file_t* object = process.handles ? process.handles->find<file_t>(hmmio) : nullptr;
    if (!object || !object->file) return 0xFFFFFFFF;
    guest_stack_temp_t count(process, 4);
    process.cpu->write_linear32(count.address, 0);
    ReadFile(process, hmmio, pch, cch, count.address, 0);
    return process.cpu->read_linear32(count.address);
}

uint32_t mmio_descend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t,
                      uint32_t fuDescend) {
    live_handle_t<file_t> object =
        process.handles ? live_handle_t<file_t>(process.handles, hmmio) : live_handle_t<file_t>();
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const uint32_t wanted_ckid = process.cpu->read_linear32(pmmcki);
    const uint32_t wanted_fcc = process.cpu->read_linear32(pmmcki + 8);
    bool any_id = false;
    uint32_t wanted_id = 0, wanted_type = 0;
    const uint32_t flags = fuDescend & 0xFF;
    if (flags & mmio_findriff) {
        wanted_id = fourcc_riff;
        wanted_type = wanted_fcc;
    } else if (flags & mmio_findlist) {
        wanted_id = fourcc_list;
        wanted_type = wanted_fcc;
    } else if (flags & mmio_findchunk) {
        wanted_id = wanted_ckid;
    } else {
        any_id = true;
    }

    // The header (id, size), the form type and the count, on the guest stack.
    guest_stack_temp_t temp(process, 16);
    const uint32_t header = temp.address, form = temp.address + 8, count = temp.address + 12;
    auto read = [&](uint32_t at, uint32_t size) {
        process.cpu->write_linear32(count, 0);
        return ReadFile(process, hmmio, at, size, count, 0) && process.cpu->read_linear32(count) >= size;
    };
    for (;;) {
        const uint64_t start = file_position(*object);
        if (!read(header, 8)) return mmioerr_chunknotfound;
        const uint32_t id = process.cpu->read_linear32(header);
        const uint32_t size = process.cpu->read_linear32(header + 4);
        uint32_t type = 0;
        if (id == fourcc_riff || id == fourcc_list) {
            if (!read(form, 4)) return mmioerr_chunknotfound;
            type = process.cpu->read_linear32(form);
        }
        if ((any_id || id == wanted_id) && (wanted_type == 0 || type == wanted_type)) {
            const uint32_t info[5] = {id, size, type, uint32_t(start + 8), 0};
            process.cpu->write_linear(pmmcki, info, mmckinfo_size);
            return 0;
        }
        // The next header: sizes are unsigned (a chunk of 2 GB and more is
        // skipped forwards), so the walk always moves on and ends at the
        // file's end.
        const uint64_t target = start + 8 + ((uint64_t(size) + 1) & ~uint64_t(1));
        if (target <= start) return mmioerr_chunknotfound;
        seek_file(*object, target);
        process.set_last_error(0);
    }
}

uint32_t mmioAscend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t) {
    file_t* object = process.handles ? process.handles->find<file_t>(hmmio) : nullptr;
    if (!object || !object->file) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const uint32_t size = process.cpu->read_linear32(pmmcki + 4);
    const uint32_t offset = process.cpu->read_linear32(pmmcki + 12);
    seek_file(*object, uint32_t(offset + ((size + 1) & ~1u)));
    process.set_last_error(0);
    return 0;
}

// --- Handlers ---------------------------------------------------------------------------------

uint32_t mmioOpenA(windows_process_t& process, uint32_t name, uint32_t, uint32_t flags) {
    if (flags != mmio_read_allocbuf) return mmioOpen(process, qel::wstring_t(), flags); // stops the machine
    return mmioOpen(process, read_guest_string_a(process, name), flags);
}

uint32_t mmioOpenW(windows_process_t& process, uint32_t name, uint32_t, uint32_t flags) {
    if (flags != mmio_read_allocbuf) return mmioOpen(process, qel::wstring_t(), flags); // stops the machine
    return mmioOpen(process, read_guest_string_w(process, name), flags);
}

uint32_t mmioClose(windows_process_t& process, uint32_t hmmio, uint32_t) {
    CloseHandle(process, hmmio);
    return 0;
}

// Only the low byte of the flags is defined.
uint32_t mmioDescend(windows_process_t& process, uint32_t hmmio, uint32_t pmmcki, uint32_t parent,
                     uint32_t flags) {
    return mmio_descend(process, hmmio, pmmcki, parent, flags & 0xFF);
}

} // namespace windows
