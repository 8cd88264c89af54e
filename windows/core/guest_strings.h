// Text between guest memory and host code: the Windows-1252 code page of guest
// ANSI text, reading and writing ANSI and UTF-16 strings and NUL-separated
// string lists in guest memory, 16:16 far pointers, scratch blocks on the
// running guest thread's stack, and the small wide-string routines the
// marshallers share.
//
// Rules every API implementation inherits from here:
//  - a null pointer or a zero length reads as the empty string;
//  - a pointer from 1 to FFFFh where text is expected is a resource or atom id
//    and reads as "#" and the number in decimal;
//  - text written into a guest buffer always ends with a terminator; when it
//    does not fit it is cut, the thread's last error becomes 122
//    (ERROR_INSUFFICIENT_BUFFER) and the result is the size needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/string.h"

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

class windows_process_t;

// --- Windows-1252 ------------------------------------------------------------------------

// The characters of bytes 80h-9Fh. The five positions the code page leaves
// undefined (81h, 8Dh, 8Fh, 90h, 9Dh) stand for the control character of the
// same value, so every byte survives a trip to UTF-16 and back: Shift-JIS
// lead bytes among them must not end a string.
inline constexpr std::array<char16_t, 32> cp1252_high_characters = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80h-87h
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88h-8Fh
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90h-97h
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98h-9Fh
};

// The system's one table from Windows-1252 bytes to UTF-16 units: bytes
// 00h-7Fh and A0h-FFh are the character of the same value.
inline constexpr std::array<char16_t, 256> cp1252_to_unicode = [] {
    std::array<char16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = byte >= 0x80 && byte < 0xA0 ? cp1252_high_characters[byte - 0x80] : char16_t(byte);
    return table;
}();

inline char16_t cp1252_to_wide(uint8_t byte) {
    return cp1252_to_unicode[byte];
}

// The byte of one UTF-16 unit, or default_byte when the code page has none
// (halves of surrogate pairs included: each unit is taken on its own, so a
// string's byte count always equals its unit count).
uint8_t wide_to_cp1252(char16_t unit, uint8_t default_byte);

// Whole runs: bytes to units appended to `out`, units to bytes ("?" for units
// the code page lacks unless told otherwise).
void append_cp1252(qel::wstring_t& out, const uint8_t* bytes, size_t count);
std::string wide_to_cp1252_string(std::u16string_view text, uint8_t default_byte = '?');

// --- Strings in guest memory ---------------------------------------------------------------
//
// Each transfer exists over a CPU object and over a process environment (its
// CPU). Reads: length < 0 reads up to the first 0 character (a string that
// reaches the top of the address space ends there), length > 0 exactly that
// many characters, 0 characters among them included. Writes take the buffer
// size in characters.

qel::wstring_t read_guest_string_a(i386::i386_t& cpu, uint32_t address, int32_t length = -1);
qel::wstring_t read_guest_string_w(i386::i386_t& cpu, uint32_t address, int32_t length = -1);

// Writes text and a terminator into the buffer of `size` characters at
// address. Returns the text's length when it fits; otherwise the size needed
// (terminator included), having written what fits and a terminator at the
// buffer's end (nothing at all for a null address or size 0). `truncated`,
// when given, learns whether text was cut.
uint32_t write_guest_string_a(i386::i386_t& cpu, uint32_t address, uint32_t size, std::u16string_view text,
                              bool* truncated = nullptr);
uint32_t write_guest_string_w(i386::i386_t& cpu, uint32_t address, uint32_t size, std::u16string_view text,
                              bool* truncated = nullptr);

// A guest string read a piece at a time, so that what the host holds does
// not grow with the count a program names: a count of gigabytes over a few
// mapped bytes costs one piece. The characters are those read_guest_string_a
// and _w give (length < 0: up to the first 0 character; length > 0: exactly
// that many; the "#n" text of an address below 10000h), in pieces that never
// cross a page end, so a read into memory the program does not have touches
// only that page: the text ends there, the CPU has recorded the page fault
// and the guest takes it when the call returns, as on Windows.
class guest_text_reader_t {
public:
    guest_text_reader_t(i386::i386_t& cpu, uint32_t address, int32_t length, bool wide);
    // The next piece; empty once the text has ended. The view lasts until
    // the next call.
    std::u16string_view next();
    // Whether a page fault ended the text early.
    bool faulted() const { return fault; }

private:
    i386::i386_t& cpu;
    uint32_t cursor;
    uint32_t remaining; // characters still to read of a counted text
    bool terminated;
    bool wide;
    bool ended = false;
    bool fault = false;
    bool id_pending = false; // the "#n" text, the reader's one piece
    qel::wstring_t piece;
};

// The characters of a guest text (length as for the reader) counted a piece
// at a time; nothing when a page fault ended it.
std::optional<uint32_t> guest_text_length(i386::i386_t& cpu, uint32_t address, int32_t length, bool wide);

// A list of strings, each ended by a 0 character, ended by an empty string.
// A null address reads as an empty list.
std::vector<qel::wstring_t> read_guest_string_list_a(i386::i386_t& cpu, uint32_t address);
std::vector<qel::wstring_t> read_guest_string_list_w(i386::i386_t& cpu, uint32_t address);

// Writes the list into `size` characters; a string that does not fit is cut
// and ends the list. Returns the characters written before the final 0, or
// size - 2 when the list was cut; 0 and nothing written when size < 2.
int32_t write_guest_string_list_a(i386::i386_t& cpu, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list);
int32_t write_guest_string_list_w(i386::i386_t& cpu, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list);

// The byte or word at the cursor; the cursor moves past it (templates and
// string scanning).
uint8_t read_guest_u8_advance(i386::i386_t& cpu, uint32_t& cursor);
uint16_t read_guest_u16_advance(i386::i386_t& cpu, uint32_t& cursor);

// The same over the process's CPU. The writers also set the current thread's
// last error to 122 when they cut the text.
qel::wstring_t read_guest_string_a(windows_process_t& process, uint32_t address, int32_t length = -1);
qel::wstring_t read_guest_string_w(windows_process_t& process, uint32_t address, int32_t length = -1);
uint32_t write_guest_string_a(windows_process_t& process, uint32_t address, uint32_t size,
                              std::u16string_view text);
uint32_t write_guest_string_w(windows_process_t& process, uint32_t address, uint32_t size,
                              std::u16string_view text);
std::vector<qel::wstring_t> read_guest_string_list_a(windows_process_t& process, uint32_t address);
std::vector<qel::wstring_t> read_guest_string_list_w(windows_process_t& process, uint32_t address);
int32_t write_guest_string_list_a(windows_process_t& process, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list);
int32_t write_guest_string_list_w(windows_process_t& process, uint32_t address, uint32_t size,
                                  const std::vector<qel::wstring_t>& list);
uint8_t read_guest_u8_advance(windows_process_t& process, uint32_t& cursor);
uint16_t read_guest_u16_advance(windows_process_t& process, uint32_t& cursor);

// --- Far pointers ----------------------------------------------------------------------------

// Base of a selector's descriptor in a process's descriptor block (GDT for
// table bit 0, LDT for 1). Limit, presence and privilege are not looked at;
// a selector beyond the 8 GDT entries, or no block at all, has base 0.
uint32_t selector_base(const uint8_t* descriptor_block, uint16_t selector);

// Linear address of selector:offset; selector 0 means no segment (the offset
// alone). The sum wraps at 4 GB.
uint32_t seg_off_to_linear(const uint8_t* descriptor_block, uint16_t selector, uint32_t offset);
// A 16:16 far pointer: selector in the high word, offset in the low word.
uint32_t far_to_linear(const uint8_t* descriptor_block, uint32_t far_pointer);

uint32_t seg_off_to_linear(windows_process_t& process, uint16_t selector, uint32_t offset);
uint32_t far_to_linear(windows_process_t& process, uint32_t far_pointer);

// --- Stack temporaries -----------------------------------------------------------------------

// A block reserved on the running guest thread's stack for one host-to-guest
// call or structure conversion. It only moves the stack pointer: ESP on a
// 32-bit stack (SS base 0), SP alone on a 16-bit one. Temporaries nest and
// must end in the reverse order of their making; each restores the stack
// relative to its own reservation. A block that does not fit below the stack
// pointer stops the machine with "Guest stack overflow" (reported through the
// CPU's machine; without one the constructor throws that text).
class guest_stack_temp_t {
public:
    // Reserves size bytes on the stack of the process's CPU.
    guest_stack_temp_t(windows_process_t& process, uint32_t size);
    guest_stack_temp_t(i386::i386_t* cpu, uint32_t size);
    // The moved-from temporary no longer owns the reservation.
    guest_stack_temp_t(guest_stack_temp_t&& other) noexcept;
    guest_stack_temp_t(const guest_stack_temp_t&) = delete;
    guest_stack_temp_t& operator=(const guest_stack_temp_t&) = delete;
    guest_stack_temp_t& operator=(guest_stack_temp_t&&) = delete;
    // Copies the block back when asked, then gives the stack back.
    ~guest_stack_temp_t();

    // How 16-bit code reaches the block: SS selector : new SP.
    uint32_t far_pointer() const;

    i386::i386_t* cpu = nullptr; // null once moved from
    uint32_t size = 0;
    // SS base when the block was made; non-zero means a 16-bit stack.
    uint32_t stack_base = 0;
    // The stack pointer after the reservation (16 bits on a 16-bit stack).
    uint32_t new_sp = 0;
    // Guest linear address of the block.
    uint32_t address = 0;
    // When set, receives copy_back_size bytes of the block at the end.
    void* copy_back = nullptr;
    uint32_t copy_back_size = 0;

private:
    void reserve();
};

// A temporary holding text for guest code as Windows-1252 and its terminator.
// With as_number, a text "#" and 1 to 5 decimal digits of a number up to
// 65535 reserves nothing and the temporary's address is the number (resource
// ids, which guest code tells from pointers by being below 10000h).
guest_stack_temp_t push_guest_string(windows_process_t& process, std::u16string_view text, bool as_number);
guest_stack_temp_t push_guest_string(i386::i386_t* cpu, std::u16string_view text, bool as_number);
// The same as UTF-16 with its terminator.
guest_stack_temp_t push_guest_wstring(windows_process_t& process, std::u16string_view text);
guest_stack_temp_t push_guest_wstring(i386::i386_t* cpu, std::u16string_view text);

// --- Wide-string routines ----------------------------------------------------------------
//
// Positions are 32-bit; a negative position counts from the end. A null C
// string reads as the empty string.

qel::wstring_t wstring_from_cstr(const char16_t* text);
void wstring_assign_cstr(qel::wstring_t& s, const char16_t* text);
void wstring_append_cstr(qel::wstring_t& s, const char16_t* text);
void wstring_append(qel::wstring_t& s, const qel::wstring_t& other);
// a + b, then c and d when they are not null.
qel::wstring_t wstring_concat(const char16_t* a, const char16_t* b, const char16_t* c = nullptr,
                              const char16_t* d = nullptr);
// The value in decimal, without blanks or leading zeros.
void wstring_append_decimal(qel::wstring_t& s, uint32_t value);
// Removes trailing units equal to a byte of the narrow set (so only units
// 0001h-00FFh can go).
void wstring_trim_right(qel::wstring_t& s, const char* set);
// First occurrence at or after start (clamped to 0..length), or -1.
int32_t wstring_find(const qel::wstring_t& s, char16_t unit, int32_t start = 0);
// Inserts one unit at position (clamped to 0..length).
void wstring_insert(qel::wstring_t& s, int32_t position, char16_t unit);
// Replaces the contents with UTF-8 text decoded up to its terminator: invalid
// sequences are skipped, surrogate code points and values beyond U+10FFFF
// become U+FFFD, code points above FFFFh become surrogate pairs.
void wstring_assign_utf8(qel::wstring_t& s, const char* text);
// Appends a UTF-16 C string keeping its well-formed parts: a surrogate pair
// stays a pair, a surrogate without its partner is dropped.
void wstring_append_utf16(qel::wstring_t& s, const char16_t* text);

} // namespace windows
