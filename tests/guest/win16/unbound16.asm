; A 16-bit program whose first KERNEL.EXE call (FATALEXIT, ordinal 1) has no
; implementation: the machine stops naming the row and the program.
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN 0, 2, 100h, 400h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
    NE_RESIDENT_NAMES 'UNBOUND16', 0
    NE_IMPORTS 'KERNEL'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    push word 1
    NE_FARCALL fatalexit_1
    jmp start
seg1_end:
    NE_RELOCATIONS 1
    NE_RELOC_ORD fatalexit_1, seg1, 1, 1

    NE_ALIGN
seg2:
    db 'data', 0
seg2_end:
