// libFuzzer target for dialog templates, all three layouts: the first byte
// chooses the 16-bit template (bit 0 set) or the 32-bit ones (DLGTEMPLATEEX
// when the template starts FFFF0001h, else DLGTEMPLATE), and in bits 1-2 the
// guest address's low bits that the 32-bit items align against; the rest
// is the template. The reader must stop within the bytes, and what it gives
// back must hold together: at most 65,535 items (255 in a 16-bit template),
// each taking at least the bytes of its fixed fields, no extended style in
// a 16-bit template, weights from 1 up. Seeds in fuzz/corpus/dialog_template/
// (windres DIALOG and DIALOGEX resources and hand-made 16-bit templates).
#include <cstddef>
#include <cstdint>

#include "windows/user/dialog.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool sixteen_bit = data[0] & 1;
    const uint32_t base = (data[0] >> 1) & 3;
    windows::template_bytes_t source({data + 1, size - 1});
    windows::dialog_template_t layout;
    if (!windows::read_dialog_template(source, sixteen_bit, layout, base)) return 0;
    check(layout.items.size() <= (sixteen_bit && !layout.extended ? 255u : 65535u));
    // A 16-bit item is at least 15 bytes, a 32-bit one 18.
    check(layout.items.size() * (sixteen_bit ? 15u : 18u) <= size - 1);
    check(layout.weight != 0);
    if (sixteen_bit && !layout.extended) check(layout.extended_style == 0);
    for (const windows::dialog_item_template_t& item : layout.items) {
        if (sixteen_bit && !layout.extended) check(item.extended_style == 0 && item.id <= 0xFFFF);
        check(item.class_name.size() < size);
    }
    return 0;
}
