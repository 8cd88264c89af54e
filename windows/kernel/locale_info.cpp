// The locale: US English (409h) for every locale identifier a program names.
// GetLocaleInfoA and GetLocaleInfoW answer from one table of 130 entries; a
// type the table lacks reads as the empty string.
#include <algorithm>
#include <array>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/code_pages.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// One row of the table: a 16-bit type key and a UTF-16 string literal. The literals have static
// storage, so the views that locale_value hands out never dangle.
struct locale_entry_t {
    uint16_t type;
    const char16_t* value;
};

// Sorted by type.
constexpr locale_entry_t locale_entries[] = {
    // Language and country.
    {0x0001, u"0409"},
    {0x0002, u"English (United States)"},
    {0x0003, u"ENU"},
    {0x0004, u"English"},
    {0x0005, u"1"},
    {0x0006, u"United States"},
    {0x0007, u"USA"},
    {0x0008, u"United States"},
    {0x0009, u"0409"},
    {0x000A, u"1"},
    // The OEM code page of US English, although GetOEMCP answers 1252.
    {0x000B, u"437"},
    // Numbers and currency.
    {0x000C, u","},
    {0x000D, u"1"},
    {0x000E, u"."},
    {0x000F, u","},
    {0x0010, u"3;0"},
    {0x0011, u"2"},
    {0x0012, u"1"},
    {0x0013, u"0123456789"},
    {0x0014, u"$"},
    {0x0015, u"USD"},
    {0x0016, u"."},
    {0x0017, u","},
    {0x0018, u"3;0"},
    {0x0019, u"2"},
    {0x001A, u"2"},
    {0x001B, u"0"},
    {0x001C, u"0"},
    // Dates and times.
    {0x001D, u"/"},
    {0x001E, u":"},
    {0x001F, u"M/d/yyyy"},
    {0x0020, u"dddd, MMMM d, yyyy"},
    {0x0021, u"0"},
    {0x0022, u"0"},
    {0x0023, u"0"},
    {0x0024, u"1"},
    {0x0025, u"0"},
    {0x0026, u"0"},
    {0x0027, u"0"},
    {0x0028, u"AM"},
    {0x0029, u"PM"},
    // Day names, abbreviated day names, month names, abbreviated month names.
    {0x002A, u"Monday"},
    {0x002B, u"Tuesday"},
    {0x002C, u"Wednesday"},
    {0x002D, u"Thursday"},
    {0x002E, u"Friday"},
    {0x002F, u"Saturday"},
    {0x0030, u"Sunday"},
    {0x0031, u"Mon"},
    {0x0032, u"Tue"},
    {0x0033, u"Wed"},
    {0x0034, u"Thu"},
    {0x0035, u"Fri"},
    {0x0036, u"Sat"},
    {0x0037, u"Sun"},
    {0x0038, u"January"},
    {0x0039, u"February"},
    {0x003A, u"March"},
    {0x003B, u"April"},
    {0x003C, u"May"},
    {0x003D, u"June"},
    {0x003E, u"July"},
    {0x003F, u"August"},
    {0x0040, u"September"},
    {0x0041, u"October"},
    {0x0042, u"November"},
    {0x0043, u"December"},
    {0x0044, u"Jan"},
    {0x0045, u"Feb"},
    {0x0046, u"Mar"},
    {0x0047, u"Apr"},
    {0x0048, u"May"},
    {0x0049, u"Jun"},
    {0x004A, u"Jul"},
    {0x004B, u"Aug"},
    {0x004C, u"Sep"},
    {0x004D, u"Oct"},
    {0x004E, u"Nov"},
    {0x004F, u"Dec"},
    // Signs.
    {0x0050, u""},
    {0x0051, u"-"},
    {0x0052, u"3"},
    {0x0053, u"0"},
    {0x0054, u"1"},
    {0x0055, u"0"},
    {0x0056, u"1"},
    {0x0057, u"0"},
    // Names and identifiers.
    {0x0058, u"\x0003"},
    {0x0059, u"en"},
    {0x005A, u"US"},
    {0x005B, u"244"},
    {0x005C, u"en-US"},
    {0x005D, u"h:mm:ss"},
    {0x005E, u"0409:00000409"},
    // Shortest day names.
    {0x0060, u"Mo"},
    {0x0061, u"Tu"},
    {0x0062, u"We"},
    {0x0063, u"Th"},
    {0x0064, u"Fr"},
    {0x0065, u"Sa"},
    {0x0066, u"Su"},
    {0x0067, u"eng"},
    {0x0068, u"USA"},
    {0x0069, u"NaN"},
    {0x006A, u"8"},
    {0x006B, u"-8"},
    {0x006C, u"Latn;"},
    {0x006D, u"en"},
    {0x006E, u"en-US"},
    {0x006F, u"English"},
    // Extended.
    {0x1001, u"English"},
    {0x1002, u"United States"},
    {0x1003, u"h:mm:ss tt"},
    {0x1004, u"1252"},
    {0x1005, u"0"},
    {0x1006, u"MMMM yyyy"},
    {0x1007, u"US Dollar"},
    {0x1008, u"US Dollar"},
    {0x1009, u"1"},
    {0x100A, u"1"},
    {0x100B, u"2"},
    {0x100C, u"6"},
    {0x100D, u"0"},
    {0x100E, u""},
    {0x100F, u""},
    {0x1010, u"1"},
    {0x1011, u"10000"},
    {0x1012, u"037"},
    {0x1013, u"Default"},
    {0x1014, u"1"},
};

// Adding or removing a row means updating this count, or the build stops.
static_assert(std::size(locale_entries) == 130);
// The binary search in locale_value depends on this order, so a row placed out of order fails the
// build instead of making lookups miss.
static_assert(std::is_sorted(std::begin(locale_entries), std::end(locale_entries),
                             [](const locale_entry_t& a, const locale_entry_t& b) {
                                 return a.type < b.type;
                             }));

// Maps one character to its digit value, with 99 for anything else. 99 is at least any base
// locale_number uses, so it ends that loop. Letters yield 10 to 15, which only base 16 accepts.
int digit_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

} // namespace

// Binary-searches the table on the low 16 bits of type, so bits above them do not change the
// lookup: 0x10014 finds the 0x0014 row. A type with no row, such as 0x005F, gives nullopt.
std::optional<std::u16string_view> locale_value(uint32_t type) {
    const uint16_t key = uint16_t(type & 0xFFFF);
    const auto* it = std::lower_bound(std::begin(locale_entries), std::end(locale_entries), key,
                                      [](const locale_entry_t& e, uint16_t k) { return e.type < k; });
    if (it == std::end(locale_entries) || it->type != key) return std::nullopt;
    return std::u16string_view(it->value);
}

// Parses an optional sign, an optional 0x prefix, then digits up to the first character that is
// not one, ignoring the rest. "3;0" gives 3, "0x1A" gives 1*16+10 = 26, and "NaN" and the empty
// string give 0. A '-' followed by '+' is accepted too.
int32_t locale_number(std::u16string_view value) {
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && value[i] == u'-') negative = true, ++i;
    if (i < value.size() && value[i] == u'+') ++i;
    int base = 10;
    // This needs two characters left, so a lone "0" stays base 10 and parses as 0.
    if (i + 1 < value.size() && value[i] == u'0' && value[i + 1] == u'x') base = 16, i += 2;
    uint32_t number = 0;
    for (; i < value.size() && digit_value(value[i]) < base; ++i)
        number = number * uint32_t(base) + uint32_t(digit_value(value[i]));
    // Negation is done in unsigned arithmetic and converted back, so "-8" gives 0u - 8 =
    // 0xFFFFFFF8, which reads as -8.
    return int32_t(negative ? 0u - number : number);
}

// `wide`: GetLocaleInfoW, whose buffer counts 16-bit units (a dword is 2).
uint32_t GetLocaleInfo(windows_process_t& process, uint32_t type, uint32_t buffer, int32_t size, bool wide) {
    // A missing type becomes the empty string, which a numeric request then turns into 0.
    const std::u16string_view value = locale_value(type).value_or(std::u16string_view());
    if (type & locale_type::return_number) {
        const int32_t dword_size = wide ? 2 : 4;
        // A size of 0 asks for the needed size in buffer units and writes nothing: 4 for the A
        // call, 2 for the W call.
        if (size == 0) return uint32_t(dword_size);
        // A size passed as 0x80000000 or more is negative here, so it also lands in this branch.
        if (size < dword_size) {
            process.set_last_error(error_insufficient_buffer);
            return 0;
        }
        // Stores four bytes whether the call is wide or not.
        process.cpu->write_linear32(buffer, uint32_t(locale_number(value)));
        return uint32_t(dword_size);
    }
    // The string path passes the caller's size on unchanged and returns whatever the writer
    // returns.
    return wide ? write_guest_string_w(process, buffer, uint32_t(size), value)
                : write_guest_string_a(process, buffer, uint32_t(size), value);
}

// The locale argument is ignored, so every locale reads the same table.
uint32_t GetLocaleInfoA(windows_process_t& process, uint32_t, uint32_t type, uint32_t buffer, uint32_t size) {
    return GetLocaleInfo(process, type, buffer, int32_t(size), false);
}

uint32_t GetLocaleInfoW(windows_process_t& process, uint32_t, uint32_t type, uint32_t buffer, uint32_t size) {
    return GetLocaleInfo(process, type, buffer, int32_t(size), true);
}

// Always the single locale that the table describes.
uint32_t GetUserDefaultLCID(windows_process_t& process) {
    return locale_us_english;
}

// Only that same identifier counts as valid, and the flags argument is ignored.
uint32_t IsValidLocale(windows_process_t& process, uint32_t locale, uint32_t) {
    return locale == locale_us_english ? 1 : 0;
}

} // namespace windows
