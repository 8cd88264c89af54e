// Idle-loop patches: compiling the patterns, finding a loop where an
// interrupt caught the guest, installing the F1h F1h patch and the decision
// at each trap.
#include "machine/idle_patches.h"

#include <algorithm>

#include "i386/interp/control_near.h"
#include "machine/system.h"
#include "qel/exception.h"

namespace {

// A pattern longer than this is no loop a game could spin in; the bound keeps
// a skip count from sizing the tables without end.
constexpr int64_t longest_pattern = 4096;

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// One or two hexadecimal digits at `i`; false when there is none.
bool read_hex_byte(const qel::string_t& text, size_t& i, uint32_t& value) {
    if (i >= text.size() || hex_digit(text[i]) < 0) return false;
    value = uint32_t(hex_digit(text[i++]));
    if (i < text.size() && hex_digit(text[i]) >= 0) value = value * 16 + uint32_t(hex_digit(text[i++]));
    return true;
}

// Guest code as the processor sees it through its page translation, read
// and written without side effects: only RAM counts. A page that is not
// present (a guest that pages its memory) or a device's page gives nothing,
// so looking for a loop at an interrupt neither raises a page fault in the
// guest nor reads or writes a device register.
uint8_t* host_byte(i386::i386_t& cpu, uint32_t address) {
    return cpu.linear_to_host(address);
}

// Up to `length` bytes from `address`, stopping at the first that cannot be
// read; returns how many were read.
uint32_t peek_some(i386::i386_t& cpu, uint32_t address, uint32_t length, uint32_t& value) {
    value = 0;
    for (uint32_t k = 0; k < length; ++k) {
        const uint8_t* host = host_byte(cpu, address + k);
        if (!host) return k;
        value |= uint32_t(*host) << (8 * k);
    }
    return length;
}

bool peek(i386::i386_t& cpu, uint32_t address, uint32_t length, uint32_t& value) {
    return peek_some(cpu, address, length, value) == length;
}

bool poke16(i386::i386_t& cpu, uint32_t address, uint16_t value) {
    uint8_t* low = host_byte(cpu, address);
    uint8_t* high = host_byte(cpu, address + 1);
    if (!low || !high) return false;
    *low = uint8_t(value);
    *high = uint8_t(value >> 8);
    return true;
}

} // namespace

idle_pattern_t::idle_pattern_t(const idle_match_t& entry) : minimal(entry.minimal) {
    const qel::string_t& text = entry.match;
    auto fail = [&](const char* format) { throw qel::string_exception_t(format, text.c_str()); };
    int64_t position = 0;
    // A skip may step back, so the pattern ends at the furthest position
    // reached, not at the last one: the bytes and marks past a step back
    // still belong to it.
    int64_t extent = 0;
    size_t i = 0;
    while (i < text.size()) {
        extent = std::max(extent, position);
        const char ch = text[i];
        if (ch == '.') {
            ++i;
        } else if (ch == '(') {
            ++i;
            const bool negative = i < text.size() && text[i] == '-';
            if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
            int64_t count = 0;
            bool any = false;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                count = std::min<int64_t>(count * 10 + (text[i++] - '0'), longest_pattern + 1);
                any = true;
            }
            if (!any) fail("Invalid skip count in idle match string: (%s)");
            if (i >= text.size() || text[i] != ')') fail("Unmatched parenthesis in idle match string: (%s)");
            ++i;
            position += negative ? -count : count;
            // A count may step back, but never before the first byte.
            if (position < 0 || position > longest_pattern) fail("Invalid skip count in idle match string: (%s)");
        } else if (ch == '|') {
            offsets.push_back(uint32_t(position));
            ++i;
        } else {
            uint32_t value = 0, mask = 0xFF;
            if (!read_hex_byte(text, i, value)) fail("Invalid character in idle match string: (%s)");
            if (i < text.size() && text[i] == '&') {
                ++i;
                if (!read_hex_byte(text, i, mask)) fail("Invalid mask in idle match string: (%s)");
            }
            if (position >= longest_pattern) fail("Invalid skip count in idle match string: (%s)");
            const size_t word = size_t(position / 4);
            if (bytes.size() <= word) {
                bytes.resize(word + 1, 0);
                masks.resize(word + 1, 0);
            }
            const unsigned shift = unsigned(position % 4) * 8;
            bytes[word] |= (value & mask) << shift;
            masks[word] |= mask << shift;
            ++position;
        }
    }
    length = uint32_t(std::max(extent, position));
    if (entry.patchoffs != idle_match_t::patchoffs_not_given)
        patch_offset = entry.patchoffs;
    else if (!offsets.empty())
        patch_offset = int32_t(offsets.back());
    else
        throw qel::string_exception_t("Missing 'patchoffs' field in idle");
    // Skips at the end still count as positions: cover them with mask 0.
    const size_t words = (length + 3) / 4;
    if (bytes.size() < words) {
        bytes.resize(words, 0);
        masks.resize(words, 0);
    }
    bytes.push_back(0);
    masks.push_back(0);
}

uint32_t idle_pattern_t::four_at(const std::vector<uint32_t>& words, uint32_t position) {
    uint32_t result = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t p = position + k;
        const uint32_t byte = p / 4 < words.size() ? (words[p / 4] >> ((p % 4) * 8)) & 0xFF : 0;
        result |= byte << (k * 8);
    }
    return result;
}

bool idle_pattern_t::agrees_at(uint32_t position, uint32_t dword, uint32_t known) const {
    return (dword & four_at(masks, position) & known) == (four_at(bytes, position) & known);
}

bool idle_pattern_t::matches(i386::i386_t& cpu, uint32_t address, uint32_t first) const {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        const uint32_t at = address + uint32_t(i) * 4;
        // Only the pattern's own bytes are read: the last word may end
        // before a page that is not present.
        const uint32_t count = std::min<uint32_t>(4, length - uint32_t(i) * 4);
        uint32_t dword = first;
        if ((i != 0 || first == 0) && !peek(cpu, at, count, dword)) return false;
        if ((dword & masks[i]) != bytes[i]) return false;
    }
    return true;
}

// --- The machine's side ----------------------------------------------------------------------

void system_t::compile_idle_patterns() {
    idle_patterns.clear();
    for (const idle_match_t& entry : config.idle)
        idle_patterns.emplace_back(entry);
}

uint32_t system_t::code_address() const {
    const i386::i386_t& c = *cpu;
    return (c.eip & c.code_mask) + c.segs[i386::seg_cs].base;
}

void system_t::check_idle() {
    if (idle_patterns.empty() || idle_mode >= 2 || config.osenv == osenv_t::win32) return;
    i386::i386_t& c = *cpu;
    const uint32_t address = code_address();
    // The four bytes where the guest stands sift the candidates. Near the end
    // of a page whose successor is not present fewer can be read; a loop that
    // ends before that page is still found, as matching reads only the
    // pattern's own bytes.
    uint32_t w = 0;
    const uint32_t readable = peek_some(c, address, 4, w);
    if (readable == 0) return;
    const uint32_t known = readable == 4 ? ~0u : (1u << (8 * readable)) - 1;
    const uint32_t first = readable == 4 ? w : 0;
    for (size_t k = 0; k < idle_patterns.size(); ++k) {
        const idle_pattern_t& pattern = idle_patterns[k];
        uint32_t start = 0;
        if (pattern.agrees_at(0, w, known) && pattern.matches(c, address, first)) {
            start = address;
        } else if (!pattern.offsets.empty()) {
            // Caught inside the loop: try each marked position as the place
            // the guest was interrupted at.
            for (uint32_t o : pattern.offsets) {
                if (pattern.agrees_at(o, w, known) && pattern.matches(c, address - o)) {
                    start = address - o;
                    break;
                }
            }
        } else {
            for (uint32_t j = 0; j < pattern.length; ++j) {
                if (pattern.agrees_at(j, w, known) && pattern.matches(c, address - j)) {
                    start = address - j;
                    break;
                }
            }
        }
        if (start) {
            add_idle_point(uint32_t(k), start);
            return;
        }
    }
}

void system_t::add_idle_point(uint32_t pattern, uint32_t start) {
    const idle_pattern_t& p = idle_patterns[pattern];
    idle_point_t point;
    point.address = start + uint32_t(p.patch_offset);
    uint32_t saved = 0;
    if (!peek(*cpu, point.address, 2, saved)) return;
    point.saved_word = uint16_t(saved);
    // A pattern that masks the branch out would find its own patch again;
    // saving the patch as the branch would lose the original for good.
    if (point.saved_word == idle_patch_word) return;
    const uint8_t opcode = uint8_t(point.saved_word);
    point.type = opcode >= 0x70 && opcode <= 0x7F ? opcode & 0x0F : 16;
    point.minimal = p.minimal;
    point.pattern = pattern;
    point.start = start;
    if (!poke16(*cpu, point.address, idle_patch_word)) return;
    idle_points.push_back(point);
    if (spinloop_log->level >= 2)
        printf("Idle loop at %08Xh patched at %08Xh (pattern %u)\n", start, point.address, pattern);
}

void system_t::apply_idle_patches(uint8_t mode) {
    if (on_emulation_thread()) {
        write_idle_patches(mode);
        return;
    }
    // Guest memory is the emulation thread's: it writes the patches when it
    // takes the request, at the end of the current slice.
    requested_idle_mode.store(mode, std::memory_order_release);
    request_idle(idle_end_slice);
}

void system_t::take_idle_mode_request() {
    const int32_t mode = requested_idle_mode.exchange(-1, std::memory_order_acq_rel);
    if (mode >= 0) write_idle_patches(uint8_t(mode));
}

void system_t::write_idle_patches(uint8_t mode) {
    idle_mode = mode;
    for (const idle_point_t& point : idle_points) {
        // A point whose page is gone from the guest's translation is left
        // alone until the page is back.
        uint32_t now = 0;
        if (!peek(*cpu, point.address, 2, now)) continue;
        if (mode < 2) {
            // Only over the same loop: an overlay may have loaded other code
            // at the address since the point was found.
            if (now == point.saved_word && idle_patterns[point.pattern].matches(*cpu, point.start))
                poke16(*cpu, point.address, idle_patch_word);
        } else if (now == idle_patch_word) {
            poke16(*cpu, point.address, point.saved_word);
        }
    }
}

uint16_t system_t::idle_trap(uint16_t word) {
    const uint32_t address = code_address();
    const idle_point_t* point = nullptr;
    for (const idle_point_t& p : idle_points) {
        if (p.address == address) {
            point = &p;
            break;
        }
    }
    if (!point) return word;
    if (run_state.load(std::memory_order_relaxed) == state_exit_requested) {
        run_state.store(state_stop_now);
        return point->saved_word;
    }
    const i386::i386_t& c = *cpu;
    const bool taken = point->type == 16 || i386::interp::test_condition(point->type, c.flags_lahf, c.flags_of);
    if (taken) request_idle(point->minimal ? idle_sleep_briefly : idle_until_timer);
    return point->saved_word;
}
