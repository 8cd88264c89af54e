// The folder view of the open and save dialog: one folder listed through the
// game's mount table with each pattern of the dialog's filter list, files
// only, sorted by name, with size and date texts, and the file the dialog
// was given preselected.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "filesystem/collection.h"
#include "qel/vpath.h"
#include "windows/controls/open_save_dialog.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/kernel/file_services.h"
#include "windows/services/system_api.h"
#include "windows/user/dialog.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// Size in bytes of the guest LVITEMA record built below: mask at 0, item at 4, subitem at 8, state
// at 12 and text pointer at 20, with every other field left zero.
constexpr uint32_t lvitem_size = 60;
// Bytes open_save_name_less looks at; two names that agree over this many bytes count as equal,
// neither being less.
constexpr size_t name_compare_limit = 10000;

// Trimmed from each ";"-separated piece, so "*.txt; *.doc" searches "*.doc" and not " *.doc".
const char* const blanks = " \t\r\n";

// Value / 10 with one decimal, rounded to nearest with ties to even as a
// correct printf rounds: `value` is exact here (a sum over a power of two).
std::string one_decimal(double value) {
    const double tenths = value * 10.0;
    double whole = std::floor(tenths);
    const double rest = tenths - whole;
    // Only an odd whole rounds up on an exact half: 12.5 tenths stays 12 ("1.2"), 13.5 becomes 14
    // ("1.4"); 12.6 becomes 13 ("1.3").
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    const uint64_t n = uint64_t(whole);
    return std::to_string(n / 10) + "." + std::to_string(n % 10);
}

// Case-insensitive through towlower in the current C locale; names of different lengths never
// match.
bool same_name(const qel::wstring_t& a, const qel::wstring_t& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    return true;
}

} // namespace

bool open_save_name_less(const qel::string_t& a, const qel::string_t& b) {
    const size_t n = std::min({a.size(), b.size(), name_compare_limit});
    for (size_t i = 0; i < n; ++i) {
        // The byte goes through uint8_t so that bytes above 127 index the table's upper half; the
        // table value is then compared as signed, so values from 128 up sort before 0 to 127.
        const int8_t x = int8_t(qel::path_char_table[uint8_t(a[i])]);
        const int8_t y = int8_t(qel::path_char_table[uint8_t(b[i])]);
        if (x != y) return x < y;
    }
    // Both names agree over the first 10000 bytes, so they count as equal; this keeps the order a
    // strict weak order for std::sort however long the names are.
    if (n == name_compare_limit) return false;
    // A proper prefix is the smaller: "ab" sorts before "abc".
    return a.size() < b.size();
}

std::string open_save_size_text(uint32_t size) {
    if (size < 1024) return std::to_string(size) + " bytes";
    // KB always rounds up: 1024 gives "1 KB", 1025 gives "2 KB", 1048575 gives "1024 KB".
    if (size < 1048576) return std::to_string((size + 1023) / 1024) + " KB";
    // Adding 104857 (2^20 / 10, truncated) pushes the tenths up: 1048576 bytes gives 1.0999...,
    // 10.999 tenths, rounded to 11, shown as "1.1 MB".
    if (size < 1073741824) return one_decimal((double(size) + 104857.0) / 1048576.0) + " MB";
    // The same push with 2^30 / 10: the largest size, 4294967295, gives 4.0999..., shown as "4.1
    // GB".
    return one_decimal((double(size) + 107374182.0) / 1073741824.0) + " GB";
}

std::string open_save_date_text(uint32_t seconds) {
    // The unsigned 32-bit count can only name moments from 1970 on.
    const time_t when = time_t(seconds);
    struct tm local {};
    if (!localtime_r(&when, &local)) return std::string();
    // 12-hour clock: hour 0 shows 12 AM, hour 13 shows 01 PM.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[100];
    // tm_year counts from 1900, so 2024 is 124 and prints "24"; the added 100 keeps the remainder
    // within 0 to 99.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  ((local.tm_year % 100) + 100) % 100, hour, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

void open_save_rebuild_entries(open_save_data_t& data, filesystem_collection_t* mounts) {
    data.entries.clear();
    // Odd indices hold the patterns. A description with no pattern after it is skipped, and an
    // empty filter list lists nothing.
    for (size_t i = 1; i < data.filters.size(); i += 2) {
        qel::string_t pattern;
        pattern.assign_utf16_string(data.filters[i]);
        size_t start = 0;
        for (;;) {
            // "*.txt;*.doc" gives "*.txt" (start 0, end 5), then "*.doc" (start 6, no ";" left),
            // after which the loop stops.
            const size_t end = pattern.find(';', start);
            qel::string_t part =
                pattern.substr(int32_t(start), end == std::string::npos ? -1 : int32_t(end - start));
            part.trim(blanks);
            vpath_t search(data.folder);
            search.append(part);
            // With no mount table nothing is found, so the dialog lists no files.
            if (mounts) mounts->enumerate(search, data.entries, false);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // Folders are dropped only after every pattern has been listed, because a pattern such as
    // "*.*" matches them too.
    std::erase_if(data.entries,
                  [](const filesystem_entry_t& e) { return (e.attributes & attribute_directory) != 0; });
    // std::sort is not stable: names that compare equal may come out in any order.
    std::sort(data.entries.begin(), data.entries.end(),
              [](const filesystem_entry_t& a, const filesystem_entry_t& b) {
                  return open_save_name_less(a.name, b.name);
              });
}

// Returns 0 when the window is gone or its dialog data is not open and save data; otherwise it
// refills the list view from the folder and returns 1.
uint32_t open_save_refresh(windows_process_t& process, uint32_t dialog) {
    live_handle_t<wnd_t> window = process.find_window(dialog);
    dialog_data_t* dialog_extra = window ? windows::dialog_data(*window) : nullptr;
    auto* data = dialog_extra ? dynamic_cast<open_save_data_t*>(dialog_extra->owned_data.get()) : nullptr;
    if (!data) return 0;
    open_save_rebuild_entries(*data, file_services::mount_table(process));
    const uint32_t list = data->list_view.handle;
    // The list is emptied first, so the items go in the same order as data.entries.
    __ListviewWndProc(process, list, lvm_deleteallitems, 0, 0);

    // The entries are copied: the list view notifies the dialog as items go
    // in, and nothing it does may move what is being walked.
    const std::vector<filesystem_entry_t> entries = data->entries;
    // Copied for the same reason as the entries.
    const qel::wstring_t wanted = data->file_name;
    int32_t selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const filesystem_entry_t& entry = entries[i];
        qel::wstring_t wide_name;
        wstring_assign_utf8(wide_name, entry.name.c_str());
        const bool match = same_name(wide_name, wanted);
        uint32_t index = 0;
        {
            // The block ends both guest temporaries before the subitem texts push their own.
            guest_stack_temp_t text = push_guest_string(process, wide_name, false);
            guest_stack_temp_t item(process, lvitem_size);
            // All 15 words are zeroed, so every field not written below reads as 0.
            for (uint32_t k = 0; k < lvitem_size; k += 4)
                process.cpu->write_linear32(item.address + k, 0);
            process.cpu->write_linear32(item.address, lvif_text | lvif_state);
            process.cpu->write_linear32(item.address + 4, 100000);
            // Each case-insensitive match starts out selected. When several names match, the last
            // one is the one scrolled into view.
            process.cpu->write_linear32(item.address + 12, match ? lvis_selected : 0);
            process.cpu->write_linear32(item.address + 20, text.address);
            // The subitems are set at the index the list view reports, not at i.
            index = __ListviewWndProc(process, list, lvm_insertitema, 0, item.address);
        }
        if (match) selected = int32_t(i);
        const std::string size_text = open_save_size_text(entry.size);
        const std::string date_text = open_save_date_text(entry.time);
        // Subitem 1 is the size column and subitem 2 is the date column.
        const std::string* texts[2] = {&size_text, &date_text};
        for (uint32_t sub = 1; sub <= 2; ++sub) {
            qel::wstring_t wide_text;
            wstring_assign_utf8(wide_text, texts[sub - 1]->c_str());
            guest_stack_temp_t text = push_guest_string(process, wide_text, false);
            guest_stack_temp_t item(process, lvitem_size);
            for (uint32_t k = 0; k < lvitem_size; k += 4)
                process.cpu->write_linear32(item.address + k, 0);
            process.cpu->write_linear32(item.address + 8, sub);
            process.cpu->write_linear32(item.address + 20, text.address);
            __ListviewWndProc(process, list, lvm_setitemtexta, index, item.address);
        }
    }
    // When no name matched, nothing is scrolled.
    if (selected != -1) __ListviewWndProc(process, list, lvm_ensurevisible, uint32_t(selected), 0);
    return 1;
}

} // namespace windows
