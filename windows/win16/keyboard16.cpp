// KEYBOARD.DRV for 16-bit programs: ANSITOOEM and OEMTOANSI. The machine
// keeps one code page for programs, Windows-1252, so both copy the text as
// it reads: the five bytes that page leaves undefined (81h, 8Dh, 8Fh, 90h,
// 9Dh) read as the control characters of the same number and come back as
// the same bytes, so they neither end nor change the text.
#include <cstdint>

#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/win16/frame.h"
#include "windows/win16/system_dlls16.h"

namespace windows {

namespace {

// The destination is as large as a segment can be.
constexpr uint32_t destination_size = 65536;

uint32_t copy_text16(windows_process_t& process, uint32_t source, uint32_t destination) {
    const qel::wstring_t text = read_guest_string_a(process, source);
    write_guest_string_a(process, destination, destination_size, text);
    return 0xFFFFFFFFu;
}

} // namespace

uint32_t ANSITOOEM(windows_process_t& process, far16_t source, far16_t destination) {
    return copy_text16(process, source, destination);
}

uint32_t OEMTOANSI(windows_process_t& process, far16_t source, far16_t destination) {
    return copy_text16(process, source, destination);
}

} // namespace windows
