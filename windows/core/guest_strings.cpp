/*
 * Moves text between guest memory and host UTF-16 strings. It converts Windows-1252 both ways,
 * reads and writes terminated, counted and double-0-terminated list strings, streams text a page
 * at a time, turns selector:offset pairs into linear addresses and reserves temporary blocks on
 * the guest stack. Reads take whole mapped pages through host pointers and fall back to the CPU's
 * own reads for other pages, and a guest address below 10000h always stands for a numeric id shown
 * as "#n". The process overloads only forward to the CPU forms, except that the write forms also
 * set the last error when they truncate.
 */
#include "windows/core/guest_strings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "i386/i386.h"
#include "qel/exception.h"
#include "windows/core/address_space.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"

// The UTF-16 readers memcpy guest bytes straight into char16_t storage, which gives the right
// units only when host and guest share byte order.
static_assert(std::endian::native == std::endian::little, "guest UTF-16 text is copied as host char16_t");

namespace windows {

namespace {

// Units that 80h-9Fh stand for, sorted, with their bytes: the reverse of the
// code page's one irregular row.
struct reverse_entry_t {
    char16_t unit;
    uint8_t byte;
};

// Built at compile time: entry i pairs the high character with byte 80h + i (i = 5 gives 85h),
// then the entries are sorted by unit so that wide_to_cp1252 can binary-search them.
constexpr std::array<reverse_entry_t, 32> cp1252_reverse = [] {
    std::array<reverse_entry_t, 32> table{};
    for (unsigned i = 0; i < 32; ++i)
        table[i] = {cp1252_high_characters[i], uint8_t(0x80 + i)};
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.unit < b.unit; });
    return table;
}();

// Reads a 0-terminated Windows-1252 string at cursor into out and moves the
// cursor past its terminator. Mapped pages are searched a page at a time;
// handler pages and pages that are not there go byte by byte through the CPU,
// which decides what they read as. False when the string runs into the top of
// the address space without a terminator.
bool read_terminated_a(i386::i386_t& cpu, uint32_t& cursor, qel::wstring_t& out) {
    for (;;) {
        const uint32_t before = cursor;
        // A null host pointer means the page cannot be read directly, so that branch takes one
        // byte per pass.
        if (const uint8_t* host = cpu.linear_to_host(cursor)) {
            // The bytes left in this page: a cursor 7 bytes before the page end gives 7, so memchr
            // never reads past a page that may not be mapped.
            const uint32_t in_page = i386::guest_page_size - (cursor & i386::guest_page_mask);
            const auto* zero = static_cast<const uint8_t*>(std::memchr(host, 0, in_page));
            const uint32_t n = zero ? uint32_t(zero - host) : in_page;
            append_cp1252(out, host, n);
            cursor += n;
            if (zero) {
                ++cursor;
                return true;
            }
        } else {
            const uint8_t byte = cpu.read_linear8(cursor++);
            if (!byte) return true;
            out.push_back(cp1252_to_unicode[byte]);
        }
        // The cursor wrapped past FFFFFFFFh: reading the byte at FFFFFFFFh leaves it at 0, which
        // is not above `before`.
        if (cursor <= before) return false;
    }
}

// The UTF-16 form; a unit that straddles a page end goes through the CPU.
bool read_terminated_w(i386::i386_t& cpu, uint32_t& cursor, qel::wstring_t& out) {
    for (;;) {
        const uint32_t before = cursor;
        const uint32_t offset = cursor & i386::guest_page_mask;
        // A unit needs two bytes in the page; at the page's last byte the unit straddles two pages
        // and is read through the CPU instead. After an odd start the page loop stops one byte
        // short, and the next pass takes this path.
        const uint8_t* host = offset <= i386::guest_page_size - 2 ? cpu.linear_to_host(cursor) : nullptr;
        if (host) {
            const uint32_t units = (i386::guest_page_size - offset) / 2;
            for (uint32_t i = 0; i < units; ++i) {
                char16_t unit;
                std::memcpy(&unit, host + 2 * i, 2);
                if (!unit) {
                    cursor += 2 * i + 2;
                    return true;
                }
                out.push_back(unit);
            }
            cursor += 2 * units;
        } else {
            const uint16_t unit = cpu.read_linear16(cursor);
            cursor += 2;
            if (!unit) return true;
            out.push_back(char16_t(unit));
        }
        if (cursor <= before) return false;
    }
}

// "#" and the number: what a small integer passed for text stands for.
qel::wstring_t id_text(uint32_t id) {
    // Id 42 gives "#42".
    qel::wstring_t text(1, u'#');
    wstring_append_decimal(text, id);
    return text;
}

} // namespace

// --- Windows-1252 ------------------------------------------------------------------------

uint8_t wide_to_cp1252(char16_t unit, uint8_t default_byte) {
    // Units below 80h and from A0h to FFh are their own bytes; only the rest are looked up, and a
    // unit the table lacks gives default_byte.
    if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100)) return uint8_t(unit);
    const auto it = std::lower_bound(cp1252_reverse.begin(), cp1252_reverse.end(), unit,
                                     [](const reverse_entry_t& e, char16_t u) { return e.unit < u; });
    return it != cp1252_reverse.end() && it->unit == unit ? it->byte : default_byte;
}

// One resize, then each byte becomes one unit, so the appended part is exactly count units long.
void append_cp1252(qel::wstring_t& out, const uint8_t* bytes, size_t count) {
    const size_t start = out.size();
    out.resize(start + count);
    for (size_t i = 0; i < count; ++i)
        out[start + i] = cp1252_to_unicode[bytes[i]];
}

// One byte per UTF-16 unit, so the result always has text.size() bytes.
std::string wide_to_cp1252_string(std::u16string_view text, uint8_t default_byte) {
    std::string bytes(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = char(wide_to_cp1252(text[i], default_byte));
    return bytes;
}

// --- Strings in guest memory ---------------------------------------------------------------

qel::wstring_t read_guest_string_a(i386::i386_t& cpu, uint32_t address, int32_t length) {
    // A zero length or null address gives the empty string; an address below 10000h is an id, so
    // 101 reads as "#101". A negative length means 0-terminated.
    if (!address || !length) return {};
    if (address < 0x10000) return id_text(address);
    qel::wstring_t text;
    if (length < 0) {
        // The result is ignored: a string that runs into the top of the address space keeps what
        // was read before the end.
        read_terminated_a(cpu, address, text);
        return text;
    }
    // Counted: exactly length bytes, read into the front of the string's own
    // storage and widened in place from the back, where each unit only
    // overwrites bytes already taken.
    const uint32_t n = uint32_t(length);
    // For n = 3 the bytes sit at 0..2; unit 2 goes to bytes 4-5, unit 1 to bytes 2-3 after byte 2
    // was read, and unit 0 to bytes 0-1 after byte 0 was read.
    text.resize(n);
    auto* bytes = reinterpret_cast<uint8_t*>(text.data());
    cpu.read_linear(bytes, address, n);
    for (uint32_t i = n; i-- > 0;) {
        const char16_t unit = cp1252_to_unicode[bytes[i]];
        std::memcpy(bytes + 2 * i, &unit, 2);
    }
    return text;
}

qel::wstring_t read_guest_string_w(i386::i386_t& cpu, uint32_t address, int32_t length) {
    if (!address || !length) return {};
    if (address < 0x10000) return id_text(address);
    qel::wstring_t text;
    if (length < 0) {
        read_terminated_w(cpu, address, text);
        return text;
    }
    // Counted UTF-16 needs no conversion: length units are copied as 2 x length bytes into the
    // string's storage.
    text.resize(uint32_t(length));
    cpu.read_linear(text.data(), address, uint32_t(length) * 2);
    return text;
}

// A negative length selects terminated mode with nothing counted. An id address yields its "#n"
// text once, through id_pending, and then ends.
guest_text_reader_t::guest_text_reader_t(i386::i386_t& cpu, uint32_t address, int32_t length, bool wide)
    : cpu(cpu), cursor(address), remaining(length < 0 ? 0 : uint32_t(length)), terminated(length < 0),
      wide(wide) {
    if (!address || !length) {
        ended = true;
    } else if (address < 0x10000) {
        piece = id_text(address);
        id_pending = true;
        ended = true;
    }
}

std::u16string_view guest_text_reader_t::next() {
    if (id_pending) {
        id_pending = false;
        return piece;
    }
    if (ended) return {};
    const uint32_t unit = wide ? 2 : 1;
    // Up to the page end; a UTF-16 unit that straddles it is read alone.
    uint32_t units = std::max<uint32_t>((i386::guest_page_size - (cursor & i386::guest_page_mask)) / unit, 1);
    if (!terminated) units = std::min(units, remaining);
    uint8_t bytes[i386::guest_page_size + 2];
    cpu.read_linear(bytes, cursor, units * unit);
    // A failed read leaves a pending vector on the CPU; the reader stops and reports the fault
    // instead of returning garbage.
    if (cpu.pending_vector) {
        ended = fault = true;
        return {};
    }
    piece.clear();
    if (wide) {
        piece.resize(units);
        std::memcpy(piece.data(), bytes, 2 * size_t(units));
    } else {
        append_cp1252(piece, bytes, units);
    }
    // In terminated mode the piece is cut at its first 0 and the text ends; the rest of the page
    // that was read is dropped. In counted mode 0 units are kept as text.
    if (terminated) {
        if (const size_t zero = piece.find(u'\0'); zero != qel::wstring_t::npos) {
            piece.resize(zero);
            ended = true;
        }
    } else {
        remaining -= units;
        ended = remaining == 0;
    }
    const uint32_t before = cursor;
    cursor += units * unit;
    // A text that reaches the top of the address space ends there.
    if (cursor <= before) ended = true;
    return piece;
}

// Sums the reader's pieces in 64 bits. A read fault gives nullopt, and an id address gives the
// length of its text, so address 5 ("#5") gives 2.
std::optional<uint32_t> guest_text_length(i386::i386_t& cpu, uint32_t address, int32_t length, bool wide) {
    guest_text_reader_t reader(cpu, address, length, wide);
    uint64_t n = 0;
    for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next())
        n += piece.size();
    if (reader.faulted()) return std::nullopt;
    return uint32_t(n);
}

// When the text fits, the bytes and their 0 are written and the length without the 0 comes back.
// "abc" with size 4 writes "abc" and 0 and returns 3; with size 3 it writes "ab" and 0, flags
// truncation and returns 4, the size needed. A null address or zero size writes nothing and
// returns that needed size.
uint32_t write_guest_string_a(i386::i386_t& cpu, uint32_t address, uint32_t size, std::u16string_view text,
                              bool* truncated) {
    if (truncated) *truncated = false;
    std::string bytes = wide_to_cp1252_string(text);
    const uint64_t n = bytes.size();
    if (!address || !size) return uint32_t(n + 1);
    if (n + 1 <= size) {
        bytes.push_back('\0');
        cpu.write_linear(address, bytes.data(), uint32_t(n + 1));
        return uint32_t(n);
    }
    if (truncated) *truncated = true;
    cpu.write_linear(address, bytes.data(), size - 1);
    cpu.write_linear8(address + size - 1, 0);
    return uint32_t(n + 1);
}

// The same contract as the byte form, with size and results counted in UTF-16 units; 2 x (size -
// 1) bytes hold the cut text.
uint32_t write_guest_string_w(i386::i386_t& cpu, uint32_t address, uint32_t size, std::u16string_view text,
                              bool* truncated) {
    if (truncated) *truncated = false;
    const uint64_t n = text.size();
    if (!address || !size) return uint32_t(n + 1);
    if (n + 1 <= size) {
        qel::wstring_t units(text);
        units.push_back(0);
        cpu.write_linear(address, units.data(), uint32_t(2 * (n + 1)));
        return uint32_t(n);
    }
    if (truncated) *truncated = true;
    cpu.write_linear(address, text.data(), 2 * (size - 1));
    cpu.write_linear16(address + 2 * (size - 1), 0);
    return uint32_t(n + 1);
}

// A list is strings one after another, each 0-terminated, ended by an empty string; the first
// empty string stops the list.
std::vector<qel::wstring_t> read_guest_string_list_a(i386::i386_t& cpu, uint32_t address) {
    std::vector<qel::wstring_t> list;
    if (!address) return list;
    for (uint32_t cursor = address;;) {
        const uint32_t start = cursor;
        qel::wstring_t text;
        const bool ended = read_terminated_a(cpu, cursor, text);
        if (text.empty()) break;
        list.push_back(std::move(text));
        // A list that runs into the top of the address space ends there.
        if (!ended || cursor <= start) break;
    }
    return list;
}

std::vector<qel::wstring_t> read_guest_string_list_w(i386::i386_t& cpu, uint32_t address) {
    std::vector<qel::wstring_t> list;
    if (!address) return list;
    for (uint32_t cursor = address;;) {
        const uint32_t start = cursor;
        qel::wstring_t text;
        const bool ended = read_terminated_w(cpu, cursor, text);
        if (text.empty()) break;
        list.push_back(std::move(text));
        if (!ended || cursor <= start) break;
    }
    return list;
}

namespace {

// The list writer of both forms; Unit is the guest character (uint8_t or
// char16_t) and convert turns one string into guest characters.
template <typename Unit, typename Convert>
int32_t write_list(i386::i386_t& cpu, uint32_t address, uint32_t size,
                   const std::vector<qel::wstring_t>& list, Convert&& convert) {
    // The smallest list, an empty one, needs two 0 units, so with less room nothing is written and
    // 0 comes back.
    if (size < 2) return 0;
    const Unit zero[2] = {0, 0};
    if (list.empty()) {
        cpu.write_linear(address, zero, sizeof(zero));
        return 0;
    }
    uint64_t remaining = size;
    uint32_t cursor = address;
    uint64_t written = 0;
    bool cut = false;
    for (const auto& item : list) {
        const std::vector<Unit> units = convert(item);
        // Room for this string, its terminator and the list's final 0; a
        // string that only fits without the final 0 is cut (losing nothing
        // of itself) so that the final 0 still fits.
        uint64_t length = units.size();
        // Remaining is at least 2 here. For example, size 10 with "abcd" and "efghij": "abcd"
        // takes 5 units and leaves 5, then 7 > 3 cuts the second string to "efg", which takes 4
        // units, and the final 0 fills the tenth unit. The call returns 8, that is size - 2.
        if (length + 1 > remaining - 2) {
            length = remaining - 2;
            cut = true;
        }
        cpu.write_linear(cursor, units.data(), uint32_t(length * sizeof(Unit)));
        cpu.write_linear(cursor + uint32_t(length * sizeof(Unit)), zero, sizeof(Unit));
        cursor += uint32_t((length + 1) * sizeof(Unit));
        remaining -= length + 1;
        written += length + 1;
        if (cut) break;
    }
    cpu.write_linear(cursor, zero, sizeof(Unit));
    // An uncut list returns the units written without the list's final 0; a cut one returns size -
    // 2.
    return cut ? int32_t(size - 2) : int32_t(written);
}

} // namespace

int32_t write_guest_string_list_a(i386::i386_t& cpu, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list) {
    // Characters with no Windows-1252 byte are written as '?'.
    return write_list<uint8_t>(cpu, address, size, list, [](const qel::wstring_t& text) {
        std::vector<uint8_t> bytes(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            bytes[i] = wide_to_cp1252(text[i], '?');
        return bytes;
    });
}

int32_t write_guest_string_list_w(i386::i386_t& cpu, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list) {
    return write_list<char16_t>(cpu, address, size, list, [](const qel::wstring_t& text) {
        return std::vector<char16_t>(text.begin(), text.end());
    });
}

// Reads one byte and moves the cursor past it, for walking packed guest records.
uint8_t read_guest_u8_advance(i386::i386_t& cpu, uint32_t& cursor) {
    return cpu.read_linear8(cursor++);
}

uint16_t read_guest_u16_advance(i386::i386_t& cpu, uint32_t& cursor) {
    const uint16_t value = cpu.read_linear16(cursor);
    cursor += 2;
    return value;
}

qel::wstring_t read_guest_string_a(windows_process_t& process, uint32_t address, int32_t length) {
    return read_guest_string_a(*process.cpu, address, length);
}

qel::wstring_t read_guest_string_w(windows_process_t& process, uint32_t address, int32_t length) {
    return read_guest_string_w(*process.cpu, address, length);
}

// Only the truncated case sets error_insufficient_buffer; the count is the same as the CPU form's.
uint32_t write_guest_string_a(windows_process_t& process, uint32_t address, uint32_t size,
                              std::u16string_view text) {
    bool truncated = false;
    const uint32_t count = write_guest_string_a(*process.cpu, address, size, text, &truncated);
    if (truncated) process.set_last_error(error_insufficient_buffer);
    return count;
}

uint32_t write_guest_string_w(windows_process_t& process, uint32_t address, uint32_t size,
                              std::u16string_view text) {
    bool truncated = false;
    const uint32_t count = write_guest_string_w(*process.cpu, address, size, text, &truncated);
    if (truncated) process.set_last_error(error_insufficient_buffer);
    return count;
}

std::vector<qel::wstring_t> read_guest_string_list_a(windows_process_t& process, uint32_t address) {
    return read_guest_string_list_a(*process.cpu, address);
}

std::vector<qel::wstring_t> read_guest_string_list_w(windows_process_t& process, uint32_t address) {
    return read_guest_string_list_w(*process.cpu, address);
}

int32_t write_guest_string_list_a(windows_process_t& process, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list) {
    return write_guest_string_list_a(*process.cpu, address, size, list);
}

int32_t write_guest_string_list_w(windows_process_t& process, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list) {
    return write_guest_string_list_w(*process.cpu, address, size, list);
}

uint8_t read_guest_u8_advance(windows_process_t& process, uint32_t& cursor) {
    return read_guest_u8_advance(*process.cpu, cursor);
}

uint16_t read_guest_u16_advance(windows_process_t& process, uint32_t& cursor) {
    return read_guest_u16_advance(*process.cpu, cursor);
}

// --- Far pointers ----------------------------------------------------------------------------

uint32_t selector_base(const uint8_t* descriptor_block, uint16_t selector) {
    // No descriptor block gives base 0. The base is gathered from bytes 2, 3, 4 and 7 of the
    // 8-byte descriptor, as the i386 lays it out.
    if (!descriptor_block) return 0;
    const uint32_t index = selector >> 3;
    uint32_t offset;
    if (selector & 4) {
        offset = descriptor_ldt + index * 8; // 8,192 entries: every index has one
    } else {
        // Past the GDT's eight entries lies the LDT, whose bytes are no GDT
        // descriptor.
        if (index >= descriptor_gdt_entries) return 0;
        offset = descriptor_gdt + index * 8;
    }
    const uint8_t* d = descriptor_block + offset;
    return uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[7]) << 24;
}

uint32_t seg_off_to_linear(const uint8_t* descriptor_block, uint16_t selector, uint32_t offset) {
    // Selector 0 means the offset is already linear: far pointer 00001234h gives 1234h.
    if (!selector) return offset;
    return selector_base(descriptor_block, selector) + offset;
}

// The high word is the selector and the low word the offset: 8F000010h gives the base of selector
// 8F00h plus 10h.
uint32_t far_to_linear(const uint8_t* descriptor_block, uint32_t far_pointer) {
    return seg_off_to_linear(descriptor_block, uint16_t(far_pointer >> 16), far_pointer & 0xFFFF);
}

uint32_t seg_off_to_linear(windows_process_t& process, uint16_t selector, uint32_t offset) {
    return seg_off_to_linear(process.descriptor_host, selector, offset);
}

uint32_t far_to_linear(windows_process_t& process, uint32_t far_pointer) {
    return far_to_linear(process.descriptor_host, far_pointer);
}

// --- Stack temporaries -----------------------------------------------------------------------

guest_stack_temp_t::guest_stack_temp_t(i386::i386_t* cpu, uint32_t size) : cpu(cpu), size(size) {
    reserve();
}

guest_stack_temp_t::guest_stack_temp_t(windows_process_t& process, uint32_t size)
    : cpu(process.cpu), size(size) {
    reserve();
}

guest_stack_temp_t::guest_stack_temp_t(guest_stack_temp_t&& other) noexcept
    : cpu(other.cpu), size(other.size), stack_base(other.stack_base), new_sp(other.new_sp),
      address(other.address), copy_back(other.copy_back), copy_back_size(other.copy_back_size) {
    other.cpu = nullptr;
}

// A nonzero SS base is taken as a 16-bit stack. With ESP 000101F0h... for example ESP 00010200h
// and size 20h: SP 200h, new_sp 1E0h, block at base + 1E0h, and ESP becomes 000101E0h.
void guest_stack_temp_t::reserve() {
    stack_base = cpu->segs[i386::seg_ss].base;
    uint32_t& esp = cpu->regs[4];
    // On a 16-bit stack only SP moves, so the block lies below SP in the
    // segment and ESP's high half is no part of its address.
    const uint32_t sp = stack_base ? esp & 0xFFFF : esp;
    // The block would pass below offset 0 of the stack.
    if (size > sp) {
        // The machine's error report stops the machine and does not return;
        // a CPU without a machine gets the exception instead.
        if (cpu->interface) cpu->interface->error("Guest stack overflow");
        throw qel::string_exception_t("Guest stack overflow");
    }
    new_sp = sp - size;
    address = stack_base + new_sp;
    esp = stack_base ? (esp & 0xFFFF0000) | new_sp : new_sp;
}

// A moved-from temp has no CPU and releases nothing. The copy-back reads the block before SP gives
// it up, and ESP is set back to new_sp + size, so temps must be released in the reverse order of
// their reservation.
guest_stack_temp_t::~guest_stack_temp_t() {
    if (!cpu) return;
    if (copy_back && copy_back_size) cpu->read_linear(copy_back, address, copy_back_size);
    uint32_t& esp = cpu->regs[4];
    if (stack_base)
        esp = (esp & 0xFFFF0000) | ((new_sp + size) & 0xFFFF);
    else
        esp = new_sp + size;
}

// SS:new_sp, the block's address as a 16-bit callee sees it.
uint32_t guest_stack_temp_t::far_pointer() const {
    return uint32_t(cpu->ss_selector()) << 16 | (new_sp & 0xFFFF);
}

namespace {

// The id of a text "#" and 1 to 5 decimal digits, or -1. Guest code tells an
// id from a pointer by its value, so a number above FFFFh stays text.
int32_t text_id(std::u16string_view text) {
    // "#42" gives 42; "#", "#4a" and "#70000" give -1.
    if (text.size() < 2 || text.size() > 6 || text[0] != u'#') return -1;
    int32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return -1;
        value = value * 10 + (text[i] - u'0');
    }
    return value <= 0xFFFF ? value : -1;
}

} // namespace

// An id text gives a zero-size temp whose address is the id itself, so the stack does not move and
// the guest sees a number. Other text gets n + 1 bytes, exactly enough for write_guest_string_a to
// write it whole with its 0.
guest_stack_temp_t push_guest_string(i386::i386_t* cpu, std::u16string_view text, bool as_number) {
    if (as_number) {
        const int32_t id = text_id(text);
        if (id >= 0) {
            guest_stack_temp_t temp(cpu, 0);
            temp.address = uint32_t(id);
            return temp;
        }
    }
    guest_stack_temp_t temp(cpu, uint32_t(text.size()) + 1);
    write_guest_string_a(*cpu, temp.address, uint32_t(text.size()) + 1, text);
    return temp;
}

guest_stack_temp_t push_guest_string(windows_process_t& process, std::u16string_view text, bool as_number) {
    return push_guest_string(process.cpu, text, as_number);
}

guest_stack_temp_t push_guest_wstring(windows_process_t& process, std::u16string_view text) {
    return push_guest_wstring(process.cpu, text);
}

guest_stack_temp_t push_guest_wstring(i386::i386_t* cpu, std::u16string_view text) {
    // The block is 2 x (n + 1) bytes, while the write's size counts n + 1 units.
    guest_stack_temp_t temp(cpu, 2 * (uint32_t(text.size()) + 1));
    write_guest_string_w(*cpu, temp.address, uint32_t(text.size()) + 1, text);
    return temp;
}

// --- Wide-string routines ----------------------------------------------------------------

qel::wstring_t wstring_from_cstr(const char16_t* text) {
    return text ? qel::wstring_t(text) : qel::wstring_t();
}

void wstring_assign_cstr(qel::wstring_t& s, const char16_t* text) {
    if (text)
        s.assign(text);
    else
        s.clear();
}

void wstring_append_cstr(qel::wstring_t& s, const char16_t* text) {
    if (text) s.append(text);
}

void wstring_append(qel::wstring_t& s, const qel::wstring_t& other) {
    s.append(other);
}

qel::wstring_t wstring_concat(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d) {
    qel::wstring_t s = wstring_from_cstr(a);
    wstring_append_cstr(s, b);
    wstring_append_cstr(s, c);
    wstring_append_cstr(s, d);
    return s;
}

// Ten digits hold any uint32_t. The do-while writes "0" for 0, and the digits come out lowest
// first, so they are appended in reverse.
void wstring_append_decimal(qel::wstring_t& s, uint32_t value) {
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0)
        s.push_back(digits[--n]);
}

void wstring_trim_right(qel::wstring_t& s, const char* set) {
    if (!set) return;
    // Each byte of the set is compared as an unsigned value with the UTF-16 unit, so a set byte
    // E9h matches unit 00E9h.
    const auto in_set = [set](char16_t unit) {
        for (const char* p = set; *p; ++p)
            if (unit == uint8_t(*p)) return true;
        return false;
    };
    size_t n = s.size();
    while (n > 0 && in_set(s[n - 1]))
        --n;
    s.resize(n);
}

namespace {

// A position of the routines below: negative counts from the end, then
// clamped to 0..length.
int64_t clamp_position(int32_t position, size_t length) {
    // For length 5, position -2 gives 3, -9 gives 0 and 9 gives 5.
    int64_t p = position;
    if (p < 0) p += int64_t(length);
    return std::clamp<int64_t>(p, 0, int64_t(length));
}

} // namespace

int32_t wstring_find(const qel::wstring_t& s, char16_t unit, int32_t start) {
    for (size_t i = size_t(clamp_position(start, s.size())); i < s.size(); ++i)
        if (s[i] == unit) return int32_t(i);
    return -1;
}

// Clamped, so an insertion never lands outside the string: position -1 inserts before the last
// unit.
void wstring_insert(qel::wstring_t& s, int32_t position, char16_t unit) {
    s.insert(s.begin() + clamp_position(position, s.size()), unit);
}

namespace {

void append_code_point(qel::wstring_t& s, uint32_t code_point) {
    if (code_point < 0x10000) {
        s.push_back(char16_t(code_point));
    } else {
        code_point -= 0x10000;
        // U+1F600 becomes F600h after the subtraction, so its pair is D83Dh (D800h + F600h >> 10)
        // then DE00h (DC00h + 200h).
        s.push_back(char16_t(0xD800 + (code_point >> 10)));
        s.push_back(char16_t(0xDC00 + (code_point & 0x3FF)));
    }
}

} // namespace

void wstring_assign_utf8(qel::wstring_t& s, const char* text) {
    s.clear();
    if (!text) return;
    for (const char* p = text;;) {
        // The decoder moves p along; 0 ends the text and FFFFFFFFh marks a sequence that is
        // skipped.
        const uint32_t code_point = qel::utf8_decode_next(p);
        if (code_point == 0) break;
        if (code_point == 0xFFFFFFFF) continue; // invalid sequence
        // Surrogates are no characters, and nothing beyond U+10FFFF fits a pair.
        if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
            append_code_point(s, 0xFFFD);
        else
            append_code_point(s, code_point);
    }
}

void wstring_append_utf16(qel::wstring_t& s, const char16_t* text) {
    if (!text) return;
    for (const char16_t* p = text; *p; ++p) {
        const char16_t unit = *p;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue; // low half without its high half
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Reading p[1] stays inside the string: at worst it is the terminator, which fails the
            // low-half test.
            const char16_t next = p[1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                s.push_back(unit);
                s.push_back(next);
                ++p;
            }
            // A high half without its low half is dropped; the unit after it
            // is a character of its own (or the terminator).
            continue;
        }
        s.push_back(unit);
    }
}

} // namespace windows
