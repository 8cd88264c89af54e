// Native replacement hooks: the table, patching at load, the dispatch of
// service numbers F000h and above, and the host routines.
#include "windows/core/native_hooks.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "i386/i386.h"
#include "qel/string.h"

namespace windows {

namespace {

// The range check of a routine met an uncommitted page: the routine stops
// before it has written anything and the guest gets the page fault.
struct guest_fault_t {
    uint32_t address;
    bool write;
};

// Guest memory as a routine sees it: every range is checked before use.
class guest_view_t {
public:
    guest_view_t(i386::i386_t& cpu, uint8_t* linear0) : cpu_(cpu), linear0_(linear0) {}

    // Throws guest_fault_t unless [address, address + length) is committed and
    // stays below 4 GB (a range that wraps would leave the window: it faults on
    // linear 0, where the wrapped access would land).
    void need(uint32_t address, uint64_t length, bool write) const {
        uint64_t at = address;
        uint64_t remaining = length;
        while (remaining) {
            const uint32_t chunk = uint32_t(std::min<uint64_t>(remaining, 0x40000000));
            uint32_t missing = 0;
            if (cpu_.flat_find_uncommitted(uint32_t(at), chunk, missing)) throw guest_fault_t{missing, write};
            at += chunk;
            remaining -= chunk;
        }
        if (at > 0x100000000ull) throw guest_fault_t{0, write};
    }
    uint8_t* host(uint32_t address) const { return linear0_ + address; }
    uint32_t load32(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, host(address), 4);
        return value;
    }
    void store32(uint32_t address, uint32_t value) const { std::memcpy(host(address), &value, 4); }
    // A checked load (the coefficient reader's input words).
    uint32_t read32(uint32_t address) const {
        need(address, 4, false);
        return load32(address);
    }

private:
    i386::i386_t& cpu_;
    uint8_t* linear0_;
};

// Runs a routine body; a range check that failed becomes the guest's page
// fault (the CPU's handler puts EIP back on the patched instruction) and the
// count is 0, as no instruction of the routine completed.
template <typename Body>
uint32_t checked_routine(i386::i386_t& cpu, uint8_t* linear0, Body&& body) {
    if (!linear0) return 0;
    try {
        return body(guest_view_t(cpu, linear0));
    } catch (const guest_fault_t& fault) {
        cpu.flat_access_fault(fault.address, fault.write);
        return 0;
    }
}

// --- Coefficient reader ---------------------------------------------------------------------

// Guest instructions of the replaced routine's paths. Its start (which reads
// the 4-bit count) and end are fixed; the steps in between cost what their
// path costs, a word load adding its fetch, advance and refill.
namespace bink_cost {
constexpr uint32_t start = 43;
constexpr uint32_t start_with_load = 50;
constexpr uint32_t end = 77;
constexpr uint32_t pass = 6;          // a bit-plane pass: B, front, end
constexpr uint32_t entry_empty = 4;   // an entry (0, 0), passed over
constexpr uint32_t entry = 5;         // load an entry and dispatch on its bit
constexpr uint32_t bit = 3;           // one bit from the register
constexpr uint32_t bit_with_load = 8; // one bit after loading a word
constexpr uint32_t bits = 9;          // p bits from the register
constexpr uint32_t bits_with_load = 16;
constexpr uint32_t passed_over = 2; // the entry's bit was 0
constexpr uint32_t mode0 = 6;       // rewrite as (k + 4, 1), then the group
constexpr uint32_t mode1 = 14;      // rewrite as (k, 2), three appends
constexpr uint32_t mode2 = 4;       // empty the entry, then the group
constexpr uint32_t mode3 = 4;       // empty the entry, then the value
constexpr uint32_t group_step = 5;  // one coefficient of a group
constexpr uint32_t prepend = 4;     // (j, 3) before the front
constexpr uint32_t value = 4;       // sign and store
} // namespace bink_cost

// Where coefficient k lands in the output block.
constexpr uint8_t bink_positions[64] = {0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15,
                                        20, 21, 28, 29, 22, 23, 30, 31, 16, 17, 24, 25, 32, 33, 40, 41,
                                        34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 18, 19, 26, 27,
                                        36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

// The bit reader in host registers: bits come from the low end of
// little-endian words; only a refill touches guest memory.
struct bit_reader_t {
    const guest_view_t& memory;
    uint32_t next;
    uint32_t bits;
    uint32_t left;
    uint32_t count = 0;

    uint32_t bit() {
        if (left > 0) {
            const uint32_t b = bits & 1;
            bits >>= 1;
            --left;
            count += bink_cost::bit;
            return b;
        }
        const uint32_t w = memory.read32(next);
        next += 4;
        bits = w >> 1;
        left = 31;
        count += bink_cost::bit_with_load;
        return w & 1;
    }
    // m from 1 to 15; `cost`/`cost_load` are the path's instructions.
    uint32_t read(uint32_t m, uint32_t cost, uint32_t cost_load) {
        const uint32_t mask = (1u << m) - 1;
        if (left >= m) {
            const uint32_t value = bits & mask;
            bits >>= m;
            left -= m;
            count += cost;
            return value;
        }
        const uint32_t w = memory.read32(next);
        next += 4;
        const uint32_t value = (bits | w << left) & mask; // left < m < 32 here
        bits = w >> (m - left);
        left += 32 - m;
        count += cost_load;
        return value;
    }
};

struct bink_entry_t {
    uint8_t index;
    uint8_t mode;
};

} // namespace

uint32_t native_bink_decode_coefficients(i386::i386_t& cpu, void*, uint8_t* linear0) {
    return checked_routine(cpu, linear0, [&](const guest_view_t& memory) -> uint32_t {
        const uint32_t esp = cpu.regs[4];
        memory.need(esp, 12, false);
        const uint32_t return_address = memory.load32(esp);
        const uint32_t out = memory.load32(esp + 4);
        const uint32_t state = memory.load32(esp + 8);
        memory.need(state, 16, false);

        bit_reader_t reader{memory, memory.load32(state), memory.load32(state + 8),
                            memory.load32(state + 12)};
        int16_t c[64] = {};
        // The list grows at both ends: at most 48 entries go before the front
        // (four per group, twelve groups) and 9 after the end.
        bink_entry_t list[128];
        uint32_t front = 64;
        uint32_t end = front;
        for (const bink_entry_t e : {bink_entry_t{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}})
            list[end++] = e;

        const uint32_t n = reader.read(4, bink_cost::start, bink_cost::start_with_load);
        for (int p = int(n) - 1; p >= 0; --p) {
            const uint32_t high = 1u << p;
            auto read_value = [&]() -> int16_t {
                if (p > 0) {
                    const uint32_t v =
                        reader.read(uint32_t(p), bink_cost::bits, bink_cost::bits_with_load) | high;
                    reader.count += bink_cost::value;
                    return int16_t(reader.bit() ? -int32_t(v) : int32_t(v));
                }
                reader.count += bink_cost::value;
                return int16_t(reader.bit() ? -1 : 1);
            };
            auto read_group = [&](uint32_t k) {
                for (uint32_t j = k; j < k + 4; ++j) {
                    reader.count += bink_cost::group_step;
                    if (reader.bit()) {
                        // Bounded by the list's construction; a guard all the same.
                        if (front == 0) break;
                        list[--front] = {uint8_t(j), 3};
                        reader.count += bink_cost::prepend;
                    } else {
                        c[j & 63] = read_value();
                    }
                }
            };
            reader.count += bink_cost::pass;
            for (uint32_t i = front; i < end;) {
                bink_entry_t& e = list[i];
                if (e.index == 0 && e.mode == 0) {
                    reader.count += bink_cost::entry_empty;
                    ++i;
                    continue;
                }
                reader.count += bink_cost::entry;
                if (!reader.bit()) {
                    reader.count += bink_cost::passed_over;
                    ++i;
                    continue;
                }
                const uint32_t k = e.index;
                switch (e.mode) {
                case 0:
                    reader.count += bink_cost::mode0;
                    e = {uint8_t(k + 4), 1};
                    read_group(k);
                    break; // the same entry again
                case 1:
                    reader.count += bink_cost::mode1;
                    e = {uint8_t(k), 2};
                    for (uint32_t step = 4; step <= 12 && end < std::size(list); step += 4)
                        list[end++] = {uint8_t(k + step), 2};
                    break; // the same entry again
                case 2:
                    reader.count += bink_cost::mode2;
                    e = {0, 0};
                    read_group(k);
                    ++i;
                    break;
                default:
                    reader.count += bink_cost::mode3;
                    c[k & 63] = read_value();
                    e = {0, 0};
                    ++i;
                    break;
                }
            }
        }

        // Everything read; the writes come only after their ranges are known good.
        memory.need(out, 128, true);
        memory.need(state, 16, true);
        for (uint32_t k = 1; k < 64; ++k)
            std::memcpy(memory.host(out + 2 * bink_positions[k]), &c[k], 2);
        memory.store32(state, reader.next);
        memory.store32(state + 8, reader.bits);
        memory.store32(state + 12, reader.left);

        cpu.regs[0] = out;
        cpu.regs[1] = memory.load32(out + 124);
        cpu.regs[2] = memory.load32(out + 120);
        cpu.eip = return_address;
        cpu.regs[4] = esp + 12;
        return reader.count + bink_cost::end;
    });
}

// --- Colour converter -----------------------------------------------------------------------

namespace {

// The Bink DLL's variables and tables at its preferred base.
namespace bink_address {
constexpr uint32_t variables = 0x100457F8; // out1, out2, y1, y2, u, v
constexpr uint32_t lanes = 0x1003E488;     // o[4], s[4], q[4]
constexpr uint32_t tables = 0x10046C50;    // BU, GV, GU, RV, 1,024 bytes each
} // namespace bink_address

// Groups the replaced loop writes: it tests out < end after each group.
uint64_t bink_groups(uint32_t out, uint32_t end) {
    return end > out ? (uint64_t(end - out) + 15) / 16 : 1;
}

} // namespace

void bink_yuv_row(const bink_yuv_tables_t& t, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                  uint8_t* out, uint32_t groups) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i offsets = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.offsets));
    const __m128i scales = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.scales));
    const __m128i biases = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.biases));
    // A lane pair per chroma sample: entry [c][0] for the even pixel, [c][1]
    // for the odd one.
    auto pairs = [](const int16_t* table, uint8_t c0, uint8_t c1) {
        uint32_t a, b;
        std::memcpy(&a, table + 2 * c0, 4);
        std::memcpy(&b, table + 2 * c1, 4);
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
    };
    // Saturate into int16 with the bias, take it off again saturating at 0.
    auto clamp = [&](__m128i x) { return _mm_subs_epu16(_mm_adds_epi16(x, biases), biases); };
    do {
        uint32_t luma;
        std::memcpy(&luma, y, 4);
        const __m128i yw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(luma)), zero);
        const __m128i ys = _mm_mulhi_epi16(_mm_slli_epi16(_mm_subs_epu16(yw, offsets), 2), scales);
        const __m128i blue = clamp(_mm_add_epi16(pairs(t.blue_u, u[0], u[1]), ys));
        const __m128i green = clamp(
            _mm_add_epi16(_mm_add_epi16(pairs(t.green_v, v[0], v[1]), pairs(t.green_u, u[0], u[1])), ys));
        const __m128i red = clamp(_mm_add_epi16(pairs(t.red_v, v[0], v[1]), ys));
        const __m128i pixels = _mm_or_si128(
            _mm_or_si128(_mm_unpacklo_epi16(blue, zero), _mm_slli_epi32(_mm_unpacklo_epi16(green, zero), 8)),
            _mm_slli_epi32(_mm_unpacklo_epi16(red, zero), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
        out += 16;
        y += 4;
        u += 2;
        v += 2;
    } while (--groups > 0);
}

uint32_t native_bink_yuv_to_rgb32(i386::i386_t& cpu, void*, uint8_t* linear0) {
    return checked_routine(cpu, linear0, [&](const guest_view_t& memory) -> uint32_t {
        const uint32_t esp = cpu.regs[4];
        memory.need(esp, 8, false);
        memory.need(bink_address::variables, 24, false);
        memory.need(bink_address::lanes, 24, false);
        memory.need(bink_address::tables, 4 * 1024, false);
        memory.need(esp - 16, 16, true);
        memory.need(bink_address::variables, 24, true);
        const uint32_t return_address = memory.load32(esp);
        const uint32_t n = memory.load32(esp + 4);
        uint32_t var[6];
        for (unsigned i = 0; i < 6; ++i)
            var[i] = memory.load32(bink_address::variables + 4 * i);
        const uint32_t u = var[4], v = var[5];

        struct row_t {
            uint32_t out, end, y;
            uint64_t groups;
        } rows[2];
        for (unsigned r = 0; r < 2; ++r) {
            row_t& row = rows[r];
            row.out = var[r];
            row.end = row.out + 16 * n;
            row.y = var[2 + r];
            row.groups = bink_groups(row.out, row.end);
            memory.need(row.y, 4 * row.groups, false);
            memory.need(u, 2 * row.groups, false);
            memory.need(v, 2 * row.groups, false);
            memory.need(row.out, 16 * row.groups, true);
        }

        const uint8_t* lanes = memory.host(bink_address::lanes);
        const auto* tables = reinterpret_cast<const int16_t*>(memory.host(bink_address::tables));
        const bink_yuv_tables_t t{reinterpret_cast<const uint16_t*>(lanes),
                                  reinterpret_cast<const int16_t*>(lanes + 8),
                                  reinterpret_cast<const int16_t*>(lanes + 16),
                                  tables,
                                  tables + 512,
                                  tables + 1024,
                                  tables + 1536};
        for (unsigned r = 0; r < 2; ++r) {
            const row_t& row = rows[r];
            memory.store32(bink_address::variables + 4 * r, row.end);
            bink_yuv_row(t, memory.host(row.y), memory.host(u), memory.host(v), memory.host(row.out),
                         uint32_t(row.groups));
            memory.store32(bink_address::variables + 8 + 4 * r, row.y + uint32_t(4 * row.groups));
        }
        memory.store32(bink_address::variables + 16, u + uint32_t(2 * rows[1].groups));
        memory.store32(bink_address::variables + 20, v + uint32_t(2 * rows[1].groups));

        // What the replaced routine's pushes leave below the return address.
        memory.store32(esp - 4, cpu.regs[3]);
        memory.store32(esp - 8, cpu.regs[5]);
        memory.store32(esp - 12, cpu.regs[6]);
        memory.store32(esp - 16, cpu.regs[7]);
        cpu.regs[0] = rows[1].end;
        cpu.regs[2] = rows[1].y + uint32_t(4 * rows[1].groups);
        cpu.eip = return_address;
        cpu.regs[4] = esp + 8;
        return uint32_t(31 + 57 * (rows[0].groups + rows[1].groups));
    });
}

// --- Fixed getter ---------------------------------------------------------------------------

uint32_t native_fixed_getter(i386::i386_t& cpu, void*, uint8_t* linear0) {
    return checked_routine(cpu, linear0, [&](const guest_view_t& memory) -> uint32_t {
        const uint32_t esp = cpu.regs[4];
        memory.need(esp, 4, false);
        cpu.regs[0] = 500;
        cpu.eip = memory.load32(esp);
        cpu.regs[4] = esp + 4;
        return 1;
    });
}

// --- Table, patching, dispatch --------------------------------------------------------------

const native_hook_t native_hook_table[] = {
    {"binkw32",
     0x29640,
     native_bink_decode_coefficients,
     {0x81, 0xEC, 0x34, 0x01, 0x00, 0x00, 0x8B, 0x84, 0x24, 0x3C, 0x01, 0x00, 0x00, 0x53, 0x55, 0x8B}},
    {"binkw32",
     0x1BC10,
     native_bink_yuv_to_rgb32,
     {0x53, 0x55, 0x56, 0x57, 0x8B, 0x3D, 0xF8, 0x57, 0x04, 0x10, 0x8B, 0x15, 0x00, 0x58, 0x04, 0x10}},
    {"vireo4",
     0xDAC0,
     native_fixed_getter,
     {0xA1, 0xEC, 0x51, 0x4D, 0x00, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}},
    {nullptr, 0, nullptr, {}},
};

unsigned native_hook_count() {
    unsigned count = 0;
    while (native_hook_table[count].module_prefix)
        ++count;
    return count;
}

uint32_t apply_native_hooks(i386::i386_t& cpu, uint32_t base, uint32_t extent, std::string_view file_name) {
    if (!cpu.flat || !cpu.flat_window) return 0;
    uint32_t patched = 0;
    for (unsigned index = 0; native_hook_table[index].module_prefix; ++index) {
        const native_hook_t& hook = native_hook_table[index];
        const std::string_view prefix(hook.module_prefix);
        if (file_name.size() < prefix.size()) continue;
        const bool named = std::equal(prefix.begin(), prefix.end(), file_name.begin(), [](char a, char b) {
            return qel::path_char_table[uint8_t(a)] == qel::path_char_table[uint8_t(b)];
        });
        if (!named) continue;
        if (uint64_t(hook.rva) + 16 >= extent) continue;
        const uint32_t address = base + hook.rva;
        uint32_t missing = 0;
        if (cpu.flat_find_uncommitted(address, 16, missing)) continue;
        uint8_t* code = cpu.flat_window + address;
        if (std::memcmp(code, hook.expected, 16) != 0) continue;
        const uint16_t service = uint16_t(0xF000 + index);
        code[0] = 0x0F;
        code[1] = 0x0B;
        code[2] = uint8_t(service);
        code[3] = uint8_t(service >> 8);
        patched |= 1u << index;
    }
    return patched;
}

bool run_native_hook(i386::i386_t& cpu, void* process, uint16_t service_number) {
    const unsigned index = service_number & 0xFF;
    if (service_number < 0xF000 || index >= native_hook_count()) return false;
    uint8_t* linear0 = cpu.flat ? cpu.flat_window : nullptr;
    if (!linear0) return false;
    const uint32_t count = native_hook_table[index].routine(cpu, process, linear0);
    if (!cpu.pending_vector) cpu.instruction_count += count;
    cpu.keep_running = 0;
    return true;
}

} // namespace windows
