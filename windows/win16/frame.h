// The Win16 call frame: where a 16-bit handler finds its arguments, how each
// argument word widens to what the shared 32-bit implementation expects, how
// RECT and POINT cross between the 16- and 32-bit forms, and how a result
// reaches AX and DX.
//
// When a handler runs, the guest stands on the UD2 of its export stub with
// the caller's far return address on top of its stack. Win16 pushes arguments
// left to right and the callee removes them, so with S the frame base:
//
//   S + 0   return IP          S + 4   the last argument word
//   S + 2   return CS          ...     earlier arguments higher up
//
// A DWORD or far pointer takes two words, its low word (the offset) at the
// lower address. S is SS base + SP, SP taken as an unsigned 16-bit value and
// the sum in 32 bits: SP = FFFEh reads its first argument at SS base +
// 10002h, with no wrap inside the segment.
//
// Reading a word is one guest memory read; nothing is allocated on the way
// to an implementation that takes no strings or structures.
#pragma once

#include <cstdint>

#include "i386/i386.h"
#include "windows/core/process.h"

namespace windows {

// Argument frame base S: SS base + SP in a 16-bit process, ESP otherwise.
inline uint32_t frame_base16(const windows_process_t& process) {
    const i386::i386_t& cpu = *process.cpu;
    if (!process.is_16bit) return cpu.regs[4];
    return cpu.segs[i386::seg_ss].base + (cpu.regs[4] & 0xFFFF);
}

// A far pointer argument: the selector:offset the caller pushed and the
// linear address it names. It reads as the linear address, which is what
// most implementations want; the pointer is what a trace shows.
struct far16_t {
    uint32_t pointer = 0;
    uint32_t linear = 0;
    operator uint32_t() const { return linear; }
};

class frame16_t {
public:
    explicit frame16_t(windows_process_t& process) : process(process), base(frame_base16(process)) {}

    // The word at S + offset.
    uint16_t word(uint32_t offset) const { return process.cpu->read_linear16(base + offset); }
    // A signed word (int, coordinates) sign-extended.
    int32_t sword(uint32_t offset) const { return int16_t(word(offset)); }
    // A DWORD, LONG or far pointer whose low word lies at S + offset.
    uint32_t dword(uint32_t offset) const { return uint32_t(word(offset + 2)) << 16 | word(offset); }
    // The linear address of the far pointer whose offset word lies at S +
    // offset (selector 0: the offset itself, so 0000:0005 is the integer 5).
    uint32_t linear(uint32_t offset) const;
    // A module or instance handle through the process's 16-bit module map.
    uint32_t module(uint32_t offset) const;

    windows_process_t& process;
    uint32_t base;
};

// The 32-bit module handle of a 16-bit one; an absent key yields 0 and is
// remembered so.
uint32_t module_handle32(windows_process_t& process, uint16_t handle);

// Writes DX := the high word of `value` and returns it, for the handler call
// to put into EAX (so AX holds the low word, DX the high one).
inline uint32_t result16(windows_process_t& process, uint32_t value) {
    uint32_t& edx = process.cpu->regs[2];
    edx = (edx & 0xFFFF0000) | (value >> 16);
    return value;
}

// --- RECT and POINT in 16-bit form ---------------------------------------------------------

struct rect16_t {
    int16_t left, top, right, bottom;
};
struct point16_t {
    int16_t x, y;
};
struct rect32_t {
    int32_t left, top, right, bottom;
};
struct point32_t {
    int32_t x, y;
};
static_assert(sizeof(rect16_t) == 8 && sizeof(point16_t) == 4);

// Widening sign-extends every field; narrowing keeps the low 16 bits, so
// values beyond -32768..32767 wrap.
inline rect32_t widen(const rect16_t& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline point32_t widen(const point16_t& p) {
    return {p.x, p.y};
}
inline rect16_t narrow(const rect32_t& r) {
    return {int16_t(uint16_t(r.left)), int16_t(uint16_t(r.top)), int16_t(uint16_t(r.right)),
            int16_t(uint16_t(r.bottom))};
}
inline point16_t narrow(const point32_t& p) {
    return {int16_t(uint16_t(p.x)), int16_t(uint16_t(p.y))};
}

} // namespace windows
