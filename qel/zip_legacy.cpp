#include "qel/zip_legacy.h"

#include <algorithm>

namespace qel {

namespace {

using code_t = shrink_table_t::code_t;
constexpr uint16_t no_code = shrink_table_t::no_code;
constexpr uint16_t stale_length = shrink_table_t::stale_length;
constexpr uint32_t code_count = shrink_table_t::code_count;
constexpr uint16_t first_free = shrink_table_t::first_free;

// The longest string a code may stand for; a chain longer than the table has
// codes must loop.
constexpr uint32_t max_chain = code_count;

// Frees every stream-defined code that is no prefix of another code in use
// and lists the free codes in ascending order. Codes that stay keep their
// entries (and their copies in the output).
void partial_clear(shrink_table_t& t) {
    std::array<uint8_t, code_count> has_child{};
    for (uint32_t code = first_free; code < code_count; ++code) {
        uint16_t prefix = t.codes[code].prefix;
        if (prefix != no_code) has_child[prefix] = 1;
    }
    uint32_t n = 0;
    for (uint32_t code = first_free; code < code_count; ++code) {
        if (!has_child[code]) {
            t.codes[code].prefix = no_code;
            t.free_list[n++] = uint16_t(code);
        }
    }
    t.free_list[n] = no_code;
    t.free_index = 0;
}

void reset(shrink_table_t& t) {
    for (uint32_t code = 0; code < code_count; ++code) {
        code_t& c = t.codes[code];
        if (code < 256) {
            c = code_t{0, 1, uint16_t(code), uint8_t(code)};
        } else {
            c = code_t{0, 0, no_code, 0};
        }
    }
    t.orphan_parent.fill(0);
    partial_clear(t);
}

uint16_t next_free(const shrink_table_t& t) {
    return t.free_list[t.free_index];
}

// Marks every code whose prefix chain runs through `root` as stale: their
// copies in the output were made with the string `root` had before.
void mark_descendants(shrink_table_t& t, uint16_t root) {
    // Children as linked lists, built fresh: this runs at most once per
    // partial clear, so a pass over the table is cheap enough.
    std::array<uint16_t, code_count> first_child;
    std::array<uint16_t, code_count> next_sibling;
    first_child.fill(no_code);
    for (uint32_t code = first_free; code < code_count; ++code) {
        uint16_t prefix = t.codes[code].prefix;
        if (prefix != no_code && prefix >= first_free) {
            next_sibling[code] = first_child[prefix];
            first_child[prefix] = uint16_t(code);
        }
    }
    std::array<uint8_t, code_count> seen{};
    std::array<uint16_t, code_count> stack;
    uint32_t depth = 0;
    stack[depth++] = root;
    seen[root] = 1;
    while (depth > 0) {
        uint16_t code = stack[--depth];
        for (uint16_t child = first_child[code]; child != no_code; child = next_sibling[child]) {
            if (!seen[child]) {
                seen[child] = 1;
                t.codes[child].length = stale_length;
                stack[depth++] = child;
            }
        }
    }
}

// Gives `code` the string of the previously decoded code (written at
// prev_offset, prev_length bytes) followed by `last`.
void define(shrink_table_t& t, uint16_t code, uint64_t prev_offset, uint32_t prev_length, uint16_t prev,
            uint8_t last) {
    if (t.orphan_parent[code]) {
        t.orphan_parent[code] = 0;
        mark_descendants(t, code);
    }
    if (prev_length + 1 >= stale_length) // cannot happen for chains of at most 8,192 codes
        throw string_exception_t("Invalid previous code");
    t.codes[code] = code_t{prev_offset, uint16_t(prev_length + 1), prev, last};
    if (prev >= first_free && t.codes[prev].prefix == no_code) t.orphan_parent[prev] = 1;
}

// Copies `length` bytes from `offset` to `position`, one at a time so that a
// source overlapping the bytes just written repeats them; stops when the
// output is full. Returns the new position.
size_t copy_string(std::vector<uint8_t>& output, size_t position, uint64_t offset, uint32_t length) {
    // Offsets always name bytes written before the current string starts.
    if (offset >= position) throw string_exception_t("Invalid code");
    size_t n = std::min<size_t>(length, output.size() - position);
    const size_t from = size_t(offset);
    for (size_t i = 0; i < n; ++i)
        output[position + i] = output[from + i];
    return position + n;
}

struct previous_t {
    uint16_t code;
    uint64_t offset; // where its string was written
    uint32_t length; // how many bytes it wrote
};

// The "KwKwK" case: the stream uses the code that is about to be defined,
// whose string is the previous string followed by its own first byte.
void define_from_previous(shrink_table_t& t, uint16_t code, const previous_t& prev,
                          const std::vector<uint8_t>& output) {
    if (t.codes[prev.code].prefix == no_code) throw string_exception_t("Invalid previous code");
    uint8_t first = prev.code < 256 ? uint8_t(prev.code) : output[prev.offset];
    define(t, code, prev.offset, prev.length, prev.code, first);
}

// Writes the string of a stale code: walks its prefix chain up to the first
// code whose copy is still good, copies that, then appends the final bytes of
// the codes on the way back. Every code on the chain gets a fresh copy.
size_t rebuild(shrink_table_t& t, uint16_t code, const previous_t& prev, std::vector<uint8_t>& output,
               size_t position) {
    std::array<uint16_t, max_chain> chain;
    uint32_t n = 0;
    uint16_t prefix;
    for (;;) {
        if (n == max_chain) throw string_exception_t("Invalid prefix code");
        chain[n++] = code;
        prefix = t.codes[code].prefix;
        if (prefix < first_free || prefix >= code_count) throw string_exception_t("Invalid code");
        if (prefix == next_free(t)) define_from_previous(t, prefix, prev, output);
        if (t.codes[prefix].prefix == no_code) throw string_exception_t("Invalid prefix code (unknown)");
        if (t.codes[prefix].length != stale_length) break;
        code = prefix;
    }

    const size_t start = position;
    const code_t& base = t.codes[prefix];
    uint32_t length = base.length;
    position = copy_string(output, position, base.offset, length);
    while (n > 0) {
        code_t& c = t.codes[chain[--n]];
        if (position == output.size()) break; // the member is complete; nothing will use the table again
        output[position++] = c.last;
        ++length;
        if (length >= stale_length) throw string_exception_t("Invalid prefix code");
        c.offset = start;
        c.length = uint16_t(length);
    }
    return position;
}

uint16_t reverse16(uint32_t v) {
    v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
    v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
    v = ((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4);
    v = ((v >> 8) & 0x00FF) | ((v & 0x00FF) << 8);
    return uint16_t(v);
}

// The tree descriptions are whole bytes in front of the bit stream. Reading
// them from the view keeps the truncation report of a byte read and leaves the
// bit stream starting at the following byte; the bit budget then shrinks by
// the bytes taken.
uint8_t next_tree_byte(safe_bit_reader_t& input) {
    if (input.bit_count != 0) return uint8_t(input.read(8));
    uint8_t value = input.view.next_u8();
    input.bits_left = 8 * (input.view.size() - input.view.position);
    return value;
}

uint32_t decode(const shannon_fano_tree_t& tree, safe_bit_reader_t& input) {
    uint16_t entry = tree.table[input.peek(16)];
    input.advance(entry & 0xFF);
    return entry >> 8;
}

} // namespace

void zip_archive_t::unshrink(shrink_table_t& table, std::vector<uint8_t>& output, safe_bit_reader_t& input) {
    reset(table);
    if (output.empty()) return;

    uint32_t width = 9;
    uint32_t first = input.read(width);
    if (first >= 256) throw string_exception_t("Invalid initial code");
    output[0] = uint8_t(first);
    table.codes[first].offset = 0;
    previous_t prev{uint16_t(first), 0, 1};
    size_t position = 1;

    while (position < output.size()) {
        uint32_t code = input.read(width);
        while (code == shrink_table_t::control_code) {
            uint32_t control = input.read(width);
            if (control == 1) {
                if (width == 13) throw string_exception_t("Invalid control code");
                ++width;
            } else if (control == 2) {
                partial_clear(table);
            } else {
                throw string_exception_t("Invalid control code");
            }
            code = input.read(width);
        }

        if (code == next_free(table)) define_from_previous(table, uint16_t(code), prev, output);

        const size_t start = position;
        if (code < 256) {
            output[position++] = uint8_t(code);
        } else {
            const code_t& c = table.codes[code];
            if (c.prefix == no_code || c.prefix == code) throw string_exception_t("Invalid prefix code");
            if (c.length != stale_length)
                position = copy_string(output, position, c.offset, c.length);
            else
                position = rebuild(table, uint16_t(code), prev, output, position);
        }

        // The string before this one, extended by this one's first byte.
        uint16_t free_code = next_free(table);
        if (free_code != no_code) {
            ++table.free_index;
            define(table, free_code, prev.offset, prev.length, prev.code,
                   position > start ? output[start] : 0);
        }

        table.codes[code].offset = start;
        prev = previous_t{uint16_t(code), start, uint32_t(position - start)};
    }
}

void zip_archive_t::unreduce() {
    throw string_exception_t("Untested expander");
}

void zip_archive_t::read_shannon_fano_tree(shannon_fano_tree_t& tree, safe_bit_reader_t& input) {
    std::array<uint8_t, 256> lengths{};
    uint32_t total = 0;
    uint32_t descriptions = uint32_t(next_tree_byte(input)) + 1;
    for (uint32_t i = 0; i < descriptions; ++i) {
        uint8_t b = next_tree_byte(input);
        uint32_t count = (b >> 4) + 1;
        uint8_t length = uint8_t((b & 0x0F) + 1);
        if (total + count > 256) throw string_exception_t("Invalid decoding tree (overflow)");
        std::fill_n(lengths.begin() + total, count, length);
        total += count;
    }
    if (total != tree.symbol_count) throw string_exception_t("Invalid decoding tree (underflow)");

    // Codes are assigned from the longest lengths down, so longer codes take
    // the lower 16-bit values; all arithmetic is modulo 2^16.
    std::array<uint32_t, 17> count{};
    for (uint32_t s = 0; s < total; ++s)
        ++count[lengths[s]];
    std::array<uint32_t, 17> start{};
    for (uint32_t l = 15; l >= 1; --l)
        start[l] = (start[l + 1] + (count[l + 1] << (16 - l - 1))) & 0xFFFF;

    // The input arrives least significant bit first, so the table is indexed
    // by the bit-reversed code; each code fills every entry whose low bits
    // equal it.
    std::fill(tree.table.begin(), tree.table.end(), uint16_t(0));
    for (uint32_t s = total; s-- > 0;) {
        uint32_t l = lengths[s];
        uint32_t code = start[l];
        start[l] = (start[l] + (1u << (16 - l))) & 0xFFFF;
        uint32_t step = 1u << l;
        uint16_t entry = uint16_t(l | (s << 8));
        for (uint32_t index = reverse16(code) & (step - 1); index < 65536; index += step)
            tree.table[index] = entry;
    }
}

void zip_archive_t::explode(implode_state_t& state, std::vector<uint8_t>& output, safe_bit_reader_t& input) {
    if (state.literal) read_shannon_fano_tree(*state.literal, input);
    read_shannon_fano_tree(state.length, input);
    read_shannon_fano_tree(state.distance, input);

    const uint32_t low_bits = state.window_bits == 13 ? 7 : 6;
    const uint32_t min_match = state.literal ? 3 : 2;
    const size_t size = output.size();
    size_t position = 0;
    while (position < size) {
        if (input.read(1)) {
            output[position++] = uint8_t(state.literal ? decode(*state.literal, input) : input.read(8));
            continue;
        }
        uint32_t low = input.read(low_bits);
        uint64_t distance = (uint64_t(decode(state.distance, input)) << low_bits) + low + 1;
        uint32_t length = decode(state.length, input);
        if (length == 63) length += input.read(8);
        length += min_match;
        // No window of its own: matches copy from the output, and the part
        // of a match before the start of the output is zeros.
        for (uint32_t i = 0; i < length && position < size; ++i, ++position)
            output[position] = position < distance ? 0 : output[position - distance];
    }
}

} // namespace qel
