// The guest sorting routine of the internal block: msvcrt's qsort as 32-bit
// guest code, so that a game's compare function is called by guest code, at
// the cost of a guest call, not of a host-to-guest switch per comparison.
//
// cdecl qsort(base, count, width, compare); EBX, EBP, ESI and EDI are kept,
// EAX is 0 on return. A quicksort with the last element as pivot: for j = 0
// .. count - 2, compare(&element j, &pivot) (cdecl); when the result is <= 0,
// i = i + 1 and elements i and j are swapped (also when i = j); then element
// i + 1 and the pivot are swapped, and the part before the pivot is sorted,
// then the part after it. Swapping exchanges width / 4 dwords, then the
// remaining bytes.
//
// The parts are not sorted by recursion, whose depth on input already in
// order is the element count (a million-element array would need tens of
// megabytes of guest stack): the routine goes on with one part in place and
// keeps the other on the stack, 8 bytes, only when both parts have two
// elements or more. The compare calls and swaps come in exactly the order of
// the recursive form.
//
// The code is position-independent (relative jumps and calls only).
#include <array>

#include "windows/core/internal_module.h"

namespace windows {

namespace {

constexpr std::array<uint8_t, 196> sort_routine{
    // qsort(base, count, width, compare): EBP frames the arguments at
    // [EBP+20], [EBP+24], [EBP+28], [EBP+32]; the locals are the pivot's
    // address [EBP-4], the address of element i + 1 [EBP-8] and the count of
    // the range being partitioned [EBP-12]. ESI is the range's base.
    0x55,             // 00h  push ebp
    0x53,             // 01h  push ebx
    0x56,             // 02h  push esi
    0x57,             // 03h  push edi
    0x89, 0xE5,       // 04h  mov ebp, esp
    0x83, 0xEC, 0x0C, // 06h  sub esp, 12
    0x8B, 0x75, 0x14, // 09h  mov esi, [ebp+20]
    0x8B, 0x4D, 0x18, // 0Ch  mov ecx, [ebp+24]
    // range: partition ESI, ECX elements (or take the next pending range).
    0x83, 0xF9, 0x01,       // 0Fh  cmp ecx, 1
    0x76, 0x69,             // 12h  jbe next_pending
    0x89, 0x4D, 0xF4,       // 14h  mov [ebp-12], ecx
    0x49,                   // 17h  dec ecx
    0x0F, 0xAF, 0x4D, 0x1C, // 18h  imul ecx, [ebp+28]
    0x8D, 0x04, 0x0E,       // 1Ch  lea eax, [esi+ecx]
    0x89, 0x45, 0xFC,       // 1Fh  mov [ebp-4], eax
    0x89, 0x75, 0xF8,       // 22h  mov [ebp-8], esi
    0x89, 0xF7,             // 25h  mov edi, esi
    0x31, 0xDB,             // 27h  xor ebx, ebx
    // scan: EDI walks elements 0 .. count - 2, EBX counts those <= pivot.
    0x3B, 0x7D, 0xFC,             // 29h  cmp edi, [ebp-4]
    0x73, 0x24,                   // 2Ch  jae scan_done
    0xFF, 0x75, 0xFC,             // 2Eh  push dword [ebp-4]
    0x57,                         // 31h  push edi
    0xFF, 0x55, 0x20,             // 32h  call [ebp+32]
    0x83, 0xC4, 0x08,             // 35h  add esp, 8
    0x85, 0xC0,                   // 38h  test eax, eax
    0x7F, 0x11,                   // 3Ah  jg skip
    0x8B, 0x45, 0xF8,             // 3Ch  mov eax, [ebp-8]
    0x89, 0xFA,                   // 3Fh  mov edx, edi
    0xE8, 0x4B, 0x00, 0x00, 0x00, // 41h  call swap
    0x8B, 0x45, 0x1C,             // 46h  mov eax, [ebp+28]
    0x01, 0x45, 0xF8,             // 49h  add [ebp-8], eax
    0x43,                         // 4Ch  inc ebx
    0x03, 0x7D, 0x1C,             // 4Dh  add edi, [ebp+28]
    0xEB, 0xD7,                   // 50h  jmp scan
    // scan_done: the pivot goes after the last element <= it. Left part:
    // ESI, EBX elements; right part: EAX, ECX elements.
    0x8B, 0x45, 0xF8,             // 52h  mov eax, [ebp-8]
    0x8B, 0x55, 0xFC,             // 55h  mov edx, [ebp-4]
    0xE8, 0x34, 0x00, 0x00, 0x00, // 58h  call swap
    0x8B, 0x4D, 0xF4,             // 5Dh  mov ecx, [ebp-12]
    0x29, 0xD9,                   // 60h  sub ecx, ebx
    0x49,                         // 62h  dec ecx
    0x8B, 0x45, 0xF8,             // 63h  mov eax, [ebp-8]
    0x03, 0x45, 0x1C,             // 66h  add eax, [ebp+28]
    0x83, 0xFB, 0x01,             // 69h  cmp ebx, 1
    0x76, 0x0B,                   // 6Ch  jbe left_small
    0x83, 0xF9, 0x01,             // 6Eh  cmp ecx, 1
    0x76, 0x02,                   // 71h  jbe left_only
    0x51,                         // 73h  push ecx
    0x50,                         // 74h  push eax
    // Both parts need sorting: the right one waits on the stack (count,
    // base), so it is sorted after everything the left one leads to, as a
    // recursion would; one that does not need sorting is never pushed.
    0x89, 0xD9, // 75h  mov ecx, ebx
    0xEB, 0x96, // 77h  jmp range
    0x89, 0xC6, // 79h  mov esi, eax
    0xEB, 0x92, // 7Bh  jmp range
    // next_pending: the stack is back at the locals when nothing waits.
    0x8D, 0x45, 0xF4, // 7Dh  lea eax, [ebp-12]
    0x39, 0xC4,       // 80h  cmp esp, eax
    0x74, 0x04,       // 82h  je done
    0x5E,             // 84h  pop esi
    0x59,             // 85h  pop ecx
    0xEB, 0x87,       // 86h  jmp range
    0x31, 0xC0,       // 88h  xor eax, eax
    0x89, 0xEC,       // 8Ah  mov esp, ebp
    0x5F,             // 8Ch  pop edi
    0x5E,             // 8Dh  pop esi
    0x5B,             // 8Eh  pop ebx
    0x5D,             // 8Fh  pop ebp
    0xC3,             // 90h  ret
    // swap(EAX, EDX): width / 4 dwords, then width mod 4 bytes; keeps EBX, EDI.
    0x53,             // 91h  push ebx
    0x57,             // 92h  push edi
    0x8B, 0x4D, 0x1C, // 93h  mov ecx, [ebp+28]
    0xC1, 0xE9, 0x02, // 96h  shr ecx, 2
    0x74, 0x11,       // 99h  jz bytes
    0x8B, 0x18,       // 9Bh  mov ebx, [eax]
    0x8B, 0x3A,       // 9Dh  mov edi, [edx]
    0x89, 0x38,       // 9Fh  mov [eax], edi
    0x89, 0x1A,       // A1h  mov [edx], ebx
    0x83, 0xC0, 0x04, // A3h  add eax, 4
    0x83, 0xC2, 0x04, // A6h  add edx, 4
    0x49,             // A9h  dec ecx
    0x75, 0xEF,       // AAh  jnz dwords
    0x8B, 0x4D, 0x1C, // ACh  mov ecx, [ebp+28]
    0x83, 0xE1, 0x03, // AFh  and ecx, 3
    0x74, 0x0D,       // B2h  jz swap_done
    0x8A, 0x18,       // B4h  mov bl, [eax]
    0x8A, 0x3A,       // B6h  mov bh, [edx]
    0x88, 0x38,       // B8h  mov [eax], bh
    0x88, 0x1A,       // BAh  mov [edx], bl
    0x40,             // BCh  inc eax
    0x42,             // BDh  inc edx
    0x49,             // BEh  dec ecx
    0x75, 0xF3,       // BFh  jnz byteloop
    0x5F,             // C1h  pop edi
    0x5B,             // C2h  pop ebx
    0xC3,             // C3h  ret
};

static_assert(sort_routine.size() <= internal_block::sort_routine_room);

} // namespace

std::span<const uint8_t> guest_sort_routine() {
    return sort_routine;
}

} // namespace windows
