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

uint32_t copy_text16(windows_process_t& process) {
    const frame16_t f(process);
    const uint32_t source = f.linear(8), destination = f.linear(4);
    trace_api_call(process, process.log, f.dword(8), f.dword(4));
    const qel::wstring_t text = read_guest_string_a(process, source);
    write_guest_string_a(process, destination, destination_size, text);
    return result16(process, 0xFFFFFFFFu);
}

} // namespace

uint32_t windows_process_t::ANSITOOEM_handler(const api_export_t&) {
    return copy_text16(*this);
}

uint32_t windows_process_t::OEMTOANSI_handler(const api_export_t&) {
    return copy_text16(*this);
}

namespace {

constexpr handler_binding_t bindings[] = {
    {"ANSITOOEM", &windows_process_t::ANSITOOEM_handler},
    {"OEMTOANSI", &windows_process_t::OEMTOANSI_handler},
};

} // namespace

std::span<const handler_binding_t> keyboard16_export_handlers() {
    return bindings;
}

} // namespace windows
