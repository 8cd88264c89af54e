// Message boxes. Until windows can be shown, a box is written to the
// machine's log - standard error under win-run - and answered with IDOK, so
// a program that reports something and asks nothing goes on as if its user
// had read it.
#include "qel/string.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "machine/system.h"

namespace windows {

namespace {

constexpr uint32_t idok = 1;

} // namespace

uint32_t windows_process_t::show_message_box(std::u16string_view caption, std::u16string_view text, uint32_t) {
    std::string line = wide_to_cp1252_string(caption);
    line += '\n';
    line += wide_to_cp1252_string(text);
    line += '\n';
    if (system)
        system->printf("%s", line.c_str());
    else if (log && log->output)
        log->output(line.c_str());
    return idok;
}

uint32_t windows_process_t::MessageBoxA_handler(const api_export_t&) {
    const uint32_t text = stack_argument(*this, 2);
    const uint32_t caption = stack_argument(*this, 3);
    const uint32_t style = stack_argument(*this, 4);
    trace_api_call(*this, log, text, style);
    // A null caption is "Error", as Windows shows it.
    const qel::wstring_t title = caption ? read_guest_string_a(*this, caption) : qel::wstring_t(u"Error");
    const qel::wstring_t body = text ? read_guest_string_a(*this, text) : qel::wstring_t();
    return show_message_box(title, body, style);
}

namespace {

constexpr handler_binding_t message_box_bindings[] = {
    {"MessageBoxA", &windows_process_t::MessageBoxA_handler},
};

} // namespace

std::span<const handler_binding_t> message_box_export_handlers() {
    return message_box_bindings;
}

} // namespace windows
