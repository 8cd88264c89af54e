// libFuzzer target for MENU templates, both layouts: the first byte chooses
// the 16-bit (bit 0 set) or the 32-bit text layout, the rest is the
// template. The reader must stop within the bytes (at their end, or after
// 65,535 items) with a consistent tree: every item one level below a popup
// at most, never deeper than the popups open. Then the tree is made into
// menus of a handle table of its own and destroyed again, which must give
// every slot back. Seeds in fuzz/corpus/menu_template/ (windres MENU
// resources and hand-made 16-bit templates).
#include <cstddef>
#include <cstdint>

#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/menu.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool sixteen_bit = data[0] & 1;
    windows::template_bytes_t source({data + 1, size - 1});
    const windows::menu_template_t layout = windows::read_menu_template(source, sixteen_bit);
    check(layout.items.size() <= windows::max_template_items);
    check(!layout.extended || layout.items.empty());
    uint32_t open = 1; // levels open before the next item
    for (const windows::menu_template_item_t& item : layout.items) {
        check(item.depth + 1 <= open);
        open = item.depth + 1 + ((item.flags & windows::mf_popup) ? 1 : 0);
        // A 16-bit text holds no code unit past U+2122 but the ones of the
        // Windows-1252 table, and none from FFh to U+0151.
        if (sixteen_bit)
            for (char16_t c : item.text)
                check(c < 0x100 || (c >= 0x152 && c <= 0x2122));
    }

    windows::handle_table_t table;
    const uint32_t root = windows::build_menu(table, nullptr, layout);
    if (root) check(windows::destroy_menu(table, root));
    for (const windows::handle_table_t::slot_t& slot : table.slots)
        check(slot.object == nullptr);
    return 0;
}
