// The memory-form cases of the page-end tests: an instruction's bytes and
// where it leaves its result, in the segmented and the flat sets.
#pragma once

#include <cstdint>
#include <vector>

namespace i386_test {

// Where a case leaves its result: a register (number) or memory (linear
// address); `bytes` wide.
struct effect_t {
    bool memory;
    uint32_t where;
    unsigned bytes;
    uint32_t value;
};

struct case_t {
    const char* name;
    std::vector<uint8_t> code;
    effect_t effect;
};

// The low `bytes` bytes of v.
inline uint32_t low_bytes(uint32_t v, unsigned bytes) {
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Real mode, DS = 2000h: BX = 0100h, SI = 0010h, AX = 1111h, DX = 2222h;
// the words at DS:0105h, DS:0128h and DS:0334h hold 0F00h, 9876h, 4321h.
// Expected values are worked by hand from those.
inline const case_t segmented_memory_cases[] = {
    {"ADD AX, [BX+0234h]", {0x03, 0x87, 0x34, 0x02}, {false, 0, 2, 0x5432}},
    {"ADD word [BX+05h], 7Fh", {0x83, 0x47, 0x05, 0x7F}, {true, 0x20105, 2, 0x0F7F}},
    {"ADD word [BX+0234h], 5678h", {0x81, 0x87, 0x34, 0x02, 0x78, 0x56}, {true, 0x20334, 2, 0x9999}},
    {"MOV [BX+0234h], SI", {0x89, 0xB7, 0x34, 0x02}, {true, 0x20334, 2, 0x0010}},
    {"MOV DX, [BX+0234h]", {0x8B, 0x97, 0x34, 0x02}, {false, 2, 2, 0x4321}},
    {"MOV word [BX+0234h], 5678h", {0xC7, 0x87, 0x34, 0x02, 0x78, 0x56}, {true, 0x20334, 2, 0x5678}},
    {"MOV byte [0234h], 0ABh", {0xC6, 0x06, 0x34, 0x02, 0xAB}, {true, 0x20234, 1, 0xAB}},
    {"LEA AX, [BX+0234h]", {0x8D, 0x87, 0x34, 0x02}, {false, 0, 2, 0x0334}},
    {"MOV AX, [EBX+ESI*2+08h]", {0x67, 0x8B, 0x44, 0x73, 0x08}, {false, 0, 2, 0x9876}},
    {"ADD EAX, 12345678h", {0x66, 0x05, 0x78, 0x56, 0x34, 0x12}, {false, 0, 4, 0x12346789}},
    {"ADD AX, 7Fh", {0x83, 0xC0, 0x7F}, {false, 0, 2, 0x1190}},
};

// The same instructions in the flat sets: code page 400000h; data at 500000h
// (EBX = 500100h, ESI = 10h, EAX = 1111h; the dwords at 500105h, 500128h,
// 500140h and 500334h hold 0F00h, 9876h, 4321h, 4321h).
inline const case_t flat_memory_cases[] = {
    {"ADD EAX, [EBX+234h]", {0x03, 0x83, 0x34, 0x02, 0x00, 0x00}, {false, 0, 4, 0x5432}},
    {"ADD dword [EBX+05h], 7Fh", {0x83, 0x43, 0x05, 0x7F}, {true, 0x500105, 4, 0x0F7F}},
    {"ADD dword [EBX+234h], 12345678h",
     {0x81, 0x83, 0x34, 0x02, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12},
     {true, 0x500334, 4, 0x12349999}},
    {"MOV [EBX+234h], ESI", {0x89, 0xB3, 0x34, 0x02, 0x00, 0x00}, {true, 0x500334, 4, 0x0010}},
    {"MOV EDX, [EBX+234h]", {0x8B, 0x93, 0x34, 0x02, 0x00, 0x00}, {false, 2, 4, 0x4321}},
    {"MOV dword [EBX+234h], 12345678h",
     {0xC7, 0x83, 0x34, 0x02, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12},
     {true, 0x500334, 4, 0x12345678}},
    {"MOV byte [500234h], 0ABh", {0xC6, 0x05, 0x34, 0x02, 0x50, 0x00, 0xAB}, {true, 0x500234, 1, 0xAB}},
    {"LEA EAX, [EBX+234h]", {0x8D, 0x83, 0x34, 0x02, 0x00, 0x00}, {false, 0, 4, 0x500334}},
    {"MOV EAX, [EBX+ESI*2+08h]", {0x8B, 0x44, 0x73, 0x08}, {false, 0, 4, 0x9876}},
    {"MOV byte [EBX+ESI+04h], AL", {0x88, 0x44, 0x33, 0x04}, {true, 0x500114, 1, 0x11}},
    {"MOV EAX, [ESI*4+500100h]", {0x8B, 0x04, 0xB5, 0x00, 0x01, 0x50, 0x00}, {false, 0, 4, 0x4321}},
    {"ADD EAX, 12345678h", {0x05, 0x78, 0x56, 0x34, 0x12}, {false, 0, 4, 0x12346789}},
    {"ADD EAX, 7Fh", {0x83, 0xC0, 0x7F}, {false, 0, 4, 0x1190}},
};

} // namespace i386_test
